// The loader against the system's GL with a real context: an off-screen
// pbuffer on the X display, so no window appears.
#include "platform/gl/GlLoader.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) break its headers.
#include "platform/glx/GlxDisplay.h"

namespace {

class GlContextFixture : public testing::Test {
protected:
    void SetUp() override
    {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X display (gl tests run under xvfb-run)";
        const int attributes[] = { GLX_DRAWABLE_TYPE, GLX_PBUFFER_BIT, GLX_RENDER_TYPE, GLX_RGBA_BIT, GLX_RED_SIZE, 8,
            GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE, 8, None };
        int count = 0;
        GLXFBConfig* configs = glXChooseFBConfig(display_, DefaultScreen(display_), attributes, &count);
        ASSERT_TRUE(configs != nullptr && count > 0) << "the display offers no pbuffer configuration";
        const int size[] = { GLX_PBUFFER_WIDTH, 16, GLX_PBUFFER_HEIGHT, 16, None };
        pbuffer_ = glXCreatePbuffer(display_, configs[0], size);
        context_ = glXCreateNewContext(display_, configs[0], GLX_RGBA_TYPE, nullptr, True);
        XFree(configs);
        ASSERT_TRUE(pbuffer_ && context_);
        ASSERT_TRUE(glXMakeContextCurrent(display_, pbuffer_, pbuffer_, context_));
    }

    void TearDown() override
    {
        if (!display_)
            return;
        glXMakeContextCurrent(display_, None, None, nullptr);
        if (context_)
            glXDestroyContext(display_, context_);
        if (pbuffer_)
            glXDestroyPbuffer(display_, pbuffer_);
        closeGlxDisplay(display_);
    }

    Display* display_ = nullptr;
    GLXPbuffer pbuffer_ = 0;
    GLXContext context_ = nullptr;
};

TEST_F(GlContextFixture, FillsExtensionEntriesThatWorkThroughTheTable)
{
    GlLoader loader;
    ASSERT_EQ(loader.open(), kStatusSuccess);
    GlApi api;
    ASSERT_EQ(loader.loadCore(api), kStatusSuccess);
    ASSERT_EQ(loader.loadExtensions(api), kStatusSuccess);

    const GlCapabilities& caps = api.capabilities;
    EXPECT_GE(caps.version(), (GlVersion { 1, 3 })) << api.GetString(GL_VERSION);
#define OV3D_EXPECT_FEATURE_FILLED(name, type, kinds, feature, base)                                                   \
    EXPECT_EQ(api.name != nullptr, caps.has(GlFeature::feature)) << "gl" #name;
    OV3D_GL_EXTENSION_ENTRY_POINTS(OV3D_EXPECT_FEATURE_FILLED)
#undef OV3D_EXPECT_FEATURE_FILLED

    // The entries are the driver's own: a unit selected through the table is
    // the unit the driver reports.
    ASSERT_TRUE(caps.has(GlFeature::Multitexture));
    api.ActiveTextureARB(GL_TEXTURE1_ARB);
    GLint active = 0;
    api.GetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
    EXPECT_EQ(active, GL_TEXTURE1_ARB);
    EXPECT_EQ(api.GetError(), GLenum(GL_NO_ERROR));

    // Xvfb's GLX does not offer swap control although the client library
    // resolves every swap-interval name: only the string may decide.
    const char* glx = glXQueryExtensionsString(display_, DefaultScreen(display_));
    GlCapabilities glxWords = GlCapabilities::fromStrings(nullptr, glx);
    bool announced = glxWords.hasExtension("GLX_EXT_swap_control") || glxWords.hasExtension("GLX_MESA_swap_control")
        || glxWords.hasExtension("GLX_SGI_swap_control");
    loader.loadSwapControl(api, glx);
    EXPECT_EQ(api.swapControl != GlxSwapControl::Absent, announced) << glx;
    if (!announced) {
        EXPECT_NE(loader.procAddress("glXSwapIntervalMESA"), nullptr);
        EXPECT_EQ(api.SwapIntervalEXT, nullptr);
        EXPECT_EQ(api.SwapIntervalMESA, nullptr);
        EXPECT_EQ(api.SwapIntervalSGI, nullptr);
    }
}

} // namespace
