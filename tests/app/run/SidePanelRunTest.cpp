// The side panel as a user meets it, in the program itself on the X display
// of the test run: the main frame shows data window 0 beside the globe with a
// close button in its corner; a click on that button through XTest folds the
// panel away and the globe's window widens into its room. Screenshots of the
// frame before and after the click are written to the test's folder
// (side-panel-before.png, side-panel-after.png).
#include "FrameScreen.h"

namespace {

using namespace programrun;

// In a frame of the start-up size the globe reaches from x 38 up to 2
// pixels before the data windows; their close button is the 14 x 14
// top-right corner. Without the panel the globe reaches 40 pixels from the
// right edge.
constexpr int kGlobeWithPanel = kFrameWidth - 38 - 274;
constexpr int kGlobeAlone = kFrameWidth - 38 - 40;
constexpr int kCloseX = kDataRight - 7, kCloseY = kDataTop + 7;
// A point of data window 0 below its action buttons: the window's own
// background where no pane covers it: the panes' colour, COLORREF 0x66CCCB
// (blue 0x66, green 0xCC, red 0xCB), as the screen's 0xRRGGBB pixel.
constexpr int kPanelProbeX = (kDataLeft + kDataRight) / 2, kPanelProbeY = (kDataTop + kDataBottom) / 2;
constexpr unsigned long kPanelColour = 0xCBCC66;
constexpr unsigned long kFrameColour = 0x333333;
// The middle of the first page tab: 60 x 37 at 212 from the right edge, y 53.
constexpr int kFirstTabX = kFrameWidth - 212 - 30, kFirstTabY = 53 + 18;

class SidePanelRun : public ProgramRun { };

// The width of the newest frame the program wrote of its globe window, 0 for none.
int lastFrameWidth(const Program& program)
{
    Picture picture;
    const fs::path last = program.lastFrame();
    return !last.empty() && readPpm(last, picture) ? picture.width : 0;
}

TEST_F(SidePanelRun, TheCloseButtonOfTheDataWindowFoldsThePanelAwayAndTheGlobeWidens)
{
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    EXPECT_EQ(lastFrameWidth(program), kGlobeWithPanel);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(kPanelProbeX, kPanelProbeY), kPanelColour); }))
        << "data window 0 does not show: " << std::hex << screen.pixel(kPanelProbeX, kPanelProbeY);
    EXPECT_TRUE(screen.save("side-panel-before.png", kFrameWidth, kFrameHeight));
    // Its first page tab (checked) and its close button are drawn.
    EXPECT_FALSE(near(screen.pixel(kFirstTabX, kFirstTabY), kFrameColour)) << "no first page tab";
    EXPECT_FALSE(near(screen.pixel(kCloseX, kCloseY), kPanelColour)) << "no close button";

    screen.click(kCloseX, kCloseY);
    const bool widened = waitUntil(top / "frames", [&] { return lastFrameWidth(program) == kGlobeAlone; });
    EXPECT_TRUE(screen.save("side-panel-after.png", kFrameWidth, kFrameHeight));
    ASSERT_TRUE(widened) << "the globe's frames are " << lastFrameWidth(program) << " wide after the click";
    EXPECT_FALSE(near(screen.pixel(kPanelProbeX, kPanelProbeY), kPanelColour)) << "the panel still shows";
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
}

} // namespace
