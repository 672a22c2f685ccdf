// The places pane as a user meets it, in the program itself on the X display
// of the test run, over a myplaces.ini of the user's: the pane shows My
// Places at start; a click through XTest on a place's check box checks it on
// the screen and a second click unchecks it; the places file comes through
// the ordered end whole. A screenshot of the checked state is written to the
// test's folder (places-checked.png).
#include "FrameScreen.h"

#include <fstream>

namespace {

using namespace programrun;

// The tree's state images: unchecked and checked boxes (the place strip's
// cells 1 and 2).
constexpr unsigned long kUncheckedBox = 0x27AE60;
constexpr unsigned long kCheckedBox = 0xD4AC0D;
constexpr char kMyPlaces[] = "<mwStruct> [myPlaces]\n"
                             "{\n"
                             "  <mwPlace> [Gulf of Guinea]\n"
                             "  {\n"
                             "    <mwDouble> [longitude] 0\n"
                             "    <mwDouble> [latitude] 0\n"
                             "    <mwDouble> [viewLongitude] 0\n"
                             "    <mwDouble> [viewLatitude] 0\n"
                             "  }\n"
                             "}\n";

struct Point {
    int x = -1;
    int y = -1;
};

// The centre of the lowest check box of a colour in the pane: the last item of My Places.
Point lowestBox(FrameScreen& screen, unsigned long colour)
{
    int bottom = -1;
    for (int y = kPaneTop; y < kDataBottom - 22; ++y)
        for (int x = kDataLeft; x < kDataLeft + 80; ++x)
            if (near(screen.pixel(x, y), colour))
                bottom = y;
    if (bottom < 0)
        return {};
    long sumX = 0, sumY = 0, count = 0;
    for (int y = bottom - 14; y <= bottom; ++y)
        for (int x = kDataLeft; x < kDataLeft + 80; ++x)
            if (near(screen.pixel(x, y), colour))
                sumX += x, sumY += y, ++count;
    return { int(sumX / count), int(sumY / count) };
}

class PlacesRun : public ProgramRun { };

TEST_F(PlacesRun, APlaceOfTheUsersFileIsCheckedAndUncheckedByItsBox)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kMyPlaces;
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();

    Point box;
    ASSERT_TRUE(waitUntil(top / "frames", [&] {
        box = lowestBox(screen, kUncheckedBox);
        return box.x >= 0;
    })) << "the pane shows no check box";

    screen.click(box.x, box.y);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(box.x, box.y), kCheckedBox); }))
        << "the box is not checked: " << std::hex << screen.pixel(box.x, box.y);
    EXPECT_TRUE(screen.save("places-checked.png", kFrameWidth, kFrameHeight));

    // Three pixels aside, still inside the box but beyond the double-click
    // distance: however soon it comes, the second click is no double click.
    ASSERT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    screen.click(box.x + 3, box.y);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(box.x, box.y), kUncheckedBox); }))
        << "the box stays checked: " << std::hex << screen.pixel(box.x, box.y);

    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
    EXPECT_NE(readText(userFolder() / "myplaces.ini").find("Gulf of Guinea"), std::string::npos);
}

} // namespace
