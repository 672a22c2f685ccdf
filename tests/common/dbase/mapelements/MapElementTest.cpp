// Sites, landmarks and polylines over the recording GL: screen and box
// picking, what is drawn and what never is, the label's corner cycle, icon
// textures by gid and by name, line widths and colours, flights with their
// caps and notifications, and the provider count.
#include "MapElementFixture.h"

#include "common/registry/DrawableMeta.h"
#include "kit/graphics/igVertexArray.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Names the suite for tests that need elements. The two plain TEST cases below do without the
// fixture, because the functions they call take a bare value and use no services.
class MapElementTest : public MapElementFixture { };

TEST(IconSizeFactor, FollowsTheModelScaleWithinLimits)
{
    // Only 0.0001 lands between the limits, at 0.8. Scales 1 and 10 share the upper limit 4000,
    // and 0.000001 and 0 share the lower limit 0.02. NaN has its own row because every ordered
    // comparison with it is false, so a clamp written carelessly could let it through; it must
    // give the lower limit.
    const struct {
        double scale;
        float k;
    } cases[] = { { 1, 4000 }, { 0.000001, 0.02f }, { 0.0001, 0.8f }, { 0, 0.02f }, { 10, 4000 }, { kNan, 0.02f } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(iconSizeFactor(c.scale), c.k) << c.scale;
}

TEST(IconFileName, OnlyPlainNamesReachTheTextureTable)
{
    // Spaces and letters beyond ASCII are accepted. Refused are the empty name, a slash or
    // backslash anywhere, control characters including U+007F, and two dots in a row even without
    // a separator, as in "a..b.png".
    const struct {
        std::u16string name;
        bool plain;
    } cases[] = {
        { u"tower.png", true },
        { u"caf\u00e9 2.png", true },
        { u"", false },
        { u".", false },
        { u"..", false },
        { u"../../etc/passwd", false },
        { u"a..b.png", false },
        { u"icons/tower.png", false },
        { u"icons\\tower.png", false },
        { u"/tower.png", false },
        { std::u16string(u"tower\u0001.png"), false },
        { u"tower\n.png", false },
        { u"tower\u007f.png", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPlainIconFileName(c.name), c.plain);
}

TEST_F(MapElementTest, ScreenPickWithinTenPixelsInFrontOfTheEye)
{
    // Identity projection: the site at longitude 0, latitude 0 projects to
    // the centre; a screen unit is 512 pixels of the 1024-pixel view, so the
    // distances below are exact. (The site's x is 6e-17, not 0: the pointer
    // lies on the far side of it, so that rounding cannot bring it closer.)
    sizeX->setInt(1024);
    sizeY->setInt(1024);
    double behind[16];
    std::copy(std::begin(kIdentity), std::end(kIdentity), behind);
    behind[15] = -1; // W = -1: the point lies behind the eye
    // At scale 0.5 the limit of 10 pixels is exclusive: 9 hits, 10 misses. At scale 1 it lies
    // between 4 and 6. The row behind the eye uses distance 0, so that the sign of W is the one
    // thing that can refuse it.
    const struct {
        const char* name;
        double modelScale;
        const double* matrix;
        double pixels;
        bool hit;
    } cases[] = {
        { "9 pixels", 0.5, kIdentity, 9, true },
        { "10 pixels", 0.5, kIdentity, 10, false },
        { "behind the eye", 0.5, behind, 0, false },
        { "scale 1 halves the radius: 4 pixels", 1, kIdentity, 4, true },
        { "scale 1 halves the radius: 6 pixels", 1, kIdentity, 6, false },
    };
    auto* site = make<mwSite>({ { 0, 0, 0 } });
    site->draw(context, 1, 0); // the label makes its icon quad
    ASSERT_NE(site->label->iconQuad, nullptr);
    for (const auto& c : cases) {
        modelScale->setDouble(c.modelScale);
        double distance = -1;
        // The pointer is given in screen units, so 9 pixels become -9/512. The distance handed
        // back is in squared pixels, 81 for that row, which is why the check below multiplies
        // pixels by itself.
        mwDrawable* picked = site->pickScreen(c.matrix, Vec3d {}, &distance, -c.pixels / 512, 0);
        EXPECT_EQ(picked, c.hit ? site : nullptr) << c.name;
        if (c.hit) {
            EXPECT_NEAR(distance, c.pixels * c.pixels, 1e-6) << c.name;
        }
    }
}

TEST_F(MapElementTest, ScreenPickNeedsTheIconQuadAndForSitesAnIcon)
{
    modelScale->setDouble(0.5);
    auto* undrawn = make<mwSite>({ { 0, 0, 0 } });
    auto* noIcon = make<mwSite>({ { 0, 0, 0 } });
    noIcon->texId = 0;
    // Sets the icon flag by hand while texId is 0, so the pick is tried on a site whose kind asks
    // for an icon it does not have.
    noIcon->labelKind |= TextLabel::kDrawIcon;
    auto* landmark = make<mwLandmark>({ { 0, 0, 0 } });
    // The first site is deliberately left undrawn and so has no icon quad. All three lie at the
    // same point under the pointer, so distance cannot explain a refusal.
    noIcon->draw(context, 1, 0);
    landmark->draw(context, 1, 0);
    double distance = 0;
    EXPECT_EQ(undrawn->pickScreen(kIdentity, {}, &distance, 0, 0), nullptr);
    EXPECT_EQ(noIcon->pickScreen(kIdentity, {}, &distance, 0, 0), nullptr);
    // The landmark was given no icon name and is still picked; the demand for an icon holds for
    // sites.
    EXPECT_EQ(landmark->pickScreen(kIdentity, {}, &distance, 0, 0), landmark);
}

TEST_F(MapElementTest, BoxPickOnlyInTheFrameDrawnAndTheNext)
{
    modelScale->setDouble(0.0001); // k = 0.8, e = 1.2
    // Two corners give the midpoint 0.15 and the half extent 0.05. Scaled by e = 1.2 the half
    // extent becomes 0.06, so the probe points at 0.059 and 0.061 sit just within and just beyond
    // the edge.
    auto* site = make<mwSite>({ { 0.1, 0.1, 0 }, { 0.2, 0.2, 0 } }); // pos 0.15, size 0.05
    auto* iconless = make<mwSite>({ { 0.1, 0.1, 0 }, { 0.2, 0.2, 0 } });
    iconless->texId = 0;
    const Vec3d inside { 0.15 + 0.059, 0.15, 0 }, outside { 0.15 + 0.061, 0.15, 0 };
    // Merely a non-null address to pass along; the recordHit fake does not read it.
    auto* tracker = reinterpret_cast<PointerTracker*>(this);

    EXPECT_EQ(site->pick(inside, tracker), nullptr) << "never drawn";
    site->draw(context, 1, 0);
    iconless->draw(context, 1, 0);
    // Both sites carry the same frame number, so the refusal on the next line comes from the
    // absent icon and not from the age of the drawing.
    EXPECT_EQ(iconless->lastDrawnFrame, site->lastDrawnFrame) << "drawn without an icon";
    EXPECT_EQ(iconless->pick(inside, tracker), nullptr);
    EXPECT_EQ(site->pick(inside, tracker), site);
    EXPECT_EQ(site->pick(outside, tracker), nullptr);
    // Drawn at counter 1000, the site can still be picked at 1001 but no longer at 1002.
    changeCounter.fetch_add(1);
    EXPECT_EQ(site->pick(inside, tracker), site) << "the next frame";
    changeCounter.fetch_add(1);
    EXPECT_EQ(site->pick(inside, tracker), nullptr) << "drawn two frames ago";
    // One entry for each of the two successful picks; the refused ones must leave no hit behind.
    EXPECT_EQ(hits, (std::vector<mwDrawable*> { site, site }));
}

TEST_F(MapElementTest, WhatASiteDraws)
{
    // The icon's gid comes from texId and mode: 0x20A05 binds 0xA05, highlighting adds 0x20 and
    // gives 0xA25, selection adds 0x10 and gives 0xA15. With both modes set, selection wins. Flag
    // 2 forces a site at alpha 0 to be drawn, but does not bring back one whose texId is 0xFFFF.
    const struct {
        const char* name;
        int32_t texId;
        uint32_t mode;
        float alpha;
        int flags;
        bool drawn;
        uint32_t gid; // bound for the icon; 0: no icon drawn
    } cases[] = {
        { "plain", 0x20A05, 0, 1, 0, true, 0xA05 },
        { "highlighted", 0x20A05, kModeHighlight, 1, 0, true, 0xA25 },
        { "selected and highlighted", 0x20A05, kModeSelect | kModeHighlight, 1, 0, true, 0xA15 },
        { "no icon", 0, 0, 1, 0, true, 0 },
        { "never drawn", 0xFFFF, 0, 1, 2, false, 0 },
        { "faded out", 0x20A05, 0, 0, 0, false, 0 },
        { "faded out but forced", 0x20A05, 0, 0, 2, true, 0xA05 },
    };
    for (const auto& c : cases) {
        // A new site for each row, since the frame number of an earlier draw would otherwise
        // remain and make an undrawn row look drawn.
        auto* site = make<mwSite>({ { 0, 0, 0 } }, u"Caf\u00e9");
        site->texId = c.texId;
        site->mode = c.mode;
        boundGids.clear();
        providerCounts.clear();
        gl->clearCalls();
        site->draw(context, c.alpha, c.flags);
        EXPECT_EQ(site->lastDrawnFrame != mwSite::kUndrawn, c.drawn) << c.name;
        // The provider is counted once for a drawn site, even one without an icon, and not at all
        // for a site that is skipped.
        EXPECT_EQ(providerCounts.size(), c.drawn ? 1u : 0u) << c.name;
        EXPECT_EQ(boundGids, c.gid ? std::vector<uint32_t> { c.gid } : std::vector<uint32_t> {}) << c.name;
        EXPECT_EQ(drawn(), c.gid ? std::vector<std::string> { "GL_TRIANGLE_STRIP x4" } : std::vector<std::string> {})
            << c.name;
        // Holds for the skipped rows too: leaving draw early must not leave a matrix on the stack.
        EXPECT_EQ(calls(GlEntry::PushMatrix).size(), calls(GlEntry::PopMatrix).size()) << c.name;
        if (c.texId == 0 && c.drawn) {
            EXPECT_EQ(site->label->kind & TextLabel::kDrawIcon, 0u) << c.name;
        }
    }
}

TEST_F(MapElementTest, RefusedLabelTriesTheCornersInTurn)
{
    // A label without text is never shown: every frame it moves on.
    auto* site = make<mwSite>({ { 0, 0, 0 } }, u"");
    // Holds the starting kind and one more after each of four frames. The low digit runs 6, 5, 9,
    // A and back to 6, while the 0x100 bit stays set throughout.
    std::vector<uint32_t> kinds { site->labelKind };
    for (int frame = 0; frame < 4; ++frame) {
        site->draw(context, 1, 0);
        endFrame();
        kinds.push_back(site->labelKind);
    }
    EXPECT_EQ(kinds, (std::vector<uint32_t> { 0x106, 0x105, 0x109, 0x10A, 0x106 }));
}

TEST_F(MapElementTest, StylePlacementPinsTheCornerAndHiddenLabelsStayHidden)
{
    DrawableStyle pinned;
    pinned.placement = 0xA;
    DrawableStyle hidden;
    hidden.showLabels = false;
    // An empty name gets the label refused every frame, which would move it to the next corner.
    // That labelKind stays 0xA is therefore the work of the pinned placement.
    auto* iconless = make<mwSite>({ { 0, 0, 0 } }, u"");
    iconless->texId = 0;
    iconless->styleRecord = &pinned;
    auto* quiet = make<mwSite>({ { 0, 0, 0 } }, u"Quiet");
    quiet->styleRecord = &hidden;
    for (int frame = 0; frame < 3; ++frame) {
        iconless->draw(context, 1, 0);
        quiet->draw(context, 1, 0);
        endFrame();
        EXPECT_EQ(iconless->labelKind, 0xAu) << frame;
        EXPECT_NE(quiet->label->kind & TextLabel::kHidden, 0u) << frame;
    }
    // Neither label enters the manager's list: one has no text, the other is hidden by its style.
    EXPECT_EQ(labels->listedCount(), 0u);
}

TEST_F(MapElementTest, LandmarkIconsComeByPlainNameOnly)
{
    const struct {
        std::u16string icon;
        bool bound;
    } cases[] = {
        { u"tower.png", true },
        { u"../tower.png", false },
        { u"icons/tower.png", false },
        { u"", false },
    };
    for (const auto& c : cases) {
        auto* landmark = make<mwLandmark>({ { 0, 0, 0 } }, u"Tower");
        // The empty row leaves iconName untouched, which covers a landmark that was not given an
        // icon. For the others, assign returns 0 on success.
        if (!c.icon.empty()) {
            ASSERT_EQ(landmark->iconName.assign(c.icon.c_str()), 0u);
        }
        boundNames.clear();
        gl->clearCalls();
        landmark->draw(context, 1, 0);
        // The fake accepts whatever name it is handed, so a bad name has to be stopped before the
        // service is called. Without a bound icon no quad is drawn either.
        EXPECT_EQ(boundNames.size(), c.bound ? 1u : 0u) << std::string(c.icon.begin(), c.icon.end());
        EXPECT_EQ(drawn().size(), c.bound ? 1u : 0u);
    }
}

TEST_F(MapElementTest, PolylineWidthColourAndFade)
{
    DrawableStyle style;
    style.scale = 3;
    style.labelColor = int32_t(0xFF0000FF); // opaque red: red in the low byte
    style.providerId = 7;
    // Fading scales the alpha byte and drops the fraction: 255 * 0.5 = 127.5 becomes 127. With the
    // terrain legend at 0 the same alpha of 0.5 leaves the byte at 255.
    const struct {
        const char* name;
        float alpha;
        float terrain;
        std::string colour;
    } cases[] = {
        { "opaque", 1, 1, "glColor4ubv({255, 0, 0, 255})" },
        { "half faded", 0.5f, 1, "glColor4ubv({255, 0, 0, 127})" },
        { "no terrain legend: never faded", 0.5f, 0, "glColor4ubv({255, 0, 0, 255})" },
    };
    for (const auto& c : cases) {
        auto* line = make<mwPolyLine>({ { 0, 0, 0 }, { 0.01, 0, 0 }, { 0.02, 0.01, 0 } });
        line->styleRecord = &style;
        legendTerrain->setFloat(c.terrain);
        lineWidths.clear();
        providerCounts.clear();
        gl->clearCalls();
        line->draw(context, c.alpha, 0);
        EXPECT_EQ(calls(GlEntry::Color4ubv), std::vector<std::string> { c.colour }) << c.name;
        EXPECT_EQ(drawn(), std::vector<std::string> { "GL_LINE_STRIP x3" });
        // The style's scale is used as the line width, then the width is put back to 1 so that it
        // does not carry over to whatever is drawn next.
        EXPECT_EQ(lineWidths, (std::vector<float> { 3, 1 }));
        EXPECT_EQ(providerCounts, std::vector<int32_t> { 7 });
    }
}

TEST_F(MapElementTest, PolylinesOfFewerThanTwoPointsDrawNothing)
{
    for (size_t n : { 0u, 1u }) {
        // For n = 0 make skips the point assignment altogether; for n = 1 there is a point but no
        // segment to draw.
        auto* line = make<mwPolyLine>(std::vector<Vec3d>(n, Vec3d { 0.1, 0.1, 0 }));
        gl->clearCalls();
        line->draw(context, 1, 0);
        EXPECT_TRUE(drawn().empty()) << n;
        // The draw must give up before it touches the line width. The list is not cleared between
        // rounds, so this covers both.
        EXPECT_TRUE(lineWidths.empty()) << n;
    }
}

TEST_F(MapElementTest, TriggerFliesThereWithCapsAndNotifications)
{
    mwValue* autopilot = root->find(u"export.autopilot");
    auto setting = [&](const char16_t* name) { return autopilot->find(name); };
    // Altitude is capped at 0.0001 and attitude at 80. The first row exceeds both and gets the
    // caps; the second lies below both and is passed on unchanged.
    const struct {
        const char* name;
        double eyeAltitude;
        double attitudeNow;
        double altitude;
        double attitude;
    } cases[] = {
        { "high and steep", 0.5, 90, 0.0001, 80 },
        { "low and level", 0.00005, 30, 0.00005, 30 },
    };
    for (const auto& c : cases) {
        auto* site = make<mwSite>({ { 0.1, 0.05, 0 } }, u"Here");
        eye.z = c.eyeAltitude;
        heading->setDouble(0.25);
        attitude->setDouble(c.attitudeNow);
        // Starts pressed, so that the false expected after the trigger shows that the trigger
        // cleared it.
        mouseLeft->setBool(true);
        // A counter value of its own, so a stamp of 5000 can be told from the zeros written below.
        // The stamps are zeroed after the inputs have been set, so that setting them cannot pass
        // for a notification.
        changeCounter.store(5000);
        for (mwValue* v : { setting(u"longitude"), setting(u"latitude"), setting(u"altitude"), setting(u"rotatude"),
                 setting(u"attitude"), setting(u"velocitude"), mouseLeft })
            v->changeStamp = v->evaluationStamp = 0; // a stamp this trigger did not set reads 0
        site->trigger(nullptr);
        EXPECT_NE(site->mode & kModeSelect, 0u);
        EXPECT_FALSE(mouseLeft->getBool());
        // Positions are in units of 180 degrees: x = 0.1 is longitude 18, y = 0.05 is latitude 9.
        EXPECT_DOUBLE_EQ(setting(u"longitude")->getDouble(), 0.1 * 180) << c.name;
        EXPECT_DOUBLE_EQ(setting(u"latitude")->getDouble(), 0.05 * 180) << c.name;
        EXPECT_DOUBLE_EQ(setting(u"altitude")->getDouble(), c.altitude) << c.name;
        EXPECT_DOUBLE_EQ(setting(u"attitude")->getDouble(), c.attitude) << c.name;
        EXPECT_DOUBLE_EQ(setting(u"rotatude")->getDouble(), 0.25) << c.name;
        // The site trigger setting is a float, and 0.4f widened to double is about 6e-9 away from
        // 0.4, too far for EXPECT_DOUBLE_EQ.
        EXPECT_NEAR(setting(u"velocitude")->getDouble(), 0.4, 1e-7) << c.name;
        for (const char16_t* notified : { u"longitude", u"latitude", u"altitude", u"velocitude" })
            EXPECT_EQ(setting(notified)->changeStamp, 5000u) << c.name;
        EXPECT_EQ(mouseLeft->changeStamp, 5000u);
        EXPECT_EQ(setting(u"rotatude")->changeStamp, 0u) << "copied without notice";
        // The attitude is notified only when capped.
        EXPECT_EQ(setting(u"attitude")->changeStamp, c.attitudeNow > 80 ? 5000u : 0u) << c.name;
    }
}

TEST_F(MapElementTest, ReleaseAndLeave)
{
    auto* site = make<mwSite>({ { 0.1, 0.05, 0 } }, u"Here");
    // Both bits are set to show that each event clears its own: release takes away the selection,
    // and the highlight lasts until the pointer leaves, which also closes the popup.
    site->mode = kModeSelect | kModeHighlight;
    mouseLeft->setBool(true);
    popupShow->setBool(true);
    site->release(nullptr);
    EXPECT_EQ(site->mode, uint32_t(kModeHighlight));
    EXPECT_FALSE(mouseLeft->getBool());
    site->pointerLeave(nullptr);
    EXPECT_EQ(site->mode, 0u);
    EXPECT_FALSE(popupShow->getBool());
}

TEST_F(MapElementTest, AreasAreNeitherDrawnNorPickedButGiveTheirBoxAndLabel)
{
    auto* area = make<mwArea>({ { 0.1, 0.2, 0 }, { 0.3, 0.1, 0 }, { 0.2, 0.4, 0 } }, u"Park");
    // x runs from 0.1 to 0.3 and y from 0.1 to 0.4, so the centre is (0.2, 0.25) and the half
    // extents are 0.1 and 0.15.
    EXPECT_NEAR(area->pos.x, 0.2, 1e-12);
    EXPECT_NEAR(area->pos.y, 0.25, 1e-12);
    EXPECT_NEAR(area->size.x, 0.1, 1e-12);
    EXPECT_NEAR(area->size.y, 0.15, 1e-12);
    ASSERT_NE(area->label, nullptr);
    EXPECT_EQ(area->label->text, u"Park");
    EXPECT_EQ(area->label->kind, 6u);
    EXPECT_EQ(area->label->priority, 100.0f);
    EXPECT_NE(area->label->flags & TextLabel::kGeometryDirty, 0u);
    // Picks at the very centre of the box, where a pick by box would be sure to succeed.
    EXPECT_EQ(area->pick(area->pos, nullptr), nullptr);
    gl->clearCalls();
    // Flag 2 forces a faded site to be drawn; an area must make no GL call even so.
    area->draw(context, 1, 2);
    EXPECT_TRUE(gl->calls().empty());
}

TEST_F(MapElementTest, ElementDeletedWhileItsLabelIsListedLeavesItToTheManager)
{
    // Shown at a size the fake glyphs fill, so that the manager lists it.
    modelScale->setDouble(0.0001);
    // Made without make, because this test deletes the site itself and the fixture would delete it
    // a second time.
    auto* site = new mwSite();
    site->name = u"Listed";
    const Vec3d point { 0, 0, 0 };
    site->localPt.assign(&point, 1, nullptr);
    site->numPt = 1;
    site->updateGeometry(Vec3d { 0, 0, -1 }, 0);
    TextLabel* label = site->label;
    // Gives the manager up to three frames to list the label and stops as soon as it has.
    for (int frame = 0; frame < 3 && !label->listed; ++frame) {
        site->draw(context, 1, 0);
        endFrame();
    }
    // Read before the delete: a label that is not listed goes with its site, and must not be
    // looked at afterwards. A listed one stays with the manager, marked as deleted, until the next
    // labels draw.
    const bool listed = label->listed;
    delete site;
    if (listed) {
        EXPECT_NE(label->flags & TextLabel::kDeleted, 0u);
    }
    endFrame(); // frees it when it was listed; AddressSanitizer sees the rest
    EXPECT_EQ(labels->listedCount(), 0u);
}

} // namespace

namespace {

TEST_F(MapElementTest, TheRegistryMirrorsASitesTextsAtTheirOffsets)
{
    registerDrawableMetaOffsets();
    registerSiteMetaOffsets();
    // The metadata is shared by the whole process, so it is reset before the test and again at the
    // end, to keep it from reaching other tests.
    drawable_meta::reset();
    mwSite::initMeta();
    mwValue* meta = mwSite::Meta();
    ASSERT_NE(meta, nullptr);
    auto* site = make<mwSite>({ { 0, 0, 0 } });
    auto* landmark = make<mwLandmark>({ { 0, 0, 0 } });
    // The byte distance of a field from the start of the site. Each metadata entry checked below
    // keeps that distance in flags, so moving a field without updating its registration fails
    // here.
    const auto offset = [site](const void* field) {
        return static_cast<uint32_t>(static_cast<const char*>(field) - reinterpret_cast<const char*>(site));
    };
    EXPECT_EQ(meta->find(u"phone")->flags, offset(&site->phone));
    EXPECT_EQ(meta->find(u"url3")->flags, offset(&site->url3));
    EXPECT_EQ(meta->find(u"texId")->flags, offset(&site->texId));
    EXPECT_EQ(site->getMeta(), meta);
    // A landmark must not answer with the site's metadata, whose offsets describe another layout.
    EXPECT_NE(landmark->getMeta(), meta);
    EXPECT_NE(site->label, nullptr) << "the probe's services are put back";
    drawable_meta::reset();
}

} // namespace
