/*
 * Checks how GL and GLX entry points get into a GlApi table: which names are asked for, which
 * pointers are accepted and what stays null. The extension and swap control tests need no library:
 * they pass a recording lookup that answers every name not listed as missing, which leaves the
 * decision to the version and extension strings. The GlLoader tests open real shared libraries and
 * compare the filled table with dlsym. Each test builds its own table, so no state passes between
 * them.
 */
#include "platform/gl/GlLoader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Stands for Mesa's glXGetProcAddressARB, which answers an address for any
// name at all; records what was asked.
struct AnswerEverything {
    // Keeps order and repeats, so comparing it with a list proves that nothing else was asked,
    // nothing twice and nothing out of order.
    std::vector<std::string> asked;
    std::set<std::string> missing; // names to answer null for

    // The returned function holds this object's address, so the object must stay in place and
    // outlive the lookup.
    GlProcLookup lookup()
    {
        return [this](const char* name) -> void* {
            asked.emplace_back(name);
            return missing.count(name) ? nullptr : reinterpret_cast<void*>(&noEntry);
        };
    }

    // Serves only as a non-null address. The tests compare pointers made from it and do not call
    // them, since its signature is not that of the real entries.
    static void noEntry() { }
};

TEST(GlExtensionLoadTest, AcceptsPointersOnlyForFeaturesTheStringsAnnounce)
{
    AnswerEverything driver;
    GlApi api;
    loadGlExtensionEntryPoints(api, GlCapabilities::fromStrings("1.2 Mesa", "GL_EXT_blend_minmax"), driver.lookup());

    EXPECT_EQ(driver.asked, std::vector<std::string> { "glBlendEquationEXT" });
    EXPECT_NE(api.BlendEquationEXT, nullptr);
    EXPECT_EQ(api.ActiveTextureARB, nullptr);
    EXPECT_EQ(api.ClientActiveTextureARB, nullptr);
    EXPECT_EQ(api.CompressedTexImage2DARB, nullptr);
    EXPECT_EQ(api.ColorTableEXT, nullptr);
    EXPECT_EQ(api.PointParameterfARB, nullptr);
    EXPECT_TRUE(api.capabilities.has(GlFeature::BlendEquation));
}

TEST(GlExtensionLoadTest, AsksForTheSuffixOfTheProvidingExtensionOrTheCoreName)
{
    struct Case {
        const char* version;
        const char* extensions;
        std::vector<std::string> asked;
    };
    // The expected lists follow one fixed feature order, not that of the extension string: the
    // last case names paletted texture first, yet the compression entry is asked for first.
    const Case cases[] = {
        { "1.1", "GL_ARB_multitexture",
            { "glActiveTextureARB", "glClientActiveTextureARB", "glMultiTexCoord2fARB", "glMultiTexCoord2fvARB" } },
        { "1.3", "", // multitexture and compression core, without their extensions
            { "glActiveTexture", "glClientActiveTexture", "glMultiTexCoord2f", "glMultiTexCoord2fv",
                "glCompressedTexImage2D" } },
        { "1.1", "GL_EXT_point_parameters", { "glPointParameterfEXT", "glPointParameterfvEXT" } },
        { "1.4", "", // core point parameters and blend equation as well
            { "glActiveTexture", "glClientActiveTexture", "glMultiTexCoord2f", "glMultiTexCoord2fv",
                "glCompressedTexImage2D", "glBlendEquation", "glPointParameterf", "glPointParameterfv" } },
        { "1.1", "GL_EXT_paletted_texture GL_ARB_texture_compression",
            { "glCompressedTexImage2DARB", "glColorTableEXT" } },
    };
    for (const Case& c : cases) {
        AnswerEverything driver;
        GlApi api;
        loadGlExtensionEntryPoints(api, GlCapabilities::fromStrings(c.version, c.extensions), driver.lookup());
        EXPECT_EQ(driver.asked, c.asked) << c.version << " / " << c.extensions;
    }
}

TEST(GlExtensionLoadTest, FeatureWithAnUnresolvedEntryIsDroppedWhole)
{
    AnswerEverything driver;
    // One of multitexture's four names fails. The other three resolve, but a half-filled feature
    // must not look usable, so all four pointers end null. Blend equation shares none of these
    // names and stays.
    driver.missing = { "glMultiTexCoord2fvARB" };
    GlApi api;
    loadGlExtensionEntryPoints(
        api, GlCapabilities::fromStrings("1.1", "GL_ARB_multitexture GL_EXT_blend_minmax"), driver.lookup());

    EXPECT_FALSE(api.capabilities.has(GlFeature::Multitexture));
    EXPECT_EQ(api.ActiveTextureARB, nullptr); // resolved, but its feature is gone
    EXPECT_EQ(api.ClientActiveTextureARB, nullptr);
    EXPECT_EQ(api.MultiTexCoord2fARB, nullptr);
    EXPECT_EQ(api.MultiTexCoord2fvARB, nullptr);
    EXPECT_TRUE(api.capabilities.has(GlFeature::BlendEquation));
    EXPECT_NE(api.BlendEquationEXT, nullptr);
}

TEST(GlExtensionLoadTest, ReloadClearsPointersOfFeaturesNoLongerPresent)
{
    AnswerEverything driver;
    GlApi api;
    loadGlExtensionEntryPoints(api, GlCapabilities::fromStrings("1.1", "GL_ARB_multitexture"), driver.lookup());
    ASSERT_NE(api.ActiveTextureARB, nullptr);
    // Same table, second load: a loader that only wrote what it found would leave the first pass's
    // multitexture pointers standing.
    loadGlExtensionEntryPoints(api, GlCapabilities::fromStrings("1.1", ""), driver.lookup());
    EXPECT_EQ(api.ActiveTextureARB, nullptr);
    EXPECT_FALSE(api.capabilities.has(GlFeature::Multitexture));
}

TEST(GlxSwapControlLoadTest, FillsOnlyTheChosenEntry)
{
    struct Case {
        const char* glx;
        std::set<std::string> missing;
        GlxSwapControl expected;
        std::vector<std::string> asked;
    };
    // EXT wins over MESA even when listed second. In the third case SGI is announced but its name
    // does not resolve, so one question ends in Absent; in the last nothing relevant is announced
    // and nothing is asked.
    const Case cases[] = {
        { "GLX_MESA_swap_control GLX_EXT_swap_control", {}, GlxSwapControl::Ext, { "glXSwapIntervalEXT" } },
        { "GLX_MESA_swap_control", {}, GlxSwapControl::Mesa, { "glXSwapIntervalMESA" } },
        { "GLX_SGI_swap_control", { "glXSwapIntervalSGI" }, GlxSwapControl::Absent, { "glXSwapIntervalSGI" } },
        { "GLX_ARB_create_context", {}, GlxSwapControl::Absent, {} },
    };
    for (const Case& c : cases) {
        AnswerEverything driver;
        driver.missing = c.missing;
        GlApi api;
        // Starts non-null so that a load which sets the chosen pointer without clearing the others
        // fails the last check below.
        api.SwapIntervalSGI = reinterpret_cast<GlxSwapIntervalSGIProc>(&AnswerEverything::noEntry); // stale
        loadGlxSwapControl(api, c.glx, driver.lookup());
        SCOPED_TRACE(c.glx);
        EXPECT_EQ(api.swapControl, c.expected);
        EXPECT_EQ(driver.asked, c.asked);
        EXPECT_EQ(api.SwapIntervalEXT != nullptr, c.expected == GlxSwapControl::Ext);
        EXPECT_EQ(api.SwapIntervalMESA != nullptr, c.expected == GlxSwapControl::Mesa);
        EXPECT_EQ(api.SwapIntervalSGI != nullptr, c.expected == GlxSwapControl::Sgi);
    }
}

TEST(GlLoaderTest, MissingLibraryIsReported)
{
    GlLoader loader;
    EXPECT_EQ(loader.open("libov3d-no-such-gl.so.1"), kErrFileNotFound);
    EXPECT_FALSE(loader.isOpen());
    GlApi api;
    EXPECT_EQ(loader.loadCore(api), kErrInvalidArgument);
    EXPECT_EQ(loader.procAddress("glEnable"), nullptr);
}

TEST(GlLoaderTest, LibraryWithoutGlEntryPointsIsRefused)
{
    GlLoader loader;
    // libm loads, so this is a different failure from a missing file: the library is there but
    // lacks GL's names, and the loader must not stay open on it.
    EXPECT_EQ(loader.open("libm.so.6"), kErrNotImplemented);
    EXPECT_FALSE(loader.isOpen());
}

// Opens the system's libGL without creating a context or touching a display.
TEST(GlLoaderTest, FillsEveryCoreEntryFromTheSystemLibrary)
{
    // A handle independent of the loader, to look symbols up for comparison. It also tells a
    // machine without libGL, where the test is skipped, from a loader that fails.
    void* probe = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!probe)
        GTEST_SKIP() << "libGL.so.1 is not installed";

    GlLoader loader;
    ASSERT_EQ(loader.open(), kStatusSuccess);
    GlApi api;
    ASSERT_EQ(loader.loadCore(api), kStatusSuccess);
#define OV3D_EXPECT_FILLED(name, kinds) EXPECT_NE(api.name, nullptr) << "gl" #name;
    OV3D_GL_CORE_ENTRY_POINTS(OV3D_EXPECT_FILLED)
#undef OV3D_EXPECT_FILLED
    // Each entry is the library's own symbol of that name, not a neighbour's.
    EXPECT_EQ(reinterpret_cast<void*>(api.Enable), dlsym(probe, "glEnable"));
    EXPECT_EQ(reinterpret_cast<void*>(api.VertexPointer), dlsym(probe, "glVertexPointer"));
    dlclose(probe);

    // The driver answers an address even for names no extension has; the
    // strings alone decide, so nothing is accepted for a driver that
    // announces nothing.
    EXPECT_NE(loader.procAddress("glActiveTextureARB"), nullptr);
    loadGlExtensionEntryPoints(
        api, GlCapabilities::fromStrings("1.1", ""), [&loader](const char* name) { return loader.procAddress(name); });
#define OV3D_EXPECT_EMPTY(name, type, kinds, feature, base) EXPECT_EQ(api.name, nullptr) << "gl" #name;
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_EXPECT_EMPTY)
#undef OV3D_EXPECT_EMPTY
}

} // namespace
