// The geometric operations: extracting a region, nearest-neighbour resizing,
// half-size reduction and pasting one image into another.
//
// Each works on rows of whole-byte pixels: packed formats are unpacked into
// their expanded format row by row and packed again after. Formats without
// unpacking routines (compressed, RGBA_5553_16, RGB_332_8, RGBA_2222_8,
// RGBA_3328_16) are refused, never averaged byte by byte. Results are built
// in a new buffer, or in place for halving, before the image's description
// changes, so a refused or failed operation leaves the image as it was.
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// How rows of one format are read and written as whole-byte pixels.
struct RowCodec {
    igRowConverter unpack = nullptr; // null for unpacked formats
    igRowConverter pack = nullptr;
    uint32_t pixelBytes = 0; // bytes of one expanded pixel
};

bool rowCodecFor(int32_t format, RowCodec* codec)
{
    if (igImage::isPackedFormat(format)) {
        igImageConvert* converter = igImageConvert::create();
        if (converter == nullptr)
            return false;
        codec->unpack = converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, format, true);
        codec->pack = converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, format, false);
        converter->release();
        if (codec->unpack == nullptr || codec->pack == nullptr)
            return false;
        codec->pixelBytes = igImage::computeChannelBits(igImage::expandedFormat(format)).total() / 8;
        return true;
    }
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_L_8:
    case IG_GFX_TEXTURE_FORMAT_A_8:
    case IG_GFX_TEXTURE_FORMAT_LA_88_16:
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case IG_GFX_TEXTURE_FORMAT_X_8:
    case IG_GFX_TEXTURE_FORMAT_XA_88_16:
        codec->pixelBytes = igImage::computeChannelBits(format).total() / 8;
        return true;
    default:
        return false;
    }
}

// Rows of one image seen as expanded pixels.
class RowView {
public:
    RowView(uint8_t* pixels, int32_t rowBytes, uint32_t width, const RowCodec& codec)
        : _pixels(pixels)
        , _rowBytes(static_cast<size_t>(rowBytes))
        , _width(width)
        , _codec(codec)
    {
        if (codec.unpack != nullptr)
            _scratch.resize(size_t { width } * codec.pixelBytes + 1);
    }

    // Row r as expanded pixels; writable, and written back by store().
    uint8_t* load(uint32_t row)
    {
        uint8_t* packed = _pixels + row * _rowBytes;
        if (_codec.unpack == nullptr)
            return packed;
        _codec.unpack(_scratch.data(), packed, _width, nullptr);
        return _scratch.data();
    }

    // Writes expanded pixels (those of load(), or any row as wide) to row r.
    void store(uint32_t row, const uint8_t* expanded)
    {
        uint8_t* packed = _pixels + row * _rowBytes;
        if (_codec.pack != nullptr) {
            _codec.pack(packed, expanded, _width, nullptr);
        } else if (expanded != packed) {
            std::memmove(packed, expanded, size_t { _width } * _codec.pixelBytes);
        }
    }

    uint8_t* scratch() { return _scratch.data(); }

private:
    uint8_t* _pixels;
    size_t _rowBytes;
    uint32_t _width;
    RowCodec _codec;
    std::vector<uint8_t> _scratch;
};

// One output row of the half-size reduction from rows a and b (b == a for a
// single source row), for width >= 2 or width 1 (then pixel pairs are
// vertical). PixelBytes is a template argument so the loops unroll.
template <uint32_t PixelBytes>
void halveRow(uint8_t* out, const uint8_t* a, const uint8_t* b, uint32_t sourceWidth, bool twoRows, bool pointSample)
{
    if (sourceWidth == 1) {
        for (uint32_t c = 0; c < PixelBytes; ++c)
            out[c] = pointSample || !twoRows ? a[c] : static_cast<uint8_t>((a[c] + b[c]) >> 1);
        return;
    }
    uint32_t width = sourceWidth / 2;
    if (pointSample) {
        for (uint32_t i = 0; i < width; ++i)
            std::memcpy(out + i * PixelBytes, a + 2 * i * PixelBytes, PixelBytes);
        return;
    }
    if (twoRows) {
        for (uint32_t i = 0; i < width; ++i) {
            const uint8_t* a0 = a + 2 * i * PixelBytes;
            const uint8_t* b0 = b + 2 * i * PixelBytes;
            for (uint32_t c = 0; c < PixelBytes; ++c)
                out[i * PixelBytes + c]
                    = static_cast<uint8_t>((a0[c] + a0[c + PixelBytes] + b0[c] + b0[c + PixelBytes]) >> 2);
        }
    } else {
        for (uint32_t i = 0; i < width; ++i) {
            const uint8_t* a0 = a + 2 * i * PixelBytes;
            for (uint32_t c = 0; c < PixelBytes; ++c)
                out[i * PixelBytes + c] = static_cast<uint8_t>((a0[c] + a0[c + PixelBytes]) >> 1);
        }
    }
}

using HalveRowFunction = void (*)(uint8_t*, const uint8_t*, const uint8_t*, uint32_t, bool, bool);

HalveRowFunction halveRowFor(uint32_t pixelBytes)
{
    switch (pixelBytes) {
    case 1:
        return &halveRow<1>;
    case 2:
        return &halveRow<2>;
    case 3:
        return &halveRow<3>;
    case 4:
        return &halveRow<4>;
    default:
        return nullptr;
    }
}

// min(truncate(i x step + 0.5), n - 1): the source index nearest to target i.
uint32_t nearestIndex(uint32_t i, float step, uint32_t n)
{
    auto index = static_cast<uint64_t>(static_cast<double>(i) * step + 0.5);
    return static_cast<uint32_t>(std::min<uint64_t>(index, n - 1));
}

} // namespace

bool igImage::halve(igImage* source)
{
    igImage* from = source != nullptr ? source : this;
    return halveWithSampling(source, isClutFormat(from->_pfmt));
}

bool igImage::halveWithSampling(igImage* source, bool pointSample)
{
    igImage* from = source != nullptr ? source : this;
    RowCodec codec;
    if (!rowCodecFor(from->_pfmt, &codec) || !from->hasPixelRows())
        return false;
    HalveRowFunction reduce = halveRowFor(codec.pixelBytes);
    uint32_t w0 = from->_px;
    uint32_t h0 = from->_py;
    if (reduce == nullptr || w0 == 0 || h0 == 0)
        return false;
    if (w0 == 1 && h0 == 1) {
        copy(from, true);
        return true;
    }
    uint32_t w1 = w0 >= 2 ? w0 / 2 : 1;
    uint32_t h1 = h0 >= 2 ? h0 / 2 : 1;
    igImageSizes sizes;
    if (!computeSizes(from->_pfmt, w1, h1, &sizes))
        return false;
    // In place, each output row lies at or before the rows it is made from,
    // and is written only after both have been read.
    bool inPlace = from == this;
    uint8_t* block = inPlace ? _pImage : allocateBlock(static_cast<size_t>(sizes.imageSize));
    if (block == nullptr)
        return false;
    RowView sourceRows(from->_pImage, from->_bytesPerRow, w0, codec);
    RowView secondRows(from->_pImage, from->_bytesPerRow, w0, codec);
    RowView targetRows(block, sizes.bytesPerRow, w1, codec);
    std::vector<uint8_t> out(size_t { w1 } * codec.pixelBytes);
    bool twoRows = h0 >= 2;
    for (uint32_t row = 0; row < h1; ++row) {
        const uint8_t* a = sourceRows.load(twoRows ? 2 * row : row);
        const uint8_t* b = twoRows ? secondRows.load(2 * row + 1) : a;
        reduce(out.data(), a, b, w0, twoRows, pointSample);
        targetRows.store(row, out.data());
    }
    if (!inPlace) {
        copy(from, false);
        installPixels(block);
        // A colour-index image keeps its colours.
        copyClutOf(from);
    }
    _px = w1;
    _py = h1;
    recompute();
    return true;
}

bool igImage::resize(int32_t newWidth, int32_t newHeight, igImage* source)
{
    igImage* from = source != nullptr ? source : this;
    RowCodec codec;
    if (newWidth <= 0 || newHeight <= 0 || !rowCodecFor(from->_pfmt, &codec) || !from->hasPixelRows())
        return false;
    uint32_t w0 = from->_px;
    uint32_t h0 = from->_py;
    if (w0 == 0 || h0 == 0)
        return false;
    igImageSizes sizes;
    if (!computeSizes(from->_pfmt, static_cast<uint32_t>(newWidth), static_cast<uint32_t>(newHeight), &sizes))
        return false;
    uint8_t* block = allocateBlock(static_cast<size_t>(sizes.imageSize));
    if (block == nullptr)
        return false;
    auto xStep = static_cast<float>(static_cast<long double>(w0) / newWidth);
    auto yStep = static_cast<float>(static_cast<long double>(h0) / newHeight);
    std::vector<uint32_t> columns(static_cast<size_t>(newWidth));
    for (uint32_t c = 0; c < columns.size(); ++c)
        columns[c] = nearestIndex(c, xStep, w0) * codec.pixelBytes;
    RowView sourceRows(from->_pImage, from->_bytesPerRow, w0, codec);
    RowView targetRows(block, sizes.bytesPerRow, static_cast<uint32_t>(newWidth), codec);
    std::vector<uint8_t> out(columns.size() * codec.pixelBytes);
    for (uint32_t row = 0; row < static_cast<uint32_t>(newHeight); ++row) {
        const uint8_t* sourceRow = sourceRows.load(nearestIndex(row, yStep, h0));
        for (size_t c = 0; c < columns.size(); ++c)
            std::memcpy(out.data() + c * codec.pixelBytes, sourceRow + columns[c], codec.pixelBytes);
        targetRows.store(row, out.data());
    }
    if (from != this) {
        copy(from, false);
        if (isClutFormat(from->_pfmt))
            copyClutOf(from);
    }
    installPixels(block);
    _px = static_cast<uint32_t>(newWidth);
    _py = static_cast<uint32_t>(newHeight);
    recompute();
    return true;
}

bool igImage::extractRegion(igImage* source, int32_t x, int32_t y, int32_t width, int32_t height)
{
    igImage* from = source != nullptr ? source : this;
    RowCodec codec;
    if (!rowCodecFor(from->_pfmt, &codec) || !from->hasPixelRows())
        return false;
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t { x } + width > from->_px
        || int64_t { y } + height > from->_py)
        return false;
    igImageSizes sizes;
    if (!computeSizes(from->_pfmt, static_cast<uint32_t>(width), static_cast<uint32_t>(height), &sizes))
        return false;
    uint8_t* block = allocateBlock(static_cast<size_t>(sizes.imageSize));
    if (block == nullptr)
        return false;
    RowView sourceRows(from->_pImage, from->_bytesPerRow, from->_px, codec);
    RowView targetRows(block, sizes.bytesPerRow, static_cast<uint32_t>(width), codec);
    for (uint32_t row = 0; row < static_cast<uint32_t>(height); ++row) {
        const uint8_t* sourceRow = sourceRows.load(static_cast<uint32_t>(y) + row);
        targetRows.store(row, sourceRow + size_t { static_cast<uint32_t>(x) } * codec.pixelBytes);
    }
    if (from != this) {
        copy(from, false);
        copyClutOf(from);
    }
    installPixels(block);
    _px = static_cast<uint32_t>(width);
    _py = static_cast<uint32_t>(height);
    recompute();
    return true;
}

bool igImage::insertImage(igImage* source, int32_t x, int32_t y)
{
    RowCodec codec;
    if (source == nullptr || !rowCodecFor(_pfmt, &codec) || !hasPixelRows())
        return false;
    // A working copy in this image's format; the source is left as it is.
    igImage* pasted = igImage::createInPool(getMemoryPool());
    if (pasted == nullptr)
        return false;
    pasted->copy(source, true);
    bool ok = pasted->_pfmt == _pfmt || pasted->convert(_pfmt);
    ok = ok && pasted->hasPixelRows();
    if (ok) {
        // Borrowed pixels stay the lender's: paste into a private copy.
        copy(this, true);
        ok = _localImage;
    }
    if (ok) {
        int64_t left = std::max<int64_t>(x, 0);
        int64_t bottom = std::max<int64_t>(y, 0);
        int64_t right = std::min<int64_t>(int64_t { x } + pasted->_px, _px);
        int64_t top = std::min<int64_t>(int64_t { y } + pasted->_py, _py);
        RowView targetRows(_pImage, _bytesPerRow, _px, codec);
        RowView pastedRows(pasted->_pImage, pasted->_bytesPerRow, pasted->_px, codec);
        size_t bytes = right > left ? static_cast<size_t>(right - left) * codec.pixelBytes : 0;
        for (int64_t row = bottom; bytes > 0 && row < top; ++row) {
            uint8_t* target = targetRows.load(static_cast<uint32_t>(row));
            const uint8_t* from = pastedRows.load(static_cast<uint32_t>(row - y));
            std::memcpy(target + left * codec.pixelBytes, from + (left - x) * codec.pixelBytes, bytes);
            targetRows.store(static_cast<uint32_t>(row), target);
        }
    }
    pasted->release();
    return ok;
}
