/*
 * Checks the arithmetic that says how many bytes a pixel transfer or a compressed image occupies,
 * and whether that fits a buffer. Ordinary and refused transfers come from shared case tables; the
 * limits of the pixel store, overflow and block rounding are spelled out here. No GL context is
 * needed.
 */
#include "platform/gl/GlPixelTransfer.h"

#include "support/gl/PixelTransferCases.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(GlPixelTransferTest, CountsTheBytesGlTouches)
{
    for (const PixelTransferCase& c : kPixelTransferCases) {
        SCOPED_TRACE(c.name);
        std::optional<uint64_t> bytes = glPixelTransferBytes(c.format, c.type, c.width, c.height, c.store);
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
        EXPECT_TRUE(glPixelTransferFits(bytes, c.bytes));
        // Together with the check above this pins the boundary: the exact size fits, one byte less
        // does not. Zero has no smaller size to try.
        if (c.bytes > 0) {
            EXPECT_FALSE(glPixelTransferFits(bytes, c.bytes - 1));
        }
    }
}

TEST(GlPixelTransferTest, RefusesWhatGlRefuses)
{
    for (const RefusedTransferCase& c : kRefusedTransferCases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(glPixelTransferBytes(c.format, c.type, c.width, c.height, GlPixelStore {}).has_value());
    }
    // The first three spoil only the last value, the alignment, for which GL takes 1, 2, 4 or 8;
    // the others make one of the remaining values negative.
    const GlPixelStore badStores[]
        = { { 0, 0, 0, 3 }, { 0, 0, 0, 0 }, { 0, 0, 0, 16 }, { -1, 0, 0, 4 }, { 0, -1, 0, 4 }, { 0, 0, -1, 4 } };
    for (const GlPixelStore& store : badStores)
        EXPECT_FALSE(glPixelTransferBytes(GL_RGBA, GL_UNSIGNED_BYTE, 1, 1, store).has_value());
}

TEST(GlPixelTransferTest, HugeLayoutsFitNoBuffer)
{
    // 2^31 rows skipped of 2^31 RGBA float pixels each: past 2^64 bytes.
    const GlPixelStore store { INT_MAX, INT_MAX, INT_MAX, 8 };
    // The count stops at UINT64_MAX instead of wrapping round to a small number that would seem to
    // fit.
    std::optional<uint64_t> bytes = glPixelTransferBytes(GL_RGBA, GL_FLOAT, INT_MAX, INT_MAX, store);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, UINT64_MAX);
    EXPECT_FALSE(glPixelTransferFits(bytes, UINT64_MAX - 1));
    // The widest an image of ours gets still counts exactly: 65,535 RGBA rows.
    EXPECT_EQ(
        glPixelTransferBytes(GL_RGBA, GL_UNSIGNED_BYTE, 65535, 65535, kTightPixelRows), uint64_t { 65535 } * 65535 * 4);
}

TEST(GlPixelTransferTest, CompressedImagesAreWholeBlocks)
{
    struct Case {
        GLenum format;
        GLsizei width, height;
        uint64_t bytes;
    };
    // Sides round up to blocks of 4 by 4 pixels: 5x5 takes 2 by 2 blocks, at 8 bytes each 32. A
    // zero side is a valid, empty image, unlike the negative one refused below.
    const Case cases[] = {
        { GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 8 },
        { GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 5, 5, 4 * 8 },
        { GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 1, 1, 16 },
        { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 256, 8, 64 * 2 * 16 },
        { GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 8, 0 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(glCompressedImageBytes(c.format, c.width, c.height), c.bytes) << c.width << "x" << c.height;
    EXPECT_FALSE(glCompressedImageBytes(GL_RGBA, 4, 4).has_value());
    EXPECT_FALSE(glCompressedImageBytes(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, -4, 4).has_value());
}

} // namespace
