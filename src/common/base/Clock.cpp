#include "common/base/Clock.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>

namespace {

int64_t monotonicNanoseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Function-local so that a static initialiser of another file that asks for
// the time before this file's initialiser ran still gets a sound start.
int64_t startNanoseconds()
{
    static const int64_t start = monotonicNanoseconds();
    return start;
}

// The random generator is seeded with the whole seconds since start-up at this
// point, which are 0; the system's fallback seed makes the sequence the same on
// every run.
constexpr unsigned kRandomSeed = 3141592;

struct ClockStart {
    ClockStart()
    {
        startNanoseconds();
        std::srand(kRandomSeed);
    }
} clockStart;

} // namespace

double getSeconds()
{
    return double(monotonicNanoseconds() - startNanoseconds()) * 1e-9;
}
