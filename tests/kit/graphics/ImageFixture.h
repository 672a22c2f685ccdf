// A started kit core with the graphics classes, and small helpers that build
// images from literal pixel bytes and read them back.
#pragma once

#include "kit/core/KitFixture.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"

#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Short names for the formats the tables use most.
constexpr int32_t L8 = IG_GFX_TEXTURE_FORMAT_L_8;
constexpr int32_t A8 = IG_GFX_TEXTURE_FORMAT_A_8;
constexpr int32_t LA44 = IG_GFX_TEXTURE_FORMAT_LA_44_8;
constexpr int32_t LA88 = IG_GFX_TEXTURE_FORMAT_LA_88_16;
constexpr int32_t RGB = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
constexpr int32_t RGBA = IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
constexpr int32_t RGBA5551 = IG_GFX_TEXTURE_FORMAT_RGBA_5551_16;
constexpr int32_t RGBA4444 = IG_GFX_TEXTURE_FORMAT_RGBA_4444_16;
constexpr int32_t RGB565 = IG_GFX_TEXTURE_FORMAT_RGB_565_16;
constexpr int32_t X8 = IG_GFX_TEXTURE_FORMAT_X_8;
constexpr int32_t X4 = IG_GFX_TEXTURE_FORMAT_X_4;

class ImageFixture : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        kitGraphicsStartup();
    }

    void TearDown() override
    {
        for (igObject* object : _made)
            object->release();
        _made.clear();
        KitFixture::TearDown();
    }

    // An owned image of format, width and height holding pixels (which must
    // be exactly its size).
    igImage* makeImage(int32_t format, uint32_t width, uint32_t height, const Bytes& pixels)
    {
        igImage* image = emptyImage();
        EXPECT_TRUE(image->setImage(pixels.data(), format, IG_GFX_IMAGE_ORDER_OGL, width, height));
        EXPECT_EQ(static_cast<size_t>(image->_imageSize), pixels.size()) << "fixture pixels do not fit";
        return image;
    }

    igImage* emptyImage()
    {
        igImage* image = igImage::create();
        _made.push_back(image);
        return image;
    }

    // A table of count RGBA entries; entry i is (i, 2i, 3i, 255 - i).
    igClut* makeClut(uint32_t count)
    {
        Bytes entries;
        for (uint32_t i = 0; i < count; ++i) {
            entries.insert(entries.end(),
                { static_cast<uint8_t>(i), static_cast<uint8_t>(2 * i), static_cast<uint8_t>(3 * i),
                    static_cast<uint8_t>(255 - i) });
        }
        igClut* clut = igClut::create();
        _made.push_back(clut);
        EXPECT_TRUE(clut->configure(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, count, entries.data()));
        return clut;
    }

    static Bytes pixelsOf(const igImage* image)
    {
        if (image->_pImage == nullptr || image->_imageSize <= 0)
            return {};
        return Bytes(image->_pImage, image->_pImage + image->_imageSize);
    }

private:
    std::vector<igObject*> _made;
};
