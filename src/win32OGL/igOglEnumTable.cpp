#include "win32OGL/igOglEnumTable.h"

#include <GL/gl.h>
#include <GL/glext.h>

// The colour-index internal formats of GL_EXT_paletted_texture.
#ifndef GL_COLOR_INDEX8_EXT
#define GL_COLOR_INDEX8_EXT 0x80E5
#endif
#ifndef GL_COLOR_INDEX4_EXT
#define GL_COLOR_INDEX4_EXT 0x80E4
#endif

int32_t igOglEnumTable[ogl::kEnumTableSize] = {
    // 0: decal offset kinds
    GL_POLYGON_OFFSET_FILL,
    GL_POLYGON_OFFSET_LINE,
    GL_POLYGON_OFFSET_POINT,
    // 3: lights in use
    ogl::kMostLights,
    // 4: alpha functions
    GL_NEVER,
    GL_LESS,
    GL_EQUAL,
    GL_LEQUAL,
    GL_GREATER,
    GL_NOTEQUAL,
    GL_GEQUAL,
    GL_ALWAYS,
    // 12: shading modes
    GL_FLAT,
    GL_SMOOTH,
    // 14: culled faces
    GL_BACK,
    GL_FRONT,
    // 16: depth functions
    GL_NEVER,
    GL_LESS,
    GL_EQUAL,
    GL_LEQUAL,
    GL_GREATER,
    GL_NOTEQUAL,
    GL_GEQUAL,
    GL_ALWAYS,
    // 24: polygon modes
    GL_FILL,
    GL_LINE,
    GL_POINT,
    // 27: polygon-mode faces
    GL_FRONT,
    GL_BACK,
    GL_FRONT_AND_BACK,
    // 30: fog modes
    GL_LINEAR,
    GL_EXP,
    GL_EXP2,
    // 33: blend functions
    GL_ZERO,
    GL_ONE,
    GL_SRC_COLOR,
    GL_ONE_MINUS_SRC_COLOR,
    GL_SRC_ALPHA,
    GL_ONE_MINUS_SRC_ALPHA,
    GL_DST_COLOR,
    GL_ONE_MINUS_DST_COLOR,
    GL_DST_ALPHA,
    GL_ONE_MINUS_DST_ALPHA,
    GL_SRC_ALPHA_SATURATE,
    // 44: stencil functions
    GL_NEVER,
    GL_LESS,
    GL_EQUAL,
    GL_LEQUAL,
    GL_GREATER,
    GL_NOTEQUAL,
    GL_GEQUAL,
    GL_ALWAYS,
    // 52: stencil operations; OpenGL 1.1 has no wrapping ones, the saturating
    // ones stand in
    GL_KEEP,
    GL_ZERO,
    GL_REPLACE,
    GL_INCR,
    GL_INCR,
    GL_DECR,
    GL_DECR,
    GL_INVERT,
    // 60: unused
    0,
    // 61: upload formats of the texture formats 0-16
    GL_LUMINANCE,
    GL_ALPHA,
    GL_LUMINANCE_ALPHA,
    GL_LUMINANCE_ALPHA,
    GL_RGB,
    GL_RGB,
    GL_RGBA,
    GL_RGBA,
    GL_RGBA,
    GL_RGBA,
    GL_RGB,
    GL_RGBA,
    GL_RGBA,
    GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
    // 78: upload formats of the colour-index formats
    GL_COLOR_INDEX,
    GL_COLOR_INDEX,
    GL_COLOR_INDEX,
    // 81: internal formats of the texture formats 0-16
    GL_LUMINANCE,
    GL_ALPHA,
    GL_LUMINANCE4_ALPHA4,
    GL_LUMINANCE_ALPHA,
    GL_R3_G3_B2,
    GL_RGB,
    GL_RGBA2,
    GL_RGBA,
    GL_RGB5_A1,
    GL_RGBA4,
    GL_RGB5,
    GL_RGBA,
    GL_RGBA,
    GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
    GL_COMPRESSED_RGBA_S3TC_DXT5_EXT,
    // 98: internal formats of the colour-index formats
    GL_COLOR_INDEX8_EXT,
    GL_COLOR_INDEX4_EXT,
    GL_COLOR_INDEX8_EXT,
    // 101: texture functions
    GL_REPLACE,
    GL_MODULATE,
    GL_ADD,
    // 104: unused
    0,
    0,
    0,
    // 107: wrap modes; the region modes wrap like their plain ones
    GL_CLAMP,
    GL_REPEAT,
    GL_CLAMP,
    GL_REPEAT,
    // 111: filters
    GL_NEAREST,
    GL_LINEAR,
    GL_NEAREST_MIPMAP_NEAREST,
    GL_NEAREST_MIPMAP_LINEAR,
    GL_LINEAR_MIPMAP_NEAREST,
    GL_LINEAR_MIPMAP_LINEAR,
};

const float igOglIdentityMatrix[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

namespace ogl {

bool translate(EnumSection section, int kitValue, uint32_t* out)
{
    // The colour-index sections take the kit's values from 65536.
    constexpr int kIndexFormatBase = 65536;
    if (section.first == kIndexUploadFormats.first || section.first == kIndexInternalFormats.first)
        kitValue -= kIndexFormatBase;
    if (kitValue < 0 || kitValue >= section.count)
        return false;
    *out = static_cast<uint32_t>(igOglEnumTable[section.first + kitValue]);
    return true;
}

} // namespace ogl
