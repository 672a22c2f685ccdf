// Makers of image files for the readers' tests and the fuzz seed corpus:
// PNG through libpng, BMP, GIF, JPEG and TIFF through FreeImage, and the
// raw kit formats, DDS and TGA byte by byte. Each returns the file's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace imagefiles {

using Bytes = std::vector<uint8_t>;

void putLe16(Bytes& out, uint32_t value);
void putLe32(Bytes& out, uint32_t value);

// Raw kit format 1: size, components, width, height, pixels. swapMagic
// writes the magic's bytes reversed.
Bytes raw1(
    uint32_t size, uint32_t components, uint32_t width, uint32_t height, const Bytes& pixels, bool swapMagic = false);
// Raw kit format 2: size, width, height, components, _ps, bits, two words.
Bytes raw2(uint32_t size, uint32_t width, uint32_t height, uint32_t components, const Bytes& pixels);

struct DdsShape {
    const char* fourCc = "DXT1";
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t linearSize = 0;
    uint32_t flags = 0;
    uint32_t depth = 0;
    uint32_t caps2 = 0;
};
// "DDS ", the 124-byte description, then blocks.
Bytes dds(const DdsShape& shape, const Bytes& blocks);

struct PngShape {
    int colourType = 2; // PNG_COLOR_TYPE_RGB
    int bitDepth = 8;
    uint32_t width = 1;
    uint32_t height = 1;
    int paletteEntries = 0; // palette images: entry i is (i, 2i, 3i)
    std::vector<uint8_t> transparency; // tRNS alphas (palette images)
    int greyTransparent = -1; // tRNS grey value (grey images), -1: none
    std::vector<uint8_t> significantBits; // sBIT: red, green, blue, (alpha) or grey, (alpha)
    bool interlaced = false;
    std::vector<Bytes> rows; // top row first, as PNG stores them (16-bit samples big-endian)
};
Bytes png(const PngShape& shape);
// The PNG file with its PLTE chunk replaced by one of entries entries (entry
// i is (i, 2i, 3i)), more than its bit depth can index if need be, which
// libpng's writer refuses to make.
Bytes withPaletteChunk(const Bytes& file, int entries);

struct TgaShape {
    uint8_t imageType = 2;
    uint8_t pixelBits = 24;
    uint16_t width = 1;
    uint16_t height = 1;
    uint8_t descriptor = 0;
    uint8_t colourMapType = 0;
    uint16_t colourMapFirst = 0;
    uint16_t colourMapLength = 0;
    uint8_t colourMapBits = 0;
    std::string id;
    Bytes colourMap;
    Bytes pixels; // as stored, rows in file order
};
Bytes tga(const TgaShape& shape);

// A FreeImage bitmap of bitsPerPixel (1, 4, 8, 24, 32, or 48 for an RGB16
// TIFF) saved as format ("bmp", "gif", "jpeg", "tiff"). Palette depths get a
// grey ramp palette unless colourPalette; pixel rows are bottom row first,
// each width * bytes (depths below 8: packed bits) long.
Bytes freeImageFile(const char* format, uint32_t bitsPerPixel, uint32_t width, uint32_t height,
    const std::vector<Bytes>& rows, bool colourPalette = false);

// A private 0700 folder that is removed with its files when it goes.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Writes bytes to name inside the folder; its full path.
    std::string write(const std::string& name, const Bytes& bytes) const;
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

} // namespace imagefiles
