#include "common/base/Folders.h"

#include "common/base/Lock.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/SystemWrappers.h"
#include "common/base/Utf8.h"
#include "common/base/WinRegistry.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/StorePaths.h"

#include <atomic>
#include <string>

namespace {

// The install root is read into a buffer of this many characters, its
// terminator included.
constexpr uint32_t kMaxPathCharacters = 260;

std::atomic<bool> useCurrentDirectory { false };

// A folder resolved once; published through text so later reads take no lock.
struct ResolvedFolder {
    std::u16string storage;
    std::atomic<const char16_t*> text { nullptr };

    const char16_t* publish(std::u16string value)
    {
        storage = std::move(value);
        text.store(storage.c_str(), std::memory_order_release);
        return storage.c_str();
    }
};

ResolvedFolder installRoot;
ResolvedFolder userFolder;
ResolvedFolder localUserFolder;

// Holds the global lock for a scope.
struct GlobalLockScope {
    GlobalLockScope() { lockGlobal(); }
    ~GlobalLockScope() { unlockGlobal(); }
};

std::u16string resolveInstallRoot()
{
    if (useCurrentDirectory.load())
        return u".";
    char16_t buffer[kMaxPathCharacters] = {};
    Status status = regGetString(kHiveLocalMachine, getProductKey(), u"InstallRoot", buffer, sizeof buffer);
    logPrintf(gNoticeChannel, u"installroot=\"%s\"\n", buffer);
    if (status != kStatusSuccess || buffer[0] == u'\0')
        return u".";
    return buffer;
}

// The per-user folder below an XDG base folder (the shell's folder). "." with
// the install root "."; the install root when the base cannot be found (no
// home folder); null when the folder cannot be made.
const char16_t* resolveUserFolder(ResolvedFolder& folder, std::string (*baseFolder)())
{
    if (const char16_t* known = folder.text.load(std::memory_order_acquire))
        return known;
    GlobalLockScope scope;
    if (const char16_t* known = folder.text.load(std::memory_order_relaxed))
        return known;
    std::u16string root = getInstallRoot();
    if (root == u".")
        return folder.publish(u".");
    std::string base = baseFolder();
    if (base.empty())
        return folder.publish(root);
    std::u16string path = fromUtf8(base) + u"/Quorvex/" + getProductName();
    if (createDirectories(path.c_str()) != kStatusSuccess)
        return nullptr;
    return folder.publish(std::move(path));
}

} // namespace

void setUseCurrentDirectory(bool flag)
{
    useCurrentDirectory.store(flag);
}

bool getUseCurrentDirectory()
{
    return useCurrentDirectory.load();
}

const char16_t* getInstallRoot()
{
    if (const char16_t* known = installRoot.text.load(std::memory_order_acquire))
        return known;
    GlobalLockScope scope;
    if (const char16_t* known = installRoot.text.load(std::memory_order_relaxed))
        return known;
    return installRoot.publish(resolveInstallRoot());
}

const char16_t* getUserFolder()
{
    return resolveUserFolder(userFolder, platform::xdgConfigHome);
}

const char16_t* getLocalUserFolder()
{
    return resolveUserFolder(localUserFolder, platform::xdgCacheHome);
}

Status createDirectories(const char16_t* path)
{
    if (!path || !path[0])
        return kErrInvalidArgument;
    return platform::makeDirectories(fileSystemPath(path)) == 0 ? kStatusSuccess : kErrInvalidArgument;
}
