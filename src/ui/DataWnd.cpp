/*
 * Runs a side window that shows one of up to three panes below a strip with two action buttons and
 * a close button. The constructor makes the buttons, SetPane hands in the panes, and
 * createChildren turns them into child windows and ends by selecting pane 0. SelectPane does the
 * switching: it shows one child, records the page and reloads the action buttons from the chosen
 * pane. A click on an action button goes to the pane of the recorded page, so pictures and
 * commands come from the same object.
 */
#include "ui/DataWnd.h"

#include "app/UiFacade.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "ui/SkinImage.h"
#include "ui/SubViewWnd.h"

#include <algorithm>

namespace ui {

using namespace win;

namespace {

// Styles of the child items: the close button shows from the start, the
// action buttons and panes only when a pane is selected.
constexpr DWORD kCloseStyle = 0x54020000; // child, visible, clip siblings, group
constexpr DWORD kFirstActionStyle = 0x44020000; // child, clip siblings, group; hidden
constexpr DWORD kSecondActionStyle = 0x44000000; // child, clip siblings; hidden
constexpr DWORD kPaneStyle = 0x46020000; // child, clip siblings and children, group; hidden
constexpr DWORD kControlParent = 0x10000; // WS_EX_CONTROLPARENT

bool myPlacesEnabled()
{
    // A missing setting counts as enabled; only an explicit false hides the action buttons.
    mwValue* setting = findValue(u"tabs.enableMyPlaces");
    return setting ? setting->getBool() : true;
}

} // namespace

UINT CDataWnd::closeMessage()
{
    // Registered once, on the first call. Windows gives the same number for the same string, so
    // the parent can compare against its own registration.
    static const UINT message = RegisterWindowMessage(u"earth_OVCloseDataWnd");
    return message;
}

CDataWnd::CDataWnd(int itemCount)
    : CPanelWnd(std::max(itemCount, int(kItems)), kIdBase)
    , close_(kCloseImages[0], kCloseImages[1], kCloseImages[2], kCloseImages[3])
{
    // The arrays need their places first: set() deletes an object stored past the count.
    actions_.resize(kActionCount);
    for (int i = 0; i < kActionCount; ++i)
        actions_.set(uint32_t(i), new CBitmapButton(kActionImageSlots));
    panes_.resize(kPaneCount);
    closeMessage();
}

CDataWnd::~CDataWnd()
{
    // The children go with the window before the objects that answer for them.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
}

bool CDataWnd::SetPane(int index, CSubViewWnd* pane)
{
    return index >= 0 && panes_.set(uint32_t(index), pane);
}

CSubViewWnd* CDataWnd::pane(int index) const
{
    return index >= 0 ? panes_.get(uint32_t(index)) : nullptr;
}

// --- Children ---

void CDataWnd::PrepareItems()
{
    static constexpr DWORD kStyles[kItems]
        = { kCloseStyle, kFirstActionStyle, kSecondActionStyle, kPaneStyle, kPaneStyle, kPaneStyle };
    for (int i = 0; i < kItems; ++i) {
        // Dereferenced without a check because the constructor raises the item count to at least
        // kItems.
        ChildItem& entry = *item(i);
        entry.text = u"";
        entry.style = kStyles[i];
        // The extended style lets dialog keyboard navigation step into the controls inside a pane.
        entry.exStyle = i >= kFirstPane ? kControlParent : 0;
    }
}

void CDataWnd::ComputeLayout(const RECT& client)
{
    if (!myPlacesEnabled()) {
        for (int index : { kFirstAction, kSecondAction }) {
            if (HWND button = GetChildWindow(index))
                ShowWindow(button, SW_HIDE);
        }
    }
    // The action buttons cover columns 0 to 67 and 69 to 136, one pixel apart. All panes get the
    // same rectangle, starting 22 pixels down, since only one of them is visible at a time.
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const auto place = [this](int index, const RECT& rect) {
        ChildItem& entry = *item(index);
        entry.left = rect.left;
        entry.top = rect.top;
        entry.right = rect.right;
        entry.bottom = rect.bottom;
    };
    place(kClose, alignRect(0, 0, kCloseSize, kCloseSize, width, height, kAlignRight));
    place(kFirstAction, { 0, 0, kActionWidth, kActionHeight });
    place(kSecondAction, { kSecondActionLeft, 0, kSecondActionLeft + kActionWidth, kActionHeight });
    const RECT paneRect { client.left, client.top + kActionHeight, client.right, client.bottom };
    for (int index = kFirstPane; index <= kLastPane; ++index)
        place(index, paneRect);
}

bool CDataWnd::createChildren(const RECT&)
{
    // A button or pane that was never supplied is skipped, but one whose window cannot be made
    // fails the whole build.
    if (!CreateOwnChild(close_, kClose))
        return false;
    for (int i = 0; i < kActionCount; ++i) {
        if (CBitmapButton* button = actionButton(i); button && !CreateOwnChild(*button, kFirstAction + i))
            return false;
    }
    for (int i = 0; i < kPaneCount; ++i) {
        if (CSubViewWnd* shown = pane(i); shown && !CreateOwnChild(*shown, kFirstPane + i))
            return false;
    }
    SelectPane(0);
    return true;
}

// --- Pages ---

int CDataWnd::SelectPane(int index)
{
    // Pane numbers start at 0 and child items at kFirstPane, so pane 1 is child 4. The page is
    // recorded even when no such pane exists; action clicks then find no pane and do nothing.
    ShowOneOf(index + kFirstPane, kFirstPane, kLastPane);
    setCurrentPage(index);
    CSubViewWnd* shown = pane(index);
    showActionButtons(shown);
    if (!shown)
        return 0;
    shown->FocusView();
    return 1;
}

void CDataWnd::showActionButtons(CSubViewWnd* shown)
{
    // With no pane the count is 0, which also keeps the loop below from dereferencing the null
    // pointer.
    const int count = shown ? shown->GetActionCount() : 0;
    for (int i = 0; i < kActionCount; ++i) {
        CBitmapButton* button = actionButton(i);
        if (!button)
            continue;
        int ids[kActionImageSlots] = {};
        const bool show = i < count && shown->GetActionImages(i, ids, kActionImageSlots);
        if (show) {
            for (int slot = 0; slot < kActionImageSlots; ++slot)
                button->SetImage(slot, loadResourceImage(UINT(ids[slot]) & 0xFFFF).release());
        }
        // A button without a window yet keeps its new pictures and skips this step. SW_SHOWNA
        // shows it without activating it, and UpdateWindow paints the new picture at once instead
        // of waiting for the queue.
        if (HWND window = button->window()) {
            InvalidateRect(window, nullptr, true);
            ShowWindow(window, show ? SW_SHOWNA : SW_HIDE);
            UpdateWindow(window);
        }
    }
}

unsigned CDataWnd::GetTabImageCount()
{
    return tabImages_.count();
}

bool CDataWnd::GetTabImages(int index, int& first, int& second)
{
    // The sign is tested before the cast to unsigned; at() then answers null past the count.
    const std::pair<int, int>* pair = index >= 0 ? tabImages_.at(uint32_t(index)) : nullptr;
    if (!pair)
        return false;
    first = pair->first;
    second = pair->second;
    return true;
}

void CDataWnd::RefreshPane(int index, int argument, bool post)
{
    CSubViewWnd* target = pane(index);
    if (!target)
        return;
    if (post)
        target->PostRefresh(argument);
    else
        target->Refresh(argument);
}

// --- Messages ---

bool CDataWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == kIdBase + kClose) {
            // Sent rather than posted, so the parent has dealt with the request before this
            // returns; no member is touched afterwards.
            SendMessage(GetParent(window), closeMessage(), 0, 0);
            result = 0;
            return true;
        }
        // Ids 201 and 202 become actions 0 and 1 of the pane on the current page.
        if (id == kIdBase + kFirstAction || id == kIdBase + kSecondAction) {
            if (CSubViewWnd* shown = pane(currentPage()))
                shown->DoAction(id - (kIdBase + kFirstAction));
            result = 0;
            return true;
        }
    }
    // An answer of -1 to WM_CREATE makes Windows destroy the new window and fail its creation.
    if (message == WM_CREATE) {
        // Built here once; the rest of the chain only makes brushes.
        result = BuildChildren() ? 0 : -1;
        return ProcessCompositeChain(window, message, wParam, lParam, result);
    }
    // The panel's map: static colours, then the composite chain with the
    // close guard, which keeps the window on WM_CLOSE.
    return CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
}

} // namespace ui
