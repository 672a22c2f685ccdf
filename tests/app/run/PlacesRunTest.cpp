// The places pane as a user meets it, in the program itself on the X display
// of the test run, over a myplaces.ini of the user's: the pane shows My
// Places at start; a click through XTest on a place's check box checks it on
// the screen and a second click unchecks it; the places file comes through
// the ordered end whole. A double click on a place flies the globe there, and
// checking it then puts its placemark at the centre of the globe's frame. A
// place dragged onto a folder's icon is in that folder in myplaces.ini after
// the ordered end, and the next start's pane shows it there. Screenshots are
// written to the test's folder (places-checked.png, places-placemark.png,
// places-dragged.png, places-next-start.png, places-tour.png). The tour its
// button starts asks the pane which places are checked: it visits the
// checked one only and selects it in the pane. A place added through the
// data window's placement button and the add dialog is checked in the pane
// and in the file after the end; the dialog's picture is add-placemark.png.
#include "FrameScreen.h"
#include "XUser.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace programrun;

// The tree's images: unchecked and checked boxes, the closed folder and the
// place (the place strip's cells 1, 2, 3 and 5).
constexpr unsigned long kUncheckedBox = 0x27AE60;
constexpr unsigned long kCheckedBox = 0xD4AC0D;
constexpr unsigned long kClosedFolder = 0xF1C40F;
constexpr unsigned long kPlaceIcon = 0xC0392B;
// One place with the new place's icon (gid 0x307), seen from near enough
// that its placemark is drawn.
constexpr char kMyPlaces[] = "<mwStruct> [myPlaces]\n"
                             "{\n"
                             "  <mwPlace> [Gulf of Guinea]\n"
                             "  {\n"
                             "    <mwDouble> [longitude] 0\n"
                             "    <mwDouble> [latitude] 0\n"
                             "    <mwDouble> [viewLongitude] 0\n"
                             "    <mwDouble> [viewLatitude] 0\n"
                             "    <mwInt> [iconID] 775\n"
                             "    <mwDouble> [altitude] 0.3\n"
                             "  }\n"
                             "}\n";
// A place and, below it, a folder holding another (shown closed at start).
constexpr char kPlaceAndFolder[] = "<mwStruct> [myPlaces]\n"
                                   "{\n"
                                   "  <mwPlace> [Gulf of Guinea]\n"
                                   "  {\n"
                                   "    <mwDouble> [longitude] 0\n"
                                   "    <mwDouble> [latitude] 0\n"
                                   "  }\n"
                                   "  <mwStruct> [Trips]\n"
                                   "  {\n"
                                   "    <mwPlace> [Lisbon]\n"
                                   "    {\n"
                                   "      <mwDouble> [longitude] -9.14\n"
                                   "      <mwDouble> [latitude] 38.72\n"
                                   "    }\n"
                                   "  }\n"
                                   "}\n";

// Two places, the second far from the first.
constexpr char kTwoPlaces[] = "<mwStruct> [myPlaces]\n"
                              "{\n"
                              "  <mwPlace> [Gulf of Guinea]\n"
                              "  {\n"
                              "    <mwDouble> [longitude] 0\n"
                              "    <mwDouble> [latitude] 0\n"
                              "  }\n"
                              "  <mwPlace> [Lisbon]\n"
                              "  {\n"
                              "    <mwDouble> [longitude] -9.14\n"
                              "    <mwDouble> [latitude] 38.72\n"
                              "  }\n"
                              "}\n";

struct Point {
    int x = -1;
    int y = -1;
};

// The centres of the check boxes of a colour in the pane, top to bottom: the
// items of My Places (the read-only lists have no boxes).
std::vector<Point> boxes(FrameScreen& screen, unsigned long colour)
{
    std::vector<Point> found;
    long sumX = 0, sumY = 0, count = 0;
    for (int y = kPaneTop; y < kDataBottom - 22; ++y) {
        long rowCount = 0;
        for (int x = kDataLeft; x < kDataLeft + 80; ++x)
            if (near(screen.pixel(x, y), colour))
                sumX += x, sumY += y, ++count, ++rowCount;
        if (rowCount == 0 && count > 0) {
            found.push_back({ int(sumX / count), int(sumY / count) });
            sumX = sumY = count = 0;
        }
    }
    return found;
}

// The centre of the item icon of a colour in the row of a box, right of it.
Point iconBeside(FrameScreen& screen, Point box, unsigned long colour)
{
    long sumX = 0, count = 0;
    for (int x = box.x + 4; x < box.x + 48; ++x)
        if (near(screen.pixel(x, box.y), colour))
            sumX += x, ++count;
    return count > 0 ? Point { int(sumX / count), box.y } : Point {};
}

// The pixels of a strip of the row right of an icon: its label.
std::vector<unsigned long> labelOf(FrameScreen& screen, Point icon)
{
    std::vector<unsigned long> pixels;
    for (int y = icon.y - 3; y <= icon.y + 3; ++y)
        for (int x = icon.x + 12; x < icon.x + 48; ++x)
            pixels.push_back(screen.pixel(x, y));
    return pixels;
}

// Whether the label beside an icon shows as the selection: the tree's
// highlight (the system's COLOR_HIGHLIGHT, 0x0A246A) behind it.
bool selected(FrameScreen& screen, Point icon)
{
    constexpr unsigned long kSelection = 0x0A246A;
    const std::vector<unsigned long> label = labelOf(screen, icon);
    return std::count_if(label.begin(), label.end(), [](unsigned long p) { return near(p, kSelection); }) > 20;
}

// Pixels that differ by more than 48 in a channel (the rasteriser's rounding
// stays far below) within a square of half side `reach` around (x, y), and
// beyond the band around it (half height `band`, half width 16 x `reach`)
// where the icon's label may stand.
struct Changes {
    size_t near = 0, far = 0;
};
Changes changesAround(const Picture& a, const Picture& b, int x, int y, int reach, int band)
{
    Changes changes;
    for (int row = 0; row < a.height && row < b.height; ++row)
        for (int column = 0; column < a.width && column < b.width; ++column) {
            int worst = 0;
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(a.at(column, row)[c]) - int(b.at(column, row)[c])));
            if (worst <= 48)
                continue;
            const int dx = std::abs(column - x), dy = std::abs(row - y);
            if (dx <= reach && dy <= reach)
                ++changes.near;
            else if (dy > band || dx > 16 * reach)
                ++changes.far;
        }
    return changes;
}

class PlacesRun : public ProgramRun {
protected:
    // Starts the program with the frame's test size and its window found.
    std::unique_ptr<Program> start(FrameScreen& screen, std::vector<std::string> options = {})
    {
        options.insert(
            options.end(), { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
        auto program = std::make_unique<Program>(top, options);
        EXPECT_TRUE(program->waitForFrames(2)) << program->errors();
        EXPECT_TRUE(screen.findFrame()) << program->errors();
        return program;
    }
    // Waits until the pane shows `count` unchecked boxes.
    std::vector<Point> waitForBoxes(FrameScreen& screen, size_t count)
    {
        std::vector<Point> shown;
        waitUntil(top / "frames", [&] {
            shown = boxes(screen, kUncheckedBox);
            return shown.size() >= count;
        });
        return shown;
    }
};

TEST_F(PlacesRun, APlaceOfTheUsersFileIsCheckedAndUncheckedByItsBox)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kMyPlaces;
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    Program program(top, { "-view.sizex", std::to_string(kFrameWidth), "-view.sizey", std::to_string(kFrameHeight) });
    ASSERT_TRUE(program.waitForFrames(2)) << program.errors();
    ASSERT_TRUE(screen.findFrame()) << program.errors();

    const std::vector<Point> shown = waitForBoxes(screen, 2);
    ASSERT_EQ(shown.size(), 2u) << "the pane shows no check box of My Places and its place";
    const Point box = shown.back();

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

TEST_F(PlacesRun, ADoubleClickFliesToAPlaceAndCheckingItPutsItsPlacemarkAtTheCentre)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kMyPlaces;
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    std::unique_ptr<Program> program = start(screen);
    const std::vector<Point> shown = waitForBoxes(screen, 2);
    ASSERT_EQ(shown.size(), 2u) << "My Places and its place";
    const Point box = shown.back();
    const Point icon = iconBeside(screen, box, kPlaceIcon);
    ASSERT_GE(icon.x, 0) << "no place icon beside the box";

    // The start view looks at the Pacific, and the place lies on the far
    // side: first the flight, then the check, each frame taken once the
    // program has stopped drawing.
    screen.click(icon.x + 24, icon.y);
    screen.click(icon.x + 24, icon.y);
    const Picture flown = stillFrame(*program);
    screen.click(box.x, box.y);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(box.x, box.y), kCheckedBox); }))
        << "the box is not checked";
    const Picture marked = stillFrame(*program);
    EXPECT_TRUE(screen.save("places-placemark.png", kFrameWidth, kFrameHeight));
    ASSERT_EQ(flown.width, marked.width);
    ASSERT_EQ(flown.height, marked.height);

    // The view is the window less the control band of 100 rows below it; the
    // icon stands on the centre and its label beside it.
    const Changes changes = changesAround(flown, marked, marked.width / 2, (marked.height - 100) / 2, 12, 40);
    EXPECT_GE(changes.near, 20u) << "no placemark at the centre of " << program->lastFrame();
    EXPECT_LT(changes.far, 40u) << "the frame changed away from the placemark: " << program->lastFrame();
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
}

TEST_F(PlacesRun, APlaceDraggedIntoAFolderIsThereInTheFileAndAtTheNextStart)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kPlaceAndFolder;
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    {
        std::unique_ptr<Program> program = start(screen);
        // My Places, the place and the closed folder.
        const std::vector<Point> shown = waitForBoxes(screen, 3);
        ASSERT_EQ(shown.size(), 3u);
        const Point place = iconBeside(screen, shown[1], kPlaceIcon);
        const Point folder = iconBeside(screen, shown[2], kClosedFolder);
        ASSERT_GE(place.x, 0) << "no place icon in the second row of My Places";
        ASSERT_GE(folder.x, 0) << "no folder icon in the third row of My Places";

        const std::vector<unsigned long> plainLabel = labelOf(screen, folder);
        screen.press(place.x + 24, place.y);
        for (int step = 1; step <= 4; ++step)
            screen.moveTo(
                place.x + 24 + step * (folder.x - place.x - 24) / 4, place.y + step * (folder.y - place.y) / 4);
        // The pointer rests on the folder's icon, stirring by a pixel as a
        // hand does, until the folder is lit as the drop target.
        int stir = 0;
        const bool lit = waitUntil(top / "frames", [&] {
            screen.moveTo(folder.x + stir++ % 2, folder.y);
            return labelOf(screen, folder) != plainLabel;
        });
        EXPECT_TRUE(screen.save("places-dragged.png", kFrameWidth, kFrameHeight));
        screen.release();
        ASSERT_TRUE(lit) << "the folder is not lit as the drop target";
        ASSERT_TRUE(waitUntil(top / "frames", [&] { return boxes(screen, kUncheckedBox).size() == 2; }))
            << "the place still shows beside the folder";
        ASSERT_TRUE(program->running()) << program->errors();
        expectOrderedShutdown(*program);
    }

    // In the file the place is a child of the folder: after the folder's
    // name and its opening brace, before the folder's closing one.
    const std::string file = readText(userFolder() / "myplaces.ini");
    const size_t folder = file.find("[Trips]");
    const size_t place = file.find("[Gulf of Guinea]");
    ASSERT_NE(folder, std::string::npos) << file;
    ASSERT_NE(place, std::string::npos) << file;
    EXPECT_LT(folder, place) << file;
    int depth = 0;
    for (size_t i = folder; i < place; ++i)
        depth += file[i] == '{' ? 1 : file[i] == '}' ? -1 : 0;
    EXPECT_EQ(depth, 1) << file;

    // The next start shows My Places and the folder only; opened, the
    // folder holds both places. It writes frames and logs of its own.
    for (const char* used : { "frames", "log.txt", "err.txt", "stdout.txt" })
        fs::rename(top / used, top / (std::string("first-") + used));
    FrameScreen nextScreen;
    std::unique_ptr<Program> again = start(nextScreen);
    const std::vector<Point> shown = waitForBoxes(nextScreen, 2);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_GE(iconBeside(nextScreen, shown[1], kClosedFolder).x, 0) << "the second row of My Places is not the folder";
    const Point folderIcon = iconBeside(nextScreen, shown[1], kClosedFolder);
    nextScreen.click(folderIcon.x + 24, folderIcon.y);
    nextScreen.click(folderIcon.x + 24, folderIcon.y);
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return boxes(nextScreen, kUncheckedBox).size() == 4; }))
        << boxes(nextScreen, kUncheckedBox).size() << " boxes";
    EXPECT_TRUE(nextScreen.save("places-next-start.png", kFrameWidth, kFrameHeight));
    ASSERT_TRUE(again->running()) << again->errors();
    expectOrderedShutdown(*again);
}

TEST_F(PlacesRun, TheIdleTourVisitsTheCheckedPlaceOnlyAndSelectsItInThePane)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kTwoPlaces;
    FrameScreen screen;
    ASSERT_TRUE(screen.open()) << "this test needs an X server with XTest in $DISPLAY";
    std::unique_ptr<Program> program = start(screen, { "-logTour", "1" });
    const std::vector<Point> shown = waitForBoxes(screen, 3);
    ASSERT_EQ(shown.size(), 3u) << "My Places and its two places";
    const Point gulf = iconBeside(screen, shown[1], kPlaceIcon);
    const Point lisbon = iconBeside(screen, shown[2], kPlaceIcon);
    ASSERT_GE(gulf.x, 0);
    ASSERT_GE(lisbon.x, 0);

    // Lisbon checked, then the Gulf of Guinea selected: the tour must move
    // the selection to the place it visits.
    screen.click(shown[2].x, shown[2].y);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return near(screen.pixel(shown[2].x, shown[2].y), kCheckedBox); }))
        << "Lisbon's box is not checked";
    screen.click(gulf.x + 24, gulf.y);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return selected(screen, gulf) && !selected(screen, lisbon); }))
        << "the Gulf of Guinea is not the selection";

    // The tour button, at the left of the band below the tree.
    screen.click(kDataLeft + 12, kDataBottom - 11);
    ASSERT_TRUE(program->waitForLog("the autopilot arrived at longitude -9.140000 latitude 38.720000"))
        << program->log();
    EXPECT_TRUE(waitUntil(top / "frames", [&] { return selected(screen, lisbon) && !selected(screen, gulf); }))
        << "the tour did not select Lisbon in the pane";
    EXPECT_TRUE(screen.save("places-tour.png", kFrameWidth, kFrameHeight));
    EXPECT_EQ(program->log().find("arrived at longitude 0.000000 latitude 0.000000"), std::string::npos)
        << "the tour visited a place that is not checked";
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
}

TEST_F(PlacesRun, APlaceAddedThroughTheAddDialogIsCheckedAndInTheFileAfterTheEnd)
{
    fs::create_directories(userFolder());
    std::ofstream(userFolder() / "myplaces.ini") << kMyPlaces;
    FrameScreen screen;
    User user;
    ASSERT_TRUE(screen.open() && user.connected()) << "this test needs an X server with XTest in $DISPLAY";
    std::unique_ptr<Program> program = start(screen);
    ASSERT_TRUE(waitUntil(top / "frames", [&] { return !boxes(screen, kUncheckedBox).empty(); }))
        << "the pane shows no check box";
    EXPECT_TRUE(boxes(screen, kCheckedBox).empty()) << "nothing is checked yet";

    // The first action button of the places pane, in the band above it.
    screen.click(kDataLeft + 34, kDataTop + 11);
    const Window placement = user.waitForWindow("New Placemark");
    ASSERT_NE(placement, 0u) << "no placement dialog; " << program->errors();
    ASSERT_TRUE(program->waitForFrames(program->frames() + 2)) << program->errors();
    // Its OK button has the focus: the space bar presses it.
    user.press(XK_space);
    const Window add = user.waitForWindow("Add Placemark");
    ASSERT_NE(add, 0u) << "no add dialog; " << program->errors();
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

    EXPECT_TRUE(waitUntil(top / "frames", [&] { return !boxes(screen, kCheckedBox).empty(); }))
        << "the new place shows no checked box";
    ASSERT_TRUE(program->running()) << program->errors();
    expectOrderedShutdown(*program);
    const std::string saved = readText(userFolder() / "myplaces.ini");
    EXPECT_NE(saved.find("Gulf of Guinea"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[New Placemark]"), std::string::npos) << saved;
}

} // namespace
