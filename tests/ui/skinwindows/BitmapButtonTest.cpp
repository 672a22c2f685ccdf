// Bitmap buttons driven by routed pointer and key events on a clock moved
// by hand: notifications (clicks, auto-repeat, release), hot and pressed
// tracking, pictures per state, click-through, the pressed offset of a
// shaped button, the button messages and what a dying button gives back.
#include "SkinFixture.h"

#include "ui/BitmapButton.h"

namespace skintest {
namespace {

using ui::CBitmapButton;

constexpr RECT kParentRect { 100, 100, 300, 250 };
constexpr RECT kBitmapButtonButtonRect { 10, 10, 50, 40 }; // screen (110, 110)-(150, 140)
// Screen coordinates, as the routing calls expect; relative to the button this is (15, 10).
constexpr POINT kInside { 125, 120 };
// Still over the parent, at (100, 100) in its client area, but well clear of the button.
constexpr POINT kOutside { 200, 200 };
constexpr int kButtonId = 21;
// One colour per picture slot, all different, so one pixel read from the surface names the slot
// that was drawn.
const COLORREF kSlotColours[6] = { 0x000000C0, 0x0000C000, 0x00C00000, 0x00808080, 0x00C0C000, 0x00C000C0 };

class ButtonTest : public SkinTest {
public:
    void SetUp() override
    {
        SkinTest::SetUp();
        CBitmapButton::defaults() = {};
        parent = makeWindow(WS_POPUP | WS_VISIBLE, kParentRect);
        SetForegroundWindow(parent);
        // Parks the pointer away from the parent, so that no button starts out hovered.
        SetCursorPos(0, 0);
        pump();
        // Drops the messages caused by creating and activating the window, so a test sees only
        // what it provokes itself.
        received().clear();
    }
    void TearDown() override
    {
        button.reset();
        // Cleared here too, because one test installs its own default flags and cursor, which
        // would otherwise reach buttons made by later tests.
        CBitmapButton::defaults() = {};
        SkinTest::TearDown();
    }
    // A button with pictures in the slots of `slots` (bit i: slot i).
    CBitmapButton& make(uint32_t flags, unsigned slots = 0x3F, int slotCount = 6, DWORD style = WS_CHILD | WS_VISIBLE)
    {
        // Slots left out of the mask stay without a picture: 0x05 fills slots 0 and 2 only.
        // Pictures and flags are set before the window is created, so the first paint already uses
        // them.
        button = std::make_unique<CBitmapButton>(slotCount);
        for (int i = 0; i < slotCount; ++i)
            if (slots & (1u << i))
                button->SetImage(i, solidImage(40, 30, kSlotColours[i]));
        button->SetFlags(flags, true);
        EXPECT_NE(button->CreateSkinWindow(parent, kBitmapButtonButtonRect, u"", style, 0, kButtonId), nullptr);
        pump();
        received().clear();
        return *button;
    }
    void move(POINT p)
    {
        routePointerMove(p.x, p.y);
        pump();
    }
    // Moves to the point first, so the button is hovered before it is pressed, as with a real
    // pointer. The press does not wait for any time to pass.
    void press(POINT p)
    {
        routePointerMove(p.x, p.y);
        routeButton(MouseButton::left, true, p.x, p.y);
        pump();
    }
    void release(POINT p)
    {
        routeButton(MouseButton::left, false, p.x, p.y);
        pump();
    }
    // The codes of the parent's WM_COMMAND notifications, checked for the button's id and handle.
    std::vector<int> codes()
    {
        std::vector<int> out;
        for (const Received& r : receivedBy(parent, WM_COMMAND)) {
            EXPECT_EQ(LOWORD(r.wParam), kButtonId);
            EXPECT_EQ(r.lParam, LPARAM(button->window()));
            out.push_back(HIWORD(r.wParam));
        }
        return out;
    }

    HWND parent = nullptr;
    std::unique_ptr<CBitmapButton> button;
};

// A held button sends the ordinal of each repeat as its notification code. The steps stop one
// millisecond short of a repeat and then cross it, so a repeat that comes early fails as surely as
// one that comes late.
TEST_F(ButtonTest, HeldAutoRepeatNotifiesOnTheRepeatScheduleAndEndsWithRelease)
{
    make(CBitmapButton::autoRepeat);
    press(kInside);
    EXPECT_EQ(button->state(), CBitmapButton::pressed);
    const struct {
        uint64_t advance;
        std::vector<int> codes;
    } schedule[] = {
        { 549, {} },
        { 1, { 1 } }, // 550 ms
        { 549, { 1 } },
        { 1, { 1, 2 } }, // 1100 ms
        { 550, { 1, 2, 3 } }, // 1650 ms; from here every 412 ms
        { 411, { 1, 2, 3 } },
        { 1, { 1, 2, 3, 4 } }, // 2062 ms
        { 412, { 1, 2, 3, 4, 5 } }, // 2474 ms
        { 412, { 1, 2, 3, 4, 5, 6 } },
    };
    uint64_t elapsed = 0;
    for (const auto& step : schedule) {
        advance(step.advance);
        elapsed += step.advance;
        EXPECT_EQ(codes(), step.codes) << "at " << elapsed << " ms";
    }
    EXPECT_EQ(button->currentRepeatInterval(), 412u);
    release(kInside);
    // After repeats the release is reported with its own code instead of the click code 0, so a
    // parent can tell the end of a held press from a simple click.
    EXPECT_EQ(codes(), (std::vector<int> { 1, 2, 3, 4, 5, 6, CBitmapButton::kReleaseAfterRepeat }));
    // Released: the timer is gone.
    advance(5000);
    // Six repeats and one release make seven; a timer still running would have added more in these
    // five seconds.
    EXPECT_EQ(codes().size(), 7u);
}

TEST_F(ButtonTest, ClicksNotifyOnceAndOnlyWhenReleasedInside)
{
    const struct {
        const char* what;
        uint32_t flags;
        uint64_t held;
        POINT releaseAt;
        bool otherForeground;
        std::vector<int> codes;
    } cases[] = {
        { "plain click", 0, 10, kInside, false, { 0 } },
        { "quick click on an auto-repeat button", CBitmapButton::autoRepeat, 549, kInside, false, { 0 } },
        { "posted notification", CBitmapButton::postNotify, 10, kInside, false, { 0 } },
        { "released outside", 0, 10, kOutside, false, {} },
        { "auto-repeat released outside", CBitmapButton::autoRepeat, 600, kOutside, false, { 1 } },
        { "foreground only, other window in front", CBitmapButton::foregroundOnly, 10, kInside, true, {} },
        { "foreground only, own window in front", CBitmapButton::foregroundOnly, 10, kInside, false, { 0 } },
    };
    for (const auto& c : cases) {
        make(c.flags);
        // Made in every case, away from the button, so that the cases differ only in which window
        // is in front.
        HWND other = makeWindow(WS_POPUP | WS_VISIBLE, { 400, 400, 420, 420 });
        SetForegroundWindow(c.otherForeground ? other : parent);
        if (c.otherForeground) // a click that does not activate leaves the other window in front
            hook(parent, [](HWND, UINT message, WPARAM, LPARAM, LRESULT& result) {
                result = MA_NOACTIVATE;
                return message == WM_MOUSEACTIVATE;
            });
        received().clear();
        press(kInside);
        advance(c.held);
        // The pointer travels before the button goes up, so a release outside is seen as a drag
        // off the button and not as a jump.
        move(c.releaseAt);
        release(c.releaseAt);
        EXPECT_EQ(codes(), c.codes) << c.what;
        // Released inside, a button keeps tracking the hovering pointer; an ignoring one never tracked.
        const bool tracking = c.releaseAt.x == kInside.x && !c.otherForeground;
        EXPECT_EQ(GetCapture(), tracking ? button->window() : nullptr) << c.what;
        EXPECT_FALSE(button->mouseDown()) << c.what;
        // For a release inside, this is the move that ends the hover; for the others it confirms
        // that leaving changes nothing more.
        move(kOutside);
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        EXPECT_EQ(button->state(), CBitmapButton::normal) << c.what;
        DestroyWindow(other);
        // The hook sits on the parent that all cases share, and the next case needs normal
        // activation again.
        hooks().clear();
        // The next case presses at the same point, and within the double-click time that press
        // would arrive as a double click, which the button ignores.
        advance(kDoubleClickTime + 1);
    }
}

// While the mouse button is held the capture stays with the button wherever the pointer goes, so
// leaving shows hot and not normal. Only a release outside, or leaving with the mouse button up,
// gives the capture back.
TEST_F(ButtonTest, LeavingWhilePressedShowsHotAndComingBackShowsPressed)
{
    make(0);
    const struct {
        const char* what;
        std::function<void(ButtonTest&)> act;
        int state;
        bool captured;
    } steps[] = {
        { "hover", [](ButtonTest& t) { t.move(kInside); }, CBitmapButton::hot, true },
        { "press", [](ButtonTest& t) { t.press(kInside); }, CBitmapButton::pressed, true },
        { "leave held", [](ButtonTest& t) { t.move(kOutside); }, CBitmapButton::hot, true },
        { "return held",
            [](ButtonTest& t) {
                t.move({ 130, 125 });
            },
            CBitmapButton::pressed, true },
        { "leave again", [](ButtonTest& t) { t.move(kOutside); }, CBitmapButton::hot, true },
        { "release outside", [](ButtonTest& t) { t.release(kOutside); }, CBitmapButton::normal, false },
        { "hover again", [](ButtonTest& t) { t.move(kInside); }, CBitmapButton::hot, true },
        { "leave with the button up", [](ButtonTest& t) { t.move(kOutside); }, CBitmapButton::normal, false },
    };
    for (const auto& s : steps) {
        s.act(*this);
        EXPECT_EQ(button->state(), s.state) << s.what;
        // All six slots are filled here, so the slot shown has the same number as the state.
        EXPECT_EQ(button->currentImageIndex(), s.state) << s.what;
        EXPECT_EQ(GetCapture() == button->window(), s.captured) << s.what;
    }
    // The only press of the sequence was released outside, so no click may have been sent.
    EXPECT_TRUE(codes().empty());
    // The pictures follow: the hot one is on the surface while hovering.
    move(kInside);
    pump();
    // Parent point (20, 20) is button point (10, 10), inside the picture.
    EXPECT_EQ(surfacePixel(parent, 20, 20), kSlotColours[CBitmapButton::hot]);
    advance(kDoubleClickTime + 1); // a second press this soon is a double click, which a button ignores
    press(kInside);
    EXPECT_EQ(button->state(), CBitmapButton::pressed);
    EXPECT_EQ(surfacePixel(parent, 20, 20), kSlotColours[CBitmapButton::pressed]);
}

TEST_F(ButtonTest, DisabledButtonShowsSlotThreeWhateverItsCheckState)
{
    make(CBitmapButton::toggle | CBitmapButton::imageFallback);
    for (WPARAM check : { WPARAM(0), WPARAM(1), WPARAM(2) }) {
        SendMessage(button->window(), BM_SETCHECK, check, 0);
        // Check 1 shows slot 4 and check 2 slot 5, the slots of the checked and mixed states;
        // unchecked shows slot 0.
        const int enabledSlot = check == 1 ? CBitmapButton::checked : check == 2 ? CBitmapButton::mixed : 0;
        EXPECT_EQ(button->currentImageIndex(), enabledSlot) << check;
        EnableWindow(button->window(), false);
        EXPECT_EQ(button->state(), CBitmapButton::disabled) << check;
        EXPECT_EQ(button->currentImageIndex(), 3) << check;
        pump();
        EXPECT_EQ(surfacePixel(parent, 20, 20), kSlotColours[3]) << check;
        // Clicks do nothing while disabled.
        press(kInside);
        release(kInside);
        EXPECT_TRUE(codes().empty());
        EnableWindow(button->window(), true);
        // Being disabled only hides the check state: it must come back untouched, so it has to be
        // kept apart from the state that is shown.
        EXPECT_EQ(button->currentImageIndex(), enabledSlot) << check;
    }
}

// In `slots`, bit i says that slot i has a picture. With fallback, hover looks for slot 4 first
// when checked, then slot 1, then 2, then 0 as far as these rows go: mask 0x05 gives 2 because
// slot 1 is empty, and mask 0x01 gives 0.
TEST_F(ButtonTest, ImageForStateBorrowsPicturesByTheFallbackRules)
{
    const struct {
        uint32_t flags;
        unsigned slots;
        int check;
        int state;
        int slot;
    } cases[] = {
        { 0, 0x01, 0, CBitmapButton::hot, 1 }, // without fallback the state is the slot
        { 0, 0x01, 0, CBitmapButton::mixed, 5 },
        { CBitmapButton::imageFallback, 0x05, 0, CBitmapButton::hot, 2 }, // slots 0 and 2 only
        { CBitmapButton::imageFallback, 0x01, 0, CBitmapButton::hot, 0 },
        { CBitmapButton::imageFallback, 0x01, 0, CBitmapButton::pressed, 0 },
        { CBitmapButton::imageFallback, 0x3F, 0, CBitmapButton::hot, 1 },
        { CBitmapButton::imageFallback, 0x3F, 1, CBitmapButton::hot, 4 }, // checked hover
        { CBitmapButton::imageFallback, 0x0F, 1, CBitmapButton::hot, 2 },
        { CBitmapButton::imageFallback, 0x3F, 0, CBitmapButton::pressed, 2 },
        { CBitmapButton::imageFallback, 0x3B, 1, CBitmapButton::pressed, 4 }, // no pressed picture: as hot
        { CBitmapButton::imageFallback, 0x3F, 0, CBitmapButton::checked, 4 },
        { CBitmapButton::imageFallback, 0x03, 1, CBitmapButton::checked, 1 },
        { CBitmapButton::imageFallback, 0x07, 0, CBitmapButton::mixed, 0 },
        { CBitmapButton::imageFallback, 0x21, 0, CBitmapButton::mixed, 5 },
        { CBitmapButton::imageFallback, 0x01, 0, CBitmapButton::disabled, 3 }, // disabled and normal unchanged
        { CBitmapButton::imageFallback, 0x02, 0, CBitmapButton::normal, 0 },
    };
    for (const auto& c : cases) {
        // The check state changes only by message.
        make(CBitmapButton::toggle);
        SendMessage(button->window(), BM_SETCHECK, WPARAM(c.check), 0);
        CBitmapButton& probe = *button;
        // make() has filled all six slots, so those outside the mask are emptied again by passing
        // null.
        for (int i = 0; i < 6; ++i)
            probe.SetImage(i, (c.slots & (1u << i)) ? solidImage(2, 2, 0) : nullptr);
        // The first argument names the bit and the second says whether to set or clear it, so this
        // call switches fallback on or off to match the row.
        probe.SetFlags(CBitmapButton::imageFallback, c.flags & CBitmapButton::imageFallback);
        // The state is passed in, so the rules are tested without bringing the button itself into
        // that state; only its check state and pictures count.
        EXPECT_EQ(probe.ImageForState(c.state), c.slot)
            << "slots " << std::hex << c.slots << " check " << c.check << " state " << c.state;
    }
}

TEST_F(ButtonTest, ClickThroughLetsClicksReachTheWindowBelow)
{
    make(CBitmapButton::clickThrough);
    // WM_NCHITTEST carries screen coordinates. HTTRANSPARENT makes the system go on to the window
    // underneath, which is why WindowFromPoint then finds the parent.
    EXPECT_EQ(SendMessage(button->window(), WM_NCHITTEST, 0, MAKELPARAM(kInside.x, kInside.y)), HTTRANSPARENT);
    EXPECT_EQ(WindowFromPoint(kInside), parent);
    press(kInside);
    release(kInside);
    EXPECT_EQ(receivedBy(parent, WM_LBUTTONDOWN).size(), 1u);
    EXPECT_EQ(button->state(), CBitmapButton::normal);
    EXPECT_TRUE(codes().empty());

    // Without the flag the button takes the click.
    button->SetFlags(CBitmapButton::clickThrough, false);
    EXPECT_EQ(SendMessage(button->window(), WM_NCHITTEST, 0, MAKELPARAM(kInside.x, kInside.y)), HTCLIENT);
    EXPECT_EQ(WindowFromPoint(kInside), button->window());
}

// The colour key gives the button a window region, and a press moves that region, the picture and
// the pointer together by the offset. The button is built by hand because the key and the offset
// are set before its window exists.
TEST_F(ButtonTest, PressedOffsetMovesTheRegionAndThePointerAndBack)
{
    button = std::make_unique<CBitmapButton>(4);
    for (int i = 0; i < 4; ++i)
        button->SetImage(i, keyedImage(40, 30, kSlotColours[i]));
    button->SetColorKey(kMagenta);
    button->SetPressedOffset(2, 2);
    ASSERT_NE(
        button->CreateSkinWindow(parent, kBitmapButtonButtonRect, u"", WS_CHILD | WS_VISIBLE, 0, kButtonId), nullptr);
    pump();
    // GetWindowRgn copies into a region that the caller provides and owns, so it is deleted on
    // each call. Without a window region the box stays all zero, which the check for a bottom of
    // 30 would catch.
    auto regionBox = [&] {
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        RECT box {};
        if (GetWindowRgn(button->window(), region) != RGN_ERROR)
            GetRgnBox(region, &box);
        DeleteObject(region);
        return box;
    };
    auto cursor = [] {
        POINT p;
        GetCursorPos(&p);
        return p;
    };
    ASSERT_EQ(regionBox().left, 0);
    ASSERT_EQ(regionBox().bottom, 30);

    press(kInside);
    // The box was (0, 0)-(40, 30), so an offset of 2 in both directions gives (2, 2)-(42, 32). The
    // pointer goes from (125, 120) to (127, 122) and so stays over the same spot of the picture.
    EXPECT_EQ(regionBox().left, 2);
    EXPECT_EQ(regionBox().top, 2);
    EXPECT_EQ(regionBox().right, 42);
    EXPECT_EQ(regionBox().bottom, 32);
    EXPECT_EQ(cursor().x, kInside.x + 2);
    EXPECT_EQ(cursor().y, kInside.y + 2);
    // The picture is drawn shifted too: the pixel at the old corner's inside edge moved.
    EXPECT_EQ(surfacePixel(parent, 10 + 2 + 3, 10 + 2 + 1), kSlotColours[CBitmapButton::pressed]);

    // Released where the pointer is now, not where it was pressed. Region and pointer must then
    // return exactly, or each click would leave them two pixels further on.
    release({ kInside.x + 2, kInside.y + 2 });
    EXPECT_EQ(button->state(), CBitmapButton::hot);
    EXPECT_EQ(regionBox().left, 0);
    EXPECT_EQ(regionBox().bottom, 30);
    EXPECT_EQ(cursor().x, kInside.x);
    EXPECT_EQ(cursor().y, kInside.y);
    EXPECT_EQ(codes(), std::vector<int> { 0 });
}

// The low bits of BM_SETSTATE carry the check value and the higher ones the pushed and focus
// flags. Pushed wins for the visual state: a toggle with pushed and check 1 is pressed, yet still
// reports check 1.
TEST_F(ButtonTest, ButtonMessagesReportAndSetCheckFocusAndPush)
{
    const struct {
        uint32_t flags;
        UINT message;
        WPARAM wParam;
        int state; // afterwards
        LRESULT getState; // BM_GETSTATE afterwards
        LRESULT getCheck;
    } cases[] = {
        { CBitmapButton::toggle, BM_SETCHECK, 1, CBitmapButton::checked, 1, 1 },
        { CBitmapButton::toggle, BM_SETCHECK, 2, CBitmapButton::mixed, 2, 2 },
        { CBitmapButton::toggle, BM_SETCHECK, 0, CBitmapButton::normal, 0, 0 },
        { 0, BM_SETCHECK, 1, CBitmapButton::normal, 0, 0 }, // a push button has no check state
        { CBitmapButton::toggle, BM_SETSTATE, BST_PUSHED | 1, CBitmapButton::pressed, BST_PUSHED | 1, 1 },
        { CBitmapButton::toggle, BM_SETSTATE, BST_FOCUS | 2, CBitmapButton::mixed, BST_FOCUS | 2, 2 },
        { 0, BM_SETSTATE, BST_PUSHED | BST_FOCUS | 1, CBitmapButton::pressed, BST_PUSHED | BST_FOCUS, 0 },
        { 0, BM_SETSTATE, 0, CBitmapButton::normal, 0, 0 },
    };
    for (const auto& c : cases) {
        make(c.flags);
        // Keeps the real focus off the button, so a focus bit in the answer can only come from the
        // message under test.
        SetFocus(parent);
        SendMessage(button->window(), c.message, c.wParam, 0);
        EXPECT_EQ(button->state(), c.state) << c.message << " " << c.wParam;
        EXPECT_EQ(SendMessage(button->window(), BM_GETSTATE, 0, 0), c.getState) << c.message << " " << c.wParam;
        EXPECT_EQ(SendMessage(button->window(), BM_GETCHECK, 0, 0), c.getCheck) << c.message << " " << c.wParam;
    }
}

// Each later row adds a flag that outranks those before it: toggle beats default button, and
// click-through beats both.
TEST_F(ButtonTest, DialogCodeFollowsTheFlagsInOrder)
{
    const struct {
        uint32_t flags;
        LRESULT code;
    } cases[] = {
        { 0, DLGC_UNDEFPUSHBUTTON },
        { CBitmapButton::defaultButton, DLGC_DEFPUSHBUTTON },
        { CBitmapButton::toggle | CBitmapButton::defaultButton, DLGC_BUTTON },
        { CBitmapButton::clickThrough | CBitmapButton::toggle | CBitmapButton::defaultButton, DLGC_STATIC },
    };
    for (const auto& c : cases) {
        make(c.flags);
        EXPECT_EQ(SendMessage(button->window(), WM_GETDLGCODE, 0, 0), c.code) << c.flags;
    }
}

// Enter clicks on key down, while space presses on key down and clicks on key up. A space released
// without having been pressed here does nothing, so a key held over from another control cannot
// click.
TEST_F(ButtonTest, EnterAndSpaceActivateAnEnabledButton)
{
    const struct {
        const char* what;
        std::vector<std::pair<UINT, WPARAM>> keys;
        bool enabled;
        std::vector<int> codes;
        int state;
    } cases[] = {
        { "enter", { { WM_KEYDOWN, VK_RETURN } }, true, { 0 }, CBitmapButton::normal },
        { "space down", { { WM_KEYDOWN, VK_SPACE } }, true, {}, CBitmapButton::pressed },
        { "space down and up", { { WM_KEYDOWN, VK_SPACE }, { WM_KEYUP, VK_SPACE } }, true, { 0 },
            CBitmapButton::normal },
        { "space up alone", { { WM_KEYUP, VK_SPACE } }, true, {}, CBitmapButton::normal },
        { "enter, disabled", { { WM_KEYDOWN, VK_RETURN } }, false, {}, CBitmapButton::disabled },
        { "space, disabled", { { WM_KEYDOWN, VK_SPACE }, { WM_KEYUP, VK_SPACE } }, false, {}, CBitmapButton::disabled },
        { "another key", { { WM_KEYDOWN, VK_TAB }, { WM_KEYUP, VK_TAB } }, true, {}, CBitmapButton::normal },
    };
    for (const auto& c : cases) {
        make(0);
        if (!c.enabled)
            EnableWindow(button->window(), false);
        // Sent straight to the button, which need not have the focus, and without any translation
        // by a message loop.
        for (auto [message, key] : c.keys)
            SendMessage(button->window(), message, key, 0);
        // Lets waiting messages arrive before the codes and the state are read.
        pump();
        EXPECT_EQ(codes(), c.codes) << c.what;
        EXPECT_EQ(button->state(), c.state) << c.what;
    }
}

// A pressed auto-repeat button holds three things at once: the capture, a changed cursor and a
// running timer. They must be given back both when the object is deleted under its window and when
// the window is destroyed under its object.
TEST_F(ButtonTest, ButtonGoingWhileTrackingGivesBackCaptureCursorAndTimer)
{
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
    CBitmapButton::defaults() = { CBitmapButton::imageFallback | CBitmapButton::autoRepeat, hand };
    enum Ending { objectDeleted, windowDestroyed };
    for (Ending ending : { objectDeleted, windowDestroyed }) {
        make(CBitmapButton::autoRepeat);
        // Only the two default bits are taken from the defaults.
        EXPECT_EQ(button->flags(), uint32_t(CBitmapButton::imageFallback | CBitmapButton::autoRepeat));
        // Set just before the press, so this is the cursor the button finds and has to put back.
        SetCursor(arrow);
        press(kInside);
        ASSERT_EQ(GetCapture(), button->window());
        EXPECT_EQ(GetCursor(), hand);
        // Saved now, because in the first ending the object that could be asked for it is gone.
        HWND window = button->window();
        if (ending == objectDeleted)
            button.reset();
        else
            DestroyWindow(window);
        EXPECT_EQ(GetCursor(), arrow) << ending;
        EXPECT_EQ(GetCapture(), nullptr) << ending;
        EXPECT_FALSE(IsWindow(window));
        received().clear();
        // By the repeat schedule, a timer left running would have fired at 550, 1100 and 1650 ms,
        // all within this time.
        advance(2000); // no repeat from a timer left behind
        EXPECT_TRUE(receivedBy(parent, WM_COMMAND).empty()) << ending;
        // After DestroyWindow the object is still alive without a window, and deleting it then
        // must work too. In the other ending this does nothing.
        button.reset();
    }
}

TEST_F(ButtonTest, FocusFrameFollowsTheRegionOrTheShrunkenRectangle)
{
    const struct {
        const char* what;
        uint32_t flags;
        bool shaped;
        COLORREF text;
    } cases[] = {
        { "no focus frame", 0, true, 0x0000FFFF },
        { "region framed in the text colour", CBitmapButton::focusFrame, true, 0x0000FFFF },
        { "region framed in white without a text colour", CBitmapButton::focusFrame, true, ui::kNoColor },
        { "dotted rectangle inside a plain button", CBitmapButton::focusFrame, false, ui::kNoColor },
    };
    for (const auto& c : cases) {
        button = std::make_unique<CBitmapButton>(1);
        // The picture is the same in every case; only the colour key set below turns it into a
        // shape, so the plain case keeps a rectangular button.
        button->SetImage(0, keyedImage(40, 30, kSlotColours[0]));
        if (c.shaped)
            button->SetColorKey(kMagenta);
        button->SetTextColor(c.text);
        button->SetFlags(c.flags, true);
        ASSERT_NE(button->CreateSkinWindow(parent, kBitmapButtonButtonRect, u"", WS_CHILD | WS_VISIBLE, 0, kButtonId),
            nullptr);
        pump();
        SetFocus(button->window());
        pump();
        // Button (x, y) is parent (10 + x, 10 + y).
        if (!(c.flags & CBitmapButton::focusFrame)) {
            EXPECT_EQ(surfacePixel(parent, 10 + 20, 10 + 0), kSlotColours[0]) << c.what;
        } else if (c.shaped) {
            // Without a text colour the frame falls back to white.
            const COLORREF frame = ui::isColorSet(c.text) ? c.text : 0xFFFFFF;
            EXPECT_EQ(surfacePixel(parent, 10 + 20, 10 + 0), frame) << c.what; // top edge of the shape
            EXPECT_EQ(surfacePixel(parent, 10 + 0, 10 + 15), frame) << c.what; // left edge
            EXPECT_EQ(surfacePixel(parent, 10 + 20, 10 + 15), kSlotColours[0]) << c.what; // inside untouched
        } else {
            // Only asks that some pixel of row 2 has changed, since a dotted line leaves gaps and
            // the place of its dots is not fixed here.
            int changed = 0;
            for (int x = 2; x < 38; ++x)
                changed += surfacePixel(parent, 10 + x, 10 + 2) != kSlotColours[0];
            EXPECT_GT(changed, 0) << c.what;
            // The top row must be untouched, because the dotted rectangle is drawn inside the edge
            // and not on it.
            EXPECT_EQ(surfacePixel(parent, 10 + 20, 10 + 0), kSlotColours[0]) << c.what; // outside the dotted line
        }
        button.reset();
    }
}

// The parent destroys itself while the button is still inside its own notification, so the
// button's window is gone when the send returns. Whatever the button does after notifying has to
// cope with that, on each of the three paths that can send one.
TEST_F(ButtonTest, ParentDestroyedByTheNotificationEndsEverythingCleanly)
{
    enum Trigger { click, enter, repeat };
    for (Trigger trigger : { click, enter, repeat }) {
        // Each round gets its own owner, because the notification destroys it; the fixture's
        // parent is left alone.
        HWND owner = makeWindow(WS_POPUP | WS_VISIBLE, kParentRect);
        SetForegroundWindow(owner);
        button = std::make_unique<CBitmapButton>(3);
        for (int i = 0; i < 3; ++i)
            button->SetImage(i, solidImage(40, 30, kSlotColours[i]));
        button->SetFlags(trigger == repeat ? uint32_t(CBitmapButton::autoRepeat) : 0u, true);
        ASSERT_NE(button->CreateSkinWindow(owner, kBitmapButtonButtonRect, u"", WS_CHILD | WS_VISIBLE, 0, kButtonId),
            nullptr);
        pump();
        // A close button of the window it sits on; a repeating one closes at its third repeat,
        // the one after which the repeat interval is changed.
        const int closingCode = trigger == repeat ? 3 : 0;
        // The closing code is captured by value. Returning false leaves the message to its normal
        // handling, even after the window has been destroyed.
        hook(owner, [closingCode](HWND window, UINT message, WPARAM wParam, LPARAM, LRESULT&) {
            if (message == WM_COMMAND && HIWORD(wParam) == closingCode)
                DestroyWindow(window);
            return false;
        });
        switch (trigger) {
        case click:
            press(kInside);
            release(kInside);
            break;
        case enter:
            SendMessage(button->window(), WM_KEYDOWN, VK_RETURN, 0);
            break;
        case repeat:
            press(kInside);
            // The first three repeats are evenly spaced, so each of these steps brings one and the
            // window closes in the third.
            for (int i = 0; i < 3; ++i)
                advance(CBitmapButton::kFirstRepeatDelayMs);
            break;
        }
        EXPECT_FALSE(IsWindow(owner)) << trigger;
        // The object outlives its window here and must have forgotten the handle, or a later call
        // would use a dead one.
        EXPECT_EQ(button->window(), nullptr) << trigger;
        EXPECT_EQ(GetCapture(), nullptr) << trigger;
        // Nothing keeps ticking for the dead button.
        clock.value += 5000;
        MSG m;
        EXPECT_FALSE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) << trigger;
        pump();
        button.reset();
        // The hook belongs to a window that no longer exists, so it is dropped before the next
        // round installs its own.
        hooks().clear();
        // The next round presses at the same point and must not be taken for a double click.
        advance(kDoubleClickTime + 1);
    }
}

} // namespace
} // namespace skintest
