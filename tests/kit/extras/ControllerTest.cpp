// Controllers fed by fake joysticks: what a poll of each controller type
// reports to the interface manager, and the evdev reading underneath.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igController.h"
#include "platform/input/EvdevJoystick.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// The interface manager takes plain function pointers that carry no test data, so the callbacks
// write to a global log in the order they are called.
Events gEvents;

// A stream prints 1 and -0.5 where std::to_string would give 1.000000 and -0.500000, which keeps
// the expected texts short.
std::string number(float value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

void onStick(igObject*, igController*, int stick, float x, float y)
{
    gEvents.push_back("stick " + std::to_string(stick) + " " + number(x) + " " + number(y));
}
void onButtonDown(igObject*, igController*, int button)
{
    gEvents.push_back("down " + std::to_string(button));
}
void onButtonUp(igObject*, igController*, int button)
{
    gEvents.push_back("up " + std::to_string(button));
}
void onSlider(igObject*, igController*, int slider, float value)
{
    gEvents.push_back("slider " + std::to_string(slider) + " " + number(value));
}
void onHat(igObject*, igController*, int hat, float angle)
{
    // The angle arrives in degrees, with -1 for a centred hat.
    gEvents.push_back("hat " + std::to_string(hat) + " " + number(angle));
}

// A joystick that hands out the states a test queued, then the last one
// again; a queued nullopt is an unplug.
class FakeJoystick : public JoystickDevice {
public:
    FakeJoystick(uint16_t vendor, uint16_t product, int buttons)
        : identity_ { vendor, product, buttons }
    {
    }
    JoystickIdentity identity() const override { return identity_; }
    // An empty queue answers Ok and leaves state as it is, so the last state repeats as long as
    // the caller passes the same object again. An unplug leaves it alone too.
    JoystickPoll poll(JoystickState& state) override
    {
        if (states.empty())
            return JoystickPoll::Ok;
        // Copied out before the pop, which destroys the queued element.
        std::optional<JoystickState> next = states.front();
        states.pop_front();
        if (!next)
            return JoystickPoll::NoDevice;
        state = *next;
        return JoystickPoll::Ok;
    }
    std::deque<std::optional<JoystickState>> states;

private:
    JoystickIdentity identity_;
};

class FakeSource : public JoystickSource {
public:
    // Moving the vector out leaves the source empty, so each fake joystick is handed over once and
    // a later enumeration finds just those added since.
    std::vector<std::unique_ptr<JoystickDevice>> openAttached() override { return std::move(devices); }
    std::vector<std::unique_ptr<JoystickDevice>> devices;
};

struct Pad {
    uint16_t vendor, product;
};
// The vendor and product numbers decide the controller type: the same raw state gives different
// sticks and buttons for these three.
constexpr Pad kGeneric { 0x045E, 0x0028 };
constexpr Pad kPad1 { 0x6666, 0x0667 };
constexpr Pad kPad2 { 0x0386, 0x0001 };

// Runs the real path from joystick to callback: the fake source supplies devices, the controller
// manager turns them into controllers, and processEvents on the interface manager polls them and
// calls the logging functions above.
class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        gEvents.clear();
        manager_ = static_cast<igDefaultInterfaceManager*>(igInterfaceManager::getClassMeta()->createInstance());
        ASSERT_NE(manager_, nullptr);
        manager_->_controllerJoystickMotionFunction = &onStick;
        manager_->_controllerButtonDownFunction = &onButtonDown;
        manager_->_controllerButtonUpFunction = &onButtonUp;
        manager_->_controllerSliderFunction = &onSlider;
        manager_->_controllerPointOfViewFunction = &onHat;
        controllers_ = static_cast<igControllerManager*>(igControllerManager::getClassMeta()->createInstance());
        ASSERT_NE(controllers_, nullptr);
        manager_->addDevice(controllers_);
        // Installed before attach enumerates anything, so the controllers are made from fake
        // devices.
        igWin32ControllerManager::setJoystickSource(&source_);
    }

    void TearDown() override
    {
        // The source is a member of this fixture, so the pointer to it is withdrawn before the
        // fixture is destroyed.
        igWin32ControllerManager::setJoystickSource(nullptr);
        // The null checks matter because TearDown also runs when an assertion in SetUp stops it
        // early.
        if (controllers_ != nullptr)
            controllers_->release();
        if (manager_ != nullptr)
            manager_->release();
        coreShutdown();
    }

    // A controller for one fake joystick of pad, made through enumeration.
    igWin32Controller* attach(Pad pad, int buttons = 12)
    {
        auto device = std::make_unique<FakeJoystick>(pad.vendor, pad.product, buttons);
        // Ownership moves on with the device, so this plain pointer is kept to feed states to it
        // later. It is good for as long as the device itself lives.
        joystick_ = device.get();
        source_.devices.push_back(std::move(device));
        controllers_->enumerateControllers(nullptr);
        // A new controller is looked for at the end of the list; an empty list gives nullptr,
        // which the tests assert against.
        const int32_t count = controllers_->_controllers->getCount();
        return count > 0 ? static_cast<igWin32Controller*>(controllers_->_controllers->get(count - 1)) : nullptr;
    }

    // Polls once with state; the events it sent.
    Events poll(const std::optional<JoystickState>& state)
    {
        // Events left from an earlier poll are dropped, so the returned copy holds just those of
        // this one.
        gEvents.clear();
        joystick_->states.push_back(state);
        manager_->processEvents();
        return gEvents;
    }

    igDefaultInterfaceManager* manager_ = nullptr;
    igControllerManager* controllers_ = nullptr;
    FakeSource source_;
    FakeJoystick* joystick_ = nullptr;
};

// Axes run from -1000 to 1000, and the ones not set here keep their defaults.
JoystickState withAxes(int32_t x, int32_t y)
{
    JoystickState state;
    state.axes[0] = x;
    state.axes[1] = y;
    return state;
}

JoystickState withButtons(std::initializer_list<int> down)
{
    JoystickState state;
    for (int button : down)
        state.buttons[button] = JoystickState::kButtonDown;
    return state;
}

// The angle is in hundredths of a degree: 9000 is reported as 90.
JoystickState withHat(uint32_t angle)
{
    JoystickState state;
    state.hats[0] = angle;
    return state;
}

// A raw state for one kind of pad and the events that the first poll with it must send.
struct PollCase {
    const char* name;
    Pad pad;
    JoystickState state;
    Events events;
};

// Stick values are axis values divided by 1000, so 1000 and -500 become 1 and -0.5 on a generic
// stick, while both pads turn y over and give 0.5. Pad 2 reports its hat as buttons from 4
// upwards, one for each quarter turn: 27000 is three quarters, hence button 7. Raw button numbers
// of the pads are remapped before they are reported.
TEST_F(ControllerTest, PollReportsWhatChangedForEachControllerType)
{
    JoystickState slider;
    slider.sliders[1] = 65535;
    // Generic controllers pair Rx with Ry as stick 1 and Z with Rz as stick 2, giving -1, 0 and
    // 0.2, 0.6. Pads have Z and the negated Rz as stick 1 and ignore Rx.
    JoystickState sticks;
    sticks.axes[2] = 200; // Z
    sticks.axes[3] = -1000; // Rx
    sticks.axes[5] = 600; // Rz
    const PollCase cases[] = {
        { "generic stick", kGeneric, withAxes(1000, -500), { "stick 0 1 -0.5" } },
        { "pad 1 stick, y upwards", kPad1, withAxes(1000, -500), { "stick 0 1 0.5" } },
        { "pad 2 stick, y upwards", kPad2, withAxes(-250, 250), { "stick 0 -0.25 -0.25" } },
        { "generic second and third sticks", kGeneric, sticks, { "stick 1 -1 0", "stick 2 0.2 0.6" } },
        { "pad second stick is Z and -Rz", kPad1, sticks, { "stick 1 0.2 -0.6" } },
        { "pad 2 hat left is button 7", kPad2, withHat(27000), { "down 7" } },
        { "pad 2 hat up is button 4", kPad2, withHat(0), { "down 4" } },
        { "pad 2 hat beyond a turn is nothing", kPad2, withHat(36000), {} },
        { "pad 1 raw button 10 is button 2", kPad1, withButtons({ 10 }), { "down 2" } },
        { "pad 1 raw button 11 is button 1", kPad1, withButtons({ 11 }), { "down 1" } },
        { "pad raw buttons 0 and 8", kPad2, withButtons({ 0, 8 }), { "down 0", "down 12" } },
        { "pad drops buttons above 15", kPad1, withButtons({ 16, 31 }), {} },
        { "generic buttons as numbered", kGeneric, withButtons({ 3, 31 }), { "down 3", "down 31" } },
        { "generic hat centred", kGeneric, withHat(0xFFFF), { "hat 0 -1" } },
        { "generic hat right", kGeneric, withHat(9000), { "hat 0 90" } },
        { "generic slider", kGeneric, slider, { "slider 1 1" } },
        { "pads send no hats or sliders", kPad1, slider, {} },
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        igWin32Controller* controller = attach(c.pad);
        ASSERT_NE(controller, nullptr);
        EXPECT_EQ(poll(c.state), c.events);
        // The same state again changes nothing.
        EXPECT_EQ(poll(c.state), Events {});
        // Empties the list so that the next case polls one new controller that has no earlier
        // state to compare with.
        controllers_->_controllers->setCount(0);
    }
}

// Presses and releases both come out in rising button order, whatever order the state was built
// in. Button 5 is held through both polls and so appears in the first list alone.
TEST_F(ControllerTest, ReleasesAreReportedLowestButtonFirst)
{
    igWin32Controller* controller = attach(kGeneric);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(poll(withButtons({ 9, 2, 5 })), (Events { "down 2", "down 5", "down 9" }));
    EXPECT_TRUE(controller->isButtonDown(5));
    EXPECT_EQ(controller->getButtonPressure(5), 1.0f);
    EXPECT_EQ(poll(withButtons({ 5 })), (Events { "up 2", "up 9" }));
    // The state is a mask with bit n for button n, so holding button 5 leaves 1 << 5.
    EXPECT_EQ(controller->getButtonState(), 1u << 5);
    // Both numbers lie just outside 0 to 31 and must answer false, as shifting a 32 bit mask by
    // them is undefined.
    EXPECT_FALSE(controller->isButtonDown(-1));
    EXPECT_FALSE(controller->isButtonDown(32));
}

// The filter is a plain function pointer, so the test steers its answer through this global.
bool gLetThrough = true;
bool filter(igController*, const JoystickState*, igInterfaceManager*)
{
    return gLetThrough;
}

TEST_F(ControllerTest, EventsFilterAnsweringFalseDropsThePoll)
{
    igWin32Controller* controller = attach(kGeneric);
    ASSERT_NE(controller, nullptr);
    controller->_eventsFunction = &filter;
    gLetThrough = false;
    EXPECT_EQ(poll(withButtons({ 1 })), Events {});
    // The dropped poll must not reach the stored state either. Had it been kept, button 1 would
    // already count as down and the next poll would not report it.
    EXPECT_EQ(controller->getButtonState(), 0u);
    // The next poll compares against the state before the dropped one.
    gLetThrough = true;
    JoystickState state = withButtons({ 1 });
    // Hat angle 0 means up, not centred, so it counts as a change. Its event comes before the
    // button event.
    state.hats[0] = 0;
    EXPECT_EQ(poll(state), (Events { "hat 0 0", "down 1" }));
}

// Raw and mapped are button masks, with bit n standing for button n.
struct MapCase {
    uint8_t type;
    uint32_t raw;
    uint32_t mapped;
};

// On the pads, raw buttons 0 to 3 become 12 to 15. Raw 10 and 11 differ between them: the case
// above shows pad 1 sending 10 to button 2, while here pad 2 sends it to button 1. Bits above 15
// are lost, so a full mask comes out as 0x0000FFFF.
TEST_F(ControllerTest, MapButtonsRenumbersPadButtonsOnly)
{
    const MapCase cases[] = {
        { IG_CONTROLLER_GENERIC, 0xFFFFFFFFu, 0xFFFFFFFFu },
        { IG_CONTROLLER_PAD_6666, 0x0000000Fu, 0x0000F000u },
        { IG_CONTROLLER_PAD_6666, 0x000000F0u, 0x00000F00u },
        { IG_CONTROLLER_PAD_0386, 1u << 8, 1u << 0 },
        { IG_CONTROLLER_PAD_0386, 1u << 9, 1u << 3 },
        { IG_CONTROLLER_PAD_0386, 1u << 10, 1u << 1 },
        { IG_CONTROLLER_PAD_0386, 1u << 11, 1u << 2 },
        { IG_CONTROLLER_PAD_0386, 0x0000F000u, 0x000000F0u },
        { IG_CONTROLLER_PAD_0386, 0xFFFF0000u, 0 },
        { IG_CONTROLLER_PAD_6666, 0xFFFFFFFFu, 0x0000FFFFu },
    };
    // Mapping depends on the controller type and the mask, so a controller without a joystick will
    // do, with its type set by hand.
    igWin32Controller* controller = igWin32Controller::create();
    for (const MapCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.raw));
        controller->_controllerType = c.type;
        EXPECT_EQ(controller->mapButtons(c.raw), c.mapped);
    }
    controller->release();
}

TEST_F(ControllerTest, UnpluggedDeviceIsNoDeviceFromThenOn)
{
    igWin32Controller* controller = attach(kGeneric);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(poll(withButtons({ 0 })), Events { "down 0" });
    // Button 0 is still down when the device goes, and no release is reported for it.
    EXPECT_EQ(poll(std::nullopt), Events {});
    EXPECT_FALSE(controller->isConnected());
    gEvents.clear();
    manager_->processEvents();
    EXPECT_EQ(gEvents, Events {});
}

// Counts come from the device or the caller and later serve as loop bounds and indices, so they
// are limited first: 4000 buttons become the 32 that the button mask can hold, and a stick count
// of -3 becomes 0.
TEST_F(ControllerTest, DeviceCountsAreCheckedBeforeTheyIndex)
{
    igWin32Controller* controller = attach(kGeneric, 4000);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getButtonCount(), 32u);
    EXPECT_EQ(controller->getStickCount(), 3);
    // The starting value 5 makes it visible that an unknown stick writes zeros instead of leaving
    // the outputs alone.
    float x = 5, y = 5;
    controller->getStick(7, &x, &y);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    controller->setStickCount(-3);
    EXPECT_EQ(controller->getStickCount(), 0);
    // With the stick count at 0, even full deflection sends nothing.
    EXPECT_EQ(poll(withAxes(1000, 1000)), Events {});
    EXPECT_EQ(attach(kPad2)->getStickCount(), 2);
    EXPECT_EQ(controllers_->countControllers(), 0); // the fake source is empty now
}

// ---- evdev

// An evdev device file as a test wants it: ranges per axis, keys, and
// reads that hand out queued events, then fail with a queued error.
class FakeChannel : public EvdevChannel {
public:
    bool deviceId(input_id& id) override
    {
        id = {};
        id.vendor = vendor;
        id.product = product;
        return true;
    }
    // False stands for an axis the device does not declare, which is how a missing stick, hat or
    // slider is played.
    bool absoluteInfo(int axis, input_absinfo& info) override
    {
        auto found = ranges.find(axis);
        if (found == ranges.end())
            return false;
        info = {};
        info.minimum = found->second.first;
        info.maximum = found->second.second;
        return true;
    }
    bool keyBits(std::array<unsigned long, (KEY_MAX + 1 + 63) / 64>& bits) override
    {
        bits.fill(0);
        // Sets one bit per key code in an array of 64 bit words. BTN_TRIGGER is 288, so it lands
        // in word 288 / 64 = 4 at bit 288 % 64 = 32.
        for (int code : keys)
            bits[static_cast<size_t>(code) / 64] |= 1ul << (code % 64);
        return true;
    }
    ssize_t readEvents(input_event* events, size_t count) override
    {
        size_t n = 0;
        while (n < count && !pending.empty()) {
            events[n++] = pending.front();
            pending.pop_front();
        }
        // The error appears once nothing is left to hand out, as a negative errno value. Queued
        // events thus arrive first, and an empty queue without an error reads as 0.
        if (n == 0 && error != 0)
            return -error;
        return static_cast<ssize_t>(n);
    }

    uint16_t vendor = 0x045E, product = 0x0028;
    // With these two axes and one button the default channel passes as a joystick; tests take
    // something away or add to it.
    std::map<int, std::pair<int, int>> ranges { { ABS_X, { 0, 255 } }, { ABS_Y, { 0, 255 } } };
    std::vector<int> keys { BTN_TRIGGER };
    std::deque<input_event> pending;
    int error = 0;
};

input_event event(uint16_t type, uint16_t code, int32_t value)
{
    input_event e {};
    e.type = type;
    e.code = code;
    e.value = value;
    return e;
}

struct ButtonCodeCase {
    int code;
    int button;
};

// Joystick codes from BTN_TRIGGER and gamepad codes from BTN_SOUTH share the low numbers, and the
// first sixteen BTN_TRIGGER_HAPPY codes follow as 16 to 31. Gamepad numbers are no plain offset:
// BTN_NORTH lies three codes above BTN_SOUTH but is button 2. Other keys, and codes below 0 or
// above KEY_MAX, give -1.
TEST(EvdevJoystickTest, ButtonTableGivesTheDocumentedNumbers)
{
    const ButtonCodeCase cases[] = {
        { BTN_TRIGGER, 0 },
        { BTN_THUMB, 1 },
        { BTN_BASE6, 11 },
        { BTN_DEAD, 15 },
        { BTN_SOUTH, 0 },
        { BTN_EAST, 1 },
        { BTN_NORTH, 2 },
        { BTN_WEST, 3 },
        { BTN_TL, 4 },
        { BTN_TR2, 7 },
        { BTN_START, 9 },
        { BTN_MODE, 12 },
        { BTN_Z, 14 },
        { BTN_TRIGGER_HAPPY1, 16 },
        { BTN_TRIGGER_HAPPY16, 31 },
        { BTN_TRIGGER_HAPPY17, -1 },
        { BTN_LEFT, -1 },
        { KEY_A, -1 },
        { -1, -1 },
        { KEY_MAX + 1, -1 },
    };
    for (const ButtonCodeCase& c : cases)
        EXPECT_EQ(kitButtonOfEvdevCode(c.code), c.button) << "code " << c.code;
}

struct AxisCase {
    int value, minimum, maximum;
    int32_t scaled;
};

// The result is the distance from the middle of the range, stretched so that the edge of the dead
// zone is 0 and the end of the range is 1000. The numbers fit a dead zone of a tenth: 16384 is
// about half way out, and (0.5 - 0.1) / 0.9 gives 0.444, hence 444, while 3000 is about 0.09 and
// gives 0. The last case has a width that does not fit in 32 bits.
TEST(EvdevJoystickTest, AxesScaleWithTheDeadZoneAndSurviveBadRanges)
{
    const AxisCase cases[] = {
        { 0, 0, 255, -1000 },
        { 255, 0, 255, 1000 },
        { 128, 0, 255, 0 },
        { -32768, -32768, 32767, -1000 },
        { 32767, -32768, 32767, 1000 },
        { 3000, -32768, 32767, 0 }, // inside the dead zone
        { 16384, -32768, 32767, 444 },
        { 999, 0, 255, 1000 }, // beyond the range
        { 7, 7, 7, 0 }, // no width
        { 5, 10, 0, 0 }, // reversed
        { INT32_MAX, INT32_MIN, INT32_MAX, 1000 },
    };
    for (const AxisCase& c : cases)
        EXPECT_EQ(scaleJoystickAxis(c.value, c.minimum, c.maximum), c.scaled)
            << c.value << " in " << c.minimum << ".." << c.maximum;
    // Sliders run from 0 to 65535 instead of around a middle, and a range without width gives 0
    // rather than a division by zero.
    EXPECT_EQ(scaleJoystickSlider(255, 0, 255), 65535);
    EXPECT_EQ(scaleJoystickSlider(3, 3, 3), 0);
}

TEST(EvdevJoystickTest, EventsBecomeTheStateUntilTheDeviceGoes)
{
    auto channel = std::make_unique<FakeChannel>();
    // The joystick takes over the channel, so this pointer is kept to queue events and errors
    // while the joystick is alive.
    FakeChannel* fake = channel.get();
    fake->keys = { BTN_TRIGGER, BTN_THUMB2, KEY_A };
    fake->ranges[ABS_HAT0X] = { -1, 1 };
    fake->ranges[ABS_HAT0Y] = { -1, 1 };
    fake->ranges[ABS_THROTTLE] = { 0, 0 }; // no width
    auto joystick = EvdevJoystick::open(std::move(channel));
    ASSERT_NE(joystick, nullptr);
    // BTN_THUMB2 is button 2, so the count has to be 3 for that number to lie inside it.
    EXPECT_EQ(joystick->identity().buttonCount, 3);
    EXPECT_EQ(joystick->identity().vendor, 0x045E);

    // Mixes usable events with ones that must leave no trace: a slider without width, an axis that
    // was not declared, an axis code beyond the last one and a key that is no button.
    fake->pending = { event(EV_ABS, ABS_X, 255), event(EV_KEY, BTN_THUMB2, 1), event(EV_ABS, ABS_HAT0X, -1),
        event(EV_ABS, ABS_HAT0Y, 1), event(EV_ABS, ABS_THROTTLE, 99), event(EV_ABS, ABS_RZ, 5),
        event(EV_ABS, ABS_CNT + 3, 1), event(EV_KEY, KEY_A, 1), event(EV_SYN, SYN_REPORT, 0) };
    JoystickState state;
    ASSERT_EQ(joystick->poll(state), JoystickPoll::Ok);
    EXPECT_EQ(state.axes[0], 1000);
    EXPECT_EQ(state.buttons[2], JoystickState::kButtonDown);
    // Hat y grows downwards in evdev. Down is 180 degrees and left is 270, so the diagonal between
    // them is 225, or 22500 in hundredths.
    EXPECT_EQ(state.hats[0], 22500u); // down and left
    EXPECT_EQ(state.sliders[0], 0);
    EXPECT_EQ(state.axes[5], 0); // an axis the device did not declare

    // Unplugged in the middle of a read: no device, now and later.
    fake->pending = { event(EV_KEY, BTN_TRIGGER, 1) };
    // The fake gives out the queued press before this error, so the first poll still succeeds and
    // the loss shows on the second. After that the answer must stay NoDevice.
    fake->error = ENODEV;
    JoystickState before = state;
    EXPECT_EQ(joystick->poll(state), JoystickPoll::Ok);
    EXPECT_EQ(joystick->poll(state), JoystickPoll::NoDevice);
    EXPECT_EQ(joystick->poll(state), JoystickPoll::NoDevice);
    EXPECT_EQ(state.buttons[1], before.buttons[1]);
}

// Each device lacks one requirement: the keyboard keeps both axes but has no key that maps to a
// button, and the other has its button but no Y axis. A null channel is refused in the same way.
TEST(EvdevJoystickTest, DevicesWithoutStickOrButtonsAreNotJoysticks)
{
    auto keyboard = std::make_unique<FakeChannel>();
    keyboard->keys = { KEY_A };
    EXPECT_EQ(EvdevJoystick::open(std::move(keyboard)), nullptr);
    auto noStick = std::make_unique<FakeChannel>();
    noStick->ranges.erase(ABS_Y);
    EXPECT_EQ(EvdevJoystick::open(std::move(noStick)), nullptr);
    EXPECT_EQ(EvdevJoystick::open(nullptr), nullptr);
    // No such folder: nothing attached.
    EXPECT_TRUE(EvdevJoystickSource("/nonexistent-input").openAttached().empty());
}

} // namespace
