// One store shared by the threads of one process: writers serialise on the
// store's lock file, each with a descriptor of its own, and readers, which
// take no lock, only ever see a whole file.
#include "platform/registry/KeyStore.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/registry/StoreText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using testsupport::ScratchFolder;

namespace {

std::vector<uint8_t> dword(uint32_t value)
{
    return { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 24) };
}

std::u16string valueName(int writer, int index)
{
    return u"w" + std::u16string(1, static_cast<char16_t>(u'0' + writer)) + u"_"
        + std::u16string(1, static_cast<char16_t>(u'A' + index));
}

TEST(KeyStoreThreads, WritersOnThreadsLoseNothingAndReadersSeeWholeFiles)
{
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 12;
    ScratchFolder folder;
    const std::string path = folder / "user-registry";
    {
        // The key exists before the race, so a reader's notFound can only mean a torn file.
        KeyStore store(path, false);
        ASSERT_EQ(store.writeValue(u"Race", u"anchor", kStoreKindDword, dword(1)), StoreResult::ok);
    }

    std::atomic<int> writersLeft { kWriters };
    std::vector<int> failures(kWriters + 1, 0);
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kWriters; ++writer) {
        threads.emplace_back([&, writer] {
            KeyStore store(path, false);
            for (int i = 0; i < kValuesEach; ++i) {
                if (store.writeValue(u"Race", valueName(writer, i), kStoreKindDword, dword(i)) != StoreResult::ok)
                    ++failures[writer];
            }
            --writersLeft;
        });
    }
    threads.emplace_back([&] {
        KeyStore store(path, true);
        uint32_t kind = 0;
        std::vector<uint8_t> data;
        // At least one read, and reads for as long as anyone writes.
        do {
            if (store.readValue(u"Race", u"anchor", kind, data) != StoreResult::ok || data != dword(1))
                ++failures[kWriters];
        } while (writersLeft.load() > 0);
    });
    for (std::thread& thread : threads)
        thread.join();
    for (int t = 0; t <= kWriters; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;

    KeyStore store(path, true);
    for (int writer = 0; writer < kWriters; ++writer) {
        for (int i = 0; i < kValuesEach; ++i) {
            uint32_t kind = 0;
            std::vector<uint8_t> data;
            ASSERT_EQ(store.readValue(u"Race", valueName(writer, i), kind, data), StoreResult::ok)
                << writer << " " << i;
            EXPECT_EQ(data, dword(i));
        }
    }
}

} // namespace
