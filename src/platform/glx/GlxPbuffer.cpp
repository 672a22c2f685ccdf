/*
 * Builds an off-screen surface in stages: the GLX version is checked, the screen's formats are
 * filtered into a short list, one is picked, the pbuffer is created under an error trap and a
 * context is made on it. The caller's record is emptied at the start and filled only after the
 * last stage, so a result other than Made leaves it empty. From then on the record holds both
 * handles until destroyGlxPbuffer releases them.
 */
#include "platform/glx/GlxPbuffer.h"

#include "common/base/Log.h"
#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxPixelFormat.h"
#include "platform/glx/XErrorTrap.h"

#include <cstdint>

namespace {

// Pbuffers and FBConfigs came with GLX 1.3.
constexpr int kPbufferMajor = 1;
constexpr int kPbufferMinor = 3;

bool hasPbuffers(Display* display)
{
    int major = 0, minor = 0;
    if (!glXQueryVersion(display, &major, &minor))
        return false;
    return major > kPbufferMajor || (major == kPbufferMajor && minor >= kPbufferMinor);
}

// The pixel count is taken in 64 bits because the product of two large int sides can overflow. A
// pixel limit of 0 or less counts as no limit, while a width or height limit of 0 rules the format
// out.
bool allowsSize(const PixelFormatDescription& format, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    const int64_t pixels = static_cast<int64_t>(width) * height;
    return format.maxPbufferWidth >= width && format.maxPbufferHeight >= height
        && (format.maxPbufferPixels <= 0 || pixels <= format.maxPbufferPixels);
}

bool usable(const PixelFormatDescription& format, int width, int height)
{
    return format.rgba && !format.slow && allowsSize(format, width, height);
}

// Closer to wanted than best: best falls short and candidate has more, or
// candidate has no fewer than wanted and fewer than best.
bool closer(int best, int candidate, int wanted)
{
    return (best < wanted && best < candidate) || (candidate >= wanted && candidate < best);
}

} // namespace

int choosePbufferFormat(
    const std::vector<PixelFormatDescription>& candidates, const PixelFormatRequest& wanted, int width, int height)
{
    int best = -1;
    for (size_t i = 0; i < candidates.size(); ++i) {
        const PixelFormatDescription& format = candidates[i];
        if (!usable(format, width, height))
            continue;
        if (best < 0) {
            best = static_cast<int>(i);
            continue;
        }
        // The first usable format skips this test; later ones must pass it. createGlxPbuffer
        // filters on colour, depth and stencil but not alpha, so the result can hold fewer alpha
        // bits than wanted.
        if (format.stencilBits < wanted.stencilBits || format.alphaBits < wanted.alphaBits
            || format.depthBits < wanted.depthBits)
            continue;
        const PixelFormatDescription& held = candidates[static_cast<size_t>(best)];
        bool take = false;
        // If the stencil bits differ, they settle it. With 0 wanted, 8 held and 0 offered,
        // closer(8, 0, 0) is true and the leaner format wins, even if its alpha is further off.
        if (held.stencilBits != format.stencilBits) {
            take = closer(held.stencilBits, format.stencilBits, wanted.stencilBits);
        } else if (held.alphaBits != format.alphaBits) {
            take = closer(held.alphaBits, format.alphaBits, wanted.alphaBits);
        } else {
            take = closer(held.depthBits, format.depthBits, wanted.depthBits)
                || closer(held.colorBits, format.colorBits, wanted.colorBits);
        }
        if (take)
            best = static_cast<int>(i);
    }
    return best;
}

PbufferResult createGlxPbuffer(const GlxDevice& device, GLXContext shareWith, const PixelFormatRequest& wanted,
    int width, int height, GlxPbuffer& pbuffer)
{
    pbuffer = GlxPbuffer {};
    if (device.display == nullptr || !hasPbuffers(device.display))
        return PbufferResult::NotSupported;

    std::vector<PixelFormatDescription> candidates;
    for (const PixelFormatDescription& format : describePixelFormats(device.display, device.screen)) {
        // Once the list is full, later matches are not weighed, however close they are.
        if (static_cast<int>(candidates.size()) == kPbufferCandidates)
            break;
        if (format.drawToPbuffer && format.rgba && format.colorBits >= wanted.colorBits
            && format.depthBits >= wanted.depthBits && format.stencilBits >= wanted.stencilBits)
            candidates.push_back(format);
    }
    const int chosen = choosePbufferFormat(candidates, wanted, width, height);
    if (chosen < 0)
        return PbufferResult::NoFormat;
    const PixelFormatDescription& format = candidates[static_cast<size_t>(chosen)];

    GlxDevice surface;
    surface.display = device.display;
    surface.screen = device.screen;
    surface.pixelFormat = format.index;
    // The index comes from one listing and is looked up in a fresh one, which relies on both
    // having the same order.
    surface.config = pixelFormatConfig(device.display, device.screen, format.index);
    surface.width = width;
    surface.height = height;
    if (surface.config == nullptr)
        return PbufferResult::NoFormat;
    // With GLX_LARGEST_PBUFFER off, creation fails when the size cannot be had, instead of giving
    // a smaller surface.
    const int attributes[] = { GLX_PBUFFER_WIDTH, width, GLX_PBUFFER_HEIGHT, height, GLX_PRESERVED_CONTENTS, True,
        GLX_LARGEST_PBUFFER, False, None };
    {
        // An X error can arrive after the call has returned an id, so a nonzero drawable proves
        // nothing until sync. The destroy stays inside the trap, whose destructor syncs again, so
        // an error about a bad id is caught as well.
        XErrorTrap trap(device.display);
        surface.drawable = glXCreatePbuffer(device.display, surface.config, attributes);
        if (trap.sync() != Success && surface.drawable != 0) {
            glXDestroyPbuffer(device.display, surface.drawable);
            surface.drawable = 0;
        }
    }
    if (surface.drawable == 0) {
        logPrintf(gErrorChannel, u"the GL driver refuses a %dx%d pbuffer\n", width, height);
        return PbufferResult::Refused;
    }
    GLXContext context = createGlxContext(surface, shareWith);
    if (context == nullptr) {
        glXDestroyPbuffer(device.display, surface.drawable);
        return PbufferResult::Refused;
    }
    pbuffer.surface = surface;
    pbuffer.context = context;
    pbuffer.bits = { format.colorBits, format.alphaBits, format.depthBits, format.stencilBits };
    return PbufferResult::Made;
}

bool makeGlxPbufferCurrent(const GlxPbuffer& pbuffer)
{
    return pbuffer.context != nullptr && makeGlxContextCurrent(pbuffer.surface, pbuffer.context);
}

void destroyGlxPbuffer(GlxPbuffer& pbuffer)
{
    Display* display = pbuffer.surface.display;
    if (display != nullptr) {
        destroyGlxContext(display, pbuffer.context);
        if (pbuffer.surface.drawable != 0)
            glXDestroyPbuffer(display, pbuffer.surface.drawable);
    }
    pbuffer = GlxPbuffer {};
}
