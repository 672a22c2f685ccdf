// Fills the seams the lower libraries call up through (label, drawable and
// globe services, the cameras' terrain query) with the program's objects,
// and empties them again at shutdown. Main thread only.
#pragma once

class igVisualContext;
class mwValue;
class ProviderTable;
class TerrainQuery;
class ChannelLodTable;
class mwChangeQueue;

// The label and drawable services: settings bound below root, the visual
// context, the texture table's icons, the provider table's copyrights.
void installDrawingServices(mwValue* root, igVisualContext* context, ProviderTable* providers);
void removeDrawingServices();

// The map elements' services: the scene's labels, icons, line width, the
// channel weights and the provider counts; their settings, and the road
// snapshot refreshed on queue.
void installMapElementServices(mwValue* root, mwChangeQueue* queue);

// The cameras' terrain query over the terrain manager (answers "no terrain"
// until the terrain manager exists).
TerrainQuery* programTerrainQuery();

// The channel table the layers draw by (made on root; null before).
ChannelLodTable* createChannelTable(mwValue* root);
void destroyChannelTable();
ChannelLodTable* channelTable();
