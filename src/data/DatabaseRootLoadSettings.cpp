/*
 * Reads three registry integers and clamps each on its own, so a stored version of 1000 comes out
 * as 255 and a retry count of -3 as 0.
 */
#include "data/DatabaseRootLoadSettings.h"

#include "common/registry/SettingsSchema.h"

#include <algorithm>

DatabaseRootLoadSettings readDatabaseRootLoadSettings(mwRoot& root)
{
    DatabaseRootLoadSettings settings;
    settings.maxRootVersion = std::clamp(root.server.maxRootVersion.getInt(), 0, kMaxRootVersion);
    settings.minRootVersion = std::clamp(root.server.minRootVersion.getInt(), 0, kMaxRootVersion);
    settings.retries = static_cast<uint32_t>(std::clamp(root.server.retries.getInt(), 0, int32_t(kMaxRootRetries)));
    return settings;
}
