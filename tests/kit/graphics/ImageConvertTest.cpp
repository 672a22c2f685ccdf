/*
 * Checks pixel format conversion, channel order swapping and the row routines beneath them against
 * bytes worked out by hand. Most tests build a small image with the fixture, convert it, and
 * compare format, pixels and colour table. A conversion runs either in place or from a second
 * image, which must stay untouched. Refusals are tested as carefully as successes: canConvert and
 * convert have to agree, and a refused image keeps its format and pixels. Wide rows are compared
 * with per-pixel formulas, since short rows would not reach the code that handles many pixels at
 * once.
 */
#include "ImageFixture.h"

#include "kit/graphics/igImageConvert.h"

#include <string>

namespace {

// One row of the conversion table, run both in place and from another image. Narrowing keeps the
// top bits: 128 in a five-bit channel becomes 16. Widening spreads them over the full range, so
// nibble 3 becomes 0x33 and a full channel 255.
struct ConversionCase {
    const char* name;
    int32_t from;
    int32_t to;
    uint32_t width; // one row of pixels
    // X4 packs two pixels into a byte, the first in the low nibble: indices 1 and 2 give 0x21. The
    // last pixel of an odd row sits in the high nibble, so a lone 3 gives 0x30.
    Bytes source;
    Bytes expected;
    // An index beyond the table takes the last entry: 200 in a table of 16 reads entry 15, which
    // is (15, 30, 45, 240).
    uint32_t clutEntries; // 0: no table
};

// Entry i of the fixture's tables is (i, 2i, 3i, 255 - i). 16-bit pixels are
// little-endian words.
const ConversionCase kConversions[] = {
    { "L8 to A8", L8, A8, 3, { 1, 2, 3 }, { 1, 2, 3 }, 0 },
    { "A8 to L8", A8, L8, 2, { 9, 250 }, { 9, 250 }, 0 },
    { "LA44 to LA88", LA44, LA88, 2, { 0x3C, 0xF0 }, { 0x33, 0xCC, 0xFF, 0x00 }, 0 },
    { "LA88 to LA44", LA88, LA44, 2, { 0x33, 0xCC, 0x4F, 0x1F }, { 0x3C, 0x41 }, 0 },
    { "LA88 to RGBA", LA88, RGBA, 1, { 10, 200 }, { 10, 10, 10, 200 }, 0 },
    { "RGB to RGBA", RGB, RGBA, 3, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }, { 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255 }, 0 },
    { "RGB to RGBA5551", RGB, RGBA5551, 1, { 255, 128, 0 }, { 0x01, 0xFC }, 0 },
    { "RGB to RGB565", RGB, RGB565, 2, { 255, 128, 0, 8, 4, 8 }, { 0x00, 0xFC, 0x21, 0x08 }, 0 },
    { "RGBA to RGB", RGBA, RGB, 2, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 1, 2, 3, 5, 6, 7 }, 0 },
    { "RGBA to RGBA5551", RGBA, RGBA5551, 2, { 255, 255, 255, 127, 8, 16, 24, 128 }, { 0xFE, 0xFF, 0x87, 0x08 }, 0 },
    { "RGBA to RGBA4444", RGBA, RGBA4444, 1, { 255, 255, 255, 127 }, { 0xF7, 0xFF }, 0 },
    { "RGBA5551 to RGBA", RGBA5551, RGBA, 2, { 0x01, 0xF8, 0xC0, 0x07 }, { 255, 0, 0, 255, 0, 255, 0, 0 }, 0 },
    { "RGBA4444 to RGBA", RGBA4444, RGBA, 1, { 0x0F, 0x8F }, { 0x88, 0xFF, 0x00, 0xFF }, 0 },
    { "RGB565 to RGB", RGB565, RGB, 2, { 0xE0, 0x07, 0x41, 0x08 }, { 0, 255, 0, 8, 8, 8 }, 0 },
    { "X8 to RGBA", X8, RGBA, 3, { 1, 200, 0 }, { 1, 2, 3, 254, 15, 30, 45, 240, 0, 0, 0, 255 }, 16 },
    { "X8 to X4", X8, X4, 3, { 1, 2, 3 }, { 0x21, 0x30 }, 16 },
    { "X4 to X8", X4, X8, 3, { 0x21, 0x30 }, { 1, 2, 3 }, 16 },
};

using ImageConvertTest = ImageFixture;

TEST_F(ImageConvertTest, EveryConversionInPlaceAndFromAnotherImage)
{
    for (const ConversionCase& c : kConversions) {
        for (bool inPlace : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (inPlace ? " in place" : " from another image"));
            igImage* source = makeImage(c.from, c.width, 1, c.source);
            if (c.clutEntries > 0)
                source->setClut(makeClut(c.clutEntries));
            ASSERT_TRUE(source->canConvert(c.to));
            // In place, convert gets a null source and works on the image itself. Otherwise an
            // empty image takes its size and pixels from the source.
            igImage* target = inPlace ? source : emptyImage();
            ASSERT_TRUE(target->convert(c.to, inPlace ? nullptr : source));
            EXPECT_EQ(target->_pfmt, c.to);
            EXPECT_EQ(target->_px, c.width);
            EXPECT_EQ(target->_py, 1u);
            EXPECT_TRUE(target->_localImage);
            EXPECT_EQ(pixelsOf(target), c.expected);
            // A colour-index result keeps a table; a direct-colour one has none.
            EXPECT_EQ(target->_pClut != nullptr, igImage::isClutFormat(c.to));
            if (!inPlace) {
                EXPECT_EQ(pixelsOf(source), c.source) << "the source is left as it was";
                if (target->_pClut != nullptr) {
                    EXPECT_NE(target->_pClut, source->_pClut) << "a converted table is a copy";
                }
            }
        }
    }
}

TEST_F(ImageConvertTest, RowsAdvanceByEachImagesOwnRowLength)
{
    // 3 RGB pixels are 9 bytes a row, 3 RGBA pixels 12.
    Bytes pixels;
    // Two rows of 9 bytes. If the source advanced by the target's 12 bytes, the second row would
    // start at value 12 and not at 9.
    for (uint8_t i = 0; i < 18; ++i)
        pixels.push_back(i);
    igImage* image = makeImage(RGB, 3, 2, pixels);
    ASSERT_TRUE(image->convert(RGBA));
    EXPECT_EQ(image->_bytesPerRow, 12);
    EXPECT_EQ(pixelsOf(image),
        (Bytes { 0, 1, 2, 255, 3, 4, 5, 255, 6, 7, 8, 255, 9, 10, 11, 255, 12, 13, 14, 255, 15, 16, 17, 255 }));
}

TEST_F(ImageConvertTest, ColourIndexImagesWithoutUsableTableAreNotConverted)
{
    struct Case {
        const char* name;
        int tableKind; // 0 none, 1 empty, 2 one-byte entries, 3 17 entries
        int32_t to;
    };
    // X4 indices reach from 0 to 15, so a table of 17 entries is refused even though the pixels
    // here use just 0 and 1. The size of the table decides, not the indices in use.
    const Case cases[] = {
        { "no table", 0, RGBA },
        { "empty table", 1, RGBA },
        { "table of one-byte entries", 2, RGBA },
        { "no table to X4", 0, X4 },
        { "17 entries to X4", 3, X4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igImage* image = makeImage(X8, 2, 1, { 0, 1 });
        if (c.tableKind == 1) {
            igClut* empty = makeClut(0);
            image->setClut(empty);
        } else if (c.tableKind == 2) {
            igClut* bytes = makeClut(0);
            const uint8_t entries[] = { 9, 9, 9, 9 };
            ASSERT_TRUE(bytes->configure(L8, 4, entries));
            image->setClut(bytes);
        } else if (c.tableKind == 3) {
            image->setClut(makeClut(17));
        }
        EXPECT_FALSE(image->canConvert(c.to));
        EXPECT_FALSE(image->convert(c.to));
        // The same request through a second image must fail before that image has been given any
        // pixels.
        igImage* other = emptyImage();
        EXPECT_FALSE(other->convert(c.to, image));
        EXPECT_EQ(image->_pfmt, X8);
        EXPECT_EQ(pixelsOf(image), (Bytes { 0, 1 }));
        EXPECT_EQ(other->_pImage, nullptr);
    }
}

TEST_F(ImageConvertTest, TableOfAnRgbImageIsNotReadAsAlpha)
{
    // The alpha-adding routines read their extra pointer as one alpha byte; a
    // colour table handed to them would give garbage alpha.
    igImage* image = makeImage(RGB, 1, 1, { 10, 20, 30 });
    // The table's first byte is 0, so reading it as alpha would make the pixel transparent instead
    // of giving it the default 255.
    image->setClut(makeClut(4));
    ASSERT_TRUE(image->convert(RGBA));
    EXPECT_EQ(pixelsOf(image), (Bytes { 10, 20, 30, 255 }));
    igImage* packed = makeImage(RGB, 1, 1, { 255, 255, 255 });
    packed->setClut(makeClut(4));
    ASSERT_TRUE(packed->convert(RGBA5551));
    // White with the alpha bit set is 0xFFFF; an alpha of 0 would give the bytes 0xFE, 0xFF.
    EXPECT_EQ(pixelsOf(packed), (Bytes { 0xFF, 0xFF }));
}

TEST_F(ImageConvertTest, PairsWithoutRoutineAreRefusedAndSameFormatIsACopy)
{
    // Routines are not chained. RGB565 converts to RGB and RGB to RGBA, yet RGB565 straight to
    // RGBA is refused.
    const int32_t refused[][2] = {
        { IG_GFX_TEXTURE_FORMAT_RGB_332_8, RGBA },
        { RGBA, IG_GFX_TEXTURE_FORMAT_RGBA_DXT1 },
        { IG_GFX_TEXTURE_FORMAT_RGBA_3328_16, RGBA },
        { RGB565, RGBA },
        { L8, RGBA },
    };
    for (const auto& pair : refused) {
        SCOPED_TRACE(std::to_string(pair[0]) + " to " + std::to_string(pair[1]));
        igImageSizes sizes;
        // The formats differ in bytes per pixel, so the block length is asked for: 4 by 4 pixels
        // of RGB565 need 32 bytes.
        ASSERT_TRUE(igImage::computeSizes(pair[0], 4, 4, &sizes));
        igImage* image = makeImage(pair[0], 4, 4, Bytes(static_cast<size_t>(sizes.imageSize), 7));
        EXPECT_FALSE(image->canConvert(pair[1]));
        EXPECT_FALSE(image->convert(pair[1]));
        EXPECT_EQ(image->_pfmt, pair[0]);
    }

    // Converting to the own format is a deep copy, even for a format that has
    // no routines at all.
    igImage* compressed = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_DXT5, 8, 8, Bytes(64, 3));
    igImage* copy = emptyImage();
    ASSERT_TRUE(copy->convert(IG_GFX_TEXTURE_FORMAT_RGBA_DXT5, compressed));
    EXPECT_NE(copy->_pImage, compressed->_pImage);
    EXPECT_EQ(pixelsOf(copy), pixelsOf(compressed));
    EXPECT_TRUE(copy->_compressed);
}

TEST_F(ImageConvertTest, ConvertingBorrowedPixelsLeavesTheLenderAlone)
{
    Bytes lent = { 1, 2, 3, 4, 5, 6 };
    igImage* image = emptyImage();
    image->setFormat(RGB);
    image->setWidth(2);
    image->setHeight(1);
    // The image now points at memory owned by the vector. Convert has to write into a block of its
    // own and must neither change nor free the lent one.
    ASSERT_TRUE(image->adoptPixels(lent.data(), lent.size()));
    ASSERT_TRUE(image->convert(RGBA));
    EXPECT_NE(image->_pImage, lent.data());
    EXPECT_TRUE(image->_localImage);
    EXPECT_EQ(lent, (Bytes { 1, 2, 3, 4, 5, 6 }));
}

// Rows long enough for the vector paths (16 pixels a step) and a tail,
// checked pixel by pixel against the formulas.
TEST_F(ImageConvertTest, WideRowsMatchThePixelFormulas)
{
    struct Case {
        const char* name;
        int32_t from;
        int32_t to;
        int sourceBytes;
        int targetBytes;
        // A plain function pointer is enough, because the lambdas below capture nothing. Each
        // turns one source pixel into its target bytes.
        Bytes (*expect)(const uint8_t* pixel);
    };
    const Case cases[] = {
        { "RGB to RGBA", RGB, RGBA, 3, 4,
            [](const uint8_t* p) {
                return Bytes { p[0], p[1], p[2], 255 };
            } },
        { "RGBA to RGB", RGBA, RGB, 4, 3,
            [](const uint8_t* p) {
                return Bytes { p[0], p[1], p[2] };
            } },
        { "RGB to RGB565", RGB, RGB565, 3, 2,
            [](const uint8_t* p) {
                // Pixel (16, 8, 24) gives 2, 2 and 3 after the shifts, which pack to 0x1043 and
                // are stored low byte first as 0x43, 0x10.
                uint32_t v = ((p[0] >> 3u) << 11) | ((p[1] >> 2u) << 5) | (p[2] >> 3u);
                return Bytes { static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8) };
            } },
    };
    for (const Case& c : cases) {
        // 16 is exactly one vector step, 37 is two steps and a tail of 5, and 64 is four steps
        // with no tail.
        for (uint32_t width : { 16u, 37u, 64u }) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            Bytes pixels(size_t { width } * 2 * c.sourceBytes);
            // The odd factor makes 256 consecutive bytes all different, so a pixel that is shifted
            // or taken from the wrong place is noticed.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = static_cast<uint8_t>(i * 97 + 13);
            igImage* image = makeImage(c.from, width, 2, pixels);
            ASSERT_TRUE(image->convert(c.to));
            Bytes expected;
            // Walks both rows as one run of pixels, which works because the rows are stored
            // without padding: at width 37, pixel 37 opens the second row.
            for (size_t p = 0; p < size_t { width } * 2; ++p) {
                Bytes one = c.expect(pixels.data() + p * c.sourceBytes);
                expected.insert(expected.end(), one.begin(), one.end());
            }
            EXPECT_EQ(pixelsOf(image), expected);
        }
    }
}

struct SwapCase {
    const char* name;
    int32_t format;
    uint32_t width;
    Bytes pixels;
    Bytes swapped;
    // What swapOrder returns. True can go with unchanged pixels: a format with nothing to exchange
    // still changes its recorded order.
    bool answer;
};

// With a byte per channel, red and blue trade places. RGBA4444 moves its alpha nibble from the
// bottom to the top, so 0x1234 becomes 0x4123, and LA44 exchanges its two nibbles.
const SwapCase kSwaps[] = {
    { "RGBA", RGBA, 2, { 1, 2, 3, 4, 5, 6, 7, 8 }, { 3, 2, 1, 4, 7, 6, 5, 8 }, true },
    { "RGB", RGB, 2, { 1, 2, 3, 4, 5, 6 }, { 3, 2, 1, 6, 5, 4 }, true },
    // Alpha moves from the low bit to the top: 0xF801 becomes 0xFC00.
    { "RGBA5551", RGBA5551, 1, { 0x01, 0xF8 }, { 0x00, 0xFC }, true },
    { "RGBA4444", RGBA4444, 1, { 0x34, 0x12 }, { 0x23, 0x41 }, true },
    { "LA44", LA44, 2, { 0x3C, 0x01 }, { 0xC3, 0x10 }, true },
    { "RGB565 keeps its bits", RGB565, 1, { 0x34, 0x12 }, { 0x34, 0x12 }, true },
    { "L8", L8, 2, { 1, 2 }, { 1, 2 }, true },
    { "X8", X8, 2, { 1, 2 }, { 1, 2 }, true },
    { "RGBA5553 is not known", IG_GFX_TEXTURE_FORMAT_RGBA_5553_16, 1, { 1, 2 }, { 1, 2 }, false },
    { "XA88 is not known", IG_GFX_TEXTURE_FORMAT_XA_88_16, 1, { 1, 2 }, { 1, 2 }, false },
};

TEST_F(ImageConvertTest, SwapOrderTwiceRestoresPixelsAndOrder)
{
    for (const SwapCase& c : kSwaps) {
        SCOPED_TRACE(c.name);
        igImage* image = makeImage(c.format, c.width, 1, c.pixels);
        EXPECT_EQ(image->swapOrder(), c.answer);
        EXPECT_EQ(pixelsOf(image), c.swapped);
        // A format that is not known keeps its order along with its pixels, so the record still
        // matches the data.
        EXPECT_EQ(image->_order, c.answer ? uint32_t { IG_GFX_IMAGE_ORDER_DX } : uint32_t { IG_GFX_IMAGE_ORDER_OGL });
        // The way back has to depend on the current order. For RGBA4444, 0x4123 must be turned the
        // other way to give 0x1234; repeating the first rotation would give 0x3412.
        EXPECT_EQ(image->swapOrder(), c.answer);
        EXPECT_EQ(pixelsOf(image), c.pixels);
        EXPECT_EQ(image->_order, uint32_t { IG_GFX_IMAGE_ORDER_OGL });
    }
}

TEST_F(ImageConvertTest, OrdersOtherThanOpenGlAndDxDoNotToggle)
{
    igImage* image = makeImage(RGBA, 1, 1, { 1, 2, 3, 4 });
    image->setOrder(IG_GFX_IMAGE_ORDER_PSX2);
    // Toggling has an answer for two orders. For a third one it reports failure and leaves the
    // order alone.
    EXPECT_FALSE(image->toggleOrder());
    EXPECT_EQ(image->_order, uint32_t { IG_GFX_IMAGE_ORDER_PSX2 });
}

TEST_F(ImageConvertTest, RowConvertersUnpackAndPackThePackedFormats)
{
    igImageConvert* converter = igImageConvert::create();
    ASSERT_NE(converter, nullptr);
    // Asking for the general class yields an object of the OpenGL kind, which supplies the
    // routines looked up below.
    EXPECT_TRUE(converter->isOfType(igOglImageConvert::getClassMeta()));
    const int32_t withRoutines[] = { LA44, RGBA5551, RGBA4444, RGB565, X4 };
    // These formats pack several values into a byte or word, and both settings of the last flag
    // must find a routine for them.
    for (int32_t format : withRoutines) {
        EXPECT_NE(converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, format, true), nullptr) << format;
        EXPECT_NE(converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, format, false), nullptr) << format;
    }
    // Finding no row routine does not mean a format cannot be converted: L8, RGB and RGBA appear
    // in the conversion table above.
    const int32_t without[] = { L8, RGB, RGBA, IG_GFX_TEXTURE_FORMAT_RGB_332_8, IG_GFX_TEXTURE_FORMAT_RGBA_3328_16,
        IG_GFX_TEXTURE_FORMAT_RGBA_DXT1 };
    for (int32_t format : without)
        EXPECT_EQ(converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, format, true), nullptr) << format;
    // The alpha byte behind the extra pointer.
    igRowConverter addAlpha = converter->getConverter(IG_GFX_IMAGE_ORDER_OGL, RGB, RGBA, 1, 1);
    ASSERT_NE(addAlpha, nullptr);
    const uint8_t rgb[] = { 1, 2, 3 };
    uint8_t rgba[4] = {};
    // 77 differs from the default alpha of 255, so the result shows that the byte behind the
    // pointer was really used.
    uint8_t alpha = 77;
    addAlpha(rgba, rgb, 1, &alpha);
    EXPECT_EQ(Bytes(rgba, rgba + 4), (Bytes { 1, 2, 3, 77 }));
    converter->release();
}

} // namespace
