/*
 * Turns value structures into tree-view items and finds values and items again afterwards. The
 * base visitor walks a value depth first and lets VisitNode decide at each node; the filling
 * visitor inserts an item whose data is the value's address, and tracks the current parent and the
 * last inserted item to nest the next level. The value lookups cast that address back unchecked,
 * so they suit only trees filled this way whose values are still alive. Item texts and the sibling
 * check both start from displayName.
 */
#include "ui/TreeHelpers.h"

#include "common/registry/Value.h"
#include "platform/win/Message.h"

#include <algorithm>
#include <vector>

namespace ui {

using namespace win;

namespace {

HTREEITEM nextItem(HWND tree, HTREEITEM item, WPARAM relation)
{
    return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_GETNEXTITEM, relation, LPARAM(item)));
}

// On failure data keeps its old content, so callers test the result before they use it.
bool itemData(HWND tree, HTREEITEM item, LPARAM& data)
{
    TVITEMW query;
    query.mask = TVIF_PARAM;
    query.item = item;
    if (!SendMessage(tree, TVM_GETITEMW, 0, LPARAM(&query)))
        return false;
    data = query.param;
    return true;
}

// Adding 0x20 maps À (0xC0) to à (0xE0). The multiplication sign 0xD7 would land on 0xF7, the
// division sign, and the two would compare equal.
char16_t foldLetterCase(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return char16_t(c - u'A' + u'a');
    // Latin-1 capitals À..Þ, but not the multiplication sign.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return char16_t(c + 0x20);
    return c;
}

} // namespace

// --- Visitors ---

void ValueVisitor::Visit(mwValue* value)
{
    if (value && VisitNode(value))
        VisitChildren(value);
}

int ValueVisitor::VisitChildren(mwValue* structValue)
{
    // The count is read once, before the loop, so VisitNode must not add or remove children of the
    // struct being walked.
    ++depth;
    const int32_t count = structValue ? structValue->childCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        mwValue* child = structValue->childAt(i);
        if (!child)
            continue;
        // Structs go through Visit, which can descend further; a leaf gets VisitNode alone, and
        // its answer is ignored.
        if (child->isStruct())
            Visit(child);
        else if (visitLeaves)
            VisitNode(child);
    }
    return --depth;
}

TreeFillVisitor::TreeFillVisitor(HWND tree, const TVINSERTSTRUCTW* insertTemplate, HTREEITEM parent)
    : tree_(tree)
    , template_(insertTemplate ? *insertTemplate : TVINSERTSTRUCTW {})
    , currentParent_(parent)
    , lastInserted_(parent)
{
    if (!insertTemplate) {
        template_.insertAfter = nullptr;
        template_.item = {};
    }
}

int TreeFillVisitor::VisitChildren(mwValue* structValue)
{
    // VisitNode has just made this struct's item, so lastInserted_ becomes the parent of the next
    // level. The old parent is put back afterwards, so later siblings do not slip a level down.
    const HTREEITEM saved = currentParent_;
    currentParent_ = lastInserted_;
    const int result = ValueVisitor::VisitChildren(structValue);
    currentParent_ = saved;
    return result;
}

bool TreeFillVisitor::VisitNode(mwValue* value)
{
    // lastInserted_ still holds the constructor's parent here, so the root's children land
    // directly under that item.
    if (depth == 0 && skipRoot)
        return true;
    // Each node starts from a fresh copy of the template, so nothing one node sets leaks into the
    // next.
    TVINSERTSTRUCTW insert = template_;
    if (!FillItem(value, insert))
        return true;
    const auto made = reinterpret_cast<HTREEITEM>(SendMessage(tree_, TVM_INSERTITEMW, 0, LPARAM(&insert)));
    if (!made)
        return false;
    if (value == itemToSelect)
        SendMessage(tree_, TVM_SELECTITEM, TVGN_CARET, LPARAM(made));
    lastInserted_ = made;
    return true;
}

bool TreeFillVisitor::FillItem(mwValue* value, TVINSERTSTRUCTW& insert)
{
    insert.parent = currentParent_;
    insert.insertAfter = TVI_LAST;
    insert.item.mask |= TVIF_TEXT | TVIF_PARAM | TVIF_STATE;
    text_[0] = 0;
    insert.item.text = text_;
    insert.item.textMax = kTextCapacity;
    insert.item.param = LPARAM(value);
    SetItemText(value, insert);
    return true;
}

void TreeFillVisitor::SetItemText(mwValue* value, TVINSERTSTRUCTW& insert)
{
    // The name table owns the text and keeps it while the value lives; the
    // tree copies it on insertion.
    const std::u16string_view name = displayName(value);
    // One unit is kept for the terminating zero: a name of 2000 units is cut to 1023.
    const size_t length = std::min(name.size(), size_t(kTextCapacity - 1));
    name.copy(text_, length);
    text_[length] = 0;
    insert.item.text = text_;
    insert.item.textMax = 0;
}

// --- Tree operations ---

void deleteChildItems(HWND tree, HTREEITEM item)
{
    // The next sibling is fetched before the deletion, because a deleted item's handle can no
    // longer be asked for its neighbour.
    for (HTREEITEM child = nextItem(tree, item, TVGN_CHILD); child;) {
        const HTREEITEM next = nextItem(tree, child, TVGN_NEXT);
        SendMessage(tree, TVM_DELETEITEM, 0, LPARAM(child));
        child = next;
    }
}

HTREEITEM rootAncestor(HWND tree, HTREEITEM item)
{
    while (item) {
        const HTREEITEM parent = nextItem(tree, item, TVGN_PARENT);
        if (!parent)
            break;
        item = parent;
    }
    return item;
}

// The null form passes depth on unchanged, since it opens nothing itself: depth 1 opens just the
// top-level items, depth 2 their children as well.
void expandToDepth(HWND tree, HTREEITEM item, int depth)
{
    if (depth < 1)
        return;
    if (item) {
        SendMessage(tree, TVM_EXPAND, TVE_EXPAND, LPARAM(item));
        for (HTREEITEM child = nextItem(tree, item, TVGN_CHILD); child; child = nextItem(tree, child, TVGN_NEXT))
            expandToDepth(tree, child, depth - 1);
        return;
    }
    for (HTREEITEM top = nextItem(tree, nullptr, TVGN_ROOT); top; top = nextItem(tree, top, TVGN_NEXT))
        expandToDepth(tree, top, depth);
}

mwValue* getItemValue(HWND tree, HTREEITEM item)
{
    if (!tree)
        return nullptr;
    if (!item)
        item = nextItem(tree, nullptr, TVGN_CARET);
    LPARAM data = 0;
    if (!item || !itemData(tree, item, data))
        return nullptr;
    return reinterpret_cast<mwValue*>(data);
}

// out is written on failure too, with null, so the caller never keeps a stale pointer.
mwValue* getItemValueTo(HWND tree, HTREEITEM item, mwValue** out)
{
    mwValue* value = getItemValue(tree, item);
    if (out)
        *out = value;
    return value;
}

// The item itself is among the siblings checked, so a rename passes the item's own value as
// except; otherwise its present name would count as taken.
bool hasSiblingNamed(HWND tree, HTREEITEM item, std::u16string_view name, const mwValue* except)
{
    const HTREEITEM parent = item ? nextItem(tree, item, TVGN_PARENT) : nullptr;
    HTREEITEM sibling = parent ? nextItem(tree, parent, TVGN_CHILD) : nextItem(tree, nullptr, TVGN_ROOT);
    for (; sibling; sibling = nextItem(tree, sibling, TVGN_NEXT)) {
        const mwValue* value = getItemValue(tree, sibling);
        if (value && value != except && sameNameIgnoringCase(displayName(value), name))
            return true;
    }
    return false;
}

HTREEITEM findTreeItemByData(HWND tree, HTREEITEM item, LPARAM key)
{
    if (!tree || !item)
        return nullptr;
    // Pre-order with an explicit stack: a tree the user built may be deep.
    std::vector<HTREEITEM> pending { item };
    while (!pending.empty()) {
        const HTREEITEM at = pending.back();
        pending.pop_back();
        LPARAM data = 0;
        if (itemData(tree, at, data) && data == key)
            return at;
        const size_t children = pending.size();
        // Children are pushed in order a, b, c and then reversed to c, b, a, so that a is popped
        // first and its whole subtree is searched before b.
        for (HTREEITEM child = nextItem(tree, at, TVGN_CHILD); child; child = nextItem(tree, child, TVGN_NEXT))
            pending.push_back(child);
        std::reverse(pending.begin() + ptrdiff_t(children), pending.end());
    }
    return nullptr;
}

HTREEITEM findTreeItemByData(HWND tree, HTREEITEM item, const void* key)
{
    return findTreeItemByData(tree, item, LPARAM(reinterpret_cast<intptr_t>(key)));
}

// --- Names ---

std::u16string_view displayName(const mwValue* value)
{
    return value ? value->nameText() : kUndefinedName;
}

bool sameNameIgnoringCase(std::u16string_view a, std::u16string_view b)
{
    // Folding replaces one unit by one unit, so names of different length can never match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldLetterCase(a[i]) != foldLetterCase(b[i]))
            return false;
    }
    return true;
}

} // namespace ui
