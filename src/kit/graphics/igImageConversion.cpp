// Whole-image conversion between pixel formats and the channel-order swap,
// both driven by the row routines of igImageConvert.
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageConvert.h"

namespace {

// The routine for a pair of formats, from a converter made for the asking.
igRowConverter converterFor(const igImage* image, int32_t targetFormat)
{
    igImageConvert* converter = igImageConvert::create();
    if (converter == nullptr)
        return nullptr;
    igRowConverter routine = converter->getConverter(
        static_cast<int32_t>(image->_order), image->_pfmt, targetFormat, image->_px, image->_py);
    converter->release();
    return routine;
}

// Whether swapOrder moves bytes of the format (rather than only its order).
bool reorderMovesBytes(int32_t format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
        return true;
    default:
        return false;
    }
}

// Colour-index formats the X_4 packing can hold: 16 entries at most.
constexpr uint32_t kMaxNibbleEntries = 16;

} // namespace

bool igImage::canConvert(int32_t format) const
{
    if (format == _pfmt)
        return true;
    if (converterFor(this, format) == nullptr)
        return false;
    if (_pfmt == IG_GFX_TEXTURE_FORMAT_X_8 && format == IG_GFX_TEXTURE_FORMAT_X_4)
        return _pClut != nullptr && _pClut->_numEntries <= kMaxNibbleEntries;
    // Indices are looked up in the table: without readable entries there is
    // no colour to give them.
    if (_pfmt == IG_GFX_TEXTURE_FORMAT_X_8 && format == IG_GFX_TEXTURE_FORMAT_RGBA_8888_32)
        return _pClut != nullptr && _pClut->hasRgbaEntries();
    return true;
}

bool igImage::convert(int32_t format, igImage* source)
{
    igImage* from = source != nullptr ? source : this;
    if (format == from->_pfmt) {
        copy(from, true);
        return true;
    }
    if (!from->canConvert(format))
        return false;
    if (convertSpecial(format, from))
        return true;
    igRowConverter routine = converterFor(from, format);
    if (routine == nullptr || !from->hasPixelRows())
        return false;
    igImageSizes sizes;
    if (!computeSizes(format, from->_px, from->_py, &sizes))
        return false;
    uint8_t* block = allocateBlock(static_cast<size_t>(sizes.imageSize));
    if (block == nullptr && sizes.imageSize > 0)
        return false;
    // Only the X_8 routine takes the table; the routines that add alpha read
    // their extra pointer as one alpha byte, which a table is not.
    void* extra = from->_pfmt == IG_GFX_TEXTURE_FORMAT_X_8 ? from->_pClut : nullptr;
    for (uint32_t row = 0; row < from->_py; ++row) {
        routine(block + size_t { row } * static_cast<uint32_t>(sizes.bytesPerRow),
            from->_pImage + size_t { row } * static_cast<uint32_t>(from->_bytesPerRow), from->_px, extra);
    }
    bool keepsClut = isClutFormat(from->_pfmt) && isClutFormat(format);
    if (from != this) {
        _px = from->_px;
        _py = from->_py;
        _order = from->_order;
        if (keepsClut) {
            copyClutOf(from);
        } else {
            setClut(nullptr);
        }
    } else if (!keepsClut) {
        setClut(nullptr);
    }
    _pfmt = format;
    installPixels(block);
    recompute();
    return true;
}

bool igImage::swapOrder()
{
    uint32_t pixelCount = _px * _py;
    bool hasRows = hasPixelRows();
    // Pixels that do not hold their rows are left alone, and so is the order
    // that would then misdescribe them.
    if (_pImage != nullptr && !hasRows && reorderMovesBytes(_pfmt))
        return false;
    igImageConvert* converter = igImageConvert::create();
    if (converter == nullptr)
        return false;
    const uint32_t* order = &_order;
    bool known = true;
    switch (_pfmt) {
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        if (hasRows)
            converter->reorderRGBA8888(_pImage, pixelCount, order);
        break;
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
        for (uint32_t row = 0; hasRows && row < _py; ++row)
            converter->reorderRGB888(_pImage + size_t { row } * static_cast<uint32_t>(_bytesPerRow), _px, order);
        break;
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
    case IG_GFX_TEXTURE_FORMAT_LA_88_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_3328_16: {
        uint32_t words = static_cast<uint32_t>(_bytesPerRow / 2) * _py;
        if (!hasRows)
            break;
        if (_pfmt == IG_GFX_TEXTURE_FORMAT_RGBA_5551_16)
            converter->reorderRGBA5551(_pImage, words, order);
        else if (_pfmt == IG_GFX_TEXTURE_FORMAT_RGBA_4444_16)
            converter->reorderRGBA4444(_pImage, words, order);
        else if (_pfmt == IG_GFX_TEXTURE_FORMAT_RGB_565_16)
            converter->reorderRGB565(_pImage, words, order);
        else if (_pfmt == IG_GFX_TEXTURE_FORMAT_LA_88_16)
            converter->reorderLA88(_pImage, words, order);
        else
            converter->reorderRGBA3328(_pImage, words, order);
        break;
    }
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8: {
        uint32_t bytes = static_cast<uint32_t>(_imageSize);
        if (!hasRows)
            break;
        if (_pfmt == IG_GFX_TEXTURE_FORMAT_LA_44_8)
            converter->reorderLA44(_pImage, bytes, order);
        else if (_pfmt == IG_GFX_TEXTURE_FORMAT_RGB_332_8)
            converter->reorderRGB332(_pImage, bytes, order);
        else
            converter->reorderRGBA2222(_pImage, bytes, order);
        break;
    }
    case IG_GFX_TEXTURE_FORMAT_L_8:
    case IG_GFX_TEXTURE_FORMAT_A_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT5:
    case IG_GFX_TEXTURE_FORMAT_DDS:
    case IG_GFX_TEXTURE_FORMAT_X_8:
    case IG_GFX_TEXTURE_FORMAT_X_4:
        break;
    default:
        known = false;
        break;
    }
    converter->release();
    return known && toggleOrder();
}
