/*
 * Keeps one host object on the heap for a window of the host class, from WM_CREATE to
 * WM_NCDESTROY, with its pointer in the window's GWLP_USERDATA. The window answers a registered
 * message with that pointer, and createAxControl compares the answer with what axHostOf reads from
 * the window before it uses it. registerAxHostClass has to run before such a window can be
 * created.
 */
#include "ui/AxHost.h"

#include "platform/win/Message.h"
#include "platform/win/Window.h"

namespace ui {

namespace {

win::UINT getHostMessage()
{
    static const win::UINT message = win::RegisterWindowMessage(u"WM_ATLGETHOST");
    return message;
}

win::UINT getControlMessage()
{
    static const win::UINT message = win::RegisterWindowMessage(u"WM_ATLGETCONTROL");
    return message;
}

bool isHostWindow(win::HWND window)
{
    // The host class name has 8 characters, so a longer name that is cut to fit the buffer still
    // differs from it.
    char16_t name[16] = {};
    int length = win::GetClassName(window, name, int(std::size(name)));
    return length > 0 && std::u16string_view(name, size_t(length)) == kAxHostClassName;
}

win::LRESULT hostWindowProc(win::HWND window, win::UINT message, win::WPARAM wParam, win::LPARAM lParam)
{
    auto* host = reinterpret_cast<AxHostWindow*>(win::GetWindowLongPtr(window, win::GWLP_USERDATA));
    if (message == win::WM_CREATE) {
        host = new AxHostWindow;
        win::SetWindowLongPtr(window, win::GWLP_USERDATA, reinterpret_cast<intptr_t>(host));
        // The control named by the window text; the main frame's view is created empty.
        std::u16string text = win::GetWindowText(window);
        if (!text.empty())
            host->CreateControl(text, window, nullptr);
        return 0;
    }
    if (message == win::WM_NCDESTROY) {
        // The slot is emptied before the delete, so a message handled after this finds null and
        // not a freed host.
        win::SetWindowLongPtr(window, win::GWLP_USERDATA, 0);
        delete host;
        return win::DefWindowProc(window, message, wParam, lParam);
    }
    if (message == getHostMessage())
        return reinterpret_cast<win::LRESULT>(host);
    if (message == getControlMessage())
        return 0; // no control object: nothing is rendered
    return win::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

HRESULT AxHostWindow::CreateControl(std::u16string_view name, win::HWND, const void*)
{
    controlName_.assign(name);
    // Counts calls, not live controls: a second call replaces the name and raises the count to 2.
    ++controlsCreated_;
    return S_OK;
}

bool registerAxHostClass()
{
    // The first result is kept, a failure too: later calls do not try again.
    static const bool registered = [] {
        getHostMessage();
        getControlMessage();
        win::WNDCLASS windowClass;
        windowClass.windowProc = hostWindowProc;
        windowClass.className = kAxHostClassName;
        return win::RegisterClass(windowClass);
    }();
    return registered;
}

AxHostWindow* axHostOf(win::HWND window)
{
    // The class is checked before the slot is read, because a window of another class may keep
    // something else in GWLP_USERDATA.
    if (!win::IsWindow(window) || !isHostWindow(window))
        return nullptr;
    return reinterpret_cast<AxHostWindow*>(win::GetWindowLongPtr(window, win::GWLP_USERDATA));
}

HRESULT createAxControl(win::HWND host, std::u16string_view name)
{
    if (!win::IsWindow(host))
        return E_FAIL;
    win::LRESULT answer = win::SendMessage(host, getHostMessage(), 0, 0);
    if (answer == 0)
        return E_FAIL; // "*** QueryHost fails" (debug trace, silent)
    // Only a host window's own object is taken for the host interface: another
    // window answering the message with some value is no host.
    AxHostWindow* hostWindow = axHostOf(host);
    if (!hostWindow || reinterpret_cast<win::LRESULT>(hostWindow) != answer)
        return E_NOINTERFACE;
    return hostWindow->CreateControl(name, host, nullptr);
}

} // namespace ui
