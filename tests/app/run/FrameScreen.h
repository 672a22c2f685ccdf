// The program's main window as another X client sees it: found by its
// title, clicked through XTest, its pixels read and saved as a PNG.
#pragma once

#include "ProgramHarness.h"

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace programrun {

// The frame's size the tests start it with, and where its layout puts the
// data windows in a frame of that size: 57 pixels from the right edge, 215
// wide, from y 92 to 172 above the bottom; the panes start below the data
// window's band of action buttons.
constexpr int kFrameWidth = 800, kFrameHeight = 600;
constexpr int kDataLeft = kFrameWidth - 57 - 215, kDataRight = kFrameWidth - 57, kDataTop = 92;
constexpr int kDataBottom = kFrameHeight - 172;
constexpr int kPaneTop = kDataTop + 22;

inline bool near(unsigned long pixel, unsigned long colour)
{
    for (int shift : { 0, 8, 16 }) {
        const int a = int((pixel >> shift) & 0xFF), b = int((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 8)
            return false;
    }
    return true;
}

class FrameScreen {
public:
    FrameScreen()
        : display_(XOpenDisplay(nullptr))
    {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    ~FrameScreen()
    {
        if (display_ == nullptr)
            return;
        // Out of the way of the next test's window.
        XTestFakeMotionEvent(display_, -1, 1279, 1023, 0);
        XSync(display_, False);
        XCloseDisplay(display_);
    }
    bool open() const
    {
        int event, error, major, minor;
        return display_ != nullptr && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // The program's main window (titled "Quorvex ..."), mapped, at its origin on the screen.
    bool findFrame()
    {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count))
            return false;
        for (unsigned i = 0; i < count && frame_ == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr && std::strncmp(name, "Quorvex", 7) == 0
                && XGetWindowAttributes(display_, children[i], &attributes) && attributes.map_state == IsViewable)
                frame_ = children[i];
            if (name != nullptr)
                XFree(name);
        }
        if (children != nullptr)
            XFree(children);
        Window child;
        return frame_ != 0 && XTranslateCoordinates(display_, frame_, root, 0, 0, &x_, &y_, &child);
    }
    // Moves the pointer to (x, y) of the frame without pressing.
    void move(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, 0);
        XSync(display_, False);
    }
    void click(int x, int y)
    {
        XTestFakeMotionEvent(display_, -1, x_ + x, y_ + y, 0);
        XTestFakeButtonEvent(display_, 1, True, 0);
        XTestFakeButtonEvent(display_, 1, False, 0);
        XSync(display_, False);
    }
    unsigned long pixel(int x, int y)
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_ + x, y_ + y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return ~0ul;
        const unsigned long value = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return value;
    }
    // The frame's top-left width x height as the screen shows it, as a PNG.
    bool save(const fs::path& path, int width, int height)
    {
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x_, y_, width, height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        std::vector<uint8_t> rgb;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                rgb.insert(rgb.end(), { uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p) });
            }
        XDestroyImage(image);
        png_image png {};
        png.version = PNG_IMAGE_VERSION;
        png.width = width;
        png.height = height;
        png.format = PNG_FORMAT_RGB;
        return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    }

private:
    Display* display_;
    Window frame_ = 0;
    int x_ = 0, y_ = 0;
};

} // namespace programrun
