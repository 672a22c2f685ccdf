// Pixel transfers with the bytes GL touches for each, worked out by hand from
// OpenGL's rules for laying out pixel rows: the table both the program's
// transfer check and the recording GL are held to.
#pragma once

#include "platform/gl/GlPixelTransfer.h"

#include <GL/glext.h>

#include <cstdint>

struct PixelTransferCase {
    const char* name;
    GlPixelStore store; // row length, skip rows, skip pixels, alignment
    GLenum format;
    GLenum type;
    GLsizei width, height;
    uint64_t bytes; // up to and including the last byte touched
};

inline constexpr PixelTransferCase kPixelTransferCases[] = {
    // 303-byte rows padded to 304; the last row is not padded.
    { "OddRgbRowsAlignedTo4", { 0, 0, 0, 4 }, GL_RGB, GL_UNSIGNED_BYTE, 101, 37, 36 * 304 + 303 },
    { "OddRgbRowsTight", { 0, 0, 0, 1 }, GL_RGB, GL_UNSIGNED_BYTE, 101, 37, 101 * 37 * 3 },
    { "RgbaRowsAlignedTo8", { 0, 0, 0, 8 }, GL_RGBA, GL_UNSIGNED_BYTE, 3, 2, 16 + 12 },
    { "PackedShortsAreOneElement", { 0, 0, 0, 4 }, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, 3, 3, 2 * 8 + 6 },
    { "PackedRgb565", { 0, 0, 0, 1 }, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 3, 1, 6 },
    // 4 x 3 pixels at (2, 1) of rows 10 pixels long.
    { "RectangleInsideLongerRows", { 10, 1, 2, 1 }, GL_RGB, GL_UNSIGNED_BYTE, 4, 3, 30 + 6 + 2 * 30 + 12 },
    { "FloatsAlignedTo8", { 0, 0, 0, 8 }, GL_LUMINANCE, GL_FLOAT, 5, 2, 24 + 20 },
    // Shorts narrower than the alignment: rows of 18 bytes padded to 24.
    { "ShortsNarrowerThanTheAlignment", { 0, 0, 0, 8 }, GL_RGB, GL_UNSIGNED_SHORT, 3, 2, 24 + 18 },
    { "PackedIntsWithSkips", { 5, 3, 2, 4 }, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 2, 2, 3 * 20 + 2 * 4 + 20 + 8 },
    // A row length below the width makes rows overlap; GL allows it.
    { "RowLengthBelowTheWidth", { 3, 0, 0, 1 }, GL_RGB, GL_UNSIGNED_BYTE, 4, 2, 9 + 12 },
    { "BitmapRows", { 0, 0, 0, 1 }, GL_COLOR_INDEX, GL_BITMAP, 10, 2, 2 + 2 },
    // Skipped pixels of a bitmap are bits: the last row reaches 3 bytes.
    { "BitmapWithSkippedBits", { 0, 0, 7, 1 }, GL_COLOR_INDEX, GL_BITMAP, 10, 2, 2 + 3 },
    { "NoPixels", { 0, 0, 0, 4 }, GL_RGBA, GL_UNSIGNED_BYTE, 0, 5, 0 },
};

// Transfers GL refuses before touching memory, with the error it raises.
struct RefusedTransferCase {
    const char* name;
    GLenum format;
    GLenum type;
    GLsizei width, height;
    GLenum error;
};

inline constexpr RefusedTransferCase kRefusedTransferCases[] = {
    { "PackedRgbTypeWithRgba", GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, 2, 2, GL_INVALID_OPERATION },
    { "PackedRgbaTypeWithRgb", GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, 2, 2, GL_INVALID_OPERATION },
    { "BitmapOfColours", GL_RGB, GL_BITMAP, 8, 1, GL_INVALID_ENUM },
    { "UnknownFormat", GL_TEXTURE_2D, GL_UNSIGNED_BYTE, 2, 2, GL_INVALID_ENUM },
    { "UnknownType", GL_RGBA, GL_DOUBLE, 2, 2, GL_INVALID_ENUM },
    { "NegativeWidth", GL_RGBA, GL_UNSIGNED_BYTE, -1, 2, GL_INVALID_VALUE },
    { "NegativeHeight", GL_RGBA, GL_UNSIGNED_BYTE, 2, -1, GL_INVALID_VALUE },
};
