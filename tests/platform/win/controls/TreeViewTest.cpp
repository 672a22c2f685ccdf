// The tree view driven by message, pointer and keys under the null backend:
// the notifications its parent hears, in order and with the right items, and
// a control that stays consistent whatever a handler does meanwhile.
#include "TreeViewFixture.h"

#include <cstdlib>

namespace {

// Labels are measured and drawn with the fonts of the project's fontconfig file only.
const bool kTreeViewTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

using namespace win;
using namespace wintest;

// TVS_EDITLABELS lets labels be edited by F2, click or message; one test masks it out again to
// show that a click then opens nothing.
constexpr DWORD kTreeViewPaneStyle
    = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | TVS_EDITLABELS;

using TreeView = TreeViewTest;

// ---------------------------------------------------------------------------
// Items

TEST_F(TreeView, InsertPlacesItemsFirstLastAndAfterAnItem)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM b = add(TVI_ROOT, u"b");
    // A null parent counts as the root, like TVI_ROOT, so d becomes a sibling of b.
    HTREEITEM d = add(nullptr, u"d");
    HTREEITEM a = add(TVI_ROOT, u"a", 0, 0, TVI_FIRST);
    // The items arrive as b, d, a, c. TVI_FIRST puts a before b and naming b puts c right after
    // it, which gives a, b, c, d.
    HTREEITEM c = add(TVI_ROOT, u"c", 0, 0, b);
    HTREEITEM child = add(c, u"c1");
    // The item to insert after has to be a child of the given parent. Item a is at the root, so
    // the insertion under c is refused instead of being moved elsewhere.
    EXPECT_EQ(add(c, u"wrong parent", 0, 0, a), nullptr) << "after an item of another parent";
    EXPECT_EQ(add(reinterpret_cast<HTREEITEM>(uintptr_t(999999)), u"orphan"), nullptr);
    std::vector<std::u16string> order;
    for (HTREEITEM item = next(TVGN_ROOT); item; item = next(TVGN_NEXT, item))
        order.push_back(textOf(item));
    EXPECT_EQ(order, (std::vector<std::u16string> { u"a", u"b", u"c", u"d" }));
    EXPECT_EQ(next(TVGN_PREVIOUS, c), b);
    EXPECT_EQ(next(TVGN_CHILD, c), child);
    EXPECT_EQ(next(TVGN_PARENT, child), c);
    EXPECT_EQ(next(TVGN_PARENT, a), nullptr);
    // Four roots and one child. The two refused insertions left nothing behind.
    EXPECT_EQ(send(TVM_GETCOUNT), 5);
    (void)d;
    expectConsistent();
}

TEST_F(TreeView, GetAndSetItemKeepTextDataImagesAndStateImage)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM item = add(TVI_ROOT, u"Places", 77, TVIS_BOLD | INDEXTOSTATEIMAGEMASK(1), TVI_LAST, 3);
    TVITEMW set;
    // Just the state is set, and within it just the bits named in stateMask. The state image goes
    // from 1 to 2 while the bold bit given at insertion has to survive.
    set.mask = TVIF_STATE | TVIF_HANDLE;
    set.item = item;
    set.state = INDEXTOSTATEIMAGEMASK(2);
    set.stateMask = TVIS_STATEIMAGEMASK;
    ASSERT_TRUE(send(TVM_SETITEMW, 0, LPARAM(&set)));
    // Room for three characters and the terminator, so "Places" must come back cut to "Pla".
    char16_t small[4] = {};
    TVITEMW got;
    got.mask = TVIF_TEXT | TVIF_PARAM | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE;
    got.item = item;
    got.text = small;
    got.textMax = 4;
    ASSERT_TRUE(send(TVM_GETITEMW, 0, LPARAM(&got)));
    EXPECT_EQ(std::u16string(small), u"Pla") << "cut to the buffer, terminated";
    EXPECT_EQ(got.param, 77);
    EXPECT_EQ(got.image, 3);
    EXPECT_EQ(got.selectedImage, 3);
    EXPECT_EQ(got.state & TVIS_STATEIMAGEMASK, INDEXTOSTATEIMAGEMASK(2));
    EXPECT_TRUE(got.state & TVIS_BOLD) << "bits outside the set mask stay";
    // The first get left the mask at its initial value and saw the bold bit too. Narrowed to the
    // state image bits, the same call must answer those and nothing else.
    got.stateMask = TVIS_STATEIMAGEMASK;
    send(TVM_GETITEMW, 0, LPARAM(&got));
    EXPECT_EQ(got.state, INDEXTOSTATEIMAGEMASK(2)) << "a get with a mask answers only those bits";
    TVITEMW stale;
    stale.mask = TVIF_PARAM;
    // Makes a handle value this tree has not given out, to show that both get and set look the
    // item up and fail.
    stale.item = reinterpret_cast<HTREEITEM>(uintptr_t(item) + 1000);
    EXPECT_FALSE(send(TVM_GETITEMW, 0, LPARAM(&stale)));
    EXPECT_FALSE(send(TVM_SETITEMW, 0, LPARAM(&stale)));
}

TEST_F(TreeView, HandlesOfDeletedItemsAreNeverFoundAgain)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM first = add(TVI_ROOT, u"first");
    ASSERT_TRUE(send(TVM_DELETEITEM, 0, LPARAM(first)));
    // Added right after the deletion, when an allocator would most readily hand out the same slot.
    // Were the handle the same, the stale one would now quietly mean the new item.
    HTREEITEM second = add(TVI_ROOT, u"second");
    EXPECT_NE(first, second) << "a new item never takes a deleted item's handle";
    EXPECT_EQ(textOf(first), u"<none>");
    EXPECT_FALSE(send(TVM_DELETEITEM, 0, LPARAM(first)));
    EXPECT_FALSE(send(TVM_EXPAND, TVE_EXPAND, LPARAM(first)));
    EXPECT_FALSE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(first)));
    EXPECT_EQ(next(TVGN_NEXT, first), nullptr);
    EXPECT_EQ(send(TVM_CREATEDRAGIMAGE, 0, LPARAM(first)), 0);
    EXPECT_EQ(send(TVM_EDITLABELW, 0, LPARAM(first)), 0);
    EXPECT_TRUE(codes().empty());
}

// ---------------------------------------------------------------------------
// Deleting: nothing that carries item data is said meanwhile

TEST_F(TreeView, DeletingTheSelectionSendsNoSelectionChange)
{
    struct Case {
        const char* name;
        int deleted; // index into the items below, -1: TVI_ROOT
        bool selectionSurvives;
    };
    const Case cases[] = {
        { "all items", -1, false },
        { "the selected item", 2, false },
        { "an ancestor of the selected item", 0, false },
        { "an unrelated item", 3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        HTREEITEM root = add(TVI_ROOT, u"root", 1);
        HTREEITEM folder = add(root, u"folder", 2);
        HTREEITEM leaf = add(folder, u"leaf", 3);
        HTREEITEM other = add(TVI_ROOT, u"other", 4);
        HTREEITEM items[] = { root, folder, leaf, other };
        // Selecting Leaf also expands the ancestors that hide it; those notifications are cleared
        // below before the deletion is watched.
        ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(leaf)));
        // The drop highlight is a second reference into the tree. It points at the folder, which
        // goes in the first three cases and stays in the last.
        send(TVM_SELECTITEM, TVGN_DROPHILITE, LPARAM(folder));
        notices.clear();
        // No selection change is expected at all. Should one arrive, the handler also shows
        // whether the old item could still be read at that moment, as a parent that keeps data per
        // item would need.
        answer = [&](const NMHDR* header) -> LRESULT {
            if (header->code == TVN_SELCHANGEDW) {
                // A results pane reads the data of both items here.
                const auto* tv = reinterpret_cast<const NMTREEVIEWW*>(header);
                EXPECT_NE(textOf(tv->itemOld.item), u"<none>");
            }
            return 0;
        };
        // Deleting TVI_ROOT removes all items. Index 0 is an ancestor two levels above the
        // selection, so the loss has to be noticed through the whole subtree.
        ASSERT_TRUE(send(TVM_DELETEITEM, 0, LPARAM(c.deleted < 0 ? TVI_ROOT : items[c.deleted])));
        EXPECT_TRUE(codes(true).empty()) << "first code " << (notices.empty() ? 0 : notices[0].code);
        // When the selected item goes, the selection becomes empty and does not move to a
        // neighbour.
        EXPECT_EQ(caret(), c.selectionSurvives ? leaf : nullptr);
        expectConsistent();
        DestroyWindow(parent);
        // The handler refers to locals of this round, so it is dropped before they go out of
        // scope.
        answer = nullptr;
        notices.clear();
    }
}

TEST_F(TreeView, DeletingTheLastChildLeavesTheParentCollapsed)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM root = add(TVI_ROOT, u"root");
    HTREEITEM child = add(root, u"child");
    ASSERT_TRUE(send(TVM_EXPAND, TVE_EXPAND, LPARAM(root)));
    // With its last child gone the parent must lose its expanded state, or it would claim to be
    // open with nothing beneath it. Expanding it again then fails and sends no notification.
    send(TVM_DELETEITEM, 0, LPARAM(child));
    EXPECT_FALSE(expanded(root));
    notices.clear();
    EXPECT_FALSE(send(TVM_EXPAND, TVE_EXPAND, LPARAM(root))) << "nothing to expand";
    EXPECT_TRUE(codes().empty());
}

// ---------------------------------------------------------------------------
// Expanding

TEST_F(TreeView, ExpandCollapseAndToggleNotifyBeforeAndAfter)
{
    struct Case {
        const char* name;
        WPARAM action;
        bool startExpanded;
        LRESULT answerExpanding;
        // The answer of TVM_EXPAND: 1 when the state changed, 0 when the parent refused or nothing
        // had to be done.
        LRESULT result;
        std::vector<int> codes;
        // The notification names what will happen, not what was asked: a toggle arrives as
        // TVE_EXPAND or TVE_COLLAPSE, depending on the state of the item.
        UINT notifiedAction;
        bool endExpanded;
    };
    const Case cases[] = {
        { "expand", TVE_EXPAND, false, 0, 1, { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }, TVE_EXPAND, true },
        { "collapse", TVE_COLLAPSE, true, 0, 1, { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }, TVE_COLLAPSE, false },
        { "toggle a collapsed item expands it", TVE_TOGGLE, false, 0, 1, { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW },
            TVE_EXPAND, true },
        { "toggle an expanded item collapses it", TVE_TOGGLE, true, 0, 1, { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW },
            TVE_COLLAPSE, false },
        { "a non-zero answer refuses the expansion", TVE_EXPAND, false, 1, 0, { TVN_ITEMEXPANDINGW }, TVE_EXPAND,
            false },
        { "a non-zero answer refuses the collapse", TVE_COLLAPSE, true, 1, 0, { TVN_ITEMEXPANDINGW }, TVE_COLLAPSE,
            true },
        { "expanding an expanded item says nothing", TVE_EXPAND, true, 0, 0, {}, 0, true },
        { "collapsing a collapsed item says nothing", TVE_COLLAPSE, false, 0, 0, {}, 0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        // The starting state is given at insertion, so the tree is already open when the message
        // under test is sent.
        HTREEITEM folder = add(TVI_ROOT, u"folder", 41, c.startExpanded ? UINT(TVIS_EXPANDED) : 0u);
        add(folder, u"child");
        ASSERT_EQ(expanded(folder), c.startExpanded);
        // Only the notification before the change can refuse. The one after it is answered 0, as
        // its answer is not what the case varies.
        answer = [&](const NMHDR* header) { return header->code == TVN_ITEMEXPANDINGW ? c.answerExpanding : 0; };
        EXPECT_EQ(send(TVM_EXPAND, c.action, LPARAM(folder)), c.result);
        EXPECT_EQ(codes(), c.codes);
        // For the cases that say nothing the list is empty and the loop checks nothing; the
        // comparison of the codes above covers them.
        for (const Notice& n : notices) {
            EXPECT_EQ(n.action, c.notifiedAction);
            EXPECT_EQ(n.newItem, folder);
            EXPECT_EQ(n.newParam, 41);
        }
        EXPECT_EQ(expanded(folder), c.endExpanded);
        // The folder and its child are the whole tree, so there is a next visible item exactly
        // when the child shows.
        EXPECT_EQ(next(TVGN_NEXTVISIBLE, folder) != nullptr, c.endExpanded) << "the child shows exactly when expanded";
        DestroyWindow(parent);
        answer = nullptr;
        notices.clear();
    }
}

TEST_F(TreeView, CollapsingOverTheSelectionMovesItToTheCollapsedItem)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM folder = add(TVI_ROOT, u"folder", 1);
    HTREEITEM child = add(folder, u"child", 2);
    // The child is hidden at first, so selecting it opens the folder, which the collapse below
    // needs.
    send(TVM_SELECTITEM, TVGN_CARET, LPARAM(child));
    notices.clear();
    ASSERT_TRUE(send(TVM_EXPAND, TVE_COLLAPSE, LPARAM(folder)));
    // The selection moves between the two expand notifications: the parent can still refuse the
    // collapse before it, and by the time the item is reported as collapsed the selection is no
    // longer inside it.
    EXPECT_EQ(codes(), (std::vector<int> { TVN_ITEMEXPANDINGW, TVN_SELCHANGEDW, TVN_ITEMEXPANDEDW }));
    EXPECT_EQ(caret(), folder);
    // Index 1 is the selection change. It goes from the child, data 2, up to the folder, data 1.
    EXPECT_EQ(notices[1].oldParam, 2);
    EXPECT_EQ(notices[1].newParam, 1);
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(TreeView, SelectionChangeCarriesOldAndNewItemsWithTheirData)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM a = add(TVI_ROOT, u"a", 10);
    HTREEITEM folder = add(TVI_ROOT, u"folder", 20);
    HTREEITEM hidden = add(folder, u"hidden", 30);
    ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(a)));
    ASSERT_EQ(codes(), std::vector<int> { TVN_SELCHANGEDW });
    // A selection made by message is reported with an unknown cause, as opposed to TVC_BYMOUSE and
    // TVC_BYKEYBOARD in the tests below.
    EXPECT_EQ(notices[0].action, TVC_UNKNOWN);
    EXPECT_EQ(notices[0].oldItem, nullptr);
    EXPECT_EQ(notices[0].newParam, 10);
    notices.clear();
    ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(hidden)));
    // The folder opens before the selection changes, so the new item is already shown when the
    // parent hears of it.
    EXPECT_EQ(codes(), (std::vector<int> { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW, TVN_SELCHANGEDW }))
        << "a hidden item's ancestors are expanded first";
    EXPECT_EQ(notices.back().oldParam, 10);
    EXPECT_EQ(notices.back().newParam, 30);
    EXPECT_TRUE(stateOf(hidden) & TVIS_SELECTED);
    EXPECT_FALSE(stateOf(a) & TVIS_SELECTED);
    notices.clear();
    // Selecting the current item still answers success, though nothing changes and the parent
    // hears nothing.
    EXPECT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(hidden)));
    EXPECT_TRUE(codes().empty()) << "selecting the selected item says nothing";
    // A null item clears the selection. The parent is told, with the old item's data and no new
    // item.
    ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, 0));
    EXPECT_EQ(caret(), nullptr);
    EXPECT_EQ(notices.back().oldParam, 30);
    EXPECT_EQ(notices.back().newItem, nullptr);
}

TEST_F(TreeView, KeysMoveTheSelectionAndExpand)
{
    struct Case {
        const char* name;
        // Sent one by one to a new tree with no selection. At the start the shown rows are root,
        // a, b and other, while b1 is hidden under b. End, Up, Right, Right, Left goes to other,
        // up to b, opens b, enters b1 and returns to b.
        std::vector<WPARAM> keys;
        const char16_t* selected;
        bool bExpanded;
    };
    const Case cases[] = {
        { "Down from no selection takes the first item", { VK_DOWN }, u"root", false },
        { "Down walks the shown rows", { VK_DOWN, VK_DOWN, VK_DOWN }, u"b", false },
        { "Up stops at the top", { VK_DOWN, VK_UP, VK_UP }, u"root", false },
        { "End takes the last shown row", { VK_END }, u"other", false },
        { "Home after End", { VK_END, VK_HOME }, u"root", false },
        { "Right expands a collapsed item", { VK_END, VK_UP, VK_RIGHT }, u"b", true },
        { "Right again enters it", { VK_END, VK_UP, VK_RIGHT, VK_RIGHT }, u"b1", true },
        { "Left goes to the parent", { VK_END, VK_UP, VK_RIGHT, VK_RIGHT, VK_LEFT }, u"b", true },
        { "Left collapses an expanded item", { VK_END, VK_UP, VK_RIGHT, VK_LEFT }, u"b", false },
        { "Down skips a collapsed subtree", { VK_END, VK_UP, VK_DOWN }, u"other", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        // Root is inserted open and b is not, so the cases can tell walking over shown rows from
        // opening a subtree.
        HTREEITEM root = add(TVI_ROOT, u"root", 0, TVIS_EXPANDED);
        add(root, u"a");
        HTREEITEM b = add(root, u"b");
        add(b, u"b1");
        add(TVI_ROOT, u"other");
        for (WPARAM key : c.keys)
            send(WM_KEYDOWN, key, 0);
        EXPECT_EQ(textOf(caret()), c.selected);
        EXPECT_EQ(expanded(b), c.bExpanded);
        // Whatever the keys cause, each selection change has to name the keyboard as its cause,
        // including the ones on the way to the final item.
        for (const Notice& n : notices) {
            if (n.code == TVN_SELCHANGEDW) {
                EXPECT_EQ(n.action, TVC_BYKEYBOARD);
            }
        }
        DestroyWindow(parent);
        notices.clear();
    }
}

TEST_F(TreeView, PlusMinusReturnAndF2)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM folder = add(TVI_ROOT, u"folder");
    add(folder, u"child");
    send(TVM_SELECTITEM, TVGN_CARET, LPARAM(folder));
    // Plus and minus arrive as characters, while Return and F2 below arrive as key presses.
    send(WM_CHAR, u'+', 0);
    EXPECT_TRUE(expanded(folder));
    send(WM_CHAR, u'-', 0);
    EXPECT_FALSE(expanded(folder));
    notices.clear();
    send(WM_KEYDOWN, VK_RETURN, 0);
    EXPECT_EQ(codes(), std::vector<int> { NM_RETURN });
    notices.clear();
    send(WM_KEYDOWN, 0x71 /* F2 */, 0);
    // F2 edits the selected item, which is why the folder was selected before.
    EXPECT_EQ(codes(), std::vector<int> { TVN_BEGINLABELEDITW });
    EXPECT_NE(send(TVM_GETEDITCONTROL), 0);
}

// ---------------------------------------------------------------------------
// Scrolling

TEST_F(TreeView, VerticalScrollKeepsTheFirstVisibleItemRight)
{
    makeTree(kTreeViewPaneStyle, 200, 160);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(add(TVI_ROOT, u"item " + std::u16string(1, char16_t(u'A' + i))));
    const int height = int(send(TVM_GETITEMHEIGHT));
    ASSERT_GT(height, 0);
    // Rows that fit completely. With rows 18 high a page is 160 / 18 = 8 and the last first row is
    // 30 - 8 = 22, where the final eight rows fill the view.
    const int page = 160 / height;
    const int last = 30 - page;
    // The position matters for the two thumb codes; the other steps pass 0.
    struct Step {
        int code;
        int position;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int first;
    };
    const Case cases[] = {
        { "a line down", { { SB_LINEDOWN, 0 } }, 1 },
        { "three down, one up", { { SB_LINEDOWN, 0 }, { SB_LINEDOWN, 0 }, { SB_LINEDOWN, 0 }, { SB_LINEUP, 0 } }, 2 },
        { "up at the top stays", { { SB_LINEUP, 0 } }, 0 },
        { "a page down", { { SB_PAGEDOWN, 0 } }, page },
        { "a page down and a page up", { { SB_PAGEDOWN, 0 }, { SB_PAGEUP, 0 } }, 0 },
        { "the bottom leaves the last page full", { { SB_BOTTOM, 0 } }, last },
        { "down at the bottom stays", { { SB_BOTTOM, 0 }, { SB_LINEDOWN, 0 } }, last },
        { "the thumb", { { SB_THUMBPOSITION, 7 } }, 7 },
        { "the thumb past the end", { { SB_THUMBTRACK, 1000 } }, last },
        { "back to the top", { { SB_THUMBPOSITION, 7 }, { SB_TOP, 0 } }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one tree, so each starts by going back to the top.
        send(WM_VSCROLL, MAKEWPARAM(SB_TOP, 0), 0);
        for (const Step& step : c.steps)
            send(WM_VSCROLL, MAKEWPARAM(step.code, step.position), 0);
        EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[size_t(c.first)]);
        // The first visible item is checked in three ways that must agree: by the navigation
        // message, by what lies under a point in the top row, and by a label rectangle that starts
        // at y 0.
        TVHITTESTINFO hit;
        hit.pt = { 60, 1 };
        EXPECT_EQ(reinterpret_cast<HTREEITEM>(send(TVM_HITTEST, 0, LPARAM(&hit))), items[size_t(c.first)])
            << "the top row under the pointer is the first visible item";
        RECT rect;
        *reinterpret_cast<HTREEITEM*>(&rect) = items[size_t(c.first)];
        ASSERT_TRUE(send(TVM_GETITEMRECT, 1, LPARAM(&rect)));
        EXPECT_EQ(rect.top, 0);
    }
    // The first visible item follows its item when rows above it go.
    send(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 5), 0);
    // Item 0 was above the view. Without it item 5 is in row 4, and the scroll position has to
    // follow so that the same item stays on top.
    send(TVM_DELETEITEM, 0, LPARAM(items[0]));
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[5]);
    // ...and scrolling by wheel, three rows a notch.
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), 0);
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[8]);
    send(WM_MOUSEWHEEL, MAKEWPARAM(0, 240), 0);
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[2]);
}

TEST_F(TreeView, FirstVisibleAndEnsureVisibleScroll)
{
    makeTree(kTreeViewPaneStyle, 200, 160);
    std::vector<HTREEITEM> items;
    for (int i = 0; i < 30; ++i)
        items.push_back(add(TVI_ROOT, u"row"));
    // The child hides under the closed item 20. Once that opens, the child is row 21.
    HTREEITEM child = add(items[20], u"child");
    const int page = 160 / int(send(TVM_GETITEMHEIGHT));
    ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_FIRSTVISIBLE, LPARAM(items[12])));
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[12]);
    // Item 2 is above the view, so the tree scrolls up until it is the top row and no further.
    ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(items[2])));
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[2]) << "the selection scrolls into view";
    ASSERT_TRUE(send(TVM_ENSUREVISIBLE, 0, LPARAM(child)));
    EXPECT_TRUE(expanded(items[20]));
    // Row 21 becomes the last full row. With a page of 8 the first is 21 - 8 + 1 = 14, so rows 14
    // to 21 show.
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), items[size_t(21 - page + 1)]) << "scrolled just enough to show the child";
}

TEST_F(TreeView, HorizontalScrollStaysWithinTheWidestLabel)
{
    makeTree(kTreeViewPaneStyle, 120, 100);
    HTREEITEM item = add(TVI_ROOT, u"a label much wider than the control itself");
    RECT before;
    *reinterpret_cast<HTREEITEM*>(&before) = item;
    send(TVM_GETITEMRECT, 1, LPARAM(&before));
    ASSERT_GT(before.right, 120);
    // Reads the label's left edge at the current scroll position. The first reading minus this one
    // is the distance scrolled so far.
    auto labelLeft = [&] {
        RECT rect;
        *reinterpret_cast<HTREEITEM*>(&rect) = item;
        send(TVM_GETITEMRECT, 1, LPARAM(&rect));
        return rect.left;
    };
    send(WM_HSCROLL, MAKEWPARAM(SB_LINERIGHT, 0), 0);
    const int step = before.left - labelLeft();
    EXPECT_GT(step, 0);
    send(WM_HSCROLL, MAKEWPARAM(SB_RIGHT, 0), 0);
    // Takes the distance scrolled off the label's original right edge. A label that ended at 300
    // would have moved by 180 to end at 120, the width of the view.
    EXPECT_EQ(before.right - (before.left - labelLeft()), 120) << "the label's end meets the right edge";
    // Already at the end, so paging on must change nothing; otherwise empty space would appear
    // after the label.
    send(WM_HSCROLL, MAKEWPARAM(SB_PAGERIGHT, 0), 0);
    EXPECT_EQ(before.right - (before.left - labelLeft()), 120);
    send(WM_HSCROLL, MAKEWPARAM(SB_LEFT, 0), 0);
    EXPECT_EQ(labelLeft(), before.left);
}

// ---------------------------------------------------------------------------
// Pointer

TEST_F(TreeView, PointerClicksDragsAndDoubleClicks)
{
    struct Event {
        UINT message;
        // Relative to the label because its position depends on indent and style; it is resolved
        // in the loop, once the tree exists.
        int x; // from the label's left edge; negative: the centre of the button column
        int row;
        // The two move cases set the drag threshold: 4 pixels are still a click, 5 begin a drag.
        // After a drag has begun the release no longer counts as a click.
        int dy = 0; // pixels below the row's middle
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
        // Given to NM_CLICK alone. A non-zero value tells the tree that the parent has dealt with
        // the click, so the selection stays as it was.
        LRESULT answerClick;
        std::vector<int> codes;
        bool folderSelected;
        bool folderExpanded;
    };
    const int button = -1;
    const Case cases[] = {
        { "a click on the label notifies, then selects by mouse", { { WM_LBUTTONDOWN, 3, 0 }, { WM_LBUTTONUP, 3, 0 } },
            0, { NM_CLICK, TVN_SELCHANGEDW }, true, false },
        { "a click answered non-zero does not select", { { WM_LBUTTONDOWN, 3, 0 }, { WM_LBUTTONUP, 3, 0 } }, 1,
            { NM_CLICK }, false, false },
        { "a press on the button toggles at once", { { WM_LBUTTONDOWN, button, 0 }, { WM_LBUTTONUP, button, 0 } }, 0,
            { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }, false, true },
        { "a small move is still a click",
            { { WM_LBUTTONDOWN, 3, 0 }, { WM_MOUSEMOVE, 5, 0, 4 }, { WM_LBUTTONUP, 5, 0, 4 } }, 0,
            { NM_CLICK, TVN_SELCHANGEDW }, true, false },
        { "a move past the threshold begins a drag and no click",
            { { WM_LBUTTONDOWN, 3, 0 }, { WM_MOUSEMOVE, 3, 0, 5 }, { WM_LBUTTONUP, 3, 0, 5 } }, 0, { TVN_BEGINDRAGW },
            false, false },
        { "a click below the rows selects nothing", { { WM_LBUTTONDOWN, 3, 5 }, { WM_LBUTTONUP, 3, 5 } }, 0,
            { NM_CLICK }, false, false },
        { "a double click on the label toggles after NM_DBLCLK",
            { { WM_LBUTTONDOWN, 3, 0 }, { WM_LBUTTONUP, 3, 0 }, { WM_LBUTTONDBLCLK, 3, 0 }, { WM_LBUTTONUP, 3, 0 } }, 0,
            { NM_CLICK, TVN_SELCHANGEDW, NM_DBLCLK, TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW }, true, true },
        { "a right click", { { WM_RBUTTONDOWN, 3, 0 }, { WM_RBUTTONUP, 3, 0 } }, 0, { NM_RCLICK }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        HTREEITEM folder = add(TVI_ROOT, u"folder", 5);
        add(folder, u"child");
        add(TVI_ROOT, u"other");
        // The focus is set before the notices are cleared, so nothing caused by gaining it mixes
        // with what the pointer events cause.
        SetFocus(tree);
        notices.clear();
        const int height = int(send(TVM_GETITEMHEIGHT));
        RECT label;
        *reinterpret_cast<HTREEITEM*>(&label) = folder;
        ASSERT_TRUE(send(TVM_GETITEMRECT, 1, LPARAM(&label)));
        answer = [&](const NMHDR* header) { return header->code == NM_CLICK ? c.answerClick : 0; };
        for (const Event& e : c.events) {
            // The button of a root item sits in the first indent column, so half the indent hits
            // it. The label's edge would be past the button and the lines.
            int x = e.x < 0 ? int(send(TVM_GETINDENT)) / 2 : label.left + e.x;
            int y = e.row * height + height / 2 + e.dy;
            // A move has to say that the left button is held, or it would not look like part of a
            // drag.
            WPARAM keys = e.message == WM_MOUSEMOVE ? WPARAM(MK_LBUTTON) : WPARAM(0);
            send(e.message, keys, MAKELPARAM(x, y));
        }
        EXPECT_EQ(codes(), c.codes);
        EXPECT_EQ(caret() == folder, c.folderSelected);
        EXPECT_EQ(expanded(folder), c.folderExpanded);
        // The notice is absent in the cases without a selection change; the list of codes above
        // has already checked whether it should be there.
        if (const Notice* n = find(TVN_SELCHANGEDW)) {
            EXPECT_EQ(n->action, TVC_BYMOUSE);
            EXPECT_EQ(n->newParam, 5);
        }
        if (const Notice* n = find(TVN_BEGINDRAGW)) {
            EXPECT_EQ(n->newItem, folder);
            EXPECT_EQ(n->ptDrag.x, label.left + 3);
            // The tree must let go of the capture before the parent hears of the drag or by the
            // time it ends.
            EXPECT_EQ(GetCapture(), nullptr) << "the parent takes the capture for its drag";
        }
        DestroyWindow(parent);
        answer = nullptr;
        notices.clear();
    }
}

TEST_F(TreeView, FocusNotifiesTheParent)
{
    makeTree(kTreeViewPaneStyle);
    HWND other = make(WS_CHILD | WS_VISIBLE, 0, 180, 20, 20, parent, 5);
    // Puts the focus elsewhere first, so that giving it to the tree is a real change and is
    // reported.
    SetFocus(other);
    notices.clear();
    SetFocus(tree);
    // Focus notices are asked for with true here, as they are the subject of this test.
    EXPECT_EQ(codes(true), std::vector<int> { NM_SETFOCUS });
    notices.clear();
    SetFocus(other);
    EXPECT_EQ(codes(true), std::vector<int> { NM_KILLFOCUS });
}

// ---------------------------------------------------------------------------
// Label editing

TEST_F(TreeView, LabelEditIsKeptOrRefusedByTheParentsAnswer)
{
    // The ways an edit can end. Return, the focus leaving and TVM_ENDEDITLABELNOW with 0 save;
    // Escape and the same message with 1 cancel.
    enum class End { returnKey, escapeKey, focusLeaves, endNow, cancelNow };
    struct Case {
        const char* name;
        End end;
        LRESULT answerEnd;
        bool repost; // the parent posts TVM_EDITLABELW again, as a pane does on a refused name
        bool cancelled;
        // The item's text afterwards. It becomes "Renamed" only where the edit was saved and the
        // parent answered 1. The cancelled cases answer 1 as well and must still keep "Old".
        const char16_t* text;
    };
    const Case cases[] = {
        { "Return, kept by answer 1", End::returnKey, 1, false, false, u"Renamed" },
        { "Return, refused by answer 0 and opened again", End::returnKey, 0, true, false, u"Old" },
        { "the focus leaving ends it like Return", End::focusLeaves, 1, false, false, u"Renamed" },
        { "ENDEDITLABELNOW(0) saves", End::endNow, 1, false, false, u"Renamed" },
        { "Escape cancels: the text is null", End::escapeKey, 1, false, true, u"Old" },
        { "ENDEDITLABELNOW(1) cancels", End::cancelNow, 1, false, true, u"Old" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        HWND other = make(WS_CHILD | WS_VISIBLE, 0, 180, 20, 20, parent, 5);
        HTREEITEM item = add(TVI_ROOT, u"Old", 9);
        // The 0 for anything but the end notification also lets the edit begin, because a non-zero
        // answer to TVN_BEGINLABELEDITW would refuse it.
        answer = [&](const NMHDR* header) -> LRESULT {
            if (header->code != TVN_ENDLABELEDITW)
                return 0;
            if (c.repost)
                PostMessage(tree, TVM_EDITLABELW, 0, LPARAM(item));
            return c.answerEnd;
        };
        // The answer is the edit window itself, already holding the focus and the item's current
        // text.
        HWND edit = reinterpret_cast<HWND>(send(TVM_EDITLABELW, 0, LPARAM(item)));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(reinterpret_cast<HWND>(send(TVM_GETEDITCONTROL)), edit);
        EXPECT_EQ(GetFocus(), edit);
        EXPECT_EQ(GetWindowText(edit), u"Old");
        SetWindowText(edit, u"Renamed");
        switch (c.end) {
        case End::returnKey:
            SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
            break;
        case End::escapeKey:
            SendMessage(edit, WM_KEYDOWN, VK_ESCAPE, 0);
            break;
        case End::focusLeaves:
            SetFocus(other);
            break;
        case End::endNow:
            send(TVM_ENDEDITLABELNOW, 0);
            break;
        case End::cancelNow:
            send(TVM_ENDEDITLABELNOW, 1);
            break;
        }
        EXPECT_EQ(codes(), (std::vector<int> { TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW }));
        // Checked with an assertion because both results of find() are dereferenced right below.
        ASSERT_EQ(notices.size() >= 2, true);
        const Notice& begin = *find(TVN_BEGINLABELEDITW);
        const Notice& end = *find(TVN_ENDLABELEDITW);
        EXPECT_EQ(begin.text, std::optional<std::u16string>(u"Old"));
        EXPECT_EQ(begin.newParam, 9);
        EXPECT_EQ(end.newItem, item);
        EXPECT_EQ(end.newParam, 9);
        if (c.cancelled) {
            // A cancelled edit still notifies, but without a text. That is how the parent tells
            // Escape from a label left as it was.
            EXPECT_FALSE(end.text.has_value());
        } else {
            EXPECT_EQ(end.text, std::optional<std::u16string>(u"Renamed"));
        }
        EXPECT_EQ(textOf(item), c.text);
        // The edit window is already gone when the call that ended the edit returns, before any
        // posted message is handled.
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(send(TVM_GETEDITCONTROL), 0);
        notices.clear();
        // Delivers the message the handler posted. In the cases without one, nothing more may
        // arrive from the edit that ended.
        pump();
        if (c.repost) {
            EXPECT_EQ(codes(), std::vector<int> { TVN_BEGINLABELEDITW });
            HWND again = reinterpret_cast<HWND>(send(TVM_GETEDITCONTROL));
            ASSERT_NE(again, nullptr) << "the posted edit opened again";
            // The reopened edit starts from the item's text, not from the name that was refused.
            EXPECT_EQ(GetWindowText(again), u"Old");
        } else {
            EXPECT_TRUE(codes().empty());
        }
        DestroyWindow(parent);
        answer = nullptr;
        notices.clear();
    }
}

TEST_F(TreeView, AClickOnTheSelectedLabelOpensAnEditOnceNoDoubleClickFollows)
{
    struct Case {
        const char* name;
        DWORD style;
        bool doubleClick;
        bool alreadySelected;
        bool opens;
    };
    const Case cases[] = {
        { "after the double-click time", kTreeViewPaneStyle, false, true, true },
        { "not when a double click follows", kTreeViewPaneStyle, true, true, false },
        { "not on an item the click selects", kTreeViewPaneStyle, false, false, false },
        { "not without TVS_EDITLABELS", kTreeViewPaneStyle & ~DWORD(TVS_EDITLABELS), false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(c.style);
        HTREEITEM item = add(TVI_ROOT, u"label");
        add(item, u"child");
        // Whether the item was selected before the click decides the outcome: a first click
        // selects, and only a click on an item already selected asks for an edit.
        if (c.alreadySelected)
            send(TVM_SELECTITEM, TVGN_CARET, LPARAM(item));
        SetFocus(tree);
        RECT label;
        *reinterpret_cast<HTREEITEM*>(&label) = item;
        send(TVM_GETITEMRECT, 1, LPARAM(&label));
        const LPARAM at = MAKELPARAM(label.left + 3, label.top + 3);
        notices.clear();
        send(WM_LBUTTONDOWN, MK_LBUTTON, at);
        send(WM_LBUTTONUP, 0, at);
        // The double click arrives before the time has passed and has to call off the edit the
        // first click had scheduled.
        if (c.doubleClick) {
            send(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            send(WM_LBUTTONUP, 0, at);
        }
        // Moves the test clock one past the double-click time instead of waiting. The loop below
        // then takes out and handles whatever has become due, including the delayed opening of the
        // edit.
        clock.advance(kDoubleClickTime + 1);
        MSG message;
        while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&message);
        // A notification without a window, or a window without a notification, would fail one of
        // the two checks.
        EXPECT_EQ(find(TVN_BEGINLABELEDITW) != nullptr, c.opens);
        EXPECT_EQ(send(TVM_GETEDITCONTROL) != 0, c.opens);
        DestroyWindow(parent);
        notices.clear();
    }
}

TEST_F(TreeView, ANonZeroAnswerRefusesToBeginAnEdit)
{
    makeTree(kTreeViewPaneStyle);
    HTREEITEM item = add(TVI_ROOT, u"root");
    answer = [](const NMHDR* header) { return header->code == TVN_BEGINLABELEDITW ? 1 : 0; };
    // The refusal shows up as 0 in place of an edit window, and the tree must not keep a child
    // window from the attempt.
    EXPECT_EQ(send(TVM_EDITLABELW, 0, LPARAM(item)), 0);
    EXPECT_EQ(send(TVM_GETEDITCONTROL), 0);
    EXPECT_EQ(GetWindow(tree, GW_CHILD), nullptr) << "no edit left behind";
    EXPECT_EQ(codes(), std::vector<int> { TVN_BEGINLABELEDITW });
}

// ---------------------------------------------------------------------------
// Handlers that delete during a notification

TEST_F(TreeView, AHandlerDeletingDuringANotificationLeavesTheTreeConsistent)
{
    // What the handler destroys in the middle of a notification: the item it is told about, all
    // items, or the tree window that is sending it.
    enum class Deletes { theItem, everything, theTree };
    struct Case {
        const char* name;
        int code; // the notification whose handler deletes
        Deletes deletes;
        std::function<void(TreeViewTest&, HTREEITEM folder, HTREEITEM child)> trigger;
        // Each expected list ends with the code whose handler deletes. Whatever the tree would
        // have sent next has lost its item or its window and must not be sent.
        std::vector<int> codes;
        // Brings the tree into a starting state before the handler is in place; its notifications
        // are cleared and not compared.
        std::function<void(TreeViewTest&, HTREEITEM folder, HTREEITEM child)> setup = nullptr;
    };
    auto selectChild
        = [](TreeViewTest& t, HTREEITEM, HTREEITEM child) { t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(child)); };
    auto expandFolder
        = [](TreeViewTest& t, HTREEITEM folder, HTREEITEM) { t.send(TVM_EXPAND, TVE_EXPAND, LPARAM(folder)); };
    auto keyDown = [](TreeViewTest& t, HTREEITEM, HTREEITEM) { t.send(WM_KEYDOWN, VK_DOWN, 0); };
    // Reads the label's position right before the click, since the point has to lie on the
    // folder's text for the click to select it.
    auto clickFolder = [](TreeViewTest& t, HTREEITEM folder, HTREEITEM) {
        RECT label;
        *reinterpret_cast<HTREEITEM*>(&label) = folder;
        t.send(TVM_GETITEMRECT, 1, LPARAM(&label));
        t.send(WM_LBUTTONDOWN, 0, MAKELPARAM(label.left + 2, label.top + 2));
        t.send(WM_LBUTTONUP, 0, MAKELPARAM(label.left + 2, label.top + 2));
    };
    auto dragFolder = [](TreeViewTest& t, HTREEITEM folder, HTREEITEM) {
        RECT label;
        *reinterpret_cast<HTREEITEM*>(&label) = folder;
        t.send(TVM_GETITEMRECT, 1, LPARAM(&label));
        t.send(WM_LBUTTONDOWN, 0, MAKELPARAM(label.left + 2, label.top + 2));
        // A move of 18 pixels, well past the distance that turns a press into a drag.
        t.send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(label.left + 20, label.top + 2));
        t.send(WM_LBUTTONUP, 0, MAKELPARAM(label.left + 20, label.top + 2));
    };
    // Serves as the setup of the collapse case: it opens the folder and puts the selection inside
    // it, so the collapse has to move the selection and sends TVN_SELCHANGEDW on the way.
    auto selectTheChild
        = [](TreeViewTest& t, HTREEITEM, HTREEITEM child) { t.send(TVM_SELECTITEM, TVGN_CARET, LPARAM(child)); };
    auto collapseFolder
        = [](TreeViewTest& t, HTREEITEM folder, HTREEITEM) { t.send(TVM_EXPAND, TVE_COLLAPSE, LPARAM(folder)); };
    auto editAndSave = [](TreeViewTest& t, HTREEITEM folder, HTREEITEM) {
        HWND edit = reinterpret_cast<HWND>(t.send(TVM_EDITLABELW, 0, LPARAM(folder)));
        // No window comes back when the handler deleted the item or the tree as the edit began,
        // and then there is nothing to save.
        if (edit)
            SendMessage(edit, WM_KEYDOWN, VK_RETURN, 0);
    };
    auto buttonPress = [](TreeViewTest& t, HTREEITEM, HTREEITEM) {
        int indent = int(t.send(TVM_GETINDENT));
        int height = int(t.send(TVM_GETITEMHEIGHT));
        // The folder is row 0, so the centre of its button is half an indent across and half a row
        // down.
        t.send(WM_LBUTTONDOWN, 0, MAKELPARAM(indent / 2, height / 2));
    };
    const Case cases[] = {
        { "selection change deletes the new item", TVN_SELCHANGEDW, Deletes::theItem, selectChild,
            { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW, TVN_SELCHANGEDW } },
        { "selection change by key deletes everything", TVN_SELCHANGEDW, Deletes::everything, keyDown,
            { TVN_SELCHANGEDW } },
        { "selection change by click destroys the tree", TVN_SELCHANGEDW, Deletes::theTree, clickFolder,
            { NM_CLICK, TVN_SELCHANGEDW } },
        { "expanding deletes the item", TVN_ITEMEXPANDINGW, Deletes::theItem, expandFolder, { TVN_ITEMEXPANDINGW } },
        { "expanding by the button deletes everything", TVN_ITEMEXPANDINGW, Deletes::everything, buttonPress,
            { TVN_ITEMEXPANDINGW } },
        { "expanding destroys the tree", TVN_ITEMEXPANDINGW, Deletes::theTree, expandFolder, { TVN_ITEMEXPANDINGW } },
        { "expanded deletes everything", TVN_ITEMEXPANDEDW, Deletes::everything, expandFolder,
            { TVN_ITEMEXPANDINGW, TVN_ITEMEXPANDEDW } },
        { "the selection moving up on a collapse deletes the collapsed item", TVN_SELCHANGEDW, Deletes::theItem,
            collapseFolder, { TVN_ITEMEXPANDINGW, TVN_SELCHANGEDW }, selectTheChild },
        { "a click deletes everything before the selection", NM_CLICK, Deletes::everything, clickFolder, { NM_CLICK } },
        { "a drag start deletes everything", TVN_BEGINDRAGW, Deletes::everything, dragFolder, { TVN_BEGINDRAGW } },
        { "a begun edit deletes its item", TVN_BEGINLABELEDITW, Deletes::theItem, editAndSave,
            { TVN_BEGINLABELEDITW } },
        { "a begun edit destroys the tree", TVN_BEGINLABELEDITW, Deletes::theTree, editAndSave,
            { TVN_BEGINLABELEDITW } },
        { "an ended edit deletes its item and keeps the text", TVN_ENDLABELEDITW, Deletes::theItem, editAndSave,
            { TVN_BEGINLABELEDITW, TVN_ENDLABELEDITW } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        HTREEITEM folder = add(TVI_ROOT, u"folder", 1);
        HTREEITEM child = add(folder, u"child", 2);
        add(TVI_ROOT, u"other", 3);
        SetFocus(tree);
        if (c.setup)
            c.setup(*this, folder, child);
        notices.clear();
        answer = [&](const NMHDR* header) -> LRESULT {
            if (header->code != c.code)
                return 0;
            HTREEITEM item = nullptr;
            // The structure behind the header depends on the code: label edits carry an
            // NMTVDISPINFOW, the tree's other notices here an NMTREEVIEWW. NM_CLICK is left out as
            // it brings no item to read, which is why its case deletes everything.
            if (header->code == TVN_BEGINLABELEDITW || header->code == TVN_ENDLABELEDITW)
                item = reinterpret_cast<const NMTVDISPINFOW*>(header)->item.item;
            else if (header->code != NM_CLICK)
                item = reinterpret_cast<const NMTREEVIEWW*>(header)->itemNew.item;
            switch (c.deletes) {
            case Deletes::theItem:
                // The deletion must succeed, which shows that the item still exists while its own
                // notification is being sent. In the collapse case the new item is the folder, as
                // the selection is moving up to it.
                EXPECT_TRUE(send(TVM_DELETEITEM, 0, LPARAM(item)));
                break;
            case Deletes::everything:
                EXPECT_TRUE(send(TVM_DELETEITEM, 0, LPARAM(TVI_ROOT)));
                break;
            case Deletes::theTree:
                DestroyWindow(tree);
                break;
            }
            // Go on as if nothing happened: allow the expansion, the edit, the
            // click's own handling, and keep the edited text.
            return header->code == TVN_ENDLABELEDITW ? 1 : 0;
        };
        // The trigger goes on sending after the deletion, for example the button release after a
        // press, so later messages also meet the changed tree or a window that is gone.
        c.trigger(*this, folder, child);
        EXPECT_EQ(codes(), c.codes);
        // The handler goes before the tree is tried out again, or selecting the new item below
        // would set off another deletion.
        answer = nullptr;
        // False in the cases that destroyed the tree, where nothing is left to ask.
        if (IsWindow(tree)) {
            EXPECT_EQ(send(TVM_GETEDITCONTROL), 0);
            expectConsistent();
            // The control still works: new items, a selection, keys.
            HTREEITEM fresh = add(TVI_ROOT, u"fresh");
            EXPECT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(fresh)));
            send(WM_KEYDOWN, VK_UP, 0);
            send(WM_KEYDOWN, VK_DOWN, 0);
            expectConsistent();
        }
        // Handles what is still queued while the parent exists, so a late message for a deleted
        // item or a destroyed tree would show up in this round.
        pump();
        DestroyWindow(parent);
        notices.clear();
    }
}

TEST_F(TreeView, AnOpenEditWhoseItemIsDeletedEndsWithoutTellingTheParent)
{
    struct Case {
        const char* name;
        int deleted; // 0: the edited item, 1: its parent, -1: everything
    };
    const Case cases[] = {
        { "the edited item", 0 },
        { "its parent", 1 },
        { "everything", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        HTREEITEM folder = add(TVI_ROOT, u"folder", 1, TVIS_EXPANDED);
        HTREEITEM child = add(folder, u"child", 2);
        HWND edit = reinterpret_cast<HWND>(send(TVM_EDITLABELW, 0, LPARAM(child)));
        ASSERT_NE(edit, nullptr);
        SetWindowText(edit, u"typed");
        notices.clear();
        // Deleting the parent or everything takes the edited child along, so the open edit must be
        // noticed even when its own item is not the one named.
        HTREEITEM victim = c.deleted == 0 ? child : (c.deleted == 1 ? folder : HTREEITEM(TVI_ROOT));
        ASSERT_TRUE(send(TVM_DELETEITEM, 0, LPARAM(victim)));
        // There is no item left to rename, so the typed text is dropped and the parent hears
        // nothing, not even a cancelled end.
        EXPECT_EQ(find(TVN_ENDLABELEDITW), nullptr);
        EXPECT_TRUE(codes().empty());
        EXPECT_FALSE(IsWindow(edit));
        EXPECT_EQ(send(TVM_GETEDITCONTROL), 0);
        // Ending an edit that no longer exists fails and must not produce a late notification
        // either.
        EXPECT_FALSE(send(TVM_ENDEDITLABELNOW, 0)) << "nothing left to end";
        EXPECT_TRUE(codes().empty());
        expectConsistent();
        DestroyWindow(parent);
        notices.clear();
    }
}

TEST_F(TreeView, HugeIndentsHeightsAndDepthsStayInRange)
{
    struct Case {
        const char* name;
        WPARAM indent; // 0: the default
        WPARAM itemHeight; // 0: from the font
        int depth; // a chain of items this deep, all expanded
        int roots;
        const char16_t* label;
    };
    // Declared before the cases, because one of them keeps a pointer to its characters.
    const std::u16string longLabel(20000, u'W');
    const Case cases[] = {
        { "the largest indent a message can ask for", WPARAM(0x7FFFFFFF), 0, 40, 1, u"x" },
        { "an indent that wraps to negative", ~WPARAM(0), 0, 3, 1, u"x" },
        { "the largest item height", 0, WPARAM(0x7FFFFFFF), 1, 300, u"x" },
        { "a chain twenty thousand deep", 0, 0, 20000, 1, u"x" },
        { "a deep chain with a huge indent", WPARAM(1) << 20, 0, 20000, 1, u"x" },
        { "a label wider than any bitmap", 0, 0, 1, 2, longLabel.c_str() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeTree(kTreeViewPaneStyle);
        if (c.indent)
            send(TVM_SETINDENT, c.indent);
        if (c.itemHeight)
            send(TVM_SETITEMHEIGHT, c.itemHeight);
        // Whatever was asked for, the indent in use stays between 1 and kMaxWindowSize. Unlimited,
        // an indent of 1 << 20 at a depth of 20000 would put the label some 21 thousand million
        // pixels to the right, far beyond a 32-bit int.
        EXPECT_GE(send(TVM_GETINDENT), 1);
        EXPECT_LE(send(TVM_GETINDENT), kMaxWindowSize);
        EXPECT_LE(send(TVM_GETITEMHEIGHT), kMaxWindowSize);
        HTREEITEM deepest = TVI_ROOT;
        // Each new item becomes the parent of the next, so the loop builds a single chain. All are
        // inserted open, so each level is also a row of its own.
        for (int i = 0; i < c.depth; ++i)
            deepest = add(deepest, c.label, i, TVIS_EXPANDED);
        HTREEITEM last = deepest;
        // Starts at 1 because the top of the chain is already a root: 300 roots means 299 more
        // here.
        for (int i = 1; i < c.roots; ++i)
            last = add(TVI_ROOT, c.label, i);
        // The deepest item is also far to the right, so bringing it into view puts both scroll
        // positions to the test.
        ASSERT_TRUE(send(TVM_SELECTITEM, TVGN_CARET, LPARAM(deepest)));
        for (HTREEITEM item : { deepest, last }) {
            RECT rect;
            *reinterpret_cast<HTREEITEM*>(&rect) = item;
            ASSERT_TRUE(send(TVM_GETITEMRECT, 1, LPARAM(&rect)));
            // Items far outside the view have rectangles as well, and each edge has to fit into
            // what a region can hold.
            for (int edge : { rect.left, rect.top, rect.right, rect.bottom }) {
                EXPECT_LE(std::abs(edge), kMaxRegionCoordinate);
            }
        }
        for (int code : { SB_RIGHT, SB_PAGELEFT, SB_LINERIGHT, SB_LEFT }) {
            send(WM_HSCROLL, MAKEWPARAM(code, 0), 0);
            // Paints after each scroll, since the drawing code has to cope with these extreme
            // positions too.
            UpdateWindow(tree);
        }
        send(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
        TVHITTESTINFO hit;
        hit.pt = { 100, 5 };
        send(TVM_HITTEST, 0, LPARAM(&hit));
        // With content this large the point may be on any part of a row or on none, so it is
        // enough that the tree names some place.
        EXPECT_NE(hit.flags, 0u);
        HIMAGELIST image = reinterpret_cast<HIMAGELIST>(send(TVM_CREATEDRAGIMAGE, 0, LPARAM(deepest)));
        // The tree may give no drag image for such sizes, and this is accepted. If it gives one,
        // its width must fit a bitmap even for the label of 20000 letters.
        if (image) {
            int width = 0, height = 0;
            ImageList_GetIconSize(image, &width, &height);
            EXPECT_LE(width, kMaxBitmapSize);
            ImageList_Destroy(image);
        }
        send(WM_KEYDOWN, VK_HOME, 0);
        send(WM_KEYDOWN, VK_END, 0);
        expectConsistent();
        // Also shows that removing a chain twenty thousand levels deep, children included, comes
        // to an end with nothing left.
        send(TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
        EXPECT_EQ(send(TVM_GETCOUNT), 0);
        DestroyWindow(parent);
        notices.clear();
    }
}

TEST_F(TreeView, ThousandsOfItemsInsertAndPaintOnlyWhatShows)
{
    makeTree(kTreeViewPaneStyle, 200, 160);
    // Inserted open, so each result becomes a shown row at once and the scroll range grows with
    // every insertion.
    HTREEITEM folder = add(TVI_ROOT, u"results", 0, TVIS_EXPANDED);
    // The index is stored as the item's data, so the last result can be recognised although all
    // have the same text.
    for (int i = 0; i < 5000; ++i)
        add(folder, u"result", i);
    EXPECT_EQ(send(TVM_GETCOUNT), 5001);
    send(WM_VSCROLL, MAKEWPARAM(SB_BOTTOM, 0), 0);
    HTREEITEM lastShown = next(TVGN_LASTVISIBLE);
    TVITEMW record;
    record.mask = TVIF_PARAM;
    record.item = lastShown;
    send(TVM_GETITEMW, 0, LPARAM(&record));
    // At the bottom the last visible item must be the last one inserted, number 4999 counting from
    // 0.
    EXPECT_EQ(record.param, 4999);
    UpdateWindow(tree);
    send(TVM_DELETEITEM, 0, LPARAM(TVI_ROOT));
    EXPECT_EQ(send(TVM_GETCOUNT), 0);
    // With no items left the first visible item must be null, although the tree was scrolled to
    // the bottom just before.
    EXPECT_EQ(next(TVGN_FIRSTVISIBLE), nullptr);
}

} // namespace
