// BMP and TIFF files through the FreeImage library, which also tells the
// type of a file; JPEG files go to the kit's own JPEG reader (igImageJpeg.cpp),
// which decodes straight into the image's block.
//
// FreeImage is initialised once for the process (its own plugins only, its
// messages discarded) and never de-initialised: images may be loaded until
// the process ends, and a de-initialisation racing a late load would free
// the plugin list under it.
//
// Only 8-, 24- and 32-bit standard bitmaps become images; lower depths are
// converted to 8 bits and 16-bit ones to 24 first. Every other bitmap type
// (48- and 64-bit TIFF, floating point, CMYK) is refused rather than given a
// format that does not describe its bytes. Rows are moved from FreeImage's
// padded pitch to the image's own row length; both are bottom row first.
#include "kit/core/igReport.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFile.h"

#include <FreeImage.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

constexpr int kTypeProbeBytes = 16;
constexpr int kPaletteEntries = 256;
constexpr int kFreeImageRgbaBytes = 4;

void discardMessage(FREE_IMAGE_FORMAT, const char*) { }

void startFreeImage()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FreeImage_Initialise(TRUE);
        FreeImage_SetOutputMessage(&discardMessage);
    });
}

// The handle FreeImage reads through. The decoders do not all notice a file
// that ends early (some fill the missing rows with whatever the bitmap held),
// so a read that comes up short is remembered and fails the load.
struct ReadHandle {
    FILE* file = nullptr;
    bool shortRead = false;
};

unsigned DLL_CALLCONV readProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    auto* read = static_cast<ReadHandle*>(handle);
    size_t got = std::fread(buffer, size, count, read->file);
    if (count > 0 && got < count)
        read->shortRead = true;
    return static_cast<unsigned>(got);
}

unsigned DLL_CALLCONV writeProc(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV seekProc(fi_handle handle, long offset, int origin)
{
    return std::fseek(static_cast<ReadHandle*>(handle)->file, offset, origin);
}

long DLL_CALLCONV tellProc(fi_handle handle)
{
    return std::ftell(static_cast<ReadHandle*>(handle)->file);
}

struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Whether a bitmap of this header's size stays within the kit's image caps
// and within what a file of fileBytes can hold.
bool fitsImageLimits(FIBITMAP* header, uint64_t fileBytes)
{
    uint64_t width = FreeImage_GetWidth(header);
    uint64_t height = FreeImage_GetHeight(header);
    uint64_t bits = FreeImage_GetBPP(header);
    // Depths below 8 bits are widened to a byte a pixel.
    uint64_t bytes = width * height * (bits < 8 ? 1 : bits / 8);
    return width <= igImageLimits::kMaxSide && height <= igImageLimits::kMaxSide
        && bytes <= static_cast<uint64_t>(igImageLimits::kMaxImageBytes) && fileCanHold(fileBytes, bytes);
}

long fileSizeOf(FILE* file)
{
    struct stat status;
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<long>(status.st_size) : -1;
}

Bitmap loadBitmap(const char* fileName, FREE_IMAGE_FORMAT* detected)
{
    std::unique_ptr<FILE, FileCloser> file(std::fopen(fileName, "rb"));
    if (file == nullptr)
        return nullptr;
    long fileBytes = fileSizeOf(file.get());
    if (fileBytes < 0)
        return nullptr;
    FreeImageIO io { &readProc, &writeProc, &seekProc, &tellProc };
    ReadHandle handle { file.get(), false };
    FREE_IMAGE_FORMAT type = FreeImage_GetFileTypeFromHandle(&io, &handle, kTypeProbeBytes);
    if (type != FIF_BMP && type != FIF_JPEG && type != FIF_TIFF)
        return nullptr;
    *detected = type;
    if (type == FIF_JPEG)
        return nullptr;
    // Detection of a tiny file may read past its end; only the load counts.
    handle.shortRead = false;
    // The decoders allocate the whole bitmap from the header before reading a
    // pixel: read the header alone first and refuse sizes beyond the kit's,
    // or beyond what the file can hold.
    long start = std::ftell(file.get());
    Bitmap header(FreeImage_LoadFromHandle(type, &io, &handle, FIF_LOAD_NOPIXELS));
    if (header == nullptr || !fitsImageLimits(header.get(), static_cast<uint64_t>(fileBytes))) {
        if (header != nullptr)
            igReportWarning("image file %s: %ux%u at %u bits in %ld bytes refused", fileName,
                FreeImage_GetWidth(header.get()), FreeImage_GetHeight(header.get()), FreeImage_GetBPP(header.get()),
                fileBytes);
        return nullptr;
    }
    header.reset();
    if (std::fseek(file.get(), start, SEEK_SET) != 0)
        return nullptr;
    handle.shortRead = false;
    Bitmap bitmap(FreeImage_LoadFromHandle(type, &io, &handle, 0));
    if (handle.shortRead) {
        igReportWarning("image file %s ends early", fileName);
        return nullptr;
    }
    return bitmap;
}

// The bitmap at a depth the reader takes (8, 24 or 32 bits), or null.
Bitmap normalizeDepth(Bitmap bitmap)
{
    if (bitmap == nullptr || FreeImage_GetImageType(bitmap.get()) != FIT_BITMAP)
        return nullptr;
    unsigned depth = FreeImage_GetBPP(bitmap.get());
    if (depth < 8)
        bitmap = Bitmap(FreeImage_ConvertTo8Bits(bitmap.get()));
    else if (depth == 16)
        bitmap = Bitmap(FreeImage_ConvertTo24Bits(bitmap.get()));
    if (bitmap == nullptr)
        return nullptr;
    depth = FreeImage_GetBPP(bitmap.get());
    return depth == 8 || depth == 24 || depth == 32 ? std::move(bitmap) : nullptr;
}

// Whether any pixel of a 32-bit image has an alpha byte other than 0.
bool anyAlpha(const uint8_t* pixels, uint32_t width, uint32_t height, int32_t bytesPerRow)
{
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + static_cast<size_t>(y) * bytesPerRow;
        for (uint32_t x = 0; x < width; ++x) {
            if (row[x * kFreeImageRgbaBytes + 3] != 0)
                return true;
        }
    }
    return false;
}

void makeOpaque(uint8_t* pixels, uint32_t width, uint32_t height, int32_t bytesPerRow)
{
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * bytesPerRow;
        for (uint32_t x = 0; x < width; ++x)
            row[x * kFreeImageRgbaBytes + 3] = 255;
    }
}

} // namespace

bool igOglImage::loadWithFreeImage(const char* fileName)
{
    if (fileName == nullptr)
        return false;
    startFreeImage();
    FREE_IMAGE_FORMAT type = FIF_UNKNOWN;
    Bitmap bitmap = loadBitmap(fileName, &type);
    if (type == FIF_JPEG)
        return loadJpeg(fileName);
    bitmap = normalizeDepth(std::move(bitmap));
    if (bitmap == nullptr)
        return false;
    FIBITMAP* dib = bitmap.get();
    uint32_t width = FreeImage_GetWidth(dib);
    uint32_t height = FreeImage_GetHeight(dib);
    uint32_t depth = FreeImage_GetBPP(dib);
    FREE_IMAGE_COLOR_TYPE colourType = FreeImage_GetColorType(dib);
    int32_t format = IG_GFX_TEXTURE_FORMAT_INVALID;
    if (depth == 8 && colourType == FIC_PALETTE)
        format = IG_GFX_TEXTURE_FORMAT_X_8;
    else if (depth == 8 && (colourType == FIC_MINISBLACK || colourType == FIC_MINISWHITE))
        format = IG_GFX_TEXTURE_FORMAT_L_8;
    else if (depth == 24 && colourType == FIC_RGB)
        format = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    else if (depth == 32 && (colourType == FIC_RGB || colourType == FIC_RGBALPHA))
        format = IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
    igImageSizes sizes;
    if (format == IG_GFX_TEXTURE_FORMAT_INVALID || width == 0 || height == 0
        || !computeSizes(format, width, height, &sizes) || sizes.imageSize <= 0) {
        igReportWarning("image file %s: %ux%u bitmap of %u bits, colour type %d, not read", fileName, width, height,
            depth, static_cast<int>(colourType));
        return false;
    }
    uint8_t* pixels = allocateBlock(static_cast<size_t>(sizes.imageSize));
    if (pixels == nullptr)
        return false;
    uint32_t pitch = FreeImage_GetPitch(dib);
    const uint8_t* bits = FreeImage_GetBits(dib);
    uint32_t pixelBytes = depth / 8;
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = bits + static_cast<size_t>(y) * pitch;
        uint8_t* target = pixels + static_cast<size_t>(y) * sizes.bytesPerRow;
        std::memcpy(target, source, static_cast<size_t>(sizes.bytesPerRow));
        if (colourType == FIC_MINISWHITE) {
            for (uint32_t x = 0; x < width; ++x)
                target[x] = static_cast<uint8_t>(255 - target[x]);
        } else if (pixelBytes >= 3 && FI_RGBA_RED == 2) {
            for (uint32_t x = 0; x < width; ++x)
                std::swap(target[x * pixelBytes], target[x * pixelBytes + 2]);
        }
    }
    // 32-bit BMP files mostly leave the fourth byte unused (0): a picture
    // whose fourth bytes are all 0 is opaque, not wholly transparent.
    if (type == FIF_BMP && depth == 32 && !anyAlpha(pixels, width, height, sizes.bytesPerRow))
        makeOpaque(pixels, width, height, sizes.bytesPerRow);
    igClut* clut = nullptr;
    if (format == IG_GFX_TEXTURE_FORMAT_X_8) {
        uint8_t entries[kPaletteEntries * kFreeImageRgbaBytes] = {};
        const RGBQUAD* palette = FreeImage_GetPalette(dib);
        uint32_t used = FreeImage_GetColorsUsed(dib);
        for (uint32_t i = 0; i < kPaletteEntries; ++i) {
            if (palette != nullptr && i < used) {
                entries[i * 4 + 0] = palette[i].rgbRed;
                entries[i * 4 + 1] = palette[i].rgbGreen;
                entries[i * 4 + 2] = palette[i].rgbBlue;
            }
            entries[i * 4 + 3] = 255;
        }
        clut = igClut::create();
        if (clut == nullptr || !clut->set(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, kPaletteEntries, entries)) {
            igRelease(clut);
            this->free(pixels);
            return false;
        }
    }
    _ps = 1;
    setFormat(format);
    _px = width;
    _py = height;
    installPixels(pixels);
    _imageSize = static_cast<int32_t>(sizes.imageSize);
    _bytesPerRow = sizes.bytesPerRow;
    _order = IG_GFX_IMAGE_ORDER_OGL;
    setClut(clut);
    igRelease(clut);
    return true;
}
