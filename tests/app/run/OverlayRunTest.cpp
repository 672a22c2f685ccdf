// An image overlay as a user meets it: the program runs on the bundled globe,
// a second start hands it a descriptor of a plain red picture covering the
// whole globe, and the first drapes the picture over the globe: the disc
// turns red at its centre while the sky around it stays dark. The last frame
// is kept as overlay-run.png in the test's folder.
#include "ProgramHarness.h"
#include "common/dbase/overlays/TestPictures.h"

#include <gtest/gtest.h>

#include <png.h>

namespace {

using namespace programrun;

bool writePng(const fs::path& path, const Picture& picture)
{
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(picture.width);
    image.height = static_cast<png_uint_32>(picture.height);
    image.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgb.data(), 0, nullptr) != 0;
}

bool isRed(const uint8_t* pixel)
{
    return pixel[0] > 180 && pixel[1] < 70 && pixel[2] < 70;
}

TEST_F(ProgramRun, AHandedOverlayDescriptorDrapesItsPictureOverTheGlobe)
{
    Program first(top, {});
    expectGlobe(first);

    const fs::path pictures = top / "pictures";
    fs::create_directories(pictures);
    testpictures::writeFile(
        pictures / "red.jpg", testpictures::jpegBytes(512, 256, testpictures::plain({ 255, 0, 0, 255 })));
    const fs::path descriptor = pictures / "red.mwa";
    testpictures::writeFile(descriptor,
        "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n<North> 90.0000000000 </North>\r\n"
        "<South> -90.0000000000 </South>\r\n<East> 180.0000000000 </East>\r\n<West> -180.0000000000 </West>\r\n"
        "<Transparency> 1.000 </Transparency>\r\n<URL> NONE </URL>\r\n</Overlay>\r\n</OverlaySet>\r\n</Quorvex>\r\n");

    const fs::path secondTop = top / "second";
    fs::create_directories(secondTop);
    for (const char* shared : { "config", "cache", "run" })
        fs::create_directory_symlink(top / shared, secondTop / shared);
    Program second(secondTop, { descriptor.string() });
    EXPECT_EQ(second.wait(), 0) << second.errors();
    ASSERT_TRUE(first.waitForLog("handOffArguments: overlaid \"" + descriptor.string() + "\"")) << first.log();

    // The view is the window less the control band of 100 rows below it.
    Picture picture;
    auto showsOverlay = [&] {
        if (!readPpm(first.lastFrame(), picture) || picture.width <= 100 || picture.height <= 200)
            return false;
        return isRed(picture.at(picture.width / 2, (picture.height - 100) / 2));
    };
    const bool shown = waitUntil(top / "frames", [&] { return showsOverlay() || !first.running(); }) && showsOverlay();
    writePng("overlay-run.png", picture);
    ASSERT_TRUE(shown) << first.lastFrame() << "\n" << first.errors();
    const int viewHeight = picture.height - 100;
    int red = 0;
    for (int y = viewHeight / 2 - 10; y <= viewHeight / 2 + 10; ++y)
        for (int x = picture.width / 2 - 10; x <= picture.width / 2 + 10; ++x)
            red += isRed(picture.at(x, y));
    EXPECT_GE(red, 21 * 21 * 9 / 10) << "the disc's centre is red";
    for (auto [cx, cy] : { std::pair { 12, 12 }, std::pair { picture.width - 13, 12 },
             std::pair { 12, viewHeight - 13 }, std::pair { picture.width - 13, viewHeight - 13 } }) {
        int dark = 0;
        for (int y = cy - 4; y <= cy + 4; ++y)
            for (int x = cx - 4; x <= cx + 4; ++x) {
                const uint8_t* p = picture.at(x, y);
                dark += p[0] < 40 && p[1] < 40 && p[2] < 40;
            }
        EXPECT_GE(dark, 70) << "corner " << cx << "," << cy;
    }
    expectOrderedShutdown(first);
}

} // namespace
