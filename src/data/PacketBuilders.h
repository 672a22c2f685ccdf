// The referent builders of the packet kinds the node cache loads, installed
// for their node types by one explicit call at start-up, after
// registerNodeTypes. A builder runs where the node cache populates a node (on
// the fetcher's worker, under the populate lock) and takes the nodes a packet
// names through the cache, in the documented lock order (populate, cache).
#pragma once

struct DrawablesDecodeSettings;
struct TerrainDecodeSettings;

// Installs every builder this layer has; later calls do nothing new.
void registerPacketBuilders();

// Main thread: publishes the settings terrain decoding reads on the worker
// (elevation bias, planet radius, elevation scale); defaults until then.
void setTerrainDecodeSettings(const TerrainDecodeSettings& settings);

// Main thread: publishes the settings drawables decoding reads on the worker
// (the web-search host of sites without a link); the HTTP layer's encoder is
// filled in here. No web-search links until then.
void setDrawablesDecodeSettings(const DrawablesDecodeSettings& settings);
