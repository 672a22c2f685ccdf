// The drag image: a shaped popup that follows DragMove in the lock window's
// coordinates, is drawn into its surface, lets clicks through to the window
// below, and goes with EndDrag.
#include "ImageListFixture.h"

#include "platform/win/PixelCheck.h"
#include "platform/win/WindowFixture.h"

#include <ostream>

namespace win {

// EXPECT_EQ compares POINT values with this operator, and prints them with the one below when they
// differ.
bool operator==(POINT a, POINT b)
{
    return a.x == b.x && a.y == b.y;
}
std::ostream& operator<<(std::ostream& out, POINT p)
{
    return out << "(" << p.x << "," << p.y << ")";
}

} // namespace win

namespace {

using namespace win;
using namespace wintest;

constexpr int kCell = 12;

class DragImage : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Cell 1 of a two-cell strip: a keyed border around coloured pixels.
        strip = stripPicture(2, kCell, kCell);
        Canvas source(strip.width, strip.height, 0);
        for (int y = 0; y < strip.height; ++y)
            for (int x = 0; x < strip.width; ++x) {
                // The picture holds red in bits 16 to 23 and blue in the lowest byte, while RGB()
                // takes the channels apart: 0x112233 is passed on as red 0x11, green 0x22, blue
                // 0x33.
                const uint32_t p = strip.at(x, y);
                SetPixel(source.dc, x, y, RGB(p >> 16, p >> 8, p));
            }
        // ILC_MASK makes the list keep a mask beside the colours; the drag popup takes its shape
        // from it.
        list = ImageList_Create(kCell, kCell, ILC_MASK, 2, 1);
        // The result is the index of the first image added, 0 in an empty list. The strip is cut
        // into cells of 12 pixels, which gives images 0 and 1.
        ASSERT_EQ(ImageList_AddMasked(list, source.bitmap, RGB(0xFF, 0, 0xFF)), 0);
    }
    void TearDown() override
    {
        // The drag is not tied to the list's handle, so a test that leaves one running would pass
        // it on to the next test unless it is ended here.
        ImageList_EndDrag();
        ImageList_Destroy(list);
        WindowTest::TearDown();
    }
    // The drag calls return no window handle, so the popup is looked up by its class name; the
    // result is null while there is none.
    static HWND popup() { return FindWindow(u"ov3d.DragImage", u""); }
    // The popup's top-left corner on the screen, or (-1, -1) when it is not showing.
    static POINT shownAt()
    {
        HWND p = popup();
        RECT r;
        if (!p || !IsWindowVisible(p) || !GetWindowRect(p, &r))
            return { -1, -1 };
        return { r.left, r.top };
    }
    Picture strip;
    // Owned by the fixture. A test that destroys the list itself must set this to null, or
    // TearDown would destroy it a second time.
    HIMAGELIST list = nullptr;
};

TEST_F(DragImage, FollowsThePointerInTheLockWindowsCoordinatesUntilTheDragEnds)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 50, 60, 300, 200);
    // The parent has no frame, so the child's client origin is at (50 + 20, 60 + 30) = (70, 90) on
    // the screen.
    HWND child = make(WS_CHILD | WS_VISIBLE, 20, 30, 100, 100, top, 1);
    // The hot spot (3, 4) is the point of the image held under the pointer, so the popup's corner
    // is the pointer minus (3, 4): entering at (100, 120) shows it at (97, 116).
    ASSERT_TRUE(ImageList_BeginDrag(list, 1, 3, 4));
    EXPECT_EQ(popup(), nullptr) << "nothing shows before DragEnter";
    EXPECT_FALSE(ImageList_DragMove(5, 5)) << "no move before DragEnter";

    struct Step {
        const char* name;
        std::function<BOOL()> call;
        BOOL result;
        POINT at; // where the popup shows afterwards; (-1, -1) hidden
    };
    // The steps share one drag and depend on their order. The move to (401, 11) while hidden
    // succeeds without showing anything, and the next step proves it was remembered by appearing
    // at (398, 7). In the child, (-5, 50) lies outside the client area and is still followed: 70 -
    // 5 - 3 = 62 and 90 + 50 - 4 = 136.
    const Step steps[] = {
        { "enter over the desktop: screen coordinates", [] { return ImageList_DragEnter(nullptr, 100, 120); }, true,
            { 97, 116 } },
        { "move on the desktop", [] { return ImageList_DragMove(400, 10); }, true, { 397, 6 } },
        { "hidden without leaving", [] { return ImageList_DragShowNolock(false); }, true, { -1, -1 } },
        { "moves while hidden", [] { return ImageList_DragMove(401, 11); }, true, { -1, -1 } },
        { "shown again where the pointer went", [] { return ImageList_DragShowNolock(true); }, true, { 398, 7 } },
        { "leave", [] { return ImageList_DragLeave(nullptr); }, true, { -1, -1 } },
        { "no move after leaving", [] { return ImageList_DragMove(1, 1); }, false, { -1, -1 } },
        { "enter a child window: its client coordinates", [&] { return ImageList_DragEnter(child, 10, 10); }, true,
            { 50 + 20 + 10 - 3, 60 + 30 + 10 - 4 } },
        { "move in the child", [] { return ImageList_DragMove(-5, 50); }, true, { 50 + 20 - 5 - 3, 60 + 30 + 50 - 4 } },
        { "the desktop handle stands for the screen", [] { return ImageList_DragEnter(GetDesktopWindow(), 7, 8); },
            true, { 4, 4 } },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.call(), s.result);
        EXPECT_EQ(shownAt(), s.at);
    }
    // Taken before EndDrag, so that IsWindow can tell a destroyed popup from a hidden one.
    HWND shown = popup();
    ASSERT_NE(shown, nullptr);
    ImageList_EndDrag();
    EXPECT_FALSE(IsWindow(shown)) << "EndDrag removes the popup";
    EXPECT_EQ(popup(), nullptr);
    EXPECT_FALSE(ImageList_DragEnter(nullptr, 1, 1)) << "nothing to drag after EndDrag";
    EXPECT_FALSE(ImageList_DragShowNolock(true));
}

TEST_F(DragImage, ThePopupHoldsACopyOfTheImageShapedByItsMask)
{
    ASSERT_TRUE(ImageList_BeginDrag(list, 1, 0, 0));
    ImageList_Destroy(list); // the drag keeps its own copy
    list = nullptr;
    ASSERT_TRUE(ImageList_DragEnter(nullptr, 30, 40));
    HWND p = popup();
    ASSERT_NE(p, nullptr);
    int w = 0, h = 0;
    const uint32_t* pixels = windowSurfacePixels(p, &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w, kCell);
    ASSERT_EQ(h, kCell);
    // GetWindowRgn copies into a region that must already exist, so an empty one is made first; it
    // stays ours to delete. A result of 0 would mean that the popup has no shape.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(p, shape), 0);
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < kCell; ++x) {
            // Image 1 starts at x = 12 of the strip.
            const uint32_t want = strip.at(kCell + x, y);
            if (want == kKey) {
                EXPECT_FALSE(PtInRegion(shape, x, y)) << x << "," << y;
            } else {
                EXPECT_TRUE(PtInRegion(shape, x, y)) << x << "," << y;
                // The mask drops the top byte, so just the three colour channels are compared.
                EXPECT_EQ(pixels[y * w + x] & 0xFFFFFF, want) << x << "," << y;
            }
        }
    DeleteObject(shape);
}

TEST_F(DragImage, ThePopupNeitherActivatesNorTakesClicks)
{
    HWND below = make(WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    SetActiveWindow(below);
    // The hot spot (6, 6) with the pointer at (50, 50) puts the popup's corner at (44, 44), so the
    // pointer is inside the 12 pixel image and the window below can be found only if the popup
    // lets points through.
    ASSERT_TRUE(ImageList_BeginDrag(list, 1, 6, 6));
    ASSERT_TRUE(ImageList_DragEnter(below, 50, 50));
    EXPECT_EQ(GetActiveWindow(), below);
    EXPECT_EQ(WindowFromPoint({ 50, 50 }), below) << "the pointer sits on an opaque pixel of the image";
    clear();
    routeButton(MouseButton::left, true, 50, 50);
    routeButton(MouseButton::left, false, 50, 50);
    pump();
    const auto seen = messagesOf(below);
    EXPECT_NE(std::find(seen.begin(), seen.end(), WM_LBUTTONDOWN), seen.end());
    EXPECT_EQ(GetActiveWindow(), below);
}

TEST_F(DragImage, ALockWindowThatGoesAwayEndsTheMovesNotTheProcess)
{
    HWND lock = make(WS_POPUP | WS_VISIBLE, 10, 10, 100, 100);
    ASSERT_TRUE(ImageList_BeginDrag(list, 0, 0, 0));
    ASSERT_TRUE(ImageList_DragEnter(lock, 5, 5));
    DestroyWindow(lock); // also takes the popup it owns
    EXPECT_FALSE(ImageList_DragMove(6, 6));
    // The drag itself outlives its lock window: no new BeginDrag is needed before entering again.
    EXPECT_TRUE(ImageList_DragEnter(nullptr, 300, 300)) << "a new enter makes a new popup";
    EXPECT_EQ(shownAt(), (POINT { 300, 300 }));
    // The list holds images 0 and 1, so 2 is the first index out of range.
    EXPECT_FALSE(ImageList_BeginDrag(list, 2, 0, 0)) << "no such image";
    EXPECT_EQ(shownAt(), (POINT { 300, 300 })) << "a refused BeginDrag leaves the drag alone";
    EXPECT_FALSE(ImageList_BeginDrag(reinterpret_cast<HIMAGELIST>(uintptr_t(0x1234)), 0, 0, 0));
}

TEST_F(DragImage, TheDesktopHandleMapsPointsUnchanged)
{
    HWND desktop = GetDesktopWindow();
    EXPECT_NE(desktop, nullptr);
    // The negative y shows that points off the screen are not clamped.
    POINT p { 123, -45 };
    EXPECT_TRUE(ClientToScreen(desktop, &p));
    EXPECT_EQ(p, (POINT { 123, -45 }));
    EXPECT_TRUE(ScreenToClient(desktop, &p));
    EXPECT_EQ(p, (POINT { 123, -45 }));
    HWND window = make(WS_POPUP, 40, 50, 10, 10);
    POINT q { 1, 2 };
    // The window's client origin is (40, 50), so (1, 2) becomes (41, 52) on the desktop.
    MapWindowPoints(window, desktop, &q, 1);
    EXPECT_EQ(q, (POINT { 41, 52 }));
    RECT screen;
    // A client rectangle starts at (0, 0), so its right and bottom are the screen's width and
    // height.
    ASSERT_TRUE(GetClientRect(desktop, &screen));
    EXPECT_EQ(screen.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screen.bottom, GetSystemMetrics(SM_CYSCREEN));
}

} // namespace
