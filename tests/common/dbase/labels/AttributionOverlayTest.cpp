// The attribution overlay over a fake provider table: which providers get
// lines and keep them, single-line mode, the scale's floor, where lines go,
// and that its labels go with it.
#include "LabelFixture.h"

#include "common/base/Matrix44d.h"
#include "common/dbase/AttributionOverlay.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

// Checks the overlay from both ends: it feeds in settings and providers, then reads back slots,
// labels and the GL calls it made. A test lists providers with see(), sets values such as scale or
// posY, and runs frame(), after which slot(), manager() and modelviewLoads() show the outcome.
// update() alone settles which provider has which slot, while labels are made and placed by
// draw(), so tests of slot order need no drawing. The service callbacks read visible and table
// through the static current pointer, which must be set for as long as an overlay may call them.
class AttributionOverlayTest : public LabelFixture {
protected:
    void SetUp() override
    {
        LabelFixture::SetUp();
        // The service lambdas below capture nothing, so this static pointer is their only way to
        // the running test's data.
        current = this;
        // Space through '~' get identical metrics, so every text used in these tests has glyphs of
        // one known size.
        for (char32_t c = U' '; c < 0x7f; ++c)
            characters[c] = { { 0, 20, 0 }, 24 };
        makeCache(256, 256, 1);
        scale = makeValue(u"view.copyrightScale", gFloatType);
        scale->setFloat(1);
        posX = makeValue(u"view.copyrightPosX", gFloatType);
        posY = makeValue(u"view.copyrightPosY", gFloatType);
        posY->setFloat(-1);
        justifyX = makeValue(u"view.copyrightJustifyX", gIntType);
        justifyX->setInt(1);
        justifyY = makeValue(u"view.copyrightJustifyY", gIntType);
        singleLine = makeValue(u"view.singleLineCopyRight", gBoolType);
        ortho = makeValue(u"view.orthoPerspMatrix", gPtrType);
        // Pixels as projection units: x in [-400, 400], y in [-300, 300],
        // the screen's centre at 0.
        orthoMatrix.m[0] = 1.0 / 400;
        orthoMatrix.m[5] = 1.0 / 300;
        orthoMatrix.m[10] = -1;
        orthoMatrix.m[15] = 1;
        // The setting holds only the address, so the matrix is a member that lives as long as the
        // test uses it.
        ortho->data.p = &orthoMatrix;
        sizeX->setInt(800);
        sizeY->setInt(600);
        LabelServices services = labelServices();
        bindLabelSettings(services, root);
        // Answers true even when nothing is visible, which keeps an empty list distinct from
        // having no provider table at all.
        services.visibleCopyrights = [](std::vector<ProviderCopyright>& out) {
            out = current->visible;
            return true;
        };
        // Searches table, not visible, so a provider that has left the view can still be looked
        // up.
        services.providerCopyright = [](int32_t provider, std::u16string& text, int32_t& priority) {
            for (const ProviderCopyright& record : current->table)
                if (record.provider == provider) {
                    text = record.text;
                    priority = record.priority;
                    return true;
                }
            return false;
        };
        setLabelServices(services);
        overlay = std::make_unique<AttributionOverlay>();
        overlay->manager().setGlyphCache(cache.get());
    }

    void TearDown() override
    {
        // The overlay's manager was given a raw pointer to the fixture's glyph cache, so the
        // overlay goes first, while the cache and current are still there.
        overlay.reset();
        current = nullptr;
        LabelFixture::TearDown();
    }

    // The providers visible this frame; each is also in the table.
    void see(std::vector<ProviderCopyright> records)
    {
        visible = records;
        for (const ProviderCopyright& record : records) {
            auto known = std::find_if(table.begin(), table.end(),
                [&](const ProviderCopyright& entry) { return entry.provider == record.provider; });
            // The first record of a provider stays: seeing provider 4 again with an empty text
            // changes visible, but table still holds "D".
            if (known == table.end())
                table.push_back(record);
        }
    }

    // Providers in slot order, with -1 for an empty slot.
    std::vector<int32_t> slotProviders() const
    {
        std::vector<int32_t> providers;
        for (int i = 0; i < AttributionOverlay::kLines; ++i)
            providers.push_back(overlay->slot(i).provider);
        return providers;
    }

    // A frame of the main loop: update, glyphs, draw.
    void frame()
    {
        cache->beginFrame();
        overlay->update();
        overlay->draw(context);
        cache->endFrame();
    }

    // The modelview matrices loaded so far, as the floats GL was given.
    std::vector<std::vector<float>> modelviewLoads() const
    {
        std::vector<std::vector<float>> loads;
        std::string mode;
        // Replays the recorded calls and tracks the matrix mode, so that projection loads are left
        // out. Loads before the first glMatrixMode are skipped too, as mode is still empty.
        for (const std::string& call : gl->callTexts()) {
            if (call.rfind("glMatrixMode(", 0) == 0)
                mode = call;
            if (mode == "glMatrixMode(GL_MODELVIEW)" && call.rfind("glLoadMatrixf({", 0) == 0) {
                std::vector<float> values;
                // Drops the 15 characters of "glLoadMatrixf({". With commas turned to spaces, the
                // extraction loop reads the numbers and stops by itself at the closing brace.
                std::string list = call.substr(15);
                std::replace(list.begin(), list.end(), ',', ' ');
                std::istringstream in(list);
                float v = 0;
                while (in >> v)
                    values.push_back(v);
                loads.push_back(values);
            }
        }
        return loads;
    }

    static inline AttributionOverlayTest* current = nullptr;
    std::vector<ProviderCopyright> visible, table;
    std::unique_ptr<AttributionOverlay> overlay;
    Matrix44d orthoMatrix;
    mwValue *scale = nullptr, *posX = nullptr, *posY = nullptr, *justifyX = nullptr, *justifyY = nullptr,
            *singleLine = nullptr, *ortho = nullptr;
};

TEST_F(AttributionOverlayTest, FourLinesByPriorityThenVisibleCount)
{
    see({ { 10, 1, u"Three", 3 }, { 11, 5, u"One few", 1 }, { 12, 1, u"Two", 2 }, { 13, 9, u"One many", 1 },
        { 14, 1, u"Zero", 0 } });
    EXPECT_TRUE(overlay->update());
    // Smaller priority numbers come first: 14 has 0, then 13 and 11 share 1 and are ordered by
    // their counts 9 and 5, then 12 has 2. Provider 10, with priority 3, is the fifth and gets no
    // slot.
    EXPECT_EQ(slotProviders(), (std::vector<int32_t> { 14, 13, 11, 12 }));
}

TEST_F(AttributionOverlayTest, ShownProvidersKeepTheirSlots)
{
    struct Step {
        const char* name;
        std::vector<ProviderCopyright> seen;
        bool answer;
        std::vector<int32_t> slots;
    };
    // The steps share one overlay, so each starts from the slots the last one left. In the fifth,
    // the slots are -1, 2, 3, -1 and the best four are 4, 5, 6 and 3: provider 2 loses slot 1, 3
    // stays in slot 2, and 4, 5, 6 fill slots 0, 1 and 3 in order.
    const Step steps[] = {
        { "two providers", { { 1, 1, u"A", 5 }, { 2, 1, u"B", 6 } }, true, { 1, 2, -1, -1 } },
        { "a better one comes: it takes the first empty slot",
            { { 3, 1, u"C", 0 }, { 1, 1, u"A", 5 }, { 2, 1, u"B", 6 } }, true, { 1, 2, 3, -1 } },
        { "nothing visible changes nothing", {}, false, { 1, 2, 3, -1 } },
        { "the first leaves", { { 3, 1, u"C", 0 }, { 2, 1, u"B", 6 } }, true, { -1, 2, 3, -1 } },
        { "four better ones push out the rest",
            { { 4, 1, u"D", 0 }, { 5, 1, u"E", 0 }, { 6, 1, u"F", 0 }, { 3, 1, u"C", 0 }, { 2, 1, u"B", 6 } }, true,
            { 4, 5, 3, 6 } },
        { "only empty texts empty every slot", { { 4, 1, u"", 0 }, { 5, 1, u"", 0 } }, true, { -1, -1, -1, -1 } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        see(step.seen);
        EXPECT_EQ(overlay->update(), step.answer);
        EXPECT_EQ(slotProviders(), step.slots);
    }
}

TEST_F(AttributionOverlayTest, LinesFadeInAndLeaveAtOnce)
{
    see({ { 1, 1, u"Alpha maps", 0 }, { 2, 1, u"Beta data", 1 } });
    // Enough frames for the fade to reach full alpha, which is checked below.
    for (int i = 0; i < 40; ++i)
        frame();
    ASSERT_NE(overlay->slot(0).label, nullptr);
    ASSERT_NE(overlay->slot(1).label, nullptr);
    EXPECT_TRUE(overlay->slot(0).label->listed);
    EXPECT_FLOAT_EQ(overlay->slot(0).label->alpha, 1.0f);
    // Lines are 15 x s pixels apart: slot 0 is the top one.
    const float pitch = overlay->slot(0).label->offset[1] - overlay->slot(1).label->offset[1];
    EXPECT_GT(pitch, 0);
    see({ { 2, 1, u"Beta data", 1 } });
    frame();
    EXPECT_EQ(overlay->slot(0).label, nullptr);
    // The manager's count drops in the same frame, so the label has left its list as well as the
    // slot.
    EXPECT_EQ(overlay->manager().listedCount(), 1u);
}

TEST_F(AttributionOverlayTest, SingleLineShowsTheGreatestPriorityAtTheFirstPosition)
{
    see({ { 1, 1, u"Zero", 0 }, { 2, 1, u"Two", 2 } });
    singleLine->setBool(true);
    for (int i = 0; i < 20; ++i)
        frame();
    // Single-line mode does not alter the slots: both providers hold theirs, and only the choice
    // of the line to draw differs. It picks the greatest number, 2, although the slot order puts
    // the smallest first.
    ASSERT_EQ(slotProviders(), (std::vector<int32_t> { 1, 2, -1, -1 }));
    EXPECT_EQ(overlay->slot(0).label, nullptr) << "never drawn, never made";
    ASSERT_NE(overlay->slot(1).label, nullptr);
    EXPECT_EQ(overlay->slot(1).label->text, u"Two");
    EXPECT_EQ(overlay->manager().listedCount(), 1u);
    // At y0: for bottom justification half a cell above copyrightPosY.
    const float k = AttributionOverlay::kCellPixels / cache->cellHeight();
    // Offsets are in units of k pixels, hence the division. The shown line sits in slot 1 but gets
    // none of the line steps that raise the upper lines of a full stack.
    EXPECT_NEAR(overlay->slot(1).label->offset[1], -1 / k + cache->cellHeight() / 2, 1e-6);
}

TEST_F(AttributionOverlayTest, ScaleHasAFloorAndSetsThePixelSizes)
{
    struct Case {
        float scale, drawnAs;
    };
    for (const Case& c : { Case { 0.2f, 0.5f }, Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f }, Case { 2.0f, 2.0f } }) {
        SCOPED_TRACE(c.scale);
        scale->setFloat(c.scale);
        see({ { 1, 1, u"A", 0 }, { 2, 1, u"B", 1 } });
        // Forgets the calls of earlier cases, so loads[0] below is this frame's first modelview
        // matrix.
        gl->clearCalls();
        frame();
        // The modelview scale maps a glyph cell to 16 s pixels: k / hx with k =
        // 16 s / cell height and hx the pixels per projection unit (here 1).
        const float hx = 800 * (1.0f / 400) / 2, hy = 600 * (1.0f / 300) / 2;
        const float k = AttributionOverlay::kCellPixels * c.drawnAs / cache->cellHeight();
        const auto loads = modelviewLoads();
        ASSERT_FALSE(loads.empty());
        // Elements 0 and 5 of the matrix are its x and y scales.
        EXPECT_NEAR(loads[0][0], k / hx, 1e-4);
        EXPECT_NEAR(loads[0][5], k / hy, 1e-4);
        // Line pitch in pixels: (offset difference) x k = 15 s.
        ASSERT_NE(overlay->slot(1).label, nullptr);
        // Multiplying by k turns offsets back into pixels: scale 2 gives a pitch of 30, and scale
        // 0.2, drawn as 0.5, gives 7.5.
        EXPECT_NEAR((overlay->slot(0).label->offset[1] - overlay->slot(1).label->offset[1]) * k,
            AttributionOverlay::kLinePixels * c.drawnAs, 1e-3);
    }
}

TEST_F(AttributionOverlayTest, JustificationsAndPositions)
{
    see({ { 1, 1, u"A", 0 } });
    struct Case {
        int justifyX, justifyY;
        uint32_t kind;
        float lineCentresBelow; // of the top line's y, in lines below y0 + half a cell
    };
    // Values outside the known range fall back differently: 7 and -1 act as 1 across, while 9 and
    // -1 act as 0 in height.
    const Case cases[] = {
        { 0, 0, TextLabel::kRight, 0 },
        { 1, 1, TextLabel::kCentred, 0 },
        { 2, 2, TextLabel::kLeft, 0 },
        { 3, 0, 0, 0 },
        { 7, 9, TextLabel::kCentred, 0 },
        { -1, -1, TextLabel::kCentred, 0 },
    };
    const float k = AttributionOverlay::kCellPixels / cache->cellHeight();
    const float line = AttributionOverlay::kLinePixels / k;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.justifyX << ", " << c.justifyY);
        justifyX->setInt(c.justifyX);
        justifyY->setInt(c.justifyY);
        frame();
        TextLabel* top = overlay->slot(0).label;
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->kind, c.kind | 0x1c00u);
        // The top line stands three lines above the lowest. With justifyY 0 the lowest is half a
        // cell above posY; with 1 the top is one line above posY (3 - 2), and with 2 one line
        // below it (3 - 4).
        const float j = c.justifyY == 1 ? -2 * line : c.justifyY == 2 ? -4 * line : cache->cellHeight() / 2;
        const float y = -1 / k + j + 3 * line;
        // An exact comparison is enough here: a mere rounding difference costs one extra frame,
        // and the check below has a tolerance.
        if (top->offset[1] != y)
            frame(); // a changed height is taken at the next draw
        // The label is taken from the slot again because the extra frame may have replaced the one
        // top points to.
        EXPECT_NEAR(overlay->slot(0).label->offset[1], y, 1e-6);
    }
    // Moving sideways alone does not move lines already shown.
    justifyY->setInt(0);
    frame();
    const float x = overlay->slot(0).label->offset[0];
    posX->setFloat(0.5f);
    frame();
    EXPECT_EQ(overlay->slot(0).label->offset[0], x);
    // A change of height places the lines anew, and the sideways move that was held back is then
    // taken with it.
    posY->setFloat(0.25f);
    frame();
    EXPECT_NEAR(overlay->slot(0).label->offset[0], 0.5f / k, 1e-6);
}

TEST_F(AttributionOverlayTest, NoProviderTableDrawsNothing)
{
    LabelServices services = labelServices();
    // With both callbacks null there is no table to ask, unlike a callback that reports an empty
    // list.
    services.visibleCopyrights = nullptr;
    services.providerCopyright = nullptr;
    setLabelServices(services);
    EXPECT_FALSE(overlay->update());
    gl->clearCalls();
    overlay->draw(context);
    EXPECT_TRUE(gl->callTexts().empty());
}

TEST_F(AttributionOverlayTest, DestroyingTheOverlayFreesListedLines)
{
    see({ { 1, 1, u"A", 0 }, { 2, 1, u"B", 1 }, { 3, 1, u"C", 2 } });
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(overlay->manager().listedCount(), 3u);
    // A line given up in a frame with no draw after it.
    see({ { 2, 1, u"B", 1 }, { 3, 1, u"C", 2 } });
    // Provider 1 loses its slot here, but no draw follows to deal with its label, so destruction
    // has to release it.
    overlay->update();
    // LeakSanitizer reports any label or glyph string left behind.
    overlay.reset();
    // The glyphs' users are all gone.
    for (char32_t c : { U'A', U'B', U'C' })
        EXPECT_EQ(cache->findGlyph(cache->getDefaultFont(), c)->references, 0u);
    // The global one likewise.
    createAttributionOverlay()->manager().setGlyphCache(cache.get());
    // A second create call returns the existing overlay, so the glyph cache set just above still
    // applies.
    EXPECT_EQ(createAttributionOverlay(), attributionOverlay());
    // The fixture's services are still installed, so the global overlay draws B and C and holds
    // labels when it is destroyed.
    for (int i = 0; i < 4; ++i) {
        cache->beginFrame();
        attributionOverlay()->update();
        attributionOverlay()->draw(context);
        cache->endFrame();
    }
    destroyAttributionOverlay();
    EXPECT_EQ(attributionOverlay(), nullptr);
    // Leaves TearDown() an overlay that was never updated and has no glyph cache set.
    overlay = std::make_unique<AttributionOverlay>();
}

} // namespace
