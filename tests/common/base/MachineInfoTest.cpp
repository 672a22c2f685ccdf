#include "common/base/MachineInfo.h"
#include "common/base/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

TEST(Clock, CountsFromProcessStartAndNeverGoesBack)
{
    const double first = getSeconds();
    EXPECT_GT(first, 0.0);
    EXPECT_LT(first, 600.0); // time 0 is the start of this test process
    double previous = first;
    for (int i = 0; i < 10000; ++i) {
        const double now = getSeconds();
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(MachineInfo, ProcessorQueries)
{
    EXPECT_EQ(getProcessorCount(), int(sysconf(_SC_NPROCESSORS_ONLN)));
#if defined(__x86_64__) || defined(__i386__)
    EXPECT_EQ(getProcessorType(), 3);
    EXPECT_EQ(cpuHasMmx(), 1); // every x86-64 processor has it
    const float mhz = measureCpuMhz();
    EXPECT_EQ(mhz, float(int(mhz))); // a whole number
    EXPECT_GT(mhz, 100.0f);
    EXPECT_LT(mhz, 20000.0f);
#endif
}

// Figures beyond 32 bits saturate at 0xFFFFFFFF: a 6 GB machine must not
// report 2 GB.
TEST(MachineInfo, MemoryFiguresSaturateInsteadOfWrapping)
{
    const uint64_t physical = uint64_t(sysconf(_SC_PHYS_PAGES)) * uint64_t(sysconf(_SC_PAGESIZE));
    EXPECT_EQ(getTotalPhysicalMemory(), uint32_t(std::min<uint64_t>(physical, 0xFFFFFFFFu)));

    uint32_t load = 999, availablePhysical = 0, availableVirtual = 0;
    getMemoryStatus(&load, &availablePhysical, &availableVirtual);
    EXPECT_LE(load, 100u);
    EXPECT_GT(availablePhysical, 0u);
    EXPECT_LE(availablePhysical, getTotalPhysicalMemory());
    EXPECT_LE(availableVirtual, getTotalVirtualMemory());
    EXPECT_GT(getTotalVirtualMemory(), 0u);
    getMemoryStatus(nullptr, nullptr, nullptr); // each figure is optional
}
