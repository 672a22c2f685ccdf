// The start-up lock: one process at a time runs start-up up to its main
// window, and a second start waits for the first to have its window before it
// looks for it. An flock on "startup.lock" in the instance folder, so the
// kernel drops it when its holder dies. Main thread.
#pragma once

#include <string>

// The instance folder (platform/instance), a private 0700 folder made on
// first use. Empty when it cannot be made.
std::string instanceFolder();

// Whether another instance of the program runs (asked through its instance
// socket). One that lives but is busy, its socket holding our connection
// unanswered, is waited for as long as it lives: a second viewer beside it
// would run without the disk cache the first holds.
bool findRunningInstance();

class StartupLock {
public:
    explicit StartupLock(std::string folder = instanceFolder());
    ~StartupLock(); // released and closed
    StartupLock(const StartupLock&) = delete;
    StartupLock& operator=(const StartupLock&) = delete;

    // Waits for the lock; logs once when another process holds it. False when
    // the lock file cannot be opened (start-up then goes on unlocked).
    bool acquire();
    void release();
    bool held() const { return held_; }

private:
    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};
