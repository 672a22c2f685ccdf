// Serial ports 1 and 2 (index 0 and 1) over termios. Port index n opens
// /dev/ttyS<n>, or the device named by OV3D_GPS_DEVICE when that is set (a
// USB receiver's /dev/ttyUSB0, or the slave side of a pseudo-terminal in
// tests). The port is opened exclusively (TIOCEXCL), without becoming the
// controlling terminal, raw, with no flow control, and reads never block:
// a caller waits with serialWaitReadable.
//
// Threads: the slots are process-wide and unlocked. Open, set up and close a
// port on one thread; between open and close one other thread may read it.
#pragma once

#include <string>

// Status codes: 0 success, negative failures.
constexpr int kSerialBadPort = -1; // an index other than 0 and 1
constexpr int kSerialNotOpen = -3;
constexpr int kSerialNoData = -100;
constexpr int kSerialBadCommand = -101; // a DTR or RTS letter other than C, S, R
constexpr int kSerialAccessDenied = -103; // a system call failed; serialLastError has errno
constexpr int kSerialQueueFailed = -105;
constexpr int kSerialAlreadyOpen = -501;

constexpr int kSerialPortCount = 2;

// The device port index opens.
std::string serialDevicePath(int port);

// Opens the port with the defaults below. The queue sizes are the kernel's
// on Linux; they are only checked (positive). Port -1 sets the defaults
// instead: DTR enabled at open from bit 0 of inputQueue, RTS from bit 0 of
// outputQueue.
int serialOpen(int port, int inputQueue, int outputQueue);
// Restores the line settings found at open and closes. kSerialNotOpen when closed.
int serialClose(int port);
// Up to size bytes waiting now: their count, 0 when none are waiting, or
// kSerialAccessDenied (a device that went away, a pseudo-terminal whose
// master closed).
int serialRead(int port, void* buffer, int size);
// Waits up to milliseconds for bytes (or a hang-up): 1 when reading may
// go on, 0 on time-out, negative on failure.
int serialWaitReadable(int port, int milliseconds);
// Values below 10 index 110, 300, 1200, 2400, 4800, 9600, 19200, 38400,
// 57600, 115200; others are the rate, which must be one of those or above.
// Port -1 sets the default for later opens.
int serialSetBaud(int port, int value);
// Parity 0-4 (none, odd, even, mark, space), stop bits 0-2 (one, one and a
// half, two; 1.5 becomes two), data bits 5-8. Port -1 sets the defaults.
int serialSetFormat(int port, int parity, int stopBits, int dataBits);
// 'C' clears the line, 'S' sets it, 'R' reads it (1 or 0); other letters
// give kSerialBadCommand. A pseudo-terminal has no modem lines: the state is
// kept and the refusal ignored.
int serialDtr(int port, char command);
int serialRts(int port, char command);
// errno of the last kSerialAccessDenied on the port.
int serialLastError(int port);
