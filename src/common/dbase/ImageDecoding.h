// Image and packet decoding: bytes from the server, the flat-file database or
// a resource turn into pixels or packet bytes.
//
// Every function returns a status and never throws. Outputs are written only
// on success; on every failure path the output buffer is released first, so a
// caller never owns anything after an error. Where an allocator is passed,
// the output buffer comes from allocator->allocate and goes back through
// releaseDecodedBuffer with the same allocator; without one it is a C-heap
// block (free()).
//
// Every decode is self-contained: no GL, no registry, no shared state. The
// fetcher's worker decodes tiles and packets while the main thread decodes
// textures; the settings a decode needs (border, flip, channel order) are
// arguments the caller takes from the snapshot the main thread publishes.
//
// Sizes are computed in 64 bits and capped at kMaxDecodedImageBytes before
// anything is allocated, so a header announcing a huge image costs nothing.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>

class Allocator;

// Pixel layouts the PNG decoder reports (the BMP decoder always reports RGB,
// its bytes being in DIB order: blue, green, red).
enum ImageLayout : int {
    kImageLayoutRgb = 0, // 3 bytes a pixel
    kImageLayoutGrey = 1, // 1 byte
    kImageLayoutRgba = 2, // 4 bytes
    kImageLayoutGreyAlpha = 3, // 2 bytes
};

// The largest output buffer any decoder makes: 256 MiB holds an 8192 x 8192
// RGBA overlay, four times the largest picture the program shows; anything
// bigger is a hostile or broken header.
constexpr uint64_t kMaxDecodedImageBytes = uint64_t(256) << 20;

// PNG from memory. Rows are width x channels bytes, unpadded; bottomUp stores
// the last image row first. Palette and transparency are expanded, 16-bit
// samples stripped to 8. 0xE0000001 when the data is not PNG (4 bytes or
// fewer, or the signature differs), 0xE0000006 out of memory, 0xE0000009 for
// any decoding error.
Status decodePngImage(const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width,
    int* height, int* layout, bool bottomUp);

// A BMP file as a bottom-up 24-bit DIB: rows of width x 3 bytes padded to 4,
// blue-green-red, bottom row first; the buffer is a C-heap block of
// width x height x 4 bytes. Layout is always kImageLayoutRgb. 0xE0000009 on
// any failure.
Status decodeBmpFile(const char16_t* path, uint8_t** pixels, int* width, int* height, int* layout);

// decodeBmpFile on the bytes of a file already in memory.
Status decodeBmpImage(const uint8_t* data, size_t length, uint8_t** pixels, int* width, int* height, int* layout);

// True when the data is decoded as JPEG: at least 10 bytes starting with the
// start-of-image marker followed by any marker (FF D8 FF), so JFIF and Exif
// pictures alike. Everything else is taken for a JPEG 2000 code stream.
bool isJpegData(const uint8_t* data, size_t length);

// A JPEG (see isJpegData) into (w + 2 border) x (h + 2 border) pixels of 3
// bytes, red-green-blue or, with bgr, blue-green-red; rows unpadded, the image
// at column and row `border`. flip stores the last image row first. Border 1
// replicates the outer image pixels; a wider border stays zero. Other data
// goes to mwWaveletDecoder unchanged (no border there). 0xE0000001 when
// undecodable, 0xE0000006 out of memory.
Status decodeJpegImage(const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width,
    int* height, int border, bool flip, bool bgr);

// Where decodeJpegRgbaRows writes a picture of width x height, asked once the
// header is read: the address of the picture's top row and the step in bytes
// from a row to the one below it (negative when the bottom row comes first);
// each row takes width x 4 bytes. Any other status than success stops the
// decode, and decodeJpegRgbaRows returns it.
using JpegRowsPlace = Status (*)(void* context, uint32_t width, uint32_t height, uint8_t** topRow, ptrdiff_t* step);

// A JPEG (see isJpegData) as red-green-blue-255 pixels straight into the rows
// place gives, with no buffer of its own: grey pictures are expanded, and
// what decodeJpegImage refuses (among it pictures of more than
// kMaxDecodedImageBytes at 3 bytes a pixel) is refused with its status
// before place is asked. Other data is refused with 0xE0000001 (no wavelet
// decode). After a failure past place the rows hold a partial picture.
Status decodeJpegRgbaRows(const uint8_t* data, size_t length, JpegRowsPlace place, void* context);

// A JPEG 2000 code stream into width x height x 3 bytes, rows unpadded; flip
// stores the last row first. 0xE0000001 when undecodable or not 3 channels,
// 0xE0000006 out of memory.
Status mwWaveletDecoder(
    const uint8_t* data, size_t length, Allocator* allocator, uint8_t** pixels, int* width, int* height, bool flip);

// Returns an output buffer of the functions above (or of inflatePacket) to
// where it came from: the allocator given to the call, or the C heap.
void releaseDecodedBuffer(void* buffer, Allocator* allocator);
