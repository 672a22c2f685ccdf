// The 3D mouse, through spacenavd's client library (libspnav) in socket mode:
// the daemon maps every device model and holds the device, so we never read
// the device ourselves. The library is loaded with dlopen on first use and
// kept loaded; without the library or without a daemon there is no device,
// and nothing is reported.
//
// Events come as the window expects them of a 3D-mouse SDK: button events
// with the button pressed or released, motion events with the six axes, and
// the zero event when the cap comes back to rest (a motion with all six axes
// 0). When the daemon goes away, the device gives one zero event and then
// nothing, so a view moving at the last rates stops.
//
// The library keeps one connection per process: one Device at a time. Main
// thread only.
#pragma once

#include <memory>

namespace spacemouse {

enum EventType : int {
    kEventNone = 0,
    kEventButton = 1,
    kEventMotion = 2,
    kEventZero = 4,
};

struct Event {
    int type = kEventNone;
    int axes[6] = {}; // x, y, z translation, then x, y, z rotation
    int pressed = -1; // button events: the button pressed, or -1
    int released = -1; // button events: the button released, or -1
};

// openDevice's failures: the library could not be loaded (the SDK's own
// number for it), or no daemon answered.
constexpr int kNoLibrary = 16;
constexpr int kNoDevice = 1;

// The library's file name, as the package installs it.
constexpr const char* kLibraryName = "libspnav.so.0";

class Device {
public:
    virtual ~Device() = default;
    // The descriptor to poll for events; -1 once the daemon has gone.
    virtual int fd() const = 0;
    // The next event, without waiting; false when none is there.
    virtual bool next(Event* event) = 0;
};

// Opens the connection to the daemon: 0 and *device, or kNoLibrary or
// kNoDevice. The daemon's socket is $SPNAV_SOCKET or the library's default.
int openDevice(std::unique_ptr<Device>* device, const char* library = kLibraryName);

} // namespace spacemouse
