/*
 * Answers numbered questions about the processor. identifyCpu() passes a number to one shared
 * CpuIdentity, whose query() runs probeCpu() first and then picks bits, bytes or text out of the
 * CPUID words the probe stored. The vendor and type codes decide which cache fields count; the
 * others read as 0. The clock speed is measured when first asked for, by counting time-stamp
 * cycles against a ClockSource. Both sources are interfaces, so the logic does not depend on the
 * real hardware.
 */
#include "kit/core/CpuIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace kit {

namespace {

constexpr uint32_t kExtendedBase = 0x80000000;
constexpr uint32_t kExtendedFeatures = 0x80000001;
constexpr uint32_t kBrandFirst = 0x80000002;
constexpr uint32_t kBrandLast = 0x80000004;
constexpr uint32_t kLevel1Cache = 0x80000005;
constexpr uint32_t kLevel2Cache = 0x80000006;

// AMD family 6: the processors whose large-page TLB and L2 TLB fields mean
// something.
constexpr uint32_t kAmdType6 = 6;

// The measurement's windows were made for the classic 3,579,545 Hz counter:
// a settling wait of 50 ticks and a window of 1,000 ticks (about 0.28 ms).
// They are kept in time, so a nanosecond counter measures over as long.
constexpr double kClassicCounterHz = 3579545.0;
// On a nanosecond counter the settling wait comes to 13,968 ticks and the window to 279,365.
constexpr double kSettleSeconds = 50 / kClassicCounterHz;
constexpr double kWindowSeconds = 1000 / kClassicCounterHz;
constexpr int kMaximumAttempts = 20;
constexpr int kKeptEstimates = 3;

class HardwareProcessor final : public ProcessorSource {
public:
    bool cpuid(uint32_t leaf, CpuidRegisters* r) override
    {
#if defined(__x86_64__) || defined(__i386__)
        __cpuid(leaf, r->eax, r->ebx, r->ecx, r->edx);
        return true;
#else
        (void)leaf;
        (void)r;
        return false;
#endif
    }
    bool trySse() override
    {
#if defined(__x86_64__)
        // Every x86-64 system runs SSE; the instruction is executed all the same.
        __asm__ volatile("orps %%xmm0, %%xmm0" ::: "xmm0");
        return true;
#else
        return false;
#endif
    }
    uint64_t readTimeStamp() override
    {
#if defined(__x86_64__) || defined(__i386__)
        return __rdtsc();
#else
        // With this source the probe has failed as well where there is no time stamp, so query()
        // returns before it would measure with this 0.
        return 0;
#endif
    }
};

uint32_t bit(uint32_t word, int index)
{
    return (word >> index) & 1;
}

// Byte 0 is the highest byte of the word.
uint32_t byteFromTop(uint32_t word, int index)
{
    // For 0x11223344, index 1 shifts by 16 and gives 0x22.
    return (word >> (24 - 8 * index)) & 0xFF;
}

struct BitField {
    int shift;
    uint32_t mask;
};

// The four fields of AMD's L2 words, highest first: the L2 cache word (size
// in KB, associativity, lines per tag, line size) and the L2 TLB words.
constexpr BitField kCacheFields[4] = { { 16, 0xFFFF }, { 12, 0xF }, { 8, 0xF }, { 0, 0xFF } };
// The rows are picked by index, so their order is the order of the query numbers. An L2 cache word
// of 0x02006140 splits into 0x200 (512 KB), 6, 1 and 0x40 (64 bytes).
constexpr BitField kTlbFields[4] = { { 28, 0xF }, { 16, 0xFFF }, { 12, 0xF }, { 0, 0xFFF } };

uint32_t field(uint32_t word, const BitField& field)
{
    return (word >> field.shift) & field.mask;
}

// Both model bounds are inclusive. A row covering a whole family has to stay below the narrower
// ones: Intel family 6 model 8 gives 19, while model 9 matches only the last family 6 row and
// gives 20.
struct TypeRow {
    uint32_t vendor;
    uint32_t family;
    uint32_t firstModel;
    uint32_t lastModel;
    uint32_t code;
};

// Processor type codes by vendor, family and model; the first matching row
// wins, no row gives 0.
constexpr TypeRow kTypeTable[] = {
    { kCpuVendorAmd, 4, 0, 15, 1 },
    { kCpuVendorAmd, 5, 0, 3, 2 },
    { kCpuVendorAmd, 5, 4, 7, 3 },
    { kCpuVendorAmd, 5, 8, 8, 4 },
    { kCpuVendorAmd, 5, 9, 15, 5 },
    { kCpuVendorAmd, 6, 0, 15, 6 },
    { kCpuVendorIntel, 4, 0, 1, 7 },
    { kCpuVendorIntel, 4, 2, 2, 8 },
    { kCpuVendorIntel, 4, 3, 3, 9 },
    { kCpuVendorIntel, 4, 4, 4, 10 },
    { kCpuVendorIntel, 4, 5, 5, 11 },
    { kCpuVendorIntel, 4, 7, 7, 12 },
    { kCpuVendorIntel, 4, 8, 8, 13 },
    { kCpuVendorIntel, 5, 1, 3, 14 },
    { kCpuVendorIntel, 5, 4, 4, 15 },
    { kCpuVendorIntel, 6, 1, 1, 16 },
    { kCpuVendorIntel, 6, 3, 3, 17 },
    { kCpuVendorIntel, 6, 5, 5, 17 },
    { kCpuVendorIntel, 6, 6, 6, 18 },
    { kCpuVendorIntel, 6, 7, 8, 19 },
    { kCpuVendorIntel, 6, 10, 11, 19 },
    { kCpuVendorIntel, 6, 0, 15, 20 },
    { kCpuVendorIntel, 15, 0, 15, 21 },
};

} // namespace

ProcessorSource& hardwareProcessorSource()
{
    static HardwareProcessor source;
    return source;
}

CpuIdentity::CpuIdentity(ProcessorSource& processor, ClockSource& counter)
    : _processor(processor)
    , _counter(counter)
{
}

// Fills the stored words leaf by leaf, asking for a leaf only once the processor has reported that
// it reaches that far. Whatever an early return skips is left untouched.
void CpuIdentity::probeCpu()
{
    CpuidRegisters r;
    if (!_processor.cpuid(0, &r)) {
        _state = ProbeState::kFailed;
        return;
    }
    // Leaf 0 spells the vendor in the order EBX, EDX, ECX. The 12 characters bring no terminator,
    // so the buffer needs a zero after them for strcmp in vendorCode().
    std::memcpy(_vendor, &r.ebx, 4);
    std::memcpy(_vendor + 4, &r.edx, 4);
    std::memcpy(_vendor + 8, &r.ecx, 4);
    // Set before the remaining leaves are read, so the early returns below count as a finished
    // probe unless they change it back.
    _state = ProbeState::kProbed;
    // The highest basic leaf is 0, so leaf 1, with the signature and feature bits, cannot be asked
    // for.
    if (r.eax == 0)
        return;

    _processor.cpuid(1, &r);
    _signature = r.eax;
    _features = r.edx;

    _processor.cpuid(kExtendedBase, &r);
    uint32_t highestExtended = r.eax;
    if (highestExtended < kExtendedFeatures) {
        // No extended leaves reported at all: ask again at the next query.
        if (highestExtended == 0)
            _state = ProbeState::kNotProbed;
        return;
    }
    if (highestExtended >= kLevel2Cache)
        _processor.cpuid(kLevel2Cache, &_level2Cache);
    if (highestExtended >= kLevel1Cache)
        _processor.cpuid(kLevel1Cache, &_level1Cache);
    if (highestExtended >= kBrandLast) {
        for (uint32_t leaf = kBrandFirst; leaf <= kBrandLast; ++leaf) {
            _processor.cpuid(leaf, &r);
            // Each leaf yields 16 characters, at offsets 0, 16 and 32. Copying the structure whole
            // relies on it holding eax, ebx, ecx and edx in that order without gaps.
            std::memcpy(_brand + 16 * (leaf - kBrandFirst), &r, 16);
        }
    }
    _processor.cpuid(kExtendedFeatures, &r);
    _extendedFeatures = r.edx;
}

uint32_t CpuIdentity::vendorCode() const
{
    static constexpr struct {
        const char* text;
        uint32_t code;
    } kVendors[] = { { "AuthenticAMD", kCpuVendorAmd }, { "GenuineIntel", kCpuVendorIntel },
        { "CyrixInstead", kCpuVendorCyrix }, { "CentaurHauls", kCpuVendorCentaur } };
    for (const auto& vendor : kVendors) {
        if (std::strcmp(_vendor, vendor.text) == 0)
            return vendor.code;
    }
    return kCpuVendorOther;
}

uint32_t CpuIdentity::typeCode() const
{
    uint32_t vendor = vendorCode();
    // Only the base family and model are read, not the extended bits higher up. Signature
    // 0x000906EA gives family 6 and model 14, which for Intel is type 20.
    uint32_t family = (_signature >> 8) & 0xF;
    uint32_t model = (_signature >> 4) & 0xF;
    for (const TypeRow& row : kTypeTable) {
        if (row.vendor == vendor && row.family == family && model >= row.firstModel && model <= row.lastModel) {
            return row.code;
        }
    }
    return 0;
}

// Returns 0 for an unknown number, a failed probe or a field that does not apply to this vendor,
// so a caller cannot tell these from a real 0. Numbers 2 and 3 return addresses, which is why the
// result is pointer-sized.
uintptr_t CpuIdentity::query(int number)
{
    if (_state == ProbeState::kNotProbed)
        probeCpu();
    if (_state == ProbeState::kFailed)
        return 0;

    const bool amd = vendorCode() == kCpuVendorAmd;
    const bool amdType6 = amd && typeCode() == kAmdType6;
    const uint32_t sse = bit(_features, 25);
    const uint32_t amdMmx = bit(_extendedFeatures, 22);
    // Numbers 5 to 14 map to feature bits 0 to 9 and 15 to 21 to bits 11 to 17; bit 10 has no
    // number.
    if (number >= 5 && number <= 14)
        return bit(_features, number - 5);
    if (number >= 15 && number <= 21)
        return bit(_features, number - 15 + 11);
    if (number >= 30 && number <= 57) {
        // Seven groups of four numbers, one group per register. Number 47 is 17 past the start:
        // group 4, index 1, the L2 associativity.
        int index = (number - 30) % 4;
        switch ((number - 30) / 4) {
        case 0:
            return amd ? byteFromTop(_level1Cache.ebx, index) : 0;
        case 1:
            return amdType6 ? byteFromTop(_level1Cache.eax, index) : 0;
        case 2:
            return amd ? byteFromTop(_level1Cache.ecx, index) : 0;
        case 3:
            return amd ? byteFromTop(_level1Cache.edx, index) : 0;
        case 4:
            return amd ? kit::field(_level2Cache.ecx, kCacheFields[index]) : 0;
        case 5:
            return amdType6 ? kit::field(_level2Cache.eax, kTlbFields[index]) : 0;
        default:
            return amdType6 ? kit::field(_level2Cache.ebx, kTlbFields[index]) : 0;
        }
    }
    switch (number) {
    case 0:
        return vendorCode();
    case 1:
        return typeCode();
    case 2:
        // Points into this object, so the text is valid only as long as the object is.
        return reinterpret_cast<uintptr_t>(_vendor);
    case 3:
        return reinterpret_cast<uintptr_t>(_brand);
    case 4:
        return 1;
    case 22:
        return sse | amdMmx;
    case 23:
        return bit(_features, 23);
    case 24:
        return bit(_features, 24);
    case 25:
        return bit(_extendedFeatures, 30);
    case 26:
        return bit(_extendedFeatures, 31);
    case 27:
        return amdMmx;
    case 28:
        return sse;
    case 29:
        // The feature bit is tested first, so the instruction is not run on a processor that does
        // not report SSE.
        return sse != 0 && _processor.trySse() ? 1 : 0;
    case 58:
        // 0 marks a clock not measured yet; later queries reuse the stored result.
        if (_clockMHz == 0)
            _clockMHz = measureCpuClock();
        return _clockMHz;
    default:
        return 0;
    }
}

// Each attempt counts time-stamp cycles over one window of the counter; the
// measurement ends once the last three estimates agree within 1 MHz of their
// mean, or after the last attempt.
uint32_t CpuIdentity::measureCpuClock()
{
    uint64_t frequency = 0;
    if (!_counter.frequency(&frequency) || frequency == 0)
        return kMinimumMHz;
    // At least one tick, so a slow counter still has to advance: at 1 Hz both waits would round to
    // 0.
    const int64_t settleTicks = std::max<int64_t>(1, std::llround(frequency * kSettleSeconds));
    const int64_t windowTicks = std::max<int64_t>(1, std::llround(frequency * kWindowSeconds));

    double estimates[kKeptEstimates] = {};
    double sum = 0;
    for (int attempt = 1; attempt <= kMaximumAttempts; ++attempt) {
        int64_t settleStart = _counter.counter();
        while (_counter.counter() - settleStart < settleTicks) { }
        // Read just before the window opens, and the last stamp just after it closes, so the
        // counted cycles enclose the timed span.
        uint64_t firstStamp = _processor.readTimeStamp();
        int64_t windowStart = _counter.counter();
        int64_t windowEnd;
        do {
            windowEnd = _counter.counter();
        } while (windowEnd - windowStart < windowTicks);
        uint64_t lastStamp = _processor.readTimeStamp();

        double microseconds = static_cast<double>(windowEnd - windowStart) * 1e6 / static_cast<double>(frequency);
        if (microseconds == 0)
            return kMinimumMHz;
        // Cycles per microsecond are MHz. The unsigned difference is cut to its low 32 bits, ample
        // for a window of about 0.28 ms: some 838,000 cycles at 3 GHz.
        double estimate = static_cast<uint32_t>(lastStamp - firstStamp) / microseconds;
        double& slot = estimates[(attempt - 1) % kKeptEstimates];
        // The slot still holds the estimate from three attempts ago, or 0 at first; swapping it
        // out keeps sum equal to the total of the array.
        sum += estimate - slot;
        slot = estimate;
        if (attempt >= kKeptEstimates) {
            // Compares three times each estimate with the sum, which avoids dividing: 2999, 3000
            // and 3001 sum to 9000 and differ by at most 3, so they settle.
            bool settled = std::all_of(
                std::begin(estimates), std::end(estimates), [sum](double x) { return std::fabs(3 * x - sum) <= 3; });
            if (settled)
                break;
        }
    }
    // If the attempts run out, the last three estimates are averaged even though they disagree.
    double mean = std::clamp(sum / kKeptEstimates, double { kMinimumMHz }, double { kMaximumMHz });
    return static_cast<uint32_t>(std::lround(mean));
}

} // namespace kit

uintptr_t identifyCpu(int query)
{
    // Shared by all callers, so the stored words and the measured clock carry over from one call
    // to the next.
    static kit::CpuIdentity identity(kit::hardwareProcessorSource(), kit::monotonicClockSource());
    return identity.query(query);
}
