#include "platform/waker/Waker.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <unistd.h>

Waker::Waker()
    : descriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

Waker::~Waker()
{
    if (descriptor >= 0)
        close(descriptor);
}

void Waker::wake()
{
    if (descriptor < 0)
        return;
    const uint64_t one = 1;
    // EAGAIN means the counter is saturated: the main thread is woken anyway.
    while (write(descriptor, &one, sizeof one) < 0 && errno == EINTR) { }
}

uint64_t Waker::drain()
{
    if (descriptor < 0)
        return 0;
    uint64_t pending = 0;
    while (read(descriptor, &pending, sizeof pending) < 0) {
        if (errno != EINTR)
            return 0; // EAGAIN: nothing pending
    }
    return pending;
}

Waker& mainThreadWaker()
{
    // Never destroyed: workers may still wake the main thread while the process
    // exits, and a descriptor closed under them could be reused by a file opened
    // during shutdown, which their wake would then write 8 bytes into. Kept open,
    // a late wake lands in the eventfd and is harmless.
    static Waker* const waker = new Waker;
    return *waker;
}
