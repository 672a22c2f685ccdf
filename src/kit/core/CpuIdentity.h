// Processor identification: vendor, a type code from family and model,
// feature bits, AMD cache and TLB descriptors, the vendor and brand texts and
// a measured clock rate, answered by query number (identifyCpu). The CPUID,
// time-stamp and counter sources are interfaces so every table can be tested
// with any processor.
//
// The probe runs once, at the first query; results are kept for the life of
// the object. Not guarded: the kit's first query is made on the main thread.
#pragma once

#include "kit/core/Clock.h"

#include <cstdint>

namespace kit {

struct CpuidRegisters {
    uint32_t eax, ebx, ecx, edx;
};

// The processor instructions the identification uses.
class ProcessorSource {
public:
    virtual ~ProcessorSource() = default;
    // CPUID of a leaf; false when the processor has no CPUID.
    virtual bool cpuid(uint32_t leaf, CpuidRegisters* registers) = 0;
    // Executes an SSE instruction; false when the system does not allow it.
    virtual bool trySse() = 0;
    // The time-stamp counter.
    virtual uint64_t readTimeStamp() = 0;
};

// The instructions of the machine we run on.
ProcessorSource& hardwareProcessorSource();

class CpuIdentity {
public:
    // The counter times the clock measurement (query 58).
    CpuIdentity(ProcessorSource& processor, ClockSource& counter);

    // The answer to one query (see identifyCpu); 0 for every query when the
    // processor has no CPUID.
    uintptr_t query(int number);
    // Clock rate in MHz, from the time-stamp counter over windows of the
    // counter, limited to 100 to 12,000. Never changes the process priority.
    uint32_t measureCpuClock();

    static constexpr uint32_t kMinimumMHz = 100;
    static constexpr uint32_t kMaximumMHz = 12000;

private:
    enum class ProbeState { kNotProbed, kProbed, kFailed };

    void probeCpu();
    uint32_t vendorCode() const;
    uint32_t typeCode() const;

    ProcessorSource& _processor;
    ClockSource& _counter;
    ProbeState _state = ProbeState::kNotProbed;
    char _vendor[13] = {};
    char _brand[49] = {};
    uint32_t _signature = 0;
    uint32_t _features = 0; // leaf 1 EDX
    uint32_t _extendedFeatures = 0; // leaf 0x80000001 EDX
    CpuidRegisters _level1Cache = {}; // leaf 0x80000005
    CpuidRegisters _level2Cache = {}; // leaf 0x80000006
    uint32_t _clockMHz = 0; // 0 until measured
};

// Vendor codes (query 0).
constexpr uint32_t kCpuVendorOther = 0;
constexpr uint32_t kCpuVendorAmd = 1;
constexpr uint32_t kCpuVendorIntel = 2;
constexpr uint32_t kCpuVendorCyrix = 3;
constexpr uint32_t kCpuVendorCentaur = 4;

} // namespace kit

// The processor we run on. Queries: 0 vendor code; 1 type code; 2 and 3 the
// addresses of the vendor and brand texts; 4 answers 1; 5-21 leaf 1 EDX bits
// 0-9 and 11-17; 22 SSE or AMD MMX extensions; 23 MMX; 24 FXSR; 25 3DNow!
// extensions; 26 3DNow!; 27 AMD MMX extensions; 28 SSE; 29 SSE usable; 30-57
// AMD cache and TLB fields; 58 clock in MHz; any other 0.
uintptr_t identifyCpu(int query);
