// The overlays pane without a display: what a picture, its descriptor or a
// refused file gives (status, box, bounds, list), the placement edits, the
// fit to a fake view, the check boxes, the drag that reorders the drawing,
// and the delete that asks before losing a placement.
#include "OverlaysFixture.h"

#include "common/dbase/OverlayImage.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "ui/OverlayUrlDialog.h"

#include <cmath>
#include <optional>

namespace {

using namespace overlaystest;

// Neither status means that the load failed: the picture is listed and fitted to the view, and the
// status tells how much its descriptor lacked.
constexpr Status kNoBounds = appError(0x1B);
constexpr Status kSomeBounds = appError(0x19);

// Adds to the fixture what a user does with the pane: typing into the edits, pressing buttons and
// pointing at tree rows. The item numbers are the pane's own constants; only command() has to add
// idBase() to them.
class OverlaysPane : public OverlaysTest {
protected:
    OverlaysPane(uint32_t capacity = 1)
        : OverlaysTest(capacity)
    {
    }
    // The bounds the fake view gives a 64 x 32 picture: the nearest border
    // pick is (0.2 +- 0.01, 0.1 - 0.035), so the half-width is
    // sqrt(0.01^2 + 0.035^2), and the half-height half of it, narrowed by
    // the cosine of the centre's latitude.
    static std::array<double, 4> fittedBounds()
    {
        // The distance is about 0.0364 and the half-height 0.5 * cos(18 degrees) * 0.0364, about
        // 0.0173. Globe coordinates run to 1 at 180 degrees, so the bounds come to about 21.12
        // north, 14.88 south, 42.55 east and 29.45 west.
        const double distance = std::sqrt(0.0001 + 0.001225);
        const double halfHeight = 0.5 * std::cos(0.1 * M_PI) * distance;
        return { (0.1 + halfHeight) * 180.0, (0.1 - halfHeight) * 180.0, (0.2 + distance) * 180.0,
            (0.2 - distance) * 180.0 };
    }
    static void expectBounds(const std::array<double, 4>& got, const std::array<double, 4>& want)
    {
        // The tolerance leaves room for the rounding of the cosine and the root; the index in the
        // message is 0 north, 1 south, 2 east, 3 west.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(got[i], want[i], 1e-6) << "bound " << i;
    }
    std::u16string editText(int item) const { return GetWindowText(pane->GetChildWindow(item)); }
    void type(int item, const char16_t* text) { SetWindowText(pane->GetChildWindow(item), text); }
    // The high word of wParam is 0, which is BN_CLICKED. The message goes straight to the pane, so
    // it arrives even when the button is disabled.
    void command(int item) { SendMessage(pane->window(), WM_COMMAND, WPARAM(pane->idBase() + item), 0); }
    bool enabled(int item) const { return IsWindowEnabled(pane->GetChildWindow(item)); }
    // The value is evaluated before it is read, so use this for numbers instead of reading
    // at(path) directly.
    double setting(const char16_t* path)
    {
        mwValue& value = at(path);
        value.evaluate();
        return value.getDouble();
    }
    // The tree's client point of item on its part `part` (a TVHT_ flag).
    POINT pointOn(HTREEITEM item, UINT part)
    {
        // TVM_GETITEMRECT takes the item's handle from the start of the RECT it then fills, so the
        // handle is written there before the message is sent.
        RECT rect {};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        SendMessage(pane->tree(), TVM_GETITEMRECT, FALSE, LPARAM(&rect));
        const int y = (rect.top + rect.bottom) / 2;
        // The row's middle height is scanned from the left, and the first x that hits the wanted
        // part of the wanted item is returned. This finds the check box or the label without
        // knowing the indent or the icon width.
        for (int x = 0; x < 200; ++x) {
            TVHITTESTINFO hit;
            hit.pt = { x, y };
            SendMessage(pane->tree(), TVM_HITTEST, 0, LPARAM(&hit));
            if (hit.item == item && (hit.flags & part))
                return hit.pt;
        }
        // The failure does not stop the test; the caller goes on with the corner point.
        ADD_FAILURE() << "no point on part " << part;
        return { 0, 0 };
    }
    // Moves the one pointer over the tree's client point.
    void pointAt(POINT point)
    {
        // Messages sent to the pane during a drag carry 0 for the position, so the cursor has to
        // be moved before each of them. The point is a copy, and the caller keeps its client
        // coordinates for the message itself.
        ClientToScreen(pane->tree(), &point);
        SetCursorPos(point.x, point.y);
    }
    // Cursor and message name the same point, so it makes no difference which of the two a handler
    // reads.
    void click(POINT point)
    {
        pointAt(point);
        SendMessage(pane->tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        SendMessage(pane->tree(), WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
    }
    // State image 2 is the ticked box and 1 the empty one. The state is compared as a whole, so
    // the mask has to keep other bits, such as the selection, out of it.
    bool checked(HTREEITEM item)
    {
        TVITEMW query;
        query.mask = TVIF_STATE | TVIF_HANDLE;
        query.item = item;
        query.stateMask = TVIS_STATEIMAGEMASK;
        SendMessage(pane->tree(), TVM_GETITEMW, 0, LPARAM(&query));
        return query.state == INDEXTOSTATEIMAGEMASK(2);
    }
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(OverlaysPane, APictureTakesItsDescriptorsBoundsOrIsFittedToTheView)
{
    // "partial" gives only north and south, and such a descriptor counts for nothing: the picture
    // is fitted exactly as if there were none. Only the status and the box tell the two apart.
    struct Case {
        const char* name;
        std::string descriptor; // empty: none beside the picture
        Status status;
        std::vector<int> boxes;
        bool fitted;
    } cases[] = {
        { "complete", descriptorText(50, 40, 20, 10, "NONE"), 0, {}, false },
        { "partial", "<Quorvex> <North> 50 </North> <South> 40 </South> </Quorvex>", kSomeBounds, { 40158 }, true },
        { "none", "", kNoBounds, { 40149 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new pane, while the overlay list and the settings carry over from the
        // case before.
        makePane();
        boxes.clear();
        const fs::path picture = file(std::string(c.name) + ".jpg", jpeg());
        // Picture and descriptor share the folder and the base name; that is how the pane finds
        // one from the other.
        if (!c.descriptor.empty())
            file(std::string(c.name) + ".mwa", c.descriptor);
        mwOverlayTexture* overlay = nullptr;
        EXPECT_EQ(load(picture, &overlay), c.status);
        EXPECT_EQ(boxIds(), c.boxes);
        // Fatal, because the lines below read through the pointer.
        ASSERT_NE(overlay, nullptr);
        // The picture did load, so the boxes carry the information icon; a refused file gets the
        // error icon.
        for (const Box& box : boxes)
            EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION | MB_TOPMOST));
        expectBounds(bounds(*overlay), c.fitted ? fittedBounds() : std::array<double, 4> { 50, 40, 20, 10 });
        EXPECT_EQ(treeTexts(), std::vector<std::u16string> { fromUtf8(std::string(c.name) + ".jpg") })
            << "the file's name without its folder";
        EXPECT_EQ(pane->overlayOf(pane->selectedItem()), overlay);
        EXPECT_TRUE(overlay->enabled);
        // Compared exactly, since the setting has to hold the very number of the overlay, not one
        // rounded for the edits.
        EXPECT_EQ(setting(u"overlay.north"), bounds(*overlay)[0]) << "the outline shows the overlay";
        EXPECT_NE(setting(u"export.autopilot.altitude"), 0.0) << "flown to";
        // The list holds one overlay here, so the next case could not load without this delete.
        EXPECT_TRUE(pane->deleteOverlayItem(pane->selectedItem()));
        // Back to 0, so that a nonzero altitude in the next case comes from its own flight.
        at(u"export.autopilot.altitude").setDouble(0.0);
    }
}

TEST_F(OverlaysPane, ADescriptorLoadsThePictureItsAddressNamesOrTheJpegBesideIt)
{
    // All four descriptors have a red JPEG of the same name beside them. An http address of a PNG
    // is refused whether the PNG beside the descriptor is sound or broken, and without an http
    // address the JPEG is taken even when a PNG lies next to it.
    makePane();
    struct Case {
        const char* name;
        const char* url;
        bool png; // a PNG (blue) beside the descriptor
        bool pngBroken;
        uint8_t blue; // the loaded picture's blue
    } cases[] = {
        { "plain", "NONE", true, false, 0 },
        { "png", "http://example.invalid/maps/scan.png", true, false, 255 },
        { "fallback", "http://example.invalid/maps/scan.png", true, true, 0 },
        { "oddTail", "NONE.some/where", false, false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const std::string name = c.name;
        // Written for the refused cases too, so the refusal is not for want of a JPEG.
        file(name + ".jpg", jpeg({ 255, 0, 0, 255 }));
        if (c.png)
            file(name + ".png",
                c.pngBroken ? std::string("\x89PNG broken")
                            : testpictures::pngBytes(64, 32, 4, testpictures::plain({ 0, 0, 255, 255 })));
        const fs::path descriptor = file(name + ".mwa", descriptorText(10, -10, 30, 20, c.url));
        mwOverlayTexture* overlay = nullptr;
        // An address of a PNG is not fetched (only JPEG pictures are).
        const Status status = load(descriptor, &overlay);
        // rfind with position 0 can match only at the start, so this asks whether the address
        // begins with "http:".
        if (std::string(c.url).rfind("http:", 0) == 0) {
            EXPECT_EQ(status, appError(0x1D)) << "an http PNG is refused before any fetch";
            EXPECT_EQ(boxIds(), std::vector<int> { 40161 });
            EXPECT_EQ(overlay, nullptr);
            // Nothing was loaded, so there is nothing to delete before the next case.
            continue;
        }
        ASSERT_EQ(status, 0);
        ASSERT_NE(overlay, nullptr);
        // The overlay names the picture, not the descriptor it was loaded from.
        EXPECT_EQ(overlay->imagePath, pictures / (name + ".jpg"));
        expectBounds(bounds(*overlay), { 10, -10, 30, 20 });
        EXPECT_TRUE(pane->deleteOverlayItem(pane->selectedItem()));
    }
}

TEST_F(OverlaysPane, TheImagePathTakesOnlyAPlainExtensionOfTheAddress)
{
    // The extension counts only when one to five letters or digits follow the last dot up to the
    // end. ".jp2k9" has five and passes, "jpegxx" has six and gives NONE, and a query, a slash or
    // nothing after the dot gives NONE too. The case of the letters is kept. This keeps path parts
    // like "/../" out of a file name built from the address.
    struct Case {
        const char16_t* url;
        const char16_t* extension;
    } cases[] = {
        { u"http://host/a/scan.jpg", u".jpg" },
        { u"http://host/a/scan.JPEG", u".JPEG" },
        { u"http://host/a/scan.jp2k9", u".jp2k9" },
        { u"http://host/a/scan.jpegxx", u"NONE" },
        { u"http://host/a/scan.jpg?size=2", u"NONE" },
        { u"http://host/a.b/scan", u"NONE" },
        { u"http://host/a/scan.", u"NONE" },
        { u"http://host/a/scan.j/../../../etc", u"NONE" },
        { u"NONE", u"NONE" },
        { u"", u"NONE" },
    };
    // The address is added to the message because the loop has no trace of its own.
    for (const Case& c : cases)
        EXPECT_EQ(ui::overlayUrlExtension(c.url), c.extension) << toUtf8(c.url);
}

TEST_F(OverlaysPane, RefusedFilesLeaveNoOverlayBehind)
{
    // The files are written while the table below is being filled, so they exist before the first
    // case runs; "gone.jpg" is named but never written.
    makePane();
    const fs::path first = file("first.jpg", jpeg());
    // With complete bounds the picture loads with status 0 and no box, as the "full" case needs.
    file("first.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    struct Case {
        const char* name;
        std::u16string path;
        Status status;
        int box;
        bool withOneLoaded;
    } cases[] = {
        { "bmp",
            fromUtf8(file("map.bmp", testpictures::bmpBytes(8, 8, testpictures::plain({ 1, 2, 3, 255 }))).string()),
            appError(0x1F), 40162, false },
        { "png",
            fromUtf8(file("map.png", testpictures::pngBytes(8, 8, 4, testpictures::plain({ 1, 2, 3, 255 }))).string()),
            appError(0x1F), 40162, false },
        { "empty", u"", appError(0x1D), 40161, false },
        { "missing", fromUtf8((pictures / "gone.jpg").string()), appError(0x07), 40150, false },
        { "full", fromUtf8(first.string()), appError(0x18), 40157, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mwOverlayTexture* kept = nullptr;
        // The "full" case fills the list's single place first and then loads the same sound
        // picture again, so the lack of room is the only ground for refusing it.
        if (c.withOneLoaded) {
            ASSERT_EQ(load(first, &kept), 0);
        }
        // Cleared after the preparing load, so only the boxes of the refused one are counted.
        boxes.clear();
        // Counts are compared instead of emptiness, because the "full" case starts with one
        // overlay that has to survive.
        const size_t listed = overlayTextures().size();
        const size_t items = treeTexts().size();
        // Any non-null value serves here: it shows that loadOverlay() itself writes null on a
        // refusal. load() starts from null and could not show that, so it is not used.
        mwOverlayTexture* overlay = reinterpret_cast<mwOverlayTexture*>(uintptr_t(1));
        EXPECT_EQ(pane->loadOverlay(c.path, &overlay), c.status);
        EXPECT_EQ(overlay, nullptr);
        // Fatal, since boxes[0] is read next.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].id, c.box);
        EXPECT_EQ(boxes[0].type, UINT(MB_ICONERROR | MB_TOPMOST));
        EXPECT_EQ(overlayTextures().size(), listed);
        EXPECT_EQ(treeTexts().size(), items);
        if (kept)
            pane->deleteOverlayItem(pane->selectedItem());
    }
}

// ---------------------------------------------------------------------------
// Placement

TEST_F(OverlaysPane, EditsReadLikeNumbersOrZero)
{
    // The longest leading number counts, after blanks and with a sign: "  -7.25xyz" gives -7.25.
    // What holds no number, overflows like 1e999, underflows like 1e-999 or spells nan or inf
    // gives 0, so no value that is not finite can reach the bounds.
    makePane();
    struct Case {
        const char16_t* text;
        double value;
    } cases[] = { { u"12.5", 12.5 }, { u"  -7.25xyz", -7.25 }, { u"+3", 3 }, { u"abc", 0 }, { u"", 0 }, { u"nan", 0 },
        { u"inf", 0 }, { u"-infinity", 0 }, { u"1e999", 0 }, { u"1e-999", 0 } };
    for (const Case& c : cases) {
        type(COverlaysWnd::kNorth, c.text);
        EXPECT_EQ(pane->readEditDouble(COverlaysWnd::kNorth), c.value) << toUtf8(c.text);
    }
    // Writing keeps the same rule as reading. Plain formatting would show "nan" here and
    // "-0.00000000" for the negative zero below.
    pane->setEditDouble(COverlaysWnd::kNorth, std::nan(""));
    EXPECT_EQ(editText(COverlaysWnd::kNorth), u"0.00000000");
    pane->setEditDouble(COverlaysWnd::kNorth, -0.0);
    EXPECT_EQ(editText(COverlaysWnd::kNorth), u"0.00000000");
}

TEST_F(OverlaysPane, ApplyClampsTheEditsAndPlacesTheOverlay)
{
    // Goes from load through placement, apply and save, checking at each step which buttons are
    // enabled. Save follows the overlay's modified state, Apply the placement box.
    makePane();
    // Written before the picture is loaded, so the overlay starts with these bounds and
    // unmodified.
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(load(file("map.jpg", jpeg()), &overlay), 0);
    EXPECT_FALSE(enabled(COverlaysWnd::kSave));
    EXPECT_FALSE(enabled(COverlaysWnd::kApply)) << "placement starts off";
    // BM_SETCHECK changes the box without telling its parent, so the command that a real click
    // would send follows by hand.
    SendMessage(pane->GetChildWindow(COverlaysWnd::kPlacement), BM_SETCHECK, BST_CHECKED, 0);
    command(COverlaysWnd::kPlacement);
    EXPECT_TRUE(overlay->isPlacementEditable());
    EXPECT_TRUE(enabled(COverlaysWnd::kApply));
    EXPECT_TRUE(at(u"overlay.enable").getBool());

    // North and east lie beyond the limits of 90 and 180 and are clamped, south is in range and
    // only gets its eight decimals, and west is no number and becomes 0.
    type(COverlaysWnd::kNorth, u"95");
    type(COverlaysWnd::kSouth, u"-12.5");
    type(COverlaysWnd::kEast, u"200");
    type(COverlaysWnd::kWest, u"nan");
    command(COverlaysWnd::kApply);
    EXPECT_EQ(editText(COverlaysWnd::kNorth), u"90.00000000");
    EXPECT_EQ(editText(COverlaysWnd::kSouth), u"-12.50000000");
    EXPECT_EQ(editText(COverlaysWnd::kEast), u"180.00000000");
    EXPECT_EQ(editText(COverlaysWnd::kWest), u"0.00000000");
    // The overlay, the edits and the outline setting all have to end with the clamped numbers.
    expectBounds(bounds(*overlay), { 90, -12.5, 180, 0 });
    EXPECT_EQ(setting(u"overlay.north"), 90.0);
    EXPECT_TRUE(overlay->modified());
    EXPECT_TRUE(enabled(COverlaysWnd::kSave));
    EXPECT_TRUE(boxes.empty());

    // Saving writes the descriptor beside the picture, with ten decimals where the edits show
    // eight.
    command(COverlaysWnd::kSave);
    EXPECT_FALSE(overlay->modified());
    EXPECT_FALSE(enabled(COverlaysWnd::kSave));
    EXPECT_NE(read(pictures / "map.mwa").find("<North> 90.0000000000 </North>"), std::string::npos);
}

TEST_F(OverlaysPane, ApplyRefusesBoundsThatEncloseNoRegion)
{
    // The check comes after the clamping: 95 and 91 differ as typed, but both become 90 and leave
    // a region of no height. Nothing may be changed on a refusal, neither overlay nor edits nor
    // outline.
    makePane();
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(load(file("map.jpg", jpeg()), &overlay), 0);
    struct Case {
        const char16_t *north, *south, *east, *west;
    } cases[] = {
        { u"40", u"40", u"30", u"20" }, // north = south
        { u"40", u"0", u"25", u"25" }, // east = west
        { u"95", u"91", u"30", u"20" }, // both clamp to 90
        { u"10", u"20", u"30", u"20" }, // north below south
    };
    // Apply is still disabled, as the placement box was never ticked; command() reaches the pane
    // all the same. The overlay is not reset between the cases because each has to leave it as
    // loaded.
    for (const Case& c : cases) {
        boxes.clear();
        type(COverlaysWnd::kNorth, c.north);
        type(COverlaysWnd::kSouth, c.south);
        type(COverlaysWnd::kEast, c.east);
        type(COverlaysWnd::kWest, c.west);
        command(COverlaysWnd::kApply);
        EXPECT_EQ(boxIds(), std::vector<int> { 40156 }) << toUtf8(c.north);
        expectBounds(bounds(*overlay), { 10, -10, 30, 20 });
        EXPECT_FALSE(overlay->modified());
        // The clamped values are not written back on a refusal: in the third case the edit still
        // reads 95, not 90.
        EXPECT_EQ(editText(COverlaysWnd::kNorth), c.north) << "the edits stay as typed";
        EXPECT_EQ(setting(u"overlay.north"), 10.0) << "the outline stays";
    }
}

TEST_F(OverlaysPane, FitToTheViewPlacesTheOverlayAroundTheViewsCentre)
{
    // The descriptor's bounds are far from the fitted ones, so the test cannot pass on what was
    // loaded.
    makePane();
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(load(file("map.jpg", jpeg()), &overlay), 0);
    command(COverlaysWnd::kFit);
    expectBounds(bounds(*overlay), fittedBounds());
    // The tolerance is tighter than the one for the overlay, as the setting holds the full number,
    // about 42.55.
    EXPECT_NEAR(setting(u"overlay.east"), fittedBounds()[2], 1e-9);
    EXPECT_TRUE(overlay->modified());

    // Without a motion model nothing moves.
    pane->setEarthPicker([](double, double, double&, double&) { return false; });
    // The first fit moved the overlay, so known bounds are put back; a fit that went on after the
    // picker's false would show against them.
    overlay->setBounds(10, -10, 30, 20);
    pane->fitOverlayToView();
    expectBounds(bounds(*overlay), { 10, -10, 30, 20 });
}

TEST_F(OverlaysPane, AChangedOutlineRefillsTheEditsAndPlacesTheOverlay)
{
    // Here the change comes from the settings, and the queue carries it to the pane:
    // notifyChanged() marks it, and dispatch() delivers it.
    makePane();
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(load(file("map.jpg", jpeg()), &overlay), 0);
    // Run once before the changes, so that whatever the load queued is delivered and does not mix
    // with them.
    queue.dispatch();
    EXPECT_EQ(editText(COverlaysWnd::kNorth), u"10.00000000");
    // South is set without a notice. The one for north alone has to refill all four edits, so
    // -20.5 shows up as well, while east and west keep their loaded values.
    at(u"overlay.south").setDouble(-20.5);
    mwValue& north = at(u"overlay.north");
    north.setDouble(33.25);
    north.notifyChanged();
    queue.dispatch();
    EXPECT_EQ(editText(COverlaysWnd::kNorth), u"33.25000000");
    EXPECT_EQ(editText(COverlaysWnd::kSouth), u"-20.50000000");
    EXPECT_EQ(editText(COverlaysWnd::kEast), u"30.00000000");
    EXPECT_EQ(editText(COverlaysWnd::kWest), u"20.00000000");
    expectBounds(bounds(*overlay), { 33.25, -20.5, 30, 20 });

    // The pane gone, a change posts nowhere.
    DestroyWindow(pane->window());
    // The queue lives on after the pane. The fixture's destructor finds the pointer null and skips
    // the window.
    pane.reset();
    north.setDouble(1.0);
    north.notifyChanged();
    // A count of 0 shows that the pane took its watches along; one left behind would be delivered
    // to a pane that is gone.
    EXPECT_EQ(queue.dispatch(), 0);
}

TEST_F(OverlaysPane, TheTrackbarSetsTheOpacity)
{
    // The trackbar counts in percent, so the descriptor's 1.000 stands at 100 and position 37
    // gives 0.37.
    makePane();
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    mwOverlayTexture* overlay = nullptr;
    ASSERT_EQ(load(file("map.jpg", jpeg()), &overlay), 0);
    EXPECT_EQ(SendMessage(pane->trackbar(), TBM_GETPOS, 0, 0), 100);
    // Setting the position sends the parent no WM_HSCROLL, so it is sent by hand. Its wParam is 0,
    // so the 37 can only come from asking the trackbar.
    SendMessage(pane->trackbar(), TBM_SETPOS, 1, 37);
    SendMessage(pane->window(), WM_HSCROLL, 0, LPARAM(pane->trackbar()));
    EXPECT_FLOAT_EQ(overlay->getTransparency(), 0.37f);
    EXPECT_TRUE(enabled(COverlaysWnd::kSave));
}

// ---------------------------------------------------------------------------
// The list

class TwoOverlays : public OverlaysPane {
protected:
    // Room for two, loaded one after the other: "one" is the first row and drawn first, "two" is
    // the second row and selected because it was loaded last. Different bounds tell from the
    // outline setting which of them is shown.
    TwoOverlays()
        : OverlaysPane(2)
    {
        makePane();
        file("one.mwa", descriptorText(10, -10, 30, 20, "NONE"));
        file("two.mwa", descriptorText(50, 40, 60, 50, "NONE"));
        // Nonfatal checks, since a fatal one cannot be used in a constructor.
        EXPECT_EQ(load(file("one.jpg", jpeg()), &one), 0);
        EXPECT_EQ(load(file("two.jpg", jpeg({ 0, 0, 255, 255 })), &two), 0);
    }
    mwOverlayTexture* one = nullptr;
    mwOverlayTexture* two = nullptr;
};

TEST_F(TwoOverlays, TheCheckBoxHidesAndShowsAndAnUncheckedItemDoesNotFly)
{
    HTREEITEM first = treeItem(TVGN_ROOT);
    ASSERT_EQ(pane->overlayOf(first), one);
    // The first item must not be selected yet, or the click below could not show that it selects.
    ASSERT_EQ(pane->selectedItem(), treeItem(TVGN_NEXT, first));
    // One click on the state icon does two things: it selects the row and flips its box, and the
    // overlay's enabled flag follows.
    click(pointOn(first, TVHT_ONITEMSTATEICON));
    EXPECT_EQ(pane->selectedItem(), first) << "the click selects";
    EXPECT_FALSE(one->enabled);
    EXPECT_FALSE(checked(first));
    EXPECT_EQ(setting(u"overlay.north"), 10.0) << "the controls show the clicked overlay";

    // Zero marks "not flown": the double click on the hidden overlay has to leave it, and the one
    // after showing it again has to change it.
    at(u"export.autopilot.altitude").setDouble(0.0);
    // Found once and used for both double clicks, since hiding an overlay does not move its row.
    const POINT label = pointOn(first, TVHT_ONITEMLABEL);
    pointAt(label);
    SendMessage(pane->tree(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(label.x, label.y));
    EXPECT_EQ(setting(u"export.autopilot.altitude"), 0.0) << "a hidden overlay is not flown to";

    click(pointOn(first, TVHT_ONITEMSTATEICON));
    EXPECT_TRUE(one->enabled);
    EXPECT_TRUE(checked(first));
    pointAt(label);
    SendMessage(pane->tree(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(label.x, label.y));
    EXPECT_NE(setting(u"export.autopilot.altitude"), 0.0);

    // A click on the label only selects.
    HTREEITEM second = treeItem(TVGN_NEXT, first);
    click(pointOn(second, TVHT_ONITEMLABEL));
    EXPECT_EQ(pane->selectedItem(), second);
    EXPECT_TRUE(two->enabled);
}

TEST_F(TwoOverlays, DraggingTheSecondBeforeTheFirstReordersTreeAndDrawingAndKeepsTheSelection)
{
    // Tree and drawing start in the same order; the drop has to change both or they drift apart.
    ASSERT_EQ(overlayTextures(), (std::vector<mwOverlayTexture*> { one, two }));
    HTREEITEM first = treeItem(TVGN_ROOT);
    HTREEITEM second = treeItem(TVGN_NEXT, first);
    ASSERT_EQ(pane->selectedItem(), second);
    // Press on the second item and pull: the tree starts the drag.
    const POINT from = pointOn(second, TVHT_ONITEMLABEL);
    // Two windows share the drag. The tree gets the press and the first move, which start it, then
    // the pane takes the capture, and the later moves and the release go to the pane.
    pointAt(from);
    SendMessage(pane->tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    const POINT to = pointOn(first, TVHT_ONITEMLABEL);
    // The cursor is placed on the first row before either move is sent, because the message to the
    // pane carries no position.
    pointAt(to);
    SendMessage(pane->tree(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    ASSERT_EQ(GetCapture(), pane->window()) << "the pane drags";
    SendMessage(pane->window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    // The release drops the item before the row under the cursor and gives up the capture.
    SendMessage(pane->window(), WM_LBUTTONUP, 0, 0);
    EXPECT_NE(GetCapture(), pane->window());

    EXPECT_EQ(treeTexts(), (std::vector<std::u16string> { u"two.jpg", u"one.jpg" }));
    EXPECT_EQ(overlayTextures(), (std::vector<mwOverlayTexture*> { two, one }));
    // The dragged item was the selection: the selection is the moved item,
    // not the deleted one.
    HTREEITEM moved = treeItem(TVGN_ROOT);
    EXPECT_EQ(pane->selectedItem(), moved);
    EXPECT_EQ(pane->overlayOf(pane->selectedItem()), two);
    // The trackbar works on the pane's current overlay. With 50 set, "two" goes to 0.5 and "one"
    // stays at 1.0, so after the move the controls still belong to the dragged overlay.
    SendMessage(pane->trackbar(), TBM_SETPOS, 1, 50);
    SendMessage(pane->window(), WM_HSCROLL, 0, LPARAM(pane->trackbar()));
    EXPECT_FLOAT_EQ(two->getTransparency(), 0.5f);
    EXPECT_FLOAT_EQ(one->getTransparency(), 1.0f);
}

TEST_F(TwoOverlays, ADropOutsideAnyItemChangesNothing)
{
    HTREEITEM first = treeItem(TVGN_ROOT);
    HTREEITEM second = treeItem(TVGN_NEXT, first);
    const POINT from = pointOn(second, TVHT_ONITEMLABEL);
    pointAt(from);
    SendMessage(pane->tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    // The tree is told the same point as the cursor, eight pixels below the press.
    pointAt({ from.x, from.y + 8 });
    SendMessage(pane->tree(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x, from.y + 8));
    // Inside the pane's list area but on no item, so the release finds no target.
    pointAt({ 100, 65 }); // below the rows
    SendMessage(pane->window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    SendMessage(pane->window(), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(treeTexts(), (std::vector<std::u16string> { u"one.jpg", u"two.jpg" }));
    EXPECT_EQ(overlayTextures(), (std::vector<mwOverlayTexture*> { one, two }));
    // The handle taken before the drag is still good, because no item was made anew.
    EXPECT_EQ(pane->selectedItem(), second);
}

TEST_F(TwoOverlays, DeletingAModifiedOverlayAsksFirst)
{
    HTREEITEM second = treeItem(TVGN_NEXT, treeItem(TVGN_ROOT));
    // Set on the overlay directly; that alone marks it modified, and the pane need not take part.
    ASSERT_TRUE(two->setBounds(55, 45, 65, 55));
    ASSERT_TRUE(two->modified());

    // Cancel has to keep everything: the overlay, its row and its unsaved bounds, which the next
    // step still needs.
    answers = { IDCANCEL };
    EXPECT_FALSE(pane->deleteOverlayItem(second));
    EXPECT_EQ(boxIds(), std::vector<int> { 40148 });
    // The boxes are not cleared in this test, so index 0 stays the question of the first delete.
    EXPECT_EQ(boxes[0].type, UINT(MB_YESNOCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(overlayTextures().size(), 2u);
    EXPECT_EQ(treeTexts().size(), 2u);

    answers = { IDYES };
    EXPECT_TRUE(pane->deleteOverlayItem(second));
    // The file holds the moved north of 55 instead of the 50 it was written with, so the save came
    // before the overlay was lost.
    EXPECT_NE(read(pictures / "two.mwa").find("<North> 55.0000000000 </North>"), std::string::npos) << "saved first";
    EXPECT_EQ(overlayTextures(), std::vector<mwOverlayTexture*> { one });
    EXPECT_EQ(treeTexts(), std::vector<std::u16string> { u"one.jpg" });
    EXPECT_EQ(pane->overlayOf(pane->selectedItem()), one) << "the previous item is shown";

    // No deletes without saving. The file must still show the 10 it was written with, not the 15
    // set here.
    answers = { IDNO };
    ASSERT_TRUE(one->setBounds(15, -15, 35, 25));
    EXPECT_TRUE(pane->deleteOverlayItem(treeItem(TVGN_ROOT)));
    EXPECT_NE(read(pictures / "one.mwa").find("<North> 10.0000000000 </North>"), std::string::npos) << "not saved";
    EXPECT_TRUE(overlayTextures().empty());
    // With the last overlay gone there is nothing to save or place, so the selection is empty and
    // both buttons go off.
    EXPECT_EQ(pane->selectedItem(), nullptr);
    EXPECT_FALSE(enabled(COverlaysWnd::kSave));
    EXPECT_FALSE(enabled(COverlaysWnd::kApply));
}

} // namespace

// ---------------------------------------------------------------------------
// Opening

TEST_F(OverlaysPane, TheOpenButtonLoadsTheChosenPicture)
{
    // The descriptor is complete, so the load raises no box and the test sees only the file
    // dialog.
    makePane();
    file("map.mwa", descriptorText(10, -10, 30, 20, "NONE"));
    const fs::path picture = file("map.jpg", jpeg());
    std::vector<FileDialogRequest> requests;
    // The hook answers in place of the dialog and captures locals by reference, so the previous
    // one is put back before they go out of scope.
    FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest& request) {
        requests.push_back(request);
        return std::optional<std::u16string>(fromUtf8(picture.string()));
    });
    command(COverlaysWnd::kOpenFile);
    setFileDialogHook(std::move(previous));
    // Fatal, as the request is read next. The button has to ask once, for opening and not for
    // saving.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].save);
    EXPECT_EQ(requests[0].filter.size(), 3u);
    EXPECT_EQ(requests[0].defaultExtension, u".png");
    EXPECT_EQ(treeTexts(), std::vector<std::u16string> { u"map.jpg" });
    ASSERT_EQ(overlayTextures().size(), 1u);
    // The overlay keeps the full path, while the tree shows only the file's name.
    EXPECT_EQ(overlayTextures()[0]->imagePath, picture);
}

TEST_F(OverlaysPane, TheAddressDialogWantsAnHttpAddressAndDropsTrailingBlanks)
{
    makePane();
    // Kept outside both hooks: the first stores the dialog's handle, and the message box hook
    // needs it to type the second address.
    HWND dialog = nullptr;
    auto previousDialog = ui::setOverlayUrlDialogTestHook([&](HWND made) {
        dialog = made;
        EXPECT_EQ(getDlgItemText(made, ui::kOverlayUrlEdit), u"") << "emptied";
        SetDlgItemTextW(made, ui::kOverlayUrlEdit, u"ftp://host/map.jpg");
        // Posted, not sent, so that OK is handled by the dialog's own message loop after this hook
        // has returned.
        PostMessage(made, WM_COMMAND, IDOK, 0);
    });
    // The refusal keeps the dialog open; the user types an address whose
    // trailing blanks would otherwise make it no JPEG (port 1 refuses it).
    setMessageBoxHook([&](const MessageBoxRequest& request) {
        // Takes the place of the fixture's hook, so it has to find the id from the text and record
        // the box itself.
        int id = 0;
        for (size_t i = 0; i < boxTexts.size(); ++i)
            if (request.text == boxTexts[i])
                id = kBoxIds[i];
        boxes.push_back({ id, request.type });
        // Only the refusal of the address is answered with a new one. The box that follows the
        // failed download has another id, so the exchange ends there.
        if (id == 40161 && dialog && IsWindow(dialog)) {
            SetDlgItemTextW(dialog, ui::kOverlayUrlEdit, u"http://127.0.0.1:1/map.jpg   ");
            PostMessage(dialog, WM_COMMAND, IDOK, 0);
        }
        return 0;
    });
    // Returns when the dialog is done, so both boxes are recorded before the checks below.
    command(COverlaysWnd::kOpenAddress);
    ui::setOverlayUrlDialogTestHook(std::move(previousDialog));
    // The first box refuses the ftp address, the second reports the failed download. Had the three
    // trailing blanks been kept, the second would be 40161 again, as the address would not end in
    // a JPEG extension.
    EXPECT_EQ(boxIds(), (std::vector<int> { 40161, 40160 }));
    EXPECT_TRUE(overlayTextures().empty());
}

class ManyOverlays : public OverlaysPane {
protected:
    // Eight rows are more than the tree can show at once, which scrolling needs. The bounds are
    // all the same because only the order matters here.
    ManyOverlays()
        : OverlaysPane(8)
    {
        makePane();
        for (int i = 0; i < 8; ++i) {
            const std::string name = "map" + std::to_string(i);
            file(name + ".mwa", descriptorText(10, -10, 30, 20, "NONE"));
            EXPECT_EQ(load(file(name + ".jpg", jpeg()), nullptr), 0);
        }
        // Loading selects the newest row, which may scroll the tree, so the root is brought back
        // to the top. TVGN_FIRSTVISIBLE scrolls without changing the selection.
        SendMessage(pane->tree(), TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(treeItem(TVGN_ROOT)));
    }
};

TEST_F(ManyOverlays, ADragNearTheTreesBottomEdgeScrollsItAndTheTimerKeepsScrolling)
{
    HTREEITEM first = treeItem(TVGN_ROOT);
    // The overlay is remembered, not the item, because a drop makes the moved item anew and the
    // old handle is then of no use.
    mwOverlayTexture* dragged = pane->overlayOf(first);
    ASSERT_EQ(treeItem(TVGN_FIRSTVISIBLE), first);
    const POINT from = pointOn(first, TVHT_ONITEMLABEL);
    pointAt(from);
    SendMessage(pane->tree(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    // Ten pixels down are enough to start the drag; the capture check below makes sure of it
    // before the scrolling is tested.
    pointAt({ from.x, from.y + 10 });
    SendMessage(pane->tree(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(from.x, from.y + 10));
    ASSERT_EQ(GetCapture(), pane->window());

    RECT client {};
    GetClientRect(pane->tree(), &client);
    // Three pixels above the bottom edge, so the cursor is still inside the tree when the
    // scrolling starts.
    pointAt({ from.x, client.bottom - 3 }); // on the last visible row, inside the margin
    SendMessage(pane->window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    HTREEITEM top = treeItem(TVGN_FIRSTVISIBLE);
    EXPECT_EQ(top, treeItem(TVGN_NEXT, first)) << "one line down";
    // The cursor stays where it is, so only the timer can cause this second line. Timer 1 is the
    // pane's scroll timer.
    SendMessage(pane->window(), WM_TIMER, 1, 0);
    EXPECT_EQ(treeItem(TVGN_FIRSTVISIBLE), treeItem(TVGN_NEXT, top)) << "and another at the timer";
    // The same message with another id must not scroll, or any timer of the window would move the
    // list.
    SendMessage(pane->window(), WM_TIMER, 100, 0);
    EXPECT_EQ(treeItem(TVGN_FIRSTVISIBLE), treeItem(TVGN_NEXT, top)) << "other timers do nothing";

    // Back in the middle the scrolling stops and the row under the cursor is the target.
    pointAt({ from.x, (client.top + client.bottom) / 2 });
    SendMessage(pane->window(), WM_MOUSEMOVE, MK_LBUTTON, 0);
    const HTREEITEM before = treeItem(TVGN_FIRSTVISIBLE);
    // Timer 1 again, this time with the cursor away from the edge: the first visible row has to
    // stay.
    SendMessage(pane->window(), WM_TIMER, 1, 0);
    EXPECT_EQ(treeItem(TVGN_FIRSTVISIBLE), before);
    // The tree has scrolled, so the row under the cursor is found from the rows now visible, not
    // from those at the start of the drag.
    SendMessage(pane->window(), WM_LBUTTONUP, 0, 0);
    EXPECT_EQ(overlayTextures().size(), 8u);
    EXPECT_NE(overlayTextures().front(), dragged) << "the first moved down the drawing order";
    // Read anew from the root, since the drop changed the items; each row's overlay has to stand
    // at the same place in the drawing list.
    std::vector<mwOverlayTexture*> listed;
    for (HTREEITEM item = treeItem(TVGN_ROOT); item; item = treeItem(TVGN_NEXT, item))
        listed.push_back(pane->overlayOf(item));
    EXPECT_EQ(listed, overlayTextures()) << "the tree and the drawing agree";
}
