/*
 * Copies a window's surface pixels into a PNG file, then destroys the window whether or not the
 * write succeeded.
 */
#include "WindowPng.h"

#include "platform/win/Gdi.h"
#include "platform/win/PngFile.h"

#include <cstdint>

int writeWindowPng(win::HWND window, const std::string& png)
{
    int width = 0, height = 0;
    const uint32_t* pixels = win::windowSurfacePixels(window, &width, &height);
    const bool written = pixels && win::writePng(png, pixels, width, height, width);
    win::DestroyWindow(window);
    return written ? 0 : 1;
}
