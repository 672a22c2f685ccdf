// The base of the side panes a data window shows as pages (places, layers,
// business search, overlays): a panel with child ids from 400, a refresh part
// that turns WM_REFRESHDATA into a call of the pane's Refresh, the table of
// pane operations the data window calls (action buttons, focus, default
// action, refresh) and the shared fillers of the panes' trees and lists.
//
// Results trees never hold a pointer to a result: each top-level item carries
// a handle into the pane's result table, and the table's generation changes
// whenever the tree is refilled or the search clears its results (the pane is
// a results-clear hook), so an item that outlived its result resolves to
// nothing. Main thread only.
#pragma once

#include "app/ResultsClearHook.h"
#include "ui/PanelWnd.h"

#include "platform/win/CommonControls.h"

#include <cstdint>
#include <vector>

class mwValue;
class mwDrawable;

namespace ui {

// The window message that asks a pane to refresh (lParam: the argument, 0 the pane's default).
constexpr UINT WM_REFRESHDATA = win::WM_APP + 100;
// The id of a pane's periodic refresh timer (no pane starts it: every interval is 0).
constexpr UINT kRefreshTimerId = 100;
// Child ids of a pane start here.
constexpr int kSubViewIdBase = 400;
// The action button of a data window has four picture slots.
constexpr int kActionImageSlots = 4;

// Image indexes of a results tree: the result collapsed and expanded, then its
// three detail lines (phone, address, link).
enum ResultImage : int {
    kResultCollapsed = 1,
    kResultExpanded = 2,
    kResultPhone = 3,
    kResultAddress = 4,
    kResultUrl = 5,
};
// The item data of a result's detail line, and -1 for the result itself.
enum ResultLine : int { kLineResult = -1, kLinePhone = 0, kLineAddress = 1, kLineUrl = 2 };

// The layer icon table: icon name to image pair; an unknown name gets pair 2.
constexpr int kLayerIconCount = 22;
constexpr int kUnknownLayerIconPair = 2;
// The image pair of a layer icon name (ordinal comparison), kUnknownLayerIconPair when not listed.
int layerIconPair(std::u16string_view iconName);

class CSubViewWnd;
class TreeFillVisitor;

// The refresh part: the message number and timer of a pane's refreshes.
class CRefreshDataImpl {
public:
    CRefreshDataImpl(CSubViewWnd& outer, int defaultArgument, UINT timerInterval, UINT message, UINT timerId);
    virtual ~CRefreshDataImpl() = default;

    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // PostRefresh(default argument).
    virtual void RequestRefresh();
    // Posts the refresh message with the argument as lParam; nothing without a message number.
    virtual void PostRefresh(int argument);
    // The pane's Refresh(default argument), at once.
    virtual void RefreshNow();
    virtual bool IsRefreshEnabled();

    // The timer and refresh-message steps of a pane's map.
    bool ProcessRefreshMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    int defaultArgument() const { return defaultArgument_; }
    UINT refreshMessage() const { return message_; }

private:
    CSubViewWnd& refreshOuter_;
    int defaultArgument_ = 0;
    UINT message_ = 0;
    UINT timerInterval_ = 0;
    UINT timerId_ = 0;
    bool enabled_ = true;
};

class CSubViewWnd : public CPanelWnd, public CRefreshDataImpl, public ResultsClearHook {
public:
    // dataWindow (may be null, not owned) lends the pane its background and text colours.
    CSubViewWnd(
        CPanelWnd* dataWindow, int itemCount, int defaultArgument, UINT timerInterval, UINT message, UINT timerId);
    ~CSubViewWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    // ComputeLayout, one deferred batch, then OnLayoutDone; false when the batch fails.
    bool LayoutChildren(const RECT& rect) override;
    using CPanelWnd::ForwardMessage;

    // --- Pane operations, in slot order ---
    virtual int GetActionCount();
    virtual bool GetActionImages(int index, int* ids, int count);
    // 0: OnFirstAction, 1: OnSecondAction, otherwise nothing.
    virtual void DoAction(int index);
    virtual void OnFirstAction();
    virtual void OnSecondAction();
    virtual void FocusView();
    virtual bool OnDefaultAction();
    virtual void Refresh(int argument);
    // Inserts a row named after value at row; the new row index or -1.
    virtual int InsertListRow(HWND list, mwValue* value, int row, int sourceIndex);
    // Refills a results tree from a result list, keeping the selection and first visible result.
    virtual void RefreshResults(HWND tree, mwValue* results);
    // The header text of a results view from the search settings.
    virtual void SetResultsHeader(HWND window);
    virtual void OnLayoutDone();
    // False for null ids, count < 4 or an index at or past the action count; else clears count ids.
    virtual bool PrepareActionImages(int index, int* ids, int count);
    // indent < 0 keeps the tree's indent.
    virtual void SetupTree(HWND tree, int indent);
    virtual void SetupList(HWND list);
    virtual void SetupResultsTree(HWND tree);
    // A new visitor that fills tree under parent (owned by the caller).
    virtual TreeFillVisitor* CreateTreeVisitor(
        HWND tree, const win::TVINSERTSTRUCTW* insertTemplate, win::HTREEITEM parent);
    // A top-level item for the result and its detail lines; null when the result has no drawable.
    virtual win::HTREEITEM InsertResultItem(HWND tree, mwValue* result, bool expand);

    // --- Shared fillers ---
    int InsertObjectRow(HWND list, mwValue* value, int row);
    // A layer entry (icon name, visibility, name, listed) as a row with its icon.
    int InsertLayerRow(HWND list, mwValue* layer, int row, int sourceIndex, bool visibleOnly);
    // Rows for the listed children first..last (last < 0: to the end); answers the rows inserted.
    int FillList(HWND list, mwValue* listValue, int first, int last);
    // Replaces parent's children (null: the whole tree) with items for value's structure.
    void PopulateTree(HWND tree, win::HTREEITEM parent, mwValue* value, bool skipRoot, bool visitLeaves,
        int expandDepth, const win::TVINSERTSTRUCTW* insertTemplate);
    // The result under item (null: the selection) and which line of it; false without a live drawable.
    bool GetResultAtItem(HWND tree, win::HTREEITEM item, mwValue** value, mwDrawable** drawable, int* line);

    // Results-tree notification handlers the panes put in their maps.
    LRESULT OnResultsTreeSelChanged(const win::NMHDR& header);
    LRESULT OnResultsTreeItemExpanding(const win::NMHDR& header);
    LRESULT OnResultsTreeDblClk(const win::NMHDR& header);
    LRESULT OnResultsTreeClick(const win::NMHDR& header);
    LRESULT OnListSetFocus(const win::NMHDR& header);

    // The search is about to free its results: every results tree of the pane
    // is emptied now and every handle issued so far stops resolving.
    void clearResultViews() override;

    // The strips of the layer (10100) and place (129) icons as 16-pixel image lists.
    static win::HIMAGELIST LoadLayerImages();
    static win::HIMAGELIST LoadPlaceImages();

    CPanelWnd* dataWindow() const { return dataWindow_; }

protected:
    // The map steps after a derived pane's own entries.
    bool ProcessSubViewChain(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Result table: item data of a top-level result item is a handle (table
    // generation and index); handles of an older generation resolve to nothing.
    LPARAM addResult(mwValue* value, mwDrawable* drawable);
    bool resolveResult(LPARAM handle, mwValue** value, mwDrawable** drawable) const;
    // Forgets every result (the generation moves on).
    void forgetResults();

private:
    struct ResultEntry {
        mwValue* value = nullptr;
        mwDrawable* drawable = nullptr;
    };

    CPanelWnd* dataWindow_ = nullptr;
    std::vector<ResultEntry> results_;
    uint32_t resultGeneration_ = 1;
    std::vector<HWND> resultsTrees_; // set up by SetupResultsTree; emptied by clearResultViews
};

} // namespace ui
