// A pseudo-terminal pair standing in for a GPS receiver's serial line: the
// program opens the slave by name (OV3D_GPS_DEVICE), the test writes NMEA
// lines into the master. The slave is raw from the start, so what is written
// before the program sets the line up arrives unchanged (no CR to LF, no echo).
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

class PseudoTerminal {
public:
    PseudoTerminal()
    {
        termios raw {};
        cfmakeraw(&raw);
        cfsetspeed(&raw, B4800); // the receiver's rate; a pseudo-terminal keeps it, it does not pace
        char name[256] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) == 0)
            name_ = name;
    }
    ~PseudoTerminal()
    {
        closeMaster();
        if (slave_ >= 0)
            ::close(slave_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool ok() const { return !name_.empty(); }
    int slave() const { return slave_; }
    // The slave's path, as a receiver's device.
    const std::string& device() const { return name_; }
    bool write(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t count = ::write(master_, bytes.data(), bytes.size());
            if (count <= 0)
                return false;
            bytes.remove_prefix(static_cast<size_t>(count));
        }
        return true;
    }
    // The receiver is unplugged: the slave reads fail from here on.
    void closeMaster()
    {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};
