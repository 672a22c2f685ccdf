// Texture render destinations and full-screen mode on a real X server (Xvfb
// with Mesa's software renderer under the test runner).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"
#include "platform/glx/GlxDisplayMode.h"
#include "platform/glx/GlxPbuffer.h"
#include "platform/glx/XErrorTrap.h"

namespace {

constexpr int kWindowWidth = 64;
constexpr int kWindowHeight = 48;
// Odd sizes: a row copy or read that assumes a padded row shows.
constexpr int kTextureWidth = 33;
constexpr int kTextureHeight = 17;

using Rgba = std::array<uint8_t, 4>;

// Each test starts with an initialized context whose current destination is the window, and
// creates its texture destinations itself.
class RenderDestinationGlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (gl tests run under xvfb-run)";
        int screen = DefaultScreen(display_);
        parent_
            = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWindowWidth, kWindowHeight, 0, 0, 0);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        ASSERT_EQ(openGlxDevice(display_, parent_, device_), kStatusSuccess);
        context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context_, nullptr);
        // The window destination is created before initializeContext and is the one the tests
        // expect to be current whenever no texture is being drawn into.
        window_ = makeDestination(IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL, kWindowWidth, kWindowHeight, 0, 0);
        context_->setWindowHandle(reinterpret_cast<void*>(parent_));
        context_->setDeviceContext(&device_);
        ASSERT_EQ(context_->initializeContext(), kSuccess) << "error " << context_->getLastError();
    }

    void TearDown() override
    {
        // This is null when SetUp stopped early, or when a test has released the context itself.
        if (context_ != nullptr)
            context_->release();
        if (display_ == nullptr)
            return;
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
        coreShutdown();
    }

    // Creating a destination only records what is wanted. A size or type that cannot be had shows
    // up later, when setRenderDestination is called on it.
    int makeDestination(int type, int width, int height, int colorBits, int alphaBits)
    {
        igRenderDestinationDescription description;
        description.type = type;
        description.width = width;
        description.height = height;
        description.colorBits = colorBits;
        description.alphaBits = alphaBits;
        description.depthBits = 16;
        return context_->createRenderDestination(&description);
    }

    // Clears the whole destination to one colour, then its bottom
    // framebuffer row to another.
    void paintBottomRow(int width, int height, const igVec4f& rest, const igVec4f& bottom)
    {
        context_->setViewport(0, 0, width, height);
        context_->setClearColorf(rest.x, rest.y, rest.z, rest.w);
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
        // OpenGL's own clear follows the scissor box and not the viewport. The single green row
        // therefore depends on the context's setViewport limiting clears as well. Row 0 of the
        // framebuffer is the bottom one.
        context_->setViewport(0, 0, width, 1);
        context_->setClearColorf(bottom.x, bottom.y, bottom.z, bottom.w);
        context_->clear(IG_GFX_RENDER_BUFFER_BITS_COLOR);
        // Finish waits for the drawing to complete before the caller switches destinations or
        // reads.
        currentGlApi()->Finish();
    }

    // Level 0 of a texture, row 0 first, read in the current context.
    std::vector<Rgba> readTexture(int texture, int width, int height)
    {
        GlApi* gl = currentGlApi();
        // GetTexImage is given no buffer size and writes the whole level, so width and height must
        // be those of the texture.
        std::vector<Rgba> texels(static_cast<size_t>(width) * height);
        // Alignment 1 packs the rows without padding, as the vector expects.
        gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
        // The kit's texture number is not the OpenGL name and has to be translated first. The
        // texture stays bound afterwards.
        gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(context_->getTextureObjectName(texture)));
        gl->GetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        return texels;
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    igOglVisualContext* context_ = nullptr;
    int window_ = -1;
};

TEST_F(RenderDestinationGlTest, TextureHoldsThePictureRowsReversedAfterSwitchingBack)
{
    ASSERT_TRUE(context_->_bPbufferSupport);
    const int destination = makeDestination(IG_GFX_RENDERDESTINATION_TEXTURE, kTextureWidth, kTextureHeight, 24, 8);
    // -1 asks for a new texture, and the call writes its number back. The later call passes that
    // number in again to reuse it.
    int texture = -1;
    ASSERT_TRUE(context_->setRenderDestination(destination, &texture)) << "error " << context_->getLastError();
    EXPECT_GT(texture, 0);
    EXPECT_EQ(context_->getCurrentRenderDestination(), destination);
    // Drawing into the texture takes place in a GLX context of its own, so the current one must
    // differ from the window's.
    EXPECT_NE(glXGetCurrentContext(), static_cast<GLXContext>(context_->getGLContext()));
    EXPECT_GE(context_->getRenderDestinationColorBits(destination), 24);

    paintBottomRow(kTextureWidth, kTextureHeight, { 1, 0, 0, 1 }, { 0, 1, 0, 1 });
    // The texture is read only after this switch, which is what completes its picture and makes
    // the window's context current again.
    ASSERT_TRUE(context_->setVisibleRenderDestination(window_));
    EXPECT_EQ(context_->getCurrentRenderDestination(), window_);
    EXPECT_EQ(glXGetCurrentContext(), static_cast<GLXContext>(context_->getGLContext()));

    const std::vector<Rgba> texels = readTexture(texture, kTextureWidth, kTextureHeight);
    const Rgba red { 255, 0, 0, 255 }, green { 0, 255, 0, 255 };
    for (int row = 0; row < kTextureHeight; ++row) {
        // The framebuffer's bottom row ends as the texture's last row.
        const Rgba expected = row == kTextureHeight - 1 ? green : red;
        // The first, middle and last columns (0, 16 and 32) would show a row that was shifted or
        // cut short.
        for (int column : { 0, kTextureWidth / 2, kTextureWidth - 1 }) {
            const Rgba texel = texels[static_cast<size_t>(row) * kTextureWidth + column];
            EXPECT_EQ(texel, expected) << "row " << row << " column " << column;
        }
    }

    // Drawing into it again keeps the texture and its pbuffer; another
    // texture is refused.
    int other = texture + 1000;
    EXPECT_FALSE(context_->setRenderDestination(destination, &other));
    ASSERT_TRUE(context_->setRenderDestination(destination, &texture));
    paintBottomRow(kTextureWidth, kTextureHeight, { 0, 0, 1, 1 }, { 0, 0, 1, 1 });
    ASSERT_TRUE(context_->setVisibleRenderDestination(window_));
    // This texel was red after the first picture, so blue proves that the second one reached the
    // same texture.
    EXPECT_EQ(readTexture(texture, kTextureWidth, kTextureHeight)[0], (Rgba { 0, 0, 255, 255 }));
}

// error is the code the context must hold after the refused call.
struct FailedSetUpCase {
    const char* name;
    bool pbufferSupport;
    int width, height;
    int error;
};

TEST_F(RenderDestinationGlTest, FailedSetUpKeepsTheWindowCurrentAndRecordsWhy)
{
    // 1 << 20 is 1048576 pixels a side. The area of 2 to the 40th does not fit in a 32-bit int, so
    // a size check that multiplied the sides as int would overflow.
    const FailedSetUpCase cases[] = {
        { "no pbuffers", false, kTextureWidth, kTextureHeight, IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED },
        { "larger than any pbuffer", true, 1 << 20, 1 << 20, IG_GFX_ERROR_CODE_INTERNAL_ERROR },
        { "no pixels", true, 0, kTextureHeight, IG_GFX_ERROR_CODE_INVALID_PARAMETER },
    };
    const bool support = context_->_bPbufferSupport;
    for (const FailedSetUpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is forced, so the first case fails for lack of support, and the others get past
        // that check to fail for their size.
        context_->_bPbufferSupport = c.pbufferSupport;
        // The last error is cleared so that a code left by the case before cannot pass for this
        // one.
        context_->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        const int destination = makeDestination(IG_GFX_RENDERDESTINATION_TEXTURE, c.width, c.height, 24, 8);
        int texture = -1;
        EXPECT_FALSE(context_->setRenderDestination(destination, &texture));
        EXPECT_EQ(context_->getLastError(), c.error);
        // A failed switch must leave both the context's own record and the GLX current context on
        // the window.
        EXPECT_EQ(context_->getCurrentRenderDestination(), window_);
        EXPECT_EQ(glXGetCurrentContext(), static_cast<GLXContext>(context_->getGLContext()));
    }
    context_->_bPbufferSupport = support;
}

TEST_F(RenderDestinationGlTest, PbuffersGoWithTheContext)
{
    const int destination = makeDestination(IG_GFX_RENDERDESTINATION_TEXTURE, kTextureWidth, kTextureHeight, 24, 8);
    int texture = -1;
    ASSERT_TRUE(context_->setRenderDestination(destination, &texture));
    igOglRenderDestination* record = context_->_renderDestinations.find(destination);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->pbuffer, nullptr);
    // The X number is copied out now, because the record that holds it goes away with the context.
    const GLXPbuffer pbuffer = record->pbuffer->surface.drawable;

    context_->release();
    // Clearing the pointer keeps TearDown from releasing the context a second time. The display
    // stays open for the query below.
    context_ = nullptr;
    // Asking about a destroyed drawable raises an X protocol error, and Xlib's default handler
    // would end the process. The trap catches it instead.
    XErrorTrap trap(display_);
    unsigned int width = 0;
    glXQueryDrawable(display_, pbuffer, GLX_WIDTH, &width);
    // X errors arrive some time after the request, so the trap is synced before it is asked. An
    // error is the wanted result here: the server no longer knows the pbuffer.
    EXPECT_NE(trap.sync(), Success) << "the pbuffer outlived its context";
}

TEST_F(RenderDestinationGlTest, FullScreenAnswersFalseWhereNoModeChangesAndLeavesTheWindow)
{
    // Xvfb offers its one screen size only.
    DisplayMode current;
    // The call returns the list and also fills in the mode in use, against which the loop checks
    // that no other size is on offer.
    const std::vector<DisplayMode> modes = listDisplayModes(display_, DefaultScreen(display_), &current);
    for (const DisplayMode& mode : modes)
        EXPECT_EQ(mode.sizeIndex, current.sizeIndex);
    XWindowAttributes before {};
    XGetWindowAttributes(display_, parent_, &before);
    // The size asked for differs from the 64x48 window, so a full-screen attempt that resized the
    // window before failing would show in the comparison at the end.
    context_->setRenderDestinationSize(window_, 320, 240);
    EXPECT_FALSE(context_->setFullScreenMode(window_));

    // Asked for at set-up, it is dropped when it cannot be had.
    igDisplayProperties properties;
    // The properties are read first and written back with one field changed, so the others keep
    // their values.
    context_->getDisplayProperties(&properties);
    properties.fullScreen = 1;
    context_->setDisplayProperties(&properties);
    context_->_contextState = 1;
    // SetUp has already initialized this context, so this is a second run. It must succeed
    // although full screen was asked for, and only the full-screen flag ends up false.
    EXPECT_EQ(context_->initializeContext(), kSuccess);
    EXPECT_FALSE(context_->_bVideoFullscreen);

    XWindowAttributes after {};
    XGetWindowAttributes(display_, parent_, &after);
    // Comparing arrays checks position and size together: the window must not have been moved or
    // resized by either attempt.
    EXPECT_EQ((std::array<int, 4> { after.x, after.y, after.width, after.height }),
        (std::array<int, 4> { before.x, before.y, before.width, before.height }));
    EXPECT_EQ(DisplayWidth(display_, DefaultScreen(display_)), current.width);
}

} // namespace
