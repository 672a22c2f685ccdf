// A change to every row (LVM_SETITEMSTATE with -1, a click beside the column)
// walks the rows while the parent's handler inserts and deletes rows under
// it: each row there when the walk began changes once, is named by the index
// it has at that moment, and a row the handler added is left alone.
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/WindowFixture.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace {

using namespace win;
using namespace wintest;

// Changes the selection of all rows of a report list while the parent's handler edits that same
// list. The fixture's hook on the parent receives each LVN_ITEMCHANGED, checks its index against
// the row's data, counts it in changes and then calls onChange, which a test sets to insert or
// delete rows in mid-walk. Rows are told apart by their data, since their indexes move. A test
// sets onChange only around the action it measures, so filling the list does not trigger it.
const bool kListViewWalkTestFonts
    = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr int kRows = 12;
constexpr int kColumnWidth = 100;
// Original rows carry 100 to 111, so neither 900 nor the -1 that paramOf returns on failure can be
// mistaken for one of them.
constexpr LPARAM kFirstParam = 100, kAddedParam = 900;

class ListViewWalkHostile : public WindowTest {
public:
    void SetUp() override
    {
        (void)kListViewWalkTestFonts;
        WindowTest::SetUp();
        INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES };
        ASSERT_TRUE(InitCommonControlsEx(&init));
        parent = make(WS_VISIBLE, 0, 0, 400, 400);
        // The lambda reads list and onChange through this at each call, so it can be installed
        // before the list exists.
        hook(parent, [this](HWND, UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
            if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->code != LVN_ITEMCHANGED)
                return false;
            const auto* info = reinterpret_cast<const NMLISTVIEW*>(lParam);
            // The index must name the row whose data the notification carries, now.
            EXPECT_EQ(paramOf(info->item), info->param) << "row " << info->item;
            // Counted before the handler runs, because the handler may move or delete the row that
            // the index names.
            ++changes[info->param];
            result = 0;
            if (onChange)
                onChange(info->item);
            return true;
        });
        // Without a header the rows begin at the top of the list, which is what lets a click at
        // y=2 hit the first one.
        list = make(
            WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 10, 10, 300, 300, parent, 400, WC_LISTVIEWW);
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH;
        column.width = kColumnWidth;
        ASSERT_EQ(SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column)), 0);
    }
    void insert(int at, LPARAM param)
    {
        LVITEMW item;
        item.mask = LVIF_TEXT | LVIF_PARAM;
        item.item = at;
        item.text = const_cast<char16_t*>(u"row");
        item.param = param;
        SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
    }
    // An index of -1 applies the state to every row.
    void setState(int index, UINT state, UINT mask)
    {
        LVITEMW item;
        item.state = state;
        item.stateMask = mask;
        SendMessage(list, LVM_SETITEMSTATE, WPARAM(index), LPARAM(&item));
    }
    LPARAM paramOf(int index)
    {
        LVITEMW item;
        item.mask = LVIF_PARAM;
        item.item = index;
        return SendMessage(list, LVM_GETITEMW, 0, LPARAM(&item)) ? item.param : -1;
    }
    int count() { return int(SendMessage(list, LVM_GETITEMCOUNT, 0, 0)); }
    HWND parent = nullptr;
    HWND list = nullptr;
    std::map<LPARAM, int> changes; // LVN_ITEMCHANGED per row, by its data
    std::function<void(int item)> onChange;
};

TEST_F(ListViewWalkHostile, RowsShiftedDuringTheWalkAreEachChangedOnce)
{
    using Handler = std::function<void(ListViewWalkHostile&, int item)>;
    struct Case {
        const char* what;
        Handler handler;
        int rowsChanged; // rows of the list as it began that the walk reaches
    };
    // A plain counter would fail here. After an insert at the top, the row just changed sits at
    // index 1 and would be changed again; after the changed row is deleted, its successor slides
    // into index 0 and would be skipped. When the last row goes each time, the changes to rows 0
    // to 5 remove rows 11 to 6, so six of twelve are reached.
    const Case cases[] = {
        { "a row inserted at the top", [](ListViewWalkHostile& t, int) { t.insert(0, kAddedParam); }, kRows },
        { "a row inserted after the changed one",
            [](ListViewWalkHostile& t, int item) { t.insert(item + 1, kAddedParam); }, kRows },
        { "the changed row deleted",
            [](ListViewWalkHostile& t, int item) { SendMessage(t.list, LVM_DELETEITEM, WPARAM(item), 0); }, kRows },
        { "the row before the changed one deleted",
            [](ListViewWalkHostile& t, int item) {
                // The first row has none before it, so its change deletes nothing.
                if (item > 0)
                    SendMessage(t.list, LVM_DELETEITEM, WPARAM(item - 1), 0);
            },
            kRows },
        { "the last row deleted",
            [](ListViewWalkHostile& t, int) { SendMessage(t.list, LVM_DELETEITEM, WPARAM(t.count() - 1), 0); },
            kRows / 2 },
    };
    for (const Case& c : cases)
        for (bool click : { false, true }) {
            SCOPED_TRACE(std::string(c.what) + (click ? ", click beside the column" : ", LVM_SETITEMSTATE(-1)"));
            SendMessage(list, LVM_DELETEALLITEMS, 0, 0);
            for (int i = 0; i < kRows; ++i)
                insert(i, kFirstParam + i);
            // The click works by clearing the selection, so the rows must be selected first or
            // nothing would change.
            if (click)
                setState(-1, LVIS_SELECTED, LVIS_SELECTED);
            // Drops the counts left by the setup above and by the previous round.
            changes.clear();
            onChange = [&](int item) { c.handler(*this, item); };
            if (click) {
                // x is 150: right of the 100-wide column but still within the 300-wide list.
                LPARAM point = MAKELPARAM(kColumnWidth + 50, 2);
                SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
                SendMessage(list, WM_LBUTTONUP, 0, point);
            } else {
                setState(-1, LVIS_SELECTED, LVIS_SELECTED);
            }
            // The lambda holds c by reference and must not run while the next round refills the
            // list.
            onChange = nullptr;
            // count() looks without inserting, while the indexing below yields 0 for a row that
            // was not reached.
            EXPECT_EQ(changes.count(kAddedParam), 0u);
            for (int i = 0; i < kRows; ++i)
                EXPECT_EQ(changes[kFirstParam + i], i < c.rowsChanged ? 1 : 0) << "row " << i;
        }
}

} // namespace
