// Text drawn straight onto a device's window with the X server's core font
// "fixed": the frame-rate line, drawn after the buffers are swapped so that
// it lies over the presented picture until the next swap.
#pragma once

#include <string_view>

#include "platform/glx/GlxDevice.h"

// Draws text in yellow on a transparent background with its top-left corner
// at (x, y) of the window, unclipped by anything but the window. False when
// the device has no window or the server has no usable font.
bool drawGlxText(GlxDevice& device, int x, int y, std::string_view text);
