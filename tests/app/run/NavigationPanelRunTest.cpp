// The navigation panel as a user meets it in presentation mode: the globe
// fills the kit's own window, the key C brings up the panel, and its
// buttons held down through XTest pan and turn the view until let go. A
// picture of the panel is written to the test's folder (navigation-panel.png).
#include "XUser.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace programrun;

// The panel's template: 170 x 150 dialog units, the window's client area
// (no window manager draws a frame). The bottom rows hold no control.
constexpr int kPanelUnitsWide = 170, kPanelUnitsHigh = 150;
// Buttons of the template, by the centre of their rectangles in its units.
struct HeldButton {
    const char* name;
    int centreX, centreY;
};
constexpr HeldButton kHeldButtons[] = {
    { "Right", 73 + 15, 24 + 7 }, // at (73, 24), 30 x 14
    { "Turn +", 7 + 22, 58 + 7 }, // at (7, 58), 45 x 14
};

class NavigationPanelRun : public ProgramRun { };

bool savePng(const fs::path& path, const std::vector<uint8_t>& rgb, int width, int height)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(width);
    png.height = png_uint_32(height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

// How many pixels of two frames the program wrote differ by more than a
// little; every pixel when they cannot be compared. The globe is small in
// the view (a disc of some 100 pixels across), so counts, not shares.
size_t changedPixels(const fs::path& a, const fs::path& b)
{
    Picture first, second;
    if (!readPpm(a, first) || !readPpm(b, second) || first.width != second.width || first.height != second.height)
        return ~size_t(0);
    size_t changed = 0;
    for (size_t i = 0; i + 2 < first.rgb.size(); i += 3) {
        int distance = 0;
        for (size_t c = 0; c < 3; ++c)
            distance += std::abs(int(first.rgb[i + c]) - int(second.rgb[i + c]));
        changed += distance > 24;
    }
    return changed;
}

// Pixels of the frame that show the ocean's imagery (blue well above red).
size_t oceanPixels(const fs::path& frame)
{
    Picture picture;
    size_t ocean = 0;
    if (readPpm(frame, picture))
        for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3)
            ocean += picture.rgb[i + 2] > 60 && picture.rgb[i + 2] > picture.rgb[i] + 20;
    return ocean;
}

// Pixels that tell a moving view from a still one: a turn of the small
// globe changes thousands, a redraw of the same view none.
constexpr size_t kMoved = 300, kStill = 20;

// The newest frame the program has finished writing: the one before the
// newest, which may still be in the making (frames are numbered on).
fs::path finishedFrame(const fs::path& folder)
{
    std::vector<fs::path> frames;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".ppm")
            frames.push_back(entry.path());
    std::sort(frames.begin(), frames.end());
    return frames.size() >= 2 ? frames[frames.size() - 2] : fs::path();
}

// A copy of it, kept while the program writes on.
fs::path keepFinishedFrame(const fs::path& folder, const fs::path& copy)
{
    fs::copy_file(finishedFrame(folder), copy, fs::copy_options::overwrite_existing);
    return copy;
}

TEST_F(NavigationPanelRun, KeyCShowsThePanelAndItsHeldButtonsMoveTheViewUntilReleased)
{
    User user;
    ASSERT_TRUE(user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top,
        { "-export.options.presentationMode", "1", "-export.options.screenResX", "640", "-export.options.screenResY",
            "480" });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    // The globe's imagery has arrived: the Pacific faces the eye at start.
    auto showsImagery = [&] { return oceanPixels(finishedFrame(top / "frames")) > 1000; };
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return showsImagery() || !program.running(); }) && showsImagery())
        << program.errors();

    // C over the kit window brings up the panel.
    user.movePointer(320, 240);
    user.press(XK_c);
    const Window panel = user.waitForWindow("Navigation");
    ASSERT_NE(panel, 0u) << program.errors();
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    // The band below the last controls shows the panel's own face once painted.
    auto painted = [&] {
        rgb = user.capture(panel, width, height);
        if (width <= 0 || height <= 0 || rgb.empty())
            return false;
        const uint8_t* face = &rgb[(size_t(height - 3) * size_t(width) + size_t(width / 2)) * 3];
        return face[0] > 150 && face[1] > 150 && face[2] > 150;
    };
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return painted() || !program.running(); }) && painted())
        << program.errors();
    EXPECT_TRUE(savePng(top / "navigation-panel.png", rgb, width, height));

    // Each button held moves the view for as long as it is held; let go,
    // the view stands where it is.
    for (const HeldButton& button : kHeldButtons) {
        SCOPED_TRACE(button.name);
        // Imagery still arriving may change the view for a while: the view
        // counts as still once five frames go by unchanged.
        fs::path still;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartMilliseconds);
        do {
            ASSERT_TRUE(program.waitForFrames(program.frames() + 3));
            still = keepFinishedFrame(top / "frames", top / "still.ppm");
            ASSERT_TRUE(program.waitForFrames(program.frames() + 5));
        } while (changedPixels(still, finishedFrame(top / "frames")) >= kStill
            && std::chrono::steady_clock::now() < deadline);
        ASSERT_LT(changedPixels(still, finishedFrame(top / "frames")), kStill);

        Window child;
        int screenX = 0, screenY = 0;
        XTranslateCoordinates(user.display(), panel, DefaultRootWindow(user.display()),
            button.centreX * width / kPanelUnitsWide, button.centreY * height / kPanelUnitsHigh, &screenX, &screenY,
            &child);
        user.movePointer(screenX, screenY);
        XTestFakeButtonEvent(user.display(), 1, True, CurrentTime);
        XSync(user.display(), False);
        ASSERT_TRUE(program.waitForFrames(program.frames() + 30));
        const fs::path moving = keepFinishedFrame(top / "frames", top / "moving.ppm");
        EXPECT_GT(changedPixels(still, moving), kMoved) << "the held button did not move the view";
        ASSERT_TRUE(program.waitForFrames(program.frames() + 10));
        EXPECT_GT(changedPixels(moving, finishedFrame(top / "frames")), kMoved)
            << "the view stopped while the button was held";

        XTestFakeButtonEvent(user.display(), 1, False, CurrentTime);
        XSync(user.display(), False);
        ASSERT_TRUE(program.waitForFrames(program.frames() + 20));
        const fs::path released = keepFinishedFrame(top / "frames", top / "released.ppm");
        ASSERT_TRUE(program.waitForFrames(program.frames() + 10));
        EXPECT_LT(changedPixels(released, finishedFrame(top / "frames")), kStill)
            << "the view kept moving after the release";
        EXPECT_GT(changedPixels(still, released), kMoved);
    }
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
