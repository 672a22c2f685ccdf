// The data road against a real nginx on loopback: packets per second into
// referents from the server with a cold disk cache (and, beside it, until the
// disk writer has stored them all and the cache is closed) and from the disk
// cache when warm (opening the cache counted, closing it not), the
// time from start (the blocking root load) to the root quadtree, cold and
// warm, and as the yardstick plain libcurl fetching the same files over as
// many connections with as many transfers in flight.
// Goals: warm at least 5x cold; cold within 1.5x of plain libcurl.
#include "PlainCurl.h"
#include "common/base/Log.h"
#include "common/dbase/DiskCache.h"
#include "common/registry/Arena.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"
#include "data/e2e/GlobeFolder.h"
#include "data/e2e/NginxPeer.h"
#include "data/e2e/Stream.h"
#include "data/fetcher/FetcherHarness.h"
#include "net/HttpRequest.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace e2etest;

constexpr int kPackets = 512; // plain packets of about 3 KB each
const char16_t* const kClient = kInternalServerTypeName;

// Argument 0: the socket client; 1: the libcurl client.
const char16_t* clientOf(const benchmark::State& state)
{
    return state.range(0) == 1 ? kWinInetServerTypeName : kInternalServerTypeName;
}

struct World {
    fetchtest::TempFolder globe;
    std::unique_ptr<NginxPeer> nginx;
    mwArena arena;
    mwValue* registryRoot = nullptr;
    bool up = false;

    World()
    {
        GlobeFolder::write(globe.path(), kPackets);
        nginx = std::make_unique<NginxPeer>(globe.path());
        up = nginx->start();
        arena.initTables();
        registryRoot = arena.makeBareRoot();
        registerEverything();
    }
};

// Made on first use; its destructor at exit stops nginx.
World& world()
{
    static World made;
    return made;
}

std::string newCacheFolder()
{
    char pattern[] = "/tmp/streaming-bench-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

// Loads every plain packet through frames; false when one does not arrive.
bool loadPlainPackets(Stream& stream)
{
    std::vector<CacheNode*> nodes;
    nodes.reserve(kPackets);
    for (int i = 0; i < kPackets; ++i)
        nodes.push_back(stream.node(GlobeFolder::plainId(i)));
    return stream.frameUntilSettled(nodes, 100 * kPackets);
}

// The blocking root load and the root quadtree through frames.
bool loadToRootQuadtree(Stream& stream)
{
    const DatabaseRoot* root
        = loadDatabaseRoot(stream.cache, world().registryRoot, DatabaseRootLoadSettings {}, nullptr);
    return root && stream.frameUntilSettled({ stream.node(rootQuadtreeId(*root)) });
}

// From an empty disk cache until every packet is in its referent; with
// untilStored, until the disk writer has stored them all and the cache is
// closed. Making the cache file, once in a folder's life, is left out here
// (the cold start to the root quadtree counts it).
void packetsFromNginxCold(benchmark::State& state, bool untilStored)
{
    if (!world().up)
        return state.SkipWithError("nginx did not start");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string cache = newCacheFolder();
        DiskCache(std::u16string(cache.begin(), cache.end()), uint64_t(64) << 20); // made empty and closed
        state.ResumeTiming();
        {
            Stream stream(cache, serverSettings(world().nginx->port()), clientOf(state));
            if (!loadPlainPackets(stream))
                state.SkipWithError("a packet did not arrive");
            if (!untilStored)
                state.PauseTiming();
        }
        if (untilStored)
            state.PauseTiming();
        std::filesystem::remove_all(cache);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
}

void BM_PacketsFromNginxCold(benchmark::State& state)
{
    packetsFromNginxCold(state, false);
}

void BM_PacketsFromNginxColdUntilStored(benchmark::State& state)
{
    packetsFromNginxCold(state, true);
}

void BM_PacketsFromDiskWarm(benchmark::State& state)
{
    if (!world().up)
        return state.SkipWithError("nginx did not start");
    const std::string cache = newCacheFolder();
    {
        Stream stream(cache, serverSettings(world().nginx->port()), kClient);
        if (!loadPlainPackets(stream))
            state.SkipWithError("a packet did not arrive");
    }
    for (auto _ : state) {
        {
            Stream stream(cache, serverSettings(world().nginx->port()), kClient);
            if (!loadPlainPackets(stream))
                state.SkipWithError("a packet did not load");
            state.PauseTiming(); // closing the cache is left out, as for the cold fetch
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kPackets);
    std::filesystem::remove_all(cache);
}

void BM_StartToRootQuadtreeCold(benchmark::State& state)
{
    if (!world().up)
        return state.SkipWithError("nginx did not start");
    for (auto _ : state) {
        state.PauseTiming();
        const std::string cache = newCacheFolder();
        clearDescrambleKey();
        state.ResumeTiming();
        {
            Stream stream(cache, serverSettings(world().nginx->port()), kClient);
            if (!loadToRootQuadtree(stream))
                state.SkipWithError("no root quadtree");
        }
        state.PauseTiming();
        std::filesystem::remove_all(cache);
        state.ResumeTiming();
    }
}

void BM_StartToRootQuadtreeWarm(benchmark::State& state)
{
    if (!world().up)
        return state.SkipWithError("nginx did not start");
    const std::string cache = newCacheFolder();
    {
        Stream stream(cache, serverSettings(world().nginx->port()), kClient);
        loadToRootQuadtree(stream);
    }
    for (auto _ : state) {
        Stream stream(cache, serverSettings(world().nginx->port()), kClient);
        if (!loadToRootQuadtree(stream))
            state.SkipWithError("no root quadtree");
    }
    std::filesystem::remove_all(cache);
}

// The same files with plain libcurl: as many connections as the fetcher
// opens, as many transfers in flight as it allows.
void BM_PlainCurlSameFiles(benchmark::State& state)
{
    if (!world().up)
        return state.SkipWithError("nginx did not start");
    const FetcherSettings settings = serverSettings(world().nginx->port());
    const std::string base = "http://127.0.0.1:" + std::to_string(world().nginx->port()) + "/";
    const std::vector<std::string> names = GlobeFolder::fileNames(kPackets);
    std::vector<std::string> urls;
    for (size_t i = names.size() - kPackets; i < names.size(); ++i) // the plain packets
        urls.push_back(base + names[i]);
    for (auto _ : state)
        if (!plainCurlFetch(urls, PlainCurlFetch { settings.maxActiveNet, settings.numServers }))
            state.SkipWithError("a transfer failed");
    state.SetItemsProcessed(state.iterations() * kPackets);
}

BENCHMARK(BM_PacketsFromNginxCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketsFromNginxColdUntilStored)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PacketsFromDiskWarm)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainCurlSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartToRootQuadtreeCold)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartToRootQuadtreeWarm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
