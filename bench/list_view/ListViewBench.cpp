// A list of tens of thousands of rows, every one of them changing state at
// once: LVM_SETITEMSTATE with -1 selecting them all, and a click beside the
// column deselecting them all. The goal: the cost per row is the same at
// 1 000 and 64 000 rows (benchmark::oN); each row changed gets its own
// LVN_ITEMCHANGED, so nothing less than linear is possible.
#include "platform/win/CommonControls.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace win;

namespace {

constexpr int kColumnWidth = 150;
constexpr int kWidth = 320; // wider than the column: clicks at the right miss every row

struct List {
    explicit List(int64_t rows)
    {
        static bool registered = [] {
            INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_LISTVIEW_CLASSES };
            InitCommonControlsEx(&init);
            return RegisterClass({ 0, DefWindowProc, nullptr, u"ListBenchFrame" });
        }();
        (void)registered;
        frame
            = CreateWindowEx(0, u"ListBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, kWidth, 600, nullptr, 0, nullptr);
        list = CreateWindowEx(0, WC_LISTVIEWW, u"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_NOCOLUMNHEADER, 0, 0,
            kWidth, 600, frame, 1, nullptr);
        LVCOLUMNW column;
        column.mask = LVCF_WIDTH;
        column.width = kColumnWidth;
        SendMessage(list, LVM_INSERTCOLUMNW, 0, LPARAM(&column));
        std::u16string text = u"Result row";
        for (int64_t i = 0; i < rows; ++i) {
            LVITEMW item;
            item.mask = LVIF_TEXT | LVIF_PARAM;
            item.item = int(i);
            item.text = text.data();
            item.param = LPARAM(i);
            SendMessage(list, LVM_INSERTITEMW, 0, LPARAM(&item));
        }
    }
    ~List() { DestroyWindow(frame); }
    void setAll(UINT state)
    {
        LVITEMW item;
        item.state = state;
        item.stateMask = LVIS_SELECTED;
        SendMessage(list, LVM_SETITEMSTATE, WPARAM(-1), LPARAM(&item));
    }
    void clickBesideTheColumn()
    {
        LPARAM point = MAKELPARAM(kColumnWidth + 40, 5);
        SendMessage(list, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessage(list, WM_LBUTTONUP, 0, point);
    }
    HWND frame = nullptr;
    HWND list = nullptr;
};

void BM_SelectEveryRowThenClearBySetItemState(benchmark::State& state)
{
    List l(state.range(0));
    for (auto _ : state) {
        l.setAll(LVIS_SELECTED);
        l.setAll(0);
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_SelectEveryRowThenClearBySetItemState)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity(benchmark::oN);

void BM_ClickBesideTheColumnClearsEveryRow(benchmark::State& state)
{
    List l(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        l.setAll(LVIS_SELECTED);
        state.ResumeTiming();
        l.clickBesideTheColumn();
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClickBesideTheColumnClearsEveryRow)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 16)
    ->Complexity(benchmark::oN);

} // namespace
