/*
 * Builds the chain that streams a globe and takes it down again. Opening registers the types,
 * chooses between the local plug-in and a data server, describes a fetcher to the node cache, then
 * loads the database root through that cache and makes the scene roots from it. The cache,
 * services and scene roots are process-wide, so the object's lifetime governs shared state.
 * Between frames, callers use the fetcher's counts to wait for data or to tell that streaming has
 * finished.
 */
#include "GlobeSource.h"

#include "common/base/Utf8.h"
#include "data/DatabaseRoot.h"
#include "data/NodeCache.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcherImpl.h"
#include "globe/GlobeServices.h"
#include "globe/ImageryTile.h"
#include "globe/SceneRoots.h"
#include "net/HttpRequest.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

// Splits at the last colon, so "::1:80" gives host "::1" and port 80. host and port are written
// only on success.
bool parseServerAddress(const std::string& text, std::string& host, uint16_t& port)
{
    const size_t colon = text.rfind(':');
    // Needs one to five characters after the colon: "h:65535" has colon 1 and size 7 and passes,
    // "h:123456" has size 8 and fails. Five digits also keep the sum below from overflowing.
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || colon + 6 < text.size())
        return false;
    unsigned value = 0;
    for (size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + unsigned(text[i] - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    host = text.substr(0, colon);
    port = static_cast<uint16_t>(value);
    return true;
}

// Works after a failed open() too, since each step copes with what was not made. The order
// matters: the fetcher stops and the shared services drop their pointers before the cache goes,
// and plugin_, being a member, is destroyed after this body.
GlobeSource::~GlobeSource()
{
    destroySceneRoots();
    if (NodeCache* made = globeServices().cache)
        made->setFetcherRunning(false);
    globeServices() = GlobeServices {};
    destroyNodeCache();
    // Set only for a folder made by open(); a cache folder named by the caller is kept.
    if (!ownFolder_.empty()) {
        std::error_code ignored;
        // The error_code form doesn't throw, which would end the program from a destructor.
        std::filesystem::remove_all(ownFolder_, ignored);
    }
}

// Returns at the first failure without undoing earlier steps; the destructor does that.
std::string GlobeSource::open(const GlobeSourceOptions& options, mwValue* root)
{
    registerHttpServerTypes();
    registerNodeTypes();
    registerPacketBuilders();
    registerImageryTileBuilder();
    FetcherSettings fetcherSettings;
    fetcherSettings.rate = 0; // the frames pump the fetcher
    if (!options.server.empty()) {
        std::string host;
        uint16_t port = 0;
        if (!parseServerAddress(options.server, host, port))
            return "bad server address " + options.server + " (HOST:PORT)";
        fetcherSettings.host = fromUtf8(host);
        fetcherSettings.port = port;
        fetcherSettings.maxActiveNet = 4;
        fetcherSettings.responseTimeout = 10;
    } else {
        const std::string rootFile = options.folder + "/dbRoot.v4";
        // Checked first so that a missing root is reported by its path and not as a plug-in
        // failure.
        if (!std::filesystem::is_regular_file(rootFile))
            return "no database root " + rootFile;
        const LocalFlatFileSettings local { true, fromUtf8(options.library), fromUtf8(options.folder),
            fromUtf8(rootFile), fromUtf8(options.folder) };
        if (plugin_.load(local) != kStatusSuccess)
            return "the plug-in " + options.library + " cannot serve " + options.folder;
        fetcherSettings.enableNetwork = false;
    }
    std::string cacheFolder = options.cache;
    if (cacheFolder.empty()) {
        const char* temporary = std::getenv("TMPDIR");
        std::string pattern
            = std::string(temporary != nullptr && *temporary != 0 ? temporary : "/tmp") + "/globe_source-XXXXXX";
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        if (mkdtemp(pattern.data()) == nullptr)
            return "cannot make a cache folder";
        ownFolder_ = cacheFolder = pattern;
    }
    const bool local = options.server.empty();
    NodeCacheSetup setup;
    setup.settings.memoryUsageMegabytes = 128;
    // The settings, folder and flag are captured by value because the stored function can outlive
    // this call. It also holds this, so the object must not move.
    setup.makeFetcher = [this, fetcherSettings, cacheFolder, local](NodeCache& made) -> std::unique_ptr<PacketFetcher> {
        FetcherEnvironment environment;
        environment.cacheDirectory = fromUtf8(cacheFolder);
        environment.diskUsageBytes = uint64_t(256) << 20;
        environment.wakeMainThread = [] {};
        environment.localSource = local ? &plugin_ : nullptr;
        environment.makeConnection = [](std::u16string_view host, uint16_t port, BufferAllocator* allocator) {
            return createHttpServer(host, port, allocator, kInternalServerTypeName);
        };
        auto fetcherMade = std::make_unique<PacketFetcherImpl>(
            made, std::make_shared<FetcherSettingsBox>(fetcherSettings), std::move(environment));
        // A borrowed pointer: ownership leaves with the returned unique_ptr.
        fetcher = fetcherMade.get();
        return fetcherMade;
    };
    // Must come before getNodeCache(), which makes the cache from this setup.
    setNodeCacheSetup(setup);
    cache = getNodeCache();
    if (cache == nullptr)
        return "no node cache";
    GlobeServices& services = globeServices();
    // From here on the destructor can find the cache and stop its fetcher.
    services.cache = cache;
    services.settings = GlobeSettings::bind(root);
    Status status = 0;
    const DatabaseRoot* loaded = loadDatabaseRoot(*cache, root, DatabaseRootLoadSettings {}, &status);
    if (loaded == nullptr) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", unsigned(status));
        return std::string("the database root cannot be loaded: ") + code;
    }
    createSceneRoots(*loaded);
    if (sceneRoots().root3d == nullptr)
        return "no 3D root";
    return {};
}

void GlobeSource::awaitDeliveries()
{
    // Waits only when a request is in flight and no delivery is ready; with nothing in flight the
    // wait could only time out.
    if (fetcher != nullptr && fetcher->inFlightCount() > 0 && fetcher->waitingDeliveries() == 0)
        fetcher->waitForDeliveries(1, 10.0);
}

bool GlobeSource::idle() const
{
    // Both counts matter: a reply that has arrived but is not yet delivered can still change the
    // picture.
    return fetcher == nullptr || (fetcher->inFlightCount() == 0 && fetcher->waitingDeliveries() == 0);
}
