// The converter classes and the in-place channel reorders.
#include "kit/graphics/igImageConvert.h"

#include "kit/graphics/igImageFormat.h"

#include <cstring>

namespace {

// Ties the converter classes into the class system and reorders the channels of pixel data in
// place. The public reorders pass their buffer to one of two shared loops, except the LA_44 one,
// which swaps nibbles itself. Only the two 16-bit reorders look at the image's order, since a
// rotation has a direction while a swap undoes itself.
void declareImageConvertFields()
{
    // igImageConvert has pure virtual methods, so the concrete class is named here as what
    // creating one gives.
    igImageConvert::_Meta->_abstractProxy = &igOglImageConvert::getClassMeta;
}

void declareOglImageConvertFields()
{
    igOglImageConvert::_Meta->_writeProxy = &igImageConvert::getClassMeta;
}

// Exchanges bytes 0 and 2 of count pixels of pixelBytes each.
void exchangeRedBlue(uint8_t* pixels, uint32_t count, uint32_t pixelBytes)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* p = pixels + size_t { i } * pixelBytes;
        uint8_t red = p[0];
        p[0] = p[2];
        p[2] = red;
    }
}

// Rotates each little-endian 16-bit word right by bits when the order is
// OpenGL's (alpha moves from the low bits to the top), left otherwise.
void rotateWords(void* pixels, uint32_t wordCount, const uint32_t* order, uint32_t bits)
{
    // A null order takes the left rotation, as does any order but OpenGL's.
    bool toDx = order != nullptr && *order == IG_GFX_IMAGE_ORDER_OGL;
    auto* p = static_cast<uint8_t*>(pixels);
    for (uint32_t i = 0; i < wordCount; ++i) {
        uint32_t v = uint32_t { p[2 * i] } | (uint32_t { p[2 * i + 1] } << 8);
        // Bits above 15 stay in r and are dropped by the byte stores. With bits 1, 0xF801 rotates
        // right to 0xFC00: alpha goes from bit 0 to bit 15 and red moves down one.
        uint32_t r = toDx ? ((v >> bits) | (v << (16 - bits))) : ((v << bits) | (v >> (16 - bits)));
        p[2 * i] = static_cast<uint8_t>(r);
        p[2 * i + 1] = static_cast<uint8_t>(r >> 8);
    }
}

} // namespace

IG_DEFINE_CLASS(igImageUtils, igObject, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igImageLoader, igImageUtils, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igImageConvert, igImageUtils, true, &declareImageConvertFields, nullptr, nullptr)
IG_DEFINE_CLASS(igOglImageConvert, igImageConvert, false, &declareOglImageConvertFields, nullptr, nullptr)

void igOglImageConvert::reorderRGBA8888(void* pixels, uint32_t pixelCount, const uint32_t*)
{
    exchangeRedBlue(static_cast<uint8_t*>(pixels), pixelCount, 4);
}

void igOglImageConvert::reorderRGB888(void* row, uint32_t pixelCount, const uint32_t*)
{
    exchangeRedBlue(static_cast<uint8_t*>(row), pixelCount, 3);
}

void igOglImageConvert::reorderRGBA5551(void* pixels, uint32_t wordCount, const uint32_t* order)
{
    rotateWords(pixels, wordCount, order, 1);
}

void igOglImageConvert::reorderRGBA4444(void* pixels, uint32_t wordCount, const uint32_t* order)
{
    rotateWords(pixels, wordCount, order, 4);
}

void igOglImageConvert::reorderLA44(void* pixels, uint32_t byteCount, const uint32_t*)
{
    auto* p = static_cast<uint8_t*>(pixels);
    // 0x5A becomes 0xA5, and a second call restores it.
    for (uint32_t i = 0; i < byteCount; ++i)
        p[i] = static_cast<uint8_t>((p[i] << 4) | (p[i] >> 4));
}
