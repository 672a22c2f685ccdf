#include "ThreadFixture.h"

#include "kit/core/igQueue.h"

#include <cstdint>
#include <vector>

namespace {

void* asValue(uintptr_t value)
{
    return reinterpret_cast<void*>(value);
}

uintptr_t fromValue(void* value)
{
    return reinterpret_cast<uintptr_t>(value);
}

class QueueTest : public ThreadFixture {
protected:
    void SetUp() override
    {
        ThreadFixture::SetUp();
        queue = static_cast<igStandardQueue*>(igQueue::getClassMeta()->createInstance());
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override
    {
        igRelease(queue);
        ThreadFixture::TearDown();
    }

    void insertAll(uintptr_t first, uintptr_t last)
    {
        for (uintptr_t value = first; value <= last; ++value)
            ASSERT_EQ(queue->insert(asValue(value), false), kSuccess) << value;
    }
    // Removes every value without blocking, oldest first.
    std::vector<uintptr_t> drain()
    {
        std::vector<uintptr_t> values;
        void* value = nullptr;
        while (queue->remove(&value, false) == kSuccess)
            values.push_back(fromValue(value));
        return values;
    }

    igStandardQueue* queue = nullptr;
};

TEST_F(QueueTest, CreatedByTypeEmptyWithoutARing)
{
    EXPECT_TRUE(queue->isOfType(igStandardQueue::getClassMeta()));
    EXPECT_FALSE(queue->hasData());
    EXPECT_EQ(queue->getCapacity(), 4u);
    EXPECT_EQ(queue->getMaxCapacity(), 8192u);
    EXPECT_EQ(queue->getCount(), 0);
    EXPECT_EQ(queue->insert(asValue(1), false), kFailure) << "no ring to hold it";
    void* value = nullptr;
    EXPECT_EQ(queue->remove(&value, false), kFailure);
}

// Values come out in insertion order whatever the ring did meanwhile: fill
// it, grow it, or wrap the insert position and then grow.
TEST_F(QueueTest, OrderSurvivesGrowthAndWrapping)
{
    struct Case {
        const char* name;
        uintptr_t removedFirst; // values 1.. inserted and removed before the rest
        uintptr_t last; // then removedFirst+1..last are inserted
        uint32_t capacity; // afterwards
    } cases[] = {
        { "four fit", 0, 4, 4 },
        { "the fifth grows the ring to 8", 0, 5, 8 },
        { "wrapped, then grown", 3, 3 + 5, 8 },
        { "grown twice", 0, 9, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igRelease(queue);
        queue = static_cast<igStandardQueue*>(igQueue::getClassMeta()->createInstance());
        queue->allocateData();
        insertAll(1, c.removedFirst);
        EXPECT_EQ(drain().size(), c.removedFirst);
        insertAll(c.removedFirst + 1, c.last);
        EXPECT_EQ(queue->getCapacity(), c.capacity);
        EXPECT_EQ(queue->getCount(), static_cast<int32_t>(c.last - c.removedFirst));
        std::vector<uintptr_t> expected;
        for (uintptr_t value = c.removedFirst + 1; value <= c.last; ++value)
            expected.push_back(value);
        EXPECT_EQ(drain(), expected);
    }
}

TEST_F(QueueTest, FullAtMaximumCapacityRefusesAndKeepsItsValues)
{
    ASSERT_EQ(queue->setMaxCapacity(4), kSuccess);
    queue->allocateData();
    insertAll(1, 4);
    EXPECT_TRUE(queue->isFull());
    EXPECT_EQ(queue->insert(asValue(99), false), kFailure);
    EXPECT_EQ(queue->getCount(), 4);
    EXPECT_EQ(drain(), (std::vector<uintptr_t> { 1, 2, 3, 4 }));
}

TEST_F(QueueTest, CapacityChangesKeepValuesAndRefuseWhatWouldDropThem)
{
    queue->allocateData();
    insertAll(1, 3);
    struct Case {
        const char* name;
        bool max;
        uint32_t value;
        igResult answer;
        uint32_t capacity;
    } cases[] = {
        { "capacity below the count", false, 2, kFailure, 4 },
        { "capacity above the maximum", false, 8193, kFailure, 4 },
        { "capacity raised", false, 64, kSuccess, 64 },
        { "capacity lowered to the count", false, 3, kSuccess, 3 },
        { "maximum below the count", true, 2, kFailure, 3 },
        { "maximum at the count", true, 3, kSuccess, 3 },
        { "maximum raised", true, 100, kSuccess, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igResult answer = c.max ? queue->setMaxCapacity(c.value) : queue->setCapacity(c.value);
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(queue->getCapacity(), c.capacity);
        EXPECT_EQ(queue->getCount(), 3);
    }
    EXPECT_EQ(queue->getMaxCapacity(), 100u);
    insertAll(4, 5);
    EXPECT_EQ(drain(), (std::vector<uintptr_t> { 1, 2, 3, 4, 5 }));
}

TEST_F(QueueTest, MaximumShrinksTheRingToIt)
{
    queue->allocateData();
    ASSERT_EQ(queue->setCapacity(16), kSuccess);
    insertAll(1, 2);
    ASSERT_EQ(queue->setMaxCapacity(2), kSuccess);
    EXPECT_EQ(queue->getCapacity(), 2u);
    EXPECT_TRUE(queue->isFull());
    EXPECT_EQ(queue->insert(asValue(3), false), kFailure);
    EXPECT_EQ(drain(), (std::vector<uintptr_t> { 1, 2 }));
}

// Producers and consumers at once, through growth from the smallest ring:
// every value comes out exactly once.
constexpr int kWorkers = 4;
constexpr uintptr_t kValuesPerProducer = 5000;

struct Traffic {
    igQueue* queue;
    igSemaphore* go;
    uintptr_t base; // a producer's first value; values start at 1
    std::vector<uintptr_t> taken;
};

void* produce(void* argument)
{
    auto* traffic = static_cast<Traffic*>(argument);
    traffic->go->wait(true);
    traffic->go->post();
    for (uintptr_t i = 0; i < kValuesPerProducer; ++i) {
        if (traffic->queue->insert(asValue(traffic->base + i), true) != kSuccess)
            return asValue(1);
    }
    return nullptr;
}

void* consume(void* argument)
{
    auto* traffic = static_cast<Traffic*>(argument);
    traffic->go->wait(true);
    traffic->go->post();
    for (uintptr_t i = 0; i < kValuesPerProducer; ++i) {
        void* value = nullptr;
        if (traffic->queue->remove(&value, true) != kSuccess)
            return asValue(1);
        traffic->taken.push_back(fromValue(value));
    }
    return nullptr;
}

TEST_F(QueueTest, FourProducersAndFourConsumersLoseAndDuplicateNothing)
{
    queue->allocateData();
    // Every thread is made and started before any runs, so only the queue
    // allocates from the pool while they run.
    igSemaphore* go = makeGate();
    std::vector<Traffic> traffic;
    for (int i = 0; i < 2 * kWorkers; ++i)
        traffic.push_back({ queue, go, 1 + static_cast<uintptr_t>(i % kWorkers) * kValuesPerProducer, {} });
    for (Traffic& consumer : traffic)
        consumer.taken.reserve(kValuesPerProducer);
    std::vector<igPthreadThread*> threads;
    for (int i = 0; i < 2 * kWorkers; ++i) {
        threads.push_back(makeThread(i < kWorkers ? &produce : &consume, &traffic[i]));
        ASSERT_EQ(threads.back()->start(), kSuccess);
    }
    go->post();
    // Every thread ends before any object is freed: freeing uses the pool.
    for (igPthreadThread* thread : threads) {
        void* failed = nullptr;
        EXPECT_EQ(thread->waitForCompletion(true, &failed), kSuccess);
        EXPECT_EQ(failed, nullptr);
    }
    for (igPthreadThread* thread : threads)
        finish(thread);
    go->release();

    std::vector<int> seen(kWorkers * kValuesPerProducer + 1, 0);
    for (int i = kWorkers; i < 2 * kWorkers; ++i) {
        // One consumer sees one producer's values in the order they went in.
        std::vector<uintptr_t> lastOf(kWorkers, 0);
        for (uintptr_t value : traffic[i].taken) {
            ASSERT_GE(value, 1u);
            ASSERT_LT(value, seen.size());
            ++seen[value];
            uintptr_t producer = (value - 1) / kValuesPerProducer;
            EXPECT_GT(value, lastOf[producer]);
            lastOf[producer] = value;
        }
    }
    for (uintptr_t value = 1; value < seen.size(); ++value)
        ASSERT_EQ(seen[value], 1) << "value " << value;
    EXPECT_EQ(queue->getCount(), 0);
}

// The value slot lies outside the thread's stack: AddressSanitizer keeps the
// guard zones of stack variables that a cancellation unwinds, and trips
// over them when the thread ends.
struct Served {
    igQueue* queue;
    igSemaphore* started;
    void* value;
};

void* takeForever(void* argument)
{
    auto* served = static_cast<Served*>(argument);
    served->started->post();
    served->queue->remove(&served->value, true);
    return nullptr;
}

// A service thread blocked in the queue is cancelled and joined when the
// queue goes, before its object does.
TEST_F(QueueTest, DestructionCancelsServiceThreads)
{
    queue->allocateData();
    Served served { queue, makeGate(), nullptr };
    igPthreadThread* thread = makeThread(&takeForever, &served);
    queue->_serviceThreads->append(thread);
    thread->release();
    ASSERT_EQ(thread->start(), kSuccess);
    served.started->wait(true);
    queue->release();
    queue = nullptr;
    EXPECT_EQ(listedCount(thread), 0) << "its object is gone with its run";
    served.started->release();
}

} // namespace
