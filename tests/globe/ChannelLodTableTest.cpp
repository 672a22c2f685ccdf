// Channel weights from the layer definitions and legend settings, and the
// level tables of the <mwChannelLOD> records.
#include "globe/ChannelLodTable.h"
#include "SyntheticGlobe.h"
#include "common/registry/Value.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using globetest::GlobeShape;
using globetest::GlobeWorld;

// Each test fills its own synthetic registry through the two helpers and then builds a
// ChannelLodTable on the arena's root. Which layers the table knows depends on what is there when
// update first runs.
class ChannelLodTableTest : public ::testing::Test {
protected:
    // A layer definition: name, own weight, channel, legend setting name (position 4).
    void addLayer(const char16_t* name, float weight, int channel, const char16_t* legend)
    {
        mwValue* layers = world.at(u"export.layers");
        mwValue* def = mwValue::create(gStructType, name, layers, nullptr);
        // The order of creation sets the positions: title 0, weight 1, channel 2, icon 3, legend
        // 4. The icon is a filler that keeps the legend at 4.
        mwValue::create(gStringType, u"title", def, nullptr)->setString(name);
        mwValue::create(gFloatType, u"weight", def, nullptr)->setFloat(weight);
        mwValue::create(gIntType, u"channel", def, nullptr)->setInt(channel);
        mwValue::create(gStringType, u"icon", def, nullptr)->setString(u"x");
        mwValue::create(gStringType, u"legend", def, nullptr)->setString(legend);
    }
    // A <mwChannelLOD> record whose level i holds base + i.
    void addLevels(const char16_t* name, int channel, float base)
    {
        mwType* type = findType(u"<mwChannelLOD>");
        // Registers the type only when the lookup finds none, so several records can share it.
        if (type == nullptr)
            type = makeTemplateType(u"<mwChannelLOD>", nullptr);
        mwValue* record = mwValue::create(type, name, world.at(u"export.channelLODs"), nullptr);
        mwValue::create(gIntType, u"channelIndex", record, nullptr)->setInt(channel);
        for (int i = 0; i < 24; ++i) {
            const std::string key = "level" + std::to_string(i);
            // The key is plain ASCII, so widening it char by char gives valid UTF-16.
            const std::u16string wide(key.begin(), key.end());
            mwValue::create(gFloatType, wide.c_str(), record, nullptr)->setFloat(base + float(i));
        }
    }

    GlobeWorld world { GlobeShape {} };
};

TEST_F(ChannelLodTableTest, WeightsFollowTheLegend)
{
    addLayer(u"roadsLayer", 0.25f, 2, u"roads");
    addLayer(u"bordersLayer", 0.75f, 1, u"borders");
    addLayer(u"plain", 0.4f, 4, u"");
    // A leading ! names another layer, so this one takes plain's 0.4 in place of its own 0.9.
    addLayer(u"alias", 0.9f, 5, u"!plain");
    // A legend naming a setting or layer that does not exist leaves the layer its own weight: 0.6
    // here, 0.3 for badAlias.
    addLayer(u"missing", 0.6f, 6, u"noSuchSetting");
    addLayer(u"badAlias", 0.3f, 7, u"!noSuchLayer");
    // Neither this channel nor 70000 may take a slot; otherwise the count below would not be 8.
    addLayer(u"negative", 0.5f, -3, u"");
    addLayer(u"tooHigh", 0.5f, 70000, u"");
    ChannelLodTable table(world.arena->root);

    struct Case {
        const char* what;
        float roads;
        float borders;
        bool allVisible;
        // Channels 0 and 3 have no layer and stay at 0 even with everything visible.
        float expected[9]; // channels 0..8
    };
    const Case cases[] = {
        { "legend values", 0.5f, 1.0f, false, { 0, 1.0f, 0.5f, 0, 0.4f, 0.4f, 0.6f, 0.3f, 0 } },
        { "-1 falls back to the layer's own", -1.0f, 0.0f, false, { 0, 0, 0.25f, 0, 0.4f, 0.4f, 0.6f, 0.3f, 0 } },
        { "all visible", 0.5f, 0.0f, true, { 0, 1, 1, 0, 1, 1, 1, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One table serves all cases, so each update has to read the legend anew and replace the
        // weights of the case before.
        world.at(u"export.legend.roads")->setFloat(c.roads);
        world.at(u"export.legend.borders")->setFloat(c.borders);
        table.update(c.allVisible);
        ASSERT_EQ(table.count(), 8u); // the highest channel in range is 7
        for (int channel = 0; channel < 9; ++channel)
            EXPECT_FLOAT_EQ(table.getWeight(channel), c.expected[channel]) << "channel " << channel;
        EXPECT_EQ(table.getWeight(-1), 0.0f);
        EXPECT_EQ(table.getWeight(65535), 0.0f);
    }
}

TEST_F(ChannelLodTableTest, LevelRecordsLaterWinsAndOutOfRangeIndicesAreDropped)
{
    addLayer(u"a", 1.0f, 1, u"");
    addLayer(u"b", 1.0f, 3, u"");
    addLevels(u"first", 1, 10.0f);
    addLevels(u"second", 1, 20.0f);
    addLevels(u"negative", -1, 30.0f);
    addLevels(u"pastTheEnd", 4, 40.0f);
    // The low 16 bits of 65539 are 3, so an index cut to 16 bits would land in slot 3, which
    // exists here.
    addLevels(u"wrapsOnce", 65536 + 3, 50.0f);
    ChannelLodTable table(world.arena->root);
    table.update(false);

    // The layers alone set the size: channel 3 gives 4 slots, and the record for channel 4 adds
    // none.
    ASSERT_EQ(table.count(), 4u);
    ASSERT_NE(table.levels(1), nullptr);
    EXPECT_EQ(table.levels(1)->levels[0], 20.0f);
    // Base 20 plus level 23; the first record would have given 33.
    EXPECT_EQ(table.levels(1)->levels[23], 43.0f);
    EXPECT_EQ(table.levels(0), nullptr);
    EXPECT_EQ(table.levels(3), nullptr); // 65539 names no slot
    EXPECT_EQ(table.levels(4), nullptr);
    EXPECT_EQ(table.levels(-1), nullptr);
    // Depths past the table read its last entry.
    EXPECT_EQ(table.levels(1)->at(23), 43.0f);
    EXPECT_EQ(table.levels(1)->at(31), 43.0f);
}

TEST_F(ChannelLodTableTest, FixedAtTheFirstUpdate)
{
    addLayer(u"a", 0.5f, 2, u"");
    ChannelLodTable table(world.arena->root);
    EXPECT_EQ(table.count(), 0u);
    EXPECT_EQ(table.getWeight(2), 0.0f);
    table.update(false);
    // If the definitions were read again, this layer would raise the count to 10.
    addLayer(u"later", 0.5f, 9, u"");
    table.update(false);
    EXPECT_EQ(table.count(), 3u);
    EXPECT_EQ(table.getWeight(9), 0.0f);
    EXPECT_EQ(table.getWeight(2), 0.5f);
}

} // namespace
