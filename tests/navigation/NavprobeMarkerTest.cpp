// navprobe flies to a target and draws the last frame through the OpenGL
// visual context with the published projection and eye-relative matrix: the
// red target cross must sit at the centre of the picture, with the graticule
// around it. Needs an X display with GLX (Xvfb in CI); a missing display fails.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. Handing it to posix_spawn gives the probe this
// process's environment, DISPLAY included.
extern char** environ;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb; // top row first
};

bool readPpm(const std::filesystem::path& path, Picture& picture)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maxValue = 0;
    in >> magic >> picture.width >> picture.height >> maxValue;
    // Exactly one whitespace byte separates the header from the pixels. A formatted skip could
    // also swallow leading pixel bytes that happen to equal a space or newline.
    in.get();
    if (magic != "P6" || maxValue != 255 || picture.width <= 0 || picture.height <= 0)
        return false;
    picture.rgb.resize(size_t(picture.width) * picture.height * 3);
    in.read(reinterpret_cast<char*>(picture.rgb.data()), std::streamsize(picture.rgb.size()));
    // A short read sets failbit, so a truncated picture is reported as false.
    return bool(in);
}

// Returns the child's exit status, or -1 if it cannot be spawned or waited for, or dies from a
// signal. The first argument must be a path, since posix_spawn does not search PATH.
int runProbe(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

TEST(NavprobeMarkerTest, FlightEndsWithTheTargetAtTheCentre)
{
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/navprobe_test.XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern.data());
    struct Case {
        const char* fly;
    };
    for (const Case& c : { Case { "20,30,0.5" }, Case { "-120,-60,2" } }) {
        SCOPED_TRACE(c.fly);
        ASSERT_EQ(runProbe({ NAVPROBE, "--fly", c.fly, "--frames", "200", "--ppm", folder.string() }), 0)
            << "navprobe failed (no X display?)";
        Picture picture;
        ASSERT_TRUE(readPpm(folder / "frame0200.ppm", picture));
        double sumX = 0, sumY = 0;
        int red = 0, grey = 0;
        for (int y = 0; y < picture.height; ++y) {
            for (int x = 0; x < picture.width; ++x) {
                const unsigned char* p = &picture.rgb[(size_t(y) * picture.width + x) * 3];
                if (p[0] > 200 && p[1] < 80 && p[2] < 80) {
                    sumX += x;
                    sumY += y;
                    ++red;
                } else if (p[0] > 100 && p[1] > 100 && p[2] > 100) {
                    ++grey;
                }
            }
        }
        // Stopping here when there is no red also keeps the averages below from dividing by zero.
        ASSERT_GT(red, 20) << "no target cross; picture kept in " << folder;
        EXPECT_GT(grey, 100) << "no graticule";
        // The mean of the red pixel indices is compared with the middle index: a width of 800
        // gives 399.5, within two pixels.
        EXPECT_NEAR(sumX / red, (picture.width - 1) / 2.0, 2.0) << "picture kept in " << folder;
        EXPECT_NEAR(sumY / red, (picture.height - 1) / 2.0, 2.0) << "picture kept in " << folder;
        // Both flights write frame0200.ppm into the same folder, so a passing case clears it and
        // the next cannot read a stale picture. After a failure the files stay for inspection.
        if (!HasFailure()) {
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                std::filesystem::remove(entry.path(), ignored);
        }
    }
    if (!HasFailure())
        std::filesystem::remove_all(folder);
}

} // namespace
