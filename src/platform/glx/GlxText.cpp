#include "platform/glx/GlxText.h"

#include <climits>

namespace {

// Present on every X server (the X server builds it in when it has no font
// path).
constexpr const char* kTextFont = "fixed";
// Yellow at full intensity in X's 16-bit colour channels.
constexpr unsigned short kFullChannel = 0xFFFF;

bool prepareText(GlxDevice& device)
{
    if (device.textGc)
        return true;
    device.font = XLoadQueryFont(device.display, kTextFont);
    if (!device.font)
        return false;
    XColor yellow {};
    yellow.red = kFullChannel;
    yellow.green = kFullChannel;
    yellow.blue = 0;
    yellow.flags = DoRed | DoGreen | DoBlue;
    if (!XAllocColor(device.display, device.colormap, &yellow)) {
        XFreeFont(device.display, device.font);
        device.font = nullptr;
        return false;
    }
    device.textPixel = yellow.pixel;
    XGCValues values {};
    values.foreground = yellow.pixel;
    values.font = device.font->fid;
    device.textGc = XCreateGC(device.display, device.window, GCForeground | GCFont, &values);
    return device.textGc != nullptr;
}

} // namespace

bool drawGlxText(GlxDevice& device, int x, int y, std::string_view text)
{
    if (!device.window || !prepareText(device))
        return false;
    int length = text.size() > INT_MAX ? INT_MAX : static_cast<int>(text.size());
    // X places text by its baseline; the caller gives the top.
    XDrawString(device.display, device.window, device.textGc, x, y + device.font->ascent, text.data(), length);
    XFlush(device.display);
    return true;
}
