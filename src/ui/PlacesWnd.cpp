/*
 * Shows three place lists as roots of one tree above a tour button, and keeps check boxes, names
 * and open folders in step with the values behind them. Tree items carry their value as item data,
 * and a set of states shared by the refill and the handlers remembers what is checked or open.
 * Refresh fills the roots through PlacesTreeVisitor, which marks the states it meets with the
 * current generation; a refill of My Places ends by purging. ProcessWindowMessage takes the input
 * and passes tree notices and mouse messages on. Refresh does nothing until createChildren has
 * made the tree.
 */
#include "ui/PlacesWnd.h"

#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "platform/win/Backend.h"
#include "platform/win/Controls.h"
#include "platform/win/Input.h"
#include "platform/win/Window.h"
#include "ui/PlaceNames.h"
#include "ui/PlaceValues.h"
#include "ui/TreeHelpers.h"

#include <vector>

namespace ui {

using namespace win;

namespace {

// WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP |
// TVS_HASLINES | TVS_EDITLABELS | TVS_SHOWSELALWAYS; the tour button plain.
constexpr DWORD kTreeStyle = 0x5403002Au;
constexpr DWORD kTourStyle = 0x54000000u;
constexpr int kTourImages[4] = { 169, 0, 168, 0 };
constexpr int kActionImages[2][4] = { { 1210, 215, 1212, 0 }, { 1250, 216, 1252, 0 } };

mwValue* placesSetting(const char16_t* path)
{
    return findValue(path);
}

// Sets a request flag; setting notifies its watchers once (a second notice
// would save myplaces.ini twice).
void raiseFlag(const char16_t* path)
{
    if (mwValue* value = placesSetting(path))
        value->setBool(true);
}

HTREEITEM placesTreeNext(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

// Gives -1 when the tree does not answer. ToggleCheck compares the result with the two folder
// pictures to decide whether there is a subtree to walk.
int itemImage(HWND tree, HTREEITEM item)
{
    TVITEMW query;
    query.mask = TVIF_IMAGE | TVIF_HANDLE;
    query.item = item;
    return SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)) ? query.image : -1;
}

void setItemImages(HWND tree, HTREEITEM item, int image)
{
    TVITEMW change;
    change.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_HANDLE;
    change.item = item;
    // Both pictures are set, because a selected item draws the second one and would otherwise keep
    // its old look.
    change.image = change.selectedImage = image;
    SendMessage(tree, TVM_SETITEMW, 0, LPARAM(&change));
}

// Fills the pane's tree: only folders and places get items, and every value
// shown gets a state the refill marks as seen.
class PlacesTreeVisitor : public TreeFillVisitor {
public:
    PlacesTreeVisitor(
        HWND tree, const TVINSERTSTRUCTW* insertTemplate, HTREEITEM parent, PlaceItemStateSet& states, bool hasCheckBox)
        : TreeFillVisitor(tree, insertTemplate, parent)
        , states_(states)
        , placeType_(findType(u"<mwPlace>"))
        , hasCheckBox_(hasCheckBox)
    {
    }

    // False leaves a value out of the tree. A known state is only marked, which is how check marks
    // and open folders outlive a refill; a value met for the first time gets a new state. This
    // comes before the base call because FillItem looks the state up.
    bool VisitNode(mwValue* value) override
    {
        if (!value || (value->type != gStructType && value->type != placeType_))
            return false;
        if (PlaceItemState* state = states_.find(value))
            state->generation = states_.generation();
        else
            states_.insertState(value, hasCheckBox_);
        return TreeFillVisitor::VisitNode(value);
    }

    // A place's children are its fields, which are never shown: the walk
    // stops at places (on a list of thousands, most of it would go there).
    int VisitChildren(mwValue* value) override
    {
        if (value && placeType_ && value->type == placeType_)
            return depth;
        return TreeFillVisitor::VisitChildren(value);
    }

    bool FillItem(mwValue* value, TVINSERTSTRUCTW& insert) override
    {
        TreeFillVisitor::FillItem(value, insert);
        PlaceItemState* state = states_.find(value);
        if (!state)
            return true;
        state->generation = states_.generation();
        TVITEMW& item = insert.item;
        item.mask |= TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        if (state->kind == PlaceItemState::kPlace) {
            item.image = item.selectedImage = CPlacesWnd::kPlaceImage;
        } else {
            // A folder is shown open only if it has something in it. An empty one also loses its
            // remembered open flag below, so entries added later appear in a closed folder.
            const bool open = state->expanded() && value->childCount() > 0;
            if (open) {
                item.state |= TVIS_EXPANDED;
                item.image = item.selectedImage = CPlacesWnd::kOpenFolder;
            } else {
                item.state &= ~UINT(TVIS_EXPANDED);
                if (value->childCount() == 0)
                    state->flags &= ~uint32_t(PlaceItemState::kExpanded);
                item.image = item.selectedImage = CPlacesWnd::kClosedFolder;
            }
            item.stateMask |= TVIS_EXPANDED;
        }
        if (state->hasCheckBox()) {
            item.stateMask |= TVIS_STATEIMAGEMASK;
            // The check box picture is a number held in bits 12 to 15, so index 2 is stored as
            // 0x2000. The old number is cleared first: 1 left in place and combined with 2 would
            // read as 3.
            item.state = (item.state & ~UINT(TVIS_STATEIMAGEMASK))
                | INDEXTOSTATEIMAGEMASK(state->checked() ? CPlacesWnd::kChecked : CPlacesWnd::kUnchecked);
        }
        return true;
    }

private:
    PlaceItemStateSet& states_;
    mwType* const placeType_;
    bool hasCheckBox_;
};

} // namespace

CPlacesWnd::CPlacesWnd(CPanelWnd* dataWindow, PlacemarkMaker& placemarks)
    : CSubViewWnd(dataWindow, kItemCount, 0, 0, WM_REFRESHDATA, kRefreshTimerId)
    , tourButton_(kTourImages[0], kTourImages[1], kTourImages[2], kTourImages[3])
    , states_(std::make_unique<PlaceItemStateSet>(placemarks))
{
}

CPlacesWnd::~CPlacesWnd()
{
    // The drag ends while the windows still exist, since endDrag needs them for the timer and the
    // tree's marks. It does not end the image drag, so that is done here first.
    if (dragging_) {
        ImageList_EndDrag();
        endDrag();
    }
    if (dragImage_)
        ImageList_Destroy(dragImage_);
    closePlacementDialog();
    if (retiredPlacement_ && IsWindow(retiredPlacement_))
        DestroyWindow(retiredPlacement_);
    // The tree's items point at values; the placemarks go with the states.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    states_.reset();
    // A tree view does not destroy its normal image list, so the pane does, after the tree that
    // drew from it is gone.
    if (images_)
        ImageList_Destroy(images_);
}

void CPlacesWnd::PrepareItems()
{
    item(kTree)->text = u"";
    item(kTree)->style = kTreeStyle;
    item(kTourButton)->text = u"";
    item(kTourButton)->style = kTourStyle;
}

void CPlacesWnd::ComputeLayout(const RECT& client)
{
    ChildItem* treeItem = item(kTree);
    treeItem->left = client.left;
    treeItem->top = client.top;
    treeItem->right = client.right;
    treeItem->bottom = client.bottom - kTourBandHeight;
    ChildItem* tour = item(kTourButton);
    tour->left = client.left;
    // One pixel stays free between tree and button. With a client height of 300 and a band of 30,
    // the tree would end at 270 and the button start at 271.
    tour->top = treeItem->bottom + 1;
    tour->right = client.right;
    tour->bottom = client.bottom;
}

HTREEITEM CPlacesWnd::insertRoot(const char16_t* text, mwValue* list, UINT state)
{
    TVINSERTSTRUCTW insert;
    insert.parent = TVI_ROOT;
    insert.insertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE;
    insert.item.text = const_cast<char16_t*>(text);
    insert.item.image = insert.item.selectedImage = kClosedFolder;
    insert.item.param = LPARAM(list);
    insert.item.state = state;
    // The state serves as its own mask, so the tree takes exactly the bits that are set, such as
    // bold or the check box picture.
    insert.item.stateMask = state;
    return reinterpret_cast<HTREEITEM>(SendMessage(tree(), TVM_INSERTITEMW, 0, LPARAM(&insert)));
}

bool CPlacesWnd::createChildren(const RECT&)
{
    ChildItem* treeItem = item(kTree);
    if (!treeItem->window)
        treeItem->window = CreateWindowEx(treeItem->exStyle, WC_TREEVIEWW, treeItem->text, treeItem->style,
            treeItem->left, treeItem->top, treeItem->right - treeItem->left, treeItem->bottom - treeItem->top, window(),
            uintptr_t(idBase() + kTree), nullptr);
    HWND treeWindow = SetChildFont(treeItem->window, kTree);
    if (!treeWindow)
        return false;
    SetupTree(treeWindow, 0);
    // Loaded once and owned by the pane. The same list serves item pictures and state pictures, so
    // kChecked and kUnchecked are indexes into it as well.
    if (!images_)
        images_ = LoadPlaceImages();
    SendMessage(treeWindow, TVM_SETIMAGELIST, TVSIL_NORMAL, LPARAM(images_));
    SendMessage(treeWindow, TVM_SETIMAGELIST, TVSIL_STATE, LPARAM(images_));

    const struct {
        HTREEITEM* root;
        const char16_t* text;
        const char16_t* list;
        bool checkBox;
    } roots[] = {
        { &worldRoot_, u"World Places", u"export.places.newWorldPlaces", false },
        { &hiresRoot_, u"Hi-Resolution Places", u"export.places.newHiresPlaces", false },
        { &myRoot_, u"My Places", u"export.places.myPlaces", true },
    };
    // Inserting at the end makes the array's order the order on screen. The handles stored here
    // are what Refresh and the My Places tests compare with later.
    for (const auto& root : roots) {
        mwValue* list = placesSetting(root.list);
        const UINT state = TVIS_BOLD | (root.checkBox ? INDEXTOSTATEIMAGEMASK(kUnchecked) : 0);
        *root.root = insertRoot(root.text, list, state);
        states_->insertState(list, root.checkBox);
    }

    if (CreateOwnChild(tourButton_, kTourButton))
        SetChildFont(tourButton_.window(), kTourButton);
    // A missing setting counts as enabled. When it is off both windows are hidden, yet the tree is
    // still filled below.
    mwValue* enabled = placesSetting(u"tabs.enableMyPlaces");
    if (enabled && !enabled->getBool()) {
        ShowWindow(tourButton_.window(), SW_HIDE);
        ShowWindow(treeWindow, SW_HIDE);
    }
    Refresh(kRefreshAll);
    return true;
}

bool CPlacesWnd::GetActionImages(int index, int* ids, int count)
{
    if (!PrepareActionImages(index, ids, count) || index < 0 || index > 1)
        return false;
    for (int i = 0; i < kActionImageSlots; ++i)
        ids[i] = kActionImages[index][i];
    return true;
}

void CPlacesWnd::FocusView()
{
    SetFocus(tree());
}

bool CPlacesWnd::OnDefaultAction()
{
    HWND treeWindow = tree();
    if (!treeWindow)
        return false;
    // While a name is being edited the default action only finishes the edit. The zero wParam
    // keeps the typed text instead of cancelling, so it still goes through onEndLabelEdit.
    if (labelEditing_) {
        SendMessage(treeWindow, TVM_ENDEDITLABELNOW, 0, 0);
        return false;
    }
    HTREEITEM selected = placesTreeNext(treeWindow, nullptr, TVGN_CARET);
    if (!selected)
        return false;
    mwValue* value = getItemValue(treeWindow, selected);
    if (isPlaceValue(value))
        flyToPlace(value, false);
    else
        SendMessage(treeWindow, TVM_EXPAND, TVE_TOGGLE, LPARAM(selected));
    return true;
}

TreeFillVisitor* CPlacesWnd::CreateTreeVisitor(HWND treeWindow, const TVINSERTSTRUCTW* insertTemplate, HTREEITEM parent)
{
    // Check boxes are given under My Places alone. The test for a null parent matters before the
    // roots exist, when null would equal a null myRoot_.
    return new PlacesTreeVisitor(treeWindow, insertTemplate, parent, *states_, parent && parent == myRoot_);
}

void CPlacesWnd::Refresh(int flags)
{
    HWND treeWindow = tree();
    if (!treeWindow)
        return;
    if ((flags & kRefreshWorld) && worldRoot_)
        PopulateTree(treeWindow, worldRoot_, placesSetting(u"export.places.newWorldPlaces"), true, false, 1, nullptr);
    if ((flags & kRefreshHires) && hiresRoot_)
        PopulateTree(treeWindow, hiresRoot_, placesSetting(u"export.places.newHiresPlaces"), true, false, 1, nullptr);
    // Has to come before My Places is filled, since the visitor marks states with the new number.
    // The purge stays inside the branch below: without a refill none of the list's states would
    // carry that number, and the check marks would go with them.
    states_->nextGeneration();
    if ((flags & kRefreshMine) && myRoot_) {
        // The list's own state is seen with its children.
        if (PlaceItemState* state = states_->find(getItemValue(treeWindow, myRoot_)))
            state->generation = states_->generation();
        TVINSERTSTRUCTW unchecked;
        // This template starts items with an empty box; FillItem then replaces it with what the
        // value's state says.
        unchecked.item.state = INDEXTOSTATEIMAGEMASK(kUnchecked);
        unchecked.item.stateMask = TVIS_STATEIMAGEMASK;
        PopulateTree(treeWindow, myRoot_, placesSetting(u"export.places.myPlaces"), true, false, 1, &unchecked);
        states_->purgeUnseen();
    }
}

bool CPlacesWnd::IsPlaceChecked(const mwValue* value)
{
    PlaceItemState* state = states_->find(value);
    return state && state->checked();
}

void CPlacesWnd::SelectPlace(mwValue* value)
{
    HWND treeWindow = tree();
    // The search covers My Places alone, so a value from another list selects nothing. The item is
    // scrolled into view before it becomes the selection.
    if (!treeWindow || !myRoot_ || !value)
        return;
    HTREEITEM found = findTreeItemByData(treeWindow, myRoot_, value);
    if (!found)
        return;
    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(found));
    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_CARET, LPARAM(found));
}

bool CPlacesWnd::isInMyPlaces(HTREEITEM item) const
{
    return item && myRoot_ && rootAncestor(tree(), item) == myRoot_;
}

// The root counts as in My Places but not as inside it: it can be checked, but not dragged or
// renamed.
bool CPlacesWnd::isInsideMyPlaces(HTREEITEM item) const
{
    return item != myRoot_ && isInMyPlaces(item);
}

int CPlacesWnd::stateImage(HTREEITEM item) const
{
    TVITEMW query;
    query.mask = TVIF_STATE | TVIF_HANDLE;
    query.item = item;
    query.stateMask = TVIS_STATEIMAGEMASK;
    if (!SendMessage(tree(), TVM_GETITEMW, 0, LPARAM(&query)))
        return 0;
    // Undoes INDEXTOSTATEIMAGEMASK: 0x2000 gives 2. Zero means no check box, and a failed query
    // gives the same, so ToggleCheck leaves such an item alone.
    return int((query.state & TVIS_STATEIMAGEMASK) >> 12);
}

void CPlacesWnd::setStateImage(HTREEITEM item, int image)
{
    TVITEMW change;
    change.mask = TVIF_STATE | TVIF_HANDLE;
    change.item = item;
    change.state = INDEXTOSTATEIMAGEMASK(image);
    change.stateMask = TVIS_STATEIMAGEMASK;
    SendMessage(tree(), TVM_SETITEMW, 0, LPARAM(&change));
}

// Changes the state first and the box second, and returns the picture really shown, which may
// differ from the one asked for. An item without a state just gets the picture.
int CPlacesWnd::applyCheck(HTREEITEM item, int image)
{
    PlaceItemState* state = states_->find(getItemValue(tree(), item));
    if (state) {
        if (image == kChecked)
            states_->checkState(*state);
        else
            states_->uncheckState(*state);
        // A placemark that could not be made leaves the place unchecked, and
        // the box must say so.
        if (state->hasCheckBox())
            image = state->checked() ? kChecked : kUnchecked;
    }
    setStateImage(item, image);
    return image;
}

// Looks at direct children only, so folders below must be settled first. One unchecked child
// unchecks the folder; a child without a box does not, and a folder with no children comes out
// checked.
void CPlacesWnd::settleFolder(HTREEITEM folder)
{
    HWND treeWindow = tree();
    bool allChecked = true;
    for (HTREEITEM child = placesTreeNext(treeWindow, folder, TVGN_CHILD); child && allChecked;
         child = placesTreeNext(treeWindow, child, TVGN_NEXT))
        allChecked = stateImage(child) != kUnchecked;
    applyCheck(folder, allChecked ? kChecked : kUnchecked);
}

void CPlacesWnd::ToggleCheck(HTREEITEM item)
{
    HWND treeWindow = tree();
    if (!treeWindow || !isInMyPlaces(item))
        return;
    const int current = stateImage(item);
    if (current != kUnchecked && current != kChecked)
        return;
    const int wanted = current == kUnchecked ? kChecked : kUnchecked;
    applyCheck(item, wanted);

    const int image = itemImage(treeWindow, item);
    if (image == kClosedFolder || image == kOpenFolder) {
        // Depth first through item's subtree, never above it.
        std::vector<HTREEITEM> folders { item };
        HTREEITEM walk = placesTreeNext(treeWindow, item, TVGN_CHILD);
        while (walk) {
            // Items already as wanted are skipped, so their placemarks are not asked for again.
            if (stateImage(walk) != wanted)
                applyCheck(walk, wanted);
            HTREEITEM next = placesTreeNext(treeWindow, walk, TVGN_CHILD);
            if (next)
                folders.push_back(walk);
            // Without a child, the walk takes the next sibling of the nearest item that has one,
            // climbing no higher than item. For F holding A, with A1 in it, and B, the order is A,
            // A1, then up to A and across to B; from B the climb stops at F.
            for (HTREEITEM up = walk; !next && up && up != item; up = placesTreeNext(treeWindow, up, TVGN_PARENT))
                next = placesTreeNext(treeWindow, up, TVGN_NEXT);
            walk = next;
        }
        // A place the globe refused stays unchecked, and so must every folder
        // above it: settle the folders from the deepest up.
        if (wanted == kChecked) {
            // Folders were collected parents first, F then A, so going backwards settles A before
            // F reads its box. Unchecking needs none of this, as it cannot be refused by a
            // placemark that was not made.
            for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder)
                settleFolder(*folder);
        }
    }

    // The nearest parent goes first, so that the next one up reads a box already brought up to
    // date. Checking the last unchecked entry can thus check the whole chain up to the root.
    for (HTREEITEM parent = placesTreeNext(treeWindow, item, TVGN_PARENT); parent;
         parent = placesTreeNext(treeWindow, parent, TVGN_PARENT))
        settleFolder(parent);
}

LRESULT CPlacesWnd::onClick()
{
    HWND treeWindow = tree();
    TVHITTESTINFO hit;
    // The click notice carries no position, so the pointer is read and converted to the tree's
    // client coordinates for the hit test.
    GetCursorPos(&hit.pt);
    ScreenToClient(treeWindow, &hit.pt);
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(treeWindow, TVM_HITTEST, 0, LPARAM(&hit)));
    if (item && (hit.flags & TVHT_ONITEMSTATEICON))
        ToggleCheck(item);
    return 0;
}

LRESULT CPlacesWnd::onBeginLabelEdit(const NMTVDISPINFOW& info)
{
    HTREEITEM item = info.item.item ? info.item.item : placesTreeNext(tree(), nullptr, TVGN_CARET);
    // Returning 1 stops the edit before it starts, which keeps the three roots and the other two
    // lists from being renamed. The flag set next is what OnDefaultAction goes by.
    if (!isInsideMyPlaces(item))
        return 1;
    labelEditing_ = true;
    return 0;
}

LRESULT CPlacesWnd::onEndLabelEdit(const NMTVDISPINFOW& info)
{
    labelEditing_ = false;
    // Null text means the edit was cancelled. From here on, returning 0 makes the tree keep its
    // old label and returning 1 makes it take the new one.
    if (!info.item.text)
        return 0;
    HWND treeWindow = tree();
    HTREEITEM item = info.item.item;
    const std::u16string text(info.item.text);
    mwValue* value = getItemValue(treeWindow, item);
    if (!value || !isAcceptablePlaceName(value->parent, text, value)) {
        MessageBeep(0);
        // Posted rather than sent, because the tree is still closing the present edit; the editor
        // opens again once this notice has returned. Nothing has been renamed or saved by then.
        PostMessage(treeWindow, TVM_EDITLABELW, 0, LPARAM(item));
        return 0;
    }
    value->setName(text.c_str());
    raiseFlag(u"saveMyPlaces");
    if (PlaceItemState* state = states_->find(value)) {
        state->generation = states_->generation();
        if (state->checked()) {
            // The placemark carries the name: make it again.
            states_->uncheckState(*state);
            states_->checkState(*state);
            if (!state->checked())
                setStateImage(item, kUnchecked);
        }
    }
    raiseFlag(u"model.draw");
    return 1;
}

LRESULT CPlacesWnd::onItemExpanding(const NMTREEVIEWW& change)
{
    // TVE_TOGGLE is 3, the two low bits that hold collapse (1) or expand (2). Masking drops extra
    // flags, so a partial expand of 0x4002 still counts as 2.
    const bool expanding = (change.action & TVE_TOGGLE) == TVE_EXPAND;
    setItemImages(tree(), change.itemNew.item, expanding ? kOpenFolder : kClosedFolder);
    // The open state is kept with the value, not just in the tree, so that FillItem can restore it
    // in the next refill.
    if (PlaceItemState* state = states_->find(getItemValue(tree(), change.itemNew.item))) {
        if (expanding)
            state->flags |= PlaceItemState::kExpanded;
        else
            state->flags &= ~uint32_t(PlaceItemState::kExpanded);
    }
    return 0;
}

void CPlacesWnd::onTourButton()
{
    raiseFlag(u"demoMode.enable");
    raiseFlag(u"model.draw");
}

LRESULT CPlacesWnd::onTreeNotify(const NMHDR& header)
{
    switch (header.code) {
    case NM_CLICK:
        return onClick();
    case NM_DBLCLK:
    case NM_RETURN:
        // Places alone are flown to; for a folder the returned 0 leaves the tree to its usual
        // handling.
        if (mwValue* value = getItemValue(tree(), nullptr); isPlaceValue(value))
            flyToPlace(value, false);
        return 0;
    case TVN_BEGINLABELEDITW:
        return onBeginLabelEdit(reinterpret_cast<const NMTVDISPINFOW&>(header));
    case TVN_ENDLABELEDITW:
        return onEndLabelEdit(reinterpret_cast<const NMTVDISPINFOW&>(header));
    case TVN_ITEMEXPANDINGW:
        return onItemExpanding(reinterpret_cast<const NMTREEVIEWW&>(header));
    default:
        return 0;
    }
}

bool CPlacesWnd::ProcessWindowMessage(
    HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return false;
    if (message == WM_NOTIFY && lParam) {
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        // The check on the sender's id keeps notices from other controls out of the tree's
        // handlers. Codes not listed fall through to the base chain at the end.
        if (header.idFrom == uintptr_t(idBase() + kTree)) {
            switch (header.code) {
            case NM_CLICK:
            case NM_DBLCLK:
            case NM_RETURN:
            case TVN_BEGINLABELEDITW:
            case TVN_ENDLABELEDITW:
            case TVN_ITEMEXPANDINGW:
                result = onTreeNotify(header);
                return true;
            case NM_RCLICK:
                onContextMenu();
                result = 0;
                return true;
            case TVN_BEGINDRAGW:
                beginDrag();
                result = 0;
                return true;
            default:
                break;
            }
        }
    }
    switch (message) {
    case WM_PARENTNOTIFY:
        onParentNotify(wParam, lParam);
        result = 0;
        return true;
    // During a drag the pane has the mouse capture, so moves and the release arrive here even when
    // the pointer is over the tree or outside the window.
    case WM_MOUSEMOVE:
        if (dragging_)
            trackDrag(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        result = 0;
        return true;
    case WM_TIMER:
        if (dragging_ && wParam == kScrollTimerId && scrollX_ != 0 && scrollY_ != 0)
            trackDrag(scrollX_, scrollY_);
        result = 0;
        return true;
    case WM_LBUTTONUP:
        if (dragging_)
            dropDragged();
        // Forgotten after the drop, so a later drag cannot start from an item that may have been
        // deleted in the meantime.
        pressedItem_ = nullptr;
        result = 0;
        return true;
    default:
        break;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == idBase() + kTourButton) {
        onTourButton();
        result = 0;
        return true;
    }
    // A zero high word marks a menu choice, but a button click has it too, so the tour button is
    // tested first. A command OnPlacesCommand does not take goes on to the base chain.
    if (message == WM_COMMAND && HIWORD(wParam) == 0 && OnPlacesCommand(LOWORD(wParam))) {
        result = 0;
        return true;
    }
    return ProcessSubViewChain(window, message, wParam, lParam, result);
}

} // namespace ui
