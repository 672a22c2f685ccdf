// Runs overlaydemo on the X display and probes the frame: a picture of four
// coloured quarters lands on its bounds the right way up and round (the
// texture matrix maps the bounds onto the picture, the picture's first row
// being its bottom), at the opacity asked for, with the grid's background
// untouched outside. And the descriptor it saves, in any locale.
#include "common/dbase/overlays/TestPictures.h"

#include <gtest/gtest.h>

#include <png.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Starts overlaydemo as a child process and judges it by its exit status and the files it leaves.
// The fixture gives each test an empty folder, and runDemo() collects the child's output for the
// failure message. For pictures, readPng() loads the saved frame, Frame::at() finds the pixel for
// a longitude and latitude, and near() compares it with the expected colour. The descriptor test
// compares the saved file byte for byte and also checks how bad bounds are refused.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace testpictures;

// The size expected of the demo's frame. At 2:1 a pixel spans the same angle both ways, 360/512 =
// 180/256, about 0.7 degrees.
constexpr int kWidth = 512, kHeight = 256;
constexpr int kBackground[3] = { 40, 48, 64 };

struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // top row first
    // The pixel at a longitude and latitude of the demo's plane.
    const uint8_t* at(double longitude, double latitude) const
    {
        // Longitude -45, latitude 22 in a 512 by 256 frame gives x = 192 and y = 96. Longitude has
        // to stay below 180 and latitude above -90, or the index falls outside the row or the
        // picture.
        const int x = int((longitude + 180) / 360 * width), y = int((90 - latitude) / 180 * height);
        return &rgb[(size_t(y) * width + x) * 3];
    }
};

bool readPng(const fs::path& path, Frame& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Asks libpng to convert to three bytes a pixel whatever the file stores. It has to be set
    // before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

// Runs overlaydemo with the arguments and extra environment entries; its
// exit status, with what it printed in output.
int runDemo(const std::vector<std::string>& arguments, std::string& output, const std::vector<std::string>& extra = {})
{
    // The process id keeps test processes running side by side from sharing a log; within one
    // process the runs follow each other, as waitpid blocks.
    const fs::path log = fs::temp_directory_path() / ("overlaydemo-" + std::to_string(getpid()));
    std::vector<std::string> words = { OVERLAYDEMO };
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The extra entries go ahead of the inherited ones so that a lookup from the front finds them
    // first, as with "DISPLAY=" over the caller's DISPLAY.
    std::vector<std::string> environment(extra);
    for (char** e = environ; *e; ++e)
        environment.emplace_back(*e);
    // These hold pointers into the strings of words and environment, so neither of those may
    // change from here until the spawn. Both arrays need a closing null.
    std::vector<char*> argv, envp;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Sends standard error to the log opened just before, so the order of these two actions
    // matters.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t child = 0;
    // Stays -1 if posix_spawn reports an error. That value does not count as a normal exit, so the
    // function returns -1, as it does for a child killed by a signal.
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    output = readFile(log);
    fs::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class OverlayDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::path(OV3D_BINARY_DIR) / "overlaydemo-check"
            / testing::UnitTest::GetInstance()->current_test_info()->name();
        // Removes what an earlier run left, so that an old file cannot satisfy a check. The folder
        // is named after the test, so tests do not share one, and it remains afterwards.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    fs::path folder;
};

::testing::AssertionResult near(const uint8_t* pixel, const int expected[3], int tolerance = 12)
{
    // Each channel is judged separately: with the default tolerance, 243 passes for 255 and 242
    // does not.
    for (int i = 0; i < 3; ++i)
        if (std::abs(pixel[i] - expected[i]) > tolerance)
            return ::testing::AssertionFailure()
                << "(" << int(pixel[0]) << ", " << int(pixel[1]) << ", " << int(pixel[2]) << ") against ("
                << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    return ::testing::AssertionSuccess();
}

TEST_F(OverlayDemo, ThePictureCoversItsBoundsTheRightWayUp)
{
    // North-west red, north-east green, south-west blue, south-east white.
    const Painter quarters = [](uint32_t x, uint32_t y) {
        // The 64 by 32 picture is split at its middle, with y counted from the north. Four
        // different colours make a flip or a turn show up as a wrong colour.
        const bool east = x >= 32, south = y >= 16;
        return south ? (east ? Rgba { 255, 255, 255, 255 } : Rgba { 0, 0, 255, 255 })
                     : (east ? Rgba { 0, 255, 0, 255 } : Rgba { 255, 0, 0, 255 });
    };
    const fs::path picture = folder / "quarters.png";
    writeFile(picture, pngBytes(64, 32, 3, quarters));
    struct Case {
        const char* transparency;
        double opacity;
    };
    for (const Case& c : { Case { "1", 1.0 }, Case { "0.5", 0.5 } }) {
        SCOPED_TRACE(c.transparency);
        // One file per transparency, so the second pass cannot read the first one's frame.
        const fs::path out = folder / (std::string("frame-") + c.transparency + ".png");
        std::string output;
        // The bounds are given as north, south, east, west.
        ASSERT_EQ(runDemo({ picture.string(), "--out", out.string(), "--bounds", "45,-45,90,-90", "--transparency",
                              c.transparency },
                      output),
            0)
            << output;
        Frame frame;
        ASSERT_TRUE(readPng(out, frame));
        ASSERT_EQ(frame.width, kWidth);
        ASSERT_EQ(frame.height, kHeight);
        auto blend = [&](int r, int g, int b, int expected[3]) {
            const int colour[3] = { r, g, b };
            // Mixes the colour with the background by opacity; the 0.5 rounds to nearest. Red at
            // half opacity gives (148, 24, 32), and at full opacity the background drops out.
            for (int i = 0; i < 3; ++i)
                expected[i] = int(c.opacity * colour[i] + (1 - c.opacity) * kBackground[i] + 0.5);
        };
        struct Probe {
            double longitude, latitude;
            int r, g, b;
        };
        const Probe probes[] = {
            { -45, 22, 255, 0, 0 }, { 45, 22, 0, 255, 0 }, { -45, -22, 0, 0, 255 }, { 45, -22, 255, 255, 255 },
            { -80, 40, 255, 0, 0 }, { 80, -40, 255, 255, 255 }, // near the corners, inside
        };
        for (const Probe& p : probes) {
            int expected[3];
            blend(p.r, p.g, p.b, expected);
            EXPECT_TRUE(near(frame.at(p.longitude, p.latitude), expected)) << p.longitude << ", " << p.latitude;
        }
        // Outside the bounds, off the grid lines: the background alone.
        for (auto [longitude, latitude] : { std::pair { -135.0, 15.0 }, std::pair { 135.0, -15.0 },
                 std::pair { 15.0, 70.0 }, std::pair { -15.0, -70.0 }, std::pair { 100.0, 15.0 },
                 std::pair { -100.0, -15.0 }, std::pair { 15.0, 52.0 } })
            EXPECT_TRUE(near(frame.at(longitude, latitude), kBackground, 2)) << longitude << ", " << latitude;
    }
}

TEST_F(OverlayDemo, SavesTheDescriptorInTheCLocale)
{
    // The comparison is exact, including the CRLF line ends, ten decimals for the bounds and three
    // for the transparency.
    const std::string expected = "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n"
                                 "<North> 10.5000000000 </North>\r\n<South> -10.2500000000 </South>\r\n"
                                 "<East> 20.0000000000 </East>\r\n<West> -20.1250000000 </West>\r\n"
                                 "<Transparency> 0.600 </Transparency>\r\n<URL> NONE </URL>\r\n</Overlay>\r\n"
                                 "</OverlaySet>\r\n</Quorvex>\r\n";
    // German writes decimals with a comma, so number formatting that followed the locale would
    // turn 10.5 into 10,5000000000 and fail the comparison.
    for (const char* locale : { "LC_ALL=C", "LC_ALL=de_DE.UTF-8" }) {
        SCOPED_TRACE(locale);
        const fs::path saved = folder / "saved.mwa";
        std::string output;
        // The empty DISPLAY checks that saving works without an X display.
        ASSERT_EQ(runDemo({ "picture.jpg", "--bounds", "10.5,-10.25,20,-20.125", "--transparency", "0.6", "--save",
                              saved.string() },
                      output, { locale, "DISPLAY=" }),
            0)
            << output;
        EXPECT_EQ(readFile(saved), expected);
    }
    std::string output;
    // North equal to south encloses no area: the demo must exit with 1 and leave no file behind.
    EXPECT_EQ(
        runDemo({ "picture.jpg", "--bounds", "10,10,20,-20", "--save", (folder / "empty.mwa").string() }, output), 1);
    EXPECT_FALSE(fs::exists(folder / "empty.mwa"));
    // Bounds that are not numbers, or a save without bounds, count as bad arguments and exit with
    // 2.
    EXPECT_EQ(runDemo({ "picture.jpg", "--bounds", "10,a,20,-20", "--save", (folder / "x.mwa").string() }, output), 2);
    EXPECT_EQ(runDemo({ "picture.jpg", "--save", (folder / "x.mwa").string() }, output), 2);
}

} // namespace
