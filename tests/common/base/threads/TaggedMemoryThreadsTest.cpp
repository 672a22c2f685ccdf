// Tagged blocks made on one thread and freed on another, while plain blocks
// are freed beside them: the record of tagged blocks is shared by all threads.
#include "common/base/TaggedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Runtime-heap blocks, counted; any thread may call it.
class CountingAllocator : public Allocator {
public:
    void* allocate(size_t size) override
    {
        ++given;
        return std::malloc(size);
    }
    void free(void* block) override
    {
        ++returned;
        std::free(block);
    }

    std::atomic<int> given { 0 };
    std::atomic<int> returned { 0 };
};

TEST(TaggedMemoryThreads, BlocksMadeOnOneThreadAreFreedOnAnother)
{
    constexpr int kThreads = 4;
    constexpr int kBlocksEach = 500;
    CountingAllocator owner;
    std::vector<std::vector<void*>> made(kThreads);
    std::vector<int> damaged(kThreads, 0);
    std::barrier allMade(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kBlocksEach; ++i) {
                const size_t size = 8 + static_cast<size_t>(i % 7) * 24;
                void* block = i % 2 ? tagAllocFrom(size, &owner) : tagAlloc(size);
                if (block == nullptr) {
                    ++damaged[t];
                    continue;
                }
                std::memset(block, t, size);
                made[t].push_back(block);
            }
            allMade.arrive_and_wait();
            // The next thread's blocks, with a plain block of our own freed between them.
            for (void* block : made[(t + 1) % kThreads]) {
                tagFree(block);
                tagFree(std::malloc(16));
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(damaged[t], 0) << "thread " << t;
    EXPECT_EQ(owner.given.load(), kThreads * kBlocksEach / 2);
    EXPECT_EQ(owner.returned.load(), owner.given.load());
}

} // namespace
