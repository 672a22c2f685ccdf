// A data window: one of the main frame's three side containers. It shows one
// of up to three panes at a time, two action buttons whose pictures and
// commands come from the shown pane, and a small close button in its
// top-right corner that asks the main frame (with the registered message
// "earth_OVCloseDataWnd") to close the side panel. It also keeps, per page,
// the pair of image ids the frame puts on its page-tab buttons, and passes the
// frame's refresh requests on to a pane. WM_CLOSE never closes it. Main
// thread only.
#pragma once

#include "ui/BitmapButton.h"
#include "ui/PanelWnd.h"
#include "ui/SubViewWnd.h"

namespace ui {

class CDataWnd : public CPanelWnd {
public:
    static constexpr int kIdBase = 200;
    static constexpr int kPaneCount = 3;
    static constexpr int kActionCount = 2;
    // Child items: the close button, the two action buttons, the three panes.
    enum Item : int { kClose = 0, kFirstAction = 1, kSecondAction = 2, kFirstPane = 3, kLastPane = 5, kItems = 6 };
    // Close button pictures: normal, hot, pressed; no disabled picture.
    static constexpr int kCloseImages[4] = { 1240, 218, 217, 0 };
    static constexpr int kCloseSize = 14;
    static constexpr int kActionWidth = 68;
    static constexpr int kActionHeight = 22; // also the band above the panes
    static constexpr int kSecondActionLeft = 69;

    // itemCount is raised to the six items the window has.
    explicit CDataWnd(int itemCount = 0);
    ~CDataWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;

    // --- Appended virtual slots, in order ---
    // Shows pane index (hiding the others) with its action buttons and
    // focuses its view; 1 when a pane was shown, 0 when index names none
    // (both action buttons are hidden then).
    virtual int SelectPane(int index);
    virtual unsigned GetTabImageCount();
    // The image ids of page index's tab (normal, selected); false past the count.
    virtual bool GetTabImages(int index, int& first, int& second);
    // Pane index refreshes with argument, now or (post) through its message
    // queue; nothing when there is no such pane.
    virtual void RefreshPane(int index, int argument, bool post);

    // --- Filled by the main frame before the window is made ---
    void AddTabImages(int first, int second) { tabImages_.append({ first, second }); }
    // Pane index (owned); false and deleted past the three panes.
    bool SetPane(int index, CSubViewWnd* pane);

    CSubViewWnd* pane(int index) const;
    CBitmapButton* actionButton(int index) const { return actions_.get(uint32_t(index)); }
    CBitmapButton& closeButton() { return close_; }
    // The registered message a data window sends its parent to close the side panel.
    static UINT closeMessage();

private:
    void showActionButtons(CSubViewWnd* pane);

    IdPairArray tabImages_;
    ButtonPtrArray actions_;
    OwnedPtrArray<CSubViewWnd> panes_;
    CBitmapButton close_;
};

} // namespace ui
