// Real and floating child windows: the GL device makes its window in the
// render window's real X child, a logical child floating over it shows its
// own pixels inside its region only, and the pointer goes through it to the
// render window.
#include "common/base/Status.h"

#include "X11Fixture.h"

#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"
#include "platform/glx/GlxPixelFormat.h"

#include <X11/extensions/shape.h>

namespace {

using namespace x11test;

constexpr RECT kRender { 20, 20, 140, 100 }; // in the top-level
constexpr RECT kFloat { 50, 40, 90, 70 }; // in the top-level; an L of its left half and top half
constexpr uint32_t kGlColour = 0x20E040;
constexpr uint32_t kFloatColour = 0xFF00FF;

bool inside(const RECT& r, int x, int y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool inFloatShape(int x, int y)
{
    int fx = x - kFloat.left, fy = y - kFloat.top;
    return inside(kFloat, x, y) && (fx < 20 || fy < 15);
}

bool paintFloat(HWND window, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    if (message != WM_PAINT)
        return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    for (int y = 0; y < kFloat.bottom - kFloat.top; ++y)
        for (int x = 0; x < kFloat.right - kFloat.left; ++x)
            SetPixel(dc, x, y, RGB(0xFF, 0x00, 0xFF));
    EndPaint(window, &paint);
    result = 0;
    return true;
}

TEST_F(X11Test, AFloatingChildShowsOverTheGlWindowAndLetsThePointerThrough)
{
    openBackend();
    HWND top = paintedWindow();
    HWND render = make(WS_CHILD | WS_VISIBLE, kRender.left, kRender.top, kRender.right - kRender.left,
        kRender.bottom - kRender.top, top);
    HWND floating = make(
        WS_CHILD | WS_VISIBLE, kFloat.left, kFloat.top, kFloat.right - kFloat.left, kFloat.bottom - kFloat.top, top);
    hook(floating, paintFloat);
    HRGN shape = CreateRectRgn(0, 0, 20, 30);
    HRGN bar = CreateRectRgn(0, 0, 40, 15);
    CombineRgn(shape, shape, bar, RGN_OR);
    DeleteObject(bar);
    SetWindowRgn(floating, shape, true);

    // Only children of our top-levels get X windows, and a window is real or floating, not both.
    EXPECT_EQ(backend->realChildWindow(top), 0u);
    XWindowId real = backend->realChildWindow(render);
    ASSERT_NE(real, 0u);
    EXPECT_EQ(backend->realChildWindow(render), real);
    XWindowId floatWindow = backend->floatChild(floating);
    ASSERT_NE(floatWindow, 0u);
    EXPECT_EQ(backend->realChildWindow(floating), 0u);

    GlxDevice device;
    ASSERT_EQ(openGlxDevice(backend->display(), real, device), kStatusSuccess);
    ASSERT_EQ(setGlxPixelFormat(device, chooseWindowPixelFormat(backend->display(), device.screen, { 16, 16, 16, 0 })),
        kStatusSuccess);
    EXPECT_EQ(device.width, kRender.right - kRender.left);
    EXPECT_EQ(device.height, kRender.bottom - kRender.top);
    GLXContext context = createGlxContext(device);
    ASSERT_NE(context, nullptr);
    auto drawGl = [&] {
        makeGlxContextCurrent(device, context);
        glViewport(0, 0, device.width, device.height);
        glClearColor(0x20 / 255.0f, 0xE0 / 255.0f, 0x40 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        swapGlxBuffers(device);
        glFinish();
    };
    auto expected = [](int x, int y) {
        if (inFloatShape(x, y))
            return kFloatColour;
        if (inside(kRender, x, y))
            return kGlColour;
        return patternAt(x, y);
    };
    EXPECT_TRUE(serveUntil([&] {
        drawGl();
        return mismatches(expected) == 0;
    }));
    EXPECT_EQ(mismatches(expected), 0);

    // Nothing of the floating window takes input.
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(user, floatWindow, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (rects)
        XFree(rects);

    // A click on the floating child's picture reaches the render window beneath.
    clear();
    int x = kPlace.left + kFloat.left + 5, y = kPlace.top + kFloat.top + 5;
    ASSERT_TRUE(inFloatShape(x - kPlace.left, y - kPlace.top));
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), x, y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    ASSERT_TRUE(serveUntil([&] { return !inputOf(render, { WM_LBUTTONUP }).empty(); }));
    EXPECT_EQ(inputOf(render, { WM_LBUTTONDOWN, WM_LBUTTONUP }), (std::vector<UINT> { WM_LBUTTONDOWN, WM_LBUTTONUP }));
    EXPECT_TRUE(inputOf(floating, { WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE }).empty());
    for (const Entry& e : log())
        if (e.window == render && e.message == WM_LBUTTONDOWN) {
            EXPECT_EQ(LOWORD(e.lParam), kFloat.left + 5 - kRender.left);
            EXPECT_EQ(HIWORD(e.lParam), kFloat.top + 5 - kRender.top);
        }
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), 900, 900, CurrentTime); });

    // The children follow their logical windows: moved, the picture moves; hidden, it goes.
    constexpr int kShift = 10;
    MoveWindow(
        floating, kFloat.left + kShift, kFloat.top, kFloat.right - kFloat.left, kFloat.bottom - kFloat.top, true);
    auto moved = [&](int px, int py) {
        if (inFloatShape(px - kShift, py))
            return kFloatColour;
        if (inside(kRender, px, py))
            return kGlColour;
        return patternAt(px, py);
    };
    EXPECT_TRUE(serveUntil([&] {
        drawGl();
        return mismatches(moved) == 0;
    }));
    EXPECT_EQ(mismatches(moved), 0);
    ShowWindow(floating, SW_HIDE);
    auto hidden = [&](int px, int py) { return inside(kRender, px, py) ? kGlColour : patternAt(px, py); };
    EXPECT_TRUE(serveUntil([&] {
        drawGl();
        return mismatches(hidden) == 0;
    }));
    EXPECT_EQ(mismatches(hidden), 0);

    destroyGlxContext(backend->display(), context);
    destroyGlxWindow(device);
    DestroyWindow(floating);
    DestroyWindow(top);
    keepGlDriversLoaded();
}

} // namespace
