// A context with its texture units set up against the fake GL, and images
// made for a test and released after it.
#pragma once

#include "VisualContextFixture.h"

#include "kit/graphics/KitGraphicsStartup.h"
#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "support/gl/GuardedBuffer.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

class TextureFixture : public VisualContextFixture {
protected:
    void SetUp() override
    {
        VisualContextFixture::SetUp();
        kitGraphicsStartup();
        context = makeContext();
        context->setupTextureUnits();
    }

    void TearDown() override
    {
        for (igVisualContext* made : contexts)
            made->release();
        contexts.clear();
        for (igImage* image : images)
            image->release();
        images.clear();
        guarded.clear();
        VisualContextFixture::TearDown();
    }

    // An image whose every byte is fill.
    igImage* makeImage(int format, int width, int height, uint8_t fill = 0x5A)
    {
        return makePatternImage(format, width, height, [fill](size_t) { return fill; });
    }

    // An image whose byte i is byteAt(i).
    igImage* makePatternImage(int format, int width, int height, const std::function<uint8_t(size_t)>& byteAt)
    {
        igImage* image = igImage::create();
        images.push_back(image);
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = byteAt(i);
        EXPECT_TRUE(image->setImage(pixels.data(), format, IG_GFX_IMAGE_ORDER_OGL, width, height));
        return image;
    }

    // An image whose pixels (every byte fill) end at an inaccessible page:
    // reading or writing past what the image holds faults. The image borrows
    // them; they live until the fixture ends.
    igImage* makeGuardedImage(int format, int width, int height, uint8_t fill = 0x5A)
    {
        igImage* image = igImage::create();
        images.push_back(image);
        image->setFormat(format);
        image->setWidth(static_cast<uint32_t>(width));
        image->setHeight(static_cast<uint32_t>(height));
        image->setOrder(IG_GFX_IMAGE_ORDER_OGL);
        igImageSizes sizes;
        EXPECT_TRUE(igImage::computeSizes(format, width, height, &sizes));
        guarded.push_back(std::make_unique<GuardedBuffer>(static_cast<size_t>(sizes.imageSize)));
        GuardedBuffer& pixels = *guarded.back();
        std::fill(pixels.data(), pixels.data() + pixels.size(), fill);
        EXPECT_TRUE(image->adoptPixels(pixels.data(), pixels.size()));
        return image;
    }

    // An 8-bit colour-index image of index `index` everywhere, with a table of
    // entries RGBA colours: entry i is (i, 255 - i, 7, 255).
    igImage* makeIndexImage(int width, int height, uint8_t index, uint32_t entries)
    {
        igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_X_8, width, height, index);
        std::vector<uint8_t> table(entries * 4);
        for (uint32_t i = 0; i < entries; ++i) {
            table[i * 4 + 0] = static_cast<uint8_t>(i);
            table[i * 4 + 1] = static_cast<uint8_t>(255 - i);
            table[i * 4 + 2] = 7;
            table[i * 4 + 3] = 255;
        }
        igClut* clut = igClut::create();
        EXPECT_TRUE(clut->configure(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, entries, table.data()));
        image->setClut(clut);
        clut->release();
        return image;
    }

    std::vector<std::string> callsOf(GlEntry entry) { return gl->callTexts(entry); }

    // The recorded calls of one entry, with their arguments.
    std::vector<GlCall> recordedOf(GlEntry entry)
    {
        std::vector<GlCall> found;
        for (const GlCall& call : gl->calls())
            if (call.entry == entry)
                found.push_back(call);
        return found;
    }

    igOglVisualContext* context = nullptr;
    std::vector<igImage*> images;
    std::vector<std::unique_ptr<GuardedBuffer>> guarded;
};
