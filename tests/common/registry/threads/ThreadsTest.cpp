// Workers hand values and events to the main thread while it reads the same
// values and dispatches; run under ThreadSanitizer to check the hand-over.
#include "common/registry/RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "platform/waker/Waker.h"

#include <poll.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;
constexpr int kChangesPerProducer = 2000;
// How long the main thread waits for one wake before it calls the hand-over lost.
constexpr int kWakeTimeoutMs = 20000;

struct Tally {
    int producer = 0;
    std::vector<int32_t>* seen = nullptr;
};

int note(const mwValue* snapshot, void* context)
{
    auto* tally = static_cast<Tally*>(context);
    tally->seen[tally->producer].push_back(snapshot->data.i);
    return 0;
}

std::u16string textOf(int producer, int i)
{
    return fromUtf8("producer " + std::to_string(producer) + " text " + std::to_string(i));
}

// Blocks on the main-thread waker as the message pump does; false when no
// wake came in time.
bool waitForWake()
{
    pollfd descriptor { mainThreadWaker().fd(), POLLIN, 0 };
    if (poll(&descriptor, 1, kWakeTimeoutMs) != 1)
        return false;
    mainThreadWaker().drain();
    return true;
}

class ThreadsTest : public RegistryTest {
protected:
    ThreadsTest()
    {
        mainThreadId = 1;
        mainThreadWaker().drain();
    }
    ~ThreadsTest() override { mainThreadId = 0; }
};

// Workers post ints and texts; the main thread applies them at the waker and
// reads the texts between dispatches, the read that once met a text freed by
// a worker's setter.
TEST_F(ThreadsTest, PostedChangesAreAppliedOnTheMainThreadOnceEachInOrder)
{
    mwChangeQueue changes;
    mwChangeQueue watchers;
    std::vector<int32_t> seen[kProducers];
    Tally tallies[kProducers];
    std::vector<mwValue*> counters;
    std::vector<mwValue*> texts;
    for (int p = 0; p < kProducers; ++p) {
        counters.push_back(mwValue::create(gIntType, u"counter", root, nullptr));
        texts.push_back(mwValue::create(gStringType, u"text", root, nullptr));
        tallies[p] = { p, seen };
        counters[p]->addWatch(&watchers, note, &tallies[p]);
    }

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kChangesPerProducer; ++i) {
                changes.postSet(*texts[p], textOf(p, i));
                changes.postSet(*counters[p], int32_t { i });
            }
        });

    size_t textBytes = 0;
    auto allApplied = [&] {
        for (mwValue* counter : counters)
            if (counter->getInt() != kChangesPerProducer)
                return false;
        return true;
    };
    bool wokeEachTime = true;
    while (!allApplied() && (wokeEachTime = waitForWake())) {
        changes.dispatch();
        watchers.dispatch();
        for (mwValue* text : texts)
            if (const char16_t* s = text->getString())
                textBytes += std::char_traits<char16_t>::length(s);
    }
    for (auto& thread : producers)
        thread.join();
    ASSERT_TRUE(wokeEachTime) << "a posted change arrived without a wake";
    EXPECT_GT(textBytes, 0u);
    EXPECT_EQ(changes.count(), 0);
    watchers.dispatch();
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kChangesPerProducer)) << p;
        for (int i = 0; i < kChangesPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i + 1) << "producer " << p;
        EXPECT_EQ(std::u16string(texts[p]->getString()), textOf(p, kChangesPerProducer));
    }
}

// post() itself may run on any thread: workers post snapshots of records of
// their own while the main thread dispatches.
TEST_F(ThreadsTest, WorkersPostEventsOfTheirOwnRecordsWhileTheMainThreadDispatches)
{
    mwChangeQueue queue;
    std::vector<int32_t> seen[kProducers];
    Tally tallies[kProducers];
    mwValue records[kProducers];
    for (int p = 0; p < kProducers; ++p) {
        records[p].type = gIntType;
        records[p].name = internName(u"record");
        tallies[p] = { p, seen };
    }

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kChangesPerProducer; ++i) {
                records[p].data.i = i;
                queue.post(records[p], note, &tallies[p]);
            }
            mainThreadWaker().wake();
        });

    size_t total = 0;
    bool wokeEachTime = true;
    while (total < static_cast<size_t>(kProducers * kChangesPerProducer) && (wokeEachTime = waitForWake()))
        total += queue.dispatch();
    for (auto& thread : producers)
        thread.join();
    total += queue.dispatch();

    ASSERT_TRUE(wokeEachTime);
    EXPECT_EQ(total, static_cast<size_t>(kProducers * kChangesPerProducer));
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kChangesPerProducer)) << p;
        for (int i = 0; i < kChangesPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i + 1) << "producer " << p;
    }
}

} // namespace
