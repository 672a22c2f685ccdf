// Composite windows: the shared UI timer and its clients, swallowed
// commands, the close guard, control colours, colour slots and brushes,
// relays to descendants, fonts and line heights.
#include "SkinFixture.h"

#include "platform/win/Dialog.h"
#include "platform/win/Text.h"
#include "ui/CompositeWnd.h"
#include "ui/GuiAttr.h"
#include "ui/PanelWnd.h"
#include "ui/UiTimer.h"

namespace skintest {
namespace {

using ui::CCompositeWnd;
using ui::UiTimer;

// The list is a function-local static, so it outlives every composite and has to be cleared by the
// tests. Each entry pairs the address of the client with the tick it was given; the address serves
// only as an identity and is never followed.
std::vector<std::pair<const void*, uint32_t>>& tickLog()
{
    static std::vector<std::pair<const void*, uint32_t>> log;
    return log;
}

// Counts as a timer client from construction to destruction and needs no window for it: the tests
// below create and drop clients simply by opening and closing a scope.
class TickingComposite : public CCompositeWnd {
public:
    TickingComposite()
        : CCompositeWnd(0)
    {
    }
    void OnTimerTick(uint32_t tick) override { tickLog().push_back({ this, tick }); }
};

// The main frame's part that carries the timer, on a bare skinned window.
class HostWindow : public ui::CSkinWnd, public ui::UiTimerHost {
public:
    HostWindow()
        : CSkinWnd(0)
    {
    }
    // The timer host sees each message first and ends the handling when it answers true. What it
    // declines goes on to the skin window's own map, so the host part adds to the window's
    // behaviour without replacing it.
    bool ProcessWindowMessage(
        HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId) override
    {
        if (ProcessHostMessage(window, message, wParam, lParam, result))
            return true;
        return CSkinWnd::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    }
    HWND create() { return CreateSkinWindow(nullptr, { 0, 0, 10, 10 }, u"", WS_POPUP, 0, 0); }
};

// The procedure under a composite: records what the map let through.
std::vector<UINT>& superLog()
{
    static std::vector<UINT> log;
    return log;
}
// A marker rather than a brush: an answer equal to it shows that the request went through to the
// procedure below.
constexpr LRESULT kPreviousAnswer = 0x5150;
// Logs every message before answering it, so an empty log means that the composite consumed the
// message. The colour requests are consecutive numbers from WM_CTLCOLORMSGBOX to
// WM_CTLCOLORSTATIC, so one range test covers them all, the dialog request included.
LRESULT recordingSuper(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    superLog().push_back(message);
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC)
        return kPreviousAnswer;
    return DefWindowProc(window, message, wParam, lParam);
}

class CompositeTest : public SkinTest {
public:
    void SetUp() override
    {
        SkinTest::SetUp();
        tickLog().clear();
        superLog().clear();
        // The timer's clients are counted in static state that carries over from one test to the
        // next. A leftover client would shift every count below, and a fatal failure here keeps
        // the test body from running.
        ASSERT_EQ(UiTimer::clientCount(), 0) << "a test left a composite behind";
    }
    HWND create(CCompositeWnd& composite, DWORD style = WS_POPUP | WS_VISIBLE)
    {
        HWND window = composite.CreateSkinWindow(nullptr, { 0, 0, 60, 40 }, u"", style, 0, 0);
        // Installed only after the window exists, so messages sent during creation do not reach
        // the log.
        composite.SetSuperWindowProc(recordingSuper);
        return window;
    }
    size_t ticksOf(const void* client)
    {
        return size_t(std::count_if(
            tickLog().begin(), tickLog().end(), [&](const auto& entry) { return entry.first == client; }));
    }
};

TEST_F(CompositeTest, SharedTimerRunsExactlyWhileACompositeExistsAndSomethingAnimates)
{
    HostWindow host;
    ASSERT_NE(host.create(), nullptr);
    EXPECT_EQ(UiTimer::host(), host.window());
    // A hold says that something animates. It is one of two conditions for the timer, the other
    // being at least one client, and this part supplies the hold alone.
    UiTimer::hold();
    advance(UiTimer::kIntervalMs * 4);
    EXPECT_EQ(host.tickCount(), 0u); // no client, no timer
    // Given back so that the next block has a client but no hold, the opposite half of the
    // condition.
    UiTimer::release();

    {
        TickingComposite idle;
        advance(UiTimer::kIntervalMs * 4);
        EXPECT_EQ(host.tickCount(), 0u); // nothing animates: an idle program sleeps
    }
    // Starting from an empty list makes the indexes below exact: entry 0 is the first client's
    // tick 1, entries 1 and 2 are tick 2 for both clients.
    tickLog().clear();

    UiTimer::hold();
    {
        // The hold is already in place, so it is the arrival of this client that starts the timer,
        // and the interval counts from here.
        TickingComposite first;
        EXPECT_EQ(UiTimer::clientCount(), 1);
        // One millisecond short of the interval must give nothing; the single millisecond after it
        // completes the interval and brings tick 1.
        advance(UiTimer::kIntervalMs - 1);
        EXPECT_EQ(host.tickCount(), 0u);
        advance(1);
        EXPECT_EQ(host.tickCount(), 1u);
        {
            // A second client shares the running timer. One more interval raises the host's count
            // by one, to 2, and both clients are given that same number.
            TickingComposite second;
            advance(UiTimer::kIntervalMs);
            // Newest client first.
            ASSERT_EQ(tickLog().size(), 3u);
            EXPECT_EQ(tickLog()[1], std::make_pair(static_cast<const void*>(&second), 2u));
            EXPECT_EQ(tickLog()[2], std::make_pair(static_cast<const void*>(&first), 2u));
        }
        // The second client left at the end of its scope, which must neither stop the timer nor
        // remove the first client.
        EXPECT_EQ(UiTimer::clientCount(), 1);
        advance(UiTimer::kIntervalMs);
        EXPECT_EQ(host.tickCount(), 3u); // the last client keeps it running
        EXPECT_EQ(ticksOf(&first), 3u);
    }
    EXPECT_EQ(UiTimer::clientCount(), 0);
    // The hold is still in force here, so it is the lack of clients alone that keeps the count at
    // 3.
    advance(UiTimer::kIntervalMs * 5);
    EXPECT_EQ(host.tickCount(), 3u);

    // The animation's end stops a timer that clients keep alive.
    {
        // With the hold still standing, a new client restarts the timer. The host's count goes on
        // from 3 to 4 instead of beginning again.
        TickingComposite last;
        advance(UiTimer::kIntervalMs);
        EXPECT_EQ(host.tickCount(), 4u);
        // Drops the only hold while the client is still alive, so the three intervals that follow
        // add no tick.
        UiTimer::release();
        advance(UiTimer::kIntervalMs * 3);
        EXPECT_EQ(host.tickCount(), 4u);
    }
    UiTimer::release(); // one release too many changes nothing
    // The count stops at zero. If it went to -1, the next hold would only bring it back to 0 and
    // the animation would not start.
    EXPECT_EQ(UiTimer::holdCount(), 0);

    // An unlock without a lock changes nothing.
    ui::UiTimerClient stray;
    UiTimer::leave(&stray);
    EXPECT_EQ(UiTimer::clientCount(), 0);
}

TEST_F(CompositeTest, HostCreatedLaterAdoptsTheRunningTimerAndDropsItWhenDestroyed)
{
    TickingComposite client;
    // Client and hold are both present now, but no window exists to own the timer. It can run only
    // once a host is created, so the first tick comes one interval after that.
    UiTimer::hold();
    HostWindow first;
    ASSERT_NE(first.create(), nullptr);
    advance(UiTimer::kIntervalMs);
    EXPECT_EQ(first.tickCount(), 1u);

    // A second host takes the timer over: the first one's stops.
    HostWindow second;
    ASSERT_NE(second.create(), nullptr);
    EXPECT_EQ(UiTimer::host(), second.window());
    advance(UiTimer::kIntervalMs);
    // The interval after the takeover belongs to the second host alone. Had both timers kept
    // running, the first count would be 2 and the client would get two ticks per interval.
    EXPECT_EQ(first.tickCount(), 1u);
    EXPECT_EQ(second.tickCount(), 1u);

    // The old host's end does not take the timer from the new one.
    DestroyWindow(first.window());
    // Destroying a window must clear the host only if that window is still the current one;
    // otherwise the late end of the old host would silence the new one.
    EXPECT_EQ(UiTimer::host(), second.window());
    DestroyWindow(second.window());
    EXPECT_EQ(UiTimer::host(), nullptr);
    advance(UiTimer::kIntervalMs * 3);
    // One tick came through each host, 1 + 1 = 2. The three intervals without a host add nothing,
    // although client and hold are still there.
    EXPECT_EQ(ticksOf(&client), 2u);
    UiTimer::release();
}

TEST_F(CompositeTest, TickAfterTheLastPositiveValueIsZero)
{
    HostWindow host;
    ASSERT_NE(host.create(), nullptr);
    TickingComposite client;
    // No hold is taken, so the timer itself stays off and the messages sent by hand are the only
    // ticks. From 0x7FFFFFFD the first gives 0x7FFFFFFE; the next would be 0x7FFFFFFF but wraps to
    // 0, and the third gives 1.
    host.setTickCount(0x7FFFFFFDu);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(SendMessage(host.window(), WM_TIMER, UiTimer::kTimerId, 0), 0);
    ASSERT_EQ(tickLog().size(), 3u);
    EXPECT_EQ(tickLog()[0].second, 0x7FFFFFFEu);
    EXPECT_EQ(tickLog()[1].second, 0u);
    EXPECT_EQ(tickLog()[2].second, 1u);
    // Another timer of the host is not the UI timer's.
    SendMessage(host.window(), WM_TIMER, 100, 0);
    // The message with another timer id must not be passed to the clients, so the list still holds
    // the three ticks from above.
    EXPECT_EQ(tickLog().size(), 3u);
}

TEST_F(CompositeTest, CancelAndCommand8000AreSwallowedOtherCommandsPassOn)
{
    // The low word of wParam is the command and the high word the notification code. Only the
    // command decides, so the ignored id is tried with codes 0 and 1, and 8001 shows that its
    // neighbour is not caught.
    const struct {
        WPARAM wParam;
        bool swallowed;
    } cases[] = {
        { MAKEWPARAM(IDCANCEL, 0), true },
        { MAKEWPARAM(ui::kIgnoredCommandId, 0), true },
        { MAKEWPARAM(ui::kIgnoredCommandId, 1), true }, // any notification code
        { MAKEWPARAM(IDOK, 0), false },
        { MAKEWPARAM(8001, 0), false },
    };
    TickingComposite composite;
    ASSERT_NE(create(composite), nullptr);
    for (const auto& c : cases) {
        // Cleared for each case, so that an empty log speaks of this command alone. The answer is
        // 0 either way and cannot tell a swallowed command from one passed on.
        superLog().clear();
        EXPECT_EQ(SendMessage(composite.window(), WM_COMMAND, c.wParam, 0), 0);
        EXPECT_EQ(superLog().empty(), c.swallowed) << LOWORD(c.wParam);
        // A cancel command must not close the composite the way it would end a dialog.
        EXPECT_TRUE(IsWindow(composite.window()));
    }
}

// Stands for a composite that vetoes its own closing: WM_CLOSE is still answered with 0, but the
// window stays.
class RefusingComposite : public TickingComposite {
public:
    bool CanClose() override { return false; }
};

TEST_F(CompositeTest, CloseDestroysAPlainCompositeButNeverAPanel)
{
    TickingComposite plain;
    RefusingComposite refusing;
    ui::CPanelWnd panel(0, 100);
    ASSERT_NE(create(plain), nullptr);
    ASSERT_NE(create(refusing), nullptr);
    ASSERT_NE(create(panel), nullptr);
    // The two refuse by different routes, one through the override above and the other through
    // what CPanelWnd itself does, so the panel needs no test subclass.
    for (CCompositeWnd* window : { static_cast<CCompositeWnd*>(&refusing), static_cast<CCompositeWnd*>(&panel) }) {
        HWND handle = window->window();
        EXPECT_EQ(SendMessage(handle, WM_CLOSE, 0, 0), 0);
        EXPECT_TRUE(IsWindow(handle));
    }
    // Read before the close, so that the check afterwards does not depend on what the object holds
    // by then.
    HWND handle = plain.window();
    SendMessage(handle, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(handle));
}

TEST_F(CompositeTest, ControlColoursComeFromTheOwnEntryTheDefaultEntryOrThePreviousProcedure)
{
    constexpr int kControl = 7;
    // The dialog request is left out because it falls back to the window's colours and has a test
    // of its own below.
    const UINT requests[] = { WM_CTLCOLORMSGBOX, WM_CTLCOLOREDIT, ui::WM_CTLCOLORLISTBOX, WM_CTLCOLORBTN,
        ui::WM_CTLCOLORSCROLLBAR, WM_CTLCOLORSTATIC };
    // Names who is expected to answer. With textOnly the entry sets the text colour on the device
    // context, but the brush still comes from the previous procedure.
    enum Source { previous, ownEntry, defaultEntry, textOnly };
    // The control's own entry wins over the default one even when it has no background: the last
    // case has both entries, yet the default's brush must not be used.
    const struct {
        bool withDefault;
        bool withOwn;
        bool ownHasBackground;
        Source source;
    } cases[] = {
        { false, false, false, previous }, { true, false, false, defaultEntry }, { true, true, true, ownEntry },
        { false, true, true, ownEntry },
        { true, true, false, textOnly }, // own entry without background: no brush, text still applied
    };
    // A colour that no entry uses. Finding it on the device context afterwards proves that the
    // handler did not set that colour.
    constexpr COLORREF kUntouched = 0x00777777;
    for (const auto& c : cases)
        for (UINT request : requests) {
            // Made anew for each case and request, so that no entry or brush kept from an earlier
            // round can supply the answer.
            TickingComposite composite;
            ASSERT_NE(create(composite), nullptr);
            HWND control = makeWindow(WS_CHILD | WS_VISIBLE, { 1, 1, 20, 10 }, composite.window(), kControl);
            if (c.withDefault)
                composite.SetControlColor(0, 0x00112233, 0x00445566);
            if (c.withOwn) {
                ui::ControlColor entry;
                entry.controlId = kControl;
                // Without a background the entry has nothing to make a brush from, which is what
                // leads to the textOnly result.
                entry.background = c.ownHasBackground ? 0x00010203 : ui::kNoColor;
                entry.text = 0x00040506;
                entry.backgroundMode = TRANSPARENT;
                // The entry holds its brush, so it is handed over by move and must not be read
                // afterwards.
                composite.SetControlColor(std::move(entry));
            }
            HDC dc = GetDC(composite.window());
            SetTextColor(dc, kUntouched);
            SetBkColor(dc, kUntouched);
            SetBkMode(dc, OPAQUE);
            const LRESULT answer = SendMessage(composite.window(), request, WPARAM(dc), LPARAM(control));
            // The cast is made for every case, but the pointer may be followed only where a brush
            // is expected; in the others it is the marker 0x5150 and no address.
            const auto* brush = reinterpret_cast<const BrushObject*>(answer);
            switch (c.source) {
            case previous:
                EXPECT_EQ(answer, kPreviousAnswer) << request;
                EXPECT_EQ(GetTextColor(dc), kUntouched);
                break;
            case defaultEntry:
                // Comes before any use of the brush and ends the test on failure, since reading a
                // colour through the marker would crash.
                ASSERT_NE(answer, kPreviousAnswer) << request;
                ASSERT_NE(brush, nullptr);
                EXPECT_EQ(brush->color, COLORREF(0x00112233));
                EXPECT_EQ(GetTextColor(dc), COLORREF(0x00445566));
                EXPECT_EQ(GetBkColor(dc), COLORREF(0x00112233));
                break;
            case ownEntry:
                ASSERT_NE(answer, kPreviousAnswer) << request;
                ASSERT_NE(brush, nullptr);
                EXPECT_EQ(brush->color, COLORREF(0x00010203));
                EXPECT_EQ(GetTextColor(dc), COLORREF(0x00040506));
                EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
                break;
            case textOnly:
                EXPECT_EQ(answer, kPreviousAnswer) << request;
                EXPECT_EQ(GetTextColor(dc), COLORREF(0x00040506));
                EXPECT_EQ(GetBkColor(dc), kUntouched);
                break;
            }
            // The brush is made once and kept.
            EXPECT_EQ(SendMessage(composite.window(), request, WPARAM(dc), LPARAM(control)), answer);
            ReleaseDC(composite.window(), dc);
        }
}

TEST_F(CompositeTest, ReplacedControlEntryMakesItsBrushAgain)
{
    TickingComposite composite;
    ASSERT_NE(create(composite), nullptr);
    HWND control = makeWindow(WS_CHILD, { 0, 0, 5, 5 }, composite.window(), 3);
    composite.SetControlColor(3, 0x00000011, 0x00000022);
    HDC dc = GetDC(composite.window());
    // Each call sends a fresh request. The null check therefore uses the answer that may make the
    // brush, and the colour check the one that should find it already made.
    auto ask = [&] {
        return reinterpret_cast<const BrushObject*>(
            SendMessage(composite.window(), WM_CTLCOLOREDIT, WPARAM(dc), LPARAM(control)));
    };
    ASSERT_NE(ask(), nullptr);
    EXPECT_EQ(ask()->color, COLORREF(0x11));
    // The same id again. The brush made for 0x11 must go with the old entry, or the control would
    // keep its former background.
    composite.SetControlColor(3, 0x00000033, 0x00000044);
    ASSERT_NE(ask(), nullptr);
    EXPECT_EQ(ask()->color, COLORREF(0x33));
    // An entry with a known id is replaced in place. A second one would leave two records for
    // control 3, with the order of the search deciding between them.
    EXPECT_EQ(composite.controlColors().count(), 1u);
    ReleaseDC(composite.window(), dc);
}

TEST_F(CompositeTest, DialogColourRequestFallsBackToTheWindowColours)
{
    TickingComposite composite;
    composite.SetColors(0x000A0B0C, 0x000D0E0F);
    ASSERT_NE(create(composite), nullptr);
    HDC dc = GetDC(composite.window());
    // No control entry exists, so the request finds nothing to match and the window's own
    // background and text colours are used.
    const LRESULT answer = SendMessage(composite.window(), WM_CTLCOLORDLG, WPARAM(dc), LPARAM(composite.window()));
    EXPECT_EQ(answer, LRESULT(composite.brush(0)));
    // Needed beside the comparison above, which would also hold if the answer and the brush were
    // both null.
    ASSERT_NE(composite.brush(0), nullptr);
    EXPECT_EQ(GetTextColor(dc), COLORREF(0x000D0E0F));
    EXPECT_EQ(GetBkColor(dc), COLORREF(0x000A0B0C));
    ReleaseDC(composite.window(), dc);
}

TEST_F(CompositeTest, SetColorGivesBrushesOnlyToColoursAndTheStockNullBrushToTransparent)
{
    HBRUSH stockNull = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    enum Expected { none, stock, solid };
    // A zero top byte marks a real colour and gives a solid brush, black included. All bits set
    // means transparent and gives the stock brush. Other values with a top byte that is not zero
    // give no brush at all.
    const struct {
        COLORREF colour;
        Expected brush;
    } cases[] = {
        { 0xFFFFFFFFu, stock },
        { 0xFF000000u, none },
        { 0x80000001u, none },
        { 0x01000003u, none },
        { 0x00ABCDEFu, solid },
        { 0x00000000u, solid },
    };
    TickingComposite composite;
    // One object serves all cases, so each call also replaces what the slot held before. In every
    // slot the stock brush is followed by a value without a brush, which must leave null behind
    // and not the old handle.
    for (int index = 0; index < 4; ++index)
        for (const auto& c : cases) {
            composite.SetColor(index, c.colour, false);
            // The value is kept as given even when it yields no brush.
            EXPECT_EQ(composite.color(index), c.colour);
            HBRUSH brush = composite.brush(index);
            switch (c.brush) {
            case none:
                EXPECT_EQ(brush, nullptr) << std::hex << c.colour;
                break;
            case stock:
                EXPECT_EQ(brush, stockNull);
                break;
            case solid:
                ASSERT_NE(brush, nullptr);
                EXPECT_NE(brush, stockNull);
                EXPECT_FALSE(brush->stock);
                EXPECT_EQ(brush->color, c.colour);
                break;
            }
        }
    // Replacing the transparent brush never deletes the stock object.
    composite.SetColor(0, 0xFFFFFFFFu, false);
    composite.SetColor(0, 0x00123456, false);
    EXPECT_TRUE(stockNull->stock);
    EXPECT_TRUE(stockNull->null);
    EXPECT_EQ(GetStockObject(NULL_BRUSH), stockNull);

    // A colour set before the window exists gets its brush at creation.
    TickingComposite early;
    early.SetColor(2, 0x00FF0000, false);
    ASSERT_NE(create(early), nullptr);
    EXPECT_NE(early.brush(2), nullptr);
}

TEST_F(CompositeTest, ActivationAndEnablingReachEveryDescendant)
{
    TickingComposite composite;
    ASSERT_NE(create(composite), nullptr);
    HWND child = makeWindow(WS_CHILD, { 0, 0, 30, 30 }, composite.window(), 1);
    HWND grandchild = makeWindow(WS_CHILD, { 0, 0, 10, 10 }, child, 2);
    HWND greatGrandchild = makeWindow(WS_CHILD, { 0, 0, 5, 5 }, grandchild, 3);
    HWND sibling = makeWindow(WS_CHILD, { 30, 0, 60, 30 }, composite.window(), 4);
    // Both messages take the same relay. The lParam 0x1234 is a marker that shows the parameter
    // arriving unchanged at every level.
    for (UINT message : { UINT(WM_ENABLE), UINT(WM_ACTIVATE) }) {
        received().clear();
        superLog().clear();
        SendMessage(composite.window(), message, 0, 0x1234);
        std::vector<HWND> reached;
        for (const Received& r : received())
            if (r.message == message) {
                reached.push_back(r.window);
                EXPECT_EQ(r.lParam, 0x1234);
            }
        // There are four descendants, so the exact count also catches a window reached twice, as
        // would happen if a child were given the message once directly and once through its
        // parent.
        ASSERT_EQ(reached.size(), 4u) << message;
        // Each child's own descendants come right after it.
        auto at = [&](HWND w) { return std::find(reached.begin(), reached.end(), w) - reached.begin(); };
        EXPECT_EQ(at(grandchild), at(child) + 1);
        EXPECT_EQ(at(greatGrandchild), at(child) + 2);
        // A window that is missing gives the end of the list, index 4, so this says only that the
        // sibling was reached. Whether it comes before or after the first child's branch is left
        // open.
        EXPECT_NE(at(sibling), 4);
        // Not consumed: the composite's own procedure still sees it.
        EXPECT_EQ(std::count(superLog().begin(), superLog().end(), message), 1);
    }
}

TEST_F(CompositeTest, LineHeightMeasuresTheWindowFontOrTheDefaultGuiFont)
{
    TickingComposite withoutFont;
    EXPECT_EQ(withoutFont.windowFont(), nullptr);
    // Measured with neither a font nor a window, so the height must come from the default GUI
    // font. The later checks compare against this value.
    const int fallback = withoutFont.GetLineHeight();

    TickingComposite withDefault;
    ASSERT_TRUE(withDefault.SetFont(defaultGuiFont()));
    EXPECT_EQ(withDefault.GetLineHeight(), fallback);
    EXPECT_GT(fallback, 8 + 8); // 11-pixel text and the padding

    TickingComposite large;
    HFONT big = CreateFont(-30, 0, 400, false, u"DejaVu Sans");
    ASSERT_TRUE(large.SetFont(big));
    // The composite keeps its own font with the same description, so the caller stays the owner of
    // the one passed in and may delete it at once.
    EXPECT_NE(large.windowFont(), big); // an owned copy
    EXPECT_EQ(large.windowFont()->logical.height, -30);
    DeleteObject(big);
    // Measured after the original was deleted, which works only with a real copy. The text grows
    // from 11 to 30 pixels, a gain of 19, so a margin of 15 leaves room for differences in font
    // metrics.
    EXPECT_GT(large.GetLineHeight(), fallback + 15);

    // A null font is refused and leaves the font as it was.
    HFONT kept = large.windowFont();
    EXPECT_FALSE(large.SetFont(nullptr));
    EXPECT_EQ(large.windowFont(), kept);
}

TEST_F(CompositeTest, CreatedAsAControlParentAndEmptyWithoutAPreferredSize)
{
    TickingComposite composite;
    RECT rect = composite.GetPreferredRect(4, 5);
    EXPECT_TRUE(IsRectEmpty(rect));
    // Without a preferred size the position is ignored as well: the result is all zero, not an
    // empty rectangle at 4, 5.
    EXPECT_EQ(rect.left, 0);
    // The request asks only for a popup. The control and clipping styles checked below are added
    // on the way, and WS_EX_CONTROLPARENT lets keyboard navigation in a dialog step into the
    // composite's children.
    HWND window = composite.Create(nullptr, { WS_POPUP, 0, 0, u"" });
    ASSERT_NE(window, nullptr);
    const auto style = DWORD(GetWindowLongPtr(window, GWL_STYLE));
    EXPECT_TRUE(style & DS_CONTROL);
    EXPECT_TRUE(style & WS_CLIPSIBLINGS);
    EXPECT_TRUE(DWORD(GetWindowLongPtr(window, GWL_EXSTYLE)) & WS_EX_CONTROLPARENT);
    RECT placed;
    GetWindowRect(window, &placed);
    EXPECT_TRUE(IsRectEmpty(placed));

    // With a size the position counts: 4 + 30 = 34 on the right and 5 + 20 = 25 at the bottom.
    composite.SetPreferredSize({ 30, 20 });
    rect = composite.GetPreferredRect(4, 5);
    EXPECT_EQ(rect.right, 34);
    EXPECT_EQ(rect.bottom, 25);
}

} // namespace
} // namespace skintest

namespace skintest {
namespace {

// Adds one to a counter owned by the test each time an object dies. The counter must outlive the
// array, so the array sits in an inner scope.
struct Counted {
    explicit Counted(int* deaths)
        : deaths(deaths)
    {
    }
    virtual ~Counted() { ++*deaths; }
    int* deaths;
};

TEST(OwnedArrays, ResizeKeepsTheHeadDestroysTheDroppedAndStartsNewPlacesEmpty)
{
    int deaths = 0;
    {
        ui::OwnedPtrArray<Counted> objects;
        // Makes four empty places. set() fills only places that exist, so the size has to come
        // first.
        objects.resize(4);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_TRUE(objects.set(i, new Counted(&deaths)));
        Counted* kept = objects.get(1);
        // Places 2 and 3 are dropped and their objects deleted, hence two deaths; the object in
        // place 1 keeps its address.
        objects.resize(2);
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(objects.get(1), kept);
        EXPECT_EQ(objects.get(3), nullptr); // past the count
        objects.resize(5);
        EXPECT_EQ(objects.get(4), nullptr);
        EXPECT_EQ(objects.get(1), kept);
        // The array takes ownership even when the index is past its five places, so the object is
        // deleted on refusal and the count goes from 2 to 3.
        EXPECT_FALSE(objects.set(9, new Counted(&deaths))); // refused and not leaked
        EXPECT_EQ(deaths, 3);
        EXPECT_TRUE(objects.set(1, new Counted(&deaths))); // replaces and deletes the old one
        EXPECT_EQ(deaths, 4);
    }
    // Two objects were left, in place 0 and the replacement in place 1, so the end of the scope
    // brings 4 + 2 = 6.
    EXPECT_EQ(deaths, 6);

    ui::ChildItemArray items;
    items.resize(3);
    // Not a real window: the value is only compared, to show that growth carries the record over.
    items[1].window = reinterpret_cast<HWND>(0x77);
    items[1].text = u"kept";
    items.resize(5);
    EXPECT_EQ(items[1].window, reinterpret_cast<HWND>(0x77));
    EXPECT_EQ(items[4].window, nullptr);
    EXPECT_EQ(std::u16string(items[4].text), u"");
    // With five entries the last index is 4, so 5 is the first one that gives null.
    EXPECT_EQ(items.at(5), nullptr);
    items.reset(2); // every entry started anew
    EXPECT_EQ(items.count(), 2u);
    EXPECT_EQ(items[1].window, nullptr);
}

TEST(OwnedArrays, ControlColoursKeepTheirBrushesAcrossGrowthAndFreeThemOnce)
{
    // Growing moves the records: each brush must move with its record, be
    // deleted once when dropped, and the stock brush never.
    ui::ControlColorArray colours;
    for (int i = 0; i < 40; ++i) {
        ui::ControlColor entry;
        entry.controlId = i;
        entry.background = COLORREF(i);
        // Entry 5 gets the shared stock brush through the transparent value, while the others are
        // given brushes of their own to delete. Both kinds must survive the moves side by side.
        if (i == 5)
            entry.brush.setColor(0xFFFFFFFFu);
        else
            entry.brush.attach(CreateSolidBrush(COLORREF(i)), true);
        // Moved, because a copied record would leave two holders deleting the same brush.
        colours.append(std::move(entry));
    }
    for (uint32_t i = 0; i < 40; ++i) {
        const auto* brush = static_cast<const BrushObject*>(colours[i].brush.get());
        ASSERT_NE(brush, nullptr);
        EXPECT_EQ(brush->kind, GdiKind::brush);
        if (i != 5) {
            EXPECT_EQ(brush->color, COLORREF(i));
        }
    }
    colours.resize(3); // drops 37 owned brushes and the stock one's holder
    EXPECT_TRUE(static_cast<BrushObject*>(GetStockObject(NULL_BRUSH))->null);
    // Index 5 once held the stock brush and background 5. Growing back from three entries must
    // give a fresh record there, without any remains of the old one.
    colours.resize(6);
    EXPECT_EQ(colours[5].brush.get(), nullptr);
    EXPECT_EQ(colours[5].background, ui::kNoColor);
    EXPECT_EQ(colours[5].text, ui::kNoColor);
    EXPECT_EQ(colours[5].backgroundMode, 0);
}

TEST(GuiAttributes, OneInstanceWithTheSharedFontAndFourColours)
{
    ui::GUIAttr& attributes = ui::GUIAttr::instance();
    EXPECT_EQ(&ui::GUIAttr::instance(), &attributes);
    ASSERT_NE(attributes.font(), nullptr);
    // A negative height is the character height in pixels without the internal leading, so this is
    // 11-pixel text; weight 400 is normal.
    EXPECT_EQ(attributes.font()->logical.height, -11);
    EXPECT_EQ(attributes.font()->logical.weight, 400);
    EXPECT_EQ(attributes.font()->logical.faceName, u"MS Shell Dlg");
    // COLORREF stores blue, green, red from high to low, so 0x66CCCB is red 0xCB, green 0xCC and
    // blue 0x66.
    const COLORREF expected[] = { 0xCCCCCC, 0x333333, 0x000000, 0x66CCCB };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(attributes.color(i), expected[i]) << i;
    EXPECT_EQ(attributes.color(4), ui::kNoColor);
}

} // namespace
} // namespace skintest
