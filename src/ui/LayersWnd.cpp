/*
 * Shows the map layers as a list whose rows switch their layer on and off, and keeps a results
 * tree and a text counting the places shown. createChildren() makes the windows and ends with
 * Refresh(), which reads the settings and fills list, text and tree according to its flags. A list
 * row carries a pointer to its layer value. A click or the space bar goes from
 * ProcessWindowMessage() through onListNotify() to toggleLayerItem(), which writes the new state
 * to that value and to the legend switch the layer follows.
 */
#include "ui/LayersWnd.h"

#include "app/UiFacade.h"
#include "common/base/Format.h"
#include "common/registry/Value.h"
#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Window.h"

namespace ui {

using namespace win;

namespace {

constexpr int kLayersDefaultArgument = CLayersWnd::kRefreshShowing;
constexpr int kFirstButtonImage = 1130;
constexpr int kSecondButtonImage = 1270;

// A layer entry by position: icon name, visibility, channel, listed, legend name.
constexpr int kVisibilitySlot = 1;
constexpr int kLegendNameSlot = 4;

struct LayersItemSpec {
    DWORD style;
};
// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP | LVS_REPORT
// | LVS_SINGLESEL | LVS_ALIGNLEFT | LVS_NOCOLUMNHEADER; two button slots
// without windows; a hidden tree with buttons and lines; a centred static.
constexpr LayersItemSpec kLayersItems[CLayersWnd::kItemCount] = {
    { 0x54034805u },
    { 0x54020000u },
    { 0x44020000u },
    { 0x44030027u },
    { 0x54020001u },
};

mwValue* layersSetting(const char16_t* path)
{
    return findValue(path);
}

// The legend switch a layer follows (root.export.legend.<name>), or null: the
// globe takes a layer's weight from its switch unless the switch reads -1
// or the layer names none (or names another layer, "!name").
mwValue* legendSwitchOf(mwValue* layer)
{
    mwValue* name = layer->childAt(kLegendNameSlot);
    if (!name || name->kind() != mwKind::String || !name->getString())
        return nullptr;
    const std::u16string_view text(name->getString());
    if (text.empty() || text.front() == u'!')
        return nullptr;
    mwValue* legend = layersSetting(u"export.legend");
    const int32_t index = legend ? legend->indexOfChild(text) : -1;
    mwValue* value = index >= 0 ? legend->childAt(index) : nullptr;
    if (!value)
        return nullptr;
    // Evaluated before its kind and number are read. Only a float or double can act as a switch; a
    // value of another kind counts as no switch.
    value->evaluate();
    switch (value->kind()) {
    case mwKind::Float:
        return value->getFloat() == -1.0f ? nullptr : value;
    case mwKind::Double:
        return value->getDouble() == -1.0 ? nullptr : value;
    default:
        return nullptr;
    }
}

// Starting from -1 makes the search cover the list from its first row; the answer is -1 when no
// row has the focus.
int focusedRow(HWND list)
{
    return int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_FOCUSED));
}

// Only the bits in mask change, so a bit that is in mask but not in state is cleared.
void setRowState(HWND list, int row, UINT state, UINT mask)
{
    LVITEMW item;
    item.state = state;
    item.stateMask = mask;
    SendMessage(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&item));
}

} // namespace

// A count of 1 gives "1 place showing" and 3 gives "3 places showing"; zero or less gives an empty
// text, which blanks the label.
std::u16string placesShowingText(int count)
{
    if (count <= 0)
        return {};
    return formatText(u"%d place%s showing", count, count == 1 ? u"" : u"s");
}

CLayersWnd::CLayersWnd(CPanelWnd* dataWindow)
    : CSubViewWnd(dataWindow, kItemCount, kLayersDefaultArgument, 0, WM_REFRESHDATA, kRefreshTimerId)
    , firstButton_(kFirstButtonImage, 0, 0, 0)
    , secondButton_(kSecondButtonImage, 0, 0, 0)
{
}

CLayersWnd::~CLayersWnd()
{
    if (layerImages_)
        ImageList_Destroy(layerImages_);
}

void CLayersWnd::PrepareItems()
{
    for (int i = 0; i < kItemCount; ++i) {
        item(i)->text = u"";
        item(i)->style = kLayersItems[i].style;
    }
}

// Only the list gets room, the whole client area. The other items get empty rectangles, so their
// windows, where they have one, are created with no size.
void CLayersWnd::ComputeLayout(const RECT& client)
{
    const RECT whole = alignRect(
        0, 0, 0, 0, client.right - client.left, client.bottom - client.top, kAlignStretchX | kAlignStretchY);
    for (int i = 0; i < kItemCount; ++i) {
        ChildItem* entry = item(i);
        const RECT place = i == kList ? whole : RECT {};
        entry->left = place.left;
        entry->top = place.top;
        entry->right = place.right;
        entry->bottom = place.bottom;
    }
}

bool CLayersWnd::createChildren(const RECT&)
{
    // Keeps a window that already exists, so a repeated call does not make a second one. The id,
    // base plus index, is what ProcessWindowMessage() later compares to tell list and tree apart.
    auto make = [this](int index, const char16_t* className) {
        ChildItem* entry = item(index);
        if (!entry->window)
            entry->window = CreateWindowEx(entry->exStyle, className, entry->text, entry->style, entry->left,
                entry->top, entry->right - entry->left, entry->bottom - entry->top, window(),
                uintptr_t(idBase() + index), nullptr);
        return SetChildFont(entry->window, index);
    };
    HWND listWindow = make(kList, WC_LISTVIEWW);
    if (!listWindow)
        return false;
    SetupList(listWindow);
    if (!layerImages_)
        layerImages_ = LoadLayerImages();
    SendMessage(listWindow, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(layerImages_));
    HWND treeWindow = make(kTree, WC_TREEVIEWW);
    if (!treeWindow)
        return false;
    SetupResultsTree(treeWindow);
    if (!make(kCount, u"STATIC"))
        return false;
    // Comes last because Refresh() passes over a window that does not exist yet.
    Refresh(kRefreshAll);
    return true;
}

void CLayersWnd::OnLayoutDone()
{
    HWND listWindow = list();
    if (!listWindow)
        return;
    RECT client {};
    GetClientRect(listWindow, &client);
    LVCOLUMNW column;
    column.mask = LVCF_WIDTH;
    // Leaves room for a vertical scroll bar and 4 more pixels: a client width of 200 with a 17
    // pixel bar gives a column of 179.
    column.width = client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 4;
    SendMessage(listWindow, LVM_SETCOLUMNW, 0, LPARAM(&column));
}

void CLayersWnd::FocusView()
{
    SetFocus(list());
}

// Picks the row format by the window being filled and answers -1 for any other window. The null
// tests matter because list() and resultsTree() can be null themselves, and a null target would
// then match.
int CLayersWnd::InsertListRow(HWND target, mwValue* value, int row, int sourceIndex)
{
    if (target && target == list())
        return InsertLayerRow(target, value, row, sourceIndex, false);
    if (target && target == resultsTree())
        return InsertObjectRow(target, value, row);
    return -1;
}

void CLayersWnd::Refresh(int flags)
{
    if (flags & kRefreshLayers) {
        if (HWND listWindow = list()) {
            // The limit is evaluated before it is read; without that setting 0 is passed on.
            mwValue* limit = layersSetting(u"layerMapLimit");
            if (limit)
                limit->evaluate();
            FillList(listWindow, layersSetting(u"export.layers"), limit ? limit->getInt() : 0, -1);
            // Gives the first row the focus when no row has it, so that the space bar, which acts
            // on the focused row, has one to toggle.
            if (focusedRow(listWindow) < 0)
                setRowState(listWindow, 0, LVIS_FOCUSED | LVIS_SELECTED, LVIS_FOCUSED | LVIS_SELECTED);
        }
    }
    if (flags & kRefreshShowing) {
        // With no such setting the count is 0, which blanks the text, and RefreshResults() is
        // called with null.
        mwValue* showing = layersSetting(u"export.nowShowing.places");
        if (HWND text = countText())
            SetWindowText(text, placesShowingText(showing ? showing->childCount() : 0));
        if (HWND tree = resultsTree())
            RefreshResults(tree, showing);
    }
}

// Flips one layer and returns true, or returns false with nothing changed when there is no row, no
// layer struct behind it or no float visibility. A negative row stands for the focused one.
bool CLayersWnd::toggleLayerItem(HWND listWindow, int row)
{
    if (row < 0)
        row = focusedRow(listWindow);
    if (row < 0)
        return false;
    LVITEMW query;
    query.mask = LVIF_PARAM | LVIF_IMAGE;
    query.item = row;
    if (!SendMessage(listWindow, LVM_GETITEMW, 0, LPARAM(&query)))
        return false;
    auto* layer = reinterpret_cast<mwValue*>(query.param);
    if (!layer || !layer->isStruct())
        return false;
    mwValue* visibility = layer->childAt(kVisibilitySlot);
    if (!visibility || visibility->kind() != mwKind::Float)
        return false;
    visibility->evaluate();
    // A layer that follows a legend switch is drawn as the switch says: the
    // row reads and moves the switch with the layer, or its click would
    // change nothing on the globe.
    mwValue* legendSwitch = legendSwitchOf(layer);
    // The switch wins over the layer's own value: with the layer at 1 and its switch at 0 the row
    // counts as hidden, and the click sets both to 1. Any non-zero number counts as visible, and
    // only 0 or 1 is written back.
    const bool wasVisible = legendSwitch
        ? (legendSwitch->kind() == mwKind::Float ? legendSwitch->getFloat() != 0.0f : legendSwitch->getDouble() != 0.0)
        : visibility->getFloat() != 0.0f;
    const bool nowVisible = !wasVisible;
    visibility->setFloat(nowVisible ? 1.0f : 0.0f);
    visibility->notifyChanged();
    if (legendSwitch) {
        if (legendSwitch->kind() == mwKind::Float)
            legendSwitch->setFloat(nowVisible ? 1.0f : 0.0f);
        else
            legendSwitch->setDouble(nowVisible ? 1.0 : 0.0);
    }
    if (mwValue* draw = layersSetting(u"model.draw")) {
        draw->setBool(true);
        draw->notifyChanged();
    }
    // A row with a negative image index is left alone. Otherwise the index is rounded down to its
    // pair: 6 or 7 gives 6 when hidden and 7 when shown.
    if (query.image >= 0) {
        LVITEMW image;
        image.mask = LVIF_IMAGE;
        image.item = row;
        // Each layer has a pair of images, hidden then shown.
        image.image = query.image / 2 * 2 + (nowVisible ? 1 : 0);
        SendMessage(listWindow, LVM_SETITEMW, 0, LPARAM(&image));
    }
    return true;
}

LRESULT CLayersWnd::onListNotify(const NMHDR& header)
{
    HWND listWindow = header.from;
    if (header.code == NM_CLICK) {
        // The notification structures begin with NMHDR, so the header can be cast to the larger
        // type, but only to the one that belongs to its code.
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        LVHITTESTINFO hit;
        hit.pt = click.ptAction;
        const int row = int(SendMessage(listWindow, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)));
        // The hit test only decides whether the click counts: beside the icon and label nothing
        // happens. The row toggled is the focused one, as -1 is passed.
        if (row >= 0 && (hit.flags & (LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON)))
            toggleLayerItem(listWindow, -1);
    } else if (header.code == LVN_KEYDOWN) {
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).virtualKey == VK_SPACE)
            toggleLayerItem(listWindow, -1);
    } else if (header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
        // Turns a selection into plain focus: the mask covers both bits and the state sets only
        // the focus, so the highlight goes while the row stays current. The change this causes
        // reports no selected state, so the handler does not repeat itself.
        if ((change.changed & LVIF_STATE) && (change.newState & LVIS_SELECTED))
            setRowState(listWindow, change.item, LVIS_FOCUSED, LVIS_FOCUSED | LVIS_SELECTED);
    }
    return 0;
}

// Answers true and sets result only for the list and tree notifications handled here. Other
// messages, including other codes from these two windows, go on to the sub-view chain; a map id
// other than 0 is refused at once.
bool CLayersWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    if (message == WM_NOTIFY && lParam) {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        const bool fromList = header.idFrom == uintptr_t(idBase() + kList);
        if (fromList && (header.code == NM_CLICK || header.code == LVN_KEYDOWN || header.code == LVN_ITEMCHANGED)) {
            result = onListNotify(header);
            return true;
        }
        if (header.idFrom == uintptr_t(idBase() + kTree)) {
            switch (header.code) {
            case TVN_SELCHANGEDW:
                result = OnResultsTreeSelChanged(header);
                return true;
            case TVN_ITEMEXPANDINGW:
                result = OnResultsTreeItemExpanding(header);
                return true;
            case NM_DBLCLK:
                result = OnResultsTreeDblClk(header);
                return true;
            case NM_CLICK:
                result = OnResultsTreeClick(header);
                return true;
            default:
                break;
            }
        }
    }
    return ProcessSubViewChain(window, message, wParam, lParam, result);
}

} // namespace ui
