/*
 * Checks a kit semaphore created by type for each test and released afterwards. A new semaphore is
 * inactive, so a test sets its counts first, then calls initialize, and posts or waits after that.
 * The tests compare each answer and the value of getCount with the posts and waits made so far.
 * The last two add std::thread workers and join them before reading the final count.
 */
#include "kit/core/KitFixture.h"

#include "kit/core/igSemaphore.h"

#include <thread>
#include <vector>

namespace {

class SemaphoreTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        semaphore = static_cast<igSemaphore*>(igSemaphore::getClassMeta()->createInstance());
        ASSERT_NE(semaphore, nullptr);
    }
    void TearDown() override
    {
        igRelease(semaphore);
        KitFixture::TearDown();
    }

    igSemaphore* semaphore = nullptr;
};

// Before initialize, getCount already reports the initial count of 1, yet that count cannot be
// taken: both post and a non-blocking wait fail.
TEST_F(SemaphoreTest, CreatedByTypeInactiveWithBinaryCounts)
{
    EXPECT_TRUE(semaphore->isOfType(igPthreadSemaphore::getClassMeta()));
    EXPECT_FALSE(semaphore->isActive());
    EXPECT_EQ(semaphore->getInitCount(), 1u);
    EXPECT_EQ(semaphore->getMaxCount(), 1u);
    EXPECT_EQ(semaphore->getCount(), 1);
    EXPECT_EQ(semaphore->post(), kFailure) << "an inactive semaphore";
    EXPECT_EQ(semaphore->wait(false), kFailure);
}

// Each step is an operation on a semaphore made with an initial count of 0,
// the answer it gives and the count after it.
TEST_F(SemaphoreTest, CountFollowsPostsAndWaits)
{
    enum Op { kPost, kWaitBlocking, kWaitNonBlocking, kTryWait, kWaitPolling };
    struct Step {
        Op op;
        igResult answer;
        int32_t count;
    } steps[] = {
        { kWaitNonBlocking, kFailure, 0 },
        { kTryWait, kFailure, 0 },
        { kPost, kSuccess, 1 },
        { kPost, kSuccess, 2 },
        { kWaitBlocking, kSuccess, 1 },
        { kWaitPolling, kSuccess, 0 },
        { kPost, kSuccess, 1 },
        { kTryWait, kSuccess, 0 },
        { kWaitNonBlocking, kFailure, 0 },
    };
    // The maximum stays at its default of 1, yet the second post in the table is expected to
    // succeed and bring the count to 2.
    ASSERT_EQ(semaphore->setInitCount(0), kSuccess);
    ASSERT_EQ(semaphore->initialize(), kSuccess);
    for (const Step& step : steps) {
        SCOPED_TRACE(static_cast<int>(&step - steps));
        igResult answer = kFailure;
        switch (step.op) {
        case kPost:
            answer = semaphore->post();
            break;
        case kWaitBlocking:
            answer = semaphore->wait(true);
            break;
        case kWaitNonBlocking:
            answer = semaphore->wait(false);
            break;
        case kTryWait:
            answer = semaphore->tryWait();
            break;
        case kWaitPolling:
            answer = semaphore->waitPolling();
            break;
        }
        EXPECT_EQ(answer, step.answer);
        EXPECT_EQ(semaphore->getCount(), step.count);
    }
}

TEST_F(SemaphoreTest, CountsAreFixedWhileActive)
{
    ASSERT_EQ(semaphore->setInitCount(3), kSuccess);
    ASSERT_EQ(semaphore->setMaxCount(5), kSuccess);
    ASSERT_EQ(semaphore->initialize(), kSuccess);
    EXPECT_EQ(semaphore->getCount(), 3);
    EXPECT_EQ(semaphore->setInitCount(0), kFailure);
    EXPECT_EQ(semaphore->setMaxCount(9), kFailure);
    EXPECT_EQ(semaphore->getInitCount(), 3u);
    EXPECT_EQ(semaphore->getMaxCount(), 5u);

    EXPECT_EQ(semaphore->terminate(), kSuccess);
    EXPECT_FALSE(semaphore->isActive());
    // Once terminated, the semaphore accepts new counts again, and getCount follows the new
    // initial count: 3 while active, 0 here.
    EXPECT_EQ(semaphore->setInitCount(0), kSuccess);
    EXPECT_EQ(semaphore->getCount(), 0);
}

// A waiter blocked on an empty semaphore passes once another thread posts.
TEST_F(SemaphoreTest, BlockingWaitPassesAfterAPost)
{
    ASSERT_EQ(semaphore->setInitCount(0), kSuccess);
    ASSERT_EQ(semaphore->initialize(), kSuccess);
    igResult answer = kFailure;
    std::thread waiter([&] { answer = semaphore->wait(true); });
    // The post may land before or after the waiter blocks; either way one post meets one wait and
    // the count ends at 0. The waiter writes answer, so it is read after the join.
    EXPECT_EQ(semaphore->post(), kSuccess);
    waiter.join();
    EXPECT_EQ(answer, kSuccess);
    EXPECT_EQ(semaphore->getCount(), 0);
}

// The kept count changes from many threads at once and must add up.
TEST_F(SemaphoreTest, CountStaysExactUnderConcurrentPostsAndWaits)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    ASSERT_EQ(semaphore->setInitCount(0), kSuccess);
    ASSERT_EQ(semaphore->initialize(), kSuccess);
    // Runs operation 2000 times on each of 4 threads and joins them all before returning, so no
    // call is in progress when the count is read: 4 * 2000 = 8000 after the posts.
    auto runAll = [&](auto operation) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i)
                    EXPECT_EQ(operation(), kSuccess);
            });
        for (std::thread& thread : threads)
            thread.join();
    };
    runAll([&] { return semaphore->post(); });
    EXPECT_EQ(semaphore->getCount(), kThreads * kRounds);
    // The posts must all come first: these waits block and nothing posts while they run, so one
    // lost post would leave a thread waiting for good.
    runAll([&] { return semaphore->wait(true); });
    EXPECT_EQ(semaphore->getCount(), 0);
    EXPECT_EQ(semaphore->wait(false), kFailure);
}

} // namespace
