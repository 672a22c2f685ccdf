// A skinned, shaped top-level panel with bitmap buttons on the X server:
// the X shape is the window region made from the magenta-keyed frame
// picture, and pointer input injected with XTest shows the hot and pressed
// pictures and notifies, once or repeatedly while held. The window's
// picture is written to skinned_window.png for review.
#include "platform/winx11/X11Fixture.h"

#include "platform/win/Controls.h"
#include "platform/win/PngFile.h"
#include "ui/BitmapButton.h"
#include "ui/PanelWnd.h"
#include "ui/SkinImage.h"

#include <X11/extensions/shape.h>

#include <cstring>

namespace x11test {
namespace {

// Only the fonts the install script installs, before anything asks fontconfig.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

using ui::CBitmapButton;

// Red and blue are equal here, so the value reads the same as a COLORREF and as a screen pixel.
constexpr COLORREF kMagenta = 0xFF00FF;
constexpr COLORREF kFrameColour = 0x00705030;
constexpr COLORREF kButtonColours[3] = { 0x000000C0, 0x0000C000, 0x00C00000 }; // normal, hot, pressed
constexpr int kCorner = 12; // the frame's keyed corners
// Both button rectangles are 40 by 30, the size of the button pictures, and lie clear of the
// frame's cut corners.
constexpr RECT kClickButton { 20, 20, 60, 50 };
constexpr RECT kRepeatButton { 90, 20, 130, 50 };

// A picture of `colour` with magenta corner squares of side `corner`.
ui::SkinImage* keyedPicture(int width, int height, COLORREF colour, int corner)
{
    BITMAPINFOHEADER header;
    header.width = width;
    header.height = height; // bottom-up
    header.bitCount = 32;
    std::vector<uint8_t> bytes(sizeof header + size_t(width) * size_t(height) * 4);
    std::memcpy(bytes.data(), &header, sizeof header);
    uint32_t* pixels = reinterpret_cast<uint32_t*>(bytes.data() + sizeof header);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Both conditions must hold, so only the four squares are cut: at width 160 and corner
            // 12, columns 0 to 11 and 148 to 159 of the top and bottom 12 rows.
            const bool cut = (x < corner || x >= width - corner) && (y < corner || y >= height - corner);
            const COLORREF c = cut ? kMagenta : colour;
            // Rows are stored bottom first, so row 0 of a 120-high picture goes to stored row 119.
            // A COLORREF keeps red in its low byte while the DIB pixel keeps blue there, so
            // 0x00705030 is written as 0x305070.
            pixels[size_t(height - 1 - y) * size_t(width) + size_t(x)]
                = uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
        }
    return new ui::DibImage(bytes.data(), bytes.size());
}

// Turns a COLORREF into the red-high order of captured screen pixels; comparing without it would
// swap red and blue.
uint32_t screenColour(COLORREF c)
{
    return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
}

// A panel with the two buttons in fixed places. Index i ties together the layout item, the button
// object and the command id 100 + i, so the three must stay in step.
class ButtonPanel : public ui::CPanelWnd {
public:
    ButtonPanel()
        : CPanelWnd(2, 100, 1)
    {
        SetImage(0, keyedPicture(160, 120, kFrameColour, kCorner));
        SetColorKey(kMagenta);
        for (int i = 0; i < 2; ++i) {
            buttons[i] = std::make_unique<CBitmapButton>(3);
            for (int state = 0; state < 3; ++state)
                buttons[i]->SetImage(state, keyedPicture(40, 30, kButtonColours[state], 3));
            buttons[i]->SetColorKey(kMagenta);
        }
        // Only the second button repeats, which lets one panel show both kinds of notification.
        buttons[1]->SetFlags(CBitmapButton::autoRepeat, true);
    }
    void ComputeLayout(const RECT&) override
    {
        for (int i = 0; i < 2; ++i) {
            const RECT& r = i == 0 ? kClickButton : kRepeatButton;
            item(i)->left = r.left;
            item(i)->top = r.top;
            item(i)->right = r.right;
            item(i)->bottom = r.bottom;
        }
    }
    bool createChildren(const RECT&) override
    {
        for (int i = 0; i < 2; ++i)
            CreateOwnChild(*buttons[i], i);
        return true;
    }
    // Notes each command before the base class handles it, so the record does not depend on what
    // the base does with it. The low word is the control id, the high word the notification code.
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override
    {
        if (message == WM_COMMAND)
            commands.push_back({ LOWORD(wParam), HIWORD(wParam) });
        return CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }
    // Keeps the order of arrival, so a whole sequence of codes can be compared at once.
    std::vector<std::pair<int, int>> codesOf(int id) const
    {
        std::vector<std::pair<int, int>> out;
        for (auto c : commands)
            if (c.first == id)
                out.push_back(c);
        return out;
    }
    std::unique_ptr<CBitmapButton> buttons[2];
    std::vector<std::pair<int, int>> commands;
};

class SkinnedX11Test : public X11Test {
public:
    // Takes panel coordinates and shifts them by kPlace to the screen. An empty capture gives
    // 0xFFFFFFFF, which is none of the colours tested.
    uint32_t screenAt(int x, int y)
    {
        std::vector<uint32_t> pixel
            = screen({ kPlace.left + x, kPlace.top + y, kPlace.left + x + 1, kPlace.top + y + 1 });
        return pixel.empty() ? 0xFFFFFFFF : pixel[0];
    }
    // Samples the centre, (40, 35) for the click button, well away from the keyed corners where
    // the frame would show through.
    bool showsAt(const RECT& r, COLORREF colour)
    {
        return near(screenAt((r.left + r.right) / 2, (r.top + r.bottom) / 2), screenColour(colour));
    }
    // Two steps, served in between, as a hand moves: the first may only end
    // another button's tracking, the second then reaches the window beneath.
    void pointerTo(const RECT& r)
    {
        const int x = kPlace.left + (r.left + r.right) / 2, y = kPlace.top + (r.top + r.bottom) / 2;
        // One pixel left of the centre, so that the second event is a real change of position.
        fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), x - 1, y, CurrentTime); });
        serveUntil([] { return true; });
        fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), x, y, CurrentTime); });
    }
    // The event carries no position: it lands wherever the pointer is, so pointerTo must have run
    // first.
    void button(bool down)
    {
        fake([&] { XTestFakeButtonEvent(user, 1, down ? True : False, CurrentTime); });
    }
};

TEST_F(SkinnedX11Test, ShapedPanelWithButtonsShowsHotPressedAndRepeats)
{
    openBackend();
    ButtonPanel panel;
    HWND top = panel.CreateSkinWindow(nullptr, kPlace, u"skinned", WS_POPUP | WS_VISIBLE, 0, 0);
    ASSERT_NE(top, nullptr);
    // Waits until the first painting has reached the screen before the shape and pixels are
    // examined.
    ASSERT_TRUE(serveUntil([&] { return showsAt(kClickButton, kButtonColours[0]); }));

    // The X shape is the window region: the keyed corners are cut away.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    ASSERT_NE(GetWindowRgn(top, region), RGN_ERROR);
    EXPECT_FALSE(PtInRegion(region, 0, 0));
    // Column 12 is the first one past the cut square, so the top edge starts exactly here.
    EXPECT_TRUE(PtInRegion(region, kCorner, 0));
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(user, backend->xWindowOf(top), ShapeBounding, &count, &ordering);
    ASSERT_NE(rects, nullptr);
    std::vector<RECT> shape;
    // X gives a position and an extent, RECT wants edges, hence the additions.
    for (int i = 0; i < count; ++i)
        shape.push_back({ rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height });
    XFree(rects);
    HRGN fromX = ExtCreateRegion(shape.data(), shape.size());
    ASSERT_NE(fromX, nullptr);
    // Compares the covered area, so it does not matter how the server splits the shape into
    // rectangles.
    EXPECT_TRUE(EqualRgn(fromX, region));
    DeleteObject(fromX);
    DeleteObject(region);
    // Column 14 is left of the click button, which starts at 20, so this pixel is bare frame.
    EXPECT_TRUE(near(screenAt(kCorner + 2, 60), screenColour(kFrameColour)));

    // Hover, press and release the click button.
    pointerTo(kClickButton);
    EXPECT_TRUE(serveUntil([&] { return showsAt(kClickButton, kButtonColours[1]); })) << "hot picture";
    button(true);
    EXPECT_TRUE(serveUntil([&] { return showsAt(kClickButton, kButtonColours[2]); })) << "pressed picture";
    button(false);
    EXPECT_TRUE(serveUntil([&] { return !panel.codesOf(100).empty(); }));
    // The wait ends at the first notification; this also checks its code and that no second one
    // came with it.
    EXPECT_EQ(panel.codesOf(100), (std::vector<std::pair<int, int>> { { 100, 0 } }));
    // The pointer has not moved, so the button returns to hot, not to normal.
    EXPECT_TRUE(serveUntil([&] { return showsAt(kClickButton, kButtonColours[1]); })) << "hot after release";

    // Hold the repeat button while the clock moves on.
    pointerTo(kRepeatButton);
    EXPECT_TRUE(serveUntil([&] { return showsAt(kRepeatButton, kButtonColours[1]); }));
    EXPECT_TRUE(serveUntil([&] { return showsAt(kClickButton, kButtonColours[0]); })) << "left the click button";
    button(true);
    // The press must be handled before the clock moves, or the time added below would pass before
    // the button is being held.
    ASSERT_TRUE(serveUntil([&] { return panel.buttons[1]->state() == CBitmapButton::pressed; }));
    // Each step adds the full first delay and must bring exactly one more notification; two at
    // once would skip past the awaited count and fail.
    for (int repeat = 1; repeat <= 3; ++repeat) {
        clock.advance(CBitmapButton::kFirstRepeatDelayMs);
        EXPECT_TRUE(serveUntil([&] { return int(panel.codesOf(101).size()) == repeat; })) << repeat;
    }
    // Three quarters of the first delay is enough now, so later repeats do not need the full first
    // delay.
    clock.advance(CBitmapButton::kFirstRepeatDelayMs * 3 / 4);
    EXPECT_TRUE(serveUntil([&] { return panel.codesOf(101).size() == 4; }));
    button(false);
    EXPECT_TRUE(serveUntil([&] { return panel.codesOf(101).size() == 5; }));
    // The held button counts its repeats in the code, and the release adds a last 0xFFFF, which is
    // -1 in 16 bits.
    const std::vector<std::pair<int, int>> repeats { { 101, 1 }, { 101, 2 }, { 101, 3 }, { 101, 4 }, { 101, 0xFFFF } };
    EXPECT_EQ(panel.codesOf(101), repeats);

    // The picture for review.
    pointerTo(kClickButton);
    serveUntil([&] { return showsAt(kClickButton, kButtonColours[1]); });
    const std::vector<uint32_t> pixels = screen(kPlace);
    // The PNG is written as 160 by 120, so a smaller capture must stop the test before its pixels
    // are read.
    ASSERT_EQ(pixels.size(), size_t(160 * 120));
    EXPECT_TRUE(writePng("skinned_window.png", pixels.data(), 160, 120, 160));
}

} // namespace
} // namespace x11test
