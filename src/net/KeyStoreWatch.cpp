#include "net/KeyStoreWatch.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

// Writes land as IN_MOVED_TO (the atomic rename) or IN_CLOSE_WRITE (an edit
// in place); deleting or moving the file away changes what a reader finds as
// much. The *_SELF events tell that the folder itself went away.
constexpr uint32_t kWatchMask
    = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

KeyStoreWatch::KeyStoreWatch(std::string path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        _folder = ".";
        _name = path;
    } else {
        _folder = slash == 0 ? "/" : path.substr(0, slash);
        _name = path.substr(slash + 1);
    }
}

KeyStoreWatch::~KeyStoreWatch()
{
    if (_inotify >= 0)
        close(_inotify);
}

bool KeyStoreWatch::arm()
{
    if (_inotify < 0)
        _inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_inotify < 0)
        return false;
    _watch = inotify_add_watch(_inotify, _folder.c_str(), kWatchMask);
    return _watch >= 0;
}

void KeyStoreWatch::disarm()
{
    if (_watch >= 0)
        inotify_rm_watch(_inotify, _watch); // fails harmlessly when the kernel dropped it already
    _watch = -1;
}

bool KeyStoreWatch::pollChanged()
{
    if (_name.empty())
        return false; // no store file can exist, so none can change
    if (_watch < 0) {
        if (arm()) {
            _folderMissing = false;
            return true;
        }
        // Without the folder no store file exists either: one answer tells
        // the reader so, and later polls stay quiet until the folder appears
        // (each still tries to arm: one system call, no store read).
        if (errno == ENOENT || errno == ENOTDIR) {
            const bool first = !_folderMissing;
            _folderMissing = true;
            return first;
        }
        return true;
    }
    bool changed = false;
    // inotify hands out whole events only, each at most this long.
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
        ssize_t got = read(_inotify, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EAGAIN: nothing more queued
        for (ssize_t offset = 0; offset + ssize_t(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
                changed = true; // events were lost: assume the worst
            if (event->wd != _watch)
                continue; // left over from a watch dropped earlier
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                disarm(); // the folder went away; the next poll arms again
                _folderMissing = true; // this answer already tells the reader
                changed = true;
            }
            if (event->len && std::strcmp(event->name, _name.c_str()) == 0)
                changed = true;
        }
    }
    return changed;
}
