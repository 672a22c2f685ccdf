/*
 * Shows a search form and its results in one pane, and talks to the search only through settings.
 * A query passes through a record: makeSearchRecord() copies the controls into history_, and
 * startSearch() writes the entry at historyIndex_ to export.search and searchControl. Going back
 * or forward moves historyIndex_, puts that entry back into the controls and runs it again.
 * Results return through export.results, which Refresh() reads into the count and the results
 * tree. Both views' windows are made once in createChildren(); resultsShown_ then decides which
 * are visible and which layout ComputeLayout() uses.
 */
#include "ui/SearchWnd.h"

#include "common/base/Format.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/MainFrame.h"
#include "ui/TreeHelpers.h"

#include <algorithm>

namespace ui {

using namespace win;

namespace {

// Picture ids of the bitmap buttons: normal, hot, pressed, disabled (0: none).
constexpr int kSearchImages[4] = { 1260, 210, 1262, 0 };
constexpr int kSecondSearchImages[4] = { 207, 211, 206, 0 };
constexpr int kShowResultsImages[4] = { 1130, 0, 0, 0 };
constexpr int kBackImages[4] = { 1270, 0, 0, 0 };
constexpr int kPreviousImages[4] = { 1290, 209, 1293, 213 };
constexpr int kNextImages[4] = { 1280, 208, 1283, 212 };
// Magenta. Its red and blue bytes are equal, so it reads the same in COLORREF's blue-green-red
// order as in red-green-blue.
constexpr COLORREF kSearchButtonKey = 0xFF00FF;

constexpr int kSearchRowHeight = 18;
constexpr int kSearchButtonWidth = 68;
constexpr int kSearchButtonHeight = 22;
// The results view: the header's band, then the back button, then the tree.
constexpr int kResultsHeaderHeight = 102;
// The header's 102 pixels plus the 22 of the previous and next buttons, which lie between header
// and back button. A change to either height has to be carried over here.
constexpr int kResultsBackTop = 124;
constexpr int kResultsTop = 138;
constexpr int kSearchWideButtonWidth = 215;

// What CreateWindowEx needs for one child. A row's position in kSearchItems is the item's index,
// so rows may not be reordered alone. Bit 0x10000000 of the style is WS_VISIBLE: 0x54020000 starts
// shown, 0x44020000 is the same child made hidden.
struct SearchItemSpec {
    const char16_t* text;
    DWORD style;
    DWORD exStyle;
};
// The radius controls (4 to 7) are made hidden and stay so: the trackbar only
// holds the query's radius. The results view's items (14 to 16) show with it.
constexpr SearchItemSpec kSearchItems[CSearchWnd::kItemCount] = {
    { u"Select a category:", 0x54020000u, 0 }, // 0
    { u"", 0x54830027u, 0 }, // 1: border, tab stop, buttons, lines, lines at root, selection always shown
    { u"and/or enter a business name:", 0x54020000u, 0 }, // 2
    { u"", 0x54010080u, 0x200u }, // 3: tab stop, auto-scroll; sunken edge
    { u"Choose Radius (miles):", 0x44020000u, 0 }, // 4
    { u"radius of current view indicated in red", 0x44020000u, 0 }, // 5
    { u"", 0x44030000u, 0 }, // 6: the radius trackbar
    { u"", 0x44020002u, 0 }, // 7: right-aligned
    { u"combine with previous search", 0x54030003u, 0 }, // 8: automatic check box
    { u"", 0x54030000u, 0 }, // 9: search
    { u"", 0, 0 }, // 10: no window
    { u"", 0x54020000u, 0 }, // 11: previous
    { u"", 0x54000000u, 0 }, // 12: next
    { u"", 0x54030000u, 0 }, // 13: show results
    { u"", 0x44000081u, 0 }, // 14: centred, no prefix
    { u"", 0x44030000u, 0 }, // 15: back to the query
    { u"", 0x44030027u, 0 }, // 16: the results tree
    { u"", 0x54020001u, 0 }, // 17: centred
};

// What the query form shows; the results view shows the other three.
constexpr int kSearchFormItems[] = { CSearchWnd::kCategoryTree, CSearchWnd::kNameLabel, CSearchWnd::kNameBox,
    CSearchWnd::kCombine, CSearchWnd::kSearch, CSearchWnd::kShowResults, CSearchWnd::kResultsCount };
// The previous and next buttons are in neither list because both views show them. The category
// label is in neither as well: it leaves the results view by getting an empty rectangle in
// ComputeLayout().
constexpr int kSearchResultsItems[] = { CSearchWnd::kResultsHeader, CSearchWnd::kBack, CSearchWnd::kResultsTree };

// Callers test the result for null, so a setting that is not there makes them skip the read or
// write instead of failing.
mwValue* searchPaneSetting(const char16_t* path)
{
    return findValue(path);
}

// The setters tell the watchers of the change themselves.
template <typename Write> void writeSearchSetting(const char16_t* path, Write write)
{
    if (mwValue* value = searchPaneSetting(path))
        write(*value);
}

// The store empties a text without telling anyone: a search for no name
// (or no category name) is a change the watchers hear of all the same.
void writeSearchText(const char16_t* path, std::u16string_view text)
{
    if (mwValue* value = searchPaneSetting(path); value && value->storeString(text) == 0)
        value->notifyChanged();
}

// A value's number as a range bound; false for kinds that hold none.
bool rangeBoundOf(const mwValue& bound, double& out)
{
    // On false, out keeps its old value, so Refresh() goes on using the bound it had when a new
    // one is not a number.
    switch (bound.kind()) {
    case mwKind::Double:
        out = bound.data.d;
        return true;
    case mwKind::Float:
        out = bound.data.f;
        return true;
    case mwKind::Int:
        out = bound.data.i;
        return true;
    default:
        return false;
    }
}

// A category's code as the search takes it: its integer value; a value of
// any other kind (a folder of categories) has none.
int categoryValueCode(mwValue& category)
{
    // The 0 of a folder is also what startSearch() writes when a record has no category at all.
    return category.kind() == mwKind::Int ? category.getInt() : 0;
}

// Both name and code must agree: folders all have code 0, so the code alone cannot tell them
// apart. An item without a value never matches.
bool isSearchCategory(mwValue* value, const CSearchWnd::SearchRecord::Category& category)
{
    return value && displayName(value) == category.name && categoryValueCode(*value) == category.code;
}

// Relation is one of the TVGN_ codes; with TVGN_ROOT the item is not used and may be null. A null
// result means there is no such item, which ends the walk in findCategoryItem().
HTREEITEM searchTreeNext(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

// The first item in pre-order under (and after) item that stands for the category.
HTREEITEM findCategoryItem(HWND tree, HTREEITEM first, const CSearchWnd::SearchRecord::Category& category)
{
    // The loop walks siblings and the recursion goes down a level. For A with child B, followed by
    // C, the order is A, B, C; of two items with equal name and code the first one wins.
    for (HTREEITEM item = first; item; item = searchTreeNext(tree, item, TVGN_NEXT)) {
        if (isSearchCategory(getItemValue(tree, item), category))
            return item;
        if (HTREEITEM found = findCategoryItem(tree, searchTreeNext(tree, item, TVGN_CHILD), category))
            return found;
    }
    return nullptr;
}

} // namespace

// Gives "1 Result" for 1 and "5 Results" for 5. Zero and negative counts give an empty text, so
// the count label is blank when there is nothing to show.
std::u16string resultsCountText(int count)
{
    if (count <= 0)
        return {};
    return formatText(u"%d Result%s", count, count == 1 ? u"" : u"s");
}

// history_ starts with kInitialHistory empty slots, so its size is not the number of searches
// made. Whether a slot holds a search is for entry() to tell.
CSearchWnd::CSearchWnd(CPanelWnd* dataWindow)
    : CSubViewWnd(dataWindow, kItemCount, 0, 0, WM_REFRESHDATA, kRefreshTimerId)
    , search_(kSearchImages[0], kSearchImages[1], kSearchImages[2], kSearchImages[3])
    , secondSearch_(kSecondSearchImages[0], kSecondSearchImages[1], kSecondSearchImages[2], kSecondSearchImages[3])
    , showResults_(kShowResultsImages[0], kShowResultsImages[1], kShowResultsImages[2], kShowResultsImages[3])
    , back_(kBackImages[0], kBackImages[1], kBackImages[2], kBackImages[3])
    , previous_(kPreviousImages[0], kPreviousImages[1], kPreviousImages[2], kPreviousImages[3])
    , next_(kNextImages[0], kNextImages[1], kNextImages[2], kNextImages[3])
    , history_(kInitialHistory)
{
    // The buttons' pictures are rounded: their corners are the key colour.
    for (CBitmapButton* button : { &search_, &secondSearch_, &showResults_, &back_, &previous_, &next_ })
        button->SetColorKey(kSearchButtonKey);
}

CSearchWnd::~CSearchWnd() = default;

// Has to run before createChildren(), which passes these texts and styles to CreateWindowEx.
void CSearchWnd::PrepareItems()
{
    for (int i = 0; i < kItemCount; ++i) {
        item(i)->text = kSearchItems[i].text;
        item(i)->style = kSearchItems[i].style;
        item(i)->exStyle = kSearchItems[i].exStyle;
    }
}

// The form's rows below the category tree are measured from the bottom edge, so the tree takes up
// any change in height. With h = 400 the name label is at 211 and the tree gets 211 - 2 - 18 = 191
// pixels; with h = 200 the sum is -9 and is held at 0.
void CSearchWnd::ComputeLayout(const RECT& client)
{
    const int w = client.right - client.left;
    const int h = client.bottom - client.top;
    // x, y, width, height; all zero leaves an item empty.
    RECT places[kItemCount] = {};
    if (!resultsShown_) {
        const int nameLabelTop = h - 189;
        places[kCategoryLabel] = { 4, 0, w - 8, kSearchRowHeight };
        places[kCategoryTree] = { 4, kSearchRowHeight, w - 8, std::max(nameLabelTop - 2 - kSearchRowHeight, 0) };
        places[kNameLabel] = { 4, nameLabelTop, w - 8, kSearchRowHeight };
        places[kNameBox] = { 4, h - 171, w - 8, kSearchRowHeight };
        places[kRadiusLabel] = { 2, h - 153, w - 4, kSearchRowHeight };
        places[kRadiusNote] = { 2, h - 131, w - 4, kSearchRowHeight };
        places[kRadiusTrackbar] = { 2, h - 125, 150, kSearchRowHeight };
        places[kRadiusText] = { w - 33, h - 125, 31, kSearchRowHeight };
        places[kCombine] = { 4, h - 103, w - 8, kSearchRowHeight };
        places[kSearch] = { w - 72, h - 85, kSearchButtonWidth, kSearchButtonHeight };
        places[kSecondSearch] = { w - 134, h - 85, kSearchButtonWidth, kSearchButtonHeight };
        places[kPrevious] = { 0, h - 60, kSearchButtonWidth, kSearchButtonHeight };
        places[kNext] = { w - 72, h - 60, kSearchButtonWidth, kSearchButtonHeight };
        // Starts at h - 38 and is 18 high, so it ends at h - 20, where the count label begins.
        places[kShowResults] = { -2, h - 38, kSearchWideButtonWidth, kSearchRowHeight };
        // While the form shows, the results tree waits at the bottom edge with no height.
        places[kResultsTree] = { 0, h, w, 0 };
        places[kResultsCount] = { 0, h - 20, w, 20 };
    } else {
        places[kPrevious] = { 0, kResultsHeaderHeight, kSearchButtonWidth, kSearchButtonHeight };
        places[kNext] = { w - kSearchButtonWidth, kResultsHeaderHeight, kSearchButtonWidth, kSearchButtonHeight };
        places[kResultsHeader] = { 0, 0, w, kResultsHeaderHeight };
        places[kBack] = { 0, kResultsBackTop, kSearchWideButtonWidth, kSearchRowHeight };
        // A client area shorter than 138 pixels gives the tree no height rather than a negative
        // one.
        places[kResultsTree] = { 0, kResultsTop, w, std::max(h - kResultsTop, 0) };
    }
    for (int i = 0; i < kItemCount; ++i) {
        ChildItem* entry = item(i);
        const RECT& place = places[i];
        // The places are relative to the client area and hold width and height in right and
        // bottom. Left and top are therefore set first, and the other two edges are added to them.
        entry->left = client.left + place.left;
        entry->top = client.top + place.top;
        entry->right = entry->left + place.right;
        entry->bottom = entry->top + place.bottom;
    }
}

// Stops with false at the first child that cannot be made. The order matters at the end: the trees
// are set up before Refresh() fills them.
bool CSearchWnd::createChildren(const RECT&)
{
    auto make = [this](int index, const char16_t* className) {
        ChildItem* entry = item(index);
        // A window that already exists is kept, so a repeated call only sets its font again.
        if (!entry->window)
            entry->window = CreateWindowEx(entry->exStyle, className, entry->text, entry->style, entry->left,
                entry->top, entry->right - entry->left, entry->bottom - entry->top, window(),
                uintptr_t(idBase() + index), nullptr);
        // SetChildFont() has the last word: a null result counts as a failed child and ends
        // createChildren().
        return SetChildFont(entry->window, index) != nullptr;
    };
    if (!make(kCategoryLabel, u"STATIC") || !make(kCategoryTree, WC_TREEVIEWW))
        return false;
    SetupTree(categoryTree(), 0);
    for (auto [index, className] : { std::pair { kNameLabel, u"STATIC" }, { kNameBox, u"EDIT" },
             { kRadiusLabel, u"STATIC" }, { kRadiusNote, u"STATIC" }, { kRadiusTrackbar, TRACKBAR_CLASSW },
             { kRadiusText, u"STATIC" }, { kCombine, u"BUTTON" } })
        if (!make(index, className))
            return false;
    if (!CreateOwnChild(search_, kSearch) || !CreateOwnChild(previous_, kPrevious) || !CreateOwnChild(next_, kNext)
        || !CreateOwnChild(showResults_, kShowResults))
        return false;
    if (!make(kResultsCount, u"STATIC") || !make(kResultsHeader, u"STATIC") || !CreateOwnChild(back_, kBack))
        return false;
    if (!make(kResultsTree, WC_TREEVIEWW))
        return false;
    SetupResultsTree(resultsTree());
    // There is no search to step to yet. startSearch() sets both buttons anew each time it runs.
    EnableWindow(previous_.window(), false);
    EnableWindow(next_.window(), false);
    // Comes last because Refresh() silently passes over controls that do not exist yet.
    Refresh(kRefreshAll);
    return true;
}

// The results tree is also scrolled back to its left edge, so that the start of its rows is in
// view.
void CSearchWnd::FocusView()
{
    if (resultsShown_) {
        SetFocus(resultsTree());
        SendMessage(resultsTree(), WM_HSCROLL, SB_LEFT, 0);
    } else {
        SetFocus(categoryTree());
    }
}

// Does in the form what the search button does. In the results view it returns false and changes
// nothing.
bool CSearchWnd::OnDefaultAction()
{
    if (resultsShown_)
        return false;
    makeSearchRecord();
    startSearch(false);
    return true;
}

// Each flag refreshes one part, independently of the others. A missing results setting counts as 0
// results and still reaches RefreshResults(), as null.
void CSearchWnd::Refresh(int flags)
{
    if (flags & kRefreshResults) {
        mwValue* results = searchPaneSetting(u"export.results");
        if (HWND count = resultsCount())
            SetWindowText(count, resultsCountText(results ? results->childCount() : 0));
        if (HWND tree = resultsTree())
            RefreshResults(tree, results);
    }
    if (flags & kRefreshCategories) {
        if (HWND tree = categoryTree())
            PopulateTree(tree, nullptr, searchPaneSetting(u"export.categories"), true, true, 1, nullptr);
    }
    if (flags & kRefreshRadius) {
        mwValue* radius = searchPaneSetting(u"export.search.radius");
        if (radius) {
            // The allowed range hangs on the setting as a linked list of named values. It is read
            // before showRadius() below, which places the radius within it.
            for (const mwValue* bound = radius->meta; bound; bound = bound->next) {
                double number = 0;
                if (bound->nameText() == u"min" && rangeBoundOf(*bound, number))
                    radiusMinimum_ = number;
                else if (bound->nameText() == u"max" && rangeBoundOf(*bound, number))
                    radiusMaximum_ = number;
            }
        }
        // The trackbar only knows whole steps from 0 to radiusSteps_; showRadius() and
        // makeSearchRecord() convert between steps and miles.
        if (HWND trackbar = radiusTrackbar())
            SendMessage(trackbar, TBM_SETRANGE, 0, MAKELPARAM(0, radiusSteps_));
        if (radius)
            showRadius(radius->getDouble());
    }
    if (flags & kRefreshHeader) {
        if (HWND header = resultsHeader())
            SetResultsHeader(header);
    }
}

// A radius outside the range leaves trackbar and text as they were. The negated test also turns
// away NaN, and the second one keeps an empty range from dividing by zero.
void CSearchWnd::showRadius(double radius)
{
    if (!(radiusMinimum_ <= radius && radius <= radiusMaximum_) || radiusMaximum_ == radiusMinimum_)
        return;
    // With a range of 0 to 10 and 100 steps, a radius of 2.5 gives 2.5 / 10 * 100 = position 25.
    // Fractions of a step are cut off.
    const int position = int((radius - radiusMinimum_) / (radiusMaximum_ - radiusMinimum_) * radiusSteps_);
    if (HWND trackbar = radiusTrackbar(); trackbar && int(SendMessage(trackbar, TBM_GETPOS, 0, 0)) != position)
        SendMessage(trackbar, TBM_SETPOS, 1, position);
    if (HWND text = radiusText())
        SetWindowText(text, formatText(u"%.0f", radius));
}

// Null for an index outside history_ and for an empty slot alike, so callers may ask for
// historyIndex_ - 1 or + 1 without checking first. The pointer goes into history_ and does not
// outlive a resize in makeSearchRecord().
const std::optional<CSearchWnd::SearchRecord>* CSearchWnd::entry(int index) const
{
    if (index < 0 || index >= int(history_.size()) || !history_[size_t(index)])
        return nullptr;
    return &history_[size_t(index)];
}

// Stores the record one past the current entry and makes it current, replacing what was there.
// With entries 0 to 3 and entry 1 current, the new search takes slot 2 and entry 3 stays. Nothing
// is started: startSearch() must follow.
void CSearchWnd::makeSearchRecord()
{
    SearchRecord record;
    if (mwValue* category = categoryTree() ? getItemValue(categoryTree(), nullptr) : nullptr)
        record.category
            = SearchRecord::Category { std::u16string(displayName(category)), categoryValueCode(*category) };
    if (HWND box = nameBox())
        record.name = GetWindowText(box);
    const int position = radiusTrackbar() ? int(SendMessage(radiusTrackbar(), TBM_GETPOS, 0, 0)) : 0;
    // The reverse of showRadius(): in a range of 0 to 10 with 100 steps, position 25 gives 2.5.
    // Without steps the radius is 0, which avoids the division.
    record.radius = radiusSteps_ != 0
        ? radiusMinimum_ + double(position) / radiusSteps_ * (radiusMaximum_ - radiusMinimum_)
        : 0.0;
    // A missing combine box counts as unchecked, so the search is then a new one.
    record.newSearch = !combineBox() || SendMessage(combineBox(), BM_GETCHECK, 0, 0) != BST_CHECKED;

    ++historyIndex_;
    // The slots made at the start are used up first. With 10 slots, the search at index 10 is the
    // first to grow history_, to 11.
    if (historyIndex_ >= int(history_.size()))
        history_.resize(size_t(historyIndex_) + 1);
    history_[size_t(historyIndex_)] = std::move(record);
}

// Runs the entry at historyIndex_, so the index must have been moved before the call. It reads the
// record and not the controls, so a repeated search uses the exact radius stored, not the
// trackbar's step.
void CSearchWnd::startSearch(bool fullSearch)
{
    EnableWindow(previous_.window(), entry(historyIndex_ - 1) != nullptr);
    EnableWindow(next_.window(), entry(historyIndex_ + 1) != nullptr);
    const std::optional<SearchRecord>* current = entry(historyIndex_);
    if (!current)
        return;
    const SearchRecord& record = **current;
    writeSearchSetting(u"export.search.radius", [&](mwValue& value) { value.setDouble(record.radius); });
    // Cleared first, so that a record without a category does not search with the code of the one
    // before.
    writeSearchSetting(u"export.search.siccode", [](mwValue& value) { value.setInt(0); });
    if (record.category) {
        writeSearchText(u"export.search.categories", record.category->name);
        writeSearchSetting(u"export.search.siccode", [&](mwValue& value) { value.setInt(record.category->code); });
    }
    writeSearchText(u"export.search.name", record.name);
    writeSearchSetting(u"export.search.fullSearch", [&](mwValue& value) { value.setBool(fullSearch); });
    writeSearchSetting(u"searchControl.clear", [&](mwValue& value) { value.setBool(record.newSearch); });
    // Written after all the others: watchers hear of each write, and one that starts the search
    // here must find the whole query in place.
    writeSearchSetting(u"searchControl.start", [](mwValue& value) { value.setBool(true); });
    Refresh(kRefreshHeader);
}

// Only fills the controls; goPrevious() and goNext() call startSearch() afterwards. An empty entry
// leaves the form untouched.
void CSearchWnd::restoreSearchRecord()
{
    const std::optional<SearchRecord>* current = entry(historyIndex_);
    if (!current)
        return;
    const SearchRecord& record = **current;
    if (HWND tree = categoryTree()) {
        HTREEITEM found = record.category
            ? findCategoryItem(tree, searchTreeNext(tree, nullptr, TVGN_ROOT), *record.category)
            : nullptr;
        // An entry whose category is gone (or that had none) leaves nothing
        // selected, so the form never shows another search's category.
        if (found)
            SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(found));
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(found));
    }
    if (HWND box = nameBox())
        SetWindowText(box, record.name);
    showRadius(record.radius);
    // The box means the opposite of newSearch: checked is a search that adds to the one before.
    if (HWND box = combineBox())
        SendMessage(box, BM_SETCHECK, record.newSearch ? BST_UNCHECKED : BST_CHECKED, 0);
}

// Runs the earlier query again instead of keeping its old results. No record is made, so history_
// stays as it is; false means nothing changed.
bool CSearchWnd::goPrevious()
{
    if (historyIndex_ <= 0 || !entry(historyIndex_ - 1))
        return false;
    --historyIndex_;
    restoreSearchRecord();
    startSearch(false);
    return true;
}

// Stops at the end of history_ or at the first empty slot: after a single search in slot 0, slot 1
// is empty and the result is false.
bool CSearchWnd::goNext()
{
    if (!entry(historyIndex_ + 1))
        return false;
    ++historyIndex_;
    restoreSearchRecord();
    startSearch(false);
    return true;
}

void CSearchWnd::showResults(bool shown)
{
    switchView(shown, true);
}

// refill says whether the results tree and count are read again from export.results; the header is
// refreshed either way.
void CSearchWnd::switchView(bool shown, bool refill)
{
    // Kept even when there is no window yet, and set before LayoutChildren(), because
    // ComputeLayout() chooses the layout by it.
    resultsShown_ = shown;
    if (!window())
        return;
    Refresh((refill ? kRefreshResults : 0) | kRefreshHeader);
    // SW_SHOWNA shows a child without activating it, so changing the view does not itself move the
    // focus.
    for (int index : kSearchFormItems)
        if (HWND child = GetChildWindow(index))
            ShowWindow(child, shown ? SW_HIDE : SW_SHOWNA);
    for (int index : kSearchResultsItems)
        if (HWND child = GetChildWindow(index))
            ShowWindow(child, shown ? SW_SHOWNA : SW_HIDE);
    // The pane's size has not changed, so no size message will place the children for the new
    // view; it is done here.
    RECT client {};
    GetClientRect(window(), &client);
    LayoutChildren(client);
}

void CSearchWnd::OnClearResults()
{
    // The search frees its results when its watcher runs, after this returns:
    // the tree lets go of them now and is not filled from them again.
    clearResultViews();
    // Only the clear setting is written and not the start one, so the results go without a new
    // search beginning.
    writeSearchSetting(u"searchControl.clear", [](mwValue& value) { value.setBool(true); });
    switchView(false, false);
    // Emptied by hand, since the switch without refill leaves the count as it was.
    if (HWND count = resultsCount())
        SetWindowText(count, u"");
}

// index is the control's id less idBase(). Ids that are not one of these buttons give false and go
// on to the base class's handling.
bool CSearchWnd::onCommand(int index)
{
    switch (index) {
    case kShowResults:
        showResults(true);
        return true;
    case kBack:
        showResults(false);
        return true;
    case kSearch:
        makeSearchRecord();
        startSearch(false);
        return true;
    case kPrevious:
        // The result is not used: the command counts as handled even when there is no entry to go
        // to.
        goPrevious();
        return true;
    case kNext:
        goNext();
        return true;
    default:
        return false;
    }
}

// out is set only when the result is true. The handler's value matters to the tree: for
// TVN_ITEMEXPANDINGW a nonzero one stops the item from opening or closing.
bool CSearchWnd::onResultsTreeNotify(const NMHDR& header, LRESULT& out)
{
    switch (header.code) {
    case NM_CLICK:
        out = OnResultsTreeClick(header);
        return true;
    case NM_DBLCLK:
        out = OnResultsTreeDblClk(header);
        return true;
    case TVN_SELCHANGEDW:
        out = OnResultsTreeSelChanged(header);
        return true;
    case TVN_ITEMEXPANDINGW:
        out = OnResultsTreeItemExpanding(header);
        return true;
    default:
        return false;
    }
}

bool CSearchWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    // Only the main message map is served; messages for an alternate map are left unhandled.
    if (mapId != 0)
        return false;
    if (message == WM_COMMAND && onCommand(int(LOWORD(wParam)) - idBase())) {
        result = 0;
        return true;
    }
    if (message == WM_NOTIFY && lParam) {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        // Matched by control id, so that clicks in the category tree do not reach the results
        // handlers. What they leave unhandled can still be taken by the focus test or the chain
        // below.
        if (header.idFrom == uintptr_t(idBase() + kResultsTree) && onResultsTreeNotify(header, result))
            return true;
        if (header.code == NM_SETFOCUS) {
            result = OnListSetFocus(header);
            return true;
        }
    }
    return ProcessSubViewChain(window, message, wParam, lParam, result);
}

// Null when there is no main frame, no data window 1, or when its pane 1 is not a search pane;
// callers have to test for it.
CSearchWnd* frameSearchPane()
{
    MainFrame* frame = MainFrame::current();
    CDataWnd* data = frame ? frame->dataWindow(1) : nullptr;
    return data ? dynamic_cast<CSearchWnd*>(data->pane(1)) : nullptr;
}

} // namespace ui
