// The clip map's texture uploads on a real driver: what lands in the texture
// is read back with glGetTexImage and compared with the tile texels it must
// come from, so a wrong source origin, a border counted twice or a swapped
// channel shows as wrong colours, not only as a wrong call.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "globe/ClipLevel.h"
#include "globe/ImageryFakes.h"
#include "globe/ImageryTile.h"
#include "globe/TextureLevel.h"
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

// Uploads tile texels through TextureLevel and ClipLevel on a live GL context and compares what
// the driver gives back. SetUp opens the X display, a 64 x 64 window, the GLX device and the
// visual context in that order, since each builds on the one before. The tests then fill a level
// and call readTexture, which needs that context to be current. TearDown undoes the steps in
// reverse and copes with a SetUp that stopped halfway.
class ImageryGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (gl tests run under xvfb-run)";
        const int screen = DefaultScreen(display_);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 64, 64, 0, 0, 0);
        XMapWindow(display_, window_);
        // XSync waits until the server has handled the requests, so the window exists before GLX
        // is given it.
        XSync(display_, False);
        ASSERT_EQ(openGlxDevice(display_, window_, device_), kStatusSuccess);
        // The cast is unchecked and holds only while create returns an igOglVisualContext.
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context_, nullptr);
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = 64;
        description.height = 64;
        description.parameter = 1.0f;
        context_->createRenderDestination(&description);
        // The context needs its window and device before initializeContext can bring up GL on
        // them.
        context_->setWindowHandle(reinterpret_cast<void*>(window_));
        context_->setDeviceContext(&device_);
        ASSERT_EQ(context_->initializeContext(), kSuccess) << "error " << context_->getLastError();
    }

    void TearDown() override
    {
        // gtest runs TearDown even after a failed assertion in SetUp, so the context or the
        // display may still be null here.
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, window_);
        closeGlxDisplay(display_);
        coreShutdown();
    }

    // The texture bound on unit 0 as RGB bytes, bottom row first.
    std::vector<uint8_t> readTexture(TextureLevel& level)
    {
        // GetTexImage reads whichever texture is bound, so the level has to be bound first.
        level.bind();
        GlApi& gl = *currentGlApi();
        std::vector<uint8_t> texels(size_t { level.width() } * level.height() * 3);
        // The default alignment of 4 pads rows: 5 RGB texels take 15 bytes but would be written as
        // 16, running past the vector.
        gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.GetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
};

// A bordered tile whose texel (x, y) is (8x, 8y, 8(x + y)) modulo 256: every
// channel survives the 16-bit format's five bits.
Bytes positionTile(uint32_t side)
{
    Bytes rgb(size_t { side } * side * 3);
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* texel = &rgb[(size_t { y } * side + x) * 3];
            // Neighbouring texels differ by 8, one step of a five-bit channel, so a shift by a
            // single texel is visible.
            texel[0] = static_cast<uint8_t>(x * 8);
            texel[1] = static_cast<uint8_t>(y * 8);
            texel[2] = static_cast<uint8_t>((x + y) * 8);
        }
    return rgb;
}

TEST_F(ImageryGlTest, RectanglesLandFromTheirSourceOriginInBothTexelFormats)
{
    struct Case {
        int32_t format;
        int x, y, width, height;
        uint32_t sourceX, sourceY;
    };
    // The third case copies the inner 256 x 256 texels past a one-texel border. The last one ends
    // exactly at the tile's edge, 201 + 57 = 258 and 194 + 64 = 258, and at the texture's top row,
    // 448 + 64 = 512.
    const Case cases[] = {
        { 5, 64, 32, 100, 50, 3, 5 },
        { 8, 64, 32, 100, 50, 3, 5 },
        { 5, 256, 256, 256, 256, 1, 1 },
        { 8, 0, 448, 57, 64, 201, 194 },
    };
    constexpr uint32_t kSide = 258;
    const Bytes rgb = positionTile(kSide);
    for (const Case& c : cases) {
        TextureLevel level(context_, TextureLevelSettings { c.format, 0, 0, 0.0f });
        level.setSize(512, 512);
        level.bind();
        // The tile below merely points at these words or at rgb, so both must outlive the upload.
        std::vector<uint16_t> words(size_t { kSide } * kSide);
        convertTexelsTo16(rgb.data(), words.data(), kSide, kSide, false);
        const bool sixteen = c.format == 8;
        auto* pixels = sixteen ? reinterpret_cast<uint8_t*>(words.data()) : const_cast<uint8_t*>(rgb.data());
        const ImageryTile tile { pixels, kSide, kSide, sixteen ? 2u : 3u,
            size_t { kSide } * kSide * (sixteen ? 2 : 3) };
        ASSERT_TRUE(level.setSubImage(c.x, c.y, c.width, c.height, &tile, c.sourceX, c.sourceY));
        const std::vector<uint8_t> texels = readTexture(level);
        int wrong = 0;
        for (int ty = 0; ty < 512; ty += 3)
            for (int tx = 0; tx < 512; tx += 3) {
                const uint8_t* got = &texels[(size_t(ty) * 512 + tx) * 3];
                const bool inside = tx >= c.x && tx < c.x + c.width && ty >= c.y && ty < c.y + c.height;
                // Texels outside the rectangle must be black, which also relies on setSize leaving
                // the texture zeroed.
                uint8_t want[3] = { 0, 0, 0 };
                if (inside) {
                    // In the first case texel (66, 33) comes from source column 66 - 64 + 3 = 5
                    // and row 33 - 32 + 5 = 6, so it should read 40, 48, 88.
                    const size_t at = (size_t(ty - c.y + c.sourceY) * kSide + (tx - c.x + c.sourceX)) * 3;
                    for (int k = 0; k < 3; ++k)
                        want[k] = rgb[at + k];
                }
                // The low three bits are dropped because widening five bits changes them: 40 is
                // stored as 5 and may come back as 41. Every mismatch is counted, but just the
                // first five are printed.
                for (int k = 0; k < 3; ++k)
                    if ((got[k] >> 3) != (want[k] >> 3) && wrong++ < 5)
                        ADD_FAILURE() << "format " << c.format << " texel " << tx << "," << ty << " channel " << k
                                      << ": " << int(got[k]) << " for " << int(want[k]);
            }
        EXPECT_EQ(wrong, 0) << "format " << c.format;
    }
}

TEST_F(ImageryGlTest, AClipLevelHoldsEachLevelTexelAtItsToroidalPlace)
{
    // Tiles of the fake store hold their own (x, y) in the first two bytes:
    // the level texel (X, Y) of tile (c, r) must read (X - 256c + b, Y - 256r
    // + b), for the border b counted once.
    for (uint32_t border : { 0u, 1u }) {
        // The level receives the environment's address and the source a reference to the store, so
        // both are declared before the level and destroyed after it.
        ClipLevelEnvironment environment;
        environment.borderWidth = border;
        environment.clock = [] { return 0.0; };
        FakeTileStore store(256 + 2 * border, 3);
        // The level is 4096 texels wide, or 16 tiles of 256, seen through a 512-texel texture.
        const uint32_t size = 1 << 12;
        ClipLevel level(std::make_unique<TextureLevel>(context_, TextureLevelSettings { 5, 0, 0, 0.0f }),
            std::make_unique<ImageryTileSource>(store, 256, 256, 3), size, size, 512, 512, &environment);
        level.init();
        // 0.999 x 4096 is about 4092, so 512 texels centred there run past the level's right edge
        // and on into column 0.
        const double centre = 0.999; // across the date line in u
        level.setCentre(centre, 0.3);
        int32_t c0, r0, c1, r1;
        level.tileRange(&c0, &r0, &c1, &r1);
        const double t = 256.0 / size;
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t column = c0; column < c1; ++column) {
                // Column 16 becomes 0 and column -1 becomes 15.
                const int32_t wrapped = (column + 16) % 16;
                // The whole range is marked before the single update, as the readback expects
                // those tiles to be in the texture.
                level.mark(wrapped * t, row * t, (wrapped + 1) * t, (row + 1) * t, 1, nullptr, 0);
            }
        level.update(1, 1.0, false, nullptr);
        const std::vector<uint8_t> texels = readTexture(level.texture());
        const ClipBox valid = level.validBox();
        int wrong = 0, checked = 0;
        // A step of 7 shares no factor with 256, so the samples fall on different offsets from
        // tile to tile.
        for (int64_t Y = int64_t(valid.minV * size); Y < int64_t(valid.maxV * size); Y += 7)
            for (int64_t X = int64_t(valid.minU * size); X < int64_t(valid.maxU * size); X += 7) {
                const int64_t x = (X + size) % size;
                // Masking with 511 is the remainder by 512, the toroidal place: level column 3900
                // sits in texture column 316.
                const uint8_t* got = &texels[(size_t(Y & 511) * 512 + size_t(x & 511)) * 3];
                // Column 3900 is texel 60 of its tile, or 61 with a border of 1. At texel 255 the
                // border makes 256, which the cast wraps to 0.
                const uint8_t wantX = static_cast<uint8_t>(x % 256 + border);
                const uint8_t wantY = static_cast<uint8_t>(Y % 256 + border);
                ++checked;
                if ((got[0] != wantX || got[1] != wantY) && wrong++ < 5)
                    ADD_FAILURE() << "border " << border << " level texel " << x << "," << Y << " holds " << int(got[0])
                                  << "," << int(got[1]) << " for " << int(wantX) << "," << int(wantY);
            }
        // An empty or tiny valid box would compare next to nothing and pass, so a minimum number
        // of samples is required.
        EXPECT_GT(checked, 1000);
        EXPECT_EQ(wrong, 0) << "border " << border;
    }
}

} // namespace
