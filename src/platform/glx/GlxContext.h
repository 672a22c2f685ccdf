// The OpenGL context of a GlxDevice: always a legacy compatibility context
// (the drawing code is fixed-function OpenGL 1.x), never a core one. With
// GLX_ARB_create_context_profile in the GLX extension string the context is
// asked for with the compatibility profile bit; otherwise glXCreateNewContext
// gives a legacy one. Extensions are read from the extension string only,
// never from glXGetProcAddress answering non-null.
//
// Main thread only: a context is current on the thread that made it so.
#pragma once

#include "platform/glx/XHeaders.h"

#include "platform/glx/GlxDevice.h"

struct GlApi;

// A new context for the device's pixel format, sharing display lists and
// textures with shareWith when given; null when the device has no window or
// the driver refuses.
GLXContext createGlxContext(const GlxDevice& device, GLXContext shareWith = nullptr);

// Makes context current on the device's window; a null context releases the
// current one. False when GLX refuses.
bool makeGlxContextCurrent(const GlxDevice& device, GLXContext context);

// Presents the back buffer of the device's window.
void swapGlxBuffers(const GlxDevice& device);

// Sets the swap interval (frames per swap, 0: do not wait for the vertical
// retrace) through the swap-control entry api holds for the GLX extension
// string (GlLoader::loadSwapControl). A context must be current on the device.
// False when the driver offers no swap control or refuses the interval (the
// SGI form cannot set 0).
bool setGlxSwapInterval(const GlApi& api, const GlxDevice& device, int interval);

// Releases context when current, then destroys it; null does nothing.
void destroyGlxContext(Display* display, GLXContext context);
