// The place files (repair, atomic saves that keep the old file when the
// write fails), the hand-off of files between two starts, and view files.
#include "AppFixture.h"

#include "app/HandOff.h"
#include "app/PlacesFiles.h"
#include "common/base/Log.h"

#include <fstream>

namespace {

// Exercises the saved place lists and the passing of file paths from one start to the next through
// a stored per-user value. The places fixture builds the application's tree and fills lists from
// text; the hand-off fixture adds files on disk and a raw look at the stored value. pushMWAFile
// stores the paths, and a later handOffArguments takes them, empties the value and opens the first
// path, either as a view or through the overlay loader. Each test therefore pushes before it hands
// off, and checks the outcome in the autopilot values.
class PlacesTest : public AppTest {
protected:
    PlacesTest() { build(); }

    mwValue* places(const char16_t* list, const char* text)
    {
        mwValue* tree = value(list);
        tree->readText(text, mwReadPolicy::trustedFile());
        return tree;
    }
};

TEST_F(PlacesTest, OnlyPlacesWhoseViewWasNeverSetAreRepaired)
{
    // A viewLatitude of 360 marks a view that was never set. Only b has it, so b's view takes its
    // own position, 48.5 and 16.25, while c with 359.999 is left alone. The places sit inside a
    // folder, so the repair has to descend into it.
    mwValue* tree = places(u"export.places.myPlaces",
        "<mwStruct> [folder] {"
        " <mwPlace> [a] { [longitude] 1 [latitude] 2 [viewLongitude] 3 [viewLatitude] 4 }"
        " <mwPlace> [b] { [longitude] 16.25 [latitude] 48.5 [viewLatitude] 360 }"
        " <mwPlace> [c] { [longitude] 5 [latitude] 6 [viewLatitude] 359.999 } }");
    EXPECT_TRUE(fixPlaceViewPositions(tree));
    EXPECT_DOUBLE_EQ(number(u"export.places.myPlaces.folder.b.viewLatitude"), 48.5);
    EXPECT_DOUBLE_EQ(number(u"export.places.myPlaces.folder.b.viewLongitude"), 16.25);
    EXPECT_DOUBLE_EQ(number(u"export.places.myPlaces.folder.a.viewLatitude"), 4);
    EXPECT_DOUBLE_EQ(number(u"export.places.myPlaces.folder.c.viewLatitude"), 359.999);
    // The result tells whether anything was changed; b no longer holds 360, so a second run finds
    // no work.
    EXPECT_FALSE(fixPlaceViewPositions(tree)); // nothing left to repair
    EXPECT_FALSE(fixPlaceViewPositions(value(u"export.places.myPlaces.folder.a.latitude"))); // not a struct
    // A struct that is not a place, with the fields of one, is a folder.
    mwValue* plain = places(u"export.places.newWorldPlaces", "<mwStruct> [p] { <mwDouble> [viewLatitude] 360 }");
    EXPECT_FALSE(fixPlaceViewPositions(plain));
}

TEST_F(PlacesTest, AFailedSaveKeepsThePreviousFileAndIsLogged)
{
    const std::filesystem::path file = user / "recentplaces.ini";
    write(file, "old places\n");
    const std::filesystem::path errors = top / "errors.txt";
    // Sends errors to a file, because the log is where this test looks for the failure.
    openLogChannels(fromUtf8(errors.string()).c_str(), true, nullptr, false);
    places(u"export.places.recentPlaces", "<mwPlace> [x] { [latitude] 1 }");
    // The writer's temporary file cannot be made: a folder stands in its place.
    std::filesystem::create_directory(user / "recentplaces.ini.tmp");
    // The result is 1 for the failed save as well as for the good one below, so failure shows only
    // in the untouched file and the log.
    EXPECT_EQ(saveRecentPlaces(), 1);
    EXPECT_EQ(read(file), "old places\n");
    std::filesystem::remove(user / "recentplaces.ini.tmp");
    EXPECT_EQ(saveRecentPlaces(), 1);
    EXPECT_NE(read(file).find("[x]"), std::string::npos);
    // Closed before reading, so that the log file has its final content.
    closeLogChannels();
    EXPECT_NE(read(errors).find("could not save the recent places"), std::string::npos);
}

TEST_F(PlacesTest, StartUpRepairsAndSavesOnlyTheListsThatChanged)
{
    // Only home carries the 360 mark. Its list is repaired and written, while the recent places
    // need no repair and so get no file.
    places(u"export.places.myPlaces", "<mwPlace> [home] { [longitude] 7 [latitude] 8 [viewLatitude] 360 }");
    places(u"export.places.recentPlaces", "<mwPlace> [seen] { [longitude] 1 [latitude] 2 [viewLatitude] 2 }");
    repairPlaceFiles(arena->root);
    EXPECT_NE(read(user / "myplaces.ini").find("[home]"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(user / "recentplaces.ini"));
}

class HandOffTest : public PlacesTest {
protected:
    // Binary mode keeps the \r\n bytes as given. The temporary stream closes at the end of its
    // statement, so the bytes are in the file before the path is returned.
    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = (top / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::u16string storedValue()
    {
        char16_t buffer[512] = {};
        // The size goes in as the buffer's bytes and comes back as the bytes used; halving it
        // gives UTF-16 units. Building the string from a length keeps the embedded and final
        // nulls, which the callers compare.
        uint32_t size = sizeof buffer;
        if (regGetMultiString(kHiveCurrentUser, u"Software\\Quorvex\\Ostravelian 3D Pelorn", u"OV3DArgs", buffer, &size)
            != 0)
            return u"<none>";
        return std::u16string(buffer, size / 2);
    }
};

TEST_F(HandOffTest, ASecondStartsFilesReachTheFirstWhichOpensOnlyTheFirstPath)
{
    // Unnamed numbers fill the view in order: longitude, latitude, altitude, rotatude, attitude.
    // The space in the file name checks that paths are not split at blanks.
    const std::string view = writeFile("a view.mwa", "# view\r\n[autopilot] { \t12.5\t-33.25\t0.01\t90\t30 }\r\n");
    const std::string overlay = writeFile("o.kml", "<Quorvex><overlay/>");
    pushMWAFile({ u"ov3d_pl", fromUtf8(view), fromUtf8(overlay), u"/missing" });
    EXPECT_TRUE(number(u"hasMWA"));
    const std::u16string stored = storedValue();
    // Each path has a terminator and the list one more; 8 is the length of /missing. The program's
    // name is not stored, but a path to a file that does not exist is.
    EXPECT_EQ(stored.size(), fromUtf8(view).size() + 1 + fromUtf8(overlay).size() + 1 + 8 + 1 + 1);

    std::vector<std::u16string> overlays;
    // The loader refers to a local vector, so it must be removed before the test returns.
    setOverlayLoader([&](const std::u16string& path) { overlays.push_back(path); });
    handOffArguments();
    EXPECT_EQ(storedValue(), std::u16string(2, u'\0')); // emptied: 4 bytes
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), 12.5);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.latitude"), -33.25);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.rotatude"), 90);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.attitude"), 30);
    EXPECT_TRUE(number(u"model.draw"));
    EXPECT_TRUE(overlays.empty());

    // A second hand-off finds the empty list: nothing opens.
    value(u"export.autopilot.longitude")->setDouble(0);
    handOffArguments();
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), 0);

    // An overlay descriptor first goes to the overlays pane; so does a file that cannot be opened.
    pushMWAFile({ u"ov3d_pl", fromUtf8(overlay), fromUtf8(view) });
    handOffArguments();
    pushMWAFile({ u"ov3d_pl", u"/no/such/file" });
    handOffArguments();
    EXPECT_EQ(overlays, (std::vector<std::u16string> { fromUtf8(overlay), u"/no/such/file" }));
    setOverlayLoader({});
}

TEST_F(HandOffTest, OneArgumentWritesNothing)
{
    pushMWAFile({ u"ov3d_pl" });
    EXPECT_FALSE(number(u"hasMWA"));
    // No value is written at all, not even the empty list that a finished hand-off leaves.
    EXPECT_EQ(storedValue(), u"<none>");
}

TEST_F(HandOffTest, ViewFilesMoveTheViewOnlyWithSafeNewValues)
{
    struct Row {
        const char* name;
        std::string text;
        bool moves;
    };
    const Row rows[] = {
        { "the template's own values", "[autopilot] { \t0\t0\t3\t0\t0 }", false },
        { "an empty file", "", false },
        { "one value", "[autopilot] { \t1 }", true },
        { "named values", "[autopilot] { [latitude] 10 }", true },
        // Operations and values outside the scratch struct are refused.
        { "an operation", "[autopilot] { [longitude] (add [/root.view.fovx] 1) }", false },
        { "outside the scratch", "[/root.export.autopilot.longitude] 99", false },
        { "not a number", "[autopilot] { [longitude] nan }", false },
    };
    for (const Row& row : rows) {
        // A row that moves the view leaves its numbers behind, so both values are reset to -5,
        // which no row's text contains.
        value(u"export.autopilot.longitude")->setDouble(-5);
        value(u"export.autopilot.latitude")->setDouble(-5);
        EXPECT_EQ(openViewText(row.text, arena->root), row.moves) << row.name;
        if (!row.moves) {
            EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), -5) << row.name;
        }
    }
    // The refused operation named this value, which must still be there.
    EXPECT_NE(value(u"view.fovx"), nullptr);
}

TEST_F(HandOffTest, OverlayDescriptorsAreSniffedByTheirFirstNineBytes)
{
    struct Row {
        std::string bytes;
        bool overlay;
    };
    // Eight matching bytes without the closing bracket are not enough, and text after the ninth
    // does not matter.
    for (const Row& row : { Row { "<Quorvex>", true }, Row { "<Quorvex> more", true }, Row { "<Quorvex", false },
             Row { "", false }, Row { "[autopilot] { }", false } }) {
        const std::string path = writeFile("sniff", row.bytes);
        EXPECT_EQ(isOverlayPath(fromUtf8(path)), row.overlay) << row.bytes;
    }
    // A file that cannot be opened counts as an overlay, which is why the hand-off test above sees
    // such a path reach the loader.
    EXPECT_TRUE(isOverlayPath(u"/no/such/file"));
}

} // namespace
