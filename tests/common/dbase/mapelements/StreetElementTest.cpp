// Streets as elements: lines or ribbons by class, shields and their text
// colour, the label sizes by class, the fade limit of the roads channel, the
// name laid along the ribbon through the label manager, and streets too
// short to draw.
#include "MapElementFixture.h"

#include "kit/graphics/igVertexArray.h"

#include <cmath>

namespace {

class StreetElementTest : public MapElementFixture {
protected:
    // An east-west street near longitude 0 on the equator, as a tile at
    // origin would hold it.
    mwStreet* street(int roadClass, std::u16string name = u"Main", bool westwards = false, int points = 3)
    {
        std::vector<Vec3d> line;
        for (int i = 0; i < points; ++i)
            line.push_back({ (westwards ? points - 1 - i : i) * 0.005, 0, 0 });
        return make<mwStreet>(line, name, roadClass, origin);
    }

    Vec3d origin { 0, 0, -1 }; // longitude 0, latitude 0 on the unit globe
};

TEST_F(StreetElementTest, LinesUpToTheLineLevelWhenAsked)
{
    RoadInfo info;
    info.useLines = true;
    publishRoadInfo(info);
    for (int roadClass = 0; roadClass < mwStreet::kRoadClasses; ++roadClass) {
        mwStreet* s = street(roadClass);
        EXPECT_EQ(s->roadClass, roadClass);
        EXPECT_EQ(s->drawKind, roadClass <= 10 ? mwStreet::kLineStrip : mwStreet::kRibbon) << roadClass;
        gl->clearCalls();
        s->draw(context, 1, 0);
        EXPECT_EQ(drawn(), std::vector<std::string> { roadClass <= 10 ? "GL_LINE_STRIP x3" : "GL_TRIANGLE_STRIP x6" })
            << roadClass;
    }
    publishRoadInfo(RoadInfo {});
    EXPECT_EQ(street(3)->drawKind, mwStreet::kRibbon) << "ribbons by default";
}

TEST_F(StreetElementTest, ShieldsAndTheirTextColour)
{
    const struct {
        int32_t texId;
        int32_t shield;
        uint32_t colour;
    } cases[] = { { 3, 530, 0xFF000000 }, { 2, 529, 0xFF000000 }, { 1, 528, 0xFFFFFFFF }, { 600, 600, 0xFFFFFFFF } };
    for (const auto& c : cases) {
        mwStreet* s = make<mwStreet>({ { 0, 0, 0 }, { 0.005, 0, 0 } }, u"A1", 0, origin);
        s->texId = c.texId;
        s->updateGeometry(origin, 12);
        EXPECT_EQ(s->texId, c.shield);
        s->updateGeometry(origin, 12);
        EXPECT_EQ(s->texId, c.shield) << "shifted once only";
        s->draw(context, 1, 0);
        EXPECT_EQ(s->label->iconGid, uint32_t(c.shield));
        EXPECT_EQ(s->label->colour, c.colour) << c.texId;
        EXPECT_EQ(s->label->kind, 0x150u);
    }
}

TEST_F(StreetElementTest, LabelSizeByClass)
{
    const struct {
        int roadClass;
        int32_t texId;
        double modelScale;
        float size; // 0: no label shown
    } cases[] = {
        { 12, 0, 1, 23000.0f / 6 }, { 16, 0, 1, 23000 }, { 15, 0, 1, 23000 },
        { 0, 0, 1, 0 }, // at or below the line level: no name
        { 10, 0, 1, 0 }, { 11, 0, 0.00001, 0.5f }, // 0.23 / 8, raised to the least size
        { 10, 3, 1, 2500 * 0.35f }, // a shield: capped once it was shown with its icon
    };
    for (const auto& c : cases) {
        modelScale->setDouble(c.modelScale);
        mwStreet* s = street(c.roadClass);
        s->texId = c.texId;
        s->updateGeometry(origin, c.roadClass);
        s->draw(context, 1, 0);
        if (c.texId != 0)
            s->draw(context, 1, 0); // the cap follows the icon gid of the previous show
        if (c.size == 0) {
            EXPECT_EQ(s->label->scale, 1.0f) << "never shown: class " << c.roadClass;
            continue;
        }
        EXPECT_NEAR(s->label->scale, c.size, c.size * 1e-5) << "class " << c.roadClass;
    }
}

TEST_F(StreetElementTest, LabelsNeedShowingStyleIconsAndEnoughAlpha)
{
    DrawableStyle hidden;
    hidden.showLabels = false;
    const struct {
        const char* name;
        DrawableStyle* style;
        float iconsSize;
        float alpha;
        int flags;
        bool shown;
    } cases[] = {
        { "shown", nullptr, 1, 1, 0, true },
        { "style hides labels", &hidden, 1, 1, 0, false },
        { "labels and icons off", nullptr, 0, 1, 0, false },
        { "too faint", nullptr, 1, 0.3f, 0, false },
        { "too faint but forced", nullptr, 1, 0.3f, 2, true },
    };
    for (const auto& c : cases) {
        iconsSize->setFloat(c.iconsSize);
        mwStreet* s = street(16);
        if (c.style)
            s->styleRecord = c.style;
        s->draw(context, c.alpha, c.flags);
        EXPECT_EQ(s->label->scale != 1.0f, c.shown) << c.name;
    }
}

TEST_F(StreetElementTest, RoadsChannelWeightDecidesWhetherTheStyleAlphaLimits)
{
    DrawableStyle halfRed;
    halfRed.labelColor = int32_t(0x800000FF); // alpha 128 / 255
    halfRed.providerId = 4;
    const struct {
        float weight;
        float alpha;
        std::string colour;
    } cases[] = {
        { 1, 1, "glColor4ubv({255, 0, 0, 128})" },
        { 0, 1, "glColor4ubv({255, 0, 0, 255})" },
        { 0, 0.25f, "glColor4ubv({255, 0, 0, 63})" },
    };
    for (const auto& c : cases) {
        roadsWeight = c.weight;
        mwStreet* s = street(16);
        s->styleRecord = &halfRed;
        gl->clearCalls();
        providerCounts.clear();
        s->draw(context, c.alpha, 0);
        EXPECT_EQ(calls(GlEntry::Color4ubv), std::vector<std::string> { c.colour }) << c.weight;
        EXPECT_EQ(providerCounts, std::vector<int32_t> { 4 });
    }
}

TEST_F(StreetElementTest, StreetsTooShortDrawNothing)
{
    for (int points : { 0, 1 }) {
        mwStreet* s = street(16, u"Stub", false, points);
        EXPECT_EQ(s->vertexCount, 0) << points;
        gl->clearCalls();
        s->draw(context, 1, 2);
        EXPECT_TRUE(drawn().empty()) << points;
        EXPECT_TRUE(s->label == nullptr || s->label->vertices.empty()) << points;
    }
}

TEST_F(StreetElementTest, PickNearTheCentreLine)
{
    mwStreet* s = street(16);
    const struct {
        double y;
        bool hit;
    } cases[] = { { 0, true }, { 0.00009, true }, { 0.00011, false } };
    for (const auto& c : cases)
        EXPECT_EQ(s->pick(Vec3d { 0.004, c.y, 0 }, nullptr), c.hit ? s : nullptr) << c.y;
    EXPECT_TRUE(hits.empty()) << "streets record no hit";
}

TEST_F(StreetElementTest, NameIsLaidAlongTheRibbonAndFlipsOnRoadsRunningDown)
{
    // A long, wide road so that the name fits at any text size the manager picks.
    RoadInfo wide;
    wide.scale = 50;
    publishRoadInfo(wide);
    modelScale->setDouble(0.0001);
    const struct {
        bool westwards;
        bool flipped;
    } cases[] = { { false, false }, { true, true } };
    for (const auto& c : cases) {
        mwStreet* s = street(16, u"High Street", c.westwards, 41);
        ASSERT_EQ(s->label->streetStrip, s->vertexArray);
        for (int frame = 0; frame < 2; ++frame) {
            s->draw(context, 1, 0);
            endFrame();
        }
        const TextLabel& label = *s->label;
        ASSERT_EQ(label.vertices.size(), 4u * 11) << "westwards " << c.westwards;
        EXPECT_EQ((label.flags & TextLabel::kFlipped) != 0, c.flipped);
        EXPECT_EQ(label.flags & TextLabel::kNoRoom, 0u);
        // Every glyph stands across the road, centred on the centre line
        // (latitude 0: Cartesian y 0); the view's up is +Y, so a flipped
        // glyph's first vertex is its top.
        for (size_t i = 0; i < label.vertices.size(); i += 2) {
            const TextLabel::Vertex& a = label.vertices[i];
            const TextLabel::Vertex& b = label.vertices[i + 1];
            EXPECT_NEAR(a.y + b.y, 0, 1e-6) << i;
            EXPECT_EQ(b.y > a.y, !c.flipped) << i;
        }
        // The glyphs follow the street's own direction; longitude grows
        // towards -X here.
        const float firstX = label.vertices.front().x, lastX = label.vertices.back().x;
        EXPECT_EQ(firstX > lastX, !c.westwards);
    }
}

TEST_F(StreetElementTest, AStreetOfOneStationHasNoRoomForItsName)
{
    // Two points on one spot: a ribbon of two stations without length.
    mwStreet* s = make<mwStreet>({ { 0.001, 0, 0 }, { 0.001, 0, 0 } }, u"Nowhere", 16, origin);
    s->draw(context, 1, 0);
    EXPECT_NE(s->label->flags & TextLabel::kNoRoom, 0u);
    EXPECT_TRUE(s->label->vertices.empty());
}

} // namespace
