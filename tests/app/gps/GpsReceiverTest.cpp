// The receiver against a pseudo-terminal standing in for the GPS: the real
// serial layer and reader thread. Each case writes lines and waits until the
// reader has taken every byte (its byte count) before it asks for a fix.
#include "app/GpsReceiver.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

constexpr int32_t kDegree = 60000;

// A GGA fix at whole degrees and minutes (north and east positive).
std::string fix(int latitudeMinutes, int longitudeMinutes, const char* quality = "1")
{
    char line[160];
    std::snprintf(line, sizeof line, "$GPGGA,123519,%02d%02d.000,%c,%03d%02d.000,%c,%s,08,0.9,545.4,M,46.9,M,,*47",
        std::abs(latitudeMinutes) / 60, std::abs(latitudeMinutes) % 60, latitudeMinutes < 0 ? 'S' : 'N',
        std::abs(longitudeMinutes) / 60, std::abs(longitudeMinutes) % 60, longitudeMinutes < 0 ? 'W' : 'E', quality);
    return line;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

class GpsReceiverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gps.ok()) << "openpty failed"; }

    // Writes the lines and waits until the reader has taken them all.
    void send(std::initializer_list<std::string> lines)
    {
        for (const std::string& text : lines) {
            ASSERT_TRUE(gps.write(text + "\r\n"));
            written += static_cast<int>(text.size() + 2);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (receiver.reader().getInfo(11) < written && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_EQ(receiver.reader().getInfo(11), written);
    }

    PseudoTerminal gps;
    testsupport::ScopedEnv device { "OV3D_GPS_DEVICE", gps.device() };
    testsupport::ScratchFolder folder;
    std::string trackLog = folder / "track.log";
    mwGpsReceiver receiver { [] { return 12.5; } };
    int written = 0;
};

TEST_F(GpsReceiverTest, EachNewFixIsTakenOnceAndLogged)
{
    ASSERT_TRUE(receiver.open(1, std::u16string(trackLog.begin(), trackLog.end())));
    EXPECT_FALSE(receiver.update()); // nothing received yet
    send({ fix(48 * 60 + 7, 11 * 60 + 31) });
    ASSERT_TRUE(receiver.update());
    EXPECT_EQ(receiver.latitude, 2887000);
    EXPECT_EQ(receiver.longitude, 691000);
    EXPECT_EQ(receiver.altitude, 5454);
    EXPECT_EQ(receiver.heading, 0); // no movement yet
    EXPECT_EQ(receiver.previousLatitude, receiver.latitude);
    // The same sentence again is no new fix: a receiver gone quiet does not
    // keep flying the view.
    EXPECT_FALSE(receiver.update());
    EXPECT_EQ(readFile(trackLog), "12.500000 48.116667 11.516667 0.000000 545.400000\n");
}

TEST_F(GpsReceiverTest, TheHeadingIsTheDirectionOfTravel)
{
    ASSERT_TRUE(receiver.open(1, u""));
    struct Step {
        int latitudeMinutes, longitudeMinutes;
        int heading;
    } steps[] = {
        { 0, 600, 0 }, // first fix
        { 60, 600, 0 }, // north
        { 60, 660, 8999 }, // east, a degree north of the equator: the great circle starts a hair north of east
        { 0, 660, 18000 }, // south
        { 0, 600, 27000 }, // west along the equator
        { 0, 600, 27000 }, // standing still keeps the heading
    };
    for (const Step& step : steps) {
        send({ fix(step.latitudeMinutes, step.longitudeMinutes) });
        ASSERT_TRUE(receiver.update()) << step.latitudeMinutes << "," << step.longitudeMinutes;
        EXPECT_EQ(receiver.latitude, step.latitudeMinutes * 1000);
        EXPECT_EQ(receiver.heading, step.heading) << step.latitudeMinutes << "," << step.longitudeMinutes;
    }
}

TEST_F(GpsReceiverTest, ASentenceWithoutAFixMovesNothing)
{
    ASSERT_TRUE(receiver.open(1, u""));
    send({ fix(30 * 60, 20 * 60) });
    ASSERT_TRUE(receiver.update());
    // No fix: empty position fields, then stale ones with quality 0.
    for (const std::string& line :
        { std::string("$GPGGA,123520,,,,,0,00,,,M,,M,,*66"), fix(0, 0, "0"), fix(5, 5, ""), fix(5, 5, "x") }) {
        send({ line });
        EXPECT_FALSE(receiver.update()) << line;
        EXPECT_EQ(receiver.latitude, 30 * kDegree) << line;
        EXPECT_EQ(receiver.longitude, 20 * kDegree) << line;
    }
    // A fix whose position does not read is no fix either.
    send({ "$GPGGA,123521,4875.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47" });
    EXPECT_FALSE(receiver.update());
    EXPECT_EQ(receiver.latitude, 30 * kDegree);
    send({ fix(31 * 60, 20 * 60) });
    EXPECT_TRUE(receiver.update());
    EXPECT_EQ(receiver.latitude, 31 * kDegree);
}

TEST_F(GpsReceiverTest, NoiseAndAnOverlongLineAreSkippedAndTrackingGoesOn)
{
    ASSERT_TRUE(receiver.open(1, u""));
    send({ fix(10 * 60, 10 * 60) });
    ASSERT_TRUE(receiver.update());
    send({ std::string(300, '#') + fix(70 * 60, 70 * 60), std::string("\x01\xfe$GP,,*,\x7f", 10) });
    EXPECT_FALSE(receiver.update()); // the fix at the end of the long line is not taken
    EXPECT_EQ(receiver.latitude, 10 * kDegree);
    EXPECT_EQ(receiver.reader().getInfo(17), 1);
    send({ fix(11 * 60, 10 * 60) });
    ASSERT_TRUE(receiver.update());
    EXPECT_EQ(receiver.latitude, 11 * kDegree);
}

TEST_F(GpsReceiverTest, NoReceiverLeavesItInactiveWithTheTrackLogOpen)
{
    testsupport::ScopedEnv missing("OV3D_GPS_DEVICE", "/nonexistent/gps");
    EXPECT_FALSE(receiver.open(1, std::u16string(trackLog.begin(), trackLog.end())));
    EXPECT_FALSE(receiver.active);
    EXPECT_FALSE(receiver.update());
    // The track log line of a fix at 48 deg 7.038 N, 11 deg 31 E, heading 90, 545.4 m.
    receiver.latitude = 2887038;
    receiver.longitude = 691000;
    receiver.heading = 9000;
    receiver.altitude = 5454;
    receiver.logPosition();
    EXPECT_EQ(readFile(trackLog), "12.500000 48.117300 11.516667 90.000000 545.400000\n");
    EXPECT_FALSE(receiver.open(3, u"")); // only ports 1 and 2
}

TEST(GpsTracking, PollDelayIsNeverUnderATenthOfASecond)
{
    const std::pair<double, uint32_t> cases[] = { { 0.5, 500 }, { 0.1, 100 }, { 2.25, 2250 }, { 0.0999, 100 },
        { 0.001, 100 }, { 0.0, 100 }, { -1.0, 100 }, { -1e30, 100 }, { std::nan(""), 100 },
        { std::numeric_limits<double>::infinity(), 100 }, { 1e12, 86400000 } };
    for (const auto& [seconds, milliseconds] : cases)
        EXPECT_EQ(gpsPollDelayMilliseconds(seconds), milliseconds) << seconds;
}

TEST(GpsTracking, ErrorTexts)
{
    const std::pair<int, std::u16string_view> cases[] = { { -103, u"Port access is denied" },
        { -501, u"Port is already open" }, { -507, u"Bad digit found" }, { -508, u"No data is available" },
        { -603, u"Not attached" }, { -1, u"Undefined error" }, { 0, u"Undefined error" } };
    for (const auto& [code, text] : cases)
        EXPECT_EQ(gpsErrorText(code), text) << code;
}

} // namespace
