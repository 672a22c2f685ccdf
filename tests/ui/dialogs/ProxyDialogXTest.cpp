// The proxy dialog on a worker thread with a display connection of that
// thread's own, answered by another X client through XTest, while the test's
// thread (the program's main thread) waits and pumps nothing.
#include "DialogFixture.h"

#include "platform/winx11/X11Backend.h"
#include "ui/ProxyDialog.h"

// X headers last: Xlib's macros would rename names of the headers above.
#include "ProxyDialogTyping.h"

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace dialogtest;

TEST(ProxyDialogX, TypedAnswerOnAWorkerThreadsOwnConnection)
{
    Display* user = XOpenDisplay(nullptr);
    ASSERT_NE(user, nullptr) << "this test needs an X server in $DISPLAY";
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::u16string answeredUser(kProxyCredentialCapacity, u'\0'), answeredPassword(kProxyCredentialCapacity, u'\0');
    auto asked = std::async(std::launch::async, [&] {
        return ui::askProxyCredentialsDialog(bundle().get(), u"ov3d-test", u"127.0.0.1:3128", answeredUser.data(),
            answeredPassword.data(),
            [] { return std::unique_ptr<win::WindowBackend>(win::X11Backend::open(nullptr)); });
    });
    Window dialog = 0;
    ASSERT_TRUE(waitFor(user, [&] {
        dialog = findNamed(user, "Proxy Authentication");
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(user, &focused, &revert);
        return dialog != 0 && focused == dialog;
    }));
    ASSERT_TRUE(typeProxyAnswer(user, dialog, "alice", "s3"));
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(asked.get(), 1);
    EXPECT_EQ(std::u16string(answeredUser.c_str()), u"alice");
    EXPECT_EQ(std::u16string(answeredPassword.c_str()), u"s3");
    XCloseDisplay(user);
}

} // namespace
