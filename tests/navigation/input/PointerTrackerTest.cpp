// The pointer tracker: hit records, the control's unit frame, hover changes
// and the button state handed to the control under the pointer.
#include "common/dbase/DrawableServices.h"
#include "navigation/input/FakeDrawables.h"
#include "navigation/input/InputWorld.h"

namespace {

// Three of the tests feed one tracker of their own by hand: recordHit notes where the pointer met
// a drawable, pick finds the control and reports enter and leave, and dispatch turns the mouse
// settings into events. The drawables write those events to one shared log, so their order can be
// compared as well as their content. The last test goes through the process-wide input handler
// instead, because it concerns the pointers kept there when drawables are deleted.
class PointerTrackerTest : public InputWorld {
protected:
    void SetUp() override
    {
        InputWorld::SetUp();
        // The tracker asks this member for the time, so a test decides the step between two hits
        // by adding to the clock.
        tracker.seconds = [this] { return clock; };
    }
    PointerTracker tracker;
    double clock = 10.0;
    std::vector<std::string> log;
};

TEST_F(PointerTrackerTest, HitsOnOneDrawableMeasureTheMove)
{
    LoggingDrawable a("a", log, kButtonType), b("b", log, 0x21000001);
    a.pos = { 0.5, 0.5, 0 };
    a.size = { 0.25, 0.1, 1 };
    tracker.recordHit(&a, { 0.10, 0.20, 0 });
    clock += 0.05;
    // The second hit on the same drawable gives the differences: 10.05 - 10.00 = 0.05 s and 0.12 -
    // 0.10 = 0.02 in x.
    tracker.recordHit(&a, { 0.12, 0.20, 0 });
    EXPECT_NEAR(tracker.dt, 0.05, 1e-12);
    EXPECT_NEAR(tracker.delta.x, 0.02, 1e-12);
    EXPECT_EQ(tracker.delta.y, 0);
    EXPECT_EQ(tracker.time, clock);

    // A whole second passes, so a dt measured across the change of drawable would show as 1.0
    // instead of 0.05.
    clock += 1.0;
    tracker.recordHit(&b, { 0.9, 0.9, 0 });
    EXPECT_EQ(tracker.drawable, &b);
    EXPECT_NEAR(tracker.dt, 0.05, 1e-12) << "a new drawable keeps the last dt";
    EXPECT_NEAR(tracker.delta.x, 0.02, 1e-12);

    // Local coordinates are the distance from the control's position over its size: (0.55 - 0.5) /
    // 0.25 = 0.2 and (0.52 - 0.5) / 0.1 = 0.2.
    tracker.recordHit(&a, { 0.55, 0.52, 0 });
    EXPECT_NEAR(tracker.local.x, 0.2, 1e-12);
    EXPECT_NEAR(tracker.local.y, 0.2, 1e-12);
    EXPECT_EQ(tracker.local.z, 0) << "a control of no depth has no local z";
}

TEST_F(PointerTrackerTest, MovingBetweenControls)
{
    LoggingDrawable a("a", log, kButtonType), b("b", log, kButtonType);
    a.pos = { -0.5, 0, 0 };
    b.pos = { 0.5, 0, 0 };
    RootDrawable root;
    root.children = { &a, &b };
    EXPECT_EQ(tracker.pick(-0.5, 0, &root), &a);
    // Still inside the same control, so this pick must add nothing to the log.
    EXPECT_EQ(tracker.pick(-0.45, 0, &root), &a);
    EXPECT_EQ(tracker.pick(0.5, 0, &root), &b);
    EXPECT_EQ(tracker.pick(0, 0.9, &root), nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "enter a", "leave a", "enter b", "leave b" }));
}

TEST_F(PointerTrackerTest, DispatchHandsOverTheButtonState)
{
    LoggingDrawable a("a", log, kButtonType);
    a.pos = { 0, 0, 0 };
    struct Case {
        const char* name;
        bool trigger, release, left;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        { "press", true, false, true, { "trigger a" } },
        { "hold", false, false, true, { "sustain a" } },
        { "release", false, true, false, { "release a" } },
        { "hover", false, false, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // The rates start at a value other than zero, so a cleared rate can be told from an
        // untouched one.
        for (const char16_t* rate : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom", u"gui.datt" })
            writeDouble(rate, 0.25);
        writeBool(u"mouse.trigger", c.trigger);
        writeBool(u"mouse.release", c.release);
        writeBool(u"mouse.left", c.left);
        tracker.recordHit(&a, { 0, 0, 0 });
        tracker.dispatch(0.05, 0.01);
        EXPECT_EQ(log, c.events);
        // Dispatch uses up both edge flags, otherwise one press or release would be reported again
        // on the next pass.
        EXPECT_FALSE(readBool(u"mouse.trigger"));
        EXPECT_FALSE(readBool(u"mouse.release"));
        // A release over a control ends every rate, also those it never set.
        for (const char16_t* rate : { u"gui.dx", u"gui.dy", u"gui.drot", u"gui.dzoom", u"gui.datt" })
            EXPECT_EQ(number(rate), c.release ? 0.0 : 0.25) << toUtf8(rate);
    }
}

TEST_F(PointerTrackerTest, DestroyedDrawablesLeaveNoTrace)
{
    DrawableServices services;
    fillDrawableServices(services);
    setDrawableServices(services);
    // Both are on the heap so that the test picks the moment they die, while the records still
    // point at them.
    auto* control = new LoggingDrawable("c", log, kButtonType);
    auto* object = new LoggingDrawable("o", log, 0x21000001);
    RootDrawable root;
    root.children = { control };
    setGuiRoot(&root);
    getInputHandler().Enable();
    getInputHandler().OnSize(800, 600, 0, 0, 800, 0);
    // GUI coordinates of the window centre: (400, 300) -> (0, 0).
    handleMouseMove(400, 300);
    ASSERT_EQ(guiTarget(), control);
    sceneHitRecord().recordHit(object, { 0, 0, 0 });

    delete control;
    delete object;
    EXPECT_EQ(guiTarget(), nullptr);
    EXPECT_EQ(guiPointerTracker().drawable, nullptr);
    EXPECT_EQ(sceneHitRecord().drawable, nullptr);
    // The root's list still holds the deleted control, and the mouse events below would reach it
    // through that list.
    root.children.clear();
    // Nothing left to touch the freed controls (the sanitizer would tell).
    handleMouseButton(0, true, 400, 300);
    handleMouseMove(401, 300);
    handleMouseButton(0, false, 401, 300);
    setDrawableServices(DrawableServices {});
}

} // namespace
