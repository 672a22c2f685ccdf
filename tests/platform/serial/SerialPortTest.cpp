/*
 * Exercises the serial port calls against a pseudo-terminal: the test writes into the master as
 * the receiver would, and the code under test opens the slave by the path in OV3D_GPS_DEVICE. The
 * calls take a port number, not an object, so an open port outlives the test body that opened it;
 * the fixture closes every port after each test. Failures are checked as return codes, with the
 * errno behind them read through serialLastError.
 */
#include "platform/serial/SerialPort.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/serial/PseudoTerminal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <termios.h>

namespace {

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(line.ok()) << "openpty failed"; }
    void TearDown() override
    {
        // Ports the test did not open answer kSerialNotOpen here, which is ignored. This runs
        // before the fixture's members are destroyed, so the line still exists while its ports
        // close.
        for (int port = 0; port < kSerialPortCount; ++port)
            serialClose(port);
    }

    speed_t slaveSpeed() const
    {
        // Line settings belong to the terminal, not to one descriptor, so the fixture's own slave
        // descriptor shows what the program set through its own, even after serialClose.
        termios mode {};
        tcgetattr(line.slave(), &mode);
        return cfgetispeed(&mode);
    }

    // Must stay above device, whose initialiser asks line for the slave's path.
    PseudoTerminal line;
    testsupport::ScopedEnv device { "OV3D_GPS_DEVICE", line.device() };
};

TEST_F(SerialPortTest, ReadsWhatTheReceiverSendsWithoutBlocking)
{
    ASSERT_EQ(serialOpen(0, 4096, 1024), 0);
    char buffer[64];
    EXPECT_EQ(serialRead(0, buffer, sizeof buffer), 0); // nothing waiting: at once
    EXPECT_EQ(serialWaitReadable(0, 0), 0);
    ASSERT_TRUE(line.write("$GPGGA,1\r\n"));
    EXPECT_EQ(serialWaitReadable(0, 5000), 1);
    ASSERT_EQ(serialRead(0, buffer, sizeof buffer), 10);
    EXPECT_EQ(std::string(buffer, 10), "$GPGGA,1\r\n"); // raw: the CR stays, no LF added
}

TEST_F(SerialPortTest, SetsTheRateAndRestoresTheLineAtClose)
{
    ASSERT_EQ(slaveSpeed(), B4800);
    ASSERT_EQ(serialOpen(1, 4096, 1024), 0);
    EXPECT_EQ(slaveSpeed(), B19200); // the default for new opens
    EXPECT_EQ(serialSetBaud(1, 9), 0);
    EXPECT_EQ(slaveSpeed(), B115200);
    EXPECT_EQ(serialSetBaud(1, 4800), 0);
    EXPECT_EQ(slaveSpeed(), B4800);
    EXPECT_EQ(serialSetBaud(1, 12345), kSerialAccessDenied); // no such rate
    EXPECT_EQ(serialSetFormat(1, 2, 2, 7), 0);
    EXPECT_EQ(serialSetBaud(1, 9600), 0);
    // The last rate set was 9600, so B4800 after this is the rate the line had before the open.
    EXPECT_EQ(serialClose(1), 0);
    EXPECT_EQ(slaveSpeed(), B4800);
    EXPECT_EQ(serialClose(1), kSerialNotOpen);
}

TEST_F(SerialPortTest, RefusesWhatItCannotDo)
{
    char buffer[8];
    for (int port : { -2, 2, 7 }) {
        EXPECT_EQ(serialOpen(port, 4096, 1024), kSerialBadPort) << port;
        EXPECT_EQ(serialRead(port, buffer, sizeof buffer), kSerialBadPort) << port;
    }
    EXPECT_EQ(serialRead(0, buffer, sizeof buffer), kSerialNotOpen);
    ASSERT_EQ(serialOpen(0, 4096, 1024), 0);
    EXPECT_EQ(serialOpen(0, 4096, 1024), kSerialAlreadyOpen);
    // A pseudo-terminal has no modem lines: the state is kept all the same.
    EXPECT_EQ(serialDtr(0, 'S'), 0);
    EXPECT_EQ(serialDtr(0, 'R'), 1);
    EXPECT_EQ(serialRts(0, 'C'), 0);
    EXPECT_EQ(serialRts(0, 'R'), 0);
    EXPECT_EQ(serialDtr(0, 'x'), kSerialBadCommand);
    {
        testsupport::ScopedEnv missing("OV3D_GPS_DEVICE", "/nonexistent/gps");
        EXPECT_EQ(serialOpen(1, 4096, 1024), kSerialAccessDenied);
        EXPECT_EQ(serialLastError(1), ENOENT);
    }
    {
        testsupport::ScopedEnv none("OV3D_GPS_DEVICE", nullptr);
        EXPECT_EQ(serialDevicePath(1), "/dev/ttyS1");
    }
}

TEST_F(SerialPortTest, AnUnpluggedReceiverFailsReadsAndWakesTheWaiter)
{
    ASSERT_EQ(serialOpen(0, 4096, 1024), 0);
    line.closeMaster();
    EXPECT_EQ(serialWaitReadable(0, 5000), 1); // the hang-up, not a time-out
    char buffer[8];
    EXPECT_EQ(serialRead(0, buffer, sizeof buffer), kSerialAccessDenied);
    EXPECT_EQ(serialLastError(0), EIO);
}

} // namespace
