// Keys: the translation table, the modifier and repeat bits of the streams a
// user types, and modifiers that must not outlive the window's focus.
#include "RenderWndFixture.h"

#include "platform/win/WinTypes.h"

#include <gtest/gtest.h>

namespace {

using win::routeKey;

// Pairs a virtual key with the code expected in the low bits of what the listener hears, before
// modifier and repeat bits are added.
struct KeyCase {
    uint32_t virtualKey;
    uint32_t code; // 0: unknown, nothing sent
};

// Every mapped key, the ends of the pass-through range and keys that have no code.
constexpr KeyCase kKeys[] = {
    { 8, 8 },
    { 9, 9 },
    { 12, 149 },
    { 13, 13 },
    { 16, 202 },
    { 17, 204 },
    { 19, 187 },
    { 20, 20 },
    { 27, 27 },
    { 32, 32 },
    { 33, 136 },
    { 34, 137 },
    { 35, 135 },
    { 36, 134 },
    { 37, 128 },
    { 38, 129 },
    { 39, 130 },
    { 40, 131 },
    { 44, 185 },
    { 45, 132 },
    { 46, 133 },
    { 47, 0 },
    { 48, 48 },
    { 57, 57 },
    { 58, 58 },
    { 64, 64 },
    { 65, 65 },
    { 90, 90 },
    { 91, 0 },
    { 95, 0 },
    { 96, 144 },
    { 101, 149 },
    { 105, 153 },
    { 106, 158 },
    { 107, 156 },
    { 108, 0 },
    { 109, 157 },
    { 110, 154 },
    { 111, 159 },
    { 112, 172 },
    { 117, 177 },
    { 123, 183 },
    { 124, 0 },
    { 135, 0 },
    { 144, 184 },
    { 145, 186 },
    { 18, 0 },
    { 186, 59 },
    { 187, 61 },
    { 188, 44 },
    { 189, 45 },
    { 190, 46 },
    { 191, 47 },
    { 192, 96 },
    { 219, 91 },
    { 220, 92 },
    { 221, 93 },
    { 222, 39 },
    { 223, 0 },
    { 0, 0 },
    { 0xE7, 0 },
    { 0xFFFF, 0 },
};

// Checks each key twice, through the static translation and through real messages to the focused
// window, so the table and the message path must agree.
TEST_F(RenderWndTest, EveryVirtualKeyTranslatesOrIsLoggedAndDropped)
{
    ASSERT_TRUE(create());
    win::SetFocus(hwnd());
    for (const KeyCase& c : kKeys) {
        SCOPED_TRACE(c.virtualKey);
        EXPECT_EQ(CRenderWnd::translateKeyCode(c.virtualKey), c.code);
        win::SendMessage(hwnd(), win::WM_KEYDOWN, c.virtualKey, 1);
        // In the message's last parameter bit 30 says the key was down before and bit 31 that it
        // is being released; the plain 1 above is a first press.
        win::SendMessage(hwnd(), win::WM_KEYUP, c.virtualKey, 1 | (win::LPARAM(3) << 30));
        std::vector<std::string> calls = listener.take();
        if (c.code == 0) {
            EXPECT_TRUE(calls.empty()) << "an unknown key sends nothing";
            char line[40];
            std::snprintf(line, sizeof line, "Unknown Key code: %x\n", c.virtualKey);
            EXPECT_NE(errorLogText().find(line), std::string::npos) << line;
            continue;
        }
        // Shift and Ctrl carry their own bit on the way down only.
        uint32_t own = c.code == 202 ? 0x20000 : c.code == 204 ? 0x10000 : 0;
        // Shift is code 202, or 0xca: down gives 0x200ca and up gives 0x800ca, because its own bit
        // is already gone when the release is reported.
        char down[48], up[48];
        std::snprintf(down, sizeof down, "key 0x%x down", c.code | own);
        std::snprintf(up, sizeof up, "key 0x%x up", c.code | 0x80000);
        EXPECT_EQ(calls, (std::vector<std::string> { down, up }));
    }
}

// Bit 0x10000 is Ctrl, 0x20000 is Shift, and 0x80000 marks both a repeated press and a release.
TEST_F(RenderWndTest, TypedStreamsCarryModifierAndRepeatBits)
{
    struct Stroke {
        uint32_t virtualKey;
        bool down;
        bool repeat;
    };
    struct Case {
        const char* name;
        std::vector<Stroke> strokes;
        std::vector<std::string> expected;
    };
    // In the third stream key 37 translates to 0x80, so with both modifiers held it goes down as
    // 0x30080 and up as 0xb0080. Releasing Ctrl leaves Shift's bit, hence 0xa00cc and then
    // 0x20080.
    const Case cases[] = {
        { "shift then A", { { 16, true, false }, { 'A', true, false }, { 'A', false, false }, { 16, false, false } },
            { "key 0x200ca down", "key 0x20041 down", "key 0xa0041 up", "key 0x800ca up" } },
        { "held letter repeats",
            { { 'W', true, false }, { 'W', true, true }, { 'W', true, true }, { 'W', false, false } },
            { "key 0x57 down", "key 0x80057 down", "key 0x80057 down", "key 0x80057 up" } },
        { "ctrl and shift together",
            { { 17, true, false }, { 16, true, false }, { 37, true, false }, { 37, false, false }, { 17, false, false },
                { 37, true, false } },
            { "key 0x100cc down", "key 0x300ca down", "key 0x30080 down", "key 0xb0080 up", "key 0xa00cc up",
                "key 0x20080 down" } },
        { "shift and escape", { { 16, true, false }, { 27, true, false } },
            { "key 0x200ca down", "key 0x2001b down" } },
    };
    ASSERT_TRUE(create());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        win::SetFocus(topWindow); // a fresh focus for each stream: no modifier left over
        win::SetFocus(hwnd());
        for (const Stroke& s : c.strokes)
            routeKey(s.virtualKey, s.down, 0, false, s.repeat);
        pump();
        // The whole list is compared, so the focus changes before the strokes must send the
        // listener nothing.
        EXPECT_EQ(listener.take(), c.expected);
    }
}

// The window never sees these releases, so it has to forget its modifiers when the focus moves;
// otherwise the A would arrive as 0x30041.
TEST_F(RenderWndTest, ModifiersReleasedWhileTheFocusIsElsewhereDoNotStick)
{
    ASSERT_TRUE(create());
    win::SetFocus(hwnd());
    routeKey(16, true, 0, false);
    routeKey(17, true, 0, false);
    // The presses must be dispatched while the render window still has the focus, or there would
    // be no held modifiers to forget.
    pump();
    win::SetFocus(topWindow);
    routeKey(16, false, 0, false); // goes to the other window
    routeKey(17, false, 0, false);
    pump();
    win::SetFocus(hwnd());
    routeKey('A', true, 0, false);
    pump();
    std::vector<std::string> calls = listener.take();
    ASSERT_FALSE(calls.empty());
    // The recording still holds the Shift and Ctrl presses, so only the last call is the A.
    EXPECT_EQ(calls.back(), "key 0x41 down");
}

// Characters must not reach the listener, since key messages already report the same typing;
// answering 1 to the erase message tells the window system that no default erasing is needed.
TEST_F(RenderWndTest, CharactersAndDialogCodes)
{
    ASSERT_TRUE(create());
    EXPECT_EQ(win::SendMessage(hwnd(), 0x0087 /* WM_GETDLGCODE */, 0, 0), 4) << "wants every key";
    EXPECT_EQ(win::SendMessage(hwnd(), win::WM_CHAR, 'a', 0), 0);
    EXPECT_EQ(win::SendMessage(hwnd(), win::WM_ERASEBKGND, 0, 0), 1);
    EXPECT_TRUE(listener.take().empty());
}

} // namespace

namespace {

TEST_F(RenderWndTest, JoystickIsLookedForOnceAtTheFirstFocus)
{
    int checks = 0;
    // The hook is set before the window exists, so a check made at any point from creation on is
    // counted.
    renderWndHooks().joystickPresent = [&checks] {
        ++checks;
        return true;
    };
    ASSERT_TRUE(create());
    // Read before the first focus, because afterwards the flag is true in either case and could
    // not tell which count to expect.
    const bool before = CRenderWnd::joystickChecked();
    win::SetFocus(hwnd());
    win::SetFocus(topWindow);
    // Gaining the focus a second time would raise the count to 2 if the check were repeated.
    win::SetFocus(hwnd());
    EXPECT_TRUE(CRenderWnd::joystickChecked());
    // Once per process: a test run earlier in this process may have made it.
    EXPECT_EQ(checks, before ? 0 : 1);
    EXPECT_TRUE(listener.take().empty());
}

} // namespace
