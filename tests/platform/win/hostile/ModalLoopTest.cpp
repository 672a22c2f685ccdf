// Input a user aimed at a window before a modal loop opened over it (keys
// typed ahead, clicks, the wheel) waits in the queue when the loop starts.
// The dialog's loop drops what was meant for its disabled owner and the
// owner's children, and a menu's loop lets no pointer input reach the window
// beneath; messages that are not input still reach the owner, and the
// modal window's own input still reaches it.
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>

namespace {

using namespace win;
using namespace wintest;

const bool kModalLoopTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr UINT kOwnerNotice = WM_APP + 1; // not input: the owner must still get it
constexpr int kEdit = 10;
constexpr intptr_t kEnded = 77;

bool isInput(UINT message)
{
    return (message >= WM_KEYDOWN && message <= WM_SYSCHAR) || (message >= WM_MOUSEMOVE && message <= WM_MOUSEWHEEL);
}

std::u16string typedInDialog;

// Types into its edit; the key queues behind the owner's waiting input, so
// the edit's change ends the dialog only once the loop has taken all of it.
intptr_t typingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        SetFocus(GetDlgItem(dialog, kEdit));
        routeKey('Q', true, u'q', false);
        routeKey('Q', false, 0, false);
        return false;
    case WM_COMMAND:
        if (LOWORD(wParam) == kEdit && HIWORD(wParam) == EN_CHANGE) {
            typedInDialog = getDlgItemText(dialog, kEdit);
            EndDialog(dialog, kEnded);
        }
        return true;
    }
    return false;
}

class ModalLoopHostile : public WindowTest {
public:
    void SetUp() override
    {
        (void)kModalLoopTestFonts;
        WindowTest::SetUp();
        registerControlClasses();
        owner = make(WS_VISIBLE, 0, 0, 400, 300);
        child = make(WS_CHILD | WS_VISIBLE, 20, 20, 100, 50, owner, 1);
        SetActiveWindow(owner);
        SetFocus(owner);
    }
    // What a user does to the owner: keys typed ahead, a click and the wheel
    // on its child, a click and a move on the owner itself.
    void userActsOnTheOwner()
    {
        routeKey('A', true, u'a', false);
        routeKey('A', false, 0, false);
        routeKey('X', true, u'x', true); // Alt+X, a system key
        routeKey('X', false, 0, true);
        routeButton(MouseButton::left, true, 30, 30);
        routeButton(MouseButton::left, false, 30, 30);
        routeWheel(120, 30, 30);
        routePointerMove(300, 200);
        routeButton(MouseButton::right, true, 300, 200);
        routeButton(MouseButton::right, false, 300, 200);
    }
    std::vector<UINT> inputTo(HWND window)
    {
        std::vector<UINT> got;
        for (UINT m : messagesOf(window))
            if (isInput(m))
                got.push_back(m);
        return got;
    }
    HWND owner = nullptr;
    HWND child = nullptr;
};

TEST_F(ModalLoopHostile, DialogDropsTheDisabledOwnersWaitingInput)
{
    DialogTemplate dialog;
    dialog.cx = 120;
    dialog.cy = 40;
    dialog.style = WS_POPUP | WS_CAPTION;
    dialog.items.push_back(
        { kEdit, u"EDIT", u"", 5, 5, 100, 12, WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL });

    userActsOnTheOwner();
    ASSERT_NE(GetFocus(), nullptr);
    PostMessage(owner, kOwnerNotice, 0, 0);
    clear();
    typedInDialog.clear();
    EXPECT_EQ(dialogBoxIndirect(dialog, child, typingProc, 0), kEnded); // owned through the child's top level
    pump();
    EXPECT_EQ(inputTo(owner), std::vector<UINT> {});
    EXPECT_EQ(inputTo(child), std::vector<UINT> {});
    std::vector<UINT> toOwner = messagesOf(owner);
    EXPECT_NE(std::find(toOwner.begin(), toOwner.end(), kOwnerNotice), toOwner.end());
    EXPECT_TRUE(typedInDialog == u"q");
    EXPECT_TRUE(IsWindowEnabled(owner));
}

TEST_F(ModalLoopHostile, MenuLetsNoPointerInputReachTheWindowBeneath)
{
    ResourceTable table;
    ASSERT_TRUE(parseResourceText("menu 1\n popup \"File\"\n  item 501 \"Open\"\n end\nend\n", "menus.txt", table));
    ResourceModule module;
    module.table = table;
    HMENU menu = LoadMenuW(&module, 1);
    ASSERT_NE(menu, nullptr);

    // A press outside the popup would close it: only what moves or releases.
    routeWheel(120, 30, 30);
    routePointerMove(300, 200);
    routeButton(MouseButton::left, false, 300, 200);
    routeButton(MouseButton::right, false, 30, 30);
    PostMessage(owner, kOwnerNotice, 0, 0);
    routeKey(VK_ESCAPE, true, 0, false); // closes the menu once the rest is taken
    clear();
    EXPECT_EQ(TrackPopupMenu(GetSubMenu(menu, 0), TPM_RETURNCMD, 200, 150, 0, owner, nullptr), 0);
    pump();
    DestroyMenu(menu);
    routeKey(VK_ESCAPE, false, 0, false); // left in the queue for the fixture to drop
    EXPECT_EQ(inputTo(owner), std::vector<UINT> {});
    EXPECT_EQ(inputTo(child), std::vector<UINT> {});
    std::vector<UINT> toOwner = messagesOf(owner);
    EXPECT_NE(std::find(toOwner.begin(), toOwner.end(), kOwnerNotice), toOwner.end());
}

} // namespace
