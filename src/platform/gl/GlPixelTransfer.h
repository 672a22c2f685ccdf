// How many bytes of client memory a GL pixel transfer touches. Every upload
// (glTexImage2D, glTexSubImage2D, glColorTable, glCompressedTexImage2D) reads,
// and every read-back (glReadPixels, glGetTexImage) writes, a run of memory
// that GL works out from the format, the type, the rectangle and the pixel-
// store state of its direction (GL_UNPACK_* for uploads, GL_PACK_* for
// read-backs); a buffer shorter than that run is overrun by the driver, where
// no check of ours can see it. Callers compare the run with what their buffer
// holds before they hand it over.
//
// The layout, for w x h pixels of n components of s bytes each (a packed type
// is one component of its own size; GL_BITMAP is one bit a pixel):
//   pixels per row    l = row length when set, else w
//   bytes per row     stride = l * n * s rounded up to the alignment
//                     (GL_BITMAP: ceil(l / 8) rounded up alike)
//   first byte        skip rows * stride + skip pixels * n * s
//   bytes touched     first byte + (h - 1) * stride + w * n * s
// A rectangle with no pixels touches nothing.
#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <optional>

// The pixel-store parameters of one direction, with GL's defaults.
struct GlPixelStore {
    GLint rowLength = 0; // pixels from one row to the next; 0: the rectangle's width
    GLint skipRows = 0; // rows skipped before the first
    GLint skipPixels = 0; // pixels skipped at the start of each row
    GLint alignment = 4; // each row starts at a multiple of this (1, 2, 4 or 8)
};

// Rows tightly packed from the start of the buffer: what kit images hold.
inline constexpr GlPixelStore kTightPixelRows { 0, 0, 0, 1 };

// Bytes from the pointer handed to GL up to and including the last one GL
// touches for a width x height rectangle of format and type under store.
// Empty when GL would refuse the transfer without touching memory: an
// unknown format or type, a packed type of another component count than the
// format, a negative size or parameter, an alignment other than 1, 2, 4, 8.
std::optional<uint64_t> glPixelTransferBytes(
    GLenum format, GLenum type, GLsizei width, GLsizei height, const GlPixelStore& store);

// Bytes of a compressed image of width x height in internalFormat (the four
// S3TC formats: blocks of 4 x 4 pixels, 8 bytes each for DXT1, 16 for DXT3
// and DXT5); empty for another format or a negative size.
std::optional<uint64_t> glCompressedImageBytes(GLenum internalFormat, GLsizei width, GLsizei height);

// Whether a transfer that touches needed bytes (empty: refused) fits a buffer
// of available bytes.
inline bool glPixelTransferFits(std::optional<uint64_t> needed, uint64_t available)
{
    return needed.has_value() && *needed <= available;
}
