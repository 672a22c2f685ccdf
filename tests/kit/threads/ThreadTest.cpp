/*
 * Drives kit threads through their life: start, wait for completion, join, cancel, a creation that
 * fails, and the choice of stack. makeThread stores a function and an argument, start runs them,
 * waitForCompletion hands back the result, and a join followed by release gives up the object.
 * Where a test must look at a thread in mid-run, two semaphores in Running hold it at a known
 * point. The argument structs are locals of the tests, so a thread has to end before its test
 * returns.
 */
#include "ThreadFixture.h"

#include <climits>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

using ThreadTest = ThreadFixture;

// Carries a number in the pointer bits both ways, so no memory is shared: 21 goes in and 42 comes
// out.
void* doubleIt(void* argument)
{
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(argument) * 2);
}

TEST_F(ThreadTest, MainThreadIsTheCurrentThreadAndIsNeverStarted)
{
    igThreadManager* manager = igThreadManager::getManager();
    ASSERT_NE(manager, nullptr);
    igThread* main = manager->getCurrentThread();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->_isMaster);
    EXPECT_TRUE(main->isOfType(igPthreadThread::getClassMeta()));
    EXPECT_EQ(main->getStack(), nullptr) << "attached to the running thread, it owns no stack";
    EXPECT_EQ(listedCount(main), 1);

    EXPECT_EQ(main->cancel(), kFailure);
    main->exit(nullptr); // ignored: the test goes on
    EXPECT_EQ(main->start(), kFailure);
    EXPECT_EQ(manager->getCurrentThread(), main);

    // Starts as main rather than null, so the null checked below must have been written by the
    // other thread.
    igThread* seenElsewhere = main;
    std::thread([&] { seenElsewhere = manager->getCurrentThread(); }).join();
    EXPECT_EQ(seenElsewhere, nullptr) << "a thread without a kit object";
}

TEST_F(ThreadTest, ManagerGoesWithTheCoreAndComesBack)
{
    // The manager is fetched anew after each step instead of being kept in a local, because the
    // shutdown ends the one that was there before.
    coreShutdown();
    EXPECT_EQ(igThreadManager::getManager(), nullptr);
    coreStartup();
    ASSERT_NE(igThreadManager::getManager(), nullptr);
    EXPECT_NE(igThreadManager::getManager()->getCurrentThread(), nullptr);
}

TEST_F(ThreadTest, StartedWaitedForAndStartedAgain)
{
    igPthreadThread* thread = makeThread(&doubleIt, reinterpret_cast<void*>(21));
    for (uintptr_t argument : { 21, 50 }) {
        SCOPED_TRACE(argument);
        ASSERT_EQ(thread->setArg(reinterpret_cast<void*>(argument)), kSuccess);
        ASSERT_EQ(thread->start(), kSuccess);
        // Waiting does not use up the result: the second wait succeeds at once with the same
        // value. The next round then starts the thread again without an explicit join in between.
        for (int wait = 0; wait < 2; ++wait) {
            void* result = nullptr;
            EXPECT_EQ(thread->waitForCompletion(true, &result), kSuccess) << "wait " << wait;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(result), argument * 2);
        }
        EXPECT_FALSE(thread->isActive());
        EXPECT_EQ(listedCount(thread), 0);
    }
    // One join succeeds after the two runs. The kept result is that of the last run, 50 * 2 = 100.
    EXPECT_EQ(thread->join(thread), kSuccess);
    EXPECT_EQ(thread->_result, reinterpret_cast<void*>(100)) << "the join keeps the result";
    EXPECT_EQ(thread->getRefCount(), 1u) << "the run's reference is given back";
    EXPECT_EQ(thread->join(thread), kFailure) << "nothing left to join";
    thread->release();
}

// The thread posts started once it is inside its function, then blocks until the test posts
// release or cancels it.
struct Running {
    igSemaphore* started;
    igSemaphore* release;
    igThread* seenAsCurrent;
};

void* waitForRelease(void* argument)
{
    auto* running = static_cast<Running*>(argument);
    // Written before started is posted, so a test that has waited on started reads the final
    // value.
    running->seenAsCurrent = igThreadManager::getManager()->getCurrentThread();
    running->started->post();
    running->release->wait(true);
    return nullptr;
}

// While it runs, a thread is listed, active, knows itself and refuses
// changes; afterwards none of that holds.
TEST_F(ThreadTest, RunningThreadIsListedAndFixed)
{
    Running running { makeGate(), makeGate(), nullptr };
    igPthreadThread* thread = makeThread(&waitForRelease, &running);
    ASSERT_EQ(thread->start(), kSuccess);
    // Without this wait the checks below could run before the thread has reached its function,
    // with seenAsCurrent still null.
    running.started->wait(true);

    EXPECT_EQ(running.seenAsCurrent, thread);
    EXPECT_TRUE(thread->isActive());
    EXPECT_EQ(listedCount(thread), 1);
    EXPECT_EQ(thread->waitForCompletion(false, nullptr), kFailure);
    EXPECT_EQ(thread->setFunction(&doubleIt), kFailure);
    EXPECT_EQ(thread->setArg(nullptr), kFailure);
    EXPECT_EQ(thread->setStackSize(1 << 20), kFailure);
    EXPECT_EQ(thread->setStack(nullptr, 0), kFailure);
    EXPECT_FALSE(thread->isSameThread(igThreadManager::getManager()->getCurrentThread()));
    EXPECT_TRUE(thread->isSameThread(thread));

    // Must come before the blocking wait, which would otherwise never return.
    running.release->post();
    EXPECT_EQ(thread->waitForCompletion(true, nullptr), kSuccess);
    EXPECT_FALSE(thread->isActive());
    EXPECT_EQ(listedCount(thread), 0);
    EXPECT_EQ(thread->getFunction(), &waitForRelease);
    finish(thread);
    running.started->release();
    running.release->release();
}

TEST_F(ThreadTest, CancelledThreadStillCleansUp)
{
    Running running { makeGate(), makeGate(), nullptr };
    igPthreadThread* thread = makeThread(&waitForRelease, &running);
    ASSERT_EQ(thread->start(), kSuccess);
    running.started->wait(true);
    // release is never posted here, so the cancel is what ends the thread. It counts as inactive
    // as soon as cancel returns, and waiting for it still succeeds.
    EXPECT_EQ(thread->cancel(), kSuccess);
    EXPECT_FALSE(thread->isActive());
    void* result = nullptr;
    EXPECT_EQ(thread->waitForCompletion(true, &result), kSuccess);
    EXPECT_EQ(listedCount(thread), 0);
    EXPECT_EQ(thread->join(thread), kSuccess);
    // The join stores the value that pthreads reports for a cancelled thread, in place of the
    // function's own return value.
    EXPECT_EQ(thread->_result, PTHREAD_CANCELED);
    thread->release();
    running.started->release();
    running.release->release();
}

// Has the signature of pthread_create and fails with the error that call gives when resources run
// out, without creating anything.
int refuseToCreate(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)
{
    return EAGAIN;
}

// A thread the system would not create is left as before start: not
// active, not listed, holding no extra reference; it can start later.
TEST_F(ThreadTest, FailedCreationRollsBack)
{
    igPthreadThread* thread = makeThread(&doubleIt, reinterpret_cast<void*>(4));
    kit::ThreadCreateFunction previous = kit::setThreadCreateFunction(&refuseToCreate);
    // EXPECT rather than ASSERT, so that a failed check still reaches the next line, which puts
    // the previous creation function back for later starts.
    EXPECT_EQ(thread->start(), kFailure);
    kit::setThreadCreateFunction(previous);

    EXPECT_FALSE(thread->isActive());
    EXPECT_EQ(listedCount(thread), 0);
    EXPECT_EQ(thread->getRefCount(), 1u);
    EXPECT_EQ(thread->waitForCompletion(true, nullptr), kFailure) << "nothing runs to wait for";
    // The argument can change because the thread is not active. The later result of 10, not 8,
    // shows that the new value 5 was used.
    EXPECT_EQ(thread->setArg(reinterpret_cast<void*>(5)), kSuccess);

    ASSERT_EQ(thread->start(), kSuccess);
    void* result = nullptr;
    EXPECT_EQ(thread->waitForCompletion(true, &result), kSuccess);
    EXPECT_EQ(result, reinterpret_cast<void*>(10));
    finish(thread);
}

struct StackProbe {
    char* stack;
    size_t size;
    bool onStack;
};

// Tells where it runs by the address of a local, with the end excluded: a stack at 1000 of size
// 4096 covers 1000 to 5095.
void* probeStack(void* argument)
{
    auto* probe = static_cast<StackProbe*>(argument);
    char local = 0;
    probe->onStack = &local >= probe->stack && &local < probe->stack + probe->size;
    return nullptr;
}

// The kit's own 4 KB stack is never given to a thread (it would overflow at
// once); a caller's stack is used only when it is large enough.
TEST_F(ThreadTest, ThreadRunsOnACallersStackOnlyWhenItIsLargeEnough)
{
    struct Case {
        const char* name;
        size_t callerStack; // 0: the kit's default
        bool usesIt;
    } cases[] = {
        { "kit default", 0, false },
        { "caller's, too small", static_cast<size_t>(PTHREAD_STACK_MIN / 2), false },
        { "caller's, large enough", 2 * 1024 * 1024, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StackProbe probe {};
        igPthreadThread* thread = makeThread(&probeStack, &probe);
        // Declared inside the loop and joined through finish before the iteration ends, so the
        // memory outlives the run that may use it as a stack.
        std::vector<char> memory(c.callerStack);
        if (c.callerStack != 0) {
            // A stack that is too small is accepted here as well; that it goes unused shows only
            // in where the function runs.
            ASSERT_EQ(thread->setStack(memory.data(), static_cast<uint32_t>(memory.size())), kSuccess);
            // The thread already holds the address of probe, so filling it in now, before start,
            // is enough for the function to see the range.
            probe = { memory.data(), memory.size(), false };
        } else {
            ASSERT_EQ(thread->getStackSize(), 4096u);
            probe = { static_cast<char*>(thread->getStack()), thread->getStackSize(), false };
        }
        ASSERT_EQ(thread->start(), kSuccess);
        ASSERT_EQ(thread->waitForCompletion(true, nullptr), kSuccess);
        EXPECT_EQ(probe.onStack, c.usesIt);
        finish(thread);
    }
}

} // namespace
