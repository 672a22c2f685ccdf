// igImage's registration, its description and pixel-buffer management, and
// the concrete igOglImage. Conversion is in igImageConversion.cpp, the
// geometric operations in igImageGeometry.cpp.
#include "kit/graphics/igImage.h"

#include "kit/core/igMemoryPool.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igReport.h"
#include "kit/core/igResourceManager.h"
#include "kit/graphics/igClut.h"

#include <algorithm>
#include <cstring>

namespace {

// A default of 0 is not passed on to the field, so setDefault32 runs only for the fields whose
// starting value differs from 0.
template <class FieldType>
FieldType* appendImageField(igMetaObject* cls, const char* name, int offset, uint32_t defaultValue = 0)
{
    auto* field = igDeclareField<FieldType>(cls, name, offset);
    if (defaultValue != 0)
        field->setDefault32(defaultValue);
    cls->appendField(field);
    return field;
}

// The non-zero defaults repeat the member initialisers in igImage.h: as signed integers,
// 0xFFFFFFFE is the -2 of _imageSize and 0xFFFFFFFF the -1 of _bytesPerRow. Change both places
// together.
void declareImageFields()
{
    igClut::getClassMeta();
    using I = igImage;
    igMetaObject* cls = I::_Meta;
    // igImage has a pure virtual toggleOrder and cannot be created itself, so the concrete class
    // stands in for it.
    cls->_abstractProxy = &igOglImage::getClassMeta;
    appendImageField<igUnsignedIntMetaField>(cls, "_px", IG_OFFSET(I, _px));
    appendImageField<igUnsignedIntMetaField>(cls, "_py", IG_OFFSET(I, _py));
    appendImageField<igUnsignedIntMetaField>(cls, "_pz", IG_OFFSET(I, _pz));
    appendImageField<igUnsignedIntMetaField>(cls, "_ps", IG_OFFSET(I, _ps), 1);
    appendImageField<igUnsignedIntMetaField>(cls, "_order", IG_OFFSET(I, _order), IG_GFX_IMAGE_ORDER_OGL);
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsRed", IG_OFFSET(I, _bitsRed));
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsGrn", IG_OFFSET(I, _bitsGrn));
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsBlu", IG_OFFSET(I, _bitsBlu));
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsAlpha", IG_OFFSET(I, _bitsAlpha));
    appendImageField<igEnumMetaField>(cls, "_pfmt", IG_OFFSET(I, _pfmt), 0xFFFFFFFFu);
    appendImageField<igIntMetaField>(cls, "_imageSize", IG_OFFSET(I, _imageSize), 0xFFFFFFFEu);
    // The image frees its pixels itself, and only those it owns.
    auto* pixels = appendImageField<igMemoryRefMetaField>(cls, "_pImage", IG_OFFSET(I, _pImage));
    pixels->_memType = igUnsignedCharMetaField::getClassMeta()->_typePrototype;
    // Pixel blocks read from scene files get the same alignment as those the
    // image allocates.
    if (igResource* manager = igResource::getCore()) {
        manager->registerMemoryType("ImageData", igImage::kPixelAlignment);
        // The index is taken as that of the last registered type, so no other registration may
        // come between these two lines.
        pixels->_alignmentType = manager->getMemoryTypeCount() - 1;
    }
    auto* name = appendImageField<igMemoryRefMetaField>(cls, "_pName", IG_OFFSET(I, _pName));
    name->_memType = igCharMetaField::getClassMeta()->_typePrototype;
    appendImageField<igBoolMetaField>(cls, "_localImage", IG_OFFSET(I, _localImage));
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsInt", IG_OFFSET(I, _bitsInt));
    auto* clut = appendImageField<igObjectRefMetaField>(cls, "_pClut", IG_OFFSET(I, _pClut));
    clut->_metaObject = igClut::getClassMeta();
    appendImageField<igUnsignedIntMetaField>(cls, "_bitsIdx", IG_OFFSET(I, _bitsIdx));
    appendImageField<igIntMetaField>(cls, "_bytesPerRow", IG_OFFSET(I, _bytesPerRow), 0xFFFFFFFFu);
    appendImageField<igBoolMetaField>(cls, "_compressed", IG_OFFSET(I, _compressed));
}

void declareOglImageFields()
{
    igMetaObject* cls = igOglImage::_Meta;
    cls->_writeProxy = &igImage::getClassMeta;
    auto* header = igDeclareField<igStructMetaField>(cls, "_ddsHeader", IG_OFFSET(igOglImage, _ddsHeader));
    header->_structSize = igOglImage::kDdsHeaderSize;
    // The header is not stored: afterRead builds it again from the format, width and height of a
    // compressed image.
    header->_persistent = false;
    cls->appendField(header);
}

// Writes the low byte first whatever the host's byte order: 0x81007 becomes the bytes 07 10 08 00.
void store32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(value >> (8 * i));
}

} // namespace

IG_DEFINE_CLASS(igImage, igObject, true, &declareImageFields, nullptr, nullptr)
IG_DEFINE_CLASS(igMemoryImage, igImage, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igFileImage, igImage, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igOglImage, igMemoryImage, false, &declareOglImageFields, nullptr, nullptr)

// ---- Description ----

void igImage::setWidth(uint32_t width)
{
    _px = width & 0xFFFF;
}

void igImage::setHeight(uint32_t height)
{
    _py = height & 0xFFFF;
}

void igImage::setOrder(int32_t order)
{
    _order = static_cast<uint32_t>(order);
}

void igImage::setComponents(uint32_t count)
{
    _pz = count & 0xFFFF;
}

// Updates the component count and channel bits only; _imageSize and _bytesPerRow still describe
// the earlier format until recompute. An uninterpreted format leaves the components and bits
// untouched as well.
void igImage::setFormat(int32_t format)
{
    _pfmt = format;
    if (format == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED)
        return;
    igImageSizes sizes { 0, static_cast<int32_t>(_pz), 0 };
    // The 0 x 0 size is deliberate: only the component count is taken from the result.
    computeSizes(format, 0, 0, &sizes);
    _pz = static_cast<uint32_t>(sizes.components);
    storeChannelBits(computeChannelBits(format));
}

void igImage::storeChannelBits(const igChannelBits& bits)
{
    _bitsInt = bits.intensity;
    _bitsIdx = bits.index;
    _bitsRed = bits.red;
    _bitsGrn = bits.green;
    _bitsBlu = bits.blue;
    _bitsAlpha = bits.alpha;
}

// An uninterpreted image has no layout to derive, so it succeeds with its size and row length as
// they stand. On a refusal the format and channel bits have already been updated; only size and
// row length are zeroed.
bool igImage::recompute()
{
    if (_pfmt == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED)
        return true;
    // A negative format means none was chosen; one to four components are enough to pick one.
    if (_pfmt < 0 && _pz >= 1 && _pz <= 4)
        _pfmt = formatFromComponents(static_cast<int32_t>(_pz));
    if (isCompressedFormat(_pfmt))
        _compressed = true;
    storeChannelBits(computeChannelBits(_pfmt));
    igImageSizes sizes { _imageSize, static_cast<int32_t>(_pz), _bytesPerRow };
    bool sized = computeSizes(_pfmt, _px, _py, &sizes);
    // adjustRowBytes may lengthen the rows, so the size is worked out again from the adjusted row:
    // a 10-byte row padded to 12 gives 60 bytes for 5 rows. The product is 64-bit, so it is
    // compared with the limit before it can wrap. Compressed formats skip this step and keep the
    // size from computeSizes.
    if (sized && !isCompressedFormat(_pfmt) && sizes.imageSize > 0) {
        int32_t rowBytes = sizes.bytesPerRow;
        adjustRowBytes(&rowBytes);
        int64_t imageSize = int64_t { rowBytes } * _py;
        sized = rowBytes >= 0 && imageSize <= igImageLimits::kMaxImageBytes;
        sizes.bytesPerRow = rowBytes;
        sizes.imageSize = imageSize;
    }
    if (!sized) {
        _imageSize = 0;
        _bytesPerRow = 0;
        return false;
    }
    _imageSize = static_cast<int32_t>(sizes.imageSize);
    _pz = static_cast<uint32_t>(sizes.components);
    _bytesPerRow = sizes.bytesPerRow;
    return true;
}

// The division rounds down, so a format of fewer than 8 bits gives 0, which setPixel takes as a
// refusal.
uint32_t igImage::bytesPerPixel() const
{
    return computeChannelBits(_pfmt).total() / 8;
}

// Sizes are computed afresh rather than taken from the members. A buffer larger than needed
// passes, but a different row length does not, because callers step through the rows by
// _bytesPerRow.
bool igImage::hasPixelRows() const
{
    if (_pImage == nullptr || _pfmt == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED)
        return false;
    igImageSizes sizes;
    if (!computeSizes(_pfmt, _px, _py, &sizes))
        return false;
    return sizes.bytesPerRow == _bytesPerRow && sizes.imageSize <= _imageSize;
}

void igImage::setName(const char* name)
{
    // The copy is made before the old name is freed, so passing the image's own _pName works.
    char* copy = name != nullptr ? this->strdup(name) : nullptr;
    this->free(_pName);
    _pName = copy;
}

void igImage::setClut(igClut* clut)
{
    // The new reference is taken before the old one is dropped; otherwise setting the same table
    // again could destroy it.
    igAddRef(clut);
    igRelease(_pClut);
    _pClut = clut;
}

// ---- Pixel buffers ----

uint8_t* igImage::allocateBlock(size_t size)
{
    return size > 0 ? static_cast<uint8_t*>(mallocAligned(size, kPixelAlignment)) : nullptr;
}

// size must not be negative, since the cast would turn it into a huge count; copy checks for this
// before calling.
uint8_t* igImage::duplicateBlock(const uint8_t* pixels, int32_t size)
{
    uint8_t* block = allocateBlock(static_cast<size_t>(size));
    if (block != nullptr)
        std::memcpy(block, pixels, static_cast<size_t>(size));
    return block;
}

// A borrowed buffer is forgotten, not freed. Passing the current block keeps it and makes it
// owned. _imageSize is not touched, so the caller keeps it in step.
void igImage::installPixels(uint8_t* block)
{
    if (_localImage && _pImage != block)
        this->free(_pImage);
    _pImage = block;
    _localImage = block != nullptr;
}

void igImage::freePixels()
{
    this->free(_pName);
    _pName = nullptr;
    installPixels(nullptr);
}

// The old pixels go first, so a refused size or failed allocation leaves the image without any.
// For an uninterpreted format recompute derives nothing, and _imageSize must already be set by the
// caller.
void* igImage::allocatePixels()
{
    installPixels(nullptr);
    if (!recompute() || _imageSize <= 0)
        return nullptr;
    installPixels(allocateBlock(static_cast<size_t>(_imageSize)));
    return _pImage;
}

// All checks come before the first change, so a refusal leaves the current pixels in place.
bool igImage::adoptPixels(void* pixels, size_t byteCount)
{
    if (_pfmt == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED) {
        if (byteCount > static_cast<size_t>(igImageLimits::kMaxImageBytes))
            return false;
    } else {
        igImageSizes sizes;
        if (!computeSizes(_pfmt, _px, _py, &sizes) || byteCount < static_cast<uint64_t>(sizes.imageSize))
            return false;
        if (pixels == nullptr && sizes.imageSize > 0)
            return false;
    }
    installPixels(nullptr);
    _pImage = static_cast<uint8_t*>(pixels);
    _localImage = false;
    // This value lasts only for uninterpreted images. For other formats recompute replaces it with
    // the computed size: if 1000 bytes are lent for an image that needs 400, _imageSize ends as
    // 400.
    _imageSize = static_cast<int32_t>(byteCount);
    recompute();
    return true;
}

bool igImage::setImage(const void* pixels, int32_t format, int32_t order, uint32_t width, uint32_t height)
{
    if (pixels != nullptr && pixels == _pImage) {
        // The image describes its own buffer anew: it must still hold the rows.
        igImageSizes sizes;
        // The width and height are masked as setWidth and setHeight will mask them, so the size
        // tested is the size later used.
        if (format == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED
            || !computeSizes(format, width & 0xFFFF, height & 0xFFFF, &sizes) || sizes.imageSize > _imageSize)
            return false;
    }
    setFormat(format);
    setWidth(width);
    setHeight(height);
    setOrder(order);
    // This must precede allocatePixels, which would free the very buffer being described.
    if (pixels != nullptr && pixels == _pImage)
        return recompute();
    if (allocatePixels() == nullptr)
        return _imageSize == 0 && _pfmt != IG_GFX_TEXTURE_FORMAT_UNINTERPRETED;
    // With null pixels the new block is left for the caller to fill. Otherwise the caller's buffer
    // must hold _imageSize bytes in this image's row layout, as no byte count is passed to check.
    if (pixels != nullptr)
        std::memcpy(_pImage, pixels, static_cast<size_t>(_imageSize));
    return true;
}

bool igImage::setPixels(const void* pixels, int32_t format, uint32_t width, uint32_t height)
{
    bool ok = setImage(pixels, format, IG_GFX_IMAGE_ORDER_OGL, width, height);
    // The hook runs even when setImage failed; in igOglImage it turns an order of 0 into the
    // OpenGL order.
    onLoaded(_meta);
    return ok;
}

bool igImage::setPixelsNoHook(const void* pixels, int32_t format, uint32_t width, uint32_t height)
{
    return setImage(pixels, format, IG_GFX_IMAGE_ORDER_OGL, width, height);
}

void igImage::copy(igImage* source, bool deep)
{
    if (source == nullptr)
        return;
    if (source == this) {
        if (deep && !_localImage && _pImage != nullptr && _imageSize > 0) {
            // Borrowed: installPixels must not free the lender's buffer.
            _pImage = duplicateBlock(_pImage, _imageSize);
            _localImage = _pImage != nullptr;
        }
        return;
    }
    _px = source->_px;
    _py = source->_py;
    _pz = source->_pz;
    _ps = source->_ps;
    _order = source->_order;
    _pfmt = source->_pfmt;
    _compressed = source->_compressed;
    setName(source->_pName);
    _imageSize = source->_imageSize;
    _bytesPerRow = source->_bytesPerRow;
    _bitsInt = source->_bitsInt;
    _bitsRed = source->_bitsRed;
    _bitsGrn = source->_bitsGrn;
    _bitsBlu = source->_bitsBlu;
    _bitsAlpha = source->_bitsAlpha;
    _bitsIdx = source->_bitsIdx;
    // A shallow copy also loses its old pixels and table, which would not match the new
    // description. It then has a size and row length but no pixel block.
    installPixels(nullptr);
    setClut(nullptr);
    if (!deep)
        return;
    // The size test keeps out the initial -2 and other sizes that duplicateBlock could not cast.
    if (source->_pImage != nullptr && source->_imageSize > 0)
        installPixels(duplicateBlock(source->_pImage, source->_imageSize));
    copyClutOf(source);
}

void igImage::copyClutOf(igImage* source)
{
    if (source->_pClut == nullptr) {
        setClut(nullptr);
        return;
    }
    igClut* clut = igClut::createInPool(getMemoryPool());
    if (clut != nullptr)
        clut->copy(source->_pClut, true);
    setClut(clut);
    // setClut took its own reference, so the one from creation is given back here.
    igRelease(clut);
}

uint8_t* igImage::getPixelAddress(uint32_t x, uint32_t y) const
{
    if (_pImage == nullptr || x >= _px || y >= _py || _bytesPerRow < 0)
        return nullptr;
    // The step per pixel is _pz, one byte per component, whereas setPixel uses the channel bits.
    // With 12-byte rows and 3 components, pixel (2, 1) is at 12 + 6 = 18. The 64-bit sum cannot
    // wrap before the bounds check.
    uint64_t offset = uint64_t { y } * static_cast<uint32_t>(_bytesPerRow) + uint64_t { x } * _pz;
    if (offset + _pz > static_cast<uint64_t>(_imageSize > 0 ? _imageSize : 0))
        return nullptr;
    return _pImage + offset;
}

uint32_t igImage::setPixel(uint32_t x, uint32_t y, const void* pixel)
{
    uint32_t pixelBytes = bytesPerPixel();
    if (_pImage == nullptr || pixel == nullptr || pixelBytes == 0 || x >= _px || y >= _py || _bytesPerRow < 0)
        return 0;
    uint64_t offset = uint64_t { y } * static_cast<uint32_t>(_bytesPerRow) + uint64_t { x } * pixelBytes;
    // The pixel's last byte must also lie inside the buffer, since _imageSize may be smaller than
    // the width and height suggest.
    if (offset + pixelBytes > static_cast<uint64_t>(_imageSize > 0 ? _imageSize : 0))
        return 0;
    std::memcpy(_pImage + offset, pixel, pixelBytes);
    return pixelBytes;
}

void igImage::fixRowStride()
{
    // The stored row length and size must be read before recompute overwrites them. Without a
    // recorded row length it is derived from the size: 64 bytes over 4 rows give 16.
    int64_t storedRow = _bytesPerRow > 0 ? _bytesPerRow : (_py > 0 && _imageSize > 0 ? _imageSize / _py : 0);
    int64_t storedSize = _imageSize;
    size_t capacity = 0;
    igMemoryPool* owner = nullptr;
    if (_pImage != nullptr) {
        // The capacity comes from the pool that holds the block, not from the sizes that were
        // read, so wrong numbers in a file cannot make the copy below read past the block.
        owner = igMemoryPool::findOwningPool(_pImage);
        capacity = owner != nullptr ? owner->getBlockSize(_pImage) : 0;
    }
    bool sized = recompute();
    if (_pImage == nullptr)
        return;
    // Rows are laid out anew only for uncompressed, interpreted formats whose stored row length
    // differs from the computed one.
    bool relay = sized && _pfmt != IG_GFX_TEXTURE_FORMAT_UNINTERPRETED && !isCompressedFormat(_pfmt)
        && storedRow != _bytesPerRow;
    // When rows move, the old block must hold all of them at the stored length. With 4 rows going
    // from 16 to 12 bytes, 64 bytes are needed here although the new block takes only 48.
    uint64_t needed = relay ? static_cast<uint64_t>(storedRow) * _py
                            : static_cast<uint64_t>(std::max<int64_t>(_imageSize, storedSize));
    if (!sized || owner == nullptr || capacity < needed) {
        igReportWarning(
            "image of %ux%u: pixel block of %zu bytes does not hold its rows; pixels dropped", _px, _py, capacity);
        if (owner != nullptr && _localImage)
            owner->free(_pImage);
        _pImage = nullptr;
        _localImage = false;
        return;
    }
    if (!relay)
        return;
    uint8_t* block = allocateBlock(static_cast<size_t>(_imageSize));
    if (block == nullptr)
        return;
    // When the new rows are longer than the stored ones, their tails receive no data and stay
    // zero.
    std::memset(block, 0, static_cast<size_t>(_imageSize));
    size_t kept = static_cast<size_t>(std::min<int64_t>(storedRow, _bytesPerRow));
    for (uint32_t row = 0; row < _py; ++row)
        std::memcpy(block + size_t { row } * _bytesPerRow, _pImage + size_t { row } * storedRow, kept);
    // Comes after the copying, because it frees the old block when the image owns it.
    installPixels(block);
}

// False tells convert to carry on with the row routines; true would mean the conversion is already
// done.
bool igImage::convertSpecial(int32_t, igImage*)
{
    return false;
}

// ---- igOglImage ----

bool igOglImage::convertSpecial(int32_t format, igImage* source)
{
    if (source != nullptr && source->_pfmt == IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 && isCompressedFormat(format))
        fillDdsHeader(source->_px, source->_py, format);
    return false;
}

// Changes the order's label, not the bytes; swapOrder moves those first. Any other order is
// refused, and swapOrder then returns false too.
bool igOglImage::toggleOrder()
{
    if (_order == IG_GFX_IMAGE_ORDER_OGL) {
        _order = IG_GFX_IMAGE_ORDER_DX;
        return true;
    }
    if (_order == IG_GFX_IMAGE_ORDER_DX) {
        _order = IG_GFX_IMAGE_ORDER_OGL;
        return true;
    }
    return false;
}

void igOglImage::afterRead()
{
    // Runs first because it settles the row length and size, or drops a block that is too small.
    fixRowStride();
    if (isCompressedFormat(_pfmt)) {
        _compressed = true;
        fillDdsHeader(_px, _py, _pfmt);
    }
}

void igOglImage::normalizeOrder()
{
    // Going through swapOrder moves the channels along with the label; setting _order alone would
    // misdescribe the pixels.
    if (_order == IG_GFX_IMAGE_ORDER_DX)
        swapOrder();
}

void igOglImage::fixDefaultOrder()
{
    if (_order == 0)
        _order = IG_GFX_IMAGE_ORDER_OGL;
}

void igOglImage::fillDdsHeader(uint32_t width, uint32_t height, int32_t format)
{
    // Offsets into the surface description (the DDS header after its magic).
    constexpr int kSize = 0, kFlags = 4, kHeight = 8, kWidth = 12, kLinearSize = 16, kMipCount = 24;
    // These offsets also count from the start of the header: the pixel format begins at 72, with
    // its flags 4 bytes and its four-letter code 8 bytes further on.
    constexpr int kPixelFormatSize = 72, kPixelFormatFlags = 76, kFourCc = 80;
    // Caps, height, width, pixel format and linear size are valid.
    constexpr uint32_t kHeaderFlags = 0x81007;
    constexpr uint32_t kPixelFormatBytes = 32;
    constexpr uint32_t kFourCcFlag = 4;
    // Both DXT1 formats take 8 bytes per 4 x 4 block, the other compressed formats 16.
    bool dxt1 = format == IG_GFX_TEXTURE_FORMAT_RGB_DXT1 || format == IG_GFX_TEXTURE_FORMAT_RGBA_DXT1;
    uint32_t blockBytes = dxt1 ? 8 : 16;
    // Clears what an earlier call wrote, so the fields not set below are zero.
    std::memset(_ddsHeader, 0, sizeof _ddsHeader);
    store32(_ddsHeader + kSize, kDdsHeaderSize);
    store32(_ddsHeader + kFlags, kHeaderFlags);
    store32(_ddsHeader + kHeight, height);
    store32(_ddsHeader + kWidth, width);
    // Counts whole 4 x 4 blocks: 64 x 32 pixels are 16 * 8 = 128 blocks, 1024 bytes in DXT1 and
    // 2048 in DXT5.
    store32(_ddsHeader + kLinearSize, (width / 4) * (height / 4) * blockBytes);
    store32(_ddsHeader + kMipCount, 1);
    store32(_ddsHeader + kPixelFormatSize, kPixelFormatBytes);
    store32(_ddsHeader + kPixelFormatFlags, kFourCcFlag);
    // A format that is neither DXT1 nor DXT3 is labelled DXT5, so callers test isCompressedFormat
    // first.
    const char* fourCc = dxt1 ? "DXT1" : format == IG_GFX_TEXTURE_FORMAT_RGBA_DXT3 ? "DXT3" : "DXT5";
    std::memcpy(_ddsHeader + kFourCc, fourCc, 4);
}
