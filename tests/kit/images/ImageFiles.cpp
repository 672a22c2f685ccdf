/*
 * Builds image files in memory for the tests and puts them on disk in a folder that cleans up
 * after itself. The hand-made formats append header words little-endian and then the caller's
 * data, without checking that sizes, dimensions and data agree, so a test can ask for a file that
 * contradicts itself. PNG goes through libpng callbacks and the other library formats through a
 * FreeImage bitmap, and both end as a Bytes value. Errors reported by libpng and failed FreeImage
 * saves are thrown as std::runtime_error. ScratchFolder takes such bytes and hands back a path
 * that a reader can open.
 */
#include "kit/images/ImageFiles.h"

#include <FreeImage.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace imagefiles {

void putLe16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void putLe32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes raw1(uint32_t size, uint32_t components, uint32_t width, uint32_t height, const Bytes& pixels, bool swapMagic)
{
    Bytes out;
    // Written low byte first, the usual magic starts F4 5F 29 1F and the swapped one 1F 29 5F F4.
    // The words after it are little-endian in both cases.
    putLe32(out, swapMagic ? 0xF45F291Fu : 0x1F295FF4u);
    putLe32(out, size);
    putLe32(out, components);
    putLe32(out, width);
    putLe32(out, height);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes raw2(uint32_t size, uint32_t width, uint32_t height, uint32_t components, const Bytes& pixels)
{
    Bytes out;
    putLe32(out, 0x312A57F2u);
    putLe32(out, size);
    putLe32(out, width);
    putLe32(out, height);
    putLe32(out, components);
    putLe32(out, 1);
    putLe32(out, 0x08080808u);
    putLe32(out, 0);
    putLe32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Bytes dds(const DdsShape& shape, const Bytes& blocks)
{
    Bytes out { 'D', 'D', 'S', ' ' };
    Bytes header(124, 0);
    // Offsets count from the start of the description, so a field put at 12 lands at byte 16 of
    // the file, after the four magic bytes.
    auto put = [&header](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    put(0, 124);
    put(4, shape.flags);
    put(8, shape.height);
    put(12, shape.width);
    put(16, shape.linearSize);
    put(20, shape.depth);
    put(72, 32); // pixel-format size
    put(76, 4); // pixel-format flags: FourCC
    // Copies four bytes and no terminator, so fourCc must point at four or more.
    std::memcpy(header.data() + 80, shape.fourCc, 4);
    put(108, shape.caps2);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), blocks.begin(), blocks.end());
    return out;
}

namespace {

void pngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void pngFlush(png_structp) { }

// libpng requires that its error handler does not return. Throwing leaves png() through the failed
// libpng call, in place of a longjmp.
[[noreturn]] void pngFail(png_structp, png_const_charp message)
{
    throw std::runtime_error(message);
}

} // namespace

Bytes png(const PngShape& shape)
{
    Bytes out;
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, &pngFail, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &out, &pngWrite, &pngFlush);
    // The header fields go in before the palette because libpng checks the entry count against the
    // colour type and bit depth.
    png_set_IHDR(writer, info, shape.width, shape.height, shape.bitDepth, shape.colourType,
        shape.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
        PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // The casts keep the low byte, so in entry 100 the third value, 300, is stored as 44.
    for (int i = 0; i < shape.paletteEntries; ++i)
        palette.push_back({ static_cast<png_byte>(i), static_cast<png_byte>(2 * i), static_cast<png_byte>(3 * i) });
    if (!palette.empty())
        png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 grey {};
    // Listed alphas take precedence: greyTransparent is looked at only when the list is empty.
    if (!shape.transparency.empty()) {
        png_set_tRNS(writer, info, shape.transparency.data(), static_cast<int>(shape.transparency.size()), nullptr);
    } else if (shape.greyTransparent >= 0) {
        grey.gray = static_cast<png_uint_16>(shape.greyTransparent);
        png_set_tRNS(writer, info, nullptr, 0, &grey);
    }
    if (!shape.significantBits.empty()) {
        png_color_8 bits {};
        const auto& s = shape.significantBits;
        // Colour types need at least three values in the list and grey types at least one. An
        // alpha that is not given stays 0.
        if ((shape.colourType & PNG_COLOR_MASK_COLOR) != 0) {
            bits.red = s[0];
            bits.green = s[1];
            bits.blue = s[2];
            bits.alpha = s.size() > 3 ? s[3] : 0;
        } else {
            bits.gray = s[0];
            bits.alpha = s.size() > 1 ? s[1] : 0;
        }
        png_set_sBIT(writer, info, &bits);
    }
    png_write_info(writer, info);
    // Adam7 takes seven passes, and libpng wants the full set of rows in each one, picking out the
    // pixels that belong to that pass.
    int passes = shape.interlaced ? png_set_interlace_handling(writer) : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const Bytes& row : shape.rows)
            png_write_row(writer, row.data());
    }
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return out;
}

Bytes withPaletteChunk(const Bytes& file, int entries)
{
    constexpr size_t kSignatureBytes = 8;
    Bytes out(file.begin(), file.begin() + kSignatureBytes);
    size_t at = kSignatureBytes;
    // A chunk is a big-endian length, a four-byte type, the data and a four-byte CRC, hence 12
    // bytes more than its length. The lengths are taken as they stand, so the input must be a
    // whole PNG. Without a PLTE chunk the result is a plain copy.
    while (at + 12 <= file.size()) {
        uint32_t length = uint32_t { file[at] } << 24 | uint32_t { file[at + 1] } << 16 | uint32_t { file[at + 2] } << 8
            | file[at + 3];
        size_t end = at + 12 + length;
        if (std::memcmp(file.data() + at + 4, "PLTE", 4) != 0) {
            out.insert(out.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(end));
        } else {
            Bytes chunk { 'P', 'L', 'T', 'E' };
            for (int i = 0; i < entries; ++i)
                chunk.insert(chunk.end(), { uint8_t(i), uint8_t(2 * i), uint8_t(3 * i) });
            uint32_t size = static_cast<uint32_t>(entries * 3);
            out.insert(out.end(), { uint8_t(size >> 24), uint8_t(size >> 16), uint8_t(size >> 8), uint8_t(size) });
            out.insert(out.end(), chunk.begin(), chunk.end());
            // A PNG chunk's CRC covers type and data but not the length, which is why the type was
            // put in chunk and the length went straight to out.
            uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data(), static_cast<uInt>(chunk.size())));
            out.insert(out.end(), { uint8_t(crc >> 24), uint8_t(crc >> 16), uint8_t(crc >> 8), uint8_t(crc) });
        }
        at = end;
    }
    return out;
}

Bytes tga(const TgaShape& shape)
{
    Bytes out;
    // The id length has one byte in the header, so an id can be at most 255 characters.
    out.push_back(static_cast<uint8_t>(shape.id.size()));
    out.push_back(shape.colourMapType);
    out.push_back(shape.imageType);
    putLe16(out, shape.colourMapFirst);
    putLe16(out, shape.colourMapLength);
    out.push_back(shape.colourMapBits);
    putLe16(out, 0);
    putLe16(out, 0);
    putLe16(out, shape.width);
    putLe16(out, shape.height);
    out.push_back(shape.pixelBits);
    out.push_back(shape.descriptor);
    out.insert(out.end(), shape.id.begin(), shape.id.end());
    out.insert(out.end(), shape.colourMap.begin(), shape.colourMap.end());
    out.insert(out.end(), shape.pixels.begin(), shape.pixels.end());
    return out;
}

Bytes freeImageFile(const char* format, uint32_t bitsPerPixel, uint32_t width, uint32_t height,
    const std::vector<Bytes>& rows, bool colourPalette)
{
    static std::once_flag once;
    // FreeImage is initialised once per process, however many files are made.
    std::call_once(once, [] { FreeImage_Initialise(TRUE); });
    FREE_IMAGE_FORMAT fif = FreeImage_GetFIFFromFormat(format);
    FIBITMAP* dib = bitsPerPixel == 48
        ? FreeImage_AllocateT(FIT_RGB16, static_cast<int>(width), static_cast<int>(height))
        : FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bitsPerPixel));
    if (dib == nullptr)
        throw std::runtime_error("FreeImage cannot allocate the bitmap");
    if (bitsPerPixel <= 8) {
        RGBQUAD* palette = FreeImage_GetPalette(dib);
        unsigned entries = FreeImage_GetColorsUsed(dib);
        for (unsigned i = 0; i < entries; ++i) {
            // Spreads the ramp from 0 to 255: 2 entries give 0 and 255, and 256 entries give level
            // i. The test for one entry avoids a division by zero.
            auto level = static_cast<BYTE>(entries > 1 ? i * 255 / (entries - 1) : 0);
            palette[i].rgbRed = level;
            palette[i].rgbGreen = colourPalette ? static_cast<BYTE>(255 - level) : level;
            palette[i].rgbBlue = colourPalette ? static_cast<BYTE>(i * 7) : level;
            palette[i].rgbReserved = 0;
        }
    }
    for (uint32_t y = 0; y < height && y < rows.size(); ++y)
        std::memcpy(FreeImage_GetScanLine(dib, static_cast<int>(y)), rows[y].data(), rows[y].size());
    FIMEMORY* memory = FreeImage_OpenMemory();
    bool saved = FreeImage_SaveToMemory(fif, dib, memory, 0) != 0;
    BYTE* data = nullptr;
    DWORD size = 0;
    Bytes out;
    // The acquired pointer refers to the memory stream's own buffer, so the bytes are copied out
    // before the stream is closed.
    if (saved && FreeImage_AcquireMemory(memory, &data, &size) != 0)
        out.assign(data, data + size);
    FreeImage_CloseMemory(memory);
    FreeImage_Unload(dib);
    // Thrown after both FreeImage handles are released. A failed save also ends here, since it
    // leaves out empty.
    if (out.empty())
        throw std::runtime_error(std::string("FreeImage cannot write ") + format);
    return out;
}

ScratchFolder::ScratchFolder()
{
    // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "ov3d-images-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a scratch folder");
    _path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::string ScratchFolder::write(const std::string& name, const Bytes& bytes) const
{
    std::string full = _path + "/" + name;
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that could not be opened is still in the failed state here, so a bad name throws
    // too. The file is closed as the function returns.
    if (!out)
        throw std::runtime_error("cannot write " + full);
    return full;
}

} // namespace imagefiles
