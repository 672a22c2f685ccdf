// The OpenGL driver report: right after the visual context has made its GL
// context current, reportGlDriver queries a few limits and the driver
// strings once, keeps them for the life of the process and writes the driver
// report to the notice log. hasGlFeature then answers from these values which
// optional rendering features may be used; of them only anisotropic
// filtering changes what is drawn.
//
// Every decision comes from the GL version and extension strings, never from
// an entry point being found (Mesa's loader finds any name). The version is
// parsed, so "4.5 Mesa" qualifies for what needed "1.2" and later.
//
// Main thread, with the GL context current; the values are read-only after
// the report.
#pragma once

#include <cstdint>

struct GlApi;

// Feature ids of hasGlFeature.
enum GlDriverFeature : uint32_t {
    kGlFeatureClipMapTwoPass = 0, // multitexture and register combiners
    kGlFeatureClipMapOnePass = 1, // never available
    kGlFeatureLodBias = 2, // multitexture and a LOD bias above 1
    kGlFeatureAnisotropic = 3, // anisotropic filtering, when the user asked for some
    kGlFeatureOcclusion = 4, // occlusion queries
};

// What the report found. maxAnisotropy is -1 until the report ran.
struct GlDriverInfo {
    float maxAnisotropy = -1.0f;
    int32_t maxTextureUnits = 0;
    int32_t maxGeneralCombiners = 0;
    float maxLodBias = 0.0f;
    const char* vendor = nullptr; // the driver's strings, as glGetString returned them
    const char* renderer = nullptr;
    const char* version = nullptr;
    const char* extensions = nullptr;
};

// Queries the values through gl, keeps them and writes the report lines to
// the notice channel. anisotropyFraction is root.export.options.anisotropyFrac
// as stored.
void reportGlDriver(GlApi& gl, float anisotropyFraction);
// The values of the last report (defaults before it).
const GlDriverInfo& glDriverInfo();
// Whether feature may be used; the anisotropic test also needs the user's
// fraction above 0.
bool hasGlFeature(uint32_t feature, float anisotropyFraction);
// The same with the fraction the report was given, or the one set since.
bool hasGlFeature(uint32_t feature);
// Main thread: root.export.options.anisotropyFrac changed.
void setGlAnisotropyFraction(float anisotropyFraction);
// The anisotropy a texture gets: 1 - f + f x maxAnisotropy, f clamped to
// [0, 1]: a blend between none and the card's maximum.
float textureAnisotropy(float anisotropyFraction);
// glLineWidth through the current table.
void setGlLineWidth(float width);
// Forgets the report, for tests.
void resetGlDriverInfo();
