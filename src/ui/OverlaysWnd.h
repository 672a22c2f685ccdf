// The overlays pane: where the user brings image overlays onto the globe
// (from a picture, its descriptor or an "http:" address), lists them in a
// tree whose check boxes show or hide them, reorders them by dragging (the
// drawing order follows the tree), deletes them, sets their opacity and
// places them by four bounds typed in, fitted to the view, or saved into the
// descriptor. While placement is edited the bounds are drawn on the globe
// through root.overlay.*, whose four bound values the pane also watches.
//
// A tree item carries its overlay as item data and its visibility as state
// image 2 (checked) or 1. Nothing here keeps a tree item across a delete: a
// moved item is inserted anew, and the pane's selection follows it. Main
// thread only.
#pragma once

#include "common/base/Status.h"
#include "ui/BitmapButton.h"
#include "ui/SubViewWnd.h"

#include "platform/win/Menu.h"

#include <functional>
#include <string>

class mwOverlayTexture;
class mwChangeQueue;

namespace ui {

// Statuses of loading that the table of boxes knows beyond the overlay's own.
constexpr Status kOverlayDownloadSaved = appError(0x22); // an http picture saved and loaded
constexpr Status kOverlayCancelled = appError(0x20); // the save dialog was cancelled

class COverlaysWnd : public CSubViewWnd {
public:
    enum Item : int {
        kOpenFile = 0,
        kTree = 1,
        kTrackbar = 2,
        kPlacement = 8,
        kNorth = 10,
        kWest = 12,
        kEast = 14,
        kSouth = 16,
        kApply = 17,
        kSave = 18,
        kFit = 19,
        kFitText = 20,
        kOuterFrame = 22,
        kOpenAddress = 23,
        kItemCount = 24,
    };
    static constexpr int kTransparencySteps = 100;
    static constexpr int kCaption = 40147;
    static constexpr UINT kDeleteCommand = 40006;

    // The view's centre and border picks: (x, y) in normalised screen
    // coordinates to globe coordinates (longitude and latitude over 180);
    // false when there is no motion model to pick with.
    using EarthPicker = std::function<bool(double x, double y, double& longitude, double& latitude)>;

    explicit COverlaysWnd(CPanelWnd* dataWindow);
    ~COverlaysWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;

    // Loads a picture, a descriptor or an "http:" picture as a new overlay,
    // lists and shows it; the boxes of the outcome are shown here. 0 or an
    // information status on success (*overlay the new overlay), else the
    // failure with *overlay null.
    Status loadOverlay(const std::u16string& path, mwOverlayTexture** overlay);

    void addOverlayItem(const std::u16string& path, mwOverlayTexture* overlay);
    void showOverlay(mwOverlayTexture* overlay);
    void setOverlayOutline(double north, double south, double east, double west);
    void setPlacementControlsEnabled(bool on);
    void setSaveEnabled(bool modified);
    double readEditDouble(int item) const;
    void setEditDouble(int item, double value);
    // The edits' bounds on the selected overlay; bounds that are not a
    // region (north <= south, east <= west) change nothing and say so.
    void applyBoundsFromEdits();
    void fitOverlayToView();
    // Deletes item's overlay, asking first when it has unsaved placement;
    // false when the user kept it.
    bool deleteOverlayItem(win::HTREEITEM item);
    // Moves source before target in the tree and the drawing order; the new item.
    win::HTREEITEM moveItemBefore(win::HTREEITEM source, win::HTREEITEM target);

    // The commands of the pane's buttons.
    void onOpenFile();
    void onOpenAddress();
    void onApplyPlacement();
    void onSavePlacement();
    void onPlacementChecked();

    win::HTREEITEM selectedItem() const { return selected_; }
    mwOverlayTexture* overlayOf(win::HTREEITEM item) const;
    HWND tree() const { return GetChildWindow(kTree); }
    HWND trackbar() const { return GetChildWindow(kTrackbar); }
    // For tests only: the program picks through the current motion model.
    void setEarthPicker(EarthPicker picker) { picker_ = std::move(picker); }
    // The queue the bound watches post to (before the window is made); the
    // main frame's when unset.
    void setChangeQueue(mwChangeQueue* queue) { changeQueue_ = queue; }

private:
    Status loadDescriptorOverlay(std::u16string& path, mwOverlayTexture& overlay);
    Status loadDownloadedPicture(const std::u16string& address, mwOverlayTexture& overlay);
    void reportSavePlacement(Status status);
    bool stateChecked(win::HTREEITEM item) const;
    void setStateChecked(win::HTREEITEM item, bool checked);
    win::HTREEITEM itemAtCursor(UINT* flags = nullptr) const;
    void selectItem(win::HTREEITEM item);
    LRESULT onTreeNotify(const win::NMHDR& header);
    void onDragMove();
    void onDragEnd();
    void onTransparencyScrolled();
    void onOverlayBoundsChanged();
    static int boundsChanged(const mwValue* snapshot, void* context);

    CBitmapButton openFile_;
    CBitmapButton openAddress_;
    CBitmapButton apply_;
    CBitmapButton save_;
    CBitmapButton fit_;
    win::HIMAGELIST images_ = nullptr;
    win::HIMAGELIST stateImages_ = nullptr;
    win::HIMAGELIST dragImage_ = nullptr;
    bool dragging_ = false;
    win::HTREEITEM dragSource_ = nullptr;
    win::HTREEITEM dropTarget_ = nullptr;
    win::POINT autoScroll_ {}; // the tree point that last scrolled the tree in a drag; 0, 0 when none
    win::HTREEITEM selected_ = nullptr;
    win::HMENU menu_ = nullptr;
    EarthPicker picker_;
    mwChangeQueue* changeQueue_ = nullptr;
};

// The overlays pane of the main frame's first data window; null without one.
COverlaysWnd* frameOverlaysPane();
// Points the hand-off of descriptors and the render window's dropped
// pictures at the frame's overlays pane (found at each call, so neither
// outlives it); removing gives the hand-off its bare load back.
void installOverlayLoaders();
void removeOverlayLoaders();

} // namespace ui
