// The drag image on a real X server: a shaped popup that follows the pointer
// while a window drags with the capture held, shows the window below through
// its masked pixels, lets the pointer's events through, and goes at release.
#include "platform/win/CommonControls.h"
#include "platform/winx11/X11Fixture.h"

namespace {

using namespace win;
using namespace x11test;

constexpr uint32_t kImage = 0x1060C0; // the image's colour; a keyed one-pixel ring around it
constexpr int kSide = 12;

HIMAGELIST makeImage()
{
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP cell = CreateCompatibleBitmap(dc, kSide, kSide);
    HGDIOBJ old = SelectObject(dc, cell);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool ring = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
            const uint32_t c = ring ? 0xFF00FF : kImage;
            SetPixel(dc, x, y, RGB(c >> 16, c >> 8, c));
        }
    SelectObject(dc, old);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(kSide, kSide, ILC_MASK, 1, 1);
    ImageList_AddMasked(list, cell, RGB(0xFF, 0, 0xFF));
    DeleteObject(cell);
    return list;
}

class DragImageX11 : public X11Test {
protected:
    void TearDown() override
    {
        ImageList_EndDrag();
        X11Test::TearDown();
        ImageList_Destroy(images);
    }
    void moveTo(int x, int y)
    {
        fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), x, y, CurrentTime); });
    }
    void button(bool down)
    {
        fake([&] { XTestFakeButtonEvent(user, 1, down, CurrentTime); });
    }
    // The pixel on the screen at (x, y).
    uint32_t at(int x, int y)
    {
        const auto p = screen({ x, y, x + 1, y + 1 });
        return p.empty() ? 0xDEAD : p[0];
    }
    // The image shows with its top-left corner at (x, y): its inside is the
    // image's colour and its keyed ring the pattern of the window below.
    bool imageAt(int x, int y)
    {
        return near(at(x + kSide / 2, y + kSide / 2), kImage) && near(at(x + 1, y + 1), kImage)
            && near(at(x, y), patternAt(x - kPlace.left, y - kPlace.top));
    }
    HIMAGELIST images = nullptr;
};

TEST_F(DragImageX11, TheImageFollowsThePointerUntilRelease)
{
    openBackend();
    images = makeImage();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    constexpr int kHotspot = 3;
    int moves = 0;
    hook(window, [&](HWND self, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        POINT p { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        switch (message) {
        case WM_LBUTTONDOWN:
            SetCapture(self);
            ImageList_BeginDrag(images, 0, kHotspot, kHotspot);
            ClientToScreen(self, &p);
            ImageList_DragEnter(nullptr, p.x, p.y);
            return true;
        case WM_MOUSEMOVE:
            if (GetCapture() != self)
                return paintPattern(self, message, wParam, lParam, result);
            ++moves;
            ClientToScreen(self, &p);
            ImageList_DragMove(p.x, p.y);
            return true;
        case WM_LBUTTONUP:
            ImageList_DragLeave(nullptr);
            ImageList_EndDrag();
            ReleaseCapture();
            return true;
        default:
            return paintPattern(self, message, wParam, lParam, result);
        }
    });

    const POINT path[] = { { kPlace.left + 20, kPlace.top + 20 }, { kPlace.left + 60, kPlace.top + 30 },
        { kPlace.left + 100, kPlace.top + 80 } };
    moveTo(path[0].x, path[0].y);
    ASSERT_TRUE(serveUntil([&] { return !inputOf(window, { WM_MOUSEMOVE }).empty(); }));
    button(true);
    ASSERT_TRUE(serveUntil([&] { return imageAt(path[0].x - kHotspot, path[0].y - kHotspot); }))
        << "the image shows at the press";
    for (const POINT& p : { path[1], path[2] }) {
        moveTo(p.x, p.y);
        ASSERT_TRUE(serveUntil([&] {
            return imageAt(p.x - kHotspot, p.y - kHotspot)
                && near(at(path[0].x, path[0].y), patternAt(path[0].x - kPlace.left, path[0].y - kPlace.top));
        })) << "the image follows to ("
            << p.x << "," << p.y << ") and the window shows again where it was";
    }
    EXPECT_GE(moves, 2) << "the window under the image keeps getting the pointer's moves";
    button(false);
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; })) << "the release removes the image";
    EXPECT_EQ(FindWindow(u"ov3d.DragImage", u""), nullptr);
    moveTo(900, 900);
}

} // namespace
