// The node cache, the packet fetcher, the servers and the proxy. Server
// hosts default to the machine registry's values, else the built-in hosts.
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

namespace settings_keys {

// Names for the values of proxy.type, attached to that row by constants(kProxyTypeNames). The row
// declares range(0, 1), which spans exactly the two values here, so a third entry with value 2
// would also need the range widened. The default of 0 is the entry named HTTP. SETTINGS_PROXY uses
// the array name unqualified, and a macro body is looked up where it is expanded, so settings_keys
// must be in scope at that point. Being inline, the array is one shared object however many
// sources include the header.
inline constexpr SettingConstant kProxyTypeNames[] = { { u"HTTP", 0 }, { u"SOCKS", 1 } };

} // namespace settings_keys

// cache
#define SETTINGS_CACHE(G, K, E)                                                                                        \
    G(cache, u"cache")                                                                                                 \
    K(overheadMargin, u"overheadMargin", Double(0.025).range(0.00625, 0.4))                                            \
    K(cacheNodeBytes, u"cacheNodeBytes", Int(0).range(0, 60000000))                                                    \
    K(cacheHeapBytes, u"cacheHeapBytes", Int(0))                                                                       \
    K(cacheFrame, u"cacheFrame", Int(0))                                                                               \
    K(frameRate, u"frameRate", Double(0).range(0, 60))                                                                 \
    K(unloadSeconds, u"unloadSeconds", Double(0.0005).range(0.0005, 1))                                                \
    K(loadRate, u"loadRate", Double(0).range(0, 0.05))                                                                 \
    K(nodeCount, u"nodeCount", Int(0))                                                                                 \
    K(qNodeCount, u"qNodeCount", Int(0))                                                                               \
    K(tNodeCount, u"tNodeCount", Int(0))                                                                               \
    K(loadedNodeCount, u"loadedNodeCount", Int(0))                                                                     \
    K(nodeTableSize, u"nodeTableSize", Int(65536))                                                                     \
    K(cachePoolRegionSize, u"cachePoolRegionSize", Int(262144))                                                        \
    K(nodePoolRegionSize, u"nodePoolRegionSize", Int(4194304))                                                         \
    K(pinSeconds, u"pinSeconds", Double(0.1))                                                                          \
    K(frameSeconds, u"frameSeconds", Double(0.016666666666666666))                                                     \
    K(texPriOffset, u"texPriOffset", Int(1).range(-128, 128))                                                          \
    K(texPriScale, u"texPriScale", Int(4).range(-128, 128))                                                            \
    K(nodePriOffset, u"nodePriOffset", Int(2).range(-128, 128))                                                        \
    K(nodePriScale, u"nodePriScale", Int(4).range(-128, 128))                                                          \
    K(qtPriOffset, u"qtPriOffset", Int(0).range(-128, 128))                                                            \
    K(qtPriScale, u"qtPriScale", Int(3).range(-128, 128))                                                              \
    K(terrainPriOffset, u"terrainPriOffset", Int(0).range(-128, 128))                                                  \
    K(terrainPriScale, u"terrainPriScale", Int(4).range(-128, 128))                                                    \
    K(queuedCount, u"queuedCount", Int(0))                                                                             \
    E(cache)

// netLoader
#define SETTINGS_NET_LOADER(G, K, E)                                                                                   \
    G(netLoader, u"netLoader")                                                                                         \
    K(enableNetwork, u"enableNetwork", Bool(true))                                                                     \
    K(persistenceOverride, u"persistenceOverride", Bool(false))                                                        \
    K(rate, u"rate", Int(10).range(1, 120))                                                                            \
    K(loadTimeLimit, u"loadTimeLimit", Double(0.008333333333333333).range(0.001, 30))                                  \
    K(loadSetupLimit, u"loadSetupLimit", Double(0.0008).range(0.001, 1))                                               \
    K(syncTimeLimit, u"syncTimeLimit", Double(0.1).range(0.001, 30))                                                   \
    K(backdoor, u"backdoor", Bool(false))                                                                              \
    K(priorityBandsLog2, u"priorityBandsLog2", Int(6).range(0, 6))                                                     \
    K(maxQueuedDisk, u"maxQueuedDisk", Int(128).range(1, 128))                                                         \
    K(maxQueuedNet, u"maxQueuedNet", Int(16).range(1, 32))                                                             \
    K(maxActiveNet, u"maxActiveNet", Int(1))                                                                           \
    K(mpLoadTimeLimit, u"mpLoadTimeLimit", Double(0.016666666666666666).range(0.001, 30))                              \
    K(mpLoadSetupLimit, u"mpLoadSetupLimit", Double(0.004166666666666667).range(0.001, 30))                            \
    K(numServers, u"numServers", Int(2).range(1, 4))                                                                   \
    E(netLoader)

// The shape the server groups share: the endpoint after the host, the two
// cookie pairs (webserver has the first only) and the request bookkeeping.
#define SETTINGS_SERVER_ENDPOINT(K)                                                                                    \
    K(port, u"port", Int(80))                                                                                          \
    K(path, u"path", String())                                                                                         \
    K(timeout, u"timeout", Double(4))                                                                                  \
    K(retries, u"retries", Int(2))

// Rows for server, geoServer and ypServer, which expand them after their endpoint rows and before
// SETTINGS_SERVER_REQUESTS. The macro takes only K because it opens and closes no group: the rows
// join whichever group the caller has open with G, so it must be used between a G and its matching
// E. webserver writes cookieName and cookieValue out itself; using this macro there as well would
// name both members twice in one group. Inserting or reordering a row here shifts the definition
// order of every later row in all three groups.
#define SETTINGS_SERVER_COOKIE_PAIRS(K)                                                                                \
    K(cookieName, u"cookieName", String())                                                                             \
    K(cookieValue, u"cookieValue", String())                                                                           \
    K(cookieName1, u"cookieName1", String())                                                                           \
    K(cookieValue1, u"cookieValue1", String())

// Rows shared by webserver, server, geoServer and ypServer, so an edit here changes four groups at
// once; serverPrefs takes none of them. cookiePath sits here and not with the cookie pairs, which
// is how webserver gets it without expanding SETTINGS_SERVER_COOKIE_PAIRS. In definition order it
// therefore follows cookieValue in webserver but cookieValue1 in the other three. The rows stand
// side by side with no separator, so whatever is passed as K must supply any punctuation its
// expansion needs. In server, minRootVersion and maxRootVersion still follow these rows.
#define SETTINGS_SERVER_REQUESTS(K)                                                                                    \
    K(cookiePath, u"cookiePath", String())                                                                             \
    K(msgCount, u"msgCount", Int(0))                                                                                   \
    K(logRequests, u"logRequests", Bool(false))

// webserver
#define SETTINGS_WEBSERVER(G, K, E)                                                                                    \
    G(webserver, u"webserver")                                                                                         \
    K(host, u"host", Host(ServerHost::Web))                                                                            \
    SETTINGS_SERVER_ENDPOINT(K)                                                                                        \
    K(cookieName, u"cookieName", String())                                                                             \
    K(cookieValue, u"cookieValue", String())                                                                           \
    SETTINGS_SERVER_REQUESTS(K)                                                                                        \
    E(webserver)

// server
#define SETTINGS_SERVER(G, K, E)                                                                                       \
    G(server, u"server")                                                                                               \
    K(host, u"host", Host(ServerHost::Stream))                                                                         \
    SETTINGS_SERVER_ENDPOINT(K)                                                                                        \
    K(quadtreepath, u"quadtreepath", String())                                                                         \
    K(dirdivsize, u"dirdivsize", Int(5))                                                                               \
    K(dirdivnum, u"dirdivnum", Int(3))                                                                                 \
    SETTINGS_SERVER_COOKIE_PAIRS(K)                                                                                    \
    SETTINGS_SERVER_REQUESTS(K)                                                                                        \
    K(minRootVersion, u"minRootVersion", Int(2))                                                                       \
    K(maxRootVersion, u"maxRootVersion", Int(4))                                                                       \
    E(server)

// geoServer
#define SETTINGS_GEO_SERVER(G, K, E)                                                                                   \
    G(geoServer, u"geoServer")                                                                                         \
    K(host, u"host", Host(ServerHost::Geo))                                                                            \
    SETTINGS_SERVER_ENDPOINT(K)                                                                                        \
    SETTINGS_SERVER_COOKIE_PAIRS(K)                                                                                    \
    SETTINGS_SERVER_REQUESTS(K)                                                                                        \
    E(geoServer)

// serverPrefs
#define SETTINGS_SERVER_PREFS(G, K, E)                                                                                 \
    G(serverPrefs, u"serverPrefs")                                                                                     \
    K(host, u"host", Host(ServerHost::Stream))                                                                         \
    K(port, u"port", Int(80))                                                                                          \
    E(serverPrefs)

// ypServer
#define SETTINGS_YP_SERVER(G, K, E)                                                                                    \
    G(ypServer, u"ypServer")                                                                                           \
    K(host, u"host", Host(ServerHost::Yp))                                                                             \
    SETTINGS_SERVER_ENDPOINT(K)                                                                                        \
    SETTINGS_SERVER_COOKIE_PAIRS(K)                                                                                    \
    SETTINGS_SERVER_REQUESTS(K)                                                                                        \
    E(ypServer)

// authInfo
#define SETTINGS_AUTH_INFO(G, K, E)                                                                                    \
    G(authInfo, u"authInfo")                                                                                           \
    K(cookie, u"cookie", String())                                                                                     \
    K(clientId, u"clientId", Int(0))                                                                                   \
    E(authInfo)

// proxy
#define SETTINGS_PROXY(G, K, E)                                                                                        \
    G(proxy, u"proxy")                                                                                                 \
    K(host, u"host", String(u" "))                                                                                     \
    K(port, u"port", Int(0).range(0, 65535))                                                                           \
    K(type, u"type", Int(0).range(0, 1).constants(kProxyTypeNames))                                                    \
    K(bypass, u"bypass", Bool(false))                                                                                  \
    E(proxy)
