// Joysticks on Linux evdev (/dev/input/event*): a device that reports
// absolute X and Y axes and a joystick or gamepad button is a joystick.
// Axis ranges come from the device and are checked before use; an axis whose
// range has no width reads as centred.
//
// Button numbers. The kit's button numbers (0-31) come from one table of
// evdev key codes, so a pad's buttons keep their numbers whatever order the
// device lists them in:
//   BTN_TRIGGER .. BTN_BASE6, BTN_DEAD (0x120-0x12b, 0x12f)  0-11, 15
//     (generic HID joysticks and pad adapters: the HID button order)
//   BTN_SOUTH 0, BTN_EAST 1, BTN_NORTH 2, BTN_WEST 3, BTN_TL 4, BTN_TR 5,
//   BTN_TL2 6, BTN_TR2 7, BTN_SELECT 8, BTN_START 9, BTN_THUMBL 10,
//   BTN_THUMBR 11, BTN_MODE 12, BTN_C 13, BTN_Z 14 (gamepads)
//   BTN_TRIGGER_HAPPY1 .. BTN_TRIGGER_HAPPY16  16-31
// Any other code has no number and is ignored. Axes: ABS_X, ABS_Y, ABS_Z,
// ABS_RX, ABS_RY, ABS_RZ are the six axes; ABS_THROTTLE and ABS_RUDDER the
// two sliders; ABS_HAT0X/Y .. ABS_HAT3X/Y the four hats.
//
// The device file is read through EvdevChannel, so tests can unplug a device
// in the middle of a read. Main thread only.
#pragma once

#include "platform/input/JoystickDevice.h"

#include <linux/input.h>

#include <array>
#include <string>
#include <sys/types.h>
#include <utility>

// The kit button number of an evdev key code, or -1.
int kitButtonOfEvdevCode(int code);

// value scaled from [minimum, maximum] to -1000 .. 1000 with the dead zone;
// 0 for a range of no width or a reversed one.
int32_t scaleJoystickAxis(int value, int minimum, int maximum);
// value scaled from [minimum, maximum] to 0 .. 65535; 0 for a range of no
// width or a reversed one.
int32_t scaleJoystickSlider(int value, int minimum, int maximum);
// The hat angle of a pair of hat axes (each below, at or above its centre).
uint32_t joystickHatAngle(int x, int y);

// The calls made on an open evdev device file.
class EvdevChannel {
public:
    virtual ~EvdevChannel() = default;
    virtual bool deviceId(input_id& id) = 0;
    // The device's range for an ABS_* axis; false when it has no such axis.
    virtual bool absoluteInfo(int axis, input_absinfo& info) = 0;
    // The key codes the device has (KEY_MAX + 1 bits).
    virtual bool keyBits(std::array<unsigned long, (KEY_MAX + 1 + 63) / 64>& bits) = 0;
    // Reads up to count events: the number read, 0 when none are waiting,
    // or -errno.
    virtual ssize_t readEvents(input_event* events, size_t count) = 0;
};

// A channel on a device file (opened non-blocking, read-only); null when it
// cannot be opened.
std::unique_ptr<EvdevChannel> openEvdevChannel(const std::string& path);

class EvdevJoystick : public JoystickDevice {
public:
    // Null when the channel's device is not a joystick.
    static std::unique_ptr<EvdevJoystick> open(std::unique_ptr<EvdevChannel> channel);

    JoystickIdentity identity() const override { return identity_; }
    JoystickPoll poll(JoystickState& state) override;

private:
    explicit EvdevJoystick(std::unique_ptr<EvdevChannel> channel);
    void apply(const input_event& event);

    struct Range {
        bool present = false;
        int minimum = 0;
        int maximum = 0;
    };
    std::unique_ptr<EvdevChannel> channel_;
    JoystickIdentity identity_;
    std::array<Range, ABS_CNT> ranges_ {};
    std::array<int, 8> hatAxes_ {}; // x, y of each hat, as last reported
    JoystickState state_;
    bool gone_ = false;
};

// The joysticks among /dev/input/event* (or folder/event*).
class EvdevJoystickSource : public JoystickSource {
public:
    explicit EvdevJoystickSource(std::string folder = "/dev/input")
        : folder_(std::move(folder))
    {
    }
    std::vector<std::unique_ptr<JoystickDevice>> openAttached() override;

private:
    std::string folder_;
};
