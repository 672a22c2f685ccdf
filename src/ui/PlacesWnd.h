// The places pane: one tree with the three place lists, "World Places" and
// "Hi-Resolution Places" (shown only) and "My Places" (the user's own, with
// check boxes), and below it the button that starts the idle tour. A checked
// place shows on the globe as a placemark; a folder's check box checks or
// unchecks everything inside it, and a folder is checked exactly when all its
// children are. Places of My Places are renamed in place; every accepted
// change asks for myplaces.ini to be saved (root.saveMyPlaces).
//
// The pane never re-reads a list by itself: the main frame's watchers of the
// three lists call Refresh. What it knows of each entry (open, checked, its
// placemark) lives in a PlaceItemStateSet that outlives the tree's items, so
// a refill keeps every check.
//
// Inside My Places the left button drags places and folders: dropped on a
// folder's icon an entry moves to that folder's end, dropped elsewhere on an
// entry it moves in front of it. The tree scrolls while the pointer rests
// near its edges. A drop that would put a folder into itself, leave an entry
// where it is, or give a folder two children of one name beeps and changes
// nothing.
//
// The tree's context menus and the data window's two action buttons run the
// pane's commands (PlacesCommands.cpp): rename, delete, new folder, edit, fly
// to, e-mail, set to the current view and export of a place, and the adding
// of a placemark, aimed at through the modeless placement dialog or asked for
// by the globe's context menu. Whatever leaves My Places loses its states and
// placemarks before its value is destroyed. Main thread only.
#pragma once

#include "ui/BitmapButton.h"
#include "ui/PlaceItemStateSet.h"
#include "ui/SubViewWnd.h"

#include <functional>
#include <memory>
#include <string_view>

namespace ui {

class CPlacesWnd : public CSubViewWnd {
public:
    enum Item : int { kTree = 0, kTourButton = 1, kItemCount = 2 };
    // Refresh bits: which lists are filled again.
    enum RefreshFlag : int { kRefreshWorld = 1, kRefreshMine = 2, kRefreshHires = 4, kRefreshAll = -1 };
    // Tree images: folders closed and open, places; state images unchecked and checked.
    enum Image : int { kClosedFolder = 3, kOpenFolder = 4, kPlaceImage = 5 };
    enum StateImage : int { kUnchecked = 1, kChecked = 2 };
    // The band under the tree that the tour button fills.
    static constexpr int kTourBandHeight = 22;

    // placemarks makes the globe's placemarks of checked places.
    explicit CPlacesWnd(CPanelWnd* dataWindow, PlacemarkMaker& placemarks = globePlacemarks());
    ~CPlacesWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;
    int GetActionCount() override { return 2; }
    bool GetActionImages(int index, int* ids, int count) override;
    void FocusView() override;
    bool OnDefaultAction() override;
    void Refresh(int flags) override;
    TreeFillVisitor* CreateTreeVisitor(
        HWND tree, const win::TVINSERTSTRUCTW* insertTemplate, win::HTREEITEM parent) override;

    // Whether the value's entry is checked; false for a value never shown in My Places.
    bool IsPlaceChecked(const mwValue* value);
    // Scrolls to and selects the item of value inside My Places; nothing elsewhere.
    void SelectPlace(mwValue* value);

    // --- Commands (PlacesCommands.cpp) ---
    enum Command : int {
        kRenameCommand = 40005,
        kDeleteCommand = 40006,
        kPlacementCommand = 40008,
        kNewFolderCommand = 40018,
        kEditCommand = 40019,
        kFlyToCommand = 40020,
        kEmailCommand = 40021,
        kSetToViewCommand = 40022,
        kExportCommand = 40024,
    };
    // Context menus: a folder of My Places, a place of My Places, a place elsewhere.
    enum Menu : int { kFolderMenu = 110, kPlaceMenu = 113, kOtherPlaceMenu = 114 };
    static constexpr int kPlacementDialog = 128;

    // Runs command id on the selected item; false for an id that is no command of the pane.
    bool OnPlacesCommand(int id);
    // The context menu item shows; 0 for none.
    int ContextMenuFor(win::HTREEITEM item);
    void OnFirstAction() override;
    void OnSecondAction() override;

    // Opens the modeless placement dialog (one at a time: a second request beeps).
    void openPlacementDialog();
    HWND placementDialog() const { return placementDialog_; }
    // Asks for a place at the current view through the add dialog; its new item, or null.
    win::HTREEITEM addPlacemarkAtView();
    // The same at longitude and latitude (degrees) with the given texts and icon.
    win::HTREEITEM AddPlacemark(double longitude, double latitude, std::u16string_view name,
        std::u16string_view description, std::u16string_view url, int iconId);

    // Sends a place by e-mail with a subject; the main frame's EmailPlace unless set.
    using PlaceMailer = std::function<bool(mwValue* place, std::u16string_view subject)>;
    void setPlaceMailer(PlaceMailer mailer) { mailer_ = std::move(mailer); }

    // The check box of item was clicked: item, its subtree and its ancestors
    // follow (nothing outside My Places).
    void ToggleCheck(win::HTREEITEM item);

    // Drag and drop: the timer that scrolls the tree while the pointer rests
    // in an edge band, and its period.
    static constexpr uintptr_t kScrollTimerId = 1;
    static constexpr UINT kScrollPeriodMs = 75;
    bool dragging() const { return dragging_; }
    win::HTREEITEM dropFolder() const { return dropFolder_; }
    win::HTREEITEM insertMarkItem() const { return insertMark_; }

    HWND tree() const { return GetChildWindow(kTree); }
    win::HTREEITEM worldRoot() const { return worldRoot_; }
    win::HTREEITEM hiresRoot() const { return hiresRoot_; }
    win::HTREEITEM myRoot() const { return myRoot_; }
    PlaceItemStateSet& states() { return *states_; }

private:
    friend struct PlacementDialogAccess;
    // Commands (PlacesCommands.cpp).
    void onContextMenu();
    void renameSelected();
    void deleteSelected();
    void newFolder();
    void editSelected();
    void setSelectedToView();
    void exportSelected();
    // The add dialog with a name unique among My Places' top level; its
    // place shown checked and selected. Null when cancelled or none made.
    win::HTREEITEM runAddDialog(std::u16string_view name, std::u16string_view description, std::u16string_view url,
        int iconId, const double* position);
    win::HTREEITEM showNewPlace(mwValue* place);
    void closePlacementDialog();
    // Settles folder and every folder above it that holds anything (the checks of their children decide).
    void settleFrom(win::HTREEITEM folder);

    LRESULT onTreeNotify(const win::NMHDR& header);
    LRESULT onClick();
    LRESULT onBeginLabelEdit(const win::NMTVDISPINFOW& info);
    LRESULT onEndLabelEdit(const win::NMTVDISPINFOW& info);
    LRESULT onItemExpanding(const win::NMTREEVIEWW& change);
    void onTourButton();
    // Drag and drop (PlacesDragDrop.cpp); positions in the pane's client
    // coordinates, which are the tree's.
    void onParentNotify(WPARAM wParam, LPARAM lParam);
    void beginDrag();
    void trackDrag(int x, int y);
    void dropDragged();
    // Moves the dragged value into folder (its end) or before `before`; false changes nothing.
    bool moveIntoFolder();
    bool moveBeforeInsertMark();
    void endDrag();
    void clearDropTargets();
    // Whether item is the my root or lies under it; inside excludes the root itself.
    bool isInMyPlaces(win::HTREEITEM item) const;
    bool isInsideMyPlaces(win::HTREEITEM item) const;
    win::HTREEITEM insertRoot(const char16_t* text, mwValue* list, UINT state);
    int stateImage(win::HTREEITEM item) const;
    void setStateImage(win::HTREEITEM item, int image);
    // Checks or unchecks item's value; answers the state image that shows the outcome.
    int applyCheck(win::HTREEITEM item, int image);
    // Checks folder exactly when every child shows checked.
    void settleFolder(win::HTREEITEM folder);

    CBitmapButton tourButton_;
    std::unique_ptr<PlaceItemStateSet> states_;
    win::HIMAGELIST images_ = nullptr;
    win::HTREEITEM worldRoot_ = nullptr;
    win::HTREEITEM hiresRoot_ = nullptr;
    win::HTREEITEM myRoot_ = nullptr;
    bool labelEditing_ = false;

    bool dragging_ = false;
    win::HIMAGELIST dragImage_ = nullptr;
    win::HTREEITEM pressedItem_ = nullptr;
    win::HTREEITEM draggedItem_ = nullptr;
    win::HTREEITEM dropFolder_ = nullptr;
    win::HTREEITEM insertMark_ = nullptr;
    int scrollX_ = 0;
    int scrollY_ = 0;
    uintptr_t scrollTimer_ = 0;

    HWND placementDialog_ = nullptr;
    HWND retiredPlacement_ = nullptr;
    PlaceMailer mailer_;
};

} // namespace ui
