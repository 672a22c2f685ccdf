// Switching the screen to another display mode through XRandR, the stand-in
// for changing the display settings when a context goes full screen. The
// mode is chosen by the closeness rule of PixelFormatChoice.h: targets per
// attribute, then the modes narrowed by width, height, bits per pixel and
// refresh rate in turn; the first survivor wins. Main thread only.
#pragma once

#include "platform/glx/XHeaders.h"

#include <vector>

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int frequency = 0; // refresh rate in Hz
    int sizeIndex = 0; // the XRandR size it belongs to
};

// The position in modes of the mode closest to wanted, or -1 for an empty
// list.
int chooseDisplayMode(const std::vector<DisplayMode>& modes, const DisplayMode& wanted);

// The modes the screen of display offers (one per size and rate; the bits
// per pixel are the screen's depth) and the current one. Empty when the
// server has no XRandR.
std::vector<DisplayMode> listDisplayModes(Display* display, int screen, DisplayMode* current);

// Switches to the mode closest to wanted; a frequency of 0 keeps the current
// rate. False, with the screen unchanged, when the server has no XRandR,
// offers no mode other than the current one (as Xvfb), or refuses the change.
bool setClosestDisplayMode(Display* display, int screen, DisplayMode wanted);
