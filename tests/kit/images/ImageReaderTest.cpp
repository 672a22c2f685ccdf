// The image readers, one table: every file is made here (libpng, FreeImage,
// or byte by byte), written to a scratch folder and loaded by name. Each row
// says what the image must look like, or that the load must fail, leave the
// image without pixels and leave no file open.
#include "kit/graphics/ImageFixture.h"
#include "kit/graphics/igFileImagePng.h"
#include "kit/graphics/igTgaLoader.h"
#include "kit/images/ImageFiles.h"

#include <png.h>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <optional>
#include <string>

using namespace imagefiles;

namespace {

constexpr int32_t DXT1 = IG_GFX_TEXTURE_FORMAT_RGBA_DXT1;
constexpr int32_t DXT3 = IG_GFX_TEXTURE_FORMAT_RGBA_DXT3;
constexpr int32_t DXT5 = IG_GFX_TEXTURE_FORMAT_RGBA_DXT5;
constexpr int32_t RGB332 = IG_GFX_TEXTURE_FORMAT_RGB_332_8;
constexpr int32_t RGBA2222 = IG_GFX_TEXTURE_FORMAT_RGBA_2222_8;
// The table expects DX order for the DDS files that load and OGL order for the other formats.
constexpr uint32_t OGL = IG_GFX_IMAGE_ORDER_OGL;
constexpr uint32_t DX = IG_GFX_IMAGE_ORDER_DX;

// Counts the process's open descriptors from Linux's /proc. The one opendir holds is counted as
// well, which does no harm because callers compare two counts taken the same way.
int openDescriptors()
{
    int count = 0;
    DIR* folder = opendir("/proc/self/fd");
    // Skips the "." and ".." entries; the descriptors themselves are named by number.
    while (dirent* entry = readdir(folder))
        count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

Bytes cut(Bytes bytes, size_t drop)
{
    // Dropping more than there is gives an empty file; without the test the unsigned subtraction
    // would wrap to a huge size.
    bytes.resize(bytes.size() > drop ? bytes.size() - drop : 0);
    return bytes;
}

Bytes repeat(size_t count, uint8_t value)
{
    // Parentheses matter: braces would make a two-byte list of count and value.
    return Bytes(count, value);
}

// ---- TGA ----

// Two 24-bit entries (red, green) and a 16-bit pair; the file stores BGR(A)
// and 16-bit entries as 1 5 5 5.
TgaShape colourMapped(uint8_t type, uint8_t bits, Bytes pixels, uint16_t width = 2)
{
    // The height keeps its default of 1, so width is the number of pixels that the indices must
    // supply.
    TgaShape shape;
    shape.imageType = type;
    shape.pixelBits = bits;
    shape.width = width;
    shape.colourMapType = 1;
    shape.colourMapLength = 2;
    shape.colourMapBits = 24;
    // Read as BGR, 0, 0, 255 is red and 0, 255, 0 is green, so the expected tables start 255, 0,
    // 0, 255, 0, 255, 0, 255.
    shape.colourMap = { 0, 0, 255, 0, 255, 0 };
    shape.pixels = std::move(pixels);
    return shape;
}

// Makes a TGA without a colour map. A mapped image type passed here is therefore a file whose
// indices have no table.
TgaShape plain(uint8_t type, uint8_t bits, uint16_t width, uint16_t height, Bytes pixels, uint8_t descriptor = 0)
{
    TgaShape shape;
    shape.imageType = type;
    shape.pixelBits = bits;
    shape.width = width;
    shape.height = height;
    shape.descriptor = descriptor;
    shape.pixels = std::move(pixels);
    return shape;
}

// ---- PNG ----

PngShape pngOf(int colourType, int depth, uint32_t width, std::vector<Bytes> rows)
{
    PngShape shape;
    shape.colourType = colourType;
    shape.bitDepth = depth;
    shape.width = width;
    // The height follows from the rows, so header and data agree and damage has to be added
    // afterwards.
    shape.height = static_cast<uint32_t>(rows.size());
    shape.rows = std::move(rows);
    return shape;
}

// The alphas may be fewer than the entries; PNG treats the entries left over as opaque.
PngShape withPalette(PngShape shape, int entries, Bytes transparency = {})
{
    shape.paletteEntries = entries;
    shape.transparency = std::move(transparency);
    return shape;
}

PngShape withBits(PngShape shape, std::vector<uint8_t> bits)
{
    shape.significantBits = std::move(bits);
    return shape;
}

Bytes rgbaRow(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return { r, g, b, a };
}

// A PNG whose IDAT data is damaged (its CRC no longer matches).
Bytes corruptPng()
{
    Bytes file = png(pngOf(PNG_COLOR_TYPE_GRAY, 8, 4, { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } }));
    // The search starts after the 8-byte signature, and the bound keeps i + 6 inside the file.
    for (size_t i = 8; i + 8 < file.size(); ++i) {
        if (std::memcmp(file.data() + i, "IDAT", 4) == 0) {
            // The type takes bytes i to i + 3, so this is the third data byte. The two-byte zlib
            // header before it stays intact, and the damage falls in the compressed data itself.
            file[i + 6] ^= 0x5A;
            break;
        }
    }
    return file;
}

// ---- DDS ----

// One DXT5 block: alpha values 10, 20; index rows 0x123, 0x456, 0x789, 0xABC;
// colours 0x1111, 0x2222; colour index rows 0xA0, 0xB1, 0xC2, 0xD3.
Bytes dxt5Block()
{
    // Each row of four 3-bit alpha indices takes 12 bits, the first row lowest. Together they make
    // 0xABC789456123, stored low byte first as 23 61 45 89 C7 AB.
    uint64_t bits = 0x123 | uint64_t { 0x456 } << 12 | uint64_t { 0x789 } << 24 | uint64_t { 0xABC } << 36;
    Bytes block { 10, 20 };
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    Bytes colour { 0x11, 0x11, 0x22, 0x22, 0xA0, 0xB1, 0xC2, 0xD3 };
    block.insert(block.end(), colour.begin(), colour.end());
    return block;
}

// The block that dxt5Block() must become when its picture is turned upside down. Index rows
// reverse in both halves, while the two alpha values and the two colours stay where they are.
Bytes dxt5BlockFlipped()
{
    // The same packing with the last row lowest gives 0x123456789ABC, stored as BC 9A 78 56 34 12.
    // A row straddles bytes, so reversing the six bytes would not be enough.
    uint64_t bits = 0xABC | uint64_t { 0x789 } << 12 | uint64_t { 0x456 } << 24 | uint64_t { 0x123 } << 36;
    Bytes block { 10, 20 };
    for (int i = 0; i < 6; ++i)
        block.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    Bytes colour { 0x11, 0x11, 0x22, 0x22, 0xD3, 0xC2, 0xB1, 0xA0 };
    block.insert(block.end(), colour.begin(), colour.end());
    return block;
}

Bytes ddsOf(const char* fourCc, uint32_t width, uint32_t height, Bytes blocks, uint32_t linearSize = 0)
{
    // Flags, depth and caps2 keep their zero defaults, which describes a plain two-dimensional
    // texture.
    DdsShape shape;
    shape.fourCc = fourCc;
    shape.width = width;
    shape.height = height;
    shape.linearSize = linearSize;
    return dds(shape, blocks);
}

// Two DXT1 block rows of one block: the rows trade places and each block's
// index rows reverse.
Bytes twoDxt1Rows()
{
    return { 1, 0, 2, 0, 0x10, 0x11, 0x12, 0x13, 3, 0, 4, 0, 0x20, 0x21, 0x22, 0x23 };
}

// ---- FreeImage ----

Bytes bmp1Bit()
{
    // 3 x 2; bit 7 is the leftmost pixel. Bottom row 1 0 1, top row 0 1 0.
    return freeImageFile("bmp", 1, 3, 2, { { 0xA0 }, { 0x40 } });
}

// One row of the table: how to make a file, what to call it, and what loading it must give.
struct Case {
    // Becomes part of the GoogleTest name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    std::string fileName;
    // Run inside the test and not while the table is built, so a maker that throws fails its own
    // case.
    std::function<Bytes()> make;
    // Expected result; nullopt: the load fails.
    struct Result {
        int32_t format;
        uint32_t width;
        uint32_t height;
        uint32_t order;
        Bytes pixels; // empty: not compared
        int32_t bytesPerRow = -1; // -1: not compared
        Bytes clut = {}; // RGBA entries; empty: no table expected
    };
    std::optional<Result> result;
};

// Shorthand for a loaded picture in OGL order whose row length is not compared. Rows that need DX
// order or a row length spell out Case::Result.
Case::Result image(int32_t format, uint32_t width, uint32_t height, Bytes pixels, Bytes clut = {})
{
    return { format, width, height, OGL, std::move(pixels), -1, std::move(clut) };
}

const std::vector<Case>& cases()
{
    // A local static is built on the first call, so the table is ready whenever the suite's
    // registration asks for it, and the returned reference stays valid.
    static const std::vector<Case> table = {
        // Raw kit formats: the magic decides whatever the name.
        { "raw1_grey", "a.raw",
            [] {
                return raw1(4, 1, 2, 2, { 1, 2, 3, 4 });
            },
            image(L8, 2, 2, { 1, 2, 3, 4 }) },
        { "raw1_swapped_magic_named_png", "a.png",
            [] {
                // 2 x 1 pixels of two components need the stated 4 bytes. The name says PNG, yet
                // the raw reader must take the file.
                return raw1(4, 2, 2, 1, { 1, 2, 3, 4 }, true);
            },
            image(LA88, 2, 1, { 1, 2, 3, 4 }) },
        { "raw1_five_components_is_rgb", "a",
            [] {
                // The size of 6 is 2 x 1 x 3, so five components must be read as three bytes per
                // pixel and not five.
                return raw1(6, 5, 2, 1, { 1, 2, 3, 4, 5, 6 });
            },
            image(RGB, 2, 1, { 1, 2, 3, 4, 5, 6 }) },
        { "raw1_size_larger_than_image", "a", [] { return raw1(8, 1, 2, 2, repeat(8, 7)); }, std::nullopt },
        { "raw1_size_smaller_than_image", "a", [] { return raw1(2, 4, 2, 2, repeat(16, 7)); }, std::nullopt },
        { "raw1_size_wraps_in_32_bits", "a", [] { return raw1(0, 4, 0x8000, 0x8000, {}); }, std::nullopt },
        { "raw1_truncated", "a",
            [] {
                // The header's size of 4 agrees with 2 x 2 x 1, so what must be noticed is the
                // missing fourth byte.
                return raw1(4, 1, 2, 2, { 1, 2, 3 });
            },
            std::nullopt },
        { "raw2_rgba", "a",
            [] {
                return raw2(4, 1, 1, 4, { 9, 8, 7, 6 });
            },
            image(RGBA, 1, 1, { 9, 8, 7, 6 }) },
        { "raw2_seven_components", "a", [] { return raw2(7, 1, 1, 7, repeat(7, 1)); }, std::nullopt },
        { "raw2_truncated", "a", [] { return cut(raw2(12, 2, 2, 3, repeat(12, 1)), 1); }, std::nullopt },

        // TGA: the twelve kinds.
        { "tga_1_mapped_8", "a.tga",
            [] {
                return tga(colourMapped(1, 8, { 0, 1 }));
            },
            image(X8, 2, 1, { 0, 1 }, { 255, 0, 0, 255, 0, 255, 0, 255 }) },
        { "tga_2_mapped_16_low_byte", "a.tga",
            [] {
                // Indices are little-endian pairs: 1, 0 is index 1, while 0, 1 is 0x0100, whose
                // low byte gives 0.
                return tga(colourMapped(1, 16, { 1, 0, 0, 1 }));
            },
            image(X8, 2, 1, { 1, 0 }, { 255, 0, 0, 255, 0, 255, 0, 255 }) },
        { "tga_3_true_16", "a.TGA",
            [] {
                // The colour bits move up by one, and in these pixels the lowest bit ends as the
                // opposite of stored bit 15: 0x8000 becomes 0x0000 and 0x7FFF becomes 0xFFFF.
                return tga(plain(2, 16, 2, 1, { 0x00, 0x80, 0xFF, 0x7F }));
            },
            image(RGBA5551, 2, 1, { 0x00, 0x00, 0xFF, 0xFF }) },
        { "tga_3_true_15_bits", "a.tga",
            [] {
                // A 15-bit pixel still takes two bytes. 0x001F shifted up by one is 0x3E, and the
                // lowest bit set makes 0x3F.
                return tga(plain(2, 15, 1, 1, { 0x1F, 0x00 }));
            },
            image(RGBA5551, 1, 1, { 0x3F, 0x00 }) },
        { "tga_4_true_24_width_3", "a.tga",
            [] {
                // Nine bytes make the row, which is not a multiple of four, so padding on either
                // side would show. Each BGR triple comes out as RGB.
                return tga(plain(2, 24, 3, 1, { 1, 2, 3, 4, 5, 6, 7, 8, 9 }));
            },
            image(RGB, 3, 1, { 3, 2, 1, 6, 5, 4, 9, 8, 7 }) },
        { "tga_5_true_32", "a.tga",
            [] {
                return tga(plain(2, 32, 1, 1, { 1, 2, 3, 4 }));
            },
            image(RGBA, 1, 1, { 3, 2, 1, 4 }) },
        { "tga_6_grey", "a.tga",
            [] {
                return tga(plain(3, 8, 2, 2, { 1, 2, 3, 4 }));
            },
            image(L8, 2, 2, { 1, 2, 3, 4 }) },
        { "tga_7_rle_mapped_8", "a.tga",
            [] {
                // A packet byte with the top bit set is a run, and its low seven bits hold the
                // count less one: 0x82 repeats index 1 three times.
                return tga(colourMapped(9, 8, { 0x82, 1 }, 3));
            },
            image(X8, 3, 1, { 1, 1, 1 }, { 255, 0, 0, 255, 0, 255, 0, 255 }) },
        { "tga_8_rle_mapped_16", "a.tga",
            [] {
                // With the top bit clear the packet is literal: 0x01 announces two pixels, here
                // the 16-bit indices 1 and 0.
                return tga(colourMapped(9, 16, { 0x01, 1, 0, 0, 0 }));
            },
            image(X8, 2, 1, { 1, 0 }, { 255, 0, 0, 255, 0, 255, 0, 255 }) },
        { "tga_9_rle_true_16", "a.tga",
            [] {
                return tga(plain(10, 16, 2, 1, { 0x81, 0x00, 0x80 }));
            },
            image(RGBA5551, 2, 1, { 0, 0, 0, 0 }) },
        { "tga_10_rle_true_24", "a.tga",
            [] {
                // Mixes both packet kinds: 0x00 brings one literal pixel, then 0x81 repeats the
                // next one twice.
                return tga(plain(10, 24, 3, 1, { 0x00, 1, 2, 3, 0x81, 4, 5, 6 }));
            },
            image(RGB, 3, 1, { 3, 2, 1, 6, 5, 4, 6, 5, 4 }) },
        { "tga_11_rle_true_32", "a.tga",
            [] {
                return tga(plain(10, 32, 2, 1, { 0x01, 1, 2, 3, 4, 5, 6, 7, 8 }));
            },
            image(RGBA, 2, 1, { 3, 2, 1, 4, 7, 6, 5, 8 }) },
        { "tga_12_rle_grey_packet_spans_rows", "a.tga",
            [] {
                // 0x83 is a run of four in an image two pixels wide, so the decoder must carry the
                // packet over the row end.
                return tga(plain(11, 8, 2, 2, { 0x83, 5 }));
            },
            image(L8, 2, 2, { 5, 5, 5, 5 }) },
        // Origins: the picture ends bottom row first either way.
        { "tga_top_left_origin", "a.tga",
            [] {
                // Descriptor bit 0x20 says that the file starts with the top row, so the rows 1, 2
                // must be turned round to 2, 1.
                return tga(plain(3, 8, 1, 2, { 1, 2 }, 0x20));
            },
            image(L8, 1, 2, { 2, 1 }) },
        { "tga_rle_top_left_origin", "a.tga",
            [] {
                // One literal packet covers all three rows, so the turning must work on decoded
                // pixels and not on packets.
                return tga(plain(11, 8, 1, 3, { 0x02, 1, 2, 3 }, 0x20));
            },
            image(L8, 1, 3, { 3, 2, 1 }) },
        { "tga_16_bit_colour_map", "a.tga",
            [] {
                TgaShape shape = colourMapped(1, 8, { 1, 0 });
                shape.colourMapBits = 16;
                // Two little-endian 1 5 5 5 entries. 0x7C00 has all five red bits set and gives
                // 255; 0x0001 has a blue of 1, which widens to 8.
                shape.colourMap = { 0x00, 0x7C, 0x01, 0x00 };
                return tga(shape);
            },
            image(X8, 2, 1, { 1, 0 }, { 255, 0, 0, 255, 0, 0, 8, 255 }) },
        { "tga_id_field_skipped", "a.tga",
            [] {
                TgaShape shape = plain(3, 8, 1, 1, { 42 });
                // The five characters sit between header and pixels. A reader that did not skip
                // them would return 'h', which is 104, in place of 42.
                shape.id = "hello";
                return tga(shape);
            },
            image(L8, 1, 1, { 42 }) },
        { "tga_mapped_without_colour_map", "a.tga",
            [] {
                // Image type 1 asks for a colour map, but plain() leaves the map type and length
                // at 0.
                return tga(plain(1, 8, 2, 1, { 0, 1 }));
            },
            std::nullopt },
        { "tga_unsupported_depth", "a.tga",
            [] {
                // True-colour type 2 with 8 bits per pixel is a pairing the reader must refuse,
                // even though the data length fits.
                return tga(plain(2, 8, 2, 1, { 0, 1 }));
            },
            std::nullopt },
        { "tga_colour_map_of_12_bits", "a.tga",
            [] {
                TgaShape shape = colourMapped(1, 8, { 0, 1 });
                shape.colourMapBits = 12;
                return tga(shape);
            },
            std::nullopt },
        { "tga_truncated", "a.tga", [] { return cut(tga(plain(2, 24, 3, 2, repeat(18, 1))), 1); }, std::nullopt },
        { "tga_rle_ends_before_last_pixel", "a.tga",
            [] {
                // Two runs of two give 4 of the 200 pixels before the data ends.
                return tga(plain(11, 8, 200, 1, { 0x81, 5, 0x81, 5 }));
            },
            std::nullopt },
        { "raw1_claims_a_gibibyte", "a", [] { return raw1(1u << 30, 4, 0x4000, 0x4000, repeat(64, 1)); },
            std::nullopt },
        { "tga_rle_truncated", "a.tga", [] { return tga(plain(11, 8, 4, 1, { 0x83 })); }, std::nullopt },
        { "tga_header_truncated", "a.tga", [] { return cut(tga(plain(3, 8, 1, 1, { 1 })), 3); }, std::nullopt },

        // PNG.
        { "png_bottom_row_first", "a.png",
            [] {
                // PNG stores the top row first, so 10 over 20 must come out as 20, 10.
                return png(pngOf(PNG_COLOR_TYPE_GRAY, 8, 1, { { 10 }, { 20 } }));
            },
            image(L8, 1, 2, { 20, 10 }) },
        { "png_4_bit_palette_of_20", "a.png",
            [] {
                // libpng would refuse 20 entries at 4 bits, so the file is made with 16 and its
                // chunk exchanged. Pixel byte 0x1F holds index 1 and then 15; the expected 0xF1
                // has the first pixel in the low half.
                return withPaletteChunk(png(withPalette(pngOf(PNG_COLOR_TYPE_PALETTE, 4, 2, { { 0x1F } }), 16)), 20);
            },
            [] {
                Bytes clut;
                // Four bits can index 16 entries, so the last four of the 20 must be dropped.
                for (int i = 0; i < 16; ++i)
                    clut.insert(clut.end(), { uint8_t(i), uint8_t(2 * i), uint8_t(3 * i), 255 });
                return image(X4, 2, 1, { 0xF1 }, clut);
            }() },
        { "png_palette_with_trns", "a.png",
            [] {
                // Three alphas for five entries: the first three become 10, 20 and 30, and the
                // other two must come out as 255.
                return png(withPalette(pngOf(PNG_COLOR_TYPE_PALETTE, 8, 2, { { 0, 4 } }), 5, { 10, 20, 30 }));
            },
            image(X8, 2, 1, { 0, 4 }, { 0, 0, 0, 10, 1, 2, 3, 20, 2, 4, 6, 30, 3, 6, 9, 255, 4, 8, 12, 255 }) },
        { "png_rgb_16_bit_stripped", "a.png",
            [] {
                // Samples are big-endian, so keeping the first byte of each pair, as in 0x1234 to
                // 0x12, strips them to 8 bits.
                return png(pngOf(PNG_COLOR_TYPE_RGB, 16, 1, { { 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC } }));
            },
            image(RGB, 1, 1, { 0x12, 0x56, 0x9A }) },
        { "png_grey_with_trns", "a.png",
            [] {
                PngShape shape = pngOf(PNG_COLOR_TYPE_GRAY, 8, 2, { { 7, 9 } });
                // The grey equal to this value gets alpha 0 and the other gets 255, which turns
                // one component into two.
                shape.greyTransparent = 7;
                return png(shape);
            },
            image(LA88, 2, 1, { 7, 0, 9, 255 }) },
        { "png_grey_2_bit_expanded", "a.png", [] { return png(pngOf(PNG_COLOR_TYPE_GRAY, 2, 4, { { 0x1B } })); },
            image(L8, 4, 1, { 0, 0x55, 0xAA, 0xFF }) },
        { "png_sbit_565_packs", "a.png",
            [] {
                // Red and blue full with no green pack to 0xF81F, stored low byte first as 1F F8.
                return png(withBits(pngOf(PNG_COLOR_TYPE_RGB, 8, 1, { { 255, 0, 255 } }), { 5, 6, 5 }));
            },
            image(RGB565, 1, 1, { 0x1F, 0xF8 }) },
        { "png_sbit_4444_packs", "a.png",
            [] {
                // The upper four bits of each sample pack to 0x1234, red highest, stored as 34 12.
                return png(withBits(
                    pngOf(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, { rgbaRow(0x10, 0x20, 0x30, 0x40) }), { 4, 4, 4, 4 }));
            },
            image(RGBA4444, 1, 1, { 0x34, 0x12 }) },
        { "png_sbit_332_keeps_rgb", "a.png",
            [] {
                // These significant bits would fit one byte per pixel, but the load must leave the
                // samples as three bytes.
                return png(withBits(pngOf(PNG_COLOR_TYPE_RGB, 8, 1, { { 1, 2, 3 } }), { 3, 3, 2 }));
            },
            image(RGB, 1, 1, { 1, 2, 3 }) },
        { "png_sbit_2222_keeps_rgba", "a.png",
            [] {
                return png(withBits(pngOf(PNG_COLOR_TYPE_RGB_ALPHA, 8, 1, { rgbaRow(1, 2, 3, 4) }), { 2, 2, 2, 2 }));
            },
            image(RGBA, 1, 1, { 1, 2, 3, 4 }) },
        { "png_interlaced", "a.png",
            [] {
                PngShape shape = pngOf(PNG_COLOR_TYPE_GRAY, 8, 2, { { 1, 2 }, { 3, 4 } });
                shape.interlaced = true;
                return png(shape);
            },
            std::nullopt },
        { "png_corrupt_data", "a.png", &corruptPng, std::nullopt },
        { "png_truncated", "a.png",
            [] {
                // Twenty bytes take away the 12-byte IEND chunk, the IDAT checksum and the last
                // four bytes of compressed data.
                return cut(png(pngOf(PNG_COLOR_TYPE_GRAY, 8, 4, { { 1, 2, 3, 4 }, { 5, 6, 7, 8 } })), 20);
            },
            std::nullopt },
        { "png_wrong_signature", "a.png",
            [] {
                return Bytes { 0x89, 'P', 'N', 'X', 0, 0, 0, 0 };
            },
            std::nullopt },

        // DDS.
        { "dds_dxt1_256_linear_size_0", "a.dds", [] { return ddsOf("DXT1", 256, 256, repeat(32768, 0)); },
            Case::Result { DXT1, 256, 256, DX, {}, 512 } },
        { "dds_upper_case_extension", "a.DDS", [] { return ddsOf("DXT1", 4, 4, repeat(8, 0)); },
            Case::Result { DXT1, 4, 4, DX, repeat(8, 0), 8 } },
        { "dds_dxt5_block_flips", "a.dds", [] { return ddsOf("DXT5", 4, 4, dxt5Block()); },
            Case::Result { DXT5, 4, 4, DX, dxt5BlockFlipped(), 16 } },
        { "dds_dxt3_block_flips", "a.dds",
            [] {
                // The first eight bytes are four alpha rows of two bytes each, so they reverse in
                // pairs: 1, 2 moves to the end as 1, 2. The colours stay, and the one-byte index
                // rows 9 to 12 reverse singly.
                return ddsOf("DXT3", 4, 4, { 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12 });
            },
            Case::Result { DXT3, 4, 4, DX, { 7, 8, 5, 6, 3, 4, 1, 2, 0, 0, 0, 0, 12, 11, 10, 9 }, 16 } },
        { "dds_block_rows_exchange", "a.dds", [] { return ddsOf("DXT1", 4, 8, twoDxt1Rows()); },
            Case::Result {
                DXT1, 4, 8, DX, { 3, 0, 4, 0, 0x23, 0x22, 0x21, 0x20, 1, 0, 2, 0, 0x13, 0x12, 0x11, 0x10 }, 8 } },
        { "dds_width_6_takes_two_blocks", "a.dds", [] { return ddsOf("DXT1", 6, 4, repeat(16, 0)); },
            Case::Result { DXT1, 6, 4, DX, repeat(16, 0), 16 } },
        { "dds_width_6_short_of_second_block", "a.dds", [] { return ddsOf("DXT1", 6, 4, repeat(8, 0), 8); },
            std::nullopt },
        { "dds_linear_size_cannot_shrink_buffer", "a.dds", [] { return ddsOf("DXT5", 8, 8, repeat(64, 0), 16); },
            Case::Result { DXT5, 8, 8, DX, repeat(64, 0), 32 } },
        { "dds_mixed_case_extension", "a.Dds", [] { return ddsOf("DXT1", 4, 4, repeat(8, 0)); }, std::nullopt },
        { "dds_not_dxt", "a.dds", [] { return ddsOf("DXT2", 4, 4, repeat(16, 0)); }, std::nullopt },
        { "dds_cube_map", "a.dds",
            [] {
                DdsShape shape;
                // Marks a cube map with all six faces. The 48 bytes are six 4 x 4 DXT1 faces of 8
                // bytes, so the refusal cannot be put down to missing data.
                shape.caps2 = 0xFE00;
                return dds(shape, repeat(48, 0));
            },
            std::nullopt },
        { "dds_volume", "a.dds",
            [] {
                DdsShape shape;
                // This flag says that the depth field counts. Two slices of one 8-byte block fill
                // the 16 bytes, so the data is complete here too.
                shape.flags = 0x800000;
                shape.depth = 2;
                return dds(shape, repeat(16, 0));
            },
            std::nullopt },
        { "dds_too_wide", "a.dds", [] { return ddsOf("DXT1", 0x10000, 4, repeat(8, 0)); }, std::nullopt },
        { "dds_truncated", "a.dds", [] { return cut(ddsOf("DXT1", 8, 8, repeat(32, 0)), 1); }, std::nullopt },
        { "dds_header_truncated", "a.dds", [] { return cut(ddsOf("DXT1", 4, 4, {}), 10); }, std::nullopt },

        // FreeImage: BMP, JPEG, TIFF.
        { "bmp_1_bit_to_8", "a.bmp", &bmp1Bit, image(L8, 3, 2, { 255, 0, 255, 0, 255, 0 }) },
        { "bmp_grey_width_3_unpadded", "a.bmp",
            [] {
                // BMP rows are padded to four bytes, so each has a spare 0 after its three pixels.
                // The loaded rows must be 3 bytes long, without it.
                return freeImageFile("bmp", 8, 3, 2, { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } });
            },
            Case::Result { L8, 3, 2, OGL, { 1, 2, 3, 4, 5, 6 }, 3 } },
        { "bmp_colour_palette", "a.bmp",
            [] {
                return freeImageFile("bmp", 8, 2, 1, { { 0, 255 } }, true);
            },
            [] {
                Bytes clut;
                for (int i = 0; i < 256; ++i) {
                    // Must repeat the arithmetic of freeImageFile's colour palette, where the
                    // product wraps at 256: entry 40 has 280, stored as 24.
                    uint8_t blue = static_cast<uint8_t>(i * 7);
                    clut.insert(clut.end(), { uint8_t(i), uint8_t(255 - i), blue, 255 });
                }
                return image(X8, 2, 1, { 0, 255 }, clut);
            }() },
        { "bmp_24_bit_red_first", "a.bmp",
            [] {
                // The bytes go into the bitmap as blue, green, red, so red 3 must lead in the
                // result.
                return freeImageFile("bmp", 24, 1, 1, { { 1, 2, 3 } });
            },
            image(RGB, 1, 1, { 3, 2, 1 }) },
        { "bmp_huge_header_small_file", "a.bmp",
            [] {
                Bytes file = freeImageFile("bmp", 24, 3, 2, { repeat(9, 1), repeat(9, 2) });
                // The height is four little-endian bytes from offset 22, so this changes the
                // highest and leaves the 2 in the lowest.
                file[22 + 3] = 0x20; // height 0x20000002: far beyond any image the kit takes
                return file;
            },
            std::nullopt },
        { "bmp_truncated", "a.bmp", [] { return cut(freeImageFile("bmp", 24, 8, 8, { repeat(24, 9) }), 30); },
            std::nullopt },
        { "jpeg_loads_as_rgb", "a.jpg",
            [] { return freeImageFile("jpeg", 24, 8, 8, std::vector<Bytes>(8, repeat(24, 128))); },
            image(RGB, 8, 8, {}) },
        { "jpeg_grey_loads_as_l8", "a.jpg",
            [] { return freeImageFile("jpeg", 8, 8, 8, std::vector<Bytes>(8, repeat(8, 100))); },
            image(L8, 8, 8, repeat(64, 100)) },
        { "jpeg_truncated", "a.jpg",
            [] { return cut(freeImageFile("jpeg", 24, 16, 16, std::vector<Bytes>(16, repeat(48, 128))), 40); },
            std::nullopt },
        { "tiff_rgb", "a.tif",
            [] {
                return freeImageFile("tiff", 24, 2, 1, { { 1, 2, 3, 4, 5, 6 } });
            },
            image(RGB, 2, 1, { 3, 2, 1, 6, 5, 4 }) },
        { "tiff_48_bit_refused", "a.tif", [] { return freeImageFile("tiff", 48, 2, 2, {}); }, std::nullopt },
        { "tiff_truncated", "a.tif",
            [] { return cut(freeImageFile("tiff", 24, 16, 16, std::vector<Bytes>(16, repeat(48, 7))), 200); },
            std::nullopt },
        { "gif_refused", "a.gif",
            [] {
                // The GIF is well formed; the load must fail because of its format and not because
                // of damage.
                return freeImageFile("gif", 8, 2, 2, { { 0, 1 }, { 1, 0 } });
            },
            std::nullopt },
        { "empty_file", "a.png", [] { return Bytes {}; }, std::nullopt },
        { "unknown_bytes", "a",
            [] {
                return Bytes { 'h', 'e', 'l', 'l', 'o' };
            },
            std::nullopt },
    };
    return table;
}

// GoogleTest finds this by argument type and prints the name in messages, where it would otherwise
// dump the bytes of the Case.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class ImageReaderTest : public ImageFixture, public ::testing::WithParamInterface<Case> { };

// Runs one row of the table: makes the file, loads it over an existing picture, and compares the
// image with the expected result or checks that nothing is left of it.
TEST_P(ImageReaderTest, LoadsAsTheFileSays)
{
    const Case& c = GetParam();
    // Lives until the test ends, so the file is there during the load and is removed even when an
    // ASSERT returns early.
    ScratchFolder folder;
    std::string path = folder.write(c.fileName, c.make());
    igImage* target = emptyImage();
    // An earlier picture must not survive a failed load.
    ASSERT_TRUE(target->setImage(nullptr, L8, OGL, 2, 2));
    // Counted after the file has been written and closed, so that a difference can come from the
    // load alone.
    int descriptors = openDescriptors();
    bool loaded = target->load(path.c_str());
    // Stands before the branch on the result, so failing loads are checked for open files too.
    EXPECT_EQ(openDescriptors(), descriptors) << "a file stayed open";
    if (!c.result) {
        EXPECT_FALSE(loaded);
        // The image was given 2 x 2 pixels above, so a null pointer shows that the failed load
        // dropped them.
        EXPECT_EQ(target->_pImage, nullptr);
        return;
    }
    ASSERT_TRUE(loaded);
    const Case::Result& want = *c.result;
    EXPECT_EQ(target->_pfmt, want.format);
    EXPECT_EQ(target->_px, want.width);
    EXPECT_EQ(target->_py, want.height);
    EXPECT_EQ(target->_order, want.order);
    EXPECT_TRUE(target->_localImage);
    ASSERT_NE(target->_pImage, nullptr);
    // Pixel memory must start on a 128-byte boundary.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(target->_pImage) % 128, 0u);
    // DXT data comes in 4 x 4 blocks, so the check for rows of pixels is made just for the
    // uncompressed formats.
    if (!igImage::isCompressedFormat(want.format)) {
        EXPECT_TRUE(target->hasPixelRows());
    }
    if (want.bytesPerRow >= 0) {
        EXPECT_EQ(target->_bytesPerRow, want.bytesPerRow);
    }
    if (!want.pixels.empty()) {
        EXPECT_EQ(pixelsOf(target), want.pixels);
    }
    // No expected table means that there must be none at all, which catches one left over or made
    // without need.
    if (want.clut.empty()) {
        EXPECT_EQ(target->_pClut, nullptr);
    } else {
        ASSERT_NE(target->_pClut, nullptr);
        // Stops here if entries are not RGBA, because the next line reads four bytes for each of
        // them.
        ASSERT_TRUE(target->_pClut->hasRgbaEntries());
        Bytes entries(target->_pClut->_pData, target->_pClut->_pData + 4 * target->_pClut->_numEntries);
        EXPECT_EQ(entries, want.clut);
    }
}

// Names each case after its table row, so a single file can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Files, ImageReaderTest, ::testing::ValuesIn(cases()),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

using ImageLoadTest = ImageFixture;

// 256 x 256 pixels are 64 x 64 blocks of 8 bytes, 32768 in all. The file's own linear size is 0,
// so the figure has to be worked out from the dimensions.
TEST_F(ImageLoadTest, DxtSizesFollowTheDimensions)
{
    ScratchFolder folder;
    std::string path = folder.write("a.dds", ddsOf("DXT1", 256, 256, repeat(32768, 0)));
    igImage* target = emptyImage();
    ASSERT_TRUE(target->load(path.c_str()));
    EXPECT_EQ(target->_imageSize, 32768);
    EXPECT_TRUE(target->_compressed);
    // The cast holds only if emptyImage() made an igOglImage.
    auto* ogl = static_cast<igOglImage*>(target);
    // Offset 16 is where dds() puts the linear size in the description. The two low bytes are
    // joined, 0x00 and 0x80 giving 0x8000, which is 32768.
    EXPECT_EQ(ogl->_ddsHeader[16] | ogl->_ddsHeader[17] << 8, 32768) << "linear size filled in";
}

// The same absent folder is tried under four extensions, so a failure to open must be reported
// whichever name is asked for.
TEST_F(ImageLoadTest, MissingFileFails)
{
    igImage* target = emptyImage();
    EXPECT_FALSE(target->load("/nonexistent/folder/a.png"));
    EXPECT_FALSE(target->load("/nonexistent/folder/a.bmp"));
    EXPECT_FALSE(target->load("/nonexistent/folder/a.tga"));
    EXPECT_FALSE(target->load("/nonexistent/folder/a.dds"));
}

// Uses one image for both loads: a failure halfway through decoding must not leave anything behind
// that spoils the next file.
TEST_F(ImageLoadTest, LoadsAgainAfterACorruptPng)
{
    ScratchFolder folder;
    std::string bad = folder.write("bad.png", corruptPng());
    std::string good = folder.write("good.png", png(pngOf(PNG_COLOR_TYPE_GRAY, 8, 1, { { 77 } })));
    igImage* target = emptyImage();
    EXPECT_FALSE(target->load(bad.c_str()));
    ASSERT_TRUE(target->load(good.c_str()));
    EXPECT_EQ(pixelsOf(target), Bytes { 77 });
}

} // namespace

namespace {

using ImageReaderClassTest = ImageFixture;

TEST_F(ImageReaderClassTest, ReadersRegisterWithTheGraphicsClasses)
{
    bool png = false;
    bool tga = false;
    // The list ends with a null entry. The getters are compared as function addresses, so neither
    // is called in this loop.
    for (const igGraphicsClassGetter* getter = kitGraphicsClassGetters(); *getter != nullptr; ++getter) {
        png = png || *getter == &igFileImagePng::getClassMeta;
        tga = tga || *getter == &igTgaLoader::getClassMeta;
    }
    EXPECT_TRUE(png);
    EXPECT_TRUE(tga);
    igMetaObject* loader = igTgaLoader::getClassMeta();
    // These fields must be findable by name through the class's meta object; the streamed name
    // tells which one is absent.
    for (const char* name : { "_file", "_palette", "_tempMap", "_tempRow", "_bCount", "_bType", "_psize", "_nextChar",
             "_limitChar", "_sbpr" })
        EXPECT_NE(loader->findField(name), nullptr) << name;
    // Registration must also keep the inheritance, so each reader's meta object has to point at
    // that of its base class.
    EXPECT_EQ(igFileImagePng::getClassMeta()->_parent, igFileImage::getClassMeta());
    EXPECT_EQ(loader->_parent, igImageLoader::getClassMeta());
}

} // namespace
