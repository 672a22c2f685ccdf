// The business-search pane: a form (a tree of business categories from
// root.export.categories, a name box, "combine with previous search") that
// starts a listings search through root.export.search.* and
// root.searchControl.start, a history of the searches made that previous and
// next walk through (searching again), and a results view with the results
// tree under a header text. The search and its results belong to the
// business search (app/BusinessSearch.h); its watchers refresh this pane.
//
// A history entry keeps the name and code of its category, never the
// category's value: a rebuild of the categories frees the values, and going
// back looks the item up again by name and code. Main thread only.
#pragma once

#include "ui/BitmapButton.h"
#include "ui/MainFrame.h"
#include "ui/SubViewWnd.h"

#include <optional>
#include <string>
#include <vector>

namespace ui {

class CSearchWnd : public CSubViewWnd, public SearchResultsOwner {
public:
    // Child items; ids are kSubViewIdBase + item.
    enum Item : int {
        kCategoryLabel = 0,
        kCategoryTree = 1,
        kNameLabel = 2,
        kNameBox = 3,
        kRadiusLabel = 4,
        kRadiusNote = 5,
        kRadiusTrackbar = 6,
        kRadiusText = 7,
        kCombine = 8,
        kSearch = 9,
        kSecondSearch = 10, // never given a window
        kPrevious = 11,
        kNext = 12,
        kShowResults = 13,
        kResultsHeader = 14,
        kBack = 15,
        kResultsTree = 16,
        kResultsCount = 17,
        kItemCount = 18,
    };
    // Refresh bits; kRefreshAll does every one.
    enum RefreshFlag : int {
        kRefreshCategories = 1,
        kRefreshResults = 2,
        kRefreshRadius = 4,
        kRefreshHeader = 8,
        kRefreshAll = -1,
    };
    // The radius bounds (miles) until root.export.search.radius has a range of its own.
    static constexpr double kDefaultRadiusMinimum = 0;
    static constexpr double kDefaultRadiusMaximum = 50;
    static constexpr int kRadiusSteps = 50;
    // Empty history entries made with the pane.
    static constexpr int kInitialHistory = 20;

    // One search of the history: what the form held when it started.
    struct SearchRecord {
        struct Category {
            std::u16string name; // as the tree shows it ("<undef>" without a name)
            int code = 0; // the category's value (0 for a category that is no integer)
        };
        std::optional<Category> category;
        std::u16string name;
        double radius = 0; // miles
        bool newSearch = true; // "combine with previous search" was not checked
    };

    explicit CSearchWnd(CPanelWnd* dataWindow);
    ~CSearchWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    void ComputeLayout(const RECT& client) override;
    void PrepareItems() override;
    bool createChildren(const RECT& client) override;
    void FocusView() override;
    // The frame's default command: searches with the form; false (nothing
    // started) while the results view shows.
    bool OnDefaultAction() override;
    void Refresh(int flags) override;

    // The frame's command to clear the results: the results tree is emptied
    // before the search is asked to free them, then the form shows again.
    void OnClearResults() override;

    // The form into a new history entry after the current one (which it replaces).
    void makeSearchRecord();
    // Writes the current entry into the search settings and starts it.
    void startSearch(bool fullSearch);
    // The current entry into the form.
    void restoreSearchRecord();
    // Switches between the results view (true) and the query form.
    void showResults(bool shown);
    // The history walks; false at either end or over an empty entry.
    bool goPrevious();
    bool goNext();

    bool resultsShown() const { return resultsShown_; }
    int historyIndex() const { return historyIndex_; }
    const std::vector<std::optional<SearchRecord>>& history() const { return history_; }
    double radiusMinimum() const { return radiusMinimum_; }
    double radiusMaximum() const { return radiusMaximum_; }

    HWND categoryTree() const { return GetChildWindow(kCategoryTree); }
    HWND nameBox() const { return GetChildWindow(kNameBox); }
    HWND radiusTrackbar() const { return GetChildWindow(kRadiusTrackbar); }
    HWND radiusText() const { return GetChildWindow(kRadiusText); }
    HWND combineBox() const { return GetChildWindow(kCombine); }
    HWND resultsTree() const { return GetChildWindow(kResultsTree); }
    HWND resultsCount() const { return GetChildWindow(kResultsCount); }
    HWND resultsHeader() const { return GetChildWindow(kResultsHeader); }

private:
    const std::optional<SearchRecord>* entry(int index) const;
    // The trackbar and the radius text for a radius inside the bounds.
    void showRadius(double radius);
    void switchView(bool shown, bool refill);
    bool onCommand(int item);
    bool onResultsTreeNotify(const win::NMHDR& header, LRESULT& result);

    CBitmapButton search_;
    CBitmapButton secondSearch_;
    CBitmapButton showResults_;
    CBitmapButton back_;
    CBitmapButton previous_;
    CBitmapButton next_;
    double radiusMinimum_ = kDefaultRadiusMinimum;
    double radiusMaximum_ = kDefaultRadiusMaximum;
    int radiusSteps_ = kRadiusSteps;
    bool resultsShown_ = false;
    std::vector<std::optional<SearchRecord>> history_;
    int historyIndex_ = -1;
};

// The business-search pane of the main frame's second data window; null without one.
CSearchWnd* frameSearchPane();

// The "%d Result%s" text of a results count; empty for none.
std::u16string resultsCountText(int count);

} // namespace ui
