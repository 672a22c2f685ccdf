// Runs guiprobe on data/gui.ini under the X display and probes the strip it
// draws with our skin: a normal, a pressed and a highlighted mode button,
// the zoom slider's knob at its fraction, the half-transparent dial ring,
// and the zoom slider pressed, dragged and released through the GUI pointer
// tracker. A picture that fails a probe is kept as a PNG in the scratch
// folder.
#include <gtest/gtest.h>

#include <png.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kWidth = 800, kHeight = 600;
// The strip's middle row: the GUI root's origin, 50 pixels above the bottom.
constexpr int kStripRow = 550;
// Columns of data/gui.ini's controls (the GUI x plus 400).
constexpr int kTrackModeColumn = 34, kPointModeColumn = 70, kFlyModeColumn = 106;
constexpr int kZoomColumn = 180, kTiltColumn = 204;
constexpr int kDialCentreColumn = 340;
constexpr int kBackground[3] = { 40, 48, 64 };
// Skin colours of the mode buttons (data/gui-skin.txt): normal 2f6db0, pressed
// 0.55 of it, highlighted 45% of the way to white.
constexpr int kNormal[3] = { 47, 109, 176 };
constexpr int kPressed[3] = { 26, 60, 97 };
constexpr int kHighlighted[3] = { 140, 175, 212 };
constexpr int kTolerance = 12;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGB, top row first
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

bool readPpm(const std::string& path, Picture& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int maximum = 0;
    in >> magic >> out.width >> out.height >> maximum;
    in.get();
    if (magic != "P6" || maximum != 255 || out.width != kWidth || out.height != kHeight)
        return false;
    out.pixels.resize(size_t(out.width) * out.height * 3);
    in.read(reinterpret_cast<char*>(out.pixels.data()), std::streamsize(out.pixels.size()));
    return bool(in);
}

void keepAsPng(const Picture& picture, const std::string& name)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    const std::string path = (std::filesystem::current_path() / name).string();
    if (png_image_write_to_file(&image, path.c_str(), 0, picture.pixels.data(), 0, nullptr))
        std::fprintf(stderr, "picture kept in %s\n", path.c_str());
}

// Runs guiprobe with the arguments; its exit status, standard output in out.
int runProbe(const std::vector<std::string>& arguments, std::string& out)
{
    const std::filesystem::path log = std::filesystem::current_path() / ("guiprobe-" + std::to_string(getpid()));
    std::vector<std::string> words = { GUIPROBE, "--resources", OV3D_RESOURCES };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    out = text.str();
    std::filesystem::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

::testing::AssertionResult near(const Picture& picture, int x, int y, const int (&expected)[3], int tolerance)
{
    const uint8_t* p = picture.at(x, y);
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(p[c]) - expected[c]) > tolerance)
            return ::testing::AssertionFailure()
                << "pixel (" << x << ", " << y << ") is (" << int(p[0]) << ", " << int(p[1]) << ", " << int(p[2])
                << "), not near (" << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
    }
    return ::testing::AssertionSuccess();
}

int brightness(const Picture& picture, int x, int y)
{
    const uint8_t* p = picture.at(x, y);
    return (p[0] + p[1] + p[2]) / 3;
}

class GuiProbeCheck : public ::testing::Test {
protected:
    // Runs the probe with the actions and reads its picture.
    void probe(const std::vector<std::string>& actions, const std::string& name)
    {
        output = (std::filesystem::current_path() / (name + ".ppm")).string();
        std::vector<std::string> arguments = actions;
        arguments.push_back(OV3D_SOURCE_DIR "/data/gui.ini");
        arguments.push_back(output);
        ASSERT_EQ(runProbe(arguments, log), 0) << log;
        ASSERT_TRUE(readPpm(output, picture));
        std::filesystem::remove(output);
        pictureName = name + ".png";
    }
    void TearDown() override
    {
        if (HasFailure() && !picture.pixels.empty())
            keepAsPng(picture, pictureName);
    }

    std::string output, log, pictureName;
    Picture picture;
};

TEST_F(GuiProbeCheck, NormalHighlightedAndPressedRowsOfTheSkin)
{
    // The pointer rests on the first mode button; the third is pressed and held.
    probe({ "--hover", std::to_string(kTrackModeColumn), std::to_string(kStripRow), "--press",
              std::to_string(kFlyModeColumn), std::to_string(kStripRow) },
        "rows-pressed");
    EXPECT_TRUE(near(picture, kPointModeColumn, kStripRow, kNormal, kTolerance));
    EXPECT_TRUE(near(picture, kFlyModeColumn, kStripRow, kPressed, kTolerance));
    EXPECT_TRUE(near(picture, kTrackModeColumn, kStripRow, kNormal, kTolerance)); // left when the press came

    probe({ "--hover", std::to_string(kTrackModeColumn), std::to_string(kStripRow) }, "rows-hover");
    EXPECT_TRUE(near(picture, kTrackModeColumn, kStripRow, kHighlighted, kTolerance));
    EXPECT_TRUE(near(picture, kFlyModeColumn, kStripRow, kNormal, kTolerance));
    // Above the strip the view is untouched.
    EXPECT_TRUE(near(picture, 400, 100, kBackground, 2));
}

TEST_F(GuiProbeCheck, SliderKnobAtItsFractionAndTheDialRing)
{
    // dzoom 0.5 of -1..1 is 0.75 of the range; ACTIVE counts from the top,
    // so the knob sits at 0.25: (0.25 x 1.6 - 0.8) x 40 = 16 pixels down.
    probe({ "--set", "gui.dzoom=0.5" }, "knob");
    EXPECT_GT(brightness(picture, kZoomColumn, kStripRow + 16), 180);
    EXPECT_LT(brightness(picture, kZoomColumn, kStripRow), 120);
    EXPECT_LT(brightness(picture, kZoomColumn, kStripRow - 16), 120);
    // datt 0: the tilt knob in the middle.
    EXPECT_GT(brightness(picture, kTiltColumn, kStripRow), 180);
    // The ring between radius 25 and 42, white at half alpha over the background.
    const int ring[3] = { (255 + kBackground[0]) / 2, (255 + kBackground[1]) / 2, (255 + kBackground[2]) / 2 };
    EXPECT_TRUE(near(picture, kDialCentreColumn + 34, kStripRow, ring, 8));
    EXPECT_TRUE(near(picture, kDialCentreColumn - 34, kStripRow, ring, 8));
    EXPECT_TRUE(near(picture, kDialCentreColumn, kStripRow - 48, kBackground, 2));
}

TEST_F(GuiProbeCheck, ZoomSliderPressedAndDraggedThroughTheTracker)
{
    const std::string column = std::to_string(kZoomColumn);
    probe({ "--press", column, std::to_string(kStripRow), "--drag", column, std::to_string(kStripRow - 20), "--drag",
              column, std::to_string(kStripRow + 30), "--release" },
        "zoom-drag");
    // The track is 80 pixels high; ACTIVE counts from its top. The middle is
    // (0.5 - 0.1) x 1.3 of the range, 20 pixels up (0.25 - 0.1) x 1.3, and
    // 30 pixels down 0.875 of the track, past the dead band: the maximum.
    std::istringstream lines(log);
    std::vector<std::pair<std::string, double>> steps;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string action, word;
        double value = 0;
        if (words >> action >> word >> value && word == "dzoom")
            steps.emplace_back(action, value);
    }
    ASSERT_EQ(steps.size(), 4u) << log;
    EXPECT_EQ(steps[0].first, "press");
    EXPECT_NEAR(steps[0].second, -1 + 2 * 0.4 * 1.3, 1e-6);
    EXPECT_NEAR(steps[1].second, -1 + 2 * 0.15 * 1.3, 1e-6);
    EXPECT_NEAR(steps[2].second, 1.0, 1e-6);
    EXPECT_EQ(steps[3].first, "release");
    EXPECT_EQ(steps[3].second, 0.0);
}

} // namespace
