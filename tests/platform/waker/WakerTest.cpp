#include "platform/waker/Waker.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <thread>
#include <vector>

namespace {

bool readable(const Waker& waker)
{
    pollfd entry{waker.fd(), POLLIN, 0};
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
    pollfd entry{waker.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, -1), 1);
    EXPECT_EQ(waker.drain(), 400u);
}

} // namespace
