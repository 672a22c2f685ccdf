// MainFrame: the program's one top-level window. A skinned popup without
// caption or border, drawn by its frame image, that holds the render window,
// the side panel's tabs, the address box and the bitmap buttons of the
// window's border; any part of it not covered by a child drags the window.
// Its children are the 29 child items of MainFrameLayout.h, made in one pass
// when the window is created and laid out again on every size change.
//
// The frame also owns the value watchers of MainFrameWatchers.h; the message
// pump drains their queue (drainChangeQueue) after each batch of messages.
// Destroying the window posts WM_QUIT and sets root.state.exit.
//
// The side panel is three data windows (DataWnd.h), made only when the tab
// settings root.tabs.enableMyPlaces, enableMeasuring and enableOverlay are
// all on; without them the render window reaches to the button column and
// every panel operation finds nothing to show. Data window 0 holds the
// places pane, which answers the facade's place questions, and data window 1
// the layers pane; the watchers' refreshes reach the panes through
// RefreshDataWindow. The buttons' commands and the address search are in
// MainFrameCommands.cpp: most of them only set values of the settings tree
// that other parts act on, and each root.gui.lock* setting silences its
// commands.
//
// Main thread only. One frame at a time: the watchers and the address-field
// hooks reach it through current().
#pragma once

#include "ui/ActivityButton.h"
#include "ui/BitmapButton.h"
#include "ui/DataWnd.h"
#include "ui/MainFrameLayout.h"
#include "ui/MainFrameWatchers.h"
#include "ui/PanelWnd.h"
#include "ui/UiApplication.h"
#include "ui/UiTimer.h"

#include <array>
#include <memory>
#include <string_view>

class CRenderWnd;
class MailSender;
class mwValue;

namespace ui {

class CPlacesWnd;

class MainFrame : public CPanelWnd, public UiMainWindow, private mainframe::WatchTarget {
public:
    // Window timer of the frame; the pump uses its messages, the frame does not.
    static constexpr uintptr_t kFrameTimerId = 100;
    static constexpr UINT kFrameTimerMs = 1000;
    // Characters an address field takes.
    static constexpr int kAddressLimit = 100;
    // Resource string of the notice boxes' caption, formatted into this many characters.
    static constexpr int kNoticeCaptionId = 40045;
    static constexpr int kNoticeCaptionCapacity = 256;

    MainFrame();
    ~MainFrame() override;

    // The frame while one exists, else null.
    static MainFrame* current();

    // --- Panel slots ---
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    bool BuildChildren() override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;
    // The frame closes on WM_CLOSE (panels do not).
    bool CanClose() override { return true; }
    // Appended slot: pane `pane` of data window `dataWindow` refreshes with
    // `argument`, at once or posted; nothing when that data window is missing.
    virtual void RefreshDataWindow(int dataWindow, int pane, int argument, bool post);

    // --- Side panel ---
    // Shows panel 0..2 (the data window of that index) and sets up its tabs.
    void ShowPanel(int panel);
    void SetPanelsVisible(bool shown);
    void CheckTabButton(int tab);
    // Lays the children out again when forced or while the HTML view shows.
    void Relayout(bool force);
    bool sidePanelShown() const { return sidePanelShown_; }

    // --- E-mail ---
    // The captured frame or the current view by root.send.mode; the place
    // with the subject. True when a mail is now being sent: the busy cursor
    // shows and the e-mail button is disabled until "earth_OVMailSent".
    bool emailView() override;
    bool EmailPlace(mwValue* place, std::u16string_view subject);

    // --- Commands (MainFrameCommands.cpp) ---
    // Country texts that the address search takes as commands instead of
    // places: the first turns fly mode on, the second flies to the antipode.
    static constexpr std::u16string_view kFlyModeWord = u"skyward";
    static constexpr std::u16string_view kAntipodeWord = u"tunnel";
    // The help page when root.helpFile names none.
    static constexpr std::u16string_view kHelpAddress = u"https://ov3d.quorvex.example/help/";
    // Runs the command of control `id` (or IDOK); false when the frame has none by that id.
    bool OnCommand(int id, HWND control);
    // The search button and Enter in an address field: the three fields go
    // to the geocoder, unless the country is one of the command words.
    void SubmitAddressSearch();
    // The e-mail button: asks picture or place file, then has the main loop
    // capture and send the view.
    void RequestEmail(HWND button);
    CSizeGripButton& sizeGrip() { return sizeGrip_; }

    // --- Busy cursor ---
    void SetBusy(int delta);
    int busyCount() const { return busy_.value(); }

    // --- UiMainWindow ---
    HWND create(std::u16string_view title, const RECT& rect, DWORD style, DWORD exStyle) override;
    HWND window() override { return m_hWnd; }
    UiRenderView* renderView() override;
    void stepActivity() override;
    void stopActivity() override;
    void drainChangeQueue() override;

    // --- UiMainFrameSide: the places pane's answers ---
    bool isPlaceChecked(mwValue* place) override;
    void selectPlace(mwValue* place) override;

    CRenderWnd& renderWindow() { return *render_; }
    mainframe::Watchers& watchers() { return *watchers_; }
    CBitmapButton& tabButton(int tab) { return *tabs_[tab]; }
    // Data window 0..2, or null when the side panel has none.
    CDataWnd* dataWindow(int index) const;
    // The places pane (data window 0's first page), or null without a side panel.
    CPlacesWnd* placesPane() const;

private:
    class RenderView;
    struct EditHook {
        HWND edit = nullptr;
        win::WNDPROC super = nullptr;
        DWORD mapId = 0; // 13, 14 or 15
    };

    // WatchTarget.
    void refreshDataWindow(int dataWindow, int pane, int argument, bool post) override;
    void setBusy(int delta) override { SetBusy(delta); }
    void showNotice(std::u16string_view text) override;

    bool createEdit(int index);
    bool createButton(CSkinWnd& button, int index);
    void hideItem(int index);
    void checkButton(int id, bool checked);
    void resetSearchRadius();
    void showTabs(int panel);
    // The address fields' alternate maps: Tab moves on, Enter submits.
    bool ProcessEditMessage(EditHook& hook, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    static LRESULT editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    mainframe::LayoutInput layoutInput(int width, int height) const;
    void onDefaultCommand();
    void selectTab(int tab);
    void flyToAntipode();
    void openHelp();
    void openActivityPage();
    void minimise();
    void maximiseOrRestore();
    void clearSearchResults();
    MailSender& mailSender();
    void mailStarted();

    std::unique_ptr<CRenderWnd> render_;
    std::unique_ptr<RenderView> renderView_;
    HWND htmlView_ = nullptr;
    CBitmapButton title_;
    CActivityButton activity_;
    bool activityHolds_ = false; // the indicator plays: it holds the UI timer
    CBitmapButton findPanel_;
    CBitmapButton goToPanel_;
    std::array<std::unique_ptr<CBitmapButton>, 3> tabs_;
    // Empty unless every tab setting is on.
    std::array<std::unique_ptr<CDataWnd>, 3> dataWindows_;
    // root.tabs.enableMyPlaces, enableMeasuring, enableOverlay as the frame was made with.
    std::array<bool, 3> tabSettings_ { true, true, true };
    CBitmapButton searchLabel_;
    CBitmapButton search_;
    CBitmapButton mail_;
    CBitmapButton print_;
    CBitmapButton preferences_;
    CBitmapButton help_;
    CSizeGripButton sizeGrip_;
    CBitmapButton exit_;
    CBitmapButton minimise_;
    CBitmapButton maximise_;
    CBitmapButton htmlClose_;
    CBitmapButton clearResults_;
    mainframe::BusyCounter busy_;
    win::HCURSOR busyCursor_ = nullptr;
    std::array<EditHook, 3> editHooks_;
    bool sidePanelShown_ = true;
    bool childrenBuilt_ = false;
    std::unique_ptr<mainframe::Watchers> watchers_;
    UiTimerHost timerHost_;
    UINT mailSentMessage_ = 0;
    // Made by the first mail; its end is posted to the window as it was then.
    std::unique_ptr<MailSender> mailSender_;
    UINT closeDataWindowMessage_ = 0;
};

// What the clear-results button reaches in the search pane (the second pane
// of data window 1).
class SearchResultsOwner {
public:
    virtual ~SearchResultsOwner() = default;
    virtual void OnClearResults() = 0;
};

// Makes the frame for UiApplication's main-window hook.
std::unique_ptr<UiMainWindow> makeMainFrame();

} // namespace ui
