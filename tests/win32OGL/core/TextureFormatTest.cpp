// What a texture is sent to OpenGL as, against the fake GL: the internal
// format chosen from component bits, colour tables of colour-index images,
// packed 16-bit pixels, compressed images and textures without images.
#include "TextureFixture.h"

#include <cstring>

namespace {

// Tests set a driver support flag on the context first, then make a texture, give it an image,
// bind it and read the recorded GL calls. The flag has to come before the image, because whether
// the pixels are converted depends on it.
class TextureFormatTest : public TextureFixture {
protected:
    // The glTexImage2D calls of a first bind of a new texture holding image.
    std::vector<GlCall> uploadOf(igImage* image, int* handle = nullptr)
    {
        // Size and format are taken from the image itself, since setTextureImage refuses an image
        // whose format differs from the texture's. Mode 0 asks for no mipmaps, so the bind has one
        // level to send.
        int made = context->createTexture(
            static_cast<int>(image->_px), static_cast<int>(image->_py), image->_pfmt, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        // Written before the expectations below, so the caller holds a usable handle even when one
        // of them fails.
        if (handle != nullptr)
            *handle = made;
        // EXPECT rather than ASSERT here and below: gtest's fatal assertions return without a
        // value and do not compile in a function that returns one.
        EXPECT_TRUE(context->setTextureImage(made, image));
        // Drops whatever creating the texture and setting the image recorded, so the result holds
        // the bind's own uploads.
        takeCalls();
        EXPECT_TRUE(context->bindTexture(made, 0));
        return recordedOf(GlEntry::TexImage2D);
    }
};

TEST_F(TextureFormatTest, ComponentBitsChooseTheInternalFormatOfLaterUploads)
{
    struct Case {
        int red, green, blue, alpha;
        const char* internal;
    };
    // The sizes do not follow one rounding rule, so the rows pin single choices: 9 bits in each of
    // four channels go up to GL_RGBA12, 12 bits give GL_RGBA16 with alpha but GL_RGB12 without,
    // and sizes past the last sized format fall back to the unsized name, as 16, 16, 17, 0 does
    // with GL_RGB. One missing colour is enough for luminance, so 0, 8, 8, 0 is GL_LUMINANCE8,
    // taken from green.
    const Case cases[] = {
        // RGBA: all four channels
        { 2, 2, 2, 2, "GL_RGBA2" },
        { 5, 5, 5, 1, "GL_RGB5_A1" },
        { 4, 4, 4, 4, "GL_RGBA4" },
        { 10, 10, 10, 2, "GL_RGB10_A2" },
        { 8, 8, 8, 8, "GL_RGBA8" },
        { 9, 9, 9, 9, "GL_RGBA12" },
        { 12, 12, 12, 12, "GL_RGBA16" },
        { 16, 16, 16, 16, "GL_RGBA" },
        // RGB: the three colours, no alpha
        { 3, 3, 2, 0, "GL_R3_G3_B2" },
        { 4, 4, 4, 0, "GL_RGB4" },
        { 5, 5, 5, 0, "GL_RGB5" },
        { 8, 8, 8, 0, "GL_RGB8" },
        { 10, 10, 10, 0, "GL_RGB10" },
        { 12, 12, 12, 0, "GL_RGB12" },
        { 16, 16, 16, 0, "GL_RGB16" },
        { 16, 16, 17, 0, "GL_RGB" },
        // luminance: not every colour, no alpha; the first colour counts
        { 0, 0, 0, 0, "GL_LUMINANCE" },
        { 4, 0, 0, 0, "GL_LUMINANCE4" },
        { 0, 8, 8, 0, "GL_LUMINANCE8" },
        { 0, 0, 12, 0, "GL_LUMINANCE12" },
        { 16, 0, 0, 0, "GL_LUMINANCE16" },
        // luminance and alpha
        { 8, 0, 0, 2, "GL_LUMINANCE6_ALPHA2" },
        { 8, 0, 0, 4, "GL_LUMINANCE4_ALPHA4" },
        { 8, 0, 0, 8, "GL_LUMINANCE8_ALPHA8" },
        { 12, 0, 0, 4, "GL_LUMINANCE12_ALPHA4" },
        { 0, 12, 0, 12, "GL_LUMINANCE12_ALPHA12" },
        { 16, 0, 0, 16, "GL_LUMINANCE16_ALPHA16" },
        { 32, 0, 0, 8, "GL_LUMINANCE_ALPHA" },
        // alpha alone
        { 0, 0, 0, 4, "GL_ALPHA4" },
        { 0, 0, 0, 8, "GL_ALPHA8" },
        { 0, 0, 0, 12, "GL_ALPHA12" },
        { 0, 0, 0, 16, "GL_ALPHA16" },
        { 0, 0, 0, 32, "GL_ALPHA" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.red << "," << c.green << "," << c.blue << "," << c.alpha);
        // A new texture for each row, so that the bits are in place before its first upload; a
        // texture already uploaded would send nothing on a plain bind.
        int handle = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        context->setTextureComponentBits(handle, c.red, c.green, c.blue, c.alpha);
        int bits[4] = {};
        // Starts as true so that the EXPECT_FALSE below also shows that the call wrote it.
        bool flag = true;
        ASSERT_TRUE(context->getTextureComponentBits(handle, &bits[0], &bits[1], &bits[2], &bits[3], &flag));
        EXPECT_EQ((std::vector<int>(bits, bits + 4)), (std::vector<int> { c.red, c.green, c.blue, c.alpha }));
        EXPECT_FALSE(flag);
        ASSERT_TRUE(context->setTextureImage(handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4)));
        takeCalls();
        ASSERT_TRUE(context->bindTexture(handle, 0));
        std::vector<GlCall> uploads = recordedOf(GlEntry::TexImage2D);
        ASSERT_EQ(uploads.size(), 1u);
        // Arguments count from 0 in glTexImage2D's own order: 2 is the internal format, 6 the
        // format of the pixels handed over. The component bits may change the first but not the
        // second.
        EXPECT_EQ(uploads[0].args[2], c.internal);
        EXPECT_EQ(uploads[0].args[6], "GL_RGBA") << "the pixels are sent as they are";
    }
}

TEST_F(TextureFormatTest, PalettedTextureSendsItsColourTableOncePerPaletteChange)
{
    context->_bPalettedTextureSupport = true;
    // 200 entries are sent as 256, the rest black.
    int first = 0, second = 0;
    // The image holds index 3 and a palette of 200 colours. With paletted textures on, the indices
    // go out as they are and the colours travel separately through glColorTableEXT.
    std::vector<GlCall> uploads = uploadOf(makeIndexImage(4, 4, 3, 200), &first);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].text(),
        "glTexImage2D(GL_TEXTURE_2D, 0, GL_COLOR_INDEX8_EXT, 4, 4, 0, GL_COLOR_INDEX, GL_UNSIGNED_BYTE, ptr)");
    std::vector<GlCall> tables = recordedOf(GlEntry::ColorTableEXT);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].text(), "glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, ptr)");
    // The fake records the address given to GL, not a copy of the data, so this reads the
    // context's own table after the bind.
    const auto* table = static_cast<const uint8_t*>(tables[0].pointers[0]);
    // Palette colours are made from their index: red is the index, green 255 minus it, so entry
    // 199 has green 56. Entry 200 is the first one past the palette and is zero in all four bytes,
    // alpha included.
    const uint8_t entry199[4] = { 199, 56, 7, 255 }, entry200[4] = { 0, 0, 0, 0 };
    EXPECT_EQ(std::memcmp(table + 199 * 4, entry199, 4), 0);
    EXPECT_EQ(std::memcmp(table + 200 * 4, entry200, 4), 0);
    // Leaves second bound on unit 0 with its palette the last one sent, which is the state the
    // first step below starts from.
    uploadOf(makeIndexImage(4, 4, 3, 16), &second);

    struct Step {
        const char* name;
        std::function<void()> act;
        size_t tablesSent;
    };
    // The steps run in order, each from the state the previous one left. The counts describe one
    // remembered palette shared by the units: binding first on unit 1 sends its table again
    // although its object had it before, and going back to second on unit 0 sends that one again
    // too.
    const Step steps[] = {
        { "the same texture again", [&] { context->bindTexture(second, 0); }, 0 },
        { "the other palette", [&] { context->bindTexture(first, 1); }, 1 },
        { "the other palette on another unit", [&] { context->bindTexture(second, 0); }, 1 },
        { "a new image, so a new palette",
            [&] {
                context->setTextureImage(second, makeIndexImage(4, 4, 1, 16));
                context->bindTexture(second, 0);
            },
            1 },
        { "a new object holds no palette yet",
            [&] {
                // Drops the GL object but keeps the record and its image. The next bind makes a
                // new object, so the table has to go out although the palette is the same as the
                // last one sent.
                context->deleteTextureObject(second);
                context->bindTexture(second, 0);
            },
            1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Emptied before each step, so the count covers that step alone.
        takeCalls();
        step.act();
        EXPECT_EQ(callsOf(GlEntry::ColorTableEXT).size(), step.tablesSent);
    }
}

TEST_F(TextureFormatTest, ColourIndexImageIsExpandedWithoutPalettedTextures)
{
    int handle = 0;
    // Paletted support is not switched on here, so the context looks each index up itself and
    // sends RGBA bytes. The first texel must therefore be palette entry 5, whose green is 255 - 5
    // = 250.
    std::vector<GlCall> uploads = uploadOf(makeIndexImage(4, 4, 5, 256), &handle);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].text(), "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)");
    const uint8_t entry5[4] = { 5, 250, 7, 255 };
    EXPECT_EQ(std::memcmp(uploads[0].pointers[0], entry5, 4), 0);
    EXPECT_TRUE(callsOf(GlEntry::ColorTableEXT).empty());
    int width = 0, height = 0, format = 0, source = 0, mode = 0;
    ASSERT_TRUE(context->getTextureInfo(handle, &width, &height, &format, &source, &mode));
    // The reported format changes from colour index to 5551 once the image is expanded. The check
    // after it matters because of that: comparing a new image with the reported format alone would
    // refuse the next colour-index image.
    EXPECT_EQ(format, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16) << "kept at 16 bits a texel";
    // The texture is still one of colour-index images.
    EXPECT_TRUE(context->setTextureImage(handle, makeIndexImage(4, 4, 6, 256)));
}

TEST_F(TextureFormatTest, PackedPixelsAreTakenAsTheyAreWhenTheDriverHasThem)
{
    struct Case {
        bool packed;
        int format;
        int madeFormat; // the texture's afterwards
        bool inPlace; // uploaded from the caller's image
        const char* call;
    };
    // With packed pixels, 5551 and 4444 already have a layout GL reads, so the caller's memory is
    // sent directly. 565 is rewritten as 5551, which needs a copy and changes the texture's
    // reported format. Without packed pixels both 565 and 4444 are expanded to bytes in a copy,
    // yet the reported format and the internal format stay those of the packed original.
    const Case cases[] = {
        { true, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, false,
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, ptr)" },
        { true, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16, true,
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, ptr)" },
        { true, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, true,
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, ptr)" },
        { false, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_FORMAT_RGB_565_16, false,
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, 2, 2, 0, GL_RGB, GL_UNSIGNED_BYTE, ptr)" },
        { false, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16, false,
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "packed " << c.packed << " format " << c.format);
        context->_bPackedTexture = c.packed;
        igImage* image = makeImage(c.format, 2, 2);
        int handle = 0;
        std::vector<GlCall> uploads = uploadOf(image, &handle);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].text(), c.call);
        // Comparing addresses tells a direct upload from a converted copy, which the call text
        // cannot show because it prints any non-null pointer as ptr.
        EXPECT_EQ(uploads[0].pointers[0] == image->_pImage, c.inPlace);
        int width = 0, height = 0, format = 0, source = 0, mode = 0;
        ASSERT_TRUE(context->getTextureInfo(handle, &width, &height, &format, &source, &mode));
        EXPECT_EQ(format, c.madeFormat);
    }
}

TEST_F(TextureFormatTest, PackedRedStaysRedThroughThe5551Path)
{
    // 565 red is 0xF800; as GL_UNSIGNED_SHORT_5_5_5_1 red is the top five
    // bits and alpha the lowest.
    context->_bPackedTexture = true;
    // One texel of two bytes, low byte first as on a little-endian machine: byte 0 is 0x00 and
    // byte 1 is 0xF8, which reads as 0xF800.
    igImage* image = makePatternImage(
        IG_GFX_TEXTURE_FORMAT_RGB_565_16, 1, 1, [](size_t i) { return static_cast<uint8_t>(i == 1 ? 0xF8 : 0x00); });
    std::vector<GlCall> uploads = uploadOf(image);
    ASSERT_EQ(uploads.size(), 1u);
    uint16_t texel = 0;
    std::memcpy(&texel, uploads[0].pointers[0], sizeof texel);
    // Red's five bits stay at the top (0xF800), green and blue are 0, and the lowest bit is set as
    // alpha, giving 0xF801. Were that bit left 0, a 565 image, which has no alpha, would turn out
    // transparent.
    EXPECT_EQ(texel, 0xF801);
}

TEST_F(TextureFormatTest, CompressedImageIsSentCompressedOnlyWithS3tc)
{
    for (bool s3tc : { true, false }) {
        SCOPED_TRACE(s3tc);
        context->_bTexCompressionS3TC = s3tc;
        // Clears the last error so that the one checked further down can only come from this pass.
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_DXT1, 4, 4);
        ASSERT_TRUE(image->_compressed);
        // uploadOf returns plain glTexImage2D calls, and a compressed image must cause none in
        // either case. It also expects setting the image and binding to succeed, so without S3TC
        // the failure shows in the last error and not in a return value.
        EXPECT_TRUE(uploadOf(image).empty());
        std::vector<std::string> sent = callsOf(GlEntry::CompressedTexImage2DARB);
        if (s3tc) {
            // The 8 before the pointer is the data size: DXT1 stores a block of 4x4 texels in 8
            // bytes, and the image is exactly one block.
            EXPECT_EQ(sent,
                (std::vector<std::string> { "glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, "
                                            "GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8, ptr)" }));
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED);
        }
    }
}

TEST_F(TextureFormatTest, TextureWithoutImagesOnlyReservesStorage)
{
    struct Case {
        int format, source;
        const char* call;
    };
    // The internal format is given as a plain component count, 3 or 4, and not as a sized name,
    // even for 565. With a null pointer GL reads no pixels, so GL_FLOAT describes no data and the
    // texels stay undefined until something fills them.
    const Case cases[] = {
        { IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_SOURCE_VIDEO,
            "glTexImage2D(GL_TEXTURE_2D, 0, 3, 32, 16, 0, GL_RGB, GL_FLOAT, null)" },
        { IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_SOURCE_BUFFER,
            "glTexImage2D(GL_TEXTURE_2D, 0, 4, 32, 16, 0, GL_RGBA, GL_FLOAT, null)" },
        { IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_BUFFER_REF,
            "glTexImage2D(GL_TEXTURE_2D, 0, 3, 32, 16, 0, GL_RGB, GL_FLOAT, null)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // The size is not square, so swapped width and height would show in the expected call.
        int handle = context->createTexture(32, 16, c.format, c.source, 0);
        EXPECT_FALSE(context->setTextureImage(handle, makeImage(c.format, 32, 16))) << "they take no images";
        takeCalls();
        ASSERT_TRUE(context->bindTexture(handle, 0));
        EXPECT_EQ(callsOf(GlEntry::TexImage2D), (std::vector<std::string> { c.call }));
    }
}

} // namespace
