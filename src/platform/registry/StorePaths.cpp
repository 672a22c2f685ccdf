/*
 * Works out the file paths of the two key stores and the base folders they build on. An
 * environment variable wins where it is usable; otherwise the path comes from the home folder or
 * the running executable. Nothing is created or checked for existence here, and an empty string
 * means that no base folder was found.
 */
#include "platform/registry/StorePaths.h"

#include "platform/registry/AtomicFile.h"

#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string homeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with a null found when the user has no entry, so both are checked.
    // pw_dir points into buffer and is copied into the returned string before buffer goes away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
        && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string xdgFolder(const char* variable, const char* homeRelative)
{
    const char* value = std::getenv(variable);
    if (value && value[0] == '/')
        return value;
    std::string home = homeFolder();
    return home.empty() ? home : home + homeRelative;
}

} // namespace

std::string xdgConfigHome()
{
    return xdgFolder("XDG_CONFIG_HOME", "/.config");
}

std::string xdgCacheHome()
{
    return xdgFolder("XDG_CACHE_HOME", "/.cache");
}

std::string machineRegistryPath()
{
    const char* explicitPath = std::getenv("OV3D_MACHINE_REGISTRY");
    // Unlike the XDG variables, a relative path is accepted here.
    if (explicitPath && explicitPath[0] != '\0')
        return explicitPath;
    char executable[PATH_MAX];
    // readlink writes no terminator, so the string below is built from the returned length.
    ssize_t length = ::readlink("/proc/self/exe", executable, sizeof executable - 1);
    if (length <= 0)
        return "machine-registry";
    return parentFolder(std::string(executable, static_cast<size_t>(length))) + "/machine-registry";
}

std::string userRegistryPath(std::string_view productNameUtf8)
{
    std::string base = xdgConfigHome();
    if (base.empty())
        return {};
    return base + "/Quorvex/" + std::string(productNameUtf8) + "/user-registry";
}

} // namespace platform
