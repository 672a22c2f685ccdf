// The settings the registry was filled with at start-up (the schema's
// defaults, the settings files, the command line) ask the navigation for
// nothing: once the watches are wired, the first passes fly nowhere, and
// only what is written afterwards (a view file, a place, a control) flies.
#include "common/registry/ChangeQueue.h"
#include "navigation/input/InputWorld.h"

#include <cmath>
#include <string>

namespace {

class NavigationStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        setInputSettingsRoot(world.root());
        setShellServices(&shell);
        createCameras(world.root(), nullptr, [this] { return world.now; });
        view = cameras().viewState;
        realAutopilot = cameras().autopilotCamera;
        autopilot = new RecordingAutopilot(view);
        autopilot->create();
        cameras().autopilotCamera = autopilot;
        driver = std::make_unique<FrameDriver>(world, *view);
        // What a settings file or the command line sets before the wiring is
        // part of the fill, like the schema's defaults.
        writeDouble(u"export.autopilot.latitude", 45);
        // The start-up's order: the watches are wired, then a new tick.
        wireViewControllerCallbacks(&queue);
        changeCounter.fetch_add(1);
    }
    void TearDown() override
    {
        if (view->current == autopilot)
            cameras().evilCamera->activate();
        cameras().autopilotCamera = realAutopilot;
        delete autopilot;
        destroyCameras();
        setShellServices(nullptr);
        setInputSettingsRoot(nullptr);
    }

    // One pass of the main loop, the counter advanced at its end.
    void frame()
    {
        queue.dispatch();
        applyNavigationSettings();
        driver->frame();
        changeCounter.fetch_add(1);
    }

    mwChangeQueue queue;
    NavigationWorld world;
    RecordingShell shell;
    ViewState* view = nullptr;
    std::unique_ptr<FrameDriver> driver;
    mwTrackballAutopilotMotion* realAutopilot = nullptr;
    RecordingAutopilot* autopilot = nullptr;
};

TEST_F(NavigationStart, TheFilledRegistryAsksForNoFlight)
{
    const double longitude = view->longitude, latitude = view->latitude, altitude = view->altitude;
    for (int i = 0; i < 30; ++i)
        frame();
    EXPECT_TRUE(autopilot->flights.empty())
        << "flew to " << autopilot->flights[0].target.longitude << ", " << autopilot->flights[0].target.latitude;
    EXPECT_EQ(view->current, cameras().evilCamera);
    EXPECT_EQ(view->longitude, longitude);
    EXPECT_EQ(view->latitude, latitude);
    EXPECT_EQ(view->altitude, altitude);
}

// Each request written after the wiring flies once, the zero offset too:
// writing a setting is the request, whatever its value.
TEST_F(NavigationStart, EachRequestWrittenAfterTheWiringFliesOnce)
{
    struct Case {
        const char16_t* path;
        double value;
    };
    const Case cases[] = {
        { u"export.autopilot.longitude", 13 },
        { u"export.autopilot.latitude", 23 },
        { u"export.autopilot.altitude", 0.3 },
        { u"export.autopilot.attitude", 10 },
        { u"export.autopilot.rotatude", 5 },
        { u"export.autopilot.velocitude", 0.2 },
        { u"gui.dlon", 10 },
        { u"gui.dlat", 0 },
    };
    frame();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
        autopilot->flights.clear();
        writeDouble(c.path, c.value);
        frame();
        frame();
        EXPECT_EQ(autopilot->flights.size(), 1u);
    }
}

// A view file's target, written after the wiring, is the flight that ends
// there: nothing started with the registry replaces it on the way.
TEST_F(NavigationStart, AViewFilesTargetIsReached)
{
    writeDouble(u"export.autopilot.longitude", 13);
    writeDouble(u"export.autopilot.latitude", 23);
    writeDouble(u"export.autopilot.altitude", 0.3);
    writeDouble(u"export.autopilot.velocitude", 0.5);
    int passes = 0;
    do
        frame();
    while (++passes < 3000 && (autopilot->flying || autopilot->flights.empty()));
    ASSERT_EQ(autopilot->flights.size(), 1u);
    EXPECT_FALSE(autopilot->flying) << "still flying after " << passes << " passes";
    EXPECT_NEAR(view->longitude, 13, 1e-6);
    EXPECT_NEAR(view->latitude, 23, 1e-6);
}

} // namespace
