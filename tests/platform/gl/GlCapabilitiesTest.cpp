/*
 * Feeds hand-written version and extension strings to the GL capability code and checks what it
 * concludes from them, without creating a GL context. Version parsing is checked first by itself.
 * Then fromStrings turns a version and an extension list into a GlCapabilities, whose queries must
 * agree with both inputs and with a later drop. The choice of GLX swap control works from its own
 * extension string. Each test builds its own objects, so the tests share no state and can run in
 * any order.
 */
#include "platform/gl/GlCapabilities.h"

#include <gtest/gtest.h>

namespace {

// A version counts only if major, dot and minor are followed by the end of the string, another dot
// or white space, so "1.3beta" gives 0.0 and not 1.3. Both parts are whole numbers: "10.12" is {
// 10, 12 }. A major too large for a 32-bit int must also give 0.0, not a wrapped value.
TEST(GlVersionTest, ParsesMajorAndMinorOfDriverStrings)
{
    struct Case {
        const char* text;
        GlVersion expected;
    };
    const Case cases[] = {
        { "1.1", { 1, 1 } },
        { "1.2.1", { 1, 2 } },
        { "1.4 Mesa 22.3.6", { 1, 4 } },
        { "4.5 (Compatibility Profile) Mesa 22.3.6", { 4, 5 } },
        { "2.1\tvendor", { 2, 1 } },
        { "10.12", { 10, 12 } },
        // Not a desktop GL version: nothing may be taken as core.
        { nullptr, { 0, 0 } },
        { "", { 0, 0 } },
        { "OpenGL ES 3.2 Mesa", { 0, 0 } },
        { "4", { 0, 0 } },
        { "4.", { 0, 0 } },
        { ".5", { 0, 0 } },
        { "1.3beta", { 0, 0 } },
        { "99999999999.1", { 0, 0 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseGlVersion(c.text), c.expected) << (c.text ? c.text : "(null)");
}

TEST(GlCapabilitiesTest, MatchesWholeExtensionNamesOnly)
{
    // GL_EXT_bgra2 stands in the list so that a plain substring search for GL_EXT_bgra would
    // wrongly succeed. The double blank and the tab check the splitting: neither may join two
    // names or leave an empty name that "" could match.
    GlCapabilities caps
        = GlCapabilities::fromStrings("1.1", "GL_EXT_bgra2 GL_ARB_multitexture  GL_EXT_abgr\tGL_EXT_packed_pixels");
    struct Case {
        const char* name;
        bool found;
    };
    const Case cases[] = {
        { "GL_ARB_multitexture", true },
        { "GL_EXT_abgr", true },
        { "GL_EXT_packed_pixels", true }, // last word, no trailing blank
        { "GL_EXT_bgra", false }, // only a prefix of GL_EXT_bgra2
        { "GL_ARB_multi", false },
        { "ARB_multitexture", false },
        { "gl_arb_multitexture", false }, // case matters
        { "GL_ARB_multitexture GL_EXT_abgr", false },
        { "", false },
        { " ", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(caps.hasExtension(c.name), c.found) << '"' << c.name << '"';
}

// An extension or a high enough version makes a feature present. When both do, the extension is
// named as provider, and ARB goes before EXT. A null version leaves only the extensions to decide.
TEST(GlCapabilitiesTest, DecidesFeaturesFromExtensionsAndVersion)
{
    struct Case {
        const char* version;
        const char* extensions;
        GlFeature feature;
        bool present;
        const char* provider; // the extension that provides it, "" for core or absent
    };
    const Case cases[] = {
        { "1.1", "GL_ARB_multitexture", GlFeature::Multitexture, true, "GL_ARB_multitexture" },
        { "1.2", "", GlFeature::Multitexture, false, "" },
        { "1.3", "", GlFeature::Multitexture, true, "" },
        { "1.3", "GL_ARB_multitexture", GlFeature::Multitexture, true, "GL_ARB_multitexture" },
        { nullptr, "GL_ARB_multitexture", GlFeature::Multitexture, true, "GL_ARB_multitexture" },
        { "1.1", "GL_EXT_texture_env_combine", GlFeature::TextureEnvCombine, true, "GL_EXT_texture_env_combine" },
        { "1.1", "GL_EXT_point_parameters", GlFeature::PointParameters, true, "GL_EXT_point_parameters" },
        { "1.1", "GL_ARB_point_parameters GL_EXT_point_parameters", GlFeature::PointParameters, true,
            "GL_ARB_point_parameters" },
        { "1.4", "", GlFeature::PointParameters, true, "" },
        { "1.1", "GL_EXT_blend_subtract", GlFeature::BlendEquation, true, "GL_EXT_blend_subtract" },
        { "1.3", "", GlFeature::BlendEquation, false, "" },
        { "1.2", "", GlFeature::Bgra, true, "" },
        { "1.1", "", GlFeature::PackedPixels, false, "" },
        // Never core, whatever the version.
        { "4.6", "", GlFeature::TextureCompressionS3tc, false, "" },
        { "4.6", "", GlFeature::PalettedTexture, false, "" },
        { "4.6", "", GlFeature::Abgr, false, "" },
        { "4.5", "", GlFeature::TextureFilterAnisotropic, false, "" },
        { "4.6", "", GlFeature::TextureFilterAnisotropic, true, "" },
        { "1.3", "GL_EXT_texture_compression_s3tc", GlFeature::TextureCompressionS3tc, true,
            "GL_EXT_texture_compression_s3tc" },
        // No strings at all (no context): nothing is present.
        { nullptr, nullptr, GlFeature::VertexArray, false, "" },
    };
    for (const Case& c : cases) {
        GlCapabilities caps = GlCapabilities::fromStrings(c.version, c.extensions);
        // Building a std::string from a null pointer is undefined, so null inputs are replaced
        // before joining.
        SCOPED_TRACE(std::string(c.version ? c.version : "(null)") + " / " + (c.extensions ? c.extensions : "(null)")
            + " / " + glFeatureName(c.feature));
        EXPECT_EQ(caps.has(c.feature), c.present);
        // An empty provider means either core or absent; only together with has() above does it
        // tell which.
        EXPECT_EQ(caps.providingExtension(c.feature), c.provider);
    }
}

TEST(GlCapabilitiesTest, DroppedFeatureIsAbsentButItsExtensionStaysListed)
{
    GlCapabilities caps = GlCapabilities::fromStrings("1.1", "GL_EXT_paletted_texture");
    // Without this, the check after the drop could pass on a feature that was never present.
    ASSERT_TRUE(caps.has(GlFeature::PalettedTexture));
    caps.drop(GlFeature::PalettedTexture);
    EXPECT_FALSE(caps.has(GlFeature::PalettedTexture));
    EXPECT_EQ(caps.providingExtension(GlFeature::PalettedTexture), "");
    EXPECT_TRUE(caps.hasExtension("GL_EXT_paletted_texture"));
}

// The names are listed in reverse order of preference, so taking the first match would fail.
// GLX_EXT_swap_control_tear alone must not pass for GLX_EXT_swap_control.
TEST(GlxSwapControlTest, PrefersExtThenMesaThenSgi)
{
    struct Case {
        const char* glx;
        GlxSwapControl expected;
    };
    const Case cases[] = {
        { "GLX_SGI_swap_control GLX_MESA_swap_control GLX_EXT_swap_control", GlxSwapControl::Ext },
        { "GLX_SGI_swap_control GLX_MESA_swap_control", GlxSwapControl::Mesa },
        { "GLX_SGI_swap_control", GlxSwapControl::Sgi },
        { "GLX_EXT_swap_control_tear", GlxSwapControl::Absent },
        { "", GlxSwapControl::Absent },
        { nullptr, GlxSwapControl::Absent },
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseGlxSwapControl(c.glx), c.expected) << (c.glx ? c.glx : "(null)");
}

} // namespace
