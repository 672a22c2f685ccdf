// The referent builders of the packet kinds the node cache loads, installed
// for their node types by one explicit call at start-up, after
// registerNodeTypes. A builder runs where the node cache populates a node (on
// the fetcher's worker, under the populate lock) and takes the nodes a packet
// names through the cache, in the documented lock order (populate, cache).
#pragma once

struct DrawablesDecodeSettings;
struct TerrainDecodeSettings;
struct mwRoot;

// Installs every builder this layer has; later calls do nothing new.
void registerPacketBuilders();

// Main thread: publishes the settings terrain decoding reads on the worker
// (elevation bias, planet radius, elevation scale); defaults until then.
void setTerrainDecodeSettings(const TerrainDecodeSettings& settings);
// The published copy; any thread.
TerrainDecodeSettings terrainDecodeSettings();

// Main thread: publishes the settings drawables decoding reads on the worker
// (the web-search host of sites without a link); the HTTP layer's encoder is
// filled in here. No web-search links until then.
void setDrawablesDecodeSettings(const DrawablesDecodeSettings& settings);
// The published copy; any thread.
DrawablesDecodeSettings drawablesDecodeSettings();

// Main thread: what terrain decoding reads of root.model.elevationBias,
// root.model.radius and root.export.options.terrain.elevationScale. A value
// that is no finite number (or a radius not above 0) gives the default, so a
// settings file cannot put NaN into every vertex.
TerrainDecodeSettings readTerrainDecodeSettings(mwRoot& root);

// Main thread: what drawables decoding reads: the web-search host is
// root.webserver.host.
DrawablesDecodeSettings readDrawablesDecodeSettings(mwRoot& root);
