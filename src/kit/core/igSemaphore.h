// The kit's counting semaphore. igSemaphore is the interface; creating one by
// type gives an igPthreadSemaphore over a POSIX semaphore.
//
// Beside the POSIX semaphore the object keeps the current count that
// getCount answers. It is atomic and raised before the POSIX post, so a
// waiter that has passed always finds its value counted, and any thread may
// read it. _maxCount is stored and reported; the POSIX semaphore does not
// apply it. Counts can be set only while the semaphore is inactive.
//
// post and the waits are safe from any thread; initialize, terminate and the
// setters belong to the owner while no other thread uses the semaphore.
#pragma once

#include "kit/core/igResult.h"
#include "kit/core/igStringObj.h"

#include <atomic>
#include <cstdint>

class igSemaphore : public igNamedObject {
    IG_DECLARE_CLASS(igSemaphore)

    // Makes the POSIX semaphore with the initial count.
    virtual igResult initialize() = 0;
    virtual igResult terminate() = 0;
    virtual bool isActive() = 0;
    // The count setters answer kFailure while active.
    virtual igResult setInitCount(uint32_t count) = 0;
    virtual uint32_t getInitCount() = 0;
    virtual igResult setMaxCount(uint32_t count) = 0;
    virtual uint32_t getMaxCount() = 0;
    // The current count while active, else the initial count.
    virtual int32_t getCount() = 0;
    virtual igResult post() = 0;
    // block: wait until the count is positive; else answer kFailure at once
    // when it is not.
    virtual igResult wait(bool block) = 0;
    virtual igResult tryWait() = 0;
    // Retries every 10 ms until the semaphore is taken; always kSuccess.
    virtual igResult waitPolling() = 0;
};

class igPthreadSemaphore : public igSemaphore {
    IG_DECLARE_CLASS(igPthreadSemaphore)

    igResult initialize() override;
    igResult terminate() override;
    bool isActive() override;
    igResult setInitCount(uint32_t count) override;
    uint32_t getInitCount() override;
    igResult setMaxCount(uint32_t count) override;
    uint32_t getMaxCount() override;
    int32_t getCount() override;
    igResult post() override;
    igResult wait(bool block) override;
    igResult tryWait() override;
    igResult waitPolling() override;

    void userConstruct() override;
    void userDestruct() override;

    uint32_t _initCount = 1;
    uint32_t _maxCount = 1;
    bool _active = false;
    void* _sem = nullptr; // a sem_t in the object's pool

private:
    std::atomic<int32_t> _count { 0 };
};
