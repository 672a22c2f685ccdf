/*
 * Asks how the view is to be mailed and hands the answer on through settings. requestEmailOfView
 * stops the view, runs the modal dialog and then raises the request; the dialog procedure writes
 * send.mode at each choice, and runEmailModeDialog reads it back to learn the outcome.
 */
#include "ui/EmailModeDialog.h"

#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"

#include <utility>

namespace ui {

namespace {

// root.userRequest's value that has the main loop capture and send the view.
constexpr int kEmailRequest = 4;

// Returned by reference so that the setter can swap the stored hook in place.
std::function<void(win::HWND)>& testHook()
{
    static std::function<void(win::HWND)> hook;
    return hook;
}

void setNotified(const char16_t* path, int value)
{
    if (mwValue* setting = findValue(path))
        setting->setInt(value);
}

// A missing setting reads as cancelled, so no request is raised without a recorded choice.
int sendMode()
{
    mwValue* mode = findValue(u"send.mode");
    return mode ? mode->getInt() : kSendCancelled;
}

intptr_t emailModeProcedure(win::HWND dialog, win::UINT message, win::WPARAM wParam, win::LPARAM)
{
    if (message == win::WM_INITDIALOG) {
        // What the dialog shows and what the setting says agree from the start.
        win::CheckRadioButton(dialog, kEmailPictureRadio, kEmailViewFileRadio, kEmailPictureRadio);
        // Written by hand because CheckRadioButton sends no click notification that would reach
        // the cases below.
        setNotified(u"send.mode", kSendPicture);
        if (testHook())
            testHook()(dialog);
        return 1;
    }
    if (message != win::WM_COMMAND)
        return 0;
    switch (win::LOWORD(wParam)) {
    case kEmailPictureRadio:
        setNotified(u"send.mode", kSendPicture);
        return 1;
    case kEmailViewFileRadio:
        setNotified(u"send.mode", kSendViewFile);
        return 1;
    case win::IDOK:
        win::EndDialog(dialog, win::IDOK);
        return 1;
    case win::IDCANCEL:
        setNotified(u"send.mode", kSendCancelled);
        win::EndDialog(dialog, win::IDCANCEL);
        return 1;
    default:
        return 0;
    }
}

} // namespace

bool runEmailModeDialog(win::HWND owner)
{
    // A failed creation returns -1 or 0, which matches neither button id.
    const intptr_t answer = win::DialogBoxParamW(uiResourceModule(), kEmailModeDialog, owner, emailModeProcedure, 0);
    // Without the dialog nobody chose: nothing may be sent behind the user's back.
    if (answer != win::IDOK && answer != win::IDCANCEL)
        setNotified(u"send.mode", kSendCancelled);
    return sendMode() != kSendCancelled;
}

bool requestEmailOfView(win::HWND owner)
{
    mwValue* lock = findValue(u"gui.lockEmail");
    if (lock && lock->getBool())
        return false;
    if (mwValue* stop = findValue(u"state.stop"))
        stop->setBool(true);
    setNotified(u"send.mode", kSendPicture);
    if (!runEmailModeDialog(owner))
        return false;
    // Raised last, when send.mode already holds the final choice.
    setNotified(u"userRequest", kEmailRequest);
    return true;
}

std::function<void(win::HWND)> setEmailModeDialogTestHook(std::function<void(win::HWND)> hook)
{
    // After the swap the parameter holds the previous hook, which a test can put back later.
    std::swap(testHook(), hook);
    return hook;
}

} // namespace ui
