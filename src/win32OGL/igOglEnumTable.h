// The GL enumeration table: one array from the kit's render-state, texture
// format, filter, wrap and texture-function enumerations to OpenGL's values,
// indexed by a section's first index plus the kit value. The texture code and
// the context extensions translate through it as well.
//
// Entry kLightCount is the one that changes: the number of OpenGL lights in
// use, set when a context is set up. Main thread only.
#pragma once

#include <cstdint>

namespace ogl {

// First index and length of each section.
struct EnumSection {
    int first;
    int count;
};

inline constexpr EnumSection kOffsetKinds = { 0, 3 };
inline constexpr int kLightCount = 3;
inline constexpr EnumSection kAlphaFunctions = { 4, 8 };
inline constexpr EnumSection kShadingModes = { 12, 2 };
inline constexpr EnumSection kCullFaceModes = { 14, 2 };
inline constexpr EnumSection kDepthFunctions = { 16, 8 };
inline constexpr EnumSection kRenderModes = { 24, 3 };
inline constexpr EnumSection kRenderSides = { 27, 3 };
inline constexpr EnumSection kFogModes = { 30, 3 };
inline constexpr EnumSection kBlendFunctions = { 33, 11 };
inline constexpr EnumSection kStencilFunctions = { 44, 8 };
inline constexpr EnumSection kStencilOperations = { 52, 8 };
inline constexpr EnumSection kUploadFormats = { 61, 17 };
inline constexpr EnumSection kIndexUploadFormats = { 78, 3 }; // kit values from 65536
inline constexpr EnumSection kInternalFormats = { 81, 17 };
inline constexpr EnumSection kIndexInternalFormats = { 98, 3 }; // kit values from 65536
inline constexpr EnumSection kTextureFunctions = { 101, 3 };
inline constexpr EnumSection kTextureWraps = { 107, 4 };
inline constexpr EnumSection kTextureFilters = { 111, 6 };
inline constexpr int kEnumTableSize = 117;

// Lights in use before a context is set up, and the most ever used.
inline constexpr int32_t kMostLights = 64;

// True with the OpenGL value of a kit value that lies in the section; false,
// with out untouched, for a value the section does not have.
bool translate(EnumSection section, int kitValue, uint32_t* out);

} // namespace ogl

// The table itself; only entry ogl::kLightCount is ever written.
extern int32_t igOglEnumTable[ogl::kEnumTableSize];
// Identity matrix used when texture state is applied again.
extern const float igOglIdentityMatrix[16];
