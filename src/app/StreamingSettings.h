// What streaming's threads read of the settings, kept current. The fetcher's
// snapshot, the node cache's memory budget and the packet decoders' settings
// are copied once every settings source of the start-up has been read (the
// files, the command line, the database root, the usage statistics' cookie)
// and again whenever a value they are made of changes, through watches on
// the main change queue. Main thread only.
#pragma once

#include <memory>

class FetcherSettingsBox;
class NodeCache;
class mwChangeQueue;
struct mwRoot;

// Publishes now and watches from here on: root.netLoader, root.server (host,
// port, time-out, both cookie pairs), root.qffdbUseDiskCache and
// root.machineCapability.numProcessors republish the fetcher's snapshot, and
// switching the network back on lets the nodes that failed meanwhile be asked
// for again; "Memory Usage" becomes the cache's budget; root.model.radius and
// elevationBias, the terrain's elevationScale and root.webserver.host reach
// the packet decoders. A null cache or box leaves its part out.
void watchStreamingSettings(
    mwRoot& block, mwChangeQueue* queue, NodeCache* cache, std::shared_ptr<FetcherSettingsBox> fetcher);

// The watches find nothing to publish to from here on (before the cache goes).
void stopWatchingStreamingSettings();
