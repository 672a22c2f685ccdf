// The tree view's metrics, row geometry, hit test and scrolling: where each
// row and each part of it lies for the current font, images, indent and
// scroll position, with the scroll bars kept in step.
#include "platform/win/TreeViewInternal.h"

#include <algorithm>

namespace win::treeview {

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
    s.textHeight = controlTextHeight(window);
    s.normalWidth = s.normalHeight = s.stateWidth = s.stateHeight = 0;
    if (s.normalImages)
        ImageList_GetIconSize(s.normalImages, &s.normalWidth, &s.normalHeight);
    if (s.stateImages)
        ImageList_GetIconSize(s.stateImages, &s.stateWidth, &s.stateHeight);
    int height = std::max({ s.textHeight + 3, s.normalHeight, s.stateHeight, kButtonSize + 2 });
    height += height & 1; // even, so that dotted and centred lines line up row after row
    s.itemHeight = s.customItemHeight > 0 ? s.customItemHeight : height;
    s.metricsValid = true;
    s.widestValid = false;
}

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

// Sets a bar to the view's range, page and position; the part redraws it
// only when that changes what it shows, so setting it at each paint is cheap.
void setBar(TreeState& s, int bar, int max, int pageSize, int at)
{
    SCROLLINFO next;
    next.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    next.max = std::max(0, max);
    next.page = UINT(std::max(1, pageSize));
    next.pos = at;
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

} // namespace win::treeview
