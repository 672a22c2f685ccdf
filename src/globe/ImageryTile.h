// Imagery tiles: the referent of an imagery cache node is one decoded tile,
// (tileSize + 2 x border) texels square, rows bottom first, 3 bytes a texel
// (red, green, blue) or, for 16-bit clip textures, one 16-bit word a texel.
//
// Decoding runs where the fetcher delivers data, usually its worker thread,
// under one process-wide lock, so tiles decode one at a time. It reads no
// registry value: the settings it needs are a snapshot the main thread
// publishes with setImageryDecodeSettings when the clip texture is made. A
// decoded image of any other size than the snapshot's tile plus border fails
// the node, so uploads never read past a tile.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

class Allocator;

// One decoded tile. Lives in its node's arena, header and texels alike.
struct ImageryTile {
    uint8_t* pixels; // rows of width texels, bottom row first
    uint32_t width; // texels, tile plus two borders
    uint32_t height;
    uint32_t bytesPerTexel; // 3, or 2 after the 16-bit conversion
    size_t byteSize; // width x height x bytesPerTexel
};

// Texel formats of the clip textures (the kit's texture formats).
constexpr int32_t kImageryFormatRgb24 = 5; // IG_GFX_TEXTURE_FORMAT_RGB_888_24
constexpr int32_t kImageryFormatRgba5551 = 8; // IG_GFX_TEXTURE_FORMAT_RGBA_5551_16

// What tile decoding reads, copied on the main thread.
struct ImageryDecodeSettings {
    int32_t tileSize = 256; // root.tex1.tileSize, checked by the clip texture's settings
    int32_t borderWidth = 0; // root.tex1.borderWidth, 0 or 1
    int32_t intFormat = kImageryFormatRgb24; // root.export.options.tex1.intFormat, 5 or 8
    // The 16-bit word layout: alpha in bit 15 for a DirectX visual context,
    // else (OpenGL) alpha in bit 0.
    bool directXLayout = false;
};

// Main thread: publishes the snapshot the decoder reads (defaults until then).
void setImageryDecodeSettings(const ImageryDecodeSettings& settings);
ImageryDecodeSettings imageryDecodeSettings();

// Whether a visual context of this class name takes the DirectX word layout.
bool usesDirectXTexelLayout(const char* visualContextClassName);

// Bytes per texel of a kit texture format: 4 and 6 give 1, 5 gives 3, 7
// gives 4, 8 gives 2; 0 for any other.
uint32_t bytesPerTexelOfFormat(int32_t format);

// The lock that makes tile decoding one at a time (recursive: a decode may
// be entered again from the same thread through a blocking load).
std::recursive_mutex& tileDecodeLock();

// Decodes one tile (JPEG, anything else as a JPEG 2000 code stream) into
// arena: header and texels. The 16-bit conversion applies when the format is
// RGBA5551 and the tile is not the whole level's (wholeLevelTile: the id has
// no path digits; the whole texture is always RGB). Null, logged, when the
// data does not decode, decodes to another size, or memory runs out.
ImageryTile* decodeImageryTile(
    const uint8_t* data, size_t length, const ImageryDecodeSettings& settings, bool wholeLevelTile, Allocator* arena);

// One texel (c0, c1, c2 = red, green, blue) as a 16-bit word.
inline uint16_t packTexel16(uint8_t c0, uint8_t c1, uint8_t c2, bool directXLayout)
{
    if (directXLayout)
        return static_cast<uint16_t>(0x8000 | (c0 >> 3) << 10 | (c1 >> 3) << 5 | (c2 >> 3));
    return static_cast<uint16_t>((c0 >> 3) << 11 | (c1 >> 3) << 6 | (c2 >> 3) << 1 | 1);
}

// Converts width x height 3-byte texels into 16-bit words, sixteen or eight
// texels a step where the processor has AVX2 or SSSE3 (the rows are one run,
// so any width goes fast); the scalar routine gives the same words.
void convertTexelsTo16(const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout);
void convertTexelsTo16Scalar(
    const uint8_t* source, uint16_t* target, uint32_t width, uint32_t height, bool directXLayout);

// Installs the imagery tile builder for the imagery node type (start-up,
// after registerNodeTypes).
void registerImageryTileBuilder();
