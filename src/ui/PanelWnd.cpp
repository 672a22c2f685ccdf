/*
 * Turns a table of child items into real windows and keeps them in place. WM_CREATE runs the build
 * steps, and each later ApplyWindowRegion recomputes the rectangles and moves the created children
 * before the region is set. The table is the shared state: the creating calls store window handles
 * in it, and layout, lookup and ShowOneOf read them back, passing over entries that have none.
 */
#include "ui/PanelWnd.h"

#include "platform/win/Controls.h"
#include "ui/AxHost.h"
#include "ui/GuiAttr.h"

namespace ui {

using namespace win;

CPanelWnd::CPanelWnd(int itemCount, int idBase, int imageCount)
    : CCompositeWnd(imageCount)
    , idBase_(idBase)
{
    // A negative count becomes 0 before the cast; -1 would otherwise turn into 4294967295 entries.
    items_.reset(uint32_t(itemCount > 0 ? itemCount : 0));
    SetColors(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOWTEXT));
    AttachFont(GUIAttr::instance().font(), false);
    lineHeight_ = GetLineHeight();
}

CPanelWnd::~CPanelWnd() = default;

bool CPanelWnd::CanClose()
{
    return false;
}

bool CPanelWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    if (message == WM_CREATE)
        BuildChildren(); // creation goes on whatever it answers
    if (message == WM_CTLCOLORSTATIC) {
        // Static children always take the panel's own colours, before any per-control entry.
        auto* dc = reinterpret_cast<HDC>(wParam);
        if (isColorSet(textColor_))
            win::SetTextColor(dc, textColor_);
        if (isColorSet(backgroundColor_))
            win::SetBkColor(dc, backgroundColor_);
        // The answer to WM_CTLCOLORSTATIC is the brush for the control's background. Returning
        // here keeps the composite chain from handling the message a second time.
        result = LRESULT(brush(0));
        return true;
    }
    return ProcessCompositeChain(window, message, wParam, lParam, result);
}

bool CPanelWnd::BuildChildren()
{
    // The items are prepared first, so ComputeLayout can rely on them, and the rectangles exist
    // before createChildren uses them. Without a window the client rectangle stays 0, 0, 0, 0.
    PrepareItems();
    RECT client {};
    if (m_hWnd)
        GetClientRect(m_hWnd, &client);
    ComputeLayout(client);
    return createChildren(client);
}

void CPanelWnd::ComputeLayout(const RECT&) { }

void CPanelWnd::PrepareItems() { }

bool CPanelWnd::createChildren(const RECT&)
{
    return true;
}

bool CPanelWnd::LayoutChildren(const RECT& rect)
{
    ComputeLayout(rect);
    HDWP batch = BeginDeferWindowPos(int(items_.count()));
    if (!batch)
        return false;
    for (const ChildItem& item : items_) {
        if (!item.window)
            continue;
        // Each call may answer a different handle, so batch must be replaced every time. The table
        // holds edges while the call wants a size: left 10 and right 50 give a width of 40.
        batch = DeferWindowPos(batch, item.window, nullptr, item.left, item.top, item.right - item.left,
            item.bottom - item.top, kLayoutMoveFlags);
        if (!batch)
            return false; // the layer has dropped the batch: nothing of it moves
    }
    return EndDeferWindowPos(batch);
}

void CPanelWnd::ApplyWindowRegion(SIZE newSize, SIZE)
{
    if (!m_hWnd)
        return;
    RECT client;
    GetClientRect(m_hWnd, &client);
    LayoutChildren(client);
    // Once the call succeeds the system owns the region, so it is not deleted here.
    SetWindowRgn(m_hWnd, CreateWindowRegion(newSize), true);
}

HWND CPanelWnd::SetChildFont(HWND child, int)
{
    if (!child)
        return nullptr;
    if (HFONT font = windowFont())
        SendMessage(child, WM_SETFONT, WPARAM(font), MAKELPARAM(1, 0));
    return child;
}

bool CPanelWnd::ShowOneOf(int index, int first, int last)
{
    // Checked before anything is hidden, so a missing or uncreated item leaves the range as it
    // was.
    const ChildItem* shown = item(index);
    if (!shown || !shown->window)
        return false;
    // Only a lock we took is ours to release: another window's lock stays.
    const bool locked = m_hWnd && LockWindowUpdate(m_hWnd);
    for (int i = first; i <= last; ++i) {
        const ChildItem* entry = item(i);
        if (!entry || !entry->window)
            continue;
        // SW_SHOWNA shows the child without activating it.
        ShowWindow(entry->window, i == index ? SW_SHOWNA : SW_HIDE);
    }
    if (locked)
        LockWindowUpdate(nullptr);
    return true;
}

HWND CPanelWnd::GetChildWindow(int index) const
{
    const ChildItem* entry = index >= 0 ? items_.at(uint32_t(index)) : nullptr;
    return entry ? entry->window : nullptr;
}

HWND CPanelWnd::CreateOwnChild(CSkinWnd& child, int index)
{
    ChildItem* entry = item(index);
    if (!entry || !RegisterSkinClass())
        return nullptr;
    const RECT rect { entry->left, entry->top, entry->right, entry->bottom };
    HWND made = child.CreateSkinWindow(m_hWnd, rect, entry->text ? entry->text : u"",
        entry->style ? entry->style : kDefaultChildStyle, entry->exStyle, uintptr_t(idBase_ + index));
    if (!made)
        return nullptr; // a child made twice keeps the window it has
    entry->window = made;
    return SetChildFont(made, index);
}

HWND CPanelWnd::CreateAxChild(HWND* out, int index)
{
    ChildItem* entry = item(index);
    if (!entry || !registerAxHostClass())
        return nullptr;
    entry->window = CreateWindowEx(entry->exStyle, kAxHostClassName, entry->text ? entry->text : u"", entry->style,
        entry->left, entry->top, entry->right - entry->left, entry->bottom - entry->top, m_hWnd,
        uintptr_t(idBase_ + index), nullptr);
    // A failed creation leaves null in both the table and *out, and SetChildFont then answers
    // null. When the item or the host class is missing, *out is not touched.
    if (out)
        *out = entry->window;
    return SetChildFont(entry->window, index);
}

} // namespace ui
