// image_load_corpus DIR: writes the seed corpus of the image_load fuzz target
// into DIR, one valid file of each reader's kinds (the first byte of each seed
// picks the extension as the target reads it).
#include "kit/images/ImageFiles.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace imagefiles;

namespace {

// Indices into the fuzz target's extension list.
enum Extension : uint8_t { kDds, kPng, kTga, kBmp, kTif, kJpg, kRaw };

// Builds a 2 by 2 picture around bytes that go into the file as given. The pixels must therefore
// already be in the layout that type and bits announce, run-length packets included for types 9 to
// 11.
TgaShape tgaOf(uint8_t type, uint8_t bits, Bytes pixels, bool mapped = false)
{
    TgaShape shape;
    shape.imageType = type;
    shape.pixelBits = bits;
    shape.width = 2;
    shape.height = 2;
    // Bit 5 of the descriptor puts the first stored row at the top of the picture.
    shape.descriptor = 0x20;
    shape.pixels = std::move(pixels);
    if (mapped) {
        shape.colourMapType = 1;
        shape.colourMapLength = 2;
        shape.colourMapBits = 24;
        // Two entries of three bytes in blue, green, red order: index 0 is red and index 1 is
        // green, so mapped pixels may use only 0 and 1.
        shape.colourMap = { 0, 0, 255, 0, 255, 0 };
    }
    return shape;
}

// Each row holds packed samples, not one byte per pixel: at depth 4 and width 2 the single byte
// 0x12 is palette indices 1 and 2.
PngShape pngOf(int colourType, int depth, uint32_t width, std::vector<Bytes> rows, int palette = 0)
{
    PngShape shape;
    shape.colourType = colourType;
    shape.bitDepth = depth;
    shape.width = width;
    // The height has to be taken before rows is moved from on the next line.
    shape.height = static_cast<uint32_t>(rows.size());
    shape.rows = std::move(rows);
    shape.paletteEntries = palette;
    return shape;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_load_corpus DIR\n");
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // DXT5 packs 4 by 4 texels into 16 bytes, so 8 by 4 makes two blocks, the 32 bytes given in
    // the table.
    DdsShape dxt5;
    dxt5.fourCc = "DXT5";
    dxt5.width = 8;
    dxt5.height = 4;
    // A picture shorter than one block: its rows flip inside the block.
    DdsShape dxt3Short;
    dxt3Short.fourCc = "DXT3";
    dxt3Short.height = 3;
    PngShape greyTrns = pngOf(PNG_COLOR_TYPE_GRAY, 8, 2, { { 1, 2 } });
    greyTrns.greyTransparent = 1;
    PngShape sbit565 = pngOf(PNG_COLOR_TYPE_RGB, 8, 1, { { 1, 2, 3 } });
    sbit565.significantBits = { 5, 6, 5 };
    // The names become file names, so they must differ or a later seed overwrites an earlier one.
    // In the run-length TGA seeds a packet byte with the top bit set repeats one pixel (low seven
    // bits + 1) times: 0x83 fills all four pixels. In tga_rle32, 0x01 introduces two literal
    // pixels and 0x81 repeats the next one twice, again four.
    std::vector<std::pair<std::string, std::pair<Extension, Bytes>>> seeds = {
        { "raw1", { kRaw, raw1(4, 1, 2, 2, { 1, 2, 3, 4 }) } },
        { "raw2", { kRaw, raw2(4, 1, 1, 4, { 1, 2, 3, 4 }) } },
        { "dds_dxt1", { kDds, dds(DdsShape {}, Bytes(8, 0x55)) } },
        { "dds_dxt5", { kDds, dds(dxt5, Bytes(32, 0x33)) } },
        { "dds_dxt3_three_rows", { kDds, dds(dxt3Short, Bytes(16, 0x5A)) } },
        { "png_grey", { kPng, png(pngOf(PNG_COLOR_TYPE_GRAY, 8, 2, { { 1, 2 }, { 3, 4 } })) } },
        { "png_palette4", { kPng, png(pngOf(PNG_COLOR_TYPE_PALETTE, 4, 2, { { 0x12 } }, 16)) } },
        { "png_rgba16", { kPng, png(pngOf(PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, { Bytes(8, 9) })) } },
        { "png_grey_trns", { kPng, png(greyTrns) } },
        { "png_sbit565", { kPng, png(sbit565) } },
        { "tga_mapped", { kTga, tga(tgaOf(1, 8, { 0, 1, 1, 0 }, true)) } },
        { "tga_true16", { kTga, tga(tgaOf(2, 16, Bytes(8, 0x80))) } },
        { "tga_true24", { kTga, tga(tgaOf(2, 24, Bytes(12, 7))) } },
        { "tga_rle_mapped16", { kTga, tga(tgaOf(9, 16, { 0x83, 1, 0 }, true)) } },
        { "tga_rle32", { kTga, tga(tgaOf(10, 32, { 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 0x81, 9, 9, 9, 9 })) } },
        { "tga_rle_grey", { kTga, tga(tgaOf(11, 8, { 0x83, 5 })) } },
        { "bmp_1bit", { kBmp, freeImageFile("bmp", 1, 3, 2, { { 0xA0 }, { 0x40 } }) } },
        { "bmp_8bit", { kBmp, freeImageFile("bmp", 8, 3, 2, { { 1, 2, 3 }, { 4, 5, 6 } }, true) } },
        { "bmp_32bit", { kBmp, freeImageFile("bmp", 32, 2, 1, { Bytes(8, 4) }) } },
        { "tiff_24bit", { kTif, freeImageFile("tiff", 24, 2, 2, { Bytes(6, 1), Bytes(6, 2) }) } },
        { "jpeg", { kJpg, freeImageFile("jpeg", 24, 8, 8, std::vector<Bytes>(8, Bytes(24, 100))) } },
        { "jpeg_grey", { kJpg, freeImageFile("jpeg", 8, 8, 8, std::vector<Bytes>(8, Bytes(8, 60))) } },
    };
    for (const auto& [name, seed] : seeds) {
        std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
        // The target takes this byte modulo its nine extensions. The enum values run from 0 to 6,
        // so they pass unchanged: kTga is 2 and selects ".tga". Reordering either list breaks the
        // match.
        char selector = static_cast<char>(seed.first);
        out.write(&selector, 1);
        out.write(reinterpret_cast<const char*>(seed.second.data()), static_cast<std::streamsize>(seed.second.size()));
        // A failed open also sets the stream's error state and turns both writes into no-ops, so
        // this test catches it too.
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
