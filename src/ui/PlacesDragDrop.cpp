// The places pane's drag and drop inside My Places. The pane holds the mouse
// while dragging; the drag image follows the pointer over the whole screen.
// Exactly one of the drop folder (highlighted) and the insert mark is shown,
// or neither. The values move first and the tree follows with one new item:
// a moved folder shows without its children until My Places is refilled.
#include "ui/PlacesWnd.h"

#include "common/registry/ChildIndex.h"
#include "common/registry/Value.h"
#include "platform/win/Backend.h"
#include "platform/win/Gdi.h"
#include "platform/win/Input.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"
#include "ui/PlaceNames.h"
#include "ui/TreeHelpers.h"

namespace ui {

using namespace win;

namespace {

constexpr int kCursorNoDrop = 32648; // IDC_NO

HTREEITEM dragTreeNext(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

// TVM_HITTEST wants coordinates of the tree's client area, while callers here pass the pane's.
// That relies on the layout putting the tree at the pane's top left corner; a tree placed
// elsewhere would need an offset.
HTREEITEM hitItem(HWND tree, int x, int y, UINT* flags)
{
    TVHITTESTINFO hit;
    hit.pt = { x, y };
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_HITTEST, 0, LPARAM(&hit)));
    if (flags)
        *flags = hit.flags;
    return item;
}

// Whether item lies below ancestor in the tree.
bool isBelow(HWND tree, HTREEITEM item, HTREEITEM ancestor)
{
    for (HTREEITEM up = dragTreeNext(tree, item, TVGN_PARENT); up; up = dragTreeNext(tree, up, TVGN_PARENT))
        if (up == ancestor)
            return true;
    return false;
}

// Whether value is candidate or lies below it, walking the values' parents.
bool isSameOrBelow(const mwValue* value, const mwValue* candidate)
{
    // The walk begins at value itself, so equal pointers match. A null candidate never does,
    // because the loop ends before up could be null.
    for (const mwValue* up = value; up; up = up->parent)
        if (up == candidate)
            return true;
    return false;
}

void setCursorById(int id)
{
    SetCursor(LoadCursor(nullptr, id));
}

// What the moved item keeps: its pictures, check box and open state.
struct MovedItem {
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    mwValue* value = nullptr;
};

// Has to run before the item is deleted, since insertMovedItem works from this copy. False means
// no item, no answer from the tree, or an item without a value.
bool readMovedItem(HWND tree, HTREEITEM item, MovedItem& out)
{
    TVITEMW query;
    query.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM | TVIF_HANDLE;
    query.item = item;
    query.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    if (!item || !SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)))
        return false;
    out.image = query.image;
    out.selectedImage = query.selectedImage;
    out.state = query.state & (TVIS_STATEIMAGEMASK | TVIS_EXPANDED);
    out.value = reinterpret_cast<mwValue*>(query.param);
    return out.value != nullptr;
}

void insertMovedItem(HWND tree, const MovedItem& moved, HTREEITEM parent, HTREEITEM after)
{
    std::u16string text(displayName(moved.value));
    TVINSERTSTRUCTW insert;
    insert.parent = parent;
    insert.insertAfter = after;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE;
    insert.item.text = text.data();
    insert.item.image = moved.image;
    insert.item.selectedImage = moved.selectedImage;
    insert.item.state = moved.state;
    insert.item.stateMask = TVIS_STATEIMAGEMASK | TVIS_EXPANDED;
    insert.item.param = LPARAM(moved.value);
    SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&insert));
}

} // namespace

// A press over the tree goes to the tree; the pane learns of it through this notice, with the
// position in its own client coordinates. A press on empty space stores null, which beginDrag
// refuses.
void CPlacesWnd::onParentNotify(WPARAM wParam, LPARAM lParam)
{
    if (LOWORD(wParam) != WM_LBUTTONDOWN || !tree())
        return;
    pressedItem_ = hitItem(tree(), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), nullptr);
}

void CPlacesWnd::beginDrag()
{
    HWND treeWindow = tree();
    if (dragging_ || !treeWindow || !isInsideMyPlaces(pressedItem_))
        return;
    // The caller owns this image list: dropDragged destroys it, or the destructor if the pane goes
    // first. No drag state has changed yet, so the early return has nothing to undo.
    dragImage_ = reinterpret_cast<HIMAGELIST>(SendMessage(treeWindow, TVM_CREATEDRAGIMAGE, 0, LPARAM(pressedItem_)));
    if (!dragImage_)
        return;
    POINT screen {};
    GetCursorPos(&screen);
    ImageList_BeginDrag(dragImage_, 0, 0, 0);
    ImageList_DragEnter(GetDesktopWindow(), screen.x, screen.y);
    SetCapture(window());
    draggedItem_ = pressedItem_;
    insertMark_ = dropFolder_ = nullptr;
    dragging_ = true;
    setCursorById(kCursorNoDrop);
    scrollTimer_ = SetTimer(window(), kScrollTimerId, kScrollPeriodMs, nullptr);
    scrollX_ = scrollY_ = 0;

    // A hand quicker than the program may have pulled on and let go before
    // the drag began: those moves and that release were queued for the tree,
    // which held the mouse then. They belong to the drag; a new press does
    // not, and stays for the tree.
    MSG queued;
    // The range runs from 0x200 to 0x202 and so takes in the press, 0x201. The first peek leaves
    // the message queued so that a press can be recognised and kept; the second removes a move or
    // a release.
    while (dragging_ && PeekMessage(&queued, treeWindow, WM_MOUSEMOVE, WM_LBUTTONUP, PM_NOREMOVE)
        && queued.message != WM_LBUTTONDOWN
        && PeekMessage(&queued, treeWindow, WM_MOUSEMOVE, WM_LBUTTONUP, PM_REMOVE)) {
        // The lParam of these messages is relative to the tree, so the screen position in pt is
        // converted to the pane coordinates trackDrag takes.
        POINT at = queued.pt;
        ScreenToClient(window(), &at);
        trackDrag(at.x, at.y);
        if (queued.message == WM_LBUTTONUP)
            dropDragged();
    }
}

void CPlacesWnd::clearDropTargets()
{
    HWND treeWindow = tree();
    if (insertMark_)
        SendMessage(treeWindow, TVM_SETINSERTMARK, 0, 0);
    if (dropFolder_)
        SendMessage(treeWindow, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
    insertMark_ = dropFolder_ = nullptr;
}

void CPlacesWnd::trackDrag(int x, int y)
{
    HWND treeWindow = tree();
    POINT screen { x, y };
    ClientToScreen(window(), &screen);
    // The image comes off the screen before the tree scrolls or redraws its marks and goes back at
    // the end; drawing beneath it would leave traces.
    ImageList_DragLeave(GetDesktopWindow());

    if (!hitItem(treeWindow, x, y, nullptr)) {
        scrollX_ = scrollY_ = 0;
        clearDropTargets();
        setCursorById(kCursorNoDrop);
    } else {
        // Edge bands one item high along each side of the tree.
        const int band = int(SendMessage(treeWindow, TVM_GETITEMHEIGHT, 0, 0));
        RECT bounds {};
        GetClientRect(treeWindow, &bounds);
        POINT topLeft { bounds.left, bounds.top };
        POINT bottomRight { bounds.right, bounds.bottom };
        ClientToScreen(treeWindow, &topLeft);
        ClientToScreen(treeWindow, &bottomRight);
        UINT scroll = 0;
        int code = 0;
        // With the tree from 100 to 500 down the screen and items 16 high, a pointer at 110 is
        // above 116 and scrolls up; at 490 it is past 484 and scrolls down. Top and bottom are
        // tested first and win in the corners.
        if (screen.y < topLeft.y + band)
            scroll = WM_VSCROLL, code = SB_LINEUP;
        else if (screen.y > bottomRight.y - band)
            scroll = WM_VSCROLL, code = SB_LINEDOWN;
        else if (screen.x < topLeft.x + band)
            scroll = WM_HSCROLL, code = SB_LINELEFT;
        else if (screen.x > bottomRight.x - band)
            scroll = WM_HSCROLL, code = SB_LINERIGHT;
        if (scroll) {
            clearDropTargets();
            SendMessage(treeWindow, scroll, WPARAM(code), 0);
            // The remembered position lets the scroll timer call this again while the pointer
            // rests; zeros mean that no scrolling is under way.
            scrollX_ = x;
            scrollY_ = y;
        } else {
            scrollX_ = scrollY_ = 0;
        }

        UINT flags = 0;
        HTREEITEM target = hitItem(treeWindow, x, y, &flags); // the tree may have scrolled
        if (!target || target == draggedItem_) {
            clearDropTargets();
            setCursorById(kCursorNoDrop);
        } else {
            TVITEMW query;
            query.mask = TVIF_IMAGE | TVIF_PARAM | TVIF_HANDLE;
            query.item = target;
            SendMessage(treeWindow, TVM_GETITEMW, 0, LPARAM(&query));
            const bool inside = isInsideMyPlaces(target);
            const bool folder = query.image == kClosedFolder || query.image == kOpenFolder;
            // A folder's icon means into it, while the rest of its row means before it. The root
            // is named separately because isInsideMyPlaces leaves it out. A folder below the
            // dragged one is highlighted too; the drop refuses it.
            if ((target == myRoot_ || (inside && folder)) && (flags & TVHT_ONITEMICON)) {
                if (target != dropFolder_) {
                    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(target));
                    dropFolder_ = target;
                }
                if (insertMark_) {
                    SendMessage(treeWindow, TVM_SETINSERTMARK, 0, 0);
                    insertMark_ = nullptr;
                }
                setCursorById(IDC_ARROW);
            } else {
                if (dropFolder_) {
                    SendMessage(treeWindow, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
                    dropFolder_ = nullptr;
                }
                const mwValue* dragged = getItemValue(treeWindow, draggedItem_);
                // Putting the dragged value before one of its own descendants would make it its
                // own ancestor, so such targets get no mark.
                const bool intoItself = inside && isSameOrBelow(reinterpret_cast<const mwValue*>(query.param), dragged);
                if (inside && !intoItself) {
                    if (target != insertMark_) {
                        if (!insertMark_)
                            setCursorById(IDC_ARROW);
                        // A zero wParam puts the mark before the item, which is the position
                        // moveBeforeInsertMark uses.
                        SendMessage(treeWindow, TVM_SETINSERTMARK, 0, LPARAM(target));
                        insertMark_ = target;
                    }
                } else if (insertMark_) {
                    setCursorById(kCursorNoDrop);
                    SendMessage(treeWindow, TVM_SETINSERTMARK, 0, 0);
                    insertMark_ = nullptr;
                }
            }
        }
    }
    UpdateWindow(window());
    ImageList_DragEnter(GetDesktopWindow(), screen.x, screen.y);
}

// The checks on folder and name come before the detach, so a refusal there changes nothing. After
// it the order is: delete the old item, append the value, insert the new item, then adjust the
// check states.
bool CPlacesWnd::moveIntoFolder()
{
    HWND treeWindow = tree();
    MovedItem moved;
    mwValue* folder = getItemValue(treeWindow, dropFolder_);
    if (!readMovedItem(treeWindow, draggedItem_, moved) || !folder || !folder->isStruct())
        return false;
    mwValue* value = moved.value;
    mwValue* oldParent = value->parent;
    // The tree and the values may disagree after a refill during the drag:
    // the values decide.
    if (isSameOrBelow(folder, value) || folder == oldParent
        || !isAcceptablePlaceName(folder, displayName(value), value)) {
        return false;
    }
    if (!detachChild(value))
        return false;
    SendMessage(treeWindow, TVM_DELETEITEM, 0, LPARAM(draggedItem_));
    draggedItem_ = nullptr;
    folder->appendChild(value);
    insertMovedItem(treeWindow, moved, dropFolder_, TVI_LAST);

    PlaceItemStateSet& set = *states_;
    auto seen = [&set](const mwValue* v) {
        PlaceItemState* state = set.find(v);
        if (state)
            state->generation = set.generation();
        return state;
    };
    PlaceItemState* movedState = seen(value);
    PlaceItemState* oldParentState = seen(oldParent);
    PlaceItemState* folderState = seen(folder);
    // The folder left behind may now hold only checked entries.
    if (oldParentState && !oldParentState->checked() && movedState && !movedState->checked()) {
        // The unchecked value just taken away may have been what kept its old folder unchecked:
        // with A and B checked and C not, moving C out leaves only checked entries. Children
        // without a state are passed over.
        bool allChecked = true;
        for (mwValue* child = oldParent->firstChild(); child && allChecked; child = child->next) {
            if (PlaceItemState* state = set.find(child))
                allChecked = state->checked();
        }
        // A folder emptied by the move gives the loop nothing to test, so the count keeps it from
        // being checked.
        if (allChecked && oldParent->childCount() > 0)
            set.checkState(*oldParentState);
    }
    if (folderState && folderState->checked() && movedState && !movedState->checked()) {
        // An unchecked entry means that the folders above it cannot stay checked, so the walk
        // climbs until it meets a value without a state.
        for (mwValue* up = folder; up; up = up->parent) {
            PlaceItemState* state = set.find(up);
            if (!state)
                break;
            set.uncheckState(*state);
        }
    } else if (folderState && !folderState->checked() && movedState && movedState->checked()) {
        set.checkState(*folderState);
    }
    return true;
}

bool CPlacesWnd::moveBeforeInsertMark()
{
    HWND treeWindow = tree();
    MovedItem moved;
    mwValue* before = getItemValue(treeWindow, insertMark_);
    if (!readMovedItem(treeWindow, draggedItem_, moved) || !before || !before->parent)
        return false;
    mwValue* value = moved.value;
    mwValue* newParent = before->parent;
    if (isSameOrBelow(newParent, value) || before == value
        || !isAcceptablePlaceName(newParent, displayName(value), value))
        return false;
    if (!detachChild(value))
        return false;
    SendMessage(treeWindow, TVM_DELETEITEM, 0, LPARAM(draggedItem_));
    draggedItem_ = nullptr;
    // Looked up after the detach, which shifts later siblings. Dragging A before D in A, B, C, D
    // finds D at 2, no longer 3, and gives B, C, A, D.
    const int32_t at = indexOfChildValue(newParent, before);
    // The value is detached at this point, so a failed insert falls back to appending; otherwise
    // it would be lost from the list.
    if (at < 0 || !newParent->insertChildAt(value, at))
        newParent->appendChild(value);
    // The tree inserts after a given item, so the mark's previous sibling is used. It is asked for
    // once the dragged item is gone, because that item might have been the sibling.
    HTREEITEM previous = dragTreeNext(treeWindow, insertMark_, TVGN_PREVIOUS);
    insertMovedItem(
        treeWindow, moved, dragTreeNext(treeWindow, insertMark_, TVGN_PARENT), previous ? previous : TVI_FIRST);
    return true;
}

void CPlacesWnd::dropDragged()
{
    ImageList_DragLeave(GetDesktopWindow());
    ImageList_EndDrag();
    if (dragImage_)
        ImageList_Destroy(dragImage_);
    dragImage_ = nullptr;

    HWND treeWindow = tree();
    // These tests ask the tree, and moveIntoFolder repeats them on the values. A drop on the
    // folder that already holds the item fails here and, with no insert mark up, ends in the beep.
    const bool intoFolder = dropFolder_ && dropFolder_ != draggedItem_
        && !isBelow(treeWindow, dropFolder_, draggedItem_)
        && dragTreeNext(treeWindow, draggedItem_, TVGN_PARENT) != dropFolder_;
    bool moved = false;
    if (intoFolder)
        moved = moveIntoFolder();
    else if (insertMark_)
        moved = moveBeforeInsertMark();
    if (moved) {
        if (mwValue* save = findValue(u"saveMyPlaces"))
            save->setBool(true); // notifies: one save
    } else {
        MessageBeep(0);
    }
    endDrag();
}

// Shared by a finished drop and the destructor. The drag image is not touched here, so both
// callers end it first.
void CPlacesWnd::endDrag()
{
    if (scrollTimer_)
        KillTimer(window(), kScrollTimerId);
    scrollTimer_ = 0;
    ReleaseCapture();
    dragging_ = false;
    if (HWND treeWindow = tree()) {
        SendMessage(treeWindow, TVM_SETINSERTMARK, 0, 0);
        SendMessage(treeWindow, TVM_SELECTITEM, TVGN_DROPHILITE, 0);
        UpdateWindow(treeWindow);
    }
    draggedItem_ = dropFolder_ = insertMark_ = nullptr;
}

} // namespace ui
