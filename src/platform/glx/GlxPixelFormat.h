// The screen's GLX FBConfigs seen as pixel formats: numbered from 1 in the
// order glXGetFBConfigs lists them (stable for the life of the display
// connection), described as PixelFormatDescription records, and chosen for a
// window by the closeness rule of PixelFormatChoice.h. Main thread only, like
// every call on the display.
#pragma once

#include "platform/glx/XHeaders.h"

#include <vector>

#include "platform/glx/PixelFormatChoice.h"

// How many pixel formats the screen has (0 without GLX 1.3).
int countPixelFormats(Display* display, int screen);

// The FBConfig of pixel format index (1-based); null when out of range.
GLXFBConfig pixelFormatConfig(Display* display, int screen, int index);

// Describes pixel format index; false when out of range.
bool describePixelFormat(Display* display, int screen, int index, PixelFormatDescription& description);

// Every pixel format of the screen, in number order.
std::vector<PixelFormatDescription> describePixelFormats(Display* display, int screen);

// The pixel format for a double-buffered window: the closest candidate
// (chooseClosestPixelFormat); when the screen has none, the driver's own
// choice (glXChooseFBConfig) of a double-buffered RGBA window format with at
// least the requested bits, or failing that any double-buffered RGBA window
// format. 0 when there is none at all.
int chooseWindowPixelFormat(Display* display, int screen, const PixelFormatRequest& request);
