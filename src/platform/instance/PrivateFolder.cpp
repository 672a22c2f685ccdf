#include "platform/instance/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A folder that exists is private when it is a real folder of ours that
// nobody else may enter or list.
bool isPrivate(const std::string& path)
{
    struct stat info { };
    if (lstat(path.c_str(), &info) != 0)
        return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

// Makes one level; an existing entry is accepted as it is (checked by the caller for the last level).
bool makeLevel(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && value[0] == '/' ? std::string(value) : std::string();
}

} // namespace

bool preparePrivateFolder(const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return false;
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        if (!makeLevel(path.substr(0, slash)))
            return false;
    if (!makeLevel(path))
        return false;
    return isPrivate(path);
}

std::string instanceFolder(std::string_view product)
{
    std::string base = environment("XDG_RUNTIME_DIR");
    if (base.empty()) {
        base = environment("XDG_CONFIG_HOME");
        if (base.empty()) {
            std::string home = environment("HOME");
            if (home.empty()) {
                const passwd* entry = getpwuid(geteuid());
                if (entry == nullptr || entry->pw_dir == nullptr || entry->pw_dir[0] != '/')
                    return {};
                home = entry->pw_dir;
            }
            base = home + "/.config";
        }
    }
    return base + "/Quorvex/" + std::string(product);
}

std::string temporaryFolder()
{
    std::string base = environment("TMPDIR");
    if (base.empty())
        base = "/tmp";
    return base + "/ov3d-" + std::to_string(geteuid());
}

} // namespace platform
