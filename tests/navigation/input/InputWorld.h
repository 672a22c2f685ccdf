// What the input tests stand on: the settings tree and the camera set over a
// terrain with one mountain, the input side pointed at them, a recording
// shell, and the frame loop the main loop runs (application step, then the
// current model's update) at a fixed 1/60 s on a fake clock.
#pragma once

#include "app/BundleMenu.h"
#include "common/registry/ChangeQueue.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/EvilCamera.h"
#include "navigation/InputHandler.h"
#include "navigation/InputSettings.h"
#include "navigation/MouseNavigation.h"
#include "navigation/NavigationCommands.h"
#include "navigation/PlaceCycling.h"
#include "navigation/ViewState.h"
#include "support/frames/FrameDriver.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Records every shell call; the menu answers with a scripted command.
class RecordingShell : public ShellServices {
public:
    void setCursor(ShellCursor cursor) override { cursors.push_back(cursor); }
    // Menus come from the program's own resource bundle (null: none loads).
    bool loadMenu(int menuId, std::vector<ShellMenuItem>& items) override
    {
        menuLoads.push_back(menuId);
        return bundle != nullptr && win::loadBundleMenu(bundle.get(), static_cast<win::UINT>(menuId), items);
    }
    int trackPopupMenu(const std::vector<ShellMenuItem>& items) override
    {
        menus.push_back(items);
        if (duringMenu)
            duringMenu();
        return menuAnswer;
    }
    int showNoticeBox(const std::u16string& message, const std::u16string& caption) override
    {
        notices.push_back(caption + u": " + message);
        return 1;
    }
    bool openUrl(const std::u16string& url) override
    {
        opened.push_back(url);
        return true;
    }
    void addPlacemark(double longitude, double latitude, const std::u16string& name, const std::u16string& description,
        const std::u16string& url, int icon) override
    {
        placemarks.push_back({ longitude, latitude, name, description, url, icon });
    }
    void createPreferencesDialog() override { ++preferencesCreated; }
    void showPreferencesDialog() override { ++preferencesShown; }
    void showMainWindow() override { ++mainWindowShown; }
    void notifyUserActivity(bool active, bool keepTour) override { activity.push_back({ active, keepTour }); }

    struct Placemark {
        double longitude, latitude;
        std::u16string name, description, url;
        int icon;
    };
    std::shared_ptr<win::ResourceModule> bundle = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "en");
    std::vector<ShellCursor> cursors;
    std::vector<int> menuLoads;
    std::vector<std::vector<ShellMenuItem>> menus;
    std::vector<std::u16string> notices;
    std::vector<std::u16string> opened;
    std::vector<Placemark> placemarks;
    std::vector<std::pair<bool, bool>> activity;
    int preferencesCreated = 0;
    int preferencesShown = 0;
    int mainWindowShown = 0;
    int menuAnswer = 0;
    std::function<void()> duringMenu;
};

// The autopilot with every fly-to it is asked for recorded.
class RecordingAutopilot : public mwVeskAutopilot {
public:
    using mwVeskAutopilot::mwVeskAutopilot;
    bool flyTo(const ViewTarget& target, double speed) override
    {
        flights.push_back({ target, speed });
        return mwVeskAutopilot::flyTo(target, speed);
    }
    struct Flight {
        ViewTarget target;
        double speed;
    };
    std::vector<Flight> flights;
};

class InputWorld : public ::testing::Test {
protected:
    void SetUp() override
    {
        setInputSettingsRoot(world.root());
        setShellServices(&shell);
        createCameras(world.root(), &terrain, [this] { return world.now; });
        view = cameras().viewState;
        // The set's autopilot is swapped for a recording one for the test.
        realAutopilot = cameras().autopilotCamera;
        autopilot = new RecordingAutopilot(view);
        autopilot->create();
        cameras().autopilotCamera = autopilot;
        driver = std::make_unique<FrameDriver>(world, *view);
        resetMouseNavigation();
        resetPlaceCycling();
        getInputHandler().reset();
        // The first application step consumes what the settings files wrote.
        changeCounter.fetch_add(1);
        applyNavigationSettings();
        changeCounter.fetch_add(1);
        cameras().evilCamera->activate();
        autopilot->flights.clear();
        shell.activity.clear();
    }
    void TearDown() override
    {
        resetMouseNavigation();
        setScenePicker(nullptr);
        setGuiRoot(nullptr);
        getInputHandler().guiLayout = nullptr;
        if (view->current == autopilot)
            cameras().evilCamera->activate();
        cameras().autopilotCamera = realAutopilot;
        delete autopilot;
        destroyCameras();
        setShellServices(nullptr);
        setInputSettingsRoot(nullptr);
    }

    mwValue* at(const char16_t* path) { return world.at(path); }
    double number(const char16_t* path) { return readDouble(path); }

    // One pass of the main loop: the change counter advances, the queue of
    // watches is drained, the settings become commands, the model updates.
    void frame()
    {
        changeCounter.fetch_add(1);
        frameStep = FrameDriver::kFrame;
        applyNavigationSettings();
        driver->frame();
    }
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    // Before the world: the settings' watches point at it until they go.
    mwChangeQueue queue;
    NavigationWorld world;
    // A mountain far from where the tests look, so picks hit the bare globe.
    MountainTerrain terrain { 100.0, -40.0, 0.0005, 0.01 };
    RecordingShell shell;
    ViewState* view = nullptr;
    std::unique_ptr<FrameDriver> driver;
    mwTrackballAutopilotMotion* realAutopilot = nullptr;
    RecordingAutopilot* autopilot = nullptr;
};
