/*
 * Gives pane windows their shared behaviour: filling lists and trees, refreshing, and answering
 * the notifications of a results tree. Messages enter at ProcessWindowMessage, pass the refresh
 * part and fall through to the panel; both the timer and the posted message end in Refresh, which
 * is empty here for panes to override. List rows store the raw mwValue pointer, but a results
 * tree's top items store handles into results_, which InsertResultItem fills and resolveResult
 * reads. forgetResults makes the handles given out so far fail, so it must run before the results
 * behind them are freed.
 */
#include "ui/SubViewWnd.h"

#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/MapElem.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "platform/win/Controls.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Window.h"
#include "ui/GuiAttr.h"
#include "ui/PlaceValues.h"
#include "ui/SkinImage.h"
#include "ui/TreeHelpers.h"

#include <algorithm>
#include <array>
#include <memory>

namespace ui {

using namespace win;

namespace {

// Texts of rows and tree items are cut here: result names, phones, addresses
// and links come from a server, and a results tree compares at most this
// much of an item's text (its read buffer holds 256 characters).
constexpr size_t kMaxRowText = 255;
// Room for the 255 units of a row text and its terminator, so a text cut by boundedText reads back
// whole.
constexpr int kTextBuffer = 256;

// The default control colours of a pane: the last two GUI attribute colours.
constexpr COLORREF kPaneControlBackground = 0x66CCCB;
constexpr COLORREF kPaneControlText = 0x000000;

constexpr UINT kImageCell = 16;
constexpr int kImageGrowth = 2;
// Pixels of this colour in a strip become transparent.
constexpr COLORREF kImageMask = 0xFF00FF;
constexpr UINT kLayerStrip = 10100;
constexpr UINT kPlaceStrip = 129;

// A result handle: generation in the high half, table index in the low half.
constexpr int kHandleShift = 32;

// pair counts image pairs, not images: pair n is image 2n for a hidden layer and 2n + 1 for a
// visible one, so "building" (7) uses images 14 and 15.
struct LayerIcon {
    std::u16string_view name;
    int pair;
};
// Sorted by name (ordinal), searched with a binary search.
constexpr std::array<LayerIcon, kLayerIconCount> kLayerIcons { {
    { u"american-flag", 15 },
    { u"asian-flag", 14 },
    { u"auto", 1 },
    { u"auto-service", 13 },
    { u"bang", 2 },
    { u"bars", 9 },
    { u"building", 7 },
    { u"dining", 12 },
    { u"dot", 20 },
    { u"fast-food", 11 },
    { u"four-dollars", 17 },
    { u"french-flag", 10 },
    { u"italian-flag", 8 },
    { u"mexican-flag", 6 },
    { u"misc-dining", 5 },
    { u"note", 21 },
    { u"one-dollar", 0 },
    { u"parks", 3 },
    { u"recreation", 4 },
    { u"three-dollars", 18 },
    { u"transportation", 16 },
    { u"two-dollars", 19 },
} };

// Counts UTF-16 units: a text of 300 comes back as its first 255, a shorter one unchanged.
std::u16string boundedText(std::u16string_view text)
{
    return std::u16string(text.substr(0, kMaxRowText));
}

// The value's name as a row shows it: "<undef>" without a name record, cut to the row bound.
std::u16string rowName(const mwValue& value)
{
    return boundedText(value.nameText());
}

// Returns the new row's index, or -1 when the control refuses it. The row keeps the bare value
// pointer, so the value must outlive the row. Without withImage the image number is not passed on
// as valid and the control ignores it.
int insertListItem(
    HWND list, const std::u16string& text, int row, int image, bool withImage, mwValue* value, int indent)
{
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_INDENT | (withImage ? UINT(LVIF_IMAGE) : 0u);
    item.item = row;
    item.text = const_cast<char16_t*>(text.c_str());
    item.image = image;
    item.param = LPARAM(value);
    item.indent = indent;
    return int(SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item)));
}

// relation is a TVGN_ code. For the caret, the root and the first visible item the control needs
// no starting item, so callers pass null.
HTREEITEM treeNext(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

std::u16string treeItemText(HWND tree, HTREEITEM item)
{
    char16_t buffer[kTextBuffer] = {};
    if (!item)
        return {};
    TVITEMW query;
    query.mask = TVIF_TEXT | TVIF_HANDLE;
    query.item = item;
    query.text = buffer;
    query.textMax = kTextBuffer;
    if (!SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)))
        return {};
    // A text that fills the buffer may come back without its terminator.
    buffer[kTextBuffer - 1] = 0;
    return buffer;
}

// Zero when the query fails. resolveResult refuses zero, so callers can pass the answer on
// unchecked.
LPARAM treeItemData(HWND tree, HTREEITEM item)
{
    TVITEMW query;
    query.mask = TVIF_PARAM | TVIF_HANDLE;
    query.item = item;
    return SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)) ? query.param : 0;
}

HTREEITEM insertTreeItem(HWND tree, HTREEITEM parent, const std::u16string& text, int image, LPARAM data)
{
    TVINSERTSTRUCTW insert;
    insert.parent = parent;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE;
    insert.item.text = const_cast<char16_t*>(text.c_str());
    insert.item.image = image;
    // The same image for both states, so that selecting an item does not change its icon.
    insert.item.selectedImage = image;
    insert.item.param = data;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert)));
}

mwDrawable* drawableOf(mwValue* result)
{
    if (!result || result->kind() != mwKind::ObjectRef)
        return nullptr;
    // The cast gives null for an object of another class, which callers treat as "not a result".
    return dynamic_cast<mwDrawable*>(result->getObject());
}

mwSite* siteOf(mwDrawable* drawable)
{
    // The type code alone justifies the static_cast, and it must match exactly.
    return drawable && drawable->getTypeCode() == mwSite::kTypeCode ? static_cast<mwSite*>(drawable) : nullptr;
}

// A site's link as its detail line shows it: one leading TAB skipped.
std::u16string_view siteLink(const mwSite& site)
{
    // A string_view must not be built from a null pointer, hence the test. The view points into
    // the site's own text and is good only while that text stands.
    std::u16string_view link = site.url1.c_str() ? std::u16string_view(site.url1.c_str()) : std::u16string_view();
    if (!link.empty() && link.front() == u'\t')
        link.remove_prefix(1);
    return link;
}

// What a listing's link may hand to the browser: trimmed of blanks, a web
// link only, never something an opener could take for an option.
std::u16string openableListingLink(std::u16string_view link)
{
    constexpr std::u16string_view kBlanks = u" \t\r\n";
    const size_t first = link.find_first_not_of(kBlanks);
    if (first == std::u16string_view::npos)
        return {};
    // A non-blank unit exists at this point, so the backward search cannot fail. For two blanks,
    // "ab" and one blank, first is 2, the last non-blank is 3, and the length is 3 - 2 + 1 = 2.
    link = link.substr(first, link.find_last_not_of(kBlanks) - first + 1);
    if (link.front() == u'-' || !isOpenableWebUrl(link))
        return {};
    return std::u16string(link);
}

mwValue* paneSetting(const char16_t* path)
{
    return findValue(path);
}

// Does nothing when the path is missing. The value is set before the notification, so whoever is
// notified reads the new one.
void setDoubleNotified(const char16_t* path, double value)
{
    if (mwValue* target = paneSetting(path)) {
        target->setDouble(value);
        target->notifyChanged();
    }
}

// A flight to a result goes into the recent places as a place named after it,
// carrying the camera position the flight starts from.
void recordFlightToResult(const std::u16string& name)
{
    mwValue* place = makePlace(name.c_str(), nullptr, nullptr, 0, nullptr, false);
    if (!place)
        return;
    // model.longitude is copied as a child named just "longitude", and so on. A missing camera
    // value is left out and the place is recorded all the same.
    for (const char16_t* field : { u"longitude", u"latitude", u"altitude" }) {
        const std::u16string path = std::u16string(u"model.") + field;
        if (mwValue* source = paneSetting(path.c_str()))
            place->appendChild(copyValue(*source, field));
    }
    addRecentPlace(place);
    // addRecentPlace keeps a copy; the parentless place is ours to free.
    place->destroy();
}

void requestGlobeRedraw()
{
    if (mwValue* draw = paneSetting(u"model.draw")) {
        draw->setBool(true);
        draw->notifyChanged();
    }
}

} // namespace

// lower_bound finds the first name not less than the one asked for, so equality must still be
// checked: "auto-car" lands on "auto-service" and is answered with kUnknownLayerIconPair. An entry
// added out of order would make other names unfindable.
int layerIconPair(std::u16string_view iconName)
{
    auto found = std::lower_bound(kLayerIcons.begin(), kLayerIcons.end(), iconName,
        [](const LayerIcon& icon, std::u16string_view name) { return icon.name < name; });
    return found != kLayerIcons.end() && found->name == iconName ? found->pair : kUnknownLayerIconPair;
}

// ---------------------------------------------------------------------------
// Refresh part

CRefreshDataImpl::CRefreshDataImpl(
    CSubViewWnd& outer, int defaultArgument, UINT timerInterval, UINT message, UINT timerId)
    : refreshOuter_(outer)
    , defaultArgument_(defaultArgument)
    , message_(message)
    , timerInterval_(timerInterval)
    , timerId_(timerId)
{
}

bool CRefreshDataImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return refreshOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

// Returns before the refresh happens, as the message is only posted; RefreshNow calls Refresh
// directly, within the call.
void CRefreshDataImpl::RequestRefresh()
{
    PostRefresh(defaultArgument_);
}

// Does nothing without a message number or a window. An argument of 0 reaches Refresh as the
// default argument, because ProcessRefreshMessage reads a zero lParam that way.
void CRefreshDataImpl::PostRefresh(int argument)
{
    if (message_ != 0 && refreshOuter_.window())
        PostMessage(refreshOuter_.window(), message_, 0, LPARAM(argument));
}

void CRefreshDataImpl::RefreshNow()
{
    refreshOuter_.Refresh(defaultArgument_);
}

bool CRefreshDataImpl::IsRefreshEnabled()
{
    return enabled_;
}

bool CRefreshDataImpl::ProcessRefreshMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The timer is used only when both its interval and its id are given. WM_CREATE and WM_DESTROY
    // must reach this method in pairs, or the timer is never started or never killed.
    const bool timed = timerInterval_ != 0 && timerId_ != 0;
    if (message == WM_TIMER && wParam == timerId_) {
        // A tick that comes while refreshing is disabled is dropped, not kept for later, and still
        // counts as handled.
        if (IsRefreshEnabled())
            RefreshNow();
        result = 0;
        return true;
    }
    if (message == WM_CREATE && timed)
        SetTimer(window, timerId_, timerInterval_, nullptr);
    if (message == WM_DESTROY && timed)
        KillTimer(window, timerId_);
    if (message_ != 0 && message == message_) {
        refreshOuter_.Refresh(lParam != 0 ? int(lParam) : defaultArgument_);
        result = 0;
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Pane base

CSubViewWnd::CSubViewWnd(
    CPanelWnd* dataWindow, int itemCount, int defaultArgument, UINT timerInterval, UINT message, UINT timerId)
    : CPanelWnd(itemCount, kSubViewIdBase)
    , CRefreshDataImpl(*this, defaultArgument, timerInterval, message, timerId)
    , dataWindow_(dataWindow)
{
    if (dataWindow_)
        SetColors(dataWindow_->backgroundColor(), dataWindow_->textColor());
    SetControlColor(0, kPaneControlBackground, kPaneControlText);
}

CSubViewWnd::~CSubViewWnd() = default;

bool CSubViewWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    // Only the main map, number 0, is answered; messages for other maps are reported as not
    // handled.
    if (mapId != 0)
        return false;
    return ProcessSubViewChain(window, message, wParam, lParam, result);
}

bool CSubViewWnd::ProcessSubViewChain(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // The list's focus notification is taken before the refresh part and the panel, so neither of
    // them sees it.
    if (message == WM_NOTIFY && lParam) {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.code == NM_SETFOCUS) {
            result = OnListSetFocus(header);
            return true;
        }
    }
    // The message goes on from here: the refresh part must still kill its timer and the panel must
    // still get its turn.
    if (message == WM_DESTROY)
        forgetResults();
    // The refresh part consumes only its timer and its message, which the
    // panel's steps never answer; it sees WM_CREATE and WM_DESTROY first
    // because the composite chain may consume them.
    if (ProcessRefreshMessage(window, message, wParam, lParam, result))
        return true;
    return CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

// OnLayoutDone runs only after the panel has placed its children, so an override can rely on their
// new positions.
bool CSubViewWnd::LayoutChildren(const RECT& rect)
{
    if (!CPanelWnd::LayoutChildren(rect))
        return false;
    OnLayoutDone();
    return true;
}

// While this is 0, PrepareActionImages refuses every index. A pane with actions overrides it along
// with GetActionImages.
int CSubViewWnd::GetActionCount()
{
    return 0;
}

bool CSubViewWnd::GetActionImages(int, int*, int)
{
    return false;
}

// Only actions 0 and 1 have a hook; other indexes are ignored, so a pane with more actions must
// override this method.
void CSubViewWnd::DoAction(int index)
{
    if (index == 0)
        OnFirstAction();
    else if (index == 1)
        OnSecondAction();
}

void CSubViewWnd::OnFirstAction() { }

void CSubViewWnd::OnSecondAction() { }

void CSubViewWnd::FocusView() { }

bool CSubViewWnd::OnDefaultAction()
{
    return false;
}

void CSubViewWnd::Refresh(int) { }

void CSubViewWnd::OnLayoutDone() { }

// The shared first step for an override of GetActionImages: it checks the arguments and zeroes all
// count slots, so a slot the override leaves alone reads as 0. On false, ids is untouched.
bool CSubViewWnd::PrepareActionImages(int index, int* ids, int count)
{
    if (!ids || count < kActionImageSlots || index < 0 || index >= GetActionCount())
        return false;
    std::fill(ids, ids + count, 0);
    return true;
}

// -1 means no row was made, and FillList then gives the same row number to the next child. The
// unnamed last argument is the child's index in the list value, for overrides that need it.
int CSubViewWnd::InsertListRow(HWND list, mwValue* value, int row, int)
{
    if (!value)
        return -1;
    const std::u16string name = rowName(*value);
    if (name.empty())
        return -1;
    return insertListItem(list, name, row, 0, false, value, 0);
}

// Shows the name of the object referred to, not that of the value, but the row data is still the
// value.
int CSubViewWnd::InsertObjectRow(HWND list, mwValue* value, int row)
{
    mwObject* object = value && value->kind() == mwKind::ObjectRef ? value->getObject() : nullptr;
    if (!object || object->name.empty())
        return -1;
    return insertListItem(list, boundedText(object->name), row, 0, false, value, 0);
}

int CSubViewWnd::InsertLayerRow(HWND list, mwValue* layer, int row, int, bool visibleOnly)
{
    if (!layer || !layer->isStruct())
        return -1;
    // A layer's children are read by position: 0 is the icon name, 1 the visibility, and FillList
    // reads 3 as the "list this" flag. A visibility that is missing or not a float counts as
    // hidden.
    mwValue* icon = layer->childAt(0);
    mwValue* visibility = layer->childAt(1);
    const bool visible = visibility && visibility->kind() == mwKind::Float && visibility->getFloat() != 0.0f;
    if (visibleOnly && !visible)
        return -1;
    const char16_t* iconName = icon && icon->kind() == mwKind::String ? icon->getString() : nullptr;
    const int pair = layerIconPair(iconName ? std::u16string_view(iconName) : std::u16string_view());
    // "dining" has pair 12, so it gets image 24 when hidden and 25 when visible. A negative pair
    // stays negative either way (-1 gives -2 or -1), and the row is then inserted without an
    // image.
    const int image = 2 * pair + (visible ? 1 : 0);
    const std::u16string name = rowName(*layer);
    if (name.empty())
        return -1;
    return insertListItem(list, name, row, image, image >= 0, layer, 1);
}

int CSubViewWnd::FillList(HWND list, mwValue* listValue, int first, int last)
{
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    if (!listValue)
        return 0;
    const int count = listValue->childCount();
    // first and last are child indexes and last is included: with 10 children, 2 and 5 give end 6
    // and visit 2 to 5. A negative last, or one past the end, means up to the last child.
    const int end = last >= 0 && last < count ? last + 1 : count;
    int inserted = 0;
    for (int i = std::max(first, 0); i < end; ++i) {
        mwValue* child = listValue->childAt(i);
        mwValue* listed = child && child->isStruct() ? child->childAt(3) : nullptr;
        if (!listed || !listed->getBool())
            continue;
        // Rows are numbered by what was inserted, not by child index, so skipped children leave no
        // gaps.
        if (InsertListRow(list, child, inserted, i) != -1)
            ++inserted;
    }
    return inserted;
}

// A negative indent keeps the control's own.
void CSubViewWnd::SetupTree(HWND tree, int indent)
{
    if (indent >= 0)
        SendMessage(tree, TVM_SETINDENT, WPARAM(indent), 0);
    SendMessage(tree, TVM_SETBKCOLOR, 0, LPARAM(backgroundColor_));
    SendMessage(tree, TVM_SETTEXTCOLOR, 0, LPARAM(textColor_));
}

// Call it once for a list, as each call inserts another column.
void CSubViewWnd::SetupList(HWND list)
{
    SendMessage(list, LVM_SETBKCOLOR, 0, LPARAM(backgroundColor_));
    SendMessage(list, LVM_SETTEXTBKCOLOR, 0, LPARAM(backgroundColor_));
    SendMessage(list, LVM_SETTEXTCOLOR, 0, LPARAM(textColor_));
    RECT client {};
    GetClientRect(list, &client);
    LVCOLUMNW column;
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.format = LVCFMT_LEFT;
    column.text = const_cast<char16_t*>(u"");
    // Leaves room for the vertical scroll bar, so that its appearance does not force a horizontal
    // one: a client width of 200 and a bar of 17 give 200 - 17 - 4 = 179.
    column.width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 4;
    SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
}

void CSubViewWnd::SetupResultsTree(HWND tree)
{
    SetupTree(tree, 0);
    // Remembered once however often it is set up; clearResultViews empties the trees in this list.
    if (std::find(resultsTrees_.begin(), resultsTrees_.end(), tree) == resultsTrees_.end())
        resultsTrees_.push_back(tree);
}

// The top item carries the result's handle, while its detail lines carry a plain kLine number.
// GetResultAtItem tells the two apart by whether the item has a parent, so the tree must stay two
// levels deep.
HTREEITEM CSubViewWnd::InsertResultItem(HWND tree, mwValue* result, bool expand)
{
    mwDrawable* drawable = drawableOf(result);
    if (!drawable)
        return nullptr;
    HTREEITEM item
        = insertTreeItem(tree, TVI_ROOT, boundedText(drawable->name), kResultCollapsed, addResult(result, drawable));
    if (!item)
        return nullptr;
    if (mwSite* site = siteOf(drawable)) {
        const struct {
            const RefString& text;
            int image;
            int line;
        } lines[] = {
            { site->phone, kResultPhone, kLinePhone },
            { site->address, kResultAddress, kLineAddress },
        };
        // An empty or null text gets no line, so a result may have no children at all.
        for (const auto& line : lines)
            if (line.text.c_str() && line.text.c_str()[0])
                insertTreeItem(tree, item, boundedText(line.text.c_str()), line.image, line.line);
        const std::u16string_view link = siteLink(*site);
        if (!link.empty())
            insertTreeItem(tree, item, boundedText(link), kResultUrl, kLineUrl);
    }
    // Comes after the detail lines, since a tree does not expand an item that has no children yet.
    if (expand)
        SendMessage(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
    return item;
}

bool CSubViewWnd::GetResultAtItem(HWND tree, HTREEITEM item, mwValue** value, mwDrawable** drawable, int* line)
{
    // No item given means the selected one.
    if (!item)
        item = treeNext(tree, nullptr, TVGN_CARET);
    mwValue* foundValue = nullptr;
    mwDrawable* foundDrawable = nullptr;
    int foundLine = kLineResult;
    if (item) {
        // On a detail line the item's own data is the line number, and the result's handle is on
        // the parent.
        if (HTREEITEM parent = treeNext(tree, item, TVGN_PARENT)) {
            foundLine = int(treeItemData(tree, item));
            item = parent;
        }
        resolveResult(treeItemData(tree, item), &foundValue, &foundDrawable);
    }
    if (value)
        *value = foundValue;
    if (drawable)
        *drawable = foundDrawable;
    if (line)
        *line = foundLine;
    return foundDrawable != nullptr;
}

void CSubViewWnd::RefreshResults(HWND tree, mwValue* results)
{
    // Only one window at a time can be locked and the call may fail, so each way out unlocks only
    // what was locked here.
    const bool locked = window() && LockWindowUpdate(window());
    // Selection and scroll position are kept as texts because the items are about to be deleted.
    // The root ancestor is taken so that a selected phone or address line still counts as its
    // result.
    const std::u16string oldSelection = treeItemText(tree, rootAncestor(tree, treeNext(tree, nullptr, TVGN_CARET)));
    const std::u16string oldFirstVisible
        = treeItemText(tree, rootAncestor(tree, treeNext(tree, nullptr, TVGN_FIRSTVISIBLE)));
    SendMessage(tree, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    forgetResults();
    if (!results) {
        if (locked)
            LockWindowUpdate(nullptr);
        return;
    }
    HTREEITEM selection = nullptr;
    HTREEITEM firstVisible = nullptr;
    for (int i = 0; i < results->childCount(); ++i) {
        mwValue* child = results->childAt(i);
        mwDrawable* drawable = drawableOf(child);
        if (!drawable)
            continue;
        HTREEITEM item = InsertResultItem(tree, child, false);
        if (!item)
            continue;
        // A highlighted drawable overrides any match by name, even one found earlier in the loop;
        // with several highlighted, the last wins.
        if (drawable->mode & kModeHighlight) {
            selection = firstVisible = item;
            continue;
        }
        // Cut like the item texts, so that a name longer than the bound still equals its old text.
        // The first match is kept.
        const std::u16string name = boundedText(drawable->name);
        if (!selection && !oldSelection.empty() && sameNameIgnoringCase(oldSelection, name))
            selection = item;
        if (!firstVisible && !oldFirstVisible.empty() && sameNameIgnoringCase(oldFirstVisible, name))
            firstVisible = item;
    }
    if (firstVisible)
        SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(firstVisible));
    if (selection) {
        // With no old top item found, the selection itself is scrolled to the top.
        if (!firstVisible)
            SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(selection));
        SendMessage(tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(selection));
    }
    if (!selection && !firstVisible)
        SendMessage(tree, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(treeNext(tree, nullptr, TVGN_ROOT)));
    SendMessage(tree, WM_HSCROLL, SB_LEFT, 0);
    if (locked)
        LockWindowUpdate(nullptr);
}

void CSubViewWnd::SetResultsHeader(HWND target)
{
    mwValue* categoriesValue = paneSetting(u"export.search.categories");
    mwValue* nameValue = paneSetting(u"export.search.name");
    const char16_t* categories = categoriesValue ? categoriesValue->getString() : nullptr;
    const char16_t* name = nameValue ? nameValue->getString() : nullptr;
    // One of the two texts is enough for the full header; the notice needs both to be missing.
    if (!categories && !name) {
        SetWindowText(target, u"\nNo Yellow Pages search specified");
        return;
    }
    // The texts are the user's and the search's: arguments of a fixed format, cut to the row bound.
    const std::u16string categoryText = boundedText(categories ? categories : u"");
    const std::u16string nameText = boundedText(name ? name : u"");
    // Categories "Pizza" and name "Luigi" give the lines "Yellow Pages results for", "Pizza" and
    // "Named: Luigi". Without a name the third line is empty.
    SetWindowText(target,
        formatText(u"Yellow Pages results for\n%s\n%s%s\n", categoryText.c_str(), nameText.empty() ? u"" : u"Named: ",
            nameText.c_str()));
}

// The caller owns the visitor. An override may return null; PopulateTree has then already emptied
// the branch and leaves it so.
TreeFillVisitor* CSubViewWnd::CreateTreeVisitor(HWND tree, const TVINSERTSTRUCTW* insertTemplate, HTREEITEM parent)
{
    return new TreeFillVisitor(tree, insertTemplate, parent);
}

void CSubViewWnd::PopulateTree(HWND tree, HTREEITEM parent, mwValue* value, bool skipRoot, bool visitLeaves,
    int expandDepth, const TVINSERTSTRUCTW* insertTemplate)
{
    // With a parent only its branch is replaced, without one the whole tree.
    if (parent)
        deleteChildItems(tree, parent);
    else
        SendMessage(tree, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    std::unique_ptr<TreeFillVisitor> visitor(CreateTreeVisitor(tree, insertTemplate, parent));
    if (!visitor)
        return;
    // The options must be set before Visit, which does the filling; expanding has to wait until
    // the items exist.
    visitor->visitLeaves = visitLeaves;
    visitor->skipRoot = skipRoot;
    visitor->Visit(value);
    expandToDepth(tree, parent, expandDepth);
}

LRESULT CSubViewWnd::OnResultsTreeSelChanged(const NMHDR& header)
{
    const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
    HWND tree = header.from;
    mwDrawable* before = nullptr;
    mwDrawable* after = nullptr;
    // Both items are reduced to their results first, so moving between a result and its own detail
    // lines ends at the comparison, without a redraw.
    resolveResult(treeItemData(tree, rootAncestor(tree, change.itemOld.item)), nullptr, &before);
    resolveResult(treeItemData(tree, rootAncestor(tree, change.itemNew.item)), nullptr, &after);
    if (before == after)
        return 0;
    if (before)
        before->mode &= ~uint32_t(kModeHighlight);
    // The highlight lives in the drawable, not in the tree, which is how RefreshResults finds the
    // selection again after a rebuild.
    if (after)
        after->mode |= kModeHighlight;
    requestGlobeRedraw();
    return 0;
}

LRESULT CSubViewWnd::OnResultsTreeItemExpanding(const NMHDR& header)
{
    const auto& change = reinterpret_cast<const NMTREEVIEWW&>(header);
    TVITEMW item;
    item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    item.item = change.itemNew.item;
    // The item is about to change state, so the image is chosen from the action, not from the
    // present state. Returning 0 lets the change go ahead.
    item.image = item.selectedImage = change.action == TVE_EXPAND ? kResultExpanded : kResultCollapsed;
    SendMessage(header.from, TVM_SETITEMW, 0, LPARAM(&item));
    return 0;
}

LRESULT CSubViewWnd::OnResultsTreeDblClk(const NMHDR& header)
{
    HWND tree = header.from;
    TVHITTESTINFO hit;
    // The notification does not say which item was hit, so the cursor position is tested against
    // the tree.
    GetCursorPos(&hit.pt);
    ScreenToClient(tree, &hit.pt);
    SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit));
    HTREEITEM item = hit.item;
    mwValue* result = nullptr;
    mwDrawable* drawable = nullptr;
    int line = kLineResult;
    // A null item must stop here, because GetResultAtItem would take it to mean the selected item.
    // A double-click beside the text does nothing.
    if (!item || !(hit.flags & TVHT_ONITEM) || !GetResultAtItem(tree, item, &result, &drawable, &line))
        return 0;
    if (line == kLineUrl) {
        if (mwSite* site = siteOf(drawable)) {
            // Taken from the site, not from the item's text, which may have been cut.
            const std::u16string link = openableListingLink(siteLink(*site));
            if (!link.empty())
                openUrl(window(), link, SW_SHOWNORMAL, false);
        }
        return 0;
    }
    if (line != kLineResult)
        return 0;
    // Positions are in half turns: x = 0.5 gives longitude 90, y = 0.25 gives latitude 45.
    setDoubleNotified(u"export.autopilot.longitude", drawable->pos.x * 180.0);
    setDoubleNotified(u"export.autopilot.latitude", drawable->pos.y * 180.0);
    mwValue* speed = paneSetting(u"velocities.autoPilot");
    // A missing speed or target altitude is written as 0.0.
    setDoubleNotified(u"export.autopilot.velocitude", speed ? speed->getFloat() : 0.0);
    setDoubleNotified(u"export.autopilot.attitude", 0.0);
    mwValue* targetAltitude = paneSetting(u"vectors.targetAltitude");
    setDoubleNotified(u"export.autopilot.altitude", targetAltitude ? targetAltitude->getFloat() : 0.0);
    mwValue* rotatude = paneSetting(u"export.autopilot.rotatude");
    mwValue* heading = paneSetting(u"model.heading");
    // The data is copied only between values of the same kind; otherwise the target keeps what it
    // had.
    if (rotatude && heading && rotatude->kind() == heading->kind())
        rotatude->copyData(*heading);
    recordFlightToResult(boundedText(drawable->name));
    requestGlobeRedraw();
    return 0;
}

LRESULT CSubViewWnd::OnResultsTreeClick(const NMHDR&)
{
    return 0;
}

LRESULT CSubViewWnd::OnListSetFocus(const NMHDR& header)
{
    char16_t className[32] = {};
    GetClassName(header.from, className, int(std::size(className)));
    // Other controls send the same focus notification, and the list messages below mean something
    // else to them.
    if (!sameNameIgnoringCase(className, WC_LISTVIEWW))
        return 0;
    const int focused = int(SendMessage(header.from, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
    SendMessage(header.from, LVM_ENSUREVISIBLE, WPARAM(focused), 0);
    return 0;
}

void CSubViewWnd::clearResultViews()
{
    // Handles go first: a selection change while the items are deleted must
    // not reach a drawable through them.
    forgetResults();
    for (HWND tree : resultsTrees_)
        if (IsWindow(tree))
            SendMessage(tree, TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
}

HIMAGELIST CSubViewWnd::LoadLayerImages()
{
    return ImageList_LoadImage(
        skinResourceModule(), kLayerStrip, kImageCell, kImageGrowth, kImageMask, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

HIMAGELIST CSubViewWnd::LoadPlaceImages()
{
    return ImageList_LoadImage(
        skinResourceModule(), kPlaceStrip, kImageCell, kImageGrowth, kImageMask, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

LPARAM CSubViewWnd::addResult(mwValue* value, mwDrawable* drawable)
{
    results_.push_back({ value, drawable });
    // With generation 3, the third result (index 2) gets 0x0000000300000002.
    return LPARAM((uint64_t(resultGeneration_) << kHandleShift) | uint64_t(results_.size() - 1));
}

bool CSubViewWnd::resolveResult(LPARAM handle, mwValue** value, mwDrawable** drawable) const
{
    const uint64_t bits = uint64_t(handle);
    const uint32_t generation = uint32_t(bits >> kHandleShift);
    const uint64_t index = bits & 0xFFFFFFFFu;
    // Once the generation has moved to 4, a handle from generation 3 is refused even if its index
    // is in use again. A matching entry's pointers are returned as stored, with no check that the
    // objects still exist.
    const ResultEntry* entry = generation == resultGeneration_ && index < results_.size() ? &results_[index] : nullptr;
    if (value)
        *value = entry ? entry->value : nullptr;
    if (drawable)
        *drawable = entry ? entry->drawable : nullptr;
    return entry != nullptr;
}

// The table and the generation change together: clearing alone would let an old handle reach
// whatever is stored next at its index.
void CSubViewWnd::forgetResults()
{
    results_.clear();
    // Generation 0 is never issued, so a zero item data never resolves.
    if (++resultGeneration_ == 0)
        resultGeneration_ = 1;
}

} // namespace ui
