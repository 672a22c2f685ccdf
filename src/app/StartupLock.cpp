#include "app/StartupLock.h"

#include "common/base/Folders.h"
#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Makes path a directory of this user with mode 0700; false when it exists as
// anything else or belongs to another user.
bool makePrivateFolder(const std::string& path)
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != getuid())
        return false;
    if ((status.st_mode & 0777) != 0700)
        return chmod(path.c_str(), 0700) == 0;
    return true;
}

} // namespace

std::string instanceFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/Quorvex";
        if (makePrivateFolder(folder)) {
            folder += "/" + toUtf8(getProductName());
            if (makePrivateFolder(folder))
                return folder;
        }
    }
    const char16_t* user = getUserFolder();
    if (user == nullptr)
        return {};
    std::string folder = toUtf8(user) + "/instance";
    return makePrivateFolder(folder) ? folder : std::string();
}

StartupLock::StartupLock(std::string folder)
    : path_(folder.empty() ? std::string() : folder + "/startup.lock")
{
}

StartupLock::~StartupLock()
{
    release();
    if (fd_ >= 0)
        close(fd_);
}

bool StartupLock::acquire()
{
    if (held_)
        return true;
    if (fd_ < 0 && !path_.empty())
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        logPrintf(gErrorChannel, u"cannot open the start-up lock %S\n", path_.c_str());
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        logPrintf(gNoticeChannel, u"waiting for another start of the program to finish its start-up\n");
        while (flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                logPrintf(gErrorChannel, u"cannot take the start-up lock\n");
                return false;
            }
        }
    }
    held_ = true;
    return true;
}

void StartupLock::release()
{
    if (!held_)
        return;
    flock(fd_, LOCK_UN);
    held_ = false;
}
