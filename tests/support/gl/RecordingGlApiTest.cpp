/*
 * Checks the recording GL table from both of its sides: the text it keeps for each call, and the
 * answers its getters give from tracked state. Each test makes its own RecordingGlApi on the
 * stack, so names start again at 1 and state and the error flag do not leak between tests. Calls
 * enter through fake.api() or through gl(), which reach the same table while the fake is current.
 * The results are then read back through GL getters, through the fake's accessors, or through
 * both, so the two views have to agree. The last test covers nested fakes and leaves no current
 * table behind.
 */
#include "support/gl/RecordingGlApi.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// The table picks values whose name depends on the parameter: 0 has to print as GL_ZERO for a
// blend factor, GL_POINTS for a primitive, GL_FALSE for a mask and plain 0 for a level.
TEST(RecordingGlApiTest, RecordsEachCallAsReadableText)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    const GLfloat position[4] = { 1, 2.5f, -3, 0 };
    const GLfloat direction[3] = { 0, 0, -1 };
    const GLfloat identity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
    const GLubyte colour[4] = { 255, 0, 128, 1 };
    const GLuint names[2] = { 5, 7 };
    const GLfloat coordinate[2] = { 0.5f, 0.25f };
    // A 4 by 4 image at two bytes per GL_UNSIGNED_SHORT_5_5_5_1 pixel is 32 bytes, with rows of 8
    // that need no padding at the default alignment of 4. The upload below really reads all of
    // them, so the size must follow any change to that case.
    const unsigned char pixels[4 * 4 * 2] = {};

    // std::function lets lambdas of different types share one array. They capture the locals above
    // by reference, so the cases must run inside this test.
    struct Case {
        std::function<void()> call;
        const char* text;
    };
    // An enumerant with no known name prints in hexadecimal. Bit masks print from the lowest bit
    // up, so depth (0x100) comes before colour (0x4000) whatever order the call used. Input arrays
    // print their elements, with the length taken from the call: four for GL_POSITION, three for
    // GL_SPOT_DIRECTION, and the count argument for glDeleteTextures. Pixel and vertex pointers
    // print only as ptr or null.
    const Case cases[] = {
        { [&] { api.Enable(GL_DEPTH_TEST); }, "glEnable(GL_DEPTH_TEST)" },
        { [&] { api.Enable(0x9999); }, "glEnable(0x9999)" },
        { [&] { api.BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA); }, "glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_ALPHA)" },
        { [&] { api.StencilOp(GL_KEEP, GL_INCR, GL_ONE); }, "glStencilOp(GL_KEEP, GL_INCR, GL_ONE)" },
        { [&] { api.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR); },
            "glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)" },
        { [&] { api.TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE); },
            "glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE)" },
        { [&] { api.Fogi(GL_FOG_MODE, GL_EXP2); }, "glFogi(GL_FOG_MODE, GL_EXP2)" },
        // Plain integers stay numbers, even where they could be read as enumerations.
        { [&] { api.PixelStorei(GL_UNPACK_ROW_LENGTH, 256); }, "glPixelStorei(GL_UNPACK_ROW_LENGTH, 256)" },
        { [&] { api.Viewport(0, 0, 101, 37); }, "glViewport(0, 0, 101, 37)" },
        { [&] { api.Fogf(GL_FOG_DENSITY, 0.01f); }, "glFogf(GL_FOG_DENSITY, 0.01)" },
        { [&] { api.ClearDepth(1.0); }, "glClearDepth(1)" },
        { [&] { api.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT); },
            "glClear(GL_DEPTH_BUFFER_BIT|GL_COLOR_BUFFER_BIT)" },
        { [&] { api.DrawArrays(GL_TRIANGLE_STRIP, 0, 4); }, "glDrawArrays(GL_TRIANGLE_STRIP, 0, 4)" },
        { [&] { api.Begin(GL_POINTS); }, "glBegin(GL_POINTS)" },
        { [&] { api.DepthMask(GL_FALSE); }, "glDepthMask(GL_FALSE)" },
        { [&] { api.Lightfv(GL_LIGHT0, GL_POSITION, position); },
            "glLightfv(GL_LIGHT0, GL_POSITION, {1, 2.5, -3, 0})" },
        { [&] { api.Lightfv(GL_LIGHT2, GL_SPOT_DIRECTION, direction); },
            "glLightfv(GL_LIGHT2, GL_SPOT_DIRECTION, {0, 0, -1})" },
        { [&] { api.Lightf(GL_LIGHT1, GL_SPOT_EXPONENT, 64); }, "glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 64)" },
        { [&] { api.LoadMatrixf(identity); }, "glLoadMatrixf({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})" },
        { [&] { api.Color4ubv(colour); }, "glColor4ubv({255, 0, 128, 1})" },
        { [&] { api.DeleteTextures(2, names); }, "glDeleteTextures(2, {5, 7})" },
        { [&] { api.VertexPointer(3, GL_FLOAT, 0, nullptr); }, "glVertexPointer(3, GL_FLOAT, 0, null)" },
        { [&] { api.TexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, pixels); },
            "glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5_A1, 4, 4, 0, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, ptr)" },
        { [&] { api.TexImage2D(GL_TEXTURE_2D, 0, 3, 256, 128, 0, GL_RGB, GL_FLOAT, nullptr); },
            "glTexImage2D(GL_TEXTURE_2D, 0, 3, 256, 128, 0, GL_RGB, GL_FLOAT, null)" },
        { [&] { api.ActiveTextureARB(GL_TEXTURE1_ARB); }, "glActiveTextureARB(GL_TEXTURE1_ARB)" },
        { [&] { api.MultiTexCoord2fvARB(GL_TEXTURE1_ARB, coordinate); },
            "glMultiTexCoord2fvARB(GL_TEXTURE1_ARB, {0.5, 0.25})" },
        { [&] { api.BlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT); },
            "glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT)" },
        { [&] { api.SwapIntervalEXT(nullptr, 42, 1); }, "glXSwapIntervalEXT(null, 42, 1)" },
    };
    // One fake serves all cases, so its tracked state carries over from case to case. Only the
    // call list is emptied, which keeps the call under test at index 0.
    for (const Case& c : cases) {
        fake.clearCalls();
        c.call();
        // Fatal on purpose: with no call recorded, the index on the next line would be out of
        // range.
        ASSERT_EQ(fake.calls().size(), 1u) << c.text;
        EXPECT_EQ(fake.calls()[0].text(), c.text);
    }
}

TEST(RecordingGlApiTest, KeepsCallOrderAndPointerArguments)
{
    RecordingGlApi fake;
    const GLfloat positions[9] = {};
    // The pointer is offset from the start of the array so that the check below proves the exact
    // address was kept; the text shows only ptr.
    gl().VertexPointer(3, GL_FLOAT, 0, positions + 3);
    gl().EnableClientState(GL_VERTEX_ARRAY);
    gl().DrawArrays(GL_TRIANGLES, 0, 3);

    EXPECT_EQ(fake.callTexts(),
        (std::vector<std::string> {
            "glVertexPointer(3, GL_FLOAT, 0, ptr)",
            "glEnableClientState(GL_VERTEX_ARRAY)",
            "glDrawArrays(GL_TRIANGLES, 0, 3)",
        }));
    ASSERT_EQ(fake.calls()[0].pointers.size(), 1u);
    EXPECT_EQ(fake.calls()[0].pointers[0], positions + 3);
    EXPECT_EQ(fake.callTexts(GlEntry::DrawArrays), std::vector<std::string> { "glDrawArrays(GL_TRIANGLES, 0, 3)" });
}

TEST(RecordingGlApiTest, AnswersStringsAndValuesFromItsState)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    // Null becomes a marker text because a std::string must not be built from a null pointer.
    auto text = [&](GLenum name) {
        const GLubyte* answer = api.GetString(name);
        return answer ? std::string(reinterpret_cast<const char*>(answer)) : std::string("(null)");
    };
    EXPECT_EQ(text(GL_VERSION), RecordingGlApi::kDefaultVersion);
    fake.setString(GL_RENDERER, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(text(GL_RENDERER), "llvmpipe (LLVM 15.0.6, 256 bits)");
    fake.setString(GL_EXTENSIONS, nullptr);
    EXPECT_EQ(text(GL_EXTENSIONS), "(null)");
    // A known name set to null answers null without an error, unlike the unknown name 0x1234 in
    // the next test.
    EXPECT_EQ(api.GetError(), GLenum(GL_NO_ERROR));

    GLint units = 0;
    api.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    // The unit count still answers after the extension string became null, so glGet values are
    // held apart from the strings.
    EXPECT_EQ(units, RecordingGlApi::kDefaultTextureUnits);
    fake.setValue(GL_MAX_LIGHTS, { 100 });
    GLint lights = 0;
    api.GetIntegerv(GL_MAX_LIGHTS, &lights);
    EXPECT_EQ(lights, 100);
    // 4.5 is exact in binary, so going from double to float loses nothing and plain equality
    // works.
    fake.setValue(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, { 4.5 });
    GLfloat anisotropy = 0;
    api.GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    EXPECT_EQ(anisotropy, 4.5f);
    GLboolean hasStencil = GL_FALSE;
    api.GetBooleanv(GL_STENCIL_BITS, &hasStencil);
    // Boolean queries turn any nonzero value into GL_TRUE, so this needs a default stencil depth
    // above zero.
    EXPECT_EQ(hasStencil, GL_TRUE);
    fake.setValue(GL_VIEWPORT, { 0, 0, 640, 480 });
    GLint viewport[4] = {};
    api.GetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    EXPECT_EQ(api.GetError(), GLenum(GL_NO_ERROR));
}

TEST(RecordingGlApiTest, UnknownNamesRaiseInvalidEnumAndLeaveOutputsAlone)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    fake.removeValue(GL_MAX_TEXTURE_UNITS_ARB); // as a driver without multitexture
    // Starts at a value no driver would report, so an untouched output can be told from one set to
    // 0.
    GLint units = -7;
    api.GetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_EQ(units, -7);
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_ENUM));
    // Reading the flag clears it, so the second read finds nothing.
    EXPECT_EQ(api.GetError(), GLenum(GL_NO_ERROR));

    EXPECT_EQ(api.GetString(0x1234), nullptr);
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_ENUM));
}

TEST(RecordingGlApiTest, ErrorFlagKeepsTheFirstErrorUntilRead)
{
    RecordingGlApi fake;
    fake.raiseError(GL_OUT_OF_MEMORY);
    fake.raiseError(GL_INVALID_VALUE);
    EXPECT_EQ(fake.api().GetError(), GLenum(GL_OUT_OF_MEMORY));
    // The later GL_INVALID_VALUE was dropped, not queued behind the first error.
    EXPECT_EQ(fake.api().GetError(), GLenum(GL_NO_ERROR));
    // Getters are recorded like other calls, so golden lists include them.
    EXPECT_EQ(fake.callTexts(GlEntry::GetError).size(), 2u);
}

TEST(RecordingGlApiTest, TracksTextureNamesAndBindingsPerUnit)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    GLuint names[2] = {};
    api.GenTextures(2, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[1], 2u);
    // An output array prints as ptr, while glDeleteTextures prints the names it is given.
    EXPECT_EQ(fake.calls().back().text(), "glGenTextures(2, ptr)");

    api.BindTexture(GL_TEXTURE_2D, names[0]);
    api.ActiveTextureARB(GL_TEXTURE1_ARB);
    api.BindTexture(GL_TEXTURE_2D, names[1]);
    GLint bound = 0;
    api.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // The binding query answers for the active unit: texture 2 on unit 1 here, texture 1 once unit
    // 0 is selected again.
    EXPECT_EQ(bound, 2);
    api.ActiveTextureARB(GL_TEXTURE0_ARB);
    api.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 1);

    // A unit beyond the driver's count is refused and the selection stays.
    api.ActiveTextureARB(GL_TEXTURE0_ARB + RecordingGlApi::kDefaultTextureUnits);
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(fake.activeTextureUnit(), 0u);

    // Deleting a bound texture unbinds it; its name is not handed out again.
    api.DeleteTextures(1, names);
    // The count of 1 deletes only names[0], which is texture 1 on unit 0. Texture 2 on unit 1 has
    // to survive.
    EXPECT_EQ(fake.boundTexture(0), 0u);
    EXPECT_EQ(fake.boundTexture(1), 2u);
    EXPECT_EQ(api.IsTexture(names[0]), GL_FALSE);
    EXPECT_EQ(api.IsTexture(names[1]), GL_TRUE);
    GLuint next = 0;
    api.GenTextures(1, &next);
    EXPECT_EQ(next, 3u);
}

TEST(RecordingGlApiTest, TracksEnabledStatePerTextureUnit)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    api.Enable(GL_LIGHTING);
    api.ActiveTextureARB(GL_TEXTURE1_ARB);
    api.Enable(GL_TEXTURE_2D);
    // The client selector moves to unit 2 while the server selector stays on unit 1. The
    // coordinate array must therefore land on unit 2 and texturing on unit 1.
    api.ClientActiveTextureARB(GL_TEXTURE2_ARB);
    api.EnableClientState(GL_TEXTURE_COORD_ARRAY);

    EXPECT_EQ(api.IsEnabled(GL_TEXTURE_2D), GL_TRUE);
    EXPECT_EQ(api.IsEnabled(GL_LIGHTING), GL_TRUE);
    EXPECT_TRUE(fake.isEnabled(GL_TEXTURE_2D, 1));
    EXPECT_FALSE(fake.isEnabled(GL_TEXTURE_2D, 0));
    EXPECT_TRUE(fake.isEnabled(GL_TEXTURE_COORD_ARRAY, 2));
    EXPECT_FALSE(fake.isEnabled(GL_TEXTURE_COORD_ARRAY, 1));
    // Lighting is not a per-unit capability, so the unit asked for makes no difference.
    EXPECT_TRUE(fake.isEnabled(GL_LIGHTING, 5));

    api.ActiveTextureARB(GL_TEXTURE0_ARB);
    EXPECT_EQ(api.IsEnabled(GL_TEXTURE_2D), GL_FALSE);
    api.Disable(GL_LIGHTING);
    EXPECT_EQ(api.IsEnabled(GL_LIGHTING), GL_FALSE);
}

TEST(RecordingGlApiTest, HandsOutDisplayListRanges)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
    EXPECT_EQ(api.GenLists(3), 1u);
    // The first call took 1 to 3 and returned the start of that range, so the next free name is 4.
    EXPECT_EQ(api.GenLists(1), 4u);
    EXPECT_EQ(api.IsList(3), GL_TRUE);
    api.DeleteLists(1, 3);
    EXPECT_EQ(api.IsList(3), GL_FALSE);
    EXPECT_EQ(api.IsList(4), GL_TRUE);
    // A negative range hands out nothing: the answer is 0, which is never a list name, and the
    // error flag is set.
    EXPECT_EQ(api.GenLists(-1), 0u);
    EXPECT_EQ(api.GetError(), GLenum(GL_INVALID_VALUE));
}

TEST(RecordingGlApiTest, ExtensionEntriesFollowTheDriverStrings)
{
    RecordingGlApi fake;
    GlApi& api = fake.api();
// The entry list calls this macro once per extension entry, so a newly listed entry is checked
// without editing the test. The unused parameters must stay to match the list's arguments.
#define OV3D_EXPECT_FILLED(name, type, kinds, feature, base) EXPECT_NE(api.name, nullptr) << "gl" #name;
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_EXPECT_FILLED)
#undef OV3D_EXPECT_FILLED
    EXPECT_EQ(api.swapControl, GlxSwapControl::Ext);

    // A 1.1 driver without multitexture: the unit selectors are null, and the
    // one texture unit is all there is.
    fake.setString(GL_VERSION, "1.1");
    // Each setString decides the capabilities again, so the checks wait until both version and
    // extensions are in place.
    fake.setString(GL_EXTENSIONS, "GL_EXT_bgra GL_EXT_blend_minmax");
    EXPECT_FALSE(api.capabilities.has(GlFeature::Multitexture));
    EXPECT_EQ(api.ActiveTextureARB, nullptr);
    EXPECT_EQ(api.ClientActiveTextureARB, nullptr);
    EXPECT_EQ(api.CompressedTexImage2DARB, nullptr);
    EXPECT_NE(api.BlendEquationEXT, nullptr);
    EXPECT_TRUE(api.capabilities.has(GlFeature::Bgra));

    fake.setGlxExtensions("GLX_SGI_swap_control");
    // Fatal because SwapIntervalSGI is called below and would be a null pointer if another variant
    // had been chosen.
    ASSERT_EQ(api.swapControl, GlxSwapControl::Sgi);
    EXPECT_EQ(api.SwapIntervalEXT, nullptr);
    fake.setSwapIntervalResult(-1);
    EXPECT_EQ(api.SwapIntervalSGI(1), -1);
    // The call is recorded even though it answered with a failure.
    EXPECT_EQ(fake.calls().back().text(), "glXSwapIntervalSGI(1)");
}

TEST(RecordingGlApiTest, IsCurrentWhileItLivesAndRestoresThePrevious)
{
    GlApi real;
    // Installs a plain table first, so there is a known address to find again at the end. None of
    // its entries is called.
    setCurrentGlApi(&real);
    {
        RecordingGlApi outer;
        EXPECT_EQ(currentGlApi(), &outer.api());
        {
            // The nested scopes destroy inner before outer. That order matters because each fake
            // puts back the table that was current when it was made.
            RecordingGlApi inner;
            gl().Flush();
            EXPECT_EQ(inner.callTexts(), std::vector<std::string> { "glFlush()" });
            EXPECT_TRUE(outer.calls().empty());
        }
        EXPECT_EQ(currentGlApi(), &outer.api());
        gl().Finish();
        EXPECT_EQ(outer.callTexts(), std::vector<std::string> { "glFinish()" });
    }
    EXPECT_EQ(currentGlApi(), &real);
    // The current table still points at the local real, so it must be cleared before real goes out
    // of scope. Otherwise a later fake would save and restore a dangling pointer.
    setCurrentGlApi(nullptr);
}

} // namespace
