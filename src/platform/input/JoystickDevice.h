// A joystick as the kit's controllers read it: one polled state per frame in
// the layout the controllers were designed around (six axes, two sliders,
// four point-of-view hats, 32 buttons), whatever the device underneath. The
// evdev implementation is in EvdevJoystick.h; tests feed their own devices
// through this interface. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct JoystickState {
    // Axes X, Y, Z, Rx, Ry, Rz scaled to -1000 .. 1000 with a dead zone of a
    // tenth of the range around the centre.
    static constexpr int kAxes = 6;
    static constexpr int kSliders = 2;
    static constexpr int kHats = 4;
    static constexpr int kButtons = 32;
    static constexpr int32_t kAxisLimit = 1000;
    static constexpr int32_t kSliderLimit = 65535;
    static constexpr uint32_t kHatCentred = 0xFFFFFFFFu;
    static constexpr uint8_t kButtonDown = 0x80;

    int32_t axes[kAxes] = {};
    int32_t sliders[kSliders] = {}; // 0 .. kSliderLimit
    uint32_t hats[kHats] = { kHatCentred, kHatCentred, kHatCentred, kHatCentred }; // hundredths of a degree, 0 up
    uint8_t buttons[kButtons] = {}; // kButtonDown while down

    bool operator==(const JoystickState&) const = default;
};

struct JoystickIdentity {
    uint16_t vendor = 0;
    uint16_t product = 0;
    int buttonCount = 0; // at most JoystickState::kButtons
};

enum class JoystickPoll {
    Ok,
    NoDevice, // unplugged or never there: no state this time, nor later
};

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;
    virtual JoystickIdentity identity() const = 0;
    // Brings state up to date with what the device reported since the last
    // poll; state is left as it was unless Ok.
    virtual JoystickPoll poll(JoystickState& state) = 0;
};

// Where controllers come from: the joysticks attached now.
class JoystickSource {
public:
    virtual ~JoystickSource() = default;
    virtual std::vector<std::unique_ptr<JoystickDevice>> openAttached() = 0;
};
