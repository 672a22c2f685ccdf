/*
 * Answers questions about the machine from sysconf, getrlimit, /proc, CPUID and the cycle counter.
 * Byte counts are worked out in 64 bits and cut to 32 only when handed out. The processor count
 * and the MMX answer are computed once and kept, while memory and clock figures are taken anew on
 * each call.
 */
#include "common/base/MachineInfo.h"

#include "common/base/Clock.h"

#include <cstdio>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define OV3D_X86 1
#endif

namespace {

constexpr uint64_t kUint32Max = 0xFFFFFFFFu;

// A 64-bit address space gives a process 2^47 bytes of user addresses.
constexpr uint64_t kUserAddressSpace = uint64_t(1) << 47;

// A plain cast would turn 8 GiB (0x200000000) into 0; here it becomes 0xFFFFFFFF.
uint32_t saturate32(uint64_t value)
{
    return value > kUint32Max ? uint32_t(kUint32Max) : uint32_t(value);
}

// Reads "Name:   value kB" lines; returns the value in bytes, or 0 when absent.
uint64_t readKilobyteField(const char* path, const char* name)
{
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return 0;
    }
    const size_t nameLength = std::strlen(name);
    char line[256];
    uint64_t bytes = 0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        // The colon check rejects longer field names that merely begin with name. A line
        // "MemAvailable:   2048 kB" gives 2048 * 1024 = 2097152.
        if (std::strncmp(line, name, nameLength) == 0 && line[nameLength] == ':') {
            unsigned long long kilobytes = 0;
            if (std::sscanf(line + nameLength + 1, "%llu", &kilobytes) == 1) {
                bytes = uint64_t(kilobytes) * 1024;
            }
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

uint64_t totalVirtualBytes()
{
    rlimit limit;
    // A limit at or above the user address space restricts nothing, so the smaller of the two
    // figures is returned.
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < kUserAddressSpace) {
        return limit.rlim_cur;
    }
    return kUserAddressSpace;
}

uint64_t totalPhysicalBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

// Spins until the clock advanced by the target; a target of 0 returns after
// the same clock queries, which measures their overhead.
void busyWait(double targetSeconds)
{
    const double start = getSeconds();
    while (getSeconds() - start < targetSeconds) { }
}

} // namespace

int getProcessorType()
{
#ifdef OV3D_X86
    return 3;
#else
    return 0;
#endif
}

int getProcessorCount()
{
    // Initialised once even when several threads call at the same time; processors that come
    // online later are not counted.
    static const int count = [] {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int(online) : 1;
    }();
    return count;
}

void getMemoryStatus(uint32_t* load, uint32_t* availablePhysical, uint32_t* availableVirtual)
{
    const uint64_t total = totalPhysicalBytes();
    uint64_t available = readKilobyteField("/proc/meminfo", "MemAvailable");
    // Keeps total - available from wrapping below zero. With 16 GiB in total and 4 GiB available,
    // the load is 12 * 100 / 16 = 75.
    if (available > total) {
        available = total;
    }
    if (load != nullptr) {
        *load = total > 0 ? uint32_t((total - available) * 100 / total) : 0;
    }
    if (availablePhysical != nullptr) {
        *availablePhysical = saturate32(available);
    }
    if (availableVirtual != nullptr) {
        const uint64_t totalVirtual = totalVirtualBytes();
        // With no address-space limit set, 2^47 less the used bytes is normally far beyond 32
        // bits, so the result saturates.
        const uint64_t used = readKilobyteField("/proc/self/status", "VmSize");
        *availableVirtual = saturate32(used < totalVirtual ? totalVirtual - used : 0);
    }
}

uint32_t getTotalPhysicalMemory()
{
    return saturate32(totalPhysicalBytes());
}

uint32_t getTotalVirtualMemory()
{
    return saturate32(totalVirtualBytes());
}

float measureCpuMhz()
{
#ifdef OV3D_X86
    constexpr double kWaitSeconds = 0.050;
    uint64_t before = __rdtsc();
    busyWait(kWaitSeconds);
    const uint64_t measured = __rdtsc() - before;
    // Repeats the sequence with a wait of zero, so that the cost of the clock and counter reads
    // can be subtracted.
    before = __rdtsc();
    busyWait(0);
    const uint64_t overhead = __rdtsc() - before;
    const uint64_t cycles = measured > overhead ? measured - overhead : 0;
    // 150,000,000 cycles over 50 ms are 3,000,000 per ms, hence 3000 MHz; the integer divisions
    // drop the fraction.
    return float(cycles / 50 / 1000); // cycles per ms / 1000 = MHz, whole number
#else
    return 0.0f;
#endif
}

int cpuHasMmx()
{
    static const int hasMmx = [] {
#ifdef OV3D_X86
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // __get_cpuid returns 0 when the processor lacks CPUID or leaf 1.
        return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (edx & bit_MMX) != 0 ? 1 : 0;
#else
        return 0;
#endif
    }();
    return hasMmx;
}
