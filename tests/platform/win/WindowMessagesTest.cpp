// Message order of the window life cycle, deferred positioning, sends inside
// handlers, nested loops and timers on a hand-moved clock.
#include "WindowFixture.h"

#include <climits>

using namespace wintest;

namespace {

class WindowMessages : public WindowTest { };

// Each case hands its window back through the reference, and the window's whole message list must
// equal the expected one, so an extra message fails as surely as a missing one.
TEST_F(WindowMessages, LifeCycleArrivesInOrder)
{
    struct Case {
        const char* name;
        std::function<void(WindowMessages&, HWND&)> act;
        std::vector<UINT> expected;
    };
    const std::vector<Case> cases = {
        { "create visible top-level",
            [](WindowMessages& t, HWND& w) { w = t.make(WS_POPUP | WS_VISIBLE, 10, 20, 100, 50); },
            { WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_NCACTIVATE, WM_ACTIVATE,
                WM_SETFOCUS, WM_WINDOWPOSCHANGED } },
        { "move and size",
            [](WindowMessages& t, HWND& w) {
                w = t.make(WS_POPUP, 0, 0, 10, 10);
                // Drops the creation messages, so the expected list holds only what the call below
                // causes.
                t.clear();
                // Both the position (0,0 to 5,6) and the size (10x10 to 70x80) change, which is
                // why WM_MOVE and WM_SIZE are both expected. They follow WM_WINDOWPOSCHANGED,
                // whose default handling sends them.
                SetWindowPos(w, nullptr, 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE);
            },
            { WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE } },
        { "show without activation",
            [](WindowMessages& t, HWND& w) {
                w = t.make(WS_POPUP, 0, 0, 10, 10);
                t.clear();
                // SW_SHOWNA shows the window without activating it, so no activation or focus
                // message may appear.
                ShowWindow(w, SW_SHOWNA);
            },
            { WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED } },
        { "destroy the active window",
            [](WindowMessages& t, HWND& w) {
                // Creating it visible makes it active and focused. Destroying it then has to hide
                // it, deactivate it and take the focus away before WM_DESTROY arrives.
                w = t.make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
                t.clear();
                DestroyWindow(w);
            },
            { WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY,
                WM_NCDESTROY } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear();
        HWND w = nullptr;
        c.act(*this, w);
        EXPECT_EQ(messagesOf(w), c.expected);
        // A window left active by one case would change the activation messages of the next.
        if (IsWindow(w))
            DestroyWindow(w);
    }
}

TEST_F(WindowMessages, ChildrenAreDestroyedParentFirstAndFreedChildFirst)
{
    HWND parent = make(WS_POPUP, 0, 0, 100, 100);
    HWND child = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 7);
    HWND grandchild = make(WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, child, 8);
    clear();
    DestroyWindow(parent);
    std::vector<std::pair<HWND, UINT>> seen;
    // Hiding and position messages are filtered out; only the relative order of the two
    // destruction messages across the three windows is compared.
    for (const Entry& e : log())
        if (e.message == WM_DESTROY || e.message == WM_NCDESTROY)
            seen.push_back({ e.window, e.message });
    std::vector<std::pair<HWND, UINT>> expected = { { parent, WM_DESTROY }, { child, WM_DESTROY },
        { grandchild, WM_DESTROY }, { grandchild, WM_NCDESTROY }, { child, WM_NCDESTROY }, { parent, WM_NCDESTROY } };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
}

// The batch is all or nothing. The entry for a is valid in each failing case, so any movement of
// a, or any message to it, would show that the batch was applied in part.
TEST_F(WindowMessages, DeferredBatchWithAFailingEntryMovesNothing)
{
    struct Case {
        const char* name;
        int badWidth;
        bool destroyBeforeEnd;
        bool deadInBatch;
    };
    const Case cases[] = {
        { "negative size", -5, false, false },
        { "oversized", kMaxWindowSize + 1, false, false },
        { "dead window in the batch", 30, false, true },
        { "window destroyed before the end", 30, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HWND parent = make(WS_POPUP, 0, 0, 200, 200);
        HWND a = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 1);
        HWND b = make(WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, parent, 2);
        // Made in every case but destroyed early only where the batch is to name a dead window.
        HWND dead = make(WS_CHILD, 0, 0, 1, 1, parent, 3);
        if (c.deadInBatch)
            DestroyWindow(dead);
        // Cleared after creation and before the batch, so the log of a must stay empty from here
        // on.
        clear();
        HDWP batch = BeginDeferWindowPos(3);
        // The returned handle replaces the old one, as DeferWindowPos may hand back another handle
        // or null. The test does not care which call notices the bad entry, only that
        // EndDeferWindowPos reports failure.
        batch = DeferWindowPos(batch, a, nullptr, 50, 50, 10, 10, SWP_NOZORDER);
        batch = DeferWindowPos(batch, c.deadInBatch ? dead : b, nullptr, 60, 60, c.badWidth, 10, SWP_NOZORDER);
        // Here both entries were good when they were queued; the window disappears between queuing
        // and applying.
        if (c.destroyBeforeEnd)
            DestroyWindow(b);
        EXPECT_FALSE(EndDeferWindowPos(batch));
        RECT ra;
        GetWindowRect(a, &ra);
        // The parent sits at the screen origin, so the screen position of a equals its position in
        // the parent: 0 if untouched, 50 if moved.
        EXPECT_EQ(ra.left, 0);
        EXPECT_EQ(messagesOf(a), std::vector<UINT> {});
        DestroyWindow(parent);
    }
    // The counterpart with one good entry, which shows that a batch does move windows and that the
    // failures above are not simply a batch that does nothing.
    HWND parent = make(WS_POPUP, 0, 0, 200, 200);
    HWND a = make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 1);
    HDWP batch = DeferWindowPos(BeginDeferWindowPos(1), a, nullptr, 50, 40, 10, 10, SWP_NOZORDER);
    EXPECT_TRUE(EndDeferWindowPos(batch));
    POINT p {};
    // Maps the client origin of a into the parent's coordinates, which gives a's position there,
    // 50,40, as the child has no border.
    MapWindowPoints(a, parent, &p, 1);
    EXPECT_EQ(p.x, 50);
    EXPECT_EQ(p.y, 40);
}

TEST_F(WindowMessages, SendInsideAHandlerIsReentrant)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    int depth = 0, deepest = 0;
    // Answers WM_USER by sending itself the same message with wParam one lower, until it reaches
    // 0. The counter rises before the nested send and falls after it, so its peak is the real
    // nesting depth.
    hook(w, [&](HWND self, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        if (m != WM_USER)
            return false;
        ++depth;
        deepest = std::max(deepest, depth);
        r = wp == 0 ? 1 : 1 + SendMessage(self, WM_USER, wp - 1, 0);
        --depth;
        return true;
    });
    // wParam 4, 3, 2, 1, 0 makes five nested calls. The innermost returns 1 and each outer one
    // adds 1, giving 5.
    EXPECT_EQ(SendMessage(w, WM_USER, 4, 0), 5);
    EXPECT_EQ(deepest, 5);
}

TEST_F(WindowMessages, WindowDestroyedInItsOwnHandlerGivesUpCaptureAndTimers)
{
    HWND w = make(WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    SetCapture(w);
    SetTimer(w, 5, 100, nullptr);
    // Still waiting in the queue when the window dies, so it has to be discarded along with the
    // timer.
    PostMessage(w, WM_USER + 1, 0, 0);
    // Messages other than WM_USER fall through to the default, among them those DestroyWindow
    // sends while this hook is still running.
    hook(w, [&](HWND self, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_USER)
            return false;
        DestroyWindow(self);
        // The record must still be safe to ask about after its own destruction.
        r = IsWindow(self) ? 1 : 2;
        return true;
    });
    bool ok = true;
    // The result 2 is set after the window is gone and must still reach the sender. The flag stays
    // true because the window existed when the send began.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0, &ok), 2);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(GetCapture(), nullptr);
    // Far beyond the timer's 100 ms, so a surviving timer would be due now. The peek below must
    // find neither it nor the posted WM_USER + 1.
    clock.advance(1000);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "message " << m.message << " for a dead window";
    // Sending to the dead handle returns 0 and clears the flag, which tells this case apart from a
    // handler that answered 0.
    EXPECT_EQ(SendMessage(w, WM_USER, 0, 0, &ok), 0);
    EXPECT_FALSE(ok);
}

TEST_F(WindowMessages, NestedModalLoopRunsAndReturns)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    std::vector<UINT> insideLoop;
    // Runs a message loop of its own inside the handler, as a modal dialog does. Both posts come
    // before the loop, so GetMessage has something to return and does not block.
    hook(w, [&](HWND self, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_USER) {
            PostMessage(self, WM_USER + 1, 0, 0);
            PostMessage(self, WM_USER + 2, 0, 0);
            MSG inner;
            while (GetMessage(&inner, nullptr, 0, 0)) {
                insideLoop.push_back(inner.message);
                // The end marker leaves the loop before it is dispatched, so it is seen by the
                // loop but not by the window procedure.
                if (inner.message == WM_USER + 2)
                    break;
                DispatchMessage(&inner);
            }
            return true;
        }
        return false;
    });
    PostMessage(w, WM_USER, 0, 0);
    MSG m;
    // The outer loop takes one message; its dispatch does not return until the inner loop has
    // ended.
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    DispatchMessage(&m);
    EXPECT_EQ(insideLoop, (std::vector<UINT> { WM_USER + 1, WM_USER + 2 }));
    // WM_USER + 1 was dispatched from the inner loop and so was recorded after the outer WM_USER.
    // WM_USER + 2 was taken from the queue but not dispatched, so it is not in the log.
    EXPECT_EQ(messagesOf(w).back(), UINT(WM_USER + 1));
}

TEST_F(WindowMessages, TimersFollowTheInjectedClockOnlyWhenTheQueueIsEmpty)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    EXPECT_EQ(SetTimer(w, 3, 100, nullptr), 3u);
    MSG m;
    // One millisecond short of the period: nothing may be due. The next step brings it to exactly
    // 100, which counts as due.
    clock.advance(99);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    clock.advance(1);
    // Posted after the timer became due, yet it must be returned first, because timer messages are
    // produced only when no posted message waits.
    PostMessage(w, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER)) << "a posted message goes before a due timer";
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "one WM_TIMER per period, however late";
    // Two whole periods fit into 250 ms, but they give one message, as missed ticks are not made
    // up.
    clock.advance(250);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_TIMER));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w, 3));
    // Ten periods after KillTimer there must still be no message.
    clock.advance(1000);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));

    // The callback is a plain function pointer, so its lambda cannot capture and the counter has
    // to be static. It is reset because a static keeps its value when the test is repeated in one
    // process.
    static int fired = 0;
    fired = 0;
    // Without a window the requested id is ignored and SetTimer picks one. KillTimer below needs
    // that returned id.
    uintptr_t id = SetTimer(nullptr, 0, 20, [](HWND, UINT, uintptr_t, DWORD) { ++fired; });
    EXPECT_NE(id, 0u);
    clock.advance(20);
    // The timer is exactly due, so GetMessage returns at once; with the clock still it would have
    // nothing to wait for.
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    // There is no window to receive the message, so dispatching it calls the callback directly.
    DispatchMessage(&m);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));
}

TEST_F(WindowMessages, RegisteredMessagesAreStableAndAboveC000)
{
    UINT a = RegisterWindowMessage(u"ov3d-test-a"), b = RegisterWindowMessage(u"ov3d-test-b");
    EXPECT_GE(a, 0xC000u);
    EXPECT_GE(b, 0xC000u);
    EXPECT_NE(a, b);
    // Registering the same name again gives the same number, which lets separate callers agree on
    // a message by name alone.
    EXPECT_EQ(RegisterWindowMessage(u"ov3d-test-a"), a);
    // An empty name is refused, and 0 is the failure value.
    EXPECT_EQ(RegisterWindowMessage(u""), 0u);
}

TEST_F(WindowMessages, ClassesTextIdsAndLookups)
{
    HWND top = make(WS_POPUP, 0, 0, 100, 100);
    SetWindowText(top, u"Main frame");
    HWND child = make(WS_CHILD, 3, 4, 10, 10, top, 42);
    EXPECT_EQ(GetWindowText(top), u"Main frame");
    EXPECT_EQ(FindWindow(u"TestWindow", u"Main frame"), top);
    EXPECT_EQ(FindWindow(u"NoSuchClass", u""), nullptr);
    EXPECT_EQ(GetDlgItem(top, 42), child);
    EXPECT_EQ(GetDlgCtrlID(child), 42);
    // Room for four characters and the terminator, so "TestWindow" is cut to "Test". The returned
    // count, 4, leaves the terminator out.
    char16_t name[5];
    EXPECT_EQ(GetClassName(child, name, 5), 4);
    EXPECT_EQ(std::u16string(name), u"Test");
    EXPECT_EQ(CreateWindowEx(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0, nullptr), nullptr);
    // One beyond the largest permitted width: the window is refused, not made smaller.
    EXPECT_EQ(
        CreateWindowEx(0, u"TestWindow", u"", WS_POPUP, 0, 0, kMaxWindowSize + 1, 1, nullptr, 0, nullptr), nullptr);

    // Subclassing: the new procedure sees the message first and chains to the old one.
    static WNDPROC previous = nullptr;
    // The unary plus turns the lambda into a function pointer, which can then be cast to an
    // integer. A lambda converted this way cannot capture, so the old procedure is kept in a
    // static.
    previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtr(child, GWLP_WNDPROC, intptr_t(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_USER + 9)
                return 99;
            return CallWindowProc(previous, h, m, w, l);
        })));
    // Answered by the new procedure without chaining, so the recording procedure does not see it.
    EXPECT_EQ(SendMessage(child, WM_USER + 9, 0, 0), 99);
    clear();
    SendMessage(child, WM_USER + 10, 0, 0);
    // Not handled by the new procedure, so it passes through CallWindowProc to the recording one
    // and is logged once.
    EXPECT_EQ(messagesOf(child), std::vector<UINT> { WM_USER + 10 });
}

} // namespace

namespace {

// Positions, points and rectangles anywhere in int: window positions stay in
// the coordinate space keeping their sizes, point and rectangle arithmetic
// never wraps, and a rectangle over all of int covers the whole window.
TEST_F(WindowMessages, PositionsAndRectanglesAnywhereInInt)
{
    constexpr int lo = INT_MIN, hi = INT_MAX;
    HWND far = make(WS_POPUP, hi, lo, 100, 50);
    RECT r;
    ASSERT_TRUE(GetWindowRect(far, &r));
    // The position is clamped to the coordinate limit on either side while width and height stay
    // as asked.
    EXPECT_EQ(r.left, kMaxRegionCoordinate);
    EXPECT_EQ(r.top, -kMaxRegionCoordinate);
    EXPECT_EQ(r.right - r.left, 100);
    EXPECT_EQ(r.bottom - r.top, 50);

    // A chain of children each as far as it may go: the screen position is pinned, never wrapped.
    HWND outer = make(WS_POPUP, kMaxRegionCoordinate, 0, 100, 50);
    HWND middle = make(WS_CHILD, hi, 0, 100, 50, outer, 1);
    HWND inner = make(WS_CHILD, hi, 0, 100, 50, middle, 2);
    ASSERT_TRUE(GetWindowRect(inner, &r));
    // Only the sign is checked: a sum of offsets that wrapped round would come out negative.
    EXPECT_GT(r.left, 0);
    EXPECT_EQ(r.right - r.left, 100);
    // The inner window lies far to the right, so adding its left edge to INT_MAX - 5 must stop at
    // INT_MAX. Its top is 0 on screen, so y passes through unchanged.
    POINT p { hi - 5, lo + 5 };
    ASSERT_TRUE(ClientToScreen(inner, &p));
    EXPECT_EQ(p.x, hi);
    EXPECT_EQ(p.y, lo + 5);
    // The opposite direction: subtracting the large left edge from INT_MIN + 5 must stop at
    // INT_MIN.
    p = { lo + 5, 0 };
    ASSERT_TRUE(ScreenToClient(inner, &p));
    EXPECT_EQ(p.x, lo);

    // SWP_NOSIZE makes the two zero sizes irrelevant, so the height must still be 50 after the
    // move to the opposite corner.
    ASSERT_TRUE(SetWindowPos(far, nullptr, lo, hi, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE));
    ASSERT_TRUE(GetWindowRect(far, &r));
    EXPECT_EQ(r.left, -kMaxRegionCoordinate);
    EXPECT_EQ(r.bottom - r.top, 50);

    HWND shown = make(WS_POPUP | WS_VISIBLE, 0, 0, 40, 30);
    pump();
    const RECT everything { lo, lo, hi, hi };
    // Starts from an empty update region, so what is read back below comes from the InvalidateRect
    // call alone.
    ASSERT_TRUE(ValidateRect(shown, nullptr));
    ASSERT_TRUE(InvalidateRect(shown, &everything, false));
    ASSERT_TRUE(GetUpdateRect(shown, &r, false));
    // The huge rectangle is clipped to the 40x30 client area, so the update rectangle is exactly
    // the window.
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 40);
    EXPECT_EQ(r.bottom, 30);
    ASSERT_TRUE(ValidateRect(shown, &everything));
    // Validating over the same huge rectangle must empty the region, not leave a strip behind
    // because of overflow.
    EXPECT_FALSE(GetUpdateRect(shown, &r, false));
    ASSERT_TRUE(RedrawWindow(shown, &everything, nullptr, RDW_INVALIDATE));
    ASSERT_TRUE(GetUpdateRect(shown, &r, false));
    EXPECT_EQ(r.right, 40);
    ValidateRect(shown, nullptr);

    // A rectangle is changed as a whole or not at all: one edge outside int refuses the call and
    // leaves all four edges alone. Offsetting right edge 10 by INT_MAX - 10 lands on INT_MAX and
    // works; by INT_MAX - 9 it would be one too many. When { -1, 0, 1, 1 } is inflated by INT_MAX,
    // the left edge lands exactly on INT_MIN, but the right edge leaves int.
    struct Case {
        const char* name;
        RECT rect;
        bool offset; // else inflate
        int dx, dy;
        bool done;
        RECT after;
    } const cases[] = {
        { "offset within int", { 0, 0, 10, 10 }, true, hi - 10, lo, true, { hi - 10, lo, hi, lo + 10 } },
        { "offset past the end", { 0, 0, 10, 10 }, true, hi - 9, 0, false, { 0, 0, 10, 10 } },
        { "offset past the start", { -1, 0, 10, 10 }, true, lo, 0, false, { -1, 0, 10, 10 } },
        { "inflate to all of int", { 0, 0, 0, 0 }, false, hi, hi, true, { -hi, -hi, hi, hi } },
        { "inflate past the start", { -1, 0, 1, 1 }, false, hi, 0, false, { -1, 0, 1, 1 } },
        { "deflate by the most negative", { 0, 0, 1, 1 }, false, lo, 0, false, { 0, 0, 1, 1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RECT rect = c.rect;
        EXPECT_EQ(bool(c.offset ? OffsetRect(&rect, c.dx, c.dy) : InflateRect(&rect, c.dx, c.dy)), c.done);
        EXPECT_EQ(rect.left, c.after.left);
        EXPECT_EQ(rect.top, c.after.top);
        EXPECT_EQ(rect.right, c.after.right);
        EXPECT_EQ(rect.bottom, c.after.bottom);
    }
}

} // namespace

namespace {

// The z-order of siblings, front first, as GetWindow walks it.
std::vector<HWND> zOrder(HWND first)
{
    std::vector<HWND> out;
    // Starting from GW_HWNDFIRST lets any sibling stand for the whole list. The limit of 64 ends
    // the walk if the links ever form a ring, so the test fails instead of hanging.
    for (HWND w = GetWindow(first, GW_HWNDFIRST); w && out.size() < 64; w = GetWindow(w, GW_HWNDNEXT))
        out.push_back(w);
    return out;
}

// Top-levels keep topmost ones in front; HWND_TOPMOST, HWND_NOTOPMOST and
// HWND_BOTTOM set and end that; a sibling that is not there, or the window
// itself, leaves the order alone; children take the same markers without a
// topmost band, and the front child is the one a click finds.
TEST_F(WindowMessages, ZOrderOfTopLevelsAndChildren)
{
    HWND t = make(WS_POPUP, 0, 0, 10, 10, nullptr, 0, u"TestWindow", WS_EX_TOPMOST);
    HWND a = make(WS_POPUP, 0, 0, 10, 10);
    HWND b = make(WS_POPUP, 0, 0, 10, 10);
    HWND c = make(WS_POPUP, 0, 0, 10, 10);
    HWND other = make(WS_POPUP, 0, 0, 10, 10);
    // Destroyed together with its parent on the next line, so the step that uses it passes a
    // handle that no longer names a window.
    HWND stranger = make(WS_CHILD, 0, 0, 5, 5, other, 1); // no sibling of a, b, c
    DestroyWindow(other);
    // For a popup the parent argument names an owner, so this is still a top-level window and a
    // sibling of c.
    HWND owned = make(WS_POPUP, 0, 0, 10, 10, c);
    // Every later top-level was made at the top of the non-topmost band.
    ASSERT_EQ(zOrder(a), (std::vector<HWND> { t, owned, c, b, a }));
    // Removed so that the steps below deal with four windows only.
    DestroyWindow(owned);
    auto topmost = [](HWND w) { return (GetWindowLongPtr(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };

    // The steps build on each other: each order is the result of applying one move to the order
    // before it, so inserting or moving a step changes the ones after it. For example, t placed
    // after b from { a, t, c, b } stays ahead of c and b, because t is topmost and they are not.
    struct Step {
        const char* what;
        HWND window, insertAfter;
        std::vector<HWND> order;
        bool topmostAfter;
    } const steps[] = {
        { "to the top of its band", a, HWND_TOP, { t, a, c, b }, false },
        { "to the bottom", a, HWND_BOTTOM, { t, c, b, a }, false },
        { "after a sibling", c, b, { t, b, c, a }, false },
        { "after itself", b, b, { t, b, c, a }, false },
        { "after a window that is no sibling", b, stranger, { t, b, c, a }, false },
        { "made topmost", a, HWND_TOPMOST, { a, t, b, c }, true },
        { "non-topmost after the first topmost stays below the band", c, a, { a, t, c, b }, false },
        { "topmost after the last window stays in its band", t, b, { a, t, c, b }, true },
        { "topmost no more", a, HWND_NOTOPMOST, { t, a, c, b }, false },
        { "a topmost window sent to the bottom ends being topmost", t, HWND_BOTTOM, { a, c, b, t }, false },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        // Position, size and activation are masked out, so only the z-order and the topmost style
        // can change.
        ASSERT_TRUE(SetWindowPos(s.window, s.insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
        EXPECT_EQ(zOrder(a), s.order);
        EXPECT_EQ(topmost(s.window), s.topmostAfter);
        // The walk went forward only; these two check the backward link at the front and the
        // last-sibling lookup.
        EXPECT_EQ(GetWindow(s.order.front(), GW_HWNDPREV), nullptr);
        EXPECT_EQ(GetWindow(s.order.back(), GW_HWNDLAST), s.order.back());
    }

    HWND top = make(WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    // Both children cover the same 50x50 area, so z-order alone decides which one WindowFromPoint
    // returns.
    HWND first = make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 1);
    HWND second = make(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, top, 2);
    EXPECT_EQ(GetWindow(top, GW_CHILD), first); // children are made at the bottom
    EXPECT_EQ(WindowFromPoint({ 10, 10 }), first);
    // For a child the topmost marker only means the front of its siblings; the extended style
    // stays unset, as checked below.
    ASSERT_TRUE(SetWindowPos(second, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(zOrder(first), (std::vector<HWND> { second, first }));
    EXPECT_FALSE(topmost(second));
    EXPECT_EQ(WindowFromPoint({ 10, 10 }), second);
    ASSERT_TRUE(SetWindowPos(second, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
    EXPECT_EQ(WindowFromPoint({ 10, 10 }), first);
    // A child has a parent but no owner.
    EXPECT_EQ(GetWindow(first, GW_OWNER), nullptr);
}

} // namespace

namespace {

// A timer whose handler takes longer than its period is due again at once;
// the other timers still get their turns, longest due first.
TEST_F(WindowMessages, ASlowTimerDoesNotStarveTheOthers)
{
    HWND w = make(WS_POPUP, 0, 0, 10, 10);
    ASSERT_EQ(SetTimer(w, 1, 10, nullptr), 1u);
    ASSERT_EQ(SetTimer(w, 2, 10, nullptr), 2u);
    ASSERT_EQ(SetTimer(w, 3, 40, nullptr), 3u);
    hook(w, [this](HWND, UINT m, WPARAM id, LPARAM, LRESULT&) {
        // Time passes during the handler itself, so timer 1 is due again each time its dispatch
        // returns.
        if (m == WM_TIMER && id == 1)
            clock.advance(25); // longer than its own period
        return false;
    });
    clock.advance(10);
    std::vector<WPARAM> fired;
    MSG m;
    // Timer 1 is always due again, so without the count of 8 this loop would not end. The filter
    // keeps other messages out of the sequence.
    while (fired.size() < 8 && PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
        fired.push_back(m.wParam);
        DispatchMessage(&m);
    }
    // 1 and 2 are due together (1 first); 1 pushes the clock past everybody's due time.
    EXPECT_EQ(fired, (std::vector<WPARAM> { 1, 2, 1, 3, 1, 2, 1, 1 }));
}

} // namespace
