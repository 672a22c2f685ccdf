// The render loop: one pass measures the frame step, pumps the window
// messages (the pump sleeps while nothing asks for a frame), turns settings
// into camera commands, updates the view, draws one frame, serves a pending
// print, e-mail or save request and ends the frame. It runs until
// root.state.exit. Main thread only.
#pragma once

#include "app/FrameStep.h"
#include "common/base/Status.h"

#include <functional>

class mwValue;
class ViewFootprint;

// What a pass draws with; the program's drawer wraps the visual context, the
// glyph cache, the frame passes and the attribution overlay.
class FrameDrawer {
public:
    virtual ~FrameDrawer() = default;
    // Steps 10 and 12: begin the frame, draw the scene passes and the copyright lines.
    virtual void beginFrame() = 0;
    virtual void drawScene() = 0;
    // Step 14: the on-screen controls (unless the view has a window of its own).
    virtual void drawScreenOverlay() = 0;
    // Step 15: the glyph cache's and the node cache's frame ends, the swap.
    virtual void endFrame() = 0;
};

// The per-pass work outside drawing; the program's hooks call the provider
// table, the attribution overlay, the channel table, the facade and the
// change queue. Unset hooks do nothing.
struct MainLoopHooks {
    std::function<double()> clock; // seconds; default getSeconds
    std::function<void()> markProviders; // steps 2 and 3
    std::function<int()> applicationStep; // step 4: pump, change queue, navigation
    std::function<void()> updateChannels; // step 5
    std::function<Status(int x, int y, int width, int height)> captureFrame; // step 13
    std::function<void(int request)> deliverCapture; // print (3), e-mail (4), save (5)
    std::function<void(int messageId)> showErrorBox; // caption 40045
    std::function<void(bool active, bool keepTour)> notifyUserActivity;
    std::function<void()> updateFootprint; // the view footprint for the current model
};

class MainLoop {
public:
    MainLoop(mwValue* root, FrameDrawer& drawer, MainLoopHooks hooks);

    // Runs passes until root.state.exit.
    void run();
    // One pass; false when the loop ends (exit was set before drawing or after it).
    bool runPass();
    // Steps 1: the frame step of a pass (sets frameStep).
    void measureFrameStep();
    // The view update of a pass.
    void updateViewFrame();

    int defaultPlacemarkPasses = 3;

private:
    bool flag(mwValue* value) const;
    void setFlag(mwValue* value, bool on);
    void flyToDefaultPlacemark();
    void serveUserRequest();

    mwValue* root_;
    FrameDrawer& drawer_;
    MainLoopHooks hooks_;
    FrameStepClock clock_;
    mwValue* exit_;
    mwValue* freeRun_;
    mwValue* draw_;
    mwValue* intro_;
    mwValue* mouse_[3];
    mwValue* lockExit_;
    mwValue* separateWindow_;
    mwValue* userRequest_;
    mwValue* grabberEnable_;
    mwValue* syncEnable_;
    mwValue* grabberInterval_;
    mwValue* viewOrigin_[2];
    mwValue* viewSize_[2];
    mwValue* hideFlashingLabels_;
    mwValue* dAltitude_;
};
