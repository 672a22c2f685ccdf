// The process's thread manager: it lists the live kit thread objects and
// holds the main-thread object. Registering igThread creates both (the
// manager by type, giving igPthreadThreadManager); releaseMainThread takes
// them down again at kit shutdown.
//
// The list is guarded by _sema, taken with cancellation of the calling thread
// disabled; a thread's _threadIDLock nests inside it. Any thread may call the
// three operations.
#pragma once

#include "kit/core/igThread.h"

class igThreadManager : public igObject {
    IG_DECLARE_CLASS(igThreadManager)

    // The listed thread object of the calling thread, or null.
    virtual igThread* getCurrentThread() = 0;
    // Lists thread and takes one reference to it.
    virtual void addThread(igThread* thread) = 0;
    // Unlists the first occurrence of thread; its reference stays with the
    // caller to give back.
    virtual void removeThread(igThread* thread) = 0;

    // The process's manager; null while the kit's threads are not set up.
    static igThreadManager* getManager();
    // Kit shutdown: unlists and releases the main-thread object, then the
    // manager. Nothing when there is no manager.
    static void releaseMainThread();

    igNonRefCountedThreadList* _threadList = nullptr;
    igSemaphore* _sema = nullptr;
};

class igPthreadThreadManager : public igThreadManager {
    IG_DECLARE_CLASS(igPthreadThreadManager)

    igThread* getCurrentThread() override;
    void addThread(igThread* thread) override;
    void removeThread(igThread* thread) override;

    void userConstruct() override;
};

namespace kit {

// Creates the manager and the main-thread object (the first-registration
// step of igThread).
void setUpMainThread();

} // namespace kit
