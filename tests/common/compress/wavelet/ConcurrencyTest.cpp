// The decoder keeps no shared state: threads decoding at once, each a
// different stream, get what a lone decode gets. Run under ThreadSanitizer too.
#include "Jp2kFixtures.h"

#include <latch>
#include <thread>

using namespace jp2ktest;

namespace {

// Decodes a handful of streams one after another, then has several threads decode them again at
// once and compares the samples. The lone results are finished before a thread starts and are only
// read afterwards, so they need no lock. Each thread counts into its own slot, which the main
// thread reads after the joins.
struct Lone {
    Bytes stream;
    Bytes samples;
};

// Bypasses decode() because its stderr capture is process-wide and cannot be held by several
// threads at once. An empty result stands for failure.
Bytes decodeQuietly(const Bytes& stream)
{
    uint8_t* image = nullptr;
    int width = 0, height = 0, components = 0;
    if (jp2k_decodeCodeStreamBuf(stream.data(), stream.size(), "0", &image, &width, &height, &components) != kJp2kOk)
        return {};
    Bytes samples(image, image + static_cast<size_t>(width) * height * components);
    std::free(image);
    return samples;
}

TEST(Jp2kConcurrency, ThreadsDecodingAtOnceGetTheLoneResults)
{
    std::vector<Lone> lones;
    for (const char* name : { "rgb_256x256_lossy.j2k", "rgb_64x48_lossy.j2k", "rgb_33x17_rct.j2k", "gray_20x31.j2k",
             "rgb_33x17_cb8.j2k", "rgb_5x3_rct.j2k" }) {
        Lone lone { readFixture(name), {} };
        lone.samples = decodeQuietly(lone.stream);
        ASSERT_FALSE(lone.samples.empty()) << name;
        lones.push_back(std::move(lone));
    }
    constexpr int kThreads = 6, kRounds = 3;
    // Holds the threads until all six are running, so that their first decodes overlap.
    std::latch start(kThreads);
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < kRounds; ++round) {
                // Thread 5 in round 2 takes stream 7 % 6 = 1.
                const Lone& lone = lones[(t + round) % lones.size()];
                if (decodeQuietly(lone.stream) != lone.samples)
                    ++mismatches[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

} // namespace
