// The visual context on a real X window (Xvfb with Mesa's software renderer
// under the test runner), set up as the render window sets it up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// An odd width: rows of 303 bytes overrun a buffer sized for them when read
// with the default pack alignment of 4.
constexpr int kWidth = 101;
constexpr int kHeight = 37;

// The channels are turned into numbers because a stream would print uint8_t values as characters.
std::string describe(Rgb color)
{
    return std::to_string(color[0]) + "," + std::to_string(color[1]) + "," + std::to_string(color[2]);
}

// Holds one window, one device and one made context for each test. SetUp goes from the X display
// to a parent window, the device and then the context, and TearDown takes them apart in the
// reverse order. A failed ASSERT in SetUp skips the test body but not TearDown, so the members
// start with values that show what was not reached.
class WindowContextGlTest : public ::testing::Test {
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
        // Xlib queues requests. Waiting here means the server has created and mapped the window
        // before the device is opened on it.
        XSync(display_, False);
        ASSERT_EQ(openGlxDevice(display_, parent_, device_), kStatusSuccess);

        // The render window's order of set-up.
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context_, nullptr);
        igRenderDestinationDescription description;
        description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
        description.width = kWidth;
        description.height = kHeight;
        description.parameter = 1.0f;
        // The destination, window handle, device and display properties are all in place before
        // initializeContext, which needs a double buffered destination and a device to succeed.
        window_ = context_->createRenderDestination(&description);
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        igDisplayProperties properties;
        // Asked for before there is a GL context. ContextReportsTheBitsItRendersWith checks what
        // became of it.
        properties.swapInterval = 1;
        ASSERT_EQ(context_->setDisplayProperties(&properties), kSuccess);
        ASSERT_EQ(context_->initializeContext(), kSuccess) << "error " << context_->getLastError();
    }

    void TearDown() override
    {
        // The context goes first, while the device, window and display it was made on still exist.
        if (context_ != nullptr)
            context_->release();
        if (!display_)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
        coreShutdown();
    }

    // The back buffer through the context, bottom row first.
    std::vector<Rgb> readBack()
    {
        // Three bytes a pixel without gaps, so pixel x,y is at y * kWidth + x and the whole buffer
        // is 303 * 37 = 11211 bytes. A failed read is reported but still returns the vector, then
        // filled with zeros where nothing was written.
        std::vector<Rgb> pixels(static_cast<size_t>(kWidth) * kHeight);
        EXPECT_TRUE(context_->readPixels(window_, pixels.data(), 0, 0, kWidth, kHeight));
        return pixels;
    }

    struct Probe {
        int x, y;
        Rgb color;
    };

    // Reads the back buffer and compares the probed pixels.
    void expectColors(std::initializer_list<Probe> probes)
    {
        // One read serves all the probes. Their y counts up from the bottom of the window, and
        // colours must match exactly. Each mismatch is reported without stopping at the first.
        std::vector<Rgb> pixels = readBack();
        for (const Probe& probe : probes) {
            Rgb pixel = pixels[static_cast<size_t>(probe.y) * kWidth + probe.x];
            EXPECT_EQ(pixel, probe.color) << "at " << probe.x << "," << probe.y << ": " << describe(pixel);
        }
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    // Its window member is the child window the context renders to, not parent_.
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    // The handle of the render destination, not an X window; -1 until SetUp has made it.
    int window_ = -1;
};

TEST_F(WindowContextGlTest, ContextReportsTheBitsItRendersWith)
{
    ASSERT_NE(context_->getGLContext(), nullptr);
    // The child window exists once the context has been made.
    EXPECT_NE(device_.window, 0u);
    EXPECT_EQ(device_.width, kWidth);
    GlApi* gl = currentGlApi();
    ASSERT_NE(gl, nullptr);
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    gl->GetIntegerv(GL_RED_BITS, &red);
    gl->GetIntegerv(GL_GREEN_BITS, &green);
    gl->GetIntegerv(GL_BLUE_BITS, &blue);
    gl->GetIntegerv(GL_ALPHA_BITS, &alpha);
    gl->GetIntegerv(GL_DEPTH_BITS, &depth);
    gl->GetIntegerv(GL_STENCIL_BITS, &stencil);
    // SetUp asked for no particular bits, so these getters must give what the driver granted and
    // not the defaults that were requested. Colour bits leave out alpha, which has its own getter.
    EXPECT_EQ(context_->getRenderDestinationColorBits(window_), red + green + blue);
    EXPECT_EQ(context_->getRenderDestinationAlphaBits(window_), alpha);
    EXPECT_EQ(context_->getRenderDestinationDepthBits(window_), depth);
    EXPECT_EQ(context_->getRenderDestinationStencilBits(window_), stencil);
    // 16 is the depth asked for when a description gives none, and the driver may grant more.
    EXPECT_GE(depth, 16);

    // Starting values that differ from the expected ones, so a getViewport that wrote nothing
    // would fail.
    int x = -1, y = -1, width = 0, height = 0;
    context_->getViewport(&x, &y, &width, &height);
    EXPECT_EQ((std::array<int, 4> { x, y, width, height }), (std::array<int, 4> { 0, 0, kWidth, kHeight }));

    // The interval is set when the driver offers swap control.
    igDisplayProperties properties;
    // SetUp asked for an interval of 1. Without swap control the context has to report 0 and not
    // repeat the request.
    context_->getDisplayProperties(&properties);
    EXPECT_EQ(properties.swapInterval, gl->swapControl != GlxSwapControl::Absent ? 1 : 0);
}

// Mesa (llvmpipe under the test runner) offers every OpenGL 1.3 ability, and
// its software renderer is not taken for one that lacks vertex arrays.
TEST_F(WindowContextGlTest, DriverSetUpFindsMesasAbilities)
{
    EXPECT_TRUE(context_->_bMultiTextureSupport);
    EXPECT_GE(context_->_iNumTexStages, 2);
    EXPECT_TRUE(context_->_bVertexArraySupport);
    EXPECT_TRUE(context_->isHardwareAccelerated(false));
    EXPECT_TRUE(context_->_bArbTextureEnvCombineSupport);
    EXPECT_TRUE(context_->_bPackedTexture);
    EXPECT_TRUE(context_->_bTexComponentBGRA);
    // GLX 1.4: pbuffers and pixel formats are core.
    EXPECT_TRUE(context_->_bPbufferSupport);
    EXPECT_TRUE(context_->_bPixelFormatSupport);
    GlApi* gl = currentGlApi();
    ASSERT_NE(gl, nullptr);
    // Multitexturing goes through these two entries, so the ability flag is of use only when both
    // were loaded.
    EXPECT_NE(gl->ActiveTextureARB, nullptr);
    EXPECT_NE(gl->ClientActiveTextureARB, nullptr);
    EXPECT_FALSE(context_->_lightSlots.empty());
}

TEST_F(WindowContextGlTest, ClearedOddWidthWindowReadsBackEveryPixel)
{
    // Each channel is a whole number of 255ths, so an 8-bit buffer gives back the same bytes. The
    // three channels differ in at least one place in each colour, which shows up swapped channels.
    for (Rgb color : { Rgb { 255, 0, 255 }, Rgb { 0, 128, 64 }, Rgb { 12, 200, 255 } }) {
        ASSERT_TRUE(context_->beginFrame());
        context_->setClearColorf(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f);
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        std::vector<Rgb> pixels = readBack();
        // Wrong pixels are counted so that a bad read gives one message and not up to 3737.
        size_t wrong = 0;
        for (Rgb pixel : pixels)
            wrong += pixel != color;
        EXPECT_EQ(wrong, 0u) << "cleared to " << describe(color) << ", first pixel " << describe(pixels[0]);
        context_->endFrame();
    }
}

TEST_F(WindowContextGlTest, PackedClearColourHasRedInTheLowByte)
{
    // Red is the low byte and alpha the high one. Read the other way, with red in bits 16 to 23,
    // the same value would clear to blue.
    context_->setClearColor(0xFF0000FFu);
    context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
    std::vector<Rgb> pixels = readBack();
    // 3737 / 2 = 1868, which is 18 * 101 + 50: the pixel in the middle of the window.
    EXPECT_EQ(pixels[kWidth * kHeight / 2], (Rgb { 255, 0, 0 })) << describe(pixels[kWidth * kHeight / 2]);
}

TEST_F(WindowContextGlTest, ImageReadOfARegionHoldsItsRowsBottomUp)
{
    context_->setClearColorf(0, 1, 0, 1);
    context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
    igImage* image = igImage::create();
    ASSERT_NE(image, nullptr);
    // The region starts away from the corner and is smaller than the window, so the image must
    // take its size from the rectangle and not from the destination.
    ASSERT_TRUE(context_->readPixelsToImage2(window_, image, 3, 2, 33, 7));
    EXPECT_EQ(image->_px, 33u);
    EXPECT_EQ(image->_py, 7u);
    // Column 32 of row 6 is the last pixel of a 33 x 7 image, so a read that stopped short would
    // show here.
    const uint8_t* last = image->getPixelAddress(32, 6);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ((Rgb { last[0], last[1], last[2] }), (Rgb { 0, 255, 0 }));
    // 70 + 33 = 103, two columns more than the window's 101. The image already has the right size,
    // so only the bounds can refuse this.
    EXPECT_FALSE(context_->readPixelsToImage(window_, image, 70, 0, 33, 7)) << "past the right edge";
    image->release();
}

// Draws a quad over the whole window with texture coordinates 0..1 (the
// projection and model-view are identities).
void drawTexturedWindowQuad(GlApi& gl)
{
    // Counter-clockwise from the lower left, so the quad is not culled as a back face.
    static constexpr float kCorners[4][2] = { { 0, 0 }, { 1, 0 }, { 1, 1 }, { 0, 1 } };
    gl.Begin(GL_QUADS);
    for (const auto& corner : kCorners) {
        // The texture coordinate comes before its vertex because glVertex takes whatever
        // coordinate is current. Positions map 0 to -1 and 1 to 1.
        gl.TexCoord2f(corner[0], corner[1]);
        gl.Vertex2f(corner[0] * 2 - 1, corner[1] * 2 - 1);
    }
    gl.End();
}

TEST_F(WindowContextGlTest, SubImageUpdateOfABoundTextureShowsInTheNextDraw)
{
    constexpr Rgb kRed { 255, 0, 0 }, kGreen { 0, 255, 0 }, kBlue { 0, 0, 255 }, kWhite { 255, 255, 255 },
        kBlack { 0, 0, 0 }, kGrey { 128, 128, 128 };
    // The same update is sent in both ways the context knows, and the picture must not depend on
    // which one is used.
    for (bool wholeLevel : { false, true }) {
        SCOPED_TRACE(wholeLevel ? "whole level sent again" : "glTexSubImage2D");
        // Set by hand, as the driver's own abilities would give only one of the two ways.
        context_->_bCantTexSubImage = wholeLevel;
        // 3 x 2 red texels; then texels 1-2 of both rows from the first two
        // columns of a 5-texel-wide image (rows longer than the rectangle).
        std::vector<Rgb> red(6, kRed);
        igImage* image = igImage::create();
        ASSERT_TRUE(image->setImage(red.data(), IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_IMAGE_ORDER_OGL, 3, 2));
        int texture = context_->createTexture(
            3, 2, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
        ASSERT_TRUE(context_->setTextureImage(texture, image));
        // The test's reference is dropped before the first bind, so the texture has to keep what
        // it needs for the upload.
        image->release();
        context_->setTextureEnabled(0, true);
        // This bind uploads the red image. The later update therefore changes a texture GL already
        // has and is not merged into its first upload.
        ASSERT_TRUE(context_->bindTexture(texture, 0));
        // With nearest filtering each probe shows one texel's own colour. The texture has a single
        // level, so the minifying filter must not ask for mipmaps either.
        context_->setTextureMinFilter(texture, IG_GFX_TEXTURE_FILTER_NEAREST);
        context_->setTextureMagFilter(texture, IG_GFX_TEXTURE_FILTER_NEAREST);
        context_->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_REPLACE);
        // The clear below leaves the depth buffer alone, so old depth values must not be able to
        // reject the quad.
        context_->setDepthTestEnabled(false);

        // The rectangle takes green, blue from the first row and white, black from the second,
        // which starts at element 5. If rows were stepped by the rectangle's width of 2, the
        // second row would come from elements 2 and 3 and show grey.
        const std::vector<Rgb> update = { kGreen, kBlue, kGrey, kGrey, kGrey, kWhite, kBlack, kGrey, kGrey, kGrey };
        igImage* wide = igImage::create();
        ASSERT_TRUE(wide->setImage(update.data(), IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_IMAGE_ORDER_OGL, 5, 2));
        // Goes to x 1, y 0 of the texture and covers 2 x 2 texels, so column 0 must stay red. The
        // update waits for the next bind, and the image is released before that.
        ASSERT_TRUE(context_->setTextureSubImage(texture, 1, 0, 2, 2, wide));
        wide->release();
        // Sends the waiting update; without this bind the draw would still show red everywhere.
        ASSERT_TRUE(context_->bindTexture(texture, 0));
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
        drawTexturedWindowQuad(*currentGlApi());
        EXPECT_EQ(currentGlApi()->GetError(), static_cast<GLenum>(GL_NO_ERROR));

        std::vector<Rgb> pixels = readBack();
        struct Probe {
            int x, y;
            Rgb color;
        };
        // A texel covers about 33.7 x 18.5 pixels, so x 16, 50 and 84 and y 9 and 27 lie near the
        // texel centres, far from any edge. For x 50, 50.5 / 101 * 3 = 1.5, which is texel 1.
        const Probe probes[] = {
            { 16, 9, kRed },
            { 50, 9, kGreen },
            { 84, 9, kBlue },
            { 16, 27, kRed },
            { 50, 27, kWhite },
            { 84, 27, kBlack },
        };
        for (const Probe& probe : probes) {
            Rgb pixel = pixels[static_cast<size_t>(probe.y) * kWidth + probe.x];
            EXPECT_EQ(pixel, probe.color) << "at " << probe.x << "," << probe.y << ": " << describe(pixel);
        }
        // The next pass starts from a new texture, not from one that already holds the update.
        context_->destroyTexture(texture);
    }
}

TEST_F(WindowContextGlTest, TexturedQuadShowsARgb565ImageWithOddRows)
{
    // 3 x 2 texels of 565: rows of 6 bytes, which an unpack alignment of 4
    // would skew. Bottom row first: red, green, blue; then white, black, red.
    const uint16_t texels[6] = { 0xF800, 0x07E0, 0x001F, 0xFFFF, 0x0000, 0xF800 };
    igImage* image = igImage::create();
    // With an alignment of 4 GL would look for the second row at byte 8, which is texels[4], and
    // the upper left would be black where white belongs.
    ASSERT_TRUE(image->setImage(texels, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_IMAGE_ORDER_OGL, 3, 2));
    int texture = context_->createTexture(3, 2, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    ASSERT_GT(texture, 0);
    ASSERT_TRUE(context_->setTextureImage(texture, image));
    image->release();
    // Nearest filtering keeps neighbouring texels from blending, which the exact comparison below
    // relies on.
    context_->setTextureMinFilter(texture, IG_GFX_TEXTURE_FILTER_NEAREST);
    context_->setTextureMagFilter(texture, IG_GFX_TEXTURE_FILTER_NEAREST);
    // Grey is not among the texel colours, so a quad that was not drawn cannot pass for one that
    // was.
    context_->setClearColorf(0.5f, 0.5f, 0.5f, 1.0f);
    context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
    context_->setDepthTestEnabled(false);
    context_->setTextureEnabled(0, true);
    ASSERT_TRUE(context_->bindTexture(texture, 0));
    context_->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_REPLACE);

    // The quad fills the window (projection and model-view are identities).
    GlApi& gl = *currentGlApi();
    // Drawn straight through GL, so the test depends only on the texture state the context has
    // set.
    gl.Begin(GL_QUADS);
    gl.TexCoord2f(0, 0);
    gl.Vertex2f(-1, -1);
    gl.TexCoord2f(1, 0);
    gl.Vertex2f(1, -1);
    gl.TexCoord2f(1, 1);
    gl.Vertex2f(1, 1);
    gl.TexCoord2f(0, 1);
    gl.Vertex2f(-1, 1);
    gl.End();
    EXPECT_EQ(gl.GetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Each channel is either empty or full, and a full 5-bit or 6-bit channel widens to exactly
    // 255, so no tolerance is needed. The probes lie near the texel centres, lower row first.
    expectColors({
        { 16, 9, { 255, 0, 0 } },
        { 50, 9, { 0, 255, 0 } },
        { 84, 9, { 0, 0, 255 } },
        { 16, 27, { 255, 255, 255 } },
        { 50, 27, { 0, 0, 0 } },
        { 84, 27, { 255, 0, 0 } },
    });
    context_->destroyTexture(texture);
}

TEST_F(WindowContextGlTest, IndexedTrianglesAndTwoStripsDrawThroughTheKitArrays)
{
    struct Corner {
        float x, y;
        uint32_t color; // 0xAABBGGRR
    };
    // Fully opaque colours in the packed order of Corner: 0xFF0000FF has 255 in the low byte,
    // which is red.
    constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u;
    const Corner corners[] = {
        // Counter-clockwise, as the back faces are culled. 0-3: a red quad
        // over the left of the window, drawn indexed.
        { -1, 1, kRed },
        { -1, -1, kRed },
        { -0.4f, 1, kRed },
        { -0.4f, -1, kRed },
        // 4-7: a green strip of 4 in the middle.
        { -0.2f, 1, kGreen },
        { -0.2f, -1, kGreen },
        { 0.2f, 1, kGreen },
        { 0.2f, -1, kGreen },
        // 8-12: a blue strip of 5 on the right.
        { 0.4f, 1, kBlue },
        { 0.4f, -1, kBlue },
        { 0.7f, 1, kBlue },
        { 0.7f, -1, kBlue },
        { 1, 1, kBlue },
    };
    igVertexArray* vertices = igVertexArray::create();
    igVertexFormat format = { igVertexFormat::kPosition | igVertexFormat::kColor };
    ASSERT_GE(vertices->configure(&format, std::size(corners), 0, context_), 0);
    for (uint32_t i = 0; i < std::size(corners); ++i) {
        vertices->setPosition(i, { corners[i].x, corners[i].y, 0 });
        vertices->setPackedColor(i, corners[i].color);
    }
    // A degenerate triangle first: the draw starts at index 3.
    igIndexArray* indices = igIndexArray::create();
    // The quad is made of 0, 1, 2 and 2, 1, 3, both counter-clockwise and sharing the diagonal
    // from corner 1 to corner 2.
    const uint16_t order[] = { 0, 0, 0, 0, 1, 2, 2, 1, 3 };
    ASSERT_GT(indices->configure(std::size(order), 0, IG_GFX_INDEX_SIZE_16_BIT, context_), 0);
    for (uint32_t i = 0; i < std::size(order); ++i)
        indices->setIndex16(i, order[i]);
    auto* lengths = static_cast<igPrimLengthArray*>(igPrimLengthArray::getClassMeta()->createInstance());
    ASSERT_NE(lengths, nullptr);
    lengths->configure(2, 32, context_);
    // The lengths count vertices, not triangles. The first strip takes vertices 4 to 7, so the
    // second begins at 4 + 4 = 8 and ends at 12, the last corner.
    lengths->setLength(0, 4);
    lengths->setLength(1, 5);

    // Everything lies at depth 0, in front of the cleared depth.
    context_->setDepthFunction(IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
    // Both ways of sending vertices: client arrays and one call per vertex.
    for (bool clientArrays : { true, false }) {
        SCOPED_TRACE(clientArrays ? "client arrays" : "immediate mode");
        // Forced both ways, since the driver's set-up would choose only one of them.
        context_->_bVertexArraySupport = clientArrays;
        ASSERT_TRUE(context_->beginFrame());
        context_->setClearColorf(0.5f, 0.5f, 0.5f, 1.0f);
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
        context_->setVertexArray(vertices);
        context_->setIndexArray(indices);
        // Two triangles from index 3. Starting at index 0 would draw the degenerate triangle and
        // 0, 1, 2 only. The probe at 15,18 would then stay grey: its centre is at x -0.693, just
        // right of the diagonal, which crosses that height at -0.7.
        context_->drawPrimitives(IG_GFX_DRAW_TRIANGLES, 2, 3);
        // The strips take their vertices in array order, so the index array must no longer be set.
        context_->setIndexArray(nullptr);
        context_->setPrimLengthArray(lengths);
        // Two strips from vertex 4 on. Run together as one strip, they would also fill the space
        // between vertices 6, 7 and 8, 9, which the grey probe at x 65 would show.
        context_->drawStrips(IG_GFX_DRAW_MULTIPLE_TRIANGLE_STRIPS, 2, 4, 0);
        EXPECT_EQ(context_->getLastError(), IG_GFX_ERROR_CODE_OK);
        EXPECT_EQ(currentGlApi()->GetError(), static_cast<GLenum>(GL_NO_ERROR));

        // Window x from normalised x: (x + 1) / 2 * 101; the gaps stay grey.
        expectColors({
            { 15, 18, { 255, 0, 0 } },
            { 35, 18, { 128, 128, 128 } },
            { 50, 18, { 0, 255, 0 } },
            { 65, 18, { 128, 128, 128 } },
            { 78, 18, { 0, 0, 255 } },
        });
        context_->endFrame();
    }
    // The context outlives this test body, so it is made to let go of the arrays before they are
    // released.
    context_->setVertexArray(nullptr);
    context_->setPrimLengthArray(nullptr);
    lengths->release();
    indices->release();
    vertices->release();
}

// A window whose GL context cannot be made once X is reached: the device's
// parent window is gone when the context is set up, as when the window layer
// destroyed it first.
TEST(WindowContextFailureTest, WindowThatIsGoneGivesAnErrorAndNoGl)
{
    coreStartup();
    kitGraphicsStartup();
    igOglVisualContext::getClassMeta();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "no X display (gl tests run under xvfb-run)";
    Window parent
        = XCreateSimpleWindow(display, RootWindow(display, DefaultScreen(display)), 0, 0, kWidth, kHeight, 0, 0, 0);
    GlxDevice device;
    // The parent still exists at this point, so opening the device succeeds and the failure is
    // left to the context's set-up.
    ASSERT_EQ(openGlxDevice(display, parent, device), kStatusSuccess);
    XDestroyWindow(display, parent);
    // Waits until the server has really destroyed the window; otherwise the context could be set
    // up while it was still there.
    XSync(display, False);

    auto* context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
    ASSERT_NE(context, nullptr);
    igRenderDestinationDescription description;
    description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    description.width = kWidth;
    description.height = kHeight;
    int window = context->createRenderDestination(&description);
    context->setWindowHandle(reinterpret_cast<void*>(parent));
    context->setDeviceContext(&device);
    EXPECT_EQ(context->initializeContext(), kFailure);
    // Not the error for a missing device or destination: set-up got past those checks and failed
    // at the window itself.
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_BAD_PIXEL_FORMAT);
    EXPECT_EQ(context->getGLContext(), nullptr);
    EXPECT_EQ(currentGlApi(), nullptr) << "no GL table for a context that does not exist";
    EXPECT_EQ(device.window, 0u) << "no child window left behind";

    // Frames on it do nothing, and do not try again.
    context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
    // Returns true although there is nothing to draw on, so a caller's frame loop runs on.
    EXPECT_TRUE(context->beginFrame());
    context->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR | IG_GFX_RENDER_BUFFER_BITS_DEPTH);
    igImage* image = igImage::create();
    // The rectangle fits the destination, so the refusal comes from the absent GL context.
    EXPECT_FALSE(context->readPixelsToImage(window, image, 0, 0, kWidth, kHeight));
    image->release();
    context->endFrame();
    // The error was wiped before the frame, so it would be set again if any of these calls had
    // repeated the set-up. A context still waiting for its device or destination does report
    // again.
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK);

    // The context is released before its device and display. The parent window is already gone and
    // is not destroyed a second time.
    context->release();
    destroyGlxWindow(device);
    closeGlxDisplay(display);
    coreShutdown();
}

} // namespace
