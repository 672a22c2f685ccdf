/*
 * Reads a 3D mouse through libspnav, which is loaded at run time. openDevice resolves the
 * library's functions, opens its connection and hands both to a Device, whose next turns raw
 * library events into Event values, one per call. The library has a single connection per process,
 * so a global flag admits one device at a time until disconnect clears it. When the daemon goes
 * away, next delivers one last kEventZero, and after that fd is -1 and next returns false.
 */
#include "platform/spacemouse/SpaceMouse.h"

#include <dlfcn.h>
#include <spnav.h>
#include <sys/socket.h>

#include <cerrno>

namespace spacemouse {

namespace {

struct Library {
    int (*open)();
    int (*close)();
    int (*fd)();
    int (*pollEvent)(spnav_event*);
};

// Kept loaded for the life of the process (RTLD_NODELETE), so sanitizer
// reports can still name it at exit.
bool load(const char* name, Library* library)
{
    void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr)
        return false;
    library->open = reinterpret_cast<int (*)()>(dlsym(handle, "spnav_open"));
    library->close = reinterpret_cast<int (*)()>(dlsym(handle, "spnav_close"));
    library->fd = reinterpret_cast<int (*)()>(dlsym(handle, "spnav_fd"));
    library->pollEvent = reinterpret_cast<int (*)(spnav_event*)>(dlsym(handle, "spnav_poll_event"));
    // One missing symbol fails the load, so the pointers can be called unchecked afterwards.
    return library->open && library->close && library->fd && library->pollEvent;
}

bool gConnected = false; // the library's one connection is in use

class SpnavDevice final : public Device {
public:
    SpnavDevice(const Library& library, int fd)
        : library_(library)
        , fd_(fd)
    {
    }
    ~SpnavDevice() override { disconnect(); }

    int fd() const override { return fd_; }

    // Returns at most one event, so a caller drains the queue by calling until it gets false.
    // Events that translate rejects are skipped within the same call.
    bool next(Event* event) override
    {
        if (fd_ < 0)
            return false;
        spnav_event raw {};
        while (library_.pollEvent(&raw) > 0) {
            if (translate(raw, event))
                return true;
        }
        // Nothing buffered: either the socket is empty or the daemon has
        // closed it. A read of 0 bytes tells the two apart.
        char byte;
        // MSG_PEEK leaves the byte in the socket for the library to read.
        ssize_t peeked = recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
            return false;
        // The rest event keeps the last reported motion from standing after the connection is
        // lost.
        disconnect();
        *event = Event {};
        event->type = kEventZero;
        return true;
    }

private:
    static bool translate(const spnav_event& raw, Event* event)
    {
        *event = Event {};
        if (raw.type == SPNAV_EVENT_MOTION) {
            const int axes[6]
                = { raw.motion.x, raw.motion.y, raw.motion.z, raw.motion.rx, raw.motion.ry, raw.motion.rz };
            // Six zero axes become kEventZero; a single non-zero axis, say z at 5, makes it
            // kEventMotion.
            bool rest = true;
            for (int i = 0; i < 6; ++i) {
                event->axes[i] = axes[i];
                rest = rest && axes[i] == 0;
            }
            event->type = rest ? kEventZero : kEventMotion;
            return true;
        }
        if (raw.type == SPNAV_EVENT_BUTTON) {
            event->type = kEventButton;
            (raw.button.press ? event->pressed : event->released) = raw.button.bnum;
            return true;
        }
        return false; // device and configuration notices mean nothing to the window
    }

    void disconnect()
    {
        // Makes a second call harmless: the destructor of a device that already lost its daemon
        // must not close a connection another device has opened since.
        if (fd_ < 0)
            return;
        library_.close();
        fd_ = -1;
        gConnected = false;
    }

    Library library_;
    int fd_;
};

} // namespace

int openDevice(std::unique_ptr<Device>* device, const char* library)
{
    // Comes first so that a device already held here disconnects and clears gConnected; otherwise
    // reopening through the same pointer would give kNoDevice.
    device->reset();
    Library functions {};
    if (library == nullptr || !load(library, &functions))
        return kNoLibrary;
    if (gConnected || functions.open() == -1)
        return kNoDevice;
    int fd = functions.fd();
    // The connection is already open here and no device owns it yet, so it is closed by hand.
    if (fd < 0) {
        functions.close();
        return kNoDevice;
    }
    gConnected = true;
    *device = std::make_unique<SpnavDevice>(functions, fd);
    return 0;
}

} // namespace spacemouse
