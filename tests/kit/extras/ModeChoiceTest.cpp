// The choices made without a display: the pbuffer format among candidate
// FBConfigs, and the display mode closest to a wanted one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDisplayMode.h"
#include "platform/glx/GlxPbuffer.h"

namespace {

// colour, alpha, depth, stencil; a usable RGBA format allowing 4096 x 4096.
PixelFormatDescription format(int color, int alpha, int depth, int stencil)
{
    // The slow flag keeps its default here. slow() and narrow() each spoil one property of such a
    // format, so a refusal can be traced to that property.
    PixelFormatDescription d;
    d.colorBits = color;
    d.alphaBits = alpha;
    d.depthBits = depth;
    d.stencilBits = stencil;
    d.rgba = true;
    d.drawToPbuffer = true;
    d.maxPbufferWidth = 4096;
    d.maxPbufferHeight = 4096;
    d.maxPbufferPixels = 4096 * 4096;
    return d;
}

PixelFormatDescription slow(PixelFormatDescription d)
{
    // The format is passed by value, so the change stays in the returned copy.
    d.slow = true;
    return d;
}

PixelFormatDescription narrow(PixelFormatDescription d)
{
    // 16 is below the 32 pixels the cases ask for. The height and pixel limits stay large, so the
    // width alone rules the format out.
    d.maxPbufferWidth = 16;
    return d;
}

// chosen is an index into candidates, or -1 when none can be used.
struct PbufferCase {
    const char* name;
    std::vector<PixelFormatDescription> candidates;
    PixelFormatRequest wanted; // colour, alpha, depth, stencil
    int width, height;
    int chosen;
};

TEST(PbufferFormatChoice, TakesTheClosestUsableFormat)
{
    // Surplus bits are compared with stencil first. Against a wanted depth of 16, a depth of 24 (8
    // over) beats 32 (16 over). Yet depth 32 with exact stencil beats exact depth with 8 stencil
    // bits too many. On a tie the earlier index stays, so the order of the candidates matters.
    const PbufferCase cases[] = {
        { "none", {}, { 24, 8, 16, 0 }, 32, 32, -1 },
        { "only slow formats", { slow(format(24, 8, 24, 8)) }, { 24, 8, 16, 0 }, 32, 32, -1 },
        { "too wide for the only format", { narrow(format(24, 8, 24, 8)) }, { 24, 8, 16, 0 }, 32, 32, -1 },
        { "no pixels", { format(24, 8, 24, 8) }, { 24, 8, 16, 0 }, 0, 32, -1 },
        { "pixel count over the limit", { [] {
             PixelFormatDescription d = format(24, 8, 24, 8);
             // 32 x 32 is 1024 pixels, over the limit of 100, although each side is well within
             // 4096.
             d.maxPbufferPixels = 100;
             return d;
         }() },
            { 24, 8, 16, 0 }, 32, 32, -1 },
        { "a usable format after an unusable one", { slow(format(24, 8, 16, 0)), format(24, 8, 16, 0) },
            { 24, 8, 16, 0 }, 32, 32, 1 },
        { "smaller surplus of depth", { format(24, 8, 32, 0), format(24, 8, 24, 0) }, { 24, 8, 16, 0 }, 32, 32, 1 },
        { "exact stencil beats a surplus", { format(24, 8, 24, 8), format(24, 8, 24, 0) }, { 24, 8, 16, 0 }, 32, 32,
            1 },
        { "a shortfall is never taken over the first", { format(24, 8, 24, 8), format(24, 8, 16, 0) }, { 24, 8, 24, 8 },
            32, 32, 0 },
        { "stencil decides before depth", { format(24, 8, 16, 8), format(24, 8, 32, 0) }, { 24, 8, 16, 0 }, 32, 32, 1 },
        { "smaller colour surplus", { format(32, 8, 16, 0), format(24, 8, 16, 0) }, { 16, 8, 16, 0 }, 32, 32, 1 },
        { "equal formats keep the first", { format(24, 8, 16, 0), format(24, 8, 16, 0) }, { 24, 8, 16, 0 }, 32, 32, 0 },
        { "zero bits take the smallest", { format(24, 8, 24, 8), format(24, 0, 16, 0) }, { 0, 0, 0, 0 }, 32, 32, 1 },
    };
    for (const PbufferCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choosePbufferFormat(c.candidates, c.wanted, c.width, c.height), c.chosen);
    }
}

// chosen is the position in modes and not a number stored in the mode: the three modes of the rate
// case end in the same 0, and the answer is still 1.
struct ModeCase {
    const char* name;
    std::vector<DisplayMode> modes;
    DisplayMode wanted;
    int chosen;
};

TEST(DisplayModeChoice, TakesTheClosestModeAttributeByAttribute)
{
    // For a wanted width of 800, 1024 is taken over 640 although 640 is nearer (160 against 224),
    // because a larger size goes before a smaller one. Among smaller ones only, 720 beats 640. An
    // equal width outweighs an equal height, so 800x768 beats 1024x600. The last case shows that a
    // lone mode is taken even when its third value, 24, differs from the wanted 32.
    const ModeCase cases[] = {
        { "no modes", {}, { 800, 600, 24, 60, 0 }, -1 },
        { "exact", { { 1024, 768, 24, 60, 0 }, { 800, 600, 24, 60, 1 } }, { 800, 600, 24, 60, 0 }, 1 },
        { "smallest larger size", { { 1280, 1024, 24, 60, 0 }, { 1024, 768, 24, 60, 1 }, { 640, 480, 24, 60, 2 } },
            { 800, 600, 24, 60, 0 }, 1 },
        { "largest smaller size when none is larger", { { 640, 480, 24, 60, 0 }, { 720, 400, 24, 60, 1 } },
            { 800, 600, 24, 60, 0 }, 1 },
        { "width first, then height", { { 800, 768, 24, 60, 0 }, { 1024, 600, 24, 60, 1 } }, { 800, 600, 24, 60, 0 },
            0 },
        { "rate among equal sizes", { { 800, 600, 24, 75, 0 }, { 800, 600, 24, 60, 0 }, { 800, 600, 24, 85, 0 } },
            { 800, 600, 24, 60, 0 }, 1 },
        { "deeper than wanted is fine", { { 800, 600, 24, 60, 0 } }, { 800, 600, 32, 60, 0 }, 0 },
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseDisplayMode(c.modes, c.wanted), c.chosen);
    }
}

} // namespace
