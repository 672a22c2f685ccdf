// The frame's watchers over the real settings tree: each change reaches the
// right pane with the right argument, only on the main thread's dispatch,
// and an error box shows the text of its own change even when the value
// changes again while the box is open.
#include "ui/MainFrameWatchers.h"

#include "common/settings/SettingsFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace mainframe;

struct Refresh {
    int dataWindow, pane, argument;
    bool post;
    bool operator==(const Refresh&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Refresh& r)
{
    return out << "{" << r.dataWindow << ", " << r.pane << ", " << r.argument << (r.post ? ", posted}" : "}");
}

// Records what the watchers ask; the notice box can run code while it is
// "open", as a modal loop runs the pump.
class RecordingFrame : public WatchTarget {
public:
    void refreshDataWindow(int dataWindow, int pane, int argument, bool post) override
    {
        refreshes.push_back({ dataWindow, pane, argument, post });
    }
    void setBusy(int delta) override { busy.add(delta); }
    void showNotice(std::u16string_view text) override
    {
        if (whileOpen) {
            auto nested = std::move(whileOpen);
            nested();
        }
        notices.emplace_back(text);
    }

    std::vector<Refresh> refreshes;
    BusyCounter busy;
    std::vector<std::u16string> notices;
    std::function<void()> whileOpen;
};

class FrameWatchers : public SettingsTest {
protected:
    FrameWatchers()
    {
        build();
        watchers = std::make_unique<Watchers>(frame);
    }
    ~FrameWatchers() override { watchers.reset(); }

    RecordingFrame frame;
    std::unique_ptr<Watchers> watchers;
};

TEST_F(FrameWatchers, EveryWatchedValueExistsInTheSettingsTree)
{
    for (const WatchRow& row : watchTable())
        EXPECT_NE(findValue(row.path), nullptr) << toUtf8(row.path);
    EXPECT_EQ(watchers->registered(), static_cast<int>(watchTable().size()));
}

struct ChangeCase {
    const char16_t* path;
    std::vector<Refresh> expected;
};

void PrintTo(const ChangeCase& c, std::ostream* out)
{
    *out << toUtf8(c.path);
}

class FrameWatchersRefresh : public FrameWatchers, public ::testing::WithParamInterface<ChangeCase> { };

TEST_P(FrameWatchersRefresh, AChangeRefreshesItsPaneOnlyWhenTheQueueIsDispatched)
{
    const ChangeCase& c = GetParam();
    at(c.path).notifyChanged();
    EXPECT_TRUE(frame.refreshes.empty()) << "a watcher ran before the pump dispatched";
    watchers->dispatch();
    EXPECT_EQ(frame.refreshes, c.expected) << toUtf8(c.path);
    EXPECT_EQ(frame.busy.value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Panes, FrameWatchersRefresh,
    ::testing::Values(ChangeCase { u"export.places.newWorldPlaces", { { 0, 0, 1, false } } },
        ChangeCase { u"export.places.newHiresPlaces", { { 0, 0, 4, false } } },
        ChangeCase { u"export.places.myPlaces", { { 0, 0, 2, false } } },
        ChangeCase { u"export.layers", { { 1, 0, 1, false }, { 2, 0, 1, false } } },
        ChangeCase { u"export.nowShowing", { { 1, 0, 2, false }, { 2, 0, 2, false } } },
        ChangeCase { u"export.nowShowing.places", { { 1, 0, 2, false }, { 2, 0, 2, false } } },
        ChangeCase { u"showingRefreshed", { { 1, 0, 2, false }, { 2, 0, 2, false } } },
        ChangeCase { u"export.categories", { { 1, 1, 1, false } } },
        ChangeCase { u"searchControl.resultsChanged", { { 1, 1, 2, true } } },
        ChangeCase { u"export.results", { { 1, 1, 2, true } } },
        // Touching a flag that stays false is not a request.
        ChangeCase { u"searchControl.start", {} }, ChangeCase { u"searchControl.finish", {} },
        ChangeCase { u"addressControl.start", {} }),
    [](const auto& info) { return std::to_string(info.index); });

struct BusyStep {
    const char16_t* path;
    bool value;
    int busyAfter;
};

TEST_F(FrameWatchers, BusyCounterFollowsStartsAndFinishesAndNeverGoesNegative)
{
    const BusyStep steps[] = {
        { u"searchControl.start", true, 1 },
        { u"addressControl.start", true, 2 },
        { u"searchControl.start", false, 2 }, // clearing a start is no finish
        { u"addressControl.finish", true, 1 },
        { u"searchControl.finish", true, 0 },
        { u"searchControl.finish", true, 0 }, // an extra finish
        { u"addressControl.finish", true, 0 },
        { u"addressControl.start", true, 1 }, // and the next start still shows busy
        { u"addressControl.finish", false, 1 },
    };
    for (const BusyStep& step : steps) {
        at(step.path).setBool(step.value);
        watchers->dispatch();
        EXPECT_EQ(frame.busy.value(), step.busyAfter) << toUtf8(step.path) << " := " << step.value;
    }
    // Search starts and finishes also ask for the results list, posted.
    EXPECT_EQ(std::count(frame.refreshes.begin(), frame.refreshes.end(), Refresh { 1, 1, 2, true }), 3);
}

TEST_F(FrameWatchers, EventsRunInTheOrderTheValuesChanged)
{
    at(u"searchControl.start").setBool(true);
    at(u"export.places.myPlaces").notifyChanged();
    at(u"searchControl.finish").setBool(true);
    watchers->dispatch();
    const std::vector<Refresh> expected { { 1, 1, 2, true }, { 0, 0, 2, false }, { 1, 1, 2, true } };
    EXPECT_EQ(frame.refreshes, expected);
    EXPECT_EQ(frame.busy.value(), 0);
}

TEST_F(FrameWatchers, ErrorTextsShowVerbatimAndAnEmptyOneShowsNothing)
{
    at(u"addressControl.errorMsg").storeString(u"Address not found: %1 %s 100%");
    at(u"searchControl.errorMsg").storeString(u"No listings");
    // Cleared text: the change is announced but there is nothing to show.
    at(u"searchControl.errorMsg").storeString(u"");
    at(u"searchControl.errorMsg").notifyChanged();
    watchers->dispatch();
    const std::vector<std::u16string> expected { u"Address not found: %1 %s 100%", u"No listings" };
    EXPECT_EQ(frame.notices, expected);
}

TEST_F(FrameWatchers, ABoxShowsTheTextOfItsOwnChangeWhileLaterChangesArrive)
{
    mwValue& error = at(u"searchControl.errorMsg");
    error.storeString(u"server busy, try later");
    // While the first box is open the pump runs: a second reply replaces
    // the text (freeing the first) and its own box opens.
    frame.whileOpen = [&] {
        error.storeString(u"second reply with a much longer text than the first one had");
        watchers->dispatch();
    };
    watchers->dispatch();
    const std::vector<std::u16string> expected { u"second reply with a much longer text than the first one had",
        u"server busy, try later" };
    EXPECT_EQ(frame.notices, expected);
}

TEST_F(FrameWatchers, ChangesAfterTheFrameIsGonePostNowhere)
{
    at(u"searchControl.start").setBool(true);
    watchers.reset(); // drops the queued event with the queue
    // With the watches still pointing at the freed queue these would write
    // into it (AddressSanitizer reports the use after free).
    at(u"searchControl.start").setBool(true);
    at(u"export.places.myPlaces").notifyChanged();
    at(u"addressControl.errorMsg").storeString(u"late");
    EXPECT_EQ(frame.busy.value(), 0);
    EXPECT_TRUE(frame.refreshes.empty());

    // A new frame watches the same values afresh, once each.
    RecordingFrame second;
    Watchers again(second);
    at(u"export.places.myPlaces").notifyChanged();
    again.dispatch();
    const std::vector<Refresh> expected { { 0, 0, 2, false } };
    EXPECT_EQ(second.refreshes, expected);
}

} // namespace
