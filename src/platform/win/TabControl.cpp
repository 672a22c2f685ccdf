// SysTabControl32: one row of tabs over a page frame. A click on another tab
// (or Left/Right while the control has the focus) asks the parent with
// TCN_SELCHANGING, whose non-zero answer keeps the current tab, then selects
// and tells it with TCN_SELCHANGE; TCM_SETCURSEL selects silently.
// TCM_ADJUSTRECT converts between the control's rectangle and the page's.
#include "platform/win/CommonControls.h"
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <vector>

namespace win {

namespace {

// Added above the text height, so unselected tabs are shorter by these two pixels while the
// selected one covers them.
constexpr int kRowTop = 2; // unselected tabs start this far down; the selected one rises to 0
constexpr int kTabPadding = 6; // text inset, each side
constexpr int kMinTabWidth = 40;
constexpr int kFrameInset = 4; // page inside the frame, each side
// Insertion is refused at this count, which also keeps tab indexes well within int, the type of
// `selected`.
constexpr int kMaxTabs = 4096;

// Only the text is measured and drawn; image and param are kept for the parent, which reads them
// back with TCM_GETITEMW.
struct TabItem {
    std::u16string text;
    int image = -1;
    LPARAM param = 0;
};

struct TabState {
    std::vector<TabItem> items;
    // Index into items, or -1 when no tab is selected, as after the selected one is deleted.
    int selected = -1;
    bool focused = false;
    // Stored only to answer the next CCM_SETUNICODEFORMAT with the previous value.
    bool unicode = true;
    uint64_t generation = 0; // bumped by each change a notification handler could make
};

// Holds one shared state per window, made at WM_NCCREATE and dropped at WM_NCDESTROY. A message in
// progress keeps its own reference, so the state outlives a window that a handler destroys.
ControlStates<TabState> tabs;

// The signed parameter lets -1, and a WPARAM with its top bit set, fail the first test instead of
// passing for a huge index.
bool validIndex(const TabState& s, intptr_t index)
{
    return index >= 0 && size_t(index) < s.items.size();
}

int textHeightOf(HWND window)
{
    const int height = controlTextHeight(window);
    return height > 0 ? height : 13;
}

// Height of the tab row, from the control's top to the page frame's top edge.
int rowHeightOf(HWND window)
{
    // With 13 pixels of text this is 2 + 13 + 6 = 21, the y where the tabs end and the page frame
    // begins.
    return kRowTop + textHeightOf(window) + 6;
}

// Lays the tabs out from left to right in their unselected shape. They are measured anew on each
// call, so no stored layout needs refreshing when a text or the font changes. hitTab and paintTabs
// both start from these rectangles and raise the selected one themselves.
std::vector<RECT> tabRects(HWND window, const TabState& s)
{
    std::vector<RECT> rects;
    int bottom = rowHeightOf(window);
    // Leaves room for the first tab to grow two pixels to the left, to x = 0, when it is selected.
    int x = 2;
    if (HDC dc = CreateCompatibleDC(nullptr)) {
        SelectObject(dc, controlFont(window));
        for (const TabItem& item : s.items) {
            SIZE extent {};
            if (!item.text.empty())
                GetTextExtentPoint32(dc, item.text, &extent);
            // A text 20 pixels wide needs 20 + 12 = 32 and is widened to 40; one of 50 pixels gets
            // 62. Empty text leaves the extent at zero and also gets 40.
            int width = std::max(kMinTabWidth, int(extent.cx) + 2 * kTabPadding);
            rects.push_back({ x, kRowTop, x + width, bottom });
            x += width;
        }
        DeleteDC(dc);
    }
    return rects;
}

int hitTab(HWND window, const TabState& s, POINT point)
{
    std::vector<RECT> rects = tabRects(window, s);
    // The selected tab stands out over its neighbours: it wins first.
    if (validIndex(s, s.selected) && size_t(s.selected) < rects.size()) {
        // This must stay the shape paintTabs draws. A tab at {42, 2, 82, 21} becomes {40, 0, 84,
        // 22}, so a click at x = 41 goes to it and not to the tab on its left.
        RECT raised = rects[size_t(s.selected)];
        raised = { raised.left - 2, 0, raised.right + 2, raised.bottom + 1 };
        if (PtInRect(raised, point))
            return s.selected;
    }
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(rects[i], point))
            return int(i);
    return -1;
}

// Asks the parent, then selects `index` and tells it; nothing when refused
// or when a handler changed the tabs meanwhile.
void changeSelection(HWND window, const std::shared_ptr<TabState>& s, int index)
{
    // A click beside the tabs arrives as -1 and ends here, as does one on the selected tab; the
    // parent hears nothing.
    if (!validIndex(*s, index) || index == s->selected)
        return;
    // Taken before the parent runs, because its handler may insert, delete or select tabs, after
    // which `index` could mean another tab.
    uint64_t generation = s->generation;
    NMHDR header;
    if (sendNotify(window, header, TCN_SELCHANGING))
        return;
    // The handler may also have destroyed the window, so that is tested first; comparing the state
    // catches a handle that no longer belongs to this control.
    if (!IsWindow(window) || tabs.find(window) != s || s->generation != generation || !validIndex(*s, index))
        return;
    // Stored before TCN_SELCHANGE, so a handler that sends TCM_GETCURSEL gets the new tab; during
    // TCN_SELCHANGING it still gets the old one. Nothing touches the state after the last
    // notification, since its handler may destroy the window.
    s->selected = index;
    ++s->generation;
    InvalidateRect(window, nullptr, true);
    sendNotify(window, header, TCN_SELCHANGE);
}

void paintTabs(HWND window, const TabState& s)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    // The whole client area has to be filled here, because WM_ERASEBKGND reports the erasing as
    // done without drawing.
    FillRect(dc, client, controlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE));
    SelectObject(dc, controlFont(window));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(window) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    int rowBottom = rowHeightOf(window);
    RECT frame { client.left, rowBottom, client.right, client.bottom };
    FrameRect(dc, frame, GetSysColorBrush(COLOR_BTNSHADOW));
    // A second frame one pixel further in; the selected tab later has to cut through both top
    // lines.
    FrameRect(
        dc, { frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1 }, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
    std::vector<RECT> rects = tabRects(window, s);
    for (size_t i = 0; i < rects.size(); ++i) {
        bool selected = int(i) == s.selected;
        RECT tab = rects[i];
        if (selected)
            tab = { tab.left - 2, 0, tab.right + 2, tab.bottom + 1 };
        FillRect(dc, tab, GetSysColorBrush(COLOR_BTNFACE));
        // Left, top and right edges; the selected tab opens onto the page.
        HBRUSH edge = GetSysColorBrush(COLOR_BTNSHADOW);
        FillRect(dc, { tab.left, tab.top, tab.left + 1, tab.bottom }, edge);
        FillRect(dc, { tab.left, tab.top, tab.right, tab.top + 1 }, edge);
        FillRect(dc, { tab.right - 1, tab.top, tab.right, tab.bottom }, edge);
        // Wipes the two top lines of the frame between the tab's side edges: with the row ending
        // at 21, these are y = 21 (shadow) and y = 22 (highlight).
        if (selected)
            FillRect(dc, { tab.left + 1, rowBottom, tab.right - 1, rowBottom + 2 }, GetSysColorBrush(COLOR_BTNFACE));
        // The label starts at the tab's own top, so the selected text rises too: a 13 pixel line
        // in a row of 21 starts at 2 + (19 - 13) / 2 = 5, or at (21 - 13) / 2 = 4 when raised.
        RECT label { tab.left + kTabPadding, tab.top, tab.right - kTabPadding, rowBottom };
        DrawText(dc, s.items[i].text, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (selected && s.focused)
            DrawFocusRect(dc, { tab.left + 3, tab.top + 3, tab.right - 3, rowBottom - 2 });
    }
    EndPaint(window, &paint);
}

LRESULT tabProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state must exist before the lookup below; messages that come before it is made or after
    // it is dropped get the default handling.
    if (message == WM_NCCREATE)
        tabs.make(window);
    auto s = tabs.find(window);
    if (!s || message == WM_NCDESTROY) {
        tabs.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_GETDLGCODE:
        // Asks the dialog to leave the arrow keys to this control, where WM_KEYDOWN uses them.
        return DLGC_WANTARROWS;
    case WM_PAINT:
        paintTabs(window, *s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        s->focused = message == WM_SETFOCUS;
        InvalidateRect(window, nullptr, false);
        return 0;
    case WM_ENABLE:
    case WM_SETFONT: {
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, true);
        return result;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        changeSelection(window, s, hitTab(window, *s, { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }));
        return 0;
    case WM_KEYDOWN:
        // The ends do not wrap. With nothing selected (-1), Left does nothing and Right selects
        // tab 0.
        if (wParam == VK_LEFT && s->selected > 0)
            changeSelection(window, s, s->selected - 1);
        else if (wParam == VK_RIGHT && s->selected + 1 < int(s->items.size()))
            changeSelection(window, s, s->selected + 1);
        return 0;
    case WM_CHAR:
        return 0;

    case CCM_SETUNICODEFORMAT: {
        bool previous = s->unicode;
        s->unicode = wParam != 0;
        return previous;
    }
    case TCM_GETITEMCOUNT:
        return LRESULT(s->items.size());
    case TCM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || intptr_t(wParam) < 0 || s->items.size() >= size_t(kMaxTabs))
            return -1;
        // Fields whose mask bit is missing keep the defaults: empty text, image -1, param 0.
        TabItem tab;
        if ((item->mask & TCIF_TEXT) && item->text)
            tab.text = item->text;
        if (item->mask & TCIF_IMAGE)
            tab.image = item->image;
        if (item->mask & TCIF_PARAM)
            tab.param = item->param;
        // An index past the end appends: 10 with three tabs becomes 3, and that real index is
        // returned.
        size_t index = std::min(size_t(wParam), s->items.size());
        s->items.insert(s->items.begin() + ptrdiff_t(index), std::move(tab));
        // The selection follows its tab, not its number: with tab 2 selected, inserting at 1 makes
        // it 3, while inserting at 3 leaves it at 2.
        if (s->items.size() == 1)
            s->selected = 0; // the first tab is selected from the start
        else if (s->selected >= 0 && size_t(s->selected) >= index)
            ++s->selected;
        ++s->generation;
        InvalidateRect(window, nullptr, true);
        return LRESULT(index);
    }
    case TCM_DELETEITEM: {
        if (!validIndex(*s, intptr_t(wParam)))
            return false;
        int index = int(wParam);
        s->items.erase(s->items.begin() + index);
        // Deleting the selected tab selects no neighbour and tells nobody. Deleting an earlier one
        // shifts the number: 3 becomes 2.
        if (s->selected == index)
            s->selected = -1;
        else if (s->selected > index)
            --s->selected;
        ++s->generation;
        InvalidateRect(window, nullptr, true);
        return true;
    }
    case TCM_DELETEALLITEMS:
        s->items.clear();
        s->selected = -1;
        ++s->generation;
        InvalidateRect(window, nullptr, true);
        return true;
    case TCM_GETCURSEL:
        return s->selected;
    case TCM_SETCURSEL: {
        // An invalid index, -1 included, leaves the selection as it is, so this message cannot
        // clear it.
        if (!validIndex(*s, intptr_t(wParam)))
            return -1;
        int previous = s->selected;
        if (previous != int(wParam)) {
            s->selected = int(wParam);
            ++s->generation;
            InvalidateRect(window, nullptr, true);
        }
        return previous;
    }
    case TCM_GETITEMW: {
        auto* item = reinterpret_cast<TCITEMW*>(lParam);
        if (!item || !validIndex(*s, intptr_t(wParam)))
            return false;
        const TabItem& tab = s->items[wParam];
        if (item->mask & TCIF_TEXT)
            copyText(tab.text, item->text, item->textMax);
        if (item->mask & TCIF_IMAGE)
            item->image = tab.image;
        if (item->mask & TCIF_PARAM)
            item->param = tab.param;
        return true;
    }
    case TCM_SETITEMW: {
        const auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || !validIndex(*s, intptr_t(wParam)))
            return false;
        TabItem& tab = s->items[wParam];
        // A null text with the mask bit set empties the label.
        if (item->mask & TCIF_TEXT)
            tab.text = item->text ? std::u16string(item->text) : std::u16string();
        if (item->mask & TCIF_IMAGE)
            tab.image = item->image;
        if (item->mask & TCIF_PARAM)
            tab.param = item->param;
        // The generation stays the same: no index or selection has moved, so a change waiting on
        // the parent may still go ahead.
        InvalidateRect(window, nullptr, true);
        return true;
    }
    case TCM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect || !validIndex(*s, intptr_t(wParam)))
            return false;
        *rect = tabRects(window, *s)[wParam];
        return true;
    }
    case TCM_HITTEST: {
        auto* info = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!info)
            return -1;
        int index = hitTab(window, *s, info->pt);
        // The whole tab counts as its label, the padding included.
        info->flags = index < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
        return index;
    }
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (!rect)
            return 0;
        // With a row of 21, top is 25: a control of {0, 0, 200, 100} has the page {4, 25, 196,
        // 96}. Nothing is clamped, so the two directions undo each other exactly.
        int top = rowHeightOf(window) + kFrameInset;
        if (wParam) { // the page's rectangle to the control's
            rect->left -= kFrameInset;
            rect->top -= top;
            rect->right += kFrameInset;
            rect->bottom += kFrameInset;
        } else {
            rect->left += kFrameInset;
            rect->top += top;
            rect->right -= kFrameInset;
            rect->bottom -= kFrameInset;
        }
        return 0;
    }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerTabControlClass()
{
    // Has to run before a window of this class can be created.
    RegisterClass({ 0, tabProc, nullptr, WC_TABCONTROLW });
}

} // namespace win
