// An overlay's picture: the file's kind by its extension, the decode of PNG,
// JPEG and BMP bytes, and the padding into an image of power-of-two sides
// whose lower-left corner holds the picture (rows bottom first, so the first
// row is the picture's southern edge). The rest of the image and the
// picture's outermost rows and columns are transparent, so texture
// coordinates beyond the bounds sample nothing. Other files go through the
// kit's readers. Pure of GL and shared state: any thread.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

class igImage;

// Extension tests on the extension with its dot, compared without case.
bool isJpegExtension(std::u16string_view extension);
bool isPngExtension(std::u16string_view extension);
bool isBmpExtension(std::u16string_view extension);
bool isMwaExtension(std::u16string_view extension);
bool isTgaExtension(std::u16string_view extension);
// The path's extension from its last "." (searched down to the second
// character; a leading dot is no extension); empty when there is none.
std::u16string_view findExtension(std::u16string_view path);

enum class OverlayPictureKind { png, jpeg, bmp, tga, other };
OverlayPictureKind overlayPictureKind(const std::filesystem::path& path);

// A padded picture: image holds one reference for the receiver.
struct OverlayPicture {
    igImage* image = nullptr;
    uint32_t width = 0, height = 0; // the picture's, before padding
    // The alpha its west and east columns had before they were cleared
    // (height bytes each, bottom row first): an overlay around the whole
    // globe joins them again, or the date line shows as a transparent seam.
    std::vector<uint8_t> westAlpha, eastAlpha;
};

// The byte of a texel that holds its alpha in the overlay's formats.
uint32_t overlayAlphaOffset(const igImage& image);

// The smallest power of two not below size (1 below 2).
uint32_t paddedSide(uint32_t size);

// Decodes a PNG, JPEG or BMP file's bytes and pads them; pictures whose
// padded sides exceed maxSide are refused (kOverlayNoTexture). Decoder
// failures pass through; the decoded pixels are freed on every path.
Status decodeOverlayPicture(
    OverlayPictureKind kind, const uint8_t* data, size_t length, uint32_t maxSide, OverlayPicture& out);

// Pads bottom-up decoded pixels of a decoder layout (kImageLayout*, BMP's
// being blue-green-red) with rowBytes between rows.
Status padOverlayPixels(const uint8_t* pixels, uint32_t width, uint32_t height, size_t rowBytes, int layout,
    bool blueFirst, uint32_t maxSide, OverlayPicture& out);

// Any other file through the kit's readers, converted to RGBA 8888 or LA 88.
Status loadKitOverlayPicture(const std::filesystem::path& path, uint32_t maxSide, OverlayPicture& out);
