/*
 * Drives popup menus, the Close item of the system menu and message boxes, and checks what they
 * answer. The menu fixture loads a small menu from resource text and opens its popup at a fixed
 * place for an owner window that has the focus. TrackPopupMenu runs a loop of its own and returns
 * only when the menu closes, so keys are queued before the call, and clicks come from a thread
 * timer that fires inside it. What a case leaves in the queue is dropped before the next one, or
 * it would act on the next menu.
 */
#include "platform/win/Menu.h"
#include "platform/win/Controls.h"
#include "platform/win/MessageBox.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

constexpr int kMenuX = 50, kMenuY = 40; // screen position the popups open at

// File > (Open, separator, Grey (greyed), More > (Deep), Last)
HMENU makeMenu()
{
    ResourceTable table;
    // Positions count the separator: Open 0, separator 1, Grey 2, More 3, Last 4. The parse is
    // checked with EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(parseResourceText("menu 1\n"
                                  " popup \"File\"\n"
                                  "  item 501 \"Open\"\n"
                                  "  separator\n"
                                  "  item 502 \"Grey\" grayed\n"
                                  "  popup \"More\"\n"
                                  "   item 601 \"Deep\"\n"
                                  "  end\n"
                                  "  item 503 \"Last\" checked\n"
                                  " end\n"
                                  "end\n",
        "menus.txt", table));
    // The module is a local that ends with this function, so the menu has to stand on its own.
    ResourceModule module;
    module.table = table;
    return LoadMenuW(&module, 1);
}

// Takes what a case left in the queue without handing it to anyone; paints still run.
void dropWaitingInput()
{
    MSG m;
    // A WM_PAINT is dispatched because it would come back for as long as the window stays
    // unpainted, and the loop would not end.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_TIMER)
        if (m.message == WM_PAINT)
            DispatchMessage(&m);
}

class Menus : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        owner = make(WS_VISIBLE, 300, 300, 200, 100);
        SetActiveWindow(owner);
        SetFocus(owner);
        menu = makeMenu();
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override
    {
        DestroyMenu(menu);
        WindowTest::TearDown();
    }
    int track(UINT flags) { return TrackPopupMenu(GetSubMenu(menu, 0), flags, kMenuX, kMenuY, 0, owner, nullptr); }
    HWND owner = nullptr;
    HMENU menu = nullptr;
};

TEST_F(Menus, ItemsAndStatesOfALoadedMenu)
{
    HMENU file = GetSubMenu(menu, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetMenuItemCount(file), 5);
    EXPECT_EQ(GetMenuItemID(file, 0), 501u);
    EXPECT_EQ(GetMenuItemID(file, 3), kMenuNotFound); // a popup
    EXPECT_EQ(GetMenuItemID(file, 9), kMenuNotFound);
    EXPECT_EQ(GetMenuState(file, 503, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    // EnableMenuItem and CheckMenuItem return the state before the change: the first call answers
    // enabled, the second grayed.
    EXPECT_EQ(EnableMenuItem(menu, 601, MF_GRAYED), UINT(MF_ENABLED)); // found through the submenus
    EXPECT_EQ(EnableMenuItem(menu, 601, MF_ENABLED), UINT(MF_GRAYED));
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_GRAYED), kMenuNotFound);
    EXPECT_EQ(CheckMenuItem(file, 0, MF_BYPOSITION | MF_CHECKED), UINT(MF_UNCHECKED));
    EXPECT_EQ(GetMenuState(file, 501, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
    HMENU more = GetSubMenu(file, 3);
    EXPECT_TRUE(IsMenu(more));
    EXPECT_EQ(LoadMenuW(nullptr, 1), nullptr);
}

TEST_F(Menus, DestroyingAMenuDestroysItsSubmenus)
{
    HMENU file = GetSubMenu(menu, 0);
    HMENU more = GetSubMenu(file, 3);
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(file));
    EXPECT_FALSE(IsMenu(more));
    EXPECT_FALSE(AppendMenuW(file, MF_STRING, 1, u"late"));
    EXPECT_EQ(GetMenuItemCount(file), -1);
    // Keeps TearDown from destroying the same handle again.
    menu = nullptr;
}

TEST_F(Menus, KeysChooseOrCancelAndNeverReachTheOwner)
{
    struct Case {
        const char* name;
        std::vector<UINT> keys;
        int expected;
    };
    // The popup opens with nothing highlighted, and the arrows pass the separator but stop on
    // Grey: four Downs go Open, Grey, More, Last. Two Ups go Last, More, where Right or Enter
    // opens the submenu; one Escape then closes just that, and Down moves on to Last (503).
    const Case cases[] = {
        { "escape", { VK_ESCAPE }, 0 },
        { "first", { VK_DOWN, VK_RETURN }, 501 },
        { "over the separator and a grey item", { VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN }, 503 },
        { "up wraps to the last", { VK_UP, VK_RETURN }, 503 },
        { "a grey item does not choose", { VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE }, 0 },
        { "into a submenu", { VK_UP, VK_UP, VK_RIGHT, VK_DOWN, VK_RETURN }, 601 },
        { "escape leaves only the submenu", { VK_UP, VK_UP, VK_RETURN, VK_ESCAPE, VK_DOWN, VK_RETURN }, 503 },
        { "alt cancels all", { VK_UP, VK_UP, VK_RIGHT, VK_MENU }, 0 },
        { "nothing chosen on enter alone", { VK_RETURN, VK_ESCAPE }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        std::vector<UINT> keys = c.keys;
        // Two are needed, as the first may close only a submenu.
        keys.insert(keys.end(), { VK_ESCAPE, VK_ESCAPE }); // a wrong case ends instead of waiting for keys
        for (UINT key : keys) {
            routeKey(key, true, key == VK_RETURN ? u'\r' : 0, false);
            routeKey(key, false, 0, false);
        }
        EXPECT_EQ(track(TPM_RETURNCMD | TPM_RIGHTBUTTON), c.expected);
        // Unused Escapes must go, or they would close the next case's menu.
        dropWaitingInput();
        for (UINT m : messagesOf(owner))
            EXPECT_TRUE(m != WM_KEYDOWN && m != WM_KEYUP && m != WM_CHAR) << m;
        EXPECT_EQ(FindWindow(u"#32768", u""), nullptr); // the popups are gone
    }
}

TEST_F(Menus, WithoutReturnCmdTheChoiceIsPostedToTheOwner)
{
    routeKey(VK_DOWN, true, 0, false);
    routeKey(VK_RETURN, true, u'\r', false);
    clear();
    // Without TPM_RETURNCMD the result only says that tracking worked; the id comes as a posted
    // WM_COMMAND, which reaches the owner when pump() runs.
    EXPECT_TRUE(track(0));
    pump();
    bool posted = false;
    for (const Entry& e : log())
        posted |= e.window == owner && e.message == WM_COMMAND && LOWORD(e.wParam) == 501;
    EXPECT_TRUE(posted);
}

// Clicks must land on the popup once it exists: a thread timer served by the
// menu's own loop sends them.
struct ClickPlan {
    MouseButton button;
    int x, y;
};
// The timer callback is a plain function, so the clicks of the running case reach it through this
// pointer to a local of the test.
std::vector<ClickPlan>* clickPlan = nullptr;
ManualClock* clickClock = nullptr;

void clickFromInsideTheLoop(HWND, UINT, uintptr_t id, DWORD)
{
    // One shot: a second run would send the clicks again.
    KillTimer(nullptr, id);
    for (const ClickPlan& click : *clickPlan) {
        routeButton(click.button, true, click.x, click.y);
        routeButton(click.button, false, click.x, click.y);
    }
    // Nothing chosen by the clicks: escape ends the loop.
    routeKey(VK_ESCAPE, true, 0, false);
}

TEST_F(Menus, ClicksChooseAndAClickOutsideCancels)
{
    constexpr int kRow = 18; // item height
    struct Case {
        const char* name;
        UINT flags;
        std::vector<ClickPlan> clicks;
        int expected;
    };
    // With rows 18 high and the popup at (50, 40), y = 49 is the middle of Open and y = 62 lies 4
    // below its row, on the separator. The point (5, 5) is outside the popup.
    const Case cases[] = {
        { "left on the first", TPM_RETURNCMD, { { MouseButton::left, kMenuX + 20, kMenuY + kRow / 2 } }, 501 },
        { "left on the separator", TPM_RETURNCMD, { { MouseButton::left, kMenuX + 20, kMenuY + kRow + 4 } }, 0 },
        { "right with TPM_RIGHTBUTTON", TPM_RETURNCMD | TPM_RIGHTBUTTON,
            { { MouseButton::right, kMenuX + 20, kMenuY + kRow / 2 } }, 501 },
        { "right without it", TPM_RETURNCMD, { { MouseButton::right, kMenuX + 20, kMenuY + kRow / 2 } }, 0 },
        { "outside", TPM_RETURNCMD, { { MouseButton::left, 5, 5 } }, 0 },
    };
    clickClock = &clock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ClickPlan> plan = c.clicks;
        clickPlan = &plan;
        // The timer is due before track() starts, yet its callback runs only when the menu's loop
        // takes the message, by which time the popup exists.
        SetTimer(nullptr, 0, 10, clickFromInsideTheLoop);
        clock.advance(10);
        EXPECT_EQ(track(c.flags), c.expected);
        // When a click has closed the menu, the Escape sent after it is still waiting.
        dropWaitingInput();
    }
    clickPlan = nullptr;
}

TEST_F(Menus, AGreyCloseInTheSystemMenuRefusesTheClose)
{
    struct Case {
        UINT flags;
        bool survives;
    };
    const Case cases[] = { { MF_GRAYED, true }, { MF_DISABLED, true }, { MF_ENABLED, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        HWND window = make(WS_VISIBLE, 0, 0, 50, 50);
        HMENU system = GetSystemMenu(window, false);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(GetSystemMenu(window, false), system);
        EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | c.flags);
        SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        EXPECT_EQ(bool(IsWindow(window)), c.survives);
        if (IsWindow(window)) {
            // Reverting restores the Close item.
            GetSystemMenu(window, true);
            SendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_FALSE(IsWindow(window));
        }
    }
}

TEST(MessageBoxes, AnswersComeFromTheHookOrTheDefaultButtonAtOnce)
{
    struct Case {
        const char* name;
        UINT type;
        bool hooked;
        int hookAnswer;
        int expected;
    };
    // A default past the last button falls back to the first: MB_OKCANCEL with MB_DEFBUTTON3 gives
    // IDOK. A hook answer the box has no button for counts as none, so IDYES on MB_OKCANCEL with
    // MB_DEFBUTTON2 gives IDCANCEL.
    const Case cases[] = {
        { "ok without hook", MB_OK | MB_ICONERROR, false, 0, IDOK },
        { "second default without hook", MB_YESNO | MB_DEFBUTTON2, false, 0, IDNO },
        { "third default", MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, false, 0, IDIGNORE },
        { "default past the buttons", MB_OKCANCEL | MB_DEFBUTTON3, false, 0, IDOK },
        { "hook answers", MB_YESNOCANCEL, true, IDCANCEL, IDCANCEL },
        { "hook answers a button the box lacks", MB_OKCANCEL | MB_DEFBUTTON2, true, IDYES, IDCANCEL },
        { "hook gives no answer", MB_RETRYCANCEL, true, 0, IDRETRY },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageBoxRequest seen;
        if (c.hooked)
            setMessageBoxHook([&](const MessageBoxRequest& r) {
                seen = r;
                return c.hookAnswer;
            });
        EXPECT_EQ(MessageBoxW(nullptr, u"text %1", u"caption", c.type), c.expected);
        if (c.hooked) {
            EXPECT_EQ(seen.text, u"text %1");
            EXPECT_EQ(seen.caption, u"caption");
            EXPECT_EQ(seen.type, c.type);
        }
        // The hook refers to seen, which ends with this iteration, so it is removed before that.
        setMessageBoxHook(nullptr);
    }
}

} // namespace
