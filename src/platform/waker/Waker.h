// Main-thread waker: the stand-in for the thread message that tells the main
// thread "values changed or a frame is wanted". It is an eventfd; any thread
// calls wake(), the main loop polls fd() beside the X connection and calls
// drain() once it is readable. Wakes coalesce: many wake() calls before one
// drain() make the descriptor readable once.
#pragma once

#include <cstdint>

class Waker {
public:
    Waker();
    ~Waker();
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    // Makes fd() readable. Safe from any thread; never blocks.
    void wake();
    // Clears the readable state and returns how many wakes were pending (0 if none).
    uint64_t drain();
    // Descriptor to poll for POLLIN; -1 when the eventfd could not be made.
    int fd() const { return descriptor; }

private:
    int descriptor;
};

// The waker of the main thread, made on first use and never destroyed: its
// descriptor stays open until the process ends, so any thread may wake it at
// any time, during exit included.
Waker& mainThreadWaker();
