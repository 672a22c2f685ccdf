// The label renderer over the visual context and the recording GL: fading,
// rescaling, the altitude rule, one label per text, overlap at edges, the
// screen window and the size ratio, the quads and their strips per glyph
// page, and what happens to labels when their owners or the manager go.
#include "LabelFixture.h"

#include "common/dbase/GlyphPageAllocator.h"
#include "common/dbase/LabelManager.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string_view>

namespace {

constexpr double kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
constexpr double kUp[3] = { 0, 1, 0 };
constexpr double kRight[3] = { 1, 0, 0 };
// Texts are sized in screen units on an identity projection: a label of
// scale s is s x (its width in page coordinates) wide in device coordinates.
constexpr uint32_t kKind = TextLabel::kCentred | TextLabel::kScreenUnits;

class LabelManagerTest : public LabelFixture {
protected:
    void SetUp() override
    {
        LabelFixture::SetUp();
        // Every character 20 pixels of ink and no bearings: 10 texels of a glyph image.
        for (char32_t c = U' '; c < 0x7f; ++c)
            characters[c] = { { 0, 20, 0 }, 24 };
        makeCache(256, 256, 1);
        // 256 pixels across: the size ratio of a label is its scale squared.
        sizeX->setInt(256);
        sizeY->setInt(256);
        manager = std::make_unique<LabelManager>(context);
        manager->setGlyphCache(cache.get());
        view();
    }

    void TearDown() override
    {
        for (TextLabel* label : labels)
            manager->freeLabel(label);
        manager.reset();
        LabelFixture::TearDown();
    }

    void view(double altitudeChange = 0, double sizeFactor = 1)
    {
        manager->setView(kIdentity, sizeFactor, kUp, kRight, altitudeChange);
    }

    TextLabel* label(std::u16string_view text, double x = 0, double y = 0)
    {
        TextLabel* made = manager->createLabel();
        const double offset[3] = { x, y, 0 }, anchor[3] = { 0, 0, 0 };
        made->set(offset, nullptr, text, anchor, kKind);
        labels.push_back(made);
        return made;
    }

    // Renders and places every glyph of the text, as earlier frames would have.
    void warm(std::u16string_view text)
    {
        GlyphString* string = nullptr;
        ASSERT_EQ(cache->createString(cache->getDefaultFont(), text, &string), 0u);
        for (int i = 0; i < 4 * int(text.size()) + 4 && cache->requestString(string, 0) != 0; ++i) {
            cache->endFrame();
            cache->beginFrame();
        }
        ASSERT_EQ(cache->requestString(string, 0), 0u);
        cache->freeString(string);
    }

    // One frame: the shows, then the draw.
    template <typename Shows> void frame(Shows shows)
    {
        cache->beginFrame();
        shows();
        manager->draw(context);
        cache->endFrame();
    }

    bool show(TextLabel* label, float size = 1, uint32_t kind = kKind, uint32_t colour = 0xffffffff)
    {
        return manager->showLabel(label, size, 0, colour, kind);
    }

    std::unique_ptr<LabelManager> manager;
    std::vector<TextLabel*> labels;
};

TEST_F(LabelManagerTest, FadesInFromATenthAndOutByTenPerSecond)
{
    warm(u"Rome");
    TextLabel* rome = label(u"Rome");
    std::vector<float> alphas;
    for (int i = 0; i < 10; ++i)
        frame([&] {
            EXPECT_TRUE(show(rome));
            alphas.push_back(rome->alpha);
        });
    EXPECT_FLOAT_EQ(alphas[0], 0.1f);
    EXPECT_LT(alphas[8], 1.0f);
    EXPECT_FLOAT_EQ(alphas[9], 1.0f); // 0.1 + 9 x 0.05 s x 2
    EXPECT_TRUE(modelDraw->getBool());

    // Not shown: 10 x 0.05 per frame, unlinked at 0.
    modelDraw->setBool(false);
    frame([] {});
    EXPECT_FLOAT_EQ(rome->alpha, 0.5f);
    EXPECT_TRUE(rome->listed);
    EXPECT_TRUE(modelDraw->getBool()) << "a fade asks for the next frame";
    frame([] {});
    EXPECT_FALSE(rome->listed);
    EXPECT_EQ(manager->listedCount(), 0u);
    EXPECT_EQ(rome->alpha, 0.0f);
}

// A label whose glyphs are not rendered yet is not shown, but asks for the
// frames that render and place them: a program that idles between frames
// would otherwise never show it. Each frame that drew nothing new then asks
// for the next, until the label shows.
TEST_F(LabelManagerTest, ALabelWaitingForItsGlyphsAsksForTheFramesThatShowIt)
{
    TextLabel* berlin = label(u"Berlin");
    bool shown = false;
    int frames = 0;
    for (; frames < 40 && !shown; ++frames) {
        modelDraw->setBool(false);
        frame([&] { shown = show(berlin); });
        if (!shown)
            ASSERT_TRUE(modelDraw->getBool()) << "frame " << frames << " left the label waiting in an idle program";
    }
    EXPECT_TRUE(shown);
    EXPECT_GT(frames, 1) << "the glyphs were there at once: nothing was waited for";
}

TEST_F(LabelManagerTest, ResizedLabelFadesOutAndComesBackAtItsNewSize)
{
    warm(u"Oslo");
    struct Case {
        const char* name;
        float newSize;
        uint32_t extraKind;
        std::vector<float> alphas; // after each frame at the new size
        float scaleAfter;
    };
    const Case cases[] = {
        { "within 5 %", 1.04f, 0, { 1.0f, 1.0f }, 1.0f },
        // Out by 4 a second while still shown (in by 2): 0.1 a frame, then back at the new size.
        { "6 % larger", 1.06f, 0, { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, 0.1f, 0.2f }, 1.06f },
        { "6 % larger, immediate", 1.06f, TextLabel::kImmediate, { 0.1f, 0.2f }, 1.06f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel* oslo = label(u"Oslo");
        for (int i = 0; i < 10; ++i)
            frame([&] { show(oslo, 1.0f, kKind | c.extraKind); });
        ASSERT_FLOAT_EQ(oslo->alpha, 1.0f);
        std::vector<float> alphas;
        for (size_t i = 0; i < c.alphas.size(); ++i)
            frame([&] {
                show(oslo, c.newSize, kKind | c.extraKind);
                alphas.push_back(oslo->alpha);
            });
        ASSERT_EQ(alphas.size(), c.alphas.size());
        for (size_t i = 0; i < alphas.size(); ++i)
            EXPECT_NEAR(alphas[i], c.alphas[i], 1e-4) << "frame " << i;
        EXPECT_FLOAT_EQ(oslo->scale, c.scaleAfter);
        manager->freeLabel(oslo);
        labels.pop_back();
    }
}

TEST_F(LabelManagerTest, AltitudeChangesHideAllButScreenLabels)
{
    warm(u"Lima");
    warm(u"Bern");
    TextLabel* lima = label(u"Lima", 0, 0.5);
    TextLabel* bern = label(u"Bern", 0, -0.5);
    for (int i = 0; i < 10; ++i)
        frame([&] { show(lima), show(bern, 1, kKind | TextLabel::kScreenLabel); });
    view(1e-6);
    TextLabel* fresh = label(u"Bern", 0.5, 0); // same characters, new label at alpha 0
    labels.pop_back();
    frame([&] {
        EXPECT_TRUE(show(lima)) << "still listed while it fades";
        EXPECT_TRUE(show(bern, 1, kKind | TextLabel::kScreenLabel));
    });
    EXPECT_FLOAT_EQ(lima->alpha, 0.5f);
    EXPECT_FLOAT_EQ(bern->alpha, 1.0f);
    frame([&] { EXPECT_FALSE(show(lima)); });
    EXPECT_FALSE(lima->listed);
    // Moved: at alpha 0 it is not even considered (not projected again).
    const double moved[3] = { 0.5, 0.5, 0 }, origin[3] = { 0, 0, 0 };
    lima->set(moved, nullptr, u"Lima", origin, kKind);
    const float left = lima->box.minX;
    frame([&] { EXPECT_FALSE(show(lima)); });
    EXPECT_EQ(lima->box.minX, left);
    // The immediate kind is considered, but not visible either.
    frame([&] { EXPECT_FALSE(show(lima, 1, kKind | TextLabel::kImmediate)); });
    EXPECT_GT(lima->box.minX, left);
    manager->freeLabel(fresh);
    view(0);
    frame([&] { EXPECT_TRUE(show(lima)); });
}

TEST_F(LabelManagerTest, OneLabelPerText)
{
    warm(u"Paris");
    TextLabel* first = label(u"Paris", 0, 0.5);
    TextLabel* second = label(u"Paris", 0, -0.5);
    frame([&] {
        EXPECT_TRUE(show(first));
        EXPECT_FALSE(show(second));
    });
    // Once the first is gone for good, the second may show.
    frame([] {});
    frame([] {});
    EXPECT_FALSE(first->listed);
    frame([&] { EXPECT_TRUE(show(second)); });
    // A label marked deleted no longer counts.
    manager->disposeLabel(second);
    labels.pop_back();
    frame([&] { EXPECT_TRUE(show(first)); });

    // Different texts whose group ids are equal are different labels.
    ASSERT_EQ(labelGroupId(u"Laf"), labelGroupId(u"Lba"));
    warm(u"Lafb");
    TextLabel* fa = label(u"Laf", 0.5, 0.5);
    TextLabel* ak = label(u"Lba", -0.5, -0.5);
    frame([&] {
        EXPECT_TRUE(show(fa));
        EXPECT_TRUE(show(ak));
        show(first);
    });
}

TEST_F(LabelManagerTest, ListedLabelsMayChangeTheirText)
{
    warm(u"Pisa");
    warm(u"Bari");
    TextLabel* pisa = label(u"Pisa", 0, 0.5);
    frame([&] { show(pisa); });
    const double offset[3] = { 0, 0.5, 0 }, anchor[3] = { 0, 0, 0 };
    pisa->set(offset, nullptr, u"Bari", anchor, kKind);
    // Its old text is free for others; its new one is taken. Freed, it leaves
    // nothing behind that a later show would look at (AddressSanitizer).
    TextLabel* other = label(u"Pisa", 0, -0.5);
    TextLabel* bari = label(u"Bari", 0.5, 0);
    frame([&] {
        EXPECT_TRUE(show(pisa));
        EXPECT_TRUE(show(other));
        EXPECT_FALSE(show(bari));
    });
    manager->freeLabel(pisa);
    labels.erase(labels.begin());
    frame([&] {
        EXPECT_TRUE(show(other));
        EXPECT_TRUE(show(bari));
    });
}

TEST_F(LabelManagerTest, BoxesFollowEveryChangeOfAStillView)
{
    warm(u"ab");
    static Vec3d origin;
    origin = Vec3d {};
    LabelServices services = labelServices();
    services.sceneOrigin = [] { return origin; };
    setLabelServices(services);
    TextLabel* ab = label(u"ab");
    frame([&] { show(ab); });
    const float width = ab->box.maxX - ab->box.minX;
    struct Case {
        const char* name;
        std::function<void()> change;
        float centreX, centreY, width; // of the box afterwards
    };
    const double shifted[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25, 0, 0, 1 };
    const double up[3] = { 0, 1, 0 }, left[3] = { -1, 0, 0 }, right[3] = { 1, 0, 0 };
    const Case cases[] = {
        { "nothing", [] {}, 0, 0, width },
        { "the view moves", [&] { manager->setView(shifted, 1, up, right, 0); }, 0.25f, 0, width },
        { "the view comes back", [&] { view(); }, 0, 0, width },
        { "the owner moves it",
            [&] {
                const double offset[3] = { 0.1, 0.2, 0 }, anchor[3] = { 0, 0, 0 };
                ab->set(offset, nullptr, u"ab", anchor, kKind);
            },
            0.1f, 0.2f, width },
        { "another origin",
            [&] {
                origin = Vec3d { 0.1, 0, 0 };
            },
            0.0f, 0.2f, width },
        { "another anchor", [&] { manager->setPosition(0.3, 0, 0); }, 0.3f, 0.2f, width },
        // The anchor is named for one frame's shows only.
        { "the axes turn", [&] { manager->setView(kIdentity, 1, up, left, 0); }, 0.0f, 0.2f, width },
        { "a larger scale", [] {}, 0.0f, 0.2f, width },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        frame([&] {
            if (std::string_view(c.name) == "another anchor")
                manager->setPosition(0.3, 0, 0); // the layer names it before every show
            if (std::string_view(c.name) == "a larger scale")
                EXPECT_TRUE(show(ab, 2.0f, kKind | TextLabel::kImmediate));
            else
                EXPECT_TRUE(show(ab));
        });
        EXPECT_NEAR((ab->box.minX + ab->box.maxX) / 2, c.centreX, 1e-5);
        EXPECT_NEAR((ab->box.minY + ab->box.maxY) / 2, c.centreY, 1e-5);
        if (std::string_view(c.name) != "a larger scale")
            EXPECT_NEAR(ab->box.maxX - ab->box.minX, c.width, 1e-5);
        else
            EXPECT_NEAR(ab->box.maxX - ab->box.minX, 2 * c.width, 1e-5);
    }
    // A smaller screen: the size ratio follows, and the label fades.
    sizeX->setInt(128);
    manager->setView(kIdentity, 1, up, left, 0);
    frame([&] { show(ab, 2.0f, kKind | TextLabel::kImmediate); });
    EXPECT_NEAR(ab->sizeRatio, 1.0f, 1e-4);
    sizeX->setInt(64);
    manager->setView(kIdentity, 1, up, left, 0);
    const float alpha = ab->alpha;
    frame([&] { show(ab, 2.0f, kKind | TextLabel::kImmediate); });
    EXPECT_NEAR(ab->sizeRatio, 0.25f, 1e-4);
    EXPECT_LT(ab->alpha, alpha);
}

TEST_F(LabelManagerTest, TextureCoordinatesFollowGlyphsPlacedAgain)
{
    warm(u"ab");
    TextLabel* ab = label(u"ab", 0, 0.5);
    TextLabel* a = label(u"a", 0, -0.5);
    frame([&] { show(ab); });
    Glyph* glyph = cache->findGlyph(cache->getDefaultFont(), U'a');
    const float before = glyph->u;
    EXPECT_FLOAT_EQ(ab->vertices[0].u, before);
    // 'a' loses its place and gets another one while only the other label asks for it.
    cache->allocator().evict(glyph);
    cache->makeIdle(glyph);
    std::vector<uint8_t> pixels(12 * 28 * 2);
    Glyph filler;
    filler.image = { pixels.data(), 12, 28 };
    filler.h = 28.0f / 256;
    ASSERT_EQ(cache->allocator().place(&filler), 0u);
    for (int i = 0; i < 3; ++i)
        frame([&] { show(a); });
    ASSERT_NE(glyph->page, nullptr);
    ASSERT_NE(glyph->u, before);
    frame([&] { EXPECT_TRUE(show(ab)); });
    EXPECT_FLOAT_EQ(ab->vertices[0].u, glyph->u);
    cache->allocator().evict(&filler);
}

TEST_F(LabelManagerTest, ScreenWindowSizeRatioAndOverlap)
{
    // "ab" at scale 1 is 20/256 wide and 28/256 high in device coordinates.
    warm(u"ab");
    warm(u"cd");
    const float halfWidth = 10.0f / 256, halfHeight = 14.0f / 256;
    struct Case {
        const char* name;
        double x, y; // the text's centre
        float size;
        bool visible;
    };
    const Case cases[] = {
        { "centre", 0, 0, 1, true },
        { "entirely right of 0.95", 0.95 + halfWidth + 0.001, 0, 1, false },
        { "starts at 0.94", 0.94 + halfWidth, 0, 1, true },
        { "entirely above 0.95", 0, 0.95 + halfHeight + 0.001, 1, false },
        { "ends at -0.94", -0.94 - halfWidth, 0, 1, true },
        { "at 0.84 of its texel size", 0, 0, 0.84f, false },
        { "at 0.86 of its texel size", 0, 0, 0.86f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel* ab = label(u"ab", c.x, c.y);
        frame([&] { EXPECT_EQ(show(ab, c.size), c.visible); });
        EXPECT_EQ(ab->listed, c.visible);
        manager->freeLabel(ab);
        labels.pop_back();
    }

    // Exactly at the ratio limit: not visible.
    sizeX->setInt(217);
    TextLabel* limit = label(u"ab");
    cache->beginFrame();
    show(limit, 256.0f / 217 * 0.85f);
    if (limit->sizeRatio <= 0.7225f) {
        EXPECT_FALSE(limit->listed) << limit->sizeRatio;
    }
    manager->draw(context);
    manager->freeLabel(limit);
    labels.pop_back();
    sizeX->setInt(256);

    // Two labels side by side: touching at an edge is no overlap; a texel
    // more is, and the later one waits.
    struct Pair {
        const char* name;
        double gap;
        bool secondShown;
    };
    const Pair pairs[] = { { "touching", 0, true }, { "overlapping", -0.01, false }, { "apart", 0.01, true } };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.name);
        TextLabel* left = label(u"ab", -halfWidth, 0);
        TextLabel* right = label(u"cd", halfWidth + p.gap, 0);
        frame([&] { show(left); });
        frame([&] {
            show(left);
            EXPECT_EQ(show(right), p.secondShown);
        });
        // A listed label keeps its place whatever the priority of the newcomer.
        right->priority = 100;
        frame([&] {
            show(left);
            EXPECT_EQ(show(right), p.secondShown);
        });
        EXPECT_TRUE(left->listed);
        manager->freeLabel(left);
        manager->freeLabel(right);
        labels.resize(labels.size() - 2);
    }
}

// A perspective view whose w is the point's z: a point behind the eye (z <= 0)
// divides into a mirror image of itself, which must neither show nor keep a
// label in view out of its place.
using LabelManagerHostile = LabelManagerTest;

TEST_F(LabelManagerHostile, LabelsBehindTheEyeAreRefused)
{
    warm(u"ab");
    warm(u"cd");
    constexpr double kPerspective[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0 };
    manager->setView(kPerspective, 1, kUp, kRight, 0);
    struct Case {
        const char* name;
        double z; // of the label behind, or on the eye's plane
    };
    const Case cases[] = { { "behind", -1 }, { "just behind", -1e-6 }, { "on the eye's plane", 0 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel* behind = manager->createLabel();
        TextLabel* inView = manager->createLabel();
        const double behindAt[3] = { 0, 0, c.z }, inViewAt[3] = { 0, 0, 1 }, anchor[3] = { 0, 0, 0 };
        behind->set(behindAt, nullptr, u"ab", anchor, kKind);
        inView->set(inViewAt, nullptr, u"cd", anchor, kKind);
        labels.push_back(behind);
        labels.push_back(inView);
        // The one behind asks first, every frame, as a nearer tile would.
        for (int i = 0; i < 12; ++i)
            frame([&] {
                EXPECT_FALSE(show(behind));
                EXPECT_TRUE(show(inView));
            });
        EXPECT_FALSE(behind->listed);
        EXPECT_EQ(behind->alpha, 0.0f);
        EXPECT_FLOAT_EQ(inView->alpha, 1.0f);
        labels.resize(labels.size() - 2);
        manager->freeLabel(behind);
        manager->freeLabel(inView);
    }
    view();
}

// Sizes come from a server's styles times the user's settings: those that
// are not above 0 or not finite are refused (a negative one drew upside down,
// stayed at a tenth and asked for a frame every frame), huge ones capped.
TEST_F(LabelManagerHostile, SizesOutOfRangeAreRefusedOrCapped)
{
    warm(u"ab");
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    for (float size : { -1.0f, 0.0f, nan, infinity, -infinity }) {
        SCOPED_TRACE(size);
        TextLabel* ab = label(u"ab");
        for (int i = 0; i < 3; ++i)
            frame([&] { EXPECT_TRUE(show(ab)); });
        // Refused from the first frame on: it fades out as a label not shown.
        for (int i = 0; i < 4; ++i)
            frame([&] { EXPECT_FALSE(show(ab, size)); });
        EXPECT_FALSE(ab->listed);
        EXPECT_EQ(ab->scale, 1.0f);
        modelDraw->setBool(false);
        frame([&] { EXPECT_FALSE(show(ab, size)); });
        EXPECT_FALSE(modelDraw->getBool()) << "nothing left to fade: the program may idle";
        manager->freeLabel(ab);
        labels.pop_back();
    }
    TextLabel* huge = label(u"ab");
    frame([&] { show(huge, 1e9f, kKind | TextLabel::kImmediate); });
    EXPECT_EQ(huge->scale, LabelManager::kLargestScale);
    for (const TextLabel::Vertex& v : huge->vertices)
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
}

// A label kept out by another is not tested again while nothing changes; any
// change that frees its place lets it in on the frame the full test would.
TEST_F(LabelManagerTest, KeptOutLabelsFollowEveryChangeOfTheOneInTheirWay)
{
    warm(u"ab");
    warm(u"cd");
    struct Case {
        const char* name;
        std::function<void(TextLabel* in)> change; // before the first frame
        bool showIn; // whether the label in the way is still shown
        int firstShown; // frame the other gets in, 0 for never in five
        double step = 0.05; // seconds a frame
    };
    const Case cases[] = {
        { "nothing", [](TextLabel*) {}, true, 0 },
        // Out by 10 a second: 0.5 after one frame, unlinked at the second.
        { "no longer shown", [](TextLabel*) {}, false, 3 },
        // 0.32 a frame: 0.68, 0.36, then 0.04, still listed but no longer
        // in the way, its box where it was.
        { "no longer shown, fading to under a tenth", [](TextLabel*) {}, false, 4, 0.032 },
        { "moved away by its owner",
            [](TextLabel* in) {
                const double offset[3] = { 0.5, 0, 0 }, anchor[3] = { 0, 0, 0 };
                in->set(offset, nullptr, u"ab", anchor, kKind);
            },
            true, 1 },
        { "freed", [&](TextLabel* in) { manager->freeLabel(in); }, false, 1 },
        // Marked deleted, it stays in the way until the draw takes it.
        { "disposed of", [&](TextLabel* in) { manager->disposeLabel(in); }, false, 2 },
        // As the attribution overlay gives its labels up: faded out at once.
        { "faded out and disposed of",
            [&](TextLabel* in) {
                in->alpha = 0;
                manager->disposeLabel(in);
            },
            false, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel* in = label(u"ab", 0, 0);
        TextLabel* out = label(u"cd", 0.01, 0);
        for (int i = 0; i < 10; ++i)
            frame([&] { show(in); });
        for (int i = 0; i < 3; ++i)
            frame([&] {
                show(in);
                EXPECT_FALSE(show(out));
            });
        c.change(in);
        frameStep = c.step;
        const bool gone = std::string_view(c.name) == "freed" || std::string_view(c.name).find("disposed") == 0
            || std::string_view(c.name).find("faded") == 0;
        int shownAt = 0;
        for (int f = 1; f <= 5 && !shownAt; ++f)
            frame([&] {
                if (c.showIn && !gone)
                    show(in);
                if (show(out))
                    shownAt = f;
            });
        EXPECT_EQ(shownAt, c.firstShown);
        frameStep = 0.05;
        labels.pop_back();
        labels.pop_back();
        manager->freeLabel(out);
        if (!gone)
            manager->freeLabel(in);
    }
}

TEST_F(LabelManagerTest, CrowdedSpotKeepsOneLabel)
{
    // Labels listed in one frame are at a tenth, in nobody's way: all ten
    // get in and crowd the same grid cells; in the next frame the first
    // covers the rest, which leave. The spot then keeps refusing newcomers
    // until its label goes.
    std::vector<TextLabel*> crowd;
    for (char16_t c = u'a'; c < u'a' + 10; ++c) {
        const std::u16string text = { c, u'x' };
        warm(text);
        crowd.push_back(label(text, 0.001 * (c - u'a'), 0));
    }
    frame([&] {
        for (TextLabel* one : crowd)
            EXPECT_TRUE(show(one));
    });
    EXPECT_EQ(manager->listedCount(), 10u);
    frame([&] {
        for (TextLabel* one : crowd)
            show(one);
    });
    EXPECT_EQ(manager->listedCount(), 1u);
    EXPECT_TRUE(crowd.front()->listed);
    // Freed, the ones that left must leave nothing in the cells
    // (AddressSanitizer sees any entry read later).
    for (size_t i = 1; i < crowd.size(); ++i)
        manager->freeLabel(crowd[i]);
    labels.erase(labels.begin() + 1, labels.end());
    warm(u"zz");
    TextLabel* late = label(u"zz", 0.002, 0.01);
    for (int i = 0; i < 3; ++i)
        frame([&] {
            show(crowd.front());
            EXPECT_FALSE(show(late));
        });
    manager->freeLabel(crowd.front());
    labels.erase(labels.begin());
    frame([&] { EXPECT_TRUE(show(late)); });
}

TEST_F(LabelManagerTest, KindsPlaceTheTextAroundItsPoint)
{
    // "ab" at scale 1 in screen units: half a width W = 20/256 wide, and
    // half its height (28/256) above and below the base line.
    warm(u"ab");
    sizeX->setInt(512); // twice the texel size: small text is visible too
    sizeY->setInt(512);
    view();
    const float w = 10.0f / 256, h = 14.0f / 256, gap = 0.0707f * 0.5f;
    struct Case {
        const char* name;
        uint32_t kind;
        float left, right, bottom, top; // relative to the point (0.2, 0.1)
    };
    const Case cases[] = {
        { "centred", TextLabel::kCentred, -w, w, -h, h },
        { "none of the four", 0, -w, w, -h, h },
        { "left of it", TextLabel::kLeft, -2 * w - gap, -gap, -h, h },
        { "right of it", TextLabel::kRight, gap, 2 * w + gap, -h, h },
        { "above it", TextLabel::kAbove, -w, w, 0, 2 * h },
        { "below it", TextLabel::kBelow, -w, w, -2 * h, 0 },
        { "left wins over right", TextLabel::kLeft | TextLabel::kRight, -2 * w - gap, -gap, -h, h },
        { "small", TextLabel::kSmall, -0.8f * w, 0.8f * w, -0.8f * h, 0.8f * h },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLabel* ab = label(u"ab", 0.2, 0.1);
        frame([&] { EXPECT_TRUE(show(ab, 1, c.kind | TextLabel::kScreenUnits)); });
        ASSERT_EQ(ab->vertices.size(), 8u);
        EXPECT_NEAR(ab->vertices[0].x - 0.2f, c.left, 1e-6);
        EXPECT_NEAR(ab->vertices[7].x - 0.2f, c.right, 1e-6);
        EXPECT_NEAR(ab->vertices[0].y - 0.1f, c.bottom, 1e-6);
        EXPECT_NEAR(ab->vertices[7].y - 0.1f, c.top, 1e-6);
        EXPECT_NEAR(ab->box.minX - 0.2f, c.left, 1e-6);
        manager->freeLabel(ab);
        labels.pop_back();
    }
    // Without screen units a texel of a square page spans scale x 1.5625e-7.
    TextLabel* globe = label(u"ab");
    frame([&] { show(globe, 1, TextLabel::kCentred); });
    EXPECT_NEAR(globe->vertices[7].x - globe->vertices[0].x, 2 * w * 256 * 1.5625e-7f, 1e-12);
}

TEST_F(LabelManagerTest, IconQuadSitsOnThePointAndDrawsFirst)
{
    warm(u"ab");
    static std::vector<uint32_t> bound;
    bound.clear();
    LabelServices services = labelServices();
    services.iconCell = [](uint32_t gid, float* u, float* v, float* w, float* h) {
        *u = 0.25f, *v = 0.5f, *w = 0.125f, *h = 0.0625f;
        return gid == 77;
    };
    services.bindIcon = [](igVisualContext*, uint32_t gid) {
        bound.push_back(gid);
        return true;
    };
    setLabelServices(services);
    TextLabel* ab = label(u"ab", 0.2, 0.1);
    gl->clearCalls();
    const uint32_t kind = kKind | TextLabel::kDrawIcon;
    frame([&] { EXPECT_TRUE(manager->showLabel(ab, 1000, 77, 0xffffffff, kind)); });
    ASSERT_NE(ab->iconQuad, nullptr);
    const float f = 1000 * 4e-6f;
    const float corners[4][4]
        = { { -f, -f, 0.25f, 0.5f }, { -f, f, 0.25f, 0.5625f }, { f, -f, 0.375f, 0.5f }, { f, f, 0.375f, 0.5625f } };
    for (uint32_t i = 0; i < 4; ++i) {
        igVec3f p;
        ab->iconQuad->getPosition(i, p);
        EXPECT_NEAR(p.x, 0.2f + corners[i][0], 1e-6) << i;
        EXPECT_NEAR(p.y, 0.1f + corners[i][1], 1e-6) << i;
        igVec2f t;
        ab->iconQuad->getTextureCoord(0, i, t);
        EXPECT_FLOAT_EQ(t.x, corners[i][2]) << i;
        EXPECT_FLOAT_EQ(t.y, corners[i][3]) << i;
    }
    EXPECT_EQ(bound, (std::vector<uint32_t> { 77 }));
    // The icon is one strip of 4 vertices, drawn before the text's.
    std::vector<int> strips;
    for (const std::string& call : gl->callTexts())
        if (call == "glBegin(GL_TRIANGLE_STRIP)")
            strips.push_back(0);
        else if (call.rfind("glVertex3fv", 0) == 0 && !strips.empty())
            ++strips.back();
    EXPECT_EQ(strips, (std::vector<int> { 4, 12 }));
}

TEST_F(LabelManagerTest, QuadsAndStripsPerGlyphPage)
{
    // Pages of one row of 16 units: three 16-texel images a page (5 units each).
    for (auto& [character, fake] : characters)
        fake.cellWidth = 32;
    manager.reset();
    cache.reset();
    makeCache(64, 32, 2);
    manager = std::make_unique<LabelManager>(context);
    manager->setGlyphCache(cache.get());
    view();
    warm(u"abcd");
    struct Case {
        const char* name;
        bool flipped;
    };
    for (const Case& c : { Case { "normal", false }, Case { "flipped", true } }) {
        SCOPED_TRACE(c.name);
        TextLabel* text = label(u"abcd");
        if (c.flipped)
            text->flags |= TextLabel::kFlipped;
        gl->clearCalls();
        frame([&] { ASSERT_TRUE(show(text)); });
        ASSERT_EQ(text->vertices.size(), 16u);
        EXPECT_EQ(text->pageIndexCounts, (std::vector<int32_t> { 18, 6 }));
        // Quad i holds glyph i (flipped: n - 1 - i); degenerate joins per page.
        const std::vector<uint16_t> page0 = c.flipped
            ? std::vector<uint16_t> { 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11, 12, 12, 13, 14, 15, 15 }
            : std::vector<uint16_t> { 0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 8, 9, 10, 11, 11 };
        const std::vector<uint16_t> page1
            = c.flipped ? std::vector<uint16_t> { 0, 0, 1, 2, 3, 3 } : std::vector<uint16_t> { 12, 12, 13, 14, 15, 15 };
        std::vector<uint16_t> expected = page0;
        expected.insert(expected.end(), page1.begin(), page1.end());
        EXPECT_EQ(text->indices, expected);
        for (uint32_t quad = 0; quad < 4; ++quad) {
            const Glyph* glyph = cache->findGlyph(cache->getDefaultFont(), U"abcd"[c.flipped ? 3 - quad : quad]);
            const float u = glyph->u, v = glyph->v, b = glyph->b, h = glyph->h;
            const TextLabel::Vertex* q = &text->vertices[quad * 4];
            const float normal[4][2] = { { u, v }, { u, v + h }, { u + b, v }, { u + b, v + h } };
            const float turned[4][2] = { { u + b, v + h }, { u + b, v }, { u, v + h }, { u, v } };
            const auto& expectUV = c.flipped ? turned : normal;
            for (int k = 0; k < 4; ++k) {
                EXPECT_FLOAT_EQ(q[k].u, expectUV[k][0]) << quad << "." << k;
                EXPECT_FLOAT_EQ(q[k].v, expectUV[k][1]) << quad << "." << k;
            }
            // Bottom, top, bottom, top; left pair before right pair.
            EXPECT_LT(q[0].y, q[1].y);
            EXPECT_FLOAT_EQ(q[0].x, q[1].x);
            EXPECT_LT(q[0].x, q[2].x);
        }
        // The kit arrays hold what the lists say, and each page is one strip.
        ASSERT_NE(text->drawIndices, nullptr);
        for (uint32_t i = 0; i < text->indices.size(); ++i)
            EXPECT_EQ(text->drawIndices->getIndex16(i), text->indices[i]);
        igVec3f p;
        text->drawVertices->getPosition(5, p);
        EXPECT_FLOAT_EQ(p.x, text->vertices[5].x);
        // Each page is one strip of its index run, drawn with the page bound.
        struct Strip {
            std::string texture;
            int vertices = 0;
        };
        std::vector<Strip> strips;
        std::string bound;
        for (const std::string& call : gl->callTexts()) {
            if (call.rfind("glBindTexture(", 0) == 0)
                bound = call;
            else if (call == "glBegin(GL_TRIANGLE_STRIP)")
                strips.push_back({ bound, 0 });
            else if (call.rfind("glVertex3fv", 0) == 0 && !strips.empty())
                ++strips.back().vertices;
        }
        ASSERT_EQ(strips.size(), 2u);
        EXPECT_EQ(strips[0].vertices, 18);
        EXPECT_EQ(strips[1].vertices, 6);
        EXPECT_EQ(strips[0].texture,
            "glBindTexture(GL_TEXTURE_2D, "
                + std::to_string(
                    static_cast<igOglVisualContext*>(context)->getTextureObjectName(cache->page(0).texture))
                + ")");
        EXPECT_EQ(strips[1].texture,
            "glBindTexture(GL_TEXTURE_2D, "
                + std::to_string(
                    static_cast<igOglVisualContext*>(context)->getTextureObjectName(cache->page(1).texture))
                + ")");
        manager->freeLabel(text);
        labels.pop_back();
        frame([] {});
    }
}

TEST_F(LabelManagerTest, LongTextsDrawFromArraysOfTheirOwn)
{
    struct Case {
        size_t length;
        size_t glyphs;
    };
    const Case cases[] = { { 85, 85 }, { 86, 86 }, { 300, 300 }, { 20000, TextLabel::kMaxGlyphs } };
    warm(u"x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        TextLabel* text = label(std::u16string(c.length, u'x'));
        manager->setView(kIdentity, 1.0 / double(c.length), kUp, kRight, 0);
        sizeX->setInt(int(256 * c.length));
        sizeY->setInt(int(256 * c.length));
        frame([&] { EXPECT_TRUE(show(text, 1, kKind | TextLabel::kScreenLabel)); });
        ASSERT_TRUE(text->listed);
        EXPECT_EQ(text->vertices.size(), 4 * c.glyphs);
        ASSERT_NE(text->drawVertices, nullptr);
        ASSERT_NE(text->drawIndices, nullptr);
        EXPECT_GE(text->drawVertices->_numVerts, 4 * c.glyphs);
        EXPECT_GE(text->drawIndices->_numIndices, 6 * c.glyphs);
        EXPECT_EQ(text->drawIndices->getIndex16(uint32_t(6 * c.glyphs - 1)), 4 * c.glyphs - 1);
        manager->freeLabel(text);
        labels.pop_back();
    }
}

TEST_F(LabelManagerTest, FadingScalesTheColoursAlpha)
{
    warm(u"Kyiv");
    struct Case {
        uint32_t colour;
        int frames; // label alpha 0.1 + 0.1 (frames - 1)
        float alpha; // what reaches GL
    };
    const Case cases[] = {
        { 0x80ffffff, 5, 0.5f * 128 / 255 },
        { 0x80ffffff, 10, 128.0f / 255 },
        { 0xff00ff00, 5, 0.5f },
        { 0x7f123456, 1, 0.1f * 127 / 255 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.colour << std::dec << " after " << c.frames);
        TextLabel* kyiv = label(u"Kyiv");
        for (int i = 0; i < c.frames; ++i)
            frame([&] { show(kyiv, 1, kKind, c.colour); });
        float r = 0, g = 0, b = 0, a = 0;
        context->getColorf(&r, &g, &b, &a);
        EXPECT_NEAR(a, c.alpha, 1.0 / 255);
        EXPECT_NEAR(r, float(c.colour & 0xff) / 255, 1e-6);
        EXPECT_NEAR(g, float((c.colour >> 8) & 0xff) / 255, 1e-6);
        manager->freeLabel(kyiv);
        labels.pop_back();
    }
}

TEST_F(LabelManagerTest, DeletedLabelsGoAfterTheDrawAndWithTheManager)
{
    warm(u"Nice");
    warm(u"Bonn");
    TextLabel* nice = label(u"Nice", 0, 0.5);
    TextLabel* bonn = label(u"Bonn", 0, -0.5);
    labels.clear(); // given up below
    frame([&] { show(nice), show(bonn); });
    manager->disposeLabel(nice); // listed: freed after the next draw
    EXPECT_TRUE(nice->flags & TextLabel::kDeleted);
    frame([&] {
        EXPECT_FALSE(show(nice));
        show(bonn);
    });
    EXPECT_EQ(manager->listedCount(), 1u);
    // Listed and marked deleted when the manager goes: it frees it
    // (LeakSanitizer sees a label or string it forgets).
    manager->disposeLabel(bonn);
    manager.reset();
    // Labels of a manager that is gone can still be freed by their owner.
    manager = std::make_unique<LabelManager>(context);
    manager->setGlyphCache(cache.get());
    TextLabel* kept = label(u"Bonn");
    frame([&] { show(kept); });
    manager.reset();
    EXPECT_FALSE(kept->listed);
    manager = std::make_unique<LabelManager>(context);
    manager->setGlyphCache(cache.get());
}

} // namespace
