// The reader thread against the main thread's reads, for ThreadSanitizer: a
// writer streams sentences whose time field and latitude encode the same
// number while the main thread reads groups of fields under hold. Every group
// must come from one sentence; close stops and joins the thread mid-stream.
#include "app/NmeaReader.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

std::string sentence(int n)
{
    char line[128];
    std::snprintf(line, sizeof line, "$GPGGA,%06d,%02d%02d.%03d,N,01131.000,E,1,08,0.9,%d.0,M,46.9,M,,*47\r\n", n,
        n / 60000 % 90, n / 1000 % 60, n % 1000, n % 9000);
    return line;
}

int32_t latitudeOf(int n)
{
    return (n / 60000 % 90) * 60000 + (n / 1000 % 60) * 1000 + n % 1000;
}

TEST(NmeaReaderThreads, GroupsOfFieldsComeFromOneSentence)
{
    PseudoTerminal gps;
    ASSERT_TRUE(gps.ok());
    testsupport::ScopedEnv device("OV3D_GPS_DEVICE", gps.device());
    NmeaReader reader;
    reader.attach();
    ASSERT_EQ(reader.setOption(kNmeaOptionSentence, kNmeaGga), kNmeaGga);
    ASSERT_EQ(reader.open(0), 0);
    EXPECT_EQ(reader.open(0), kNmeaAlreadyOpen);

    constexpr int kSentences = 3000;
    std::atomic<bool> done { false };
    std::thread writer([&] {
        for (int n = 1; n <= kSentences && gps.write(sentence(n * 7919)); ++n) { }
        done = true;
    });
    int groups = 0;
    while (!done.load() || groups == 0) {
        reader.hold(true);
        std::string time;
        std::string altitudeText;
        int32_t latitude = 0, altitude = 0;
        if (reader.getField(0, time) > 0) {
            ASSERT_EQ(reader.getLatitude(latitude), 0);
            ASSERT_EQ(reader.getAltitude(altitude), 0);
            const int n = std::stoi(time);
            EXPECT_EQ(latitude, latitudeOf(n)) << time;
            EXPECT_EQ(altitude, n % 9000 * 10) << time;
            ++groups;
        }
        reader.hold(false);
        reader.getInfo(11);
        reader.getInfo(13);
        std::this_thread::yield();
    }
    writer.join();
    EXPECT_GT(groups, 0);
    // Closed while bytes may still be waiting: the thread stops and is joined.
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.getInfo(16), 1);
    EXPECT_FALSE(reader.isOpen());
    // And opens again on the same port.
    ASSERT_EQ(reader.open(0), 0);
    ASSERT_TRUE(gps.write(sentence(42)));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string time;
    while (reader.getField(0, time) <= 0 || time != "000042") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the reopened reader read nothing";
        std::this_thread::yield();
    }
    EXPECT_EQ(reader.close(), 0);
    EXPECT_EQ(reader.getInfo(16), 2);
}

} // namespace
