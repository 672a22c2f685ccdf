// The idle tour over the program's settings, with a motion model whose
// flights end when the test says, the places pane's check marks faked, and a
// UI object that keeps the timers it is asked for.
#include "app/IdleTour.h"
#include "app/UiFacade.h"
#include "app/spine/AppFixture.h"
#include "common/base/Log.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <vector>

namespace {

struct TimerRequest {
    std::u16string name;
    uint32_t delay;
    NamedTimerCallback callback;
};

// Stands in for the UI and lets no time pass: timer requests are written to the fixture's vectors,
// and a test sets one off with fire(). It holds references, so it must be destroyed before those
// vectors.
class TimerApplication final : public UiApplicationInterface {
public:
    explicit TimerApplication(std::vector<TimerRequest>& armed, std::vector<std::u16string>& cancelled)
        : armed_(armed)
        , cancelled_(cancelled)
    {
    }
    bool Init() override { return true; }
    bool Create(std::u16string_view, int, int, int, int, int) override { return true; }
    int Run(int) override { return 0; }
    bool SetTimer(std::u16string_view name, uint32_t delay, NamedTimerCallback callback, void*) override
    {
        armed_.push_back({ std::u16string(name), delay, callback });
        return true;
    }
    bool CancelTimer(std::u16string_view name) override
    {
        // Only the name is noted; the request stays in armed_. The size of armed is thus the
        // number of timers ever asked for, not of those still running.
        cancelled_.emplace_back(name);
        return true;
    }
    bool SetInputListener(InputListener*) override { return true; }
    InputListener* GetInputListener() override { return nullptr; }
    win::HWND GetMainWindow() override { return nullptr; }
    igVisualContext* GetVisualContext() override { return nullptr; }
    bool SetResourceModule(std::u16string_view) override { return false; }
    UiMainFrameSide* GetMainFrame() override { return nullptr; }

private:
    std::vector<TimerRequest>& armed_;
    std::vector<std::u16string>& cancelled_;
};

class IdleTour : public AppTest {
protected:
    IdleTour()
    {
        build();
        // Any application already in place is removed first, so that the one created next comes
        // from the factory set here and records into this fixture.
        destroyUiApplication();
        setUiApplicationFactory([this] { return std::make_unique<TimerApplication>(armed, cancelled); });
        createUiApplication();
        IdleTourHooks hooks;
        hooks.motionIdle = [this] { return landed; };
        // Check marks go by name alone, so places in different folders need different names in
        // these tests.
        hooks.placeChecked = [this](mwValue* place) { return checked.count(std::u16string(place->nameText())) > 0; };
        hooks.selectPlace = [this](mwValue* place) { selected.emplace_back(place->nameText()); };
        installIdleTour(arena->root, std::move(hooks));
    }
    ~IdleTour() override
    {
        // The hooks and the factory capture this fixture, so both are taken out before its members
        // go.
        installIdleTour(nullptr);
        destroyUiApplication();
        setUiFactories({});
    }
    void places(const char16_t* folder, const char* text)
    {
        value(folder)->readText(text, mwReadPolicy::trustedFile());
    }
    // The first argument says whether there was activity, the second whether it came from the tour
    // itself. With both false this is one idle pass, the step that drives the tour on.
    void idlePass() { notifyUserActivity(false, false); }
    // The armed timer of that name goes off.
    void fire(const char16_t* name)
    {
        // Searches from the newest request backwards, because earlier requests of the same name
        // remain in the list.
        for (auto it = armed.rbegin(); it != armed.rend(); ++it) {
            if (it->name == name) {
                it->callback(it->name, nullptr);
                return;
            }
        }
        ADD_FAILURE() << "no timer " << toUtf8(name);
    }
    bool flag(const char16_t* path) { return value(path)->getBool(); }
    // Flies from place to place with holdTime 0 until count places were reached.
    std::vector<std::u16string> visit(size_t count)
    {
        // With no hold time a pass after landing goes straight to the next place, without a timer.
        value(u"demoMode.holdTime")->setFloat(0);
        value(u"demoMode.enable")->setBool(true);
        // The tour switches itself off when it finds no place to fly to, and without the check of
        // enable this loop would then never end. For a count of 3 the first round selects two
        // places, one at the start and one on landing, and the second round adds the third.
        while (selected.size() < count && flag(u"demoMode.enable")) {
            landed = false;
            idlePass(); // starts, or still flying
            landed = true;
            idlePass(); // landed: on to the next
        }
        return selected;
    }

    std::vector<TimerRequest> armed;
    std::vector<std::u16string> cancelled;
    std::set<std::u16string> checked;
    std::vector<std::u16string> selected;
    bool landed = false;
};

// The place d follows the inner folder within outer, so a walk that finishes a folder before going
// on must give a, b, c, d, e.
constexpr char kNestedPlaces[]
    = "<mwPlace> [a] { [latitude] 10 [longitude] 20 [altitude] 0.5 [rotatude] 7 }"
      " <mwStruct> [outer] { <mwPlace> [b] { [latitude] 11 }"
      "   <mwStruct> [inner] { <mwPlace> [c] { [latitude] 12 } } <mwPlace> [d] { [latitude] 13 } }"
      " <mwPlace> [e] { [latitude] 14 }";

TEST_F(IdleTour, IdleTimeArmsTheTimerThatSwitchesTheTourOn)
{
    // The setting is in seconds and the timer in milliseconds: 2.5 becomes 2500.
    value(u"demoMode.idleTime")->setFloat(2.5f);
    idlePass();
    idlePass(); // armed once
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].name, u"DemoIdleTimeout");
    EXPECT_EQ(armed[0].delay, 2500u);
    fire(u"DemoIdleTimeout");
    EXPECT_TRUE(flag(u"demoMode.enable"));
    EXPECT_TRUE(flag(u"model.draw"));
    // Activity while counting down cancels the timer; the next pass re-arms.
    value(u"demoMode.enable")->setBool(false);
    idlePass();
    notifyUserActivity(true, false);
    EXPECT_EQ(cancelled.back(), u"DemoIdleTimeout");
    idlePass();
    // Three requests in all: the first countdown, the one after the tour was switched off, and the
    // one after the activity.
    EXPECT_EQ(armed.size(), 3u);
}

TEST_F(IdleTour, IdleTimeZeroNegativeOrNotANumberNeverStartsTheTour)
{
    // NaN is false in every ordered comparison, so a test for zero or less would let it through;
    // it has to be caught as well.
    for (float idle : { 0.0f, -1.0f, -0.0001f, std::nanf("") }) {
        value(u"demoMode.idleTime")->setFloat(idle);
        idlePass();
    }
    EXPECT_TRUE(armed.empty());
    // Delays are kept within bounds: 0.0001 seconds is a tenth of a millisecond and is raised to
    // 1, while 1e30 is cut to 86400000, which is 24 hours.
    EXPECT_EQ(tourDelayMilliseconds(0.0001), 1u);
    EXPECT_EQ(tourDelayMilliseconds(1e30), 86400000u);
}

TEST_F(IdleTour, NestedFoldersAreWalkedDepthFirstAndEndlessly)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    checked = { u"a", u"b", u"c", u"d", u"e" };
    // Seven visits over five places go past the end, which shows the walk beginning again at a.
    const std::vector<std::u16string> order = visit(7);
    EXPECT_EQ(order, (std::vector<std::u16string> { u"a", u"b", u"c", u"d", u"e", u"a", u"b" }));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(IdleTour, TheFirstPlaceSetsTheAutopilotTarget)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    checked = { u"a" };
    // 0.375 is exact in binary, so the value read back as a double can be compared without
    // tolerance.
    value(u"velocities.autoPilot")->setFloat(0.375f);
    value(u"demoMode.enable")->setBool(true);
    idlePass();
    EXPECT_TRUE(flag(u"demoMode.isActive"));
    EXPECT_EQ(number(u"export.autopilot.latitude"), 10);
    EXPECT_EQ(number(u"export.autopilot.longitude"), 20);
    EXPECT_EQ(number(u"export.autopilot.altitude"), 0.5);
    EXPECT_EQ(number(u"export.autopilot.rotatude"), 7);
    EXPECT_EQ(number(u"export.autopilot.velocitude"), 0.375);
}

TEST_F(IdleTour, UncheckedPlacesAndPlacesWithoutLatitudeAreSkipped)
{
    places(u"export.places.myPlaces",
        "<mwPlace> [a] { [latitude] 1 } <mwPlace> [b] { [latitude] 2 }"
        " <mwPlace> [c] { [longitude] 3 } <mwStruct> [d] { [latitude] 4 }");
    // c is made without a latitude member at all: its template gives one, so take it away.
    mwValue* c = value(u"export.places.myPlaces.c");
    if (const int32_t i = c->indexOfChild(u"latitude"); i >= 0)
        c->removeChildAt(i)->destroy();
    checked = { u"b", u"c" };
    // Only b is both checked and has a latitude. Being the sole candidate it is chosen again on
    // each lap; the walk does not stop for having just been there.
    EXPECT_EQ(visit(3), (std::vector<std::u16string> { u"b", u"b", u"b" }));
}

TEST_F(IdleTour, NothingEligibleShowsTheBoxOnceAndSwitchesOff)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    // No place is checked, so the first pass finds nothing, and visit returns because the tour has
    // cleared enable.
    visit(1);
    EXPECT_TRUE(selected.empty());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(flag(u"demoMode.enable"));
    EXPECT_FALSE(flag(u"demoMode.isActive"));
    // Unattended, the idle start waits for the user rather than showing the
    // box every idle period; once the user acts it counts down again.
    value(u"demoMode.idleTime")->setFloat(1);
    idlePass();
    EXPECT_TRUE(armed.empty());
    EXPECT_EQ(boxes.size(), 1u);
    notifyUserActivity(true, false);
    idlePass();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].name, u"DemoIdleTimeout");
}

TEST_F(IdleTour, WithoutAnyPlacesFolderTheWalkFindsAnEmptyOne)
{
    value(u"export.places")->removeChildAt(value(u"export.places")->indexOfChild(u"myPlaces"))->destroy();
    visit(1);
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(flag(u"demoMode.enable"));
}

TEST_F(IdleTour, DemoPlacesComeBeforeMyPlaces)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    places(
        u"export.places", "<mwStruct> [demoPlaces] { <mwPlace> [x] { [latitude] 1 } <mwPlace> [y] { [latitude] 2 } }");
    // Although a is checked it is not visited: after y the walk returns to x. While demoPlaces
    // offers places, the tour stays within it and does not go on to myPlaces.
    checked = { u"a", u"x", u"y" };
    EXPECT_EQ(visit(3), (std::vector<std::u16string> { u"x", u"y", u"x" }));
}

TEST_F(IdleTour, HoldTimeWaitsAtEachPlaceAndNegativeFliesOn)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    checked = { u"a", u"b" };
    value(u"demoMode.holdTime")->setFloat(1.5f);
    value(u"demoMode.enable")->setBool(true);
    idlePass();
    landed = true;
    idlePass();
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].name, u"DemoJumpTimeout");
    EXPECT_EQ(armed[0].delay, 1500u);
    idlePass(); // armed already: no second timer
    EXPECT_EQ(armed.size(), 1u);
    // The flight to b starts from the timer, not from an idle pass.
    fire(u"DemoJumpTimeout");
    EXPECT_EQ(selected, (std::vector<std::u16string> { u"a", u"b" }));

    // The motion still counts as landed, so the next pass flies on at once with no new timer. Only
    // a and b are checked, so after b comes a again.
    value(u"demoMode.holdTime")->setFloat(-3);
    idlePass();
    EXPECT_EQ(armed.size(), 1u);
    EXPECT_EQ(selected.back(), u"a");
}

TEST_F(IdleTour, OnlyForeignActivityStopsTheTour)
{
    places(u"export.places.myPlaces", kNestedPlaces);
    checked = { u"a", u"b" };
    value(u"demoMode.holdTime")->setFloat(1);
    value(u"demoMode.enable")->setBool(true);
    idlePass();
    landed = true;
    idlePass();
    // The tour's own flights report activity that keeps it.
    notifyUserActivity(true, true);
    EXPECT_TRUE(flag(u"demoMode.isActive"));
    EXPECT_TRUE(cancelled.empty());
    notifyUserActivity(true, false);
    EXPECT_FALSE(flag(u"demoMode.isActive"));
    EXPECT_FALSE(flag(u"demoMode.enable"));
    // The tour was holding at a place, so the jump timer is the one to cancel, and exactly once.
    EXPECT_EQ(cancelled, (std::vector<std::u16string> { u"DemoJumpTimeout" }));
    // The system going to sleep stops it the same way.
    value(u"demoMode.enable")->setBool(true);
    idlePass();
    EXPECT_TRUE(flag(u"demoMode.isActive"));
    stopDemoMode();
    EXPECT_FALSE(flag(u"demoMode.enable"));
}

TEST_F(IdleTour, TraceLinesFollowTheSteps)
{
    const std::filesystem::path notices = top / "notices.log";
    openLogChannels(nullptr, false, fromUtf8(notices.string()).c_str(), true);
    value(u"logTour")->setBool(true);
    value(u"demoMode.enable")->setBool(true);
    idlePass();
    notifyUserActivity(true, false);
    // The channels are closed before the file is read, so the lines are all in it.
    closeLogChannels();
    std::string steps;
    std::istringstream lines(read(notices));
    for (std::string line; std::getline(lines, line);)
        steps += line.substr(line.find(": ") + 2) + "\n";
    // No place is checked, so the jump finds nothing and the tour stops within the idle pass. The
    // last line comes from the activity reported afterwards.
    EXPECT_EQ(steps, "startDemoMode()\nresetDemoMode()\njumpDemoMode()\nstopDemoMode()\nnotIdleDemoMode()\n");
}

} // namespace
