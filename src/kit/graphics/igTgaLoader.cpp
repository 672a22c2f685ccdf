// The TGA reader.
//
// Header (18 bytes, little-endian): 0 ID length, 1 colour-map type, 2 image
// type, 3 first colour-map entry, 5 colour-map length, 7 colour-map entry
// bits, 8 x origin, 10 y origin, 12 width, 14 height, 16 pixel bits,
// 17 descriptor (bit 5: the first row in the file is the top row). Then the
// ID, the colour map, and the pixels, rows in file order.
//
// The first-entry field is the index of the first stored colour-map entry:
// the table holds first + length entries, those below first opaque black.
#include "kit/graphics/igTgaLoader.h"

#include "kit/core/KitFields.h"
#include "kit/core/igFile.h"
#include "kit/core/igReport.h"
#include "kit/core/igStringObj.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFile.h"

#include <cstring>
#include <utility>

namespace {

void declareTgaLoaderFields()
{
    using L = igTgaLoader;
    igMetaObject* cls = L::_Meta;
    kit::appendObjectRef(cls, "_file", IG_OFFSET(L, _file), igFile::getClassMeta());
    for (auto [name, offset] : { std::pair { "_palette", IG_OFFSET(L, _palette) },
             std::pair { "_tempMap", IG_OFFSET(L, _tempMap) }, std::pair { "_tempRow", IG_OFFSET(L, _tempRow) } }) {
        auto* field = kit::appendField<igMemoryRefMetaField>(cls, name, offset);
        field->_memType = igUnsignedCharMetaField::getClassMeta()->_typePrototype;
    }
    kit::appendField<igIntMetaField>(cls, "_bCount", IG_OFFSET(L, _bCount));
    kit::appendField<igIntMetaField>(cls, "_bType", IG_OFFSET(L, _bType));
    kit::appendField<igIntMetaField>(cls, "_psize", IG_OFFSET(L, _psize));
    kit::appendField<igIntMetaField>(cls, "_nextChar", IG_OFFSET(L, _nextChar));
    kit::appendField<igIntMetaField>(cls, "_limitChar", IG_OFFSET(L, _limitChar));
    kit::appendField<igIntMetaField>(cls, "_sbpr", IG_OFFSET(L, _sbpr));
}

} // namespace

IG_DEFINE_CLASS(igTgaLoader, igImageLoader, false, &declareTgaLoaderFields, nullptr, nullptr)

namespace {

constexpr int kHeaderBytes = 18;
constexpr uint8_t kTopOriginBit = 0x20;
constexpr int kTgaRgbaBytes = 4;
constexpr uint8_t kRepeatPacketBit = 0x80;
constexpr uint64_t kMaxPacketPixels = 128; // a packet's count is 7 bits, plus one

enum ImageType : uint8_t {
    kColourMapped = 1,
    kTrueColour = 2,
    kGreyscale = 3,
    kRunLengthColourMapped = 9,
    kRunLengthTrueColour = 10,
    kRunLengthGreyscale = 11,
};

// One readable combination of file type and pixel size. bytesPerPixel is the size in the file,
// which can differ from the image's: a 2-byte index becomes one byte.
struct Kind {
    uint8_t imageType;
    int bytesPerPixel;
    int32_t format;
};

// Kinds 1-12, in order.
constexpr Kind kKinds[] = {
    { kColourMapped, 1, IG_GFX_TEXTURE_FORMAT_X_8 },
    { kColourMapped, 2, IG_GFX_TEXTURE_FORMAT_X_8 },
    { kTrueColour, 2, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16 },
    { kTrueColour, 3, IG_GFX_TEXTURE_FORMAT_RGB_888_24 },
    { kTrueColour, 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
    { kGreyscale, 1, IG_GFX_TEXTURE_FORMAT_L_8 },
    { kRunLengthColourMapped, 1, IG_GFX_TEXTURE_FORMAT_X_8 },
    { kRunLengthColourMapped, 2, IG_GFX_TEXTURE_FORMAT_X_8 },
    { kRunLengthTrueColour, 2, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16 },
    { kRunLengthTrueColour, 3, IG_GFX_TEXTURE_FORMAT_RGB_888_24 },
    { kRunLengthTrueColour, 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
    { kRunLengthGreyscale, 1, IG_GFX_TEXTURE_FORMAT_L_8 },
};

// The result points into kKinds, so readImage can turn it into an index by subtraction. A pair
// outside the table, such as greyscale with 2 bytes, gives null.
const Kind* findKind(uint8_t imageType, int bytesPerPixel)
{
    for (const Kind& kind : kKinds) {
        if (kind.imageType == imageType && kind.bytesPerPixel == bytesPerPixel)
            return &kind;
    }
    return nullptr;
}

bool isColourMapped(const Kind& kind)
{
    return kind.imageType == kColourMapped || kind.imageType == kRunLengthColourMapped;
}

bool isRunLength(const Kind& kind)
{
    // Relies on the run-length types having the highest numbers in ImageType.
    return kind.imageType >= kRunLengthColourMapped;
}

// 5-bit to 8-bit: floor(c * 255 / 31).
uint8_t expand5(uint32_t c)
{
    // 16 gives 4080 / 31 = 131, and 31 gives exactly 255.
    return static_cast<uint8_t>(c * 255 / 31);
}

// File 16-bit pixel (attribute 15, red 14-10, green 9-5, blue 4-0) to
// RGBA_5551_16, whose alpha bit is the inverse of the attribute bit.
uint16_t toRgba5551(uint16_t value)
{
    // Rotates left by one after flipping the top bit. Pure red with attribute 0 is 0x7C00: the
    // flip gives 0xFC00 and the rotation 0xF801, red in the top five bits and alpha 1.
    uint32_t v = value ^ 0x8000u;
    return static_cast<uint16_t>((v << 1 | v >> 15) & 0xFFFF);
}

void storeLe16(uint8_t* p, uint16_t value)
{
    // Written byte by byte, so the result does not depend on the host's byte order.
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// One file pixel of bytesPerPixel bytes to the target format's bytes.
void convertPixel(const Kind& kind, const uint8_t* source, uint8_t* target)
{
    switch (kind.format) {
    case IG_GFX_TEXTURE_FORMAT_X_8:
    case IG_GFX_TEXTURE_FORMAT_L_8:
        target[0] = source[0]; // a 2-byte index keeps its low byte
        break;
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        storeLe16(target, toRgba5551(readLe16(source)));
        break;
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
        // The file stores blue first, so bytes 0 and 2 change places.
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        break;
    // Of the formats in kKinds only RGBA_8888_32 gets here.
    default:
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
        target[3] = source[3];
        break;
    }
}

} // namespace

// Success and failure both go through cleanup, so readImage can return at any point without
// freeing anything. On failure the pixels are dropped, or the image would keep rows that were only
// partly filled.
bool igTgaLoader::load(igStringObj* name, igImage* image)
{
    bool loaded = image != nullptr && readImage(name, image);
    if (!loaded && image != nullptr)
        image->dropPixels();
    cleanup();
    return loaded;
}

void igTgaLoader::cleanup()
{
    if (_file != nullptr) {
        _file->close();
        _file->release();
        _file = nullptr;
    }
    this->free(_palette);
    this->free(_tempMap);
    this->free(_tempRow);
    // The pointers are cleared so that the loader can be used again. A _clut left behind would
    // pass for the next file's colour map in readImage.
    _palette = _tempMap = _tempRow = nullptr;
    _bCount = 0;
    _bType = 0;
    igRelease(_clut);
    _clut = nullptr;
}

bool igTgaLoader::readImage(igStringObj* name, igImage* image)
{
    const char* fileName = name != nullptr && name->getBuffer() != nullptr ? name->getBuffer() : "";
    ScopedImageFile opener;
    if (!opener.open(fileName))
        return false;
    _file = opener.get();
    // The loader takes its own reference, which cleanup releases; readColourMap and nextByte read
    // through _file.
    _file->addRef();
    uint8_t header[kHeaderBytes];
    if (!opener.readExact(header, sizeof header))
        return false;
    // 15-bit pixels take two bytes in the file, but 15 / 8 would give 1.
    int pixelBits = header[16] == 15 ? 16 : header[16];
    _psize = pixelBits / 8;
    const Kind* kind = findKind(header[2], _psize);
    uint32_t width = readLe16(header + 12);
    uint32_t height = readLe16(header + 14);
    if (kind == nullptr || width == 0 || height == 0) {
        igReportWarning("TGA file %s: type %u at %d bits per pixel, %ux%u, not read", fileName, header[2], header[16],
            width, height);
        return false;
    }
    // With _bCount at 0 the first nextPixel reads a packet header, and with _nextChar equal to
    // _limitChar the first nextByte fills the buffer.
    _bCount = 0;
    _bType = 0;
    _nextChar = 0;
    _limitChar = 0;
    // Skips the ID, then reads the colour map. This also runs for kinds that need no map, because
    // the pixels start only after it.
    if (!opener.seek(kHeaderBytes + header[0]) || !readColourMap(header, static_cast<int>(kind - kKinds)))
        return false;
    if (isColourMapped(*kind) && _clut == nullptr) {
        igReportWarning("TGA file %s: colour-mapped without a colour map", fileName);
        return false;
    }

    // The fewest bytes the pixels can take: every row, or for run-length data
    // one full repeat packet per 128 pixels.
    uint64_t pixelCount = uint64_t { width } * height;
    // Tested before setImage, so a short file is refused before image memory is asked for. For
    // 640x480 at 3 bytes, raw data needs 921600 bytes; run-length data needs at least 2400 packets
    // of 4 bytes, 9600.
    uint64_t leastBytes = isRunLength(*kind) ? (pixelCount + kMaxPacketPixels - 1) / kMaxPacketPixels * (1 + _psize)
                                             : pixelCount * _psize;
    if (!opener.hasBytes(leastBytes)) {
        igReportWarning("TGA file %s is too short for %ux%u pixels", fileName, width, height);
        return false;
    }
    // _tempRow has two uses: one whole file row for raw pixels, or the read-ahead buffer of
    // nextByte for run-length data.
    _sbpr = isRunLength(*kind) ? kReadAheadBytes : static_cast<int32_t>(width) * _psize;
    _tempRow = static_cast<uint8_t*>(this->malloc(static_cast<size_t>(_sbpr)));
    if (_tempRow == nullptr || !image->setImage(nullptr, kind->format, IG_GFX_IMAGE_ORDER_OGL, width, height)
        || image->_pImage == nullptr)
        return false;
    bool topFirst = (header[17] & kTopOriginBit) != 0;
    uint32_t targetPixelBytes = image->bytesPerPixel();
    // Lives outside the loops because a repeat packet fills it once and later calls of nextPixel
    // leave it as it is, even across the end of a row.
    uint8_t pixel[kTgaRgbaBytes] = {};
    for (uint32_t r = 0; r < height; ++r) {
        // The image is filled bottom row first. With height 4, a file that starts at the top has
        // its row 0 stored as image row 3.
        uint32_t imageRow = topFirst ? height - 1 - r : r;
        // Steps by the image's own _bytesPerRow, which need not equal width times the pixel size.
        uint8_t* target = image->_pImage + static_cast<size_t>(imageRow) * image->_bytesPerRow;
        if (!isRunLength(*kind) && !opener.readExact(_tempRow, static_cast<size_t>(_sbpr))) {
            igReportWarning("TGA file %s ends at row %u of %u", fileName, r, height);
            return false;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t* source = _tempRow + static_cast<size_t>(x) * _psize;
            if (isRunLength(*kind)) {
                if (!nextPixel(pixel)) {
                    igReportWarning("TGA file %s ends at row %u of %u", fileName, r, height);
                    return false;
                }
                source = pixel;
            }
            convertPixel(*kind, source, target + static_cast<size_t>(x) * targetPixelBytes);
        }
    }
    if (_clut != nullptr && igImage::isClutFormat(kind->format))
        image->setClut(_clut);
    return true;
}

// Returns true when there is no map to read, leaving _clut null; readImage then decides whether
// the kind can do without. False means an unsupported entry size, a short read or a failed
// allocation.
bool igTgaLoader::readColourMap(const uint8_t* header, int kindIndex)
{
    uint32_t first = readLe16(header + 3);
    uint32_t length = readLe16(header + 5);
    if (header[1] == 0 || length == 0)
        return true;
    int entryBits = header[7] == 15 ? 16 : header[7];
    int entryBytes = entryBits / 8;
    // Leaves entries of 16 (or 15), 24 and 32 bits.
    if (entryBits % 8 != 0 || entryBytes < 2 || entryBytes > 4)
        return false;
    size_t mapBytes = static_cast<size_t>(length) * entryBytes;
    _tempMap = static_cast<uint8_t*>(this->malloc(mapBytes));
    if (_tempMap == nullptr || _file->read(_tempMap, 1, mapBytes) != mapBytes)
        return false;
    // For other kinds the read above served only to move the file on to the pixels.
    if (!isColourMapped(kKinds[kindIndex]))
        return true;
    // With first 16 and length 240 the table has 256 entries, and the first stored one lands at
    // byte 64. Pixel values can thus index it without subtracting first.
    uint32_t entries = first + length;
    _palette = static_cast<uint8_t*>(this->calloc(entries, kTgaRgbaBytes));
    if (_palette == nullptr)
        return false;
    // calloc has already made the colour black; only alpha is missing.
    for (uint32_t i = 0; i < first; ++i)
        _palette[i * 4 + 3] = 255;
    for (uint32_t i = 0; i < length; ++i) {
        const uint8_t* e = _tempMap + static_cast<size_t>(i) * entryBytes;
        uint8_t* out = _palette + static_cast<size_t>(first + i) * kTgaRgbaBytes;
        // The attribute bit of a 16-bit entry is ignored and the entry made opaque.
        if (entryBytes == 2) {
            uint32_t v = readLe16(e);
            out[0] = expand5((v >> 10) & 31);
            out[1] = expand5((v >> 5) & 31);
            out[2] = expand5(v & 31);
            out[3] = 255;
        } else {
            out[0] = e[2];
            out[1] = e[1];
            out[2] = e[0];
            out[3] = entryBytes == 4 ? e[3] : 255;
        }
    }
    _clut = igClut::create();
    return _clut != nullptr && _clut->set(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, entries, _palette);
}

// Hands out buffered bytes and refills from the file once they run out. Since _tempRow is the
// buffer, it must be kReadAheadBytes long, as readImage makes it for run-length kinds. False means
// the file has ended.
bool igTgaLoader::nextByte(uint8_t* byte)
{
    if (_nextChar >= _limitChar) {
        _limitChar = static_cast<int32_t>(_file->read(_tempRow, 1, static_cast<size_t>(kReadAheadBytes)));
        _nextChar = 0;
        if (_limitChar <= 0)
            return false;
    }
    *byte = _tempRow[_nextChar++];
    return true;
}

// _bCount includes the pixel last returned, so 1 or less means the packet is used up. Header 0x82
// sets it to 3 and reads one pixel; two more calls return that same pixel, and the fourth finds 1
// left and reads a new header.
bool igTgaLoader::nextPixel(uint8_t* pixel)
{
    int32_t left = _bCount--;
    if (left <= 1) {
        uint8_t packet = 0;
        if (!nextByte(&packet))
            return false;
        _bCount = (packet & 0x7F) + 1;
        if ((packet & kRepeatPacketBit) != 0) {
            _bType = 1;
            for (int32_t i = 0; i < _psize; ++i) {
                if (!nextByte(pixel + i))
                    return false;
            }
            return true;
        }
        _bType = 0;
    }
    // The repeated value is still in the caller's buffer, so the caller must pass the same one,
    // unchanged, on every call.
    if (_bType == 1)
        return true;
    // In a raw packet each pixel has its own bytes, including the first one after the header.
    for (int32_t i = 0; i < _psize; ++i) {
        if (!nextByte(pixel + i))
            return false;
    }
    return true;
}
