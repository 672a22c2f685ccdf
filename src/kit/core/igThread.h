// The kit's threads. igThread is the interface; creating one by type gives an
// igPthreadThread over POSIX threads. A thread object runs _function (_arg)
// on a new POSIX thread per start, and is listed with the thread manager
// (igThreadManager.h) while that thread runs.
//
// Ownership: start takes one reference for the run (the manager's). The
// thread's clean-up unlists the object and posts _threadDoneSema, but gives
// that reference back only when the POSIX thread is joined (by the next
// start, by join, or when a queue stops its service threads): kit reference
// counts are not atomic, so they change on the owner's side only. A started
// thread object therefore lives until it has been joined.
//
// _isActive and _threadID may be read from any thread (_threadID under
// _threadIDLock); the setters belong to the owner while the thread is idle.
#pragma once

#include "kit/core/igObjectList.h"
#include "kit/core/igResult.h"
#include "kit/core/igStringObj.h"

#include <atomic>
#include <cstdint>
#include <pthread.h>

class igSemaphore;

using igThreadFunction = void* (*)(void*);

class igThread : public igNamedObject {
    IG_DECLARE_CLASS(igThread)

    // Makes this object stand for the calling thread; it owns no stack then.
    virtual void attachToCurrentThread() = 0;
    virtual bool isSameThread(igThread* other) = 0;
    // Joins the POSIX thread of thread (not of this object) into its result.
    virtual igResult join(igThread* thread) = 0;
    // Sleeps the calling thread for whole milliseconds of nanoseconds.
    virtual igResult sleep(uint64_t nanoseconds) = 0;
    // Ends the calling thread with result; the main-thread object ignores it.
    virtual void exit(void* result) = 0;
    virtual igResult yield() = 0;
    // Runs _function (_arg) on a new POSIX thread; joins an earlier one first.
    virtual igResult start() = 0;
    virtual igResult cancel() = 0;
    virtual bool isActive() = 0;
    // The setters answer kFailure while the thread is active.
    virtual igResult setFunction(igThreadFunction function) = 0;
    virtual igThreadFunction getFunction() = 0;
    virtual igResult setArg(void* argument) = 0;
    virtual void* getArg() = 0;
    // A stack of the caller's; it is used only when it holds at least
    // PTHREAD_STACK_MIN bytes, otherwise the thread runs on a system stack.
    virtual igResult setStack(void* memory, uint32_t size) = 0;
    virtual void* getStack() = 0;
    // A stack size of at least PTHREAD_STACK_MIN is applied to the system
    // stack; smaller sizes leave the system's default.
    virtual igResult setStackSize(uint32_t size) = 0;
    virtual uint32_t getStackSize() = 0;
    // Waits (or with block false, only checks) for the end of the thread
    // function and gives its result; every later wait passes too.
    virtual igResult waitForCompletion(bool block, void** result) = 0;
    virtual uint32_t getStackAlignment() = 0;
    // For the calling thread: true selects deferred, false asynchronous
    // cancellation.
    virtual igResult setCancelType(bool deferred) = 0;
    virtual void testCancel() = 0;

    int32_t _priority = 128;
    int32_t _type = 0;
    int32_t _scope = 0;
    int32_t _state = 0;
    void* _arg = nullptr;
    void* _stack = nullptr;
    uint32_t _stackSize = 4096;
    igThreadFunction _function = nullptr;
    bool _isMaster = false;
    bool _userStack = false;
};

class igPthreadThread : public igThread {
    IG_DECLARE_CLASS(igPthreadThread)

    void attachToCurrentThread() override;
    bool isSameThread(igThread* other) override;
    igResult join(igThread* thread) override;
    igResult sleep(uint64_t nanoseconds) override;
    void exit(void* result) override;
    igResult yield() override;
    igResult start() override;
    igResult cancel() override;
    bool isActive() override;
    igResult setFunction(igThreadFunction function) override;
    igThreadFunction getFunction() override;
    igResult setArg(void* argument) override;
    void* getArg() override;
    igResult setStack(void* memory, uint32_t size) override;
    void* getStack() override;
    igResult setStackSize(uint32_t size) override;
    uint32_t getStackSize() override;
    igResult waitForCompletion(bool block, void** result) override;
    uint32_t getStackAlignment() override;
    igResult setCancelType(bool deferred) override;
    void testCancel() override;

    void userConstruct() override;
    void userDestruct() override;

    // The recorded POSIX handle, read under _threadIDLock; 0 when none.
    pthread_t getThreadID();

    igSemaphore* _threadIDLock = nullptr;
    igSemaphore* _threadDoneSema = nullptr;
    void* _result = nullptr;
    std::atomic<bool> _isActive { false };
    pthread_t _threadID = 0;

private:
    static void* entry(void* self);
    static void cleanUp(void* self);
    void setThreadID(pthread_t id);
    // Joins the recorded POSIX thread, if any, and gives back the run's
    // reference; the answer is pthread_join's.
    int joinRecorded();
    void freeOwnStack();

    // Whether the manager's reference for a run is still to be given back.
    bool _holdsRunReference = false;
};

class igNonRefCountedThreadList : public igNonRefCountedObjectList {
    IG_DECLARE_CLASS(igNonRefCountedThreadList)
    igMetaObject* getElementMeta() override;
    igThread* getThread(int32_t index) const { return static_cast<igThread*>(get(index)); }
};

class igThreadList : public igObjectList {
    IG_DECLARE_CLASS(igThreadList)
    igMetaObject* getElementMeta() override;
    igThread* getThread(int32_t index) const { return static_cast<igThread*>(get(index)); }
};

namespace kit {

// The function that makes POSIX threads, pthread_create unless a test
// replaces it (null restores it). Answers the previous one.
using ThreadCreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
ThreadCreateFunction setThreadCreateFunction(ThreadCreateFunction function);

} // namespace kit
