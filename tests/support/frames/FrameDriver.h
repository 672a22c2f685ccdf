// Runs the camera frames the way the main loop does, at a fixed 1/60 s: the
// frame length and the fake clock advance, then the current model's update.
// No sleeps: time is whatever the driver says it is.
#pragma once

#include "navigation/MotionModel.h"
#include "navigation/ViewState.h"
#include "support/frames/NavigationWorld.h"

#include <functional>

class FrameDriver {
public:
    static constexpr double kFrame = 1.0 / 60.0;

    FrameDriver(NavigationWorld& navigationWorld, ViewState& viewState)
        : world(navigationWorld)
        , view(viewState)
    {
        view.seconds = [this] { return world.now; };
    }

    // One frame; returns whether the current model moved.
    bool frame()
    {
        frameStep = kFrame;
        world.now += kFrame;
        ++frames;
        return view.current != nullptr && view.current->update();
    }
    // Frames until done() holds (checked after each frame) or limit frames
    // ran; returns the frames run, or -1 when the limit was reached first.
    int runUntil(const std::function<bool()>& done, int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (done())
                return i;
        }
        return -1;
    }
    void run(int count)
    {
        for (int i = 0; i < count; ++i)
            frame();
    }

    NavigationWorld& world;
    ViewState& view;
    long frames = 0;
};
