// BMP files of the resource bundle: the reader (any bytes: a file it cannot
// read whole is refused, never half drawn) and LoadBitmapW, which makes a
// 32-bit bitmap object of the result.
//
// Layout read (little-endian):
//   file header, 14 bytes: "BM", u32 file size, u32 reserved, u32 offset of the pixel rows
//   info header at 14: u32 size (40, 108 or 124), i32 width, i32 height (negative: top-down),
//     u16 planes (1), u16 bits per pixel (1, 4, 8, 24, 32), u32 compression (0 = none),
//     u32 image size, i32 x/y resolution, u32 colours used, u32 colours important
//   colour table after the info header: 4 bytes (blue, green, red, 0) per entry
//   rows at the offset, each padded to 4 bytes, bottom row first unless height < 0
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/ResourceBundle.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace win {

constexpr int kMaxResourceBitmapSide = 4096; // either side of a bundle bitmap

struct DecodedBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // x8r8g8b8, top row first
    std::vector<uint32_t> palette; // x8r8g8b8, paletted files only
};

// Null for anything that is not a whole, supported BMP.
std::optional<DecodedBitmap> decodeBmp(const uint8_t* bytes, size_t size);

// The bitmap `id` of the module as a 32-bit bitmap object (DeleteObject frees
// it); null when the module has none or its file cannot be read.
HBITMAP LoadBitmapW(HINSTANCE module, UINT id);

} // namespace win
