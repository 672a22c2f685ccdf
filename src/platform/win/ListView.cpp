// SysListView32 in report mode with one column and no header: rows of text
// with a small image, item data and an indent; focus and selection per row
// (a row may hold the focus without being selected); clicks, keys, the wheel
// and WM_VSCROLL; LVN_ITEMCHANGED, LVN_KEYDOWN and the NM_* notifications to
// the parent. A handler may insert or delete rows, or destroy the control,
// from any notification: every step after a notification looks its rows up
// again by their serial, never by a remembered index. Deleting rows sends no
// notification at all, so no handler sees the data of a row being removed.
#include "platform/win/CommonControls.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ScrollBars.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <vector>

namespace win {

namespace {

constexpr int kIconGap = 2; // before the small image
constexpr int kLabelGap = 2; // between the image and the text
constexpr int kTextPadding = 2; // inside the label, each side
constexpr int kWheelLines = 3;
// changeState and changeAllStates drop other bits from the caller's mask.
constexpr UINT kStateBits = LVIS_FOCUSED | LVIS_SELECTED | LVIS_STATEIMAGEMASK;
// Also keeps row counts within int, which the index arithmetic relies on.
constexpr int kMaxListItems = 0x7FFFFFF; // a bound far beyond any pane's list

// One row. Indexes shift when rows come and go, so code that spans a notification holds on to the
// serial.
struct ListItem {
    // Handed out once per insertion and not reused, so a deleted row's serial never matches a
    // later row.
    uint64_t serial = 0;
    std::u16string text;
    // Negative means no image; painting then leaves the icon space blank.
    int image = -1;
    LPARAM param = 0;
    int indent = 0;
    UINT state = 0;
};

// Held by shared pointer: a message in progress keeps its state alive even if a handler destroys
// the control, and then notices by looking it up again.
struct ListViewState {
    std::vector<ListItem> items;
    uint64_t nextSerial = 1;
    bool hasColumn = false;
    int columnWidth = 0;
    // Index of the first row shown. redraw and setTop keep it between 0 and maxTop.
    int top = 0;
    // The control borrows its image lists: it stores and returns the handles and doesn't destroy
    // them.
    HIMAGELIST smallImages = nullptr;
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    // CLR_DEFAULT is resolved at use, so a default colour follows the system colours.
    COLORREF background = CLR_DEFAULT;
    COLORREF textColor = CLR_DEFAULT;
    COLORREF textBackground = CLR_DEFAULT;
    bool focused = false; // the control has the keyboard focus
    bool leftDown = false; // a left press began on the control; the release clicks
    bool rightDown = false;
    int wheelRest = 0; // wheel delta short of a whole notch
    std::unique_ptr<ScrollBars> bars; // the vertical bar, shown while the rows overflow
};

// State by window. After a notification, find(window) != s tells that the control is gone or that
// its state has been replaced.
ControlStates<ListViewState> listViews;

DWORD listStyleOf(HWND window)
{
    return DWORD(GetWindowLongPtr(window, GWL_STYLE));
}

// A plain scan, fit for one lookup after a notification; walks over many rows use indexNear.
// Returns -1 once the row has been deleted.
int indexOf(const ListViewState& s, uint64_t serial)
{
    for (size_t i = 0; i < s.items.size(); ++i)
        if (s.items[i].serial == serial)
            return int(i);
    return -1;
}

// The row `serial`, looked for outward from `hint`, the index it had when the
// caller last knew it. A handler that inserts or deletes rows during a
// notification moves it by as many rows as it changed, so a walk over every
// row finds each at once and stays linear in the rows.
int indexNear(const ListViewState& s, uint64_t serial, size_t hint)
{
    const size_t size = s.items.size();
    // With hint 5 the order is 5, 6, 4, 7, 3 and so on. If deletions left only 4 rows, a hint of
    // 10 becomes 4 and the search runs down from 3. It ends when both directions are exhausted.
    hint = std::min(hint, size);
    for (size_t distance = 0; distance <= hint || hint + distance < size; ++distance) {
        if (hint + distance < size && s.items[hint + distance].serial == serial)
            return int(hint + distance);
        if (distance > 0 && distance <= hint && s.items[hint - distance].serial == serial)
            return int(hint - distance);
    }
    return -1;
}

// A row as a walk over the rows remembers it across notifications.
struct RowRef {
    uint64_t serial;
    size_t hint; // its index when the walk began
};

// Takes a signed index so that -1 from a message is rejected before the unsigned comparison.
bool validIndex(const ListViewState& s, intptr_t index)
{
    return index >= 0 && size_t(index) < s.items.size();
}

// CLR_NONE passes through unchanged, so callers that can't use it must handle it themselves.
COLORREF colorOr(COLORREF color, int system)
{
    return color == CLR_DEFAULT ? GetSysColor(system) : color;
}

// The small image's size: the image list's cells, or nothing without one.
SIZE imageSize(const ListViewState& s)
{
    SIZE size {};
    // A failed query counts as no images, which leaves the icon rectangle empty and puts the text
    // at the indent.
    if (s.smallImages && !ImageList_GetIconSize(s.smallImages, &size.cx, &size.cy))
        size = {};
    return size;
}

// With text 13 high and images 16 high the result is max(15, 17, 4) = 17. The floor of 4 also
// keeps the divisions by this height from dividing by zero.
int rowHeight(HWND window, const ListViewState& s)
{
    return std::max({ controlTextHeight(window) + 2, int(imageSize(s).cy) + 1, 4 });
}

// Measures on a temporary memory DC, so it needs no paint in progress. Empty text or a failure
// gives 0.
int textWidth(HWND window, std::u16string_view text)
{
    int width = 0;
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        SelectObject(dc, controlFont(window));
        SIZE extent {};
        if (!text.empty() && GetTextExtentPoint32(dc, text, &extent))
            width = extent.cx;
        DeleteDC(dc);
    }
    return width;
}

// The client area less the scroll bar.
RECT contentOf(HWND window, const ListViewState& s)
{
    if (s.bars)
        return s.bars->contentRect();
    RECT client;
    GetClientRect(window, &client);
    return client;
}

int clientHeight(HWND window, const ListViewState& s)
{
    RECT content = contentOf(window, s);
    return content.bottom - content.top;
}

// Whole rows the client area shows (at least one, so paging always moves).
int countPerPage(HWND window, const ListViewState& s)
{
    // 100 pixels with rows of 17 give 5 whole rows; the remaining 15 pixels show part of a sixth.
    return std::max(1, clientHeight(window, s) / rowHeight(window, s));
}

// The largest top row that still fills the page: 12 rows at 5 per page give 7, and a list that
// fits gives 0.
int maxTop(HWND window, const ListViewState& s)
{
    return std::max(0, int(s.items.size()) - countPerPage(window, s));
}

struct ItemRects {
    RECT bounds; // the row across the column
    RECT icon; // empty without an image list
    RECT label; // from after the image to the column's right edge
};

// Needs a valid index, since it reads the row's indent. With a 200-pixel column, 16-pixel images
// and indent 1, the icon spans 18 to 34 and the label 36 to 200. Without a column all three
// rectangles have no width.
ItemRects itemRects(HWND window, const ListViewState& s, int index)
{
    int height = rowHeight(window, s);
    // Rows far out of view stay far out of view, without overflowing.
    int top = int(std::clamp<int64_t>(int64_t(index - s.top) * height, -(int64_t(1) << 30), int64_t(1) << 30));
    SIZE image = imageSize(s);
    int right = s.hasColumn ? s.columnWidth : 0;
    // Indents are in image widths; a huge one just pushes the row past the column.
    int indent = int(
        std::min<int64_t>(int64_t(std::max(0, s.items[size_t(index)].indent)) * std::max(int(image.cx), 0), right));
    ItemRects rects;
    rects.bounds = { 0, top, right, top + height };
    // Each edge is capped at the column's right side, so a narrow column yields empty rectangles,
    // not inverted ones.
    int iconLeft = std::min(right, indent + (image.cx > 0 ? kIconGap : 0));
    int iconRight = std::min(right, iconLeft + int(image.cx));
    rects.icon = { iconLeft, top, iconRight, top + height };
    int labelLeft = std::min(right, iconRight + (image.cx > 0 ? kLabelGap : 0));
    rects.label = { labelLeft, top, right, top + height };
    return rects;
}

// Tells the scroll bar the rows, the page and the top row.
void updateBar(HWND window, ListViewState& s)
{
    if (!s.bars)
        return;
    SCROLLINFO info;
    info.mask = SIF_RANGE | SIF_PAGE | SIF_POS;
    info.min = 0;
    // The range's maximum is inclusive, hence the last index and not the count.
    info.max = std::max(0, int(s.items.size()) - 1);
    info.page = UINT(countPerPage(window, s));
    info.pos = s.top;
    s.bars->setInfo(SB_VERT, info, true);
}

// The common end of each change to rows, sizes or colours. The top row is clamped before the bar
// is told, so the bar never gets a position past the last page.
void redraw(HWND window, ListViewState& s)
{
    s.top = std::clamp(s.top, 0, maxTop(window, s));
    updateBar(window, s);
    InvalidateRect(window, nullptr, true);
}

void setTop(HWND window, ListViewState& s, int top)
{
    top = std::clamp(top, 0, maxTop(window, s));
    // Stops needless repaints, such as line-up at the first row.
    if (top == s.top)
        return;
    s.top = top;
    redraw(window, s);
}

// Scrolls as little as possible: a row above becomes the top one, a row below the last whole one.
// With 5 rows per page and top 0, asking for row 7 sets top to 3.
bool ensureVisible(HWND window, ListViewState& s, int index, bool partialOk)
{
    if (!validIndex(s, index))
        return false;
    int perPage = countPerPage(window, s);
    if (partialOk && index == s.top + perPage && clientHeight(window, s) > perPage * rowHeight(window, s))
        return true; // the partly shown row below the last whole one
    if (index < s.top)
        setTop(window, s, index);
    else if (index >= s.top + perPage)
        setTop(window, s, index - perPage + 1);
    return true;
}

// Sends LVN_ITEMCHANGED for one row whose state or fields changed.
void notifyChanged(HWND window, const ListItem& item, int index, UINT oldState, UINT changed)
{
    NMLISTVIEW info;
    info.item = index;
    info.subItem = 0;
    info.newState = item.state;
    info.oldState = oldState;
    info.changed = changed;
    info.param = item.param;
    sendNotify(window, info.header, LVN_ITEMCHANGED);
}

// Sets the state bits of `mask` on the row `row` and notifies; false when
// the control or the row is gone after a notification.
bool applyState(HWND window, const std::shared_ptr<ListViewState>& s, RowRef row, UINT state, UINT mask)
{
    // The row may have moved or vanished since the walk began, as earlier rows' notifications ran
    // handlers.
    int index = indexNear(*s, row.serial, row.hint);
    if (index < 0)
        return false;
    ListItem& item = s->items[size_t(index)];
    UINT old = item.state;
    // Bits outside the mask survive: a focused row (1) given state 2 with mask 2 becomes 3. When
    // nothing changes, neither a repaint nor a notification follows.
    UINT next = (old & ~mask) | (state & mask);
    if (next == old)
        return true;
    // Stored before the notification, so a handler that queries the row reads the new state.
    item.state = next;
    redraw(window, *s);
    ListItem copy = item;
    notifyChanged(window, copy, index, old, LVIF_STATE);
    return IsWindow(window) && listViews.find(window) == s;
}

// Sets the state of one row as a caller or the user asked: a row taking the
// focus takes it from the row that held it, and in single selection (or for
// the user's plain clicks and keys, `exclusive`) a row being selected
// deselects the others, each of those first.
void changeState(HWND window, const std::shared_ptr<ListViewState>& s, uint64_t serial, UINT state, UINT mask,
    bool exclusive = false)
{
    mask &= kStateBits;
    // Only setting a bit affects other rows; clearing the focus or the selection touches just the
    // target.
    bool focusing = (mask & state & LVIS_FOCUSED) != 0;
    bool selecting = (mask & state & LVIS_SELECTED) && (exclusive || (listStyleOf(window) & LVS_SINGLESEL));
    RowRef target { serial, 0 };
    // Collected before the first notification, because handlers may change the vector and break a
    // direct walk over it.
    std::vector<RowRef> others;
    for (size_t i = 0; i < s->items.size(); ++i) {
        const ListItem& item = s->items[i];
        if (item.serial == serial)
            target.hint = i;
        else if (((item.state & LVIS_FOCUSED) && focusing) || ((item.state & LVIS_SELECTED) && selecting))
            others.push_back({ item.serial, i });
    }
    // Holds only what the target is taking over. Moving the focus alone leaves the old row
    // selected.
    UINT clear = (focusing ? UINT(LVIS_FOCUSED) : 0) | (selecting ? UINT(LVIS_SELECTED) : 0);
    // A row deleted meanwhile is skipped and the walk goes on; only the loss of the window ends
    // it.
    for (RowRef other : others)
        if (!applyState(window, s, other, 0, clear) && !IsWindow(window))
            return;
    applyState(window, s, target, state, mask);
}

// Every row at once (LVM_SETITEMSTATE with -1): a focus can't go to them all.
void changeAllStates(HWND window, const std::shared_ptr<ListViewState>& s, UINT state, UINT mask)
{
    mask &= kStateBits;
    // Just the setting is dropped; clearing the focus from all rows still works.
    if (mask & state & LVIS_FOCUSED)
        mask &= ~UINT(LVIS_FOCUSED);
    // Likewise, single selection refuses to select all but allows deselecting all.
    if ((mask & state & LVIS_SELECTED) && (listStyleOf(window) & LVS_SINGLESEL))
        mask &= ~UINT(LVIS_SELECTED);
    // A snapshot of the rows: those a handler inserts during the walk keep their own state.
    std::vector<RowRef> rows;
    rows.reserve(s->items.size());
    for (size_t i = 0; i < s->items.size(); ++i)
        rows.push_back({ s->items[i].serial, i });
    for (RowRef row : rows)
        if (!applyState(window, s, row, state, mask) && !IsWindow(window))
            return;
}

int focusedIndex(const ListViewState& s)
{
    for (size_t i = 0; i < s.items.size(); ++i)
        if (s.items[i].state & LVIS_FOCUSED)
            return int(i);
    return -1;
}

// Searches after `start`, which is itself excluded; a negative start begins at row 0. A row must
// have all the requested bits, so with no flags the very next row matches. Callers can loop by
// passing each result back until -1.
int nextItem(const ListViewState& s, intptr_t start, LPARAM flags)
{
    intptr_t first = start < 0 ? 0 : start + 1;
    UINT wanted
        = ((flags & LVNI_FOCUSED) ? UINT(LVIS_FOCUSED) : 0) | ((flags & LVNI_SELECTED) ? UINT(LVIS_SELECTED) : 0);
    for (intptr_t i = std::max<intptr_t>(first, 0); size_t(i) < s.items.size(); ++i)
        if ((s.items[size_t(i)].state & wanted) == wanted)
            return int(i);
    return -1;
}

LVHITTESTINFO hitTest(HWND window, const ListViewState& s, POINT point)
{
    LVHITTESTINFO info;
    info.pt = point;
    info.item = -1;
    RECT client = contentOf(window, s); // the scroll bar lies outside, to the right
    // The vertical and horizontal flags can combine, such as above and to the left. Any of them
    // ends the test with item -1.
    if (point.y < client.top)
        info.flags |= LVHT_ABOVE;
    else if (point.y >= client.bottom)
        info.flags |= LVHT_BELOW;
    if (point.x < client.left)
        info.flags |= LVHT_TOLEFT;
    else if (point.x >= client.right)
        info.flags |= LVHT_TORIGHT;
    if (info.flags)
        return info;
    int height = rowHeight(window, s);
    // The point is inside the content here, so the quotient isn't negative. With top 3 and rows of
    // 17, y = 40 gives 3 + 2 = 5.
    long long row = s.top + (point.y - client.top) / height;
    if (row < 0 || size_t(row) >= s.items.size()) {
        info.flags = LVHT_NOWHERE;
        return info;
    }
    ItemRects rects = itemRects(window, s, int(row));
    if (PtInRect(rects.icon, point))
        info.flags = LVHT_ONITEMICON;
    else if (PtInRect(rects.label, point))
        info.flags = LVHT_ONITEMLABEL;
    else
        info.flags = LVHT_NOWHERE; // the indent, or beside the column
    // The indent and the space beside the text's column don't count as the row, so a press there
    // deselects like one below the last row.
    if (info.flags & LVHT_ONITEM)
        info.item = int(row);
    return info;
}

UINT keyFlags()
{
    // The high bit means the key is held; the other bits say nothing about that.
    return ((GetKeyState(VK_SHIFT) & 0x8000) ? UINT(LVKF_SHIFT) : 0)
        | ((GetKeyState(VK_CONTROL) & 0x8000) ? UINT(LVKF_CONTROL) : 0);
}

void notifyActivate(HWND window, const ListViewState& s, int code, int item, POINT point)
{
    NMITEMACTIVATE info;
    info.item = item;
    info.subItem = 0;
    info.ptAction = point;
    info.keyFlags = keyFlags();
    // A click beside the rows is still reported, with item -1, and there is then no state or param
    // to fill in.
    if (validIndex(s, item)) {
        info.newState = info.oldState = s.items[size_t(item)].state;
        info.param = s.items[size_t(item)].param;
    }
    sendNotify(window, info.header, code);
}

// A press on a row focuses and selects it (deselecting the others in single
// selection); a press beside the rows deselects all and keeps the focus.
void pressAt(HWND window, const std::shared_ptr<ListViewState>& s, POINT point)
{
    LVHITTESTINFO hit = hitTest(window, *s, point);
    if (hit.item >= 0) {
        // Taken before changeState, whose notifications may shift the row that was hit.
        uint64_t serial = s->items[size_t(hit.item)].serial;
        changeState(window, s, serial, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, true);
        if (IsWindow(window)) {
            // Looked up again so that scrolling follows the row and not its old index. A row
            // deleted by a handler isn't scrolled to.
            int index = indexOf(*s, serial);
            if (index >= 0)
                ensureVisible(window, *s, index, false);
        }
    } else if (hit.flags & LVHT_NOWHERE) {
        changeAllStates(window, s, 0, LVIS_SELECTED);
    }
}

// Keyboard counterpart of pressAt: the focused row becomes the only selected one, in multiple
// selection too, and is then scrolled into view.
void moveFocusTo(HWND window, const std::shared_ptr<ListViewState>& s, int index)
{
    if (!validIndex(*s, index))
        return;
    uint64_t serial = s->items[size_t(index)].serial;
    changeState(window, s, serial, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED, true);
    if (!IsWindow(window))
        return;
    index = indexOf(*s, serial);
    if (index >= 0)
        ensureVisible(window, *s, index, false);
}

void keyDown(HWND window, const std::shared_ptr<ListViewState>& s, WPARAM key)
{
    NMLVKEYDOWN info;
    info.virtualKey = uint16_t(key);
    // The parent hears of the key first and may delete rows or the control, so count and focus are
    // read only afterwards.
    sendNotify(window, info.header, LVN_KEYDOWN);
    if (!IsWindow(window) || listViews.find(window) != s)
        return;
    int count = int(s->items.size());
    if (!count)
        return;
    // With no focused row, the movement keys start at row 0, except End, which goes to the last.
    int focus = focusedIndex(*s);
    int perPage = countPerPage(window, *s);
    switch (key) {
    case VK_UP:
        moveFocusTo(window, s, focus < 0 ? 0 : std::max(0, focus - 1));
        break;
    case VK_DOWN:
        moveFocusTo(window, s, focus < 0 ? 0 : std::min(count - 1, focus + 1));
        break;
    case VK_HOME:
        moveFocusTo(window, s, 0);
        break;
    case VK_END:
        moveFocusTo(window, s, count - 1);
        break;
    // With top 10 and 5 rows per page, focus 12 goes to 10, and the next press to 6.
    case VK_PRIOR: {
        // To the top row of the page; from there a page further up.
        int target = focus == s->top ? focus - perPage + 1 : s->top;
        moveFocusTo(window, s, std::clamp(focus < 0 ? 0 : target, 0, count - 1));
        break;
    }
    case VK_NEXT: {
        int last = s->top + perPage - 1;
        // Mirrors page up: with top 10 and 5 per page, focus 12 goes to 14, then to 18. Row 14
        // stays visible as the new top row.
        int target = focus == last ? focus + perPage - 1 : last;
        moveFocusTo(window, s, std::clamp(focus < 0 ? 0 : target, 0, count - 1));
        break;
    }
    case VK_SPACE:
        // Selects without toggling, and without `exclusive`, so in multiple selection the other
        // rows stay selected.
        if (focus >= 0)
            changeState(window, s, s->items[size_t(focus)].serial, LVIS_SELECTED, LVIS_SELECTED);
        break;
    }
}

void scrollBy(HWND window, ListViewState& s, int code, int thumb)
{
    // While the thumb is dragged the bar knows the full position (the
    // message's word holds only 16 bits of it).
    if (code == SB_THUMBTRACK && s.bars && s.bars->tracking()) {
        SCROLLINFO info;
        info.mask = SIF_TRACKPOS;
        if (s.bars->getInfo(SB_VERT, &info))
            thumb = info.trackPos;
    }
    // The targets below may lie out of range; setTop clamps them.
    int perPage = countPerPage(window, s);
    switch (code) {
    case SB_LINEUP:
        setTop(window, s, s.top - 1);
        break;
    case SB_LINEDOWN:
        setTop(window, s, s.top + 1);
        break;
    case SB_PAGEUP:
        setTop(window, s, s.top - perPage);
        break;
    case SB_PAGEDOWN:
        setTop(window, s, s.top + perPage);
        break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        setTop(window, s, thumb);
        break;
    case SB_TOP:
        setTop(window, s, 0);
        break;
    case SB_BOTTOM:
        setTop(window, s, maxTop(window, s));
        break;
    }
}

// A null pointer counts as empty text, so setting LVIF_TEXT with no string clears the row's text.
std::u16string textOf(const char16_t* text)
{
    return text ? std::u16string(text) : std::u16string();
}

// Fills only the fields the mask names and leaves the rest of the caller's struct alone. There are
// no subitems, so a nonzero one fails.
BOOL getItem(const ListViewState& s, LVITEMW* item)
{
    if (!item || !validIndex(s, item->item) || item->subItem != 0)
        return false;
    const ListItem& row = s.items[size_t(item->item)];
    if (item->mask & LVIF_TEXT)
        copyText(row.text, item->text, item->textMax);
    if (item->mask & LVIF_IMAGE)
        item->image = row.image;
    if (item->mask & LVIF_PARAM)
        item->param = row.param;
    if (item->mask & LVIF_INDENT)
        item->indent = row.indent;
    // Bits the caller didn't ask for come back as 0.
    if (item->mask & LVIF_STATE)
        item->state = row.state & item->stateMask;
    return true;
}

// Applies the plain fields first and reports them in one notification, then changes the state
// through changeState, which sends its own. Values equal to the stored ones aren't reported.
BOOL setItem(HWND window, const std::shared_ptr<ListViewState>& s, const LVITEMW* item)
{
    if (!item || !validIndex(*s, item->item) || item->subItem != 0)
        return false;
    ListItem& row = s->items[size_t(item->item)];
    // The row reference may dangle after the notification, so the state step goes by serial.
    uint64_t serial = row.serial;
    UINT changed = 0;
    if ((item->mask & LVIF_TEXT) && row.text != textOf(item->text)) {
        row.text = textOf(item->text);
        changed |= LVIF_TEXT;
    }
    if ((item->mask & LVIF_IMAGE) && row.image != item->image) {
        row.image = item->image;
        changed |= LVIF_IMAGE;
    }
    if ((item->mask & LVIF_PARAM) && row.param != item->param) {
        row.param = item->param;
        changed |= LVIF_PARAM;
    }
    if ((item->mask & LVIF_INDENT) && row.indent != item->indent) {
        row.indent = std::max(0, item->indent);
        changed |= LVIF_INDENT;
    }
    // Copied now, so that nothing after the notification reads the caller's struct.
    UINT state = item->state, stateMask = item->stateMask;
    bool withState = item->mask & LVIF_STATE;
    if (changed) {
        redraw(window, *s);
        ListItem copy = row;
        // Old and new state are the same here, so the parent sees a change of fields only.
        notifyChanged(window, copy, item->item, copy.state, changed);
        // Still a success: the fields were stored before the control went away.
        if (!IsWindow(window) || listViews.find(window) != s)
            return true;
    }
    if (withState)
        changeState(window, s, serial, state, stateMask);
    return true;
}

LRESULT insertItem(HWND window, const std::shared_ptr<ListViewState>& s, const LVITEMW* item)
{
    if (!item || item->subItem != 0 || s->items.size() >= size_t(kMaxListItems))
        return -1;
    ListItem row;
    // Taken before the row is stored, so it can be found again by it below.
    row.serial = s->nextSerial++;
    if (item->mask & LVIF_TEXT)
        row.text = textOf(item->text);
    if (item->mask & LVIF_IMAGE)
        row.image = item->image;
    if (item->mask & LVIF_PARAM)
        row.param = item->param;
    if (item->mask & LVIF_INDENT)
        row.indent = std::max(0, item->indent);
    // Out-of-range positions are moved to the nearest end: in a list of 3 rows, 10 appends at 3
    // and a negative index inserts at 0.
    size_t index = std::clamp<intptr_t>(item->item, 0, intptr_t(s->items.size()));
    s->items.insert(s->items.begin() + ptrdiff_t(index), row);
    redraw(window, *s);
    // The row goes in with no state, and the requested bits are applied through changeState, so
    // the old focus or selection gives way and the parent is notified. Without such bits an
    // insertion is silent.
    if ((item->mask & LVIF_STATE) && (item->state & item->stateMask & kStateBits)) {
        changeState(window, s, row.serial, item->state, item->stateMask);
        if (!IsWindow(window) || listViews.find(window) != s)
            return -1;
        // The handler may have moved the new row, or deleted it, which gives -1.
        return indexOf(*s, row.serial);
    }
    return LRESULT(index);
}

// Focus and selection go with the row; no neighbour inherits them.
BOOL deleteItem(HWND window, ListViewState& s, intptr_t index)
{
    if (!validIndex(s, index))
        return false;
    s.items.erase(s.items.begin() + index);
    s.top = std::clamp(s.top, 0, maxTop(window, s));
    redraw(window, s);
    return true;
}

BOOL itemRect(HWND window, const ListViewState& s, intptr_t index, RECT* rect)
{
    if (!rect || !validIndex(s, index))
        return false;
    ItemRects rects = itemRects(window, s, int(index));
    // The caller passes the wanted part in rect->left, so it must be read before the rectangle is
    // overwritten.
    switch (rect->left) {
    case LVIR_ICON:
        *rect = rects.icon;
        break;
    case LVIR_LABEL:
        *rect = rects.label;
        break;
    default:
        *rect = rects.bounds;
        break;
    }
    return true;
}

void paintListView(HWND window, const ListViewState& s)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // No background colour (CLR_NONE) still erases: nothing else would.
    HBRUSH background
        = CreateSolidBrush(s.background == CLR_NONE ? GetSysColor(COLOR_WINDOW) : colorOr(s.background, COLOR_WINDOW));
    // The whole client area is filled here because WM_ERASEBKGND only claims to have erased it.
    FillRect(dc, client, background);
    DeleteObject(background);
    SelectObject(dc, controlFont(window));
    bool showSelection = s.focused || (listStyleOf(window) & LVS_SHOWSELALWAYS);
    bool enabled = IsWindowEnabled(window);
    int height = rowHeight(window, s);
    // One row more than fit whole, so the partly visible one is drawn: 100 pixels at 17 per row
    // give 5 + 1 = 6.
    int last = std::min(int(s.items.size()), s.top + client.bottom / height + 1);
    for (int i = s.top; i < last; ++i) {
        const ListItem& item = s.items[size_t(i)];
        ItemRects rects = itemRects(window, s, i);
        if (s.smallImages && item.image >= 0 && rects.icon.right > rects.icon.left) {
            SIZE image = imageSize(s);
            // Centres the image in the row: a row of 21 puts a 16-pixel image 2 pixels down.
            int y = rects.icon.top + (height - image.cy) / 2;
            ImageList_Draw(s.smallImages, item.image, dc, rects.icon.left, y, ILD_TRANSPARENT);
        }
        // In a column too narrow for text the image may still have been drawn.
        if (rects.label.right <= rects.label.left)
            continue;
        // The highlight covers the text and its padding, not the whole row, and stops at the
        // column's edge.
        int width = std::min(textWidth(window, item.text) + 2 * kTextPadding, rects.label.right - rects.label.left);
        RECT text { rects.label.left, rects.label.top, rects.label.left + width, rects.label.bottom };
        bool selected = (item.state & LVIS_SELECTED) && showSelection;
        COLORREF ink = colorOr(s.textColor, COLOR_WINDOWTEXT);
        // Must come before the selection test, whose colour then replaces the grey on a selected
        // row that is shown as such.
        if (!enabled)
            ink = GetSysColor(COLOR_GRAYTEXT);
        if (selected) {
            bool active = s.focused;
            FillRect(dc, text, GetSysColorBrush(active ? COLOR_HIGHLIGHT : COLOR_BTNFACE));
            ink = GetSysColor(active ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
        } else if (s.textBackground != CLR_NONE) {
            HBRUSH fill = CreateSolidBrush(colorOr(s.textBackground, COLOR_WINDOW));
            FillRect(dc, text, fill);
            DeleteObject(fill);
        }
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, ink);
        // Runs to the label's edge, not to the measured width, so a small difference in measuring
        // can't cut off the text.
        RECT inner { text.left + kTextPadding, text.top, rects.label.right, text.bottom };
        DrawText(dc, item.text, &inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        // Independent of the selection, since a row may hold the focus without being selected.
        if (s.focused && (item.state & LVIS_FOCUSED))
            DrawFocusRect(dc, text);
    }
    // Painted last, because the background and the rows were drawn across its area too.
    if (s.bars)
        s.bars->paint(dc);
    EndPaint(window, &paint);
}

LRESULT listViewProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // State must exist before the lookup below. WM_NCCREATE then runs on to DefWindowProc like
    // other unhandled messages.
    if (message == WM_NCCREATE)
        listViews.make(window)->bars = std::make_unique<ScrollBars>(window);
    // This local pointer keeps the state alive until the message is finished, whatever the
    // handlers do.
    auto s = listViews.find(window);
    // Messages that arrive before creation or after the state is dropped get default handling
    // only.
    if (!s || message == WM_NCDESTROY) {
        listViews.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_CAPTURECHANGED:
        // Presses on the scroll bar, and what follows them, are the bar's.
        if (s->bars && s->bars->handleMessage(message, wParam, lParam))
            return 0;
        break;
    }
    switch (message) {
    case WM_GETDLGCODE:
        // Asks a dialog to leave arrows and characters to the list instead of using them for
        // navigation.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        paintListView(window, *s);
        return 0;
    case WM_ERASEBKGND:
        // Reports the erase as done; painting fills the background itself, which avoids flicker.
        return 1;
    case WM_SIZE:
        s->top = std::clamp(s->top, 0, maxTop(window, *s));
        redraw(window, *s);
        return 0;
    case WM_SETFOCUS:
        // Set before the repaint and the notification, so both see the control as focused.
        s->focused = true;
        redraw(window, *s);
        {
            NMHDR header;
            sendNotify(window, header, NM_SETFOCUS);
        }
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        redraw(window, *s);
        {
            NMHDR header;
            sendNotify(window, header, NM_KILLFOCUS);
        }
        return 0;
    case WM_ENABLE:
        redraw(window, *s);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Taking the focus notifies the parent, so the control has to be checked before the press
        // is handled.
        if (GetFocus() != window)
            SetFocus(window);
        if (!IsWindow(window) || listViews.find(window) != s)
            return 0;
        POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        pressAt(window, s, point);
        if (!IsWindow(window) || listViews.find(window) != s)
            return 0;
        if (message == WM_LBUTTONDBLCLK) {
            // The release that follows a double click must not count as another click. The parent
            // gets NM_CLICK for the first release, NM_DBLCLK for the second press and nothing for
            // its release.
            s->leftDown = false;
            // Tested after pressAt, so it names the row now under the point, should the list have
            // scrolled.
            notifyActivate(window, *s, NM_DBLCLK, hitTest(window, *s, point).item, point);
        } else if (message == WM_LBUTTONDOWN) {
            s->leftDown = true;
        } else {
            s->rightDown = true;
        }
        return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
        bool& down = message == WM_LBUTTONUP ? s->leftDown : s->rightDown;
        // A release whose press began elsewhere, or went to the scroll bar, is no click.
        if (!down)
            return 0;
        down = false;
        POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
        notifyActivate(
            window, *s, message == WM_LBUTTONUP ? NM_CLICK : NM_RCLICK, hitTest(window, *s, point).item, point);
        return 0;
    }
    case WM_MOUSEWHEEL: {
        s->wheelRest += short(HIWORD(wParam));
        // Deltas of 50, 50 and 50 add up to 150: one notch, with 30 kept. Division truncates
        // toward zero, so -150 likewise gives -1 and keeps -30. A positive delta scrolls up.
        int notches = s->wheelRest / WHEEL_DELTA;
        s->wheelRest -= notches * WHEEL_DELTA;
        setTop(window, *s, s->top - notches * kWheelLines);
        return 0;
    }
    case WM_VSCROLL:
        scrollBy(window, *s, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_KEYDOWN:
        keyDown(window, s, wParam);
        return 0;
    case WM_CHAR:
        return 0;

    case CCM_SETUNICODEFORMAT:
        return 1;
    case LVM_INSERTCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        // A second column is refused; the 0 returned below is the index of the only one.
        if (!column || s->hasColumn)
            return -1;
        s->hasColumn = true;
        // Without a width the column is 0 wide, and no row shows until one is set.
        s->columnWidth = (column->mask & LVCF_WIDTH) ? std::max(0, column->width) : 0;
        redraw(window, *s);
        return 0;
    }
    case LVM_SETCOLUMNW: {
        const auto* column = reinterpret_cast<const LVCOLUMNW*>(lParam);
        if (!column || wParam != 0 || !s->hasColumn)
            return false;
        if (column->mask & LVCF_WIDTH) {
            s->columnWidth = std::max(0, column->width);
            redraw(window, *s);
        }
        return true;
    }
    case LVM_GETCOLUMNW: {
        auto* column = reinterpret_cast<LVCOLUMNW*>(lParam);
        if (!column || wParam != 0 || !s->hasColumn)
            return false;
        if (column->mask & LVCF_WIDTH)
            column->width = s->columnWidth;
        // The column's title isn't stored, so its text reads back as empty.
        if (column->mask & LVCF_TEXT)
            copyText(u"", column->text, column->textMax);
        return true;
    }
    case LVM_SETCOLUMNWIDTH:
        if (wParam != 0 || !s->hasColumn)
            return false;
        // The width is the signed low word of lParam; negative values become 0.
        s->columnWidth = std::max(0, int(int16_t(LOWORD(uintptr_t(lParam)))));
        redraw(window, *s);
        return true;
    case LVM_GETCOLUMNWIDTH:
        return wParam == 0 && s->hasColumn ? s->columnWidth : 0;

    case LVM_INSERTITEMW:
        return insertItem(window, s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_DELETEITEM:
        return deleteItem(window, *s, intptr_t(wParam));
    case LVM_DELETEALLITEMS:
        // nextSerial isn't reset, so serials remembered by a walk in progress can't match rows
        // added later.
        s->items.clear();
        s->top = 0;
        redraw(window, *s);
        return true;
    case LVM_GETITEMW:
        return getItem(*s, reinterpret_cast<LVITEMW*>(lParam));
    case LVM_SETITEMW:
        return setItem(window, s, reinterpret_cast<const LVITEMW*>(lParam));
    case LVM_GETITEMTEXTW: {
        auto* item = reinterpret_cast<LVITEMW*>(lParam);
        if (!item || !validIndex(*s, intptr_t(wParam)))
            return 0;
        const std::u16string& text = s->items[wParam].text;
        copyText(text, item->text, item->textMax);
        // Returns the units that fit, not the full length: text of 20 in a buffer of 10 gives 9,
        // one being left for the terminator.
        return item->text && item->textMax > 0 ? LRESULT(std::min(text.size(), size_t(item->textMax - 1))) : 0;
    }
    case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEMW*>(lParam);
        if (!item)
            return false;
        // Minus one addresses all rows, so it must be caught before the index check rejects it.
        if (intptr_t(wParam) == -1) {
            changeAllStates(window, s, item->state, item->stateMask);
            return true;
        }
        if (!validIndex(*s, intptr_t(wParam)))
            return false;
        changeState(window, s, s->items[wParam].serial, item->state, item->stateMask);
        return true;
    }
    case LVM_GETITEMSTATE:
        return validIndex(*s, intptr_t(wParam)) ? LRESULT(s->items[wParam].state & UINT(lParam)) : 0;
    case LVM_GETNEXTITEM:
        return nextItem(*s, intptr_t(wParam), lParam);
    case LVM_GETITEMCOUNT:
        return LRESULT(s->items.size());
    case LVM_GETTOPINDEX:
        return s->top;
    case LVM_GETCOUNTPERPAGE:
        return countPerPage(window, *s);
    case LVM_ENSUREVISIBLE:
        return ensureVisible(window, *s, int(intptr_t(wParam)), lParam != 0);
    case LVM_GETITEMRECT:
        return itemRect(window, *s, intptr_t(wParam), reinterpret_cast<RECT*>(lParam));
    case LVM_SUBITEMHITTEST: {
        auto* info = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        LVHITTESTINFO hit = hitTest(window, *s, info->pt);
        info->flags = hit.flags;
        info->item = hit.item;
        info->subItem = 0;
        return hit.item;
    }
    case LVM_SETIMAGELIST: {
        auto list = reinterpret_cast<HIMAGELIST>(lParam);
        HIMAGELIST* slot = wParam == LVSIL_SMALL ? &s->smallImages
            : wParam == LVSIL_NORMAL             ? &s->normalImages
            : wParam == LVSIL_STATE              ? &s->stateImages
                                                 : nullptr;
        if (!slot)
            return 0;
        // Handed back to the caller, who remains responsible for the list. A new image size may
        // change the row height and the page, so the top row is clamped again.
        HIMAGELIST previous = *slot;
        *slot = list;
        s->top = std::clamp(s->top, 0, maxTop(window, *s));
        redraw(window, *s);
        return LRESULT(previous);
    }
    case LVM_GETIMAGELIST:
        return LRESULT(wParam == LVSIL_SMALL ? s->smallImages
                : wParam == LVSIL_NORMAL     ? s->normalImages
                : wParam == LVSIL_STATE      ? s->stateImages
                                             : nullptr);
    case LVM_SETBKCOLOR:
        s->background = COLORREF(lParam);
        redraw(window, *s);
        return true;
    case LVM_GETBKCOLOR:
        return LRESULT(colorOr(s->background, COLOR_WINDOW));
    case LVM_SETTEXTCOLOR:
        s->textColor = COLORREF(lParam);
        redraw(window, *s);
        return true;
    case LVM_GETTEXTCOLOR:
        return LRESULT(colorOr(s->textColor, COLOR_WINDOWTEXT));
    case LVM_SETTEXTBKCOLOR:
        s->textBackground = COLORREF(lParam);
        redraw(window, *s);
        return true;
    case LVM_GETTEXTBKCOLOR:
        return LRESULT(s->textBackground == CLR_NONE ? CLR_NONE : colorOr(s->textBackground, COLOR_WINDOW));
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerListViewClass()
{
    // CS_DBLCLKS is required: routeButton turns a second press into a double click only for
    // classes with this style.
    RegisterClass({ CS_DBLCLKS, listViewProc, nullptr, WC_LISTVIEWW });
}

} // namespace win
