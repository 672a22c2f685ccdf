#include "ui/AxHost.h"

namespace ui {

HRESULT AxHostWindow::CreateControl(std::u16string_view name, win::HWND, const void*)
{
    controlName_.assign(name);
    ++controlsCreated_;
    return S_OK;
}

bool registerAxHostClass()
{
    return false;
}

AxHostWindow* axHostOf(win::HWND)
{
    return nullptr;
}

HRESULT createAxControl(win::HWND, std::u16string_view)
{
    return E_FAIL;
}

} // namespace ui
