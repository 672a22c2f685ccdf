// SysTreeView32: a tree of items with text, an icon from the normal image
// list, a state image (check boxes) from the state image list, item data and
// the TVIS_* states, drawn with lines and buttons and driven by message, by
// the pointer and by the keyboard. The parent hears what changed through
// WM_NOTIFY in the order the panes rely on.
//
// Notifications run the parent's code in the middle of an operation, and a
// parent may delete the notifying item or the whole tree there. So items are
// reached only by handle (looked up again after every notification), the
// state record is kept alive by a shared pointer while a message runs, and
// nothing that carries item data (selection change, expansion, label edit)
// is sent while items are being deleted: deleting the selected item leaves
// no selection and says nothing, and an open label edit whose item goes away
// simply closes.
#include "platform/win/TreeViewInternal.h"

#include "platform/win/Input.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <atomic>

namespace win {

namespace treeview {

namespace {

// Holds one TreeState for each tree window: made at WM_NCCREATE, looked up at the start of each
// message and dropped at WM_NCDESTROY. treeProc keeps a shared pointer from it, so dropping the
// entry does not free a record that an outer call is still using.
ControlStates<TreeState> trees;

// The original EDIT procedure, under the label edit's own.
std::atomic<WNDPROC> editProcedure { nullptr };

// ---------------------------------------------------------------------------
// Notifications

void describe(const Item* item, TVITEMW& out)
{
    // Clearing first means a null item yields an all-zero record, which is how a selection change
    // reports "no old item" or "no new item". The text is left out of the mask; the label edit
    // notifications add it themselves.
    out = TVITEMW {};
    if (!item)
        return;
    out.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    out.item = handleOf(item->id);
    out.state = item->state;
    out.stateMask = 0xFFFF;
    out.image = item->image;
    out.selectedImage = item->selectedImage;
    out.param = item->param;
}

// True when the control survived a notification (the parent may destroy it).
bool alive(const TreeState& s)
{
    // The flag is set by treeProc at WM_NCDESTROY. Test it after every call that can run the
    // parent's code, including SetFocus, before touching the window or the items again.
    return !s.destroyed;
}

// Returns the parent's answer. The click and double-click handlers treat a nonzero answer as
// "handled" and skip their default action; the other callers ignore it.
LRESULT notifySimple(HWND window, int code)
{
    NMHDR header;
    return sendNotify(window, header, code);
}

// Declared ahead because the three functions form a cycle: expandItem may call selectCaret, which
// calls reveal, which calls expandItem for collapsed ancestors.
bool expandItem(HWND window, TreeState& s, ItemId id, UINT action);
bool selectCaret(HWND window, TreeState& s, ItemId id, UINT action);

// Expands every collapsed ancestor of `id`, top down, as the user would; false
// when the item went away meanwhile or an ancestor refused.
bool reveal(HWND window, TreeState& s, ItemId id)
{
    Item* item = s.items.find(id);
    if (!item)
        return false;
    // Collected from the nearest parent outward and then walked backwards. For C inside B inside A
    // the chain is {B, A}, so A opens before B. Ids are stored rather than pointers because each
    // expansion notifies the parent, which may delete items.
    std::vector<ItemId> chain;
    for (ItemId up = item->parent; up; up = s.items.find(up)->parent)
        chain.push_back(up);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Item* ancestor = s.items.find(*it);
        if (!ancestor)
            return false;
        if (!(ancestor->state & TVIS_EXPANDED))
            expandItem(window, s, *it, TVE_EXPAND);
        if (!alive(s) || !s.items.find(id))
            return false;
    }
    // The result of each expandItem is not checked; a refusal shows up here, since an item below a
    // collapsed ancestor has no row and rowOf gives a negative number.
    return s.items.rowOf(id) >= 0;
}

// Returns true when the state changed, even if the item or the tree went away in a later
// notification. It returns false for an unknown item, during a deletion, when there is nothing to
// change, or when the parent refuses.
bool expandItem(HWND window, TreeState& s, ItemId id, UINT action)
{
    Item* item = s.items.find(id);
    if (!item || s.deleting)
        return false;
    bool expanded = item->state & TVIS_EXPANDED;
    // TVE_COLLAPSE is 1, TVE_EXPAND is 2 and TVE_TOGGLE is 3, so the mask keeps the basic action
    // and discards modifier flags in the higher bits.
    UINT act = action & TVE_TOGGLE;
    if (act == TVE_TOGGLE)
        act = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    // The comparison catches requests that change nothing: expanding an expanded item gives true
    // == true, collapsing a collapsed one gives false == false. Neither sends a notification.
    if (act == 0 || (act == TVE_EXPAND) == expanded)
        return false;
    if (act == TVE_EXPAND && !s.items.hasChildren(*item))
        return false;
    NMTREEVIEWW notice;
    notice.action = act;
    describe(item, notice.itemNew);
    // A nonzero answer vetoes the change, so this goes out before the state bit is touched. The
    // item is looked up again afterwards, because the parent may have inserted or deleted items
    // while handling it.
    if (sendNotify(window, notice.header, TVN_ITEMEXPANDINGW))
        return false;
    if (!alive(s) || !(item = s.items.find(id)))
        return false;
    if (act == TVE_EXPAND)
        item->state |= TVIS_EXPANDED;
    else
        item->state &= ~UINT(TVIS_EXPANDED);
    // The list of rows depends on which items are expanded, so it has to be marked stale before
    // selectCaret below asks for rows.
    s.items.rowsChanged();
    invalidate(window);
    // A selection hidden by the collapse moves up to the collapsed item.
    if (act == TVE_COLLAPSE && s.items.isAncestor(id, s.caret)) {
        // This sends its own TVN_SELCHANGED, so the parent hears about the moved selection before
        // TVN_ITEMEXPANDED. If that handler deletes the item, the collapse has still happened and
        // the answer stays true.
        selectCaret(window, s, id, TVC_UNKNOWN);
        if (!alive(s) || !(item = s.items.find(id)))
            return true;
    }
    NMTREEVIEWW done;
    done.action = act;
    describe(item, done.itemNew);
    sendNotify(window, done.header, TVN_ITEMEXPANDEDW);
    return true;
}

// Makes `id` the caret and the selected item; 0 clears the selection. Ancestors are expanded
// first, and if that fails the old selection stays untouched.
bool selectCaret(HWND window, TreeState& s, ItemId id, UINT action)
{
    if (s.deleting)
        return false;
    if (id && !reveal(window, s, id))
        return false;
    if (!alive(s))
        return false;
    // Choosing the current caret again just scrolls it into view. No TVN_SELCHANGED is sent, so
    // the parent is not told of a change that did not happen.
    if (id == s.caret) {
        scrollIntoView(window, s, id);
        return true;
    }
    ItemId old = s.caret;
    // Both items are looked up after reveal, whose notifications could have deleted either one. An
    // old caret that is gone gives a null pointer here and an empty itemOld below.
    Item* oldItem = s.items.find(old);
    if (oldItem)
        oldItem->state &= ~UINT(TVIS_SELECTED);
    Item* item = s.items.find(id);
    if (item)
        item->state |= TVIS_SELECTED;
    // The caret and both state bits are settled before the notification, so a parent that asks for
    // TVGN_CARET in its TVN_SELCHANGED handler gets the new item.
    s.caret = id;
    scrollIntoView(window, s, id);
    invalidate(window);
    NMTREEVIEWW notice;
    notice.action = action;
    describe(oldItem, notice.itemOld);
    describe(item, notice.itemNew);
    sendNotify(window, notice.header, TVN_SELCHANGEDW);
    return true;
}

// Moves the drop highlight so that at most the item in s.dropHighlight is marked through here. An
// id of 0, or one that is not found, clears the highlight.
void setDropHighlight(HWND window, TreeState& s, ItemId id)
{
    if (Item* old = s.items.find(s.dropHighlight))
        old->state &= ~UINT(TVIS_DROPHILITED);
    s.dropHighlight = 0;
    if (Item* item = s.items.find(id)) {
        item->state |= TVIS_DROPHILITED;
        s.dropHighlight = id;
    }
    invalidate(window);
}

// ---------------------------------------------------------------------------
// Label editing

LRESULT labelEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC original = editProcedure.load();
    switch (message) {
    case WM_GETDLGCODE:
        // Inside a dialog, Enter and Escape would otherwise go to the default and cancel buttons.
        // Claiming all keys lets them reach the edit.
        return CallWindowProc(original, edit, message, wParam, lParam) | DLGC_WANTALLKEYS;
    case WM_KEYDOWN:
        if (wParam == VK_RETURN || wParam == VK_ESCAPE) {
            // Escape passes 1, meaning cancel; Enter passes 0, meaning keep the text. The tree
            // normally destroys this edit during the call, so the key must not be passed on to the
            // EDIT procedure afterwards.
            SendMessage(GetParent(edit), TVM_ENDEDITLABELNOW, wParam == VK_ESCAPE, 0);
            return 0;
        }
        break;
    case WM_CHAR:
        // The key press was handled above; the character translated from it is swallowed too, or a
        // single-line EDIT would beep at it.
        if (wParam == u'\r' || wParam == 0x1B)
            return 0;
        break;
    }
    return CallWindowProc(original, edit, message, wParam, lParam);
}

// Closes an open edit without telling the parent (its item is going away).
void dropLabelEdit(HWND window, TreeState& s)
{
    // The fields are cleared before the focus moves. The EN_KILLFOCUS that follows then finds
    // s.edit null in WM_COMMAND and does not start endLabelEdit, which would send
    // TVN_ENDLABELEDIT.
    HWND edit = s.edit;
    s.editItem = 0;
    s.edit = nullptr;
    if (!edit)
        return;
    if (GetFocus() == edit)
        SetFocus(window);
    // Moving the focus sends NM_SETFOCUS, and the parent may destroy the tree there. The edit is
    // its child and would already be gone.
    if (IsWindow(edit))
        DestroyWindow(edit);
}

// Closes the edit and offers its text to the parent. Returns false when no edit is open, otherwise
// true, whether or not the text was accepted.
bool endLabelEdit(HWND window, TreeState& s, bool cancel)
{
    if (!s.editItem)
        return false;
    ItemId id = s.editItem;
    HWND edit = s.edit;
    // Cleared first: the focus moving away from the edit comes back here as EN_KILLFOCUS.
    s.editItem = 0;
    s.edit = nullptr;
    // The text has to be read before anything moves the focus or destroys the edit, since both can
    // end the window that holds it.
    std::u16string text = edit ? GetWindowText(edit) : std::u16string();
    if (edit && GetFocus() == edit)
        SetFocus(window);
    if (!alive(s))
        return true;
    Item* item = s.items.find(id);
    if (item && !s.deleting) {
        NMTVDISPINFOW notice;
        describe(item, notice.item);
        notice.item.mask |= TVIF_TEXT;
        // A null text tells the parent that the edit was cancelled. Otherwise textMax counts the
        // terminator: "abc" gives 4.
        notice.item.text = cancel ? nullptr : text.data();
        notice.item.textMax = cancel ? 0 : int(text.size()) + 1;
        LRESULT keep = sendNotify(window, notice.header, TVN_ENDLABELEDITW);
        // The new text is stored only if the parent answers nonzero and the item still exists. The
        // width of -1 and the cleared widestValid force a new measurement, as the old width
        // belongs to the old text.
        if (alive(s) && !cancel && keep && (item = s.items.find(id))) {
            item->text = text;
            item->textWidth = -1;
            s.widestValid = false;
        }
    }
    if (IsWindow(edit))
        DestroyWindow(edit);
    if (alive(s))
        invalidate(window);
    return true;
}

// Opens an edit over the item's label and returns its window, or null if the item cannot be shown
// or the parent refuses. An edit already open is ended first with its text kept, which notifies
// the parent; hence the checks that follow.
HWND editLabel(HWND window, TreeState& s, ItemId id)
{
    if (s.editItem)
        endLabelEdit(window, s, false);
    if (!alive(s) || s.deleting || !s.items.find(id))
        return nullptr;
    s.pendingEdit = 0;
    if (GetFocus() != window)
        SetFocus(window);
    // The edit is placed from the item's row, so the item must have one. Taking the focus and
    // expanding ancestors both run parent code, and so the item pointer is fetched after them.
    if (!alive(s) || !reveal(window, s, id))
        return nullptr;
    scrollIntoView(window, s, id);
    Item* item = s.items.find(id);
    Measurer measure(window, s);
    RowLayout l = layoutRow(window, s, *item, s.items.rowOf(id), measure);
    // Leaves room to type, then fits the window. With a text height of 16 and a label from 100 to
    // 130, the wish is max(30 + 32, 64) = 64. In a client area 150 wide the limit is max(30, 50) =
    // 50, so the edit is 50 wide; it is not cut below the label's own width.
    int width = std::max(l.labelRight - l.labelLeft + 2 * s.textHeight, 4 * s.textHeight);
    width = std::min(width, std::max(l.labelRight - l.labelLeft, clientWidth(window, s) - l.labelLeft));
    // Created without WS_VISIBLE, so nothing flashes up if the parent refuses the edit below.
    HWND edit = CreateWindowEx(0, u"EDIT", item->text, WS_CHILD | WS_BORDER | ES_LEFT | ES_AUTOHSCROLL, l.labelLeft,
        l.top, width, s.itemHeight, window, 1, nullptr);
    if (!edit)
        return nullptr;
    SendMessage(edit, WM_SETFONT, WPARAM(fontOf(window, s, *item)), 0);
    SendMessage(edit, EM_LIMITTEXT, kMaxLabelEditLength, 0);
    WNDPROC original
        = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&labelEditProc)));
    // Storing labelEditProc as its own original would make it call itself without end.
    if (original != &labelEditProc)
        editProcedure.store(original);
    // Set before the notification so that TVM_GETEDITCONTROL already answers with the edit while
    // the parent handles TVN_BEGINLABELEDIT.
    s.edit = edit;
    s.editItem = id;
    NMTVDISPINFOW notice;
    describe(item, notice.item);
    // A copy, so the pointer given to the parent stays valid even if the handler deletes the item
    // or changes its text.
    std::u16string text = item->text;
    notice.item.mask |= TVIF_TEXT;
    notice.item.text = text.data();
    notice.item.textMax = int(text.size()) + 1;
    LRESULT refuse = sendNotify(window, notice.header, TVN_BEGINLABELEDITW);
    if (!alive(s) || s.edit != edit || !s.items.find(id)) {
        // The parent ended the edit or deleted the item meanwhile.
        if (IsWindow(edit) && s.edit != edit)
            DestroyWindow(edit);
        return nullptr;
    }
    // Nonzero means the parent refuses. The fields are cleared before the edit is destroyed, so no
    // message from its closing is taken for an edit in progress.
    if (refuse) {
        s.edit = nullptr;
        s.editItem = 0;
        DestroyWindow(edit);
        return nullptr;
    }
    ShowWindow(edit, SW_SHOW);
    SetFocus(edit);
    SendMessage(edit, EM_SETSEL, 0, -1);
    // Showing and focusing the edit can run parent code that ends it again, so the handle is
    // returned only while it is still the open one.
    return s.edit == edit ? edit : nullptr;
}

// ---------------------------------------------------------------------------
// Items by message

void applyItem(TreeState& s, Item& item, const TVITEMW& record)
{
    if (record.mask & TVIF_TEXT) {
        item.text = record.text ? std::u16string(record.text) : std::u16string();
        item.textWidth = -1;
        s.widestValid = false;
    }
    if (record.mask & TVIF_IMAGE)
        item.image = record.image;
    if (record.mask & TVIF_SELECTEDIMAGE)
        item.selectedImage = record.selectedImage;
    if (record.mask & TVIF_PARAM)
        item.param = record.param;
    if (record.mask & TVIF_CHILDREN)
        item.childrenFlag = record.children;
    if (record.mask & TVIF_STATE) {
        // Selection, drop highlight and insert position are the control's to
        // keep; through the state only the other bits change.
        UINT mask = record.stateMask & ~UINT(TVIS_DROPHILITED);
        // The state bits in the mask are replaced and the rest kept. For state 0x0022 (expanded,
        // selected) with stateMask 0x0030 and new state 0x0010, the result is 0x0012: bold on,
        // expanded off, selected kept. Both tests below then fire.
        UINT before = item.state;
        item.state = (item.state & ~mask) | (record.state & mask);
        // Bold text is wider and a state image takes up room, so a change in either makes the
        // stored width stale.
        if ((before ^ item.state) & (TVIS_BOLD | TVIS_STATEIMAGEMASK)) {
            item.textWidth = -1;
            s.widestValid = false;
        }
        // Expanding through the state skips expandItem and so its notifications, but the row list
        // still has to be rebuilt.
        if ((before ^ item.state) & TVIS_EXPANDED)
            s.items.rowsChanged();
    }
}

LRESULT insertItem(HWND window, TreeState& s, const TVINSERTSTRUCTW* insert)
{
    if (!insert)
        return 0;
    // Parent 0 stands for the top level. Any other parent must exist, or the insertion fails with
    // 0.
    ItemId parent = insert->parent == TVI_ROOT ? 0 : idOf(insert->parent);
    if (parent && !s.items.find(parent))
        return 0;
    ItemId after = idOf(insert->insertAfter);
    // The special handles are not item ids, so they are translated to the positions the item store
    // knows. No handle at all, or TVI_ROOT, appends at the end.
    if (insert->insertAfter == TVI_FIRST)
        after = TreeItems::kFirst;
    else if (insert->insertAfter == TVI_LAST || insert->insertAfter == TVI_ROOT || !insert->insertAfter)
        after = TreeItems::kLast;
    ItemId id = s.items.insert(parent, after);
    if (!id)
        return 0;
    Item& item = *s.items.find(id);
    // Works on a copy because the caller's record is const; an insertion names no existing item,
    // so the handle bit is dropped.
    TVITEMW record = insert->item;
    record.mask &= ~UINT(TVIF_HANDLE);
    applyItem(s, item, record);
    invalidate(window);
    return LRESULT(id);
}

LRESULT deleteItem(HWND window, TreeState& s, HTREEITEM handle)
{
    // A null handle empties the whole tree just as TVI_ROOT does. Other special handles, such as
    // TVI_FIRST, are rejected below.
    bool all = handle == TVI_ROOT || handle == nullptr;
    ItemId id = all ? 0 : idOf(handle);
    if (!all && (isSpecial(handle) || !s.items.find(id)))
        return 0;
    // An edit on the item or anywhere below it must close first. Closing moves the focus and so
    // runs parent code, which is why this happens before the deletion starts and is followed by
    // fresh checks.
    if (s.editItem && (all || s.editItem == id || s.items.isAncestor(id, s.editItem))) {
        dropLabelEdit(window, s);
        if (!alive(s))
            return 1;
        if (!all && !s.items.find(id))
            return 1; // someone deleted it while the focus moved
    }
    // While this count is above zero, expandItem, selectCaret and editLabel refuse to work, so no
    // notification from them can carry an item that is half removed.
    ++s.deleting;
    std::vector<ItemId> removed;
    if (all) {
        for (ItemId child = s.items.root().firstChild; child;) {
            // The sibling link is read before the removal, because the child's record is gone
            // afterwards.
            ItemId next = s.items.find(child)->next;
            s.items.remove(child, &removed);
            child = next;
        }
        s.scrollX = 0;
    } else {
        ItemId parent = s.items.find(id)->parent;
        s.items.remove(id, &removed);
        Item* owner = s.items.find(parent);
        // An item that loses its last child goes back to collapsed; otherwise children inserted
        // later would appear already expanded. A top-level item has parent 0, so there is no owner
        // to update.
        if (owner && !owner->firstChild)
            owner->state &= ~UINT(TVIS_EXPANDED);
    }
    // Every stored id that refers to a removed item is cleared, descendants included, so that
    // later messages do not act on it.
    for (ItemId gone : removed) {
        if (s.caret == gone)
            s.caret = 0;
        if (s.dropHighlight == gone)
            s.dropHighlight = 0;
        if (s.insertMark == gone)
            s.insertMark = 0;
        if (s.press.item == gone)
            s.press = Press {};
        if (s.pendingEdit == gone)
            s.pendingEdit = 0;
    }
    --s.deleting;
    invalidate(window);
    return 1;
}

LRESULT getItem(TreeState& s, TVITEMW* record)
{
    if (!record)
        return 0;
    Item* item = s.items.find(idOf(record->item));
    if (!item)
        return 0;
    // The text is copied into the caller's buffer within textMax; the record's text pointer itself
    // is not replaced.
    if (record->mask & TVIF_TEXT)
        copyText(item->text, record->text, record->textMax);
    if (record->mask & TVIF_IMAGE)
        record->image = item->image;
    if (record->mask & TVIF_SELECTEDIMAGE)
        record->selectedImage = item->selectedImage;
    if (record->mask & TVIF_PARAM)
        record->param = item->param;
    // Real children win over the flag. An item without any reports what the parent stored in
    // childrenFlag, which lets it announce children it has not inserted yet.
    if (record->mask & TVIF_CHILDREN)
        record->children = item->firstChild ? 1 : item->childrenFlag;
    // A stateMask of 0 returns the whole state. Otherwise the state is filtered: 0x0022 with mask
    // 0x0020 gives 0x0020.
    if (record->mask & TVIF_STATE)
        record->state = record->stateMask ? item->state & record->stateMask : item->state;
    return 1;
}

LRESULT setItem(HWND window, TreeState& s, const TVITEMW* record)
{
    if (!record)
        return 0;
    Item* item = s.items.find(idOf(record->item));
    if (!item)
        return 0;
    // TVIS_SELECTED through the state marks the item only; the caret stays.
    applyItem(s, *item, *record);
    invalidate(window);
    return 1;
}

LRESULT nextItem(HWND window, TreeState& s, WPARAM relation, HTREEITEM handle)
{
    Item* item = s.items.find(idOf(handle));
    // These relations concern the tree as a whole and work without a valid handle. The second
    // switch holds those that start from an item, so the null check sits between the two.
    switch (relation) {
    case TVGN_ROOT:
        return LRESULT(s.items.root().firstChild);
    case TVGN_CARET:
        return LRESULT(s.caret);
    case TVGN_DROPHILITE:
        return LRESULT(s.dropHighlight);
    case TVGN_FIRSTVISIBLE:
        // The stored top item may lag behind changes to the rows, so it is brought up to date
        // before being reported.
        syncTop(window, s);
        return LRESULT(s.top);
    case TVGN_LASTVISIBLE: {
        // This is the last row of the expanded tree, even if it lies below the window's edge.
        const auto& rows = s.items.rows();
        return rows.empty() ? 0 : LRESULT(rows.back());
    }
    }
    if (!item)
        return 0;
    switch (relation) {
    case TVGN_NEXT:
        return LRESULT(item->next);
    case TVGN_PREVIOUS:
        return LRESULT(item->previous);
    case TVGN_PARENT:
        return LRESULT(item->parent);
    case TVGN_CHILD:
        return LRESULT(item->firstChild);
    case TVGN_NEXTVISIBLE:
    case TVGN_PREVIOUSVISIBLE: {
        int row = s.items.rowOf(item->id);
        const auto& rows = s.items.rows();
        if (row < 0)
            return 0;
        // Steps to the adjoining row and answers 0 past either end. With 3 rows, next from row 2
        // gives 3 and previous from row 0 gives -1; both are out of range.
        int other = row + (relation == TVGN_NEXTVISIBLE ? 1 : -1);
        return other < 0 || size_t(other) >= rows.size() ? 0 : LRESULT(rows[size_t(other)]);
    }
    }
    return 0;
}

LRESULT selectItem(HWND window, TreeState& s, WPARAM how, HTREEITEM handle)
{
    ItemId id = idOf(handle);
    if (id && !s.items.find(id))
        return 0;
    // The low byte holds the relation; flags callers may add above it are ignored. Handle 0 clears
    // the caret or the drop highlight but is refused for the first visible item.
    switch (how & 0xFF) {
    case TVGN_CARET:
        return selectCaret(window, s, id, TVC_UNKNOWN);
    case TVGN_DROPHILITE:
        setDropHighlight(window, s, id);
        return 1;
    case TVGN_FIRSTVISIBLE:
        if (!id || !reveal(window, s, id))
            return 0;
        scrollToRow(window, s, s.items.rowOf(id));
        return 1;
    }
    return 0;
}

LRESULT itemRect(HWND window, TreeState& s, bool textOnly, RECT* rect)
{
    if (!rect)
        return 0;
    // By the message's convention the caller puts the item handle in the first bytes of the
    // rectangle, so it must be read before the result overwrites it.
    ItemId id = *reinterpret_cast<const ItemId*>(rect);
    syncTop(window, s);
    int row = s.items.rowOf(id);
    if (row < 0)
        return 0;
    Measurer measure(window, s);
    RowLayout l = layoutRow(window, s, *s.items.find(id), row, measure);
    if (textOnly)
        *rect = { l.labelLeft, l.top, l.labelRight, l.bottom };
    else
        *rect = { 0, l.top, clientWidth(window, s), l.bottom };
    return 1;
}

// ---------------------------------------------------------------------------
// Pointer and keyboard

void onButtonDown(HWND window, std::shared_ptr<TreeState> state, LPARAM lParam)
{
    TreeState& s = *state;
    // A new press cancels the label edit that an earlier click may have scheduled.
    s.pendingEdit = 0;
    KillTimer(window, kLabelEditTimer);
    if (GetFocus() != window)
        SetFocus(window); // also ends an open label edit, keeping its text
    if (!alive(s))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    UINT hit = hitTest(window, s, point, &id);
    // A button reacts on the press and records no Press, so its release sends no NM_CLICK and
    // selects nothing.
    if (hit == TVHT_ONITEMBUTTON) {
        expandItem(window, s, id, TVE_TOGGLE);
        return;
    }
    // Elsewhere the press is just remembered. Selection waits for the release, so that a drag can
    // start from an item without selecting it.
    s.press = { id, point, hit, true };
    SetCapture(window);
}

void onButtonUp(HWND window, std::shared_ptr<TreeState> state, LPARAM lParam)
{
    TreeState& s = *state;
    if (!s.press.active)
        return;
    // Copied and cleared before the capture is released, because WM_CAPTURECHANGED resets s.press
    // and the pressed item would be lost.
    Press press = s.press;
    s.press = Press {};
    if (GetCapture() == window)
        ReleaseCapture();
    if (notifySimple(window, NM_CLICK) || !alive(s))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    // Hit-tested again after NM_CLICK, since the parent may have changed the rows. The click
    // counts if the release is on the icon, state image or label of the item that was pressed.
    UINT hit = hitTest(window, s, point, &id);
    if (!id || id != press.item || !(hit & TVHT_ONITEM))
        return;
    bool wasSelected = id == s.caret;
    // Clicking the label of the item already selected starts an edit, but only after the
    // double-click time, so that a double click can cancel it and expand the item instead.
    if (wasSelected && hit == TVHT_ONITEMLABEL && (styleOf(window) & TVS_EDITLABELS)) {
        s.pendingEdit = id;
        SetTimer(window, kLabelEditTimer, kDoubleClickTime, nullptr);
        return;
    }
    selectCaret(window, s, id, TVC_BYMOUSE);
}

void onPointerMove(HWND window, TreeState& s, WPARAM wParam, LPARAM lParam)
{
    if (!s.press.active || !(wParam & MK_LBUTTON))
        return;
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    // A drag starts once the pointer has moved more than kDragThreshold on at least one axis; a
    // move of exactly that distance still counts as a click.
    if (std::abs(point.x - s.press.point.x) <= kDragThreshold && std::abs(point.y - s.press.point.y) <= kDragThreshold)
        return;
    Press press = s.press;
    // With the press forgotten, the release that ends the drag does not count as a click and does
    // not change the selection.
    s.press = Press {};
    // The parent takes the capture for its drag.
    if (GetCapture() == window)
        ReleaseCapture();
    Item* item = s.items.find(press.item);
    if (!item || !(press.hit & TVHT_ONITEM) || s.deleting)
        return;
    NMTREEVIEWW notice;
    describe(item, notice.itemNew);
    // The drag point is where the button went down, not where the threshold was passed, so it lies
    // on the item being dragged.
    notice.ptDrag = press.point;
    sendNotify(window, notice.header, TVN_BEGINDRAGW);
}

void onDoubleClick(HWND window, TreeState& s, LPARAM lParam)
{
    // The first click of the pair may have scheduled a label edit; it is withdrawn here.
    s.pendingEdit = 0;
    KillTimer(window, kLabelEditTimer);
    POINT point { GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam) };
    ItemId id = 0;
    UINT hit = hitTest(window, s, point, &id);
    // With CS_DBLCLKS the second of two quick presses arrives as a double click, so a button must
    // toggle here too or every other fast click would be lost.
    if (hit == TVHT_ONITEMBUTTON) {
        expandItem(window, s, id, TVE_TOGGLE);
        return;
    }
    if (notifySimple(window, NM_DBLCLK) || !alive(s))
        return;
    // The hit comes from before the notification, so the item is looked up again in case the
    // parent deleted it.
    if (s.items.find(id) && (hit & TVHT_ONITEM))
        expandItem(window, s, id, TVE_TOGGLE);
}

void onKey(HWND window, TreeState& s, WPARAM key)
{
    syncTop(window, s);
    const auto& rows = s.items.rows();
    // Handled before the empty check, so Enter is reported even for a tree without items.
    if (key == VK_RETURN) {
        notifySimple(window, NM_RETURN);
        return;
    }
    // Beyond this point `last` is at least 0, which the clamp in `go` needs for a valid range.
    if (rows.empty())
        return;
    int row = s.items.rowOf(s.caret);
    int last = int(rows.size()) - 1;
    int page = fullRows(window, s);
    // Limits the target to the existing rows, so callers need no range checks. The id is passed by
    // value, so the row list may be rebuilt while the selection changes.
    auto go = [&](int target) {
        target = std::clamp(target, 0, last);
        selectCaret(window, s, rows[size_t(target)], TVC_BYKEYBOARD);
    };
    Item* caret = s.items.find(s.caret);
    switch (key) {
    case VK_UP:
        go(row < 0 ? 0 : row - 1);
        break;
    case VK_DOWN:
        go(row < 0 ? 0 : row + 1);
        break;
    case kKeyPageUp:
        // Moves one row less than a page, so one row stays in common. With 10 full rows, Page Down
        // from row 4 goes to row 13, or to row 11 if the tree has 12 rows.
        go(row < 0 ? 0 : row - (page - 1));
        break;
    case kKeyPageDown:
        go(row < 0 ? 0 : row + (page - 1));
        break;
    case VK_HOME:
        go(0);
        break;
    case VK_END:
        go(last);
        break;
    case VK_LEFT:
        // Left first collapses an open item, and on a closed or childless one moves to the parent.
        // Right mirrors this: it expands first, then moves to the first child.
        if (!caret)
            go(0);
        else if ((caret->state & TVIS_EXPANDED) && caret->firstChild)
            expandItem(window, s, caret->id, TVE_COLLAPSE);
        else if (caret->parent)
            selectCaret(window, s, caret->parent, TVC_BYKEYBOARD);
        break;
    case VK_RIGHT:
        if (!caret)
            go(0);
        else if (!(caret->state & TVIS_EXPANDED))
            expandItem(window, s, caret->id, TVE_EXPAND);
        else if (caret->firstChild)
            selectCaret(window, s, caret->firstChild, TVC_BYKEYBOARD);
        break;
    case kKeyF2:
        if (caret && (styleOf(window) & TVS_EDITLABELS))
            editLabel(window, s, caret->id);
        break;
    }
}

LRESULT treeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        trees.make(window)->bars = std::make_unique<ScrollBars>(window);
    // Held for the whole message: a parent destroying the control during a
    // notification leaves this record valid, marked destroyed.
    std::shared_ptr<TreeState> state = trees.find(window);
    // Messages that arrive before WM_NCCREATE have no record and get default handling. At
    // WM_NCDESTROY the record is marked destroyed, so calls further up the stack see it through
    // alive().
    if (!state || message == WM_NCDESTROY) {
        if (state)
            state->destroyed = true;
        trees.drop(window);
        return DefWindowProc(window, message, wParam, lParam);
    }
    TreeState& s = *state;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
    case WM_TIMER:
    case WM_CAPTURECHANGED:
        // Presses on the scroll bars are theirs.
        if (s.bars && s.bars->handleMessage(message, wParam, lParam))
            return 0;
        break;
    }
    switch (message) {
    case WM_GETDLGCODE:
        // Without this a dialog would use the arrow keys to move between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_PAINT:
        paintTree(window, s);
        return 0;
    case WM_ERASEBKGND:
        // Claims the background as erased and leaves it to WM_PAINT, which avoids flicker.
        return 1;
    case WM_SETFONT: {
        // Default handling runs first; the row metrics derived from the old font are then marked
        // stale.
        LRESULT result = DefWindowProc(window, message, wParam, lParam);
        s.metricsValid = false;
        invalidate(window);
        return result;
    }
    case WM_SIZE:
        invalidate(window);
        return 0;
    case WM_SETFOCUS:
        s.focused = true;
        invalidate(window);
        notifySimple(window, NM_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s.focused = false;
        invalidate(window);
        notifySimple(window, NM_KILLFOCUS);
        return 0;
    case WM_DESTROY:
        s.editItem = 0; // the edit is a child: it goes with the control, unannounced
        s.edit = nullptr;
        return 0;
    case WM_COMMAND:
        // The edit losing the focus ends it with its text kept. Once endLabelEdit or dropLabelEdit
        // has cleared s.edit this no longer matches, so the edit is not ended twice.
        if (HIWORD(wParam) == EN_KILLFOCUS && s.edit && reinterpret_cast<HWND>(lParam) == s.edit)
            endLabelEdit(window, s, false);
        return 0;
    case WM_LBUTTONDOWN:
        onButtonDown(window, state, lParam);
        return 0;
    case WM_LBUTTONUP:
        onButtonUp(window, state, lParam);
        return 0;
    case WM_LBUTTONDBLCLK:
        onDoubleClick(window, s, lParam);
        return 0;
    case WM_MOUSEMOVE:
        onPointerMove(window, s, wParam, lParam);
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture, for instance to another window, abandons the press, so a later
        // release does nothing.
        s.press = Press {};
        s.rightPressed = false;
        return 0;
    case WM_RBUTTONDOWN:
        if (GetFocus() != window)
            SetFocus(window);
        if (alive(s)) {
            s.rightPressed = true;
            SetCapture(window);
        }
        return 0;
    case WM_RBUTTONUP:
        // NM_RCLICK needs a right press that began in this tree and kept the capture.
        if (s.rightPressed) {
            s.rightPressed = false;
            if (GetCapture() == window)
                ReleaseCapture();
            notifySimple(window, NM_RCLICK);
        }
        return 0;
    case WM_MOUSEWHEEL: {
        // The cast to short restores the sign: 0xFF88 is -120, a turn towards the user. Positive
        // notches lower the top row and so scroll up.
        int notches = short(HIWORD(wParam)) / kWheelDelta;
        syncTop(window, s);
        scrollToRow(window, s, s.topRow - notches * kWheelLines);
        return 0;
    }
    case WM_TIMER:
        if (wParam == kLabelEditTimer) {
            // A Windows timer repeats until killed. The edit opens only if the item still exists
            // and is still the caret, as the selection may have moved during the wait.
            KillTimer(window, kLabelEditTimer);
            ItemId id = s.pendingEdit;
            s.pendingEdit = 0;
            if (id && id == s.caret && s.items.find(id))
                editLabel(window, s, id);
            return 0;
        }
        break;
    case WM_KEYDOWN:
        onKey(window, s, wParam);
        return 0;
    case WM_CHAR:
        if (wParam == u'+' || wParam == u'-') {
            if (s.items.find(s.caret))
                expandItem(window, s, s.caret, wParam == u'+' ? TVE_EXPAND : TVE_COLLAPSE);
        }
        return 0;
    case WM_VSCROLL:
        onVerticalScroll(window, s, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_HSCROLL:
        onHorizontalScroll(window, s, LOWORD(wParam), HIWORD(wParam));
        return 0;

    case TVM_INSERTITEMW:
        return insertItem(window, s, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam));
    case TVM_DELETEITEM:
        return deleteItem(window, s, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_GETITEMW:
        return getItem(s, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW:
        return setItem(window, s, reinterpret_cast<const TVITEMW*>(lParam));
    case TVM_GETCOUNT:
        return LRESULT(s.items.count());
    case TVM_GETNEXTITEM:
        return nextItem(window, s, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_SELECTITEM:
        return selectItem(window, s, wParam, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND:
        // The answer tells whether the state changed, so expanding an item that is already
        // expanded gives 0.
        return expandItem(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam)), UINT(wParam));
    case TVM_ENSUREVISIBLE: {
        ItemId id = idOf(reinterpret_cast<HTREEITEM>(lParam));
        if (!s.items.find(id) || !reveal(window, s, id))
            return 0;
        scrollIntoView(window, s, id);
        return 1;
    }
    case TVM_HITTEST: {
        auto* info = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!info)
            return 0;
        ItemId id = 0;
        info->flags = hitTest(window, s, info->pt, &id);
        info->item = handleOf(id);
        return LRESULT(id);
    }
    case TVM_GETITEMRECT:
        return itemRect(window, s, wParam != 0, reinterpret_cast<RECT*>(lParam));
    case TVM_GETINDENT:
        return s.indent;
    case TVM_SETINDENT:
        // Clamped while still a WPARAM, so a huge value, or a negative one seen as unsigned,
        // becomes kMaxIndent before it is narrowed to int.
        s.indent = int(std::clamp<WPARAM>(wParam, kMinimumIndent, kMaxIndent));
        s.widestValid = false;
        invalidate(window);
        return 0;
    case TVM_GETITEMHEIGHT:
        updateMetrics(window, s);
        return s.itemHeight;
    case TVM_SETITEMHEIGHT: {
        // Brought up to date first, so the height returned is the one really in use before the
        // change.
        updateMetrics(window, s);
        int previous = s.itemHeight;
        // Read as signed so that -1 is recognised. Zero and negative values are stored as -1,
        // meaning no custom height; larger ones are capped at kMaxItemHeight.
        intptr_t height = intptr_t(wParam);
        s.customItemHeight = height > 0 ? int(std::min<intptr_t>(height, kMaxItemHeight)) : -1;
        s.metricsValid = false;
        invalidate(window);
        return previous;
    }
    case TVM_GETIMAGELIST:
        return LRESULT(wParam == TVSIL_STATE ? s.stateImages : wParam == TVSIL_NORMAL ? s.normalImages : nullptr);
    case TVM_SETIMAGELIST: {
        if (wParam != TVSIL_NORMAL && wParam != TVSIL_STATE)
            return 0;
        HIMAGELIST& slot = wParam == TVSIL_STATE ? s.stateImages : s.normalImages;
        HIMAGELIST previous = slot;
        // The tree just swaps the handle. The previous list is returned to the caller and not
        // destroyed here.
        slot = reinterpret_cast<HIMAGELIST>(lParam);
        s.metricsValid = false;
        invalidate(window);
        return LRESULT(previous);
    }
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR:
    case TVM_SETLINECOLOR:
    case TVM_SETINSERTMARKCOLOR: {
        COLORREF& slot = message == TVM_SETBKCOLOR ? s.background
            : message == TVM_SETTEXTCOLOR          ? s.textColor
            : message == TVM_SETLINECOLOR          ? s.lineColor
                                                   : s.insertMarkColor;
        COLORREF previous = slot;
        slot = COLORREF(lParam);
        invalidate(window);
        // An unset colour is reported as -1. CLR_DEFAULT itself is 0xFF000000 and would otherwise
        // come back as that number.
        return previous == CLR_DEFAULT ? -1 : LRESULT(previous);
    }
    case TVM_GETBKCOLOR:
        return s.background == CLR_DEFAULT ? -1 : LRESULT(s.background);
    case TVM_GETTEXTCOLOR:
        return s.textColor == CLR_DEFAULT ? -1 : LRESULT(s.textColor);
    case TVM_SETINSERTMARK: {
        ItemId id = idOf(reinterpret_cast<HTREEITEM>(lParam));
        // Handle 0 removes the mark; an unknown item is refused and leaves the present mark in
        // place.
        if (id && !s.items.find(id))
            return 0;
        s.insertMark = id;
        s.insertMarkAfter = wParam != 0;
        invalidate(window);
        return 1;
    }
    case TVM_CREATEDRAGIMAGE:
        return LRESULT(createDragImage(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_EDITLABELW:
        return LRESULT(editLabel(window, s, idOf(reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_ENDEDITLABELNOW:
        return endLabelEdit(window, s, wParam != 0);
    case TVM_GETEDITCONTROL:
        return LRESULT(s.edit);
    case CCM_SETUNICODEFORMAT:
        // Nothing is switched: text is UTF-16 throughout, and 1 reports that the format was
        // already Unicode.
        return 1;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

} // namespace

} // namespace treeview

void registerTreeViewClass()
{
    registerControlClasses();
    // CS_DBLCLKS is required: without it Windows sends a second WM_LBUTTONDOWN instead of
    // WM_LBUTTONDBLCLK, and onDoubleClick would not run.
    RegisterClass({ CS_DBLCLKS, treeview::treeProc, nullptr, WC_TREEVIEWW });
}

} // namespace win
