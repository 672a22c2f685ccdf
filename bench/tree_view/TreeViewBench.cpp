// A results tree of thousands of items: filling it, painting it scrolled to
// the middle, and moving the selection by key. The goals: inserting costs the
// same per item at 1 000 and 16 000 items (linear fill, benchmark::oN), and
// a repaint or a key press costs the same whatever the tree holds (only the
// rows shown are drawn, benchmark::o1).
#include "platform/win/CommonControls.h"
#include "platform/win/Controls.h"
#include "platform/win/Gdi.h"
#include "platform/win/Message.h"
#include "platform/win/Window.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace win;

namespace {

// A popup frame with a tree view filling it. Only the frame is destroyed explicitly, since
// destroying a window takes its children with it.
struct Tree {
    explicit Tree(int64_t items)
    {
        // A static initialiser, so the class is registered once however many trees the benchmarks
        // build.
        static bool registered = [] {
            INITCOMMONCONTROLSEX init { sizeof(INITCOMMONCONTROLSEX), ICC_TREEVIEW_CLASSES };
            InitCommonControlsEx(&init);
            return RegisterClass({ 0, DefWindowProc, nullptr, u"TreeBenchFrame" });
        }();
        (void)registered;
        frame = CreateWindowEx(0, u"TreeBenchFrame", u"", WS_POPUP | WS_VISIBLE, 0, 0, 320, 600, nullptr, 0, nullptr);
        tree = CreateWindowEx(0, WC_TREEVIEWW, u"",
            WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS, 0, 0, 320, 600,
            frame, 1, nullptr);
        // Inserted expanded, so that the results fill() puts under it count as rows to show and
        // scroll through. It must exist before fill() runs, which uses it as the parent.
        root = insert(TVI_ROOT, u"Results", TVIS_EXPANDED | TVIS_BOLD);
        fill(items);
    }
    ~Tree() { DestroyWindow(frame); }
    // The record only points at text, which is enough because SendMessage returns after the
    // insertion is handled, while the by-value parameter is still alive.
    HTREEITEM insert(HTREEITEM parent, std::u16string text, UINT state = 0)
    {
        TVINSERTSTRUCTW record;
        record.parent = parent;
        record.item.mask = TVIF_TEXT | TVIF_STATE | TVIF_PARAM;
        record.item.text = text.data();
        record.item.state = state;
        record.item.stateMask = 0xFFFF;
        return reinterpret_cast<HTREEITEM>(SendMessage(tree, TVM_INSERTITEMW, 0, LPARAM(&record)));
    }
    void fill(int64_t items)
    {
        // The last letter cycles from A to Z, so item 26 reads the same as item 0. Every label has
        // 15 characters, which keeps the text work per item equal at any size.
        for (int64_t i = 0; i < items; ++i)
            insert(root, u"Result number " + std::u16string(1, char16_t(u'A' + i % 26)));
    }
    void paint()
    {
        // The whole tree is marked dirty, then UpdateWindow paints it before returning, so the
        // drawing falls inside the timed loop instead of waiting for a message loop.
        InvalidateRect(tree, nullptr, false);
        UpdateWindow(tree);
    }
    HWND frame = nullptr;
    HWND tree = nullptr;
    HTREEITEM root = nullptr;
};

void BM_FillThenPaint(benchmark::State& state)
{
    // A new tree each time, so every fill starts with the root alone. Creating and destroying the
    // two windows is timed too, as a cost that does not grow with the item count.
    for (auto _ : state) {
        Tree t(0);
        t.fill(state.range(0));
        t.paint();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FillThenPaint)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::oN);

void BM_RepaintScrolledToTheMiddle(benchmark::State& state)
{
    Tree t(state.range(0));
    // The thumb position travels in the high 16 bits of wParam. The largest tree here asks for
    // 16384 / 2 = 8192, which fits; from 131072 items on, the half would wrap.
    SendMessage(t.tree, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, int(state.range(0) / 2)), 0);
    t.paint();
    for (auto _ : state)
        t.paint();
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_RepaintScrolledToTheMiddle)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::o1);

void BM_KeyDownThroughTheResults(benchmark::State& state)
{
    Tree t(state.range(0));
    // Starting on the root makes the first key press move to the first result.
    SendMessage(t.tree, TVM_SELECTITEM, TVGN_CARET, LPARAM(t.root));
    t.paint();
    for (auto _ : state) {
        SendMessage(t.tree, WM_KEYDOWN, VK_DOWN, 0);
        // paint() invalidates everything, so each press is timed with a repaint of the full view,
        // not just of the rows whose selection changed.
        t.paint();
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_KeyDownThroughTheResults)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Complexity(benchmark::o1);

} // namespace
