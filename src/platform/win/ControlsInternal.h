// Internal to the controls: per-window state kept beside the window (the
// layer's records have no extra bytes), the colours a control asks its
// parent for, and the class registrations of each control.
#pragma once

#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace win {

// State of type T per control window; made at WM_NCCREATE, dropped at WM_NCDESTROY.
template <typename T> class ControlStates {
public:
    std::shared_ptr<T> make(HWND window)
    {
        auto state = std::make_shared<T>();
        std::lock_guard guard(lock_);
        states_[window] = state;
        return state;
    }
    std::shared_ptr<T> find(HWND window)
    {
        std::lock_guard guard(lock_);
        auto it = states_.find(window);
        return it == states_.end() ? nullptr : it->second;
    }
    void drop(HWND window)
    {
        std::lock_guard guard(lock_);
        states_.erase(window);
    }

private:
    std::mutex lock_;
    std::map<HWND, std::shared_ptr<T>> states_;
};

// Asks the parent for the brush to paint with (`message` is one of the
// WM_CTLCOLOR* messages; the parent may set text and background colours on
// `dc`); `fallback` (a system colour index) when it answers none.
HBRUSH controlBrush(HWND control, HDC dc, UINT message, int fallback);
// Tells the parent: WM_COMMAND with the control's id and `code`.
void notifyParent(HWND control, int code);
// The font the control draws with (WM_GETFONT), or the dialog default.
HFONT controlFont(HWND control);
// The height of a line in that font; 0 when it cannot be measured.
int controlTextHeight(HWND control);
// Copies text into a caller's buffer of capacity units, cut to fit and always
// terminated; nothing for a null buffer or one without room.
void copyText(const std::u16string& text, char16_t* buffer, int capacity);

void registerStaticClass();
void registerButtonClass();
void registerEditClass();

} // namespace win
