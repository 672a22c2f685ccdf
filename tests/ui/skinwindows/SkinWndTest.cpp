// The window base: painting (direct, through the back buffer, through the
// parent), colours, the region made from the colour key, preferred sizes,
// the inert tooltip and the skin redraw request.
#include "SkinFixture.h"

#include "ui/SkinWnd.h"

namespace skintest {
namespace {

using ui::CSkinWnd;

class SpySkin : public CSkinWnd {
public:
    using CSkinWnd::CSkinWnd;
    void ApplyWindowRegion(SIZE newSize, SIZE oldSize) override
    {
        ++regionApplications;
        CSkinWnd::ApplyWindowRegion(newSize, oldSize);
    }
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override
    {
        seen.push_back(message);
        return CSkinWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }
    int count(UINT message) const { return int(std::count(seen.begin(), seen.end(), message)); }
    int regionApplications = 0;
    std::vector<UINT> seen;
};

COLORREF gradient(int x, int y)
{
    return RGB(x * 2, y * 3, 50 + x + y);
}

constexpr DWORD kTopStyle = WS_POPUP | WS_VISIBLE;
constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;

using SkinWindowTest = SkinTest;

TEST_F(SkinWindowTest, ChildWithoutImageOrColourShowsTheParentBackgroundAtItsOwnPlace)
{
    SpySkin parent(1);
    auto bytes = packedDib(100, 80, gradient);
    parent.SetImage(0, new ui::DibImage(bytes.data(), bytes.size()));
    // The parent clips its children: whatever lands under the child is the child's own painting.
    ASSERT_NE(parent.CreateSkinWindow(nullptr, { 0, 0, 100, 80 }, u"", kTopStyle | WS_CLIPCHILDREN, 0, 0), nullptr);
    SpySkin child(0);
    ASSERT_NE(child.CreateSkinWindow(parent.window(), { 20, 30, 50, 50 }, u"", kChildStyle, 0, 7), nullptr);
    pump();

    EXPECT_GE(parent.count(ui::WM_PRINTCLIENT), 1);
    for (POINT p : { POINT { 20, 30 }, POINT { 49, 30 }, POINT { 20, 49 }, POINT { 35, 41 }, POINT { 49, 49 } })
        EXPECT_EQ(surfacePixel(parent.window(), p.x, p.y), gradient(p.x, p.y)) << p.x << "," << p.y;

    // With a background colour of its own the child fills instead of asking the parent.
    child.SetBackgroundColor(0x00336699);
    const int printsBefore = parent.count(ui::WM_PRINTCLIENT);
    InvalidateRect(child.window(), nullptr, true);
    pump();
    EXPECT_EQ(parent.count(ui::WM_PRINTCLIENT), printsBefore);
    EXPECT_EQ(surfacePixel(parent.window(), 35, 41), COLORREF(0x00336699));
}

TEST_F(SkinWindowTest, OnlyColoursWithAZeroTopByteFill)
{
    const struct {
        COLORREF colour;
        bool fills;
    } cases[] = {
        { 0xFF000000u, false }, { 0x01000010u, false }, // a palette index is not a colour of the skin
        { 0x80123456u, false }, { 0xFFFFFFFFu, false }, { 0x00123456u, true },
        { 0x00000000u, true }, // black is a colour
    };
    for (const auto& c : cases) {
        SpySkin window(0);
        ASSERT_NE(window.CreateSkinWindow(nullptr, { 0, 0, 20, 10 }, u"", kTopStyle, 0, 0), nullptr);
        pump();
        HDC dc = GetDC(window.window());
        RECT fill { 0, 0, 20, 10 };
        FillRect(dc, fill, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        window.SetBackgroundColor(c.colour);
        EXPECT_EQ(window.EraseBackground(dc, nullptr), c.fills) << std::hex << c.colour;
        ReleaseDC(window.window(), dc);
        EXPECT_EQ(surfacePixel(window.window(), 5, 5), c.fills ? c.colour : COLORREF(0xFFFFFF)) << std::hex << c.colour;
    }
}

TEST_F(SkinWindowTest, EachNewRestoredSizeMakesTheRegionFromTheImageAgain)
{
    SpySkin window(1);
    window.SetImage(0, keyedImage(40, 30, 0x00204080));
    window.SetColorKey(kMagenta);
    ASSERT_NE(window.CreateSkinWindow(nullptr, { 10, 10, 50, 40 }, u"", kTopStyle, 0, 0), nullptr);
    EXPECT_EQ(window.regionApplications, 1);
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(window.window(), region), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    EXPECT_FALSE(PtInRegion(region, 39, 29));
    EXPECT_TRUE(PtInRegion(region, 3, 0));
    EXPECT_TRUE(PtInRegion(region, 20, 15));

    const struct {
        WPARAM type;
        int cx, cy;
        int applications; // after the message
    } steps[] = {
        { ui::SIZE_RESTORED, 40, 30, 1 }, // the same size: nothing to do
        { ui::SIZE_MINIMIZED, 0, 0, 1 },
        { ui::SIZE_MAXHIDE, 5, 5, 1 },
        { ui::SIZE_MAXSHOW, 6, 6, 1 },
        { ui::SIZE_RESTORED, 40, 30, 1 }, // minimising did not change the size it knows
        { ui::SIZE_MAXIMIZED, 60, 50, 2 },
        { ui::SIZE_RESTORED, 40, 30, 3 },
    };
    for (const auto& s : steps) {
        SendMessage(window.window(), WM_SIZE, s.type, MAKELPARAM(s.cx, s.cy));
        EXPECT_EQ(window.regionApplications, s.applications) << s.type << " " << s.cx;
    }

    // A window without a colour key is rectangular.
    window.SetColorKey(ui::kNoColorKey);
    SetWindowPos(window.window(), nullptr, 0, 0, 41, 31, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(GetWindowRgn(window.window(), region), RGN_ERROR);
    DeleteObject(region);

    // A window made again applies its region on its first size, even the old one.
    DestroyWindow(window.window());
    const int before = window.regionApplications;
    window.SetColorKey(kMagenta);
    ASSERT_NE(window.CreateSkinWindow(nullptr, { 10, 10, 51, 41 }, u"", kTopStyle, 0, 0), nullptr);
    EXPECT_EQ(window.regionApplications, before + 1);
}

TEST_F(SkinWindowTest, EraseBackgroundMessageAlwaysAnswersErased)
{
    const struct {
        bool eraseFlag;
        COLORREF colour;
        bool filled;
    } cases[] = {
        { false, ui::kNoColor, false },
        { false, 0x00102030, false },
        { true, ui::kNoColor, false },
        { true, 0x00102030, true },
    };
    for (const auto& c : cases) {
        SpySkin window(0);
        ASSERT_NE(window.CreateSkinWindow(nullptr, { 0, 0, 16, 16 }, u"", kTopStyle, 0, 0), nullptr);
        pump();
        window.SetEraseOnEraseBackground(c.eraseFlag);
        window.SetBackgroundColor(c.colour);
        HDC dc = GetDC(window.window());
        FillRect(dc, { 0, 0, 16, 16 }, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EXPECT_EQ(SendMessage(window.window(), WM_ERASEBKGND, WPARAM(dc), 0), 1);
        ReleaseDC(window.window(), dc);
        EXPECT_EQ(surfacePixel(window.window(), 8, 8), c.filled ? c.colour : COLORREF(0xFFFFFF));
    }
}

TEST_F(SkinWindowTest, PreferredSizeComesFromTheFirstValidImageWhenTheCurrentOneIsMissing)
{
    SpySkin empty(3);
    EXPECT_EQ(empty.GetPreferredSize().cx, ui::kUnsetExtent);
    EXPECT_EQ(empty.GetPreferredSize().cy, ui::kUnsetExtent);

    SpySkin window(3);
    window.SetImage(2, solidImage(17, 9, 0x00FF0000));
    EXPECT_EQ(window.GetPreferredSize().cx, 17);
    EXPECT_EQ(window.GetPreferredSize().cy, 9);
    RECT rect = window.GetPreferredRect(5, 6);
    EXPECT_EQ(rect.left, 5);
    EXPECT_EQ(rect.right, 22);
    EXPECT_EQ(rect.bottom, 15);

    window.SetImage(1, solidImage(4, 3, 0));
    window.SetCurrentImageIndex(1);
    EXPECT_EQ(window.GetPreferredSize().cx, 4); // the current image first

    window.SetPreferredSize({ 70, ui::kUnsetExtent }); // half a preferred size does not count
    EXPECT_EQ(window.GetPreferredSize().cx, 4);
    window.SetPreferredSize({ 70, 20 });
    EXPECT_EQ(window.GetPreferredSize().cx, 70);

    window.SetCurrentImageIndex(9); // past the slots: no current image, nothing painted
    window.SetPreferredSize({ ui::kUnsetExtent, ui::kUnsetExtent });
    EXPECT_EQ(window.GetPreferredSize().cx, 4);
    EXPECT_EQ(window.currentImage(), nullptr);
}

TEST_F(SkinWindowTest, TooltipPartIsInert)
{
    SpySkin window(0);
    EXPECT_FALSE(window.AddTool());
    ASSERT_NE(window.CreateSkinWindow(nullptr, { 0, 0, 10, 10 }, u"", kTopStyle, 0, 0), nullptr);
    EXPECT_EQ(window.toolTipWindow(), nullptr);
    EXPECT_FALSE(window.AddTool());
    EXPECT_FALSE(window.UpdateTipText());
    EXPECT_FALSE(window.DelTool());
    // Mouse traffic passes on untouched.
    SendMessage(window.window(), WM_LBUTTONDOWN, 0, 0);
    SendMessage(window.window(), WM_MOUSEMOVE, 0, 0);

    // The tip text still answers a display-info request.
    window.SetTipText(u"Zoom in");
    ui::NMTTDISPINFOW info;
    info.header.code = ui::TTN_GETDISPINFOW;
    SendMessage(window.window(), ui::WM_NOTIFY, 0, LPARAM(&info));
    ASSERT_NE(info.text, nullptr);
    EXPECT_EQ(std::u16string(info.text), u"Zoom in");
    window.SetTipText(nullptr);
    SendMessage(window.window(), ui::WM_NOTIFY, 0, LPARAM(&info));
    EXPECT_EQ(info.text, nullptr);
}

// The same scene painted with and without the back buffer: a keyed,
// centred image over a background colour, a transparent child and an
// offset child image.
std::vector<uint32_t> paintScene(bool backBuffer, int width, int height, ui::SkinImage* (*makeImage)())
{
    SpySkin frame(1);
    frame.SetImage(0, makeImage());
    frame.image(0)->setFlags(ui::kImageCenterHorizontally | ui::kImageCenterVertically);
    frame.SetBackgroundColor(0x00402010);
    frame.SetEraseOnEraseBackground(true);
    frame.SetUseBackBuffer(backBuffer);
    HWND top = frame.CreateSkinWindow(nullptr, { 0, 0, width, height }, u"", kTopStyle, 0, 0);
    SpySkin transparent(0);
    transparent.CreateSkinWindow(top, { 5, 5, 25, 25 }, u"", kChildStyle, 0, 1);
    // The offset leaves a strip the image does not cover: the colour fills it
    // (a buffer would otherwise show its own unpainted pixels there).
    SpySkin picture(1);
    picture.SetImage(0, makeImage());
    picture.image(0)->SetOffset(3, 2);
    picture.SetBackgroundColor(0x00112233);
    picture.SetUseBackBuffer(backBuffer);
    picture.CreateSkinWindow(top, { 30, 8, 60, 28 }, u"", kChildStyle, 0, 2);
    pump();
    std::vector<uint32_t> first = surfaceCopy(top);
    // Grow: the buffer is made again, larger.
    SetWindowPos(top, nullptr, 0, 0, width + 13, height + 7, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(top, nullptr, true);
    pump();
    std::vector<uint32_t> second = surfaceCopy(top);
    first.insert(first.end(), second.begin(), second.end());
    DestroyWindow(top);
    return first;
}

TEST_F(SkinWindowTest, BackBufferPaintingMatchesDirectPaintingPixelForPixel)
{
    auto image = []() -> ui::SkinImage* {
        auto bytes = packedDib(37, 23, [](int x, int y) { return (x + y) % 7 == 0 ? kMagenta : gradient(x, y); });
        return new ui::DibImage(bytes.data(), bytes.size());
    };
    const auto direct = paintScene(false, 90, 60, image);
    const auto buffered = paintScene(true, 90, 60, image);
    ASSERT_FALSE(direct.empty());
    ASSERT_EQ(direct.size(), buffered.size());
    size_t differing = 0;
    for (size_t i = 0; i < direct.size(); ++i)
        differing += (direct[i] & 0xFFFFFF) != (buffered[i] & 0xFFFFFF);
    EXPECT_EQ(differing, 0u);
}

TEST_F(SkinWindowTest, SkinRedrawBitsChooseEraseUpdateAndDescendants)
{
    const struct {
        WPARAM flags;
        bool erased;
        bool paintedAtOnce;
        bool childRepainted;
    } cases[] = {
        { 0, false, false, false },
        { ui::kSkinRedrawErase, true, false, false },
        { ui::kSkinRedrawUpdate, false, true, false },
        { ui::kSkinRedrawDescendants, false, false, true },
        { ui::kSkinRedrawErase | ui::kSkinRedrawUpdate | ui::kSkinRedrawDescendants, true, true, true },
    };
    for (const auto& c : cases) {
        SpySkin parent(0);
        ASSERT_NE(parent.CreateSkinWindow(nullptr, { 0, 0, 40, 40 }, u"", kTopStyle | WS_CLIPCHILDREN, 0, 0), nullptr);
        SpySkin child(0);
        SpySkin grandchild(0);
        ASSERT_NE(child.CreateSkinWindow(parent.window(), { 5, 5, 35, 35 }, u"", kChildStyle, 0, 1), nullptr);
        ASSERT_NE(grandchild.CreateSkinWindow(child.window(), { 2, 2, 12, 12 }, u"", kChildStyle, 0, 1), nullptr);
        pump();
        parent.seen.clear();
        child.seen.clear();
        grandchild.seen.clear();

        EXPECT_EQ(SendMessage(parent.window(), ui::WM_SKINREDRAW, c.flags, 0), 0);
        EXPECT_EQ(parent.count(WM_PAINT) == 1, c.paintedAtOnce) << c.flags;
        pump();
        EXPECT_EQ(parent.count(WM_PAINT), 1) << c.flags;
        EXPECT_EQ(parent.count(WM_ERASEBKGND) == 1, c.erased) << c.flags;
        // A child without WS_CLIPCHILDREN passes its invalidation on, so a
        // grandchild may be painted twice; what counts is whether it is at all.
        EXPECT_EQ(child.count(WM_PAINT) > 0, c.childRepainted) << c.flags;
        EXPECT_EQ(grandchild.count(WM_PAINT) > 0, c.childRepainted) << c.flags;
        if (c.childRepainted) {
            EXPECT_EQ(grandchild.count(WM_ERASEBKGND) > 0, c.erased) << c.flags;
        }
    }
}

TEST_F(SkinWindowTest, ObjectGoingFirstTakesItsWindowAlong)
{
    HWND window;
    {
        SpySkin skin(0);
        window = skin.CreateSkinWindow(nullptr, { 0, 0, 10, 10 }, u"", kTopStyle, 0, 0);
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(CSkinWnd::FromHandle(window), &skin);
        EXPECT_EQ(skin.CreateSkinWindow(nullptr, { 0, 0, 10, 10 }, u"", kTopStyle, 0, 0), nullptr); // one per object
    }
    EXPECT_FALSE(IsWindow(window));
    pump();

    // The window may go first; the object forgets it.
    SpySkin skin(0);
    window = skin.CreateSkinWindow(nullptr, { 0, 0, 10, 10 }, u"", kTopStyle, 0, 0);
    DestroyWindow(window);
    EXPECT_EQ(skin.window(), nullptr);
    EXPECT_EQ(CSkinWnd::FromHandle(window), nullptr);
}

} // namespace
} // namespace skintest
