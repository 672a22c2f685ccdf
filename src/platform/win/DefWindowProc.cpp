// The default answers of every window procedure.
#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/GdiState.h"
#include "platform/win/Input.h"
#include "platform/win/Menu.h"
#include "platform/win/Message.h"
#include "platform/win/WindowState.h"

#include <algorithm>

namespace win {

namespace {

// The caption drag of a window that answers HTCAPTION: a modal loop that
// moves its top-level window until the button comes up. The loop takes the
// input itself; none of it reaches the window.
void dragByCaption(HWND handle, POINT start)
{
    HWND top;
    {
        auto lock = userLock();
        top = rootOf(handle);
    }
    RECT rect;
    if (!top || !GetWindowRect(top, &rect))
        return;
    SetCapture(handle);
    MSG message;
    while (GetCapture() == handle && IsWindow(handle)) {
        if (!GetMessage(&message, nullptr, 0, 0)) {
            PostQuitMessage(int(message.wParam));
            break;
        }
        if (message.message == WM_MOUSEMOVE && message.hwnd == handle) {
            SetWindowPos(top, nullptr, rect.left + message.pt.x - start.x, rect.top + message.pt.y - start.y, 0, 0,
                SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        if (message.message == WM_LBUTTONUP && message.hwnd == handle)
            break;
        if (message.message >= WM_MOUSEMOVE && message.message <= WM_MBUTTONDBLCLK)
            continue;
        DispatchMessage(&message);
    }
    if (GetCapture() == handle)
        ReleaseCapture();
}

} // namespace

LRESULT DefWindowProc(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        auto lock = userLock();
        if (auto window = findWindow(handle); window && create)
            window->text = std::u16string(create->name);
        return 1;
    }
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_SYSCOMMAND:
        // A greyed Close in the system menu refuses the close (the print-abort dialog relies on it).
        if ((wParam & 0xFFF0) == SC_CLOSE && !systemCloseRefused(handle))
            SendMessage(handle, WM_CLOSE, 0, 0);
        return 0;
    case WM_NCDESTROY:
        forgetSystemMenu(handle);
        return 0;
    case WM_SETTEXT: {
        auto lock = userLock();
        auto window = findWindow(handle);
        if (!window)
            return 0;
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        window->text = text ? std::u16string(text) : std::u16string();
        return 1;
    }
    case WM_GETTEXTLENGTH: {
        auto lock = userLock();
        auto window = findWindow(handle);
        return window ? LRESULT(window->text.size()) : 0;
    }
    case WM_GETTEXT: {
        auto lock = userLock();
        auto window = findWindow(handle);
        auto* buffer = reinterpret_cast<char16_t*>(lParam);
        if (!window || !buffer || wParam == 0)
            return 0;
        size_t count = std::min(window->text.size(), size_t(wParam) - 1);
        std::copy_n(window->text.begin(), count, buffer);
        buffer[count] = 0;
        return LRESULT(count);
    }
    case WM_SETFONT: {
        {
            auto lock = userLock();
            auto window = findWindow(handle);
            if (!window)
                return 0;
            window->font = reinterpret_cast<HFONT>(wParam);
        }
        if (LOWORD(uintptr_t(lParam)))
            InvalidateRect(handle, nullptr, true);
        return 0;
    }
    case WM_GETFONT: {
        auto lock = userLock();
        auto window = findWindow(handle);
        return window ? LRESULT(window->font) : 0;
    }
    case WM_WINDOWPOSCHANGED: {
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!position)
            return 0;
        if (!(position->flags & SWP_NOMOVE))
            SendMessage(handle, WM_MOVE, 0, MAKELPARAM(position->x, position->y));
        if (!(position->flags & SWP_NOSIZE))
            SendMessage(handle, WM_SIZE, 0, MAKELPARAM(position->cx, position->cy));
        return 0;
    }
    case WM_NCHITTEST: {
        RECT rect;
        if (!GetWindowRect(handle, &rect))
            return HTNOWHERE;
        return PtInRect(rect, { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }) ? HTCLIENT : HTNOWHERE;
    }
    case WM_SETCURSOR: {
        HWND parent;
        {
            auto lock = userLock();
            auto window = findWindow(handle);
            parent = window ? window->parent : nullptr;
        }
        // The parent may set the cursor for its children first.
        if (parent && SendMessage(parent, WM_SETCURSOR, wParam, lParam))
            return 1;
        if (LOWORD(uintptr_t(lParam)) == HTCLIENT)
            SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return 0;
    }
    case WM_MOUSEACTIVATE: {
        HWND parent;
        {
            auto lock = userLock();
            auto window = findWindow(handle);
            parent = window ? window->parent : nullptr;
        }
        if (parent)
            if (LRESULT answer = SendMessage(parent, WM_MOUSEACTIVATE, wParam, lParam))
                return answer;
        return MA_ACTIVATE;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            if (!focus || (focus != handle && !IsChild(handle, focus)))
                SetFocus(handle);
        }
        return 0;
    case WM_NCLBUTTONDOWN:
        if (wParam == WPARAM(HTCAPTION))
            dragByCaption(handle, { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) });
        return 0;
    case WM_ERASEBKGND: {
        HBRUSH brush;
        {
            auto lock = userLock();
            auto window = findWindow(handle);
            brush = window ? classBrush(window->windowClass->background) : nullptr;
        }
        if (!brush)
            return 0;
        RECT client;
        GetClientRect(handle, &client);
        FillRect(reinterpret_cast<HDC>(wParam), client, brush);
        return 1;
    }
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(handle, &paint);
        EndPaint(handle, &paint);
        return 0;
    }
    }
    return 0;
}

} // namespace win
