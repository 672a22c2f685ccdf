// The bundled globe's database root defines its map layers: read as the
// program reads a root (only the subtrees a server may set), every channel
// the packer fills gets a weight, so its drawables packets are drawn.
#include "GlobePacker.h"
#include "data/DatabaseRoot.h"
#include "globe/ChannelLodTable.h"
#include "support/frames/NavigationWorld.h"

#include "common/registry/Value.h"

#include <gtest/gtest.h>

namespace {

TEST(PackedLayersTest, EveryPackedChannelGetsAWeightFromTheRootsLayers)
{
    NavigationWorld world;
    DatabaseRoot root;
    root.body = globepack::kDefaultRootBody;
    ASSERT_EQ(applyDatabaseRootSettings(root, world.root()), kStatusSuccess);
    ChannelLodTable channels(world.root());
    channels.update(false);
    for (int channel : { globepack::kChannelCoastlines, globepack::kChannelBorders, globepack::kChannelRivers,
             globepack::kChannelIslands, globepack::kChannelPlaces })
        EXPECT_EQ(channels.getWeight(channel), 1.0f) << "channel " << channel;
    // The legend switch the borders follow turns them off, and only them.
    world.at(u"export.legend.borders")->setFloat(0.0f);
    channels.update(false);
    EXPECT_EQ(channels.getWeight(globepack::kChannelBorders), 0.0f);
    EXPECT_EQ(channels.getWeight(globepack::kChannelCoastlines), 1.0f);
}

} // namespace
