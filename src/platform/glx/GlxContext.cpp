// Before any X header: GlxSwapControl has an enumerator Xlib would take for
// its None macro.
#include "platform/gl/GlApi.h"
#include "platform/gl/GlCapabilities.h"

#include "platform/glx/GlxContext.h"

#include "common/base/Log.h"
#include "platform/glx/XErrorTrap.h"

namespace {

using CreateContextAttribsProc = GLXContext (*)(Display*, GLXFBConfig, GLXContext, Bool, const int*);

// From GLX_ARB_create_context and GLX_ARB_create_context_profile.
constexpr int kContextProfileMask = 0x9126; // GLX_CONTEXT_PROFILE_MASK_ARB
constexpr int kContextCompatibilityProfile = 0x0002; // GLX_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB

// Both names are required: the first extension brings the entry point that createWithProfile
// calls, the second the profile attribute it passes.
bool offersProfiles(Display* display, int screen)
{
    GlCapabilities glx = GlCapabilities::fromStrings(nullptr, glXQueryExtensionsString(display, screen));
    return glx.hasExtension("GLX_ARB_create_context") && glx.hasExtension("GLX_ARB_create_context_profile");
}

// Call this only after offersProfiles has said yes, since glXGetProcAddressARB may return a
// pointer for a function the driver does not support. A null result is no final failure:
// createGlxContext then tries the older call.
GLXContext createWithProfile(const GlxDevice& device, GLXContext shareWith)
{
    auto create = reinterpret_cast<CreateContextAttribsProc>(
        glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCreateContextAttribsARB")));
    if (!create)
        return nullptr;
    // No version asked for: the driver gives the highest compatibility
    // version it has.
    const int attributes[] = { kContextProfileMask, kContextCompatibilityProfile, None };
    XErrorTrap trap(device.display);
    GLXContext context = create(device.display, device.config, shareWith, True, attributes);
    // The server's refusal can arrive after create has returned, so a non-null context proves
    // nothing until the trap has synced. sync stands first in the condition so that it runs for a
    // null context too.
    if (trap.sync() != Success && context) {
        glXDestroyContext(device.display, context);
        context = nullptr;
    }
    return context;
}

} // namespace

GLXContext createGlxContext(const GlxDevice& device, GLXContext shareWith)
{
    if (!device.display || !device.config)
        return nullptr;
    GLXContext context = nullptr;
    if (offersProfiles(device.display, device.screen))
        context = createWithProfile(device, shareWith);
    // Reached without the profile extensions and also when the attempt with them failed.
    if (!context) {
        XErrorTrap trap(device.display);
        context = glXCreateNewContext(device.display, device.config, GLX_RGBA_TYPE, shareWith, True);
        if (trap.sync() != Success && context) {
            glXDestroyContext(device.display, context);
            context = nullptr;
        }
    }
    if (!context)
        logPrintf(gErrorChannel, u"the GL driver refuses a context for pixel format %d\n", device.pixelFormat);
    return context;
}

bool makeGlxContextCurrent(const GlxDevice& device, GLXContext context)
{
    if (!device.display)
        return false;
    // Releasing comes before the drawable test, so it still works once the device's window is
    // gone.
    if (!context)
        return glXMakeContextCurrent(device.display, None, None, nullptr);
    if (!device.drawable)
        return false;
    XErrorTrap trap(device.display);
    bool made = glXMakeContextCurrent(device.display, device.drawable, device.drawable, context);
    // GLX can report failure by its return value or by an X error; both must be clear.
    return trap.sync() == Success && made;
}

void swapGlxBuffers(const GlxDevice& device)
{
    if (device.drawable)
        glXSwapBuffers(device.display, device.drawable);
}

bool setGlxSwapInterval(const GlApi& api, const GlxDevice& device, int interval)
{
    // A negative interval is turned away here because the cast to unsigned in the Mesa case would
    // make it a huge one.
    if (!device.drawable || interval < 0)
        return false;
    switch (api.swapControl) {
    case GlxSwapControl::Ext: {
        if (!api.SwapIntervalEXT)
            return false;
        // This entry's return value tells nothing of a refusal, so an X error is the only sign of
        // one. The Mesa and SGI entries return a code instead, 0 for success, and take no
        // drawable: they act on the current context.
        XErrorTrap trap(device.display);
        api.SwapIntervalEXT(device.display, device.drawable, interval);
        return trap.sync() == Success;
    }
    case GlxSwapControl::Mesa:
        return api.SwapIntervalMESA && api.SwapIntervalMESA(static_cast<unsigned int>(interval)) == 0;
    case GlxSwapControl::Sgi:
        return interval > 0 && api.SwapIntervalSGI && api.SwapIntervalSGI(interval) == 0;
    default: // no swap control offered
        break;
    }
    return false;
}

void destroyGlxContext(Display* display, GLXContext context)
{
    if (!display || !context)
        return;
    // GLX puts off destroying a context that is still current, so it is released first to make the
    // destruction take effect now.
    if (glXGetCurrentContext() == context)
        glXMakeContextCurrent(display, None, None, nullptr);
    glXDestroyContext(display, context);
}
