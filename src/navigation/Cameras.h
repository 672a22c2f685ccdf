// The camera set: the view state and the six camera singletons, built at
// start-up in a fixed order (each activation starts the next model from the
// current view; the trackball camera, activated last, stays current) and
// destroyed at shutdown. Main thread only.
#pragma once

#include <functional>

class ViewState;
class TerrainQuery;
class mwValue;
class mwTrackballAutopilotMotion;
class mwLookAtCamera;
class mwFlyoverCamera;
class mwSpaceballCamera;
class mwViewpointCamera;
class mwEvilCamera;

struct CameraSet {
    ViewState* viewState = nullptr;
    mwTrackballAutopilotMotion* autopilotCamera = nullptr;
    mwLookAtCamera* lookAtCamera = nullptr;
    mwFlyoverCamera* flyoverCamera = nullptr;
    mwSpaceballCamera* spaceballCamera = nullptr;
    mwViewpointCamera* viewpointCamera = nullptr;
    mwEvilCamera* evilCamera = nullptr;
};

// The program's set (empty until createCameras).
CameraSet& cameras();

// Builds the view state (unless one exists) on the settings root and the
// terrain seam, sizes its viewport from root.view.*, then the six cameras.
// seconds: the monotonic clock the cameras time their moves with (null:
// getSeconds).
void createCameras(mwValue* settingsRoot, TerrainQuery* terrain, std::function<double()> seconds = nullptr);
// Destroys the cameras (look-at, trackball, flyover, 3D mouse, autopilot,
// viewpoint) and then the view state.
void destroyCameras();
