// imginfo FILE...: loads each file with the kit's image readers and prints
// what they made of it: format, size, layout, order, channel bits, colour
// table and the first pixel bytes. Exit status 0 when every file loaded,
// 1 when one did not, 2 for a usage error.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"

#include <cstdio>

namespace {

// Bytes of pixel data shown after the description.
constexpr int kShownBytes = 16;

// Returns the constant's name without its IG_GFX_TEXTURE_FORMAT_ prefix. A format not listed here
// gives "other"; describe prints the number beside the name, so such a format can still be told
// apart.
const char* formatName(int32_t format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_L_8:
        return "L_8";
    case IG_GFX_TEXTURE_FORMAT_A_8:
        return "A_8";
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
        return "LA_44_8";
    case IG_GFX_TEXTURE_FORMAT_LA_88_16:
        return "LA_88_16";
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
        return "RGB_332_8";
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
        return "RGB_888_24";
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8:
        return "RGBA_2222_8";
    case IG_GFX_TEXTURE_FORMAT_RGBA_8888_32:
        return "RGBA_8888_32";
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return "RGBA_5551_16";
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return "RGBA_4444_16";
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
        return "RGB_565_16";
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT1:
        return "RGBA_DXT1";
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT3:
        return "RGBA_DXT3";
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        return "RGBA_DXT5";
    case IG_GFX_TEXTURE_FORMAT_X_8:
        return "X_8";
    case IG_GFX_TEXTURE_FORMAT_X_4:
        return "X_4";
    default:
        return "other";
    }
}

void describe(const igImage& image)
{
    std::printf("format: %s (%d)\n", formatName(image._pfmt), image._pfmt);
    std::printf("size: %u x %u, components %u\n", image._px, image._py, image._pz);
    std::printf("bytes per row: %d, image bytes: %d\n", image._bytesPerRow, image._imageSize);
    std::printf("order: %u%s\n", image._order, image._compressed ? ", compressed" : "");
    std::printf("bits: red %u green %u blue %u alpha %u intensity %u index %u\n", image._bitsRed, image._bitsGrn,
        image._bitsBlu, image._bitsAlpha, image._bitsInt, image._bitsIdx);
    // The colour table pointer is tested first because it may be null; the line is then left out
    // rather than printed with a zero count.
    if (image._pClut != nullptr)
        std::printf("colour table: %u entries\n", image._pClut->_numEntries);
    std::printf("pixels:");
    // The pointer is part of the loop condition, so an image without a buffer prints no bytes. A
    // 4-byte image prints four values, a larger one stops at kShownBytes.
    for (int i = 0; i < kShownBytes && i < image._imageSize && image._pImage != nullptr; ++i)
        std::printf(" %02x", image._pImage[i]);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    // argc counts the program name too, so 1 means no file was given. This returns before anything
    // is started, so there is nothing to shut down.
    if (argc < 2) {
        std::fprintf(stderr, "usage: imginfo FILE...\n");
        return 2;
    }
    // The core is started before the graphics kit, and both before the first image is created.
    // coreShutdown follows the release of the last image.
    coreStartup();
    kitGraphicsStartup();
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // Each file gets an image of its own, so no field of one file shows up in the next
        // description. It is released at the end of the pass, loaded or not.
        igImage* image = igImage::create();
        std::printf("%s\n", argv[i]);
        if (image->load(argv[i])) {
            describe(*image);
        } else {
            std::printf("not loaded\n");
            // Nothing sets this back to 0: one bad file decides the exit status, while the files
            // after it are still tried.
            status = 1;
        }
        image->release();
    }
    coreShutdown();
    return status;
}
