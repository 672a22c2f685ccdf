// What an image does after a binary read has filled its fields.
#include "ImageFixture.h"

#include "kit/core/igRefMetaField.h"
#include "kit/graphics/igImageConvert.h"

#include <cstring>
#include <string>

namespace {

using ImageReadTest = ImageFixture;

// Sets the fields as a reader would: a block from the image's pool holding
// blockBytes, and the stored numbers.
uint8_t* fillAsRead(igImage* image, int32_t format, uint32_t width, uint32_t height, int32_t rowBytes,
    int32_t imageSize, size_t blockBytes)
{
    // Byte values count up from 0, so a result shows which offsets survived. The fields are
    // written directly, without the setters, and imageSize is separate from blockBytes so that a
    // case can claim more than the block holds. _localImage is true, making the block the image's
    // own.
    auto* block = static_cast<uint8_t*>(image->malloc(blockBytes));
    for (size_t i = 0; i < blockBytes; ++i)
        block[i] = static_cast<uint8_t>(i);
    image->_pImage = block;
    image->_localImage = true;
    image->_pfmt = format;
    image->_px = width;
    image->_py = height;
    image->_bytesPerRow = rowBytes;
    image->_imageSize = imageSize;
    return block;
}

// onPostRead packs the rows: of bytes 0 to 7, offsets 3 and 7 are padding after three pixels and
// go. In the second image 6 bytes over height 2 gives rows of 3, of which a width of 2 keeps 0, 1
// and 3, 4.
TEST_F(ImageReadTest, RowsStoredWithAnotherLengthAreRelaid)
{
    igImage* image = emptyImage();
    // Two 3-pixel L8 rows stored 4 bytes apart.
    fillAsRead(image, IG_GFX_TEXTURE_FORMAT_L_8, 3, 2, 4, 8, 8);
    image->onPostRead();
    EXPECT_EQ(image->_bytesPerRow, 3);
    EXPECT_EQ(pixelsOf(image), (Bytes { 0, 1, 2, 4, 5, 6 }));
    // Without a stored row length, it is the size over the height.
    igImage* derived = emptyImage();
    fillAsRead(derived, IG_GFX_TEXTURE_FORMAT_L_8, 2, 2, -1, 6, 6);
    derived->onPostRead();
    EXPECT_EQ(pixelsOf(derived), (Bytes { 0, 1, 3, 4 }));
}

// Stored claims are held against the block's real length: 200 rows of 8 bytes need 1600, and DXT5
// at 64x64 needs 256 blocks of 16 bytes, 4096, where 16 bytes are present. A dropped block leaves
// _pImage null, and later calls on the image then fail instead of reading.
TEST_F(ImageReadTest, BlocksTooSmallForTheirRowsAreDropped)
{
    struct Case {
        const char* name;
        int32_t format;
        uint32_t width;
        uint32_t height;
        int32_t rowBytes;
        int32_t imageSize;
        size_t blockBytes;
        bool kept;
    };
    const Case cases[] = {
        { "consistent", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2, 8, 16, 16, true },
        { "height beyond the block", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 200, 8, 16, 16, false },
        { "stored row length beyond the block", IG_GFX_TEXTURE_FORMAT_L_8, 2, 2, 4000, 16, 16, false },
        { "compressed size beyond the block", IG_GFX_TEXTURE_FORMAT_RGBA_DXT5, 64, 64, -1, 16, 16, false },
        { "sides beyond the cap", IG_GFX_TEXTURE_FORMAT_L_8, 0x20000, 1, -1, 16, 16, false },
        { "uninterpreted size beyond the block", IG_GFX_TEXTURE_FORMAT_UNINTERPRETED, 1, 1, -1, 4000, 16, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igImage* image = emptyImage();
        fillAsRead(image, c.format, c.width, c.height, c.rowBytes, c.imageSize, c.blockBytes);
        image->onPostRead();
        EXPECT_EQ(image->_pImage != nullptr, c.kept);
        if (!c.kept) {
            igImage* other = emptyImage();
            EXPECT_FALSE(other->halve(image));
            EXPECT_FALSE(image->convert(IG_GFX_TEXTURE_FORMAT_RGB_888_24));
        }
    }
}

TEST_F(ImageReadTest, CompressedImagesGetTheirSurfaceDescription)
{
    igImage* image = emptyImage();
    fillAsRead(image, IG_GFX_TEXTURE_FORMAT_RGBA_DXT3, 8, 4, -1, 32, 32);
    image->onPostRead();
    // Checked before the static_cast, which would not notice a wrong class itself.
    ASSERT_TRUE(image->isOfType(igOglImage::getClassMeta()));
    auto* ogl = static_cast<igOglImage*>(image);
    EXPECT_TRUE(ogl->_compressed);
    auto word = [&](int offset) {
        uint32_t value;
        std::memcpy(&value, ogl->_ddsHeader + offset, 4);
        return value;
    };
    // The header starts at its size field, with no file magic in front. Height comes before width,
    // at 8 and 12, and the 32 at offset 16 is the data size, two 4x4 blocks of 16 bytes.
    EXPECT_EQ(word(0), 124u);
    EXPECT_EQ(word(4), 0x81007u);
    EXPECT_EQ(word(8), 4u);
    EXPECT_EQ(word(12), 8u);
    EXPECT_EQ(word(16), 32u);
    EXPECT_EQ(word(24), 1u);
    EXPECT_EQ(word(72), 32u);
    EXPECT_EQ(word(76), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ogl->_ddsHeader + 80), 4), "DXT3");
}

// A zero order is replaced by OGL in onLoaded. For a DX image userHook also swaps the pixels,
// exchanging red and blue, so 1, 2, 3, 4 becomes 3, 2, 1, 4 with alpha in place.
TEST_F(ImageReadTest, LoadHooksFixTheOrder)
{
    igImage* zero = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, { 1, 2, 3, 4 });
    zero->_order = 0;
    zero->onLoaded(zero->_meta);
    EXPECT_EQ(zero->_order, uint32_t { IG_GFX_IMAGE_ORDER_OGL });

    igImage* dx = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 1, 1, { 1, 2, 3, 4 });
    dx->_order = IG_GFX_IMAGE_ORDER_DX;
    dx->userHook(nullptr);
    EXPECT_EQ(dx->_order, uint32_t { IG_GFX_IMAGE_ORDER_OGL });
    EXPECT_EQ(pixelsOf(dx), (Bytes { 3, 2, 1, 4 }));
}

TEST_F(ImageReadTest, EveryGraphicsClassResolves)
{
    // The getter list ends with a null pointer. Looking a class up by its own name must return the
    // same object, which would fail if two classes shared a name.
    for (const igGraphicsClassGetter* getter = kitGraphicsClassGetters(); *getter != nullptr; ++getter) {
        igMetaObject* meta = (*getter)();
        ASSERT_NE(meta, nullptr);
        EXPECT_TRUE(meta->isRegistered()) << meta->_name;
        EXPECT_EQ(coreFindMetaObject(meta->_name), meta);
    }
    // Pixel blocks are bound to the 128-byte "ImageData" memory type.
    auto* pixels = static_cast<igMemoryRefMetaField*>(igImage::getClassMeta()->findField("_pImage"));
    ASSERT_NE(pixels, nullptr);
    EXPECT_GE(pixels->_alignmentType, 0);
    igImage* image = emptyImage();
    EXPECT_EQ(image->_meta, igOglImage::getClassMeta());
    EXPECT_EQ(image->_pfmt, IG_GFX_TEXTURE_FORMAT_INVALID);
    // A new image's -2 differs from the -1 of an uninterpreted size and the 0 left by a failed
    // recompute.
    EXPECT_EQ(image->_imageSize, -2);
    EXPECT_EQ(image->_bytesPerRow, -1);
    EXPECT_EQ(image->_ps, 1u);
    EXPECT_EQ(image->_order, uint32_t { IG_GFX_IMAGE_ORDER_OGL });
    // Made directly and not through makeClut, so the fixture does not release it and the test
    // must.
    igClut* clut = igClut::create();
    EXPECT_EQ(clut->_fmt, -1);
    EXPECT_TRUE(clut->_clutDirty);
    clut->release();
}

} // namespace
