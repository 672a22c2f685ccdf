// The centre mark is a textured quad from the icon sheet: without the sheet
// no mark is drawn, rather than an opaque square over the view centre.
#include "../frame/FrameFixture.h"

#include "common/dbase/LabelManager.h"
#include "common/registry/Value.h"
#include "globe/FramePasses.h"
#include "globe/GraphicsStartup.h"
#include "globe/TextureTable.h"

#include <algorithm>
#include <filesystem>

namespace {

class CentreMarkTest : public FrameFixture {
protected:
    // The scene passes' draws with the mark on, the sheet there or not.
    std::vector<std::string> drawsWithSheet(bool sheet)
    {
        world.at(u"view.geolocation")->data.p = &geolocation;
        world.at(u"state.intro")->setBool(false);
        world.at(u"placementCursor")->setBool(true);
        GraphicsOptions options;
        options.iconFolder = world.folder.string() + "/icons";
        options.bitmapFolder = world.folder.string();
        options.resourceFolder = world.folder.string();
        if (sheet)
            writeBytes(world.folder.string() + "/png-142.png", solidPng(64, 64, 255, 255, 255, 255));
        EXPECT_EQ(initGraphics(context, options), kStatusSuccess);
        GlobeScene scene;
        scene.hasRoot = [] { return true; };
        {
            FramePasses passes(scene, nullptr, nullptr, textureTable(), sceneLabelManager(), [] { return 0.0; });
            gl->clearCalls();
            passes.prepareFrame();
            passes.drawScenePasses(context, FramePasses::kAllPasses);
        }
        const std::vector<std::string> draws = drawsOf(gl->calls());
        shutdownGraphics();
        return draws;
    }

    Vec3d geolocation { 0.0, 0.0, 1.0 };
};

TEST_F(CentreMarkTest, WithoutItsIconSheetNoMarkIsDrawn)
{
    for (bool sheet : { true, false }) {
        SCOPED_TRACE(sheet ? "sheet there" : "no sheet");
        const std::vector<std::string> draws = drawsWithSheet(sheet);
        // The background quad, and the mark's quad only with its sheet.
        EXPECT_EQ(std::count(draws.begin(), draws.end(), "GL_TRIANGLE_STRIP 4"), sheet ? 2 : 1)
            << testing::PrintToString(draws);
        std::filesystem::remove(world.folder / "png-142.png");
    }
}

} // namespace
