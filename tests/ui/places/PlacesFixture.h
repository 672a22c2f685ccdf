// The places pane over the program's settings tree, with no display: My
// Places in nested folders and a place in each of the read-only lists, a
// counting stand-in for the globe's placemarks that can refuse a place, a
// beep counter, a manual clock, and helpers that click, type and drag as a
// user does.
#pragma once

#include "common/settings/SettingsFixture.h"
#include "ui/skinwindows/SkinFixture.h"

#include "app/UiFacade.h"
#include "common/dbase/Placemark.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Value.h"
#include "platform/win/Backend.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Input.h"
#include "platform/win/ResourceBundle.h"
#include "ui/PlaceValues.h"
#include "ui/PlacesWnd.h"
#include "ui/SkinImage.h"
#include "ui/TreeHelpers.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace placestest {

using namespace win;
using ui::CPlacesWnd;

const std::filesystem::path kSourceData = std::filesystem::path(OV3D_SOURCE_DIR) / "data";

// Placemarks as the globe would hold them, counted per place; refuses the
// places in `refused` as the globe refuses a place off the map.
class CountingPlacemarks : public ui::PlacemarkMaker {
public:
    // Runs when the fixture's members are destroyed, after the pane is gone, so whatever is still
    // in `live` is a placemark the pane never handed back.
    ~CountingPlacemarks() override { EXPECT_TRUE(live.empty()) << "placemarks left on the globe"; }
    // Counts the request before it looks at refusals, so `made` rises for a refused place too. A
    // placemark handed out stays in `live` until it comes back through remove(), which deletes it.
    mwPlacemark* make(mwValue* place) override
    {
        ++made;
        if (refuseAll || refused.count(place))
            return nullptr;
        auto* placemark = new mwPlacemark();
        placemark->name = place->nameText();
        live[placemark] = place;
        return placemark;
    }
    void remove(mwPlacemark* placemark) override
    {
        EXPECT_EQ(live.erase(placemark), 1u) << "a placemark removed twice or never made";
        delete placemark;
    }
    // Searches by owner because the map is keyed by placemark. One place can therefore have
    // several entries, and a result of 2 shows a duplicate.
    int countFor(const mwValue* place) const
    {
        int count = 0;
        for (const auto& [placemark, owner] : live)
            count += owner == place;
        return count;
    }
    // Gives the name copied when the placemark was made, not the place's present name, so a rename
    // shows here only once the placemark is made anew. Empty if the place has none.
    std::u16string nameOf(const mwValue* place) const
    {
        for (const auto& [placemark, owner] : live)
            if (owner == place)
                return std::u16string(placemark->name.c_str());
        return {};
    }

    std::map<mwPlacemark*, mwValue*> live;
    // Consulted only by make(): adding a place here leaves a placemark it already has in `live`.
    std::set<const mwValue*> refused;
    bool refuseAll = false;
    int made = 0;
};

class BeepCounter : public WindowBackend {
public:
    void topLevelChanged(HWND) override { }
    void topLevelShaped(HWND) override { }
    void surfacePainted(HWND, const RECT&) override { }
    void topLevelDestroyed(HWND) override { }
    void beep() override { ++beeps; }
    int beeps = 0;
};

// Sets up the settings tree, then the process-wide hooks (clock, backend, resource modules), then
// the pane, and takes them down in the opposite direction. The tests act through window messages
// and compare three views of the result: the values, the tree control and the counted placemarks.
class PlacesPane : public SettingsTest {
protected:
    PlacesPane()
    {
        // Comes before build(), so the settings tree is built with the templates already in the
        // install folder. With no options given, copy_file fails if the target exists.
        std::filesystem::copy_file(kSourceData / "templates.ini", install / "templates.ini");
        build();
        // This set includes the tree view class, which must be registered before the pane can
        // create its tree.
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES };
        InitCommonControlsEx(&init);
        setClock(&clock);
        attachBackend(&beeper);
        module = openResourceModule(kSourceData, "orrinres", "en", std::filesystem::path(OV3D_BINARY_DIR) / "data");
        ui::setSkinResourceModule(module);
        setUiResourceModule(module);

        // My Places: Trips { Alps { Zermatt, Chamonix }, Rome }, Home.
        mine = &at(u"export.places.myPlaces");
        // New entries go behind their siblings, so the order of these calls is the child order the
        // drag tests expect: Trips before Home, Alps before Rome.
        trips = ui::makeFolder(u"Trips", mine);
        alps = ui::makeFolder(u"Alps", trips);
        zermatt = place(u"Zermatt", alps);
        chamonix = place(u"Chamonix", alps);
        rome = place(u"Rome", trips);
        home = place(u"Home", mine);
        mwValue* capitals = ui::makeFolder(u"Capitals", &at(u"export.places.newWorldPlaces"));
        paris = place(u"Paris", capitals);
        quarry = place(u"Quarry", &at(u"export.places.newHiresPlaces"));

        // Created after the values above, so they are in the tree from the start. Values added
        // later need a refresh() before a test looks for their items.
        pane = std::make_unique<CPlacesWnd>(nullptr, placemarks);
        paneWindow = pane->CreateSkinWindow(nullptr, { 0, 0, 240, 400 }, u"", WS_POPUP | WS_VISIBLE, 0, 0);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a constructor.
        EXPECT_NE(paneWindow, nullptr);
        tree = pane->tree();
        EXPECT_NE(tree, nullptr);
        expandAll();
    }
    ~PlacesPane() override
    {
        // The pane goes first, while the placemarks, clock and backend it uses still exist. A test
        // may have reset it already, which does no harm.
        pane.reset();
        skintest::pump();
        // The hooks outlive the fixture, so they are cleared before the members they point to are
        // destroyed.
        setUiResourceModule(nullptr);
        ui::setSkinResourceModule(nullptr);
        attachBackend(nullptr);
        setClock(nullptr);
    }

    mwValue* place(const char16_t* name, mwValue* parent)
    {
        mwValue* made = ui::makePlace(name, nullptr, nullptr, 0, parent, false);
        EXPECT_NE(made, nullptr);
        return made;
    }
    void expandAll() { ui::expandToDepth(tree, nullptr, ui::kExpandWholeTree); }
    // Looks the item up afresh on each call, so no handle has to survive a refill or a move. The
    // root of a list is found too, as for `mine`; null means that the value is not shown.
    HTREEITEM itemOf(const mwValue* value)
    {
        for (HTREEITEM root : { pane->worldRoot(), pane->hiresRoot(), pane->myRoot() })
            if (HTREEITEM found = ui::findTreeItemByData(tree, root, value))
                return found;
        return nullptr;
    }
    // Reads what the tree draws, where checked() asks the pane; the tests compare the two. The
    // image index sits in bits 12 to 15 of the state, so 0x2000 gives 2, and 0 means the item has
    // no box.
    int stateImage(const mwValue* value)
    {
        TVITEMW query;
        query.mask = TVIF_STATE | TVIF_HANDLE;
        query.item = itemOf(value);
        query.stateMask = TVIS_STATEIMAGEMASK;
        EXPECT_TRUE(SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)));
        return int((query.state & TVIS_STATEIMAGEMASK) >> 12);
    }
    // Presses and releases the left button where the hit test says the item's state icon is.
    void clickStateIcon(const mwValue* value)
    {
        HTREEITEM item = itemOf(value);
        ASSERT_NE(item, nullptr);
        // TVM_GETITEMRECT takes the item handle from the start of the same rectangle that it then
        // fills.
        RECT rect {};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        // The 1 asks for the label's rectangle alone. The state icon lies to the left of it, which
        // bounds the search below.
        ASSERT_TRUE(SendMessage(tree, TVM_GETITEMRECT, 1, LPARAM(&rect)));
        // An x of -1 means not found yet; the loop stops at the first pixel that hits the icon.
        POINT at { -1, (rect.top + rect.bottom) / 2 };
        for (int x = 0; x < rect.left && at.x < 0; ++x) {
            TVHITTESTINFO hit;
            hit.pt = { x, at.y };
            if (SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit)) && hit.item == item
                && (hit.flags & TVHT_ONITEMSTATEICON))
                at.x = x;
        }
        ASSERT_GE(at.x, 0) << "no state icon on the item";
        clickAt(at);
    }
    void clickAt(POINT at)
    {
        // The cursor is put on the same spot as the messages, so code that asks for the cursor
        // position and code that reads the message agree.
        POINT screen = at;
        ClientToScreen(tree, &screen);
        SetCursorPos(screen.x, screen.y);
        SendMessage(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessage(tree, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        skintest::pump();
    }
    bool checked(const mwValue* value) { return pane->IsPlaceChecked(value); }
    // Opens the item's label edit, types text and ends the edit as Enter does.
    void rename(const mwValue* value, const std::u16string& text)
    {
        SendMessage(tree, TVM_EDITLABELW, 0, LPARAM(itemOf(value)));
        HWND edit = reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(edit, nullptr);
        SetWindowText(edit, text);
        // A first argument of 0 keeps the typed text; 1 would cancel the edit.
        SendMessage(tree, TVM_ENDEDITLABELNOW, 0, 0);
    }
    HWND editControl() { return reinterpret_cast<HWND>(SendMessage(tree, TVM_GETEDITCONTROL, 0, 0)); }
    // Expands again after the refill, because the helpers that click and drag need rectangles, and
    // an item in a collapsed folder has none.
    void refresh(int flags)
    {
        pane->Refresh(flags);
        expandAll();
    }

    // A point on item's icon or label, from the tree's own hit test (pane and tree share their origin).
    POINT pointOn(HTREEITEM item, UINT part)
    {
        RECT rect {};
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        // The 0 asks for the whole line and not just the label, so the scan can meet the icon as
        // well.
        SendMessage(tree, TVM_GETITEMRECT, 0, LPARAM(&rect));
        const int y = (rect.top + rect.bottom) / 2;
        for (int x = rect.left; x < rect.right; ++x) {
            TVHITTESTINFO hit;
            hit.pt = { x, y };
            // Two pixels past the first hit, so the point lies inside the part and not on its
            // edge: a first hit at 38 gives 40.
            if (SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit)) && hit.item == item && (hit.flags & part))
                return { x + 2, y };
        }
        ADD_FAILURE() << "no such part of the item";
        return { 0, 0 };
    }
    // Presses the left button on value's label and moves the pointer until the tree starts a drag.
    void pressAndPull(const mwValue* value)
    {
        const POINT at = pointOn(itemOf(value), TVHT_ONITEMLABEL);
        // Windows tells a parent about a press in its child by itself, but not for a message sent
        // straight to the child, so the notification is sent by hand, ahead of the press.
        SendMessage(paneWindow, WM_PARENTNOTIFY, MAKEWPARAM(WM_LBUTTONDOWN, 0), MAKELPARAM(at.x, at.y));
        SendMessage(tree, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        SendMessage(tree, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x + 12, at.y + 12));
    }
    // During a drag the moves and the release go to the pane's window, not to the tree.
    void moveTo(POINT at) { SendMessage(paneWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y)); }
    void release(POINT at)
    {
        SendMessage(paneWindow, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        skintest::pump();
    }
    // Drags value onto target's icon or label and drops it there.
    void dragOnto(const mwValue* value, const mwValue* target, UINT part)
    {
        pressAndPull(value);
        ASSERT_TRUE(pane->dragging()) << toUtf8(value->nameText());
        const POINT at = pointOn(itemOf(target), part);
        moveTo(at);
        release(at);
        EXPECT_FALSE(pane->dragging());
    }
    // Plain fields of the folder are skipped, so the list holds only folders and places, in their
    // stored order.
    std::vector<std::u16string> childNames(const mwValue* folder)
    {
        std::vector<std::u16string> names;
        for (const mwValue* child = folder->firstChild(); child; child = child->next)
            if (child->isStruct())
                names.emplace_back(child->nameText());
        return names;
    }
    // Counts the saves of My Places asked for.
    int saves()
    {
        // The watch reports through this queue, so it is dispatched before the count is read. The
        // count runs from watchSaves() on and is not reset by a call.
        saveQueue.dispatch();
        return saveCount;
    }
    void watchSaves()
    {
        at(u"saveMyPlaces")
            .addWatch(
                &saveQueue,
                [](const mwValue*, void* context) {
                    ++*static_cast<int*>(context);
                    return 1;
                },
                &saveCount);
    }

    std::shared_ptr<ResourceModule> module;
    skintest::ManualClock clock;
    mwChangeQueue saveQueue;
    int saveCount = 0;
    BeepCounter beeper;
    CountingPlacemarks placemarks;
    // Declared after `placemarks`, so it would be destroyed first even without the reset in the
    // destructor.
    std::unique_ptr<CPlacesWnd> pane;
    HWND paneWindow = nullptr;
    HWND tree = nullptr;
    // Borrowed from the settings tree. A pointer is dead once a test destroys its value or builds
    // the tree again.
    mwValue* mine = nullptr;
    mwValue* trips = nullptr;
    mwValue* alps = nullptr;
    mwValue* zermatt = nullptr;
    mwValue* chamonix = nullptr;
    mwValue* rome = nullptr;
    mwValue* home = nullptr;
    mwValue* paris = nullptr;
    mwValue* quarry = nullptr;
};

} // namespace placestest
