// The skinned-window part of ui_demo: a shaped panel drawn by the frame
// skin of the bundle, with bitmap buttons and the activity button, on the
// X display or drawn without one into a PNG.
#include "SkinDemo.h"
#include "DemoDisplay.h"
#include "WindowPng.h"

#include "platform/win/Controls.h"
#include "platform/win/Message.h"
#include "platform/winx11/X11Backend.h"
#include "ui/ActivityButton.h"
#include "ui/BitmapButton.h"
#include "ui/FrameWndBkgndImage.h"
#include "ui/PanelWnd.h"
#include "ui/SkinImage.h"
#include "ui/UiTimer.h"

#include <array>
#include <cstdio>
#include <memory>

namespace {

using namespace win;

// A window of 480 x 320 with its corner at 100,100.
constexpr RECT kFramePlace { 100, 100, 580, 420 };
constexpr COLORREF kFrameBackground = 0x333333;
// Index of each button in buttons_ and of its child item, and its command id once idBase() is
// added. The order must match the initializer of buttons_.
enum Item { exitButton, mailButton, helpButton, activityButton, kItems };

// The panel lays out and creates four buttons it holds as members. Their commands come back
// through ProcessWindowMessage, where the exit button destroys the window and so ends the loop in
// runSkinDemo.
class DemoFrame : public ui::CPanelWnd, public ui::UiTimerHost {
public:
    DemoFrame()
        : CPanelWnd(kItems, 100, 1)
        , exit_(1000, 1001, 1002, 0)
        , mail_(1010, 1011, 1012, 0)
        , help_(1040, 1041, 1042, 0)
        , activity_(1050, 1051, 1052, 0)
        , buttons_ { &exit_, &mail_, &help_, &activity_ }
    {
        SetImage(0, new ui::CFrameWndBkgndImage(kFrameBackground, { 1160, 1161, 1162, 1163, 1170, 1171, 1172, 1173 }));
        SetColorKey(ui::kSkinColorKey);
        SetColors(kFrameBackground, 0xCCCCCC);
        SetUseBackBuffer(true);
        for (ui::CBitmapButton* button : buttons_) {
            button->SetColorKey(ui::kSkinColorKey);
            button->SetPressedOffset(1, 1);
        }
        help_.SetFlags(ui::CBitmapButton::autoRepeat, true);
    }
    // Places the activity button at the bottom left and the others from the right edge inwards, 6
    // apart. In a client 480 wide with 32 x 32 buttons, exit spans 432 to 464, mail 394 to 426 and
    // help 356 to 388.
    void ComputeLayout(const RECT& client) override
    {
        int right = client.right - 16;
        for (int i = 0; i < kItems; ++i) {
            SIZE size = buttons_[size_t(i)]->GetPreferredSize();
            // A button that cannot tell its size gets a fixed one, so that it still has a place;
            // one unset extent replaces both.
            if (size.cx == ui::kUnsetExtent || size.cy == ui::kUnsetExtent)
                size = { 32, 32 };
            ui::ChildItem* it = item(i);
            it->left = i == activityButton ? 16 : right - size.cx;
            it->top = i == activityButton ? client.bottom - size.cy - 16 : 16;
            it->right = it->left + size.cx;
            it->bottom = it->top + size.cy;
            if (i != activityButton)
                right = it->left - 6;
        }
    }
    bool createChildren(const RECT&) override
    {
        for (int i = 0; i < kItems; ++i)
            CreateOwnChild(*buttons_[size_t(i)], i);
        return true;
    }
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override
    {
        if (message == WM_COMMAND) {
            std::printf("button %d, code %d\n", LOWORD(wParam) - idBase(), HIWORD(wParam));
            std::fflush(stdout);
            // Code 0 is a plain click; other codes are printed and go no further.
            if (LOWORD(wParam) == idBase() + exitButton && HIWORD(wParam) == 0)
                DestroyWindow(window);
            result = 0;
            return true;
        }
        // Posts the quit that ends the message loop, then falls through so that the base classes
        // still see the message.
        if (message == WM_DESTROY)
            PostQuitMessage(0);
        if (message == WM_NCHITTEST) { // the bare frame drags the window
            // Only a hit on plain client area becomes caption, which makes the system move the
            // window. The buttons are windows of their own and answer their own hit tests.
            result = DefWindowProc(message, wParam, lParam);
            if (result == HTCLIENT)
                result = HTCAPTION;
            return true;
        }
        if (ProcessHostMessage(window, message, wParam, lParam, result))
            return true;
        return CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }
    // As the message pump does while packets are queued: a step per window timer message.
    void stepActivity() { activity_.NextFrame(); }

private:
    ui::CBitmapButton exit_, mail_, help_;
    ui::CActivityButton activity_;
    std::array<ui::CBitmapButton*, kItems> buttons_;
};

} // namespace

int runSkinDemo(std::shared_ptr<const win::ResourceModule> bundle, const std::string& png)
{
    // Has to come before DemoFrame is built, as its constructor already names skin images by id.
    ui::setSkinResourceModule(std::move(bundle));
    ui::CBitmapButton::defaults() = { ui::CBitmapButton::imageFallback, LoadCursor(nullptr, IDC_ARROW) };
    // Declared ahead of frame, so the frame and its buttons are destroyed while the display is
    // still open.
    std::unique_ptr<X11Backend> display;
    if (png.empty()) {
        display = openDemoDisplay();
        if (!display)
            return 1;
    }
    DemoFrame frame;
    HWND window = frame.CreateSkinWindow(nullptr, kFramePlace, u"Skinned window", WS_POPUP | WS_VISIBLE, 0, 0);
    if (!window) {
        std::fprintf(stderr, "ui_demo: the skinned window could not be made\n");
        return 1;
    }
    if (!png.empty()) {
        // One step by hand, since no timer messages are dispatched in this branch: the loop below
        // takes out WM_PAINT alone and stops when none is left.
        frame.stepActivity();
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        MSG message;
        while (PeekMessage(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE))
            DispatchMessage(&message);
        return writeWindowPng(window, png);
    }
    MSG message;
    // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessage(&message, nullptr, 0, 0) > 0) {
        // Timer messages without a window do not advance the activity button.
        if (message.message == WM_TIMER && message.hwnd)
            frame.stepActivity();
        DispatchMessage(&message);
    }
    return 0;
}
