// The heap policy a process that draws through Mesa needs, one function for
// the program's start-up and for the benchmarks that time its frames.
//
// Mesa's drivers (llvmpipe above all) allocate and free staging and binning
// memory of tens of megabytes as they draw. With glibc's default thresholds
// each free hands the top of the heap back to the kernel and the next draw
// faults it in again, page by page: small draws from client arrays ran six
// times slower, and a frame of terrain meshes that binned past the trimmed
// top took five times its CPU time. The heap keeps up to 64 MiB of freed
// memory, and blocks below 32 MiB come from the heap: the values glibc's own
// adaptive thresholds grow to at most. A policy for the whole process: call
// it where the process starts, before anything draws.
#pragma once

#include <malloc.h>

inline void keepHeapForTheDriver()
{
    constexpr int kMmapThreshold = 32 << 20;
    mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
    mallopt(M_TRIM_THRESHOLD, 2 * kMmapThreshold);
}
