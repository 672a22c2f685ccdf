// Tells, without waiting, whether a key store file may have changed: the
// stand-in for a registry change notification on one key.
//
// Every write replaces the store by a rename (and a person may edit it in
// place), so the watch is an inotify watch on the file's folder, filtered by
// the file's name. While the folder does not exist, no store file can
// either: the first such poll answers "changed" and later ones do not. While
// a watch cannot be armed for another reason (the process has no inotify
// instance left) every poll answers "changed", so a reader reads the store
// again rather than keeping stale values. The poll that arms the watch
// answers "changed" too, since the file was unwatched until then. Not
// thread-safe: the owner serialises its polls.
#pragma once

#include <string>

class KeyStoreWatch {
public:
    // Watches the store file at path (UTF-8). An empty path watches nothing.
    explicit KeyStoreWatch(std::string path);
    ~KeyStoreWatch();
    KeyStoreWatch(const KeyStoreWatch&) = delete;
    KeyStoreWatch& operator=(const KeyStoreWatch&) = delete;

    // True when the file may have changed since the previous poll.
    bool pollChanged();

private:
    bool arm();
    void disarm();

    std::string _folder;
    std::string _name;
    int _inotify = -1;
    int _watch = -1;
    bool _folderMissing = false; // the last arm failed for want of the folder
};
