// A user answering the proxy dialog from another X client: finds a viewable
// top-level by name and types user name, Tab and password through XTest.
// The window layer routes keys to the focus as the dialog reads them, so the
// password is typed only once the password edit shows that it has the focus.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace dialogtest {

inline Window findNamed(Display* display, const char* title)
{
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    for (unsigned i = 0; i < count && found == 0; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes {};
        if (XFetchName(display, children[i], &name) && name != nullptr && std::strcmp(name, title) == 0
            && XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable)
            found = children[i];
        if (name != nullptr)
            XFree(name);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

// Waits on the connection until done holds, at most `seconds`.
inline bool waitFor(Display* display, const std::function<bool()>& done, int seconds = 30)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd fd { ConnectionNumber(display), POLLIN, 0 };
        poll(&fd, 1, 20); // another client's paint sends us no event
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    return true;
}

// The pixels of the rows where dialog 125 has its password edit (dialog
// units 73 to 85 of 110 high, 60 to 177 of 240 wide).
inline std::vector<uint32_t> passwordRows(Display* display, Window dialog)
{
    XWindowAttributes attributes {};
    std::vector<uint32_t> pixels;
    if (!XGetWindowAttributes(display, dialog, &attributes))
        return pixels;
    const int left = attributes.width * 60 / 240, right = attributes.width * 177 / 240;
    const int top = attributes.height * 73 / 110, bottom = attributes.height * 85 / 110;
    XImage* image
        = XGetImage(display, dialog, left, top, unsigned(right - left), unsigned(bottom - top), AllPlanes, ZPixmap);
    if (image == nullptr)
        return pixels;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            pixels.push_back(uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
}

// Types user, Tab, password and Return into dialog (which has the focus,
// its user name edit too); false when the dialog never showed the focus move.
inline bool typeProxyAnswer(Display* display, Window dialog, const std::string& user, const std::string& password)
{
    auto type = [&](const std::string& keys, KeySym last) {
        std::vector<KeySym> syms(keys.begin(), keys.end());
        syms.push_back(last);
        for (KeySym key : syms) {
            const KeyCode code = XKeysymToKeycode(display, key);
            XTestFakeKeyEvent(display, code, True, 0);
            XTestFakeKeyEvent(display, code, False, 0);
        }
        XSync(display, False);
    };
    std::vector<uint32_t> before;
    if (!waitFor(display, [&] { // painted: the edit's white shows
            before = passwordRows(display, dialog);
            return std::count(before.begin(), before.end(), 0xFFFFFFu) > long(before.size() / 2);
        }))
        return false;
    type(user, XK_Tab);
    if (!waitFor(display, [&] { return passwordRows(display, dialog) != before; }))
        return false;
    type(password, XK_Return);
    return true;
}

} // namespace dialogtest
