// The places pane as a user meets it, in the program itself on the X display
// of the test run, over a myplaces.ini of the user's: the pane shows My
// Places at start; a click through XTest on a place's check box checks it on
// the screen and a second click unchecks it; the places file comes through
// the ordered end whole. A screenshot of the checked state is written to the
// test's folder (places-checked.png). A place added through the data
// window's placement button and the add dialog is checked in the pane and in
// the file after the end; the dialog's picture is add-placemark.png.
#include "FrameScreen.h"
#include "XUser.h"

#include <fstream>
#include <set>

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

class PlacesRun : public ProgramRun {
protected:
    void writeMyPlaces()
    {
        fs::create_directories(userFolder());
        std::ofstream(userFolder() / "myplaces.ini") << kMyPlaces;
    }
};

TEST_F(PlacesRun, APlaceOfTheUsersFileIsCheckedAndUncheckedByItsBox)
{
    writeMyPlaces();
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

TEST_F(PlacesRun, APlaceAddedThroughTheAddDialogIsCheckedAndInTheFileAfterTheEnd)
{
    writeMyPlaces();
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return lowestBox(screen, kUncheckedBox).x >= 0; }))
        << "the pane shows no check box";
    EXPECT_LT(lowestBox(screen, kCheckedBox).x, 0) << "nothing is checked yet";

    // The first action button of the places pane, in the band above it.
    screen.click(kDataLeft + 34, kDataTop + 11);
    const Window placement = user.waitForWindow("New Placemark");
    ASSERT_NE(placement, 0u) << "no placement dialog; " << program.errors();
    ASSERT_TRUE(program.waitForFrames(program.frames() + 2)) << program.errors();
    // Its OK button has the focus: the space bar presses it.
    user.press(XK_space);
    const Window add = user.waitForWindow("Add Placemark");
    ASSERT_NE(add, 0u) << "no add dialog; " << program.errors();
    // The dialog is drawn once its name field shows the proposed name.
    int width = 0, height = 0;
    EXPECT_TRUE(waitUntil(top, [&] {
        const std::vector<uint8_t> rgb = user.capture(add, width, height);
        std::set<uint32_t> colours;
        for (size_t i = 0; i + 2 < rgb.size() && colours.size() < 8; i += 3)
            colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
        return colours.size() >= 8;
    }));
    EXPECT_TRUE(screen.save(top / "add-placemark.png", kFrameWidth, kFrameHeight));
    user.press(XK_Return);

    EXPECT_TRUE(waitUntil(top / "frames", [&] { return lowestBox(screen, kCheckedBox).x >= 0; }))
        << "the new place shows no checked box";
    ASSERT_TRUE(program.running()) << program.errors();
    expectOrderedShutdown(program);
    const std::string saved = readText(userFolder() / "myplaces.ini");
    EXPECT_NE(saved.find("Gulf of Guinea"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[New Placemark]"), std::string::npos) << saved;
}

} // namespace
