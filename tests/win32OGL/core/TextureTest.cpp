// Texture records against the fake GL: handles, mip levels, what an image
// set on a level turns into, and where filter and wrap changes go.
#include "TextureFixture.h"

#include <algorithm>
#include <cstdint>

namespace {

using TextureTest = TextureFixture;

TEST_F(TextureTest, HandlesAreNeverZeroAndLevelsFollowTheMode)
{
    struct Case {
        int width, height, mode, levels, highest;
    };
    // With automatic mipmaps the larger side decides and the level count passed in does not:
    // 300x200 gives 8, as 256 is the largest power of two within 300, and 1024x256 gives 10.
    // Without them the highest level is the count less one, but not below 0, so counts of 0 and 1
    // both give 0.
    const Case cases[] = {
        { 1, 1, IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 1, 0 },
        { 300, 200, IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 1, 8 },
        { 1024, 256, IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS, 1, 10 },
        { 64, 64, 0, 0, 0 },
        { 64, 64, 0, 1, 0 },
        { 64, 64, 0, 3, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mode " << c.mode << " levels " << c.levels);
        int handle = context->createTextureLevels(
            c.width, c.height, IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_SOURCE_IMAGE, c.mode, c.levels);
        EXPECT_GT(handle, 0);
        // Fatal, because the next line reads through the pointer.
        ASSERT_NE(context->_textures.find(handle), nullptr);
        EXPECT_EQ(context->_textures.find(handle)->highestLevel, c.highest);
        // The image has the texture's own format, so the level number is what gets it refused.
        EXPECT_FALSE(
            context->setTextureImageLevel(handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 1, 1), c.highest + 1))
            << "a level past the highest";
    }
    // The whole first table and more: none of them is 0.
    for (int i = 0; i < 2 * igOglVisualContext::kTextureTableSize; ++i)
        EXPECT_NE(context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0), 0);
}

TEST_F(TextureTest, SmallDriverGetsTexturesOfAtMost256Texels)
{
    // The vendor string is what makes the context treat this as a small driver, so it is set
    // before any texture is created.
    gl->setString(GL_VENDOR, "3Dfx Interactive");
    struct Case {
        int width, height, madeWidth, madeHeight;
    };
    // Both sides shrink by the same factor until the larger is 256, which keeps the shape:
    // 1024x512 is divided by 4 to 256x128. A side does not fall below 1, so 1024x1 becomes 256x1
    // and not 256x0.
    const Case cases[] = {
        { 1024, 512, 256, 128 },
        { 512, 1024, 128, 256 },
        { 256, 256, 256, 256 },
        { 1024, 1, 256, 1 },
    };
    for (const Case& c : cases) {
        int handle = context->createTexture(c.width, c.height, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
        int width = 0, height = 0, format = 0, source = 0, mode = 0;
        ASSERT_TRUE(context->getTextureInfo(handle, &width, &height, &format, &source, &mode));
        EXPECT_EQ(width, c.madeWidth) << c.width << "x" << c.height;
        EXPECT_EQ(height, c.madeHeight) << c.width << "x" << c.height;
    }
}

TEST_F(TextureTest, ImageOfAnotherFormatLeavesTheLevelEmpty)
{
    struct Case {
        const char* name;
        int textureFormat, imageFormat;
    };
    // The last row has 16-bit texels on both sides, which shows that the formats themselves must
    // match and not just their sizes.
    const Case cases[] = {
        { "wider texels than the texture's", IG_GFX_TEXTURE_FORMAT_RGB_888_24, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { "narrower texels", IG_GFX_TEXTURE_FORMAT_RGBA_8888_32, IG_GFX_TEXTURE_FORMAT_RGB_565_16 },
        { "same size, other channels", IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int handle = context->createTexture(8, 8, c.textureFormat, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
        // Each row must raise the error itself; one left from the row before would hide a missing
        // report.
        context->setLastError(IG_GFX_ERROR_CODE_OK, nullptr, 0);
        EXPECT_FALSE(context->setTextureImage(handle, makeImage(c.imageFormat, 8, 8)));
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT);
        // The refused image is not kept, so the bind below succeeds with an empty level and has no
        // pixels to send.
        EXPECT_EQ(context->getTextureImage(handle), nullptr);
        takeCalls();
        ASSERT_TRUE(context->bindTexture(handle, 0));
        EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty()) << "nothing to upload";
    }
}

TEST_F(TextureTest, FiltersAndWrapsGoOnlyToTheTextureBoundOnTheActiveUnit)
{
    int first = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
    int second = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
    // The order matters: the last bind decides the active unit. Binding first on unit 0 afterwards
    // leaves that unit active while second stays bound on unit 1.
    ASSERT_TRUE(context->bindTexture(second, 1));
    ASSERT_TRUE(context->bindTexture(first, 0));
    int unbound = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
    takeCalls();

    struct Case {
        const char* name;
        int texture;
        bool sent;
    };
    const Case cases[] = {
        { "bound on the active unit", first, true },
        { "bound on another unit", second, false },
        { "never bound", unbound, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->setTextureMinFilter(c.texture, IG_GFX_TEXTURE_FILTER_LINEAR);
        context->setTextureMagFilter(c.texture, IG_GFX_TEXTURE_FILTER_LINEAR);
        context->setTextureWrap(c.texture, IG_GFX_TEXTURE_WRAP_CLAMP, IG_GFX_TEXTURE_WRAP_CLAMP);
        // Counts every recorded call and not just glTexParameteri, so the 0 also rules out a bind
        // or a change of unit made behind the caller's back. Taking the calls clears them for the
        // next row.
        EXPECT_EQ(takeCalls().size(), c.sent ? 6u : 0u);
        EXPECT_EQ(context->getTextureMinFilter(c.texture), IG_GFX_TEXTURE_FILTER_LINEAR) << "stored all the same";
    }
    // The stored values go out when the texture is bound.
    ASSERT_TRUE(context->bindTexture(second, 0));
    // The recording was emptied at the end of the last row, so a filter call found here comes from
    // the bind. It carries the value that was stored while second was on the inactive unit.
    std::vector<std::string> calls = callsOf(GlEntry::TexParameteri);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)"),
        calls.end());
}

TEST_F(TextureTest, PackedImageIsUploadedExpandedWithTightRows)
{
    // 3 texels of 565 a row: 6 bytes, not a multiple of 4.
    int handle = context->createTexture(3, 2, IG_GFX_TEXTURE_FORMAT_RGB_565_16, IG_GFX_TEXTURE_SOURCE_IMAGE, 0);
    igImage* image = makeImage(IG_GFX_TEXTURE_FORMAT_RGB_565_16, 3, 2);
    ASSERT_TRUE(context->setTextureImage(handle, image));
    // The texture goes on reporting the caller's image. What GL is given is kept apart in
    // upload[0], here an RGB_888_24 copy, since packed pixels are not switched on.
    EXPECT_EQ(context->getTextureImage(handle), image);
    igImage* upload = context->_textures.find(handle)->upload[0];
    ASSERT_NE(upload, image);
    EXPECT_EQ(upload->_pfmt, IG_GFX_TEXTURE_FORMAT_RGB_888_24);
    takeCalls();
    ASSERT_TRUE(context->bindTexture(handle, 0));
    std::vector<std::string> calls = takeCalls();
    auto upload2d = std::find_if(
        calls.begin(), calls.end(), [](const std::string& call) { return call.starts_with("glTexImage2D"); });
    ASSERT_NE(upload2d, calls.end());
    EXPECT_NE(upload2d->find("3, 2, 0, GL_RGB, GL_UNSIGNED_BYTE"), std::string::npos) << *upload2d;
    // Searches only the calls before the upload, because an alignment set afterwards would not
    // affect it. An expanded row is 3 * 3 = 9 bytes; with an alignment of 4 GL would step 12 and
    // slant the image.
    EXPECT_NE(std::find(calls.begin(), upload2d, "glPixelStorei(GL_UNPACK_ALIGNMENT, 1)"), upload2d);

    // Bound again: no upload. After the object was dropped: uploaded again.
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty());
    // Drops the GL object while the record keeps its image, so the next bind has to make a new
    // object and fill it again.
    context->deleteTextureObject(handle);
    takeCalls();
    ASSERT_TRUE(context->bindTexture(handle, 0));
    EXPECT_EQ(callsOf(GlEntry::TexImage2D).size(), 1u);
}

TEST_F(TextureTest, DestroyedTextureIsNoLongerBound)
{
    int handle = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
    ASSERT_TRUE(context->setTextureImage(handle, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 4, 4)));
    ASSERT_TRUE(context->bindTexture(handle, 0));
    takeCalls();
    // Destroying removes the record as well as the GL object. The unit then reports -1, meaning no
    // texture, and the handle can no longer be bound.
    context->destroyTexture(handle);
    EXPECT_EQ(callsOf(GlEntry::DeleteTextures).size(), 1u);
    EXPECT_EQ(context->getBoundTexture(0), -1);
    EXPECT_FALSE(context->bindTexture(handle, 0));
    context->destroyTexture(handle); // twice: nothing
    // The recording has not been cleared since the first destroy, so a count still at 1 means the
    // second one sent nothing.
    EXPECT_EQ(callsOf(GlEntry::DeleteTextures).size(), 1u);
}

TEST_F(TextureTest, LoadedTextureIsTheOneBoundOnUnitZero)
{
    struct Case {
        const char* name;
        bool texturing; // on unit 0 before the load
    };
    const Case cases[] = { { "texturing off", false }, { "texturing on", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        context->setTextureEnabled(0, c.texturing);
        // Both textures are new in each pass: one to be displaced from unit 0, the other to have
        // its first upload counted.
        int before = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
        ASSERT_TRUE(context->bindTexture(before, 0));
        int loaded = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
        ASSERT_TRUE(context->setTextureImage(loaded, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 4, 4)));
        takeCalls();
        ASSERT_TRUE(context->loadTexture(loaded));
        EXPECT_EQ(callsOf(GlEntry::TexImage2D).size(), 1u);
        // Compares the name GL has bound with the name in the context's record, so the two views
        // of unit 0 cannot drift apart unnoticed.
        EXPECT_EQ(gl->boundTexture(0), static_cast<GLuint>(context->getTextureObjectName(loaded)));
        EXPECT_EQ(gl->isEnabled(GL_TEXTURE_2D, 0), c.texturing) << "texturing is left as it was";

        // Filters of the texture bound before no longer go to the loaded one.
        EXPECT_EQ(context->getBoundTexture(0), loaded);
        takeCalls();
        // If the context still took the old texture for the bound one, this filter would be sent
        // and would change the loaded texture instead.
        context->setTextureMinFilter(before, IG_GFX_TEXTURE_FILTER_LINEAR);
        EXPECT_TRUE(callsOf(GlEntry::TexParameteri).empty());

        // Binding and loading again only bind.
        ASSERT_TRUE(context->bindTexture(loaded, 0));
        ASSERT_TRUE(context->loadTexture(loaded));
        EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty());
        // One bind comes from bindTexture and one from loadTexture: neither is skipped when the
        // texture is already bound, but the pixels are not sent again.
        EXPECT_EQ(callsOf(GlEntry::BindTexture).size(), 2u);
    }
    // Creating a texture only makes a record. The GL object comes with the first bind or load, and
    // until then its name is reported as -1.
    EXPECT_EQ(context->getTextureObjectName(context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0)), -1)
        << "no object before the first bind";
}

TEST_F(TextureTest, TextureStateIsSentAgainToANewGlContext)
{
    // Everything up to the replacement of the fake goes to the old GL context and must be
    // remembered by the visual context, as nothing is set again before applyTextureState.
    int texture = context->createTexture(4, 4, IG_GFX_TEXTURE_FORMAT_RGB_888_24, 0, 0);
    ASSERT_TRUE(context->setTextureImage(texture, makeImage(IG_GFX_TEXTURE_FORMAT_RGB_888_24, 4, 4)));
    context->setTextureMinFilter(texture, IG_GFX_TEXTURE_FILTER_LINEAR);
    context->setTextureEnabled(0, true);
    ASSERT_TRUE(context->bindTexture(texture, 0));
    context->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_MODULATE);
    context->setTextureCoordSource(0, IG_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP, 0);
    context->setTextureEnabled(1, false);
    // Read while the old fake is still there, to be compared with what the new one has bound.
    const GLuint name = static_cast<GLuint>(context->getTextureObjectName(texture));

    // A fresh context sharing the texture objects: nothing enabled or bound.
    gl.reset();
    // The old fake is destroyed before this one is made, so the two do not exist side by side. The
    // new one starts with an empty recording, so the calls checked below come from
    // applyTextureState.
    gl = std::make_unique<RecordingGlApi>();
    EXPECT_EQ(context->applyTextureState(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(gl->isEnabled(GL_TEXTURE_2D, 0));
    // Unit 1 was switched off explicitly and the units after it were not touched; both must end up
    // disabled.
    for (unsigned unit = 1; unit < igOglVisualContext::kTrackedUnits; ++unit)
        EXPECT_FALSE(gl->isEnabled(GL_TEXTURE_2D, unit)) << "unit " << unit << " is off and stays off";
    EXPECT_EQ(gl->boundTexture(0), name);
    // Sphere mapping makes GL generate the coordinates, so restoring the coordinate source has to
    // enable generation again.
    EXPECT_TRUE(gl->isEnabled(GL_TEXTURE_GEN_S, 0));
    std::vector<std::string> calls = gl->callTexts();
    // The filter belongs to the texture and the environment mode to the unit; finding both shows
    // that each kind of state is sent again.
    for (const char* expected : { "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR)",
             "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)" })
        EXPECT_NE(std::find(calls.begin(), calls.end(), expected), calls.end()) << expected;
    EXPECT_TRUE(callsOf(GlEntry::TexImage2D).empty()) << "the object exists already";
}

} // namespace
