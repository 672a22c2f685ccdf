// Pixel formats as plain records, and the choice of the closest one for a
// window. On this platform a pixel format is one GLX FBConfig of the screen,
// numbered from 1 in the order glXGetFBConfigs lists them (GlxPixelFormat.h
// reads them); everything here is pure, so the choice is tested without a
// display.
#pragma once

#include <span>
#include <vector>

// One pixel format's attributes.
struct PixelFormatDescription {
    int index = 0; // the pixel-format number, 1-based
    int colorBits = 0; // red + green + blue: like the colour bits of a window's pixel format, alpha excluded
    int redBits = 0;
    int greenBits = 0;
    int blueBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
    int accumBits = 0; // red + green + blue + alpha of the accumulation buffer
    int samples = 0; // multisample samples per pixel (0: none)
    bool doubleBuffer = false;
    bool stereo = false;
    bool rgba = false; // renders RGBA (not colour index)
    bool drawToWindow = false;
    bool drawToPbuffer = false;
    bool slow = false; // the driver marks it as a slow fallback (GLX_SLOW_CONFIG)
    unsigned long visualId = 0; // X visual a window made with it gets; 0 when it has none
    int maxPbufferWidth = 0;
    int maxPbufferHeight = 0;
    int maxPbufferPixels = 0;
};

// The bit counts a window destination asks for.
struct PixelFormatRequest {
    int colorBits = 0;
    int alphaBits = 0;
    int depthBits = 0;
    int stencilBits = 0;
};

// The closeness rule. Differences are candidate - wanted; the best starts at
// kNoDifference. An exact value (0) beats any surplus, a smaller surplus beats
// a larger one, any surplus beats any shortfall, and a smaller shortfall beats
// a larger one.
constexpr int kNoDifference = -999;
bool isCloserDifference(int difference, int best);

// Every value of values closest to target by the closeness rule, as positions
// into values, in their order.
std::vector<size_t> filterByCloseness(std::span<const int> values, int target);

// Whether a format can serve a double-buffered window: RGBA, double-buffered,
// window-capable with a visual, not stereo, not a slow fallback.
bool isWindowCandidate(const PixelFormatDescription& format);

// The number of the candidate closest to the request: the target of each
// attribute (stencil, depth, alpha, colour) is the candidate value closest to
// the wanted one; the first candidate meeting all four targets wins; failing
// that, the candidates are narrowed by closeness to the stencil, alpha, depth
// and colour targets in turn and the first survivor wins. 0 when there is no
// candidate (the caller falls back to the driver's own choice).
int chooseClosestPixelFormat(std::span<const PixelFormatDescription> formats, const PixelFormatRequest& request);
