// The PNG reader. libpng reports errors by calling our error callback and
// then long-jumping to the setjmp in readPng; everything readPng owns lives
// in PngRead (in the caller's frame) so the caller frees it on either path.
//
// Transformations: 16-bit samples are stripped to 8; palette indices below 8
// bits are unpacked to a byte each and grey below 8 bits expanded; a tRNS
// chunk on grey or RGB becomes an alpha channel. A palette image keeps its
// tRNS values as the alpha of its colour table. The sBIT chunk picks a
// packed format where the kit has a packing routine for it; otherwise the
// unpacked format is kept.
#include "kit/graphics/igFileImagePng.h"

#include "kit/core/igFile.h"
#include "kit/core/igReport.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImageConvert.h"
#include "kit/graphics/igImageFile.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

IG_DEFINE_CLASS(igFileImagePng, igFileImage, false, nullptr, nullptr, nullptr)

namespace {

constexpr size_t kSignatureBytesRead = 4;
// The 16-colour case: a palette image of at most 4 bits keeps 4-bit indices.
constexpr int kSixteenColourDepth = 4;
constexpr uint32_t kSixteenColourEntries = 16;
constexpr int kRgbaBytes = 4;

struct PngRead {
    igImage* image = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop endInfo = nullptr;
    uint8_t* pixels = nullptr;
    uint8_t* rowBuffer = nullptr;
    igClut* clut = nullptr;
    int32_t format = IG_GFX_TEXTURE_FORMAT_INVALID;
    igImageSizes sizes;
    uint32_t width = 0;
    uint32_t height = 0;
};

png_voidp pngMalloc(png_structp png, png_alloc_size_t size)
{
    auto* image = static_cast<igImage*>(png_get_mem_ptr(png));
    return image->malloc(size);
}

void pngFree(png_structp png, png_voidp block)
{
    auto* image = static_cast<igImage*>(png_get_mem_ptr(png));
    image->free(block);
}

// Back to readPng's setjmp: the load fails, the program goes on.
[[noreturn]] void pngError(png_structp png, png_const_charp message)
{
    auto* image = static_cast<igImage*>(png_get_error_ptr(png));
    igReportWarning("PNG file %s: %s", image->_pName != nullptr ? image->_pName : "", message);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) { }

void pngReadData(png_structp png, png_bytep data, size_t length)
{
    auto* file = static_cast<igFile*>(png_get_io_ptr(png));
    if (file->read(data, 1, length) != length)
        png_error(png, "file ends early");
}

// The packed format sBIT asks for, or the unpacked format of colourType.
int32_t chooseFormat(int colourType, const png_color_8* bits, bool sixteenColour)
{
    auto is = [bits](int r, int g, int b, int a) {
        return bits != nullptr && bits->red == r && bits->green == g && bits->blue == b && bits->alpha == a;
    };
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return IG_GFX_TEXTURE_FORMAT_L_8;
    case PNG_COLOR_TYPE_RGB:
        if (is(3, 3, 2, bits != nullptr ? bits->alpha : 0))
            return IG_GFX_TEXTURE_FORMAT_RGB_332_8;
        if (is(5, 6, 5, bits != nullptr ? bits->alpha : 0))
            return IG_GFX_TEXTURE_FORMAT_RGB_565_16;
        return IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    case PNG_COLOR_TYPE_PALETTE:
        return sixteenColour ? IG_GFX_TEXTURE_FORMAT_X_4 : IG_GFX_TEXTURE_FORMAT_X_8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        if (bits != nullptr && bits->gray == 4 && bits->alpha == 4)
            return IG_GFX_TEXTURE_FORMAT_LA_44_8;
        return IG_GFX_TEXTURE_FORMAT_LA_88_16;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        if (is(5, 5, 5, 1))
            return IG_GFX_TEXTURE_FORMAT_RGBA_5551_16;
        if (is(2, 2, 2, 2))
            return IG_GFX_TEXTURE_FORMAT_RGBA_2222_8;
        if (is(4, 4, 4, 4))
            return IG_GFX_TEXTURE_FORMAT_RGBA_4444_16;
        return IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    default:
        return IG_GFX_TEXTURE_FORMAT_INVALID;
    }
}

int32_t unpackedFormat(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
        return IG_GFX_TEXTURE_FORMAT_L_8;
    case PNG_COLOR_TYPE_RGB:
        return IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    case PNG_COLOR_TYPE_PALETTE:
        return IG_GFX_TEXTURE_FORMAT_X_8;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return IG_GFX_TEXTURE_FORMAT_LA_88_16;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    default:
        return IG_GFX_TEXTURE_FORMAT_INVALID;
    }
}

// A table of the palette's entries (at most 16 in the 16-colour case) with
// tRNS alpha for the first entries and 255 for the rest.
igClut* makePaletteClut(PngRead& read, bool sixteenColour)
{
    png_colorp palette = nullptr;
    int count = 0;
    if (png_get_PLTE(read.png, read.info, &palette, &count) == 0 || count <= 0)
        return nullptr;
    png_bytep alpha = nullptr;
    int alphaCount = 0;
    if (png_get_valid(read.png, read.info, PNG_INFO_tRNS) != 0)
        png_get_tRNS(read.png, read.info, &alpha, &alphaCount, nullptr);
    uint32_t entries = static_cast<uint32_t>(count);
    if (sixteenColour && entries > kSixteenColourEntries)
        entries = kSixteenColourEntries;
    uint8_t rgba[PNG_MAX_PALETTE_LENGTH * kRgbaBytes];
    for (uint32_t i = 0; i < entries && i < PNG_MAX_PALETTE_LENGTH; ++i) {
        rgba[i * 4 + 0] = palette[i].red;
        rgba[i * 4 + 1] = palette[i].green;
        rgba[i * 4 + 2] = palette[i].blue;
        rgba[i * 4 + 3] = alpha != nullptr && static_cast<int>(i) < alphaCount ? alpha[i] : 255;
    }
    igClut* clut = igClut::create();
    if (clut != nullptr && !clut->set(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, entries, rgba)) {
        clut->release();
        return nullptr;
    }
    return clut;
}

// Reads the PNG behind the 4 signature bytes into read.pixels. No object
// with a destructor lives in this frame: libpng long-jumps out of the calls.
bool readPng(PngRead& read, igFile* file)
{
    read.png = png_create_read_struct_2(
        PNG_LIBPNG_VER_STRING, read.image, &pngError, &pngWarning, read.image, &pngMalloc, &pngFree);
    if (read.png == nullptr)
        return false;
    read.info = png_create_info_struct(read.png);
    read.endInfo = png_create_info_struct(read.png);
    if (read.info == nullptr || read.endInfo == nullptr)
        return false;
    if (setjmp(png_jmpbuf(read.png)) != 0)
        return false;
    png_set_read_fn(read.png, file, &pngReadData);
    png_set_sig_bytes(read.png, static_cast<int>(kSignatureBytesRead));
    png_read_info(read.png, read.info);

    int depth = png_get_bit_depth(read.png, read.info);
    int colourType = png_get_color_type(read.png, read.info);
    bool sixteenColour = colourType == PNG_COLOR_TYPE_PALETTE && depth <= kSixteenColourDepth;
    png_set_strip_16(read.png);
    if (depth < 8) {
        if (colourType == PNG_COLOR_TYPE_PALETTE)
            png_set_packing(read.png);
        else if (colourType == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(read.png);
    }
    if (png_get_valid(read.png, read.info, PNG_INFO_tRNS) != 0 && (colourType & PNG_COLOR_MASK_PALETTE) == 0
        && (colourType & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_tRNS_to_alpha(read.png);
    png_read_update_info(read.png, read.info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = 0;
    png_get_IHDR(read.png, read.info, &width, &height, &depth, &colourType, &interlace, nullptr, nullptr);
    png_color_8p significant = nullptr;
    if (png_get_valid(read.png, read.info, PNG_INFO_sBIT) != 0)
        png_get_sBIT(read.png, read.info, &significant);
    if (interlace != PNG_INTERLACE_NONE)
        return false;
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        read.clut = makePaletteClut(read, sixteenColour);

    int32_t unpacked = unpackedFormat(colourType);
    read.format = chooseFormat(colourType, significant, sixteenColour);
    if (unpacked == IG_GFX_TEXTURE_FORMAT_INVALID)
        return false;
    igRowConverter pack = nullptr;
    if (read.format != unpacked) {
        igImageConvert* converter = igImageConvert::create();
        pack = converter->getRowConverter(IG_GFX_IMAGE_ORDER_OGL, read.format, false);
        converter->release();
        // RGB_332_8 and RGBA_2222_8 have no packing routine: keep the bytes.
        if (pack == nullptr)
            read.format = unpacked;
    }
    igImageSizes unpackedSizes;
    if (!igImage::computeSizes(read.format, width, height, &read.sizes) || read.sizes.imageSize <= 0
        || !igImage::computeSizes(unpacked, width, height, &unpackedSizes)
        || png_get_rowbytes(read.png, read.info) != static_cast<size_t>(unpackedSizes.bytesPerRow))
        return false;
    read.width = width;
    read.height = height;
    // Rows go straight into the image's own aligned block: no copy follows.
    read.pixels = static_cast<uint8_t*>(
        read.image->mallocAligned(static_cast<size_t>(read.sizes.imageSize), igImage::kPixelAlignment));
    if (pack != nullptr)
        read.rowBuffer = static_cast<uint8_t*>(read.image->malloc(static_cast<size_t>(unpackedSizes.bytesPerRow)));
    if (read.pixels == nullptr || (pack != nullptr && read.rowBuffer == nullptr))
        return false;
    for (uint32_t i = 0; i < height; ++i) {
        uint8_t* target = read.pixels + static_cast<size_t>(height - 1 - i) * read.sizes.bytesPerRow;
        png_read_row(read.png, pack != nullptr ? read.rowBuffer : target, nullptr);
        if (pack != nullptr)
            pack(target, read.rowBuffer, width, nullptr);
    }
    png_read_end(read.png, read.endInfo);
    return true;
}

} // namespace

bool igFileImagePng::load(const char* fileName)
{
    return readInto(this, fileName);
}

bool igFileImagePng::readInto(igImage* image, const char* fileName)
{
    image->dropPixels();
    ScopedImageFile file;
    if (!file.open(fileName))
        return false;
    png_byte signature[kSignatureBytesRead];
    if (!file.readExact(signature, sizeof signature) || png_sig_cmp(signature, 0, sizeof signature) != 0)
        return false;
    image->setName(fileName);
    PngRead read;
    read.image = image;
    bool ok = readPng(read, file.get());
    if (read.png != nullptr)
        png_destroy_read_struct(&read.png, &read.info, &read.endInfo);
    image->free(read.rowBuffer);
    if (ok) {
        image->setFormat(read.format);
        image->_px = read.width;
        image->_py = read.height;
        image->installPixels(read.pixels);
        image->_imageSize = static_cast<int32_t>(read.sizes.imageSize);
        image->_bytesPerRow = read.sizes.bytesPerRow;
        image->_order = IG_GFX_IMAGE_ORDER_OGL;
        image->setClut(read.clut);
    } else {
        image->free(read.pixels);
    }
    if (read.clut != nullptr)
        read.clut->release();
    return ok;
}
