/*
 * Copies the registry's network, server and machine values into one plain struct that can be
 * handed to other threads. Numbers are taken as they stand, apart from the response time-out,
 * which is checked first; strings become copies the struct owns.
 */
#include "data/FetcherSettings.h"

#include "common/registry/SettingsSchema.h"

#include <cmath>

namespace {

// Null text becomes an empty string, because constructing a std::u16string from a null pointer is
// undefined.
std::u16string textOf(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

FetcherSettings readFetcherSettings(mwRoot& root)
{
    auto& loader = root.netLoader;
    auto& server = root.server;
    FetcherSettings settings;
    settings.enableNetwork = loader.enableNetwork.getBool();
    settings.persistenceOverride = loader.persistenceOverride.getBool();
    settings.rate = loader.rate.getInt();
    settings.loadTimeLimit = loader.loadTimeLimit.getDouble();
    settings.loadSetupLimit = loader.loadSetupLimit.getDouble();
    settings.mpLoadTimeLimit = loader.mpLoadTimeLimit.getDouble();
    settings.mpLoadSetupLimit = loader.mpLoadSetupLimit.getDouble();
    settings.numProcessors = root.machineCapability.numProcessors.getInt();
    settings.priorityBandsLog2 = loader.priorityBandsLog2.getInt();
    settings.maxQueuedDisk = loader.maxQueuedDisk.getInt();
    settings.maxQueuedNet = loader.maxQueuedNet.getInt();
    settings.maxActiveNet = loader.maxActiveNet.getInt();
    settings.numServers = loader.numServers.getInt();
    // An unset host stays empty here; serverHost() supplies the default when the host is asked
    // for.
    settings.host = textOf(server.host.getString());
    settings.port = server.port.getInt();
    settings.cookieName = textOf(server.cookieName.getString());
    settings.cookieValue = textOf(server.cookieValue.getString());
    settings.cookieName1 = textOf(server.cookieName1.getString());
    settings.cookieValue1 = textOf(server.cookieValue1.getString());
    settings.qffdbUseDiskCache = root.qffdbUseDiskCache.getBool();
    // A time-out that is no number or not positive would make every request
    // fail at once or never: the standard one instead.
    const double timeout = server.timeout.getDouble();
    // A rejected value, such as 0, -5 or NaN, leaves the 15 seconds that responseTimeout was
    // initialised with.
    if (std::isfinite(timeout) && timeout > 0)
        settings.responseTimeout = timeout;
    return settings;
}
