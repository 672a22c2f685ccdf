// The driver set-up after the GL context against the fake GL: which abilities
// the driver's strings give, the entry points an absent extension leaves, and
// how the GFX settings (and the driver database writing them) switch the
// work-arounds.
#include "VisualContextFixture.h"

#include "kit/core/igRegistry.h"

#include <algorithm>
#include <string>
#include <vector>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxDevice.h"

namespace {

// Mesa's GLX on an X server: GLX 1.4 with no pbuffer extension named.
const igOglVisualContext::GlxDriverInfo kMesaGlx { "GLX_EXT_swap_control GLX_MESA_swap_control", 1, 4 };

// Each test owns a registry that the core points to while its contexts are made, so settings
// written by one test cannot reach the next. Driver strings, driver values and settings all have
// to be in place before setUpContext, because setupDriver reads them once and turns them into the
// context's flags.
class DriverSetupTest : public VisualContextFixture {
protected:
    void SetUp() override
    {
        // The base set-up goes first and TearDown undoes the steps in reverse, so the registry is
        // installed and removed while the base fixture is up.
        VisualContextFixture::SetUp();
        freshSettings();
    }

    void TearDown() override
    {
        // The core's pointer is cleared before the reference is dropped, so the base tear-down
        // cannot reach a registry this fixture has given up.
        coreGet()->registry = nullptr;
        settings->release();
        VisualContextFixture::TearDown();
    }

    // Empty GFX settings for the contexts made next.
    void freshSettings()
    {
        // The pointer is null only on the first call, from SetUp. Tests that call this again
        // inside a loop drop the registry of the previous case here.
        if (settings != nullptr)
            settings->release();
        // The fixture keeps the reference that create returns and releases it exactly once, here
        // on the next call or in TearDown. The core is only lent the pointer.
        settings = igRegistry::create();
        coreGet()->registry = settings;
    }

    // A driver with these strings; a null string is one the driver does not
    // give.
    void setDriver(const char* vendor, const char* renderer, const char* version, const char* extensions)
    {
        // All four strings are written on each call, nulls included, so no string of the previous
        // case's driver stays behind in the fake that the cases share.
        gl->setString(GL_VENDOR, vendor);
        gl->setString(GL_RENDERER, renderer);
        gl->setString(GL_VERSION, version);
        gl->setString(GL_EXTENSIONS, extensions);
    }

    // Makes a context and runs the whole driver set-up on it. Tests that must change fields or
    // state between the two steps call makeContext and setupDriver themselves.
    igOglVisualContext* setUpContext(const igOglVisualContext::GlxDriverInfo& glx = kMesaGlx)
    {
        igOglVisualContext* context = makeContext();
        context->setupDriver(glx);
        return context;
    }

    // Reads back what a set-up left in the registry. The result of getBool tells a stored false
    // from an absent key, which the value alone cannot do since both read as false. The check is
    // an EXPECT because gtest's ASSERT macros do not compile in a function that returns a value.
    bool storedBool(const char* key)
    {
        bool value = false;
        EXPECT_TRUE(settings->getBool(igRegistry::GFX, key, &value, false, false)) << key << " not stored";
        return value;
    }

    // Owned by the fixture; null until SetUp has made the first registry.
    igRegistry* settings = nullptr;
};

// The abilities a context found, as words, for tables to compare.
std::string abilitiesOf(const igOglVisualContext& context)
{
    // The order of this table is the order of the words, so an expected string has to list its
    // abilities the same way: "packed abgr bgra", not "bgra packed abgr".
    const std::pair<bool, const char*> flags[] = {
        { context._bMultiTextureSupport, "multitexture" },
        { context._bArbTextureEnvCombineSupport, "combine" },
        { context._bArbTextureEnvDot3Support, "dot3" },
        { context._bVertexArraySupport, "vertexArrays" },
        { context._bPackedTexture, "packed" },
        { context._bTexComponentABGR, "abgr" },
        { context._bTexComponentBGRA, "bgra" },
        { context._bTexCompressionS3TC, "s3tc" },
        { context._bPalettedTextureSupport, "paletted" },
    };
    // The unit count always leads, even without multitexture, so a context with nothing but vertex
    // arrays reads "units=1 vertexArrays".
    std::string words = "units=" + std::to_string(context._iNumTexStages);
    for (const auto& [on, name] : flags) {
        if (on)
            words += std::string(" ") + name;
    }
    return words;
}

// Compares all abilities of a driver as one string, so an ability that turns up unasked fails a
// case just as a missing one does.
TEST_F(DriverSetupTest, DriverStringsDecideTheAbilities)
{
    struct Case {
        const char* what;
        const char* vendor;
        const char* renderer;
        const char* version;
        const char* extensions;
        const char* abilities;
    };
    // An ability comes from a whole extension name or from a GL version that has it in its core.
    // GL 1.2 naming only GL_ARB_multitexture gets packed and bgra from the version and
    // multitexture from the name, but no combine or dot3, which start at 1.3. A null extension
    // string also cancels what the version would give: 2.1 without one keeps only vertex arrays
    // and one unit.
    const Case cases[] = {
        { "every extension; 8 units, of which 6 are tracked", "Fake", "fake", "1.3", RecordingGlApi::kDefaultExtensions,
            "units=6 multitexture combine dot3 vertexArrays packed abgr bgra s3tc paletted" },
        { "GL 1.1: vertex arrays are core", "Fake", "fake", "1.1", "GL_EXT_abgr", "units=1 vertexArrays abgr" },
        { "GL 1.2 makes packed pixels and BGRA core", "Fake", "fake", "1.2", "GL_ARB_multitexture",
            "units=6 multitexture vertexArrays packed bgra" },
        { "GL 1.3 makes multitexture and the environments core", "Fake", "fake", "1.3", "",
            "units=6 multitexture combine dot3 vertexArrays packed bgra" },
        { "the EXT environments count", "Fake", "fake", "1.1", "GL_EXT_texture_env_combine GL_EXT_texture_env_dot3",
            "units=1 combine dot3 vertexArrays" },
        { "a name at the very end of the string is found", "Fake", "fake", "1.1", "GL_EXT_abgr GL_EXT_packed_pixels",
            "units=1 vertexArrays packed abgr" },
        { "only whole names count", "Fake", "fake", "1.1",
            "GL_EXT_packed_pixels2 XGL_EXT_bgra GL_EXT_paletted_texture_ GL_ARB_multitexture_x",
            "units=1 vertexArrays" },
        { "S3TC needs the compressed upload of texture compression", "Fake", "fake", "1.2",
            "GL_EXT_texture_compression_s3tc", "units=1 vertexArrays packed bgra" },
        { "S3TC with texture compression", "Fake", "fake", "1.2",
            "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc", "units=1 vertexArrays packed bgra s3tc" },
        { "no extension string: nothing, one unit", "Fake", "fake", "2.1", nullptr, "units=1 vertexArrays" },
        { "the Windows software renderer before GL 1.1 draws without arrays", "Microsoft Corporation", "GDI Generic",
            "1.0", "GL_EXT_bgra", "units=1 bgra" },
        { "... unless it names the vertex-array extension", "Microsoft Corporation", "GDI Generic", "1.0",
            "GL_EXT_vertex_array", "units=1 vertexArrays" },
        { "a driver before GL 1.1 that is not the software renderer keeps arrays", "Other", "GDI Generic", "1.0", "",
            "units=1 vertexArrays" },
        { "Mesa's software renderer is not the Windows one", "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)",
            "4.5 (Compatibility Profile) Mesa 22.3.6", "GL_ARB_multitexture GL_EXT_bgra",
            "units=6 multitexture combine dot3 vertexArrays packed bgra" },
    };
    for (const Case& c : cases) {
        setDriver(c.vendor, c.renderer, c.version, c.extensions);
        igOglVisualContext* context = setUpContext();
        EXPECT_EQ(abilitiesOf(*context), c.abilities) << c.what;
        // A missing ability is a normal outcome of the set-up, so even the poorest driver here
        // must leave no error behind.
        EXPECT_EQ(context->getLastError(), IG_GFX_ERROR_CODE_OK) << c.what;
    }
}

// The units in use are the driver's count, lowered by maxTexStages when that is positive and
// smaller. With 4 driver units a setting of 2 gives 2 and 8 gives 4, while 0 and -3 set no limit.
// Without multitexture, or when the driver cannot answer the unit query, the count is 1 whatever
// the setting says.
TEST_F(DriverSetupTest, MaxTexStagesOnlyLowersTheDriversUnits)
{
    struct Case {
        const char* extensions;
        int driverUnits; // 0: the driver does not know GL_MAX_TEXTURE_UNITS_ARB
        int maxTexStages;
        int inUse;
    };
    const Case cases[] = {
        { "GL_ARB_multitexture", 4, 2, 2 },
        { "GL_ARB_multitexture", 4, 0, 4 },
        { "GL_ARB_multitexture", 4, 8, 4 },
        { "GL_ARB_multitexture", 4, 4, 4 },
        { "GL_ARB_multitexture", 4, 1, 1 },
        { "GL_ARB_multitexture", 4, -3, 4 },
        { "GL_ARB_multitexture", 0, 2, 1 },
        { "GL_EXT_bgra", 4, 2, 1 },
        { "GL_EXT_bgra", 4, 0, 1 },
    };
    for (const Case& c : cases) {
        setDriver("Fake", "fake", "1.2", c.extensions);
        // The fake goes on answering a value once it is set, so the case with 0 units has to take
        // away the 4 that the cases before it stored.
        if (c.driverUnits > 0)
            gl->setValue(GL_MAX_TEXTURE_UNITS_ARB, { static_cast<double>(c.driverUnits) });
        else
            gl->removeValue(GL_MAX_TEXTURE_UNITS_ARB);
        settings->setInt(igRegistry::GFX, "maxTexStages", c.maxTexStages);
        igOglVisualContext* context = setUpContext();
        EXPECT_EQ(context->_iNumTexStages, c.inUse)
            << c.extensions << ", " << c.driverUnits << " units, maxTexStages " << c.maxTexStages;
        // The requested limit is kept exactly as stored, even when it is -3 or above the driver's
        // count; only the number in use is adjusted.
        EXPECT_EQ(context->_setMaxTexStages, c.maxTexStages);
        // Callers asking for the capability get the number in use, not what the driver reported.
        EXPECT_EQ(context->getCapability(IG_GFX_CAPABILITY_MAX_TEXTURE_STAGES), c.inUse);
    }
}

// An absent extension shows in two ways. The two unit selectors become null, which callers test
// for, while the other entry points stay callable and simply send nothing to OpenGL.
TEST_F(DriverSetupTest, AbsentExtensionsLeaveNullSelectorsAndEntriesThatSendNothing)
{
    const GLfloat coordinates[2] = { 0.5f, 0.25f };
    // Eight bytes serve both uploads below: one 4x4 DXT1 block takes 8 bytes, and so do two RGBA
    // palette entries of 4 bytes each.
    const uint8_t texels[8] = {};
    struct Case {
        const char* extensions;
        bool selectors; // the unit selectors are there
        size_t callsReached; // of the three entries below, those that reach OpenGL
    };
    // Each of the three entries depends on its own extension. The third case names texture
    // compression and paletted textures but not multitexture, so two calls arrive and the
    // coordinate call is swallowed. The cases go from selectors present to selectors absent, so a
    // set-up that left old entries in the fake's table would fail.
    const Case cases[] = {
        { RecordingGlApi::kDefaultExtensions, true, 3 },
        { "GL_ARB_multitexture", true, 1 },
        { "GL_ARB_texture_compression GL_EXT_texture_compression_s3tc GL_EXT_paletted_texture", false, 2 },
        { "GL_EXT_bgra", false, 0 },
    };
    for (const Case& c : cases) {
        // Version 1.1 keeps multitexture out of the core, so the extension string alone decides;
        // with 1.3 the selectors would be there without being named.
        setDriver("Fake", "fake", "1.1", c.extensions);
        igOglVisualContext* context = setUpContext();
        SCOPED_TRACE(c.extensions);
        GlApi& api = gl->api();
        EXPECT_EQ(context->_bMultiTextureSupport, c.selectors);
        // Callers test the selectors for null; the rest are always callable.
        EXPECT_EQ(api.ActiveTextureARB != nullptr, c.selectors);
        EXPECT_EQ(api.ClientActiveTextureARB != nullptr, c.selectors);
        // These are ASSERTs because the entries are called right below, and a null one would crash
        // the whole test program instead of failing this test.
        ASSERT_NE(api.MultiTexCoord2fvARB, nullptr);
        ASSERT_NE(api.CompressedTexImage2DARB, nullptr);
        ASSERT_NE(api.ColorTableEXT, nullptr);
        // Empties the record of the calls the set-up made, so that the count below covers just the
        // three entries.
        takeCalls();
        api.MultiTexCoord2fvARB(GL_TEXTURE1_ARB, coordinates);
        api.CompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, 4, 0, 8, texels);
        api.ColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 2, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        EXPECT_EQ(takeCalls().size(), c.callsReached);

        // Unit operations select the unit only through selectors that are there.
        context->setTextureEnabled(0, true);
        // The count above emptied the record again, so this list holds only what enabling the
        // texture sent. The search text also matches the client-side selector, whose name contains
        // "ActiveTexture".
        std::vector<std::string> calls = takeCalls();
        bool selected = std::any_of(calls.begin(), calls.end(),
            [](const std::string& call) { return call.find("ActiveTexture") != std::string::npos; });
        EXPECT_EQ(selected, c.selectors);
    }
}

// Asks a context that never ran setupDriver, so the answers come from the driver's strings and not
// from ability flags.
TEST_F(DriverSetupTest, HasExtensionAnswersForTheThreeFeaturesOnly)
{
    struct Case {
        const char* version;
        const char* extensions;
        bool vertexArray, multitexture, paletted;
    };
    // Version 1.0 has none of the three in its core, so there only the names count. Version 1.1
    // adds vertex arrays and 1.3 adds multitexture, while paletted textures always need their
    // name. A null extension string turns all three answers to false even at 1.3, vertex arrays
    // included, although the ability flag for arrays survives a null string in the set-up.
    const Case cases[] = {
        { "1.0", "GL_EXT_vertex_array GL_ARB_multitexture GL_EXT_paletted_texture", true, true, true },
        { "1.0", "GL_EXT_Vertex_Array GL_ARB_MULTITEXTURE", false, false, false }, // case-sensitive
        { "1.1", "", true, false, false },
        { "1.3", "", true, true, false },
        { "1.3", nullptr, false, false, false },
    };
    for (const Case& c : cases) {
        setDriver("Fake", "fake", c.version, c.extensions);
        igOglVisualContext* context = makeContext();
        SCOPED_TRACE(std::string(c.version) + " " + (c.extensions != nullptr ? c.extensions : "(none)"));
        EXPECT_EQ(context->hasExtension(igOglVisualContext::kExtensionVertexArray), c.vertexArray);
        EXPECT_EQ(context->hasExtension(igOglVisualContext::kExtensionMultitexture), c.multitexture);
        EXPECT_EQ(context->hasExtension(igOglVisualContext::kExtensionPalettedTexture), c.paletted);
        // Numbers just outside the three known features get a plain no instead of an error.
        EXPECT_FALSE(context->hasExtension(-1));
        EXPECT_FALSE(context->hasExtension(3));
    }
}

// The software renderer is recognised by vendor, renderer and version together. If the vendor is
// null, the version is null or a name differs in case, the renderer counts as hardware.
TEST_F(DriverSetupTest, OnlyTheWindowsGdiRendererIsSoftware)
{
    struct Case {
        const char* vendor;
        const char* renderer;
        const char* version;
        bool flag;
        bool software;
        bool hardware;
    };
    const Case cases[] = {
        { "Microsoft Corporation", "GDI Generic", "1.1.0", false, true, false },
        { "Microsoft Corporation", "GDI Generic", "1.1.0", true, false, false }, // the flag says no
        { "Microsoft Corporation", "GDI Generic", nullptr, false, false, true }, // no version
        { nullptr, "GDI Generic", "1.1.0", false, false, true },
        { "Microsoft Corporation", "Direct3D", "1.1.0", false, false, true },
        { "microsoft", "gdi generic", "1.1.0", false, false, true }, // case-sensitive
        { "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", "4.5 Mesa 22.3.6", false, false, true },
        { "Mesa", "softpipe", "3.3 Mesa 22.3.6", false, false, true },
        { "Mesa", "softpipe", "3.3 Mesa 22.3.6", true, false, false },
    };
    for (const Case& c : cases) {
        setDriver(c.vendor, c.renderer, c.version, "");
        igOglVisualContext* context = makeContext();
        SCOPED_TRACE(std::string(c.vendor != nullptr ? c.vendor : "(none)") + " / " + c.renderer);
        // The two answers are not opposites. When the flag is true both are false, for the Windows
        // renderer as well as for softpipe, so a caller cannot work one out by negating the other.
        EXPECT_EQ(context->isSoftwareRenderer(c.flag), c.software);
        EXPECT_EQ(context->isHardwareAccelerated(c.flag), c.hardware);
    }
}

// GLX 1.3 and later have pbuffers and framebuffer configurations in their core; an older version
// has to name the SGIX extension of each. The two are decided separately, so GLX 1.2 with only
// GLX_SGIX_pbuffer gives pbuffers but no pixel formats. Names count only as a whole, and a null
// string gives neither, even for GLX 1.4.
TEST_F(DriverSetupTest, GlxStringDecidesPbuffersAndPixelFormats)
{
    struct Case {
        igOglVisualContext::GlxDriverInfo glx;
        bool pbuffers;
        bool pixelFormats;
    };
    const Case cases[] = {
        { { "", 1, 3 }, true, true }, { kMesaGlx, true, true }, { { "GLX_SGIX_pbuffer", 1, 2 }, true, false },
        { { "GLX_SGIX_fbconfig", 1, 2 }, false, true }, { { "GLX_SGIX_fbconfig GLX_SGIX_pbuffer", 1, 2 }, true, true },
        { { "GLX_SGIX_pbuffers GLX_SGIX_fbconfig_x", 1, 2 }, false, false },
        { { "GLX_EXT_swap_control", 1, 2 }, false, false }, { { nullptr, 1, 4 }, false, false }, // no string: neither
    };
    for (const Case& c : cases) {
        igOglVisualContext* context = setUpContext(c.glx);
        SCOPED_TRACE(std::string(c.glx.extensions != nullptr ? c.glx.extensions : "(none)") + " GLX "
            + std::to_string(c.glx.major) + "." + std::to_string(c.glx.minor));
        EXPECT_EQ(context->_bPbufferSupport, c.pbuffers);
        EXPECT_EQ(context->_bPixelFormatSupport, c.pixelFormats);
    }
}

// The slot list is as long as the driver's light count, capped at 64, and each slot starts at -1:
// 100 lights give 64 slots, and 0 lights an empty list. Comparing whole vectors checks both the
// length and the start values.
TEST_F(DriverSetupTest, LightSlotsFollowTheDriverUpToSixtyFour)
{
    const std::pair<int, size_t> cases[] = { { 8, 8 }, { 64, 64 }, { 100, 64 }, { 0, 0 } };
    for (const auto& [driverLights, slots] : cases) {
        gl->setValue(GL_MAX_LIGHTS, { static_cast<double>(driverLights) });
        igOglVisualContext* context = setUpContext();
        EXPECT_EQ(context->_lightSlots, std::vector<int>(slots, -1)) << driverLights << " lights";
    }
}

// Asks for an interval of 2 and looks at what the context reports after the set-up. It stays 2
// when the driver accepts it or when there is no GL context to try it on yet; in the other cases
// it falls to 0, so the reported value never promises a wait that is not in force.
TEST_F(DriverSetupTest, SwapIntervalIsZeroWhenItCannotBeSet)
{
    // The context's device: a drawable with swap control through
    // glXSwapIntervalMESA, which the fake answers.
    GlxDevice device;
    // Any drawable id other than 0 passes for a window here, since X uses 0 for none and the fake
    // opens no display.
    device.drawable = 1;
    gl->setGlxExtensions("GLX_MESA_swap_control");

    struct Case {
        const char* what;
        const char* extensions;
        bool contextMade;
        bool withDevice;
        // What the fake returns for the swap call: 0 means accepted and anything else refused, as
        // with glXSwapIntervalMESA itself.
        int driverAnswer;
        int interval;
    };
    const Case cases[] = {
        { "set on the window", "GL_EXT_bgra", true, true, 0, 2 },
        { "refused by the driver", "GL_EXT_bgra", true, true, 1, 0 },
        { "no window to set it on", "GL_EXT_bgra", true, false, 0, 0 },
        { "no GL context yet: kept for it", "GL_EXT_bgra", false, false, 0, 2 },
        { "no extension string", nullptr, true, true, 0, 0 },
    };
    for (const Case& c : cases) {
        gl->setString(GL_EXTENSIONS, c.extensions);
        gl->setSwapIntervalResult(c.driverAnswer);
        igOglVisualContext* context = makeContext();
        igDisplayProperties properties;
        properties.swapInterval = 2;
        // The wish is recorded before setupDriver, which is the step that tries to put it into
        // force.
        context->setDisplayProperties(&properties);
        // No real GL context is made in this test, so the state is set by hand: 0 stands for a
        // made context and 1 for none yet.
        context->_contextState = c.contextMade ? 0 : 1;
        context->setDeviceContext(c.withDevice ? &device : nullptr);
        context->setupDriver(kMesaGlx);
        context->getDisplayProperties(&properties);
        EXPECT_EQ(properties.swapInterval, c.interval) << c.what;
        // The device lives on this test's stack and the context belongs to the fixture, so the
        // pointer is taken back before the device goes out of scope.
        context->setDeviceContext(nullptr);
    }
}

// Moves five states away from their defaults first, so a set-up that reset nothing would fail. It
// also means that state set before setupDriver does not survive it.
TEST_F(DriverSetupTest, DefaultStateIsSetWithTheDriver)
{
    igOglVisualContext* context = makeContext();
    context->setLightingEnabled(true);
    context->setBlendingEnabled(true);
    context->setDepthFunction(IG_GFX_DEPTH_TEST_FUNCTION_ALWAYS);
    context->setTextureEnabled(0, true);
    context->setTextureFunction(0, IG_GFX_TEXTURE_FUNCTION_ADD);
    context->setupDriver(kMesaGlx);
    EXPECT_FALSE(context->getLightingEnabled());
    EXPECT_FALSE(context->getBlendingEnabled());
    EXPECT_EQ(context->getDepthFunction(), IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
    EXPECT_FALSE(context->getTextureEnabled(0));
    EXPECT_EQ(context->getTextureFunction(0), IG_GFX_TEXTURE_FUNCTION_MODULATE);
}

// A stored setting wins; without one, the value the field already has is used. Either way the
// result is written back to the registry.
TEST_F(DriverSetupTest, WorkAroundSettingsSwitchTheFlags)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, bool>> stored; // GFX settings before the set-up
        bool fieldsBefore; // the three work-around fields and prefer16BitTextures
        bool vertexArrays, disableTxAdd, disableTxAddStage1Plus, noVaColor, cantTexSubImage, prefer16Bit;
    };
    // The second case starts with the fields set and nothing stored, so they stay true.
    // cantTexSubImage is still false there because the test gives that flag no earlier value. In
    // the last case stored false values clear fields that were true.
    const Case cases[] = {
        { "nothing stored, fields clear", {}, false, true, false, false, false, false, false },
        { "nothing stored: the fields keep their values", {}, true, true, true, true, true, false, true },
        { "every switch on",
            { { "disableVertexArrays", true }, { "disableTXADD", true }, { "disableTXADD_stage1plus", true },
                { "noVAcolor", true }, { "cantTexSubImage", true }, { "prefer16BitTextures", true } },
            false, false, true, true, true, true, true },
        { "stored values beat the fields",
            { { "disableTXADD", false }, { "disableTXADD_stage1plus", false }, { "noVAcolor", false },
                { "prefer16BitTextures", false } },
            true, true, false, false, false, false, false },
    };
    for (const Case& c : cases) {
        // Needed for each case because the set-up stores what it read. The false values left by
        // the first case would otherwise beat the fields that the second one expects to keep.
        freshSettings();
        for (const auto& [key, value] : c.stored)
            settings->setBool(igRegistry::GFX, key, value);
        // Keeps the built-in driver rules from writing into the settings, so only the stored
        // values and the fields decide.
        settings->setBool(igRegistry::GFX, "ignoreDriverDatabase", true);
        igOglVisualContext* context = makeContext();
        // The fields have to be set between making the context and setupDriver, because the set-up
        // takes them as the fallback for keys that are not stored.
        context->_disable_TX_ADD = context->_dis_TXADD_stage1plus = context->_no_VA_color = c.fieldsBefore;
        context->_prefer16BitTextures = c.fieldsBefore;
        context->setupDriver(kMesaGlx);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(context->_bVertexArraySupport, c.vertexArrays);
        EXPECT_EQ(context->_disable_TX_ADD, c.disableTxAdd);
        EXPECT_EQ(context->_dis_TXADD_stage1plus, c.disableTxAddStage1Plus);
        EXPECT_EQ(context->_no_VA_color, c.noVaColor);
        EXPECT_EQ(context->_bCantTexSubImage, c.cantTexSubImage);
        EXPECT_EQ(context->_prefer16BitTextures, c.prefer16Bit);
        // Whatever was read is stored, so the next run reads the same.
        EXPECT_EQ(storedBool("disableTXADD"), c.disableTxAdd);
        EXPECT_EQ(storedBool("disableTXADD_stage1plus"), c.disableTxAddStage1Plus);
        EXPECT_EQ(storedBool("noVAcolor"), c.noVaColor);
        EXPECT_EQ(storedBool("cantTexSubImage"), c.cantTexSubImage);
        EXPECT_EQ(storedBool("prefer16BitTextures"), c.prefer16Bit);
        // This setting has the opposite sense of the flag: stored true means the context has no
        // vertex arrays.
        EXPECT_EQ(storedBool("disableVertexArrays"), !c.vertexArrays);
    }
}

// The built-in driver rules write work-arounds for the renderer the driver
// names; "ignoreDriverDatabase" keeps them out, and the settings are read
// either way.
TEST_F(DriverSetupTest, DriverDatabaseReachesTheFlagsUnlessIgnored)
{
    struct Case {
        const char* renderer;
        bool ignoreDatabase;
        const char* abilities;
        bool disableTxAdd, noVaColor, cantTexSubImage;
        int maxTexStages;
    };
    // With the database on, "RAGE PRO" loses vertex arrays and the add function, "3Dfx/Voodoo3"
    // loses vertex-array colours and drops to one stage, and "Savage2000" cannot update part of a
    // texture. Voodoo3 still lists multitexture next to units=1, because the limit lowers the
    // count and not the ability. Each renderer appears again with the database ignored, to show
    // that the strings alone change none of this.
    const Case cases[] = {
        { "RAGE PRO", false, "units=3 multitexture", true, false, false, 3 },
        { "RAGE PRO", true, "units=3 multitexture vertexArrays", false, false, false, 3 },
        { "3Dfx/Voodoo3", false, "units=1 multitexture vertexArrays", false, true, false, 1 },
        { "3Dfx/Voodoo3", true, "units=3 multitexture vertexArrays", false, false, false, 3 },
        { "Savage2000", false, "units=3 multitexture vertexArrays", false, false, true, 3 },
        { "Savage2000", true, "units=3 multitexture vertexArrays", false, false, false, 3 },
    };
    for (const Case& c : cases) {
        // The database writes into the registry, so a shared one would carry its work-arounds into
        // the next case, where ignoring the database could no longer keep them out.
        freshSettings();
        settings->setBool(igRegistry::GFX, "ignoreDriverDatabase", c.ignoreDatabase);
        // A value of the user's that the database may overwrite.
        settings->setInt(igRegistry::GFX, "maxTexStages", 3);
        setDriver("Some Vendor", c.renderer, "1.1", "GL_ARB_multitexture");
        // Four driver units lie above the stored limit of 3, so units=3 can only come from the
        // setting and units=1 only from the database.
        gl->setValue(GL_MAX_TEXTURE_UNITS_ARB, { 4 });
        igOglVisualContext* context = setUpContext();
        SCOPED_TRACE(std::string(c.renderer) + (c.ignoreDatabase ? ", database ignored" : ""));
        EXPECT_EQ(abilitiesOf(*context), c.abilities);
        EXPECT_EQ(context->_disable_TX_ADD, c.disableTxAdd);
        EXPECT_EQ(context->_no_VA_color, c.noVaColor);
        EXPECT_EQ(context->_bCantTexSubImage, c.cantTexSubImage);
        int maxTexStages = 0;
        // Reads the registry and not the context, to show that the rule replaced the stored 3
        // itself. The fallback of 0 matches no expected value, so a lost key would fail.
        settings->getInt(igRegistry::GFX, "maxTexStages", &maxTexStages, 0, false);
        EXPECT_EQ(maxTexStages, c.maxTexStages);
    }
}

} // namespace
