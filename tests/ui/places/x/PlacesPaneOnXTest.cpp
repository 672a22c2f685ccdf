// The places pane on a real X server over a small My Places: a click of the
// user (XTest) on a place's check box checks it, puts its placemark up and
// shows the checked box on the screen; a drag with the left button moves a
// place into a folder, also when the hand is quicker than the program. The pane's picture is written beside the build's
// other test pictures, to be looked at.
#include "common/base/Utf8.h"
#include "common/dbase/Placemark.h"
#include "common/registry/Arena.h"
#include "common/registry/SettingsSchema.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/PngFile.h"
#include "platform/win/ResourceBundle.h"
#include "ui/PlaceValues.h"
#include "ui/PlacesWnd.h"
#include "ui/SkinImage.h"
#include "ui/TreeHelpers.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/winx11/X11Fixture.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

using namespace x11test;

// Text is drawn with the project's fonts only.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// In screen pixels: 220 wide and 260 high with its corner at (60, 50). The same rectangle creates
// the pane, bounds the points found in it and cuts the picture from the screen.
constexpr RECT kPanePlace { 60, 50, 60 + 220, 50 + 260 };
const std::filesystem::path kSourceData = std::filesystem::path(OV3D_SOURCE_DIR) / "data";

std::string pictureFolder()
{
    std::string folder = std::string(OV3D_BINARY_DIR) + "/test-failures/places";
    std::filesystem::create_directories(folder);
    return folder;
}

// Counts the placemarks handed out and not yet given back. The value passed to make is ignored
// because the tests look at the number alone: 1 after one place is checked, 0 once the pane is
// gone.
class CountingPlacemarks : public ui::PlacemarkMaker {
public:
    mwPlacemark* make(mwValue*) override
    {
        ++live;
        return new mwPlacemark();
    }
    void remove(mwPlacemark* placemark) override
    {
        --live;
        delete placemark;
    }
    int live = 0;
};

// SetUp builds the settings and a few places, then each test creates its own pane over them. Tests
// find a point through the tree's hit test, send the user's input with fake, and let serveUntil
// run until the pane shows the result.
class PlacesPaneOnX : public X11Test {
public:
    void SetUp() override
    {
        X11Test::SetUp();
        const char* base = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X's, so the
        // pattern has to be a string that can be changed.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/places_pane.XXXXXX";
        top = mkdtemp(pattern.data());
        std::filesystem::create_directories(top / "install");
        std::filesystem::create_directories(top / "user");
        std::filesystem::copy_file(kSourceData / "templates.ini", top / "install" / "templates.ini");
        changeCounter = 1;
        // The arena comes before the root block and its schema, and TearDown releases them the
        // other way round.
        arena = std::make_unique<mwArena>();
        arena->initTables();
        arena->setFolders(fromUtf8((top / "install").string()), fromUtf8((top / "user").string()));
        block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        openBackend();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        ui::setSkinResourceModule(
            openResourceModule(kSourceData, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data"));

        mwValue* mine = findValue(u"export.places.myPlaces");
        // A fatal failure here also keeps the test body from running, so the tests can rely on
        // lake, trips and home being set.
        ASSERT_NE(mine, nullptr);
        // The tree becomes My Places with Trips (Lake, Summit) and Home beside it. Home starts
        // outside Trips so that a drag can move it in; Harbour lies under another root.
        trips = ui::makeFolder(u"Trips", mine);
        lake = ui::makePlace(u"Lake", nullptr, nullptr, 0, trips, false);
        ui::makePlace(u"Summit", nullptr, nullptr, 0, trips, false);
        home = ui::makePlace(u"Home", nullptr, nullptr, 0, mine, false);
        ui::makePlace(u"Harbour", nullptr, nullptr, 0, findValue(u"export.places.newWorldPlaces"), false);
    }
    void TearDown() override
    {
        // The pane goes first, while the placemark maker, the skin module and the places it shows
        // still exist.
        pane.reset();
        ui::setSkinResourceModule(nullptr);
        X11Test::TearDown();
        block.reset();
        arena.reset();
        std::filesystem::remove_all(top);
    }
    // The screen point of a part of item (its icon, its label), from the tree's own hit test.
    POINT partOf(HTREEITEM item, UINT part)
    {
        // TVM_GETITEMRECT reads the item's handle from the first bytes of the rectangle and then
        // overwrites them with the answer. The 0 in the message asks for the whole row, not just
        // the label.
        RECT whole {};
        *reinterpret_cast<HTREEITEM*>(&whole) = item;
        SendMessage(pane->tree(), TVM_GETITEMRECT, 0, LPARAM(&whole));
        POINT point { -1, (whole.top + whole.bottom) / 2 };
        // Tries the row pixel by pixel from the left and stops at the first one that hits the
        // part. The point is taken 3 pixels further in: a first hit at x = 40 gives 43.
        for (int x = whole.left; x < whole.right && point.x < 0; ++x) {
            TVHITTESTINFO hit;
            hit.pt = { x, point.y };
            if (SendMessage(pane->tree(), TVM_HITTEST, 0, LPARAM(&hit)) && hit.item == item && (hit.flags & part))
                point.x = x + 3;
        }
        // XTest moves the pointer in screen coordinates. When no pixel hit, x is still -1 here and
        // ends up just left of the tree, which the callers' check against the pane's left edge is
        // there to notice.
        ClientToScreen(pane->tree(), &point);
        return point;
    }
    // The screen point of item's state icon, from the tree's own hit test.
    POINT stateIcon(HTREEITEM item)
    {
        RECT label {};
        *reinterpret_cast<HTREEITEM*>(&label) = item;
        // With 1 the message returns the label's rectangle only. The state icon stands left of the
        // label, so the search runs from 0 up to label.left.
        SendMessage(pane->tree(), TVM_GETITEMRECT, 1, LPARAM(&label));
        POINT point { -1, (label.top + label.bottom) / 2 };
        for (int x = 0; x < label.left && point.x < 0; ++x) {
            TVHITTESTINFO hit;
            hit.pt = { x, point.y };
            if (SendMessage(pane->tree(), TVM_HITTEST, 0, LPARAM(&hit)) && hit.item == item
                && (hit.flags & TVHT_ONITEMSTATEICON))
                point.x = x + 4; // inside the box, not on its edge
        }
        ClientToScreen(pane->tree(), &point);
        return point;
    }
    std::vector<uint32_t> box(POINT centre)
    {
        // Seven by seven pixels, since right and bottom are exclusive: a centre at x = 100 covers
        // 97 to 103.
        return screen({ centre.x - 3, centre.y - 3, centre.x + 4, centre.y + 4 });
    }

    std::filesystem::path top;
    std::unique_ptr<mwArena> arena;
    std::unique_ptr<mwRoot> block;
    CountingPlacemarks placemarks;
    std::unique_ptr<ui::CPlacesWnd> pane;
    // Set by SetUp and used as keys: a tree item is found by the address of its place, and a move
    // shows in the place's parent.
    mwValue* lake = nullptr;
    mwValue* trips = nullptr;
    mwValue* home = nullptr;
};

TEST_F(PlacesPaneOnX, AClickOnACheckBoxChecksThePlaceOnTheScreen)
{
    pane = std::make_unique<ui::CPlacesWnd>(nullptr, placemarks);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    HWND tree = pane->tree();
    // A place inside a closed folder has no row on the screen, so there would be nothing to hit or
    // click.
    ui::expandToDepth(tree, nullptr, ui::kExpandWholeTree);
    HTREEITEM item = ui::findTreeItemByData(tree, pane->myRoot(), lake);
    ASSERT_NE(item, nullptr);
    const POINT icon = stateIcon(item);
    ASSERT_GE(icon.x, kPanePlace.left) << "no state icon on the place";

    std::vector<uint32_t> before;
    // The picture before the click is the measure for the change, so the test waits until the
    // screen yields one.
    ASSERT_TRUE(serveUntil([&] {
        before = box(icon);
        return !before.empty();
    }));
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), icon.x, icon.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    // Waits for both the pane's state and the pixels, because a place can be checked before its
    // box has been painted again.
    EXPECT_TRUE(serveUntil([&] { return pane->IsPlaceChecked(lake) && box(icon) != before; }))
        << "checked " << pane->IsPlaceChecked(lake);
    EXPECT_EQ(placemarks.live, 1);

    std::vector<uint32_t> picture = screen(kPanePlace);
    const std::string written = pictureFolder() + "/places-pane.png";
    EXPECT_TRUE(win::writePng(written, picture.data(), kPanePlace.right - kPanePlace.left,
        kPanePlace.bottom - kPanePlace.top, kPanePlace.right - kPanePlace.left))
        << written;
    // Destroyed here and not left to TearDown, so that the count after it can be tested.
    pane.reset();
    EXPECT_EQ(placemarks.live, 0);
}

TEST_F(PlacesPaneOnX, ADragOntoAFolderIconMovesThePlaceIntoIt)
{
    pane = std::make_unique<ui::CPlacesWnd>(nullptr, placemarks);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    HWND tree = pane->tree();
    ui::expandToDepth(tree, nullptr, ui::kExpandWholeTree);
    HTREEITEM homeItem = ui::findTreeItemByData(tree, pane->myRoot(), home);
    HTREEITEM tripsItem = ui::findTreeItemByData(tree, pane->myRoot(), trips);
    ASSERT_NE(homeItem, nullptr);
    ASSERT_NE(tripsItem, nullptr);
    const POINT from = partOf(homeItem, TVHT_ONITEMLABEL);
    const POINT onto = partOf(tripsItem, TVHT_ONITEMICON);
    ASSERT_GE(from.x, kPanePlace.left);
    ASSERT_GE(onto.x, kPanePlace.left);

    // The button stays down after this. The pull of 8 pixels each way is what turns the press into
    // a drag.
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), from.x, from.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeMotionEvent(user, DefaultScreen(user), from.x + 8, from.y - 8, CurrentTime);
    });
    // Each step waits for the pane to catch up with the last one, unlike the quick drag further
    // down.
    ASSERT_TRUE(serveUntil([&] { return pane->dragging(); })) << "the tree started no drag";
    fake([&] { XTestFakeMotionEvent(user, DefaultScreen(user), onto.x, onto.y, CurrentTime); });
    // Tested with the button still down, so a wrong target is told apart from a drop that fails.
    EXPECT_TRUE(serveUntil([&] { return pane->dropFolder() == tripsItem; })) << "Trips is not the drop folder";
    fake([&] { XTestFakeButtonEvent(user, 1, False, CurrentTime); });
    EXPECT_TRUE(serveUntil([&] { return !pane->dragging() && home->parent == trips; }));
    // A dropped place goes to the end: after Lake and Summit, Home is the third child, at index 2.
    EXPECT_EQ(trips->childAt(trips->childCount() - 1), home);
}

TEST_F(PlacesPaneOnX, AQuickDragEndsWhereItsButtonWentUp)
{
    pane = std::make_unique<ui::CPlacesWnd>(nullptr, placemarks);
    ASSERT_NE(pane->CreateSkinWindow(nullptr, kPanePlace, u"", WS_POPUP | WS_VISIBLE, 0, 0), nullptr);
    ShowWindow(pane->window(), SW_SHOWNOACTIVATE);
    HWND tree = pane->tree();
    ui::expandToDepth(tree, nullptr, ui::kExpandWholeTree);
    HTREEITEM tripsItem = ui::findTreeItemByData(tree, pane->myRoot(), trips);
    const POINT from = partOf(ui::findTreeItemByData(tree, pane->myRoot(), home), TVHT_ONITEMLABEL);
    const POINT onto = partOf(tripsItem, TVHT_ONITEMICON);
    ASSERT_GE(from.x, kPanePlace.left);
    ASSERT_GE(onto.x, kPanePlace.left);
    ASSERT_TRUE(serveUntil([] { return true; }));

    // Press, pull, move onto the folder and let go, all before the pane sees
    // the first of them: the tree held the mouse when they came, so they are
    // queued for the tree, not for the drag.
    fake([&] {
        XTestFakeMotionEvent(user, DefaultScreen(user), from.x, from.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, True, CurrentTime);
        XTestFakeMotionEvent(user, DefaultScreen(user), from.x + 8, from.y - 8, CurrentTime);
        XTestFakeMotionEvent(user, DefaultScreen(user), onto.x, onto.y, CurrentTime);
        XTestFakeButtonEvent(user, 1, False, CurrentTime);
    });
    EXPECT_TRUE(serveUntil([&] { return !pane->dragging() && home->parent == trips; }))
        << "dragging " << pane->dragging() << ", Home in Trips " << (home->parent == trips);
    // The tree takes the mouse for the press and the drag takes it for the pull; neither may keep
    // it.
    EXPECT_EQ(GetCapture(), nullptr) << "the mouse is still held after the drop";
}

} // namespace
