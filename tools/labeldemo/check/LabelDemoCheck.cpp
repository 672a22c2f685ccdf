// Runs labeldemo on the X display and probes what it draws: white glyph
// bodies inside dark halos over an untouched background, copyright lines 15
// pixels apart, a glyph page with glyphs in it, the metrics listing, and the
// failures.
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

// Set while the globals are initialised, before any test runs, so each child started by runDemo
// inherits it. SetUp checks the result.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr int kWidth = 512, kHeight = 384;
// Has to match the clear colour in labeldemo's run, or every background test here fails.
constexpr int kBackground[3] = { 64, 80, 112 };

struct Picture {
    int width = 0, height = 0, channels = 0;
    std::vector<uint8_t> pixels; // top row first
    // In a 512-pixel-wide RGB picture (1, 2) starts at byte (2 * 512 + 1) * 3 = 3075. The
    // coordinates aren't checked; callers keep them inside the picture.
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

bool readPng(const std::string& path, Picture& out)
{
    // libpng's simplified reader wants a zeroed structure with the version set before the first
    // call.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.channels = 3;
    // The buffer can be sized only now, since the size follows from the header and the chosen
    // format. In a fresh Picture the new bytes are zero, so a file with alpha is composited onto
    // black.
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// Runs labeldemo with the arguments; its exit status, and its output in out.
int runDemo(const std::vector<std::string>& arguments, std::string* out = nullptr, bool withDisplay = true)
{
    // The process id keeps test programs running side by side from sharing a log.
    const std::filesystem::path log
        = std::filesystem::temp_directory_path() / ("labeldemo-" + std::to_string(getpid()));
    std::vector<std::string> words = { LABELDEMO };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not change until the child has
    // been spawned.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // rfind with position 0 is a prefix test. Any inherited GALLIUM_DRIVER is dropped so that the
    // entry added below is the only one; DISPLAY goes only when the caller wants the child to have
    // no display.
    for (char** e = environ; *e; ++e)
        if ((withDisplay || std::string(*e).rfind("DISPLAY=", 0) != 0)
            && std::string(*e).rfind("GALLIUM_DRIVER=", 0) != 0)
            environment.emplace_back(*e);
    // Mesa's software rasteriser without its LLVM back end, as for
    // globe_snapshot's tests: llvmpipe's JIT and the font libraries in one
    // process leave LeakSanitizer's thread walk at exit reading a wrong
    // thread-local address (GCC 12, glibc 2.36). The pictures are the same.
    environment.emplace_back("GALLIUM_DRIVER=softpipe");
    // Taken only once environment is complete, because adding an entry could move the strings
    // already in it.
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the log; the child's error messages stay on the test's own
    // stderr.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0)
        waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (out) {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        *out = text.str();
    }
    std::filesystem::remove(log);
    // A child that could not be started leaves status at -1, which does not read as a normal exit,
    // so it gives -1 just as a death by signal does. No test expects that value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LabelDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kTestFonts);
        folder = std::filesystem::path(OV3D_BINARY_DIR) / "labeldemo-check"
            / testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run left, so an old picture can't pass for a new one.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    std::filesystem::path folder;
};

bool isBackground(const uint8_t* p)
{
    // One step of tolerance a channel allows for rounding between the float clear colour and the
    // stored bytes.
    return std::abs(p[0] - kBackground[0]) <= 1 && std::abs(p[1] - kBackground[1]) <= 1
        && std::abs(p[2] - kBackground[2]) <= 1;
}
bool isWhite(const uint8_t* p)
{
    return p[0] >= 220 && p[1] >= 220 && p[2] >= 220;
}
bool isDark(const uint8_t* p)
{
    return p[0] <= 40 && p[1] <= 40 && p[2] <= 40;
}

TEST_F(LabelDemo, DrawsWhiteBodiesInDarkHalosAndLinesFifteenPixelsApart)
{
    const std::string out = (folder / "frame.png").string();
    ASSERT_EQ(runDemo({ "--out", out }), 0)
        << "no picture on display " << (getenv("DISPLAY") ? getenv("DISPLAY") : "(none)");
    Picture picture;
    ASSERT_TRUE(readPng(out, picture));
    ASSERT_EQ(picture.width, kWidth);
    ASSERT_EQ(picture.height, kHeight);
    // The background away from every label is untouched.
    for (auto [x, y] :
        { std::pair { 2, 2 }, { kWidth - 3, 2 }, { 2, kHeight - 3 }, { kWidth - 3, kHeight - 3 }, { 256, 200 } })
        EXPECT_TRUE(isBackground(picture.at(x, y))) << x << "," << y;
    // No white body pixel touches the background: a halo lies between.
    int white = 0, touching = 0, dark = 0;
    // The outermost pixels are left out so that the 3 x 3 neighbourhood read below stays inside
    // the picture.
    for (int y = 1; y + 1 < kHeight; ++y)
        for (int x = 1; x + 1 < kWidth; ++x) {
            dark += isDark(picture.at(x, y));
            if (!isWhite(picture.at(x, y)))
                continue;
            ++white;
            bool touches = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    touches = touches || isBackground(picture.at(x + dx, y + dy));
            touching += touches;
        }
    EXPECT_GT(white, 1000);
    EXPECT_EQ(touching, 0);
    EXPECT_GT(dark, white / 2);
    // The copyright lines: groups of rows with white pixels in the lower part.
    std::vector<int> tops;
    // Records the first row of each run of rows holding white. With white in rows 300 to 309 and
    // 315 to 324, tops gets 300 and 315. The scan starts at row 384 / 2 + 20 = 212.
    bool inLine = false;
    for (int y = kHeight / 2 + 20; y < kHeight; ++y) {
        bool any = false;
        for (int x = 0; x < kWidth && !any; ++x)
            any = isWhite(picture.at(x, y));
        if (any && !inLine)
            tops.push_back(y);
        inLine = any;
    }
    // Exactly four runs: two lines whose ink touched would merge into one, and a gap inside a line
    // would split it.
    ASSERT_EQ(tops.size(), 4u) << testing::PrintToString(tops);
    for (size_t i = 1; i < tops.size(); ++i)
        EXPECT_NEAR(tops[i] - tops[i - 1], 15, 1) << testing::PrintToString(tops);
    // The picture is deleted only when all checks passed, so a failure can be looked at.
    if (HasFailure())
        std::printf("picture kept in %s\n", out.c_str());
    else
        std::filesystem::remove(out);
}

TEST_F(LabelDemo, DumpsTheGlyphPage)
{
    const std::string page = (folder / "page.png").string();
    ASSERT_EQ(runDemo({ "--page", page }), 0);
    Picture picture;
    ASSERT_TRUE(readPng(page, picture));
    EXPECT_EQ(picture.width, 1024);
    EXPECT_EQ(picture.height, 1024);
    int lit = 0;
    // Counts bytes, not pixels: readPng gives three channels, so one bright grey pixel adds 3.
    for (uint8_t value : picture.pixels)
        lit += value > 200;
    EXPECT_GT(lit, 1000);
}

TEST_F(LabelDemo, ListsMetricsAndFails)
{
    std::string text;
    // The bytes e6 97 a5 are U+65E5 in UTF-8, so the text holds three characters, the space among
    // them, and gives three lines. It runs without a display, which this mode must not need.
    ASSERT_EQ(runDemo({ "--metrics", "A \xe6\x97\xa5" }, &text, false), 0);
    std::istringstream lines(text);
    std::string line;
    std::vector<std::string> all;
    while (std::getline(lines, line))
        all.push_back(line);
    ASSERT_EQ(all.size(), 3u) << text;
    EXPECT_EQ(all[0].rfind("U+0041 A ", 0), 0u) << all[0];
    EXPECT_NE(all[0].find("DejaVuSans.ttf A'="), std::string::npos) << all[0];
    EXPECT_NE(all[1].find("B'=8 "), std::string::npos) << all[1];
    // The third character has to come from a different face file than the letter A.
    EXPECT_NE(all[2].find("ipag"), std::string::npos) << all[2];

    EXPECT_EQ(runDemo({}), 2);
    EXPECT_EQ(runDemo({ "--bad", "x" }), 2);
    // Without a display the demo must fail with 1 and leave no file behind.
    EXPECT_EQ(runDemo({ "--out", (folder / "none.png").string() }, nullptr, false), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "none.png"));
    // Here the frame can be drawn, but the folder for the file does not exist, so the writing
    // fails.
    EXPECT_EQ(runDemo({ "--out", (folder / "missing" / "frame.png").string() }), 1);
}

} // namespace
