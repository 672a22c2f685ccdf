/*
 * Tests kit::CpuIdentity, which answers numbered queries about the processor, against a fake
 * processor whose CPUID leaves and clock rate the tests choose. The first query normally runs a
 * probe whose results are kept, so a case describes its processor before it asks anything and
 * table rows build a fresh identity each. Answers come back as integers, some of which are
 * addresses of text. The last test calls identifyCpu on the real machine and can therefore check
 * little more than limits and unchanged scheduling.
 */
#include "FakeSources.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>

#include <string>

namespace {

// The first three masks are EDX bits of CPUID leaf 1.
constexpr uint32_t kSse = 1u << 25;
constexpr uint32_t kMmx = 1u << 23;
constexpr uint32_t kFxsr = 1u << 24;
// These three are EDX bits of the extended leaf 0x80000001, passed to the fake as the last
// argument of describe.
constexpr uint32_t kAmdMmx = 1u << 22;
constexpr uint32_t k3DNowExtensions = 1u << 30;
constexpr uint32_t k3DNow = 1u << 31;

// Members are initialised in the order they are declared, so identity has to stay last: it is
// built from the two fakes. Tests change the processor after construction, so identity must look
// at the fake when queried, not when built.
struct Identified {
    FakeCounter counter { 3579545 };
    FakeProcessor processor;
    kit::CpuIdentity identity { processor, counter };
};

// The type code depends on vendor, family and model together. AMD family 5 gives 2 for models 0
// and 3, but 3, 4 and 5 for models 7, 8 and 13. A known vendor with no matching type keeps its
// vendor code and gets type 0, while an unknown vendor gets 0 for both.
TEST(CpuIdentityTest, VendorAndTypeCodes)
{
    struct Case {
        const char* vendor;
        uint32_t family;
        uint32_t model;
        uint32_t vendorCode;
        uint32_t typeCode;
    } cases[] = {
        { "AuthenticAMD", 4, 9, 1, 1 },
        { "AuthenticAMD", 5, 0, 1, 2 },
        { "AuthenticAMD", 5, 3, 1, 2 },
        { "AuthenticAMD", 5, 7, 1, 3 },
        { "AuthenticAMD", 5, 8, 1, 4 },
        { "AuthenticAMD", 5, 13, 1, 5 },
        { "AuthenticAMD", 6, 2, 1, 6 },
        { "AuthenticAMD", 15, 1, 1, 0 },
        { "GenuineIntel", 4, 1, 2, 7 },
        { "GenuineIntel", 4, 2, 2, 8 },
        { "GenuineIntel", 4, 3, 2, 9 },
        { "GenuineIntel", 4, 4, 2, 10 },
        { "GenuineIntel", 4, 5, 2, 11 },
        { "GenuineIntel", 4, 6, 2, 0 },
        { "GenuineIntel", 4, 7, 2, 12 },
        { "GenuineIntel", 4, 8, 2, 13 },
        { "GenuineIntel", 5, 0, 2, 0 },
        { "GenuineIntel", 5, 2, 2, 14 },
        { "GenuineIntel", 5, 4, 2, 15 },
        { "GenuineIntel", 6, 1, 2, 16 },
        { "GenuineIntel", 6, 3, 2, 17 },
        { "GenuineIntel", 6, 5, 2, 17 },
        { "GenuineIntel", 6, 6, 2, 18 },
        { "GenuineIntel", 6, 8, 2, 19 },
        { "GenuineIntel", 6, 11, 2, 19 },
        { "GenuineIntel", 6, 9, 2, 20 },
        { "GenuineIntel", 6, 2, 2, 20 },
        { "GenuineIntel", 15, 4, 2, 21 },
        { "CyrixInstead", 5, 2, 3, 0 },
        { "CentaurHauls", 6, 7, 4, 0 },
        { "HygonGenuine", 6, 2, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " family " << c.family << " model " << c.model);
        Identified cpu;
        cpu.processor.describe(c.vendor, c.family, c.model);
        EXPECT_EQ(cpu.identity.query(0), c.vendorCode);
        EXPECT_EQ(cpu.identity.query(1), c.typeCode);
        // Query 2 returns the address of the vendor text in its integer answer. The text is there
        // even when the vendor code is 0, as for HygonGenuine.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(cpu.identity.query(2))), c.vendor);
        EXPECT_EQ(cpu.identity.query(4), 1u);
    }
}

TEST(CpuIdentityTest, FeatureQueries)
{
    // Leaf 1 EDX bits 0-9 answer queries 5-14 and bits 11-17 queries 15-21;
    // bit 10 has no query.
    Identified cpu;
    // Bit 3 answers query 8 (3 + 5), while bit 17 answers query 21 (17 + 4), because the skipped
    // bit 10 shifts the numbering by one. Bits 9 and 16 are clear, so queries 14 and 20 answer 0.
    const uint32_t features = (1u << 0) | (1u << 3) | (1u << 10) | (1u << 11) | (1u << 17) | kMmx | kFxsr;
    cpu.processor.describe("GenuineIntel", 6, 8, features, 0x80000001, k3DNow);
    struct Case {
        int query;
        uintptr_t answer;
    } cases[] = {
        { 5, 1 },
        { 6, 0 },
        { 8, 1 },
        { 14, 0 },
        { 15, 1 },
        { 20, 0 },
        { 21, 1 },
        { 22, 0 },
        { 23, 1 },
        { 24, 1 },
        { 25, 0 },
        { 26, 1 },
        { 27, 0 },
        { 28, 0 },
        { 29, 0 },
        { 59, 0 },
        { -1, 0 },
        { 1000, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cpu.identity.query(c.query), c.answer) << "query " << c.query;
    // Executing an SSE instruction on a processor without SSE would fault, so the feature bit has
    // to be tested first.
    EXPECT_EQ(cpu.processor.sseCalls, 0) << "no SSE instruction without the SSE bit";
}

TEST(CpuIdentityTest, SseQueries)
{
    // Query 28 reports the SSE bit alone, while query 29 also needs the instruction to run: in the
    // second row the bit is set but SSE is not allowed, giving 1 and 0. Query 22 accepts either
    // SSE or AMD's MMX extensions, so the third row answers 1 without SSE.
    struct Case {
        uint32_t features;
        uint32_t extended;
        bool allowed;
        uintptr_t sseOrAmdMmx, amdMmx, sse, usable;
    } cases[] = {
        { kSse, 0, true, 1, 0, 1, 1 },
        { kSse, 0, false, 1, 0, 1, 0 },
        { 0, kAmdMmx | k3DNowExtensions, true, 1, 1, 0, 0 },
    };
    for (const Case& c : cases) {
        Identified cpu;
        cpu.processor.sseAllowed = c.allowed;
        cpu.processor.describe("AuthenticAMD", 6, 2, c.features, 0x80000001, c.extended);
        EXPECT_EQ(cpu.identity.query(22), c.sseOrAmdMmx);
        EXPECT_EQ(cpu.identity.query(27), c.amdMmx);
        EXPECT_EQ(cpu.identity.query(28), c.sse);
        EXPECT_EQ(cpu.identity.query(29), c.usable);
        EXPECT_EQ(cpu.identity.query(25), (c.extended & k3DNowExtensions) ? 1u : 0u);
    }
}

// Queries 30-57 read AMD's cache and TLB leaves; some only on type 6.
TEST(CpuIdentityTest, AmdCacheAndTlbFields)
{
    // No two bytes are equal, so a wrong answer shows which register and byte it was taken from.
    const kit::CpuidRegisters level1 = { 0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF01 };
    // The third register splits into 16, 4, 4 and 8 bits: 0x0200C842 gives 0x0200, 0xC, 0x8 and
    // 0x42. The first two split into 4, 12, 4 and 12 bits each, so 0x2345A6B7 gives 0x2, 0x345,
    // 0xA and 0x6B7.
    const kit::CpuidRegisters level2 = { 0x2345A6B7, 0x3456B7C8, 0x0200C842, 0 };
    struct Case {
        const char* vendor;
        uint32_t family;
        bool allFields;
        bool typeSixFields;
    } cases[] = {
        { "AuthenticAMD", 6, true, true },
        { "AuthenticAMD", 5, true, false },
        { "GenuineIntel", 6, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " family " << c.family);
        Identified cpu;
        cpu.processor.describe(c.vendor, c.family, 2, 0, 0x80000006);
        cpu.processor.leaves[0x80000005] = level1;
        cpu.processor.leaves[0x80000006] = level2;
        // Checks consecutive queries from first on. Where the fields do not apply the answer must
        // be 0 although the fake's leaves are filled, so vendor and type decide, not the leaf
        // contents.
        auto expect = [&](int first, bool present, std::initializer_list<uintptr_t> values) {
            int query = first;
            for (uintptr_t value : values) {
                EXPECT_EQ(cpu.identity.query(query), present ? value : 0) << "query " << query;
                ++query;
            }
        };
        expect(30, c.allFields, { 0x55, 0x66, 0x77, 0x88 });
        expect(34, c.typeSixFields, { 0x11, 0x22, 0x33, 0x44 });
        expect(38, c.allFields, { 0x99, 0xAA, 0xBB, 0xCC });
        expect(42, c.allFields, { 0xDD, 0xEE, 0xFF, 0x01 });
        expect(46, c.allFields, { 0x0200, 0xC, 0x8, 0x42 });
        expect(50, c.typeSixFields, { 0x2, 0x345, 0xA, 0x6B7 });
        expect(54, c.typeSixFields, { 0x3, 0x456, 0xB, 0x7C8 });
    }
}

TEST(CpuIdentityTest, BrandTextFromTheExtendedLeaves)
{
    Identified cpu;
    cpu.processor.describe("AuthenticAMD", 6, 2, 0, 0x80000004);
    // Three leaves of 16 bytes carry 48 bytes. The text has 47 characters, so the last byte of the
    // third leaf is its terminator.
    const char brand[49] = "Kit Test Processor 3000+ with a long brand text";
    for (uint32_t i = 0; i < 3; ++i) {
        kit::CpuidRegisters leaf;
        std::memcpy(&leaf, brand + 16 * i, 16);
        cpu.processor.leaves[0x80000002 + i] = leaf;
    }
    EXPECT_STREQ(reinterpret_cast<const char*>(cpu.identity.query(3)), brand);
}

TEST(CpuIdentityTest, ProbeRunsOnceUnlessNoExtendedLeavesWereReported)
{
    struct Case {
        bool hasCpuid;
        uint32_t highestExtended;
        int leafZeroReads;
        uintptr_t vendorCode;
    } cases[] = {
        { true, 0x80000001, 1, 2 }, { true, 0x80000000, 1, 2 },
        { true, 0, 2, 2 }, // counts as not yet probed: runs again
        { false, 0, 1, 0 }, // no CPUID: every query answers 0, the probe is not repeated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.highestExtended);
        Identified cpu;
        cpu.processor.hasCpuid = c.hasCpuid;
        cpu.processor.describe("GenuineIntel", 6, 8, kSse, c.highestExtended);
        EXPECT_EQ(cpu.identity.query(0), c.vendorCode);
        EXPECT_EQ(cpu.identity.query(28), c.hasCpuid ? 1u : 0u);
        // Two queries have been made by now, so 2 means that each of them ran the probe and 1 that
        // the second used the kept result.
        EXPECT_EQ(cpu.processor.leafZeroReads, c.leafZeroReads);
        if (!c.hasCpuid) {
            for (int query : { 1, 2, 3, 4, 58 })
                EXPECT_EQ(cpu.identity.query(query), 0u) << "query " << query;
        }
    }
}

// Rates are held between 100 and 12000 MHz, so 50 answers 100 and 15000 answers 12000. The second
// query comes after the fake's rate moved to 3000, which lies outside the 0.2 percent tolerance of
// each row (2400 allows 4.8 either way), so a new measurement would be noticed.
TEST(CpuIdentityTest, ClockRateIsMeasuredOnceAndClamped)
{
    struct Case {
        double megahertz;
        uint32_t answer;
    } cases[] = { { 50, 100 }, { 2400, 2400 }, { 11999, 11999 }, { 15000, 12000 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.megahertz);
        Identified cpu;
        cpu.processor.describe("GenuineIntel", 6, 8);
        cpu.counter.step = 1;
        cpu.processor.counter = &cpu.counter;
        cpu.processor.megahertz = c.megahertz;
        EXPECT_NEAR(static_cast<double>(cpu.identity.query(58)), c.answer, c.answer * 0.002);
        cpu.processor.megahertz = 3000;
        EXPECT_NEAR(static_cast<double>(cpu.identity.query(58)), c.answer, c.answer * 0.002) << "kept";
    }

    Identified noCounter;
    // With zero ticks per second no elapsed time can be worked out, and the result falls back to
    // the lower limit.
    noCounter.counter.ticksPerSecond = 0;
    EXPECT_EQ(noCounter.identity.measureCpuClock(), 100u);
}

TEST(CpuIdentityTest, MachineWeRunOn)
{
    // The scheduling values are read before the first query, so that the comparison at the end
    // also covers the clock measurement.
    int policy = sched_getscheduler(0);
    errno = 0;
    int niceness = getpriority(PRIO_PROCESS, 0);
    EXPECT_EQ(identifyCpu(4), 1u);
#if defined(__x86_64__)
    // CPUID leaf 0 delivers the vendor name as twelve characters in three registers.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(identifyCpu(2))).size(), 12u);
    EXPECT_EQ(identifyCpu(28), 1u) << "every x86-64 processor has SSE";
    EXPECT_EQ(identifyCpu(29), 1u);
    uintptr_t megahertz = identifyCpu(58);
    EXPECT_GE(megahertz, 100u);
    EXPECT_LE(megahertz, 12000u);
#endif
    EXPECT_EQ(sched_getscheduler(0), policy) << "measuring never changes the scheduling";
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceness);
}

} // namespace
