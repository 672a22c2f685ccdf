/*
 * Checks which OpenGL calls a texture level makes and which memory it hands to them. A test gives
 * a level its settings and size, drives it through bind(), upload() or setSubImage(), and then
 * reads the calls recorded by the fixture. Clearing the record just before the step under test
 * keeps setup calls out of the counts. Pointers in the record are compared or read as well, so the
 * pixel buffers behind them have to outlive the checks.
 */
#include "globe/TextureLevel.h"

#include "GlobeGlFixture.h"
#include "ImageryFakes.h"
#include "globe/GlDriverReport.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>

namespace {

class TextureLevelTest : public GlobeGlFixture {
protected:
    void TearDown() override
    {
        // The driver report outlives a single test, so the maximum and fraction given to
        // reportGlDriver() would otherwise carry over into the next one.
        resetGlDriverInfo();
        GlobeGlFixture::TearDown();
    }
};

TEST_F(TextureLevelTest, FirstBindMakesAClipSizedTextureOfZeros)
{
    struct Case {
        int32_t format;
        const char* glFormat;
    };
    for (const Case& c : { Case { 5, "GL_RGB" }, Case { 8, "GL_RGBA" } }) {
        gl->clearCalls();
        TextureLevel level(context, TextureLevelSettings { c.format, 1, 1, 0.0f });
        level.setSize(512, 512);
        // Setting a size only marks the level dirty; the texture is made by the bind() that
        // follows, which clears the mark.
        EXPECT_TRUE(level.dirty());
        level.bind();
        EXPECT_FALSE(level.dirty());
        const std::vector<GlCall> images = recorded(GlEntry::TexImage2D);
        ASSERT_EQ(images.size(), 1u) << c.format;
        const GlCall& image = images[0];
        EXPECT_EQ(image.args[3], "512");
        EXPECT_EQ(image.args[4], "512");
        EXPECT_EQ(image.args[6], c.glFormat);
        // The context may widen 16-bit texels for the transfer.
        const size_t bytesPerTexel = image.args[7] == "GL_UNSIGNED_SHORT_5_5_5_1" ? 2
            : image.args[6] == "GL_RGB"                                           ? 3
                                                                                  : 4;
        ASSERT_FALSE(image.pointers.empty());
        const auto* bytes = static_cast<const uint8_t*>(image.pointers.back());
        ASSERT_NE(bytes, nullptr);
        // The pointer is read after bind() has returned, so the zeros must still be in place. For
        // GL_RGB that is 512 * 512 * 3 = 786432 bytes.
        EXPECT_TRUE(std::all_of(bytes, bytes + 512 * 512 * bytesPerTexel, [](uint8_t b) { return b == 0; }));
        // Created once: a second bind only binds.
        gl->clearCalls();
        level.bind();
        EXPECT_TRUE(recorded(GlEntry::TexImage2D).empty());
        EXPECT_FALSE(recorded(GlEntry::BindTexture).empty());
    }
}

TEST_F(TextureLevelTest, AnisotropyBlendsTheCardsMaximumWithTheUsersFractionOnMipmappedTexturesOnly)
{
    struct Case {
        float fraction;
        uint32_t images; // above 1: the whole texture, its mipmaps made
        const char* parameter; // empty: none set
    };
    // With a card maximum of 8, a fraction of 0.5 gives 1 + 0.5 * (8 - 1) = 4.5, the value in the
    // first case.
    gl->setValue(0x84FF, { 8 });
    for (const Case& c : { Case { 0.5f, 2, "glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 4.5)" },
             Case { 0.0f, 2, "" }, Case { 0.5f, 1, "" } }) {
        SCOPED_TRACE(std::to_string(c.fraction) + " " + std::to_string(c.images));
        // Reported before the record is cleared and before the level exists, so that the level
        // finds this maximum and fraction when it uploads.
        reportGlDriver(gl->api(), c.fraction);
        gl->clearCalls();
        TextureLevel level(context, TextureLevelSettings { 5, 1, 1, c.fraction });
        level.setSize(64, 64);
        level.setImageRange(0, c.images);
        level.upload();
        const std::vector<std::string> set = callsOf(GlEntry::TexParameterf);
        // Either condition alone is enough to leave the parameter unset: a zero fraction despite
        // mipmaps, or a single image despite a fraction of 0.5.
        if (*c.parameter == 0) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_EQ(set[0], c.parameter);
            EXPECT_EQ(level.textureId(), int64_t(gl->boundTexture(0)));
        }
    }
}

TEST_F(TextureLevelTest, SubImagesReadTheWholeTileFromTheRegionsOrigin)
{
    struct Case {
        const char* name;
        int32_t format;
        uint32_t tileTexels, tileBytesPerTexel;
        int32_t x, y, width, height;
        uint32_t sourceX, sourceY;
        bool uploads;
    };
    // Both rectangles must fit, with the far edge included. The last texel of a bordered tile
    // passes because 257 + 1 = 258, while 157 + 100 = 257 overruns a tile of 256 and 500 + 13 =
    // 513 overruns the texture. Format 8 takes tiles of 2 bytes per texel, so 3 is refused.
    const Case cases[] = {
        { "Inside", 5, 258, 3, 64, 32, 100, 50, 3, 5, true },
        { "WholeTile", 5, 256, 3, 256, 0, 256, 256, 0, 0, true },
        { "LastTexelOfABorderedTile", 5, 258, 3, 511, 511, 1, 1, 257, 257, true },
        { "Words", 8, 256, 2, 0, 0, 128, 256, 128, 0, true },
        { "PastTheTileRight", 5, 256, 3, 0, 0, 100, 10, 157, 0, false },
        { "PastTheTileTop", 5, 256, 3, 0, 0, 10, 100, 0, 157, false },
        { "PastTheTexture", 5, 256, 3, 500, 0, 13, 10, 0, 0, false },
        { "NegativeDestination", 5, 256, 3, -1, 0, 10, 10, 0, 0, false },
        { "EmptyRectangle", 5, 256, 3, 0, 0, 0, 10, 0, 0, false },
        { "TexelSizeDiffers", 8, 256, 3, 0, 0, 10, 10, 0, 0, false },
    };
    for (const Case& c : cases) {
        TextureLevel level(context, TextureLevelSettings { c.format, 1, 1, 0.0f });
        level.setSize(512, 512);
        // Creates the texture first, so that only the calls of setSubImage() are left in the
        // record.
        level.bind();
        gl->clearCalls();
        Bytes pixels(size_t { c.tileTexels } * c.tileTexels * c.tileBytesPerTexel, 0x33);
        const ImageryTile tile { pixels.data(), c.tileTexels, c.tileTexels, c.tileBytesPerTexel, pixels.size() };
        EXPECT_EQ(level.setSubImage(c.x, c.y, c.width, c.height, &tile, c.sourceX, c.sourceY), c.uploads) << c.name;
        const std::vector<GlCall> uploads = recorded(GlEntry::TexSubImage2D);
        if (!c.uploads) {
            EXPECT_TRUE(uploads.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(uploads.size(), 1u) << c.name;
        // The source offset travels in the unpack state instead of the pointer. For "Inside", a
        // row length of 258 with skips of 3 and 5 makes GL start at texel 5 * 258 + 3 = 1293.
        EXPECT_EQ(uploads[0].pointers.back(), pixels.data()) << c.name << ": the tile's start, never a texel inside";
        EXPECT_EQ(uploads[0].args[2], std::to_string(c.x));
        EXPECT_EQ(uploads[0].args[3], std::to_string(c.y));
        EXPECT_EQ(uploads[0].args[4], std::to_string(c.width));
        EXPECT_EQ(uploads[0].args[5], std::to_string(c.height));
        const std::vector<std::string> store = callsOf(GlEntry::PixelStorei);
        auto has = [&](const std::string& text) { return std::find(store.begin(), store.end(), text) != store.end(); };
        EXPECT_TRUE(has("glPixelStorei(GL_UNPACK_ROW_LENGTH, " + std::to_string(c.tileTexels) + ")")) << c.name;
        EXPECT_TRUE(has("glPixelStorei(GL_UNPACK_SKIP_PIXELS, " + std::to_string(c.sourceX) + ")")) << c.name;
        EXPECT_TRUE(has("glPixelStorei(GL_UNPACK_SKIP_ROWS, " + std::to_string(c.sourceY) + ")")) << c.name;
        // Left as every other upload expects it.
        EXPECT_EQ(store.back(), "glPixelStorei(GL_UNPACK_ROW_LENGTH, 0)") << c.name;
    }
    TextureLevel level(context, TextureLevelSettings { 5, 1, 1, 0.0f });
    level.setSize(512, 512);
    level.bind();
    EXPECT_FALSE(level.setSubImage(0, 0, 1, 1, nullptr, 0, 0)); // no pixels: nothing changes
}

TEST_F(TextureLevelTest, BorrowedTexelsAreSentBeforeUploadReturns)
{
    // The whole texture takes its first image from a tile that the node
    // cache may purge at any later time, and its zeros from a buffer that
    // a larger texture reallocates: neither may be read after upload().
    struct Case {
        uint32_t border;
    };
    for (const Case& c : { Case { 0 }, Case { 1 } }) {
        // A border of 1 makes the stored tile 256 + 2 * 1 = 258 texels wide, while the texture
        // still has to come out at 256.
        FakeTileStore store(256 + 2 * c.border, 3);
        ImageryTileSource whole(store, 256, 256, 3);
        whole.setVersion(4);
        ASSERT_NE(whole.getPixels(false, 0), nullptr);
        gl->clearCalls();
        TextureLevel texture(context, TextureLevelSettings { 8, 1, 1, 0.0f });
        texture.setSize(256, 256);
        texture.setImage(0, &whole);
        texture.setImage(1, nullptr);
        texture.upload();
        const std::vector<GlCall> images = recorded(GlEntry::TexImage2D);
        ASSERT_FALSE(images.empty());
        EXPECT_EQ(images[0].args[3], "256");
        // Format 8 gives GL_RGBA when a level starts from zeros, so this shows that the whole
        // texture does not follow its format setting.
        EXPECT_EQ(images[0].args[6], "GL_RGB") << "the whole texture is RGB in every mode";
        store.purge(whole.nodeId());

        TextureLevel zeros(context, TextureLevelSettings { 5, 1, 1, 0.0f });
        zeros.setSize(64, 64);
        zeros.upload();
        // Needs 1024 * 1024 texels of zeros after a level of 64 * 64, which forces the shared
        // buffer to grow once the smaller level has been uploaded.
        TextureLevel larger(context, TextureLevelSettings { 5, 1, 1, 0.0f });
        larger.setSize(1024, 1024);
        larger.upload();
        gl->clearCalls();
        texture.bind();
        zeros.bind();
        // An upload put off until bind() would show up here, after its source had been purged or
        // reallocated.
        EXPECT_TRUE(recorded(GlEntry::TexImage2D).empty());
    }
}

} // namespace
