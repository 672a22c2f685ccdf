// The GLX device, context and text against a real X server (Xvfb with Mesa's
// software renderer under the test runner).
// X headers last: Xlib's Status and None macros would rename the project's
// Status and GoogleTest's None.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gl/GlApi.h"
#include "platform/gl/GlLoader.h"

namespace {
constexpr GlxSwapControl kNoSwapControl = GlxSwapControl::Absent;
}

#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"
#include "platform/glx/GlxPixelFormat.h"
#include "platform/glx/GlxText.h"

namespace {

using Rgb = std::array<uint8_t, 3>;

// An odd width: rows of 303 bytes overrun a buffer sized for them when read
// with the default pack alignment of 4.
constexpr int kWidth = 101;
// Has to be more than one line of text in the device's font, which the frame rate test asserts
// before it looks for pixels below the line.
constexpr int kHeight = 37;
// What a destination made with zero bit counts asks for.
constexpr PixelFormatRequest kDefaultRequest { 16, 16, 16, 0 };

// Gives each test its own X connection, a mapped parent window and an opened device. The child
// window and the context do not exist yet: a test makes them with makeWindowAndContext or
// showCleared, and some tests depend on the state before that.
class GlxWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (gl tests run under xvfb-run)";
        int screen = DefaultScreen(display_);
        parent_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, kWidth, kHeight, 0, 0, 0);
        // The mask is not used to receive events here; ChildWindowFollowsTheParentsSize checks
        // that ButtonPressMask survives what the device adds to the parent's selection.
        XSelectInput(display_, parent_, ExposureMask | ButtonPressMask);
        XMapWindow(display_, parent_);
        XSync(display_, False);
        ASSERT_EQ(openGlxDevice(display_, parent_, device_), kStatusSuccess);
    }

    // Runs even when an assertion ended SetUp early, hence the test for a display. The order goes
    // from the inside out: the context, the child it draws on, the parent, which would take the
    // child with it, and last the connection that all of them need.
    void TearDown() override
    {
        if (!display_)
            return;
        destroyGlxContext(display_, context_);
        destroyGlxWindow(device_);
        XDestroyWindow(display_, parent_);
        closeGlxDisplay(display_);
    }

    // Makes the child window with format and a current context on it.
    void makeWindowAndContext(int format)
    {
        // The format comes first because it creates the child window, and without a window
        // createGlxContext answers null. The function returns void because ASSERT macros leave
        // through a plain return.
        ASSERT_EQ(setGlxPixelFormat(device_, format), kStatusSuccess);
        context_ = createGlxContext(device_);
        ASSERT_NE(context_, nullptr);
        ASSERT_TRUE(makeGlxContextCurrent(device_, context_));
        glViewport(0, 0, device_.width, device_.height);
    }

    void clearTo(Rgb color)
    {
        // Each byte is divided by 255, so a buffer with 8 bits per channel gives the same byte
        // back: 128 becomes 0.50196 and is stored as 128 again. The tests compare for equality and
        // rely on this.
        glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // A window of the default format showing color.
    void showCleared(Rgb color)
    {
        makeWindowAndContext(chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest));
        clearTo(color);
        // The swap brings the color to the window; glFinish then waits for GL's work before a
        // caller reads the window through X, which knows nothing of GL's queue.
        swapGlxBuffers(device_);
        glFinish();
    }

    // The back buffer, bottom row first, rows tightly packed.
    std::vector<Rgb> readBack()
    {
        std::vector<Rgb> pixels(static_cast<size_t>(device_.width) * device_.height);
        // With an alignment of 4 each 303 byte row would start 304 bytes after the last: 37 rows
        // would end at byte 11,247 of a buffer of 11,211. Alignment 1 also matches the packing of
        // Rgb, which is three bytes without a gap.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, device_.width, device_.height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return pixels;
    }

    // Keeps the parent on top and every other client waiting while it lives:
    // the tests share one X server, where another test's window could cover
    // this one and leave its pixels undefined.
    class OnTop {
    public:
        // The grab comes before the raise, so no other client can put a window on top in between.
        // Another connection opened by this same process would have to wait too.
        OnTop(Display* display, Window window)
            : display_(display)
        {
            XGrabServer(display_);
            XRaiseWindow(display_, window);
            XSync(display_, False);
        }
        ~OnTop()
        {
            // Xlib only queues the ungrab; the XSync sends it at once, so that the other clients
            // do not wait until this one next talks to the server.
            XUngrabServer(display_);
            XSync(display_, False);
        }
        // A copy would release the grab a second time, on its own destruction, while the original
        // still counts on it.
        OnTop(const OnTop&) = delete;
        OnTop& operator=(const OnTop&) = delete;

    private:
        Display* display_;
    };

    // What the window shows (not what GL holds), row y from the top; call
    // while OnTop.
    std::vector<Rgb> windowPixels(int rows)
    {
        XSync(display_, False);
        // The rectangle must lie within the window, or the server answers with an error instead of
        // an image, so rows may not exceed the window's height.
        XImage* image = XGetImage(display_, device_.window, 0, 0, device_.width, rows, AllPlanes, ZPixmap);
        EXPECT_NE(image, nullptr);
        std::vector<Rgb> pixels;
        // The check above does not end the function, as ASSERT cannot be used where a value is
        // returned. Callers have to test for an empty result before they index it.
        if (!image)
            return pixels;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < device_.width; ++x)
                pixels.push_back(toRgb(image, XGetPixel(image, x, y)));
        XDestroyImage(image);
        return pixels;
    }

    static Rgb toRgb(const XImage* image, unsigned long pixel)
    {
        // Moves the mask and the value down together until the mask's lowest bit is set, then
        // scales to 0..255. With mask 0xFF00 and pixel 0x20A060 the value 0xA000 becomes 160; with
        // a five bit mask 0xF800 a full channel is 31, and 31 * 255 / 31 gives 255. A zero mask
        // skips the loop and the division and yields 0.
        auto channel = [pixel](unsigned long mask) {
            unsigned long value = pixel & mask;
            while (mask && !(mask & 1)) {
                mask >>= 1;
                value >>= 1;
            }
            return static_cast<uint8_t>(mask ? value * 255 / mask : 0);
        };
        return { channel(image->red_mask), channel(image->green_mask), channel(image->blue_mask) };
    }

    // Candidates for a window other than skip, in number order.
    std::vector<PixelFormatDescription> otherWindowFormats(int skip)
    {
        std::vector<PixelFormatDescription> others;
        for (const PixelFormatDescription& format : describePixelFormats(display_, device_.screen))
            if (isWindowCandidate(format) && format.index != skip)
                others.push_back(format);
        return others;
    }

    Display* display_ = nullptr;
    Window parent_ = 0;
    GlxDevice device_;
    // Whoever destroys the context before the test ends must set this back to null, because
    // TearDown destroys whatever it holds.
    GLXContext context_ = nullptr;
};

std::string describe(Rgb color)
{
    // std::to_string takes the bytes as numbers; streamed directly, a uint8_t would print as a
    // character.
    return std::to_string(color[0]) + "," + std::to_string(color[1]) + "," + std::to_string(color[2]);
}

TEST_F(GlxWindowTest, ClearedOddWidthWindowReadsBackEveryPixel)
{
    int format = chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest);
    ASSERT_GT(format, 0);
    makeWindowAndContext(format);
    EXPECT_EQ(device_.width, kWidth);
    EXPECT_EQ(device_.height, kHeight);

    // The context renders with the bits its pixel format describes.
    PixelFormatDescription description;
    ASSERT_TRUE(describePixelFormat(display_, device_.screen, format, description));
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
    GLboolean doubleBuffer = GL_FALSE;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    glGetIntegerv(GL_STENCIL_BITS, &stencil);
    glGetBooleanv(GL_DOUBLEBUFFER, &doubleBuffer);
    // colorBits counts red, green and blue only; alpha is described and compared on its own.
    EXPECT_EQ(red + green + blue, description.colorBits);
    EXPECT_EQ(alpha, description.alphaBits);
    EXPECT_EQ(depth, description.depthBits);
    EXPECT_EQ(stencil, description.stencilBits);
    EXPECT_EQ(doubleBuffer, GL_TRUE);
    EXPECT_GE(description.depthBits, 16) << "the closest depth to 16 on any Mesa screen";

    // The last two colors have three different channel values, so swapped channels cannot pass;
    // magenta alone would hide an exchange of red and blue.
    for (Rgb color : { Rgb { 255, 0, 255 }, Rgb { 0, 128, 64 }, Rgb { 12, 200, 255 } }) {
        clearTo(color);
        std::vector<Rgb> pixels = readBack();
        // Counted rather than checked one by one: a wrong clear would otherwise report 101 * 37 =
        // 3,737 failures.
        size_t wrong = 0;
        for (Rgb pixel : pixels)
            wrong += pixel != color;
        EXPECT_EQ(wrong, 0u) << "cleared to " << describe(color) << ", first pixel " << describe(pixels[0]);
    }
}

TEST_F(GlxWindowTest, SwapPresentsTheBackBufferOnTheWindow)
{
    const Rgb color { 32, 160, 96 };
    // Taken before the window is drawn and held until the pixels are read, so nothing can cover it
    // between the swap and XGetImage.
    OnTop onTop(display_, parent_);
    showCleared(color);
    std::vector<Rgb> shown = windowPixels(kHeight);
    ASSERT_FALSE(shown.empty());
    // The first pixel is the top left corner and the last the bottom right, so a picture that
    // fills only part of the window is noticed.
    EXPECT_EQ(shown.front(), color) << describe(shown.front());
    EXPECT_EQ(shown.back(), color) << describe(shown.back());
}

TEST_F(GlxWindowTest, ContextTakesFixedFunctionDrawing)
{
    // Immediate mode and the fixed-function matrices exist only in a
    // compatibility context; a core one answers GL_INVALID_OPERATION.
    makeWindowAndContext(chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest));
    clearTo({ 0, 0, 0 });
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit per pixel with the origin at the bottom left, so the quad below covers columns 0 to
    // 49 over the full height.
    glOrtho(0, kWidth, 0, kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glColor3ub(255, 0, 0);
    glBegin(GL_QUADS);
    glVertex2i(0, 0);
    glVertex2i(50, 0);
    glVertex2i(50, kHeight);
    glVertex2i(0, kHeight);
    glEnd();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    std::vector<Rgb> pixels = readBack();
    // Row 37 / 2 = 18 starts at index 18 * 101 = 1,818. Column 10 lies inside the quad and column
    // 90 outside it, where the clear color must remain.
    const size_t middleRow = static_cast<size_t>(kHeight / 2) * kWidth;
    EXPECT_EQ(pixels[middleRow + 10], (Rgb { 255, 0, 0 }));
    EXPECT_EQ(pixels[middleRow + 90], (Rgb { 0, 0, 0 }));
}

TEST_F(GlxWindowTest, AnotherPixelFormatRemakesTheChildWindow)
{
    int first = chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest);
    makeWindowAndContext(first);
    Window firstWindow = device_.window;
    std::vector<PixelFormatDescription> others = otherWindowFormats(first);
    ASSERT_FALSE(others.empty()) << "the screen offers a single window format";
    const PixelFormatDescription& second = others.back();

    destroyGlxContext(display_, context_);
    // If making the second window fails before a new context is stored, TearDown would otherwise
    // destroy the old one twice.
    context_ = nullptr;
    makeWindowAndContext(second.index);
    EXPECT_EQ(device_.pixelFormat, second.index);

    // One child, the new one, with the visual of the new format.
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display_, parent_, &root, &parent, &children, &count));
    // A count of one shows that the first child was destroyed, not merely hidden under the second.
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(children[0], device_.window);
    EXPECT_NE(device_.window, firstWindow);
    XFree(children);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, device_.window, &attributes));
    EXPECT_EQ(XVisualIDFromVisual(attributes.visual), second.visualId);

    // Starts at a value no bit count can have, so a query that writes nothing cannot pass.
    GLint depth = -1;
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    EXPECT_EQ(depth, second.depthBits);
    const Rgb color { 200, 100, 0 };
    clearTo(color);
    EXPECT_EQ(readBack()[0], color);
}

TEST_F(GlxWindowTest, ChildWindowFollowsTheParentsSize)
{
    makeWindowAndContext(chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest));
    EXPECT_FALSE(fitGlxWindow(device_)) << "already the parent's size";

    XResizeWindow(display_, parent_, 64, 48);
    XSync(display_, False);
    // True means that the child was resized by this call; the repeated call finds nothing left to
    // do and says so.
    EXPECT_TRUE(fitGlxWindow(device_));
    EXPECT_FALSE(fitGlxWindow(device_));
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    ASSERT_TRUE(XGetGeometry(display_, device_.window, &root, &x, &y, &width, &height, &border, &depth));
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 48u);
    // XGetGeometry reports the position relative to the parent, so 0, 0 means that the child still
    // starts at the parent's corner.
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);

    // The parent now hears of its resizes, and still gets what it selected.
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display_, parent_, &attributes));
    // XSelectInput replaces a client's whole mask on a window, so StructureNotifyMask has to be
    // added to what was selected in SetUp, not set alone.
    EXPECT_TRUE(attributes.your_event_mask & StructureNotifyMask);
    EXPECT_TRUE(attributes.your_event_mask & ButtonPressMask);

    glViewport(0, 0, device_.width, device_.height);
    const Rgb color { 10, 20, 30 };
    clearTo(color);
    std::vector<Rgb> pixels = readBack();
    ASSERT_EQ(pixels.size(), 64u * 48u);
    // The last pixel is the right end of the top row, number 47 from the bottom. The window was 37
    // rows high before, so this row exists only if GL's buffers grew with it.
    EXPECT_EQ(pixels.back(), color);
}

TEST_F(GlxWindowTest, FrameRateTextIsYellowOverThePicture)
{
    EXPECT_FALSE(drawGlxText(device_, 0, 0, "no window")) << "nothing to draw on yet";
    const Rgb background { 0, 0, 160 };
    OnTop onTop(display_, parent_);
    showCleared(background);

    ASSERT_TRUE(drawGlxText(device_, 0, 0, "[20:20]  20 fps"));
    // The font is part of the device and is there once text has been drawn; its ascent and descent
    // give the height of the line.
    ASSERT_NE(device_.font, nullptr);
    const int lineHeight = device_.font->ascent + device_.font->descent;
    ASSERT_LT(lineHeight, kHeight);

    // The glyphs start at the top edge, in yellow, with the picture showing
    // between them; nothing is drawn below the line.
    std::vector<Rgb> shown = windowPixels(kHeight);
    ASSERT_EQ(shown.size(), static_cast<size_t>(kWidth) * kHeight);
    size_t yellow = 0, other = 0, topRowYellow = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            Rgb pixel = shown[static_cast<size_t>(y) * kWidth + x];
            if (pixel == Rgb { 255, 255, 0 }) {
                ++yellow;
                EXPECT_LT(y, lineHeight) << "text below its line at " << x << "," << y;
                topRowYellow += y < device_.font->ascent / 2;
            } else if (pixel != background) {
                // Glyph pixels must be pure yellow, so a smoothed edge mixed with the background
                // would count here as well.
                ++other;
            }
        }
    EXPECT_GT(yellow, 0u);
    EXPECT_GT(topRowYellow, 0u) << "the line's top is at y 0, not its baseline";
    EXPECT_EQ(other, 0u) << "a background box or another colour was drawn";
}

TEST_F(GlxWindowTest, SwapIntervalGoesThroughTheOfferedExtension)
{
    makeWindowAndContext(chooseWindowPixelFormat(display_, device_.screen, kDefaultRequest));
    GlLoader loader;
    ASSERT_EQ(loader.open(), kStatusSuccess);
    GlApi api;
    loader.loadSwapControl(api, glXQueryExtensionsString(display_, device_.screen));

    const bool offered = api.swapControl != kNoSwapControl;
    EXPECT_EQ(setGlxSwapInterval(api, device_, 1), offered);
    // The SGI extension accepts only intervals above zero, so switching the wait off must be
    // refused there even though an interval of 1 works.
    EXPECT_EQ(setGlxSwapInterval(api, device_, 0), offered && api.swapControl != GlxSwapControl::Sgi);
    EXPECT_FALSE(setGlxSwapInterval(api, device_, -1));
    EXPECT_FALSE(setGlxSwapInterval(GlApi {}, device_, 1)) << "no swap control loaded";
    // Swapping must still work after the refused intervals, with or without swap control.
    swapGlxBuffers(device_);
}

TEST_F(GlxWindowTest, RefusesFormatsThatCannotMakeAWindow)
{
    const int count = countPixelFormats(display_, device_.screen);
    ASSERT_GT(count, 0);
    int pbufferOnly = 0;
    for (const PixelFormatDescription& format : describePixelFormats(display_, device_.screen))
        if (format.visualId == 0 && !pbufferOnly)
            pbufferOnly = format.index;
    // Format numbers run from 1 to count, so these are the two values just outside the range and a
    // negative one.
    std::vector<int> refused { 0, -1, count + 1 };
    if (pbufferOnly)
        refused.push_back(pbufferOnly);
    for (int format : refused) {
        EXPECT_EQ(setGlxPixelFormat(device_, format), kErrInvalidArgument) << "pixel format " << format;
        // A refused format leaves the device without a child window, and with no window there can
        // be no context.
        EXPECT_EQ(device_.window, 0u);
        EXPECT_EQ(createGlxContext(device_), nullptr);
    }

    GlxDevice unusable;
    // An id that names no window makes the server send an error, and Xlib's default handler ends
    // the process on one. The call has to turn it into a status instead.
    EXPECT_EQ(openGlxDevice(display_, parent_ + 0x1000, unusable), kErrInvalidArgument) << "not a window";
    EXPECT_EQ(openGlxDevice(nullptr, parent_, unusable), kErrInvalidArgument);
}

TEST_F(GlxWindowTest, ParentThatIsGoneIsAnErrorNotTheEnd)
{
    // A second parent of this test's own, destroyed under its device as the
    // window layer may destroy a window before the context drawing on it.
    Window doomed = XCreateSimpleWindow(display_, RootWindow(display_, device_.screen), 0, 0, kWidth, kHeight, 0, 0, 0);
    GlxDevice device;
    ASSERT_EQ(openGlxDevice(display_, doomed, device), kStatusSuccess);
    const int format = chooseWindowPixelFormat(display_, device.screen, kDefaultRequest);
    ASSERT_EQ(setGlxPixelFormat(device, format), kStatusSuccess);
    ASSERT_NE(device.window, 0u);
    XDestroyWindow(display_, doomed); // takes the child window with it
    XSync(display_, False);

    EXPECT_FALSE(fitGlxWindow(device));
    // The device still holds the id of the dead child. The failed call must also forget it, so
    // that nothing later uses an id the server no longer knows.
    EXPECT_EQ(setGlxPixelFormat(device, format), kErrInvalidArgument);
    EXPECT_EQ(device.window, 0u);
    // Called with the window already gone from the device; it still has to clear the drawable.
    destroyGlxWindow(device);
    EXPECT_EQ(device.drawable, 0u);

    // The display is still good for the rest.
    showCleared({ 1, 2, 3 });
    EXPECT_EQ(readBack()[0], (Rgb { 1, 2, 3 }));
}

} // namespace
