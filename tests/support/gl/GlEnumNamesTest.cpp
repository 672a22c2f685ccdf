/*
 * Pins down the text that call records rely on: a known constant prints by name, an unknown one in
 * hex, and small values print differently depending on which function is asked.
 */
#include "support/gl/GlEnumNames.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

namespace {

TEST(GlEnumNamesTest, NamesValuesAndFallsBackToHex)
{
    struct Case {
        GLenum value;
        const char* text;
    };
    const Case cases[] = {
        { GL_DEPTH_TEST, "GL_DEPTH_TEST" }, { GL_TEXTURE_2D, "GL_TEXTURE_2D" }, { GL_INVALID_ENUM, "GL_INVALID_ENUM" },
        { GL_TEXTURE_COMPONENTS, "GL_TEXTURE_COMPONENTS" }, // shares its value with GL_TEXTURE_INTERNAL_FORMAT
        { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, "GL_COMPRESSED_RGBA_S3TC_DXT5_EXT" },
        { GL_MAX_TEXTURE_UNITS_ARB, "GL_MAX_TEXTURE_UNITS_ARB" }, { GL_BGRA, "GL_BGRA" },
        { GL_TEXTURE_MAX_ANISOTROPY_EXT, "GL_TEXTURE_MAX_ANISOTROPY_EXT" }, { 0x9999, "0x9999" },
        { GL_TRIANGLES, "0x0004" }, // small values mean different things by parameter
    };
    for (const Case& c : cases)
        EXPECT_EQ(glEnumText(c.value), c.text);
    // The raw lookup answers null where glEnumText falls back to hex.
    EXPECT_EQ(glEnumName(0x9999), nullptr);
}

TEST(GlEnumNamesTest, PrintsPrimitiveModesAndMasks)
{
    EXPECT_EQ(glPrimitiveText(GL_POINTS), "GL_POINTS");
    EXPECT_EQ(glPrimitiveText(GL_POLYGON), "GL_POLYGON");
    // GL_POLYGON is the last primitive mode, 9, so 42 prints as a plain decimal number.
    EXPECT_EQ(glPrimitiveText(42), "42");
    EXPECT_EQ(glMaskText(0), "0");
    EXPECT_EQ(glMaskText(GL_STENCIL_BUFFER_BIT), "GL_STENCIL_BUFFER_BIT");
    // Known bits come out in ascending order, 0x400 before 0x4000, and the unknown rest follows in
    // hex.
    EXPECT_EQ(glMaskText(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | 0x80000000u),
        "GL_STENCIL_BUFFER_BIT|GL_COLOR_BUFFER_BIT|0x80000000");
}

} // namespace
