/*
 * Builds the main window and routes its messages: globe view, address fields, side panel of data
 * windows, tabs and buttons. The constructor makes the child objects; their windows come later,
 * when WM_CREATE runs BuildChildren, which needs styles and rectangles filled in first. Item
 * indexes tie it together: the same index picks the layout rectangle, the child entry and, added
 * to the id base, the control id. ShowPanel and SetPanelsVisible steer the side panel through
 * sidePanelShown_, which the layout reads and may change. Mail is sent on another thread and
 * reports back by a posted message.
 */
#include "ui/MainFrame.h"
#include "ui/UiTimer.h"

#include "app/MailSending.h"
#include "app/UiFacade.h"
#include "common/registry/Arena.h"
#include "common/registry/Value.h"
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"
#include "platform/win/Input.h"
#include "platform/win/MessageBox.h"
#include "ui/AxHost.h"
#include "ui/FrameWndBkgndImage.h"
#include "ui/GuiAttr.h"
#include "ui/LayersWnd.h"
#include "ui/OverlaysWnd.h"
#include "ui/PlacesWnd.h"
#include "ui/PrintDialog.h"
#include "ui/Printing.h"
#include "ui/RenderWnd.h"
#include "ui/SearchWnd.h"
#include "ui/SkinImage.h"
#include "ui/SubViewWnd.h"
#include "ui/UiPresentationKit.h"

#include <algorithm>

namespace ui {

using namespace mainframe;

namespace {

// Lets the static editProcedure reach the frame, since a window procedure gets no object. Set at
// the end of the constructor and cleared by the destructor, so it is null before and after a
// frame's life.
MainFrame* currentFrame = nullptr;

// System cursors the layer names by number only.
constexpr int kCursorAppStarting = 32650; // arrow with an hourglass: work in the background
constexpr int kCursorSizeNwSe = 32642;

// COLORREF keeps blue in the high byte, then green, then red. The address background 0x66CCCB is
// therefore red 0xCB, green 0xCC, blue 0x66, a pale yellow-green. The grey below 0x444444 and the
// magenta key read the same in either order.
constexpr COLORREF kFrameBackground = 0x333333;
constexpr COLORREF kAddressText = 0x000000;
constexpr COLORREF kAddressBackground = 0x66CCCB;
constexpr COLORREF kColorKey = 0xFF00FF;

// Frame image: corners top left, top right, bottom right, bottom left, then
// the edges top, right, bottom, left.
constexpr std::array<UINT, CFrameWndBkgndImage::kMembers> kFrameImageIds { 1160, 1161, 1162, 1163, 1170, 1171, 1172,
    1173 };

// The title image sits centred a little above its item's middle.
constexpr int kTitleOffsetY = -5;

// The page-tab image pairs (normal, selected) of data windows 0 and 1; data
// window 2 has none.
constexpr std::pair<int, int> kPlacesTabs[] = { { 1072, 1070 }, { 227, 226 } };
constexpr std::pair<int, int> kLayersTabs[] = { { 1092, 1090 }, { 1152, 1150 } };

// WM_CHAR's lParam bit: the key was already down (auto-repeat).
constexpr LPARAM kKeyWasDown = LPARAM(1) << 30;

// The answer to WM_GETDLGCODE. Asking for all keys keeps dialog-style keyboard handling from
// taking Tab and Enter, so that they arrive as WM_CHAR and ProcessEditMessage can act on them.
constexpr LRESULT kAddressDialogCode
    = win::DLGC_WANTARROWS | win::DLGC_WANTALLKEYS | win::DLGC_HASSETSEL | win::DLGC_WANTCHARS;

mwValue* setting(const char16_t* path)
{
    return findValue(path);
}

// A missing value gives the fallback, a present one its own boolean. The calls in this file pass
// true, so a feature without a setting counts as switched on.
bool settingOn(const char16_t* path, bool fallback)
{
    mwValue* value = setting(path);
    return value ? value->getBool() : fallback;
}

} // namespace

// The render window as the application object sees it.
class MainFrame::RenderView : public UiRenderView {
public:
    explicit RenderView(CRenderWnd& render)
        : render_(render)
    {
    }
    InputListener* inputListener() override { return render_.GetInputListener(); }
    void setInputListener(InputListener* listener) override { render_.SetInputListener(listener); }
    igVisualContext* visualContext() override { return render_.GetVisualContext(); }
    int renderDestination() override { return render_.GetRenderDestination(); }
    // Presentation mode: the kit window the render window draws in, once it exists.
    PresentationWindow* presentationWindow() override
    {
        // Asked again on each call until the render window has its kit window; until then the
        // caller gets null. The wrapper stays owned here, so callers must not delete the pointer.
        if (!kitWindow_ && render_.GetKitWindow() != nullptr)
            kitWindow_ = std::make_unique<KitPresentationWindow>(render_.GetKitWindow());
        return kitWindow_.get();
    }

private:
    CRenderWnd& render_;
    std::unique_ptr<KitPresentationWindow> kitWindow_;
};

// Makes the objects and sets their looks, but creates no window: the frame's own comes with
// create() and the children's with WM_CREATE. What needs a window handle belongs in
// createChildren, not here.
MainFrame::MainFrame()
    : CPanelWnd(kItemCount, kIdBase, 1)
    , render_(std::make_unique<CRenderWnd>())
    , title_(1180, 0, 0, 0)
    , activity_(1050, 1051, 1052, 0)
    , findPanel_(1140, 1141, 1142, 0)
    , goToPanel_(1030, 1031, 1032, 0)
    , searchLabel_(1190, 0, 0, 0)
    , search_(1020, 1021, 1022, 0)
    , mail_(1010, 1011, 1012, 1012)
    , print_(1043, 1044, 1045, 1046)
    , preferences_(1100, 1101, 1102, 0)
    , help_(1040, 1041, 1042, 0)
    , sizeGrip_(1200, { kMinimumWidth, kMinimumHeight })
    , exit_(1000, 1001, 1002, 0)
    , minimise_(1060, 1061, 1062, 0)
    , maximise_(1120, 1121, 1122, 0)
    , htmlClose_(1000, 1001, 1002, 0)
    , clearResults_(1330, 214, 1332, 0)
{
    const GUIAttr& attributes = GUIAttr::instance();
    SetColors(attributes.color(1), attributes.color(0));
    // Colours are set by control id, not by item index, hence the id base added to each address
    // item. createEdit gives the edits the same ids.
    for (int id : { kIdBase + kAddress0, kIdBase + kAddress1, kIdBase + kAddress2 })
        SetControlColor(id, kAddressBackground, kAddressText);
    SetColorKey(kColorKey);
    SetUseBackBuffer(true);
    SetImage(0, new CFrameWndBkgndImage(kFrameBackground, kFrameImageIds));

    title_.SetFlags(CBitmapButton::clickThrough, true);
    if (SkinImage* image = title_.image(0)) {
        image->setFlags(kImageCenterHorizontally);
        image->SetOffset(0, kTitleOffsetY);
    }
    title_.SetBackgroundColor(kFrameBackground);
    findPanel_.SetFlags(CBitmapButton::toggle, true);
    goToPanel_.SetFlags(CBitmapButton::toggle, true);
    // The tab buttons start without pictures. They are shared by the data windows, and showTabs
    // loads the pair that belongs to the panel being shown.
    for (auto& tab : tabs_) {
        tab = std::make_unique<CBitmapButton>(5);
        tab->SetFlags(CBitmapButton::toggle, true);
    }
    searchLabel_.SetFlags(CBitmapButton::clickThrough, true);
    search_.SetFlags(CBitmapButton::rectHitTest, true);
    sizeGrip_.SetFlags(CBitmapButton::rectHitTest, true);
    sizeGrip_.SetTrackingCursor(win::LoadCursor(nullptr, kCursorSizeNwSe));
    // Tabs and the clear-results button are square pictures: no colour key.
    for (CSkinWnd* keyed :
        std::initializer_list<CSkinWnd*> { &title_, &activity_, &findPanel_, &goToPanel_, &searchLabel_, &search_,
            &mail_, &print_, &preferences_, &help_, &sizeGrip_, &exit_, &minimise_, &maximise_, &htmlClose_ })
        keyed->SetColorKey(kColorKey);

    busyCursor_ = win::LoadCursor(nullptr, kCursorAppStarting);
    tabSettings_ = { settingOn(u"tabs.enableMyPlaces", true), settingOn(u"tabs.enableMeasuring", true),
        settingOn(u"tabs.enableOverlay", true) };
    // All three settings must be on for any data window to exist. With one off the array stays
    // empty, dataWindow() and placesPane() return null, and their callers have to allow for that,
    // although sidePanelShown_ below may still start as true.
    if (tabSettings_[0] && tabSettings_[1] && tabSettings_[2]) {
        for (auto& data : dataWindows_) {
            data = std::make_unique<CDataWnd>();
            data->SetColors(attributes.color(3), attributes.color(2));
        }
        // The order of the calls fixes the tab index: for data window 0, tab 0 gets 1072 and 1070,
        // tab 1 gets 227 and 226. It has to match the pane numbers set below, as showTabs uses the
        // current page as the tab to check.
        for (auto [normal, selected] : kPlacesTabs)
            dataWindows_[0]->AddTabImages(normal, selected);
        for (auto [normal, selected] : kLayersTabs)
            dataWindows_[1]->AddTabImages(normal, selected);
        // The panes take their data window's colours as they are made.
        dataWindows_[0]->SetPane(0, new CPlacesWnd(dataWindows_[0].get()));
        dataWindows_[1]->SetPane(0, new CLayersWnd(dataWindows_[1].get()));
        dataWindows_[0]->SetPane(1, new COverlaysWnd(dataWindows_[0].get()));
        dataWindows_[1]->SetPane(1, new CSearchWnd(dataWindows_[1].get()));
    }
    // The side panel is shown while some tab setting is on.
    sidePanelShown_ = tabSettings_[0] || tabSettings_[1] || tabSettings_[2];

    registerAxHostClass();
    // Registered messages get their numbers at run time, the same number for the same string
    // throughout the session. That is why ProcessWindowMessage compares them with if in its
    // default branch: they cannot be case labels.
    mailSentMessage_ = win::RegisterWindowMessage(u"earth_OVMailSent");
    closeDataWindowMessage_ = win::RegisterWindowMessage(u"earth_OVCloseDataWnd");
    // The panes and dialogs use the common controls as well as the plain ones.
    const win::INITCOMMONCONTROLSEX controls { sizeof(win::INITCOMMONCONTROLSEX),
        win::ICC_WIN95_CLASSES | win::ICC_USEREX_CLASSES };
    win::InitCommonControlsEx(&controls);

    // From here on the frame can be reached from outside, through the watches, currentFrame and
    // the overlay loaders. New set-up of members belongs above this point, or a call could meet a
    // half-built frame.
    watchers_ = std::make_unique<Watchers>(static_cast<WatchTarget&>(*this));
    currentFrame = this;
    installOverlayLoaders();
}

MainFrame::~MainFrame()
{
    // A frame that is no longer the current one leaves the pointer and the overlay loaders alone,
    // as they belong to its successor.
    if (currentFrame == this) {
        removeOverlayLoaders();
        currentFrame = nullptr;
    }
    // The watches go first: nothing may reach a frame being torn down.
    watchers_.reset();
    // Gives the edits their own window procedure back while they still exist. Otherwise their last
    // messages, sent by DestroyWindow below, would reach editProcedure with currentFrame already
    // null and go to DefWindowProc instead of the edit control's code.
    for (EditHook& hook : editHooks_) {
        if (hook.edit && win::IsWindow(hook.edit))
            win::SetWindowLongPtr(hook.edit, win::GWLP_WNDPROC, reinterpret_cast<intptr_t>(hook.super));
        hook = {};
    }
    // The frame's window (and with it every child window) goes before the
    // member objects that answer for the children.
    if (m_hWnd && win::IsWindow(m_hWnd))
        win::DestroyWindow(m_hWnd);
    // The view holds a reference to *render_, so it goes before the members are destroyed.
    renderView_.reset();
}

CDataWnd* MainFrame::dataWindow(int index) const
{
    // The sign is tested before the cast to size_t. Null means either an index out of range or a
    // data window that was not made.
    return index >= 0 && index < int(dataWindows_.size()) ? dataWindows_[size_t(index)].get() : nullptr;
}

CPlacesWnd* MainFrame::placesPane() const
{
    CDataWnd* data = dataWindow(0);
    // The unchecked cast relies on the constructor putting a CPlacesWnd in pane 0 of data window
    // 0. Put another pane class there and this must change too. Without the pane, isPlaceChecked
    // and addPlacemark return false and selectPlace does nothing.
    return data ? static_cast<CPlacesWnd*>(data->pane(0)) : nullptr;
}

bool MainFrame::isPlaceChecked(mwValue* place)
{
    CPlacesWnd* pane = placesPane();
    return pane && pane->IsPlaceChecked(place);
}

void MainFrame::selectPlace(mwValue* place)
{
    if (CPlacesWnd* pane = placesPane())
        pane->SelectPlace(place);
}

bool MainFrame::addPlacemark(double longitude, double latitude, std::u16string_view name,
    std::u16string_view description, std::u16string_view url, int icon)
{
    CPlacesWnd* pane = placesPane();
    return pane && pane->AddPlacemark(longitude, latitude, name, description, url, icon);
}

MainFrame* MainFrame::current()
{
    return currentFrame;
}

std::unique_ptr<UiMainWindow> makeMainFrame()
{
    return std::make_unique<MainFrame>();
}

HWND MainFrame::create(std::u16string_view title, const RECT& rect, DWORD style, DWORD exStyle)
{
    return CreateSkinWindow(nullptr, rect, title, style, exStyle, 0);
}

UiRenderView* MainFrame::renderView()
{
    // Also before the window exists: the listener start-up registers then
    // must get the render window's first size.
    if (!renderView_)
        renderView_ = std::make_unique<RenderView>(*render_);
    return renderView_.get();
}

void MainFrame::stepActivity()
{
    // The indicator's frames come with the UI timer's ticks while it plays.
    if (!activityHolds_)
        ui::UiTimer::hold();
    activityHolds_ = true;
    activity_.NextFrame();
}

void MainFrame::stopActivity()
{
    // activityHolds_ makes hold and release pair up: ten steps take one hold, and a second stop
    // releases nothing. WM_DESTROY can therefore call this whether or not the indicator is
    // playing.
    if (activityHolds_)
        ui::UiTimer::release();
    activityHolds_ = false;
    activity_.StopAnimation();
}

void MainFrame::drainChangeQueue()
{
    watchers_->dispatch();
}

mainframe::LayoutInput MainFrame::layoutInput(int width, int height) const
{
    return { width, height, sidePanelShown_, tabSettings_[0], tabSettings_[1], tabSettings_[2] };
}

// --- Children ---

void MainFrame::PrepareItems()
{
    const auto& table = itemTable();
    for (int i = 0; i < kItemCount; ++i) {
        ChildItem& entry = *item(i);
        entry.text = table[i].text.data(); // literals: terminated
        entry.style = table[i].style;
        entry.exStyle = table[i].exStyle;
    }
}

// Turns the client size into item rectangles. The side panel flag goes both ways: layoutInput
// passes it in and the layout's answer overwrites it, so code that relays out should read
// sidePanelShown_ again afterwards, as showTabs does.
void MainFrame::ComputeLayout(const RECT& client)
{
    const Layout layout = computeLayout(layoutInput(client.right - client.left, client.bottom - client.top));
    for (int i = 0; i < kItemCount; ++i) {
        ChildItem& entry = *item(i);
        entry.left = layout.items[i].left;
        entry.top = layout.items[i].top;
        entry.right = layout.items[i].right;
        entry.bottom = layout.items[i].bottom;
    }
    sidePanelShown_ = layout.sidePanelShown;
    render_->setControlStripRect(layout.controlStrip);
}

bool MainFrame::BuildChildren()
{
    // WM_CREATE builds once; the panel's own WM_CREATE step then finds it done.
    if (childrenBuilt_)
        return true;
    // The order matters: PrepareItems supplies texts and styles, ComputeLayout the rectangles, and
    // createChildren uses both. The flag is set after success, and a failure makes WM_CREATE
    // return -1.
    PrepareItems();
    RECT client;
    win::GetClientRect(m_hWnd, &client);
    ComputeLayout(client);
    if (!createChildren(client))
        return false;
    childrenBuilt_ = true;
    win::SetFocus(render_->hwnd());
    win::SetTimer(m_hWnd, kFrameTimerId, kFrameTimerMs, nullptr);
    return true;
}

bool MainFrame::createButton(CSkinWnd& button, int index)
{
    return CreateOwnChild(button, index) != nullptr;
}

bool MainFrame::createEdit(int index)
{
    ChildItem& entry = *item(index);
    HWND edit = win::CreateWindowEx(entry.exStyle, u"EDIT", entry.text, entry.style, entry.left, entry.top,
        entry.right - entry.left, entry.bottom - entry.top, m_hWnd, uintptr_t(idBase() + index), nullptr);
    if (!edit)
        return false;
    entry.window = edit;
    SetChildFont(edit, index);
    // The hooks are numbered from the first address field, so kAddress0 uses entry 0. The entry
    // must be complete before the messages below are sent: they already pass through
    // editProcedure, which finds the hook by its window and forwards to hook.super.
    EditHook& hook = editHooks_[index - kAddress0];
    hook.edit = edit;
    hook.mapId = DWORD(index);
    hook.super = reinterpret_cast<win::WNDPROC>(
        win::SetWindowLongPtr(edit, win::GWLP_WNDPROC, reinterpret_cast<intptr_t>(&MainFrame::editProcedure)));
    win::SendMessage(edit, win::EM_SETSEL, 0, -1);
    win::SendMessage(edit, win::EM_LIMITTEXT, kAddressLimit, 0);
    return true;
}

bool MainFrame::createChildren(const RECT&)
{
    const ChildItem& renderItem = *item(kRender);
    const RECT renderRect { renderItem.left, renderItem.top, renderItem.right, renderItem.bottom };
    // The && chain stops at the first child that fails, and the whole creation then fails with it.
    const bool made = createButton(title_, kTitle) && createButton(searchLabel_, kSearchLabel) && createEdit(kAddress0)
        && createEdit(kAddress1) && createEdit(kAddress2) && createButton(search_, kSearchButton)
        && createButton(activity_, kActivity)
        && render_->Create(m_hWnd, renderRect, uintptr_t(idBase() + kRender)) != nullptr;
    if (!made)
        return false;
    // The render window is not made through CreateOwnChild, so its handle and font are set by
    // hand, as createEdit does for the edits.
    item(kRender)->window = render_->hwnd();
    SetChildFont(render_->hwnd(), kRender);
    // Clicks over the activity button's visible part reach it, not the globe.
    render_->setFloatingChild(activity_.window());
    for (int tab = 0; tab < 3; ++tab) {
        if (!createButton(*tabs_[tab], kTab0 + tab))
            return false;
    }
    // A data window that was not made is skipped and is no failure; one that exists but gets no
    // window is.
    for (int i = 0; i < 3; ++i) {
        if (dataWindows_[size_t(i)] && !createButton(*dataWindows_[size_t(i)], kData0 + i))
            return false;
    }
    if (!createButton(clearResults_, kClearResults))
        return false;
    // With the geocoder off, the search controls are created all the same and then hidden, so code
    // that looks up their windows still finds them.
    if (!settingOn(u"tabs.enableGeocoder", true)) {
        for (int index : { kAddress0, kAddress1, kAddress2, kSearchButton, kClearResults, kSearchLabel })
            hideItem(index);
    }
    if (!createButton(findPanel_, kFindPanelButton) || !createButton(goToPanel_, kGoToPanelButton))
        return false;
    if (!CreateAxChild(&htmlView_, kHtmlView))
        return false;
    createAxControl(htmlView_, item(kHtmlView)->text);
    if (!createButton(htmlClose_, kHtmlClose))
        return false;
    hideItem(kHtmlView);
    hideItem(kHtmlClose);
    // The order must follow the item indexes from kMail on: entry 0 is created as kMail, entry 4,
    // the size grip, as kMail + 4. Moving one here without the item table gives a button another's
    // place and id.
    CSkinWnd* const lastRow[] = { &mail_, &print_, &preferences_, &help_, &sizeGrip_, &exit_, &minimise_, &maximise_ };
    for (int i = 0; i < 8; ++i) {
        if (!createButton(*lastRow[i], kMail + i))
            return false;
    }
    // Comes last because it lays out the children and then shows, hides and checks windows made
    // above. hideItem and checkButton silently pass over a window that does not exist yet.
    ShowPanel(0);
    return true;
}

void MainFrame::hideItem(int index)
{
    if (HWND window = GetChildWindow(index))
        win::ShowWindow(window, win::SW_HIDE);
}

void MainFrame::checkButton(int id, bool checked)
{
    if (HWND button = win::GetDlgItem(m_hWnd, id))
        win::SendMessage(button, win::BM_SETCHECK, checked ? win::BST_CHECKED : win::BST_UNCHECKED, 0);
}

void MainFrame::resetSearchRadius()
{
    if (mwValue* radius = setting(u"export.search.radius"))
        radius->setDouble(0.0);
}

// --- Side panel ---

void MainFrame::ShowPanel(int panel)
{
    // Layout first: it settles whether the side panel is shown, and showTabs at the end depends on
    // that answer. The page is also set before showTabs runs.
    SetPanelsVisible(true);
    ShowOneOf(panel + kData0, kData0, kData2);
    setCurrentPage(panel);
    // The panel buttons run backwards: item 11 shows panel 0, item 10 panel 1.
    for (int i = 0; i < 3; ++i)
        checkButton(idBase() + kGoToPanelButton - i, i == panel);
    resetSearchRadius();
    showTabs(panel);
}

void MainFrame::showTabs(int panel)
{
    CDataWnd* data = sidePanelShown_ ? dataWindow(panel) : nullptr;
    if (!data) {
        // No data window to show: its tabs are neither checked nor shown.
        for (int tab = 0; tab < 3; ++tab) {
            checkButton(idBase() + kTab0 + tab, false);
            hideItem(kTab0 + tab);
        }
        return;
    }
    const int tabs = int(std::min(data->GetTabImageCount(), 3u));
    // A page beyond the tabs checks no visible one: with two tabs and page 5, current becomes 2,
    // the index of the hidden third button.
    const int current = std::min(data->currentPage(), tabs);
    for (int tab = 0; tab < 3; ++tab) {
        CBitmapButton& button = *tabs_[size_t(tab)];
        int normal = 0, selected = 0;
        const bool shown = tab < tabs && data->GetTabImages(tab, normal, selected);
        if (shown) {
            // Slot 0 takes the normal picture and slot 2 the selected one; slot 1 is emptied so
            // that no picture of the previous panel stays there. release() gives up ownership, so
            // nothing here frees the images.
            button.SetImage(0, loadResourceImage(UINT(normal)).release());
            button.SetImage(1, nullptr);
            button.SetImage(2, loadResourceImage(UINT(selected)).release());
        }
        if (HWND window = button.window()) {
            // SW_SHOWNA shows the button without activating it; the focus is given to the current
            // pane further down.
            win::ShowWindow(window, shown ? win::SW_SHOWNA : win::SW_HIDE);
            checkButton(idBase() + kTab0 + tab, tab == current);
            win::InvalidateRect(window, nullptr, true);
            win::UpdateWindow(window);
        }
    }
    if (!settingOn(u"tabs.showMeYP", true) && tabs == 2 && panel == 1)
        hideItem(kTab1);
    if (CSubViewWnd* pane = data->pane(data->currentPage()))
        pane->FocusView();
    for (int tab = 0; tab < 3; ++tab) {
        if (!tabSettings_[size_t(tab)])
            hideItem(kTab0 + tab);
    }
}

void MainFrame::SetPanelsVisible(bool shown)
{
    // Compared before the flag is overwritten, so a call that changes nothing forces no new
    // layout. Hiding also hides the data windows and tabs and unchecks the panel buttons; showing
    // leaves the choice of data window and tabs to ShowPanel.
    const bool changed = shown != sidePanelShown_;
    sidePanelShown_ = shown;
    if (!shown) {
        for (int index : { kData0, kData1, kData2, kTab0, kTab1, kTab2 })
            hideItem(index);
        for (int i = 0; i < 3; ++i)
            checkButton(idBase() + kGoToPanelButton - i, false);
    }
    Relayout(changed);
}

void MainFrame::CheckTabButton(int tab)
{
    for (int i = 0; i < 3; ++i)
        checkButton(idBase() + kTab0 + i, i == tab);
    resetSearchRadius();
}

void MainFrame::Relayout(bool force)
{
    if (!m_hWnd)
        return;
    // Without force, a new layout is made just while the HTML view is visible. Before the frame
    // has a window there is nothing to lay out.
    if (force || (htmlView_ && win::IsWindowVisible(htmlView_))) {
        RECT client;
        win::GetClientRect(m_hWnd, &client);
        LayoutChildren(client);
    }
}

void MainFrame::RefreshDataWindow(int dataWindowIndex, int pane, int argument, bool post)
{
    if (CDataWnd* data = dataWindow(dataWindowIndex))
        data->RefreshPane(pane, argument, post);
}

void MainFrame::refreshDataWindow(int dataWindow, int pane, int argument, bool post)
{
    RefreshDataWindow(dataWindow, pane, argument, post);
}

// --- E-mail ---

MailSender& MainFrame::mailSender()
{
    if (!mailSender_) {
        // The mail thread posts to the window handle copied here: it never
        // reads the frame, which may be going away.
        mailSender_ = std::make_unique<MailSender>([window = m_hWnd, message = mailSentMessage_](MailRequest* request) {
            win::PostMessage(window, message, 0, reinterpret_cast<LPARAM>(request));
        });
    }
    return *mailSender_;
}

void MainFrame::mailStarted()
{
    SetBusy(1);
    if (mail_.window())
        win::EnableWindow(mail_.window(), false);
}

bool MainFrame::emailView()
{
    mwArena* arena = currentArena();
    // The window test has to come before mailSender(): the sender is made on first use and keeps a
    // copy of m_hWnd for good, so making it earlier would leave it posting to a null handle.
    if (arena == nullptr || m_hWnd == nullptr || !mailSender().sendView(arena->root))
        return false;
    // Safe after the send, even if the mail finishes at once: its message is posted, so it waits
    // in the queue until this call has returned to the message loop. The busy count thus goes up
    // before it comes down.
    mailStarted();
    return true;
}

bool MainFrame::EmailPlace(mwValue* place, std::u16string_view subject)
{
    mwArena* arena = currentArena();
    if (arena == nullptr || m_hWnd == nullptr || !mailSender().sendPlace(arena->root, place, subject))
        return false;
    mailStarted();
    return true;
}

// --- Printing ---

bool MainFrame::print()
{
    UiFrameCapture* capture = getFrameCapture();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    if (capture == nullptr || !capture->pixels(pixels, width, height))
        return false;
    return printPicture(m_hWnd, pixels.data(), width, height, systemPrintServices());
}

// --- Busy cursor and notices ---

void MainFrame::SetBusy(int delta)
{
    // Calls come in pairs, +1 at the start and -1 at the end, as mailStarted and the mail-sent
    // message do. The count lets overlapping jobs share the cursor.
    win::SetCursor(busy_.add(delta) ? busyCursor_ : win::LoadCursor(nullptr, win::IDC_ARROW));
}

void MainFrame::showNotice(std::u16string_view text)
{
    char16_t caption[kNoticeCaptionCapacity];
    formatResourceMessage(kNoticeCaptionId, caption, kNoticeCaptionCapacity, {});
    win::MessageBoxW(m_hWnd, text, caption, win::MB_ICONINFORMATION | win::MB_OK);
}

// --- Messages ---

bool MainFrame::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    switch (message) {
    // Asks the message loop to end and records the exit in state.exit, then undoes what the frame
    // started: the timer from BuildChildren and the activity indicator's hold. The break lets the
    // panel handle the message as well.
    case win::WM_DESTROY:
        win::PostQuitMessage(0);
        if (mwValue* exit = setting(u"state.exit"))
            exit->setBool(true);
        win::KillTimer(window, kFrameTimerId);
        stopActivity();
        break;
    case win::WM_ACTIVATE: {
        // The panel hands the activation on to every child, and a child's
        // default handling takes the focus: the view gets it back after them
        // (back from a dialog, the keys are the view's again).
        if (!CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId))
            result = win::DefWindowProc(window, message, wParam, lParam);
        if (win::LOWORD(wParam) != win::WA_INACTIVE && render_->hwnd())
            win::SetFocus(render_->hwnd());
        return true;
    }
    case win::WM_COMMAND:
        if (OnCommand(win::LOWORD(wParam), reinterpret_cast<HWND>(lParam))) {
            result = 0;
            return true;
        }
        break;
    // Arrives for the client area too, because the WM_NCHITTEST answer at the end of this function
    // calls the bare background a caption.
    case win::WM_NCLBUTTONDBLCLK:
        // Double-clicking the background neither maximises nor restores.
        result = 1;
        return true;
    case win::WM_CREATE:
        if (!BuildChildren()) {
            result = -1; // the window is not created
            return true;
        }
        break;
    default:
        if (message == mailSentMessage_) {
            // Only the mail in flight ends here: a stale or stray message
            // must not unbalance the busy count.
            if (mailSender_ && mailSender_->finish(reinterpret_cast<const MailRequest*>(lParam))) {
                win::EnableWindow(mail_.window(), true);
                SetBusy(-1);
            }
            result = 0;
            return true;
        }
        if (message == closeDataWindowMessage_) {
            SetPanelsVisible(false);
            result = 0;
            return true;
        }
        break;
    }
    // Reached by what the switch left open. The panel comes first, then the timer host, and the
    // hit test last, so either of them can answer WM_NCHITTEST before the frame does.
    if (CPanelWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId))
        return true;
    if (timerHost_.ProcessHostMessage(window, message, wParam, lParam, result))
        return true;
    if (message == win::WM_NCHITTEST) {
        // The frame's bare background is its caption: a press there drags the window.
        result = win::DefWindowProc(window, message, wParam, lParam);
        if (result == win::HTCLIENT)
            result = win::HTCAPTION;
        return true;
    }
    return false;
}

// --- Address fields ---

LRESULT MainFrame::editProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    MainFrame* frame = currentFrame;
    if (frame) {
        // Finds the field by its window handle. What ProcessEditMessage does not handle goes on to
        // the edit's original procedure, which keeps typing, selection and painting working.
        for (EditHook& hook : frame->editHooks_) {
            if (hook.edit != window)
                continue;
            LRESULT result = 0;
            if (frame->ProcessEditMessage(hook, message, wParam, lParam, result))
                return result;
            return win::CallWindowProc(hook.super, window, message, wParam, lParam);
        }
    }
    return win::DefWindowProc(window, message, wParam, lParam);
}

// True means the message is finished and result is the answer; false passes it to the edit
// control. Tab and Enter are kept from the edit, including the repeats of a held Enter that start
// no search.
bool MainFrame::ProcessEditMessage(EditHook& hook, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (message) {
    case win::WM_CHAR:
        if (wParam == win::VK_TAB) {
            // GetKeyState sets the high bit of its short while the key is down, which makes the
            // value negative. Shift with Tab thus walks backwards.
            const bool backwards = win::GetKeyState(win::VK_SHIFT) < 0;
            if (HWND next = win::GetNextDlgTabItem(m_hWnd, hook.edit, backwards))
                win::SetFocus(next);
            result = 0;
            return true;
        }
        if (wParam == win::VK_RETURN) {
            // A held Enter repeats (lParam bit 30): one search per press.
            if ((lParam & kKeyWasDown) == 0)
                SubmitAddressSearch();
            result = 0;
            return true;
        }
        return false;
    case win::WM_GETDLGCODE:
        result = kAddressDialogCode;
        return true;
    default:
        return false;
    }
}

} // namespace ui
