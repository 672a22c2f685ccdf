// Message boxes on a display (here a backend that shows nothing): a modal
// dialog of buttons, answered by keys pressed inside its own loop.
#include "platform/win/MessageBox.h"
#include "platform/win/Backend.h"
#include "platform/win/WindowFixture.h"

namespace {

using namespace win;
using namespace wintest;

class BlindBackend final : public WindowBackend {
public:
    void topLevelChanged(HWND) override { }
    void topLevelShaped(HWND) override { }
    void surfacePainted(HWND, const RECT&) override { }
    void topLevelDestroyed(HWND) override { }
};

// The timer callback is given no pointer of its own, so the test body and pressNextKey share this
// through plan: keys, clock and owner go in, the two flags come out.
struct KeyPlan {
    std::vector<UINT> keys;
    size_t next = 0;
    ManualClock* clock = nullptr;
    HWND owner = nullptr;
    bool ownerEnabledMeanwhile = true;
    bool ranOut = false;
};
KeyPlan* plan = nullptr;

// One key per tick, so each lands on the control that has the focus by then.
void pressNextKey(HWND, UINT, uintptr_t id, DWORD)
{
    // Time moves by hand on this clock. The step of 10 makes the timer, whose period is 10, due
    // again, so one tick leads to the next while MessageBoxW has not yet returned.
    plan->clock->advance(10);
    // Once false it stays false: a single tick that finds the owner disabled is enough.
    plan->ownerEnabledMeanwhile = plan->ownerEnabledMeanwhile && IsWindowEnabled(plan->owner);
    if (plan->next < plan->keys.size()) {
        UINT key = plan->keys[plan->next++];
        char16_t text = key == VK_RETURN ? u'\r' : key == VK_ESCAPE ? char16_t(0x1B) : key == VK_TAB ? u'\t' : 0;
        routeKey(key, true, text, false);
        routeKey(key, false, 0, false);
        return;
    }
    // Reached one tick after the last key. No case expects -7, so a box left open fails its case
    // instead of looping forever.
    plan->ranOut = true;
    KillTimer(nullptr, id);
    EndDialog(GetActiveWindow(), -7); // a box the keys did not end
}

class DisplayedBoxes : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        attachBackend(&backend);
        owner = make(WS_VISIBLE, 0, 0, 300, 200);
        SetActiveWindow(owner);
    }
    void TearDown() override
    {
        WindowTest::TearDown();
        // The backend is a member of the fixture, so it must be detached before the fixture is
        // destroyed.
        attachBackend(nullptr);
    }
    BlindBackend backend;
    HWND owner = nullptr;
};

TEST_F(DisplayedBoxes, KeysAnswerTheBoxAndItsOwnerWaits)
{
    struct Case {
        const char* name;
        UINT type;
        std::vector<UINT> keys;
        int expected;
    };
    // Right, Right, Return takes three ticks: the focus goes from Abort to Retry to Ignore, then
    // Return presses Ignore. In the Yes/No case Escape must leave the box open, or Return could
    // not answer it with IDYES.
    const Case cases[] = {
        { "enter on OK", MB_OK | MB_ICONERROR, { VK_RETURN }, IDOK },
        { "escape on an OK box", MB_OK, { VK_ESCAPE }, IDOK },
        { "enter takes the second default", MB_YESNO | MB_DEFBUTTON2, { VK_RETURN }, IDNO },
        { "escape means nothing without Cancel", MB_YESNO, { VK_ESCAPE, VK_RETURN }, IDYES },
        { "escape cancels", MB_YESNOCANCEL, { VK_ESCAPE }, IDCANCEL },
        { "tab then enter presses the focused button", MB_OKCANCEL, { VK_TAB, VK_RETURN }, IDCANCEL },
        { "right arrow moves within the buttons", MB_ABORTRETRYIGNORE, { VK_RIGHT, VK_RIGHT, VK_RETURN }, IDIGNORE },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPlan keys;
        keys.keys = c.keys;
        keys.clock = &clock;
        keys.owner = owner;
        // Set before the timer starts and cleared after it is killed, because the callback uses
        // plan without checking it.
        plan = &keys;
        uintptr_t timer = SetTimer(nullptr, 0, 10, pressNextKey);
        // Makes the first tick due before the box opens; the later ones come from pressNextKey.
        clock.advance(10);
        EXPECT_EQ(MessageBoxW(owner, u"Something happened.\nTwice.", u"Box", c.type), c.expected);
        KillTimer(nullptr, timer);
        EXPECT_FALSE(keys.ranOut);
        EXPECT_FALSE(keys.ownerEnabledMeanwhile);
        EXPECT_TRUE(IsWindowEnabled(owner));
        EXPECT_EQ(FindWindow(u"#32770", u"Box"), nullptr);
        plan = nullptr;
    }
}

} // namespace
