// The root of every window of our own framework: a window object whose
// message map is a chain of virtual ProcessWindowMessage calls, plus a skin —
// image slots of which one is current, optional background and text colours,
// an optional colour key that shapes the window region from the current
// image, palette realisation and flicker-free painting through a back buffer.
// A skinned child with neither image nor background colour shows its
// parent's background by asking the parent to paint itself into the child's
// DC (WM_PRINTCLIENT). All framework windows share the class "orrinWndClass".
// The object is made before its window and may outlive it; when the object
// goes first, its window is destroyed with it. Main thread only.
#pragma once

#include "platform/win/CommonControls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/WinTypes.h"
#include "platform/win/Window.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class SkinImage;

using win::COLORREF;
using win::DWORD;
using win::HDC;
using win::HRGN;
using win::HWND;
using win::LPARAM;
using win::LRESULT;
using win::RECT;
using win::SIZE;
using win::UINT;
using win::WPARAM;

using win::PRF_CLIENT;
using win::WM_NOTIFY;
using win::WM_PALETTECHANGED;
using win::WM_PRINTCLIENT;
using win::WM_QUERYNEWPALETTE;
constexpr int TTN_GETDISPINFOW = -530;
constexpr UINT TTM_RELAYEVENT = 0x407;
constexpr UINT TTM_ADDTOOLW = 0x432;
constexpr UINT TTM_DELTOOLW = 0x433;
constexpr UINT TTM_UPDATETIPTEXTW = 0x439;
// The tooltip records the tooltip part fills.
using win::NMHDR;
struct NMTTDISPINFOW {
    NMHDR header;
    const char16_t* text = nullptr;
};
constexpr UINT TTF_IDISHWND = 0x1;
inline const char16_t* const LPSTR_TEXTCALLBACKW = reinterpret_cast<const char16_t*>(intptr_t(-1));
struct TOOLINFOW {
    UINT flags = TTF_IDISHWND;
    HWND window = nullptr;
    uintptr_t id = 0;
    RECT rect;
    const char16_t* text = LPSTR_TEXTCALLBACKW;
};
// WM_SIZE types.
enum : WPARAM { SIZE_RESTORED = 0, SIZE_MINIMIZED = 1, SIZE_MAXIMIZED = 2, SIZE_MAXSHOW = 3, SIZE_MAXHIDE = 4 };

// Asks a framework window to repaint itself; wParam is a set of the bits below.
constexpr UINT WM_SKINREDRAW = win::WM_APP + 1;
enum : WPARAM {
    kSkinRedrawErase = 0x1, // invalidate with erasing
    kSkinRedrawUpdate = 0x2, // paint now (UpdateWindow)
    kSkinRedrawDescendants = 0x4, // the same for every descendant
};

inline constexpr std::u16string_view kSkinWindowClass = u"orrinWndClass";

// Colours: set only with a zero top byte; 0xFF000000 is the value for none.
constexpr COLORREF kNoColor = 0xFF000000u;
constexpr COLORREF kNoColorKey = 0xFFFFFFFFu;
constexpr bool isColorSet(COLORREF colour)
{
    return colour < 0x1000000u;
}
// Either part of a size that is not known yet.
constexpr int kUnsetExtent = int(0x80000000u);

// What the framework's own Create needs of a window beyond its parent.
struct SkinWindowCreation {
    DWORD style = 0;
    DWORD exStyle = 0;
    uintptr_t id = 0;
    std::u16string_view text;
};

// The shared window-class description.
struct SkinWindowClass {
    std::u16string_view name = kSkinWindowClass;
    UINT style = 0; // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC
    int cursor = 0; // a system cursor id (IDC_ARROW)
};

class CSkinWnd;

// The tooltip part. The program never creates a tooltip control, so every
// operation finds no tooltip window, sends nothing and answers false; the
// part keeps the message traffic a tooltip would see.
class CToolTipImpl {
public:
    explicit CToolTipImpl(CSkinWnd& outer)
        : toolOuter_(outer)
    {
    }
    virtual ~CToolTipImpl() = default;
    virtual bool ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    virtual bool AddTool();
    virtual bool UpdateTipText();
    virtual bool DelTool();
    virtual void GetToolRect(RECT& rect); // leaves the rectangle zero

    // WM_CREATE, WM_DESTROY and the mouse relay; never consumes a message.
    void ProcessToolTipMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND toolTipWindow() const { return toolTipWindow_; }

protected:
    CSkinWnd& toolOuter_;
    HWND toolTipWindow_ = nullptr;
    bool relayButtons_ = true;

private:
    bool sendToolInfo(UINT message);
};

// The tip-text part: owns the text a tooltip would show.
class CTipTextImpl {
public:
    virtual ~CTipTextImpl() = default;
    // Answers a TTN_GETDISPINFOW notification with the owned text.
    virtual void GetDispInfo(LPARAM dispInfo);
    virtual void SetTipText(const char16_t* text); // null clears it
    const std::u16string* tipText() const { return tipText_.get(); }

private:
    std::unique_ptr<std::u16string> tipText_;
};

class CSkinWnd : public CToolTipImpl, public CTipTextImpl {
public:
    explicit CSkinWnd(int count);
    // `count` slots; with `ids`, slot i is the resource image ids[i].
    CSkinWnd(const int* ids, int count);
    // Four slots from four image ids (low 16 bits; 0 or a failed load leaves the slot null).
    CSkinWnd(int id0, int id1, int id2, int id3);
    ~CSkinWnd() override;
    CSkinWnd(const CSkinWnd&) = delete;
    CSkinWnd& operator=(const CSkinWnd&) = delete;

    // --- Virtual slots, in order; derived classes append theirs ---
    // The message map: true when the message was consumed, with its answer in `result`.
    virtual bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0);
    virtual win::WNDPROC GetWindowProc();
    virtual void OnFinalMessage(HWND window);
    // Creates the window with the shared class at GetPreferredRect(0, 0).
    virtual HWND Create(HWND parent, const SkinWindowCreation& creation);
    virtual bool PaintImage(HDC dc, const RECT& rect);
    virtual void PrepareDC(HDC dc, const RECT& rect);
    virtual void AfterPaint(HDC dc, const RECT& rect);
    // Fills `rect` (the client rectangle when null) with the background colour.
    virtual bool EraseBackground(HDC dc, const RECT* rect);
    virtual SIZE GetPreferredSize();
    virtual RECT GetPreferredRect(int x, int y);
    virtual HRGN CreateWindowRegion(SIZE size); // caller owns; null = rectangular
    virtual HRGN GetWindowRegion(); // a copy of the window's region, or null
    virtual const SkinWindowClass& GetWndClassInfo();
    virtual void PreCreateWindow(DWORD& style, DWORD& exStyle, HWND parent);
    virtual bool DrawFocus(HDC dc, const RECT& rect);
    virtual void ApplyWindowRegion(SIZE newSize, SIZE oldSize);

    // Creates the window as a child (or top-level with a null parent) at an
    // explicit rectangle, with the shared class registered on first use.
    HWND CreateSkinWindow(
        HWND parent, const RECT& rect, std::u16string_view text, DWORD style, DWORD exStyle, uintptr_t id);
    // Registers "orrinWndClass" once; later calls answer true.
    static bool RegisterSkinClass();
    // The framework object of a window of the shared class, or null.
    static CSkinWnd* FromHandle(HWND window);

    HWND window() const { return m_hWnd; }
    void SetColorKey(COLORREF key) { colorKey_ = key; }
    COLORREF colorKey() const { return colorKey_; }
    void SetBackgroundColor(COLORREF colour) { backgroundColor_ = colour; }
    COLORREF backgroundColor() const { return backgroundColor_; }
    void SetTextColor(COLORREF colour) { textColor_ = colour; }
    COLORREF textColor() const { return textColor_; }
    void SetPreferredSize(SIZE size) { preferredSize_ = size; }
    // Asks for painting without flicker; the window's surface gives it (OnPaint).
    void SetUseBackBuffer(bool on) { useBackBuffer_ = on; }
    bool usesBackBuffer() const { return useBackBuffer_; }
    void SetEraseOnEraseBackground(bool on) { eraseOnEraseBackground_ = on; }

    // Image slots; SetImage takes ownership and deletes the previous image.
    int imageCount() const { return int(images_.size()); }
    SkinImage* image(int slot) const;
    void SetImage(int slot, SkinImage* image);
    int currentImageIndex() const { return currentImage_; }
    void SetCurrentImageIndex(int index) { currentImage_ = index; }
    SkinImage* currentImage() const { return image(currentImage_); }

    // Maps the rectangle into the parent and lets the parent paint there (WM_PRINTCLIENT).
    void PaintParentBackground(HDC dc, const RECT& rect);

    // The default processing of a message no map consumed.
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The procedure default processing goes to (DefWindowProc unless subclassed).
    void SetSuperWindowProc(win::WNDPROC procedure) { superWindowProc_ = procedure ? procedure : win::DefWindowProc; }
    const win::MSG* currentMessage() const { return currentMessage_; }

protected:
    void OnSize(WPARAM type, SIZE size);
    void OnPaint();
    bool OnQueryNewPalette();
    void OnPaletteChanged(HWND changing);
    void OnSkinRedraw(WPARAM flags);
    // The palette windows paint with: the current image's, else the program-wide one.
    win::HPALETTE paintPalette() const;
    void paintSequence(HDC dc, const RECT& client, bool focused);

    // Framework window members.
    HWND m_hWnd = nullptr;
    win::WNDPROC superWindowProc_ = win::DefWindowProc;
    const win::MSG* currentMessage_ = nullptr;

    // The skin.
    std::vector<SkinImage*> images_; // owned
    int currentImage_ = 0;
    bool useBackBuffer_ = false;
    SIZE preferredSize_ { kUnsetExtent, kUnsetExtent };
    SIZE lastSize_ { kUnsetExtent, kUnsetExtent };
    COLORREF backgroundColor_ = kNoColor;
    COLORREF textColor_ = kNoColor;
    COLORREF colorKey_ = kNoColorKey;
    bool eraseOnEraseBackground_ = false;

private:
    static LRESULT windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void loadImages(const int* ids, int count);
};

} // namespace ui
