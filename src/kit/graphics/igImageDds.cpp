// The DDS reader: DXT1, DXT3 and DXT5 surfaces, top level only.
//
// File layout: "DDS " (4 bytes), then the 124-byte surface description kept
// in _ddsHeader, of which the reader uses (offsets into the description):
//   4 flags (0x800000: depth valid), 8 height, 12 width, 16 linear size,
//   20 depth, 80 pixel-format FourCC, 108 caps2 (0xFE00: cube-map faces).
// Then the top-level blocks, 4x4 pixels each, top block row first.
//
// The pixel bytes are sized from width, height and the block size, never
// from the header's linear size: a partial block at the right edge still
// takes a whole block, and a file shorter than that is refused. Heights
// above 4 must be multiples of 4 (see loadDds). The
// image keeps the DX order (101) with block rows flipped so that row 0 is the
// bottom of the picture.
#include "kit/graphics/igImageFile.h"

#include "kit/core/igReport.h"
#include "kit/graphics/igImage.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kDdsMagic = 0x20534444; // "DDS "
constexpr uint32_t kDepthValidFlag = 0x800000;
constexpr uint32_t kCubeMapCaps = 0xFE00;
constexpr int kFlagsOffset = 4;
constexpr int kHeightOffset = 8;
constexpr int kWidthOffset = 12;
constexpr int kLinearSizeOffset = 16;
constexpr int kDepthOffset = 20;
constexpr int kFourCcOffset = 80;
constexpr int kCaps2Offset = 108;
constexpr uint32_t kBlockSide = 4;
constexpr uint32_t kDxt1BlockBytes = 8; // two 565 colours, 16 two-bit indices
constexpr uint32_t kDxtBlockBytes = 16; // an 8-byte alpha block, then a DXT1 colour block

uint32_t fourCc(const char (&text)[5])
{
    return readLe32(reinterpret_cast<const uint8_t*>(text));
}

// Every flip below reverses the first `rows` pixel rows of a block (4, or
// fewer in a picture shorter than one block, whose other rows are padding).

// Colour block: bytes 4-7 are the four rows of 2-bit indices, top row first.
void flipColourBlock(uint8_t* block, uint32_t rows)
{
    std::reverse(block + 4, block + 4 + rows);
}

// DXT3 alpha: four 16-bit rows of 4-bit alphas.
void flipDxt3AlphaBlock(uint8_t* block, uint32_t rows)
{
    for (uint32_t low = 0, high = rows - 1; low < high; ++low, --high) {
        std::swap(block[2 * low], block[2 * high]);
        std::swap(block[2 * low + 1], block[2 * high + 1]);
    }
}

// DXT5 alpha: two alpha values, then 48 bits of 3-bit indices, four rows of
// 12 bits (row 0 in the low bits of the little-endian value).
void flipDxt5AlphaBlock(uint8_t* block, uint32_t rows)
{
    uint64_t bits = 0;
    for (int i = 0; i < 6; ++i)
        bits |= uint64_t { block[2 + i] } << (8 * i);
    uint64_t flipped = bits;
    for (uint32_t row = 0; row < rows; ++row) {
        uint32_t to = rows - 1 - row;
        flipped &= ~(uint64_t { 0xFFF } << (12 * to));
        flipped |= ((bits >> (12 * row)) & 0xFFF) << (12 * to);
    }
    for (int i = 0; i < 6; ++i)
        block[2 + i] = static_cast<uint8_t>(flipped >> (8 * i));
}

void flipBlockRow(uint8_t* row, uint32_t blocksAcross, uint32_t blockBytes, int32_t format, uint32_t rows)
{
    for (uint32_t b = 0; b < blocksAcross; ++b) {
        uint8_t* block = row + static_cast<size_t>(b) * blockBytes;
        if (format == IG_GFX_TEXTURE_FORMAT_RGBA_DXT1) {
            flipColourBlock(block, rows);
            continue;
        }
        if (format == IG_GFX_TEXTURE_FORMAT_RGBA_DXT3)
            flipDxt3AlphaBlock(block, rows);
        else
            flipDxt5AlphaBlock(block, rows);
        flipColourBlock(block + 8, rows);
    }
}

// Reverses the order of the block rows and the pixel rows inside each block.
// A picture of 1 to 3 rows has one block row whose first rows hold it.
void flipDxtVertically(uint8_t* pixels, uint32_t blocksAcross, uint32_t height, uint32_t blockBytes, int32_t format)
{
    if (height < kBlockSide) {
        flipBlockRow(pixels, blocksAcross, blockBytes, format, height);
        return;
    }
    uint32_t blocksUp = height / kBlockSide;
    size_t rowBytes = static_cast<size_t>(blocksAcross) * blockBytes;
    std::vector<uint8_t> spare(rowBytes);
    for (uint32_t i = 0; i < blocksUp / 2; ++i) {
        uint8_t* low = pixels + i * rowBytes;
        uint8_t* high = pixels + (blocksUp - 1 - i) * rowBytes;
        std::memcpy(spare.data(), low, rowBytes);
        std::memcpy(low, high, rowBytes);
        std::memcpy(high, spare.data(), rowBytes);
        flipBlockRow(low, blocksAcross, blockBytes, format, kBlockSide);
        flipBlockRow(high, blocksAcross, blockBytes, format, kBlockSide);
    }
    if (blocksUp % 2 == 1)
        flipBlockRow(pixels + (blocksUp / 2) * rowBytes, blocksAcross, blockBytes, format, kBlockSide);
}

} // namespace

bool igOglImage::loadDds(const char* fileName)
{
    ScopedImageFile file;
    if (!file.open(fileName))
        return false;
    uint8_t magic[4];
    if (!file.readExact(magic, sizeof magic) || readLe32(magic) != kDdsMagic)
        return false;
    uint8_t header[kDdsHeaderSize];
    if (!file.readExact(header, sizeof header)) {
        igReportWarning("DDS file %s: surface description cut short", fileName);
        return false;
    }
    std::memcpy(_ddsHeader, header, sizeof header);
    uint32_t height = readLe32(header + kHeightOffset);
    uint32_t width = readLe32(header + kWidthOffset);
    uint32_t depth = readLe32(header + kDepthOffset);
    if ((readLe32(header + kCaps2Offset) & kCubeMapCaps) != 0
        || ((readLe32(header + kFlagsOffset) & kDepthValidFlag) != 0 && depth != 0))
        return false;
    uint32_t code = readLe32(header + kFourCcOffset);
    int32_t format = code == fourCc("DXT1") ? IG_GFX_TEXTURE_FORMAT_RGBA_DXT1
        : code == fourCc("DXT3")            ? IG_GFX_TEXTURE_FORMAT_RGBA_DXT3
        : code == fourCc("DXT5")            ? IG_GFX_TEXTURE_FORMAT_RGBA_DXT5
                                            : IG_GFX_TEXTURE_FORMAT_INVALID;
    if (format == IG_GFX_TEXTURE_FORMAT_INVALID)
        return false;
    if (width == 0 || height == 0 || width > igImageLimits::kMaxSide || height > igImageLimits::kMaxSide) {
        igReportWarning("DDS file %s: size %ux%u refused", fileName, width, height);
        return false;
    }
    // The last block row of a picture whose height is no multiple of 4 is
    // padded below the picture. Flipped, the padding would come first and
    // push every row up; moving it out would take rows from two blocks of
    // different colours into one, which DXT cannot hold. A picture of one
    // partial block row flips in place; a taller one is refused.
    if (height > kBlockSide && height % kBlockSide != 0) {
        igReportWarning("DDS file %s: height %u is no multiple of 4", fileName, height);
        return false;
    }
    uint32_t blockBytes = format == IG_GFX_TEXTURE_FORMAT_RGBA_DXT1 ? kDxt1BlockBytes : kDxtBlockBytes;
    uint32_t blocksAcross = (width + kBlockSide - 1) / kBlockSide;
    uint32_t blocksUp = (height + kBlockSide - 1) / kBlockSide;
    int64_t size = int64_t { blocksAcross } * blocksUp * blockBytes;
    if (size > igImageLimits::kMaxImageBytes)
        return false;
    if (readLe32(header + kLinearSizeOffset) == 0) {
        for (int i = 0; i < 4; ++i)
            _ddsHeader[kLinearSizeOffset + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
    }
    uint8_t* pixels = file.hasBytes(static_cast<uint64_t>(size)) ? allocateBlock(static_cast<size_t>(size)) : nullptr;
    if (pixels == nullptr || !file.readExact(pixels, static_cast<size_t>(size))) {
        igReportWarning("DDS file %s ends before its %lld bytes of blocks", fileName, static_cast<long long>(size));
        this->free(pixels);
        return false;
    }
    flipDxtVertically(pixels, blocksAcross, height, blockBytes, format);
    setFormat(format);
    _px = width;
    _py = height;
    _pz = 1;
    _compressed = true;
    installPixels(pixels);
    _imageSize = static_cast<int32_t>(size);
    _bytesPerRow = static_cast<int32_t>(blocksAcross * blockBytes);
    _order = IG_GFX_IMAGE_ORDER_DX;
    return true;
}
