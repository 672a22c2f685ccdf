// "ComboBoxEx32": a combo box whose items carry images of an image list.
// The window is its own combo control (CBEM_GETCOMBOCONTROL answers it); with
// CBS_DROPDOWN an EDIT child shows and edits the text, with CBS_DROPDOWNLIST
// the field draws the selected item itself. The field shows the selected
// item's image left of its text and a drop button at the right.
//
// The height a caller gives (at creation or later) is that of the field and
// the drop-down list together, as with the system's combo boxes: the window
// keeps the field's height and the rest bounds the list. The list is a
// top-level popup below the field (above it when the screen has no room)
// that never takes activation; while open it holds the capture, follows the
// pointer with its highlight, scrolls with its own bar, and closes on a
// click outside it, Escape, Enter or a lost focus.
//
// Notifications (WM_COMMAND to the parent), in this order:
//   opening          CBN_DROPDOWN (before the list shows: the parent may still fill it);
//   click on an item CBN_SELENDOK, CBN_CLOSEUP, then CBN_SELCHANGE when the selection changed;
//   Enter, F4        CBN_SELENDOK, CBN_CLOSEUP;
//   Escape           CBN_SELENDCANCEL, CBN_CLOSEUP, then CBN_SELCHANGE when keys had moved the
//                    selection since the list opened (it goes back);
//   click outside    CBN_SELENDCANCEL, CBN_CLOSEUP (the selection stays);
//   Up/Down, Home/End with the list open or closed: CBN_SELCHANGE at once.
// CB_SETCURSEL and the other messages notify nothing. Every notification may
// delete items or the control: the control re-checks its state after each.
#include "platform/win/CommonControls.h"

#include "platform/win/ControlsInternal.h"
#include "platform/win/ImageListInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/ScrollBars.h"
#include "platform/win/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace win {

namespace {

constexpr const char16_t* kListClass = u"ov3d.ComboBoxExList";
constexpr UINT VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_F4 = 0x73;
constexpr int kBorder = 2; // field frame and padding, each side
constexpr int kImageGap = 4; // between an item's image and its text
constexpr int kIndentWidth = 10; // pixels per indent level
constexpr int kItemPadding = 2; // added to the taller of image and text
constexpr int kDefaultImageSide = 16; // room kept for images before a list is set
constexpr size_t kMaxItems = 1 << 16; // a combo box lists at most this many items

struct Item {
    std::u16string text;
    int image = -1;
    int selectedImage = -1;
    int overlay = 0;
    int indent = 0;
    LPARAM param = 0;
};

struct ComboState {
    std::vector<Item> items;
    HIMAGELIST images = nullptr;
    int selection = -1;
    int selectionAtOpen = -1;
    HWND edit = nullptr; // CBS_DROPDOWN only
    WNDPROC editProc = nullptr;
    HWND list = nullptr; // the open drop-down list
    int hot = -1; // the item highlighted in the open list
    int top = 0; // the first item the list shows
    int droppedHeight = 0; // field and list together, as the caller gave it
    bool focused = false;
    bool settingEditText = false; // our own edit updates are no CBN_EDITCHANGE
    HFONT font = nullptr;
};
ControlStates<ComboState> combos;

struct ListState {
    HWND combo = nullptr;
    std::shared_ptr<ScrollBars> bars;
    bool pressOnBars = false; // the scroll bar holds a press; capture changes are its own
};
ControlStates<ListState> lists;

LRESULT listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam);

DWORD kindOf(HWND combo)
{
    return DWORD(GetWindowLongPtr(combo, GWL_STYLE)) & 0x3;
}

int itemHeight(HWND combo, const ComboState& s)
{
    int imageWidth = 0, imageHeight = 0;
    if (!ImageList_GetIconSize(s.images, &imageWidth, &imageHeight))
        imageHeight = kDefaultImageSide;
    return std::max(imageHeight, controlTextHeight(combo)) + kItemPadding;
}

int fieldHeight(HWND combo, const ComboState& s)
{
    return itemHeight(combo, s) + 2 * kBorder;
}

int imageWidthOf(const ComboState& s)
{
    int w = 0, h = 0;
    return ImageList_GetIconSize(s.images, &w, &h) ? w : 0;
}

bool validIndex(const ComboState& s, intptr_t index)
{
    return index >= 0 && size_t(index) < s.items.size();
}

// Where the edit child sits: after the image, before the button.
RECT editRect(HWND combo, const ComboState& s)
{
    RECT client;
    GetClientRect(combo, &client);
    const int left = kBorder + (s.images ? imageWidthOf(s) + kImageGap : 0);
    return { left, kBorder, std::max(left, client.right - ScrollBars::thickness() - kBorder), client.bottom - kBorder };
}

RECT buttonRect(HWND combo)
{
    RECT client;
    GetClientRect(combo, &client);
    return { client.right - ScrollBars::thickness(), 0, client.right, client.bottom };
}

// Shows the selection's text in the edit and as the window's own text.
void showSelection(HWND combo, ComboState& s)
{
    const std::u16string text = validIndex(s, s.selection) ? s.items[size_t(s.selection)].text : u"";
    DefWindowProc(combo, WM_SETTEXT, 0, LPARAM(text.c_str()));
    if (s.edit) {
        s.settingEditText = true;
        SendMessage(s.edit, WM_SETTEXT, 0, LPARAM(text.c_str()));
        s.settingEditText = false;
    }
    InvalidateRect(combo, nullptr, false);
    if (s.list)
        InvalidateRect(s.list, nullptr, false);
}

// Sends a notification; false when the control did not survive it.
bool notify(HWND combo, int code)
{
    notifyParent(combo, code);
    return IsWindow(combo);
}

// --- The drop-down list --------------------------------------------------

int visibleRows(HWND combo, const ComboState& s)
{
    const int rows = (s.droppedHeight - fieldHeight(combo, s) - 2) / itemHeight(combo, s);
    return std::clamp(rows, 1, std::max(1, int(s.items.size())));
}

void updateListBars(HWND combo, ComboState& s)
{
    auto l = s.list ? lists.find(s.list) : nullptr;
    if (!l)
        return;
    const int rows = visibleRows(combo, s);
    s.top = std::clamp(s.top, 0, std::max(0, int(s.items.size()) - rows));
    SCROLLINFO info;
    info.mask = SIF_ALL;
    info.min = 0;
    info.max = std::max(0, int(s.items.size()) - 1);
    info.page = UINT(rows);
    info.pos = s.top;
    l->bars->setInfo(SB_VERT, info, true);
    InvalidateRect(s.list, nullptr, false);
}

void ensureVisible(HWND combo, ComboState& s, int index)
{
    if (!validIndex(s, index))
        return;
    const int rows = visibleRows(combo, s);
    if (index < s.top)
        s.top = index;
    else if (index >= s.top + rows)
        s.top = index - rows + 1;
    updateListBars(combo, s);
}

// Positions and sizes the list below the field, or above it without room below.
void placeList(HWND combo, ComboState& s)
{
    RECT field;
    GetWindowRect(combo, &field);
    const int height = visibleRows(combo, s) * itemHeight(combo, s) + 2;
    int y = field.bottom;
    if (y + height > GetSystemMetrics(SM_CYSCREEN) && field.top - height >= 0)
        y = field.top - height;
    SetWindowPos(s.list, HWND_TOPMOST, field.left, y, field.right - field.left, height, SWP_NOACTIVATE);
    updateListBars(combo, s);
}

void closeList(ComboState& s)
{
    const HWND list = s.list;
    s.list = nullptr;
    s.hot = -1;
    if (IsWindow(list))
        DestroyWindow(list);
}

void openList(HWND combo, const std::shared_ptr<ComboState>& state)
{
    ComboState& s = *state;
    if (s.list || !IsWindowEnabled(combo))
        return;
    if (!notify(combo, CBN_DROPDOWN) || s.list)
        return;
    static bool registered = RegisterClass({ 0, listProc, nullptr, kListClass });
    (void)registered;
    s.selectionAtOpen = s.selection;
    s.hot = s.selection;
    s.top = 0;
    // Owned by the combo's top-level window, which keeps the list above it
    // and out of the window manager's hands.
    HWND list = CreateWindowEx(WS_EX_TOPMOST, kListClass, u"", WS_POPUP, 0, 0, 1, 1, GetAncestor(combo, GA_ROOT), 0,
        reinterpret_cast<void*>(combo));
    if (!list)
        return;
    s.list = list;
    placeList(combo, s);
    ensureVisible(combo, s, s.selection);
    ShowWindow(list, SW_SHOWNOACTIVATE);
    SetCapture(list);
    InvalidateRect(combo, nullptr, false);
}

// Ends an open list: `accept` keeps the selection (Enter, a click on an
// item), otherwise it is a cancel; `revert` puts back the selection the
// list opened with.
void endList(HWND combo, const std::shared_ptr<ComboState>& state, bool accept, bool revert, int choose = -1)
{
    ComboState& s = *state;
    if (!s.list)
        return;
    closeList(s);
    InvalidateRect(combo, nullptr, false);
    const int before = s.selection;
    if (accept && validIndex(s, choose))
        s.selection = choose;
    if (!accept && revert && s.selectionAtOpen != s.selection)
        s.selection = validIndex(s, s.selectionAtOpen) ? s.selectionAtOpen : -1;
    if (s.selection != before)
        showSelection(combo, s);
    if (!notify(combo, accept ? CBN_SELENDOK : CBN_SELENDCANCEL) || !notify(combo, CBN_CLOSEUP))
        return;
    if (s.selection != before)
        notify(combo, CBN_SELCHANGE);
}

int itemAt(HWND combo, const ComboState& s, POINT point, const RECT& content)
{
    if (point.x < content.left || point.x >= content.right || point.y < 1 || point.y >= content.bottom - 1)
        return -1;
    const int index = s.top + (point.y - 1) / itemHeight(combo, s);
    return validIndex(s, index) ? index : -1;
}

void drawItem(HDC dc, const ComboState& s, const Item& item, const RECT& row, bool highlighted, bool selectedImage)
{
    FillRect(dc, row, GetSysColorBrush(highlighted ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    int x = row.left + 2 + std::max(0, item.indent) * kIndentWidth;
    int w = 0, h = 0;
    if (ImageList_GetIconSize(s.images, &w, &h)) {
        const int image = selectedImage && item.selectedImage >= 0 ? item.selectedImage : item.image;
        ImageList_Draw(s.images, image, dc, x, row.top + (row.bottom - row.top - h) / 2, ILD_TRANSPARENT);
        x += w + kImageGap;
    }
    if (item.text.empty())
        return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    RECT text { x, row.top, row.right - 2, row.bottom };
    DrawText(dc, item.text, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void paintList(HWND list, const ListState& l)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(list, &ps);
    auto state = combos.find(l.combo);
    RECT client;
    GetClientRect(list, &client);
    if (state) {
        const ComboState& s = *state;
        RECT content = l.bars->contentRect();
        FillRect(dc, content, GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ old = SelectObject(dc, controlFont(l.combo));
        const int height = itemHeight(l.combo, s);
        for (int i = s.top, y = 1; validIndex(s, i) && y < content.bottom - 1; ++i, y += height)
            drawItem(dc, s, s.items[size_t(i)], { 1, y, content.right - 1, y + height }, i == s.hot, false);
        SelectObject(dc, old);
        l.bars->paint(dc);
    }
    FrameRect(dc, client, GetSysColorBrush(COLOR_WINDOWFRAME));
    EndPaint(list, &ps);
}

LRESULT listProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto l = lists.make(list);
        l->combo = reinterpret_cast<HWND>(reinterpret_cast<const CREATESTRUCT*>(lParam)->createParams);
        l->bars = std::make_shared<ScrollBars>(list);
    }
    auto l = lists.find(list);
    if (!l || message == WM_NCDESTROY) {
        lists.drop(list);
        return DefWindowProc(list, message, wParam, lParam);
    }
    const HWND combo = l->combo;
    auto state = combos.find(combo);
    if (!state || state->list != list) {
        if (message == WM_PAINT)
            paintList(list, *l);
        return message == WM_MOUSEACTIVATE ? LRESULT(MA_NOACTIVATE) : DefWindowProc(list, message, wParam, lParam);
    }
    ComboState& s = *state;
    const POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    RECT client;
    GetClientRect(list, &client);
    const bool inside = PtInRect(client, point);
    switch (message) {
    case WM_MOUSEACTIVATE:
        return MA_NOACTIVATE;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paintList(list, *l);
        return 0;
    case WM_VSCROLL: {
        const int rows = visibleRows(combo, s);
        SCROLLINFO info;
        info.mask = SIF_ALL;
        l->bars->getInfo(SB_VERT, &info);
        switch (LOWORD(wParam)) {
        case SB_LINEUP:
            s.top -= 1;
            break;
        case SB_LINEDOWN:
            s.top += 1;
            break;
        case SB_PAGEUP:
            s.top -= rows;
            break;
        case SB_PAGEDOWN:
            s.top += rows;
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            s.top = info.trackPos;
            break;
        case SB_TOP:
            s.top = 0;
            break;
        case SB_BOTTOM:
            s.top = int(s.items.size());
            break;
        default:
            return 0;
        }
        updateListBars(combo, s);
        return 0;
    }
    case WM_MOUSEMOVE: {
        if (l->pressOnBars) {
            l->bars->handleMessage(message, wParam, lParam);
            return 0;
        }
        const int hot = itemAt(combo, s, point, l->bars->contentRect());
        if (hot >= 0 && hot != s.hot) {
            s.hot = hot;
            InvalidateRect(list, nullptr, false);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
        if (!inside) {
            endList(combo, state, false, false);
            return 0;
        }
        if (message != WM_RBUTTONDOWN && l->bars->handleMessage(message, wParam, lParam))
            l->pressOnBars = l->bars->tracking();
        return 0;
    case WM_LBUTTONUP: {
        if (l->pressOnBars) {
            l->bars->handleMessage(message, wParam, lParam);
            l->pressOnBars = false;
            if (IsWindow(list) && s.list == list)
                SetCapture(list); // the bar let it go; the open list keeps it
            return 0;
        }
        // A release off the items (the one ending the press that opened the list included) does nothing.
        const int chosen = itemAt(combo, s, point, l->bars->contentRect());
        if (chosen >= 0)
            endList(combo, state, true, false, chosen);
        return 0;
    }
    case WM_TIMER:
        if (l->bars->handleMessage(message, wParam, lParam))
            return 0;
        break;
    case WM_CAPTURECHANGED:
        if (l->pressOnBars) {
            l->bars->handleMessage(message, wParam, lParam);
            return 0;
        }
        if (HWND(lParam) != list)
            endList(combo, state, false, false);
        return 0;
    }
    return DefWindowProc(list, message, wParam, lParam);
}

// --- The field -----------------------------------------------------------

void paintField(HWND combo, const ComboState& s)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(combo, &ps);
    RECT client;
    GetClientRect(combo, &client);
    const bool enabled = IsWindowEnabled(combo);
    FillRect(dc, client, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
    const RECT button = buttonRect(combo);
    HGDIOBJ old = SelectObject(dc, controlFont(combo));
    if (validIndex(s, s.selection)) {
        Item shown = s.items[size_t(s.selection)];
        shown.indent = 0; // the field shows the image at its left edge, whatever the indent
        if (s.edit)
            shown.text.clear(); // the edit shows the text
        const bool highlight = !s.edit && s.focused && !s.list;
        drawItem(dc, s, shown, { kBorder, kBorder, button.left - 1, client.bottom - kBorder }, highlight, true);
    }
    SelectObject(dc, old);
    FillRect(dc, button, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(dc, button, GetSysColorBrush(COLOR_BTNSHADOW));
    // The drop arrow: a small triangle pointing down.
    HBRUSH ink = GetSysColorBrush(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
    const int cx = (button.left + button.right) / 2, cy = (button.top + button.bottom) / 2 - 1;
    for (int i = 0; i < 4; ++i)
        FillRect(dc, { cx - 3 + i, cy + i, cx + 4 - i, cy + i + 1 }, ink);
    FrameRect(dc, client, GetSysColorBrush(COLOR_BTNSHADOW));
    EndPaint(combo, &ps);
}

// A key the field (or its edit) acts on; false for keys it leaves alone.
bool onKey(HWND combo, const std::shared_ptr<ComboState>& state, UINT message, WPARAM key)
{
    ComboState& s = *state;
    const bool open = s.list != nullptr;
    if (message == WM_SYSKEYDOWN) {
        if (key != VK_DOWN && key != VK_UP)
            return false;
        if (open)
            endList(combo, state, true, false);
        else
            openList(combo, state);
        return true;
    }
    if (message != WM_KEYDOWN)
        return false;
    const int count = int(s.items.size());
    int target = s.selection;
    switch (key) {
    case VK_F4:
        if (open)
            endList(combo, state, true, false);
        else
            openList(combo, state);
        return true;
    case VK_RETURN:
        if (!open)
            return false;
        endList(combo, state, true, false);
        return true;
    case VK_ESCAPE:
        if (!open)
            return false;
        endList(combo, state, false, true);
        return true;
    case VK_UP:
        target = s.selection < 0 ? 0 : s.selection - 1;
        break;
    case VK_DOWN:
        target = s.selection + 1;
        break;
    case VK_PRIOR:
        target = s.selection - (open ? visibleRows(combo, s) - 1 : 1);
        break;
    case VK_NEXT:
        target = s.selection + (open ? visibleRows(combo, s) - 1 : 1);
        break;
    case VK_HOME:
        if (s.edit)
            return false; // moves the caret in the edit
        target = 0;
        break;
    case VK_END:
        if (s.edit)
            return false;
        target = count - 1;
        break;
    default:
        return false;
    }
    if (count == 0)
        return true;
    target = std::clamp(target, 0, count - 1);
    if (target == s.selection)
        return true;
    s.selection = target;
    s.hot = target;
    if (s.list)
        ensureVisible(combo, s, target);
    showSelection(combo, s);
    notify(combo, CBN_SELCHANGE);
    return true;
}

// The edit of a CBS_DROPDOWN box: keys that move the selection or work
// the list go to the box; everything else is the edit's.
LRESULT editSubclassProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND combo = GetParent(edit);
    auto state = combos.find(combo);
    if (!state || state->edit != edit)
        return DefWindowProc(edit, message, wParam, lParam);
    const WNDPROC previous = state->editProc;
    switch (message) {
    case WM_GETDLGCODE: {
        LRESULT code = CallWindowProc(previous, edit, message, wParam, lParam);
        return state->list ? code | DLGC_WANTALLKEYS : code;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (onKey(combo, state, message, wParam))
            return 0;
        break;
    case WM_CHAR:
        if (state->list && (wParam == VK_RETURN || wParam == VK_ESCAPE))
            return 0;
        break;
    case WM_SETFOCUS: {
        const LRESULT result = CallWindowProc(previous, edit, message, wParam, lParam);
        if (HWND(wParam) != combo)
            notifyParent(combo, CBN_SETFOCUS);
        return result;
    }
    case WM_KILLFOCUS: {
        if (state->list && HWND(wParam) != combo)
            endList(combo, state, false, false);
        if (!IsWindow(edit))
            return 0;
        const LRESULT result = CallWindowProc(previous, edit, message, wParam, lParam);
        if (HWND(wParam) != combo && IsWindow(combo))
            notifyParent(combo, CBN_KILLFOCUS);
        return result;
    }
    }
    return CallWindowProc(previous, edit, message, wParam, lParam);
}

void applyItem(Item& to, const COMBOBOXEXITEMW& from)
{
    if (from.mask & CBEIF_TEXT)
        to.text = from.text ? std::u16string(from.text) : std::u16string();
    if (from.mask & CBEIF_IMAGE)
        to.image = from.image;
    if (from.mask & CBEIF_SELECTEDIMAGE)
        to.selectedImage = from.selectedImage;
    if (from.mask & CBEIF_OVERLAY)
        to.overlay = from.overlay;
    if (from.mask & CBEIF_INDENT)
        to.indent = std::clamp(from.indent, 0, 64);
    if (from.mask & CBEIF_LPARAM)
        to.param = from.param;
}

// Gives the window the field's height again (the image list or font changed it).
void resizeField(HWND combo, const ComboState& s)
{
    RECT r;
    GetWindowRect(combo, &r);
    SetWindowPos(combo, nullptr, 0, 0, r.right - r.left, s.droppedHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void itemsChanged(HWND combo, ComboState& s)
{
    if (s.list) {
        s.hot = validIndex(s, s.hot) ? s.hot : -1;
        placeList(combo, s);
    }
    InvalidateRect(combo, nullptr, false);
}

LRESULT comboProc(HWND combo, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        combos.make(combo);
    auto state = combos.find(combo);
    if (!state || message == WM_NCDESTROY) {
        combos.drop(combo);
        return DefWindowProc(combo, message, wParam, lParam);
    }
    ComboState& s = *state;
    switch (message) {
    case WM_CREATE: {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        s.droppedHeight = create->cy;
        if (kindOf(combo) == CBS_DROPDOWN) {
            s.edit = CreateWindowEx(
                0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0, 1, 1, combo, 1001, nullptr);
            if (!s.edit)
                return -1;
            s.editProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtr(s.edit, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&editSubclassProc)));
        }
        // Keeps the field's height; the height given bounds the list.
        SetWindowPos(combo, nullptr, 0, 0, create->cx, create->cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
        if (position && !(position->flags & SWP_NOSIZE)) {
            const int field = fieldHeight(combo, s);
            if (position->cy != field)
                s.droppedHeight = position->cy;
            position->cy = field;
        }
        return 0;
    }
    case WM_WINDOWPOSCHANGED:
    case WM_SIZE:
        if (s.edit) {
            const RECT r = editRect(combo, s);
            MoveWindow(s.edit, r.left, r.top, r.right - r.left, r.bottom - r.top, true);
        }
        if (s.list)
            placeList(combo, s);
        break;
    case WM_DESTROY:
        closeList(s);
        break;
    case WM_PAINT:
        paintField(combo, s);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SETFONT:
        s.font = reinterpret_cast<HFONT>(wParam);
        if (s.edit)
            SendMessage(s.edit, WM_SETFONT, wParam, lParam);
        resizeField(combo, s);
        if (lParam)
            InvalidateRect(combo, nullptr, false);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(s.font);
    case WM_ENABLE:
        if (!wParam)
            endList(combo, state, false, false);
        if (s.edit && IsWindow(s.edit))
            EnableWindow(s.edit, BOOL(wParam));
        InvalidateRect(combo, nullptr, false);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS | (s.list ? LRESULT(DLGC_WANTALLKEYS) : 0);
    case WM_SETFOCUS:
        if (s.edit) {
            SetFocus(s.edit);
            return 0;
        }
        s.focused = true;
        InvalidateRect(combo, nullptr, false);
        notifyParent(combo, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        InvalidateRect(combo, nullptr, false);
        if (s.list)
            endList(combo, state, false, false);
        if (IsWindow(combo))
            notifyParent(combo, CBN_KILLFOCUS);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        SetFocus(s.edit ? s.edit : combo);
        if (!IsWindow(combo))
            return 0;
        if (s.list)
            endList(combo, state, false, false);
        else if (!s.edit || PtInRect(buttonRect(combo), { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }))
            openList(combo, state);
        return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        if (onKey(combo, state, message, wParam))
            return 0;
        break;
    case WM_COMMAND:
        if (HWND(lParam) == s.edit && s.edit && HIWORD(wParam) == EN_CHANGE && !s.settingEditText)
            notifyParent(combo, CBN_EDITCHANGE);
        return 0;
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        if (s.edit)
            return SendMessage(s.edit, message, wParam, lParam);
        break;

    case CBEM_SETIMAGELIST: {
        const HIMAGELIST previous = s.images;
        s.images = reinterpret_cast<HIMAGELIST>(lParam);
        resizeField(combo, s);
        itemsChanged(combo, s);
        return reinterpret_cast<LRESULT>(previous);
    }
    case CBEM_GETIMAGELIST:
        return reinterpret_cast<LRESULT>(s.images);
    case CBEM_GETEDITCONTROL:
        return reinterpret_cast<LRESULT>(s.edit);
    case CBEM_GETCOMBOCONTROL:
        return reinterpret_cast<LRESULT>(combo);
    case CBEM_INSERTITEMW: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!item || s.items.size() >= kMaxItems)
            return CB_ERR;
        const intptr_t index = item->item < 0 ? intptr_t(s.items.size()) : item->item;
        if (index > intptr_t(s.items.size()))
            return CB_ERR;
        Item made;
        applyItem(made, *item);
        s.items.insert(s.items.begin() + index, std::move(made));
        if (s.selection >= index)
            ++s.selection;
        if (s.selectionAtOpen >= index)
            ++s.selectionAtOpen;
        if (s.hot >= index)
            ++s.hot;
        itemsChanged(combo, s);
        return LRESULT(index);
    }
    case CBEM_SETITEMW: {
        const auto* item = reinterpret_cast<const COMBOBOXEXITEMW*>(lParam);
        if (!item)
            return 0;
        const intptr_t index = item->item == -1 ? s.selection : item->item;
        if (!validIndex(s, index))
            return 0;
        applyItem(s.items[size_t(index)], *item);
        if (index == s.selection && (item->mask & CBEIF_TEXT))
            showSelection(combo, s);
        itemsChanged(combo, s);
        return 1;
    }
    case CBEM_GETITEMW: {
        auto* item = reinterpret_cast<COMBOBOXEXITEMW*>(lParam);
        if (!item)
            return 0;
        const intptr_t index = item->item == -1 ? s.selection : item->item;
        if (!validIndex(s, index))
            return 0;
        const Item& from = s.items[size_t(index)];
        if (item->mask & CBEIF_TEXT)
            copyText(from.text, item->text, item->textMax);
        if (item->mask & CBEIF_IMAGE)
            item->image = from.image;
        if (item->mask & CBEIF_SELECTEDIMAGE)
            item->selectedImage = from.selectedImage;
        if (item->mask & CBEIF_OVERLAY)
            item->overlay = from.overlay;
        if (item->mask & CBEIF_INDENT)
            item->indent = from.indent;
        if (item->mask & CBEIF_LPARAM)
            item->param = from.param;
        return 1;
    }
    case CBEM_DELETEITEM: {
        const intptr_t index = intptr_t(wParam);
        if (!validIndex(s, index))
            return CB_ERR;
        s.items.erase(s.items.begin() + index);
        const bool wasSelected = s.selection == index;
        for (int* i : { &s.selection, &s.selectionAtOpen, &s.hot })
            *i = *i == index ? -1 : *i > index ? *i - 1 : *i;
        if (wasSelected)
            showSelection(combo, s);
        itemsChanged(combo, s);
        return LRESULT(s.items.size());
    }
    case CB_RESETCONTENT:
        s.items.clear();
        s.selection = s.selectionAtOpen = s.hot = -1;
        s.top = 0;
        showSelection(combo, s);
        itemsChanged(combo, s);
        return 0;
    case CB_GETCOUNT:
        return LRESULT(s.items.size());
    case CB_GETCURSEL:
        return validIndex(s, s.selection) ? LRESULT(s.selection) : CB_ERR;
    case CB_SETCURSEL: {
        const intptr_t index = intptr_t(wParam);
        s.selection = validIndex(s, index) ? int(index) : -1;
        if (s.list) {
            s.hot = s.selection;
            ensureVisible(combo, s, s.selection);
        }
        showSelection(combo, s);
        return s.selection >= 0 ? LRESULT(s.selection) : CB_ERR;
    }
    case CB_GETITEMDATA: {
        const intptr_t index = intptr_t(wParam);
        return validIndex(s, index) ? s.items[size_t(index)].param : CB_ERR;
    }
    case CB_SHOWDROPDOWN:
        if (wParam && !s.list)
            openList(combo, state);
        else if (!wParam && s.list) {
            closeList(s);
            InvalidateRect(combo, nullptr, false);
            notify(combo, CBN_CLOSEUP);
        }
        return 1;
    case CB_GETDROPPEDSTATE:
        return s.list ? 1 : 0;
    }
    return DefWindowProc(combo, message, wParam, lParam);
}

} // namespace

void registerComboBoxExClass()
{
    RegisterClass({ CS_DBLCLKS, comboProc, nullptr, WC_COMBOBOXEXW });
}

} // namespace win
