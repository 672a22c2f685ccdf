// A second client of the test's X display that plays the user: keys and
// clicks through XTest, top-level windows found by their titles, and what a
// window shows read back.
#pragma once

#include "ProgramHarness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace programrun {

// A second client of the test's X display that types and moves the pointer
// as a user would.
class User {
public:
    User()
        : display_(XOpenDisplay(nullptr))
    {
    }
    ~User()
    {
        if (display_ != nullptr)
            XCloseDisplay(display_);
    }
    bool connected() const
    {
        int event, error, major, minor;
        return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    void movePointer(int x, int y)
    {
        XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
        XSync(display_, False);
    }
    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, symbol), down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    // Waits for a mapped top-level window titled `title` (re-checked at each
    // change of the root's children) and returns it, or 0 when time is up.
    Window waitForWindow(const std::string& title, int milliseconds = kStartMilliseconds)
    {
        const Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask);
        XSync(display_, False);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            if (Window found = findWindow(title))
                return found;
            const auto left
                = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return 0;
            if (XPending(display_) == 0) {
                pollfd readable { ConnectionNumber(display_), POLLIN, 0 };
                poll(&readable, 1, int(std::min<long>(left.count(), 200)));
            }
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
        }
    }
    // A click of the left button at (x, y) of the window.
    void click(Window window, int x, int y)
    {
        Window child;
        int rootX = 0, rootY = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
        movePointer(rootX, rootY);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }
    void press(KeySym symbol)
    {
        key(symbol, true);
        key(symbol, false);
    }
    // The window's pixels, RGB, rows top-down; empty when it cannot be read.
    std::vector<uint8_t> capture(Window window, int& width, int& height)
    {
        XWindowAttributes attributes;
        std::vector<uint8_t> rgb;
        if (!XGetWindowAttributes(display_, window, &attributes))
            return rgb;
        width = attributes.width;
        height = attributes.height;
        XImage* image = XGetImage(display_, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long pixel = XGetPixel(image, x, y);
                rgb.push_back(uint8_t(pixel >> 16));
                rgb.push_back(uint8_t(pixel >> 8));
                rgb.push_back(uint8_t(pixel));
            }
        XDestroyImage(image);
        return rgb;
    }
    Display* display() const { return display_; }

private:
    Window findWindow(const std::string& title)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable
                && XFetchName(display_, children[i], &name) && name != nullptr && title == name)
                found = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    Display* display_;
};

} // namespace programrun
