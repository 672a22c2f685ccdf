// BUTTON: push and default push buttons, check boxes (two and three states,
// automatic or not), radio buttons (automatic ones uncheck the rest of their
// WS_GROUP group) and group boxes. A click (pointer released over the button,
// Space released, BM_CLICK) sends BN_CLICKED to the parent.
#include "platform/win/ControlsInternal.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"

namespace win {

namespace {

constexpr int kBoxSize = 13; // check and radio boxes, in pixels
constexpr int kBoxGap = 4; // between the box and its text

// `pushed` is the look on screen and follows the pointer in and out of the button during a press,
// while `tracking` lasts until the pointer is released or capture is lost. Space sets `pushed`
// without `tracking`.
struct ButtonState {
    WPARAM check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    bool tracking = false; // the pointer went down on the button and capture is held
};

ControlStates<ButtonState> buttons;

// The type is read from the window style at each call, so a change through BM_SETSTYLE counts from
// the next message on.
DWORD typeOf(HWND window)
{
    return DWORD(GetWindowLongPtr(window, GWL_STYLE)) & BS_TYPEMASK;
}

bool isRadio(DWORD type)
{
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

bool isCheckBox(DWORD type)
{
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

// Unchecks the other automatic radio buttons of `window`'s group.
void uncheckGroup(HWND window)
{
    HWND parent = GetParent(window);
    if (!parent)
        return;
    std::vector<HWND> siblings;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        siblings.push_back(child);
    size_t index = 0;
    while (index < siblings.size() && siblings[index] != window)
        ++index;
    if (index == siblings.size())
        return;
    size_t first = index;
    // Walks back to the nearest sibling with WS_GROUP, or to the first child if there is none. For
    // siblings A (WS_GROUP), B, C, D (WS_GROUP) and window C, `first` goes from 2 to 0; the loop
    // below then visits A, B and C and stops at D.
    while (first > 0 && !(GetWindowLongPtr(siblings[first], GWL_STYLE) & WS_GROUP))
        --first;
    for (size_t i = first; i < siblings.size(); ++i) {
        if (i > first && (GetWindowLongPtr(siblings[i], GWL_STYLE) & WS_GROUP))
            break;
        // Other control types and non-automatic radio buttons in the group keep their state.
        // BM_SETCHECK does not notify the parent, so the buttons unchecked here send no
        // BN_CLICKED.
        if (siblings[i] != window && typeOf(siblings[i]) == BS_AUTORADIOBUTTON)
            SendMessage(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
    }
}

// The common end of pointer, Space and BM_CLICK activation. A disabled button neither changes nor
// notifies.
void click(HWND window)
{
    auto state = buttons.find(window);
    if (!state || !IsWindowEnabled(window))
        return;
    switch (typeOf(window)) {
    case BS_AUTOCHECKBOX:
        SendMessage(window, BM_SETCHECK, state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
        break;
    case BS_AUTO3STATE:
        // Cycles unchecked, checked, indeterminate and back to unchecked: 0, 1, 2, 0.
        SendMessage(window, BM_SETCHECK, (state->check + 1) % 3, 0);
        break;
    case BS_AUTORADIOBUTTON:
        SendMessage(window, BM_SETCHECK, BST_CHECKED, 0);
        uncheckGroup(window);
        break;
    }
    // Sent last, so a parent that asks for the check state while handling it sees the new value.
    // The non-automatic types arrive here unchanged, which leaves setting their check to the
    // parent.
    notifyParent(window, BN_CLICKED);
}

void setPushed(HWND window, ButtonState& state, bool pushed)
{
    // Pointer moves and Space auto-repeat call this over and over; only a real change costs a
    // repaint.
    if (state.pushed == pushed)
        return;
    state.pushed = pushed;
    InvalidateRect(window, nullptr, false);
}

void paintButton(HWND window, const ButtonState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    DWORD type = typeOf(window);
    bool enabled = IsWindowEnabled(window);
    std::u16string text = GetWindowText(window);
    SelectObject(dc, controlFont(window));
    SetBkMode(dc, TRANSPARENT);
    bool pushButton = type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
    HBRUSH brush = controlBrush(window, dc, pushButton ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC, COLOR_BTNFACE);
    FillRect(dc, client, brush);
    // Set after controlBrush, which is also given the DC, so that grey is the last text colour
    // chosen for a disabled button.
    if (!enabled)
        SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
    if (type == BS_GROUPBOX) {
        TEXTMETRIC metrics;
        GetTextMetrics(dc, &metrics);
        // The frame's top edge runs through the middle of the caption line: with a text height of
        // 16 it starts 8 pixels down. The gap filled afterwards breaks that edge behind the
        // caption, so the order frame, gap, text matters.
        RECT frame { client.left, client.top + metrics.height / 2, client.right, client.bottom };
        FrameRect(dc, frame, GetSysColorBrush(COLOR_BTNSHADOW));
        RECT label { client.left + 8, client.top, client.right - 8, client.top + metrics.height };
        SIZE extent {};
        GetTextExtentPoint32(dc, text, &extent);
        RECT gap { label.left - 2, label.top, std::min(label.right, label.left + extent.cx + 2), label.bottom };
        FillRect(dc, gap, brush);
        DrawText(dc, text, &label, DT_LEFT | DT_SINGLELINE);
    } else if (pushButton) {
        bool isDefault = type == BS_DEFPUSHBUTTON;
        FrameRect(dc, client, GetSysColorBrush(isDefault ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW));
        RECT inner { client.left + 1, client.top + 1, client.right - 1, client.bottom - 1 };
        if (isDefault)
            FrameRect(dc, inner, GetSysColorBrush(COLOR_3DDKSHADOW));
        if (state.pushed)
            FillRect(dc, { inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1 },
                GetSysColorBrush(COLOR_BTNSHADOW));
        RECT label = client;
        if (state.pushed) {
            label.left += 1;
            label.top += 1;
        }
        DrawText(dc, text, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (state.focused)
            DrawFocusRect(dc, { client.left + 3, client.top + 3, client.right - 3, client.bottom - 3 });
    } else {
        // Centres the box vertically: in a client area 21 pixels high, (21 - 13) / 2 puts it 4
        // pixels down, covering rows 4 to 16.
        int top = client.top + (client.bottom - client.top - kBoxSize) / 2;
        RECT box { client.left, top, client.left + kBoxSize, top + kBoxSize };
        FillRect(dc, box, GetSysColorBrush(state.pushed ? COLOR_BTNFACE : COLOR_WINDOW));
        FrameRect(dc, box, GetSysColorBrush(COLOR_BTNSHADOW));
        if (state.check != BST_UNCHECKED) {
            // The mark is a filled 7 x 7 square (13 less 3 on each side). Indeterminate differs
            // from checked by colour alone, so on a disabled button the two look the same.
            RECT mark { box.left + 3, box.top + 3, box.right - 3, box.bottom - 3 };
            int color = state.check == BST_INDETERMINATE || !enabled ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT;
            FillRect(dc, mark, GetSysColorBrush(color));
        }
        RECT label { box.right + kBoxGap, client.top, client.right, client.bottom };
        DrawText(dc, text, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        if (state.focused) {
            SIZE extent {};
            GetTextExtentPoint32(dc, text, &extent);
            DrawFocusRect(
                dc, { label.left - 1, label.top, std::min(label.right, label.left + extent.cx + 1), label.bottom });
        }
    }
    EndPaint(window, &paint);
}

LRESULT buttonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state must exist before the lookup below, or WM_NCCREATE itself and whatever follows
    // would be handled as for a window without state.
    if (message == WM_NCCREATE)
        buttons.make(window);
    auto state = buttons.find(window);
    // WM_NCDESTROY ends the state's life. Messages that find no state get default handling only,
    // so the cases below can rely on `state`.
    if (!state || message == WM_NCDESTROY) {
        buttons.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    DWORD type = typeOf(window);
    switch (message) {
    case WM_GETDLGCODE:
        switch (type) {
        case BS_PUSHBUTTON:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
        }
    case WM_NCHITTEST:
        // Lets the pointer reach the sibling controls that a group box surrounds.
        if (type == BS_GROUPBOX)
            return HTTRANSPARENT;
        break;
    case WM_PAINT:
        paintButton(window, *state);
        return 0;
    case WM_ERASEBKGND:
        // Reports the background as erased, since paintButton fills the whole client area itself.
        return 1;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default handling comes first so that the repaint shows the new text or enabled
        // state.
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, true);
        return result;
    }
    case WM_SETFOCUS:
        state->focused = true;
        InvalidateRect(window, nullptr, false);
        return 0;
    case WM_KILLFOCUS:
        state->focused = false;
        // Clearing `pushed` cancels a Space press in progress: the later WM_KEYUP finds it false
        // and does not click. The separate invalidation is still needed to remove the focus
        // rectangle when the button was not pushed.
        setPushed(window, *state, false);
        InvalidateRect(window, nullptr, false);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (type == BS_GROUPBOX)
            return 0;
        SetFocus(window);
        SetCapture(window);
        // Set only after SetCapture, so a WM_CAPTURECHANGED arriving during that call finds no
        // tracking and cannot cancel the new press.
        state->tracking = true;
        setPushed(window, *state, true);
        return 0;
    case WM_MOUSEMOVE:
        if (state->tracking) {
            RECT client;
            GetClientRect(window, &client);
            // Capture delivers moves from outside the button too, with negative coordinates to its
            // left or above; dragging out releases the look and dragging back in restores it.
            setPushed(window, *state, PtInRect(client, { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) }));
        }
        return 0;
    case WM_LBUTTONUP:
        if (state->tracking) {
            // Cleared before ReleaseCapture, so the resulting WM_CAPTURECHANGED has nothing to
            // cancel. `inside` is saved before setPushed resets it, and the click runs last, once
            // press and capture are over.
            state->tracking = false;
            bool inside = state->pushed;
            setPushed(window, *state, false);
            if (GetCapture() == window)
                ReleaseCapture();
            if (inside)
                click(window);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture lost in the middle of a press abandons it without a click.
        if (state->tracking) {
            state->tracking = false;
            setPushed(window, *state, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE && type != BS_GROUPBOX)
            setPushed(window, *state, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && state->pushed) {
            setPushed(window, *state, false);
            click(window);
        }
        return 0;
    case WM_CHAR:
        return 0;
    case BM_CLICK:
        // Goes straight to the click, without changing focus or the pushed look.
        click(window);
        return 0;
    case BM_GETCHECK:
        return LRESULT(state->check);
    case BM_SETCHECK: {
        WPARAM check = wParam;
        // Two-state types turn any non-zero value into checked, so indeterminate (2) becomes
        // checked. Three-state types accept 0 to 2 and take anything larger as checked.
        if (isRadio(type) || (type != BS_3STATE && type != BS_AUTO3STATE))
            check = check == BST_UNCHECKED ? BST_UNCHECKED : BST_CHECKED;
        else if (check > BST_INDETERMINATE)
            check = BST_CHECKED;
        // Push buttons and group boxes have no check, so the request is ignored and their state
        // stays unchecked.
        if (!isRadio(type) && !isCheckBox(type))
            return 0;
        if (state->check != check) {
            state->check = check;
            InvalidateRect(window, nullptr, false);
        }
        return 0;
    }
    case BM_GETSTATE:
        return LRESULT(
            state->check | (state->pushed ? WPARAM(BST_PUSHED) : 0) | (state->focused ? WPARAM(BST_FOCUS) : 0));
    case BM_SETSTATE:
        // Changes the look alone; no click and no notice to the parent.
        setPushed(window, *state, wParam != 0);
        return 0;
    case BM_SETSTYLE: {
        DWORD style = DWORD(GetWindowLongPtr(window, GWL_STYLE));
        // Replaces only the type bits, so WS_GROUP and the other style bits survive. A non-zero
        // `lParam` asks for the repaint.
        SetWindowLongPtr(window, GWL_STYLE, (style & ~DWORD(BS_TYPEMASK)) | (DWORD(wParam) & BS_TYPEMASK));
        if (lParam)
            InvalidateRect(window, nullptr, false);
        return 0;
    }
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerButtonClass()
{
    RegisterClass({ 0, buttonProc, nullptr, u"BUTTON" });
}

} // namespace win
