// Sub-image updates against the fake GL: what a bind sends for the updates
// queued before it, the row length that lets OpenGL read a rectangle out of
// a wider image, the whole-level path of drivers that cannot update part of
// a texture, and the updates that are refused.
#include "TextureFixture.h"

#include <cstring>

namespace {

// setTextureSubImage only queues an update; binding or loading the texture sends it. Most tests
// therefore start from makeBoundTexture, whose level is already with GL, queue an update, bind
// again and look at what that second bind recorded.
class TextureSubImageTest : public TextureFixture {
protected:
    // A bound SUB_IMAGE texture with an image of fill bytes on level 0.
    int makeBoundTexture(int format, int width, int height, uint8_t fill = 0)
    {
        // The SUB_IMAGE mode is needed, since a texture made without it refuses updates.
        int handle
            = context->createTexture(width, height, format, IG_GFX_TEXTURE_SOURCE_IMAGE, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
        EXPECT_TRUE(context->setTextureImage(handle, makeImage(format, width, height, fill)));
        // This bind sends level 0, and clearing the recording after it leaves later binds with
        // nothing but the update to show.
        EXPECT_TRUE(context->bindTexture(handle, 0));
        takeCalls();
        return handle;
    }

    // The pixels-argument-free text of every glTexSubImage2D and
    // GL_UNPACK_ROW_LENGTH call, in order.
    std::vector<std::string> subImageCalls()
    {
        // Reads the recording without emptying it, so a caller can still take the full list of
        // calls afterwards. Row length calls are kept among the updates so that their order can be
        // checked.
        std::vector<std::string> found;
        for (const std::string& call : gl->callTexts())
            if (call.starts_with("glTexSubImage2D") || call.find("GL_UNPACK_ROW_LENGTH") != std::string::npos)
                found.push_back(call);
        return found;
    }
};

TEST_F(TextureSubImageTest, UpdatesQueuedBeforeABindAreSentOnceAsTheLast)
{
    int handle = makeBoundTexture(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 16, 16);
    // The two updates differ in size, place and fill, so the recorded call shows which of them was
    // sent.
    igImage* first = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 4, 4, 1);
    igImage* second = makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8, 2);
    ASSERT_TRUE(context->setTextureSubImage(handle, 0, 0, 4, 4, first));
    ASSERT_TRUE(context->setTextureSubImage(handle, 2, 3, -1, -1, second)) << "negative sizes are the image's";
    int x = 0, y = 0, width = 0, height = 0;
    // The second update replaces the first instead of joining it. Its size of -1 by -1 has already
    // been resolved to the 8x8 of the image.
    EXPECT_TRUE(context->getTextureSubImageRect(handle, &x, &y, &width, &height));
    EXPECT_EQ((std::vector<int> { x, y, width, height }), (std::vector<int> { 2, 3, 8, 8 }));
    EXPECT_TRUE(gl->calls().empty()) << "nothing is sent before the bind";

    ASSERT_TRUE(context->bindTexture(handle, 0));
    std::vector<GlCall> sent = recordedOf(GlEntry::TexSubImage2D);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].text(), "glTexSubImage2D(GL_TEXTURE_2D, 0, 2, 3, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, ptr)");
    ASSERT_EQ(sent[0].pointers.size(), 1u);
    EXPECT_EQ(sent[0].pointers[0], second->_pImage) << "sent from the image itself, not a copy";
    EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty());

    takeCalls();
    // No update was queued since the last bind, so this one must find the queue empty.
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_TRUE(callsOf(GlEntry::TexSubImage2D).empty()) << "sent once";
}

TEST_F(TextureSubImageTest, UpdateQueuedBeforeTheFirstBindFollowsTheLevel)
{
    // makeBoundTexture is no use here, because the level must still be waiting when the update is
    // queued.
    int handle = context->createTexture(
        8, 8, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
    ASSERT_TRUE(context->setTextureImage(handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 8, 8)));
    ASSERT_TRUE(context->setTextureSubImage(handle, 1, 1, 2, 2, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 2, 2)));
    takeCalls();
    // loadTexture sends the level and the queued update just as a bind does. Sent the other way
    // round, glTexImage2D would overwrite the updated texels.
    ASSERT_TRUE(context->loadTexture(handle));
    std::vector<std::string> calls = takeCalls();
    auto level = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.starts_with("glTexImage2D"); });
    auto update = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.starts_with("glTexSubImage2D"); });
    ASSERT_NE(level, calls.end());
    ASSERT_NE(update, calls.end());
    EXPECT_LT(level, update) << "the update lands on the level, not under it";
    // The load has used up the update and takeCalls has emptied the recording, so a
    // glTexSubImage2D found now would be a second sending.
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_TRUE(callsOf(GlEntry::TexSubImage2D).empty());
}

TEST_F(TextureSubImageTest, RowLengthIsTheImageWidthOnlyWhileARectangleOfAWiderImageIsSent)
{
    struct Case {
        int imageWidth, rectangleWidth;
        std::vector<std::string> calls;
    };
    // GL normally takes the rectangle's width as the distance between rows. For 4 texels out of an
    // image 10 wide it would step 12 bytes instead of 30 and read the wrong texels from the second
    // row on, hence the row length of 10. It goes back to 0 afterwards because it is context state
    // and would skew later uploads. When both widths are 4, neither call is needed.
    const Case cases[] = {
        { 10, 4,
            { "glPixelStorei(GL_UNPACK_ROW_LENGTH, 10)",
                "glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 4, 3, GL_RGB, GL_UNSIGNED_BYTE, ptr)",
                "glPixelStorei(GL_UNPACK_ROW_LENGTH, 0)" } },
        { 4, 4, { "glTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 4, 3, GL_RGB, GL_UNSIGNED_BYTE, ptr)" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageWidth);
        int handle = makeBoundTexture(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 16, 16);
        // The image has 6 rows and the update uses 3. Spare rows at the end need no GL state, as
        // GL just stops reading.
        igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, c.imageWidth, 6);
        ASSERT_TRUE(context->setTextureSubImage(handle, 1, 1, c.rectangleWidth, 3, image));
        ASSERT_TRUE(context->bindTexture(handle, 0));
        // Must come before takeCalls, which empties the recording that subImageCalls reads.
        EXPECT_EQ(subImageCalls(), c.calls);
        // Rows of 3-byte texels are tightly packed, not padded to 4.
        std::vector<std::string> calls = takeCalls();
        // A row of the wider image is 30 bytes; under GL's default alignment of 4 each row would
        // be taken to start 32 bytes after the last.
        EXPECT_NE(std::find(calls.begin(), calls.end(), "glPixelStorei(GL_UNPACK_ALIGNMENT, 1)"), calls.end());
    }
}

TEST_F(TextureSubImageTest, DriverThatCannotUpdatePartOfATextureGetsTheWholeLevelWithTheUpdatePasted)
{
    context->_bCantTexSubImage = true;
    constexpr int kSide = 8;
    constexpr int kTexel = 3; // RGB_888_24
    struct Case {
        const char* name;
        int imageWidth, imageHeight, x, y, width, height;
    };
    // The second rectangle ends exactly at the right edge, 5 + 3 = 8, and takes 3 of the image's 6
    // columns, so a paste that steps by the rectangle's width instead of the image's would fail.
    const Case cases[] = {
        { "the image is the rectangle", 4, 4, 2, 3, 4, 4 },
        { "a rectangle of a larger image", 6, 5, 5, 0, 3, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int handle = makeBoundTexture(IG_GFX_TEXTURE_FORMAT_RGB_888_24, kSide, kSide, 0);
        // Kept so that the end of the loop can show that the paste went into another buffer than
        // the image the caller set.
        igImage* given = context->getTextureImage(handle);
        // Byte i holds i + 1. The larger image has 6 * 5 * 3 = 90 bytes, so the values run from 1
        // to 90 and none can be mistaken for the 0 that fills the level.
        igImage* update = makePatternImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, c.imageWidth, c.imageHeight,
            [](size_t i) { return static_cast<uint8_t>(i + 1); });
        ASSERT_TRUE(context->setTextureSubImage(handle, c.x, c.y, c.width, c.height, update));
        ASSERT_TRUE(context->bindTexture(handle, 0));
        EXPECT_TRUE(callsOf(GlEntry::TexSubImage2D).empty());
        std::vector<GlCall> levels = recordedOf(GlEntry::TexImage2D);
        ASSERT_EQ(levels.size(), 1u);
        EXPECT_EQ(levels[0].text(), "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_BYTE, ptr)");

        // Inside the rectangle the texels glTexSubImage2D would have read
        // (its rows from the image's first); outside what was there.
        const auto* sent = static_cast<const uint8_t*>(levels[0].pointers[0]);
        ASSERT_NE(sent, nullptr);
        for (int ty = 0; ty < kSide; ++ty)
            for (int tx = 0; tx < kSide; ++tx) {
                bool inside = tx >= c.x && tx < c.x + c.width && ty >= c.y && ty < c.y + c.height;
                // Source rows are imageWidth texels apart. In the second case texel 6,1 comes from
                // ((1 - 0) * 6 + (6 - 5)) * 3 = byte 21, which holds 22. The first byte of each
                // texel is compared.
                uint8_t expected = inside ? update->_pImage[((ty - c.y) * c.imageWidth + (tx - c.x)) * kTexel] : 0;
                ASSERT_EQ(sent[(ty * kSide + tx) * kTexel], expected) << "texel " << tx << "," << ty;
            }
        for (int i = 0; i < kSide * kSide * kTexel; ++i)
            ASSERT_EQ(given->_pImage[i], 0) << "the caller's image is left as given";
    }
}

TEST_F(TextureSubImageTest, RefusedUpdatesQueueNothing)
{
    int plain = context->createTexture(16, 16, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    ASSERT_TRUE(context->setTextureImage(plain, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 16, 16)));
    // Made with the mode but given no image, so there is no level for an update to land on.
    int empty = context->createTexture(
        16, 16, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
    int bound = makeBoundTexture(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 16, 16);
    igImage* rgb = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 8, 8);
    struct Case {
        const char* name;
        int texture, x, y, width, height;
        igImage* image;
    };
    // Each row breaks one rule and keeps the others. The texture is 16x16 and rgb is 8x8: 12 + 8 =
    // 20 passes the right edge and 9 + 8 = 17 the top, while 9x8 would fit the texture but not the
    // image. A width of 0 is refused, unlike a negative one, which stands for the image's own
    // size.
    const Case cases[] = {
        { "past the right edge", bound, 12, 0, 8, 8, rgb },
        { "past the top edge", bound, 0, 9, 8, 8, rgb },
        { "left of the texture", bound, -1, 0, 8, 8, rgb },
        { "below the texture", bound, 0, -2, 8, 8, rgb },
        { "wider than the image", bound, 0, 0, 9, 8, rgb },
        { "taller than the image", bound, 0, 0, 8, 9, rgb },
        { "empty", bound, 0, 0, 0, 8, rgb },
        { "no image", bound, 0, 0, 8, 8, nullptr },
        { "another format than the level's", bound, 0, 0, 8, 8, makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8) },
        { "a texture made without the mode", plain, 0, 0, 8, 8, rgb },
        { "a level with nothing to update", empty, 0, 0, 8, 8, rgb },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(context->setTextureSubImage(c.texture, c.x, c.y, c.width, c.height, c.image));
        // Asked before the bind, which would use up a queued update. Most rows share the texture
        // bound, so an update left behind by one would also disturb the next.
        int x = 0, y = 0, width = 0, height = 0;
        EXPECT_FALSE(context->getTextureSubImageRect(c.texture, &x, &y, &width, &height)) << "nothing held";
        takeCalls();
        // A refused update does not spoil the texture: the bind still succeeds, even for the one
        // without an image.
        ASSERT_TRUE(context->bindTexture(c.texture, 0));
        EXPECT_TRUE(callsOf(GlEntry::TexSubImage2D).empty());
    }
}

TEST_F(TextureSubImageTest, UpdateOfTheTexturesOwnFormatIsSentAsItsLevelIs)
{
    // With packed pixels a 565 level is uploaded as 5551: so is an update.
    context->_bPackedTexture = true;
    int handle = makeBoundTexture(IG_GFX_TEXTURE_FORMAT_RGB_565_16, 8, 8);
    // The update comes in 565, the format the texture was created with, and is accepted although
    // the level went to GL as 5551. It has to pass through the same conversion to match the call
    // expected below.
    igImage* update = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_565_16, 4, 4);
    ASSERT_TRUE(context->setTextureSubImage(handle, 0, 0, 4, 4, update));
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_EQ(callsOf(GlEntry::TexSubImage2D),
        (std::vector<std::string> {
            "glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, ptr)" }));
}

TEST_F(TextureSubImageTest, TextureWithoutImagesTakesUpdatesIntoItsReservedStorage)
{
    // A video texture refuses whole images but accepts updates. Its storage is reserved without an
    // image, which sets it apart from an image texture with an empty level.
    int handle = context->createTexture(
        8, 8, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_SOURCE_VIDEO, IG_GFX_TEXTURE_MODE_SUB_IMAGE);
    ASSERT_TRUE(context->setTextureSubImage(handle, 0, 0, -1, -1, makeImage(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, 8, 8)));
    takeCalls();
    ASSERT_TRUE(context->bindTexture(handle, 0));
    // One bind makes both calls: glTexImage2D with a null pointer reserves the 8x8 storage, and
    // the update then fills it. glTexSubImage2D needs a level that has been defined.
    EXPECT_EQ(callsOf(GlEntry::TexImage2D),
        (std::vector<std::string> { "glTexImage2D(GL_TEXTURE_2D, 0, 4, 8, 8, 0, GL_RGBA, GL_FLOAT, null)" }));
    EXPECT_EQ(callsOf(GlEntry::TexSubImage2D).size(), 1u);
}

} // namespace
