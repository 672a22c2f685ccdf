// A started kit core with a kit thread object made by type, and helpers to
// run functions on it. Every test leaves its thread joined, so the object
// and the manager's reference for its run are gone when the core stops.
#pragma once

#include "kit/core/KitFixture.h"

#include "kit/core/igSemaphore.h"
#include "kit/core/igThreadManager.h"

class ThreadFixture : public KitFixture {
protected:
    igPthreadThread* makeThread(igThreadFunction function, void* argument)
    {
        auto* thread = static_cast<igPthreadThread*>(igThread::getClassMeta()->createInstance());
        EXPECT_NE(thread, nullptr);
        if (thread != nullptr) {
            EXPECT_EQ(thread->setFunction(function), kSuccess);
            EXPECT_EQ(thread->setArg(argument), kSuccess);
        }
        return thread;
    }

    // A binary semaphore that starts taken.
    igSemaphore* makeGate()
    {
        auto* gate = static_cast<igSemaphore*>(igSemaphore::getClassMeta()->createInstance());
        gate->setInitCount(0);
        gate->initialize();
        return gate;
    }

    // Joins thread's POSIX thread (if any) and releases the test's reference.
    void finish(igThread* thread)
    {
        thread->join(thread);
        thread->release();
    }

    // How often the manager lists thread, read under the manager's lock.
    static int listedCount(igThread* thread)
    {
        igThreadManager* manager = igThreadManager::getManager();
        manager->_sema->wait(true);
        int count = 0;
        for (int32_t i = 0; i < manager->_threadList->getCount(); ++i)
            count += manager->_threadList->getThread(i) == thread ? 1 : 0;
        manager->_sema->post();
        return count;
    }
};
