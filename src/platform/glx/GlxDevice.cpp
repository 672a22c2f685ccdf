#include "platform/glx/GlxDevice.h"

#include "common/base/Log.h"
#include "platform/glx/GlxPixelFormat.h"
#include "platform/glx/XErrorTrap.h"

Status openGlxDevice(Display* display, Window parent, GlxDevice& device)
{
    device = GlxDevice {};
    if (!display || !parent)
        return kErrInvalidArgument;
    XWindowAttributes attributes;
    {
        XErrorTrap trap(display);
        if (!XGetWindowAttributes(display, parent, &attributes) || trap.sync() != Success)
            return kErrInvalidArgument;
    }
    device.display = display;
    device.parent = parent;
    device.screen = XScreenNumberOfScreen(attributes.screen);
    return kStatusSuccess;
}

Status setGlxPixelFormat(GlxDevice& device, int pixelFormat)
{
    if (!device.display)
        return kErrInvalidArgument;
    destroyGlxWindow(device);
    Display* display = device.display;

    GLXFBConfig config = pixelFormatConfig(display, device.screen, pixelFormat);
    XVisualInfo* visual = config ? glXGetVisualFromFBConfig(display, config) : nullptr;
    if (!visual) {
        logPrintf(gErrorChannel, u"pixel format %d cannot make a window\n", pixelFormat);
        return kErrInvalidArgument;
    }

    Window root = RootWindow(display, device.screen);
    Window ignoredRoot;
    int x, y;
    unsigned int width = 1, height = 1, border, depth;
    // The parent may be gone (the window layer destroyed it first): an
    // untrapped error would end the process.
    XErrorTrap trap(display);
    if (!XGetGeometry(display, device.parent, &ignoredRoot, &x, &y, &width, &height, &border, &depth)) {
        XFree(visual);
        logPrintf(gErrorChannel, u"the parent window of pixel format %d is gone\n", pixelFormat);
        return kErrInvalidArgument;
    }
    device.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    XSetWindowAttributes attributes {};
    attributes.colormap = device.colormap;
    attributes.border_pixel = 0;
    attributes.background_pixmap = None; // GL paints every pixel; no flash of a background
    attributes.event_mask = 0;
    device.window = XCreateWindow(display, device.parent, 0, 0, width, height, 0, visual->depth, InputOutput,
        visual->visual, CWColormap | CWBorderPixel | CWBackPixmap | CWEventMask, &attributes);
    XFree(visual);
    device.drawable = glXCreateWindow(display, config, device.window, nullptr);
    if (int error = trap.sync(); error != Success) {
        logPrintf(gErrorChannel, u"X error %d making the window of pixel format %d\n", error, pixelFormat);
        destroyGlxWindow(device);
        return kErrInvalidArgument;
    }

    XWindowAttributes parentAttributes;
    if (XGetWindowAttributes(display, device.parent, &parentAttributes))
        XSelectInput(display, device.parent, parentAttributes.your_event_mask | StructureNotifyMask);
    XMapWindow(display, device.window);
    XSync(display, False);

    device.pixelFormat = pixelFormat;
    device.config = config;
    device.width = static_cast<int>(width);
    device.height = static_cast<int>(height);
    return kStatusSuccess;
}

bool fitGlxWindow(GlxDevice& device)
{
    if (!device.window)
        return false;
    Window root;
    int x, y;
    unsigned int width, height, border, depth;
    XErrorTrap trap(device.display); // the parent may be gone
    if (!XGetGeometry(device.display, device.parent, &root, &x, &y, &width, &height, &border, &depth))
        return false;
    if (static_cast<int>(width) == device.width && static_cast<int>(height) == device.height)
        return false;
    XResizeWindow(device.display, device.window, width, height);
    XSync(device.display, False);
    device.width = static_cast<int>(width);
    device.height = static_cast<int>(height);

    // Mesa's software path sizes a window's buffers again only after a swap
    // (hardware drivers hear of the resize from the server); without one the
    // next frame would be drawn at the old size. The swap shows the last
    // picture once more, which the next frame replaces.
    if (glXGetCurrentContext() && glXGetCurrentDrawable() == device.drawable)
        glXSwapBuffers(device.display, device.drawable);
    return true;
}

void destroyGlxWindow(GlxDevice& device)
{
    Display* display = device.display;
    if (!display)
        return;
    // Destroying the parent destroys the child window with it, and GLX's
    // drawable along: what is already gone answers with an error, which must
    // not end the process.
    XErrorTrap trap(display);
    if (device.textGc)
        XFreeGC(display, device.textGc);
    if (device.font)
        XFreeFont(display, device.font);
    if (device.drawable)
        glXDestroyWindow(display, device.drawable);
    if (device.window)
        XDestroyWindow(display, device.window);
    if (device.colormap)
        XFreeColormap(display, device.colormap);
    Window parent = device.parent;
    int screen = device.screen;
    device = GlxDevice {};
    device.display = display;
    device.parent = parent;
    device.screen = screen;
}
