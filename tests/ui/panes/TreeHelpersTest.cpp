// The tree operations the panes share, on a real tree view of the window
// layer: expanding, walking up, sibling names, the search by item data and
// filling a tree from a folder of places.
#include "PaneFixture.h"

#include "common/registry/Value.h"
#include "ui/PlaceValues.h"
#include "ui/TreeHelpers.h"

namespace {

using namespace ui;
using win::HTREEITEM;

class TreeHelpers : public PaneTest {
protected:
    void SetUp() override
    {
        build();
        makeTree();
    }
};

TEST_F(TreeHelpers, ExpandToDepthOneOpensTheTopLevelAndNothingBelow)
{
    const HTREEITEM a = add(nullptr, 1), b = add(nullptr, 2);
    const HTREEITEM a1 = add(a, 3), b1 = add(b, 4);
    add(add(a1, 5), 6);
    add(b1, 7);

    expandToDepth(tree, nullptr, 0);
    EXPECT_FALSE(expanded(a));
    expandToDepth(tree, nullptr, 1);
    EXPECT_TRUE(expanded(a));
    EXPECT_TRUE(expanded(b));
    EXPECT_FALSE(expanded(a1));
    EXPECT_FALSE(expanded(b1));

    expandToDepth(tree, a, 2);
    EXPECT_TRUE(expanded(a1));
    EXPECT_FALSE(expanded(b1));
}

TEST_F(TreeHelpers, RootAncestorOfATopLevelItemIsTheItemItself)
{
    const HTREEITEM top = add(nullptr, 1);
    const HTREEITEM deep = add(add(add(top, 2), 3), 4);
    EXPECT_EQ(rootAncestor(tree, top), top);
    EXPECT_EQ(rootAncestor(tree, deep), top);
    EXPECT_EQ(rootAncestor(tree, nullptr), nullptr);
}

TEST_F(TreeHelpers, SiblingNamesCompareWithoutCaseAndSkipTheExceptedValue)
{
    mwValue* places = folder(u"places", nullptr);
    mwValue* paris = folder(u"Paris", places);
    mwValue* rome = folder(u"rome", places);
    mwValue* zurich = folder(u"Z\u00dcRICH", places);
    const HTREEITEM top = addValue(nullptr, places);
    const HTREEITEM parisItem = addValue(top, paris);
    addValue(top, rome);
    addValue(top, zurich);
    add(top, 0, u"ROME"); // no value: never counts

    struct Case {
        HTREEITEM item;
        std::u16string_view name;
        const mwValue* except;
        bool found;
    };
    const Case cases[] = {
        { parisItem, u"ROME", nullptr, true },
        { parisItem, u"Rome", rome, false }, // the only "rome" is the one being renamed
        { parisItem, u"paris", nullptr, true },
        { parisItem, u"paris", paris, false },
        { parisItem, u"z\u00fcrich", nullptr, true },
        { parisItem, u"Romeo", nullptr, false },
        { top, u"places", nullptr, true }, // top-level siblings
        { top, u"PLACES", places, false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasSiblingNamed(tree, c.item, c.name, c.except), c.found)
            << std::string(c.name.begin(), c.name.end());
    places->destroy();
}

TEST_F(TreeHelpers, FindByDataSearchesTheSubtreeInPreOrder)
{
    // Under r: a (a1 (a11 (a111: key))) then b (key); pre-order reaches the
    // deep match first, a breadth-first search would stop at b.
    const HTREEITEM outside = add(nullptr, 42);
    const HTREEITEM r = add(nullptr, 1);
    const HTREEITEM a = add(r, 2);
    const HTREEITEM a111 = add(add(add(a, 3), 4), 42);
    const HTREEITEM b = add(r, 42);
    add(b, 42);

    EXPECT_EQ(findTreeItemByData(tree, r, LPARAM(42)), a111);
    EXPECT_EQ(findTreeItemByData(tree, a, reinterpret_cast<const void*>(intptr_t(42))), a111);
    EXPECT_EQ(findTreeItemByData(tree, b, LPARAM(42)), b); // the item itself first
    EXPECT_EQ(findTreeItemByData(tree, r, LPARAM(1)), r);
    EXPECT_EQ(findTreeItemByData(tree, a, LPARAM(99)), nullptr);
    EXPECT_EQ(findTreeItemByData(tree, outside, LPARAM(4)), nullptr); // siblings are not searched
    EXPECT_EQ(findTreeItemByData(tree, nullptr, LPARAM(42)), nullptr);
    EXPECT_EQ(findTreeItemByData(nullptr, r, LPARAM(42)), nullptr);
}

TEST_F(TreeHelpers, DeleteChildItemsKeepsTheItem)
{
    const HTREEITEM top = add(nullptr, 1);
    for (int i = 0; i < 4; ++i)
        add(add(top, 10 + i), 20 + i);
    deleteChildItems(tree, top);
    EXPECT_EQ(next(top, win::TVGN_CHILD), nullptr);
    EXPECT_EQ(next(nullptr, win::TVGN_ROOT), top);
    EXPECT_EQ(win::SendMessage(tree, win::TVM_GETCOUNT, 0, 0), 1);
}

TEST_F(TreeHelpers, GetItemValueReadsTheItemDataOrTheSelection)
{
    mwValue* place = folder(u"Oslo", nullptr);
    const HTREEITEM item = addValue(nullptr, place);
    EXPECT_EQ(getItemValue(tree, nullptr), nullptr); // nothing selected
    win::SendMessage(tree, win::TVM_SELECTITEM, win::TVGN_CARET, LPARAM(item));
    mwValue* out = nullptr;
    EXPECT_EQ(getItemValueTo(tree, nullptr, &out), place);
    EXPECT_EQ(out, place);
    EXPECT_EQ(getItemValue(nullptr, item), nullptr);
    place->destroy();
}

// A folder of places and a sub-folder under an item that stands for the
// folder: only structs become items (the places' fields do not), each under
// its own struct, and the item to select is selected.
TEST_F(TreeHelpers, AFillVisitorInsertsFoldersAndPlacesDepthFirst)
{
    mwValue* mine = folder(u"My Places", nullptr);
    mwValue* home = makePlace(u"Home", nullptr, nullptr, 0, mine, false);
    mwValue* trips = makeFolder(u"Trips", mine);
    mwValue* lima = makePlace(u"Lima", nullptr, nullptr, 0, trips, false);
    ASSERT_NE(home, nullptr);
    ASSERT_NE(lima, nullptr);
    const HTREEITEM top = addValue(nullptr, mine);

    TreeFillVisitor visitor(tree, nullptr, top);
    visitor.skipRoot = true;
    visitor.itemToSelect = lima;
    visitor.Visit(mine);

    const HTREEITEM first = next(top, win::TVGN_CHILD);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(text(first), u"Home");
    EXPECT_EQ(getItemValue(tree, first), home);
    EXPECT_EQ(next(first, win::TVGN_CHILD), nullptr); // fields are no items
    const HTREEITEM tripsItem = next(first, win::TVGN_NEXT);
    ASSERT_NE(tripsItem, nullptr);
    EXPECT_EQ(getItemValue(tree, tripsItem), trips);
    const HTREEITEM limaItem = next(tripsItem, win::TVGN_CHILD);
    EXPECT_EQ(text(limaItem), u"Lima");
    EXPECT_EQ(next(nullptr, win::TVGN_CARET), limaItem);
    EXPECT_EQ(win::SendMessage(tree, win::TVM_GETCOUNT, 0, 0), 4);
    EXPECT_EQ(visitor.depth, 0);
    mine->destroy();
}

// Names come from place files and servers: a row shows at most the text
// buffer's 1023 characters of one, and shows it as it is, never as a format.
TEST_F(TreeHelpers, ARowShowsANameBoundedAndVerbatim)
{
    const std::u16string hostile = u"%s%n%08x " + std::u16string(3000, u'w');
    mwValue* list = folder(u"list", nullptr);
    folder(hostile.c_str(), list);
    TreeFillVisitor visitor(tree, nullptr, nullptr);
    visitor.skipRoot = true;
    visitor.Visit(list);

    const HTREEITEM row = next(nullptr, win::TVGN_ROOT);
    ASSERT_NE(row, nullptr);
    std::u16string shown(4096, u'\0');
    win::TVITEMW query;
    query.mask = win::TVIF_TEXT;
    query.item = row;
    query.text = shown.data();
    query.textMax = int(shown.size());
    ASSERT_TRUE(win::SendMessage(tree, win::TVM_GETITEMW, 0, LPARAM(&query)));
    shown.resize(std::char_traits<char16_t>::length(shown.c_str()));
    EXPECT_EQ(shown.size(), size_t(TreeFillVisitor::kTextCapacity - 1));
    EXPECT_EQ(shown, hostile.substr(0, TreeFillVisitor::kTextCapacity - 1));
    list->destroy();
}

} // namespace
