// One pass of the main loop against a recording drawer and hooks: what it
// draws, when it stops, the user requests and the frame-wanted flag.
#include "AppFixture.h"

#include "app/MainLoop.h"
#include "common/shell/FrameGlobals.h"

#include <array>
#include <string>

namespace {

// Runs a MainLoop over the fixture's value tree, with a drawer that only notes the name of each
// call and hooks that write into the fixture's members. A test sets values by path, calls runPass,
// run or updateViewFrame, and then reads back the values and the records. The drawer and the step
// hook keep separate strings, so each shows its own order but not how the two interleave. Time
// moves only when a test changes the fixture's clock value.
class RecordingDrawer : public FrameDrawer {
public:
    void beginFrame() override { calls += "begin "; }
    void drawScene() override { calls += "scene "; }
    void drawScreenOverlay() override { calls += "overlay "; }
    void endFrame() override { calls += "end "; }
    std::string calls;
};

class MainLoopTest : public AppTest {
protected:
    MainLoopTest()
    {
        build();
        // Starts from a zero step so that nothing left by an earlier test can carry over.
        frameStep = 0.0;
        // The hook reads the member at each call, so a test can move time after the loop has been
        // built.
        hooks.clock = [this] { return now; };
        hooks.applicationStep = [this] {
            calls += "step ";
            // Calling an empty std::function throws, and some tests install no step of their own.
            if (onStep)
                onStep();
            return 0;
        };
        // Notes the rectangle before returning the result, so a failed capture still counts as an
        // attempt.
        hooks.captureFrame = [this](int x, int y, int w, int h) {
            captured.push_back({ x, y, w, h });
            return captureResult;
        };
        hooks.deliverCapture = [this](int request) { delivered.push_back(request); };
        hooks.showErrorBox = [this](int id) { errors.push_back(id); };
        hooks.notifyUserActivity = [this](bool active, bool) { activity.push_back(active); };
    }

    void setBool(const char16_t* path, bool on) { value(path)->setBool(on); }
    void setInt(const char16_t* path, int n) { value(path)->setInt(n); }

    MainLoopHooks hooks;
    RecordingDrawer drawer;
    std::string calls;
    std::function<void()> onStep;
    double now = 10.0;
    Status captureResult = 0;
    std::vector<std::array<int, 4>> captured;
    std::vector<int> delivered, errors;
    std::vector<bool> activity;
};

TEST_F(MainLoopTest, APassDrawsInOrderAndAsksForTheNextWhenDrawWasWanted)
{
    MainLoop loop(arena->root, drawer, hooks);
    setBool(u"separateWindow", false);
    setBool(u"model.draw", true);
    setBool(u"state.freeRun", false);
    setBool(u"state.intro", false);
    // Read after the values above are set, so that only changes made during the pass are counted.
    const uint32_t counter = changeCounter.load();
    EXPECT_TRUE(loop.runPass());
    EXPECT_EQ(calls, "step ");
    EXPECT_EQ(drawer.calls, "begin scene overlay end ");
    EXPECT_FALSE(number(u"model.draw"));
    EXPECT_TRUE(number(u"state.freeRun")); // draw was wanted: the next pump must not wait
    EXPECT_EQ(changeCounter.load(), counter + 1);

    drawer.calls.clear();
    // The first pass cleared model.draw, so this one starts with no draw wanted.
    EXPECT_TRUE(loop.runPass());
    EXPECT_FALSE(number(u"state.freeRun")); // nothing asked: the pump may sleep
    // model.draw stays clear here, which leaves the button as the reason for freeRun to come on
    // again.
    setBool(u"mouse.left", true);
    EXPECT_TRUE(loop.runPass());
    EXPECT_TRUE(number(u"state.freeRun")); // a held button keeps frames coming
}

TEST_F(MainLoopTest, ExitEndsThePassBeforeDrawingUnlessLockExitCancelsIt)
{
    MainLoop loop(arena->root, drawer, hooks);
    // Exit is raised inside the step, after the pass has begun, so the loop has to look at it
    // between the step and the drawing. The hook stays installed and raises it again in the second
    // pass.
    onStep = [this] { setBool(u"state.exit", true); };
    setBool(u"gui.lockExit", true);
    EXPECT_TRUE(loop.runPass());
    EXPECT_FALSE(number(u"state.exit"));
    EXPECT_EQ(drawer.calls, "begin scene overlay end ");

    drawer.calls.clear();
    setBool(u"gui.lockExit", false);
    EXPECT_FALSE(loop.runPass());
    EXPECT_EQ(drawer.calls, "");
    // Exit stays set once it is honoured, and the run() check below relies on that.
    EXPECT_TRUE(number(u"state.exit"));

    // run() returns at once when exit is already set.
    calls.clear();
    loop.run();
    EXPECT_EQ(calls, "");
}

TEST_F(MainLoopTest, UserRequestsCaptureTheViewAndAreAlwaysCleared)
{
    // Four different numbers, so that a swapped origin or size would show in the captured
    // rectangle.
    setInt(u"view.orgx", 3);
    setInt(u"view.orgy", 40);
    setInt(u"view.sizex", 640);
    setInt(u"view.sizey", 360);
    MainLoop loop(arena->root, drawer, hooks);
    struct Row {
        int request;
        Status capture;
        std::vector<int> delivered;
        std::vector<int> errors;
        size_t captures;
    };
    // A capture result other than 0 is a failure: request 4 makes one attempt, shows error 40053
    // and delivers nothing, while request 5 with result 0 is delivered as 5 without an error.
    const Row rows[] = {
        { 4, 0xE0000001, {}, { 40053 }, 1 }, // e-mail with a failed capture: nothing is e-mailed
        { 5, 0, { 5 }, {}, 1 },
        { 3, 0, { 3 }, {}, 1 },
        { 2, 0, {}, {}, 0 }, // not a capture request
        { 6, 0, {}, {}, 0 },
    };
    for (const Row& row : rows) {
        // The hooks append to fixture members that all rows share, so each row has to start with
        // them empty.
        captured.clear(), delivered.clear(), errors.clear();
        setInt(u"userRequest", row.request);
        captureResult = row.capture;
        EXPECT_TRUE(loop.runPass());
        EXPECT_EQ(delivered, row.delivered) << row.request;
        EXPECT_EQ(errors, row.errors) << row.request;
        // Fatal on purpose: the rectangle check below reads captured[0], which must exist.
        ASSERT_EQ(captured.size(), row.captures) << row.request;
        if (row.captures != 0) {
            EXPECT_EQ(captured[0], (std::array<int, 4> { 3, 40, 640, 360 }));
        }
        EXPECT_EQ(number(u"userRequest"), 0) << row.request;
    }
}

TEST_F(MainLoopTest, TheFrameGrabberFixesTheStepAndRunEndsOnExit)
{
    setBool(u"frameGrabber.enable", true);
    value(u"frameGrabber.frameInterval")->setDouble(0.5);
    std::vector<double> steps;
    onStep = [this, &steps] {
        // Read inside the hook, so the loop must have set frameStep before it calls the step.
        steps.push_back(frameStep);
        now += 7.0; // a slow pass changes nothing
        // Exit in the third step ends that pass before drawing, hence three steps but only two
        // drawn frames.
        if (steps.size() == 3)
            setBool(u"state.exit", true);
    };
    MainLoop loop(arena->root, drawer, hooks);
    loop.run();
    EXPECT_EQ(steps, (std::vector<double> { 0.5, 0.5, 0.5 }));
    EXPECT_EQ(drawer.calls, "begin scene overlay end begin scene overlay end ");
}

TEST_F(MainLoopTest, TheDefaultPlacemarkIsFlownToInTheFirstPassesOnly)
{
    ASSERT_EQ(arena->root->find(u"export.places.myPlaces")
                  ->readText("<mwPlace> [default] { [longitude] 11.5 [latitude] 48.1 [altitude] 0.02 "
                             "[rotatude] 30 [attitude] 45 }",
                      mwReadPolicy::trustedFile())
            != nullptr,
        true);
    MainLoop loop(arena->root, drawer, hooks);
    loop.updateViewFrame();
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), 11.5);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.attitude"), 45);
    // The one call reports activity on and then off again.
    EXPECT_EQ(activity, (std::vector<bool> { true, false }));
    value(u"export.autopilot.longitude")->setDouble(0);
    // These two calls use up the remaining passes; with the first, three calls bring the counter
    // to 0.
    loop.updateViewFrame();
    loop.updateViewFrame();
    EXPECT_EQ(loop.defaultPlacemarkPasses, 0);
    // -1 differs from the placemark's 11.5, so an unchanged value proves that no flight took
    // place.
    value(u"export.autopilot.longitude")->setDouble(-1);
    loop.updateViewFrame(); // the passes are used up
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), -1);
}

TEST_F(MainLoopTest, AHandedOverViewOrAMissingPlacemarkFliesNowhere)
{
    MainLoop missing(arena->root, drawer, hooks);
    value(u"export.autopilot.longitude")->setDouble(-7);
    for (int i = 0; i < 3; ++i)
        missing.updateViewFrame();
    // The passes are counted down even when there is no placemark to fly to.
    EXPECT_EQ(missing.defaultPlacemarkPasses, 0);
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), -7);

    arena->root->find(u"export.places.myPlaces")
        ->readText("<mwPlace> [default] { [longitude] 11.5 }", mwReadPolicy::trustedFile());
    // The placemark exists by now, so the flag alone has to prevent the flight; longitude still
    // holds the -7 set above.
    setBool(u"hasMWA", true);
    MainLoop handedOver(arena->root, drawer, hooks);
    handedOver.updateViewFrame();
    EXPECT_DOUBLE_EQ(number(u"export.autopilot.longitude"), -7);
}

} // namespace
