// The device a visual context draws on: the stand-in for a window's device
// context. An X window's visual is fixed when the window is made, so the
// device holds the display and the parent window handed over by the window
// layer, and makes its own child window over the whole of the parent with the
// visual of the chosen pixel format (GLX FBConfig). Choosing another pixel
// format re-makes the child window; fitGlxWindow keeps it the parent's size.
//
// The child selects no input, so pointer and key events fall through to the
// parent. The parent gets StructureNotify added to its event mask (what it
// already selects is kept) so that its owner hears of resizes and calls
// fitGlxWindow.
//
// Everything here runs on the main thread, which owns the display.
#pragma once

#include "platform/glx/XHeaders.h"

struct GlxDevice {
    Display* display = nullptr;
    Window parent = 0;
    int screen = 0;

    // The child window and its GLX drawable; 0 until a pixel format is set.
    Window window = 0;
    GLXWindow drawable = 0;
    Colormap colormap = 0;
    int pixelFormat = 0; // 1-based pixel-format number of the child's FBConfig
    GLXFBConfig config = nullptr;
    int width = 0;
    int height = 0;

    // Text output (GlxText.h): made on first use, freed with the window.
    XFontStruct* font = nullptr;
    GC textGc = nullptr;
    unsigned long textPixel = 0;
};

// A device for parent on display; no child window yet. kErrInvalidArgument
// when the display is null or parent is not a window.
Status openGlxDevice(Display* display, Window parent, GlxDevice& device);

// Makes the child window with pixel format index (1-based), replacing the one
// there was. The GL context of an earlier format must be released first: it
// cannot draw on the new window. kErrInvalidArgument for a number out of
// range or a format that cannot make a window (the device then has no child
// window).
Status setGlxPixelFormat(GlxDevice& device, int pixelFormat);

// Gives the child window the parent's size; true when that changed it. When a
// context is current on the window, its buffers follow at once (the last
// picture is presented again).
bool fitGlxWindow(GlxDevice& device);

// Destroys the child window and what was made for it; the device keeps its
// display and parent and can take a pixel format again.
void destroyGlxWindow(GlxDevice& device);
