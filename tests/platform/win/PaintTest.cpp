// The paint cycle: erase before paint, parents before children, clipping of
// children, siblings and regions in the composited surface, update regions,
// and LockWindowUpdate holding everything back.
#include "WindowFixture.h"
#include "platform/win/Backend.h"

using namespace wintest;

namespace {

// Checks painting by looking at the pixels that end up in a top-level window's surface, which its
// children draw into as well. Tests hook WM_PAINT to fill windows with known colours, invalidate
// areas, let paintAll deliver the paint messages and then compare single pixels or the whole
// surface. The first paint of a new window is often drained before the log is cleared or a small
// area is invalidated, since it would otherwise hide the effect under test. Colours are given as
// COLORREF with red in the low byte, but the surface holds red in the high one.
class Painting : public WindowTest {
public:
    // Paints the whole client area with `color` on every WM_PAINT.
    void paintsWith(HWND w, COLORREF color)
    {
        // The colour is captured by value because the hook runs long after this call has returned.
        hook(w, [color](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
            if (m != WM_PAINT)
                return false;
            PAINTSTRUCT ps;
            // BeginPaint also clears the update region. A handler that left it standing would get
            // WM_PAINT again and again, and paintAll would not end.
            HDC dc = BeginPaint(self, &ps);
            RECT client;
            GetClientRect(self, &client);
            HBRUSH brush = CreateSolidBrush(color);
            FillRect(dc, client, brush);
            DeleteObject(brush);
            EndPaint(self, &ps);
            return true;
        });
    }
    uint32_t surfaceAt(HWND top, int x, int y)
    {
        int w = 0, h = 0;
        const uint32_t* pixels = windowSurfacePixels(top, &w, &h);
        // Rows follow each other without gaps, and the top byte is masked off as it is not part of
        // the colour. The point must lie inside the surface. 0xDEAD reports a missing surface and
        // matches none of the colours expected here.
        return pixels ? pixels[y * w + x] & 0xFFFFFF : 0xDEAD;
    }
    void paintAll()
    {
        MSG m;
        // The filter lets nothing but WM_PAINT through, so other queued messages stay where they
        // are. The loop runs until no window has anything left to paint.
        while (PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessage(&m);
    }
};

TEST_F(Painting, EraseComesBeforePaintAndParentsBeforeChildren)
{
    HWND top = make(WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 60, 40, nullptr, 0, u"TestErased");
    HWND child = make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, top, 1, u"TestErased");
    HWND grandchild = make(WS_CHILD | WS_VISIBLE, 2, 2, 5, 5, child, 2, u"TestErased");
    paintAll();
    clear();
    InvalidateRect(top, nullptr, true);
    InvalidateRect(child, nullptr, true);
    InvalidateRect(grandchild, nullptr, true);
    paintAll();
    std::vector<std::pair<HWND, UINT>> seen;
    for (const Entry& e : log())
        seen.push_back({ e.window, e.message });
    // WM_PAINT is logged ahead of WM_ERASEBKGND because the erase is sent while the paint message
    // is being handled. Each window finishes both before its child starts.
    std::vector<std::pair<HWND, UINT>> expected = { { top, WM_PAINT }, { top, WM_ERASEBKGND }, { child, WM_PAINT },
        { child, WM_ERASEBKGND }, { grandchild, WM_PAINT }, { grandchild, WM_ERASEBKGND } };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(surfaceAt(top, 1, 1), GetSysColor(COLOR_WINDOW) & 0xFFFFFF) << "the class brush erased the background";
}

TEST_F(Painting, ChildrenSiblingsAndRegionsClipTheSurface)
{
    // In top's coordinates the upper child covers 20 to 59 and the lower one 40 to 69, so they
    // overlap from 40 to 59. The upper child was created first and lies on top. Where neither top
    // nor the lower child may draw, the surface stays black.
    struct Case {
        const char* name;
        DWORD topStyle;
        DWORD lowerStyle;
        bool shapeUpper;
        // Expected colour at (25, 25): inside the upper child only; (45, 45): where both children overlap.
        uint32_t atUpper, atOverlap;
    };
    // The top paints red, the lower child blue, the upper child paints nothing.
    const Case cases[] = {
        { "no clipping: everyone paints over the silent child", 0, 0, false, 0xFF0000, 0x0000FF },
        { "clip children: the silent child keeps its pixels, but a sibling without clipping paints over it",
            WS_CLIPCHILDREN, 0, false, 0x000000, 0x0000FF },
        { "clip siblings: the lower child stays out of the upper one", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, false,
            0x000000, 0x000000 },
        { "a shaped upper child leaves its outside to the others", WS_CLIPCHILDREN, WS_CLIPSIBLINGS, true, 0x000000,
            0x0000FF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND top = make(WS_POPUP | WS_VISIBLE | c.topStyle, 0, 0, 80, 80);
        HWND upper = make(WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 20, 20, 40, 40, top, 1);
        HWND lower = make(WS_CHILD | WS_VISIBLE | c.lowerStyle, 40, 40, 30, 30, top, 2);
        // The region is relative to the upper child, so it keeps 20 to 39 of top. (25, 25) is
        // still inside, but (45, 45) is now free and the lower child may paint it blue.
        if (c.shapeUpper)
            SetWindowRgn(upper, CreateRectRgn(0, 0, 20, 20), false);
        paintsWith(top, RGB(255, 0, 0));
        paintsWith(lower, RGB(0, 0, 255));
        hook(upper, [](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
            // Validating without drawing ends the paint request and leaves the pixels as they are,
            // which shows whether others painted over this child.
            if (m == WM_PAINT)
                ValidateRect(self, nullptr);
            return m == WM_PAINT;
        });
        paintAll();
        EXPECT_EQ(surfaceAt(top, 5, 5), 0xFF0000u);
        EXPECT_EQ(surfaceAt(top, 25, 25), c.atUpper);
        EXPECT_EQ(surfaceAt(top, 45, 45), c.atOverlap);
        // (5, 5) belongs to top alone and (65, 65) to the lower child alone, so these two are the
        // same in every case.
        EXPECT_EQ(surfaceAt(top, 65, 65), 0x0000FFu);
        DestroyWindow(top);
    }
}

TEST_F(Painting, PaintingIsLimitedToTheUpdateRegion)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 30);
    // Uses up the first paint of the whole window, so that the small rectangle below is the entire
    // update region.
    paintAll();
    RECT seenPaint {};
    hook(top, [&](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        seenPaint = ps.paint;
        // Fills the whole client area on purpose: the device context has to cut this down to the
        // update region.
        FillRect(dc, { 0, 0, 40, 30 }, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(self, &ps);
        return true;
    });
    RECT dirty { 10, 5, 20, 15 };
    InvalidateRect(top, &dirty, false);
    paintAll();
    EXPECT_EQ(seenPaint.left, 10);
    EXPECT_EQ(seenPaint.bottom, 15);
    EXPECT_EQ(surfaceAt(top, 12, 7), 0xFFFFFFu);
    // In the same row as the white pixel but right of the dirty rectangle, whose columns end at
    // 19.
    EXPECT_EQ(surfaceAt(top, 25, 7), 0x000000u);
    EXPECT_FALSE(GetUpdateRect(top, nullptr, false));
}

TEST_F(Painting, LockWindowUpdateHoldsPaintingUntilReleased)
{
    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 30);
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, 1);
    paintAll();
    ASSERT_TRUE(LockWindowUpdate(top));
    EXPECT_FALSE(LockWindowUpdate(child)) << "one lock at a time";
    InvalidateRect(top, nullptr, true);
    MSG m;
    // The invalidation is remembered but not offered as a message while the lock is held.
    EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
    // The lock was set on top, yet it has to cover drawing in its child too.
    HDC dc = GetDC(child);
    FillRect(dc, { 0, 0, 10, 10 }, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(child, dc);
    EXPECT_EQ(surfaceAt(top, 2, 2), 0x000000u) << "a locked window's DC draws nothing";
    clear();
    EXPECT_TRUE(LockWindowUpdate(nullptr));
    // The paint held back by the lock arrives now, for the child as well as for top, although the
    // child was never invalidated by a call of its own.
    paintAll();
    EXPECT_EQ(messagesOf(top).front(), UINT(WM_PAINT));
    EXPECT_EQ(messagesOf(child).front(), UINT(WM_PAINT));
}

// A window dragged to new sizes keeps its surface's memory: each size must
// still show the pixels both sizes share, black where it grew (never what an
// earlier, larger size left in memory), and read back in rows of its width.
// The model follows every step.
TEST_F(Painting, ResizedSurfacesKeepSharedPixelsAndBlackenNewOnes)
{
    COLORREF color = RGB(200, 0, 0);
    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, 0, u"TestWindow");
    // The colour is captured by reference here, so a step can change what the next paint uses
    // without a new hook.
    hook(top, [&color](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
        // Claims the erase without drawing, so that no background brush alters pixels the model
        // does not know about.
        if (m == WM_ERASEBKGND)
            return true;
        if (m != WM_PAINT)
            return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(self, &ps);
        RECT client;
        GetClientRect(self, &client);
        HBRUSH brush = CreateSolidBrush(color);
        FillRect(dc, client, brush);
        DeleteObject(brush);
        EndPaint(self, &ps);
        return true;
    });
    InvalidateRect(top, nullptr, true);
    paintAll();
    int modelWidth = 40, modelHeight = 30;
    // RGB(200, 0, 0) as the surface stores it: 200 is 0xC8, in the red byte.
    std::vector<uint32_t> model(40 * 30, 0xC80000);
    struct Step {
        const char* name;
        int width, height;
        COLORREF repaint; // CLR_INVALID: moved with SWP_NOREDRAW, nothing repainted
    };
    // The order matters, as each step starts from the pixels the one before left. After green at
    // 25 by 20, growing to 40 by 30 must show green in that corner and black around it, although
    // red once filled the larger size.
    const Step steps[] = {
        { "smaller, not repainted", 25, 20, CLR_INVALID },
        { "repainted green at the smaller size", 25, 20, RGB(0, 160, 0) },
        { "back to the first size: the red left in memory must not show", 40, 30, CLR_INVALID },
        { "wider only", 55, 30, CLR_INVALID },
        { "far larger than ever: new memory", 90, 70, CLR_INVALID },
        { "taller, narrower", 30, 75, CLR_INVALID },
        { "repainted blue", 30, 75, RGB(0, 0, 220) },
        { "tiny: memory given back", 6, 4, CLR_INVALID },
        { "grown again", 33, 21, CLR_INVALID },
        { "one pixel", 1, 1, CLR_INVALID },
        { "zero by zero keeps a pixel", 0, 0, CLR_INVALID },
        { "grown again, repainted", 48, 36, RGB(10, 20, 30) },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const bool repaint = step.repaint != CLR_INVALID;
        if (repaint)
            color = step.repaint;
        // Without a repaint SWP_NOREDRAW keeps the resize from invalidating anything, so paintAll
        // has nothing to do and the surface shows just what the resize kept.
        ASSERT_TRUE(SetWindowPos(top, nullptr, 0, 0, step.width, step.height,
            SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : UINT(SWP_NOREDRAW))));
        if (repaint)
            InvalidateRect(top, nullptr, true); // an unchanged size repaints nothing by itself
        paintAll();
        // A size of zero still has a surface of one pixel, so the model never becomes empty.
        const int w = std::max(step.width, 1), h = std::max(step.height, 1);
        std::vector<uint32_t> next(size_t(w) * size_t(h), 0x000000);
        // Copies the area both sizes share. Old and new rows differ in length, so each side
        // computes its index with its own width; the rest stays black.
        for (int y = 0; y < std::min(h, modelHeight); ++y)
            for (int x = 0; x < std::min(w, modelWidth); ++x)
                next[size_t(y * w + x)] = model[size_t(y * modelWidth + x)];
        // A repaint covers the whole client area, so it replaces the kept pixels. The channels are
        // put in surface order: RGB(0, 160, 0) becomes 0x00A000.
        if (repaint)
            std::fill(next.begin(), next.end(),
                uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | GetBValue(color));
        model = std::move(next);
        modelWidth = w, modelHeight = h;

        int width = 0, height = 0;
        // Asked for anew in every step, because a resize may have moved the surface to other
        // memory.
        const uint32_t* pixels = windowSurfacePixels(top, &width, &height);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(width, w);
        ASSERT_EQ(height, h);
        // Differences are counted, so a broken resize gives one failure for the step and not one
        // for each pixel.
        int wrong = 0;
        for (size_t i = 0; i < model.size(); ++i)
            wrong += (pixels[i] & 0xFFFFFF) != model[i];
        EXPECT_EQ(wrong, 0) << "first row: " << std::hex << (pixels[0] & 0xFFFFFF);
        // What a backend copies out: a rectangle reaching past the surface is clipped to it.
        std::vector<uint32_t> copied;
        RECT clipped;
        ASSERT_TRUE(copySurface(top, RECT { 1, 0, w + 5, h + 5 }, &copied, &clipped));
        // The copied rectangle starts at column 1, so a surface one pixel wide has nothing in it
        // and the checks on size and content are skipped. At 6 by 4 the request is cut to columns
        // 1 to 5, which gives 5 * 4 = 20 pixels.
        if (w > 1) {
            EXPECT_EQ(clipped.right, w);
            EXPECT_EQ(clipped.bottom, h);
            ASSERT_EQ(copied.size(), size_t(w - 1) * size_t(h));
            wrong = 0;
            // The copy is packed to its own width of w - 1, so column x of the surface is column x
            // - 1 here.
            for (int y = 0; y < h; ++y)
                for (int x = 1; x < w; ++x)
                    wrong += (copied[size_t(y * (w - 1) + x - 1)] & 0xFFFFFF) != model[size_t(y * w + x)];
            EXPECT_EQ(wrong, 0);
        }
    }
}

} // namespace
