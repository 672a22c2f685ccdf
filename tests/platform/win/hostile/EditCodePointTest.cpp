// The caret keys and the deleting keys of an EDIT step over a whole code
// point: half a surrogate pair left behind is a character nobody typed, and
// copying it out gives U+FFFD.
#include "platform/win/Clipboard.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>

namespace {

using namespace win;
using namespace wintest;

// Drives EDIT controls by window messages alone: a test makes a control under the fixture's
// parent, fills it with SetWindowText, sets the caret with EM_SETSEL, sends keys or clicks, then
// reads back the text, selection or clipboard. Offsets are UTF-16 units, so a pair counts as two
// and a caret between its halves shows up as a number. The environment variable is set while
// statics are initialised, so it is in place before a test builds its windows.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// Both reach the control as WM_CHAR, while the arrows and Delete go in as WM_KEYDOWN.
constexpr char16_t kBackspace = 0x08, kCtrlC = 0x03;

class EditCodePointHostile : public WindowTest {
public:
    void SetUp() override
    {
        (void)kTestFonts;
        WindowTest::SetUp();
        // edit() creates its window by class name, so EDIT must be registered before a test body
        // runs.
        registerControlClasses();
        parent = make(WS_VISIBLE, 10, 10, 300, 200);
    }
    // The style picks a single-line or a multi-line control. A failed creation is recorded but
    // does not stop the test, and null is returned.
    HWND edit(DWORD style)
    {
        HWND e = CreateWindowEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | style, 10, 10, 200, 60, parent, 100, nullptr);
        EXPECT_NE(e, nullptr);
        return e;
    }
    // EM_GETSEL writes through the two pointers, lower offset first, whichever end the caret is
    // at. The second value is therefore sure to be the caret only when both are equal.
    static std::pair<DWORD, DWORD> selection(HWND e)
    {
        DWORD start = 0, end = 0;
        SendMessage(e, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        return { start, end };
    }
    // WM_KEYDOWN for an arrow says nothing about Shift, so Shift has to be held in the key state
    // before the arrow is sent. Each press needs its release, or later arrows would go on
    // extending a selection.
    void withShift(bool down)
    {
        routeKey(VK_SHIFT, down, 0, false);
        pump();
    }
    HWND parent = nullptr;
};

// U+1F600 is D83D DE00 in UTF-16; U+20000 is D840 DC00.
const std::u16string kFace = u"\U0001F600";
// Differs from kFace in both units, so a comparison shows which pair a deletion took.
const std::u16string kHan = u"\U00020000";

TEST_F(EditCodePointHostile, KeysStepOverWholeSurrogatePairs)
{
    enum Key { left, right, shiftLeft, shiftRight, del, backspace };
    struct Case {
        const char* name;
        DWORD style;
        std::u16string text;
        DWORD caret;
        Key key;
        std::u16string textAfter;
        std::pair<DWORD, DWORD> selectionAfter;
    };
    const std::u16string faceBetween = u"a" + kFace + u"b"; // a=0, pair=1..2, b=3
    const std::u16string twoPairs = kFace + kHan; // pairs at 0..1 and 2..3
    // In "backspace at the end" the caret is at 4 and units 2 and 3 go, leaving kFace with the
    // caret at 2. In the line break cases a=0, CR=1, LF=2 and the pair is 3..4, so left from 3
    // lands on 1. A surrogate without its partner counts as a single step.
    const Case cases[] = {
        { "left over a pair", ES_AUTOHSCROLL, faceBetween, 3, left, faceBetween, { 1, 1 } },
        { "right over a pair", ES_AUTOHSCROLL, faceBetween, 1, right, faceBetween, { 3, 3 } },
        { "left between two pairs", ES_AUTOHSCROLL, twoPairs, 4, left, twoPairs, { 2, 2 } },
        { "right between two pairs", ES_AUTOHSCROLL, twoPairs, 0, right, twoPairs, { 2, 2 } },
        { "shift+left selects the pair", ES_AUTOHSCROLL, faceBetween, 3, shiftLeft, faceBetween, { 1, 3 } },
        { "shift+right selects the pair", ES_AUTOHSCROLL, faceBetween, 1, shiftRight, faceBetween, { 1, 3 } },
        { "delete removes the pair", ES_AUTOHSCROLL, faceBetween, 1, del, u"ab", { 1, 1 } },
        { "backspace removes the pair", ES_AUTOHSCROLL, faceBetween, 3, backspace, u"ab", { 1, 1 } },
        { "backspace at the end", ES_AUTOHSCROLL, twoPairs, 4, backspace, kFace, { 2, 2 } },
        { "delete at the start", ES_AUTOHSCROLL, twoPairs, 0, del, kHan, { 0, 0 } },
        { "plain letters still one step", ES_AUTOHSCROLL, u"abc", 2, left, u"abc", { 1, 1 } },
        { "backspace before a pair takes one letter", ES_AUTOHSCROLL, faceBetween, 1, backspace, kFace + u"b",
            { 0, 0 } },
        { "a lone low surrogate is one step", ES_AUTOHSCROLL, std::u16string(u"a") + char16_t(0xDE00) + u"b", 2, left,
            std::u16string(u"a") + char16_t(0xDE00) + u"b", { 1, 1 } },
        { "a lone high surrogate is one step", ES_AUTOHSCROLL, std::u16string(u"a") + char16_t(0xD83D) + u"b", 1, del,
            u"ab", { 1, 1 } },
        { "line break then a pair, multi-line", ES_MULTILINE, u"a\r\n" + kFace, 5, backspace, u"a\r\n", { 3, 3 } },
        { "line break still one step, multi-line", ES_MULTILINE, u"a\r\n" + kFace, 3, left, u"a\r\n" + kFace,
            { 1, 1 } },
        { "a pair before a line break, multi-line", ES_MULTILINE, kFace + u"\r\nb", 0, right, kFace + u"\r\nb",
            { 2, 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND e = edit(c.style);
        SetWindowText(e, c.text);
        // Equal ends place a bare caret with nothing selected.
        SendMessage(e, EM_SETSEL, c.caret, c.caret);
        bool shift = c.key == shiftLeft || c.key == shiftRight;
        if (shift)
            withShift(true);
        switch (c.key) {
        case left:
        case shiftLeft:
            SendMessage(e, WM_KEYDOWN, VK_LEFT, 0);
            break;
        case right:
        case shiftRight:
            SendMessage(e, WM_KEYDOWN, VK_RIGHT, 0);
            break;
        case del:
            SendMessage(e, WM_KEYDOWN, VK_DELETE, 0);
            break;
        case backspace:
            SendMessage(e, WM_CHAR, kBackspace, 0);
            break;
        }
        if (shift)
            withShift(false);
        EXPECT_TRUE(GetWindowText(e) == c.textAfter);
        EXPECT_EQ(selection(e), c.selectionAfter);
        DestroyWindow(e);
    }
}

// What a user selects with the keys copies out as the characters they saw.
TEST_F(EditCodePointHostile, SelectionByKeysCopiesWholeCharacters)
{
    HWND e = edit(ES_AUTOHSCROLL);
    SetWindowText(e, u"x" + kFace + kHan);
    // Here x=0, kFace=1..2, kHan=3..4 and the end is 5. Two steps left must go 5, 3, 1; steps of
    // one unit would stop at 3 and copy kHan alone.
    SendMessage(e, EM_SETSEL, 5, 5);
    withShift(true);
    SendMessage(e, WM_KEYDOWN, VK_LEFT, 0);
    SendMessage(e, WM_KEYDOWN, VK_LEFT, 0);
    withShift(false);
    SendMessage(e, WM_CHAR, kCtrlC, 0);
    std::u16string copied;
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The result needs no check of its own: if nothing was fetched, copied stays empty and the
    // comparison below fails.
    GetClipboardData(CF_UNICODETEXT, &copied);
    CloseClipboard();
    EXPECT_TRUE(copied == kFace + kHan);
}

// Wherever the pointer lands, and wherever Up and Down take the caret, it
// stands between two characters, never inside a pair.
TEST_F(EditCodePointHostile, PointerAndLinesNeverPlaceTheCaretInsideAPair)
{
    // Pairs start at 1, 3, 5 and 8, so the offsets a caret must not take are 2, 4, 6 and 9.
    const std::u16string line = u"a" + kFace + kHan + kFace + u"b" + kHan;
    // Looking at the unit before the offset is enough because the text holds no lone surrogates: a
    // high one there means its low half follows. At 2 the unit before is D83D, so that is inside;
    // at 3 it is DE00, so that is not.
    auto insidePair = [](const std::u16string& text, DWORD at) {
        return at > 0 && at < text.size() && text[at - 1] >= 0xD800 && text[at - 1] <= 0xDBFF;
    };
    for (DWORD style : { DWORD(ES_AUTOHSCROLL), DWORD(ES_MULTILINE) }) {
        SCOPED_TRACE(style);
        // The extra characters shift the pairs from line to line. Column 1 is a boundary in the
        // first line but splits kHan in the second, so a vertical move that merely kept the unit
        // count would be caught.
        const std::u16string text = style == ES_MULTILINE ? line + u"\r\n" + kHan + line + u"\r\nx" + line : line;
        HWND e = edit(style);
        SetWindowText(e, text);
        for (int y : { 3, 20, 35 })
            for (int x = 0; x < 200; ++x) {
                SendMessage(e, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
                SendMessage(e, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
                // Press and release at one point leave no selection, so the end is the caret.
                DWORD caret = selection(e).second;
                EXPECT_FALSE(insidePair(text, caret)) << "click at " << x << "," << y << ": " << caret;
                if (style == ES_MULTILINE)
                    for (UINT key : { VK_DOWN, VK_UP }) {
                        // Up starts from wherever Down left the caret, so both moves are checked
                        // from each clicked point.
                        SendMessage(e, WM_KEYDOWN, key, 0);
                        caret = selection(e).second;
                        EXPECT_FALSE(insidePair(text, caret)) << "key " << key << " after " << x << "," << y;
                    }
            }
        DestroyWindow(e);
    }
}

} // namespace
