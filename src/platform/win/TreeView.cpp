// SysTreeView32: a tree of items with text, an icon from the normal image
// list, a state image (check boxes) from the state image list, item data and
// the TVIS_* states, drawn with lines and buttons and driven by message, by
// the pointer and by the keyboard. The parent hears what changed through
// WM_NOTIFY in the order the panes rely on.
//
// Notifications run the parent's code in the middle of an operation, and a
// parent may delete the notifying item or the whole tree there. So items are
// reached only by handle (looked up again after every notification), the
// state record is kept alive by a shared pointer while a message runs, and
// nothing that carries item data (selection change, expansion, label edit)
// is sent while items are being deleted: deleting the selected item leaves
// no selection and says nothing, and an open label edit whose item goes away
// simply closes.
#include "platform/win/CommonControls.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ScrollBars.h"
#include "platform/win/Text.h"
#include "platform/win/TreeViewItems.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace win {

namespace {

using treeview::Item;
using treeview::ItemId;
using treeview::TreeItems;

constexpr int kDefaultIndent = 19; // pixels per level
constexpr int kMinimumIndent = 16; // a 9-pixel button with its lines either side
constexpr int kMaxIndent = kMaxWindowSize; // a level wider than any window shows nothing more
constexpr int kMaxItemHeight = kMaxWindowSize;
// Row geometry is worked out in 64 bits and pinned here: a deep tree, a huge
// indent or a far row lies off the window without overflowing.
constexpr int64_t kMaxCoordinate = kMaxRegionCoordinate;
constexpr int kButtonSize = 9;
constexpr int kLabelPadding = 2; // between the label's highlight and its text, either side
constexpr int kDragThreshold = 4; // pixels the pointer moves with the button down before a press becomes a drag
constexpr int kWheelDelta = 120; // one notch
constexpr int kWheelLines = 3; // rows scrolled per notch
constexpr int kHorizontalLine = 8; // pixels per SB_LINELEFT / SB_LINERIGHT
constexpr int kInsertMarkTick = 3; // half the height of the insert mark's end ticks
constexpr uintptr_t kLabelEditTimer
    = 0x7EED; // a click on the selected label starts an edit unless a double click follows
constexpr COLORREF kDragMask = RGB(255, 0, 255); // the drag image's transparent colour
constexpr int kMaxLabelEditLength = 1023; // units; the panes' rename buffers hold 1024

// Keys the tree answers that the shared key list does not name.
constexpr UINT kKeyPageUp = 0x21;
constexpr UINT kKeyPageDown = 0x22;
constexpr UINT kKeyF2 = 0x71;

struct Press {
    ItemId item = 0;
    POINT point;
    UINT hit = 0;
    bool active = false;
};

struct TreeState {
    ~TreeState()
    {
        if (boldFont)
            DeleteObject(boldFont);
    }
    TreeItems items;
    bool destroyed = false; // set at WM_NCDESTROY: a message still running must stop

    ItemId caret = 0;
    ItemId dropHighlight = 0;
    ItemId insertMark = 0;
    bool insertMarkAfter = false;
    ItemId top = 0; // the first visible item; topRow follows it when rows change
    int topRow = 0;
    int scrollX = 0;

    ItemId editItem = 0;
    HWND edit = nullptr;
    ItemId pendingEdit = 0; // a click on the selected label waits for the double-click time
    Press press;
    bool rightPressed = false;
    int deleting = 0; // depth of deletions under way: no notification carries item data meanwhile
    bool focused = false;

    int indent = kDefaultIndent;
    int customItemHeight = -1; // TVM_SETITEMHEIGHT; -1: from the font and the images
    COLORREF background = CLR_DEFAULT;
    COLORREF textColor = CLR_DEFAULT;
    COLORREF lineColor = CLR_DEFAULT;
    COLORREF insertMarkColor = CLR_DEFAULT;
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    std::unique_ptr<ScrollBars> bars;

    // Metrics, worked out again when the font or an image list changes.
    bool metricsValid = false;
    HFONT measuredFont = nullptr;
    HFONT boldFont = nullptr;
    int textHeight = 0;
    int itemHeight = 16;
    int normalWidth = 0, normalHeight = 0;
    int stateWidth = 0, stateHeight = 0;
    // The widest row (at no horizontal scroll), for the horizontal bar; kept
    // while the rows and their labels stay as they were measured.
    bool widestValid = false;
    uint64_t widestStamp = 0;
    int widest = 0;
};

ControlStates<TreeState> trees;

// The original EDIT procedure, under the label edit's own.
std::atomic<WNDPROC> editProcedure { nullptr };

DWORD styleOf(HWND window)
{
    return DWORD(GetWindowLongPtr(window, GWL_STYLE));
}

HTREEITEM handleOf(ItemId id)
{
    return reinterpret_cast<HTREEITEM>(id);
}

// A handle from a caller: a number that may name nothing, or TVI_ROOT & co.
ItemId idOf(HTREEITEM handle)
{
    return reinterpret_cast<ItemId>(handle);
}

bool isSpecial(HTREEITEM handle)
{
    return handle == TVI_ROOT || handle == TVI_FIRST || handle == TVI_LAST;
}

int stateImageOf(const Item& item)
{
    return int((item.state & TVIS_STATEIMAGEMASK) >> 12);
}

COLORREF resolved(COLORREF color, int fallback)
{
    return color == CLR_DEFAULT || color == CLR_NONE ? GetSysColor(fallback) : color;
}

// ---------------------------------------------------------------------------
// Metrics and geometry

void forgetTextWidths(TreeState& s)
{
    // Only rows shown are ever measured, and rows are rebuilt from the items;
    // walking every item keeps hidden ones from keeping a stale width.
    std::vector<ItemId> pending { s.items.root().firstChild };
    while (!pending.empty()) {
        ItemId id = pending.back();
        pending.pop_back();
        for (Item* item = s.items.find(id); item; item = s.items.find(item->next)) {
            item->textWidth = -1;
            if (item->firstChild)
                pending.push_back(item->firstChild);
        }
    }
}

HFONT fontOf(HWND window, TreeState& s, const Item& item)
{
    HFONT font = controlFont(window);
    if (!(item.state & TVIS_BOLD))
        return font;
    if (!s.boldFont) {
        LOGFONT bold = font->logical;
        bold.weight = 700;
        s.boldFont = CreateFontIndirect(bold);
    }
    return s.boldFont ? s.boldFont : font;
}

void updateMetrics(HWND window, TreeState& s)
{
    HFONT font = controlFont(window);
    if (s.metricsValid && font == s.measuredFont)
        return;
    if (font != s.measuredFont) {
        if (s.boldFont)
            DeleteObject(s.boldFont);
        s.boldFont = nullptr;
        s.measuredFont = font;
        forgetTextWidths(s);
    }
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRIC metrics;
    GetTextMetrics(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    s.textHeight = metrics.height;
    s.normalWidth = s.normalHeight = s.stateWidth = s.stateHeight = 0;
    if (s.normalImages)
        ImageList_GetIconSize(s.normalImages, &s.normalWidth, &s.normalHeight);
    if (s.stateImages)
        ImageList_GetIconSize(s.stateImages, &s.stateWidth, &s.stateHeight);
    int height = std::max({ metrics.height + 3, s.normalHeight, s.stateHeight, kButtonSize + 2 });
    height += height & 1; // even, so that dotted and centred lines line up row after row
    s.itemHeight = s.customItemHeight > 0 ? s.customItemHeight : height;
    s.metricsValid = true;
    s.widestValid = false;
}

// Measures labels with one DC for a whole pass.
class Measurer {
public:
    Measurer(HWND window, TreeState& s)
        : window_(window)
        , s_(s)
    {
    }
    ~Measurer()
    {
        if (dc_) {
            SelectObject(dc_, previous_);
            ReleaseDC(window_, dc_);
        }
    }
    int width(Item& item)
    {
        if (item.textWidth >= 0)
            return item.textWidth;
        HFONT font = fontOf(window_, s_, item);
        if (!dc_) {
            dc_ = GetDC(window_);
            previous_ = SelectObject(dc_, font);
        } else if (font != selected_)
            SelectObject(dc_, font);
        selected_ = font;
        SIZE extent {};
        GetTextExtentPoint32(dc_, item.text, &extent);
        item.textWidth = extent.cx;
        return item.textWidth;
    }

private:
    HWND window_;
    TreeState& s_;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
    HFONT selected_ = nullptr;
};

// The client area less the scroll bars that show.
RECT contentRect(HWND window, const TreeState& s)
{
    if (s.bars)
        return s.bars->contentRect();
    RECT client;
    GetClientRect(window, &client);
    return client;
}

int clientHeight(HWND window, const TreeState& s)
{
    RECT content = contentRect(window, s);
    return content.bottom - content.top;
}

int clientWidth(HWND window, const TreeState& s)
{
    RECT content = contentRect(window, s);
    return content.right - content.left;
}

int fullRows(HWND window, const TreeState& s)
{
    return std::max(1, clientHeight(window, s) / std::max(1, s.itemHeight));
}

int maxTopRow(HWND window, TreeState& s)
{
    return std::max(0, int(s.items.rows().size()) - fullRows(window, s));
}

int widestRow(HWND window, TreeState& s);

int maxScrollX(HWND window, TreeState& s)
{
    return std::max(0, widestRow(window, s) - clientWidth(window, s));
}

// Sets what differs of a bar. The part repaints a bar on every set, and the
// view is set again at each paint: setting unchanged values would paint forever.
void setBar(TreeState& s, int bar, int max, int pageSize, int at)
{
    SCROLLINFO now;
    now.mask = SIF_ALL;
    s.bars->getInfo(bar, &now);
    SCROLLINFO next;
    next.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    next.max = std::max(0, max);
    next.page = UINT(std::max(1, pageSize));
    next.pos = at;
    // Compared as the part keeps them: the page within the range, the position within the last page.
    const UINT page = std::min<UINT>(next.page, UINT(next.max) + 1);
    const int position = std::clamp(next.pos, 0, std::max(0, next.max - int(page) + 1));
    if (now.min == 0 && now.max == next.max && now.page == page && now.pos == position)
        return;
    s.bars->setInfo(bar, next);
}

// Shows the bars the rows need, with the range, page and position of the
// view. Showing one bar narrows the view, which may call for the other: two
// rounds settle it.
void updateScrollBars(HWND window, TreeState& s)
{
    if (!s.bars)
        return;
    for (int round = 0; round < 2; ++round) {
        setBar(s, SB_VERT, int(s.items.rows().size()) - 1, fullRows(window, s), s.topRow);
        setBar(s, SB_HORZ, widestRow(window, s) - 1, clientWidth(window, s), s.scrollX);
    }
}

// Re-anchors the first visible row on its item (rows above it may have come
// or gone), keeps the view within range and the bars in step with it.
void syncTop(HWND window, TreeState& s)
{
    updateMetrics(window, s);
    const auto& rows = s.items.rows();
    int row = s.items.rowOf(s.top);
    if (row >= 0)
        s.topRow = row;
    updateScrollBars(window, s);
    s.topRow = std::clamp(s.topRow, 0, maxTopRow(window, s));
    s.scrollX = std::clamp(s.scrollX, 0, maxScrollX(window, s));
    s.top = rows.empty() ? 0 : rows[size_t(s.topRow)];
    updateScrollBars(window, s);
}

struct RowLayout {
    int top = 0;
    int bottom = 0;
    int connectorLeft = 0; // the column with this item's button and its line to the parent
    bool hasConnector = false;
    bool hasButton = false;
    int stateLeft = 0;
    int iconLeft = 0;
    int labelLeft = 0;
    int labelRight = 0;
};

int pinned(int64_t value)
{
    return int(std::clamp(value, -kMaxCoordinate, kMaxCoordinate));
}

bool hasRootColumn(DWORD style)
{
    return (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
}

// The left edge of the column holding the button and connector of items at `depth`.
int64_t columnLeft(const TreeState& s, DWORD style, int depth)
{
    int64_t column = int64_t(depth) + (hasRootColumn(style) ? 1 : 0);
    return (column - 1) * s.indent - s.scrollX;
}

RowLayout layoutRow(HWND window, TreeState& s, Item& item, int row, Measurer& measure)
{
    DWORD style = styleOf(window);
    RowLayout l;
    l.top = pinned(int64_t(row - s.topRow) * s.itemHeight);
    l.bottom = pinned(int64_t(l.top) + s.itemHeight);
    int64_t connector = columnLeft(s, style, item.depth);
    l.hasConnector = item.depth > 0 || hasRootColumn(style);
    l.connectorLeft = pinned(connector);
    l.hasButton = l.hasConnector && (style & TVS_HASBUTTONS) && s.items.hasChildren(item);
    l.stateLeft = pinned(connector + s.indent);
    l.iconLeft = pinned(int64_t(l.stateLeft) + (s.stateImages && stateImageOf(item) > 0 ? s.stateWidth : 0));
    l.labelLeft = pinned(int64_t(l.iconLeft) + (s.normalImages ? s.normalWidth : 0));
    l.labelRight = pinned(int64_t(l.labelLeft) + measure.width(item) + 2 * kLabelPadding);
    return l;
}

UINT hitTest(HWND window, TreeState& s, POINT point, ItemId* hit)
{
    *hit = 0;
    syncTop(window, s);
    RECT client = contentRect(window, s);
    UINT flags = 0;
    if (point.y < client.top)
        flags |= TVHT_ABOVE;
    if (point.y >= client.bottom)
        flags |= TVHT_BELOW;
    if (point.x < client.left)
        flags |= TVHT_TOLEFT;
    if (point.x >= client.right)
        flags |= TVHT_TORIGHT;
    if (flags)
        return flags;
    const auto& rows = s.items.rows();
    size_t row = size_t(s.topRow) + size_t(point.y / s.itemHeight);
    if (row >= rows.size())
        return TVHT_NOWHERE;
    Item& item = *s.items.find(rows[row]);
    Measurer measure(window, s);
    RowLayout l = layoutRow(window, s, item, int(row), measure);
    *hit = item.id;
    if (l.hasButton && point.x >= l.connectorLeft && point.x < l.stateLeft)
        return TVHT_ONITEMBUTTON;
    if (point.x < l.stateLeft)
        return TVHT_ONITEMINDENT;
    if (point.x < l.iconLeft)
        return TVHT_ONITEMSTATEICON;
    if (point.x < l.labelLeft)
        return TVHT_ONITEMICON;
    if (point.x < l.labelRight)
        return TVHT_ONITEMLABEL;
    return TVHT_ONITEMRIGHT;
}

void invalidate(HWND window)
{
    InvalidateRect(window, nullptr, false);
}

// ---------------------------------------------------------------------------
// Scrolling

void scrollToRow(HWND window, TreeState& s, int row)
{
    syncTop(window, s);
    int next = std::clamp(row, 0, maxTopRow(window, s));
    if (next == s.topRow)
        return;
    s.topRow = next;
    const auto& rows = s.items.rows();
    s.top = rows.empty() ? 0 : rows[size_t(next)];
    syncTop(window, s);
    invalidate(window);
}

int widestRow(HWND window, TreeState& s)
{
    const auto& rows = s.items.rows();
    uint64_t stamp = s.items.rowsStamp();
    if (s.widestValid && s.widestStamp == stamp)
        return s.widest;
    // Every row shown is measured once; later passes read the kept widths.
    Measurer measure(window, s);
    int widest = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        RowLayout l = layoutRow(window, s, *s.items.find(rows[row]), int(row), measure);
        widest = std::max(widest, l.labelRight + s.scrollX);
    }
    s.widest = widest;
    s.widestStamp = stamp;
    s.widestValid = true;
    return widest;
}

void scrollToColumn(HWND window, TreeState& s, int x)
{
    syncTop(window, s);
    int next = std::clamp(x, 0, maxScrollX(window, s));
    if (next == s.scrollX)
        return;
    s.scrollX = next;
    syncTop(window, s);
    invalidate(window);
}

// The thumb's position: the bar's own while it is dragged (beyond 16 bits),
// else the message's.
int thumbPosition(const TreeState& s, int bar, int position)
{
    SCROLLINFO info;
    info.mask = SIF_TRACKPOS;
    if (s.bars && s.bars->tracking() && s.bars->getInfo(bar, &info))
        return info.trackPos;
    return position;
}

void onVerticalScroll(HWND window, TreeState& s, int code, int position)
{
    syncTop(window, s);
    int page = fullRows(window, s);
    switch (code) {
    case SB_LINEUP:
        scrollToRow(window, s, s.topRow - 1);
        break;
    case SB_LINEDOWN:
        scrollToRow(window, s, s.topRow + 1);
        break;
    case SB_PAGEUP:
        scrollToRow(window, s, s.topRow - page);
        break;
    case SB_PAGEDOWN:
        scrollToRow(window, s, s.topRow + page);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        scrollToRow(window, s, thumbPosition(s, SB_VERT, position));
        break;
    case SB_TOP:
        scrollToRow(window, s, 0);
        break;
    case SB_BOTTOM:
        scrollToRow(window, s, maxTopRow(window, s));
        break;
    }
}

void onHorizontalScroll(HWND window, TreeState& s, int code, int position)
{
    int page = std::max(1, clientWidth(window, s));
    switch (code) {
    case SB_LINELEFT:
        scrollToColumn(window, s, s.scrollX - kHorizontalLine);
        break;
    case SB_LINERIGHT:
        scrollToColumn(window, s, s.scrollX + kHorizontalLine);
        break;
    case SB_PAGELEFT:
        scrollToColumn(window, s, s.scrollX - page);
        break;
    case SB_PAGERIGHT:
        scrollToColumn(window, s, s.scrollX + page);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        scrollToColumn(window, s, thumbPosition(s, SB_HORZ, position));
        break;
    case SB_LEFT:
        scrollToColumn(window, s, 0);
        break;
    case SB_RIGHT:
        scrollToColumn(window, s, widestRow(window, s));
        break;
    }
}

// Scrolls a shown item into view (as little as needed).
void scrollIntoView(HWND window, TreeState& s, ItemId id)
{
    syncTop(window, s);
    int row = s.items.rowOf(id);
    if (row < 0)
        return;
    int page = fullRows(window, s);
    if (row < s.topRow)
        scrollToRow(window, s, row);
    else if (row >= s.topRow + page)
        scrollToRow(window, s, row - page + 1);
}

// ---------------------------------------------------------------------------
// Notifications

void describe(const Item* item, TVITEMW& out)
{
    out = TVITEMW {};
    if (!item)
        return;
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    out.item = handleOf(item->id);
    out.state = item->state;
    out.stateMask = 0xFFFF;
    out.image = item->image;
    out.selectedImage = item->selectedImage;
    out.param = item->param;
}

// True when the control survived a notification (the parent may destroy it).
bool alive(const TreeState& s)
{
    return !s.destroyed;
}

LRESULT notifySimple(HWND window, int code)
{
    NMHDR header;
    return sendNotify(window, header, code);
}

bool expandItem(HWND window, TreeState& s, ItemId id, UINT action);
bool selectCaret(HWND window, TreeState& s, ItemId id, UINT action);

// Expands every collapsed ancestor of `id`, top down, as the user would; false
// when the item went away meanwhile or an ancestor refused.
bool reveal(HWND window, TreeState& s, ItemId id)
{
    Item* item = s.items.find(id);
    if (!item)
        return false;
    std::vector<ItemId> chain;
    for (ItemId up = item->parent; up; up = s.items.find(up)->parent)
        chain.push_back(up);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Item* ancestor = s.items.find(*it);
        if (!ancestor)
            return false;
        if (!(ancestor->state & TVIS_EXPANDED))
            expandItem(window, s, *it, TVE_EXPAND);
        if (!alive(s) || !s.items.find(id))
            return false;
    }
    return s.items.rowOf(id) >= 0;
}

bool expandItem(HWND window, TreeState& s, ItemId id, UINT action)
{
    Item* item = s.items.find(id);
    if (!item || s.deleting)
        return false;
    bool expanded = item->state & TVIS_EXPANDED;
    UINT act = action & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    if (act == 0 || (act == TVE_EXPAND) == expanded)
        return false;
    if (act == TVE_EXPAND && !s.items.hasChildren(*item))
        return false;
    NMTREEVIEWW notice;
    notice.action = act;
    describe(item, notice.itemNew);
    if (sendNotify(window, notice.header, TVN_ITEMEXPANDINGW))
        return false;
    if (!alive(s) || !(item = s.items.find(id)))
        return false;
    if (act == TVE_EXPAND)
        item->state |= TVIS_EXPANDED;
    else
        item->state &= ~UINT(TVIS_EXPANDED);
    s.items.rowsChanged();
    invalidate(window);
    // A selection hidden by the collapse moves up to the collapsed item.
    if (act == TVE_COLLAPSE && s.items.isAncestor(id, s.caret)) {
        selectCaret(window, s, id, TVC_UNKNOWN);
        if (!alive(s) || !(item = s.items.find(id)))
            return true;
    }
    NMTREEVIEWW done;
    done.action = act;
    describe(item, done.itemNew);
    sendNotify(window, done.header, TVN_ITEMEXPANDEDW);
    return true;
}

bool selectCaret(HWND window, TreeState& s, ItemId id, UINT action)
{
    if (s.deleting)
        return false;
    if (id && !reveal(window, s, id))
        return false;
    if (!alive(s))
        return false;
    if (id == s.caret) {
        scrollIntoView(window, s, id);
        return true;
    }
    ItemId old = s.caret;
    Item* oldItem = s.items.find(old);
    if (oldItem)
        oldItem->state &= ~UINT(TVIS_SELECTED);
    Item* item = s.items.find(id);
    if (item)
        item->state |= TVIS_SELECTED;
    s.caret = id;
    scrollIntoView(window, s, id);
    invalidate(window);
    NMTREEVIEWW notice;
    notice.action = action;
    describe(oldItem, notice.itemOld);
    describe(item, notice.itemNew);
    sendNotify(window, notice.header, TVN_SELCHANGEDW);
    return true;
}

void setDropHighlight(HWND window, TreeState& s, ItemId id)
{
    if (Item* old = s.items.find(s.dropHighlight))
        old->state &= ~UINT(TVIS_DROPHILITED);
    s.dropHighlight = 0;
    if (Item* item = s.items.find(id)) {
        item->state |= TVIS_DROPHILITED;
        s.dropHighlight = id;
    }
    invalidate(window);
}

// ---------------------------------------------------------------------------
// Label editing

LRESULT labelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC original = editProcedure.load();
    switch (message) {
    case WM_GETDLGCODE:
        return CallWindowProc(original, edit, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            SendMessage(GetParent(edit), TVM_ENDEDITLABELNOW, wParam == VK_ESCAPE, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wParam == u'\r' || wParam == 0x1B)
            return 0;
        break;
    }
    return CallWindowProc(original, edit, message, wParam, lParam);
}

// Closes an open edit without telling the parent (its item is going away).
void dropLabelEdit(HWND window, TreeState& s)
{
    HWND edit = s.edit;
    s.editItem = 0;
    s.edit = nullptr;
    if (!edit)
        return;
    if (GetFocus() == edit)
        SetFocus(window);
    if (IsWindow(edit))
        DestroyWindow(edit);
}

bool endLabelEdit(HWND window, TreeState& s, bool cancel)
{
    if (!s.editItem)
        return false;
    ItemId id = s.editItem;
    HWND edit = s.edit;
    // Cleared first: the focus moving away from the edit comes back here as EN_KILLFOCUS.
    s.editItem = 0;
    s.edit = nullptr;
    std::u16string text = edit ? GetWindowText(edit) : std::u16string();
    if (edit && GetFocus() == edit)
        SetFocus(window);
    if (!alive(s))
        return true;
    Item* item = s.items.find(id);
    if (item && !s.deleting) {
        NMTVDISPINFOW notice;
        describe(item, notice.item);
        notice.item.mask |= TVIF_TEXT;
        notice.item.text = cancel ? nullptr : text.data();
        notice.item.textMax = cancel ? 0 : int(text.size()) + 1;
        LRESULT keep = sendNotify(window, notice.header, TVN_ENDLABELEDITW);
        if (alive(s) && !cancel && keep && (item = s.items.find(id))) {
            item->text = text;
            item->textWidth = -1;
            s.widestValid = false;
        }
    }
    if (IsWindow(edit))
        DestroyWindow(edit);
    if (alive(s))
        invalidate(window);
    return true;
}

HWND editLabel(HWND window, TreeState& s, ItemId id)
{
    if (s.editItem)
        endLabelEdit(window, s, false);
    if (!alive(s) || s.deleting || !s.items.find(id))
        return nullptr;
    s.pendingEdit = 0;
    if (GetFocus() != window)
        SetFocus(window);
    if (!alive(s) || !reveal(window, s, id))
        return nullptr;
    scrollIntoView(window, s, id);
    Item* item = s.items.find(id);
    Measurer measure(window, s);
    RowLayout l = layoutRow(window, s, *item, s.items.rowOf(id), measure);
    int width = std::max(l.labelRight - l.labelLeft + 2 * s.textHeight, 4 * s.textHeight);
    width = std::min(width, std::max(l.labelRight - l.labelLeft, clientWidth(window, s) - l.labelLeft));
    HWND edit = CreateWindowEx(0, u"EDIT", item->text, WS_CHILD | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, l.labelLeft,
        l.top, width, s.itemHeight, window, 1, nullptr);
    if (!edit)
        return nullptr;
    SendMessage(edit, WM_SETFONT, WPARAM(fontOf(window, s, *item)), 0);
    SendMessage(edit, EM_LIMITTEXT, kMaxLabelEditLength, 0);
    WNDPROC original
        = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&labelEditProc)));
    if (original != &labelEditProc)
        editProcedure.store(original);
    s.edit = edit;
    s.editItem = id;
    NMTVDISPINFOW notice;
    describe(item, notice.item);
    std::u16string text = item->text;
    notice.item.mask |= TVIF_TEXT;
    notice.item.text = text.data();
    notice.item.textMax = int(text.size()) + 1;
    LRESULT refuse = sendNotify(window, notice.header, TVN_BEGINLABELEDITW);
    if (!alive(s) || s.edit != edit || !s.items.find(id)) {
        // The parent ended the edit or deleted the item meanwhile.
        if (IsWindow(edit) && s.edit != edit)
            DestroyWindow(edit);
        return nullptr;
    }
    if (refuse) {
        s.edit = nullptr;
        s.editItem = 0;
        DestroyWindow(edit);
        return nullptr;
    }
    ShowWindow(edit, SW_SHOW);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    return s.edit == edit ? edit : nullptr;
}

// ---------------------------------------------------------------------------
// Items by message

void applyItem(TreeState& s, Item& item, const TVITEMW& record)
{
    if (record.mask & TVIF_TEXT) {
        item.text = record.text ? std::u16string(record.text) : std::u16string();
        item.textWidth = -1;
        s.widestValid = false;
    }
    if (record.mask & TVIF_IMAGE)
        item.image = record.image;
    if (record.mask & TVIF_SELECTEDIMAGE)
        item.selectedImage = record.selectedImage;
    if (record.mask & TVIF_PARAM)
        item.param = record.param;
    if (record.mask & TVIF_CHILDREN)
        item.childrenFlag = record.children;
    if (record.mask & TVIF_STATE) {
        // Selection, drop highlight and insert position are the control's to
        // keep; through the state only the other bits change.
        UINT mask = record.stateMask & ~UINT(TVIS_DROPHILITED);
        UINT before = item.state;
        item.state = (item.state & ~mask) | (record.state & mask);
        if ((before ^ item.state) & (TVIS_BOLD | TVIS_STATEIMAGEMASK)) {
            item.textWidth = -1;
            s.widestValid = false;
        }
        if ((before ^ item.state) & TVIS_EXPANDED)
            s.items.rowsChanged();
    }
}

LRESULT insertItem(HWND window, TreeState& s, const TVINSERTSTRUCTW* insert)
{
    if (!insert)
        return 0;
    ItemId parent = insert->parent == TVI_ROOT ? 0 : idOf(insert->parent);
    if (parent && !s.items.find(parent))
        return 0;
    ItemId after = idOf(insert->insertAfter);
    if (insert->insertAfter == TVI_FIRST)
        after = TreeItems::kFirst;
    else if (insert->insertAfter == TVI_LAST || insert->insertAfter == TVI_ROOT || !insert->insertAfter)
        after = TreeItems::kLast;
    ItemId id = s.items.insert(parent, after);
    if (!id)
        return 0;
    Item& item = *s.items.find(id);
    TVITEMW record = insert->item;
    record.mask &= ~UINT(TVIF_HANDLE);
    applyItem(s, item, record);
    invalidate(window);
    return LRESULT(id);
}

LRESULT deleteItem(HWND window, TreeState& s, HTREEITEM handle)
{
    bool all = handle == TVI_ROOT || handle == nullptr;
    ItemId id = all ? 0 : idOf(handle);
    if (!all && (isSpecial(handle) || !s.items.find(id)))
        return 0;
    if (s.editItem && (all || s.editItem == id || s.items.isAncestor(id, s.editItem))) {
        dropLabelEdit(window, s);
        if (!alive(s))
            return 1;
        if (!all && !s.items.find(id))
            return 1; // someone deleted it while the focus moved
    }
    ++s.deleting;
    std::vector<ItemId> removed;
    if (all) {
        for (ItemId child = s.items.root().firstChild; child;) {
            ItemId next = s.items.find(child)->next;
            s.items.remove(child, &removed);
            child = next;
        }
        s.scrollX = 0;
    } else {
        ItemId parent = s.items.find(id)->parent;
        s.items.remove(id, &removed);
        Item* owner = s.items.find(parent);
        if (owner && !owner->firstChild)
            owner->state &= ~UINT(TVIS_EXPANDED);
    }
    for (ItemId gone : removed) {
        if (s.caret == gone)
            s.caret = 0;
        if (s.dropHighlight == gone)
            s.dropHighlight = 0;
        if (s.insertMark == gone)
            s.insertMark = 0;
        if (s.press.item == gone)
            s.press = Press {};
        if (s.pendingEdit == gone)
            s.pendingEdit = 0;
    }
    --s.deleting;
    invalidate(window);
    return 1;
}

LRESULT getItem(TreeState& s, TVITEMW* record)
{
    if (!record)
        return 0;
    Item* item = s.items.find(idOf(record->item));
    if (!item)
        return 0;
    if (record->mask & TVIF_TEXT) {
        if (record->text && record->textMax > 0) {
            size_t count = std::min(item->text.size(), size_t(record->textMax - 1));
            std::copy_n(item->text.data(), count, record->text);
            record->text[count] = 0;
        }
    }
    if (record->mask & TVIF_IMAGE)
        record->image = item->image;
    if (record->mask & TVIF_SELECTEDIMAGE)
        record->selectedImage = item->selectedImage;
    if (record->mask & TVIF_PARAM)
        record->param = item->param;
    if (record->mask & TVIF_CHILDREN)
        record->children = item->firstChild ? 1 : item->childrenFlag;
    if (record->mask & TVIF_STATE)
        record->state = record->stateMask ? item->state & record->stateMask : item->state;
    return 1;
}

LRESULT setItem(HWND window, TreeState& s, const TVITEMW* record)
{
    if (!record)
        return 0;
    Item* item = s.items.find(idOf(record->item));
    if (!item)
        return 0;
    // TVIS_SELECTED through the state marks the item only; the caret stays.
    applyItem(s, *item, *record);
    invalidate(window);
    return 1;
}

LRESULT nextItem(HWND window, TreeState& s, WPARAM relation, HTREEITEM handle)
{
    Item* item = s.items.find(idOf(handle));
    switch (relation) {
    case TVGN_ROOT:
        return LRESULT(s.items.root().firstChild);
    case TVGN_CARET:
        return LRESULT(s.caret);
    case TVGN_DROPHILITE:
        return LRESULT(s.dropHighlight);
    case TVGN_FIRSTVISIBLE:
        syncTop(window, s);
        return LRESULT(s.top);
    case TVGN_LASTVISIBLE: {
        const auto& rows = s.items.rows();
        return rows.empty() ? 0 : LRESULT(rows.back());
    }
    }
    if (!item)
        return 0;
    switch (relation) {
    case TVGN_NEXT:
        return LRESULT(item->next);
    case TVGN_PREVIOUS:
        return LRESULT(item->previous);
    case TVGN_PARENT:
        return LRESULT(item->parent);
    case TVGN_CHILD:
        return LRESULT(item->firstChild);
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        int row = s.items.rowOf(item->id);
        const auto& rows = s.items.rows();
        if (row < 0)
            return 0;
        int other = row + (relation == TVGN_NEXTVISIBLE ? 1 : -1);
        return other < 0 || size_t(other) >= rows.size() ? 0 : LRESULT(rows[size_t(other)]);
    }
    }
    return 0;
}

LRESULT selectItem(HWND window, TreeState& s, WPARAM how, HTREEITEM handle)
{
    ItemId id = idOf(handle);
    if (id && !s.items.find(id))
        return 0;
    switch (how & 0xFF) {
    case TVGN_CARET:
        return selectCaret(window, s, id, TVC_UNKNOWN);
    case TVGN_DROPHILITE:
        setDropHighlight(window, s, id);
        return 1;
    case TVGN_FIRSTVISIBLE:
        if (!id || !reveal(window, s, id))
            return 0;
        scrollToRow(window, s, s.items.rowOf(id));
        return 1;
    }
    return 0;
}

LRESULT itemRect(HWND window, TreeState& s, bool textOnly, RECT* rect)
{
    if (!rect)
        return 0;
    ItemId id = *reinterpret_cast<const ItemId*>(rect);
    syncTop(window, s);
    int row = s.items.rowOf(id);
    if (row < 0)
        return 0;
    Measurer measure(window, s);
    RowLayout l = layoutRow(window, s, *s.items.find(id), row, measure);
    if (textOnly)
        *rect = { l.labelLeft, l.top, l.labelRight, l.bottom };
    else
        *rect = { 0, l.top, clientWidth(window, s), l.bottom };
    return 1;
}

HIMAGELIST createDragImage(HWND window, TreeState& s, ItemId id)
{
    Item* item = s.items.find(id);
    if (!item)
        return nullptr;
    updateMetrics(window, s);
    Measurer measure(window, s);
    int iconWidth = s.normalImages ? s.normalWidth : 0;
    // A label longer than a bitmap can be is cut.
    int width = int(std::min<int64_t>(int64_t(iconWidth) + measure.width(*item) + 2 * kLabelPadding, kMaxBitmapSize));
    int height = std::min(s.itemHeight, kMaxBitmapSize);
    HDC screen = GetDC(window);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(window, screen);
    if (!dc || !bitmap) {
        if (bitmap)
            DeleteObject(bitmap);
        if (dc)
            DeleteDC(dc);
        return nullptr;
    }
    HGDIOBJ previousBitmap = SelectObject(dc, bitmap);
    HBRUSH mask = CreateSolidBrush(kDragMask);
    FillRect(dc, { 0, 0, width, height }, mask);
    DeleteObject(mask);
    if (s.normalImages) {
        int image = item->state & TVIS_SELECTED ? item->selectedImage : item->image;
        ImageList_Draw(s.normalImages, image, dc, 0, (height - s.normalHeight) / 2, ILD_TRANSPARENT);
    }
    HGDIOBJ previousFont = SelectObject(dc, fontOf(window, s, *item));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, resolved(s.textColor, COLOR_WINDOWTEXT));
    TextOut(dc, iconWidth + kLabelPadding, (height - s.textHeight) / 2, item->text);
    SelectObject(dc, previousFont);
    SelectObject(dc, previousBitmap);
    DeleteDC(dc);
    HIMAGELIST list = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (list && ImageList_AddMasked(list, bitmap, kDragMask) < 0) {
        ImageList_Destroy(list);
        list = nullptr;
    }
    DeleteObject(bitmap);
    return list;
}

// ---------------------------------------------------------------------------
// Painting

void fill(HDC dc, const RECT& rect, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, rect, brush);
    DeleteObject(brush);
}

void paintRow(HWND window, TreeState& s, HDC dc, Item& item, int row, Measurer& measure)
{
    DWORD style = styleOf(window);
    RowLayout l = layoutRow(window, s, item, row, measure);
    int centerY = l.top + s.itemHeight / 2;
    COLORREF lineColor = resolved(s.lineColor, COLOR_BTNSHADOW);
    if ((style & TVS_HASLINES) && l.hasConnector) {
        int centerX = l.connectorLeft + s.indent / 2;
        fill(dc, { centerX, centerY, l.stateLeft, centerY + 1 }, lineColor);
        bool fromAbove = item.previous || item.parent;
        fill(dc, { centerX, fromAbove ? l.top : centerY, centerX + 1, item.next ? l.bottom : centerY + 1 }, lineColor);
        // The lines of ancestors that have siblings below pass through this row.
        for (Item* up = s.items.find(item.parent); up; up = s.items.find(up->parent)) {
            if ((up->depth > 0 || hasRootColumn(style)) && up->next) {
                int x = pinned(columnLeft(s, style, up->depth) + s.indent / 2);
                fill(dc, { x, l.top, x + 1, l.bottom }, lineColor);
            }
        }
    }
    if (l.hasButton) {
        int centerX = l.connectorLeft + s.indent / 2;
        RECT box { centerX - kButtonSize / 2, centerY - kButtonSize / 2, centerX + kButtonSize / 2 + 1,
            centerY + kButtonSize / 2 + 1 };
        fill(dc, box, resolved(s.background, COLOR_WINDOW));
        FrameRect(dc, box, GetSysColorBrush(COLOR_BTNSHADOW));
        COLORREF sign = resolved(s.textColor, COLOR_WINDOWTEXT);
        fill(dc, { centerX - 2, centerY, centerX + 3, centerY + 1 }, sign);
        if (!(item.state & TVIS_EXPANDED))
            fill(dc, { centerX, centerY - 2, centerX + 1, centerY + 3 }, sign);
    }
    if (s.stateImages && stateImageOf(item) > 0)
        ImageList_Draw(
            s.stateImages, stateImageOf(item), dc, l.stateLeft, l.top + (s.itemHeight - s.stateHeight) / 2, ILD_NORMAL);
    bool selected = item.state & TVIS_SELECTED;
    if (s.normalImages) {
        int image = selected ? item.selectedImage : item.image;
        if (image >= 0)
            ImageList_Draw(
                s.normalImages, image, dc, l.iconLeft, l.top + (s.itemHeight - s.normalHeight) / 2, ILD_TRANSPARENT);
    }
    RECT label { l.labelLeft, l.top, l.labelRight, l.bottom };
    COLORREF text = resolved(s.textColor, COLOR_WINDOWTEXT);
    bool dropping = item.state & TVIS_DROPHILITED;
    bool showSelection = selected && !s.dropHighlight && (s.focused || (style & TVS_SHOWSELALWAYS));
    if (dropping || (showSelection && s.focused)) {
        fill(dc, label, GetSysColor(COLOR_HIGHLIGHT));
        text = GetSysColor(COLOR_HIGHLIGHTTEXT);
    } else if (showSelection) {
        fill(dc, label, GetSysColor(COLOR_BTNFACE));
        text = GetSysColor(COLOR_BTNTEXT);
    }
    SelectObject(dc, fontOf(window, s, item));
    SetTextColor(dc, text);
    TextOut(dc, l.labelLeft + kLabelPadding, l.top + (s.itemHeight - s.textHeight) / 2, item.text);
    if (s.focused && item.id == s.caret && item.id != s.editItem)
        DrawFocusRect(dc, label);
    if (item.id == s.insertMark) {
        int y = s.insertMarkAfter ? l.bottom - 1 : l.top;
        RECT content = contentRect(window, s);
        int left = l.iconLeft;
        int right = std::max(left + 2, int(content.right) - 1);
        COLORREF color = resolved(s.insertMarkColor, COLOR_WINDOWTEXT);
        fill(dc, { left, y - 1, right, y + 1 }, color);
        fill(dc, { left, y - kInsertMarkTick, left + 2, y + kInsertMarkTick }, color);
        fill(dc, { right - 2, y - kInsertMarkTick, right, y + kInsertMarkTick }, color);
    }
}

void paintTree(HWND window, TreeState& s)
{
    // Before BeginPaint: bars that come or go invalidate the window, which
    // this paint then covers instead of calling for another.
    syncTop(window, s);
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT content = contentRect(window, s);
    fill(dc, content, resolved(s.background, COLOR_WINDOW));
    // Rows stay out of the bars.
    SaveDC(dc);
    IntersectClipRect(dc, content.left, content.top, content.right, content.bottom);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ previousFont = SelectObject(dc, controlFont(window));
    // Only the rows that meet the update rectangle are visited: a tree of
    // thousands of items paints the few dozen it shows.
    const auto& rows = s.items.rows();
    int first = s.topRow + std::max(0, int(paint.paint.top)) / s.itemHeight;
    int last = s.topRow + (std::max(0, int(paint.paint.bottom)) + s.itemHeight - 1) / s.itemHeight;
    last = std::min(last, int(rows.size()) - 1);
    Measurer measure(window, s);
    for (int row = std::max(first - 1, 0); row <= last; ++row)
        paintRow(window, s, dc, *s.items.find(rows[size_t(row)]), row, measure);
    SelectObject(dc, previousFont);
    RestoreDC(dc, -1);
    if (s.bars)
        s.bars->paint(dc);
    EndPaint(window, &paint);
}

// ---------------------------------------------------------------------------
// Pointer and keyboard

void onButtonDown(HWND window, std::shared_ptr<TreeState> state, LPARAM lParam)
{
    TreeState& s = *state;
    s.pendingEdit = 0;
    KillTimer(window, kLabelEditTimer);
    if (GetFocus() != window)
        SetFocus(window); // also ends an open label edit, keeping its text
    if (!alive(s))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    UINT hit = hitTest(window, s, point, &id);
    if (hit == TVHT_ONITEMBUTTON) {
        expandItem(window, s, id, TVE_TOGGLE);
        return;
    }
    s.press = { id, point, hit, true };
    SetCapture(window);
}

void onButtonUp(HWND window, std::shared_ptr<TreeState> state, LPARAM lParam)
{
    TreeState& s = *state;
    if (!s.press.active)
        return;
    Press press = s.press;
    s.press = Press {};
    if (GetCapture() == window)
        ReleaseCapture();
    if (notifySimple(window, NM_CLICK) || !alive(s))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    UINT hit = hitTest(window, s, point, &id);
    if (!id || id != press.item || !(hit & TVHT_ONITEM))
        return;
    bool wasSelected = id == s.caret;
    if (wasSelected && hit == TVHT_ONITEMLABEL && (styleOf(window) & TVS_EDITLABELS)) {
        s.pendingEdit = id;
        SetTimer(window, kLabelEditTimer, kDoubleClickTime, nullptr);
        return;
    }
    selectCaret(window, s, id, TVC_BYMOUSE);
}

void onPointerMove(HWND window, TreeState& s, WPARAM wParam, LPARAM lParam)
{
    if (!s.press.active || !(wParam & MK_LBUTTON))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    if (std::abs(point.x - s.press.point.x) <= kDragThreshold && std::abs(point.y - s.press.point.y) <= kDragThreshold)
        return;
    Press press = s.press;
    s.press = Press {};
    // The parent takes the capture for its drag.
    if (GetCapture() == window)
        ReleaseCapture();
    Item* item = s.items.find(press.item);
    if (!item || !(press.hit & TVHT_ONITEM) || s.deleting)
        return;
    NMTREEVIEWW notice;
    describe(item, notice.itemNew);
    notice.ptDrag = press.point;
    sendNotify(window, notice.header, TVN_BEGINDRAGW);
}

void onDoubleClick(HWND window, TreeState& s, LPARAM lParam)
{
    s.pendingEdit = 0;
    KillTimer(window, kLabelEditTimer);
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    UINT hit = hitTest(window, s, point, &id);
    if (hit == TVHT_ONITEMBUTTON) {
        expandItem(window, s, id, TVE_TOGGLE);
        return;
    }
    if (notifySimple(window, NM_DBLCLK) || !alive(s))
        return;
    if (s.items.find(id) && (hit & TVHT_ONITEM))
        expandItem(window, s, id, TVE_TOGGLE);
}

void onKey(HWND window, TreeState& s, WPARAM key)
{
    syncTop(window, s);
    const auto& rows = s.items.rows();
    if (key == VK_RETURN) {
        notifySimple(window, NM_RETURN);
        return;
    }
    if (rows.empty())
        return;
    int row = s.items.rowOf(s.caret);
    int last = int(rows.size()) - 1;
    int page = fullRows(window, s);
    auto go = [&](int target) {
        target = std::clamp(target, 0, last);
        selectCaret(window, s, rows[size_t(target)], TVC_BYKEYBOARD);
    };
    Item* caret = s.items.find(s.caret);
    switch (key) {
    case VK_UP:
        go(row < 0 ? 0 : row - 1);
        break;
    case VK_DOWN:
        go(row < 0 ? 0 : row + 1);
        break;
    case kKeyPageUp:
        go(row < 0 ? 0 : row - (page - 1));
        break;
    case kKeyPageDown:
        go(row < 0 ? 0 : row + (page - 1));
        break;
    case VK_HOME:
        go(0);
        break;
    case VK_END:
        go(last);
        break;
    case VK_LEFT:
        if (!caret)
            go(0);
        else if ((caret->state & TVIS_EXPANDED) && caret->firstChild)
            expandItem(window, s, caret->id, TVE_COLLAPSE);
        else if (caret->parent)
            selectCaret(window, s, caret->parent, TVC_BYKEYBOARD);
        break;
    case VK_RIGHT:
        if (!caret)
            go(0);
        else if (!(caret->state & TVIS_EXPANDED))
            expandItem(window, s, caret->id, TVE_EXPAND);
        else if (caret->firstChild)
            selectCaret(window, s, caret->firstChild, TVC_BYKEYBOARD);
        break;
    case kKeyF2:
        if (caret && (styleOf(window) & TVS_EDITLABELS))
            editLabel(window, s, caret->id);
        break;
    }
}

LRESULT treeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        trees.make(window)->bars = std::make_unique<ScrollBars>(window);
    // Held for the whole message: a parent destroying the control during a
    // notification leaves this record valid, marked destroyed.
    std::shared_ptr<TreeState> state = trees.find(window);
    if (!state || message == WM_NCDESTROY) {
        if (state)
            state->destroyed = true;
        trees.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    TreeState& s = *state;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_CAPTURECHANGED:
        // Presses on the scroll bars are theirs.
        if (s.bars && s.bars->handleMessage(message, wParam, lParam))
            return 0;
        break;
    }
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        paintTree(window, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT: {
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        s.metricsValid = false;
        invalidate(window);
        return result;
    }
    case WM_SIZE:
        invalidate(window);
        return 0;
    case WM_SETFOCUS:
        s.focused = true;
        invalidate(window);
        notifySimple(window, NM_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        invalidate(window);
        notifySimple(window, NM_KILLFOCUS);
        return 0;
    case WM_DESTROY:
        s.editItem = 0; // the edit is a child: it goes with the control, unannounced
        s.edit = nullptr;
        return 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == EN_KILLFOCUS && s.edit && reinterpret_cast<HWND>(lParam) == s.edit)
            endLabelEdit(window, s, false);
        return 0;
    case WM_LBUTTONDOWN:
        onButtonDown(window, state, lParam);
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(window, state, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        onDoubleClick(window, s, lParam);
        return 0;
    case WM_MOUSEMOVE:
        onPointerMove(window, s, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        s.press = Press {};
        s.rightPressed = false;
        return 0;
    case WM_RBUTTONDOWN:
        if (GetFocus() != window)
            SetFocus(window);
        if (alive(s)) {
            s.rightPressed = true;
            SetCapture(window);
        }
        return 0;
    case WM_RBUTTONUP:
        if (s.rightPressed) {
            s.rightPressed = false;
            if (GetCapture() == window)
                ReleaseCapture();
            notifySimple(window, NM_RCLICK);
        }
        return 0;
    case WM_MOUSEWHEEL: {
        int notches = short(HIWORD(wParam)) / kWheelDelta;
        syncTop(window, s);
        scrollToRow(window, s, s.topRow - notches * kWheelLines);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kLabelEditTimer) {
            KillTimer(window, kLabelEditTimer);
            ItemId id = s.pendingEdit;
            s.pendingEdit = 0;
            if (id && id == s.caret && s.items.find(id))
                editLabel(window, s, id);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        onKey(window, s, wParam);
        return 0;
    case WM_CHAR:
        if (wParam == u'+' || wParam == u'-') {
            if (s.items.find(s.caret))
                expandItem(window, s, s.caret, wParam == u'+' ? TVE_EXPAND : TVE_COLLAPSE);
        }
        return 0;
    case WM_VSCROLL:
        onVerticalScroll(window, s, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_HSCROLL:
        onHorizontalScroll(window, s, LOWORD(wParam), HIWORD(wParam));
        return 0;

    case TVM_INSERTITEMW:
        return insertItem(window, s, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM:
        return deleteItem(window, s, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMW:
        return getItem(s, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW:
        return setItem(window, s, reinterpret_cast<const TVITEMW*>(lParam));
    case TVM_GETCOUNT:
        return LRESULT(s.items.count());
    case TVM_GETNEXTITEM:
        return nextItem(window, s, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
        return selectItem(window, s, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        return expandItem(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam)), UINT(wParam));
    case TVM_ENSUREVISIBLE: {
        ItemId id = idOf(reinterpret_cast<HTREEITEM>(lParam));
        if (!s.items.find(id) || !reveal(window, s, id))
            return 0;
        scrollIntoView(window, s, id);
        return 1;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        ItemId id = 0;
        info->flags = hitTest(window, s, info->pt, &id);
        info->item = handleOf(id);
        return LRESULT(id);
    }
    case TVM_GETITEMRECT:
        return itemRect(window, s, wParam != 0, reinterpret_cast<RECT*>(lParam));
    case TVM_GETINDENT:
        return s.indent;
    case TVM_SETINDENT:
        s.indent = int(std::clamp<WPARAM>(wParam, kMinimumIndent, kMaxIndent));
        s.widestValid = false;
        invalidate(window);
        return 0;
    case TVM_GETITEMHEIGHT:
        updateMetrics(window, s);
        return s.itemHeight;
    case TVM_SETITEMHEIGHT: {
        updateMetrics(window, s);
        int previous = s.itemHeight;
        intptr_t height = intptr_t(wParam);
        s.customItemHeight = height > 0 ? int(std::min<intptr_t>(height, kMaxItemHeight)) : -1;
        s.metricsValid = false;
        invalidate(window);
        return previous;
    }
    case TVM_GETIMAGELIST:
        return LRESULT(wParam == TVSIL_STATE ? s.stateImages : wParam == TVSIL_NORMAL ? s.normalImages : nullptr);
    case TVM_SETIMAGELIST: {
        if (wParam != TVSIL_NORMAL && wParam != TVSIL_STATE)
            return 0;
        HIMAGELIST& slot = wParam == TVSIL_STATE ? s.stateImages : s.normalImages;
        HIMAGELIST previous = slot;
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        s.metricsValid = false;
        invalidate(window);
        return LRESULT(previous);
    }
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR:
    case TVM_SETLINECOLOR:
    case TVM_SETINSERTMARKCOLOR: {
        COLORREF& slot = message == TVM_SETBKCOLOR ? s.background
            : message == TVM_SETTEXTCOLOR          ? s.textColor
            : message == TVM_SETLINECOLOR          ? s.lineColor
                                                   : s.insertMarkColor;
        COLORREF previous = slot;
        slot = COLORREF(lParam);
        invalidate(window);
        return previous == CLR_DEFAULT ? -1 : LRESULT(previous);
    }
    case TVM_GETBKCOLOR:
        return s.background == CLR_DEFAULT ? -1 : LRESULT(s.background);
    case TVM_GETTEXTCOLOR:
        return s.textColor == CLR_DEFAULT ? -1 : LRESULT(s.textColor);
    case TVM_SETINSERTMARK: {
        ItemId id = idOf(reinterpret_cast<HTREEITEM>(lParam));
        if (id && !s.items.find(id))
            return 0;
        s.insertMark = id;
        s.insertMarkAfter = wParam != 0;
        invalidate(window);
        return 1;
    }
    case TVM_CREATEDRAGIMAGE:
        return LRESULT(createDragImage(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_EDITLABELW:
        return LRESULT(editLabel(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_ENDEDITLABELNOW:
        return endLabelEdit(window, s, wParam != 0);
    case TVM_GETEDITCONTROL:
        return LRESULT(s.edit);
    case CCM_SETUNICODEFORMAT:
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerTreeViewClass()
{
    registerControlClasses();
    RegisterClass({ CS_DBLCLKS, treeProc, nullptr, WC_TREEVIEWW });
}

} // namespace win
