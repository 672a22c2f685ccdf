/*
 * Decides which GL features a driver offers and keeps the answer as one bit per feature. The
 * factory parses the version, rewrites the extension string as blank-padded words, then runs the
 * rule table over both. Later queries read the bits, the words and the same table, so the table's
 * order must match the feature enumeration. The swap-control choice reuses the word matching on
 * the GLX string.
 */
#include "platform/gl/GlCapabilities.h"

#include <array>
#include <cassert>

namespace {

// One rule per feature, in GlFeature order. The extensions are tried in the
// order given; the first one present provides the feature (and the suffix of
// its entry points).
struct FeatureRule {
    const char* name;
    // An unused second slot is null, so loops over this array test each name before using it.
    std::array<const char*, 2> extensions;
    GlVersion core; // 0.0: never core
};

// Rows are found by feature number alone. A row left out at the end still compiles, as a
// zero-filled rule with a null name.
constexpr std::array<FeatureRule, static_cast<size_t>(GlFeature::Count)> kRules { {
    { "VertexArray", { "GL_EXT_vertex_array", nullptr }, { 1, 1 } },
    { "Multitexture", { "GL_ARB_multitexture", nullptr }, { 1, 3 } },
    { "TextureEnvCombine", { "GL_ARB_texture_env_combine", "GL_EXT_texture_env_combine" }, { 1, 3 } },
    { "TextureEnvDot3", { "GL_ARB_texture_env_dot3", "GL_EXT_texture_env_dot3" }, { 1, 3 } },
    { "TextureCompression", { "GL_ARB_texture_compression", nullptr }, { 1, 3 } },
    { "TextureCompressionS3tc", { "GL_EXT_texture_compression_s3tc", nullptr }, { 0, 0 } },
    { "PalettedTexture", { "GL_EXT_paletted_texture", nullptr }, { 0, 0 } },
    { "PackedPixels", { "GL_EXT_packed_pixels", nullptr }, { 1, 2 } },
    { "Bgra", { "GL_EXT_bgra", nullptr }, { 1, 2 } },
    { "Abgr", { "GL_EXT_abgr", nullptr }, { 0, 0 } },
    { "SeparateSpecularColor", { "GL_EXT_separate_specular_color", nullptr }, { 1, 2 } },
    { "TextureFilterAnisotropic", { "GL_EXT_texture_filter_anisotropic", "GL_ARB_texture_filter_anisotropic" },
        { 4, 6 } },
    { "PointParameters", { "GL_ARB_point_parameters", "GL_EXT_point_parameters" }, { 1, 4 } },
    { "PointSprite", { "GL_ARB_point_sprite", "GL_NV_point_sprite" }, { 2, 0 } },
    { "BlendEquation", { "GL_EXT_blend_minmax", "GL_EXT_blend_subtract" }, { 1, 4 } },
} };

constexpr GlVersion kNeverCore { 0, 0 };

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Relies on padded having a space on both sides of every word, the first and last included.
bool hasWord(std::string_view padded, std::string_view name)
{
    if (name.empty())
        return false;
    // A name with a blank inside could otherwise match two neighbouring words, such as
    // "GL_EXT_bgra GL_EXT_abgr".
    for (char c : name)
        if (isBlank(c))
            return false;
    std::string needle;
    needle.reserve(name.size() + 2);
    needle += ' ';
    needle += name;
    needle += ' ';
    return padded.find(needle) != std::string_view::npos;
}

// Reads a run of decimal digits; false when there is none or it overflows.
bool readNumber(const char*& p, int& value)
{
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p - '0');
        // Testing after each digit stops v long before it can overflow: 1000000 still passes,
        // 1000001 fails. On failure value keeps its old content.
        if (v > 1000000)
            return false;
        ++p;
    }
    value = static_cast<int>(v);
    return true;
}

} // namespace

GlVersion parseGlVersion(const char* text)
{
    if (!text)
        return {};
    const char* p = text;
    GlVersion version;
    // For "1.2.1" this reads 1 and stops at the dot; the minor is then 2, and the second dot ends
    // the parse.
    if (!readNumber(p, version.major) || *p != '.')
        return {};
    ++p;
    if (!readNumber(p, version.minor))
        return {};
    // What follows the minor number is a release number or a blank and the
    // vendor's text; anything else is not a GL version string.
    if (*p != '\0' && *p != '.' && !isBlank(*p))
        return {};
    return version;
}

const char* glFeatureName(GlFeature feature)
{
    size_t index = static_cast<size_t>(feature);
    return index < kRules.size() ? kRules[index].name : "?";
}

GlCapabilities GlCapabilities::fromStrings(const char* version, const char* extensions)
{
    GlCapabilities caps;
    caps.version_ = parseGlVersion(version);
    // The opening blank lets the first word match. With "GL_A", a tab and "GL_B" as input, the
    // result is " GL_A GL_B ".
    caps.extensions_.push_back(' ');
    if (extensions) {
        // Normalise every run of blanks to one space, so a word test is one
        // search for " name ".
        bool inBlank = true;
        for (const char* p = extensions; *p; ++p) {
            if (isBlank(*p)) {
                if (!inBlank)
                    caps.extensions_ += ' ';
                inBlank = true;
            } else {
                caps.extensions_ += *p;
                inBlank = false;
            }
        }
        // Closes the last word when the string did not end in a blank.
        if (!inBlank)
            caps.extensions_ += ' ';
    }
    for (size_t i = 0; i < kRules.size(); ++i) {
        const FeatureRule& rule = kRules[i];
        // Without the kNeverCore test every version, even an unparsed 0.0, would satisfy a 0.0
        // rule. The comparison takes major first, so 2.0 meets a rule of 1.4.
        bool present = rule.core != kNeverCore && caps.version_ >= rule.core;
        for (const char* name : rule.extensions)
            present = present || (name && caps.hasExtension(name));
        caps.present_.set(i, present);
    }
    return caps;
}

bool GlCapabilities::hasExtension(std::string_view name) const
{
    return hasWord(extensions_, name);
}

std::string_view GlCapabilities::providingExtension(GlFeature feature) const
{
    if (!has(feature))
        return {};
    // Rule order decides when both extensions are present. The view returned points at a string
    // literal in the table, so it outlives this object.
    for (const char* name : kRules[static_cast<size_t>(feature)].extensions)
        if (name && hasExtension(name))
            return name;
    return {};
}

void GlCapabilities::drop(GlFeature feature)
{
    assert(feature < GlFeature::Count);
    // Only the bit is cleared: hasExtension still finds the word, while has and providingExtension
    // now treat the feature as absent.
    present_.reset(static_cast<size_t>(feature));
}

GlxSwapControl chooseGlxSwapControl(const char* glxExtensions)
{
    if (!glxExtensions)
        return GlxSwapControl::Absent;
    // Built only for its word list; the null version parses as 0.0 and the feature bits go unread.
    GlCapabilities words = GlCapabilities::fromStrings(nullptr, glxExtensions);
    if (words.hasExtension("GLX_EXT_swap_control"))
        return GlxSwapControl::Ext;
    if (words.hasExtension("GLX_MESA_swap_control"))
        return GlxSwapControl::Mesa;
    if (words.hasExtension("GLX_SGI_swap_control"))
        return GlxSwapControl::Sgi;
    return GlxSwapControl::Absent;
}
