#include "platform/waker/Waker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool readable(const Waker& waker)
{
    pollfd entry { waker.fd(), POLLIN, 0 };
    return poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
}

TEST(Waker, WakesCoalesceUntilDrained)
{
    Waker waker;
    ASSERT_GE(waker.fd(), 0);
    EXPECT_FALSE(readable(waker));
    EXPECT_EQ(waker.drain(), 0u);

    waker.wake();
    waker.wake();
    EXPECT_TRUE(readable(waker));
    EXPECT_EQ(waker.drain(), 2u);
    EXPECT_FALSE(readable(waker));
}

TEST(Waker, WakesFromOtherThreadsReachThePoller)
{
    Waker waker;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                waker.wake();
        });
    for (auto& thread : threads)
        thread.join();
    pollfd entry { waker.fd(), POLLIN, 0 };
    ASSERT_EQ(poll(&entry, 1, -1), 1);
    EXPECT_EQ(waker.drain(), 400u);
}

// Runs after the static destructors of a process that calls exit(): it was
// registered before the main thread's waker was first used. A worker that is
// still running then may wake the main thread; the descriptor must still be the
// eventfd, not a number a file opened during shutdown has taken over.
void wakeDuringExit()
{
    const int descriptor = mainThreadWaker().fd();
    const bool stillOpen = descriptor >= 0 && fcntl(descriptor, F_GETFD) != -1;
    const int file = memfd_create("opened-during-shutdown", MFD_CLOEXEC);
    mainThreadWaker().wake();
    struct stat status { };
    const bool fileUntouched = file >= 0 && fstat(file, &status) == 0 && status.st_size == 0;
    _exit(stillOpen && fileUntouched && mainThreadWaker().drain() == 1 ? 0 : 1);
}

TEST(Waker, MainThreadWakerOutlivesStaticDestructors)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::atexit(wakeDuringExit);
        mainThreadWaker().wake();
        mainThreadWaker().drain();
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
