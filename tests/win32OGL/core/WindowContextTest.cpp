// The window context's set-up steps that need no display: the errors of a
// context that cannot be made, the defaults of a window destination, the
// clear sequence and the bounds of pixel reads.
#include "VisualContextFixture.h"

#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "win32OGL/igOglContextExtensions.h"

#include <algorithm>
#include <array>
#include <cstdint>

// X headers last: Xlib's None macro would rename GoogleTest's.
#include "platform/glx/GlxDevice.h"

namespace {

// These tests run the window context against the recording GL, so no X display is touched. Each
// test makes its contexts with makeContext, which leaves their release to the fixture's TearDown,
// and gives them destinations through addDestination. What a context did is then read from three
// places: its return values, its last error, and the calls or byte counts of the recording GL. The
// last error and the recorded calls stay until they are reset, so tests clear them before the step
// they measure.
class WindowContextTest : public VisualContextFixture {
protected:
    // The default size is the one kRectanglesOn101x37 is written for. Bit counts keep the
    // description's defaults, and the returned handle is what the later destination calls take.
    int addDestination(igOglVisualContext* context, int type, int width = 101, int height = 37)
    {
        igRenderDestinationDescription description;
        description.type = type;
        description.width = width;
        description.height = height;
        description.parameter = 1.0f;
        return context->createRenderDestination(&description);
    }
};

TEST_F(WindowContextTest, ContextThatCannotBeMadeStaysPendingWithTheReason)
{
    struct Case {
        const char* name;
        bool device;
        int destinationType; // -1: none
        int error;
    };
    const Case cases[] = {
        { "no device", false, IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE },
        { "no destination", true, -1, IG_GFX_ERROR_CODE_NO_VISIBLE_BUFFER_DEFINED },
        { "texture destination only", true, IG_GFX_RENDERDESTINATION_TEXTURE,
            IG_GFX_ERROR_CODE_NO_VISIBLE_BUFFER_DEFINED },
        { "device without a display", true, IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL,
            IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The device lives for one pass of the loop while the context lives until TearDown, so the
        // pass ends by taking the device away from the context again.
        GlxDevice device; // no display: the context fails before reaching X
        igOglVisualContext* context = makeContext();
        if (c.device)
            context->setDeviceContext(&device);
        if (c.destinationType >= 0)
            addDestination(context, c.destinationType);
        EXPECT_EQ(context->initializeContext(), kFailure) << "a context that was not made is no success";
        EXPECT_EQ(context->getLastError(), c.error);
        // State 1 is the pending state: ensureContext below makes another attempt from it.
        EXPECT_EQ(context->_contextState, 1);
        EXPECT_EQ(context->getGLContext(), nullptr);
        // Wiping the error first means the second check can only pass if ensureContext ran the
        // set-up again and reported the reason anew.
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        context->ensureContext();
        EXPECT_EQ(context->getLastError(), c.error) << "still pending: the next frame tries again";
        context->setDeviceContext(nullptr);
    }
}

TEST_F(WindowContextTest, WindowDestinationAsksForDefaultBitsOnlyWhereNoneWereGiven)
{
    struct Case {
        std::array<int, 4> requested; // colour, alpha, depth, stencil
        std::array<int, 4> asked;
    };
    // The bits default in pairs. Without colour bits both colour and alpha become 16, so the 8
    // alpha bits of the last case are replaced. Without depth bits depth becomes 16 and stencil 0,
    // so the second case loses its 8 stencil bits.
    const Case cases[] = {
        { { 0, 0, 0, 0 }, { 16, 16, 16, 0 } },
        { { 0, 0, 0, 8 }, { 16, 16, 16, 0 } },
        { { 24, 8, 24, 8 }, { 24, 8, 24, 8 } },
        { { 0, 8, 24, 8 }, { 16, 16, 24, 8 } },
    };
    for (const Case& c : cases) {
        igOglVisualContext* context = makeContext();
        igRenderDestinationDescription description;
        description.width = 101;
        description.height = 37;
        description.colorBits = c.requested[0];
        description.alphaBits = c.requested[1];
        description.depthBits = c.requested[2];
        description.stencilBits = c.requested[3];
        int handle = context->createRenderDestination(&description);
        // The description's type is left at its default, which has to be one that becomes current.
        ASSERT_EQ(context->getCurrentRenderDestination(), handle);
        // Without a device this fails, so the result is not checked. The defaults are filled into
        // the destination all the same, and they are what the getters return.
        context->initializeContext();
        std::array<int, 4> asked { context->getRenderDestinationColorBits(handle),
            context->getRenderDestinationAlphaBits(handle), context->getRenderDestinationDepthBits(handle),
            context->getRenderDestinationStencilBits(handle) };
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(WindowContextTest, OnlyADoubleBufferedDestinationBecomesCurrent)
{
    igOglVisualContext* context = makeContext();
    EXPECT_EQ(context->getCurrentRenderDestination(), -1);
    int window = addDestination(context, IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL);
    // Neither of the two later destinations displaces the current one, yet both get handles that
    // can be queried and resized.
    int single = addDestination(context, IG_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL);
    int texture = addDestination(context, IG_GFX_RENDERDESTINATION_TEXTURE, 64, 64);
    EXPECT_EQ(context->getCurrentRenderDestination(), window);
    EXPECT_EQ(context->getRenderDestinationType(single), IG_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL);
    EXPECT_EQ(context->getRenderDestinationParameter(texture), 1.0f);
    EXPECT_TRUE(context->setRenderDestinationSize(texture, 32, 16));
    int width = 0, height = 0;
    context->getRenderDestinationSize(texture, &width, &height);
    EXPECT_EQ(width, 32);
    EXPECT_EQ(height, 16);
    // An unknown handle gives -1 for the type and a refused resize.
    EXPECT_EQ(context->getRenderDestinationType(99), -1);
    EXPECT_FALSE(context->setRenderDestinationSize(99, 1, 1));
}

TEST_F(WindowContextTest, ClearSendsTheStoredValuesOfTheChosenBuffers)
{
    igOglVisualContext* context = makeContext();
    context->setClearColorf(1.0f, 0.5f, 0.25f, 0.0f);
    context->setClearDepth(0.75);
    context->setClearStencil(3);
    // Scissored to the viewport already, so the clear sends no scissor calls.
    context->_scissoringExt->setEnabled(true);
    context->_scissoringExt->setRegion(context->_vpX, context->_vpY, context->_vpW, context->_vpH);
    // Drops the calls made while setting up, so the next look holds those of the clear alone.
    takeCalls();
    context->clear(
        IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH | IG_GFX_RENDER_BUFFER_BITS_STENCIL);
    EXPECT_EQ(takeCalls(),
        (std::vector<std::string> { "glClearColor(1, 0.5, 0.25, 0)", "glClearDepth(0.75)", "glClearStencil(3)",
            "glClear(GL_DEPTH_BUFFER_BIT|GL_STENCIL_BUFFER_BIT|GL_COLOR_BUFFER_BIT)" }));
    // Only the depth value goes out this time, and it is sent again although it has not changed
    // since the first clear.
    context->clear(IG_GFX_RENDER_BUFFER_BITS_DEPTH);
    EXPECT_EQ(takeCalls(), (std::vector<std::string> { "glClearDepth(0.75)", "glClear(GL_DEPTH_BUFFER_BIT)" }));
}

TEST_F(WindowContextTest, PixelReadsStayInsideTheDestinationWithPackedRows)
{
    igOglVisualContext* context = makeContext();
    int window = addDestination(context, IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL);
    // Exactly 101 * 37 * 3 = 11211 bytes, with no room for row padding. A pack alignment of 4
    // would stretch each 303-byte row to a step of 304 and run past the end.
    std::vector<uint8_t> buffer(101 * 37 * 3);
    for (const RectangleCase& c : kRectanglesOn101x37) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width << "x" << c.height);
        takeCalls();
        EXPECT_EQ(context->readPixels(window, buffer.data(), c.x, c.y, c.width, c.height), c.inside);
        std::vector<std::string> calls = takeCalls();
        auto read = std::find_if(
            calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("glReadPixels"); });
        // A refused rectangle must not reach glReadPixels at all; returning false after the read
        // would be too late for the buffer.
        EXPECT_EQ(read != calls.end(), c.inside);
        if (read != calls.end()) {
            // The search stops at the read and returns it when nothing matched, so the alignment
            // has to be set before the read. Calls are forgotten between cases, so each read must
            // set it for itself.
            EXPECT_NE(std::find(calls.begin(), read, "glPixelStorei(GL_PACK_ALIGNMENT, 1)"), read);
        }
    }
    EXPECT_FALSE(context->readPixels(window + 1, buffer.data(), 0, 0, 1, 1)) << "no such destination";
    EXPECT_FALSE(context->readPixels(window, nullptr, 0, 0, 1, 1));
}

TEST_F(WindowContextTest, ImageReadsFillTheWholeImageAndNoMore)
{
    // The fixture starts only the core, and this test also needs igImage from the kit's graphics
    // part.
    kitGraphicsStartup();
    igOglVisualContext* context = makeContext();
    // Wider than an image can be, and a rectangle an image can hold.
    constexpr int kWide = 70000;
    // The largest 16-bit value. Cut to 16 bits, a width of 65536 would become 0 and 70000 would
    // become 4464.
    constexpr int kWidestImage = 65535;
    int window = addDestination(context, IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, kWide, 3);
    igImage* image = igImage::create();

    struct Case {
        int width, height;
        bool read;
    };
    // Every rectangle lies inside the 70000 x 3 destination, so the two refusals come from the
    // image's width limit and not from the bounds check.
    const Case cases[] = {
        { kWide, 1, false },
        { kWidestImage + 1, 2, false },
        { kWidestImage, 2, true },
        { 101, 3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        takeCalls();
        // The recording GL's count runs on over the whole test, so each case compares against its
        // own start.
        const size_t writtenBefore = gl->bytesWritten();
        EXPECT_EQ(context->readPixelsToImage(window, image, 0, 0, c.width, c.height), c.read);
        EXPECT_EQ(gl->callTexts(GlEntry::ReadPixels).size(), c.read ? 1u : 0u);
        if (!c.read) {
            EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_INVALID_PARAMETER);
            continue;
        }
        ASSERT_EQ(image->_px, static_cast<uint32_t>(c.width));
        ASSERT_EQ(image->_py, static_cast<uint32_t>(c.height));
        const size_t bytes = static_cast<size_t>(image->_imageSize);
        // Starting from size_t keeps the whole product in that type. Equality also rules out
        // padding at the row ends.
        EXPECT_EQ(bytes, size_t { image->bytesPerPixel() } * c.width * c.height);
        // The count shows that GL wrote as many bytes as the image holds, and the check of each
        // byte below shows that they landed in the image's own pixels.
        EXPECT_EQ(gl->bytesWritten() - writtenBefore, bytes);
        EXPECT_TRUE(std::all_of(image->_pImage, image->_pImage + bytes,
            [](uint8_t byte) { return byte == RecordingGlApi::kReadBackByte; }));
    }
    image->release();
}

} // namespace
