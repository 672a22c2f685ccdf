/*
 * Connects window messages to a skin object and paints it. CreateSkinWindow passes the object
 * along as the creation parameter, windowProcedure stores it in the window's user data at
 * WM_NCCREATE, and later messages go through ProcessWindowMessage, with unconsumed ones handed to
 * superWindowProc_. WM_SIZE leads to a new window region cut from the current image. WM_PAINT
 * leads through OnPaint to paintSequence, which lays down background colour, image and focus in
 * that order. Both depend on the image slots and the current index. The destructor breaks the link
 * to the window before it frees the images.
 */
#include "ui/SkinWnd.h"

#include "platform/win/Input.h"
#include "ui/SkinImage.h"

#include <cassert>

namespace ui {

using namespace win;

namespace {

constexpr UINT CS_PARENTDC = 0x0080; // children draw with the parent's DC settings; kept for the class description

// A palette-relative colour: the nearest entry of the selected palette (on a
// true-colour surface, the colour itself).
constexpr COLORREF kPaletteRelative = 0x02000000u;

// Walks the tree depth first: a window is invalidated, and painted when update is set, before its
// own children are visited.
void invalidateDescendants(HWND window, bool erase, bool update)
{
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        InvalidateRect(child, nullptr, erase);
        if (update)
            UpdateWindow(child);
        invalidateDescendants(child, erase, update);
    }
}

} // namespace

// --- Tooltip and tip-text parts ---

bool CToolTipImpl::ForwardMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Uses map 0, the only map CSkinWnd::ProcessWindowMessage answers.
    return toolOuter_.ProcessWindowMessage(window, message, wParam, lParam, result, 0);
}

bool CToolTipImpl::sendToolInfo(UINT message)
{
    if (!toolOuter_.window() || !toolTipWindow_ || !IsWindow(toolTipWindow_))
        return false;
    // The record's defaults matter here: TTF_IDISHWND makes the id a window handle, and the
    // callback text makes the tooltip ask for its text with TTN_GETDISPINFOW, which GetDispInfo
    // answers.
    TOOLINFOW info;
    info.window = toolOuter_.window();
    info.id = uintptr_t(toolOuter_.window());
    GetToolRect(info.rect);
    SendMessage(toolTipWindow_, message, 0, LPARAM(&info));
    return true;
}

bool CToolTipImpl::AddTool()
{
    return sendToolInfo(TTM_ADDTOOLW);
}

bool CToolTipImpl::UpdateTipText()
{
    if (!sendToolInfo(TTM_UPDATETIPTEXTW))
        return false;
    UpdateWindow(toolTipWindow_);
    return true;
}

bool CToolTipImpl::DelTool()
{
    return sendToolInfo(TTM_DELTOOLW);
}

void CToolTipImpl::GetToolRect(RECT&) { }

void CToolTipImpl::ProcessToolTipMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // There is no program-wide tooltip window to take: the part stays inert.
        AddTool();
        return;
    case WM_DESTROY:
        DelTool();
        return;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        // Mouse moves are relayed whenever a tooltip window exists, button messages only while
        // relayButtons_ is set.
        if (toolTipWindow_ && IsWindow(toolTipWindow_) && (message == WM_MOUSEMOVE || relayButtons_)) {
            MSG relayed { window, message, wParam, lParam, GetMessageTime(), GetMessagePos() };
            SendMessage(toolTipWindow_, TTM_RELAYEVENT, 0, LPARAM(&relayed));
        }
        return;
    }
}

void CTipTextImpl::GetDispInfo(LPARAM dispInfo)
{
    // Hands out a pointer into tipText_, not a copy, so it is good only until the next SetTipText
    // or the end of the object.
    if (auto* info = reinterpret_cast<NMTTDISPINFOW*>(dispInfo))
        info->text = tipText_ ? tipText_->c_str() : nullptr;
}

void CTipTextImpl::SetTipText(const char16_t* text)
{
    if (text)
        tipText_ = std::make_unique<std::u16string>(text);
    else
        tipText_.reset();
}

// --- Construction ---

CSkinWnd::CSkinWnd(int count)
    : CToolTipImpl(*this)
{
    // Where asserts are compiled out, a negative count gives an object without slots.
    assert(count >= 0);
    images_.assign(size_t(count > 0 ? count : 0), nullptr);
}

CSkinWnd::CSkinWnd(const int* ids, int count)
    : CSkinWnd(count)
{
    if (ids)
        loadImages(ids, count);
}

CSkinWnd::CSkinWnd(int id0, int id1, int id2, int id3)
    : CSkinWnd(4)
{
    // Only the low 16 bits count: 0x10005 loads image 5, and 0x10000 becomes 0, which leaves the
    // slot empty.
    const int ids[4] = { id0 & 0xFFFF, id1 & 0xFFFF, id2 & 0xFFFF, id3 & 0xFFFF };
    loadImages(ids, 4);
}

// The slot vector must already hold count entries, which the delegated constructor sees to.
// Ownership moves from the unique_ptr to the raw slot, and the destructor or SetImage deletes the
// image later.
void CSkinWnd::loadImages(const int* ids, int count)
{
    for (int i = 0; i < count; ++i)
        if (ids[i] != 0)
            images_[size_t(i)] = loadResourceImage(UINT(ids[i])).release();
}

CSkinWnd::~CSkinWnd()
{
    // The window cannot outlive its object: detach first so that its last
    // messages reach no half-destroyed object.
    if (m_hWnd && IsWindow(m_hWnd)) {
        // With the user data cleared, windowProcedure finds no object for the messages
        // DestroyWindow sends and passes them to win::DefWindowProc. On this path neither the
        // message map nor OnFinalMessage runs.
        HWND window = m_hWnd;
        SetWindowLongPtr(window, GWLP_USERDATA, 0);
        m_hWnd = nullptr;
        DestroyWindow(window);
    }
    for (SkinImage* image : images_)
        delete image;
}

SkinImage* CSkinWnd::image(int slot) const
{
    // SetCurrentImageIndex does no range check, so this test is what turns a bad current index
    // into "no image" for painting, sizing and regions.
    return slot >= 0 && size_t(slot) < images_.size() ? images_[size_t(slot)] : nullptr;
}

void CSkinWnd::SetImage(int slot, SkinImage* image)
{
    // Ownership passes even when the slot does not exist: the image is deleted, so the caller must
    // not use it after a call with a bad index.
    if (slot < 0 || size_t(slot) >= images_.size()) {
        delete image;
        return;
    }
    delete images_[size_t(slot)];
    images_[size_t(slot)] = image;
}

// --- The window object ---

const SkinWindowClass& CSkinWnd::GetWndClassInfo()
{
    static const SkinWindowClass description { kSkinWindowClass, CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_PARENTDC,
        IDC_ARROW };
    return description;
}

bool CSkinWnd::RegisterSkinClass()
{
    // The static initialiser runs the registration on the first call only.
    static const bool registered = [] {
        // The layer takes the class styles it knows; CS_PARENTDC has no meaning for it.
        RegisterClass({ CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, windowProcedure, nullptr, kSkinWindowClass });
        // A class already registered under the name still serves (FromHandle checks the procedure).
        return true;
    }();
    return registered;
}

CSkinWnd* CSkinWnd::FromHandle(HWND window)
{
    // The procedure is compared first because the user data of a foreign window could hold
    // anything. The answer is also null for a framework window already detached from its object.
    if (!window || GetWindowLongPtr(window, GWLP_WNDPROC) != intptr_t(&windowProcedure))
        return nullptr;
    return reinterpret_cast<CSkinWnd*>(GetWindowLongPtr(window, GWLP_USERDATA));
}

LRESULT CSkinWnd::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    CSkinWnd* self = nullptr;
    // Messages that arrive before WM_NCCREATE find no user data and get the default processing
    // below.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCT*>(lParam);
        self = create ? static_cast<CSkinWnd*>(create->createParams) : nullptr;
        if (self) {
            self->m_hWnd = window;
            SetWindowLongPtr(window, GWLP_USERDATA, intptr_t(self));
        }
    } else {
        self = reinterpret_cast<CSkinWnd*>(GetWindowLongPtr(window, GWLP_USERDATA));
    }
    if (!self)
        return win::DefWindowProc(window, message, wParam, lParam);

    // Handlers can send messages that re-enter this procedure for the same object, so the outer
    // message is kept in previous and put back afterwards. That write needs the object to be still
    // alive when its handlers return.
    MSG current { window, message, wParam, lParam, GetMessageTime(), GetMessagePos() };
    const MSG* previous = self->currentMessage_;
    self->currentMessage_ = &current;
    LRESULT result = 0;
    // The default processing goes to the handle the message came with: a
    // handler may have destroyed the window, and with it m_hWnd.
    if (!self->ProcessWindowMessage(window, message, wParam, lParam, result, 0))
        result = CallWindowProc(self->superWindowProc_, window, message, wParam, lParam);
    self->currentMessage_ = previous;

    // OnFinalMessage comes last, after the handle is cleared. Nothing of the object is touched
    // after it, so an override may delete the object there.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtr(window, GWLP_USERDATA, 0);
        self->m_hWnd = nullptr;
        self->OnFinalMessage(window);
    }
    return result;
}

win::WNDPROC CSkinWnd::GetWindowProc()
{
    return windowProcedure;
}

void CSkinWnd::OnFinalMessage(HWND) { }

LRESULT CSkinWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Uses m_hWnd, so it serves handlers whose window still exists; windowProcedure passes the
    // message's own handle instead.
    return CallWindowProc(superWindowProc_, m_hWnd, message, wParam, lParam);
}

HWND CSkinWnd::Create(HWND parent, const SkinWindowCreation& creation)
{
    DWORD style = creation.style;
    DWORD exStyle = creation.exStyle;
    // Runs before creation so that overrides can still change both styles. CreateSkinWindow called
    // directly skips this hook.
    PreCreateWindow(style, exStyle, parent);
    // When no size is known, the rectangle carries kUnsetExtent through: right is 0 + 0x80000000,
    // and CreateSkinWindow subtracts left 0 again, so the width reaches CreateWindowEx as
    // kUnsetExtent.
    return CreateSkinWindow(parent, GetPreferredRect(0, 0), creation.text, style, exStyle, creation.id);
}

HWND CSkinWnd::CreateSkinWindow(
    HWND parent, const RECT& rect, std::u16string_view text, DWORD style, DWORD exStyle, uintptr_t id)
{
    if (m_hWnd && IsWindow(m_hWnd))
        return nullptr; // one window per object
    if (!RegisterSkinClass())
        return nullptr;
    HWND window = CreateWindowEx(exStyle, kSkinWindowClass, text, style, rect.left, rect.top, rect.right - rect.left,
        rect.bottom - rect.top, parent, id, this);
    // WM_NCCREATE may have set m_hWnd before creation failed at a later step; clearing it lets the
    // object try again.
    if (!window)
        m_hWnd = nullptr;
    return window;
}

void CSkinWnd::PreCreateWindow(DWORD& style, DWORD&, HWND)
{
    style |= WS_CLIPSIBLINGS;
}

// --- The message map ---

bool CSkinWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    switch (message) {
    case WM_SIZE:
        // The macros sign-extend each half, and the mask undoes that: a width of 40000 is read as
        // -25536 and comes back as 40000.
        OnSize(wParam, { GET_X_LPARAM(lParam) & 0xFFFF, GET_Y_LPARAM(lParam) & 0xFFFF });
        return false;
    case WM_PAINT:
        OnPaint();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // Always "erased": the picture is painted whole in WM_PAINT, so erasing first would only flicker.
        if (eraseOnEraseBackground_)
            EraseBackground(reinterpret_cast<HDC>(wParam), nullptr);
        result = 1;
        return true;
    case WM_KEYDOWN:
        result = 0;
        return false;
    case WM_QUERYNEWPALETTE:
        result = OnQueryNewPalette();
        return true;
    case WM_PALETTECHANGED:
        OnPaletteChanged(reinterpret_cast<HWND>(wParam));
        result = 0;
        return true;
    case WM_PRINTCLIENT:
        // Draws the whole client area into a DC supplied by the sender, typically a child running
        // PaintParentBackground. It does not use paintSequence, so the request is not passed on to
        // this window's own parent.
        if (lParam & PRF_CLIENT) {
            auto* dc = reinterpret_cast<HDC>(wParam);
            RECT client;
            GetClientRect(window, &client);
            EraseBackground(dc, &client);
            PaintImage(dc, client);
        }
        result = 0;
        return true;
    case WM_SKINREDRAW:
        OnSkinRedraw(wParam);
        result = 0;
        return true;
    case WM_DESTROY:
        // A re-created window applies its region again on its first WM_SIZE.
        lastSize_ = { kUnsetExtent, kUnsetExtent };
        ProcessToolTipMessage(window, message, wParam, lParam);
        return false;
    case WM_CREATE:
        ProcessToolTipMessage(window, message, wParam, lParam);
        result = 0;
        return false;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header && header->code == TTN_GETDISPINFOW) {
            GetDispInfo(lParam);
            result = 0;
            return true;
        }
        return false;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        ProcessToolTipMessage(window, message, wParam, lParam);
        // Left unconsumed, so relaying to the tooltip does not take the mouse message away from
        // other processing.
        return false;
    }
    return false;
}

void CSkinWnd::OnSize(WPARAM type, SIZE size)
{
    if (type == SIZE_MINIMIZED || type == SIZE_MAXSHOW || type == SIZE_MAXHIDE)
        return;
    // A window of 200 by 100 that is minimised and restored keeps its region, since lastSize_ is
    // still 200 by 100. A new image or colour key at an unchanged size does not reshape the window
    // by itself either; that takes a direct ApplyWindowRegion call.
    if (size.cx == lastSize_.cx && size.cy == lastSize_.cy)
        return;
    ApplyWindowRegion(size, lastSize_);
    lastSize_ = size;
}

void CSkinWnd::ApplyWindowRegion(SIZE newSize, SIZE)
{
    // By the Win32 rule the window owns the region after this call, so it is not deleted here. A
    // null region makes the window rectangular again.
    if (m_hWnd)
        SetWindowRgn(m_hWnd, CreateWindowRegion(newSize), true);
}

HRGN CSkinWnd::CreateWindowRegion(SIZE size)
{
    SkinImage* current = currentImage();
    if (!isColorSet(colorKey_) || !current)
        return nullptr;
    // Tolerance 0 cuts out only the pixels that match the key exactly.
    return current->CreateRegion(size, colorKey_, 0);
}

HRGN CSkinWnd::GetWindowRegion()
{
    if (!m_hWnd)
        return nullptr;
    // GetWindowRgn copies into an existing region, so an empty one is made first. The caller must
    // delete the result; a window without a region gives RGN_ERROR and hence null.
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (region && GetWindowRgn(m_hWnd, region) == RGN_ERROR) {
        DeleteObject(region);
        return nullptr;
    }
    return region;
}

SIZE CSkinWnd::GetPreferredSize()
{
    // An explicit size counts only when both parts are set: a width of 100 with an unset height is
    // ignored, and the current image decides, then the first valid image in slot order.
    if (preferredSize_.cx != kUnsetExtent && preferredSize_.cy != kUnsetExtent)
        return preferredSize_;
    if (SkinImage* current = currentImage(); current && current->IsValid())
        return current->GetSize();
    for (SkinImage* image : images_)
        if (image && image->IsValid())
            return image->GetSize();
    return { kUnsetExtent, kUnsetExtent };
}

RECT CSkinWnd::GetPreferredRect(int x, int y)
{
    SIZE size = GetPreferredSize();
    return { x, y, x + size.cx, y + size.cy };
}

// --- Painting ---

win::HPALETTE CSkinWnd::paintPalette() const
{
    if (SkinImage* current = currentImage())
        if (win::HPALETTE palette = current->palette())
            return palette;
    return programPalette();
}

void CSkinWnd::PrepareDC(HDC dc, const RECT&)
{
    // An unset colour leaves whatever the DC already has.
    if (isColorSet(backgroundColor_))
        win::SetBkColor(dc, backgroundColor_);
    if (isColorSet(textColor_))
        win::SetTextColor(dc, textColor_);
}

void CSkinWnd::AfterPaint(HDC, const RECT&) { }

bool CSkinWnd::DrawFocus(HDC, const RECT&)
{
    return false;
}

bool CSkinWnd::EraseBackground(HDC dc, const RECT* rect)
{
    if (!isColorSet(backgroundColor_) || !dc)
        return false;
    RECT area {};
    if (rect)
        area = *rect;
    else if (m_hWnd)
        GetClientRect(m_hWnd, &area);
    win::HPALETTE palette = paintPalette();
    win::HPALETTE previous = palette ? SelectPalette(dc, palette, false) : nullptr;
    // The flag goes in the top byte, which isColorSet has shown to be zero: 0x00336699 becomes
    // 0x02336699. The palette selected above is the one that colour is matched against.
    HBRUSH brush = CreateSolidBrush(backgroundColor_ | kPaletteRelative);
    bool filled = brush && FillRect(dc, area, brush) != 0;
    if (brush)
        DeleteObject(brush);
    if (palette)
        SelectPalette(dc, previous, false);
    return filled;
}

bool CSkinWnd::PaintImage(HDC dc, const RECT& rect)
{
    PrepareDC(dc, rect);
    SkinImage* current = currentImage();
    if (!current) {
        // AfterPaint runs with or without an image, so an override can count on it to balance its
        // PrepareDC.
        AfterPaint(dc, rect);
        return false;
    }
    bool drawn = current->Draw(dc, rect, true);
    AfterPaint(dc, rect);
    return drawn;
}

void CSkinWnd::PaintParentBackground(HDC dc, const RECT& rect)
{
    HWND parent = m_hWnd ? GetParent(m_hWnd) : nullptr;
    if (!parent)
        return;
    POINT corner { rect.left, rect.top };
    MapWindowPoints(m_hWnd, parent, &corner, 1);
    POINT previous;
    // For a client rectangle starting at (0, 0) in a child placed at (30, 20) in its parent,
    // corner becomes (30, 20) and the origin moves by (-30, -20), so the parent's point (30, 20)
    // lands on the child's (0, 0).
    OffsetViewportOrgEx(dc, -corner.x, -corner.y, &previous);
    SendMessage(parent, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT);
    // SendMessage returns only after the parent has painted, so the origin can be put back at
    // once; the focus drawing that follows needs the child's own coordinates.
    SetViewportOrgEx(dc, previous.x, previous.y, nullptr);
}

void CSkinWnd::paintSequence(HDC dc, const RECT& client, bool focused)
{
    EraseBackground(dc, &client);
    // PaintImage also answers false when an image fails to draw, so the parent shows through then
    // too, unless a background colour has already filled the area.
    if (!PaintImage(dc, client) && !isColorSet(backgroundColor_))
        PaintParentBackground(dc, client);
    if (focused)
        DrawFocus(dc, client);
}

void CSkinWnd::OnPaint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (!dc)
        return;
    const bool focused = GetFocus() == m_hWnd;
    RECT client;
    GetClientRect(m_hWnd, &client);
    win::HPALETTE palette = paintPalette();
    win::HPALETTE previousPalette = nullptr;
    if (palette) {
        previousPalette = SelectPalette(dc, palette, false);
        RealizePalette(dc);
    }

    // With or without the back-buffer flag the sequence goes straight to the
    // paint DC: the window layer composes a paint in the window's surface and
    // shows it only at EndPaint, so that surface already is the back buffer.
    // A second one would repaint the whole client for any invalid area and
    // copy it whole once more on every paint, a third of a resize step of the
    // main frame, without changing a pixel on the screen.
    paintSequence(dc, client, focused);

    // The earlier palette goes back in before EndPaint gives up the DC.
    if (palette)
        SelectPalette(dc, previousPalette, false);
    EndPaint(m_hWnd, &paint);
}

bool CSkinWnd::OnQueryNewPalette()
{
    if (!m_hWnd)
        return false;
    if (SkinImage* current = currentImage(); current && current->palette()) {
        PaletteObject holder(current->palette(), false);
        holder.realizePalette(m_hWnd, true);
    }
    // The descendants are repainted even when the current image has no palette, unlike in
    // OnPaletteChanged.
    invalidateDescendants(m_hWnd, true, true);
    return false;
}

void CSkinWnd::OnPaletteChanged(HWND changing)
{
    // A change made by a window under the same root is ignored: realising a palette can itself
    // send WM_PALETTECHANGED, and answering the tree's own changes could go on without end.
    if (!m_hWnd || !IsWindow(changing) || GetAncestor(changing, GA_ROOT) == GetAncestor(m_hWnd, GA_ROOT))
        return;
    if (SkinImage* current = currentImage(); current && current->palette()) {
        PaletteObject holder(current->palette(), false);
        holder.realizePalette(m_hWnd, true);
        invalidateDescendants(m_hWnd, true, true);
    }
}

void CSkinWnd::OnSkinRedraw(WPARAM flags)
{
    if (!m_hWnd)
        return;
    // Flags 0x5, for example, invalidate this window and its descendants with erasing but leave
    // the painting to later WM_PAINT messages; adding 0x2 paints each window at once, this one
    // first.
    const bool erase = flags & kSkinRedrawErase;
    const bool update = flags & kSkinRedrawUpdate;
    InvalidateRect(m_hWnd, nullptr, erase);
    if (update)
        UpdateWindow(m_hWnd);
    if (flags & kSkinRedrawDescendants)
        invalidateDescendants(m_hWnd, erase, update);
}

} // namespace ui
