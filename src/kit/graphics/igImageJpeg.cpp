// The JPEG reader: libjpeg-turbo decodes the scan lines straight into the
// image's own block, bottom row first, with no bitmap in between. Grey
// pictures become L_8, colour ones RGB_888_24; CMYK and YCCK pictures are
// refused, as no kit format describes them.
//
// libjpeg reports errors through a callback that long-jumps back to the
// setjmp in decode; everything decode owns lives in JpegRead (in the
// caller's frame) so the caller frees it on either path. A file that ends
// before its last scan line is an error, not a picture whose missing rows
// libjpeg would fill with grey.
#include "kit/core/igReport.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFile.h"

#include <sys/stat.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <csetjmp>
#include <cstring>

namespace {

// The JPEG start-of-image marker and the first byte of the next marker.
constexpr uint8_t kStartOfImage[] = { 0xFF, 0xD8, 0xFF };

struct JpegRead {
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    std::jmp_buf failed;
    bool created = false;
    bool endedEarly = false;
    const char* fileName = nullptr;
    uint8_t* pixels = nullptr;
    int32_t format = IG_GFX_TEXTURE_FORMAT_INVALID;
    igImageSizes sizes;
};

JpegRead& readOf(j_common_ptr info)
{
    // info is the first member of JpegRead.
    return *reinterpret_cast<JpegRead*>(info);
}

[[noreturn]] void jpegError(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    igReportWarning("JPEG file %s: %s", readOf(info).fileName, text);
    std::longjmp(readOf(info).failed, 1);
}

// Warnings are level -1; the one that matters is data ending early.
void jpegMessage(j_common_ptr info, int level)
{
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF)
        readOf(info).endedEarly = true;
}

// Decodes file into read.pixels. No object with a destructor lives in this
// frame: libjpeg long-jumps out of the calls.
bool decode(JpegRead& read, igImage* image, FILE* file, uint64_t fileBytes)
{
    read.info.err = jpeg_std_error(&read.errors);
    read.errors.error_exit = &jpegError;
    read.errors.emit_message = &jpegMessage;
    if (setjmp(read.failed) != 0)
        return false;
    jpeg_create_decompress(&read.info);
    read.created = true;
    jpeg_stdio_src(&read.info, file);
    jpeg_read_header(&read.info, TRUE);
    switch (read.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        read.info.out_color_space = JCS_GRAYSCALE;
        read.format = IG_GFX_TEXTURE_FORMAT_L_8;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        read.info.out_color_space = JCS_RGB;
        read.format = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
        break;
    default:
        igReportWarning("JPEG file %s: colour space %d not read", read.fileName, read.info.jpeg_color_space);
        return false;
    }
    uint32_t width = read.info.image_width;
    uint32_t height = read.info.image_height;
    // The header alone decides the allocation: hold it to the kit's caps and
    // to what the file can hold.
    if (width == 0 || height == 0 || width > igImageLimits::kMaxSide || height > igImageLimits::kMaxSide
        || !igImage::computeSizes(read.format, width, height, &read.sizes) || read.sizes.imageSize <= 0
        || !fileCanHold(fileBytes, static_cast<uint64_t>(read.sizes.imageSize))) {
        igReportWarning("JPEG file %s: %ux%u in %llu bytes refused", read.fileName, width, height,
            static_cast<unsigned long long>(fileBytes));
        return false;
    }
    jpeg_start_decompress(&read.info);
    if (read.info.output_width != width || read.info.output_height != height)
        return false;
    read.pixels = static_cast<uint8_t*>(
        image->mallocAligned(static_cast<size_t>(read.sizes.imageSize), igImage::kPixelAlignment));
    if (read.pixels == nullptr)
        return false;
    while (read.info.output_scanline < height && !read.endedEarly) {
        JSAMPROW row
            = read.pixels + static_cast<size_t>(height - 1 - read.info.output_scanline) * read.sizes.bytesPerRow;
        jpeg_read_scanlines(&read.info, &row, 1);
    }
    if (read.endedEarly) {
        igReportWarning("JPEG file %s ends early", read.fileName);
        return false;
    }
    jpeg_finish_decompress(&read.info);
    return !read.endedEarly;
}

struct JpegFileCloser {
    FILE* file;
    ~JpegFileCloser()
    {
        if (file != nullptr)
            std::fclose(file);
    }
};

} // namespace

bool igOglImage::loadJpeg(const char* fileName)
{
    JpegFileCloser file { fileName != nullptr ? std::fopen(fileName, "rb") : nullptr };
    if (file.file == nullptr)
        return false;
    struct stat status;
    uint8_t start[sizeof kStartOfImage];
    if (fstat(fileno(file.file), &status) != 0 || !S_ISREG(status.st_mode)
        || std::fread(start, 1, sizeof start, file.file) != sizeof start
        || std::memcmp(start, kStartOfImage, sizeof start) != 0 || std::fseek(file.file, 0, SEEK_SET) != 0)
        return false;
    JpegRead read;
    read.fileName = fileName;
    bool ok = decode(read, this, file.file, static_cast<uint64_t>(status.st_size));
    if (read.created)
        jpeg_destroy_decompress(&read.info);
    if (!ok) {
        this->free(read.pixels);
        return false;
    }
    _ps = 1;
    setFormat(read.format);
    _px = read.info.image_width;
    _py = read.info.image_height;
    installPixels(read.pixels);
    _imageSize = static_cast<int32_t>(read.sizes.imageSize);
    _bytesPerRow = read.sizes.bytesPerRow;
    _order = IG_GFX_IMAGE_ORDER_OGL;
    setClut(nullptr);
    return true;
}
