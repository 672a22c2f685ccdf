// ui_shot draws through the window layer's null backend into PNG files: the
// demo window's children, shaped child and colours land where they belong, a
// BMP is stretched nearest-neighbour in the right row order, and files and
// arguments it must refuse end it with its error codes instead of a crash.
#include <gtest/gtest.h>

#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Handed to posix_spawn in runTool, so a setenv made in this process also reaches the tool.
extern char** environ;

namespace {

// The tool inherits the environment: only the fonts the install script installs.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb; // top row first
    uint32_t at(int x, int y) const
    {
        // The row offset is computed in size_t and nothing is range-checked, so callers compare
        // width and height first. In a picture 4 wide, (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
        const uint8_t* p = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
        // Packed as 0xRRGGBB, the form in which the tests write their expected colours.
        return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    }
};

// Uses libpng's two-step simplified read: the first call fills in the header, the second decodes
// into the buffer. On false the picture may already hold a size, so its contents count only after
// true.
bool readPng(const std::filesystem::path& path, Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Must be set before PNG_IMAGE_SIZE, which derives the bytes per pixel from it; RGB gives the
    // three that Picture::at expects.
    image.format = PNG_FORMAT_RGB;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

// The exit code, or -1 when the tool did not exit by itself (a crash, a sanitizer abort).
int runTool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), UI_SHOT);
    std::vector<char*> argv;
    // argv borrows the strings' own buffers, so arguments must not grow or change from here until
    // the spawn.
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A child killed by a signal has no exit code; WIFEXITED keeps that case apart from a refusal
    // with code 1 or 2.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

void put16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(uint8_t(v)), out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, uint16_t(v)), put16(out, uint16_t(v >> 16));
}

// A 24-bit BMP file; rows are given top row first and stored as the height's sign says.
std::vector<uint8_t> bmpFile(int width, int32_t height, const std::vector<std::vector<uint32_t>>& rowsTopFirst)
{
    // BMP rows are padded to a multiple of four bytes: width 2 needs 6 bytes and gets 8, width 64
    // needs 192 and gets no padding.
    const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
    std::vector<uint8_t> bits;
    for (size_t i = 0; i < rowsTopFirst.size(); ++i) {
        // A positive height stores the bottom row first, so the rows are taken from the end; a
        // negative one keeps the given order.
        const auto& row = rowsTopFirst[height < 0 ? i : rowsTopFirst.size() - 1 - i];
        // Each 0xRRGGBB colour goes out lowest byte first, giving the blue, green, red order of a
        // 24-bit BMP.
        for (uint32_t c : row)
            bits.push_back(uint8_t(c)), bits.push_back(uint8_t(c >> 8)), bits.push_back(uint8_t(c >> 16));
        bits.resize(bits.size() + (stride - uint32_t(width) * 3), 0);
    }
    std::vector<uint8_t> file { 'B', 'M' };
    put32(file, uint32_t(14 + 40 + bits.size()));
    put32(file, 0);
    put32(file, 14 + 40);
    put32(file, 40);
    put32(file, uint32_t(width));
    // A negative height keeps its two's complement bits through the cast. The field lands at byte
    // 22 of the file.
    put32(file, uint32_t(height));
    put16(file, 1);
    put16(file, 24);
    // These 24 zero bytes complete the 40-byte info header, so the pixels start at byte 54 as the
    // offset field says.
    for (int i = 0; i < 6; ++i)
        put32(file, 0);
    file.insert(file.end(), bits.begin(), bits.end());
    return file;
}

class UiShot : public testing::Test {
protected:
    void SetUp() override
    {
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/ui_shot_test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::filesystem::path path = folder / name;
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // the tool is started.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    std::filesystem::path folder;
};

TEST_F(UiShot, DemoWindowShowsItsChildrenAndTheShapedChildsRegion)
{
    const std::string out = folder / "demo.png";
    ASSERT_EQ(runTool({ "demo", out }), 0);
    Picture picture;
    ASSERT_TRUE(readPng(out, picture));
    ASSERT_EQ(picture.width, 400);
    ASSERT_EQ(picture.height, 300);
    constexpr uint32_t frame = 0xECE9D8, button = 0x3A6EA5, badge = 0xC85028;
    struct Probe {
        const char* what;
        int x, y;
        uint32_t colour;
    } const probes[] = {
        { "frame, bottom left", 5, 295, frame },
        { "button, inside its edge", 22, 202, button },
        { "button, bottom right", 138, 238, button },
        { "badge, top part", 262, 182, badge },
        { "badge, stem", 310, 278, badge },
        { "beside the stem: outside the badge's region", 265, 275, frame },
        { "right of the stem", 350, 270, frame },
    };
    for (const Probe& p : probes)
        EXPECT_EQ(picture.at(p.x, p.y), p.colour) << p.what;
}

TEST_F(UiShot, BmpIsStretchedNearestInItsRowOrder)
{
    const uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF;
    for (int32_t sign : { 1, -1 }) {
        SCOPED_TRACE(sign > 0 ? "bottom-up" : "top-down");
        // Both passes describe the same picture, blue and white above red and green; only the
        // stored row order and the height's sign differ, so the expected output is the same.
        const std::string in = write("in.bmp", bmpFile(2, 2 * sign, { { blue, white }, { red, green } }));
        const std::string out = folder / "out.png";
        ASSERT_EQ(runTool({ "bmp", in, "4x6", out }), 0);
        Picture picture;
        ASSERT_TRUE(readPng(out, picture));
        ASSERT_EQ(picture.width, 4);
        ASSERT_EQ(picture.height, 6);
        // From 2x2 to 4x6 each source pixel covers a block 2 wide and 3 high. Comparing exact
        // colours also rules out blending at the block edges.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(picture.at(x, y), y < 3 ? (x < 2 ? blue : white) : (x < 2 ? red : green)) << x << "," << y;
    }
}

TEST_F(UiShot, RefusedFilesAndArgumentsEndWithTheirCodes)
{
    std::vector<uint8_t> tallest = bmpFile(2, 2, { { 0, 0 }, { 0, 0 } });
    const int32_t most = INT32_MIN;
    // The height sits 8 bytes into the info header, which follows the 14-byte file header.
    // INT32_MIN has no positive counterpart in 32 bits, so negating it to get a row count would
    // overflow.
    std::memcpy(&tallest[14 + 8], &most, 4);
    std::vector<uint8_t> truncated = bmpFile(2, 2, { { 0, 0 }, { 0, 0 } });
    // The headers take 54 bytes, so the file now ends inside the info header.
    truncated.resize(30);
    std::vector<uint8_t> offsetPast = bmpFile(2, 2, { { 0, 0 }, { 0, 0 } });
    // Changes the low two bytes of the little-endian bits offset from 54 to 65535, while the file
    // is only 70 bytes long.
    offsetPast[10] = 0xFF, offsetPast[11] = 0xFF;
    std::vector<uint8_t> rowsMissing
        = bmpFile(64, 64, std::vector<std::vector<uint32_t>>(64, std::vector<uint32_t>(64)));
    // A row takes 192 bytes here, so one whole row and 8 bytes of the next are gone while the
    // headers still promise 64 rows.
    rowsMissing.resize(rowsMissing.size() - 200);
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        const char* size;
        // Code 1 is expected for a file that can't be used, 2 for bad arguments; the size cases
        // use a well-formed 1x1 BMP so that only the size can be at fault.
        int code;
    } const cases[] = {
        { "height of INT_MIN", tallest, "4x4", 1 },
        { "shorter than its headers", truncated, "4x4", 1 },
        { "bits offset past the end", offsetPast, "4x4", 1 },
        { "rows missing at the end", rowsMissing, "4x4", 1 },
        { "no size", bmpFile(1, 1, { { 0 } }), "4", 2 },
        { "zero width", bmpFile(1, 1, { { 0 } }), "0x4", 2 },
        { "wider than any bitmap", bmpFile(1, 1, { { 0 } }), "16385x4", 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = write("bad.bmp", c.file);
        // The cases share this path, so an output left by one would also fail the existence check
        // of those after it.
        const std::filesystem::path out = folder / "bad.png";
        EXPECT_EQ(runTool({ "bmp", in, c.size, out }), c.code);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    EXPECT_EQ(runTool({ "bmp", (folder / "missing.bmp").string(), "4x4", (folder / "x.png").string() }), 1);
    EXPECT_EQ(runTool({ "paint" }), 2);
}

} // namespace
