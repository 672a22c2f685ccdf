/*
 * Reads the screen's FBConfigs into plain records and turns a choice among them into a number.
 * Each public call fetches its own list from GLX and frees it before returning, so nothing is
 * cached and the 1-based number is what ties one call to the next. For a window, the records go to
 * chooseClosestPixelFormat first; the driver is asked only when that finds no candidate, and its
 * answer is translated back by matching config ids.
 */
#include "platform/glx/GlxPixelFormat.h"

namespace {

// glXGetFBConfigs hands out an array the caller frees; this keeps it for one
// call.
struct FbConfigList {
    GLXFBConfig* configs = nullptr;
    int count = 0;

    FbConfigList(Display* display, int screen)
    {
        configs = glXGetFBConfigs(display, screen, &count);
        // With count at 0, at() turns down every index and never touches the null array.
        if (!configs)
            count = 0;
    }
    ~FbConfigList()
    {
        if (configs)
            XFree(configs);
    }
    // A copy would free the same array twice.
    FbConfigList(const FbConfigList&) = delete;
    FbConfigList& operator=(const FbConfigList&) = delete;

    GLXFBConfig at(int index) const { return index >= 1 && index <= count ? configs[index - 1] : nullptr; }
};

// A failed query reads as 0, so the format is described as lacking that feature: no bits, no
// visual, no pbuffer size.
int attribute(Display* display, GLXFBConfig config, int name)
{
    int value = 0;
    if (glXGetFBConfigAttrib(display, config, name, &value) != Success)
        return 0;
    return value;
}

PixelFormatDescription describe(Display* display, GLXFBConfig config, int index)
{
    PixelFormatDescription d;
    d.index = index;
    d.redBits = attribute(display, config, GLX_RED_SIZE);
    d.greenBits = attribute(display, config, GLX_GREEN_SIZE);
    d.blueBits = attribute(display, config, GLX_BLUE_SIZE);
    d.alphaBits = attribute(display, config, GLX_ALPHA_SIZE);
    // Alpha is left out: a config with 8 bits in each of four channels counts as 24.
    d.colorBits = d.redBits + d.greenBits + d.blueBits;
    d.depthBits = attribute(display, config, GLX_DEPTH_SIZE);
    d.stencilBits = attribute(display, config, GLX_STENCIL_SIZE);
    d.accumBits = attribute(display, config, GLX_ACCUM_RED_SIZE) + attribute(display, config, GLX_ACCUM_GREEN_SIZE)
        + attribute(display, config, GLX_ACCUM_BLUE_SIZE) + attribute(display, config, GLX_ACCUM_ALPHA_SIZE);
    d.samples = attribute(display, config, GLX_SAMPLES);
    d.doubleBuffer = attribute(display, config, GLX_DOUBLEBUFFER) != 0;
    d.stereo = attribute(display, config, GLX_STEREO) != 0;
    d.rgba = (attribute(display, config, GLX_RENDER_TYPE) & GLX_RGBA_BIT) != 0;
    int drawables = attribute(display, config, GLX_DRAWABLE_TYPE);
    d.drawToWindow = (drawables & GLX_WINDOW_BIT) != 0;
    d.drawToPbuffer = (drawables & GLX_PBUFFER_BIT) != 0;
    // The caveat is a single value and not a mask, so it is compared whole; a non-conformant
    // config is not marked slow.
    d.slow = attribute(display, config, GLX_CONFIG_CAVEAT) == GLX_SLOW_CONFIG;
    d.visualId = static_cast<unsigned long>(attribute(display, config, GLX_VISUAL_ID));
    d.maxPbufferWidth = attribute(display, config, GLX_MAX_PBUFFER_WIDTH);
    d.maxPbufferHeight = attribute(display, config, GLX_MAX_PBUFFER_HEIGHT);
    d.maxPbufferPixels = attribute(display, config, GLX_MAX_PBUFFER_PIXELS);
    return d;
}

// The number of config in list, or 0.
int indexOf(const FbConfigList& list, Display* display, GLXFBConfig config)
{
    // The id names the config whichever array the handle came from.
    int id = attribute(display, config, GLX_FBCONFIG_ID);
    for (int index = 1; index <= list.count; ++index)
        if (attribute(display, list.at(index), GLX_FBCONFIG_ID) == id)
            return index;
    return 0;
}

int driverChoice(Display* display, int screen, const int* attributes)
{
    int count = 0;
    GLXFBConfig* chosen = glXChooseFBConfig(display, screen, attributes, &count);
    if (!chosen)
        return 0;
    int index = 0;
    if (count > 0) {
        FbConfigList list(display, screen);
        // GLX sorts its matches best first, so only the first is looked up.
        index = indexOf(list, display, chosen[0]);
    }
    XFree(chosen);
    return index;
}

} // namespace

int countPixelFormats(Display* display, int screen)
{
    return FbConfigList(display, screen).count;
}

GLXFBConfig pixelFormatConfig(Display* display, int screen, int index)
{
    // The configs themselves belong to the display; only the array is freed.
    return FbConfigList(display, screen).at(index);
}

bool describePixelFormat(Display* display, int screen, int index, PixelFormatDescription& description)
{
    FbConfigList list(display, screen);
    GLXFBConfig config = list.at(index);
    if (!config)
        return false;
    description = describe(display, config, index);
    return true;
}

std::vector<PixelFormatDescription> describePixelFormats(Display* display, int screen)
{
    FbConfigList list(display, screen);
    std::vector<PixelFormatDescription> formats;
    formats.reserve(static_cast<size_t>(list.count));
    for (int index = 1; index <= list.count; ++index)
        formats.push_back(describe(display, list.at(index), index));
    return formats;
}

int chooseWindowPixelFormat(Display* display, int screen, const PixelFormatRequest& request)
{
    std::vector<PixelFormatDescription> formats = describePixelFormats(display, screen);
    // Numbers start at 1, so 0 can stand for no choice. Any window candidate gives a nonzero
    // number, so the lists below matter only when isWindowCandidate passes nothing.
    if (int index = chooseClosestPixelFormat(formats, request))
        return index;

    // Colour bits spread over three channels; the driver takes each size as
    // a minimum.
    int channelBits = request.colorBits / 3;
    // The division rounds down: 24 colour bits ask for 8 per channel, 16 for 5. Neither attribute
    // list names a caveat, so a slow format, which isWindowCandidate turns away, can be chosen
    // here.
    const int withBits[]
        = { GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_RENDERABLE, True, GLX_DOUBLEBUFFER,
              True, GLX_RED_SIZE, channelBits, GLX_GREEN_SIZE, channelBits, GLX_BLUE_SIZE, channelBits, GLX_ALPHA_SIZE,
              request.alphaBits, GLX_DEPTH_SIZE, request.depthBits, GLX_STENCIL_SIZE, request.stencilBits, None };
    if (int index = driverChoice(display, screen, withBits))
        return index;
    const int anyBits[] = { GLX_DRAWABLE_TYPE, GLX_WINDOW_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_X_RENDERABLE, True,
        GLX_DOUBLEBUFFER, True, None };
    return driverChoice(display, screen, anyBits);
}
