// Frame capture against a context whose frame buffer holds a known picture:
// the read-back width, the scaling filter chosen and its result, the channel
// order, the logos, and the JPEG as a decoder sees it; saving replaces a file
// only with a whole picture.
#include "ui/FrameCap.h"
#include "kit/core/igCore.h"
#include "kit/graphics/igImage.h"
#include "platform/win/ResourceBundle.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <jpeglib.h>

// A frame buffer of a given size whose pixel (x, y), y from the top, is
// picture(x, y); reads hand it out as RGBA rows bottom first, in the OpenGL
// or the blue-first order.
class PictureContext : public igOglVisualContext {
    IG_DECLARE_CLASS(PictureContext)

public:
    static int frameWidth, frameHeight;
    static bool blueFirst;
    static int readX, readY, readWidth, readHeight;
    static uint32_t (*picture)(int x, int y, int width, int height); // 0xRRGGBB

    int getCurrentRenderDestination() override { return 0; }
    void getRenderDestinationSize(int, int* width, int* height) override
    {
        *width = frameWidth;
        *height = frameHeight;
    }
    bool readPixelsToImage2(int, igImage* image, int x, int y, int width, int height) override
    {
        readX = x, readY = y, readWidth = width, readHeight = height;
        if (x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > frameWidth || y + height > frameHeight)
            return false;
        std::vector<uint8_t> rows(size_t(width) * size_t(height) * 4);
        for (int row = 0; row < height; ++row) // row 0 is the bottom row
            for (int column = 0; column < width; ++column) {
                const uint32_t rgb = picture(x + column, frameHeight - 1 - (y + row), frameWidth, frameHeight);
                uint8_t* p = &rows[(size_t(row) * size_t(width) + size_t(column)) * 4];
                const uint8_t red = uint8_t(rgb >> 16), green = uint8_t(rgb >> 8), blue = uint8_t(rgb);
                p[0] = blueFirst ? blue : red;
                p[1] = green;
                p[2] = blueFirst ? red : blue;
                p[3] = 255;
            }
        return image->setImage(rows.data(), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32,
            blueFirst ? IG_GFX_IMAGE_ORDER_DX : IG_GFX_IMAGE_ORDER_OGL, uint32_t(width), uint32_t(height));
    }
};

IG_DEFINE_CLASS(PictureContext, igOglVisualContext, false, nullptr, nullptr, nullptr)
int PictureContext::frameWidth = 0;
int PictureContext::frameHeight = 0;
bool PictureContext::blueFirst = false;
int PictureContext::readX = 0, PictureContext::readY = 0, PictureContext::readWidth = 0, PictureContext::readHeight = 0;
uint32_t (*PictureContext::picture)(int, int, int, int) = nullptr;

namespace {

// Smooth: red grows to the right, blue downwards, green along the diagonal.
uint32_t gradients(int x, int y, int width, int height)
{
    const uint32_t red = uint32_t(x * 255 / (width - 1));
    const uint32_t blue = uint32_t(y * 255 / (height - 1));
    const uint32_t green = uint32_t((x + y) * 255 / (width + height - 2));
    return red << 16 | green << 8 | blue;
}

// One-pixel columns of black and white: a filter smears them, a copy keeps them.
uint32_t stripes(int x, int, int, int)
{
    return x % 2 == 0 ? 0xFFFFFF : 0x000000;
}

// Quarters: red top left, green top right, blue bottom left, white bottom right.
uint32_t quarters(int x, int y, int width, int height)
{
    const bool right = x >= width / 2, bottom = y >= height / 2;
    return bottom ? (right ? 0xFFFFFF : 0x0000FF) : (right ? 0x00FF00 : 0xFF0000);
}

uint32_t rgbAt(const FrameCap& capture, int x, int y)
{
    return capture.pixels()[size_t(y) * size_t(capture.width()) + size_t(x)] & 0xFFFFFF;
}

int channel(uint32_t rgb, int shift)
{
    return int((rgb >> shift) & 0xFF);
}

// Within `tolerance` in every channel.
::testing::AssertionResult near(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift : { 16, 8, 0 })
        if (std::abs(channel(actual, shift) - channel(expected, shift)) > tolerance) {
            char text[80];
            std::snprintf(text, sizeof text, "%06x is not within %d of %06x", actual, tolerance, expected);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

class FrameCapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        PictureContext::getClassMeta();
        PictureContext::blueFirst = false;
        PictureContext::picture = gradients;
        context = PictureContext::create();
        resources = win::openResourceModule(std::filesystem::path(OV3D_SOURCE_DIR) / "data", "orrinres", "en",
            std::filesystem::path(OV3D_BINARY_DIR) / "data");
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/framecap.XXXXXX";
        scratch = mkdtemp(pattern.data());
    }
    void TearDown() override
    {
        context->release();
        coreShutdown();
        std::filesystem::remove_all(scratch);
    }
    void frame(int width, int height)
    {
        PictureContext::frameWidth = width;
        PictureContext::frameHeight = height;
    }
    // The frame's own colour at a point of the capture, through the scaling.
    static uint32_t frameAt(int captureX, int captureY, int captureWidth, int captureHeight)
    {
        const int x = captureX * PictureContext::readWidth / captureWidth;
        const int y = captureY * PictureContext::readHeight / captureHeight;
        return PictureContext::picture(x, PictureContext::frameHeight - PictureContext::readHeight + y,
            PictureContext::frameWidth, PictureContext::frameHeight);
    }

    PictureContext* context = nullptr;
    std::shared_ptr<win::ResourceModule> resources;
    std::filesystem::path scratch;
};

TEST_F(FrameCapTest, CapturesBecomeSnapshotsSevenHundredWide)
{
    struct Case {
        const char* name;
        int width, height;
        int readWidth; // what is read back: cut to a multiple of 4
        int snapshotHeight;
    };
    const Case cases[] = {
        { "wider: filtered down", 803, 600, 800, 525 },
        { "narrower: bilinear up", 640, 480, 640, 525 },
        { "exactly the width", 700, 400, 700, 400 },
        { "tall and narrow", 101, 300, 100, 2100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame(c.width, c.height);
        FrameCap capture(context, nullptr, nullptr);
        ASSERT_TRUE(capture.capture(0, 0, c.width, c.height));
        EXPECT_EQ(PictureContext::readWidth, c.readWidth);
        EXPECT_EQ(PictureContext::readHeight, c.height);
        ASSERT_EQ(capture.width(), 700);
        ASSERT_EQ(capture.height(), c.snapshotHeight);
        // The picture stands the right way up and the right way round: each
        // probe matches the frame where the scaling maps it, give or take
        // what the filter blends in from neighbours of a smooth picture.
        for (int py : { 0, c.snapshotHeight / 3, c.snapshotHeight - 1 })
            for (int px : { 0, 350, 699 })
                EXPECT_TRUE(near(rgbAt(capture, px, py), frameAt(px, py, 700, c.snapshotHeight), 6))
                    << "at " << px << "," << py;
    }
}

TEST_F(FrameCapTest, OnlyANarrowerCaptureIsScaledBilinearly)
{
    // At exactly 700 the filter still runs and blends one-pixel stripes; a
    // bilinear copy at scale 1 would keep them black and white.
    PictureContext::picture = stripes;
    frame(700, 50);
    FrameCap capture(context, nullptr, nullptr);
    ASSERT_TRUE(capture.capture(0, 0, 700, 50));
    const int grey = channel(rgbAt(capture, 351, 20), 16);
    EXPECT_GT(grey, 20);
    EXPECT_LT(grey, 235);

    // A fifth as wide: bilinear steps of a fifth of a pixel land on a stripe
    // at every fifth column and blend the next one in linearly between; the
    // filter would blend the neighbours in everywhere.
    frame(140, 50);
    ASSERT_TRUE(capture.capture(0, 0, 140, 50));
    for (int k : { 0, 1, 2, 70, 139 }) {
        const int white = k % 2 == 0 ? 255 : 0, next = k + 1 < 140 ? 255 - white : white;
        EXPECT_NEAR(channel(rgbAt(capture, 5 * k, 20), 16), white, 1) << k;
        if (k < 139) {
            EXPECT_NEAR(channel(rgbAt(capture, 5 * k + 2, 20), 16), 0.6 * white + 0.4 * next, 1) << k;
        }
    }
}

TEST_F(FrameCapTest, FilteredPixelsFollowTheWeightedNeighbourhood)
{
    // The 3 x 3 weights worked out from their definition, in double precision.
    frame(803, 600);
    FrameCap capture(context, nullptr, nullptr);
    ASSERT_TRUE(capture.capture(0, 0, 803, 600));
    const int ws = 800, hs = 600, w = 700, h = 525;
    const double s = (1.5 / w) * (1.5 / w);
    double weights[3][3], sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double t = (std::pow(double(dx) / ws, 2) + std::pow(double(dy) / hs, 2)) / s;
            sum += weights[dy + 1][dx + 1] = std::exp(-t * t);
        }
    for (int j : { 0, 1, 260, 524 })
        for (int i : { 0, 1, 333, 699 }) {
            const int cx = int(i * (double(ws) / w)), cyTop = int(j * (double(hs) / h));
            double value[3] = {};
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = std::clamp(cx + dx, 0, ws - 1), y = std::clamp(cyTop - dy, 0, hs - 1);
                    const uint32_t rgb = PictureContext::picture(x, y, 803, 600);
                    for (int k = 0; k < 3; ++k)
                        value[k] += weights[dy + 1][dx + 1] / sum * channel(rgb, 16 - 8 * k);
                }
            const uint32_t expected = uint32_t(value[0]) << 16 | uint32_t(value[1]) << 8 | uint32_t(value[2]);
            EXPECT_TRUE(near(rgbAt(capture, i, j), expected, 1)) << "at " << i << "," << j;
        }
}

TEST_F(FrameCapTest, BlueFirstReadsComeOutInTheirColours)
{
    PictureContext::picture = quarters;
    for (bool blueFirst : { false, true }) {
        SCOPED_TRACE(blueFirst ? "blue first" : "red first");
        PictureContext::blueFirst = blueFirst;
        for (int width : { 800, 640 }) {
            frame(width, 600);
            FrameCap capture(context, nullptr, nullptr);
            ASSERT_TRUE(capture.capture(0, 0, width, 600));
            EXPECT_TRUE(near(rgbAt(capture, 100, 100), 0xFF0000, 2));
            EXPECT_TRUE(near(rgbAt(capture, 600, 100), 0x00FF00, 2));
            EXPECT_TRUE(near(rgbAt(capture, 100, 500), 0x0000FF, 2));
            EXPECT_TRUE(near(rgbAt(capture, 600, 500), 0xFFFFFF, 2));
        }
    }
}

TEST_F(FrameCapTest, LogosAreStampedInTheirCorners)
{
    ASSERT_NE(resources, nullptr);
    PictureContext::picture = [](int, int, int, int) -> uint32_t { return 0x00FF00; };
    frame(800, 600);
    FrameCap capture(context, nullptr, resources.get());
    ASSERT_TRUE(capture.capture(0, 0, 800, 600));
    ASSERT_EQ(capture.width(), 700);
    ASSERT_EQ(capture.height(), 525);
    // Logo 153 (120 x 20) top centre with a light bar at rows 8-11; 152
    // (60 x 16) bottom left with a teal bar at rows 6-9; 151 (60 x 16) bottom
    // right with a light disc around (30, 8). Their background is 333333.
    struct Probe {
        const char* name;
        int x, y;
        uint32_t rgb;
    };
    const Probe probes[] = {
        { "153 background", 290 + 1, 1, 0x333333 },
        { "153 bar", 290 + 60, 9, 0xCCCCCC },
        { "beside 153", 290 - 2, 5, 0x00FF00 },
        { "below 153", 350, 21, 0x00FF00 },
        { "152 background", 1, 525 - 16 + 1, 0x333333 },
        { "152 bar", 30, 525 - 16 + 7, 0x66CCCB },
        { "above 152", 30, 525 - 17, 0x00FF00 },
        { "151 disc", 640 + 30, 525 - 16 + 8, 0xCCCCCC },
        { "151 corner", 699, 524, 0x333333 },
        { "between the bottom logos", 350, 520, 0x00FF00 },
    };
    for (const Probe& p : probes)
        EXPECT_TRUE(near(rgbAt(capture, p.x, p.y), p.rgb, 0)) << p.name;
}

TEST_F(FrameCapTest, WindowCaptureKeepsTheFullSizeWithLogos)
{
    frame(1283, 720);
    FrameCap capture(context, nullptr, resources.get());
    ASSERT_TRUE(capture.captureWindow());
    EXPECT_EQ(capture.width(), 1280);
    EXPECT_EQ(capture.height(), 720);
    EXPECT_EQ(rgbAt(capture, 640, 300), gradients(640, 300, 1283, 720)) << "an unscaled copy";
    EXPECT_TRUE(near(rgbAt(capture, 1280 - 60 + 30, 720 - 16 + 8), 0xCCCCCC, 0)) << "logo 151";
    // The 700-pixel snapshot of the same object is unchanged by it.
    ASSERT_TRUE(capture.capture(0, 0, 1283, 720));
    EXPECT_EQ(capture.width(), 700);
}

TEST_F(FrameCapTest, ReadBackOutsideTheFrameFails)
{
    frame(300, 200);
    FrameCap capture(context, nullptr, nullptr);
    EXPECT_FALSE(capture.capture(0, 0, 400, 200));
    EXPECT_FALSE(capture.capture(0, 0, 0, 200));
    EXPECT_FALSE(capture.saveJpeg(u"nothing captured"));
}

// The JPEG's header and pixels as libjpeg reads them.
struct Decoded {
    int width = 0, height = 0;
    int sampling[3][2] = {};
    std::vector<uint8_t> rgb;
};
bool decodeJpeg(const std::string& bytes, Decoded* out)
{
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    for (int c = 0; c < 3; ++c) {
        out->sampling[c][0] = info.comp_info[c].h_samp_factor;
        out->sampling[c][1] = info.comp_info[c].v_samp_factor;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = int(info.output_width);
    out->height = int(info.output_height);
    out->rgb.resize(size_t(out->width) * size_t(out->height) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out->rgb[size_t(info.output_scanline) * size_t(out->width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(FrameCapTest, SnapshotDecodesAsTheCapturedPicture)
{
    frame(803, 600);
    FrameCap capture(context, nullptr, resources.get());
    ASSERT_TRUE(capture.capture(0, 0, 803, 600));
    const std::filesystem::path path = scratch / u8"Ansicht \u00fcber M\u00fcnchen \u65e5\u672c.jpg";
    ASSERT_TRUE(capture.saveJpeg(path.u16string()));
    Decoded jpeg;
    ASSERT_TRUE(decodeJpeg(readFile(path), &jpeg));
    EXPECT_EQ(jpeg.width, 700);
    EXPECT_EQ(jpeg.height, 525);
    EXPECT_EQ(jpeg.sampling[0][0], 2);
    EXPECT_EQ(jpeg.sampling[0][1], 2);
    for (int c = 1; c < 3; ++c) {
        EXPECT_EQ(jpeg.sampling[c][0], 1);
        EXPECT_EQ(jpeg.sampling[c][1], 1);
    }
    double squares = 0;
    for (int y = 0; y < 525; ++y)
        for (int x = 0; x < 700; ++x) {
            const uint32_t rgb = rgbAt(capture, x, y);
            const uint8_t* p = &jpeg.rgb[(size_t(y) * 700 + size_t(x)) * 3];
            for (int k = 0; k < 3; ++k) {
                const double d = double(p[k]) - channel(rgb, 16 - 8 * k);
                squares += d * d;
            }
        }
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squares / (700.0 * 525.0 * 3.0)));
    EXPECT_GT(psnr, 30.0);
}

TEST_F(FrameCapTest, FailedSaveLeavesTheOldFileWhole)
{
    frame(800, 600);
    FrameCap capture(context, nullptr, nullptr);
    ASSERT_TRUE(capture.capture(0, 0, 800, 600));
    const std::filesystem::path path = scratch / "view.jpg";
    std::ofstream(path, std::ios::binary) << "the previous snapshot";
    // The temporary file cannot be made: a folder has its name.
    std::filesystem::create_directory(scratch / "view.jpg.tmp");
    EXPECT_FALSE(capture.saveJpeg(path.u16string()));
    EXPECT_EQ(readFile(path), "the previous snapshot");
    EXPECT_FALSE(capture.saveJpeg((scratch / "no such folder" / "view.jpg").u16string()));
    EXPECT_FALSE(std::filesystem::exists(scratch / "no such folder"));

    std::filesystem::remove(scratch / "view.jpg.tmp");
    ASSERT_TRUE(capture.saveJpeg(path.u16string()));
    Decoded jpeg;
    EXPECT_TRUE(decodeJpeg(readFile(path), &jpeg));
    EXPECT_FALSE(std::filesystem::exists(scratch / "view.jpg.tmp"));
}

} // namespace
