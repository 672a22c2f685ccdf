/*
 * Serialises start-ups through a file lock and asks over a socket whether an instance already
 * runs. Both use the same private folder, whose name is empty when it cannot be prepared; a lock
 * built on an empty name refuses to be acquired. The lock object keeps its descriptor between
 * acquire and release, so it can be taken again.
 */
#include "app/StartupLock.h"

#include "common/base/Log.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "platform/instance/InstanceSocket.h"
#include "platform/instance/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string instanceFolder()
{
    std::string folder = platform::instanceFolder(toUtf8(getProductName()));
    return !folder.empty() && platform::preparePrivateFolder(folder) ? folder : std::string();
}

bool findRunningInstance()
{
    // How long an instance may take to answer before we say we wait for it.
    constexpr int kAnswerMilliseconds = 2000;
    bool told = false;
    return platform::sendInstanceCommand(
        instanceFolder(), platform::InstanceCommand::find, kAnswerMilliseconds, [&told] {
            if (!told)
                logPrintf(gNoticeChannel, u"the running instance is busy: waiting for it to answer\n");
            told = true;
            return true;
        });
}

StartupLock::StartupLock(std::string folder)
    : path_(folder.empty() ? std::string() : folder + "/startup.lock")
{
}

StartupLock::~StartupLock()
{
    // Unlocking explicitly frees the lock even if a forked child still holds a copy of the
    // descriptor.
    release();
    if (fd_ >= 0)
        close(fd_);
}

bool StartupLock::acquire()
{
    if (held_)
        return true;
    // Close-on-exec matters: a launched program that inherited the descriptor would keep the lock
    // alive.
    if (fd_ < 0 && !path_.empty())
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        logPrintf(gErrorChannel, u"cannot open the start-up lock %S\n", path_.c_str());
        return false;
    }
    // Tried without blocking first, so a start that gets the lock at once logs nothing.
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
