// What the texture paths hand to GL, against the recording GL, which reads
// every byte an upload's format, type and size reach. Images are made on
// guarded memory: a read one byte past their pixels faults. An image that
// holds fewer bytes than GL would read is never sent.
#include "TextureFixture.h"

#include <algorithm>
#include <cstdint>

namespace {

using TextureTransferTest = TextureFixture;

TEST_F(TextureTransferTest, ImageThatCannotBeSentAsItIsUploadsNothing)
{
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        { "no conversion from RGB_332_8", IG_GFX_TEXTURE_FORMAT_RGB_332_8 },
        { "no conversion from RGBA_2222_8", IG_GFX_TEXTURE_FORMAT_RGBA_2222_8 },
        { "no conversion from RGBA_3328_16", IG_GFX_TEXTURE_FORMAT_RGBA_3328_16 },
        // No conversion is needed, but GL takes it as GL_RGBA bytes: 4 a
        // texel of the image's 2.
        { "RGBA_5553_16 sent as GL_RGBA bytes", IG_GFX_TEXTURE_FORMAT_RGBA_5553_16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int handle = context->createTexture(4, 4, c.format, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        EXPECT_FALSE(context->setTextureImage(handle, makeGuardedImage(c.format, 4, 4)));
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED);
        EXPECT_EQ(context->getTextureImage(handle), nullptr);
        takeCalls();
        const size_t readBefore = gl->bytesRead();
        ASSERT_TRUE(context->bindTexture(handle, 0));
        EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty());
        EXPECT_EQ(gl->bytesRead(), readBefore);
    }
}

TEST_F(TextureTransferTest, ReferencedImageChangedAfterItWasSetIsNotSent)
{
    // The caller keeps a referenced image and may change it after setting
    // it: one that now claims more rows than its pixels hold.
    int handle = context->createTexture(
        4, 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_SOURCE_IMAGE_REF, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
    igImage* image = makeGuardedImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4);
    ASSERT_TRUE(context->setTextureImage(handle, image));
    image->_py = 8;
    context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
    takeCalls();
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty());
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA);

    // A queued update whose image grew wider: its rows would be stepped
    // through with the new width, past its pixels.
    image->_py = 4;
    igImage* piece = makeGuardedImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 2, 2);
    ASSERT_TRUE(context->setTextureSubImage(handle, 0, 0, 2, 2, piece));
    piece->_px = 3;
    context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
    takeCalls();
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_TRUE(callsOf(GlEntry::TexSubImage2D).empty());
    EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA);
}

TEST_F(TextureTransferTest, GeneratedMipmapsHalveEachLevelDownToOneTexel)
{
    // 8 x 2 RGBA: levels of 8 x 2, 4 x 1, 2 x 1 and 1 x 1. Texel i of level
    // 0 has every channel 16 * (i % 8): each halving averages neighbours.
    int handle = context->createTexture(8, 2, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_SOURCE_IMAGE,
        IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS);
    igImage* image = makePatternImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 2,
        [](size_t byte) { return static_cast<uint8_t>(16 * (byte / 4 % 8)); });
    // A level set by the caller is replaced by the generated one.
    ASSERT_TRUE(context->setTextureImageLevel(handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 1, 0xEE), 1));
    ASSERT_TRUE(context->setTextureImage(handle, image));
    takeCalls();
    const size_t readBefore = gl->bytesRead();
    ASSERT_TRUE(context->bindTexture(handle, 0));

    EXPECT_EQ(callsOf(GlEntry::TexImage2D),
        (std::vector<std::string> {
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
            "glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA, 4, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
            "glTexImage2D(GL_TEXTURE_2D, 2, GL_RGBA, 2, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
            "glTexImage2D(GL_TEXTURE_2D, 3, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, ptr)",
        }));
    EXPECT_EQ(gl->bytesRead() - readBefore, size_t { (16 + 4 + 2 + 1) * 4 }) << "every texel of every level, once";
    EXPECT_EQ(gl->callTexts(GlEntry::TexParameteri).front(), "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 3)");

    // Each level's texels are the averages of the pairs above them.
    const igOglTextureRecord* record = context->_textures.find(handle);
    ASSERT_NE(record, nullptr);
    const std::vector<std::vector<int>> expected = { { 8, 40, 72, 104 }, { 24, 88 }, { 56 } };
    for (size_t level = 1; level < record->upload.size(); ++level) {
        const igImage* made = record->upload[level];
        ASSERT_NE(made, nullptr) << "level " << level;
        ASSERT_EQ(made->_px, expected[level - 1].size());
        for (size_t texel = 0; texel < made->_px; ++texel)
            EXPECT_NEAR(made->_pImage[texel * 4], expected[level - 1][texel], 1)
                << "level " << level << " texel " << texel;
    }
}

TEST_F(TextureTransferTest, LastLevelIsTheLastOneSentWithEveryLevelBelowIt)
{
    struct Case {
        const char* name;
        const char* version;
        int levels;
        std::vector<int> given; // the levels given an image
        int source;
        const char* limit; // the GL_TEXTURE_MAX_LEVEL sent; null: none
    };
    const Case cases[] = {
        { "one level", "1.3", 1, { 0 }, IG_GFX_TEXTURE_SOURCE_IMAGE, "0" },
        { "a whole chain", "1.3", 3, { 0, 1, 2 }, IG_GFX_TEXTURE_SOURCE_IMAGE, "2" },
        { "a chain with a gap", "1.3", 3, { 0, 2 }, IG_GFX_TEXTURE_SOURCE_IMAGE, "0" },
        { "a chain cut short", "1.3", 3, { 0, 1 }, IG_GFX_TEXTURE_SOURCE_IMAGE, "1" },
        { "storage for copies", "1.3", 1, {}, IG_GFX_TEXTURE_SOURCE_BUFFER, "0" },
        { "OpenGL 1.1 has no limit", "1.1", 3, { 0, 1, 2 }, IG_GFX_TEXTURE_SOURCE_IMAGE, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gl->setString(GL_VERSION, c.version);
        int handle = context->createTextureLevels(8, 8, IG_GFX_TEXTURE_FORMAT_RGB_888_24, c.source, 0, c.levels);
        for (int level : c.given)
            ASSERT_TRUE(context->setTextureImageLevel(
                handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 8 >> level, 8 >> level), level));
        context->setTextureMinFilter(handle, IG_GFX_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR);
        takeCalls();
        ASSERT_TRUE(context->bindTexture(handle, 0));
        std::vector<std::string> limits;
        for (const std::string& call : callsOf(GlEntry::TexParameteri))
            if (call.find("GL_TEXTURE_MAX_LEVEL") != std::string::npos)
                limits.push_back(call);
        if (c.limit == nullptr)
            EXPECT_TRUE(limits.empty());
        else
            EXPECT_EQ(limits,
                std::vector<std::string> {
                    std::string("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, ") + c.limit + ")" });
    }
}

} // namespace
