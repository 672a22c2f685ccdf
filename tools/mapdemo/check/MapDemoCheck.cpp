// Runs mapdemo on the X display and probes what it draws: the street colour
// on each road's centre line, glyph bodies along the names (one of them
// flipped), the icons at the sites and the corner the covered label moved
// to; then the inspection modes and the failures.
#include <gtest/gtest.h>

#include <png.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr int kStreetColour[3] = { 0xF0, 0xB8, 0x30 };

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels; // RGB, top row first
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

bool readPng(const std::string& path, Picture& out)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.pixels.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr) != 0;
}

// Runs mapdemo with the arguments; its exit status, and its output in out.
int runDemo(const std::vector<std::string>& arguments, std::string* out = nullptr, bool withDisplay = true)
{
    const std::filesystem::path log = std::filesystem::temp_directory_path() / ("mapdemo-" + std::to_string(getpid()));
    std::vector<std::string> words = { MAPDEMO };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if ((withDisplay || std::string(*e).rfind("DISPLAY=", 0) != 0)
            && std::string(*e).rfind("GALLIUM_DRIVER=", 0) != 0)
            environment.emplace_back(*e);
    // Mesa's software rasteriser without its LLVM back end, as for the other
    // demos' checks: llvmpipe's JIT and the font libraries in one process
    // leave LeakSanitizer's thread walk at exit reading a wrong address.
    environment.emplace_back("GALLIUM_DRIVER=softpipe");
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool near(const uint8_t* p, const int* colour, int tolerance)
{
    return std::abs(p[0] - colour[0]) <= tolerance && std::abs(p[1] - colour[1]) <= tolerance
        && std::abs(p[2] - colour[2]) <= tolerance;
}

bool isWhite(const uint8_t* p)
{
    return p[0] >= 200 && p[1] >= 200 && p[2] >= 200;
}

// The pixels within radius of (x, y) that pass the test.
template <typename Test> int countAround(const Picture& picture, double x, double y, int radius, Test test)
{
    int count = 0;
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = int(std::lround(x)) + dx, py = int(std::lround(y)) + dy;
            if (px >= 0 && py >= 0 && px < picture.width && py < picture.height && test(picture.at(px, py)))
                ++count;
        }
    return count;
}

// The lines mapdemo prints, by their first three words ("street NAME text").
std::map<std::string, std::vector<double>> parse(const std::string& text)
{
    std::map<std::string, std::vector<double>> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Names hold spaces: the keyword after them is the last word of the key.
        for (const char* keyword : { " centre ", " text ", " icon " }) {
            const size_t at = line.find(keyword);
            if (at == std::string::npos)
                continue;
            std::istringstream values(line.substr(at + std::strlen(keyword)));
            std::vector<double> numbers;
            std::string word;
            while (values >> word) {
                if (word == "flipped" || word == "kind")
                    continue;
                numbers.push_back(std::strtod(word.c_str(), nullptr));
                if (line.rfind(" kind ") != std::string::npos && numbers.size() == 3)
                    numbers.back() = double(std::strtoul(word.c_str(), nullptr, 16));
            }
            out[line.substr(0, at + std::strlen(keyword) - 1)] = numbers;
        }
    }
    return out;
}

class MapDemo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kTestFonts);
        folder = std::filesystem::path(OV3D_BINARY_DIR) / "mapdemo-check"
            / testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    std::filesystem::path folder;
};

TEST_F(MapDemo, StreetsNamesSitesAndALine)
{
    const std::string png = (folder / "map.png").string();
    std::string out;
    ASSERT_EQ(runDemo({ "--out", png }, &out), 0) << out;
    Picture picture;
    ASSERT_TRUE(readPng(png, picture)) << "picture in " << png;
    ASSERT_EQ(picture.width, 512);
    ASSERT_EQ(picture.height, 384);
    const auto at = parse(out);

    const struct {
        const char* name;
        bool flipped;
    } streets[] = { { "HARBOUR ROAD", false }, { "MILL LANE", true } };
    for (const auto& s : streets) {
        const std::string street = std::string("street ") + s.name;
        ASSERT_EQ(at.count(street + " centre"), 1u) << out;
        const std::vector<double>& centre = at.at(street + " centre");
        EXPECT_GE(
            countAround(picture, centre[0], centre[1], 1, [](const uint8_t* p) { return near(p, kStreetColour, 24); }),
            8)
            << s.name << " road colour on the centre line; picture in " << png;
        ASSERT_EQ(at.count(street + " text"), 1u) << out;
        const std::vector<double>& text = at.at(street + " text");
        ASSERT_EQ(text.size(), 5u) << out;
        EXPECT_EQ(text[4] != 0, s.flipped) << s.name;
        // Glyph bodies along the name: white texels between its first and last glyph.
        int white = 0;
        for (int k = 0; k <= 20; ++k) {
            const double x = text[0] + (text[2] - text[0]) * k / 20, y = text[1] + (text[3] - text[1]) * k / 20;
            white += countAround(picture, x, y, 3, isWhite);
        }
        EXPECT_GE(white, 40) << s.name << " glyphs along the road; picture in " << png;
        // The name runs along the road: its ends lie far apart on it, and a
        // flipped name starts at the road's far end, the westwards one here.
        EXPECT_GT(std::fabs(text[2] - text[0]), 60) << s.name;
    }
    // Clear of the road and of any name, the ground is untouched.
    EXPECT_EQ(countAround(picture, 20, 20, 3, isWhite), 0);

    const struct {
        const char* name;
        int colour[3];
    } sites[] = { { "Nord", { 0x30, 0xA0, 0xE0 } }, { "Cafe Sud", { 0xF0, 0xA0, 0x20 } } };
    std::vector<double> kinds;
    for (const auto& s : sites) {
        const std::string key = std::string("site ") + s.name + " icon";
        ASSERT_EQ(at.count(key), 1u) << out;
        const std::vector<double>& icon = at.at(key);
        ASSERT_EQ(icon.size(), 3u) << out;
        EXPECT_GE(countAround(picture, icon[0], icon[1], 2, [&](const uint8_t* p) { return near(p, s.colour, 40); }), 4)
            << s.name << " icon; picture in " << png;
        kinds.push_back(icon[2]);
    }
    // The labels of the two close sites cannot both sit above and to the
    // right: one of them moved to another corner, keeping its icon.
    EXPECT_NE(kinds[0], kinds[1]) << out;
    for (double kind : kinds)
        EXPECT_NE(int(kind) & 0x100, 0) << out;
}

TEST_F(MapDemo, PickFindsSitesOnScreenAndStreetsByTheirLine)
{
    const struct {
        const char* at;
        const char* answer;
    } cases[] = {
        { "-0.25,0.1", "mwSite \"Nord\"" },
        { "-0.2,-0.04", "mwSite \"Cafe Sud\"" },
        { "0.3,-0.338", "mwStreet \"HARBOUR ROAD\"" }, // a point of its centre line
        { "0.6,0.8", "nothing" },
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(runDemo({ "--pick", c.at }, &out, false), 0) << c.at;
        EXPECT_NE(out.find(c.answer), std::string::npos) << c.at << ": " << out;
    }
}

TEST_F(MapDemo, RibbonListsTwoVerticesAPointAndFourMoreAtASharpCorner)
{
    const struct {
        const char* points;
        size_t lines;
    } cases[] = { { "0,0 1,0 2,0", 6 }, { "0,0 1,0 1,1", 10 } };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(runDemo({ "--ribbon", c.points, "--class", "5" }, &out, false), 0) << out;
        std::istringstream lines(out);
        std::vector<std::vector<double>> vertices;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream numbers(line);
            std::vector<double> v(3);
            ASSERT_TRUE(numbers >> v[0] >> v[1] >> v[2]) << line;
            vertices.push_back(v);
        }
        ASSERT_EQ(vertices.size(), c.lines) << c.points;
        // Class 5: half-width 0.0002 globe units, 2 x 0.0002 x pi earth radii across.
        const double across = std::hypot(
            vertices[0][0] - vertices[1][0], vertices[0][1] - vertices[1][1], vertices[0][2] - vertices[1][2]);
        EXPECT_NEAR(across, 2 * 0.0002 * 3.141592653589793, 1e-6) << c.points;
    }
}

TEST_F(MapDemo, FailuresAreReported)
{
    std::string out;
    EXPECT_EQ(runDemo({ "--out", (folder / "x.png").string() }, &out, false), 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.png"));
    const std::vector<std::vector<std::string>> bad = {
        {},
        { "--out" },
        { "--ribbon", "0,0 1,0" },
        { "--ribbon", "0,0 1,0", "--class", "x" },
        { "--pick", "north" },
        { "--ribbon", "0,0 nan,0", "--class", "5" },
        { "--frobnicate", "1" },
    };
    for (const auto& arguments : bad)
        EXPECT_EQ(runDemo(arguments, nullptr, false), 2) << (arguments.empty() ? "" : arguments[0]);
    EXPECT_EQ(runDemo({ "--ribbon", "0,0", "--class", "5" }, nullptr, false), 1) << "one point has no ribbon";
    EXPECT_EQ(runDemo({ "--out", (folder / "y.png").string(), "--packets", (folder / "none").string() }, nullptr), 1);
}

} // namespace
