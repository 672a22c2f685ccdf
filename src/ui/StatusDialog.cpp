#include "ui/StatusDialog.h"

#include "common/base/Log.h"
#include "platform/win/Backend.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"

namespace ui {

namespace {

constexpr size_t kMaxText = 1023; // units of a title or message shown (1024 with the terminator)
constexpr std::u16string_view kTitleFallback = u"Quorvex";
constexpr std::u16string_view kMessageFallback = u"Quorvex Internal Error";

std::u16string loadText(const win::ResourceModule* module, int id, std::u16string_view fallback)
{
    std::u16string text = win::loadResourceString(module, static_cast<win::UINT>(id), fallback);
    if (text.size() > kMaxText)
        text.resize(kMaxText);
    return text;
}

StatusDialog* objectOf(win::HWND dialog)
{
    return reinterpret_cast<StatusDialog*>(win::GetWindowLongPtr(dialog, win::GWLP_USERDATA));
}

} // namespace

StatusDialog::StatusDialog(const win::ResourceModule* module, int templateId, int titleId, win::DLGPROC procedure,
    win::HWND centreOver, ThreadDisplayOpener openDisplay)
    : module_(module)
    , templateId_(templateId)
    , procedure_(procedure != nullptr ? procedure : &StatusDialog::defaultProcedure)
    , centreOver_(centreOver)
    , openDisplay_(std::move(openDisplay))
    , title_(loadText(module, titleId, kTitleFallback))
{
    thread_ = std::thread([this] { threadBody(); });
    barrier_.wait(); // the dialog exists and shows, or could not be made
}

StatusDialog::~StatusDialog()
{
    // The loop is ended through the thread's queue, not the window: a window
    // destroyed under the dialog (its display gone) must not leave the loop
    // running for ever.
    if (window_.load() != nullptr) {
        win::PostThreadMessage(threadId_.load(), win::WM_QUIT, 0, 0);
        barrier_.wait(); // the loop has ended
    }
    // The last one to arrive at the barrier may still be inside it, waking
    // the other: the barrier is freed only after the dialog thread is gone.
    thread_.join();
}

void StatusDialog::threadBody()
{
    std::unique_ptr<win::WindowBackend> display = openDisplay_ ? openDisplay_() : nullptr;
    threadId_ = win::GetCurrentThreadId();
    win::HWND dialog = win::CreateDialogParamW(
        module_, static_cast<win::UINT>(templateId_), nullptr, procedure_, reinterpret_cast<win::LPARAM>(this));
    if (dialog != nullptr) {
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, reinterpret_cast<intptr_t>(this));
        win::SetWindowText(dialog, title_);
        if (centreOver_ != nullptr && win::IsWindow(centreOver_))
            centre(dialog);
        win::ShowWindow(dialog, win::SW_SHOWNOACTIVATE);
        window_ = dialog;
    }
    barrier_.wait(); // releases the constructor
    if (dialog == nullptr)
        return;
    win::MSG message {};
    while (win::GetMessage(&message, nullptr, 0, 0) > 0) {
        win::TranslateMessage(&message);
        win::DispatchMessage(&message);
    }
    // Gone before the thread waits: a text change sent meanwhile fails
    // instead of waiting for a loop that no longer runs.
    if (win::IsWindow(dialog))
        win::DestroyWindow(dialog);
    display.reset();
    barrier_.wait(); // releases the destructor
}

void StatusDialog::centre(win::HWND dialog)
{
    win::RECT over {}, own {};
    win::GetWindowRect(centreOver_, &over);
    win::GetWindowRect(dialog, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int centreX = (over.left + over.right) / 2;
    const int centreY = (over.top + over.bottom) / 2;
    win::SetWindowPos(dialog, win::HWND_TOPMOST, centreX - width / 2, centreY - height / 2, width, height,
        win::SWP_NOACTIVATE | win::SWP_SHOWWINDOW);
}

int StatusDialog::ShowMessage(int stringId)
{
    const win::HWND dialog = window_.load();
    if (dialog == nullptr)
        return 0;
    win::SetDlgItemTextW(dialog, kMessageControl, loadText(module_, stringId, kMessageFallback));
    // The log keeps every step the dialog showed, so a start that stops on
    // the way says where. Read back from the control: what the user saw.
    logPrintf(gNoticeChannel, u"status: %s\n", win::getDlgItemText(dialog, kMessageControl).c_str());
    win::SetWindowPos(dialog, win::HWND_TOP, 0, 0, 0, 0, win::SWP_NOMOVE | win::SWP_NOSIZE | win::SWP_NOACTIVATE);
    return win::ShowWindow(dialog, win::SW_SHOWNOACTIVATE);
}

int StatusDialog::Show()
{
    const win::HWND dialog = window_.load();
    return dialog != nullptr ? win::ShowWindow(dialog, win::SW_SHOWNOACTIVATE) : 0;
}

int StatusDialog::Hide()
{
    const win::HWND dialog = window_.load();
    return dialog != nullptr ? win::ShowWindow(dialog, win::SW_HIDE) : 0;
}

intptr_t StatusDialog::defaultProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM)
{
    switch (message) {
    case win::WM_QUIT:
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, 0);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
    case win::WM_INITDIALOG:
        return 1;
    case win::WM_COMMAND:
        if (StatusDialog* self = objectOf(dialog))
            return self->onCommand(dialog, wParam);
        return 0;
    default:
        return 0;
    }
}

intptr_t StatusDialog::onCommand(win::HWND dialog, win::WPARAM wParam)
{
    if (win::LOWORD(wParam) != win::IDCANCEL)
        return 0;
    // Hidden, not ended: the next message shows the dialog again, so the
    // object must stay findable.
    win::EndDialog(dialog, win::IDCANCEL);
    return 1;
}

SplashDialog::SplashDialog(const win::ResourceModule* module, int titleId, ThreadDisplayOpener openDisplay)
    : StatusDialog(module, kTemplate, titleId, nullptr, nullptr, std::move(openDisplay))
{
}

} // namespace ui
