// STATIC: text aligned left, centred or right (word-wrapped unless
// SS_LEFTNOWORDWRAP or SS_CENTERIMAGE), "&" prefixes unless SS_NOPREFIX, and
// the frame and border styles. Clicks pass through it unless SS_NOTIFY.
#include "platform/win/ControlsInternal.h"
#include "platform/win/Message.h"
#include "platform/win/Text.h"

namespace win {

namespace {

// Translates the style into DrawText flags. Types without a case of their own are drawn as
// wrapped, left-aligned text.
UINT textFormat(DWORD style)
{
    UINT format = (style & SS_NOPREFIX) ? UINT(DT_NOPREFIX) : 0u;
    switch (style & SS_TYPEMASK) {
    case SS_CENTER:
        format |= DT_CENTER | DT_WORDBREAK;
        break;
    case SS_RIGHT:
        format |= DT_RIGHT | DT_WORDBREAK;
        break;
    case SS_LEFTNOWORDWRAP:
        format |= DT_LEFT | DT_SINGLELINE;
        break;
    default:
        format |= DT_LEFT | DT_WORDBREAK;
    }
    // DT_VCENTER works on a single line only, so wrapping has to go. The horizontal alignment
    // chosen above stays: SS_CENTER ends up centred both ways.
    if (style & SS_CENTERIMAGE)
        format = (format & ~UINT(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
    return format;
}

void paintStatic(HWND window)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    RECT client;
    GetClientRect(window, &client);
    DWORD style = DWORD(GetWindowLongPtr(window, GWL_STYLE));
    DWORD exStyle = DWORD(GetWindowLongPtr(window, GWL_EXSTYLE));
    DWORD type = style & SS_TYPEMASK;
    // Frame types draw just their outline and leave the interior unfilled. This early exit needs
    // its own EndPaint to match BeginPaint.
    if (type == SS_BLACKFRAME || type == SS_GRAYFRAME) {
        FrameRect(dc, client, GetSysColorBrush(type == SS_BLACKFRAME ? COLOR_WINDOWTEXT : COLOR_BTNSHADOW));
        EndPaint(window, &paint);
        return;
    }
    HBRUSH brush = controlBrush(window, dc, WM_CTLCOLORSTATIC, COLOR_BTNFACE);
    FillRect(dc, client, brush);
    // The outline is one pixel wide, and the client rectangle shrinks by as much on each side so
    // that text stays clear of it. WS_BORDER decides the colour when it is combined with a sunken
    // style.
    if ((style & (DWORD(SS_SUNKEN) | DWORD(WS_BORDER))) || (exStyle & WS_EX_STATICEDGE)) {
        FrameRect(dc, client, GetSysColorBrush((style & WS_BORDER) ? COLOR_WINDOWFRAME : COLOR_BTNSHADOW));
        client.left += 1;
        client.top += 1;
        client.right -= 1;
        client.bottom -= 1;
    }
    SelectObject(dc, controlFont(window));
    // Keeps the text from painting its own background over the brush just used.
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, GetWindowText(window), &client, textFormat(style));
    EndPaint(window, &paint);
}

LRESULT staticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT:
        paintStatic(window);
        return 0;
    case WM_ERASEBKGND:
        return 1; // painted whole in WM_PAINT
    case WM_NCHITTEST:
        // HTTRANSPARENT hands the mouse to the window underneath. With SS_NOTIFY the default hit
        // test applies, and the click reaches WM_LBUTTONDOWN below.
        if (!(GetWindowLongPtr(window, GWL_STYLE) & SS_NOTIFY))
            return HTTRANSPARENT;
        break;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT:
    case WM_ENABLE: {
        // The default procedure runs first, so the repaint finds the new text or enabled state in
        // place.
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, true);
        return result;
    }
    case WM_LBUTTONDOWN:
        if (GetWindowLongPtr(window, GWL_STYLE) & SS_NOTIFY)
            notifyParent(window, 0); // STN_CLICKED
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void registerStaticClass()
{
    RegisterClass({ 0, staticProc, nullptr, u"STATIC" });
}

} // namespace win
