#include "platform/win/Controls.h"

#include "platform/win/ControlsInternal.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <atomic>

namespace win {

namespace {

std::atomic<bool> shiftDown { false };
std::atomic<bool> controlDown { false };

} // namespace

void registerControlClasses()
{
    static bool done = [] {
        registerStaticClass();
        registerButtonClass();
        registerEditClass();
        return true;
    }();
    (void)done;
}

short GetKeyState(int virtualKey)
{
    constexpr short kDown = short(0x8000);
    if (virtualKey == VK_SHIFT)
        return shiftDown ? kDown : 0;
    if (virtualKey == VK_CONTROL)
        return controlDown ? kDown : 0;
    return 0;
}

void setModifierState(bool shift, bool control)
{
    shiftDown = shift;
    controlDown = control;
}

void noteKeyState(UINT virtualKey, bool down)
{
    if (virtualKey == VK_SHIFT)
        shiftDown = down;
    else if (virtualKey == VK_CONTROL)
        controlDown = down;
}

HBRUSH controlBrush(HWND control, HDC dc, UINT message, int fallback)
{
    SetTextColor(dc, GetSysColor(IsWindowEnabled(control) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    SetBkColor(dc, GetSysColor(fallback));
    HWND parent = GetParent(control);
    HBRUSH brush = nullptr;
    if (parent)
        brush = reinterpret_cast<HBRUSH>(SendMessage(parent, message, WPARAM(dc), LPARAM(control)));
    return brush ? brush : GetSysColorBrush(fallback);
}

void notifyParent(HWND control, int code)
{
    HWND parent = GetParent(control);
    if (parent)
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), LPARAM(control));
}

HFONT controlFont(HWND control)
{
    auto font = reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0));
    return font ? font : defaultGuiFont();
}

int controlTextHeight(HWND control)
{
    int height = 0;
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        SelectObject(dc, controlFont(control));
        TEXTMETRIC metrics;
        if (GetTextMetrics(dc, &metrics))
            height = metrics.height;
        DeleteDC(dc);
    }
    return height;
}

void copyText(const std::u16string& text, char16_t* buffer, int capacity)
{
    if (!buffer || capacity <= 0)
        return;
    const size_t count = std::min(text.size(), size_t(capacity - 1));
    std::copy_n(text.begin(), count, buffer);
    buffer[count] = 0;
}

} // namespace win
