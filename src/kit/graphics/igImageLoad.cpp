// igImage::load: recognises the kit's two raw image formats by their first
// four bytes and hands every other file to the reader its extension names.
//
// Raw format 1 (32-bit little-endian words; the magic in either byte order):
//   0 magic 0x1F295FF4, 4 image size, 8 components, 12 width, 16 height,
//   20 pixel bytes.
// Raw format 2:
//   0 magic 0x312A57F2, 4 image size, 8 width, 12 height, 16 components,
//   20 _ps, 24 channel bits (red 31-24 ... alpha 7-0, replaced by the
//   format's own), 28 two unused words, 36 pixel bytes.
// The size word is checked against what width, height and format need: a
// file never decides how much of the buffer is left unread.
#include "kit/graphics/igImageFile.h"

#include "kit/core/igReport.h"
#include "kit/core/igStringObj.h"
#include "kit/graphics/igFileImagePng.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igTgaLoader.h"

#include <cstring>

namespace {

constexpr uint32_t kRawMagic1 = 0x1F295FF4;
constexpr uint32_t kRawMagic2 = 0x312A57F2;
constexpr size_t kRaw1HeaderWords = 4; // size, components, width, height
constexpr size_t kRaw2HeaderWords = 8; // size, width, height, components, _ps, bits, two unused

uint32_t byteSwapped(uint32_t value)
{
    return __builtin_bswap32(value);
}

bool sameExtension(const char* extension, const char* lower, const char* upper)
{
    return extension != nullptr && (std::strcmp(extension, lower) == 0 || std::strcmp(extension, upper) == 0);
}

} // namespace

const char* findExtension(const char* name)
{
    return name != nullptr ? std::strrchr(name, '.') : nullptr;
}

const char* findFileName(const char* path)
{
    if (path == nullptr)
        return nullptr;
    const char* start = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    return start;
}

bool ScopedImageFile::open(const char* name)
{
    reset();
    if (name == nullptr)
        return false;
    _file = igFile::create();
    if (_file == nullptr)
        return false;
    if (_file->openNamed(name, _file->getModeText(igFile::kReadBinary)) == nullptr) {
        reset();
        return false;
    }
    return true;
}

bool ScopedImageFile::readExact(void* buffer, size_t size)
{
    return _file != nullptr && (size == 0 || _file->read(buffer, 1, size) == size);
}

bool ScopedImageFile::hasBytes(uint64_t count)
{
    if (_file == nullptr)
        return false;
    long here = _file->tell();
    if (here < 0 || _file->seek(0, SEEK_END) != 0)
        return false;
    long end = _file->tell();
    if (_file->seek(here, SEEK_SET) != 0 || end < here)
        return false;
    return static_cast<uint64_t>(end - here) >= count;
}

void ScopedImageFile::reset()
{
    if (_file == nullptr)
        return;
    _file->close();
    _file->release();
    _file = nullptr;
}

bool igOglImage::load(const char* fileName)
{
    dropPixels();
    ScopedImageFile file;
    if (!file.open(fileName))
        return false;
    setName(fileName);
    uint8_t magicBytes[4];
    if (!file.readExact(magicBytes, sizeof magicBytes))
        return false;
    uint32_t magic = readLe32(magicBytes);
    if (magic == kRawMagic1 || magic == byteSwapped(kRawMagic1)) {
        igFile* open = file.get();
        open->addRef();
        return readRawImage(open);
    }
    if (magic == kRawMagic2 || magic == byteSwapped(kRawMagic2)) {
        igFile* open = file.get();
        open->addRef();
        return readRawImage2(open);
    }
    file.reset();
    if (!loadByExtension(fileName))
        return false;
    if (_pfmt < 0) {
        _pfmt = formatFromComponents(static_cast<int32_t>(_pz));
        storeChannelBits(computeChannelBits(_pfmt));
    }
    return true;
}

bool igOglImage::loadByExtension(const char* fileName)
{
    const char* extension = findExtension(fileName);
    if (sameExtension(extension, ".dds", ".DDS")) {
        setName(fileName);
        return loadDds(fileName);
    }
    if (sameExtension(extension, ".png", ".PNG")) {
        // Read in place: a reader object and a deep copy of its pixels would
        // hold the picture twice.
        return igFileImagePng::readInto(this, fileName);
    }
    if (sameExtension(extension, ".tga", ".TGA")) {
        setName(findFileName(fileName));
        igTgaLoader* loader = igTgaLoader::create();
        igStringObj* name = igStringObj::create();
        name->set(fileName);
        bool loaded = loader->load(name, this);
        name->release();
        loader->release();
        return loaded;
    }
    return loadWithFreeImage(fileName);
}

namespace {

// Reads size pixel bytes into a new owned buffer of image once size is known
// to equal what format, width and height need.
bool readRawPixels(igImage* image, ScopedImageFile& file, uint32_t size, int32_t format, uint32_t width,
    uint32_t height, const char* kind)
{
    igImageSizes sizes;
    if (format < 0 || !igImage::computeSizes(format, width, height, &sizes) || sizes.imageSize <= 0
        || sizes.imageSize != static_cast<int64_t>(size)) {
        igReportWarning(
            "%s image of %ux%u, format %d: size field %u does not match", kind, width, height, format, size);
        return false;
    }
    if (!file.hasBytes(size)) {
        igReportWarning("%s image ends before its %u pixel bytes", kind, size);
        return false;
    }
    image->setFormat(format);
    image->setWidth(width);
    image->setHeight(height);
    image->setOrder(IG_GFX_IMAGE_ORDER_OGL);
    if (image->allocatePixels() == nullptr)
        return false;
    if (!file.readExact(image->_pImage, size)) {
        igReportWarning("%s image ends before its %u pixel bytes", kind, size);
        image->dropPixels();
        return false;
    }
    return true;
}

} // namespace

bool igImage::readRawImage(igFile* open)
{
    ScopedImageFile file(open);
    uint8_t header[kRaw1HeaderWords * 4];
    if (!file.readExact(header, sizeof header))
        return false;
    uint32_t size = readLe32(header);
    uint32_t components = readLe32(header + 4);
    uint32_t width = readLe32(header + 8);
    uint32_t height = readLe32(header + 12);
    int32_t format = components == 1 ? IG_GFX_TEXTURE_FORMAT_L_8
        : components == 2            ? IG_GFX_TEXTURE_FORMAT_LA_88_16
        : components == 4            ? IG_GFX_TEXTURE_FORMAT_RGBA_8888_32
                                     : IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    _ps = 1;
    return readRawPixels(this, file, size, format, width, height, "raw");
}

bool igImage::readRawImage2(igFile* open)
{
    ScopedImageFile file(open);
    if (!readHeaderHook(open)) {
        uint8_t header[kRaw2HeaderWords * 4];
        if (!file.readExact(header, sizeof header))
            return false;
        uint32_t size = readLe32(header);
        uint32_t width = readLe32(header + 4);
        uint32_t height = readLe32(header + 8);
        uint32_t components = readLe32(header + 12);
        // Outside 1-4 there is no format, so no row length to check against.
        int32_t format = components >= 1 && components <= 4 ? formatFromComponents(static_cast<int32_t>(components))
                                                            : IG_GFX_TEXTURE_FORMAT_INVALID;
        if (!readRawPixels(this, file, size, format, width, height, "raw (2)"))
            return false;
        _ps = readLe32(header + 16);
    }
    if (!recompute())
        return false;
    _order = IG_GFX_IMAGE_ORDER_OGL;
    return true;
}
