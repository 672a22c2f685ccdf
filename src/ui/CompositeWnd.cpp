/*
 * Runs the message handling of a composite window: a skin window combined with a container part, a
 * colour part and a close guard, each holding a reference back to the skin window. A message
 * passes through the container, the colours, the skin window and the close guard in that order,
 * and the first to return true ends the chain. Activation and enable changes also go to the
 * window's descendants before the chain starts. Colours set beforehand are kept with their
 * brushes, and later colour requests from child controls and dialogs are answered from them.
 */
#include "ui/CompositeWnd.h"

#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Text.h"

#include <vector>

namespace ui {

using namespace win;

namespace {

constexpr COLORREF kTransparentColor = 0xFFFFFFFFu; // the stock null brush
constexpr char16_t kLineSample[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr int kLinePadding = 8; // pixels around one line of a control
constexpr UINT kLineMeasureFormat = DT_CALCRECT | DT_EXTERNALLEADING | DT_SINGLELINE; // 0x620

// Lists direct children only, in z-order; deeper levels are reached by the recursion in
// ForwardToDescendants.
std::vector<HWND> childrenOf(HWND window)
{
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// WM_CTLCOLORDLG is left out on purpose: ProcessColorMessage answers it separately, falling back
// to the scheme's own colours instead of DefWindowProc.
bool isColorRequest(UINT message)
{
    switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
        return true;
    }
    return false;
}

} // namespace

// --- Container ---

CContainerImpl::CContainerImpl(CSkinWnd& outer)
    : containerOuter_(outer)
{
    UiTimer::join(this);
}

CContainerImpl::~CContainerImpl()
{
    UiTimer::leave(this);
}

// Enters the outer window's virtual message procedure with map 0, so a message arriving through
// this part takes the same route as one sent to the window itself.
bool CContainerImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return containerOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

void CContainerImpl::ForwardToDescendants(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Taken before sending: a child may create or destroy windows as it answers.
    for (HWND child : childrenOf(window)) {
        // An earlier sibling's handler may have destroyed this window since the list was taken.
        if (!IsWindow(child))
            continue;
        SendMessage(child, message, wParam, lParam);
        if (GetWindow(child, GW_CHILD))
            ForwardToDescendants(child, message, wParam, lParam);
    }
}

// Swallows WM_COMMAND for the ignored id and for IDCANCEL, which the dialog manager sends on
// Escape, so neither reaches the later parts of the chain.
bool CContainerImpl::ProcessContainerMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (message == WM_COMMAND && (LOWORD(wParam) == kIgnoredCommandId || LOWORD(wParam) == IDCANCEL)) {
        result = 0;
        return true;
    }
    return false;
}

// --- Colour scheme ---

CColorSchemeImpl::CColorSchemeImpl(CSkinWnd& outer)
    : schemeOuter_(outer)
{
}

CColorSchemeImpl::~CColorSchemeImpl() = default;

bool CColorSchemeImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return schemeOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

// An index out of range is ignored. Before the window exists the colour and brush are still
// stored, and only the repaint is skipped.
void CColorSchemeImpl::SetColor(int index, COLORREF colour, bool redraw)
{
    if (index < 0 || index >= kColorCount)
        return;
    colors_[index] = colour;
    // "No colour" (0xFF000000 or any other top byte but the transparent
    // value) has no brush: a brush of it would paint black.
    if (colour == kTransparentColor || isColorSet(colour))
        brushes_[index].setColor(colour);
    else
        brushes_[index].clear();
    if (redraw && schemeOuter_.window())
        InvalidateRect(schemeOuter_.window(), nullptr, true);
}

// Works on a copy, so the caller's font is not tied to this object. A null font or a failed copy
// returns false and leaves the current font in place.
bool CColorSchemeImpl::SetFont(HFONT font)
{
    if (!font)
        return false;
    HFONT copy = CreateFontIndirect(font->logical);
    if (!copy)
        return false;
    adoptOwnedFont(copy);
    return true;
}

// Keeps at most one entry per control id: a second call for the same id replaces the first entry
// whole, including its text colour and background mode.
void CColorSchemeImpl::SetControlColor(ControlColor entry)
{
    entry.brush.clear(); // made on next use
    for (ControlColor& existing : controlColors_)
        if (existing.controlId == entry.controlId) {
            existing = std::move(entry);
            return;
        }
    controlColors_.append(std::move(entry));
}

void CColorSchemeImpl::SetControlColor(int controlId, COLORREF background, COLORREF text)
{
    ControlColor entry;
    entry.controlId = controlId;
    entry.background = background;
    entry.text = text;
    SetControlColor(std::move(entry));
}

// Finds the entry for the control's id, or else the entry with id 0, which serves as the default
// for all controls. A null result means only that there is no brush: an entry without a background
// may already have set the text colour and mode in the DC.
HBRUSH CColorSchemeImpl::lookUpControl(HWND control, HDC dc)
{
    const int id = control ? GetDlgCtrlID(control) : 0;
    ControlColor* entry = nullptr;
    ControlColor* fallback = nullptr;
    for (ControlColor& candidate : controlColors_) {
        if (candidate.controlId == id && !entry)
            entry = &candidate;
        if (candidate.controlId == 0 && !fallback)
            fallback = &candidate;
    }
    if (!entry)
        entry = fallback;
    if (!entry)
        return nullptr;
    if (isColorSet(entry->text))
        win::SetTextColor(dc, entry->text);
    if (isColorSet(entry->background)) {
        win::SetBkColor(dc, entry->background);
        // Created on the first request and kept in the entry, so repeated paints reuse one brush.
        if (!entry->brush.get())
            entry->brush.attach(CreateSolidBrush(entry->background), true);
    }
    if (entry->backgroundMode != 0)
        SetBkMode(dc, entry->backgroundMode);
    return entry->brush.get();
}

bool CColorSchemeImpl::ProcessColorMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Fills in only brushes that are still missing, then returns false so that the rest of the
    // chain also sees WM_CREATE.
    if (message == WM_CREATE) {
        for (int i = 0; i < kColorCount; ++i)
            if (!brushes_[i].get() && isColorSet(colors_[i]))
                brushes_[i].attach(CreateSolidBrush(colors_[i]), true);
        return false;
    }
    auto* dc = reinterpret_cast<HDC>(wParam);
    auto* control = reinterpret_cast<HWND>(lParam);
    if (isColorRequest(message)) {
        HBRUSH brush = lookUpControl(control, dc);
        result = brush ? LRESULT(brush) : schemeOuter_.DefWindowProc(message, wParam, lParam);
        return true;
    }
    if (message == WM_CTLCOLORDLG) {
        HBRUSH brush = lookUpControl(control, dc);
        // With no matching entry, colour 0 serves as background and colour 1 as text. The message
        // counts as handled even if brush 0 is null.
        if (!brush) {
            if (isColorSet(colors_[1]))
                win::SetTextColor(dc, colors_[1]);
            if (isColorSet(colors_[0]))
                win::SetBkColor(dc, colors_[0]);
            brush = brushes_[0].get();
        }
        result = LRESULT(brush);
        return true;
    }
    return false;
}

// --- Font part and close guard ---

CDialogTemplateImpl::~CDialogTemplateImpl()
{
    AttachFont(nullptr, false);
}

// Deletes the previous font only if it was owned and differs from the new one; attaching the same
// handle again just changes its ownership. The destructor passes null to release an owned font.
void CDialogTemplateImpl::AttachFont(HFONT font, bool owned)
{
    if (font_ && owned_ && font_ != font)
        DeleteObject(font_);
    font_ = font;
    owned_ = owned;
}

bool CCloseGuardImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    return guardOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

// Returning true with result 0 stops WM_CLOSE here, so default processing never destroys the
// window. When CanClose agrees, the message stays unhandled and closing goes on.
bool CCloseGuardImpl::OnClose(UINT message, LRESULT& result)
{
    if (message != WM_CLOSE || CanClose())
        return false;
    result = 0;
    return true;
}

// --- The composite window ---

CCompositeWnd::CCompositeWnd(int imageCount)
    : CSkinWnd(imageCount)
    , CContainerImpl(static_cast<CSkinWnd&>(*this))
    , CColorSchemeImpl(static_cast<CSkinWnd&>(*this))
    , CCloseGuardImpl(static_cast<CSkinWnd&>(*this))
{
}

CCompositeWnd::CCompositeWnd(const int* ids, int count)
    : CSkinWnd(ids, count)
    , CContainerImpl(static_cast<CSkinWnd&>(*this))
    , CColorSchemeImpl(static_cast<CSkinWnd&>(*this))
    , CCloseGuardImpl(static_cast<CSkinWnd&>(*this))
{
}

CCompositeWnd::~CCompositeWnd() = default;

bool CCompositeWnd::CanClose()
{
    return true;
}

bool CCompositeWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    // Only message map 0 exists here; other ids are reported as unhandled.
    if (mapId != 0)
        return false;
    return ProcessCompositeChain(window, message, wParam, lParam, result);
}

bool CCompositeWnd::ProcessCompositeChain(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Windows sends these two only to the window concerned, so the descendants are told here.
    // Forwarding does not end the chain.
    if (message == WM_ACTIVATE || message == WM_ENABLE)
        CContainerImpl::ForwardToDescendants(window, message, wParam, lParam);
    if (ProcessContainerMessage(window, message, wParam, lParam, result))
        return true;
    if (ProcessColorMessage(window, message, wParam, lParam, result))
        return true;
    if (CSkinWnd::ProcessWindowMessage(window, message, wParam, lParam, result, 0))
        return true;
    return OnClose(message, result);
}

RECT CCompositeWnd::GetPreferredRect(int x, int y)
{
    SIZE size = GetPreferredSize();
    // One unset extent is enough to give an empty rectangle.
    if (size.cx == kUnsetExtent || size.cy == kUnsetExtent)
        return {}; // placed later by the parent's layout
    return CSkinWnd::GetPreferredRect(x, y);
}

void CCompositeWnd::PreCreateWindow(DWORD& style, DWORD& exStyle, HWND parent)
{
    // The base runs first, so these bits are added to whatever styles it chose.
    // WS_EX_CONTROLPARENT lets Tab navigation enter the children.
    CSkinWnd::PreCreateWindow(style, exStyle, parent);
    style |= DS_CONTROL;
    exStyle |= WS_EX_CONTROLPARENT;
}

// Sets the colours twice: for the skin window itself, and as scheme colours 0 and 1, which answer
// WM_CTLCOLORDLG.
void CCompositeWnd::SetColors(COLORREF background, COLORREF text)
{
    SetBackgroundColor(background);
    CSkinWnd::SetTextColor(text);
    SetColor(0, background, true);
    SetColor(1, text, true);
}

// Measures in a memory DC, so no window is needed. A font whose line measures 13 pixels gives 13 +
// 8 = 21; without a DC the result is the padding alone, 8.
int CCompositeWnd::GetLineHeight()
{
    HFONT font = windowFont() ? windowFont() : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc)
        return kLinePadding;
    HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
    RECT rect { 0, 0, 1000, 100 };
    DrawText(dc, kLineSample, &rect, kLineMeasureFormat);
    // The font must be out of the DC before the DC is deleted, since it belongs to the window or
    // to the system.
    if (previous)
        SelectObject(dc, previous);
    DeleteDC(dc);
    return rect.bottom - rect.top + kLinePadding;
}

} // namespace ui
