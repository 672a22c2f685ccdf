// The camera commands and the once-per-frame step that turns navigation
// settings into them. Input never moves the camera itself: keys, joystick,
// on-screen controls, the tour and GPS write rates (root.gui.dzoom, datt,
// drot, dx, dy), one-shot offsets (root.gui.dlon, dlat) and fly-to targets
// (root.export.autopilot.*); applyNavigationSettings runs the commands for
// the rates that are non-zero and the targets written since it last looked.
// Also the change callbacks that switch the navigation mode, stop the
// current camera and aim the look-at camera. Main thread only; the cameras
// are those of cameras() (Cameras.h), the settings those of InputSettings.h.
#pragma once

class mwValue;

// Once per frame, after the main change queue was drained.
void applyNavigationSettings();
// Takes the fly-to target and the one-shot offsets as they stand for
// consumed. A value the registry was filled with (schema, settings files,
// command line) keeps a change stamp ahead of its evaluation stamp until a
// getter catches it up, which applyNavigationSettings would read as a
// request: the schema's target alone (longitude 0 at a range of 1000 radii)
// would start a flight on the first pass. Called once when the watches
// are wired, before anything can write a real request. Both stamps end at
// the change counter, so a write in the same tick reads as taken too: the
// caller advances the counter before the first request can come.
void consumeNavigationRequests();

// Zooms by levels (positive in, toward the point under the screen centre).
void zoomAutopilot(double levels);
// Tilts by degrees from the current tilt, clamped to [0, 90].
void tiltViewpointCamera(double degrees);
// Turns the heading at the drot rate for this frame.
void rotateViewpointCamera();
void panTrackballCamera(double dx, double dy, bool alternate);
// Flies to the root.export.autopilot target.
void flyToAutopilotSettings();
// Flies to the current view moved by (dlon, dlat) degrees.
void flyByOffset(double dlon, double dlat);

// Change callbacks (watch signature: snapshot of the changed value, context).
int onTrackModeChanged(const mwValue* snapshot, void* context);
int onPointModeChanged(const mwValue* snapshot, void* context);
int onFlyModeChanged(const mwValue* snapshot, void* context);
int onStopChanged(const mwValue* snapshot, void* context);
int aimLookAtFromEyeBack(const mwValue* snapshot, void* context);
int aimLookAtFromFocusBack(const mwValue* snapshot, void* context);

// The navigation modes of root.model.navMode.
enum NavMode {
    kTrackMode = 1,
    kPointMode = 2,
    kFlyMode = 3,
    kMeasureMode = 4,
    kLookAtMode = 5,
    kCircleMode = 6,
    kPickMode = 7,
    kInfoMode = 8,
    kPolylineMode = 9,
};
