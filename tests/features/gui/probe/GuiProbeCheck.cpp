// Runs guiprobe on data/gui.ini under the X display and probes the controls
// it draws with our skin as the program lays them out: a normal, a pressed
// and a highlighted mode button, the zoom slider's knob at its fraction, the
// turning ring round on the screen, and the zoom slider pressed, dragged and
// released through the input handler and the GUI pointer tracker. A picture that fails a probe is kept as a PNG in the
// scratch folder.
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
// Pixels of data/gui.ini's cluster in the top-right corner of an 800 x 500
// view (the GUI x plus 400; rows from the top: 550 less the GUI y).
constexpr int kModeRow = 332; // the navigation modes under the zoom
constexpr int kTrackModeColumn = 720, kPointModeColumn = 744, kFlyModeColumn = 768;
constexpr int kZoomColumn = 756, kTiltColumn = 728, kSliderRow = 242;
constexpr int kRingColumn = 744, kRingRow = 56;
constexpr int kBackground[3] = { 40, 48, 64 };
// A button's glass off its sign, at (6, 6) from its centre: dark in the
// normal look, darker pressed; its rim at 9 pixels, light under the pointer
// and blue pressed (data/gui-art).
constexpr int kFace[3] = { 27, 34, 46 };
constexpr int kPressedFace[3] = { 15, 20, 30 };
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

TEST_F(GuiProbeCheck, NormalHighlightedAndPressedLooksOfTheSkin)
{
    const std::string row = std::to_string(kModeRow);
    // The pointer rests on the first mode button; the third is pressed and held.
    probe({ "--hover", std::to_string(kTrackModeColumn), row, "--press", std::to_string(kFlyModeColumn), row },
        "looks-pressed");
    EXPECT_TRUE(near(picture, kPointModeColumn + 6, kModeRow + 6, kFace, kTolerance));
    EXPECT_TRUE(near(picture, kTrackModeColumn + 6, kModeRow + 6, kFace, kTolerance)); // left when the press came
    EXPECT_TRUE(near(picture, kFlyModeColumn + 6, kModeRow + 6, kPressedFace, kTolerance));
    const uint8_t* pressedRim = picture.at(kFlyModeColumn + 9, kModeRow);
    EXPECT_GT(pressedRim[2], pressedRim[0] + 30); // blue
    const int normalRim = brightness(picture, kPointModeColumn + 9, kModeRow);

    probe({ "--hover", std::to_string(kTrackModeColumn), row }, "looks-hover");
    EXPECT_GT(brightness(picture, kTrackModeColumn + 9, kModeRow), normalRim + 15);
    EXPECT_GT(brightness(picture, kTrackModeColumn + 6, kModeRow + 6),
        brightness(picture, kPointModeColumn + 6, kModeRow + 6));
    EXPECT_TRUE(near(picture, kFlyModeColumn + 6, kModeRow + 6, kFace, kTolerance));
    // Outside the cluster the view is untouched.
    EXPECT_TRUE(near(picture, 400, 100, kBackground, 2));
}

TEST_F(GuiProbeCheck, SliderKnobAtItsFractionAndARoundRing)
{
    // dzoom 0.5 of -1..1 is 0.75 of the range, counted from the bottom:
    // (0.75 x 1.6 - 0.8) x 40 = 16 pixels up.
    probe({ "--set", "gui.dzoom=0.5" }, "knob");
    EXPECT_GT(brightness(picture, kZoomColumn, kSliderRow - 16), 180);
    EXPECT_LT(brightness(picture, kZoomColumn, kSliderRow), 120);
    EXPECT_LT(brightness(picture, kZoomColumn, kSliderRow + 16), 120);
    // datt 0: the tilt knob in the middle.
    EXPECT_GT(brightness(picture, kTiltColumn, kSliderRow), 180);
    // The ring is round on the screen, whatever the strip's aspect ratio:
    // its band looks the same on both diagonals, and the background starts
    // at the same radius across and down.
    const uint8_t* band = picture.at(kRingColumn + 22, kRingRow + 22);
    const int bandColour[3] = { band[0], band[1], band[2] };
    for (auto [dx, dy] : { std::pair { -22, 22 }, std::pair { 22, -22 }, std::pair { -22, -22 } })
        EXPECT_TRUE(near(picture, kRingColumn + dx, kRingRow + dy, bandColour, 6));
    EXPECT_FALSE(near(picture, kRingColumn + 22, kRingRow + 22, kBackground, 6));
    for (auto [dx, dy] : { std::pair { 44, 0 }, std::pair { -44, 0 }, std::pair { 0, 44 } })
        EXPECT_TRUE(near(picture, kRingColumn + dx, kRingRow + dy, kBackground, 2));
}

TEST_F(GuiProbeCheck, ZoomSliderPressedAndDraggedThroughTheTracker)
{
    const std::string column = std::to_string(kZoomColumn);
    probe({ "--press", column, std::to_string(kSliderRow), "--drag", column, std::to_string(kSliderRow - 20), "--drag",
              column, std::to_string(kSliderRow + 30), "--release" },
        "zoom-drag");
    // The track is 80 pixels high, counted from its bottom. The middle is
    // (0.5 - 0.1) x 1.3 of the range, 20 pixels up (0.75 - 0.1) x 1.3, and
    // 30 pixels down (0.125 - 0.1) x 1.3, just past the dead band.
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
    EXPECT_NEAR(steps[1].second, -1 + 2 * 0.65 * 1.3, 1e-6);
    EXPECT_NEAR(steps[2].second, -1 + 2 * 0.025 * 1.3, 1e-6);
    EXPECT_EQ(steps[3].first, "release");
    EXPECT_EQ(steps[3].second, 0.0);
}

} // namespace
