/*
 * Collects what the GL driver offers into one process-wide DriverState and answers feature
 * questions from it. reportGlDriver stores the strings, parses them into capabilities, queries the
 * limits those allow and then logs the result, feature answers included. hasGlFeature,
 * textureAnisotropy and glDriverInfo afterwards read the stored values without calling GL. The
 * user's anisotropy fraction is kept beside them and can change on its own.
 */
#include "globe/GlDriverReport.h"

#include "common/base/Log.h"
#include "platform/gl/GlApi.h"
#include "platform/gl/GlCapabilities.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace {

// GL enumerants that <GL/glext.h> may not name on every system.
constexpr GLenum kMaxTextureMaxAnisotropy = 0x84FF; // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
constexpr GLenum kMaxTextureUnits = 0x84E2; // GL_MAX_TEXTURE_UNITS_ARB
constexpr GLenum kMaxGeneralCombiners = 0x854D; // GL_MAX_GENERAL_COMBINERS_NV
constexpr GLenum kMaxTextureLodBias = 0x84FD; // GL_MAX_TEXTURE_LOD_BIAS_EXT

// Anisotropic filtering is used from GL 1.2 on, as the filter it refines
// (LINEAR_MIPMAP_LINEAR with an explicit maximum level) is complete there.
constexpr GlVersion kAnisotropyMinimumVersion { 1, 2 };

struct DriverState {
    GlDriverInfo info;
    GlCapabilities capabilities;
    float anisotropyFraction = 0.0f;
};

DriverState& state()
{
    // Constructed on first use, so glDriverInfo and hasGlFeature find the default values when
    // called before a report.
    static DriverState driver;
    return driver;
}

bool has(const char* extension)
{
    return state().capabilities.hasExtension(extension);
}

bool multitexture()
{
    const GlCapabilities& capabilities = state().capabilities;
    // Multitexture became part of core GL in 1.3, so such a driver counts even if it doesn't list
    // the ARB extension.
    return capabilities.version() >= GlVersion { 1, 3 } || capabilities.hasExtension("GL_ARB_multitexture");
}

const char* answer(uint32_t feature, float fraction)
{
    return hasGlFeature(feature, fraction) ? "YES" : "NO";
}

// The value a getter leaves alone when the driver does not know the name
// stays at its start value.
template <typename T> T query(GlApi& gl, GLenum name, T start)
{
    if constexpr (std::is_same_v<T, float>) {
        // The getter writes through a plain pointer, so the buffer leaves room for a name that
        // returns several values. Only the first is used, and it holds start beforehand.
        GLfloat values[16] = { start };
        if (gl.GetFloatv != nullptr)
            gl.GetFloatv(name, values);
        return values[0];
    } else {
        GLint values[16] = { start };
        if (gl.GetIntegerv != nullptr)
            gl.GetIntegerv(name, values);
        return values[0];
    }
}

const char* text(GlApi& gl, GLenum name)
{
    return gl.GetString != nullptr ? reinterpret_cast<const char*>(gl.GetString(name)) : nullptr;
}

} // namespace

void reportGlDriver(GlApi& gl, float anisotropyFraction)
{
    DriverState& driver = state();
    GlDriverInfo& info = driver.info;
    driver.anisotropyFraction = anisotropyFraction;
    info.vendor = text(gl, GL_VENDOR);
    info.renderer = text(gl, GL_RENDERER);
    info.version = text(gl, GL_VERSION);
    info.extensions = text(gl, GL_EXTENSIONS);
    // has and multitexture read these capabilities, so they must be in place before the limits
    // below are chosen.
    driver.capabilities = GlCapabilities::fromStrings(info.version, info.extensions);
    // A driver without the extension raises an error for its names; the
    // values then stay at what "not there" means.
    info.maxAnisotropy = has("GL_EXT_texture_filter_anisotropic") || has("GL_ARB_texture_filter_anisotropic")
        ? query<float>(gl, kMaxTextureMaxAnisotropy, -1.0f)
        : -1.0f;
    info.maxTextureUnits = multitexture() ? query<GLint>(gl, kMaxTextureUnits, 1) : 1;
    info.maxGeneralCombiners = has("GL_NV_register_combiners") ? query<GLint>(gl, kMaxGeneralCombiners, 0) : 0;
    info.maxLodBias = has("GL_EXT_texture_lod_bias") || driver.capabilities.version() >= GlVersion { 1, 4 }
        ? query<float>(gl, kMaxTextureLodBias, 0.0f)
        : 0.0f;
    // Empties the error queue, so that an error from a refused name isn't taken for that of a
    // later GL call.
    if (gl.GetError != nullptr)
        while (gl.GetError() != GL_NO_ERROR) { }

    const char* null = "(null)";
    logPrintf(gNoticeChannel, u"Opengl driver:\n");
    logPrintf(gNoticeChannel, u" -     Vendor string: %S\n", info.vendor ? info.vendor : null);
    logPrintf(gNoticeChannel, u" -    Version string: %S\n", info.version ? info.version : null);
    logPrintf(gNoticeChannel, u" -   Renderer string: %S\n", info.renderer ? info.renderer : null);
    logPrintf(gNoticeChannel, u" - Extensions string: %S\n", info.extensions ? info.extensions : null);
    logPrintf(gNoticeChannel, u"Extensions Support:\n");
    const double f = anisotropyFraction;
    // Blends as textureAnisotropy does but without its clamp: a fraction of 0.25 and a maximum of
    // 16 log 0.75 + 4 = 4.75.
    logPrintf(gNoticeChannel, u" -          Max anisotropy: %f, %f max\n", info.maxAnisotropy * f + (1.0 - f),
        static_cast<double>(info.maxAnisotropy));
    logPrintf(gNoticeChannel, u" -       Max texture units: %d\n", info.maxTextureUnits);
    logPrintf(gNoticeChannel, u" -  Max register combiners: %d\n", info.maxGeneralCombiners);
    // answer reads the stored state through hasGlFeature, so these lines must follow the queries.
    logPrintf(
        gNoticeChannel, u" - Clipmap two pass Pelorn: %S\n", answer(kGlFeatureClipMapTwoPass, anisotropyFraction));
    logPrintf(
        gNoticeChannel, u" - Clipmap one pass Pelorn: %S\n", answer(kGlFeatureClipMapOnePass, anisotropyFraction));
    logPrintf(gNoticeChannel, u" -   Anisotropic filtering: %S\n", answer(kGlFeatureAnisotropic, anisotropyFraction));
    logPrintf(gNoticeChannel, u" -       Occlusion culling: %S\n", answer(kGlFeatureOcclusion, anisotropyFraction));
}

const GlDriverInfo& glDriverInfo()
{
    return state().info;
}

bool hasGlFeature(uint32_t feature, float anisotropyFraction)
{
    const DriverState& driver = state();
    const GlDriverInfo& info = driver.info;
    switch (feature) {
    case kGlFeatureClipMapTwoPass:
        return info.maxTextureUnits > 1 && info.maxGeneralCombiners > 0 && multitexture()
            && has("GL_NV_register_combiners");
    case kGlFeatureLodBias:
        // maxLodBias is 0 without support, and the test is strict: a limit of exactly 1 also
        // counts as unavailable.
        return info.maxTextureUnits > 1 && info.maxLodBias > 1.0f && multitexture();
    case kGlFeatureAnisotropic:
        // A maximum of 1 is the same as no anisotropy, so the extension alone isn't enough.
        return driver.capabilities.version() >= kAnisotropyMinimumVersion
            && (has("GL_EXT_texture_filter_anisotropic") || has("GL_ARB_texture_filter_anisotropic"))
            && info.maxAnisotropy > 1.0f && anisotropyFraction > 0.0f;
    case kGlFeatureOcclusion:
        return has("GL_NV_occlusion_query");
    // Shares the answer for unknown ids, so an id added without a case of its own reads as
    // unavailable.
    case kGlFeatureClipMapOnePass:
    default:
        return false;
    }
}

bool hasGlFeature(uint32_t feature)
{
    return hasGlFeature(feature, state().anisotropyFraction);
}

void setGlAnisotropyFraction(float anisotropyFraction)
{
    state().anisotropyFraction = anisotropyFraction;
}

float textureAnisotropy(float anisotropyFraction)
{
    // NaN compares false both ways: it becomes no anisotropy.
    const float f = anisotropyFraction > 0.0f ? std::min(anisotropyFraction, 1.0f) : 0.0f;
    // With f = 0 the result is 1 whatever the card reports. The stored maximum of -1 for a driver
    // without the extension gives 1 - 2f, so the result is meaningful only where the anisotropic
    // feature is available.
    return 1.0f - f + f * state().info.maxAnisotropy;
}

void setGlLineWidth(float width)
{
    if (GlApi* gl = currentGlApi(); gl != nullptr && gl->LineWidth != nullptr)
        gl->LineWidth(width);
}

void resetGlDriverInfo()
{
    state() = DriverState {};
}
