// What a GL driver offers, decided from its GL_VERSION and GL_EXTENSIONS
// strings alone. Whether an extension is present is never inferred from an
// entry-point lookup: Mesa's glXGetProcAddress answers non-null for any name.
//
// Everything here is a pure function of the strings, so it is tested without
// a driver. Extension names are matched as whole blank-separated words and
// case-sensitively: "GL_EXT_bgra" is not found in "GL_EXT_bgra2", and a name
// is found at the very end of the string as well as in the middle.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

struct GlVersion {
    int major = 0;
    int minor = 0;

    friend constexpr bool operator==(GlVersion, GlVersion) = default;
    friend constexpr auto operator<=>(GlVersion, GlVersion) = default;
};

// "1.4 Mesa 22.3.6", "4.5 (Compatibility Profile) Mesa 22.3.6", "1.2.1" ->
// major and minor. Null, empty or malformed text gives 0.0, which no feature
// rule accepts.
GlVersion parseGlVersion(const char* text);

// The driver features the graphics layer asks about. A feature is present
// when one of its extensions is in the extension string, or when the GL
// version has made it core.
enum class GlFeature : uint8_t {
    VertexArray, // GL_EXT_vertex_array; core in 1.1
    Multitexture, // GL_ARB_multitexture; core in 1.3
    TextureEnvCombine, // GL_ARB/EXT_texture_env_combine; core in 1.3
    TextureEnvDot3, // GL_ARB/EXT_texture_env_dot3; core in 1.3
    TextureCompression, // GL_ARB_texture_compression (the upload entry point); core in 1.3
    TextureCompressionS3tc, // GL_EXT_texture_compression_s3tc (the DXT formats); never core
    PalettedTexture, // GL_EXT_paletted_texture; never core
    PackedPixels, // GL_EXT_packed_pixels; core in 1.2
    Bgra, // GL_EXT_bgra; core in 1.2
    Abgr, // GL_EXT_abgr; never core
    SeparateSpecularColor, // GL_EXT_separate_specular_color; core in 1.2
    TextureFilterAnisotropic, // GL_EXT/ARB_texture_filter_anisotropic; core in 4.6
    PointParameters, // GL_ARB/EXT_point_parameters; core in 1.4
    PointSprite, // GL_ARB/NV_point_sprite; core in 2.0
    BlendEquation, // GL_EXT_blend_minmax or GL_EXT_blend_subtract; core in 1.4
    Count
};

// Name of a feature for logs ("Multitexture").
const char* glFeatureName(GlFeature feature);

class GlCapabilities {
public:
    GlCapabilities() = default;

    // Decides every feature from the two driver strings (either may be null).
    static GlCapabilities fromStrings(const char* version, const char* extensions);

    GlVersion version() const { return version_; }

    // True when name is one of the words of the extension string.
    bool hasExtension(std::string_view name) const;

    bool has(GlFeature feature) const { return present_.test(static_cast<size_t>(feature)); }

    // The extension of the string that provides a present feature, or empty
    // when the feature is absent or only the GL version provides it.
    std::string_view providingExtension(GlFeature feature) const;

    // Marks a feature absent, for a driver that names an extension but lacks
    // one of its entry points.
    void drop(GlFeature feature);

private:
    GlVersion version_;
    std::string extensions_; // the driver's words, each preceded and followed by one blank
    std::bitset<static_cast<size_t>(GlFeature::Count)> present_;
};

// The GLX swap-interval extension a driver offers, from the GLX extension
// string (glXQueryExtensionsString); EXT is preferred (per drawable), then
// MESA, then SGI (which cannot set an interval of 0).
enum class GlxSwapControl : uint8_t { Absent, Ext, Mesa, Sgi };

GlxSwapControl chooseGlxSwapControl(const char* glxExtensions);
