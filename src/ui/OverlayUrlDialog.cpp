/*
 * Asks for one address in a modal dialog and hands the text back through a local string of
 * askOverlayAddress. The string's pointer travels as the creation parameter into the window's user
 * data, where the procedure finds it again on OK. Cancel leaves the caller's address as it was.
 */
#include "ui/OverlayUrlDialog.h"

#include "app/UiFacade.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/MessageBox.h"
#include "platform/win/Window.h"

namespace ui {

namespace {

constexpr int kCaption = 40147;
constexpr int kNotAnAddress = 40161;

std::function<void(win::HWND)>& testHook()
{
    static std::function<void(win::HWND)> hook;
    return hook;
}

intptr_t addressProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    if (message == win::WM_INITDIALOG) {
        win::SetWindowLongPtr(dialog, win::GWLP_USERDATA, intptr_t(lParam));
        win::SetDlgItemTextW(dialog, kOverlayUrlEdit, u"");
        win::SendDlgItemMessageW(dialog, kOverlayUrlEdit, win::EM_LIMITTEXT, kOverlayUrlCapacity, 0);
        if (testHook())
            testHook()(dialog);
        return 1;
    }
    if (message != win::WM_COMMAND)
        return 0;
    auto* address = reinterpret_cast<std::u16string*>(win::GetWindowLongPtr(dialog, win::GWLP_USERDATA));
    switch (win::LOWORD(wParam)) {
    case win::IDOK: {
        std::u16string text = win::getDlgItemText(dialog, kOverlayUrlEdit);
        // The edit's limit holds back typing only, not text set by a program, so the length is cut
        // here as well.
        if (text.size() > size_t(kOverlayUrlCapacity))
            text.resize(size_t(kOverlayUrlCapacity));
        // The test is case-sensitive: "HTTP:" and "https:" are both refused. Returning without
        // EndDialog keeps the dialog open with its text.
        if (text.substr(0, 5) != u"http:") {
            showErrorBox(kNotAnAddress, kCaption, win::MB_ICONERROR | win::MB_TOPMOST);
            return 1;
        }
        if (address)
            *address = std::move(text);
        win::EndDialog(dialog, win::IDOK);
        return 1;
    }
    case win::IDCANCEL:
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
    default:
        return 0;
    }
}

} // namespace

bool askOverlayAddress(const win::ResourceModule* module, win::HWND owner, std::u16string& address)
{
    std::u16string chosen;
    const intptr_t answer = win::DialogBoxParamW(
        module, kOverlayUrlDialog, owner, addressProcedure, reinterpret_cast<win::LPARAM>(&chosen));
    if (answer != win::IDOK)
        return false;
    address = std::move(chosen);
    return true;
}

std::function<void(win::HWND)> setOverlayUrlDialogTestHook(std::function<void(win::HWND)> hook)
{
    // After the swap the parameter holds the previous hook, which goes back to the caller.
    std::swap(testHook(), hook);
    return hook;
}

} // namespace ui
