// decodePngImage: libpng reading from memory.
//
// libpng reports errors by longjmp. The jump lands in readPng, a C-style
// function that owns no C++ object and whose locals that change after setjmp
// live in the caller's PngRead record, so nothing is skipped or stale when the
// jump unwinds it. The public function creates and destroys the libpng states
// around it and releases the pixel buffer after a failure.
#include "common/dbase/ImageDecoding.h"

#include "common/base/TaggedMemory.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes of the signature checked before libpng is involved.
constexpr size_t kPngSignatureBytes = 4;
// The largest side libpng accepts from a header: larger sides are broken or
// hostile, and the byte cap below would refuse them anyway.
constexpr png_uint_32 kMaxPngSide = 65535;
// Ancillary chunks (text, profiles) of a texture are not worth more than this.
constexpr png_alloc_size_t kMaxPngChunkBytes = 8u << 20;

struct PngRead {
    // Input.
    const uint8_t* data;
    size_t length;
    size_t position;
    Allocator* allocator;
    bool bottomUp;
    // State that lives across the error jump.
    png_structp png;
    png_infop info;
    uint8_t* pixels;
    Status failure; // the status a jump returns
    // Output.
    png_uint_32 width;
    png_uint_32 height;
    int layout;
};

png_voidp pngAllocate(png_structp png, png_alloc_size_t size)
{
    auto* allocator = static_cast<Allocator*>(png_get_mem_ptr(png));
    return allocator ? allocator->allocate(size) : std::malloc(size);
}

void pngFree(png_structp png, png_voidp block)
{
    if (!block)
        return;
    auto* allocator = static_cast<Allocator*>(png_get_mem_ptr(png));
    if (allocator)
        allocator->free(block);
    else
        std::free(block);
}

[[noreturn]] void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Warnings (a bad CRC in an ancillary chunk, an unknown chunk) do not stop the
// decode and would only flood the notice channel with hostile input.
void pngWarning(png_structp, png_const_charp) { }

void pngReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (count > read->length - read->position)
        png_error(png, "Read Error");
    std::memcpy(out, read->data + read->position, count);
    read->position += count;
}

int layoutOf(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return kImageLayoutGrey;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return kImageLayoutRgba;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return kImageLayoutGreyAlpha;
    default:
        return kImageLayoutRgb;
    }
}

// Everything that can raise a libpng error. Returns 0 or a failure status;
// after a failure read->pixels may hold a buffer the caller releases.
Status readPng(PngRead* read)
{
    read->failure = kErrIoFailed;
    if (setjmp(png_jmpbuf(read->png)))
        return read->failure;

    png_structp png = read->png;
    png_infop info = read->info;
    png_set_read_fn(png, read, pngReadFromMemory);
    png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
    png_set_chunk_malloc_max(png, kMaxPngChunkBytes);
    png_read_info(png, info);

    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    const int passes = png_set_interlace_handling(png);
    if (bitDepth < 8 || png_get_valid(png, info, PNG_INFO_tRNS) || colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_expand(png);
    if (bitDepth == 16)
        png_set_strip_16(png);
    png_read_update_info(png, info);
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);

    const uint64_t channels = png_get_channels(png, info);
    const uint64_t stride = uint64_t(width) * channels;
    const uint64_t bytes = stride * height;
    if (width == 0 || height == 0 || bitDepth != 8 || png_get_rowbytes(png, info) != stride
        || bytes > kMaxDecodedImageBytes)
        return kErrIoFailed;
    read->pixels = static_cast<uint8_t*>(png_malloc_warn(png, bytes));
    if (!read->pixels)
        return kErrNoMemory;
    // An interlaced image writes each row once per pass; the rows must start
    // from something defined.
    std::memset(read->pixels, 0, bytes);

    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 row = 0; row < height; ++row) {
            const png_uint_32 target = read->bottomUp ? height - 1 - row : row;
            png_read_row(png, read->pixels + target * stride, nullptr);
        }
    }
    png_read_end(png, nullptr);
    read->width = width;
    read->height = height;
    read->layout = layoutOf(colourType);
    return kStatusSuccess;
}

} // namespace

Status decodePngImage(const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width,
    int* height, int* layout, bool bottomUp)
{
    static const uint8_t kSignature[kPngSignatureBytes] = { 0x89, 'P', 'N', 'G' };
    if (!data || length <= kPngSignatureBytes || std::memcmp(data, kSignature, kPngSignatureBytes) != 0)
        return kErrInvalidArgument;

    PngRead read {};
    read.data = data;
    read.length = length;
    read.allocator = allocator;
    read.bottomUp = bottomUp;
    // The version the headers came with is the one the states are made for:
    // libpng refuses to run with a struct layout it was not built for.
    read.png = png_create_read_struct_2(
        PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, allocator, pngAllocate, pngFree);
    if (!read.png)
        return kErrNoMemory;
    read.info = png_create_info_struct(read.png);
    if (!read.info) {
        png_destroy_read_struct(&read.png, nullptr, nullptr);
        return kErrNoMemory;
    }

    const Status status = readPng(&read);
    if (status != kStatusSuccess && read.pixels) {
        png_free(read.png, read.pixels);
        read.pixels = nullptr;
    }
    png_destroy_read_struct(&read.png, &read.info, nullptr);
    if (status != kStatusSuccess)
        return status;
    *pixels = read.pixels;
    *width = static_cast<int>(read.width);
    *height = static_cast<int>(read.height);
    *layout = read.layout;
    return kStatusSuccess;
}
