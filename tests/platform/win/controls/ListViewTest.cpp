/*
 * Drives a report-style list control through window messages and checks its answers, its state and
 * the WM_NOTIFY messages its parent gets. The fixture puts ten rows in a control under a hooked
 * parent, which copies each notification into a log and then calls an optional handler, so a test
 * can change the control from inside its own notification. A test brings the rows into a known
 * state, clears the log, sends input, and then compares the log and asks for the focus, selection
 * and top row. Row height is measured, and the control is sized to show four and a half rows.
 */
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace {

using namespace win;
using namespace wintest;

// Text is measured with the project's fonts only.
const bool kListViewTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

// With four whole rows on a page, the last possible top row is 10 - 4 = 6, a number many
// expectations below rest on.
constexpr int kRows = 10;
// Narrower than the 200-pixel control, so there is room beside the column to click in.
constexpr int kColumnWidth = 150;
// Without a column header the first row starts at the top of the client area, so a y of 2 is on
// row 0 when the list is not scrolled.
constexpr DWORD kPaneStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_GROUP | WS_TABSTOP | LVS_REPORT
    | LVS_SINGLESEL | LVS_ALIGNLEFT | LVS_NOCOLUMNHEADER;

// One WM_NOTIFY as the parent saw it.
struct Note {
    int code;
    // Stays -1 for notifications that name no row, such as focus changes and keys.
    int item;
    UINT oldState;
    UINT newState;
    UINT changed;
    LPARAM param;
    POINT point;
    // Set for LVN_KEYDOWN only.
    uint16_t key;
};

// Lets a failing check print the notifications it saw; the point and the key are left out.
std::ostream& operator<<(std::ostream& out, const Note& n)
{
    return out << "{code " << n.code << " item " << n.item << " old " << n.oldState << " new " << n.newState
               << " changed " << n.changed << " param " << n.param << "}";
}

// What a test expects of one notification; fields that do not apply are left out.
struct Want {
    int code;
    int item;
    // expectNotes looks at the two states only for LVN_ITEMCHANGED, so click entries can leave
    // them at zero.
    UINT oldState = 0;
    UINT newState = 0;
};

// Holds the control, its parent and the log of notifications. Row i carries 100 + i as its data,
// which lets a test tell a row from its index once rows have moved.
class ListView : public WindowTest {
public:
    void SetUp() override
    {
        WindowTest::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        parent = make(WS_VISIBLE, 0, 0, 400, 400);
        // Runs inside the control's own SendMessage, so whatever onNotify does happens while the
        // control is still in the middle of a click, key or state change.
        hook(parent, [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
            if (message != WM_NOTIFY)
                return false;
            // Each notification structure begins with an NMHDR, so the code can be read first and
            // then decides which larger structure lParam points to.
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            Note note { header->code, -1, 0, 0, 0, 0, {}, 0 };
            if (header->code == LVN_ITEMCHANGED) {
                const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
                note = { header->code, info->item, info->oldState, info->newState, info->changed, info->param,
                    info->ptAction, 0 };
            } else if (header->code == NM_CLICK || header->code == NM_RCLICK || header->code == NM_DBLCLK) {
                const auto* info = reinterpret_cast<const NMITEMACTIVATE*>(lParam);
                note = { header->code, info->item, 0, 0, 0, info->param, info->ptAction, 0 };
            } else if (header->code == LVN_KEYDOWN) {
                note.key = reinterpret_cast<const NMLVKEYDOWN*>(lParam)->virtualKey;
            }
            // Logged before the handler runs. A handler that changes the control causes nested
            // notifications, and these then follow the one that led to them. The handler gets the
            // local copy, which stays valid when the vector grows.
            notes.push_back(note);
            result = 0;
            if (onNotify)
                onNotify(note);
            return true;
        });
        list = make(kPaneStyle, 10, 10, 200, 100, parent, 400, WC_LISTVIEWW);
        LVCOLUMNW column;
        column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
        column.width = kColumnWidth;
        column.text = const_cast<char16_t*>(u"");
        ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column)), 0);
        for (int i = 0; i < kRows; ++i)
            ASSERT_EQ(insert(i, u"Row " + std::u16string(1, char16_t(u'0' + i)), 100 + i), i);
        // The row height depends on the font, so it is asked from the control once rows exist, and
        // the window is resized to fit it.
        RECT row = itemRect(0, LVIR_BOUNDS);
        rowHeight = row.bottom - row.top;
        ASSERT_GT(rowHeight, 0);
        // Four whole rows and part of a fifth.
        MoveWindow(list, 10, 10, 200, rowHeight * 4 + rowHeight / 2, false);
    }
    // The image list belongs to the fixture and is null unless giveImages() ran.
    void TearDown() override
    {
        if (images)
            ImageList_Destroy(images);
        WindowTest::TearDown();
    }
    // Answers the index the row was given, or -1. LVIF_IMAGE is set only for an image of 0 or
    // more; other rows are left to the control's default, which reads back as -1.
    int insert(int at, std::u16string text, LPARAM param, int image = -1, int indent = 0)
    {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM | LVIF_INDENT | (image >= 0 ? UINT(LVIF_IMAGE) : 0u);
        item.item = at;
        item.text = text.data();
        item.param = param;
        item.image = image;
        item.indent = indent;
        return int(SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item)));
    }
    RECT itemRect(int index, int part)
    {
        // LVM_GETITEMRECT takes the wanted part in the left field of the rectangle that it then
        // fills in.
        RECT rect { part, 0, 0, 0 };
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMRECT, WPARAM(index), LPARAM(&rect)));
        return rect;
    }
    // Changes only the bits in mask, and an index of -1 means all rows: setState(-1, 0, FS) takes
    // focus and selection from every row and leaves other bits alone.
    void setState(int index, UINT state, UINT mask)
    {
        LVITEMW item;
        item.state = state;
        item.stateMask = mask;
        SendMessage(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
    }
    // The mask 3 is LVIS_FOCUSED and LVIS_SELECTED together, so other state bits are not reported.
    UINT stateOf(int index) { return UINT(SendMessage(list, LVM_GETITEMSTATE, WPARAM(index), 3)); }
    // Looks for the first row after start that has all the given flags; a start of -1 begins at
    // row 0, and the answer is -1 when there is none.
    int next(int start, LPARAM flags) { return int(SendMessage(list, LVM_GETNEXTITEM, WPARAM(start), flags)); }
    int count() { return int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); }
    int top() { return int(SendMessage(list, LVM_GETTOPINDEX, 0, 0)); }
    LPARAM paramOf(int index)
    {
        LVITEMW item;
        item.mask = LVIF_PARAM;
        item.item = index;
        EXPECT_TRUE(SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item)));
        return item.param;
    }
    // SendMessage returns only when the message has been handled, so the notifications of press
    // and release are all in notes afterwards. Other buttons and double clicks are passed in as
    // the two messages.
    void click(POINT p, UINT down = WM_LBUTTONDOWN, UINT up = WM_LBUTTONUP)
    {
        SendMessage(list, down, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        SendMessage(list, up, 0, MAKELPARAM(p.x, p.y));
    }
    // Rows may become taller to hold 16-pixel icons, so the height is measured again and the
    // window resized; otherwise it might no longer show four and a half rows.
    void giveImages()
    {
        images = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 4, 4);
        ASSERT_NE(images, nullptr);
        EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images)), 0);
        // Setting the same list a second time shows what the message answers: null at first, then
        // the list that was in place.
        EXPECT_EQ(SendMessage(list, LVM_SETIMAGELIST, LVSIL_SMALL, LPARAM(images)), LPARAM(images))
            << "answers the previous list";
        RECT row = itemRect(0, LVIR_BOUNDS);
        rowHeight = row.bottom - row.top;
        MoveWindow(list, 10, 10, 200, rowHeight * 4 + rowHeight / 2, false);
    }
    // Compares the log with the wanted notifications, in order. Focus notices are dropped because
    // a click sends one only if the list lacked the focus, which depends on what ran before.
    void expectNotes(const std::vector<Want>& wanted)
    {
        std::vector<Note> seen;
        for (const Note& n : notes)
            if (n.code != NM_SETFOCUS && n.code != NM_KILLFOCUS)
                seen.push_back(n);
        // This ASSERT leaves only this helper, not the test that called it; it keeps the loop
        // below from reading past the shorter list.
        ASSERT_EQ(seen.size(), wanted.size()) << testing::PrintToString(seen);
        for (size_t i = 0; i < wanted.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "notification " << i << " " << seen[i]);
            EXPECT_EQ(seen[i].code, wanted[i].code);
            EXPECT_EQ(seen[i].item, wanted[i].item);
            if (wanted[i].code == LVN_ITEMCHANGED) {
                EXPECT_EQ(seen[i].oldState, wanted[i].oldState);
                EXPECT_EQ(seen[i].newState, wanted[i].newState);
                EXPECT_EQ(seen[i].changed, UINT(LVIF_STATE));
                // Holds only while the rows still have the indexes they got in SetUp, so tests
                // that insert or delete in front of them can't use this helper for state changes.
                EXPECT_EQ(seen[i].param, 100 + wanted[i].item) << "carries the row's data";
            }
        }
    }

    HWND parent = nullptr;
    HWND list = nullptr;
    HIMAGELIST images = nullptr;
    int rowHeight = 0;
    std::vector<Note> notes;
    // Empty unless a test sets it. It may delete rows or even destroy the window that is sending
    // the notification.
    std::function<void(const Note&)> onNotify;
};

constexpr UINT FS = LVIS_FOCUSED | LVIS_SELECTED;

// Clicks on the icon, the label, beside the column and below the rows, from
// row 0 focused and selected: what the hit test says, the state changes in
// order, then NM_CLICK with the row (or -1) and the point.
TEST_F(ListView, ClicksSelectThenNotify)
{
    // Gives the rows an icon part to hit. They name no image themselves, but the space for one is
    // still 16 pixels wide.
    giveImages();
    RECT icon = itemRect(1, LVIR_ICON);
    RECT label = itemRect(1, LVIR_LABEL);
    ASSERT_EQ(icon.right - icon.left, 16);
    ASSERT_LE(icon.right, label.left);
    int y1 = (icon.top + icon.bottom) / 2;
    // The last pixel line of the client area, which is on no row once only three rows are left.
    int below = rowHeight * 4 + rowHeight / 2 - 1;
    struct Case {
        const char* what;
        POINT point;
        UINT hitFlags;
        int hitItem;
        std::vector<Want> notes;
        int focused;
        int selected;
    };
    // A click that misses the rows takes the selection from row 0 but not the focus, so its state
    // goes from FS to LVIS_FOCUSED. A click on the row that already has both changes nothing and
    // sends NM_CLICK alone. The column ends before x = kColumnWidth, so kColumnWidth - 1 is still
    // on the label.
    const Case cases[] = {
        { "icon", { icon.left + 3, y1 }, LVHT_ONITEMICON, 1,
            { { LVN_ITEMCHANGED, 0, FS, 0 }, { LVN_ITEMCHANGED, 1, 0, FS }, { NM_CLICK, 1 } }, 1, 1 },
        { "label", { label.left + 4, y1 }, LVHT_ONITEMLABEL, 1,
            { { LVN_ITEMCHANGED, 0, FS, 0 }, { LVN_ITEMCHANGED, 1, 0, FS }, { NM_CLICK, 1 } }, 1, 1 },
        { "label's far end", { kColumnWidth - 1, y1 }, LVHT_ONITEMLABEL, 1,
            { { LVN_ITEMCHANGED, 0, FS, 0 }, { LVN_ITEMCHANGED, 1, 0, FS }, { NM_CLICK, 1 } }, 1, 1 },
        { "beside the column", { kColumnWidth + 5, y1 }, LVHT_NOWHERE, -1,
            { { LVN_ITEMCHANGED, 0, FS, LVIS_FOCUSED }, { NM_CLICK, -1 } }, 0, -1 },
        { "indent before the icon", { 0, y1 }, LVHT_NOWHERE, -1,
            { { LVN_ITEMCHANGED, 0, FS, LVIS_FOCUSED }, { NM_CLICK, -1 } }, 0, -1 },
        { "on the focused row", { label.left + 4, 2 }, LVHT_ONITEMLABEL, 0, { { NM_CLICK, 0 } }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // These two calls send notifications themselves, so the log is cleared after them and not
        // before.
        setState(-1, 0, FS);
        setState(0, FS, FS);
        notes.clear();
        LVHITTESTINFO hit;
        hit.pt = c.point;
        EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), c.hitItem);
        EXPECT_EQ(hit.flags, c.hitFlags);
        EXPECT_EQ(hit.item, c.hitItem);
        click(c.point);
        expectNotes(c.notes);
        ASSERT_FALSE(notes.empty());
        // NM_CLICK comes last and carries the point in client coordinates, also when no row was
        // hit.
        EXPECT_EQ(notes.back().point.x, c.point.x);
        EXPECT_EQ(notes.back().point.y, c.point.y);
        EXPECT_EQ(next(-1, LVNI_FOCUSED), c.focused);
        EXPECT_EQ(next(-1, LVNI_SELECTED), c.selected);
    }

    // Below the last row (three rows left, so the list ends inside the client area).
    for (int i = kRows - 1; i >= 3; --i)
        SendMessage(list, LVM_DELETEITEM, WPARAM(i), 0);
    // The rows were deleted from the end so that each index was still right when its turn came;
    // rows 0 to 2 remain.
    setState(0, FS, FS);
    notes.clear();
    POINT under { label.left + 4, below };
    LVHITTESTINFO hit;
    hit.pt = under;
    EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), -1);
    EXPECT_EQ(hit.flags, UINT(LVHT_NOWHERE));
    click(under);
    expectNotes({ { LVN_ITEMCHANGED, 0, FS, LVIS_FOCUSED }, { NM_CLICK, -1 } });
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 0) << "the focus stays where it was";

    // Outside the client area the hit test says where, not nowhere.
    struct Outside {
        POINT point;
        UINT flags;
    };
    // One point past each edge of the client area, with the other coordinate kept inside.
    for (Outside o : { Outside { { -3, 5 }, LVHT_TOLEFT }, Outside { { 5, -3 }, LVHT_ABOVE },
             Outside { { 500, 5 }, LVHT_TORIGHT }, Outside { { 5, 900 }, LVHT_BELOW } }) {
        hit.pt = o.point;
        EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), -1);
        EXPECT_EQ(hit.flags, o.flags);
    }
}

// A right press selects just as a left one does. No row had the focus or selection before, so
// there is one state change, from 0 to FS, and no row losing its state.
TEST_F(ListView, RightAndDoubleClicksCarryTheRow)
{
    RECT label = itemRect(2, LVIR_LABEL);
    POINT p { label.left + 4, (label.top + label.bottom) / 2 };
    click(p, WM_RBUTTONDOWN, WM_RBUTTONUP);
    expectNotes({ { LVN_ITEMCHANGED, 2, 0, FS }, { NM_RCLICK, 2 } });
    EXPECT_EQ(notes.back().param, 102);
    notes.clear();
    // The row is already focused and selected, so the double click changes no state, and the
    // release after it must not add an NM_CLICK.
    click(p, WM_LBUTTONDBLCLK, WM_LBUTTONUP);
    expectNotes({ { NM_DBLCLK, 2 } });
    EXPECT_EQ(GetFocus(), list);
    notes.clear();
    SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
    EXPECT_TRUE(notes.empty()) << "a release without a press clicks nothing";
}

// Focus and selection are separate bits: one row has the focus at a time, and moving it doesn't by
// itself move the selection.
TEST_F(ListView, FocusMovesWithoutSelection)
{
    setState(0, FS, FS);
    notes.clear();
    // The mask covers both bits but the state has only the focus. Row 0 therefore loses the focus
    // and stays selected, because no other row was selected in its place.
    setState(2, LVIS_FOCUSED, FS);
    expectNotes({ { LVN_ITEMCHANGED, 0, FS, LVIS_SELECTED }, { LVN_ITEMCHANGED, 2, 0, LVIS_FOCUSED } });
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 2);
    EXPECT_EQ(stateOf(2), UINT(LVIS_FOCUSED));
    EXPECT_EQ(stateOf(0), UINT(LVIS_SELECTED)) << "selection is not the focus";
    EXPECT_EQ(next(-1, LVNI_SELECTED), 0);
    EXPECT_EQ(next(0, LVNI_SELECTED), -1) << "the search starts after the given row";
    // Both flags must be met by the same row; here row 2 has the focus and row 0 the selection.
    EXPECT_EQ(next(-1, LVNI_FOCUSED | LVNI_SELECTED), -1);
    EXPECT_EQ(next(-1, LVNI_ALL), 0);
    EXPECT_EQ(next(kRows - 1, LVNI_ALL), -1);

    // The layers pane: every selection is turned into focus alone, from
    // inside the notification. A click then leaves its row focused and unselected.
    onNotify = [&](const Note& n) {
        // The nested call sends another LVN_ITEMCHANGED, but its new state has no LVIS_SELECTED,
        // so the handler does not call itself without end.
        if (n.code == LVN_ITEMCHANGED && (n.changed & LVIF_STATE) && (n.newState & LVIS_SELECTED))
            setState(n.item, LVIS_FOCUSED, FS);
    };
    setState(-1, 0, FS);
    notes.clear();
    RECT label = itemRect(3, LVIR_LABEL);
    click({ label.left + 4, label.top + 2 });
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 3);
    EXPECT_EQ(next(-1, LVNI_SELECTED), -1);
    // From row 3 the keys go to 4, 5 and back to 4. The handler takes the selection away each
    // time, so the keys must move from the focused row and not the selected one.
    for (int key : { VK_DOWN, VK_DOWN, VK_UP }) {
        SendMessage(list, WM_KEYDOWN, WPARAM(key), 0);
        EXPECT_EQ(next(-1, LVNI_SELECTED), -1);
    }
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 4);

    // Setting all rows at once never focuses them all.
    onNotify = nullptr;
    setState(-1, FS, FS);
    EXPECT_EQ(next(-1, LVNI_FOCUSED), 4);
    // A second focused row would be found by searching on from row 4.
    EXPECT_EQ(next(4, LVNI_FOCUSED), -1);
}

TEST_F(ListView, KeysMoveTheFocusAndTellFirst)
{
    struct Case {
        int from; // -1: no row focused
        UINT key;
        int to;
        int top;
    };
    // A page key first goes to the edge of the page in view, then a page further. From row 0,
    // VK_NEXT reaches row 3, the last whole row. Row 3 is already at that edge, so the key moves
    // on by three to row 6 and makes 6 - 3 = 3 the top. From row 8 it would pass the end and stops
    // at row 9.
    const Case cases[] = {
        { -1, VK_DOWN, 0, 0 },
        { 0, VK_DOWN, 1, 0 },
        { 3, VK_DOWN, 4, 1 },
        { 0, VK_UP, 0, 0 },
        { 5, VK_HOME, 0, 0 },
        { 2, VK_END, kRows - 1, kRows - 4 },
        { 0, VK_NEXT, 3, 0 },
        { 3, VK_NEXT, 6, 3 },
        { 8, VK_NEXT, 9, 6 },
        { 9, VK_PRIOR, 6, 6 },
        { 6, VK_PRIOR, 3, 3 },
        { 1, VK_PRIOR, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " from " << c.from);
        // Clears the rows and scrolls to the top, so that LVM_ENSUREVISIBLE gives a known start:
        // row 8 ends up as the last whole row, with 8 - 3 = 5 at the top.
        setState(-1, 0, FS);
        SendMessage(list, WM_VSCROLL, SB_TOP, 0);
        if (c.from >= 0) {
            setState(c.from, FS, FS);
            SendMessage(list, LVM_ENSUREVISIBLE, WPARAM(c.from), 0);
        }
        notes.clear();
        SendMessage(list, WM_KEYDOWN, c.key, 0);
        ASSERT_FALSE(notes.empty());
        // The parent hears of the key before any state changes, so a handler still sees the old
        // focus.
        EXPECT_EQ(notes.front().code, LVN_KEYDOWN);
        EXPECT_EQ(notes.front().key, c.key);
        EXPECT_EQ(next(-1, LVNI_FOCUSED), c.to);
        EXPECT_EQ(next(-1, LVNI_SELECTED), c.to);
        EXPECT_EQ(top(), c.top);
    }
    // Space selects the focused row after telling the parent.
    setState(-1, 0, FS);
    // Focused but not selected, the state in which the space key has something to do.
    setState(5, LVIS_FOCUSED, FS);
    notes.clear();
    SendMessage(list, WM_KEYDOWN, VK_SPACE, 0);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, LVN_KEYDOWN);
    EXPECT_EQ(notes[0].key, VK_SPACE);
    EXPECT_EQ(notes[1].code, LVN_ITEMCHANGED);
    EXPECT_EQ(stateOf(5), FS);
    // A dialog asks this to decide who gets the arrow keys; without the flag it would use them to
    // move between controls.
    EXPECT_EQ(SendMessage(list, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS, DLGC_WANTARROWS);
}

TEST_F(ListView, EnsureVisibleScrollsTheLeastNeeded)
{
    // Only whole rows count; the half-shown fifth one does not.
    EXPECT_EQ(SendMessage(list, LVM_GETCOUNTPERPAGE, 0, 0), 4);
    struct Case {
        int top;
        int index;
        bool partialOk;
        int after;
    };
    // A row below the view becomes the last whole one, so row 9 gives top 9 - 3 = 6, and a row
    // above becomes the top one. Accepting a partly shown row helps only if some of it is in view:
    // row 5 from top 0 is fully hidden and still scrolls to 5 - 3 = 2.
    const Case cases[] = {
        { 0, 2, false, 0 },
        { 0, 3, false, 0 },
        { 0, 4, false, 1 },
        { 0, 4, true, 0 }, // the partly shown fifth row is enough
        { 0, 5, true, 2 },
        { 0, 9, false, 6 },
        { 6, 2, false, 2 },
        { 6, 6, false, 6 },
        { 6, 0, true, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.index << " from top " << c.top);
        // A thumb position is a row index, so it sets the starting top row directly.
        SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, c.top), 0);
        ASSERT_EQ(top(), c.top);
        EXPECT_TRUE(SendMessage(list, LVM_ENSUREVISIBLE, WPARAM(c.index), c.partialOk));
        EXPECT_EQ(top(), c.after);
        RECT row = itemRect(c.index, LVIR_BOUNDS);
        EXPECT_EQ(row.top, (c.index - c.after) * rowHeight) << "rows are placed from the top index";
    }
    EXPECT_FALSE(SendMessage(list, LVM_ENSUREVISIBLE, WPARAM(kRows), 0));
    EXPECT_FALSE(SendMessage(list, LVM_ENSUREVISIBLE, WPARAM(-1), 0));

    // The pane's focus handler: the focused row comes into view when the list gets the focus.
    onNotify = [&](const Note& n) {
        // Sends a message back to the control from inside its focus notification, so the scroll is
        // already done when SetFocus returns.
        if (n.code == NM_SETFOCUS)
            SendMessage(list, LVM_ENSUREVISIBLE, WPARAM(next(-1, LVNI_FOCUSED)), 0);
    };
    SendMessage(list, WM_VSCROLL, SB_TOP, 0);
    setState(8, LVIS_FOCUSED, LVIS_FOCUSED);
    SetFocus(list);
    // Row 8 becomes the last whole row: 8 - 3 = 5.
    EXPECT_EQ(top(), 5);
    EXPECT_EQ(notes.back().code, NM_SETFOCUS);
    SetFocus(parent);
    EXPECT_EQ(notes.back().code, NM_KILLFOCUS);
}

TEST_F(ListView, ScrollBarMessagesAndTheWheelStayInRange)
{
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
        int top;
    };
    // The cases run in order on one list, each starting from the top row the last one left. A page
    // is four rows, so 1 goes to 5, and the next stops at 6. A wheel notch is three rows, and part
    // of a notch is kept until the rest arrives: two halves move the top from 3 to 6.
    const Case cases[] = {
        { "line down", WM_VSCROLL, SB_LINEDOWN, 1 },
        { "page down", WM_VSCROLL, SB_PAGEDOWN, 5 },
        { "page down at the end", WM_VSCROLL, SB_PAGEDOWN, 6 },
        { "line down at the end", WM_VSCROLL, SB_LINEDOWN, 6 },
        { "line up", WM_VSCROLL, SB_LINEUP, 5 },
        { "page up", WM_VSCROLL, SB_PAGEUP, 1 },
        { "thumb", WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 3), 3 },
        { "thumb past the end", WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 40), 6 },
        { "top", WM_VSCROLL, SB_TOP, 0 },
        { "line up at the top", WM_VSCROLL, SB_LINEUP, 0 },
        { "bottom", WM_VSCROLL, SB_BOTTOM, 6 },
        { "wheel up a notch", WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), 3 },
        { "half a notch does nothing yet", WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA / 2), 3 },
        { "the other half completes it", WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA / 2), 6 },
        { "wheel up far", WM_MOUSEWHEEL, MAKEWPARAM(0, 5 * WHEEL_DELTA), 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessage(list, c.message, c.wParam, 0);
        EXPECT_EQ(top(), c.top);
    }
    // The bar shows the same, and a press on its arrows scrolls without clicking a row.
    SendMessage(list, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 2), 0);
    SCROLLINFO info;
    info.mask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.pos, 2);
    // The range counts rows, not top positions. With a page of 4 the largest position is 9 - 4 + 1
    // = 6, the same limit as above.
    EXPECT_EQ(info.max, kRows - 1);
    EXPECT_EQ(info.page, 4u);
    RECT client;
    GetClientRect(list, &client);
    notes.clear();
    // The client rectangle takes in the bar, so two pixels from its right edge is on an arrow: the
    // lower one moves the top from 2 to 3, the upper one back to 2.
    for (auto [y, after] : { std::pair { client.bottom - 2, 3 }, std::pair { 2, 2 } }) {
        SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right - 2, y));
        SendMessage(list, WM_LBUTTONUP, 0, MAKELPARAM(client.right - 2, y));
        EXPECT_EQ(top(), after);
    }
    // No state change and no click may reach the parent from a press on the bar.
    expectNotes({});
    LVHITTESTINFO hit;
    hit.pt = { client.right - 2, 2 };
    EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), -1);
    EXPECT_EQ(hit.flags, UINT(LVHT_TORIGHT)) << "the bar is not the rows' area";
    // All rows fit: the bar goes, and the rows take the whole width.
    MoveWindow(list, 10, 10, 200, rowHeight * (kRows + 1), false);
    EXPECT_EQ(top(), 0);
    ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
    EXPECT_EQ(info.pos, 0);
    hit.pt = { client.right - 2, 2 };
    EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), -1);
    // The same point was to the right of the rows while the bar was there; now it is inside their
    // area, though beside the column.
    EXPECT_EQ(hit.flags, UINT(LVHT_NOWHERE));
    MoveWindow(list, 10, 10, 200, rowHeight * 4 + rowHeight / 2, false);

    // Deleting rows pulls the top back so the last page stays full.
    SendMessage(list, WM_VSCROLL, SB_BOTTOM, 0);
    for (int i = 0; i < 4; ++i)
        SendMessage(list, LVM_DELETEITEM, 0, 0);
    // Six rows are left, so the last full page starts at 6 - 4 = 2.
    EXPECT_EQ(top(), 2);
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_EQ(top(), 0);
    SendMessage(list, WM_VSCROLL, SB_BOTTOM, 0);
    // With no rows, the row count less the page would be negative; the top must stay at 0.
    EXPECT_EQ(top(), 0);
}

TEST_F(ListView, ItemsGetSetAndRefuseBadIndexes)
{
    EXPECT_EQ(insert(99, u"Last", 7), kRows) << "past the end inserts at the end";
    // A negative index inserts at the front, so the rows made in SetUp move down by one and row 1
    // now carries the data 100.
    EXPECT_EQ(insert(-5, u"First", 8), 0);
    EXPECT_EQ(count(), kRows + 2);
    EXPECT_EQ(paramOf(0), 8);
    EXPECT_EQ(paramOf(kRows + 1), 7);

    // Filled with x so that a missing terminator would show: the row's text is longer than the
    // three characters that fit beside the terminator.
    char16_t buffer[4] = { u'x', u'x', u'x', u'x' };
    LVITEMW item;
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_INDENT | LVIF_STATE;
    item.item = 1;
    item.text = buffer;
    item.textMax = 4;
    item.stateMask = FS;
    ASSERT_TRUE(SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item)));
    EXPECT_EQ(std::u16string(buffer), u"Row") << "cut to the buffer and terminated";
    EXPECT_EQ(item.image, -1);
    EXPECT_EQ(item.indent, 0);

    item.mask = LVIF_IMAGE | LVIF_TEXT;
    item.image = 5;
    item.text = const_cast<char16_t*>(u"Renamed");
    notes.clear();
    ASSERT_TRUE(SendMessage(list, LVM_SETITEMW, 0, LPARAM(&item)));
    // One call that changes both image and text sends one notification, with both flags in it.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].changed, UINT(LVIF_IMAGE | LVIF_TEXT));
    EXPECT_EQ(notes[0].param, 100);
    item.mask = LVIF_IMAGE;
    // Overwritten first, so the 5 read back must come from the control and not from the earlier
    // call.
    item.image = 0;
    ASSERT_TRUE(SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item)));
    EXPECT_EQ(item.image, 5);

    // The last value has nothing in its lower 32 bits; if it were cut to an int it would turn into
    // 0, a valid row.
    for (WPARAM bad : { WPARAM(-1), WPARAM(kRows + 2), WPARAM(1) << 40 }) {
        // The item structure holds only an int, so the index that does not fit is replaced by
        // another bad one.
        item.item = intptr_t(bad) > INT32_MAX ? -7 : int(intptr_t(bad));
        EXPECT_FALSE(SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item)));
        EXPECT_FALSE(SendMessage(list, LVM_SETITEMW, 0, LPARAM(&item)));
        EXPECT_FALSE(SendMessage(list, LVM_DELETEITEM, bad, 0));
        EXPECT_EQ(SendMessage(list, LVM_GETITEMSTATE, bad, 3), 0);
        RECT r { 0, 0, 0, 0 };
        EXPECT_FALSE(SendMessage(list, LVM_GETITEMRECT, bad, LPARAM(&r)));
    }
    // A null structure pointer is refused instead of being read.
    EXPECT_FALSE(SendMessage(list, LVM_GETITEMW, 0, 0));
    EXPECT_EQ(SendMessage(list, LVM_INSERTITEMW, 0, 0), -1);
    EXPECT_EQ(count(), kRows + 2);

    LVCOLUMNW column;
    column.mask = LVCF_WIDTH;
    column.width = 90;
    EXPECT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 1, LPARAM(&column)), -1) << "one column only";
    EXPECT_TRUE(SendMessage(list, LVM_SETCOLUMNW, 0, LPARAM(&column)));
    EXPECT_EQ(itemRect(0, LVIR_BOUNDS).right, 90);
    EXPECT_EQ(itemRect(0, LVIR_LABEL).right, 90);

    // An absurd indent pushes the row's icon and label to the column's end, no further.
    giveImages();
    // Multiplied by the icon width, this indent would not fit in 32 bits, so the result has to be
    // limited before it is used as a position.
    ASSERT_EQ(insert(0, u"Deep", 9, 0, INT32_MAX), 0);
    EXPECT_EQ(itemRect(0, LVIR_ICON).left, 90);
    EXPECT_EQ(itemRect(0, LVIR_LABEL).left, 90);
    EXPECT_EQ(itemRect(0, LVIR_LABEL).right, 90);
    LVHITTESTINFO hit;
    // The whole column is now indent, which belongs to no row, as with the indent case in
    // ClicksSelectThenNotify.
    hit.pt = { 50, 2 };
    EXPECT_EQ(SendMessage(list, LVM_SUBITEMHITTEST, 0, LPARAM(&hit)), -1);
    EXPECT_EQ(hit.flags, UINT(LVHT_NOWHERE));
    pump();

    struct Color {
        UINT set, get;
        COLORREF value;
    };
    for (Color c : { Color { LVM_SETBKCOLOR, LVM_GETBKCOLOR, RGB(1, 2, 3) },
             Color { LVM_SETTEXTCOLOR, LVM_GETTEXTCOLOR, RGB(4, 5, 6) },
             Color { LVM_SETTEXTBKCOLOR, LVM_GETTEXTBKCOLOR, CLR_NONE } }) {
        EXPECT_TRUE(SendMessage(list, c.set, 0, LPARAM(c.value)));
        // The cast cuts the answer to 32 bits, so CLR_NONE compares equal however the LRESULT was
        // widened.
        EXPECT_EQ(COLORREF(SendMessage(list, c.get, 0, 0)), c.value);
    }
}

// Deleting rows sends nothing; handlers that delete rows or the control from a
// notification leave the control consistent.
TEST_F(ListView, DeletionDuringNotificationsLeavesItConsistent)
{
    setState(0, FS, FS);
    notes.clear();
    SendMessage(list, LVM_DELETEITEM, 0, 0);
    SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
    EXPECT_TRUE(notes.empty()) << "no notification while rows are deleted";
    // The focus goes away with its row and is not left pointing at a deleted index.
    EXPECT_EQ(next(-1, LVNI_FOCUSED), -1);

    // act starts the input, handler runs inside each notification that follows, and count is the
    // number of rows that must be left.
    struct Case {
        const char* what;
        std::function<void(ListView&, const Note&)> handler;
        std::function<void(ListView&)> act;
        int count;
    };
    auto clickRow = [](int row) {
        return [row](ListView& t) {
            RECT label = t.itemRect(row, LVIR_LABEL);
            t.click({ label.left + 4, label.top + 2 });
        };
    };
    const Case cases[] = {
        { "all rows deleted when the old row loses the selection",
            [](ListView& t, const Note& n) {
                // The first change is row 0 losing its state, before row 3 is touched. Row 3 is
                // gone by the time it would be selected, so the control must check the row again
                // after each notification.
                if (n.code == LVN_ITEMCHANGED)
                    SendMessage(t.list, LVM_DELETEALLITEMS, 0, 0);
            },
            clickRow(3), 0 },
        { "the clicked row deleted as it is selected",
            [](ListView& t, const Note& n) {
                if (n.code == LVN_ITEMCHANGED && (n.newState & LVIS_SELECTED))
                    SendMessage(t.list, LVM_DELETEITEM, WPARAM(n.item), 0);
            },
            clickRow(3), kRows - 1 },
        { "rows deleted on the click itself",
            [](ListView& t, const Note& n) {
                if (n.code == NM_CLICK)
                    SendMessage(t.list, LVM_DELETEALLITEMS, 0, 0);
            },
            clickRow(2), 0 },
        { "each row deleted as every row changes",
            [](ListView& t, const Note& n) {
                // Deleting a row during the walk moves the next one into its place. A walk that
                // then stepped to the next index would pass over every second row, and the count
                // would not reach 0.
                if (n.code == LVN_ITEMCHANGED)
                    SendMessage(t.list, LVM_DELETEITEM, WPARAM(n.item), 0);
            },
            [](ListView& t) { t.setState(-1, INDEXTOSTATEIMAGEMASK(1), LVIS_STATEIMAGEMASK); }, 0 },
        { "rows deleted and inserted when a key is told",
            [](ListView& t, const Note& n) {
                // The END key is acted on after the handler returns, so its target must be worked
                // out from the one fresh row and not from the ten there were before.
                if (n.code == LVN_KEYDOWN) {
                    SendMessage(t.list, LVM_DELETEALLITEMS, 0, 0);
                    t.insert(0, u"fresh", 100);
                }
            },
            [](ListView& t) { SendMessage(t.list, WM_KEYDOWN, VK_END, 0); }, 1 },
        { "the focus moved away by the handler on a key",
            [](ListView& t, const Note& n) {
                // The handler deletes row 0 while row 1 is getting the focus, so that row becomes
                // index 0 before the key has been fully handled.
                if (n.code == LVN_ITEMCHANGED && n.item == 1 && (n.newState & LVIS_FOCUSED))
                    SendMessage(t.list, LVM_DELETEITEM, 0, 0);
            },
            [](ListView& t) { SendMessage(t.list, WM_KEYDOWN, VK_DOWN, 0); }, kRows - 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
        for (int i = 0; i < kRows; ++i)
            insert(i, u"Row", 100 + i);
        setState(0, FS, FS);
        notes.clear();
        // Set only after the rows are filled and the log is cleared, and removed before the
        // checks, so the handler sees just the notifications act causes.
        onNotify = [&](const Note& n) { c.handler(*this, n); };
        c.act(*this);
        onNotify = nullptr;
        EXPECT_EQ(count(), c.count);
        // Whatever the order, every notification named a row that held the data it carried.
        for (const Note& n : notes)
            if (n.code == LVN_ITEMCHANGED) {
                // SetUp, the refill and the fresh row all use data from 100 up to 109, so another
                // value would mean a notification built from a row that no longer exists.
                EXPECT_GE(n.param, 100) << n;
                EXPECT_LT(n.param, 100 + kRows) << n;
            }
        // At most one focused and (single selection) one selected row remain.
        int focused = next(-1, LVNI_FOCUSED), selected = next(-1, LVNI_SELECTED);
        if (focused >= 0) {
            EXPECT_EQ(next(focused, LVNI_FOCUSED), -1);
        }
        if (selected >= 0) {
            EXPECT_EQ(next(selected, LVNI_SELECTED), -1);
        }
        // With no handler left, one more key and a pass of the message loop show that the control
        // still works after what was done to it.
        SendMessage(list, WM_KEYDOWN, VK_DOWN, 0);
        pump();
    }

    // The control destroyed by its parent during a click and during a key.
    for (UINT code : { UINT(LVN_ITEMCHANGED), UINT(NM_CLICK), UINT(LVN_KEYDOWN) }) {
        // Shares the parent, so its notifications reach the same hook and the list of the fixture
        // is not harmed.
        HWND doomed = make(kPaneStyle, 10, 10, 200, 100, parent, 401, WC_LISTVIEWW);
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH;
        column.width = kColumnWidth;
        SendMessage(doomed, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
        LVITEMW item;
        item.mask = LVIF_TEXT;
        item.text = const_cast<char16_t*>(u"x");
        SendMessage(doomed, LVM_INSERTITEMW, 0, LPARAM(&item));
        SendMessage(doomed, LVM_INSERTITEMW, 0, LPARAM(&item));
        onNotify = [&](const Note& n) {
            // Destroys the window while it is still inside its own SendMessage, so the control may
            // not touch its data once the notification returns.
            if (n.code == int(code))
                DestroyWindow(doomed);
        };
        // The point is on row 0. For the first two codes the window is gone before the last
        // message is sent, and sending to a dead handle must simply do nothing.
        SendMessage(doomed, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 2));
        SendMessage(doomed, WM_LBUTTONUP, 0, MAKELPARAM(20, 2));
        SendMessage(doomed, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_FALSE(IsWindow(doomed)) << code;
        onNotify = nullptr;
    }
}

// Painting: the background colour, the selected row's highlight, and rows
// scrolled out of view leaving no trace.
TEST_F(ListView, PaintsBackgroundAndSelection)
{
    SendMessage(list, LVM_SETBKCOLOR, 0, LPARAM(RGB(0, 0, 96)));
    SendMessage(list, LVM_SETTEXTBKCOLOR, 0, LPARAM(RGB(0, 0, 96)));
    // Without the focus a list may show its selection in another colour than the highlight.
    SetFocus(list);
    setState(1, FS, FS);
    pump();
    int w = 0, h = 0;
    const uint32_t* pixels = windowSurfacePixels(parent, &w, &h);
    ASSERT_NE(pixels, nullptr);
    // The surface belongs to the parent and the list sits at (10, 10) in it, so both coordinates
    // are shifted by 10. The top byte is not part of the colour.
    auto at = [&](int x, int y) { return pixels[size_t((y + 10) * w + x + 10)] & 0xFFFFFF; };
    // Turns a COLORREF, with red in the low byte, into the red-high order of the surface: RGB(0,
    // 0, 96) becomes 0x000060.
    auto rgb = [](COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); };
    EXPECT_EQ(at(kColumnWidth + 10, 2), 0x000060u) << "beside the column";
    RECT label = itemRect(1, LVIR_LABEL);
    EXPECT_EQ(at(label.left + 1, label.top + rowHeight / 2), rgb(GetSysColor(COLOR_HIGHLIGHT)));
    RECT other = itemRect(2, LVIR_LABEL);
    // The row under the selected one keeps the background, so the highlight does not spill out of
    // its own row.
    EXPECT_EQ(at(other.left + 1, other.top + rowHeight / 2), 0x000060u);
}

} // namespace
