/*
 * Stores the tree as records in a hash map that refer to each other by handle, with a hidden root
 * under handle 0 whose child links hold the top-level items. Inserting and removing only relink
 * neighbours and mark the row list stale. The next request for rows or for an item's row rebuilds
 * the list by walking the expanded items.
 */
#include "platform/win/TreeViewItems.h"

#include "platform/win/CommonControls.h"

#include <cassert>

namespace win::treeview {

TreeItems::TreeItems()
{
    clear();
}

Item* TreeItems::find(ItemId id)
{
    // The root is stored under key 0, so without this test an empty link would find the root
    // instead of nothing.
    if (id == 0)
        return nullptr;
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : &it->second;
}

ItemId TreeItems::insert(ItemId parentId, ItemId after)
{
    Item* parent = parentId ? find(parentId) : &root();
    if (!parent)
        return 0;
    Item* previous = nullptr;
    if (after == kLast)
        previous = find(parent->lastChild);
    else if (after != kFirst) {
        previous = find(after);
        if (!previous || previous->parent != parentId)
            return 0;
    }
    ItemId id = nextId_++;
    Item& item = items_[id];
    // An unordered_map keeps references to its elements across rehashing, so
    // `parent` and `previous` still point at their items.
    item.id = id;
    item.parent = parentId;
    item.depth = parentId ? parent->depth + 1 : 0;
    item.previous = previous ? previous->id : 0;
    // Inserting N after A in the list A, B gives N.next = B, then B.previous = N and A.next = N.
    // Under a childless parent both neighbours are missing, so N becomes first and last child.
    item.next = previous ? previous->next : parent->firstChild;
    if (Item* next = find(item.next))
        next->previous = id;
    else
        parent->lastChild = id;
    if (previous)
        previous->next = id;
    else
        parent->firstChild = id;
    rowsValid_ = false;
    return id;
}

bool TreeItems::remove(ItemId id, std::vector<ItemId>* removed)
{
    Item* item = find(id);
    if (!item)
        return false;
    Item* parent = item->parent ? find(item->parent) : &root();
    assert(parent);
    if (Item* previous = find(item->previous))
        previous->next = item->next;
    else
        parent->firstChild = item->next;
    if (Item* next = find(item->next))
        next->previous = item->previous;
    else
        parent->lastChild = item->previous;
    // Walk the subtree without recursion: a deep tree must not exhaust the stack.
    std::vector<ItemId> pending { id };
    while (!pending.empty()) {
        ItemId current = pending.back();
        pending.pop_back();
        Item* node = find(current);
        // Children are queued before the erase, which destroys the links to them. A parent is
        // reported before its descendants: A with children B and C gives A, C, B.
        for (ItemId child = node->firstChild; child; child = find(child)->next)
            pending.push_back(child);
        if (removed)
            removed->push_back(current);
        items_.erase(current);
    }
    rowsValid_ = false;
    return true;
}

void TreeItems::clear()
{
    items_.clear();
    // Recreates the root, which root() requires. nextId_ is not reset, so handles from before the
    // clear stay unknown.
    items_[0].state = TVIS_EXPANDED;
    rows_.clear();
    rowsValid_ = false;
}

bool TreeItems::isAncestor(ItemId ancestor, ItemId id)
{
    Item* item = find(id);
    if (!item || ancestor == 0)
        return false;
    for (ItemId up = item->parent; up; up = find(up)->parent)
        if (up == ancestor)
            return true;
    return false;
}

const std::vector<ItemId>& TreeItems::rows()
{
    if (!rowsValid_)
        rebuildRows();
    return rows_;
}

int TreeItems::rowOf(ItemId id)
{
    // Brings the stamp up to date first; a hidden item then still carries an older one, and its
    // leftover row number is ignored.
    rows();
    Item* item = find(id);
    return item && item->rowStamp == rowStamp_ ? item->row : -1;
}

void TreeItems::rebuildRows()
{
    rows_.clear();
    ++rowStamp_;
    // Depth first through expanded items; the next item after a subtree is
    // found by climbing until an ancestor has a next sibling.
    ItemId current = root().firstChild;
    while (current) {
        Item& item = *find(current);
        item.row = int(rows_.size());
        item.rowStamp = rowStamp_;
        rows_.push_back(current);
        if ((item.state & TVIS_EXPANDED) && item.firstChild) {
            current = item.firstChild;
            continue;
        }
        ItemId up = current;
        current = 0;
        // With A expanded over its only child B and followed by C, B has no next sibling, so the
        // climb reaches A and continues at C. Climbing past a top-level item gives 0 and ends the
        // walk.
        while (up) {
            Item& node = *find(up);
            if (node.next) {
                current = node.next;
                break;
            }
            up = node.parent;
        }
    }
    rowsValid_ = true;
}

} // namespace win::treeview
