/*
 * Registers the control classes on first valid request and carries a control's WM_NOTIFY to its
 * parent.
 */
#include "platform/win/CommonControls.h"

#include "platform/win/Controls.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

namespace win {

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init)
{
    if (!init || init->size != sizeof(INITCOMMONCONTROLSEX))
        return false;
    // The static's initializer runs once even when threads race here; later calls just return
    // true.
    static bool done = [] {
        registerControlClasses();
        registerTreeViewClass();
        registerListViewClass();
        registerTrackbarClass();
        registerTabControlClass();
        registerComboBoxExClass();
        return true;
    }();
    return done;
}

LRESULT sendNotify(HWND control, NMHDR& header, int code)
{
    header.from = control;
    header.idFrom = uintptr_t(GetDlgCtrlID(control));
    header.code = code;
    HWND parent = GetParent(control);
    if (!parent)
        return 0;
    // The parent's answer goes back to the caller; a control without a parent yields 0.
    return SendMessage(parent, WM_NOTIFY, WPARAM(header.idFrom), LPARAM(&header));
}

} // namespace win
