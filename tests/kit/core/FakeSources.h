// Scripted counter and processor for the clock and processor identification.
#pragma once

#include "kit/core/Clock.h"
#include "kit/core/CpuIdentity.h"

#include <cstring>
#include <map>

// A counter that advances by `step` ticks at every reading.
class FakeCounter : public kit::ClockSource {
public:
    explicit FakeCounter(uint64_t ticksPerSecond, int64_t step = 0)
        : ticksPerSecond(ticksPerSecond)
        , step(step)
    {
    }

    bool frequency(uint64_t* result) override
    {
        *result = ticksPerSecond;
        return ticksPerSecond != 0;
    }
    int64_t counter() override
    {
        value += step;
        return value;
    }

    uint64_t ticksPerSecond;
    int64_t step;
    int64_t value = 0;
};

// A processor described by its CPUID leaves; its time-stamp counter runs at
// `megahertz` against the counter it is given.
class FakeProcessor : public kit::ProcessorSource {
public:
    bool cpuid(uint32_t leaf, kit::CpuidRegisters* registers) override
    {
        if (leaf == 0)
            ++leafZeroReads;
        if (!hasCpuid)
            return false;
        auto found = leaves.find(leaf);
        *registers = found != leaves.end() ? found->second : kit::CpuidRegisters {};
        return true;
    }
    bool trySse() override
    {
        ++sseCalls;
        return sseAllowed;
    }
    uint64_t readTimeStamp() override
    {
        if (counter == nullptr)
            return 0;
        return static_cast<uint64_t>(
            static_cast<double>(counter->value) * megahertz * 1e6 / static_cast<double>(counter->ticksPerSecond));
    }

    // Leaf 0 with the vendor text and the highest basic leaf; leaf 1 with the
    // signature and features; leaf 0x80000000 with the highest extended leaf.
    void describe(const char* vendor, uint32_t family, uint32_t model, uint32_t features = 0,
        uint32_t highestExtended = 0x80000001, uint32_t extendedFeatures = 0)
    {
        kit::CpuidRegisters leaf0 = { 1, 0, 0, 0 };
        std::memcpy(&leaf0.ebx, vendor, 4);
        std::memcpy(&leaf0.edx, vendor + 4, 4);
        std::memcpy(&leaf0.ecx, vendor + 8, 4);
        leaves[0] = leaf0;
        leaves[1] = { (family << 8) | (model << 4), 0, 0, features };
        leaves[0x80000000] = { highestExtended, 0, 0, 0 };
        leaves[0x80000001] = { 0, 0, 0, extendedFeatures };
    }

    std::map<uint32_t, kit::CpuidRegisters> leaves;
    bool hasCpuid = true;
    bool sseAllowed = true;
    int leafZeroReads = 0;
    int sseCalls = 0;
    FakeCounter* counter = nullptr;
    double megahertz = 0;
};
