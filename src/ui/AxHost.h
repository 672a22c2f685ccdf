// The hosted-control window class "AtlAxWin" as an inert placeholder: the
// main frame's hidden HTML view is such a window, created empty and never
// shown. A host window keeps its window text and answers the registered
// message "WM_ATLGETHOST" with its host, whose CreateControl records the
// control's name and succeeds. Nothing is rendered. Main thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
constexpr HRESULT E_NOINTERFACE = HRESULT(0x80004002u);

inline constexpr std::u16string_view kAxHostClassName = u"AtlAxWin";

// The host object behind a host window.
class AxHostWindow {
public:
    // Records `name` as the window's control; `stream` is ignored.
    HRESULT CreateControl(std::u16string_view name, win::HWND window, const void* stream);
    const std::u16string& controlName() const { return controlName_; }
    int controlsCreated() const { return controlsCreated_; }

private:
    std::u16string controlName_;
    int controlsCreated_ = 0;
};

// Registers the host class and the messages "WM_ATLGETHOST" and
// "WM_ATLGETCONTROL" (once; later calls answer the first result).
bool registerAxHostClass();
// The host object of a host window, or null for any other window.
AxHostWindow* axHostOf(win::HWND window);
// Asks `host` for its host object and has it create the control `name`:
// S_OK, or E_FAIL when the window is no host.
HRESULT createAxControl(win::HWND host, std::u16string_view name);

} // namespace ui
