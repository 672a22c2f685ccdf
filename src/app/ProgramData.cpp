/*
 * Builds the program's data services from registry settings and takes them down again. The HTTP
 * settings are copied from the registry in one go, and again on each watched change. The node
 * cache comes next, with a factory for its fetcher, and then the provider table, which borrows
 * that fetcher's disk cache. Because these parts hold plain pointers to one another, shutdown is
 * split: stopProgramData quiets and flushes them, then destroyProgramData frees them in order of
 * dependence.
 */
#include "app/ProgramData.h"

#include "app/AppSettings.h"
#include "app/StreamingSettings.h"
#include "common/base/Utf8.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "common/shell/ProxyCredentialsPrompt.h"
#include "data/CacheDirectory.h"
#include "data/DatabaseRoot.h"
#include "data/FetcherSettings.h"
#include "data/LocalFlatFile.h"
#include "data/NodeCache.h"
#include "data/NodeCacheSettings.h"
#include "data/NodeTypeTable.h"
#include "data/PacketBuilders.h"
#include "data/PacketFetcherImpl.h"
#include "data/ProviderTable.h"
#include "globe/GlobeServices.h"
#include "globe/ImageryTile.h"
#include "net/HttpRequest.h"
#include "net/NetSettings.h"

#include <memory>

namespace {

// The fetcher keeps a plain pointer to this database, so it has to outlive the node cache.
std::unique_ptr<LocalFlatFile> gLocal;
std::unique_ptr<ProviderTable> gProgramProviders;
std::shared_ptr<FetcherSettingsBox> gFetcherSettings;
mwValue* gHttpRoot = nullptr;

std::u16string programText(mwValue* root, const char16_t* path)
{
    return settingText(root, path);
}

double programNumber(mwValue* root, const char16_t* path, double fallback)
{
    return settingNumber(root, path, fallback);
}

// The keys the HTTP settings are read from.
constexpr const char16_t* kHttpKeys[] = { u"httpLibrary", u"appName", u"appVersion", u"proxy.host", u"proxy.port",
    u"proxy.type", u"export.options.enableSSH", u"server.logRequests", u"ypsearch.fullSearch" };

// Every key read here also belongs in kHttpKeys; one missing there would be read at start but its
// later changes would go unnoticed.
void readHttpSettings()
{
    mwValue* root = gHttpRoot;
    // Starting from the current settings keeps the queue and the callbacks, which don't come from
    // the registry, when a changed key causes a new read.
    HttpSettings settings = getHttpSettings();
    settings.httpLibrary = defaultHttpLibrary(programText(root, u"httpLibrary"));
    settings.appName = programText(root, u"appName");
    settings.appVersion = programText(root, u"appVersion");
    settings.proxyHost = programText(root, u"proxy.host");
    const double port = programNumber(root, u"proxy.port", 0.0);
    // 8080 is taken as it is, while 70000, a negative number or NaN becomes 0; the check has to
    // precede the cast, which is undefined for values out of range.
    settings.proxyPort = port >= 0.0 && port <= 65535.0 ? static_cast<uint16_t>(port) : 0;
    settings.proxyType = static_cast<uint32_t>(programNumber(root, u"proxy.type", 0.0));
    settings.secure = programNumber(root, u"export.options.enableSSH", 0.0) != 0.0;
    settings.logRequests = programNumber(root, u"server.logRequests", 0.0) != 0.0;
    // Unlike the other switches, this one is on when its value is missing.
    settings.fullSearch = programNumber(root, u"ypsearch.fullSearch", 1.0) != 0.0;
    setHttpSettings(settings);
}

int onHttpSettingChanged(const mwValue*, void*)
{
    readHttpSettings();
    return 0;
}

} // namespace

void applyHttpSettings(mwValue* root, mwChangeQueue* queue)
{
    // Set first, because readHttpSettings takes its root from here, as do the watch callbacks
    // later.
    gHttpRoot = root;
    readHttpSettings();
    if (queue == nullptr || root == nullptr)
        return;
    HttpSettings settings = getHttpSettings();
    settings.mainQueue = queue;
    // The client that meets a proxy's challenge asks on its own thread: the
    // main thread may be blocked in the database root's load meanwhile.
    settings.askProxyCredentials
        = [](std::u16string_view, std::u16string_view host, std::u16string_view realm, char16_t* user,
              char16_t* password) { return askProxyCredentials(realm, host, user, password); };
    // Goes through gHttpRoot instead of capturing root, so a call after destroyProgramData has
    // cleared it does nothing.
    settings.addMessages = [](uint64_t added) {
        if (gHttpRoot == nullptr)
            return;
        if (mwValue* count = gHttpRoot->find(u"server.msgCount"); count != nullptr && count->kind() == mwKind::Int)
            count->setInt(static_cast<int32_t>(count->getInt() + static_cast<int64_t>(added)));
    };
    setHttpSettings(settings);
    for (const char16_t* key : kHttpKeys) {
        if (mwValue* value = root->find(key))
            value->addWatch(queue, onHttpSettingChanged, nullptr);
    }
}

NodeCache* createProgramNodeCache(mwRoot& block, mwValue* root)
{
    // The types and builders are registered before the cache is made, so they're in place for
    // whatever it loads.
    registerHttpServerTypes();
    registerNodeTypes();
    registerPacketBuilders();
    registerImageryTileBuilder();

    const LocalFlatFileSettings local = readLocalFlatFileSettings(block);
    if (local.enabled) {
        gLocal = std::make_unique<LocalFlatFile>();
        if (gLocal->load(local) != kStatusSuccess)
            gLocal.reset(); // the loader logged why; the network serves alone
    }
    const FetcherSettings fetcherSettings = readFetcherSettings(block);
    gFetcherSettings = std::make_shared<FetcherSettingsBox>(fetcherSettings);
    NodeCacheSetup setup;
    setup.settings = readNodeCacheSettings(block);
    const std::u16string cacheFolder = resolveCacheDirectory();
    // The folder is captured by value, since the factory can outlive this call. The database and
    // the settings box are read when it runs, so both are prepared above; without a database,
    // localSource is null.
    setup.makeFetcher = [cacheFolder](NodeCache& cache) -> std::unique_ptr<PacketFetcher> {
        FetcherEnvironment environment;
        environment.cacheDirectory = cacheFolder;
        environment.localSource = gLocal.get();
        return std::make_unique<PacketFetcherImpl>(cache, gFetcherSettings, std::move(environment));
    };
    setNodeCacheSetup(setup);
    NodeCache* cache = getNodeCache();
    if (cache != nullptr)
        cache->setPublishedSettings(&block);
    // The services are filled in even when there is no cache, so services.cache is null then and
    // stopProgramData skips its cache steps.
    GlobeServices& services = globeServices();
    services.cache = cache;
    services.settings = GlobeSettings::bind(root);
    return cache;
}

std::shared_ptr<FetcherSettingsBox> programFetcherSettings()
{
    // Returns a shared owner, so a holder's box stays valid after destroyProgramData drops this
    // one.
    return gFetcherSettings;
}

ProviderTable* createProgramProviderTable(mwRoot& block, mwValue* root)
{
    NodeCache* cache = getNodeCache();
    ProviderTableEnvironment environment;
    // Needs the cache and its fetcher to exist already; without them the table is still made, but
    // with no disk cache set here.
    if (cache != nullptr && cache->fetcher() != nullptr)
        environment.diskCache = cache->fetcher()->diskCache();
    environment.clientId = static_cast<uint32_t>(programNumber(root, u"clientId", 0.0));
    // Captures the plain root pointer, which therefore has to stay valid as long as the table can
    // call this.
    environment.setStatsCookie = [root](std::u16string_view name, std::u16string_view value) {
        if (mwValue* cookieName = root->find(u"server.cookieName1"))
            cookieName->storeString(name);
        if (mwValue* cookieValue = root->find(u"server.cookieValue1"))
            cookieValue->storeString(value);
    };
    // A second call destroys the earlier table once the new one is built, so pointers handed out
    // before become invalid.
    gProgramProviders = std::make_unique<ProviderTable>(readProviderTableSettings(block), std::move(environment));
    return gProgramProviders.get();
}

ProviderTable* programProviderTable()
{
    return gProgramProviders.get();
}

void stopProgramData()
{
    // The table is flushed while the fetcher may still run; the fetcher is then stopped before the
    // disk cache is checkpointed.
    if (gProgramProviders)
        gProgramProviders->flush();
    if (NodeCache* cache = globeServices().cache) {
        cache->setFetcherRunning(false);
        cache->checkpointDiskCache();
        cache->flushUnpinned();
    }
}

void destroyProgramData()
{
    // The table goes first because it uses the disk cache of the fetcher, which belongs to the
    // node cache.
    gProgramProviders.reset();
    stopWatchingStreamingSettings();
    // Cleared before the cache is destroyed, so the globe services never hold a pointer to a dead
    // cache.
    globeServices().cache = nullptr;
    destroyNodeCache();
    // Released only now that the fetcher pointing to it is gone.
    gLocal.reset();
    gFetcherSettings.reset();
    // Default settings replace those that carry the main queue and the callbacks.
    setHttpSettings(HttpSettings {});
    gHttpRoot = nullptr;
}
