// A GPS receiver as a user attaches one: the program started with tracking on
// and a track log, its serial device a pseudo-terminal the test writes NMEA
// lines into. Northward fixes fly the view there, facing the direction of
// travel, and each fix gets its line in the track log; noise, an over-long
// line and a sentence without a fix move nothing, and tracking goes on.
#include "ProgramHarness.h"
#include "platform/serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace programrun;

// A GGA fix at a latitude north and a longitude west, in thousandths of a minute.
std::string fix(int latitude, int longitude)
{
    char line[160];
    std::snprintf(line, sizeof line, "$GPGGA,123519,%02d%02d.%03d,N,%03d%02d.%03d,W,1,08,0.9,12.0,M,46.9,M,,*47\r\n",
        latitude / 60000, latitude / 1000 % 60, latitude % 1000, longitude / 60000, longitude / 1000 % 60,
        longitude % 1000);
    return line;
}

struct TrackPoint {
    double seconds, latitude, longitude, heading, altitude;
};

std::vector<TrackPoint> track(const fs::path& path)
{
    std::vector<TrackPoint> points;
    std::istringstream lines(readText(path));
    for (std::string line; std::getline(lines, line);) {
        TrackPoint p {};
        if (std::sscanf(
                line.c_str(), "%lf %lf %lf %lf %lf", &p.seconds, &p.latitude, &p.longitude, &p.heading, &p.altitude)
            == 5)
            points.push_back(p);
    }
    return points;
}

// Pixels of two frames of one size that differ by more than 48 in a channel
// (the rasteriser's rounding stays far below).
size_t changedPixels(const Picture& a, const Picture& b)
{
    size_t changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int worst = 0;
        for (size_t c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])));
        changed += worst > 48;
    }
    return changed;
}

class GpsRun : public ProgramRun {
protected:
    bool waitForTrack(Program& program, size_t points)
    {
        return waitUntil(top, [&] { return track(trackLog).size() >= points || !program.running(); })
            && track(trackLog).size() == points;
    }

    fs::path trackLog = top / "track.log";
};

TEST_F(GpsRun, NorthwardFixesFlyTheViewNorthAndFillTheTrackLog)
{
    PseudoTerminal gps;
    ASSERT_TRUE(gps.ok()) << "openpty failed";
    Program program(top, { "-gps.enable", "1", "-gps.filename", trackLog.string(), "-gps.enableHeading", "1" },
        { { "OV3D_GPS_DEVICE", gps.device() } });
    ASSERT_TRUE(program.started());
    const Picture before = stillFrame(program);

    constexpr int kDegree = 60000;
    const int longitude = 157 * kDegree;
    ASSERT_TRUE(gps.write(fix(20 * kDegree, longitude)));
    ASSERT_TRUE(waitForTrack(program, 1)) << readText(trackLog) << program.errors();
    // Noise, and an over-long line ending in a fix far away: skipped.
    ASSERT_TRUE(gps.write("\x01\x7f$GP,,*\r\n" + std::string(300, '#') + fix(70 * kDegree, longitude)));
    ASSERT_TRUE(gps.write(fix(20 * kDegree + 30000, longitude)));
    ASSERT_TRUE(waitForTrack(program, 2)) << readText(trackLog) << program.errors();
    // A sentence without a fix: seen, and nothing moves.
    ASSERT_TRUE(gps.write("$GPGGA,123520,,,,,0,00,,,M,,M,,*66\r\n"));
    ASSERT_TRUE(waitUntil(top, [&] {
        return program.errors().find("no position (string \"0\")") != std::string::npos || !program.running();
    })) << program.errors();
    EXPECT_EQ(track(trackLog).size(), 2u);
    ASSERT_TRUE(gps.write(fix(21 * kDegree, longitude)));
    ASSERT_TRUE(waitForTrack(program, 3)) << readText(trackLog) << program.errors();

    const Picture after = stillFrame(program);
    ASSERT_EQ(after.width, before.width);
    // The globe's disc (some 10,000 pixels at the start view's height) turns
    // to put the fixes at its centre.
    EXPECT_GT(changedPixels(before, after), 2000u) << "the view did not move";

    const std::vector<TrackPoint> points = track(trackLog);
    ASSERT_EQ(points.size(), 3u);
    const double latitudes[] = { 20.0, 20.5, 21.0 };
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].latitude, latitudes[i], 1e-6) << i;
        EXPECT_NEAR(points[i].longitude, -157.0, 1e-6) << i;
        EXPECT_EQ(points[i].heading, 0.0) << i; // due north, and nothing to go by at the first
        EXPECT_NEAR(points[i].altitude, 12.0, 1e-6) << i;
    }
    EXPECT_LE(points[0].seconds, points[2].seconds);

    program.signal(SIGTERM);
    expectOrderedEnd(program);
    const std::string log = program.log();
    double viewLongitude = NAN, viewLatitude = NAN, level = NAN, heading = NAN, tilt = NAN;
    const size_t at = log.find("the view at exit: ");
    ASSERT_NE(at, std::string::npos) << log;
    ASSERT_EQ(
        std::sscanf(log.c_str() + at, "the view at exit: longitude %lf latitude %lf level %lf heading %lf tilt %lf",
            &viewLongitude, &viewLatitude, &level, &heading, &tilt),
        5);
    EXPECT_NEAR(viewLatitude, 21.0, 0.05);
    EXPECT_NEAR(viewLongitude, -157.0, 0.05);
    // Facing the direction of travel, north; not back where it came from.
    EXPECT_LT(std::min(std::fmod(heading + 360.0, 360.0), 360.0 - std::fmod(heading + 360.0, 360.0)), 1.0) << heading;
}

} // namespace
