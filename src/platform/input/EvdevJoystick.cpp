/*
 * Turns Linux evdev input into joystick snapshots. openAttached finds the event files and opens
 * them; open keeps a device only if it reports an X and a Y axis and a known button, and records
 * the axis ranges. poll then drains the queued events through apply, which scales axis values by
 * the recorded ranges and folds them into state_, and copies the result out. evdev reports
 * changes, so state_ and hatAxes_ must last from one poll to the next. Once a read fails, the
 * device stays gone.
 */
#include "platform/input/EvdevJoystick.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// A tenth of the range either side of the centre reads as the centre.
constexpr int64_t kDeadZone = JoystickState::kAxisLimit / 10;

constexpr int kAxisCodes[JoystickState::kAxes] = { ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ };
constexpr int kSliderCodes[JoystickState::kSliders] = { ABS_THROTTLE, ABS_RUDDER };

struct ButtonEntry {
    int code;
    int button;
};

// Joystick and gamepad codes share button numbers: BTN_TRIGGER and BTN_SOUTH are both 0. On a
// device with both, the two write the same button.
constexpr ButtonEntry kButtonTable[] = {
    { BTN_TRIGGER, 0 },
    { BTN_THUMB, 1 },
    { BTN_THUMB2, 2 },
    { BTN_TOP, 3 },
    { BTN_TOP2, 4 },
    { BTN_PINKIE, 5 },
    { BTN_BASE, 6 },
    { BTN_BASE2, 7 },
    { BTN_BASE3, 8 },
    { BTN_BASE4, 9 },
    { BTN_BASE5, 10 },
    { BTN_BASE6, 11 },
    { BTN_DEAD, 15 },
    { BTN_SOUTH, 0 },
    { BTN_EAST, 1 },
    { BTN_NORTH, 2 },
    { BTN_WEST, 3 },
    { BTN_TL, 4 },
    { BTN_TR, 5 },
    { BTN_TL2, 6 },
    { BTN_TR2, 7 },
    { BTN_SELECT, 8 },
    { BTN_START, 9 },
    { BTN_THUMBL, 10 },
    { BTN_THUMBR, 11 },
    { BTN_MODE, 12 },
    { BTN_C, 13 },
    { BTN_Z, 14 },
};

constexpr int kFirstHappyButton = 16;
constexpr int kHappyButtons = 16;

// -1, 0 or 1: where value lies against the centre of its range.
int side(int value, int minimum, int maximum)
{
    // Doubling the value avoids halving the sum, which would lose the centre of an odd range: for
    // 0 to 255, 127 gives 254 against 255 and reads -1, while 128 reads 1. The 64-bit sums cannot
    // overflow.
    const int64_t twice = 2 * static_cast<int64_t>(value);
    const int64_t sum = static_cast<int64_t>(minimum) + maximum;
    return twice < sum ? -1 : (twice > sum ? 1 : 0);
}

using KeyBits = std::array<unsigned long, (KEY_MAX + 1 + 63) / 64>;

bool hasKey(const KeyBits& bits, int code)
{
    constexpr int kBitsPerWord = 8 * sizeof(unsigned long);
    return code >= 0 && code <= KEY_MAX && ((bits[code / kBitsPerWord] >> (code % kBitsPerWord)) & 1u) != 0;
}

class FileChannel : public EvdevChannel {
public:
    explicit FileChannel(int fd)
        : fd_(fd)
    {
    }
    ~FileChannel() override { ::close(fd_); }
    FileChannel(const FileChannel&) = delete;
    FileChannel& operator=(const FileChannel&) = delete;

    bool deviceId(input_id& id) override { return ioctl(fd_, EVIOCGID, &id) == 0; }
    bool absoluteInfo(int axis, input_absinfo& info) override { return ioctl(fd_, EVIOCGABS(axis), &info) == 0; }
    bool keyBits(KeyBits& bits) override
    {
        // The kernel may fill fewer bytes than asked, and the rest must read as absent keys. This
        // request returns a byte count on success, hence the test for at least 0.
        bits.fill(0);
        return ioctl(fd_, EVIOCGBIT(EV_KEY, sizeof(bits)), bits.data()) >= 0;
    }
    ssize_t readEvents(input_event* events, size_t count) override
    {
        const ssize_t got = ::read(fd_, events, count * sizeof(input_event));
        // Nothing queued or an interrupted call counts as 0 events, since poll takes a negative
        // result as the loss of the device.
        if (got < 0)
            return errno == EAGAIN || errno == EINTR ? 0 : -errno;
        return got / static_cast<ssize_t>(sizeof(input_event));
    }

private:
    int fd_;
};

} // namespace

int kitButtonOfEvdevCode(int code)
{
    for (const ButtonEntry& entry : kButtonTable)
        if (entry.code == code)
            return entry.button;
    if (code >= BTN_TRIGGER_HAPPY1 && code < BTN_TRIGGER_HAPPY1 + kHappyButtons)
        return kFirstHappyButton + (code - BTN_TRIGGER_HAPPY1);
    return -1;
}

int32_t scaleJoystickAxis(int value, int minimum, int maximum)
{
    // An empty range would divide by zero below; it reads as centred, as does a reversed one.
    if (maximum <= minimum)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(value, minimum, maximum);
    const int64_t width = static_cast<int64_t>(maximum) - minimum;
    // -1000 .. 1000 first, then the dead zone cut out and the rest stretched.
    const int64_t scaled = (2 * (clamped - minimum) * JoystickState::kAxisLimit) / width - JoystickState::kAxisLimit;
    const int64_t magnitude = scaled < 0 ? -scaled : scaled;
    if (magnitude <= kDeadZone)
        return 0;
    // Taking the dead zone off before stretching lets the output start near 0 instead of with a
    // jump. With a limit of 1000, 200 in a range of 0 to 255 scales to 568 and becomes 468 * 1000
    // / 900 = 520; 255 still reaches 1000.
    const int64_t stretched
        = (magnitude - kDeadZone) * JoystickState::kAxisLimit / (JoystickState::kAxisLimit - kDeadZone);
    return static_cast<int32_t>(scaled < 0 ? -stretched : stretched);
}

int32_t scaleJoystickSlider(int value, int minimum, int maximum)
{
    if (maximum <= minimum)
        return 0;
    const int64_t clamped = std::clamp<int64_t>(value, minimum, maximum);
    const int64_t width = static_cast<int64_t>(maximum) - minimum;
    return static_cast<int32_t>((clamped - minimum) * JoystickState::kSliderLimit / width);
}

uint32_t joystickHatAngle(int x, int y)
{
    // Up is 0 and angles grow clockwise, in hundredths of a degree; evdev's
    // hat y grows downwards.
    static constexpr uint32_t kAngles[3][3] = {
        { 31500, 27000, 22500 }, // x left: y up, centre, down
        { 0, JoystickState::kHatCentred, 18000 }, // x centre
        { 4500, 9000, 13500 }, // x right
    };
    // Directions -1, 0 and 1 become indices 0, 1 and 2: right and up, x 1 and y -1, reads
    // kAngles[2][0], which is 4500.
    const int column = std::clamp(x, -1, 1) + 1;
    const int row = std::clamp(y, -1, 1) + 1;
    return kAngles[column][row];
}

std::unique_ptr<EvdevChannel> openEvdevChannel(const std::string& path)
{
    // Non-blocking, because poll reads until the queue runs dry and would otherwise wait there for
    // the next movement.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileChannel>(fd);
}

EvdevJoystick::EvdevJoystick(std::unique_ptr<EvdevChannel> channel)
    : channel_(std::move(channel))
{
}

std::unique_ptr<EvdevJoystick> EvdevJoystick::open(std::unique_ptr<EvdevChannel> channel)
{
    if (channel == nullptr)
        return nullptr;
    std::unique_ptr<EvdevJoystick> joystick(new EvdevJoystick(std::move(channel)));
    EvdevChannel& device = *joystick->channel_;
    input_id id {};
    KeyBits keys {};
    // On this and the later failure return, joystick goes out of scope and takes the channel with
    // it.
    if (!device.deviceId(id) || !device.keyBits(keys))
        return nullptr;
    bool hasButton = false;
    int highestButton = -1;
    for (int code = BTN_MISC; code <= KEY_MAX; ++code) {
        const int button = kitButtonOfEvdevCode(code);
        if (button >= 0 && hasKey(keys, code)) {
            hasButton = true;
            highestButton = std::max(highestButton, button);
        }
    }
    for (int axis = 0; axis < ABS_CNT; ++axis) {
        input_absinfo info {};
        if (!device.absoluteInfo(axis, info))
            continue;
        joystick->ranges_[static_cast<size_t>(axis)] = { true, info.minimum, info.maximum };
    }
    const bool hasStick = joystick->ranges_[ABS_X].present && joystick->ranges_[ABS_Y].present;
    if (!hasStick || !hasButton)
        return nullptr;
    joystick->identity_.vendor = id.vendor;
    joystick->identity_.product = id.product;
    // Counts up to the highest number, gaps included: buttons 0 and 15 alone give 16.
    joystick->identity_.buttonCount = highestButton + 1;
    return joystick;
}

void EvdevJoystick::apply(const input_event& event)
{
    if (event.type == EV_KEY) {
        const int button = kitButtonOfEvdevCode(event.code);
        // Any nonzero value is down, which covers the autorepeat value 2 as well as the press
        // value 1.
        if (button >= 0 && button < JoystickState::kButtons)
            state_.buttons[button] = event.value != 0 ? JoystickState::kButtonDown : 0;
        return;
    }
    if (event.type != EV_ABS || event.code >= ABS_CNT)
        return;
    const Range& range = ranges_[event.code];
    // Events for an axis the device did not declare have no range to scale by.
    if (!range.present)
        return;
    for (int i = 0; i < JoystickState::kAxes; ++i)
        if (kAxisCodes[i] == event.code)
            state_.axes[i] = scaleJoystickAxis(event.value, range.minimum, range.maximum);
    for (int i = 0; i < JoystickState::kSliders; ++i)
        if (kSliderCodes[i] == event.code)
            state_.sliders[i] = scaleJoystickSlider(event.value, range.minimum, range.maximum);
    if (event.code >= ABS_HAT0X && event.code <= ABS_HAT3Y) {
        // X and Y of a hat have neighbouring codes, so ABS_HAT1Y is offset 3: hat 1, with its pair
        // at 2 and 3. An event carries one axis, so the angle needs the other's last side from
        // hatAxes_: right gives 9000, and a following up gives 4500.
        const int offset = event.code - ABS_HAT0X;
        const int hat = offset / 2;
        hatAxes_[static_cast<size_t>(offset)] = side(event.value, range.minimum, range.maximum);
        state_.hats[hat]
            = joystickHatAngle(hatAxes_[static_cast<size_t>(2 * hat)], hatAxes_[static_cast<size_t>(2 * hat + 1)]);
    }
}

JoystickPoll EvdevJoystick::poll(JoystickState& state)
{
    if (gone_)
        return JoystickPoll::NoDevice;
    constexpr size_t kBatch = 64;
    input_event events[kBatch];
    for (;;) {
        const ssize_t got = channel_->readEvents(events, kBatch);
        if (got < 0) {
            // ENODEV: unplugged. Whatever else, the device cannot be read
            // again; what was read of this poll is dropped with it.
            gone_ = true;
            return JoystickPoll::NoDevice;
        }
        for (ssize_t i = 0; i < got && i < static_cast<ssize_t>(kBatch); ++i)
            apply(events[i]);
        // A full batch may leave more behind: 70 events take reads of 64 and 6, and exactly 64
        // take a second read that returns 0.
        if (got < static_cast<ssize_t>(kBatch))
            break;
    }
    // Written only here, so a poll that fails leaves the caller's state as it was.
    state = state_;
    return JoystickPoll::Ok;
}

std::vector<std::unique_ptr<JoystickDevice>> EvdevJoystickSource::openAttached()
{
    std::vector<std::unique_ptr<JoystickDevice>> devices;
    DIR* folder = opendir(folder_.c_str());
    if (folder == nullptr)
        return devices;
    std::vector<std::string> names;
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind("event", 0) == 0)
            names.push_back(name);
    }
    closedir(folder);
    // event2 before event10: the kernel's numbering, not the alphabet's.
    std::sort(names.begin(), names.end(),
        [](const std::string& a, const std::string& b) { return a.size() != b.size() ? a.size() < b.size() : a < b; });
    for (const std::string& name : names) {
        // A file that cannot be opened yields a null channel, which open answers with null, so it
        // is skipped like a device that is no joystick.
        if (auto joystick = EvdevJoystick::open(openEvdevChannel(folder_ + "/" + name)))
            devices.push_back(std::move(joystick));
    }
    return devices;
}
