// streamprobe: loads a globe database the way the program starts up and
// reports what it found. The database root is loaded blocking; then the
// quadtree packets are followed from the root down to a depth, through the
// node cache and the fetcher, frame by frame.
//
//   streamprobe --server HOST:PORT [--client socket|curl] --cache DIR [--depth N]
//   streamprobe --plugin FOLDER [--library FILE] [--root FILE] --cache DIR [--depth N]
//
// Prints the database root's version, the node counts, and how many of the
// packets asked for were in the disk cache (hits) or not (misses). Exit 0
// when the root and the root quadtree loaded.
#include "common/base/Utf8.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/registry/Arena.h"
#include "data/DatabaseRoot.h"
#include "data/LocalFlatFile.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcherImpl.h"
#include "net/HttpRequest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Frames given to one level of packets before the probe gives up on it.
constexpr int kFramesPerLevel = 2000;
// Longest wait for a download between two frames.
constexpr double kDownloadWaitSeconds = 15.0;

// Filled by parse, which accepts the result only when cache is set and exactly one of server and
// plugin is, so main can tell the two modes apart by whether plugin is empty.
struct Options {
    std::string server; // HOST:PORT
    std::string client = "socket";
    std::string cache;
    std::string plugin; // a packed folder
    std::string library = OV3D_FLATFILE_PLUGIN;
    std::string rootFile;
    // Counted from the root packet as level 0, so the default of 2 follows up to three levels of
    // packets.
    int depth = 2;
};

void usage()
{
    std::fprintf(stderr,
        "usage: streamprobe --server HOST:PORT [--client socket|curl] --cache DIR [--depth N]\n"
        "       streamprobe --plugin FOLDER [--library FILE] [--root FILE] --cache DIR [--depth N]\n");
}

bool parse(int argc, char** argv, Options& options)
{
    // Each turn consumes a flag and its value, so a flag left without a value fails the parse. A
    // flag given twice keeps the last value.
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (i + 1 >= argc)
            return false;
        const std::string value = argv[++i];
        if (flag == "--server")
            options.server = value;
        else if (flag == "--client")
            options.client = value;
        else if (flag == "--cache")
            options.cache = value;
        else if (flag == "--plugin")
            options.plugin = value;
        else if (flag == "--library")
            options.library = value;
        else if (flag == "--root")
            options.rootFile = value;
        else if (flag == "--depth") {
            char* end = nullptr;
            const long depth = std::strtol(value.c_str(), &end, 10);
            // strtol leaves end at the first character it could not use, so "3x" is refused
            // instead of being read as 3.
            if (*end || depth < 0 || depth > 32)
                return false;
            options.depth = int(depth);
        } else
            return false;
    }
    // The two empty() results are equal when both sources are given or neither is, and both cases
    // are refused.
    if (options.cache.empty() || options.server.empty() == options.plugin.empty())
        return false;
    return options.client == "socket" || options.client == "curl";
}

// The highest "dbRoot.v<N>" of the folder, or "".
std::string newestRootFile(const std::string& folder)
{
    // Versions are compared as numbers, not as text, so dbRoot.v10 wins over dbRoot.v9.
    std::string best;
    long bestVersion = -1;
    std::error_code error;
    // With the error code passed, a folder that cannot be opened gives an end iterator instead of
    // an exception; the loop is skipped and the result is "".
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("dbRoot.v", 0) != 0)
            continue;
        char* end = nullptr;
        const long version = std::strtol(name.c_str() + 8, &end, 10);
        // The rest of the name must be digits to its end: "dbRoot.v12.bak" stops at the dot and is
        // passed over.
        if (*end == 0 && version > bestVersion) {
            bestVersion = version;
            best = entry.path().string();
        }
    }
    return best;
}

std::u16string wide(const std::string& text)
{
    return fromUtf8(text);
}

// Totals over the whole run. The disk figures cover every countDisk call, so they include the
// database root lookups made by main as well as the quadtree packets.
struct Counts {
    uint64_t diskHits = 0;
    uint64_t diskMisses = 0;
    uint64_t packetsLoaded = 0;
    uint64_t packetsFailed = 0;
    uint64_t quadtreeNodes = 0;
    uint64_t terrainReferences = 0;
    uint64_t layerReferences = 0;
};

// Follows packets level by level: loadLevel brings a list of ids into the node cache, and walk
// reads the loaded trees and gathers the ids for the next level. Nodes taken with getNode stay in
// held_ until the destructor releases them, so a Probe must be destroyed while its cache still
// exists.
class Probe {
public:
    Probe(NodeCache& cache, PacketFetcherImpl& fetcher)
        : cache_(cache)
        , fetcher_(fetcher)
    {
    }
    ~Probe()
    {
        for (CacheNode* node : held_)
            cache_.releaseNode(node);
    }

    // Whether the disk cache holds the node now.
    void countDisk(const CacheNodeId& id)
    {
        DiskCacheId key;
        std::copy(std::begin(id.words), std::end(id.words), key.words);
        EntryHandle* handle = nullptr;
        // The entry is opened only to learn whether it exists, and is closed again at once; a
        // result of 0 means it was opened.
        if (fetcher_.ownDiskCache().openEntry(fetcher_.currentSource(), key, &handle) == 0) {
            fetcher_.ownDiskCache().closeEntry(handle);
            ++counts.diskHits;
        } else {
            ++counts.diskMisses;
        }
    }

    // Loads the packets of one level; the packets they continue in, next.
    std::vector<CacheNode*> loadLevel(const std::vector<CacheNodeId>& ids)
    {
        std::vector<CacheNode*> nodes;
        for (const CacheNodeId& id : ids) {
            // Looked up before the node is asked for, so that a packet downloaded by this run is
            // not counted as a hit.
            countDisk(id);
            if (CacheNode* node = cache_.getNode(id)) {
                // One entry per successful getNode, matching the one releaseNode in the
                // destructor. An id that yields no node is left out of both the loaded and the
                // failed count.
                held_.push_back(node);
                nodes.push_back(node);
            }
        }
        // Runs frames until each node either has its data or is marked failed. One slow packet
        // keeps the level going, up to kFramesPerLevel frames.
        for (int frame = 0; frame < kFramesPerLevel; ++frame) {
            bool settled = true;
            bool waiting = false;
            for (CacheNode* node : nodes) {
                if (cache_.getReferent(node, 0) || node->has(kNodeFailed))
                    continue;
                settled = false;
                waiting |= node->has(kNodeRequested);
            }
            if (settled)
                break;
            // Sleeps only when a node is still requested and no delivery is queued already.
            // Without the wait the loop could use up its frames long before a download arrives;
            // with a delivery queued, updateFrame should run at once.
            if (waiting && fetcher_.waitingDeliveries() == 0)
                fetcher_.waitForDeliveries(1, kDownloadWaitSeconds);
            cache_.updateFrame();
        }
        std::vector<CacheNode*> loaded;
        for (CacheNode* node : nodes) {
            // Checked afresh after the loop, so packets that failed and packets still pending at
            // the frame limit both count as failed.
            if (cache_.getReferent(node, 0)) {
                ++counts.packetsLoaded;
                loaded.push_back(node);
            } else {
                ++counts.packetsFailed;
            }
        }
        return loaded;
    }

    // Counts the tree's nodes; the ids of the packets it continues in.
    void walk(const QuadTreeNode* node, std::vector<CacheNodeId>& next)
    {
        if (!node)
            return;
        ++counts.quadtreeNodes;
        if (node->terrainNode)
            ++counts.terrainReferences;
        counts.layerReferences += node->layerCount;
        // Here child slot 2 holds the cache node of the following packet, not a tree node. Its id
        // is collected for the next level, and the return keeps the recursion below from treating
        // that slot as part of this tree.
        if (node->continuesInPacket()) {
            if (const auto* packet = static_cast<const CacheNode*>(node->children[2]))
                next.push_back(packet->id);
            return;
        }
        // Missing children need no test here, since walk returns at once on null.
        for (int i = 0; i < 4; ++i)
            walk(node->child(i), next);
    }

    Counts counts;

private:
    NodeCache& cache_;
    PacketFetcherImpl& fetcher_;
    std::vector<CacheNode*> held_;
};

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    registerNodeTypes();
    registerPacketBuilders();

    FetcherSettings settings;
    settings.rate = 0; // the probe pumps the fetcher frame by frame
    settings.maxActiveNet = 4;
    settings.numServers = 2;
    LocalFlatFile plugin;
    if (!options.plugin.empty()) {
        // An explicit --root wins; otherwise the highest numbered root file in the plug-in folder
        // is used.
        if (options.rootFile.empty())
            options.rootFile = newestRootFile(options.plugin);
        const LocalFlatFileSettings local { true, wide(options.library), wide(options.plugin), wide(options.rootFile),
            wide(options.plugin) };
        if (plugin.load(local) != 0) {
            std::fprintf(stderr, "streamprobe: the plug-in %s cannot serve %s\n", options.library.c_str(),
                options.plugin.c_str());
            return 1;
        }
        settings.enableNetwork = false;
    } else {
        // The last colon separates the port: "localhost:8080" gives host "localhost" and port
        // 8080. Without a colon the port is 80, and substr up to npos keeps the whole text as the
        // host.
        const size_t colon = options.server.rfind(':');
        const int port = colon == std::string::npos ? 80 : std::atoi(options.server.c_str() + colon + 1);
        // atoi returns 0 for text that is not a number, so such a port is refused here too.
        if (port <= 0 || port > 65535) {
            usage();
            return 2;
        }
        settings.host = wide(options.server.substr(0, colon));
        settings.port = port;
    }

    NodeCacheSettings cacheSettings;
    cacheSettings.memoryUsageMegabytes = 256;
    auto cache = std::make_unique<NodeCache>(cacheSettings);
    FetcherEnvironment environment;
    environment.cacheDirectory = wide(options.cache);
    environment.wakeMainThread = [] {};
    // A plain pointer to the local object. plugin is declared before the cache and so outlives
    // both the cache and the fetcher.
    environment.localSource = options.plugin.empty() ? nullptr : &plugin;
    const char16_t* client = options.client == "curl" ? kWinInetServerTypeName : kInternalServerTypeName;
    environment.makeConnection = [client](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
        return createHttpServer(host, port, allocator, client);
    };
    auto madeFetcher
        = std::make_unique<PacketFetcherImpl>(*cache, std::make_shared<FetcherSettingsBox>(settings), environment);
    // The cache takes ownership on the next line, but Probe needs the fetcher's own type, so a
    // reference is kept. It may be used only until setFetcher(nullptr) below.
    PacketFetcherImpl& fetcher = *madeFetcher;
    cache->setFetcher(std::move(madeFetcher));

    mwArena arena;
    arena.initTables();
    mwValue* registryRoot = arena.makeBareRoot();

    // Stays 1 if the database root does not load.
    int result = 1;
    {
        // The enclosing block ends the probe, releasing its nodes, before the cache is torn down.
        Probe probe(*cache, fetcher);
        DatabaseRootLoadSettings rootSettings;
        // Looks up every root version in the allowed range before loading starts, so the counts
        // show what the disk held beforehand. Each version absent from the disk adds a miss.
        for (int version = rootSettings.maxRootVersion; version >= rootSettings.minRootVersion; --version)
            probe.countDisk(databaseRootNodeId(version));
        Status status = 0;
        const DatabaseRoot* root = loadDatabaseRoot(*cache, registryRoot, rootSettings, &status);
        if (!root) {
            std::printf("database root: not loaded (0x%08x)\n", unsigned(status));
        } else {
            std::printf("database root: quadtree version %u, database version %u, %zu bytes of settings\n",
                unsigned(root->quadtreeVersion()), unsigned(root->databaseVersion()), root->body.size());
            std::vector<CacheNodeId> level { rootQuadtreeId(*root) };
            // Goes breadth first: all packets of one level are loaded and walked before any of the
            // next. It ends early when no packet continues further.
            for (int depth = 0; depth <= options.depth && !level.empty(); ++depth) {
                std::vector<CacheNodeId> next;
                for (CacheNode* node : probe.loadLevel(level))
                    probe.walk(static_cast<const QuadTreeNode*>(cache->getReferent(node, 0)), next);
                if (depth == 0 && probe.counts.packetsLoaded == 0)
                    break;
                level.swap(next);
            }
            // Any loaded packet implies that the root packet loaded, because deeper ids come only
            // from walking it. Failures further down therefore leave the exit code at 0.
            result = probe.counts.packetsLoaded > 0 ? 0 : 1;
        }
        const Counts& counts = probe.counts;
        std::printf("quadtree packets: %llu loaded, %llu failed; quadtree nodes %llu; terrain references %llu; "
                    "layer references %llu\n",
            (unsigned long long)counts.packetsLoaded, (unsigned long long)counts.packetsFailed,
            (unsigned long long)counts.quadtreeNodes, (unsigned long long)counts.terrainReferences,
            (unsigned long long)counts.layerReferences);
        const NodeCacheStatistics statistics = cache->statistics();
        std::printf("node cache: %u nodes, %u loaded\n", statistics.nodeCount, statistics.loadedNodeCount);
        std::printf("disk cache: %llu hits, %llu misses\n", (unsigned long long)counts.diskHits,
            (unsigned long long)counts.diskMisses);
    }
    // The fetcher was built with a reference to the cache, so it is detached while the cache still
    // exists.
    cache->setFetcher(nullptr);
    cache.reset();
    return result;
}
