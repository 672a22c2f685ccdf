// The program's data road: the HTTP layer's settings from the registry, the
// node cache whose fetcher reads the disk cache, the data server and the
// local packet database the settings name, and the data-provider table on
// the fetcher's disk cache. Main thread only.
#pragma once

#include "common/base/Status.h"

#include <memory>

class FetcherSettingsBox;
class NodeCache;
class ProviderTable;
class mwChangeQueue;
class mwValue;
struct mwRoot;

// Fills the HTTP layer's settings from the registry below root; with a
// queue, again whenever one of their settings changes.
void applyHttpSettings(mwValue* root, mwChangeQueue* queue);

// Registers the node types and packet builders, loads the local packet
// database when the settings enable it, and configures and makes the node
// cache (its fetcher not yet running). The cache, or null.
NodeCache* createProgramNodeCache(mwRoot& block, mwValue* root);

// The snapshot box the cache's fetcher reads; null before the cache.
std::shared_ptr<FetcherSettingsBox> programFetcherSettings();

// The provider table on the fetcher's disk cache; null before the cache.
ProviderTable* createProgramProviderTable(mwRoot& block, mwValue* root);
ProviderTable* programProviderTable();

// Flushes the statistics, stops the fetcher, checkpoints the disk cache and
// flushes unpinned nodes (shutdown's first steps).
void stopProgramData();
// Destroys the provider table, the node cache and the local database.
void destroyProgramData();
