// Anisotropic filtering goes only to the clip texture's whole texture, the
// one with mipmaps. A clip level has a single level and is often drawn
// minified; filtered anisotropically it is sampled texel by texel across
// the whole footprint, which held a software rasteriser for seconds a frame
// after every turn of the view.
#include "globe/ClipTexture.h"
#include "globe/GlDriverReport.h"

#include "../GlobeGlFixture.h"
#include "../ImageryFakes.h"

namespace {

class AnisotropyTest : public GlobeGlFixture {
protected:
    void TearDown() override
    {
        resetGlDriverInfo();
        GlobeGlFixture::TearDown();
    }
};

TEST_F(AnisotropyTest, OnlyTheMipmappedWholeTextureFiltersAnisotropically)
{
    gl->setString(GL_VERSION, "4.5 (Compatibility Profile) Mesa 22.3.6");
    gl->setString(GL_EXTENSIONS, "GL_ARB_multitexture GL_EXT_texture_filter_anisotropic");
    gl->setValue(0x84FF, { 16.0 }); // GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
    reportGlDriver(gl->api(), 1.0f);
    ASSERT_TRUE(hasGlFeature(kGlFeatureAnisotropic, 1.0f));

    ClipTextureSettings settings;
    settings.numLevels = 12; // levels of 2048, 1024 and 512 texels, then the whole level of 256
    settings.anisotropyFraction = 1.0f;
    FakeTileStore store(256, 3);
    gl->clearCalls();
    auto texture = ClipTexture::build(settings, context, store, [] { return 0.0; });
    ASSERT_EQ(texture->clipLevelCount(), 3u);
    // GL_TEXTURE_MAX_ANISOTROPY_EXT is the one float parameter the clip map sets.
    EXPECT_EQ(recorded(GlEntry::TexParameterf).size(), 1u) << testing::PrintToString(callsOf(GlEntry::TexParameterf));
}

} // namespace
