// The items of one tree view: a forest of records linked by handle numbers.
// A handle is an opaque number handed out once and never reused, so a handle
// kept past its item's deletion is simply not found; callers look items up
// again after anything that may have run foreign code (a notification), and
// never keep an Item pointer across one. Inserting is constant time; the rows
// shown (the items whose ancestors are all expanded, in display order) are
// rebuilt lazily in one pass after the tree changed, so filling a tree with
// thousands of items does no work per insert beyond linking it.
// Used by the tree view's window procedure on its thread only.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace win::treeview {

using ItemId = uintptr_t; // 0: no item (and the hidden root all top-level items hang from)

struct Item {
    ItemId id = 0;
    ItemId parent = 0;
    ItemId firstChild = 0;
    ItemId lastChild = 0;
    ItemId next = 0;
    ItemId previous = 0;
    int depth = 0; // 0 for top-level items; items never move, so it stays right
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    UINT state = 0; // TVIS_* bits and the state image index in bits 12-15
    LPARAM param = 0;
    int childrenFlag = 0; // TVIF_CHILDREN: non-zero shows a button before any child exists
    int textWidth = -1; // in pixels with the item's font; -1 until measured
    int row = -1; // index in the rows, valid while rowStamp is the store's
    uint64_t rowStamp = 0;
};

class TreeItems {
public:
    TreeItems();

    // The item with this handle, or null (0, unknown or deleted). Pointers stay
    // valid until that item is removed.
    Item* find(ItemId id);
    Item& root() { return items_.at(0); }
    size_t count() const { return items_.size() - 1; }

    // Links a new item under `parent` (0: top level) after `after`, which is a
    // child of `parent`, kFirst or kLast. Returns 0 when either is unknown.
    static constexpr ItemId kFirst = ~ItemId(0);
    static constexpr ItemId kLast = ~ItemId(0) - 1;
    ItemId insert(ItemId parent, ItemId after);
    // Unlinks `id` and its subtree; `removed` receives every handle removed,
    // deepest last. Returns false for an unknown handle.
    bool remove(ItemId id, std::vector<ItemId>* removed);
    void clear();

    bool hasChildren(const Item& item) const { return item.firstChild != 0 || item.childrenFlag != 0; }
    // True when `ancestor` lies on the parent chain of `id` (not `id` itself).
    bool isAncestor(ItemId ancestor, ItemId id);

    // The rows in display order, rebuilt when the tree or an expansion changed.
    const std::vector<ItemId>& rows();
    // The row of `id`, or -1 when a collapsed ancestor hides it.
    int rowOf(ItemId id);
    // Call after changing TVIS_EXPANDED outside insert and remove.
    void rowsChanged() { rowsValid_ = false; }
    // Changes whenever the rows are rebuilt: what was worked out from the
    // rows holds while it stays the same.
    uint64_t rowsStamp()
    {
        rows();
        return rowStamp_;
    }

private:
    void rebuildRows();

    std::unordered_map<ItemId, Item> items_;
    ItemId nextId_ = 1;
    std::vector<ItemId> rows_;
    bool rowsValid_ = false;
    uint64_t rowStamp_ = 1;
};

} // namespace win::treeview
