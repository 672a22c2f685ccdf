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
#include "globe/Texel16.h"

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

// Installs the imagery tile builder for the imagery node type (start-up,
// after registerNodeTypes).
void registerImageryTileBuilder();
