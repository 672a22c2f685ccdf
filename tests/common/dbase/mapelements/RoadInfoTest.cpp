// The road settings streets build from: read from root.roadInfo with the
// schema's defaults for what is missing, published as a snapshot, and
// published again when a member changes, through the watch's queue.
#include "MapElementFixture.h"

#include "common/dbase/StreetRibbon.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingNumber.h"

#include <cmath>
#include <string>

namespace {

class RoadInfoTest : public MapElementFixture {
protected:
    // root.roadInfo as the schema makes it, with the levels given.
    mwValue* roadSettings(int levels)
    {
        mwValue* levelsStruct = makeValue(u"roadInfo.levels.level0", gFloatType)->parent;
        levelsStruct->childAt(0)->setFloat(0.0032f);
        for (int c = 1; c < levels; ++c) {
            const std::string digits = "level" + std::to_string(c);
            const std::u16string name(digits.begin(), digits.end());
            mwValue::create(gFloatType, name.c_str(), levelsStruct, nullptr)->setFloat(std::ldexp(0.0032f, -c));
        }
        makeValue(u"roadInfo.scale", gFloatType)->setFloat(2);
        makeValue(u"roadInfo.use_lines", gBoolType)->setBool(false);
        makeValue(u"roadInfo.line_level", gIntType)->setInt(10);
        return root->find(u"roadInfo");
    }
};

TEST_F(RoadInfoTest, ReadsTheSettingsAndTheDefaultsOfWhatIsMissing)
{
    const RoadInfo none = readRoadInfo(nullptr);
    EXPECT_FLOAT_EQ(none.levels[5], 0.0001f);
    EXPECT_FLOAT_EQ(none.scale, 2);
    EXPECT_EQ(none.lineLevel, 10);

    mwValue* roads = roadSettings(6); // level0 .. level5 only
    roads->find(u"levels")->childAt(3)->setFloat(0.5f);
    // A level of another kind is no width: the street takes the minimal one.
    mwValue* levels = roads->find(u"levels");
    levels->removeChildAt(4);
    levels->insertChildAt(mwValue::create(gIntType, u"level4", nullptr, nullptr), 4);
    const RoadInfo info = readRoadInfo(roads);
    EXPECT_FLOAT_EQ(info.levels[3], 0.5f);
    EXPECT_FLOAT_EQ(info.levels[4], 0);
    EXPECT_FLOAT_EQ(info.levels[6], 0) << "a level the tree lacks";
    EXPECT_FLOAT_EQ(streetHalfWidth(4, info), 2e-7f);
    EXPECT_FLOAT_EQ(streetHalfWidth(5, info), 0.0002f);
}

TEST_F(RoadInfoTest, AChangedMemberIsPublishedThroughTheWatch)
{
    mwValue* roads = roadSettings(23);
    mwChangeQueue queue;
    watchRoadInfo(roads, &queue);
    EXPECT_FLOAT_EQ(roadInfo().scale, 2);
    const struct {
        const char16_t* member;
        double value;
    } changes[] = { { u"scale", 3 }, { u"use_lines", 1 }, { u"line_level", 4 }, { u"levels.level7", 0.25 } };
    for (const auto& c : changes) {
        setSettingNumber(roads->find(c.member), c.value);
        EXPECT_GE(queue.dispatch(), 1) << std::string(c.member, c.member + 5);
    }
    const RoadInfo info = roadInfo();
    EXPECT_FLOAT_EQ(info.scale, 3);
    EXPECT_TRUE(info.useLines);
    EXPECT_EQ(info.lineLevel, 4);
    EXPECT_FLOAT_EQ(info.levels[7], 0.25f);
    // A street built now reads the new snapshot.
    mwStreet* street = make<mwStreet>({ { 0, 0, 0 }, { 0.001, 0, 0 } }, u"Main", 3);
    EXPECT_EQ(street->drawKind, mwStreet::kLineStrip);
}

} // namespace
