/*
 * Drives edit, button and static controls by sending them window messages or routing mouse input,
 * then checks the text, selection, check state, notifications, clipboard or pixels that result.
 * The fixture registers the control classes and creates a parent window before each test; controls
 * are created as its children, so their notifications and colour requests reach a window whose
 * messages are logged. Tests that assert on that log first clear it where earlier setup could have
 * left entries. Table-driven tests mostly create and destroy one control per row, so that no state
 * carries over to the next.
 */
#include "platform/win/Controls.h"
#include "platform/win/Clipboard.h"
#include "platform/win/Dialog.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

class Controls : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        registerControlClasses();
        parent = make(WS_VISIBLE, 10, 10, 300, 200);
    }
    // The rectangle holds left, top, right and bottom in the parent's client coordinates, so the
    // default is 100 wide and 20 high. The id goes in the menu parameter, which for a child window
    // is its control identifier, and comes back in the low word of WM_COMMAND, where notices()
    // looks for it.
    HWND control(std::u16string_view className, DWORD style, int id = 100, RECT r = { 10, 10, 110, 30 })
    {
        HWND c = CreateWindowEx(0, className, u"", WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
            r.bottom - r.top, parent, uintptr_t(id), nullptr);
        EXPECT_NE(c, nullptr);
        return c;
    }
    // The notification codes of WM_COMMAND the parent got from control `id`.
    std::vector<int> notices(int id)
    {
        // Codes keep the order of the log and reach back to the last clear(), so tests can compare
        // the exact sequence.
        std::vector<int> out;
        for (const Entry& e : log())
            if (e.window == parent && e.message == WM_COMMAND && LOWORD(e.wParam) == id)
                out.push_back(HIWORD(e.wParam));
        return out;
    }
    // Packs the start into the high 16 bits and the end into the low 16, so one comparison checks
    // both: 1 to 3 gives 0x10003. Positions must stay below 65536.
    static DWORD selection(HWND edit)
    {
        DWORD start = 0, end = 0;
        SendMessage(edit, EM_GETSEL, WPARAM(&start), LPARAM(&end));
        return start << 16 | end;
    }
    static void setClipboard(std::u16string_view text)
    {
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the calling test. clipboard() returns a string and so has to use EXPECT_TRUE.
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        SetClipboardData(CF_UNICODETEXT, text);
        CloseClipboard();
    }
    static std::u16string clipboard()
    {
        std::u16string text;
        EXPECT_TRUE(OpenClipboard(nullptr));
        GetClipboardData(CF_UNICODETEXT, &text);
        CloseClipboard();
        return text;
    }
    HWND parent = nullptr;
};

TEST_F(Controls, EditSelectionFollowsSetSel)
{
    HWND edit = control(u"EDIT", ES_AUTOHSCROLL);
    SetWindowText(edit, u"hello");
    struct Case {
        intptr_t start, end;
        DWORD expected; // start << 16 | end
    };
    // The rows share one edit holding five characters, so their order matters. Reversed ends are
    // swapped, an end of -1 means the end of the text, and 99 is clamped to 5. The last row
    // expects 5 because the row before it left the caret there.
    const Case cases[] = {
        { 1, 3, 1 << 16 | 3 }, { 3, 1, 1 << 16 | 3 }, { 0, -1, 0 << 16 | 5 }, { 2, 99, 2 << 16 | 5 },
        { 99, 99, 5 << 16 | 5 }, { -1, 0, 5 << 16 | 5 }, // removes the selection, the caret stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        SendMessage(edit, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        EXPECT_EQ(selection(edit), c.expected);
    }
}

TEST_F(Controls, EditNeverGrowsPastItsLimit)
{
    HWND edit = control(u"EDIT", ES_AUTOHSCROLL);
    SendMessage(edit, EM_LIMITTEXT, 5, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), 5);
    SendMessage(edit, EM_REPLACESEL, 0, LPARAM(u"abcdefgh"));
    EXPECT_EQ(GetWindowText(edit), u"abcde");
    // The comparison is exact: cutting eight characters to five reports EN_MAXTEXT once, then
    // EN_CHANGE once for the part that went in.
    EXPECT_EQ(notices(100), (std::vector<int> { EN_MAXTEXT, EN_CHANGE }));
    SendMessage(edit, WM_CHAR, u'x', 0);
    EXPECT_EQ(GetWindowText(edit), u"abcde");
    // Typing over a selection frees room first: 5 - 2 + 1 = 4 characters, which fits the limit of
    // 5.
    SendMessage(edit, EM_SETSEL, 0, 2);
    SendMessage(edit, WM_CHAR, u'z', 0);
    EXPECT_EQ(GetWindowText(edit), u"zcde");
    // A lower limit keeps the text it already has, and refuses more.
    SendMessage(edit, EM_LIMITTEXT, 2, 0);
    EXPECT_EQ(GetWindowText(edit), u"zcde");
    // An empty selection at the end frees no room, so the character can only be refused.
    SendMessage(edit, EM_SETSEL, 4, 4);
    SendMessage(edit, WM_CHAR, u'q', 0);
    EXPECT_EQ(GetWindowText(edit), u"zcde");
    // Zero asks for the largest limit, not for an edit that holds nothing.
    SendMessage(edit, EM_LIMITTEXT, 0, 0);
    EXPECT_EQ(SendMessage(edit, EM_GETLIMITTEXT, 0, 0), kMaxEditLimit);
}

TEST_F(Controls, PasteIsCleanedAndBoundedByTheLimit)
{
    struct Case {
        const char* name;
        DWORD style;
        int limit;
        std::u16string pasted;
        std::u16string expected;
    };
    const Case cases[] = {
        { "single line stops at a line break", ES_AUTOHSCROLL, 100, u"abc\r\ndef", u"abc" },
        { "control characters dropped", ES_AUTOHSCROLL, 100,
            u"a\x01"
            u"b\tc\x7f",
            u"ab\tc" },
        { "cut to the limit", ES_AUTOHSCROLL, 6, u"0123456789", u"012345" },
        { "no half surrogate pair", ES_AUTOHSCROLL, 2, u"a\U0001F600", u"a" },
        { "whole surrogate pair", ES_AUTOHSCROLL, 3, u"a\U0001F600", u"a\U0001F600" },
        { "lone surrogates replaced", ES_AUTOHSCROLL, 100,
            std::u16string(u"a") + char16_t(0xDC00) + u"b" + char16_t(0xD800), u"a\uFFFDb\uFFFD" },
        { "read-only takes nothing", ES_AUTOHSCROLL | ES_READONLY, 100, u"abc", u"" },
        { "multi-line keeps lines", ES_MULTILINE, 100, u"a\r\nb", u"a\r\nb" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND edit = control(u"EDIT", c.style);
        // The limit has to be set before pasting, because lowering it later doesn't trim existing
        // text.
        SendMessage(edit, EM_LIMITTEXT, WPARAM(c.limit), 0);
        setClipboard(c.pasted);
        SendMessage(edit, WM_PASTE, 0, 0);
        EXPECT_EQ(GetWindowText(edit), c.expected);
        DestroyWindow(edit);
    }
}

TEST_F(Controls, ClipboardKeysCopyCutAndPaste)
{
    HWND edit = control(u"EDIT", ES_AUTOHSCROLL);
    SetWindowText(edit, u"one two");
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 4, 7);
    // Ctrl with a letter arrives as a control character numbered by the letter's place in the
    // alphabet, so C is 3, V is 22 and X is 24.
    SendMessage(edit, WM_CHAR, 0x03, 0); // Ctrl+C
    EXPECT_EQ(clipboard(), u"two");
    SendMessage(edit, EM_SETSEL, 0, 4);
    SendMessage(edit, WM_CHAR, 0x18, 0); // Ctrl+X
    EXPECT_EQ(clipboard(), u"one ");
    EXPECT_EQ(GetWindowText(edit), u"two");
    SendMessage(edit, EM_SETSEL, 3, 3);
    SendMessage(edit, WM_CHAR, 0x16, 0); // Ctrl+V
    EXPECT_EQ(GetWindowText(edit), u"twoone ");
    // A password is never copied out.
    HWND secret = control(u"EDIT", ES_AUTOHSCROLL | ES_PASSWORD, 101);
    SetWindowText(secret, u"hidden");
    // Selecting everything gives the copy something to take; the clipboard must still hold "one "
    // from the earlier cut.
    SendMessage(secret, EM_SETSEL, 0, -1);
    SendMessage(secret, WM_COPY, 0, 0);
    EXPECT_EQ(clipboard(), u"one ");
}

TEST_F(Controls, ColoursAreAskedOfTheParent)
{
    const COLORREF red = RGB(255, 0, 0);
    HBRUSH brush = CreateSolidBrush(red);
    // The WM_CTLCOLOR messages are consecutive, so one range check answers them all with the same
    // brush. The brush must outlive the loop, which is why it is deleted only at the end.
    hook(parent, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT& result) {
        if (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) {
            result = LRESULT(brush);
            return true;
        }
        return false;
    });
    struct Case {
        const char* name;
        std::u16string_view className;
        DWORD style;
        UINT message;
    };
    const Case cases[] = {
        { "edit", u"EDIT", ES_AUTOHSCROLL, WM_CTLCOLOREDIT },
        { "read-only edit", u"EDIT", ES_AUTOHSCROLL | ES_READONLY, WM_CTLCOLORSTATIC },
        { "static", u"STATIC", SS_LEFT, WM_CTLCOLORSTATIC },
        { "push button", u"BUTTON", BS_PUSHBUTTON, WM_CTLCOLORBTN },
        { "check box", u"BUTTON", BS_AUTOCHECKBOX, WM_CTLCOLORSTATIC },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND child = control(c.className, c.style);
        // Drops what creating the control logged, so the colour request must come from the
        // painting forced next.
        clear();
        UpdateWindow(child);
        auto seen = messagesOf(parent);
        EXPECT_NE(std::find(seen.begin(), seen.end(), c.message), seen.end());
        int width, height;
        // The pixels belong to the parent's surface, so the sample at x 100, y 20 is in parent
        // coordinates: mid-height in the control and 10 pixels from its right edge. Red is
        // 0x0000FF as a COLORREF but 0xFF0000 in the surface, whose byte order is reversed.
        const uint32_t* pixels = windowSurfacePixels(parent, &width, &height);
        ASSERT_NE(pixels, nullptr);
        // Inside the control, clear of its text, frame and box: the parent's brush.
        EXPECT_EQ(pixels[size_t(20) * size_t(width) + 100] & 0xFFFFFF, 0xFF0000u);
        DestroyWindow(child);
    }
    DeleteObject(brush);
}

TEST_F(Controls, CheckStatesFollowTheButtonType)
{
    struct Case {
        DWORD type;
        WPARAM set;
        LRESULT expected;
    };
    // Push buttons and group boxes ignore the request. Two-state types turn any nonzero state into
    // checked, so indeterminate (2) reads back as 1; only the three-state types keep it.
    const Case cases[] = {
        { BS_PUSHBUTTON, BST_CHECKED, BST_UNCHECKED },
        { BS_GROUPBOX, BST_CHECKED, BST_UNCHECKED },
        { BS_CHECKBOX, BST_CHECKED, BST_CHECKED },
        { BS_AUTOCHECKBOX, BST_INDETERMINATE, BST_CHECKED },
        { BS_3STATE, BST_INDETERMINATE, BST_INDETERMINATE },
        { BS_AUTO3STATE, BST_INDETERMINATE, BST_INDETERMINATE },
        { BS_RADIOBUTTON, BST_INDETERMINATE, BST_CHECKED },
        { BS_AUTORADIOBUTTON, BST_CHECKED, BST_CHECKED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        HWND button = control(u"BUTTON", c.type);
        SendMessage(button, BM_SETCHECK, c.set, 0);
        EXPECT_EQ(SendMessage(button, BM_GETCHECK, 0, 0), c.expected);
        DestroyWindow(button);
    }
}

TEST_F(Controls, ClickingAnAutomaticRadioUnchecksOnlyItsGroup)
{
    // WS_GROUP starts a new group, so the first two buttons belong together and the third stands
    // alone.
    HWND one = control(u"BUTTON", DWORD(BS_AUTORADIOBUTTON) | DWORD(WS_GROUP), 1, { 10, 10, 110, 25 });
    HWND two = control(u"BUTTON", BS_AUTORADIOBUTTON, 2, { 10, 30, 110, 45 });
    HWND other = control(u"BUTTON", DWORD(BS_AUTORADIOBUTTON) | DWORD(WS_GROUP), 3, { 10, 50, 110, 65 });
    SendMessage(one, BM_SETCHECK, BST_CHECKED, 0);
    SendMessage(other, BM_SETCHECK, BST_CHECKED, 0);
    clear();
    POINT origin { 0, 0 };
    ClientToScreen(parent, &origin);
    // Mouse input uses screen coordinates, hence the added origin. Height 37 falls inside the
    // second button, which spans 30 to 45.
    routeButton(MouseButton::left, true, origin.x + 20, origin.y + 37);
    routeButton(MouseButton::left, false, origin.x + 20, origin.y + 37);
    pump();
    EXPECT_EQ(SendMessage(one, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    EXPECT_EQ(SendMessage(two, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessage(other, BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(notices(2), (std::vector<int> { BN_CLICKED }));
    // Released away from the button: no click.
    clear();
    routeButton(MouseButton::left, true, origin.x + 20, origin.y + 17);
    routePointerMove(origin.x + 200, origin.y + 150);
    routeButton(MouseButton::left, false, origin.x + 200, origin.y + 150);
    pump();
    EXPECT_TRUE(notices(1).empty());
    EXPECT_EQ(SendMessage(one, BM_GETCHECK, 0, 0), BST_UNCHECKED);
}

TEST_F(Controls, StaticsLetClicksThroughUnlessTheyNotify)
{
    HWND label = control(u"STATIC", SS_LEFT, 1, { 10, 10, 110, 25 });
    HWND notifying = control(u"STATIC", SS_LEFT | SS_NOTIFY, 2, { 10, 30, 110, 45 });
    POINT origin { 0, 0 };
    ClientToScreen(parent, &origin);
    // A static without SS_NOTIFY reports itself as transparent to hit testing, so the point
    // resolves to the parent beneath it.
    EXPECT_EQ(WindowFromPoint({ origin.x + 20, origin.y + 17 }), parent);
    EXPECT_EQ(WindowFromPoint({ origin.x + 20, origin.y + 37 }), notifying);
    (void)label;
}

// Where the dark pixels of a label's text fall, as fractions of its width.
TEST_F(Controls, StaticTextFollowsItsAlignment)
{
    struct Case {
        DWORD style;
        int minimumX, maximumX; // every dark pixel lies within, in control coordinates
    };
    // The label is 200 wide and the three ranges don't overlap, so text drawn with the wrong
    // alignment fails. The centred range is symmetrical about 100.
    const Case cases[] = { { SS_LEFT, 0, 60 }, { SS_CENTER, 70, 130 }, { SS_RIGHT, 140, 200 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        HWND label = control(u"STATIC", c.style, 1, { 10, 10, 210, 30 });
        SetWindowText(label, u"Wide");
        UpdateWindow(label);
        int width, height;
        const uint32_t* pixels = windowSurfacePixels(parent, &width, &height);
        // These start out inverted, so if no dark pixel is found right stays -1 and the assertion
        // below reports it.
        int left = 1 << 30, right = -1;
        for (int y = 10; y < 30; ++y)
            for (int x = 10; x < 210; ++x)
                if ((pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFF) < 0x60) {
                    left = std::min(left, x - 10);
                    right = std::max(right, x - 10);
                }
        ASSERT_GE(right, 0) << "no text drawn";
        EXPECT_GE(left, c.minimumX);
        EXPECT_LE(right, c.maximumX);
        DestroyWindow(label);
    }
}

} // namespace
