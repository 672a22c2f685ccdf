/*
 * Picks the cache folder from the user's registry value, then the machine's, then the local user
 * folder, then a fixed relative name. The one chosen is created and, unless the current-directory
 * option is on, stored under the user's key, where the next start looks first.
 */
#include "data/CacheDirectory.h"

#include "common/base/Folders.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/WinRegistry.h"

namespace {

// The system's path limit: a cache path must leave room for its file names.
constexpr size_t kPathCapacity = 260;
// Where the cache goes when no per-user folder can be had.
constexpr char16_t kFallbackDirectory[] = u"earth";

std::u16string readCachePath(RegistryHive hive, const std::u16string& key)
{
    char16_t buffer[kPathCapacity] = {};
    // A failed read gives an empty text, which the caller takes as no value and goes on to the
    // next source.
    if (regGetString(hive, key.c_str(), u"CachePath", buffer, sizeof buffer) != 0)
        return {};
    return buffer;
}

} // namespace

std::u16string resolveCacheDirectory()
{
    const std::u16string product = getProductName();
    const std::u16string userKey = u"Software\\Quorvex\\" + product;
    const bool useCurrentDirectory = getUseCurrentDirectory();
    std::u16string directory;
    if (!useCurrentDirectory) {
        directory = readCachePath(kHiveCurrentUser, userKey);
        if (directory.empty())
            directory = readCachePath(kHiveLocalMachine, u"SOFTWARE\\Quorvex\\" + product);
    }
    if (directory.empty()) {
        const char16_t* local = getLocalUserFolder();
        directory = local ? local : u"";
        // A folder of 259 characters still passes; one of 260 is replaced by the fallback.
        if (directory.empty() || directory.size() >= kPathCapacity) {
            logPrintf(gNoticeChannel, u"cache path \"%s\" %s\n", directory.c_str(),
                directory.empty() ? u"empty" : u"too long");
            directory = kFallbackDirectory;
        }
    }
    if (createDirectories(directory.c_str()) != 0)
        return {};
    // Reached only once the directory exists, so a path that could not be created is not stored. A
    // path found under the machine's key is copied to the user's key here.
    if (!useCurrentDirectory)
        regSetString(kHiveCurrentUser, userKey.c_str(), u"CachePath", directory.c_str());
    return directory;
}
