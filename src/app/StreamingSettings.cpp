#include "app/StreamingSettings.h"

#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/mwMesh.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "data/FetcherSettings.h"
#include "data/NodeCache.h"
#include "data/PacketBuilders.h"

namespace {

// What the watches publish to. The watches outlive the cache (a value's
// watches are never taken off), so they reach it only through here.
struct Targets {
    mwRoot* block = nullptr;
    NodeCache* cache = nullptr;
    std::shared_ptr<FetcherSettingsBox> fetcher;
    bool networkEnabled = true; // as last published
};

Targets gTargets;

void publishFetcherSettings()
{
    if (gTargets.block == nullptr || !gTargets.fetcher)
        return;
    const FetcherSettings settings = readFetcherSettings(*gTargets.block);
    gTargets.fetcher->publish(settings);
    // Whatever failed while the network was off failed for want of a
    // source, not for what it is: once the network is back, the nodes still
    // in use are asked for again (after the publish, so they go to it).
    const bool cameBack = settings.enableNetwork && !gTargets.networkEnabled;
    gTargets.networkEnabled = settings.enableNetwork;
    if (cameBack && gTargets.cache != nullptr)
        gTargets.cache->clearFailedNodes();
}

void publishMemoryBudget()
{
    if (gTargets.block != nullptr && gTargets.cache != nullptr)
        gTargets.cache->setMemoryUsageMegabytes(gTargets.block->export_.options.memoryUsage.getInt());
}

void publishDecodeSettings()
{
    if (gTargets.block == nullptr)
        return;
    setTerrainDecodeSettings(readTerrainDecodeSettings(*gTargets.block));
    setDrawablesDecodeSettings(readDrawablesDecodeSettings(*gTargets.block));
}

int onFetcherSetting(const mwValue*, void*)
{
    publishFetcherSettings();
    return 0;
}

int onMemoryUsage(const mwValue*, void*)
{
    publishMemoryBudget();
    return 0;
}

int onDecodeSetting(const mwValue*, void*)
{
    publishDecodeSettings();
    return 0;
}

} // namespace

void watchStreamingSettings(
    mwRoot& block, mwChangeQueue* queue, NodeCache* cache, std::shared_ptr<FetcherSettingsBox> fetcher)
{
    gTargets.block = &block;
    gTargets.cache = cache;
    gTargets.fetcher = std::move(fetcher);
    gTargets.networkEnabled = gTargets.fetcher ? gTargets.fetcher->current()->enableNetwork : true;
    publishFetcherSettings();
    publishMemoryBudget();
    publishDecodeSettings();
    if (queue == nullptr)
        return;

    auto& loader = block.netLoader;
    auto& server = block.server;
    for (mwValue* value : { &loader.enableNetwork, &loader.persistenceOverride, &loader.rate, &loader.loadTimeLimit,
             &loader.loadSetupLimit, &loader.mpLoadTimeLimit, &loader.mpLoadSetupLimit, &loader.priorityBandsLog2,
             &loader.maxQueuedDisk, &loader.maxQueuedNet, &loader.maxActiveNet, &loader.numServers, &server.host,
             &server.port, &server.timeout, &server.cookieName, &server.cookieValue, &server.cookieName1,
             &server.cookieValue1, &block.qffdbUseDiskCache, &block.machineCapability.numProcessors })
        value->addWatch(queue, onFetcherSetting, nullptr);
    block.export_.options.memoryUsage.addWatch(queue, onMemoryUsage, nullptr);
    for (mwValue* value : { &block.model.radius, &block.model.elevationBias,
             &block.export_.options.terrain.elevationScale, &block.webserver.host })
        value->addWatch(queue, onDecodeSetting, nullptr);
}

void stopWatchingStreamingSettings()
{
    gTargets = Targets {};
}
