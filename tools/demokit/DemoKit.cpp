/*
 * Brings up an X window with a GL context on it, saves pixel rows as a PNG file and builds a
 * settings tree from dotted paths. open() goes from display to window to device to context and
 * stores each in its member as soon as it exists, so the destructor can undo an open() that
 * stopped halfway. The context may be used only after open() has returned an empty string.
 */
#include "DemoKit.h"

#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "kit/graphics/igVisualContext.h"
#include "win32OGL/igOglVisualContext.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplay.h"

DemoWindow::DemoWindow(const char* name, int width, int height)
    : name_(name)
    , width_(width)
    , height_(height)
    , device_(new GlxDevice)
{
}

// Takes things down in the reverse order of open(): the context goes while its window and device
// still exist, and the display connection closes last because both window calls need it. The
// device comes from the constructor, so it is deleted even when open() never ran.
DemoWindow::~DemoWindow()
{
    if (context_)
        context_->release();
    if (display_) {
        Display* display = static_cast<Display*>(display_);
        destroyGlxWindow(*device_);
        XDestroyWindow(display, window_);
        closeGlxDisplay(display);
    }
    delete device_;
}

std::string DemoWindow::open()
{
    Display* display = XOpenDisplay(nullptr);
    display_ = display;
    if (!display)
        return "no X display";
    const int screen = DefaultScreen(display);
    window_ = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, width_, height_, 0, 0, 0);
    XStoreName(display, window_, name_);
    XMapWindow(display, window_);
    // Waits until the server has handled the create and map requests, so the window exists there
    // before the device is opened on it.
    XSync(display, False);
    if (openGlxDevice(display, window_, *device_) != kStatusSuccess)
        return "cannot use the X window as a device";
    context_ = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
    if (!context_)
        return "cannot create the visual context";
    igRenderDestinationDescription description;
    description.type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    description.width = width_;
    description.height = height_;
    description.parameter = 1.0f;
    destination_ = context_->createRenderDestination(&description);
    context_->setWindowHandle(reinterpret_cast<void*>(window_));
    context_->setDeviceContext(device_);
    if (context_->initializeContext() != kSuccess)
        return "no GL context";
    return {};
}

bool writePng(const char* path, const uint8_t* rows, int width, int height, int channels, bool bottomFirst)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value, which lands in the else
    // branch; the cleanup below then runs for success and failure alike.
    if (ok && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
            channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const size_t stride = size_t(width) * size_t(channels);
        // With bottomFirst and a height of 4, y = 0 takes stored row 3 and y = 3 takes row 0, as
        // PNG wants the top row first.
        for (int y = 0; y < height; ++y)
            png_write_row(png, rows + size_t(bottomFirst ? height - 1 - y : y) * stride);
        png_write_end(png, info);
    } else {
        ok = false;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // fclose stands first so that it runs even after a failure; it also flushes, so a full disk
    // may show up only here.
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        std::remove(path);
    return ok;
}

DemoSettings::DemoSettings()
    : arena(new mwArena)
{
    arena->initTables();
    root = arena->makeBareRoot();
}

DemoSettings::~DemoSettings()
{
    delete arena;
}

// For u"a.b.c" the loop finds or creates struct a under the root, then b under a, and creates c
// with the given type. Only the structs on the way are looked up first; the last part goes
// straight to create().
mwValue* DemoSettings::make(const std::u16string& path, mwType* type)
{
    mwValue* parent = root;
    for (size_t start = 0;;) {
        const size_t dot = path.find(u'.', start);
        const std::u16string part = path.substr(start, dot == std::u16string::npos ? dot : dot - start);
        if (dot == std::u16string::npos)
            return mwValue::create(type, part.c_str(), parent, nullptr);
        mwValue* next = parent->find(part);
        parent = next ? next : mwValue::create(gStructType, part.c_str(), parent, nullptr);
        start = dot + 1;
    }
}
