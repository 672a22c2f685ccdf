// The tree views of the side panes and place dialogs show value structures:
// a folder or place is one item whose item data is its value. This file holds
// the depth-first visitors that fill a tree from a value, the small tree
// operations the panes share (expanding, walking up, searching by item data,
// clearing an item's children) and the name checks a pane makes before it
// renames or adds an item. Every operation goes through the tree's messages,
// so it works on any tree-view window. Main thread only.
#pragma once

#include "platform/win/CommonControls.h"

#include <string_view>

class mwValue;

namespace ui {

using win::HWND;
using win::LPARAM;

// The name a value without one shows and is compared by.
inline constexpr std::u16string_view kUndefinedName = u"<undef>";
// Depth that expands a whole tree.
constexpr int kExpandWholeTree = 0xFFFF;

// Walks a value structure depth first: Visit asks VisitNode of the value and,
// when it answers true, visits its children; struct children are visited
// (templates such as places count as structs), other children only with
// visitLeaves set, and then only through VisitNode.
class ValueVisitor {
public:
    virtual ~ValueVisitor() = default;
    virtual void Visit(mwValue* value);
    // depth + 1 while the children are visited; answers the depth after.
    virtual int VisitChildren(mwValue* structValue);
    virtual bool VisitNode(mwValue* value) = 0;

    bool visitLeaves = false;
    int depth = 0; // nesting level of the children being visited, 0 at the top
};

// Inserts one tree item per visited node, each under the item of its struct.
class TreeFillVisitor : public ValueVisitor {
public:
    static constexpr int kTextCapacity = 1024;

    // insertTemplate (may be null) is copied into every insertion.
    TreeFillVisitor(HWND tree, const win::TVINSERTSTRUCTW* insertTemplate, win::HTREEITEM parent);

    int VisitChildren(mwValue* structValue) override;
    // Inserts the node's item (none for the root with skipRoot); false only
    // when the insertion fails, so the node's children are left out.
    bool VisitNode(mwValue* value) override;
    // Parent, position, text buffer and item data of the insertion; false
    // leaves the node without an item (its children still come).
    virtual bool FillItem(mwValue* value, win::TVINSERTSTRUCTW& insert);
    virtual void SetItemText(mwValue* value, win::TVINSERTSTRUCTW& insert);

    bool skipRoot = false; // the value passed to Visit already has its item
    mwValue* itemToSelect = nullptr; // the item made for this value is selected

    HWND tree() const { return tree_; }
    win::HTREEITEM currentParent() const { return currentParent_; }
    win::HTREEITEM lastInserted() const { return lastInserted_; }

protected:
    HWND tree_;
    win::TVINSERTSTRUCTW template_;
    win::HTREEITEM currentParent_;
    win::HTREEITEM lastInserted_;
    char16_t text_[kTextCapacity] = {};
};

// Deletes every child of item; the item stays.
void deleteChildItems(HWND tree, win::HTREEITEM item);
// The top-level ancestor of item (item itself at the top level; null for null).
win::HTREEITEM rootAncestor(HWND tree, win::HTREEITEM item);
// Expands item and its descendants depth levels down (null item: every
// top-level item); depth < 1 does nothing.
void expandToDepth(HWND tree, win::HTREEITEM item, int depth);
// The value an item stands for (null item: the selected one); null without one.
mwValue* getItemValue(HWND tree, win::HTREEITEM item);
mwValue* getItemValueTo(HWND tree, win::HTREEITEM item, mwValue** out);
// Whether a sibling of item (a top-level item when item has none) other than
// those holding null or except holds a value named name, ignoring case.
bool hasSiblingNamed(HWND tree, win::HTREEITEM item, std::u16string_view name, const mwValue* except);

// The first item in pre-order at or below item whose item data equals key; null when none.
win::HTREEITEM findTreeItemByData(HWND tree, win::HTREEITEM item, const void* key);
win::HTREEITEM findTreeItemByData(HWND tree, win::HTREEITEM item, LPARAM key);

// A value's name as the trees show it ("<undef>" without one).
std::u16string_view displayName(const mwValue* value);
// Names compared as the panes compare them: letters of either case alike
// (ASCII and Latin-1), everything else exactly.
bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b);

} // namespace ui
