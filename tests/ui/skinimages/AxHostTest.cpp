/*
 * Checks which windows count as control hosts and what creating a control on a window reports.
 * axHostOf gives the host's record, or null for a window of another class, and createAxControl
 * creates a control by name and answers with an HRESULT. The fixture registers two further window
 * classes, which differ only in whether they answer registered messages, to compare with the host
 * class.
 */
#include "ui/AxHost.h"

#include "platform/win/Window.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

win::LRESULT plainProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    return win::DefWindowProc(window, message, wParam, lParam);
}

// Answers every registered message with a non-zero value, as an unrelated window might.
win::LRESULT answeringProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message >= win::kFirstRegisteredMessage)
        return 0x1234;
    return win::DefWindowProc(window, message, wParam, lParam);
}

class AxHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(registerAxHostClass());
        // SetUp runs before each test, but a class name can be registered only once in a process,
        // so the static keeps the result of the first registration.
        static const bool registered = [] {
            win::WNDCLASS plain;
            plain.windowProc = plainProc;
            plain.className = u"AxTestPlain";
            win::WNDCLASS answering;
            answering.windowProc = answeringProc;
            answering.className = u"AxTestAnswering";
            return win::RegisterClass(plain) && win::RegisterClass(answering);
        }();
        ASSERT_TRUE(registered);
    }
    win::HWND make(std::u16string_view className, std::u16string_view text)
    {
        win::HWND window = win::CreateWindowEx(0, className, text, win::WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr);
        EXPECT_NE(window, nullptr);
        return window;
    }
};

TEST_F(AxHostTest, HostRecordsTheControlItCreates)
{
    win::HWND host = make(kAxHostClassName, u"");
    ASSERT_TRUE(axHostOf(host));
    EXPECT_EQ(axHostOf(host)->controlsCreated(), 0); // created empty: no control yet
    EXPECT_EQ(createAxControl(host, u"MSHTML:<p>hello</p>"), S_OK);
    EXPECT_EQ(axHostOf(host)->controlName(), u"MSHTML:<p>hello</p>");
    EXPECT_EQ(win::GetWindowText(host), u""); // the window text stays as it was
    EXPECT_FALSE(win::IsWindowVisible(host));
    win::DestroyWindow(host);

    // A host created with a name creates that control at once.
    win::HWND named = make(kAxHostClassName, u"MSHTML:");
    ASSERT_TRUE(axHostOf(named));
    EXPECT_EQ(axHostOf(named)->controlName(), u"MSHTML:");
    EXPECT_EQ(win::GetWindowText(named), u"MSHTML:");
    win::DestroyWindow(named);
}

TEST_F(AxHostTest, OtherWindowsAreNoHosts)
{
    struct Case {
        const char16_t* className;
        HRESULT result;
    };
    // The plain window gives no answer to a registered message and the result is E_FAIL. The
    // answering one returns 0x1234, which leads to no host, so the refusal is E_NOINTERFACE
    // instead.
    for (Case c : { Case { u"AxTestPlain", E_FAIL }, { u"AxTestAnswering", E_NOINTERFACE } }) {
        win::HWND window = make(c.className, u"x");
        EXPECT_EQ(createAxControl(window, u"MSHTML:"), c.result);
        EXPECT_EQ(axHostOf(window), nullptr);
        win::DestroyWindow(window);
    }
    EXPECT_EQ(createAxControl(nullptr, u"MSHTML:"), E_FAIL);
    // The handle of a destroyed host is refused in the same way as a null one.
    win::HWND gone = make(kAxHostClassName, u"");
    win::DestroyWindow(gone);
    EXPECT_EQ(createAxControl(gone, u"MSHTML:"), E_FAIL);
}

} // namespace
