// The dialog manager's keyboard contract with controls of our own: what a
// control claims through WM_GETDLGCODE is handed to it, the rest is the
// dialog's; Tab descends into WS_EX_CONTROLPARENT children.
#include "platform/win/Dialog.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

// Shared with the dialog procedure, which is a plain function and cannot capture; SetUp and the
// key cases empty it, so one case's buttons do not count for the next.
std::vector<int> commands; // ids of the button commands the dialog procedure got

intptr_t recordingDialog(HWND, UINT message, WPARAM wParam, LPARAM)
{
    // BN_CLICKED is 0, so this also takes the IDOK and IDCANCEL that the dialog manager sends for
    // Enter and Escape, while an edit's EN_ notices, which are not 0, are left out.
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
        commands.push_back(LOWORD(wParam));
    return message == WM_INITDIALOG;
}

DialogTemplate keysTemplate()
{
    DialogTemplate t;
    t.cx = 200;
    t.cy = 100;
    t.style = WS_POPUP;
    const DWORD stop = WS_VISIBLE | WS_TABSTOP;
    // The order here is the tab order: 10, 11, OK (1), Cancel (2).
    t.items = {
        { 10, u"TestWindow", u"", 5, 5, 50, 12, stop, 0 },
        { 11, u"EDIT", u"", 5, 20, 50, 12, stop | ES_AUTOHSCROLL, 0 },
        { 1, u"BUTTON", u"OK", 100, 5, 50, 14, stop | BS_DEFPUSHBUTTON, 0 },
        { 2, u"BUTTON", u"Cancel", 100, 22, 50, 14, stop, 0 },
    };
    return t;
}

class DialogKeys : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        commands.clear();
        dialog = createDialogIndirect(keysTemplate(), nullptr, recordingDialog, 0);
        ASSERT_NE(dialog, nullptr);
        made.push_back(dialog);
        ShowWindow(dialog, SW_SHOW);
        SetActiveWindow(dialog);
    }
    // The application's loop of a modeless dialog.
    void run()
    {
        // A WM_TIMER ends the loop as an empty queue does: it has been removed by then and is not
        // dispatched. IsDialogMessageW comes first, since a message it takes must not be
        // dispatched as well.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_TIMER)
            if (!IsDialogMessageW(dialog, &m))
                DispatchMessage(&m);
    }
    HWND dialog = nullptr;
};

TEST_F(DialogKeys, KeysAControlClaimsReachItAndTheRestAreTheDialogs)
{
    struct Case {
        const char* name;
        LRESULT code;
        UINT key;
        bool controlGetsKey;
        int command; // the dialog's WM_COMMAND, 0 for none
        int focusAfter;
    };
    // Claims are specific: Tab stays on 10 under DLGC_WANTTAB, but under DLGC_WANTARROWS it still
    // moves the focus to 11. Esc and Enter turn into IDCANCEL and IDOK unless DLGC_WANTALLKEYS is
    // set.
    const Case cases[] = {
        { "esc, claims nothing", 0, VK_ESCAPE, false, IDCANCEL, 10 },
        { "esc, wants all keys", DLGC_WANTALLKEYS, VK_ESCAPE, true, 0, 10 },
        { "enter, claims nothing", 0, VK_RETURN, false, IDOK, 10 },
        { "enter, wants all keys", DLGC_WANTALLKEYS, VK_RETURN, true, 0, 10 },
        { "tab, claims nothing", 0, VK_TAB, false, 0, 11 },
        { "tab, wants tab", DLGC_WANTTAB, VK_TAB, true, 0, 10 },
        { "tab, wants arrows only", DLGC_WANTARROWS, VK_TAB, false, 0, 11 },
        { "arrow, wants arrows", DLGC_WANTARROWS, VK_DOWN, true, 0, 10 },
        { "plain letter goes to the control", 0, 'A', true, 0, 10 },
    };
    HWND custom = GetDlgItem(dialog, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook(custom, [&](HWND, UINT m, WPARAM, LPARAM, LRESULT& result) {
            if (m != WM_GETDLGCODE)
                return false;
            result = c.code;
            return true;
        });
        SetFocus(custom);
        // Emptied after SetFocus, so that only what the key itself causes is judged.
        commands.clear();
        clear();
        routeKey(c.key, true, 0, false);
        run();
        bool got = false;
        for (const Entry& e : log())
            got |= e.window == custom && e.message == WM_KEYDOWN && e.wParam == c.key;
        EXPECT_EQ(got, c.controlGetsKey);
        // Whole lists are compared: a case with command 0 expects an empty one, so a stray or
        // doubled command fails too.
        EXPECT_EQ(commands, c.command ? std::vector<int> { c.command } : std::vector<int> {});
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), c.focusAfter);
        // The release comes after the checks, so the next case starts with the key up.
        routeKey(c.key, false, 0, false);
        run();
    }
}

TEST_F(DialogKeys, TabDescendsIntoControlParentsAndSkipsDisabledOrHiddenStops)
{
    // A container after the edit, holding two stops of its own.
    HWND edit = GetDlgItem(dialog, 11);
    // Without WS_TABSTOP the container is no stop itself; WS_EX_CONTROLPARENT lets the search go
    // on to its children.
    HWND container = CreateWindowEx(
        WS_EX_CONTROLPARENT, u"TestWindow", u"", WS_CHILD | WS_VISIBLE, 0, 60, 100, 30, dialog, 50, nullptr);
    ASSERT_NE(container, nullptr);
    // Siblings are visited in Z order, so placing the container behind the edit gives 10, 11, 51,
    // 52, 1, 2.
    SetWindowPos(container, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HWND inner1 = CreateWindowEx(
        0, u"TestWindow", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, container, 51, nullptr);
    HWND inner2 = CreateWindowEx(
        0, u"TestWindow", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 0, 10, 10, container, 52, nullptr);
    HWND ok = GetDlgItem(dialog, IDOK);
    HWND cancel = GetDlgItem(dialog, IDCANCEL);
    HWND first = GetDlgItem(dialog, 10);

    std::vector<HWND> order;
    HWND at = first;
    for (int i = 0; i < 6; ++i)
        order.push_back(at = GetNextDlgTabItem(dialog, at, false));
    EXPECT_EQ(order, (std::vector<HWND> { edit, inner1, inner2, ok, cancel, first }));
    EXPECT_EQ(GetNextDlgTabItem(dialog, first, true), cancel);
    EXPECT_EQ(GetNextDlgTabItem(dialog, nullptr, false), first);

    EnableWindow(inner1, false);
    ShowWindow(ok, SW_HIDE);
    EXPECT_EQ(GetNextDlgTabItem(dialog, edit, false), inner2);
    EXPECT_EQ(GetNextDlgTabItem(dialog, inner2, false), cancel);
    // A hidden container hides its stops.
    ShowWindow(container, SW_HIDE);
    // inner2 still has its own WS_VISIBLE, so the search has to look at the parent too; OK is
    // still hidden, which leaves Cancel.
    EXPECT_EQ(GetNextDlgTabItem(dialog, edit, false), cancel);
}

TEST_F(DialogKeys, ItemNumbersReadBackStrictly)
{
    struct Case {
        std::u16string text;
        BOOL isSigned;
        bool translated;
        UINT value;
    };
    // The limits are those of 32 bits: unsigned takes up to 4294967295, signed from -2147483648 to
    // 2147483647, and a number outside fails with value 0. A negative number comes back as its bit
    // pattern, so -2147483648 reads 0x80000000.
    const Case cases[] = {
        { u" 42 ", false, true, 42 },
        { u"-5", true, true, UINT(-5) },
        { u"-5", false, false, 0 },
        { u"4294967295", false, true, 4294967295u },
        { u"4294967296", false, false, 0 },
        { u"2147483648", true, false, 0 },
        { u"-2147483648", true, true, 0x80000000u },
        { u"", false, false, 0 },
        { u"12a", false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        SetDlgItemTextW(dialog, 11, c.text);
        // Preset to the opposite of the expected flag, so a call that leaves it unwritten fails.
        BOOL translated = !c.translated;
        EXPECT_EQ(GetDlgItemInt(dialog, 11, &translated, c.isSigned), c.value);
        EXPECT_EQ(bool(translated), c.translated);
    }
    SetDlgItemInt(dialog, 11, UINT(-7), true);
    EXPECT_EQ(getDlgItemText(dialog, 11), u"-7");
    char16_t small[3];
    EXPECT_EQ(GetDlgItemTextW(dialog, 11, small, 3), 2u);
    EXPECT_EQ(std::u16string(small), u"-7");
    // There is no control 99: the count is 0 and the buffer, still holding "-7", must be emptied.
    EXPECT_EQ(GetDlgItemTextW(dialog, 99, small, 3), 0u);
    EXPECT_EQ(small[0], 0);
}

} // namespace
