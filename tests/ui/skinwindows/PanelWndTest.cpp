// Panels: child creation with ids, styles and the font, layout in one
// deferred batch before the region, pages shown one at a time, and the
// panel's own colours for static children.
#include "SkinFixture.h"

#include "platform/win/Text.h"
#include "ui/AxHost.h"
#include "ui/GuiAttr.h"
#include "ui/PanelWnd.h"

#include <set>

namespace skintest {
namespace {

using ui::ChildItem;
using ui::CPanelWnd;

// A row of children, each 15 pixels wide every 20, as tall as the client.
class RowPanel : public CPanelWnd {
public:
    // The style list may be shorter than the table. Items without an entry get style 0, which the
    // panel replaces with its default child style.
    RowPanel(int count, int idBase, std::vector<DWORD> styles = {})
        : CPanelWnd(count, idBase)
        , styles_(std::move(styles))
    {
        // Makes room for the child objects but creates none; the places are filled when the panel
        // builds its windows.
        children_.resize(uint32_t(count));
    }
    void PrepareItems() override
    {
        for (int i = 0; i < itemCount(); ++i) {
            item(i)->text = kTexts[i % 3];
            item(i)->style = size_t(i) < styles_.size() ? styles_[size_t(i)] : 0;
        }
    }
    void ComputeLayout(const RECT& client) override
    {
        ++layouts;
        // The whole item is assigned anew, so text, styles and window handle have to be copied
        // back in or the layout would lose them. Item 2 runs from 40 to 55; a spoilt item 1 with
        // width -5 runs from 20 to 15.
        for (int i = 0; i < itemCount(); ++i)
            *item(i) = { item(i)->text, item(i)->style, item(i)->exStyle, i * 20, 0,
                i * 20 + (i == spoiltItem ? spoiltWidth : 15), client.bottom, item(i)->window };
    }
    bool createChildren(const RECT&) override
    {
        // A skipped item stays in the table without a window, which gives the tests an index that
        // is valid but has nothing to show.
        for (int i = 0; i < itemCount(); ++i)
            if (!skipped.count(i)) {
                // A second build finds the object already there and uses it again; replacing it
                // would delete the object behind a living window.
                if (!children_.get(uint32_t(i)))
                    children_.set(uint32_t(i), new ui::CSkinWnd(0));
                CreateOwnChild(*children_.get(uint32_t(i)), i);
            }
        return true;
    }
    HRGN CreateWindowRegion(SIZE size) override
    {
        // What the children look like when the region is made.
        RECT first {};
        if (HWND child = GetChildWindow(0))
            GetWindowRect(child, &first);
        // Stays 0 when the first child does not exist yet, while the initial -1 means that no
        // region was ever asked for.
        childHeightAtRegion = first.bottom - first.top;
        return CPanelWnd::CreateWindowRegion(size);
    }
    static constexpr const char16_t* kTexts[3] = { u"Places", u"Layers", u"Search" };
    // Has to be filled before the panel is created, because creation already builds the children.
    std::set<int> skipped;
    int spoiltItem = -1; // laid out with spoiltWidth instead of 15
    int spoiltWidth = 0;
    int layouts = 0;
    int childHeightAtRegion = -1;

private:
    std::vector<DWORD> styles_;
    ui::ChildWndArray children_;
};

class PanelTest : public SkinTest {
public:
    HWND create(CPanelWnd& panel, RECT rect = { 0, 0, 150, 40 })
    {
        return panel.CreateSkinWindow(nullptr, rect, u"", WS_POPUP | WS_VISIBLE, 0, 0);
    }
};

TEST_F(PanelTest, ChildrenGetIdsFromTheBaseTheDefaultStyleAndTheWindowFont)
{
    RowPanel panel(3, 400, { 0, WS_CHILD, WS_CHILD | WS_VISIBLE | WS_TABSTOP });
    ASSERT_NE(create(panel), nullptr);
    // The first item passed style 0 and so shows the default. The others must come out exactly as
    // given, with no visible bit added to the plain WS_CHILD.
    const DWORD expectedStyles[] = { ui::kDefaultChildStyle, WS_CHILD, WS_CHILD | WS_VISIBLE | WS_TABSTOP };
    for (int i = 0; i < 3; ++i) {
        HWND child = panel.GetChildWindow(i);
        ASSERT_NE(child, nullptr) << i;
        EXPECT_EQ(GetParent(child), panel.window());
        EXPECT_EQ(GetDlgCtrlID(child), 400 + i);
        EXPECT_EQ(DWORD(GetWindowLongPtr(child, GWL_STYLE)), expectedStyles[i]);
        EXPECT_EQ(GetWindowText(child), RowPanel::kTexts[i]);
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(child, WM_GETFONT, 0, 0)), ui::GUIAttr::instance().font());
        RECT rect;
        GetWindowRect(child, &rect);
        EXPECT_EQ(rect.left, i * 20);
        EXPECT_EQ(rect.bottom - rect.top, 40);
    }
    // Index 3 is the first past the table; it gives null, as the negative index further down does.
    EXPECT_EQ(panel.GetChildWindow(3), nullptr);
    // Building again makes no second child and keeps the first one's handle.
    HWND first = panel.GetChildWindow(0);
    panel.BuildChildren();
    EXPECT_EQ(panel.GetChildWindow(0), first);
    EXPECT_TRUE(IsWindow(first));
    EXPECT_EQ(panel.GetChildWindow(-1), nullptr);
    EXPECT_EQ(panel.idBase(), 400);
    EXPECT_GT(panel.lineHeight(), 8);
    // The same handle and not a copy: the panel borrows the shared font, so it must not delete it.
    EXPECT_EQ(panel.windowFont(), ui::GUIAttr::instance().font());
    EXPECT_EQ(panel.backgroundColor(), GetSysColor(COLOR_WINDOW));
    EXPECT_EQ(panel.textColor(), GetSysColor(COLOR_WINDOWTEXT));
}

TEST_F(PanelTest, BorrowedGuiFontOutlivesThePanel)
{
    HFONT shared = ui::GUIAttr::instance().font();
    ASSERT_NE(shared, nullptr);
    {
        // The scope ends the panel together with its window. If the panel deleted the font it
        // borrowed, the next one would measure with a dead handle.
        RowPanel panel(1, 100);
        ASSERT_NE(create(panel), nullptr);
    }
    RowPanel next(1, 100); // measures with the shared font again
    EXPECT_GT(next.lineHeight(), 8);
    EXPECT_EQ(shared->kind, GdiKind::font);
}

TEST_F(PanelTest, ResizeLaysOutTheChildrenBeforeTheRegion)
{
    RowPanel panel(4, 100);
    ASSERT_NE(create(panel), nullptr);
    // Only the size changes, from a height of 40 to 75, and no layout is called by hand: the size
    // message has to bring it about.
    SetWindowPos(panel.window(), nullptr, 0, 0, 150, 75, SWP_NOMOVE | SWP_NOZORDER);
    // A value of 40 here would mean that the region was made from the children's old places.
    EXPECT_EQ(panel.childHeightAtRegion, 75);
    for (int i = 0; i < 4; ++i) {
        RECT rect;
        GetWindowRect(panel.GetChildWindow(i), &rect);
        EXPECT_EQ(rect.bottom - rect.top, 75);
    }
}

TEST_F(PanelTest, EmptyTableLaysOutAndBuilds)
{
    RowPanel panel(0, 100);
    ASSERT_NE(create(panel), nullptr);
    EXPECT_TRUE(panel.LayoutChildren({ 0, 0, 10, 10 }));
    EXPECT_TRUE(panel.BuildChildren());
    // An empty table has no item 0 to show, so this is refused, whereas layout and building
    // succeed with nothing to do.
    EXPECT_FALSE(panel.ShowOneOf(0, 0, 0));
}

TEST_F(PanelTest, FailingDeferredMoveAbandonsTheWholeBatch)
{
    // Each fault hits item 1, the middle of three, so the batch holds one good move before it and
    // one after it.
    enum Fault { destroyedChild, negativeWidth, tooWide };
    for (Fault fault : { destroyedChild, negativeWidth, tooWide }) {
        RowPanel panel(3, 100);
        ASSERT_NE(create(panel), nullptr);
        switch (fault) {
        case destroyedChild:
            DestroyWindow(panel.GetChildWindow(1)); // the item keeps the stale handle
            break;
        case negativeWidth:
            panel.spoiltItem = 1;
            // Item 1 starts at 20, so its right edge lands at 15, left of its own start.
            panel.spoiltWidth = -5;
            break;
        case tooWide:
            panel.spoiltItem = 1;
            panel.spoiltWidth = kMaxWindowSize + 1;
            break;
        }
        // The layout asks for a height of 90 while the children were created with 40, so a child
        // that moved in spite of the failure would show 90 below.
        EXPECT_FALSE(panel.LayoutChildren({ 0, 0, 150, 90 })) << fault;
        // Item 0 was queued before the fault and item 2 after it: neither moves.
        for (int i : { 0, 2 }) {
            RECT after;
            GetWindowRect(panel.GetChildWindow(i), &after);
            EXPECT_EQ(after.bottom - after.top, 40) << fault << " item " << i;
        }
    }
}

TEST_F(PanelTest, ShowOneOfShowsTheIndexAndHidesTheRestOfTheRange)
{
    // Items 0-3 and 5 exist (5 hidden at first); item 4 never gets a window.
    const struct {
        // Hiding covers first to last inclusive and leaves items outside untouched. For { 3, 2, 9
        // } item 2 is hidden, 3 is shown, 6 to 9 are past the table, and 0 and 1 stay visible. The
        // index is checked before anything is hidden, so a refused call changes nothing.
        int index, first, last;
        bool answer;
        bool visible[6]; // item 4 is not looked at
    } cases[] = {
        { 2, 0, 3, true, { false, false, true, false, false, false } },
        { 5, 0, 3, true, { false, false, false, false, false, false } }, // 5 is left as it was
        { 3, 2, 9, true, { true, true, false, true, false, false } }, // entries past the table skipped
        { 5, 3, 5, true, { true, true, true, false, false, true } },
        { 4, 0, 3, false, { true, true, true, true, false, false } }, // no window
        { 6, 0, 3, false, { true, true, true, true, false, false } }, // past the table
        { -1, 0, 3, false, { true, true, true, true, false, false } },
    };
    for (const auto& c : cases) {
        // A new panel for each case, since the expected states assume items 0 to 3 visible and
        // item 5 hidden at the start.
        RowPanel panel(6, 100, { 0, 0, 0, 0, 0, WS_CHILD });
        panel.skipped.insert(4);
        ASSERT_NE(create(panel), nullptr);
        EXPECT_EQ(panel.ShowOneOf(c.index, c.first, c.last), c.answer) << c.index;
        for (int i : { 0, 1, 2, 3, 5 })
            EXPECT_EQ(bool(GetWindowLongPtr(panel.GetChildWindow(i), GWL_STYLE) & WS_VISIBLE), c.visible[i])
                << "ShowOneOf(" << c.index << ", " << c.first << ", " << c.last << ") item " << i;
        // The update lock is given back.
        EXPECT_TRUE(LockWindowUpdate(panel.window()));
        // Windows allows one locked window at a time. This frees the lock that the check itself
        // has just taken, which would otherwise make the next case fail.
        LockWindowUpdate(nullptr);
    }
}

TEST_F(PanelTest, ShowOneOfLeavesAnotherWindowsUpdateLockAlone)
{
    RowPanel panel(2, 100);
    ASSERT_NE(create(panel), nullptr);
    HWND other = makeWindow(WS_POPUP, { 0, 0, 5, 5 });
    ASSERT_TRUE(LockWindowUpdate(other));
    // The lock only reduces flicker, so the page change must succeed even though another window
    // holds it.
    EXPECT_TRUE(panel.ShowOneOf(1, 0, 1));
    EXPECT_FALSE(LockWindowUpdate(panel.window())); // still held for the other window
    LockWindowUpdate(nullptr);
}

TEST_F(PanelTest, StaticChildrenTakeThePanelColoursBeforeAnyEntry)
{
    RowPanel panel(1, 100);
    panel.SetColors(0x00203040, 0x00506070);
    ASSERT_NE(create(panel), nullptr);
    HWND child = panel.GetChildWindow(0);
    // An entry for this very control, with colours unlike the panel's, so the answer shows which
    // of the two comes first.
    panel.SetControlColor(GetDlgCtrlID(child), 0x00000001, 0x00000002);
    HDC dc = GetDC(panel.window());
    const LRESULT answer = SendMessage(panel.window(), WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(child));
    EXPECT_EQ(answer, LRESULT(panel.brush(0)));
    EXPECT_EQ(GetTextColor(dc), COLORREF(0x00506070));
    EXPECT_EQ(GetBkColor(dc), COLORREF(0x00203040));
    // Other requests still use the entry.
    const auto* brush
        = reinterpret_cast<const BrushObject*>(SendMessage(panel.window(), WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(child)));
    ASSERT_NE(brush, nullptr);
    // The same control is answered from its entry here, so the panel's colours take precedence for
    // the static request only.
    EXPECT_EQ(brush->color, COLORREF(0x00000001));
    ReleaseDC(panel.window(), dc);
}

// Only item 1 of the two gets a window, so the handle and id checks cannot pass by way of index 0.
class HostPanel : public CPanelWnd {
public:
    HostPanel()
        : CPanelWnd(2, 200)
    {
    }
    void PrepareItems() override
    {
        item(1)->text = u"about:blank";
        item(1)->style = WS_CHILD;
        // Set by hand because this panel overrides no layout; the host window takes its size from
        // the item.
        item(1)->right = 30;
        item(1)->bottom = 20;
    }
    bool createChildren(const RECT&) override
    {
        CreateAxChild(&host, 1);
        return true;
    }
    HWND host = nullptr;
};

TEST_F(PanelTest, HostChildIsAnAxHostWindowWithItsIdAndText)
{
    HostPanel panel;
    ASSERT_NE(create(panel), nullptr);
    ASSERT_NE(panel.host, nullptr);
    EXPECT_EQ(panel.GetChildWindow(1), panel.host);
    // The base 200 plus the item's index 1.
    EXPECT_EQ(GetDlgCtrlID(panel.host), 201);
    EXPECT_EQ(GetWindowText(panel.host), u"about:blank");
    EXPECT_NE(ui::axHostOf(panel.host), nullptr);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(panel.host, WM_GETFONT, 0, 0)), ui::GUIAttr::instance().font());
}

} // namespace
} // namespace skintest
