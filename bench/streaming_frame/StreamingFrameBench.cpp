// What a user waits for streaming: the bundled globe served by a real nginx
// on loopback, fetched through the program's own streaming frame step at
// 60 frames a second with the program's default settings (the settings
// schema's netLoader, server and cache values, the fetcher's worker
// running, the default HTTP client). Each frame asks, as the traversal
// does, for every packet it knows of that has not arrived yet, deepest
// last, then runs the node cache's frame step and waits for the next tick.
// A quadtree packet that arrives names more packets: its children's
// quadtree packets, terrain, map layers and imagery tiles, all of which are
// asked for from then on, so the globe is discovered as a flight discovers
// it, down to its deepest level.
//
// BM_StreamingFrameCold starts from an empty disk cache, BM_StreamingFrameWarm
// from the disk cache the cold run filled; both report the wall time until
// every packet has arrived (frames times 1/60 s at least), the frames that
// took, and the main thread's own work per frame (frame_work: asking for
// the packets and the frame step; frame_step: the node cache's frame step
// alone, its purge included). BM_PlainCurl fetches the same files with
// plain libcurl, one transfer at a time over one keep-alive connection, as
// curl given the list does; cold_over_curl and warm_over_curl compare with it.
// Goals: cold within 3x and warm within 1.5x plain curl, with the main
// thread's work per frame no larger for it: the fetcher's budgets per pass
// stay as the settings give them.
#include "PlainCurl.h"
#include "common/base/Utf8.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "data/CacheNode.h"
#include "data/CacheNodetype.h"
#include "data/DatabaseRoot.h"
#include "data/FetcherSettings.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcherImpl.h"
#include "data/e2e/NginxPeer.h"
#include "globe/ImageryTile.h"
#include "net/HttpRequest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kFrameSeconds = 1.0 / 60.0;
// A run that has not settled after a minute of frames has stalled.
constexpr int kMaxFrames = 60 * 60;
// The imagery tiles' node type and its version (the clip texture's ids).
constexpr uint32_t kImageryNodeType = 5;
constexpr uint32_t kImageryTypeVersion = 1;

double seconds(Clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

std::string newCacheFolder()
{
    char pattern[] = "/tmp/streaming-frame-XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "";
}

struct RunResult {
    bool complete = false;
    double wallSeconds = 0;
    int frames = 0;
    size_t arrived = 0;
    size_t failed = 0;
    std::vector<double> frameWork; // the main thread's seconds per frame
    std::vector<double> frameStep; // of which the node cache's frame step
    std::vector<std::string> requestNames; // of every packet that arrived
};

// One streaming session as the program makes it: a node cache whose fetcher
// talks to the server over a disk cache folder that outlives the session.
class Session {
public:
    Session(mwRoot& block, mwValue* registryRoot, const std::string& cacheFolder, uint16_t port)
        : cache_(readNodeCacheSettings(block))
        , registryRoot_(registryRoot)
    {
        FetcherSettings settings = readFetcherSettings(block);
        // The machine report publishes the processor count once the window is up.
        settings.numProcessors = static_cast<int32_t>(std::thread::hardware_concurrency());
        settings.host = u"127.0.0.1";
        settings.port = port;
        FetcherEnvironment environment;
        environment.cacheDirectory = fromUtf8(cacheFolder);
        environment.wakeMainThread = [] {}; // the frames come at their own pace
        auto fetcher = std::make_unique<PacketFetcherImpl>(
            cache_, std::make_shared<FetcherSettingsBox>(settings), std::move(environment));
        cache_.setFetcher(std::move(fetcher));
    }
    ~Session()
    {
        cache_.setFetcherRunning(false);
        for (const Wanted& wanted : wanted_)
            cache_.releaseNode(wanted.node);
        cache_.checkpointDiskCache();
        cache_.setFetcher(nullptr);
    }

    // Start-up's blocking root load; false when it fails.
    bool loadRoot()
    {
        root_ = loadDatabaseRoot(cache_, registryRoot_, DatabaseRootLoadSettings {}, nullptr);
        return root_ != nullptr;
    }

    RunResult run()
    {
        RunResult result;
        want(rootQuadtreeId(*root_), 0, true);
        cache_.setFetcherRunning(true);
        const Clock::time_point start = Clock::now();
        size_t settled = 0;
        for (int frame = 0; frame < kMaxFrames && settled < wanted_.size(); ++frame) {
            const Clock::time_point frameStart = Clock::now();
            // Indexed: an arriving quadtree packet appends to the list.
            for (size_t i = 0; i < wanted_.size(); ++i) {
                Wanted& wanted = wanted_[i];
                if (wanted.settled)
                    continue;
                if (void* referent = cache_.getReferent(wanted.node, wanted.priority)) {
                    wanted.settled = true;
                    ++settled;
                    ++result.arrived;
                    result.requestNames.push_back(requestNameOf(wanted.node));
                    if (wanted.quadtree)
                        walkPacket(static_cast<const QuadTreeNode*>(referent), wanted_[i].node->id);
                } else if (wanted.node->has(kNodeFailed)) {
                    wanted.settled = true;
                    ++settled;
                    ++result.failed;
                }
            }
            const Clock::time_point stepStart = Clock::now();
            cache_.updateFrame();
            const Clock::time_point frameEnd = Clock::now();
            result.frameWork.push_back(seconds(frameEnd - frameStart));
            result.frameStep.push_back(seconds(frameEnd - stepStart));
            result.frames = frame + 1;
            if (settled < wanted_.size())
                std::this_thread::sleep_until(start
                    + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(kFrameSeconds * (frame + 1))));
        }
        result.wallSeconds = seconds(Clock::now() - start);
        result.complete = settled == wanted_.size();
        cache_.setFetcherRunning(false);
        return result;
    }

    static std::string requestNameOf(const CacheNode* node)
    {
        const CacheNodetype* type = findCacheNodetype(node->id.typeKey());
        char16_t name[260] = {};
        if (type == nullptr || !type->requestName(node->id, name, std::size(name)))
            return {};
        return toUtf8(name);
    }

private:
    struct Wanted {
        CacheNode* node;
        int8_t priority;
        bool quadtree;
        bool settled;
    };

    void want(const CacheNodeId& id, uint32_t depth, bool quadtree)
    {
        if (!seen_.insert(key(id)).second)
            return;
        if (CacheNode* node = cache_.getNode(id)) {
            // Coarse levels first, as the traversal's priority rules rank them.
            const int priority = std::min(127, -128 + 8 * static_cast<int>(depth));
            wanted_.push_back({ node, static_cast<int8_t>(priority), quadtree, false });
        }
    }

    // Everything a quadtree packet names; path holds the digits down to node.
    void walk(const QuadTreeNode* node, std::vector<uint8_t>& path)
    {
        if (node == nullptr)
            return;
        const auto depth = static_cast<uint32_t>(path.size());
        if (node->terrainNode != nullptr)
            want(node->terrainNode->id, depth, false);
        for (uint32_t i = 0; i < node->layerCount; ++i)
            if (node->layerNodes[i] != nullptr)
                want(node->layerNodes[i]->id, depth, false);
        if (node->imageryPresent != 0)
            want(makeCacheNodeId(kImageryNodeType, kImageryTypeVersion, static_cast<uint16_t>(node->imageryVersion),
                     depth, path.data(), 0),
                depth, false);
        if (const CacheNode* packet = node->childPacket()) {
            want(packet->id, depth, true);
            return;
        }
        for (uint8_t child = 0; child < 4; ++child) {
            path.push_back(child);
            walk(node->child(child), path);
            path.pop_back();
        }
    }

    void walkPacket(const QuadTreeNode* root, const CacheNodeId& id)
    {
        std::vector<uint8_t> path;
        for (uint32_t i = 0; i < id.digitCount(); ++i)
            path.push_back(static_cast<uint8_t>(id.digit(i)));
        walk(root, path);
    }

    static std::string key(const CacheNodeId& id)
    {
        return std::string(reinterpret_cast<const char*>(id.words), sizeof id.words);
    }

    NodeCache cache_;
    mwValue* registryRoot_;
    const DatabaseRoot* root_ = nullptr;
    std::vector<Wanted> wanted_;
    std::unordered_set<std::string> seen_;
};

// The settings of a first run, the globe's server, and what a first cold
// run found: the files and the warm disk cache.
struct World {
    mwArena arena;
    mwRoot block;
    std::unique_ptr<e2etest::NginxPeer> nginx;
    std::string warmCache;
    std::vector<std::string> urls;
    std::string failure;

    World()
    {
        arena.initTables();
        arena.setFolders(u"/nonexistent-bench", u"/nonexistent-bench");
        buildSettingsSchema(&block);
        registerHttpServerTypes();
        registerNodeTypes();
        registerPacketBuilders();
        registerImageryTileBuilder();
        if (!std::filesystem::is_regular_file(OV3D_BENCH_GLOBE "/dbRoot.v4")) {
            failure = "no bundled globe in " OV3D_BENCH_GLOBE;
            return;
        }
        nginx = std::make_unique<e2etest::NginxPeer>(OV3D_BENCH_GLOBE);
        if (!nginx->start()) {
            failure = "nginx did not start";
            return;
        }
        warmCache = newCacheFolder();
        Session session(block, arena.root, warmCache, nginx->port());
        if (!session.loadRoot()) {
            failure = "the database root did not load";
            return;
        }
        const RunResult first = session.run();
        if (!first.complete || first.failed != 0) {
            failure = "the first cold run did not fetch every packet";
            return;
        }
        const std::string base = "http://127.0.0.1:" + std::to_string(nginx->port()) + "/";
        for (const std::string& name : first.requestNames)
            urls.push_back(base + name);
    }
    ~World()
    {
        if (!warmCache.empty())
            std::filesystem::remove_all(warmCache);
    }

    RunResult stream(const std::string& cacheFolder)
    {
        Session session(block, arena.root, cacheFolder, nginx->port());
        RunResult result;
        if (session.loadRoot())
            result = session.run();
        return result;
    }
};

World& world()
{
    static World made;
    return made;
}

// Plain curl's time for the same files: the best of three.
double plainCurlSeconds()
{
    static const double best = [] {
        double fastest = 0;
        for (int i = 0; i < 3; ++i) {
            const Clock::time_point start = Clock::now();
            if (!plainCurlFetch(world().urls, PlainCurlFetch {}))
                return 0.0;
            const double spent = seconds(Clock::now() - start);
            fastest = i == 0 ? spent : std::min(fastest, spent);
        }
        return fastest;
    }();
    return best;
}

void report(benchmark::State& state, const std::vector<RunResult>& runs, const char* ratioName)
{
    std::vector<double> work, step;
    double wall = 0, frames = 0;
    for (const RunResult& run : runs) {
        work.insert(work.end(), run.frameWork.begin(), run.frameWork.end());
        step.insert(step.end(), run.frameStep.begin(), run.frameStep.end());
        wall += run.wallSeconds;
        frames += run.frames;
    }
    const double count = static_cast<double>(std::max<size_t>(runs.size(), 1));
    const double curl = plainCurlSeconds();
    state.counters["packets"] = static_cast<double>(runs.empty() ? 0 : runs.back().arrived);
    state.counters["frames"] = frames / count;
    state.counters["wall_s"] = wall / count;
    state.counters["curl_s"] = curl;
    state.counters[ratioName] = curl > 0 ? wall / count / curl : 0.0;
    // The 99th percentile and the worst, in milliseconds.
    auto tail = [&state](std::vector<double>& seconds, const std::string& name) {
        if (seconds.empty())
            return;
        std::sort(seconds.begin(), seconds.end());
        state.counters[name + "_p99_ms"] = 1000.0 * seconds[std::min(seconds.size() - 1, seconds.size() * 99 / 100)];
        state.counters[name + "_max_ms"] = 1000.0 * seconds.back();
    };
    tail(work, "frame_work");
    tail(step, "frame_step");
}

// Cold: from an empty disk cache each time; warm: from the one the first
// cold run filled.
void runFrames(benchmark::State& state, bool cold)
{
    World& w = world();
    if (!w.failure.empty())
        return state.SkipWithError(w.failure.c_str());
    std::vector<RunResult> runs;
    for (auto _ : state) {
        const std::string folder = cold ? newCacheFolder() : w.warmCache;
        RunResult run = w.stream(folder);
        if (cold)
            std::filesystem::remove_all(folder);
        if (!run.complete || run.failed != 0)
            return state.SkipWithError("a packet did not arrive");
        state.SetIterationTime(run.wallSeconds);
        runs.push_back(std::move(run));
    }
    report(state, runs, cold ? "cold_over_curl" : "warm_over_curl");
}

void BM_StreamingFrameCold(benchmark::State& state)
{
    runFrames(state, true);
}

void BM_StreamingFrameWarm(benchmark::State& state)
{
    runFrames(state, false);
}

void BM_PlainCurl(benchmark::State& state)
{
    World& w = world();
    if (!w.failure.empty())
        return state.SkipWithError(w.failure.c_str());
    for (auto _ : state)
        if (!plainCurlFetch(w.urls, PlainCurlFetch {}))
            return state.SkipWithError("a transfer failed");
    state.counters["files"] = static_cast<double>(w.urls.size());
}

BENCHMARK(BM_PlainCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StreamingFrameCold)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);
BENCHMARK(BM_StreamingFrameWarm)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(2);

} // namespace
