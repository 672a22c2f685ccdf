// An exit request made from another thread, as a signal handler makes it:
// the dialog or popup menu that holds the main thread in its own loop ends,
// the application's loop behind it sees WM_QUIT, and so does every other
// thread that pumps messages.
#include "platform/waker/Waker.h"
#include "platform/win/Dialog.h"
#include "platform/win/Menu.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <functional>
#include <thread>

namespace {

// Fonts the project installs, through its own fontconfig file.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

using namespace win;
using namespace wintest;

intptr_t silentDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG;
}

class Quit : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        attachWaker(&mainThreadWaker());
        mainThreadWaker().drain();
        ASSERT_TRUE(parseResourceText("dialog 1 0 0 100 60\n"
                                      " control 1 BUTTON \"OK\" 1 1 50 14 BS_DEFPUSHBUTTON|WS_TABSTOP|WS_VISIBLE\n"
                                      "end\n"
                                      "menu 1\n popup \"p\"\n  item 1 \"x\"\n  item 2 \"y\"\n end\nend\n",
            "quit.txt", module.table));
        owner = make(WS_VISIBLE, 100, 100, 300, 200);
        SetActiveWindow(owner);
    }
    void TearDown() override
    {
        attachWaker(nullptr);
        WindowTest::TearDown();
    }

    // The request as the signal handler makes it, from another thread.
    static std::thread requestFromAnotherThread()
    {
        return std::thread([] {
            requestQuit(3);
            mainThreadWaker().wake();
        });
    }
    // The application's own loop, after the modal one: WM_QUIT with the code.
    static void expectQuitWaiting()
    {
        MSG message;
        int others = 0;
        BOOL got;
        while ((got = GetMessage(&message, nullptr, 0, 0)) > 0 && others < 1000)
            ++others; // paints and the like the modal loop left behind
        EXPECT_EQ(got, 0);
        EXPECT_EQ(message.message, UINT(WM_QUIT));
        EXPECT_EQ(message.wParam, 3u);
    }

    ResourceModule module;
    HWND owner = nullptr;
};

TEST_F(Quit, AnExitRequestEndsEachModalLoopAndReachesTheLoopBehindIt)
{
    struct Case {
        const char* name;
        std::function<intptr_t(Quit&)> run; // returns the loop's answer
        intptr_t cancelled;
    };
    const Case cases[] = {
        { "dialog",
            [](Quit& test) { return dialogBoxIndirect(test.module.table.dialogs.at(1), test.owner, silentDialog, 0); },
            -1 },
        { "popup menu",
            [](Quit& test) {
                HMENU menu = LoadMenuW(&test.module, 1);
                const int answer = TrackPopupMenu(
                    GetSubMenu(menu, 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, 120, 120, 0, test.owner, nullptr);
                DestroyMenu(menu);
                return intptr_t(answer);
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread request = requestFromAnotherThread();
        EXPECT_EQ(c.run(*this), c.cancelled);
        request.join();
        expectQuitWaiting();
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}

TEST_F(Quit, EveryThreadThatPumpsMessagesGetsTheQuit)
{
    std::atomic<bool> pumping { false };
    std::atomic<int> quitCode { -1 };
    std::thread other([&] {
        MSG message;
        PeekMessage(&message, nullptr, 0, 0, PM_NOREMOVE); // the thread's queue exists from here on
        pumping = true;
        while (GetMessage(&message, nullptr, 0, 0) > 0) { }
        quitCode = int(message.wParam);
    });
    while (!pumping) {
        std::this_thread::yield();
    }
    std::thread request = requestFromAnotherThread();
    EXPECT_EQ(dialogBoxIndirect(module.table.dialogs.at(1), owner, silentDialog, 0), -1);
    request.join();
    other.join();
    EXPECT_EQ(quitCode, 3);
    expectQuitWaiting();
}

} // namespace
