/*
 * Checks how igImage turns a format and two sides into component counts, row lengths and byte
 * sizes, and which inputs it refuses. The layout table is tried on the static functions first and
 * then on a real image, so a wrong number can be traced to the calculation or to the fields that
 * store it. Later tests go on to pixel addresses and buffer ownership, where _localImage tells an
 * image's own block from a lent one. Images come from the fixture, which releases them in
 * TearDown.
 */
#include "ImageFixture.h"

#include <string>

namespace {

// Expected layout of one format at one size. The sides are mostly odd so that rounding mistakes
// show: five X_4 pixels at half a byte each need 3 bytes per row, so three rows take 9. For the
// DXT formats bytesPerRow covers a row of 4x4 blocks, so 16x8 in DXT1 has 4 blocks of 8 bytes per
// row, 32, and two block rows make 64.
struct LayoutCase {
    int32_t format;
    uint32_t width;
    uint32_t height;
    int32_t components;
    int32_t bytesPerRow;
    int64_t imageSize;
    igChannelBits bits; // intensity, index, red, green, blue, alpha
};

// clang-format off
const LayoutCase kLayouts[] = {
    { IG_GFX_TEXTURE_FORMAT_L_8,          7, 3, 1,  7,  21, { 8, 0, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_A_8,          7, 3, 1,  7,  21, { 0, 0, 0, 0, 0, 8 } },
    { IG_GFX_TEXTURE_FORMAT_LA_44_8,      7, 3, 2,  7,  21, { 4, 0, 0, 0, 0, 4 } },
    { IG_GFX_TEXTURE_FORMAT_LA_88_16,     7, 3, 2, 14,  42, { 8, 0, 0, 0, 0, 8 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_332_8,    7, 3, 3,  7,  21, { 0, 0, 3, 3, 2, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_888_24,   7, 3, 3, 21,  63, { 0, 0, 8, 8, 8, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_2222_8,  7, 3, 4,  7,  21, { 0, 0, 2, 2, 2, 2 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 5, 3, 4, 20,  60, { 0, 0, 8, 8, 8, 8 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, 7, 3, 4, 14,  42, { 0, 0, 5, 5, 5, 1 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, 7, 3, 4, 14,  42, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_565_16,   3, 2, 3,  6,  12, { 0, 0, 5, 6, 5, 0 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_3328_16, 7, 3, 4, 14,  42, { 0, 0, 3, 3, 2, 8 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, 7, 3, 4, 14,  42, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGB_DXT1,     2, 2, 4,  8,   8, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT1,    16, 8, 4, 32, 64, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT3,    8, 4, 4, 32,  32, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_RGBA_DXT5,    8, 8, 4, 32,  64, { 0, 0, 4, 4, 4, 4 } },
    { IG_GFX_TEXTURE_FORMAT_X_8,          7, 3, 1,  7,  21, { 0, 8, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_X_4,          5, 3, 1,  3,   9, { 0, 4, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_X_4,          4, 1, 1,  2,   2, { 0, 4, 0, 0, 0, 0 } },
    { IG_GFX_TEXTURE_FORMAT_XA_88_16,     7, 3, 2, 14,  42, { 0, 8, 0, 0, 0, 8 } },
};
// clang-format on

bool sameBits(const igChannelBits& a, const igChannelBits& b)
{
    return a.intensity == b.intensity && a.index == b.index && a.red == b.red && a.green == b.green && a.blue == b.blue
        && a.alpha == b.alpha;
}

using ImageFormatTest = ImageFixture;

TEST_F(ImageFormatTest, FormatSizesAndChannelBits)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(
            "format " + std::to_string(c.format) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
        igImageSizes sizes;
        ASSERT_TRUE(igImage::computeSizes(c.format, c.width, c.height, &sizes));
        EXPECT_EQ(sizes.components, c.components);
        EXPECT_EQ(sizes.bytesPerRow, c.bytesPerRow);
        EXPECT_EQ(sizes.imageSize, c.imageSize);
        EXPECT_TRUE(sameBits(igImage::computeChannelBits(c.format), c.bits));

        // An image keeps the same numbers, and allocates exactly its size.
        igImage* image = emptyImage();
        image->setFormat(c.format);
        image->setWidth(c.width);
        image->setHeight(c.height);
        ASSERT_NE(image->allocatePixels(), nullptr);
        EXPECT_EQ(image->_imageSize, c.imageSize);
        EXPECT_EQ(image->_bytesPerRow, c.bytesPerRow);
        EXPECT_EQ(image->_pz, static_cast<uint32_t>(c.components));
        EXPECT_EQ(image->_bitsRed, c.bits.red);
        EXPECT_EQ(image->_bitsIdx, c.bits.index);
        EXPECT_EQ(image->_bitsInt, c.bits.intensity);
        EXPECT_EQ(image->_compressed, igImage::isCompressedFormat(c.format));
        EXPECT_TRUE(image->_localImage);
    }
}

TEST_F(ImageFormatTest, UninterpretedAndUnknownFormatsKeepTheirNumbers)
{
    // Starting values in the order imageSize, components, bytesPerRow. The call replaces just the
    // first, with -1 for a size that the format cannot give, and leaves 3 and 9 standing.
    igImageSizes sizes { 5, 3, 9 };
    ASSERT_TRUE(igImage::computeSizes(IG_GFX_TEXTURE_FORMAT_UNINTERPRETED, 4, 4, &sizes));
    EXPECT_EQ(sizes.imageSize, -1);
    EXPECT_EQ(sizes.components, 3);
    EXPECT_EQ(sizes.bytesPerRow, 9);

    igImage* image = emptyImage();
    image->setFormat(IG_GFX_TEXTURE_FORMAT_UNINTERPRETED);
    Bytes raw(37);
    ASSERT_TRUE(image->adoptPixels(raw.data(), raw.size()));
    EXPECT_EQ(image->_imageSize, 37);
    EXPECT_FALSE(image->_localImage);
    EXPECT_TRUE(sameBits(igImage::computeChannelBits(1234), igChannelBits {}));
}

// Two separate limits are probed: 65535 for a side and 2^30 bytes for the whole image. 16384 x
// 16384 x 4 is exactly 2^30 and passes, while one more row adds 65536 bytes and fails. The 0x20000
// x 4 DXT5 case would take 32768 blocks of 16 bytes, 512 KiB, so it is the side that gets it
// refused.
TEST_F(ImageFormatTest, SizesBeyondTheCapsAreRefused)
{
    struct Case {
        int32_t format;
        uint32_t width;
        uint32_t height;
        bool accepted;
    };
    const Case cases[] = {
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16384, 16384, true }, // exactly the total cap
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16384, 16385, false },
        // 65535^2 x 4 wraps a 32-bit product to a small number.
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 65535, 65535, false },
        { IG_GFX_TEXTURE_FORMAT_L_8, 65535, 1, true },
        { IG_GFX_TEXTURE_FORMAT_L_8, 65536, 1, false },
        { IG_GFX_TEXTURE_FORMAT_L_8, 1, 0x100000, false },
        { IG_GFX_TEXTURE_FORMAT_RGBA_DXT5, 0x20000, 4, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        igImageSizes sizes { 11, 22, 33 };
        EXPECT_EQ(igImage::computeSizes(c.format, c.width, c.height, &sizes), c.accepted);
        if (!c.accepted) {
            EXPECT_EQ(sizes.imageSize, 11) << "a refused size changes nothing";
        }
    }

    // Sides stored by a binary read are not held to 16 bits by the setters.
    igImage* image = emptyImage();
    // Writing _px and _py directly bypasses the setters' cut to 16 bits. 0x10001 x 0x10000 x 4 is
    // 0x400040000, whose low 32 bits are 0x40000, so a 32-bit product would allocate 256 KiB for
    // an image of over 16 GiB.
    image->setFormat(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->_px = 0x10001;
    image->_py = 0x10000;
    EXPECT_FALSE(image->recompute());
    EXPECT_EQ(image->_imageSize, 0);
    EXPECT_EQ(image->allocatePixels(), nullptr);
    EXPECT_EQ(image->_pImage, nullptr);
}

// The setters drop the high bits instead of refusing: 70000 - 65536 is 4464, 65539 becomes 3 and
// 0x10004 becomes 4. A later setFormat overrides that 4 with the format's own component count.
TEST_F(ImageFormatTest, SettersKeepSixteenBitsAndFormatSetsComponents)
{
    igImage* image = emptyImage();
    image->setWidth(70000);
    image->setHeight(65536 + 3);
    image->setComponents(0x10004);
    EXPECT_EQ(image->_px, 4464u);
    EXPECT_EQ(image->_py, 3u);
    EXPECT_EQ(image->_pz, 4u);
    image->setFormat(IG_GFX_TEXTURE_FORMAT_RGB_565_16);
    EXPECT_EQ(image->_pz, 3u);
    EXPECT_EQ(image->_bitsGrn, 6u);
    // A format left unset is chosen from the components.
    igImage* fromComponents = emptyImage();
    fromComponents->setComponents(2);
    fromComponents->setWidth(3);
    fromComponents->setHeight(1);
    EXPECT_TRUE(fromComponents->recompute());
    EXPECT_EQ(fromComponents->_pfmt, IG_GFX_TEXTURE_FORMAT_LA_88_16);
    EXPECT_EQ(fromComponents->_imageSize, 6);
}

TEST_F(ImageFormatTest, FormatPredicates)
{
    // The expanded field is the format a packed one unpacks to, the format itself where nothing is
    // unpacked, or -1 where there is no such format, as for DXT3.
    struct Case {
        int32_t format;
        bool clut;
        bool packed;
        int32_t expanded;
    };
    const Case cases[] = {
        { IG_GFX_TEXTURE_FORMAT_L_8, false, false, IG_GFX_TEXTURE_FORMAT_L_8 },
        { IG_GFX_TEXTURE_FORMAT_LA_44_8, false, true, IG_GFX_TEXTURE_FORMAT_LA_88_16 },
        { IG_GFX_TEXTURE_FORMAT_RGB_332_8, false, true, IG_GFX_TEXTURE_FORMAT_RGB_888_24 },
        { IG_GFX_TEXTURE_FORMAT_RGB_565_16, false, true, IG_GFX_TEXTURE_FORMAT_RGB_888_24 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_2222_8, false, true, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, false, true, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, false, true, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_3328_16, false, true, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, false, false, IG_GFX_TEXTURE_FORMAT_RGBA_5553_16 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_DXT3, false, true, -1 },
        { IG_GFX_TEXTURE_FORMAT_X_8, true, false, IG_GFX_TEXTURE_FORMAT_X_8 },
        { IG_GFX_TEXTURE_FORMAT_X_4, true, true, IG_GFX_TEXTURE_FORMAT_X_8 },
        { IG_GFX_TEXTURE_FORMAT_XA_88_16, true, false, IG_GFX_TEXTURE_FORMAT_XA_88_16 },
        { IG_GFX_TEXTURE_FORMAT_UNINTERPRETED, false, false, IG_GFX_TEXTURE_FORMAT_UNINTERPRETED },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        EXPECT_EQ(igImage::isClutFormat(c.format), c.clut);
        EXPECT_EQ((static_cast<uint32_t>(c.format) & IG_GFX_TEXTURE_FORMAT_HAS_CLUT_MASK) != 0, c.clut);
        EXPECT_EQ(igImage::isPackedFormat(c.format), c.packed);
        EXPECT_EQ(igImage::expandedFormat(c.format), c.expanded);
    }
    // Indexed by component count: 1 to 4 give a format, and 0 and 5 at the ends give -1. The loop
    // bound must match the length of this table.
    const int32_t byComponents[] = { -1, IG_GFX_TEXTURE_FORMAT_L_8, IG_GFX_TEXTURE_FORMAT_LA_88_16,
        IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, -1 };
    for (int32_t components = 0; components < 6; ++components)
        EXPECT_EQ(igImage::formatFromComponents(components), byComponents[components]);
}

TEST_F(ImageFormatTest, PixelAccessStaysInsideTheImage)
{
    igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 2, 2, Bytes(12, 0));
    EXPECT_EQ(image->getPixelAddress(1, 1), image->_pImage + 6 + 3);
    // Byte 2 x 3 = 6 is still inside the 12-byte buffer, as the start of the next row, so x has to
    // be checked against the width and not the final offset against the size.
    EXPECT_EQ(image->getPixelAddress(2, 0), nullptr);
    EXPECT_EQ(image->getPixelAddress(0, 2), nullptr);
    const uint8_t pixel[] = { 7, 8, 9 };
    EXPECT_EQ(image->setPixel(0, 1, pixel), 3u);
    EXPECT_EQ(pixelsOf(image), (Bytes { 0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 0, 0 }));
    EXPECT_EQ(image->setPixel(5, 0, pixel), 0u);
    // In 32 bits 0xFFFFFFFF x 6 wraps to -6, so the row must be checked before it is multiplied.
    EXPECT_EQ(image->setPixel(0, 0xFFFFFFFF, pixel), 0u);
}

TEST_F(ImageFormatTest, AdoptPixelsChecksTheBufferSize)
{
    igImage* image = emptyImage();
    image->setFormat(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    image->setWidth(4);
    image->setHeight(2);
    Bytes owned(32, 1);
    ASSERT_TRUE(image->setImage(owned.data(), IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_IMAGE_ORDER_OGL, 4, 2));
    uint8_t* before = image->_pImage;

    // One byte short of the 4 x 2 x 4 = 32 needed. The refusal has to come before the old block is
    // let go, as the image keeps using it.
    Bytes tooSmall(31, 2);
    EXPECT_FALSE(image->adoptPixels(tooSmall.data(), tooSmall.size()));
    EXPECT_EQ(image->_pImage, before);
    EXPECT_TRUE(image->_localImage);

    // Lent pixels are used in place and never freed by the image (ASan
    // reports a free of this vector's memory).
    Bytes lent(40, 3);
    // A longer buffer is accepted, but _imageSize stays at the 32 bytes the format needs and not
    // the 40 lent. The vector is destroyed before TearDown releases the image, so that release
    // must leave the pixels alone.
    ASSERT_TRUE(image->adoptPixels(lent.data(), lent.size()));
    EXPECT_EQ(image->_pImage, lent.data());
    EXPECT_FALSE(image->_localImage);
    EXPECT_EQ(image->_imageSize, 32);
}

TEST_F(ImageFormatTest, SetImageOnItsOwnBufferMustStillFit)
{
    // Passing an image its own buffer reinterprets the pixels in place, so the new layout is held
    // to the 8 bytes already there: RGBA at 4x2 needs 32 and is refused with the format unchanged,
    // while LA_88 at 2x2 needs 8 and fits, with rows of 4 bytes.
    igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_L_8, 4, 2, Bytes(8, 5));
    uint8_t* own = image->_pImage;
    EXPECT_FALSE(image->setImage(own, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_IMAGE_ORDER_OGL, 4, 2));
    EXPECT_EQ(image->_pfmt, IG_GFX_TEXTURE_FORMAT_L_8);
    EXPECT_TRUE(image->setImage(own, IG_GFX_TEXTURE_FORMAT_LA_88_16, IG_GFX_IMAGE_ORDER_OGL, 2, 2));
    EXPECT_EQ(image->_pImage, own);
    EXPECT_EQ(image->_bytesPerRow, 4);
}

} // namespace
