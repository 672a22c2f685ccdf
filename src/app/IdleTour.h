// The idle tour: after root.demoMode.idleTime seconds without activity the
// autopilot visits the checked places of the tour folder
// (root.export.places.demoPlaces, else myPlaces) one after another, depth
// first and endlessly, holding root.demoMode.holdTime seconds at each, until
// the user acts. A state machine over root.demoMode.enable and .isActive,
// the named timers "DemoIdleTimeout" and "DemoJumpTimeout" and a walk stack
// over the places tree. Main thread only.
#pragma once

#include <functional>
#include <string>

class mwValue;

// What the tour asks of the rest of the program; empty members take the
// program's own (the current motion model, the places pane).
struct IdleTourHooks {
    // True when the current motion model's flight has ended.
    std::function<bool()> motionIdle;
    // Stops the current motion model.
    std::function<void()> stopMotion;
    // The place's item is checked in the places pane; selecting it there.
    std::function<bool(mwValue*)> placeChecked;
    std::function<void(mwValue*)> selectPlace;
};

// Binds the tour to the settings root and resets its state (start-up).
void installIdleTour(mwValue* root, IdleTourHooks hooks = {});

// The activity report. active: the user (or a command) acted; the tour stops
// unless keepTour (its own autopilot flights). Not active: the per-pass idle
// call of the frame step, which drives the tour.
void notifyUserActivity(bool active, bool keepTour);
// Stops the tour and cancels both timers.
void stopDemoMode();
// The main frame's stop command: the tour, then the current motion.
void stopMotion();

// The timers' callbacks.
void timeoutDemoIdle(const std::u16string& name, void* userValue);
void timeoutDemoJump(const std::u16string& name, void* userValue);

// A delay in seconds as a timer's milliseconds: 0 for none (not a number,
// zero or negative), at most a day.
unsigned tourDelayMilliseconds(double seconds);
