// The pure rules of start-up and the main loop: the argument vector, the
// glyph cache's corrected settings, the planet's radius, the frame step, the
// user interface language, the build date, the machine's shortfall and the
// hand-off value's paths.
#include "app/AppIdentity.h"
#include "app/AppMain.h"
#include "app/FrameStep.h"
#include "app/HandOff.h"
#include "app/LengthUnits.h"
#include "app/MachineReport.h"
#include "common/shell/FrameGlobals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks rules that mostly turn plain inputs into a result, each against a table of cases and
// without the application's fixture. Two of them keep state: the length units live in a shared
// table that has to be reset, and the frame clock remembers earlier passes, so its rows depend on
// their order. The hand-off cases are built as raw bytes, because the parser has to cope with
// values cut off at any byte.
struct ArgumentCase {
    const char* name;
    std::vector<const char*> argv;
    std::vector<std::string> expected;
    bool usecwd;
};

class ArgumentVector : public ::testing::TestWithParam<ArgumentCase> { };

TEST_P(ArgumentVector, NamesTheApplicationAndTakesTheFirstUsecwdOnly)
{
    const ArgumentCase& c = GetParam();
    std::vector<std::string> arguments = makeArgumentVector(static_cast<int>(c.argv.size()), c.argv.data());
    // Removes the option from the vector it is given, so it must run before the comparison below.
    // In the case with two, the first is taken and the second stays as an ordinary argument.
    EXPECT_EQ(takeUseCurrentDirectory(arguments), c.usecwd);
    EXPECT_EQ(arguments, c.expected);
}

// The row's name becomes part of the test's name, so it has to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, ArgumentVector,
    ::testing::Values(ArgumentCase { "Nothing", { "/usr/bin/ov3d" }, { "ov3d_pl" }, false },
        ArgumentCase {
            "PathWithASpace", { "ov3d", "/home/u/My Views/x.mwa" }, { "ov3d_pl", "/home/u/My Views/x.mwa" }, false },
        ArgumentCase {
            "UsecwdTwice", { "ov3d", "-usecwd", "a.mwa", "-usecwd" }, { "ov3d_pl", "a.mwa", "-usecwd" }, true },
        ArgumentCase { "UsecwdAfterOptions", { "ov3d", "-logFile", "stderr", "-usecwd" },
            { "ov3d_pl", "-logFile", "stderr" }, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GlyphCacheSettings, PageSizesAreClampedToPowersOfTwo)
{
    struct Row {
        int given, page;
    };
    // Sizes round up to a power of two from 256 to 1024: 257 and 300 give 512, and 100 gives 256.
    // Zero and negative sizes give the largest page, not the smallest.
    for (Row row : { Row { 300, 512 }, Row { 100, 256 }, Row { 2000, 1024 }, Row { -5, 1024 }, Row { 0, 1024 },
             Row { 256, 256 }, Row { 257, 512 }, Row { 1024, 1024 }, Row { 1025, 1024 } }) {
        const GlyphCacheSettings settings = correctGlyphCacheSettings(row.given, row.given, 3, 1, 2, false);
        EXPECT_EQ(settings.pageWidth, row.page) << row.given;
        EXPECT_EQ(settings.pageHeight, row.page) << row.given;
    }
}

TEST(GlyphCacheSettings, CountsGetTheirDefaultsAndCaps)
{
    struct Row {
        int lods, fonts, icons;
        bool japanese;
        int wantLods, wantFonts, wantIcons;
    };
    // Zero or less selects the defaults: 3 levels, 2 icon pages and 1 font page, or 2 font pages
    // for Japanese. Larger counts are cut to 5, 8 and 8, and the last row shows that values in
    // range pass unchanged.
    for (Row row : { Row { 0, 0, 0, false, 3, 1, 2 }, Row { -1, -1, -1, true, 3, 2, 2 },
             Row { 9, 12, 12, false, 5, 8, 8 }, Row { 4, 3, 5, true, 4, 3, 5 } }) {
        const GlyphCacheSettings s = correctGlyphCacheSettings(512, 512, row.lods, row.fonts, row.icons, row.japanese);
        EXPECT_EQ(s.levels, row.wantLods);
        EXPECT_EQ(s.fontPages, row.wantFonts);
        EXPECT_EQ(s.iconPages, row.wantIcons);
    }
}

TEST(LengthUnits, APlanetRadiusRescalesTheRadiusEntries)
{
    // The table outlives a test, so it is reset before the first reading and again at the end.
    resetLengthUnits();
    // Taken before any radius is applied, to show later that units other than the radius keep
    // their factors.
    const double metresPerMile = lengthUnitFactor(LengthUnit::Metre, LengthUnit::Mile);
    ASSERT_TRUE(applyPlanetRadius(3396.2));
    EXPECT_NEAR(planetRadiiPerKilometre(), 1.0 / 3396.2, 1e-15);
    // The factor says how many of the first unit make one of the second: 3396.2 kilometres to one
    // radius. The check with the units swapped below gives the reciprocal.
    EXPECT_NEAR(lengthUnitFactor(LengthUnit::Kilometre, LengthUnit::PlanetRadius), 3396.2, 1e-9);
    EXPECT_FLOAT_EQ(metresToRadii, static_cast<float>(0.001 / 3396.2));
    EXPECT_DOUBLE_EQ(lengthUnitFactor(LengthUnit::Metre, LengthUnit::Mile), metresPerMile);
    // Applying another radius starts from the Earth's table, not the last one.
    ASSERT_TRUE(applyPlanetRadius(6378.137));
    EXPECT_NEAR(lengthUnitFactor(LengthUnit::PlanetRadius, LengthUnit::Kilometre), 1.0 / 6378.137, 1e-15);
    for (double bad : { 0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity() })
        EXPECT_FALSE(applyPlanetRadius(bad));
    // The refused radii leave the last good one in force.
    EXPECT_NEAR(planetRadiiPerKilometre(), 1.0 / 6378.137, 1e-15);
    resetLengthUnits();
}

TEST(FrameStep, MeasuredStepsAreBoundedByTwiceThePreviousAndAFifthOfASecond)
{
    // One call to the clock and the step it must give; interval matters only when fixed is set.
    struct Pass {
        double now;
        bool fixed;
        double interval;
        double step;
    };
    // Start at t = 100; passes in order.
    const Pass passes[] = {
        { 100.05, false, 0, 0.05 }, // the first pass: the time since the loop started
        { 100.06, false, 0, 0.01 }, { 100.07, false, 0, 0.01 },
        { 100.17, false, 0, 0.02 }, // a long pass: twice the previous step
        { 100.18, false, 0, 0.01 }, // the next short one: as measured
        { 105.18, false, 0, 0.02 }, // a stall of 5 s
        { 106.00, true, 0.5, 0.5 }, // the frame grabber: the interval as it is, unclamped
        { 106.50, false, 0, 0.2 }, // measured again from the last measured pass, at most 0.2 s
        { 106.40, false, 0, 0.0 }, // a clock that stepped back gives a still frame
    };
    FrameStepClock clock;
    clock.start(100.0);
    double step = 0.0;
    for (const Pass& pass : passes) {
        // Each result goes back in as the previous step, which sets the next limit. At 100.17 the
        // measured 0.10 is cut to twice 0.01, and at 105.18 the 5 s are cut the same way. At
        // 106.50 twice the previous 0.5 would allow 1.0, so the limit of 0.2 decides.
        step = clock.step(pass.now, step, pass.fixed, pass.interval);
        EXPECT_NEAR(step, pass.step, 1e-9) << "at " << pass.now;
    }
    clock.start(0.0);
    // With a previous step of 0, doubling would allow no movement at all; a first pass is held
    // only by the 0.2 limit, so 3 s become 0.2.
    EXPECT_NEAR(clock.step(3.0, 0.0, false, 0.0), 0.2, 1e-12); // a first pass after a long start-up
}

TEST(Identity, LanguageFromTheSettingElseTheLocale)
{
    struct Row {
        const char16_t* setting;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char16_t* language;
    };
    // A setting of en or jp wins; an empty or unknown one such as fr falls back to the locale.
    // There the first variable that is neither null nor empty decides, so C in the first place
    // gives en although the others are Japanese. The language part must be exactly ja: ja_JP@euro
    // counts, jav_ID does not.
    for (Row row : { Row { u"en", "ja_JP.UTF-8", nullptr, nullptr, u"en" }, Row { u"jp", nullptr, nullptr, "C", u"jp" },
             Row { u"", "ja_JP.UTF-8", "de_DE", "de_DE", u"jp" }, Row { u"", "", "ja", "en_US", u"jp" },
             Row { u"", nullptr, nullptr, "ja_JP@euro", u"jp" }, Row { u"fr", "C", "ja_JP", "ja", u"en" },
             Row { u"", nullptr, nullptr, "jav_ID", u"en" }, Row { u"", nullptr, nullptr, nullptr, u"en" } })
        EXPECT_EQ(uiLanguageFor(row.setting, row.lcAll, row.lcMessages, row.lang), row.language)
            << (row.lang ? row.lang : "-");
    // The compiler's date pads a one-digit day with a blank, and the two blanks become one.
    EXPECT_EQ(formatBuildDate("Oct  1 2003"), u"Oct 1 2003");
    EXPECT_EQ(formatBuildDate("Dec 17 2026"), u"Dec 17 2026");
    EXPECT_EQ(std::u16string(getDisplayTitle()), u"Quorvex PL");
}

TEST(MachineShortfall, TheHighestFailingReasonIsReported)
{
    // Figures that pass every check; each row spoils a copy. Hardware acceleration and sub-texture
    // loading are not set here, so the first row also relies on their defaults being good.
    MachineFigures good;
    good.totalMemoryMb = 16384;
    good.totalVirtualMb = 134217728; // 128 TiB: far beyond 32 bits
    good.availableMemoryMb = 8000;
    good.availableVirtualMb = 134217000;
    good.processorType = 3;
    good.clockMhz = 2400;
    good.maxTextureSize = 8192;
    struct Row {
        const char* name;
        void (*change)(MachineFigures&);
        int reason;
    };
    // Reasons are numbered so that the highest failing one wins: an unknown processor with 1 MB of
    // memory gives 4, not 1, and a machine lacking both graphics features gives 8, not 7. The
    // memory limit itself fails, since 64 is too little and 64.5 is enough.
    const Row rows[] = {
        { "fine", [](MachineFigures&) {}, 0 },
        { "memory 64", [](MachineFigures& f) { f.totalMemoryMb = 64; }, 1 },
        { "memory 64.5", [](MachineFigures& f) { f.totalMemoryMb = 64.5; }, 0 },
        { "address space", [](MachineFigures& f) { f.totalVirtualMb = 60; }, 2 },
        { "little free", [](MachineFigures& f) { f.availableMemoryMb = f.availableVirtualMb = 32; }, 3 },
        { "unknown processor", [](MachineFigures& f) { f.processorType = 0; }, 4 },
        { "unknown processor, small memory", [](MachineFigures& f) { f.processorType = 0, f.totalMemoryMb = 1; }, 4 },
        { "slow", [](MachineFigures& f) { f.clockMhz = 299.9; }, 5 },
        { "small textures", [](MachineFigures& f) { f.maxTextureSize = 256; }, 6 },
        { "no acceleration", [](MachineFigures& f) { f.hardwareAcceleration = false; }, 7 },
        { "neither", [](MachineFigures& f) { f.hardwareAcceleration = f.subTextureLoad = false; }, 8 },
    };
    for (const Row& row : rows) {
        MachineFigures figures = good;
        row.change(figures);
        EXPECT_EQ(machineShortfall(figures), row.reason) << row.name;
    }
}

// Lays text out as UTF-16 bytes, low byte first, so "a" becomes 61 00 in hexadecimal. The extra
// bytes go on the end to make values of odd length.
std::string units(std::u16string_view text, size_t extraBytes = 0, char extra = 0)
{
    std::string bytes;
    for (char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    bytes.append(extraBytes, extra);
    return bytes;
}

TEST(HandOffValue, PathsAreSplitAtTheirTerminatorsAndOnlyWholeOnesCount)
{
    using namespace std::string_view_literals;
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::u16string> paths;
    };
    // The sv suffix keeps the nulls inside the literals; a plain pointer would end at the first
    // one. A path counts only with its terminator, so "/x" is kept and the unfinished "/y"
    // dropped. An odd last byte is ignored, and an empty entry ends the list even when more text
    // follows.
    const Row rows[] = {
        { "no bytes", "", {} },
        { "one byte", std::string(1, 'a'), {} },
        { "the empty list", units(u"\0\0"sv), {} },
        { "three bytes", units(u"a"sv, 1, 0), {} }, // "a" unterminated, an odd byte
        { "a one-character path", units(u"a\0\0"sv), { u"a" } },
        { "odd last byte", units(u"/x\0\0"sv, 1, 'z'), { u"/x" } },
        { "unterminated", units(u"/x\0/y"sv), { u"/x" } },
        { "three paths", units(u"/a b.mwa\0/c.mwa\0/d.kml\0\0"sv), { u"/a b.mwa", u"/c.mwa", u"/d.kml" } },
        { "stops at the list's end", units(u"/a\0\0/b\0\0"sv), { u"/a" } },
    };
    for (const Row& row : rows)
        EXPECT_EQ(parseHandOffValue(row.bytes), row.paths) << row.name;
}

} // namespace
