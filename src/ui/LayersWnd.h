// The layers pane: the map layers of root.export.layers as rows of a
// one-column list, each with its icon in the visible or hidden form. A click
// on a row or the space bar switches the focused layer on or off, writes its
// visibility and asks the globe to redraw. Rows take the focus but never
// stay selected. A hidden results tree and a count text beside the list
// follow what is showing (root.export.nowShowing.places). Main thread only.
#pragma once

#include "ui/BitmapButton.h"
#include "ui/SubViewWnd.h"

#include <string>

namespace ui {

class CLayersWnd : public CSubViewWnd {
public:
    enum Item : int { kList = 0, kFirstButton = 1, kSecondButton = 2, kTree = 3, kCount = 4, kItemCount = 5 };
    // Refresh bits: the layer rows, and the places count with the results tree.
    enum RefreshFlag : int { kRefreshLayers = 1, kRefreshShowing = 2, kRefreshAll = -1 };

    explicit CLayersWnd(CPanelWnd* dataWindow);
    ~CLayersWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;
    void OnLayoutDone() override;
    void FocusView() override;
    int InsertListRow(HWND list, mwValue* value, int row, int sourceIndex) override;
    void Refresh(int flags) override;

    // Switches the layer of `row` (negative: the focused row); false when nothing changed.
    bool toggleLayerItem(HWND list, int row);

    HWND list() const { return GetChildWindow(kList); }
    HWND resultsTree() const { return GetChildWindow(kTree); }
    HWND countText() const { return GetChildWindow(kCount); }

private:
    LRESULT onListNotify(const win::NMHDR& header);

    CBitmapButton firstButton_;
    CBitmapButton secondButton_;
    win::HIMAGELIST layerImages_ = nullptr;
};

// "%d place%s showing" for a count (negative taken as 0); empty for 0.
std::u16string placesShowingText(int count);

} // namespace ui
