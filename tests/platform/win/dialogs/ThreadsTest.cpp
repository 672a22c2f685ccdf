// Dialogs, menus and message boxes made on several threads at once, each on
// windows of its own: the process-wide tables behind them (dialog data,
// control states, live menus, system menus, the box hook) are shared.
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowFixture.h"

#include <atomic>
#include <thread>

namespace {

using namespace win;

constexpr int kThreads = 4;
constexpr int kRounds = 20;

intptr_t quietDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

// One thread's work; returns false at the first wrong answer.
bool round(const DialogTemplate& dialog, const ResourceModule& module, int thread)
{
    HWND window = createDialogIndirect(dialog, nullptr, quietDialog, 0);
    if (!window)
        return false;
    std::u16string text(size_t(thread + 1), u'a');
    SetDlgItemTextW(window, 10, text);
    CheckRadioButton(window, 13, 14, 14);
    bool ok = getDlgItemText(window, 10) == text && IsDlgButtonChecked(window, 14) == BST_CHECKED
        && IsDlgButtonChecked(window, 13) == BST_UNCHECKED;
    HMENU menu = LoadMenuW(&module, 1);
    ok = ok && menu && GetMenuItemCount(GetSubMenu(menu, 0)) == 2;
    DestroyMenu(menu);
    HMENU system = GetSystemMenu(window, false);
    ok = ok && EnableMenuItem(system, SC_CLOSE, MF_GRAYED) == MF_ENABLED;
    SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    ok = ok && IsWindow(window);
    ok = ok && MessageBoxW(window, u"", u"", MB_YESNO | MB_DEFBUTTON2) == IDNO;
    DestroyWindow(window);
    return ok && !IsWindow(window);
}

TEST(DialogThreads, DialogsMenusAndBoxesOnSeveralThreadsAtOnce)
{
    ResourceModule module;
    ASSERT_TRUE(parseResourceText("dialog 1 0 0 100 60\n"
                                  " control 10 EDIT \"\" 1 1 50 10 ES_AUTOHSCROLL|WS_TABSTOP|WS_VISIBLE\n"
                                  " control 13 BUTTON \"a\" 1 12 50 10 BS_AUTORADIOBUTTON|WS_GROUP|WS_VISIBLE\n"
                                  " control 14 BUTTON \"b\" 1 24 50 10 BS_AUTORADIOBUTTON|WS_VISIBLE\n"
                                  "end\n"
                                  "menu 1\n popup \"p\"\n  item 1 \"x\"\n  item 2 \"y\"\n end\nend\n",
        "t.txt", module.table));
    const DialogTemplate& dialog = module.table.dialogs.at(1);
    std::atomic<int> failures { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                if (!round(dialog, module, t))
                    ++failures;
        });
    // The hook changes while the boxes ask it: each answer is either the hook's or the default.
    for (int r = 0; r < kRounds; ++r)
        setMessageBoxHook(r % 2 ? MessageBoxHook([](const MessageBoxRequest&) { return int(IDNO); }) : nullptr);
    for (auto& thread : threads)
        thread.join();
    setMessageBoxHook(nullptr);
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
