// Worker threads set watched values while the main thread dispatches; run
// under ThreadSanitizer to check the change queue's hand-over.
#include "RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "platform/waker/Waker.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int kProducers = 4;
constexpr int kChangesPerProducer = 2000;

// The watch context of one producer. seen points to the first of the per-producer vectors, and
// producer is the index into them.
struct Tally {
    int producer = 0;
    std::vector<int32_t>* seen = nullptr;
};

// Appends only to its own producer's vector, so the order within each producer can be checked
// however the producers interleave.
int note(const mwValue* snapshot, void* context)
{
    auto* tally = static_cast<Tally*>(context);
    tally->seen[tally->producer].push_back(snapshot->data.i);
    return 0;
}

TEST_F(RegistryTest, ConcurrentSettersReachTheMainThreadExactlyOnceInOrder)
{
    mwChangeQueue queue;
    std::vector<int32_t> seen[kProducers];
    Tally tallies[kProducers];
    std::vector<mwValue*> values;
    for (int p = 0; p < kProducers; ++p) {
        values.push_back(mwValue::create(gIntType, u"counter", root, nullptr));
        // Each watch keeps a pointer to its tally, so the tallies sit in a fixed array whose
        // elements do not move.
        tallies[p] = {p, seen};
        values[p]->addWatch(&queue, note, &tallies[p]);
    }
    mainThreadId = 1;
    mainThreadWaker().drain();

    std::atomic<int> finished{0};
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 1; i <= kChangesPerProducer; ++i)
                values[p]->setInt(i);
            finished.fetch_add(1);
        });

    uint64_t wakes = 0;
    size_t total = 0;
    // finished is raised after a producer's last change. Once it reaches kProducers nothing more
    // is added, so an empty queue then means the end.
    while (finished.load() < kProducers || queue.count() > 0) {
        wakes += mainThreadWaker().drain();
        total += queue.dispatch();
    }
    for (auto& thread : producers)
        thread.join();
    total += queue.dispatch();
    mainThreadId = 0;

    EXPECT_EQ(total, static_cast<size_t>(kProducers * kChangesPerProducer));
    EXPECT_GT(wakes + mainThreadWaker().drain(), 0u);
    for (int p = 0; p < kProducers; ++p) {
        // The size rules out lost or repeated events, and the comparison with i + 1 rules out
        // reordering, since producers count from 1.
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kChangesPerProducer)) << p;
        for (int i = 0; i < kChangesPerProducer; ++i)
            ASSERT_EQ(seen[p][i], i + 1) << "producer " << p;
    }
}

} // namespace
