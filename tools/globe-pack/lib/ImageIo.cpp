/*
 * Converts between JPEG bytes and the packed RGB rows of RgbImage. Loading goes through
 * readPackFile to get the whole file, then through decodeJpegBytes; encoding drives libjpeg
 * directly, row by row into memory. Failures to read or decode come back as an empty optional.
 */
#include "ImageIo.h"

#include "PackFolder.h"

#include "common/dbase/ImageDecoding.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>

namespace globepack {

std::optional<RgbImage> decodeJpegBytes(const Bytes& data)
{
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    if (!isJpegData(data.data(), data.size())
        || decodeJpegImage(data.data(), data.size(), nullptr, &pixels, &width, &height, 0, false, false)
            != kStatusSuccess)
        return std::nullopt;
    RgbImage image;
    image.width = width;
    image.height = height;
    // The pixels are copied before the decoder's buffer is released, so the image owns its memory.
    image.pixels.assign(pixels, pixels + size_t(width) * size_t(height) * 3);
    releaseDecodedBuffer(pixels, nullptr);
    return image;
}

std::optional<RgbImage> loadJpegFile(const std::string& path)
{
    // readPackFile wants folder and name apart: "a/b.jpg" splits into "a" and "b.jpg", a bare
    // "b.jpg" is read from ".", and "/b.jpg" gives an empty folder, which joins back to "/b.jpg".
    const size_t slash = path.rfind('/');
    Bytes data;
    if (!readPackFile(slash == std::string::npos ? "." : path.substr(0, slash),
            slash == std::string::npos ? path : path.substr(slash + 1), data))
        return std::nullopt;
    return decodeJpegBytes(data);
}

Bytes encodeJpeg(const RgbImage& image, int quality)
{
    jpeg_compress_struct encoder;
    jpeg_error_mgr errors;
    encoder.err = jpeg_std_error(&errors);
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&encoder, &buffer, &size);
    encoder.image_width = JDIMENSION(image.width);
    encoder.image_height = JDIMENSION(image.height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // The defaults are derived from in_color_space, so it must be set first; quality comes after,
    // or the defaults would overwrite it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.at(0, int(encoder.next_scanline)));
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    // The library allocated this buffer with malloc and jpeg_destroy_compress leaves it alone,
    // hence the copy and the separate free.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&encoder);
    std::free(buffer);
    return out;
}

} // namespace globepack
