// Point sprites drawn by the visual context on Xvfb, probed in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igPointSpriteExt.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

// Even sizes: the window centre lies on a pixel corner, so a sprite of whole
// pixels covers whole pixels.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A perspective projection in the kit's row-vector layout.
igMatrix44f frustum(float l, float r, float b, float t, float n, float f)
{
    // The entries not set below must be zero. With m[11] = -1, w becomes -z, so x and y are
    // divided by the distance from the eye. For n = 1 and f = 100, z = -1 maps to -1 and z = -100
    // to 1. n must be above zero, and the two values of each pair must differ.
    igMatrix44f m = igMatrix44fZero;
    m[0] = 2 * n / (r - l);
    m[5] = 2 * n / (t - b);
    m[8] = (r + l) / (r - l);
    m[9] = (t + b) / (t - b);
    m[10] = -(f + n) / (f - n);
    m[11] = -1;
    m[14] = -2 * f * n / (f - n);
    return m;
}

class PointSpriteGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (gl tests run under xvfb-run)";
        int screen = DefaultScreen(display_);
        parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display_, parent_);
        // XSync waits until the server has handled the requests, so the window exists there before
        // the GLX device is opened on it.
        XSync(display_, False);
        ASSERT_EQ(openGlxDevice(display_, parent_, device_), kStatusSuccess);
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context_, nullptr);
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        // This is the context's number for the destination, not an X window; the X window is
        // parent_.
        window_ = context_->createRenderDestination(&description);
        // An X window is a number, so the number itself travels in the pointer. The device is
        // passed by address instead and has to stay in place while the context uses it, which is
        // why it is a member.
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        // The destination, window handle and device are all set before this call, which makes the
        // context ready to draw.
        ASSERT_EQ(context_->initializeContext(), kSuccess) << "error " << context_->getLastError();
        array_ = igVertexArray::create();
    }

    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, so any of these may still be null.
        if (array_ != nullptr)
            array_->release();
        if (context_ != nullptr)
            context_->release();
        if (!display_)
            return;
        // The order is the reverse of the set-up: the context is gone by now, then the GLX window
        // goes before the X window under it, and the display connection closes last.
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
        coreShutdown();
    }

    // The lit pixels of the back buffer: count and bounding box.
    struct Coverage {
        int count = 0;
        // The box starts inside out, so the first lit pixel sets all four sides. With no lit pixel
        // the width comes to -1 - 64 + 1 = -64, which matches no case.
        int left = kWidth, right = -1, bottom = kHeight, top = -1;
    };
    Coverage litPixels()
    {
        // Three bytes a pixel make a row of 64 * 3 = 192 bytes. That is a multiple of four, so
        // rows have no padding even at OpenGL's default pack alignment.
        std::vector<std::array<uint8_t, 3>> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_TRUE(context_->readPixels(window_, pixels.data(), 0, 0, kWidth, kHeight));
        Coverage coverage;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                // One channel is enough, because the sprite is white on black. The threshold of
                // 128 lies halfway between the two.
                if (pixels[static_cast<size_t>(y) * kWidth + x][0] < 128)
                    continue;
                ++coverage.count;
                coverage.left = std::min(coverage.left, x);
                coverage.right = std::max(coverage.right, x);
                coverage.bottom = std::min(coverage.bottom, y);
                coverage.top = std::max(coverage.top, y);
            }
        }
        return coverage;
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    igVertexArray* array_ = nullptr;
    int window_ = -1;
};

// depth is a z coordinate in eye space, negative in front of the eye.
struct SpriteCase {
    const char* name;
    int space;
    float depth;
    int side; // pixels a side the sprite covers
};

TEST_F(PointSpriteGlTest, PixelSpritesKeepTheirSizeAtAnyDepthEyeSpritesShrink)
{
    // The frustum is 2 wide at distance 1, so it is 40 wide at 20 and 80 wide at 40. A sprite of
    // 10 eye units then covers 10 / 40 * 64 = 16 pixels, and 10 / 80 * 64 = 8. In pixel space the
    // 10 holds at both depths.
    const SpriteCase cases[] = {
        { "pixels, near", IG_GFX_SPRITE_SIZE_PIXELS, -2, 10 },
        { "pixels, far", IG_GFX_SPRITE_SIZE_PIXELS, -50, 10 },
        // Eye units: 10 units at depth 20 with a frustum 2 wide at 1 fill
        // half of the 64-pixel window.
        { "eye, at 20", IG_GFX_SPRITE_SIZE_EYE, -20, 16 },
        { "eye, at 40", IG_GFX_SPRITE_SIZE_EYE, -40, 8 },
    };
    auto* sprites = static_cast<igPointSpriteExt*>(context_->getExtension("igPointSpriteExt"));
    ASSERT_NE(sprites, nullptr);
    const uint32_t format = igVertexFormat::kPosition | igVertexFormat::kColor;
    // The array is configured before the setters below, which address sprite 0 in it.
    ASSERT_GT(sprites->configure(array_, format, 1, 0), 0);
    // All four bytes are 0xFF, so the sprite is white whatever the order of the channels.
    sprites->setSpriteColor(0, 0xFFFFFFFFu);
    context_->setVertexArray(array_);
    // Without depth test and lighting, the lit pixels depend only on the sprite's size, place and
    // colour.
    context_->setDepthTestEnabled(false);
    context_->setLightingEnabled(false);
    for (const SpriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Height and width of the frustum have the same ratio as the window, 48 / 64 = 0.75. One
        // eye unit therefore covers equally many pixels both ways, and the sprite comes out
        // square.
        const float aspect = static_cast<float>(kHeight) / kWidth;
        context_->loadMatrix(IG_GFX_MATRIX_STACK_PROJECTION, frustum(-1, 1, -aspect, aspect, 1, 100));
        // Both matrices are loaded anew for each case, so one that was not put back cannot disturb
        // the next case.
        context_->loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
        context_->setClearColorf(0, 0, 0, 1);
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        sprites->setSpritePosition(0, { 0, 0, c.depth });
        sprites->setSpriteSizeSpace(c.space);
        sprites->setSpriteSize(10);
        sprites->beginSprites();
        sprites->drawSprites(1, 0);
        sprites->endSprites();
        currentGlApi()->Finish();
        const Coverage coverage = litPixels();
        // The count and the two box sides together prove a filled square: a 10 by 10 box with 100
        // lit pixels has no hole and no stray pixel outside it.
        EXPECT_EQ(coverage.count, c.side * c.side);
        EXPECT_EQ(coverage.right - coverage.left + 1, c.side);
        EXPECT_EQ(coverage.top - coverage.bottom + 1, c.side);
        // A centred sprite of 10 pixels spans columns 27 to 36, and 27 + 36 + 1 = 64.
        EXPECT_EQ(coverage.left + coverage.right + 1, kWidth) << "centred";
        // The matrices are back as they were.
        igMatrix44f modelview;
        context_->getMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, &modelview);
        EXPECT_EQ(modelview[0], 1.0f);
        // Element 14 is the z translation in this layout, so a move to the sprite's depth that was
        // left behind would show here.
        EXPECT_EQ(modelview[14], 0.0f);
    }
}

} // namespace
