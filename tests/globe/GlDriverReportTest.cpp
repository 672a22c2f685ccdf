/*
 * Checks how the driver's version and extension strings, its limits and the user's anisotropy
 * fraction become a logged report and a set of feature answers. Each table row feeds a recording
 * GL table, reportGlDriver() reads it, and the test compares the captured notice lines and then
 * asks hasGlFeature(). The report leaves its findings in process-wide state that the later
 * questions use, so it must run first and each test must reset that state at its end.
 */
#include "globe/GlDriverReport.h"

#include "LogCapture.h"
#include "support/gl/RecordingGlApi.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

struct DriverCase {
    const char* name;
    // Null stands for a driver that returns no string.
    const char* version;
    const char* extensions;
    double maxAnisotropy;
    // The user's share of the card's maximum, from 0 for none to 1 for all of it.
    float fraction;
    // The line as logged, padding included: the blended value first, then the maximum.
    const char* anisotropyLine;
    // Expected answers. The two-pass and occlusion flags follow the NV extensions, and the others
    // depend on the version as well.
    bool twoPass, lodBias, anisotropic, occlusion;
};

constexpr const char* kAnisotropic = "GL_ARB_multitexture GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias";
constexpr const char* kNvidia = "GL_ARB_multitexture GL_NV_register_combiners GL_NV_occlusion_query "
                                "GL_EXT_texture_filter_anisotropic GL_EXT_texture_lod_bias";

// The blended value is 1 + fraction x (maximum - 1), so half of 8 gives 1 + 0.5 x 7 = 4.5. The LOD
// bias counts as present if the extension is named, as in the 1.1 row, or if the version is high
// enough, as in the 2.1 row that names only multitexture.
const DriverCase kDrivers[] = {
    // A 1.1 driver never filters anisotropically, whatever it names.
    { "OneOne", "1.1.0", kAnisotropic, 16, 1.0f, " -          Max anisotropy: 16.000000, 16.000000 max", false, true,
        false, false },
    // The version is parsed: a 4.5 driver has what 1.2 had.
    { "FourFive", "4.5 (Compatibility Profile) Mesa 22.3.6", kAnisotropic, 16, 1.0f,
        " -          Max anisotropy: 16.000000, 16.000000 max", false, true, true, false },
    { "OneTwo", "1.2 Mesa", kAnisotropic, 8, 0.5f, " -          Max anisotropy: 4.500000, 8.000000 max", false, true,
        true, false },
    // The user asked for none: "NO", and the blended value is 1.
    { "FractionZero", "1.4", kAnisotropic, 8, 0.0f, " -          Max anisotropy: 1.000000, 8.000000 max", false, true,
        false, false },
    // The extension named but no anisotropy above 1.
    { "MaximumOne", "2.1", kAnisotropic, 1, 1.0f, " -          Max anisotropy: 1.000000, 1.000000 max", false, true,
        false, false },
    // Without the extension the maximum is never asked for.
    { "NoExtension", "2.1", "GL_ARB_multitexture", 16, 1.0f, " -          Max anisotropy: -1.000000, -1.000000 max",
        false, true, false, false },
    { "Combiners", "1.3", kNvidia, 4, 1.0f, " -          Max anisotropy: 4.000000, 4.000000 max", true, true, true,
        true },
    // No strings at all: nothing qualifies.
    { "NullStrings", nullptr, nullptr, 16, 1.0f, " -          Max anisotropy: -1.000000, -1.000000 max", false, false,
        false, false },
};

// GoogleTest finds this by argument-dependent lookup and prints the name in place of the struct's
// raw bytes.
void PrintTo(const DriverCase& driver, std::ostream* out)
{
    *out << driver.name;
}

class GlDriverReportTest : public ::testing::TestWithParam<DriverCase> {
protected:
    // The next driver must not see the limits and the fraction kept from this one.
    void TearDown() override { resetGlDriverInfo(); }
};

TEST_P(GlDriverReportTest, ReportsLimitsAndFeaturesFromTheStrings)
{
    const DriverCase& driver = GetParam();
    RecordingGlApi gl;
    gl.setString(GL_VENDOR, "Vendor");
    gl.setString(GL_RENDERER, "Renderer");
    gl.setString(GL_VERSION, driver.version);
    gl.setString(GL_EXTENSIONS, driver.extensions);
    // These values are set for every driver, even one that names no extension. A report that asked
    // without checking the strings first would therefore print them where -1, 1 or 0 is expected.
    gl.setValue(0x84FF, { driver.maxAnisotropy });
    gl.setValue(0x84E2, { 4 });
    gl.setValue(0x854D, { 2 });
    gl.setValue(0x84FD, { 4.0 });

    // Has to exist before the report runs, because it collects the lines as they are logged.
    NoticeCapture notices;
    reportGlDriver(gl.api(), driver.fraction);
    const std::vector<std::string> lines = notices.lines();
    auto yesNo = [](bool on) { return std::string(on ? "YES" : "NO"); };
    const std::string version = driver.version ? driver.version : "(null)";
    const std::string extensions = driver.extensions ? driver.extensions : "(null)";
    // Every extension string in the table names GL_ARB_multitexture, so a non-null string is
    // enough to tell.
    const bool multitexture = driver.extensions != nullptr;
    const std::vector<std::string> expected = {
        "Opengl driver:",
        " -     Vendor string: Vendor",
        " -    Version string: " + version,
        " -   Renderer string: Renderer",
        " - Extensions string: " + extensions,
        "Extensions Support:",
        driver.anisotropyLine,
        std::string(" -       Max texture units: ") + (multitexture ? "4" : "1"),
        std::string(" -  Max register combiners: ") + (driver.twoPass ? "2" : "0"),
        " - Clipmap two pass Pelorn: " + yesNo(driver.twoPass),
        " - Clipmap one pass Pelorn: NO",
        " -   Anisotropic filtering: " + yesNo(driver.anisotropic),
        " -       Occlusion culling: " + yesNo(driver.occlusion),
    };
    // Compares the whole list, so a missing, extra or reordered line fails too.
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(hasGlFeature(kGlFeatureLodBias, driver.fraction), driver.lodBias);
    // The fraction given to the report stays for the one-argument question
    // until the user changes it.
    EXPECT_EQ(hasGlFeature(kGlFeatureAnisotropic), driver.anisotropic);
    // A fraction of 0 turns the filter off whatever the card can do, so this holds for every row.
    setGlAnisotropyFraction(0.0f);
    EXPECT_FALSE(hasGlFeature(kGlFeatureAnisotropic));
    EXPECT_FALSE(hasGlFeature(kGlFeatureClipMapOnePass, driver.fraction));
    // A number that belongs to no feature is answered with false.
    EXPECT_FALSE(hasGlFeature(57, driver.fraction));
}

INSTANTIATE_TEST_SUITE_P(Drivers, GlDriverReportTest, ::testing::ValuesIn(kDrivers),
    [](const ::testing::TestParamInfo<DriverCase>& info) { return std::string(info.param.name); });

TEST(GlDriverAnisotropy, BlendsBetweenNoneAndTheCardsMaximum)
{
    struct Case {
        float fraction;
        float expected;
    };
    RecordingGlApi gl;
    gl.setString(GL_VERSION, "2.1");
    gl.setString(GL_EXTENSIONS, kAnisotropic);
    gl.setValue(0x84FF, { 8 });
    // The strings are already set, but nothing has read them yet, so the answer is still no.
    EXPECT_FALSE(hasGlFeature(kGlFeatureAnisotropic, 1.0f)); // before the report
    reportGlDriver(gl.api(), 0.5f);
    // The argument counts here, not the 0.5 given to the report. It is clamped to 0 to 1 first: 3
    // gives the full 8, -1 gives 1, and NaN is treated as 0.
    for (const Case& c : { Case { 0.5f, 4.5f }, Case { 0.0f, 1.0f }, Case { 1.0f, 8.0f }, Case { 3.0f, 8.0f },
             Case { -1.0f, 1.0f }, Case { std::nanf(""), 1.0f } })
        EXPECT_FLOAT_EQ(textureAnisotropy(c.fraction), c.expected) << c.fraction;
    // This test has no fixture whose TearDown would do it.
    resetGlDriverInfo();
}

} // namespace
