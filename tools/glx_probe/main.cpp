// glx_probe: lists the X screen's pixel formats (GLX FBConfigs, numbered from
// 1 as the visual context numbers them), shows which one a default window
// destination would get, makes a compatibility context on a small window and
// prints the driver's GL_VENDOR, GL_RENDERER and GL_VERSION.
//
//   glx_probe [display]
#include <cstdio>

#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"
#include "platform/glx/GlxPixelFormat.h"

namespace {

// A destination described with zero bit counts asks for these.
constexpr PixelFormatRequest kDefaultRequest { 16, 16, 16, 0 };
constexpr int kProbeWindowSize = 16;

const char* text(const GLubyte* value)
{
    return value ? reinterpret_cast<const char*>(value) : "(none)";
}

void listFormats(Display* display, int screen)
{
    std::printf("GLX %s\n", glXQueryExtensionsString(display, screen));
    std::printf("%5s %5s %5s %5s %5s %5s %5s %4s %6s %6s %6s %5s %8s %s\n", "index", "color", "alpha", "depth", "stncl",
        "accum", "smpl", "dbl", "stereo", "window", "pbuf", "slow", "visual", "candidate");
    for (const PixelFormatDescription& f : describePixelFormats(display, screen))
        std::printf("%5d %5d %5d %5d %5d %5d %5d %4d %6d %6d %6d %5d %#8lx %s\n", f.index, f.colorBits, f.alphaBits,
            f.depthBits, f.stencilBits, f.accumBits, f.samples, f.doubleBuffer, f.stereo, f.drawToWindow,
            f.drawToPbuffer, f.slow, f.visualId, isWindowCandidate(f) ? "yes" : "");
}

} // namespace

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(argc > 1 ? argv[1] : nullptr);
    if (!display) {
        std::fprintf(stderr, "glx_probe: cannot open display %s\n", XDisplayName(argc > 1 ? argv[1] : nullptr));
        return 1;
    }
    int screen = DefaultScreen(display);
    listFormats(display, screen);

    int format = chooseWindowPixelFormat(display, screen, kDefaultRequest);
    std::printf("default window destination: pixel format %d\n", format);
    Window parent
        = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kProbeWindowSize, kProbeWindowSize, 0, 0, 0);
    GlxDevice device;
    int result = 1;
    if (openGlxDevice(display, parent, device) == kStatusSuccess
        && setGlxPixelFormat(device, format) == kStatusSuccess) {
        GLXContext context = createGlxContext(device);
        if (context && makeGlxContextCurrent(device, context)) {
            std::printf("GL_VENDOR   %s\nGL_RENDERER %s\nGL_VERSION  %s\n", text(glGetString(GL_VENDOR)),
                text(glGetString(GL_RENDERER)), text(glGetString(GL_VERSION)));
            result = 0;
        } else {
            std::fprintf(stderr, "glx_probe: no GL context for pixel format %d\n", format);
        }
        destroyGlxContext(display, context);
    } else {
        std::fprintf(stderr, "glx_probe: no window for pixel format %d\n", format);
    }
    destroyGlxWindow(device);
    XDestroyWindow(display, parent);
    closeGlxDisplay(display);
    return result;
}
