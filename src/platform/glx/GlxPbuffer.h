// Off-screen drawing surfaces: GLX 1.3 pbuffers with a GL context of their
// own that shares textures with the window's, so that a picture drawn into
// the pbuffer can be copied into a texture the window then draws with.
//
// A pbuffer's pixel format is chosen among the screen's pbuffer-capable RGBA
// FBConfigs that hold at least the wanted bits (at most kPbufferCandidates
// of them, in pixel-format order) by choosePbufferFormat below. Main thread
// only, like every call on the display.
#pragma once

#include "platform/glx/XHeaders.h"

#include <vector>

#include "platform/glx/GlxDevice.h"
#include "platform/glx/PixelFormatChoice.h"

// The most candidate formats weighed for one pbuffer.
inline constexpr int kPbufferCandidates = 30;

// Why a pbuffer could not be made.
enum class PbufferResult {
    Made,
    NotSupported, // the display has no GLX 1.3
    NoFormat, // no pixel format can hold the wanted bits at the wanted size
    Refused, // the driver refused the pbuffer or its context
};

// A pbuffer: surface.drawable is the pbuffer, surface.config its format and
// context its GL context. Bit counts are those of the chosen format.
struct GlxPbuffer {
    GlxDevice surface;
    GLXContext context = nullptr;
    PixelFormatRequest bits;
};

// The index into candidates of the pbuffer format for a width x height
// surface, or -1. A format is usable when it is RGBA, not a slow (software
// fallback) format and allows the size. The first usable one is the best so
// far; a later usable one with at least the wanted stencil, alpha and depth
// bits replaces it when, attribute by attribute in the order stencil, alpha,
// depth, colour, it is closer: the best falls short and this one has more,
// or this one has no fewer than wanted and fewer than the best (a smaller
// surplus). Stencil and alpha decide alone; a closer depth takes the format
// whatever the colour says, and so does a closer colour.
int choosePbufferFormat(
    const std::vector<PixelFormatDescription>& candidates, const PixelFormatRequest& wanted, int width, int height);

// Makes a width x height pbuffer on device's screen whose context shares
// textures with shareWith.
PbufferResult createGlxPbuffer(const GlxDevice& device, GLXContext shareWith, const PixelFormatRequest& wanted,
    int width, int height, GlxPbuffer& pbuffer);

// Makes the pbuffer's context current on it; false when GLX refuses.
bool makeGlxPbufferCurrent(const GlxPbuffer& pbuffer);

// Destroys the context and the pbuffer; the record is left empty. An empty
// record does nothing.
void destroyGlxPbuffer(GlxPbuffer& pbuffer);
