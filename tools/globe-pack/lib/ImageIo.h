// ImageIo: pictures in and out of the globe packer. Sources are read with
// the program's own JPEG decoder (the one that will read the tiles back);
// tiles are written with libjpeg-turbo as baseline JFIF.
#pragma once

#include "PacketBytes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace globepack {

// Three bytes a pixel (red, green, blue), rows top first, unpadded.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h)
        : width(w)
        , height(h)
        , pixels(size_t(w) * size_t(h) * 3, 0)
    {
    }
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
};

// A JPEG file (colour or grey) as RGB; nothing when it cannot be read or decoded.
std::optional<RgbImage> loadJpegFile(const std::string& path);
// JPEG bytes as RGB.
std::optional<RgbImage> decodeJpegBytes(const Bytes& data);
// Baseline JFIF of an image at a quality of 1-100.
Bytes encodeJpeg(const RgbImage& image, int quality);

} // namespace globepack
