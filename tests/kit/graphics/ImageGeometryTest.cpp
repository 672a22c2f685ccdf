/*
 * Checks the operations that reshape an image or paste into one: halving, resizing, extracting and
 * inserting. A table of small images with worked results is run twice per entry, once in place by
 * passing a null source and once into a second image. Other tests cover pasting and refused calls,
 * several of them comparing pixels as well as the result, since a failed call must not leave an
 * image half changed.
 */
#include "ImageFixture.h"

#include <functional>
#include <string>

namespace {

// 5 x 3 RGBA pixels: pixel (x, y) is (10x + y, 100 + x, 3 y, x + y + 1),
// rows bottom first.
Bytes fiveByThree()
{
    Bytes pixels;
    for (uint8_t y = 0; y < 3; ++y) {
        for (uint8_t x = 0; x < 5; ++x)
            pixels.insert(pixels.end(),
                { static_cast<uint8_t>(10 * x + y), static_cast<uint8_t>(100 + x), static_cast<uint8_t>(3 * y),
                    static_cast<uint8_t>(x + y + 1) });
    }
    return pixels;
}

// Bytes counting up from first and wrapping after 255, so a result shows which offsets its bytes
// came from. Read as a 4-wide L8 image, pixel (x, y) of iota(12) is 4y + x.
Bytes iota(size_t count, uint8_t first = 0)
{
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// One reshaping operation with its input and result. The same operation is called with a null
// source for the in-place run, so it has to give the same answer both ways.
struct GeometryCase {
    const char* name;
    int32_t format;
    uint32_t width;
    uint32_t height;
    Bytes pixels;
    std::function<bool(igImage* target, igImage* source)> operation; // source null: in place
    uint32_t expectedWidth;
    uint32_t expectedHeight;
    Bytes expected;
};

// In the averaged 5x3 case the first block has reds 0, 10, 1 and 11, sum 22, giving 5; point
// sampling takes the block's first pixel instead. Both resize results match source index i * from
// / to rounded to nearest: 4 to 3 reads 0, 1, 3 and 2 to 3 reads 0, 1, 1. X4 keeps the first pixel
// of a byte in the low half, so 1 and 3 become 0x31, while the odd last pixel of a row goes in the
// high half, as in 0x50.
const GeometryCase kGeometry[] = {
    // Each output component is the truncated mean of its 2x2 block; the odd
    // last column and row are dropped.
    { "halve 5x3 averaging", RGBA, 5, 3, fiveByThree(),
        [](igImage* t, igImage* s) { return t->halveWithSampling(s, false); }, 2, 1, { 5, 100, 1, 2, 25, 102, 1, 4 } },
    { "halve 5x3 point sampling", RGBA, 5, 3, fiveByThree(),
        [](igImage* t, igImage* s) { return t->halveWithSampling(s, true); }, 2, 1, { 0, 100, 0, 1, 20, 102, 0, 3 } },
    { "halve a 1x1 image", RGB, 1, 1, { 7, 8, 9 }, [](igImage* t, igImage* s) { return t->halve(s); }, 1, 1,
        { 7, 8, 9 } },
    { "halve a single row", L8, 5, 1, { 10, 21, 30, 41, 99 }, [](igImage* t, igImage* s) { return t->halve(s); }, 2, 1,
        { 15, 35 } },
    { "halve a single column", L8, 1, 4, { 10, 21, 30, 41 }, [](igImage* t, igImage* s) { return t->halve(s); }, 1, 2,
        { 15, 35 } },
    // Packed pixels are averaged per component, not per byte: red 31 and 0
    // average to 127 (0x0F after packing), green and blue stay 0.
    { "halve packed RGB565", RGB565, 2, 2, { 0x00, 0xF8, 0x00, 0x00, 0x00, 0xF8, 0x00, 0x00 },
        [](igImage* t, igImage* s) { return t->halve(s); }, 1, 1, { 0x00, 0x78 } },
    // Colour indices are point-sampled (no mean of two indices is a colour).
    { "halve X4", X4, 4, 2, { 0x21, 0x43, 0x65, 0x87 }, [](igImage* t, igImage* s) { return t->halve(s); }, 2, 1,
        { 0x31 } },
    { "resize a row of 4 to 3", L8, 4, 1, { 10, 11, 12, 13 }, [](igImage* t, igImage* s) { return t->resize(3, 1, s); },
        3, 1, { 10, 11, 13 } },
    { "resize 2x2 up to 3x3", RGB565, 2, 2, { 1, 0, 2, 0, 3, 0, 4, 0 },
        [](igImage* t, igImage* s) { return t->resize(3, 3, s); }, 3, 3,
        { 1, 0, 2, 0, 2, 0, 3, 0, 4, 0, 4, 0, 3, 0, 4, 0, 4, 0 } },
    { "extract 2x2 at (1,1)", L8, 4, 3, iota(12),
        [](igImage* t, igImage* s) { return t->extractRegion(s, 1, 1, 2, 2); }, 2, 2, { 5, 6, 9, 10 } },
    // X4 pixels 1..6 in a row of 6; (2,0) width 3 is 3, 4, 5.
    { "extract from X4", X4, 6, 1, { 0x21, 0x43, 0x65 },
        [](igImage* t, igImage* s) { return t->extractRegion(s, 2, 0, 3, 1); }, 3, 1, { 0x43, 0x50 } },
};

using ImageGeometryTest = ImageFixture;

TEST_F(ImageGeometryTest, HalveResizeAndExtractInPlaceAndFromAnotherImage)
{
    for (const GeometryCase& c : kGeometry) {
        for (bool inPlace : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? " in place" : " from another image"));
            // Built anew for each pass, because the in-place run overwrites its source.
            igImage* source = makeImage(c.format, c.width, c.height, c.pixels);
            if (igImage::isClutFormat(c.format))
                source->setClut(makeClut(16));
            igImage* target = inPlace ? source : emptyImage();
            ASSERT_TRUE(c.operation(target, inPlace ? nullptr : source));
            EXPECT_EQ(target->_pfmt, c.format);
            EXPECT_EQ(target->_px, c.expectedWidth);
            EXPECT_EQ(target->_py, c.expectedHeight);
            EXPECT_EQ(pixelsOf(target), c.expected);
            EXPECT_EQ(target->_pClut != nullptr, igImage::isClutFormat(c.format)) << "colour table kept";
            if (!inPlace) {
                EXPECT_EQ(pixelsOf(source), c.pixels) << "the source is left as it was";
            }
        }
    }
}

// Positions are signed and a paste is clipped, so a source partly or wholly outside still returns
// true. At (-1,-1) just the source's top right pixel, 4, lands, on the target's (0,0). In the far
// case y plus the source height passes the 32-bit range, so clipping cannot rely on a plain 32-bit
// sum.
TEST_F(ImageGeometryTest, InsertConvertsAndClipsToTheTarget)
{
    struct Case {
        const char* name;
        int32_t x;
        int32_t y;
        Bytes expected; // the 3x3 L8 target after pasting, rows bottom first
    };
    // A 2x2 L8 source 1, 2 / 3, 4 pasted into a 3x3 target of zeros.
    const Case cases[] = {
        { "inside", 1, 0, { 0, 1, 2, 0, 3, 4, 0, 0, 0 } },
        { "over the top right corner", 2, 2, { 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
        { "over the bottom left corner", -1, -1, { 4, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "wholly outside", 5, 0, { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
        { "far outside", -0x7FFFFFFF, 0x7FFFFFFF, { 0, 0, 0, 0, 0, 0, 0, 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igImage* target = makeImage(L8, 3, 3, Bytes(9, 0));
        igImage* source = makeImage(L8, 2, 2, { 1, 2, 3, 4 });
        EXPECT_TRUE(target->insertImage(source, c.x, c.y));
        EXPECT_EQ(pixelsOf(target), c.expected);
    }

    // The source is converted to the target's format; the target keeps it.
    igImage* target = makeImage(RGBA, 2, 1, Bytes(8, 0));
    igImage* source = makeImage(RGB, 1, 1, { 10, 20, 30 });
    ASSERT_TRUE(target->insertImage(source, 1, 0));
    EXPECT_EQ(target->_pfmt, RGBA);
    EXPECT_EQ(pixelsOf(target), (Bytes { 0, 0, 0, 0, 10, 20, 30, 255 }));
    EXPECT_EQ(source->_pfmt, RGB);

    // Packed targets are unpacked around the paste.
    igImage* indices = makeImage(X4, 3, 1, { 0x21, 0x30 });
    indices->setClut(makeClut(16));
    igImage* one = makeImage(IG_GFX_TEXTURE_FORMAT_X_8, 1, 1, { 9 });
    one->setClut(makeClut(16));
    // Pixel 1 is the high half of the first byte, so replacing index 2 with 9 turns 0x21 into 0x91
    // and its neighbours stay.
    ASSERT_TRUE(indices->insertImage(one, 1, 0));
    EXPECT_EQ(pixelsOf(indices), (Bytes { 0x91, 0x30 }));

    // A source with no conversion to the target's format is refused.
    igImage* gray = makeImage(L8, 1, 1, { 1 });
    EXPECT_FALSE(target->insertImage(gray, 0, 0));
    EXPECT_EQ(pixelsOf(target), (Bytes { 0, 0, 0, 0, 10, 20, 30, 255 }));
}

// Adopted pixels belong to the caller, so the paste moves the target to a block of its own:
// _localImage turns true, the 5 lands at byte 3 of the copy and the lent bytes stay zero.
TEST_F(ImageGeometryTest, InsertIntoBorrowedPixelsTakesAPrivateCopy)
{
    Bytes lent(4, 0);
    igImage* target = emptyImage();
    target->setFormat(L8);
    target->setWidth(2);
    target->setHeight(2);
    ASSERT_TRUE(target->adoptPixels(lent.data(), lent.size()));
    igImage* source = makeImage(L8, 1, 1, { 5 });
    ASSERT_TRUE(target->insertImage(source, 1, 1));
    EXPECT_EQ(pixelsOf(target), (Bytes { 0, 0, 0, 5 }));
    EXPECT_TRUE(target->_localImage);
    EXPECT_EQ(lent, Bytes(4, 0));
}

// Unlike insertImage, extractRegion does not clip: a region that is empty or leaves the 4x3 source
// is refused. In the overflow case x + width wraps to -2, which a plain comparison with the width
// of 4 would let through.
TEST_F(ImageGeometryTest, RegionsOutsideTheSourceAreRefused)
{
    struct Case {
        int32_t x, y, width, height;
    };
    const Case cases[] = {
        { 3, 0, 2, 1 }, // past the right edge
        { 0, 2, 1, 2 }, // past the top
        { -1, 0, 1, 1 }, { 0, 0, 0, 1 }, { 0, 0, 1, -3 },
        { 0x7FFFFFFF, 0, 0x7FFFFFFF, 1 }, // x + width overflows 32 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + "x"
            + std::to_string(c.height));
        igImage* source = makeImage(L8, 4, 3, iota(12));
        igImage* target = makeImage(L8, 1, 1, { 42 });
        EXPECT_FALSE(target->extractRegion(source, c.x, c.y, c.width, c.height));
        EXPECT_EQ(target->_px, 1u);
        EXPECT_EQ(pixelsOf(target), Bytes { 42 });
    }
}

// The refusal depends on the format and not on the size. At 8x8 the halves and the 4x4 region
// would be whole DXT blocks, and RGB_332 counts as packed with an expanded format, yet neither is
// reshaped, even by point sampling, which needs no averaging.
TEST_F(ImageGeometryTest, FormatsWithoutUnpackingAreNeverReshaped)
{
    const int32_t formats[] = { IG_GFX_TEXTURE_FORMAT_RGB_DXT1, IG_GFX_TEXTURE_FORMAT_RGBA_DXT5,
        IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, IG_GFX_TEXTURE_FORMAT_RGB_332_8, IG_GFX_TEXTURE_FORMAT_RGBA_3328_16 };
    for (int32_t format : formats) {
        SCOPED_TRACE("format " + std::to_string(format));
        igImageSizes sizes;
        ASSERT_TRUE(igImage::computeSizes(format, 8, 8, &sizes));
        Bytes pixels = iota(static_cast<size_t>(sizes.imageSize));
        igImage* image = makeImage(format, 8, 8, pixels);
        igImage* other = emptyImage();
        EXPECT_FALSE(image->halve());
        EXPECT_FALSE(image->halveWithSampling(nullptr, true));
        EXPECT_FALSE(other->halve(image));
        EXPECT_FALSE(image->resize(4, 4));
        EXPECT_FALSE(other->extractRegion(image, 0, 0, 4, 4));
        EXPECT_EQ(image->_px, 8u);
        EXPECT_EQ(pixelsOf(image), pixels);
        EXPECT_EQ(other->_pImage, nullptr);
    }
}

TEST_F(ImageGeometryTest, ResizeRefusesEmptyAndOversizedTargets)
{
    igImage* image = makeImage(RGBA, 2, 2, Bytes(16, 1));
    EXPECT_FALSE(image->resize(0, 4));
    EXPECT_FALSE(image->resize(4, -1));
    // Each side is within the 16-bit limit, but 65535 x 65535 x 4 bytes is far past the 2^30 limit
    // on the whole image.
    EXPECT_FALSE(image->resize(65535, 65535));
    EXPECT_EQ(image->_px, 2u);
    EXPECT_EQ(pixelsOf(image), Bytes(16, 1));
}

TEST_F(ImageGeometryTest, PixelsThatDoNotHoldTheirRowsAreNotRead)
{
    // A description changed behind the buffer's back (wider than allocated).
    igImage* image = makeImage(RGBA, 2, 2, Bytes(16, 1));
    // Rows of 64 RGBA pixels need 256 bytes, so two rows would read 512 from a 16-byte block. The
    // operations have to measure the rows against the buffer and not rely on _px.
    image->_px = 64;
    igImage* other = emptyImage();
    EXPECT_FALSE(other->halve(image));
    EXPECT_FALSE(other->resize(1, 1, image));
    EXPECT_FALSE(other->convert(RGB, image));
    EXPECT_FALSE(image->swapOrder());
}

} // namespace
