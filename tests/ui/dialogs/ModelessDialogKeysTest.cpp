// The dialog keys of modeless dialogs on the application's pump: a dialog
// made after the pump started, and the page dialog inside one, get Tab and
// Shift+Tab among their tab stops, Enter for the default button and Esc for
// Cancel, typed as the backend delivers keys (to the focus, through Run);
// the main window keeps its own.
#include "../appwin/PumpFixture.h"
#include "DialogFixture.h"

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

#include <vector>

namespace pumptest {
namespace {

using namespace win;

// A tool dialog as the options dialog is laid out: its buttons first, then
// a page (a child dialog of its own) whose edits and button come after them.
constexpr std::string_view kTemplates = R"(dialog 700 0 0 200 120
  caption "Tool"
  style WS_POPUP|WS_CAPTION|DS_SETFONT
  font 8 "MS Shell Dlg"
  control 1 BUTTON "OK" 10 100 40 14 BS_DEFPUSHBUTTON|WS_GROUP|WS_TABSTOP|WS_VISIBLE
  control 2 BUTTON "Cancel" 60 100 40 14 BS_PUSHBUTTON|WS_TABSTOP|WS_VISIBLE
  control 3 BUTTON "Apply" 110 100 40 14 BS_PUSHBUTTON|WS_TABSTOP|WS_VISIBLE
end
dialog 701 0 0 180 80
  caption "Page"
  style WS_CHILD|DS_CONTROL|DS_SETFONT
  font 8 "MS Shell Dlg"
  control -1 STATIC "First:" 5 5 40 8 SS_LEFT|WS_VISIBLE
  control 10 EDIT "" 50 5 40 12 ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP|WS_VISIBLE
  control 11 BUTTON "Clear" 100 5 40 14 BS_PUSHBUTTON|WS_TABSTOP|WS_VISIBLE
  control 12 EDIT "" 50 25 40 12 ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP|WS_VISIBLE
end
)";

std::vector<int>* gCommands = nullptr;

// Records each command; OK and Cancel end the dialog as a tool dialog does
// (hidden, kept).
intptr_t toolProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return 1;
    if (message != WM_COMMAND)
        return 0;
    if (gCommands)
        gCommands->push_back(LOWORD(wParam));
    if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
        EndDialog(dialog, LOWORD(wParam));
    return 1;
}

intptr_t pageProcedure(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? 1 : 0;
}

class ModelessDialogKeys : public PumpTest {
protected:
    void SetUp() override
    {
        PumpTest::SetUp();
        module = dialogtest::moduleFromText(kTemplates);
        gCommands = &commands;
        start();
        // The view inside the main window holds the keys before the dialog opens.
        view = make(WS_CHILD | WS_VISIBLE, 0, 0, 100, 100, main);
        SetFocus(view);
        tool = CreateDialogParamW(module.get(), 700, main, toolProcedure, 0);
        ASSERT_NE(tool, nullptr);
        page = CreateDialogParamW(module.get(), 701, tool, pageProcedure, 0);
        ASSERT_NE(page, nullptr);
        ShowWindow(page, SW_SHOW);
        ShowWindow(tool, SW_SHOW);
        settle();
    }
    void TearDown() override
    {
        for (HWND window : { page, tool })
            if (IsWindow(window))
                DestroyWindow(window);
        setModifierState(false, false);
        gCommands = nullptr;
        PumpTest::TearDown();
    }
    // A key pressed and released where the focus is, taken by the pump.
    void type(UINT key, char16_t text = 0)
    {
        routeKey(key, true, text, false);
        routeKey(key, false, 0, false);
        while (application->Run(1) >= 0) { }
    }
    HWND item(int id) const { return GetDlgItem(id < 10 ? tool : page, id); }

    std::shared_ptr<ResourceModule> module;
    std::vector<int> commands;
    HWND view = nullptr;
    HWND tool = nullptr;
    HWND page = nullptr;
};

TEST_F(ModelessDialogKeys, TabAndShiftTabWalkTheTabStopsOfTheDialogAndItsPage)
{
    SetFocus(item(10));
    ASSERT_EQ(GetFocus(), item(10));
    struct Step {
        bool shift;
        int focused;
    } steps[] = {
        { false, 11 }, { false, 12 }, { false, 1 }, // past the page's last stop to the dialog's first
        { true, 12 }, { true, 11 }, { true, 10 }, { true, 3 }, // and back past its first
    };
    for (const Step& step : steps) {
        setModifierState(step.shift, false);
        type(VK_TAB, u'\t');
        EXPECT_EQ(GetFocus(), item(step.focused)) << (step.shift ? "Shift+Tab to " : "Tab to ") << step.focused;
    }
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(getDlgItemText(page, 10).empty()) << "no tab typed into an edit";
}

TEST_F(ModelessDialogKeys, EnterPressesTheDefaultButtonAndEscCancelsFromAPageEdit)
{
    struct Case {
        UINT key;
        char16_t text;
        int command;
    } cases[] = { { VK_RETURN, u'\r', IDOK }, { VK_ESCAPE, 0x1B, IDCANCEL } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        commands.clear();
        ShowWindow(tool, SW_SHOW);
        SetFocus(item(12));
        type('7', u'7');
        type(c.key, c.text);
        EXPECT_EQ(commands, std::vector<int> { c.command });
        EXPECT_FALSE(IsWindowVisible(tool)) << "the dialog ends hidden";
        EXPECT_EQ(getDlgItemText(page, 12), u"7") << "the key went to the dialog, not into the edit";
        // The keys are the main window's again once the dialog is gone.
        HWND focus = GetFocus();
        EXPECT_TRUE(focus == main || IsChild(main, focus));
        SetDlgItemTextW(page, 12, u"");
    }
}

TEST_F(ModelessDialogKeys, TheMainWindowKeepsItsOwnDialogKeys)
{
    // Two tab stops of the main window's own: Tab goes between them there,
    // while the dialog's focus stays where it was.
    HWND first = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, main, 21);
    HWND second = make(WS_CHILD | WS_VISIBLE | WS_TABSTOP, 20, 0, 10, 10, main, 22);
    SetFocus(item(12));
    SetFocus(first);
    type(VK_TAB, u'\t');
    EXPECT_EQ(GetFocus(), second);
    type(VK_ESCAPE, 0x1B);
    EXPECT_TRUE(commands.empty()) << "the dialog's Cancel is not pressed by a key of the main window";
    EXPECT_TRUE(IsWindowVisible(tool));
}

} // namespace
} // namespace pumptest
