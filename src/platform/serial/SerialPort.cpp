/*
 * Drives the serial ports through termios, with one process-wide slot per port holding the
 * descriptor, the settings found at open, the wanted format and the DTR and RTS state. A slot
 * counts as open exactly while its descriptor is not negative. Port -1 stands for the defaults,
 * which serialOpen copies into the slot, so changing them later does not reach a port already
 * open. Format changes are stored in the slot first and then written to the device as one complete
 * mode.
 */
#include "platform/serial/SerialPort.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Holds checked values: the setters store only what applyFormat can use. The baud field is the
// rate itself, since serialSetBaud resolves a table index before storing it.
struct LineFormat {
    int baud = 19200;
    int parity = 0;
    int stopBits = 0;
    int dataBits = 8;
};

struct Slot {
    int fd = -1;
    // Read before the first change to the device; serialClose and a failed serialOpen write it
    // back.
    termios saved {};
    LineFormat format;
    // The state last asked for, not one read from the device.
    int lineState = 0; // bit 0 DTR, bit 1 RTS
    // Success does not clear it, so it means something only after a failure.
    int lastError = 0;
};

constexpr int kDtrBit = 1;
constexpr int kRtsBit = 2;
constexpr int kBaudTable[] = { 110, 300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200 };

LineFormat gDefaults;
bool gDtrAtOpen = false;
bool gRtsAtOpen = false;
Slot gSlots[kSerialPortCount];

Slot* slotOf(int port)
{
    return port >= 0 && port < kSerialPortCount ? &gSlots[port] : nullptr;
}

// Call it before anything else can change errno. Callers that must clean up first save errno and
// put it back.
int denied(Slot& slot)
{
    slot.lastError = errno;
    return kSerialAccessDenied;
}

// The B constants are codes, not plain numbers, so a rate has to be looked up. When the rate is
// not found, out is left untouched.
bool speedOf(int rate, speed_t& out)
{
    static constexpr struct {
        int rate;
        speed_t speed;
    } kSpeeds[] = { { 110, B110 }, { 300, B300 }, { 1200, B1200 }, { 2400, B2400 }, { 4800, B4800 }, { 9600, B9600 },
        { 19200, B19200 }, { 38400, B38400 }, { 57600, B57600 }, { 115200, B115200 }, { 230400, B230400 },
        { 460800, B460800 }, { 921600, B921600 } };
    for (const auto& entry : kSpeeds) {
        if (entry.rate == rate) {
            out = entry.speed;
            return true;
        }
    }
    return false;
}

// Index 6 gives 19200, while 9600 is returned as it is. A negative value also passes through, and
// speedOf then rejects it.
int rateOf(int value)
{
    return value >= 0 && value < 10 ? kBaudTable[value] : value;
}

// Raw 8-bit input, no echo, no flow control, the receiver's line not our
// controlling terminal, and the format of the slot.
int applyFormat(Slot& slot)
{
    // Starts from the device's current mode, so settings not touched below are carried over.
    termios mode {};
    if (tcgetattr(slot.fd, &mode) != 0)
        return denied(slot);
    cfmakeraw(&mode);
    speed_t speed;
    if (!speedOf(slot.format.baud, speed)) {
        errno = EINVAL;
        return denied(slot);
    }
    cfsetispeed(&mode, speed);
    cfsetospeed(&mode, speed);
    mode.c_cflag |= CLOCAL | CREAD;
    // The fields are cleared first because the chosen bits are only OR-ed in afterwards; a
    // leftover size or parity bit would mix with the new one.
    mode.c_cflag &= ~(CRTSCTS | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    static constexpr tcflag_t kSizes[] = { CS5, CS6, CS7, CS8 };
    // 7 data bits pick index 2, CS7. A value outside 5 to 8 would index past the table, which is
    // why serialSetFormat checks the range.
    mode.c_cflag |= kSizes[slot.format.dataBits - 5];
    switch (slot.format.parity) {
    case 1: // odd
        mode.c_cflag |= PARENB | PARODD;
        break;
    case 2: // even
        mode.c_cflag |= PARENB;
        break;
    case 3: // mark
        // With CMSPAR set, PARODD no longer means odd: it selects mark, and its absence selects
        // space.
        mode.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4: // space
        mode.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (slot.format.stopBits != 0)
        mode.c_cflag |= CSTOPB;
    mode.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN 1 a read of the non-blocking descriptor with nothing waiting
    // fails with EAGAIN, so a read of 0 bytes means a hang-up. (VMIN 0 would
    // answer 0 for both.)
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (tcsetattr(slot.fd, TCSANOW, &mode) != 0)
        return denied(slot);
    return 0;
}

// Shared by DTR and RTS: bit is the slot's own flag, and flag is the kernel's mask for the same
// line. The slot is updated whatever ioctl answers, so 'R' reports the last request.
int modemLine(int port, int bit, int flag, char command)
{
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd < 0)
        return kSerialNotOpen;
    switch (command) {
    case 'C':
        slot->lineState &= ~bit;
        ioctl(slot->fd, TIOCMBIC, &flag); // a pseudo-terminal refuses: no modem lines
        return 0;
    case 'S':
        slot->lineState |= bit;
        ioctl(slot->fd, TIOCMBIS, &flag);
        return 0;
    case 'R':
        return (slot->lineState & bit) != 0 ? 1 : 0;
    default:
        return kSerialBadCommand;
    }
}

} // namespace

std::string serialDevicePath(int port)
{
    // An empty variable counts as unset. When it is set, the index plays no part in the path.
    if (const char* device = std::getenv("OV3D_GPS_DEVICE"); device != nullptr && *device != '\0')
        return device;
    return "/dev/ttyS" + std::to_string(port);
}

int serialOpen(int port, int inputQueue, int outputQueue)
{
    if (port == -1) {
        gDtrAtOpen = (inputQueue & 1) != 0;
        gRtsAtOpen = (outputQueue & 1) != 0;
        return 0;
    }
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd >= 0)
        return kSerialAlreadyOpen;
    if (inputQueue <= 0 || outputQueue <= 0)
        return kSerialQueueFailed;
    const std::string path = serialDevicePath(port);
    // O_NONBLOCK also keeps open from waiting for a carrier, as CLOCAL is not set until
    // applyFormat runs.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return denied(*slot);
    // Not shared: a second opener gets EBUSY (root excepted).
    if (ioctl(fd, TIOCEXCL) != 0 || tcgetattr(fd, &slot->saved) != 0) {
        // close may overwrite errno, so the cause is kept across it.
        const int error = errno;
        ::close(fd);
        errno = error;
        return denied(*slot);
    }
    // applyFormat works from the slot alone, so the descriptor and the format must be in place
    // before it is called.
    slot->fd = fd;
    slot->format = gDefaults;
    slot->lineState = (gDtrAtOpen ? kDtrBit : 0) | (gRtsAtOpen ? kRtsBit : 0);
    if (const int status = applyFormat(*slot); status != 0) {
        const int error = errno;
        tcsetattr(fd, TCSANOW, &slot->saved);
        ::close(fd);
        slot->fd = -1;
        errno = error;
        return status;
    }
    // Linux raises both lines when it opens a serial port, so a line that should be off has to be
    // cleared explicitly.
    serialDtr(port, gDtrAtOpen ? 'S' : 'C');
    serialRts(port, gRtsAtOpen ? 'S' : 'C');
    return 0;
}

int serialClose(int port)
{
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd < 0)
        return kSerialNotOpen;
    // Needs the descriptor, so it comes before close.
    tcsetattr(slot->fd, TCSANOW, &slot->saved);
    ioctl(slot->fd, TIOCNXCL);
    ::close(slot->fd);
    slot->fd = -1;
    return 0;
}

int serialRead(int port, void* buffer, int size)
{
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd < 0)
        return kSerialNotOpen;
    if (buffer == nullptr || size <= 0)
        return 0;
    const ssize_t count = ::read(slot->fd, buffer, static_cast<size_t>(size));
    if (count > 0)
        return static_cast<int>(count);
    if (count == 0) {
        // A read of 0 bytes sets no errno, so one is supplied for denied to record.
        errno = EIO; // the far end hung up
        return denied(*slot);
    }
    if (errno == EAGAIN || errno == EINTR)
        return 0;
    return denied(*slot);
}

int serialWaitReadable(int port, int milliseconds)
{
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd < 0)
        return kSerialNotOpen;
    // poll reports a hang-up or error even though only POLLIN is asked for; the result is then 1
    // and the next serialRead finds the cause. An interrupted wait returns 0, possibly before the
    // time is up.
    pollfd readable { slot->fd, POLLIN, 0 };
    const int ready = ::poll(&readable, 1, milliseconds);
    if (ready < 0)
        return errno == EINTR ? 0 : denied(*slot);
    return ready;
}

int serialSetBaud(int port, int value)
{
    const int rate = rateOf(value);
    speed_t speed;
    if (!speedOf(rate, speed))
        return kSerialAccessDenied;
    if (port == -1) {
        gDefaults.baud = rate;
        return 0;
    }
    Slot* slot = slotOf(port);
    if (slot == nullptr)
        return kSerialBadPort;
    if (slot->fd < 0)
        return kSerialNotOpen;
    slot->format.baud = rate;
    return applyFormat(*slot);
}

int serialSetFormat(int port, int parity, int stopBits, int dataBits)
{
    // slotOf(-1) is null, so exactly one of the two pointers is set for a valid call.
    LineFormat* format = port == -1 ? &gDefaults : nullptr;
    Slot* slot = slotOf(port);
    if (format == nullptr && slot == nullptr)
        return kSerialBadPort;
    if (slot != nullptr) {
        if (slot->fd < 0)
            return kSerialNotOpen;
        format = &slot->format;
    }
    // An argument out of range leaves its field as it was: parity 1, stop bits -1, data bits 7
    // changes parity and size only.
    if (parity >= 0 && parity <= 4)
        format->parity = parity;
    if (stopBits >= 0 && stopBits <= 2)
        format->stopBits = stopBits;
    if (dataBits >= 5 && dataBits <= 8)
        format->dataBits = dataBits;
    if (slot == nullptr)
        return 0;
    if (const int status = applyFormat(*slot); status != 0)
        return status;
    // Lines recorded as set are raised again after the mode change; cleared ones are left alone.
    if ((slot->lineState & kDtrBit) != 0)
        serialDtr(port, 'S');
    if ((slot->lineState & kRtsBit) != 0)
        serialRts(port, 'S');
    return 0;
}

int serialDtr(int port, char command)
{
    return modemLine(port, kDtrBit, TIOCM_DTR, command);
}

int serialRts(int port, char command)
{
    return modemLine(port, kRtsBit, TIOCM_RTS, command);
}

int serialLastError(int port)
{
    // Does not ask for an open port, so the reason for a failed serialOpen can still be read.
    Slot* slot = slotOf(port);
    return slot != nullptr ? slot->lastError : 0;
}
