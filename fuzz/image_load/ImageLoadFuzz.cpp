// Feeds arbitrary bytes to the kit's image readers as a file. The first byte
// picks the name's extension (and so the reader when no raw magic matches);
// the rest is the file. Whatever the bytes, a load either fails leaving no
// pixels, or gives an image whose buffer holds every row its description
// promises.
#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr const char* kExtensions[] = { ".dds", ".png", ".tga", ".bmp", ".tif", ".jpg", ".raw", ".DDS", ".TGA" };

void check(bool holds)
{
    if (!holds)
        std::abort();
}

struct Scratch {
    std::string folder;
    Scratch()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ov3d-image-fuzz-XXXXXX").string();
        check(mkdtemp(pattern.data()) != nullptr);
        folder = pattern;
        coreStartup();
        kitGraphicsStartup();
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    if (size == 0)
        return 0;
    const char* extension = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    std::string path = scratch.folder + "/input" + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    check(file != nullptr);
    check(std::fwrite(data + 1, 1, size - 1, file) == size - 1);
    check(std::fclose(file) == 0);

    igImage* image = igImage::create();
    if (image->load(path.c_str())) {
        check(image->_pImage != nullptr && image->_imageSize > 0 && image->_localImage);
        if (!igImage::isCompressedFormat(image->_pfmt))
            check(image->hasPixelRows());
        // Touch every byte, so that a buffer shorter than its size is caught.
        unsigned sum = 0;
        for (int32_t i = 0; i < image->_imageSize; ++i)
            sum += image->_pImage[i];
        if (image->_pClut != nullptr && image->_pClut->_pData != nullptr)
            sum += image->_pClut->_pData[0];
        volatile unsigned sink = sum;
        (void)sink;
    } else {
        check(image->_pImage == nullptr);
    }
    image->release();
    return 0;
}
