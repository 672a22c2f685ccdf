// A skinned window with the four parts every panel, pane and the main frame
// carry: the container (a client of the shared UI timer that relays
// activation and enabling to all descendants and swallows Cancel commands),
// the colour scheme (answers the WM_CTLCOLOR family from per-control
// entries), the font part (the font children get) and the close guard
// (whether WM_CLOSE may destroy the window). The object is a UI timer client
// from construction to destruction. Main thread only.
#pragma once

#include "ui/CompositeWndArrays.h"
#include "ui/SkinWnd.h"
#include "ui/UiTimer.h"

namespace ui {

// Command ids a composite window answers with 0 instead of acting on.
constexpr int kIgnoredCommandId = 8000;

// The colour requests the layer does not define yet.
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;

class CContainerImpl : public UiTimerClient {
public:
    explicit CContainerImpl(CSkinWnd& outer);
    ~CContainerImpl() override;
    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // Sends the message to every descendant of `window`, children in z-order,
    // each child's own descendants before the next child.
    static void ForwardToDescendants(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // WM_COMMAND with IDCANCEL or 8000 is consumed with 0.
    bool ProcessContainerMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    CSkinWnd& containerOuter_;
};

class CColorSchemeImpl {
public:
    static constexpr int kColorCount = 4; // 0 background, 1 text, 2 and 3 for derived windows

    explicit CColorSchemeImpl(CSkinWnd& outer);
    virtual ~CColorSchemeImpl();
    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // Stores colour `index`; 0xFFFFFFFF gets the stock null brush, a valid
    // colour an owned solid brush, any other value none.
    virtual void SetColor(int index, COLORREF colour, bool redraw);
    // The window font becomes an owned copy of `font`; false for null.
    virtual bool SetFont(win::HFONT font);

    // Replaces the entry of the same control id (its brush is made again) or appends one.
    void SetControlColor(ControlColor entry);
    void SetControlColor(int controlId, COLORREF background, COLORREF text);

    COLORREF color(int index) const { return index >= 0 && index < kColorCount ? colors_[index] : kNoColor; }
    win::HBRUSH brush(int index) const { return index >= 0 && index < kColorCount ? brushes_[index].get() : nullptr; }
    const ControlColorArray& controlColors() const { return controlColors_; }

    // WM_CREATE makes the missing brushes; the WM_CTLCOLOR* family is answered.
    bool ProcessColorMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

protected:
    // The entry for `control` (else the default entry) applied to `dc`; its brush or null.
    win::HBRUSH lookUpControl(HWND control, HDC dc);
    // Where the font part keeps the window font (the composite wires it).
    virtual void adoptOwnedFont(win::HFONT font) = 0;

    CSkinWnd& schemeOuter_;
    ControlColorArray controlColors_;
    COLORREF colors_[kColorCount] = { kNoColor, kNoColor, kNoColor, kNoColor };
    BrushObject brushes_[kColorCount];
};

// The window font given to children; owned when made by SetFont, borrowed when attached.
class CDialogTemplateImpl {
public:
    virtual ~CDialogTemplateImpl();
    win::HFONT windowFont() const { return font_; }
    void AttachFont(win::HFONT font, bool owned);

private:
    win::HFONT font_ = nullptr;
    bool owned_ = false;
};

class CCloseGuardImpl {
public:
    explicit CCloseGuardImpl(CSkinWnd& outer)
        : guardOuter_(outer)
    {
    }
    virtual ~CCloseGuardImpl() = default;
    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual bool CanClose() = 0;
    // WM_CLOSE is consumed (result 0) when CanClose refuses.
    bool OnClose(UINT message, LRESULT& result);

private:
    CSkinWnd& guardOuter_;
};

class CCompositeWnd : public CSkinWnd,
                      public CContainerImpl,
                      public CColorSchemeImpl,
                      public CDialogTemplateImpl,
                      public CCloseGuardImpl {
public:
    explicit CCompositeWnd(int imageCount);
    CCompositeWnd(const int* ids, int count);
    ~CCompositeWnd() override;

    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0) override;
    RECT GetPreferredRect(int x, int y) override;
    void PreCreateWindow(DWORD& style, DWORD& exStyle, HWND parent) override;
    bool CanClose() override;

    // The window's background and text colours, and colour slots 0 and 1.
    void SetColors(COLORREF background, COLORREF text);
    // One line of text in the window font (DEFAULT_GUI_FONT without one), plus 8 pixels.
    int GetLineHeight();

    using CColorSchemeImpl::SetFont;
    using CSkinWnd::ForwardMessage;
    using CSkinWnd::SetTextColor;

protected:
    // The composite chain after the derived map's own entries: relays,
    // container, colour scheme, skin window, close guard.
    bool ProcessCompositeChain(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void adoptOwnedFont(win::HFONT font) override { AttachFont(font, true); }
};

} // namespace ui
