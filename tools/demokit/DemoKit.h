// What the label and map demos share: an X window of a fixed size with the
// kit's visual context on it, a PNG writer for the frames they read back,
// and a settings tree of their own to bind the drawing services to. Main
// thread only.
#pragma once

#include <cstdint>
#include <string>

class igOglVisualContext;
class mwArena;
class mwType;
class mwValue;
struct GlxDevice;

class DemoWindow {
public:
    DemoWindow(const char* name, int width, int height);
    ~DemoWindow();
    DemoWindow(const DemoWindow&) = delete;
    DemoWindow& operator=(const DemoWindow&) = delete;

    // Opens the window and the context; the reason when it cannot, else empty.
    std::string open();

    igOglVisualContext& context() { return *context_; }
    int destination() const { return destination_; }

private:
    const char* name_;
    int width_;
    int height_;
    void* display_ = nullptr; // Display*: Xlib's macros stay out of the demos
    unsigned long window_ = 0;
    GlxDevice* device_;
    igOglVisualContext* context_ = nullptr;
    int destination_ = -1;
};

// Writes 8-bit rows (3 channels: RGB; 2: luminance and alpha) as a PNG,
// bottom row first when bottomFirst (as GL reads them back). A file that
// cannot be written whole is removed.
bool writePng(const char* path, const uint8_t* rows, int width, int height, int channels, bool bottomFirst);

// A bare settings tree; make() adds a setting by its dotted path, making the
// structs on the way.
class DemoSettings {
public:
    DemoSettings();
    ~DemoSettings();
    DemoSettings(const DemoSettings&) = delete;
    DemoSettings& operator=(const DemoSettings&) = delete;

    mwValue* make(const std::u16string& path, mwType* type);

protected:
    mwArena* arena;
    mwValue* root = nullptr;
};
