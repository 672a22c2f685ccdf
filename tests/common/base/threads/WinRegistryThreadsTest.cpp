// The key cache shared by every thread of the process.
#include "common/base/WinRegistryFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

TEST_F(WinRegistryTest, ThreadsShareTheKeyCache)
{
    constexpr int kThreads = 4;
    constexpr uint32_t kRounds = 20;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            // Two threads per key, so look-ups of the same record race too.
            const char16_t* key = t % 2 ? u"Shared\\Odd" : u"Shared\\Even";
            char16_t name[] = u"v0";
            name[1] = static_cast<char16_t>(u'0' + t);
            for (uint32_t i = 0; i < kRounds; ++i) {
                uint32_t read = 0;
                if (regSetDword(kHiveCurrentUser, key, name, i) != kStatusSuccess
                    || regGetDword(kHiveCurrentUser, key, name, &read) != kStatusSuccess || read != i)
                    ++failures[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}

} // namespace
