/*
 * Builds one ViewState from the start view and hands the same pointer to each camera, so the
 * models all move a single view. Settings are read through small helpers that fall back to a
 * default when an entry is missing or of the wrong kind. The pointers in cameras() are null until
 * createCameras has run, and destroyCameras resets them to null.
 */
#include "navigation/Cameras.h"

#include "common/base/ViewRecord.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/Autopilots.h"
#include "navigation/EvilCamera.h"
#include "navigation/LookAtCamera.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewState.h"
#include "navigation/ViewpointCamera.h"

#include <cmath>

namespace {

// Schema defaults, used when a setting is missing.
constexpr double kDefaultMaxFlightSpeed = 10000.0; // metres per second
constexpr double kDefaultTiltSlider = 2.0;

mwValue* find(mwValue* root, const char16_t* path)
{
    return root != nullptr ? root->find(path) : nullptr;
}

// Reads a setting of whichever numeric kind it has, with a Bool as 1 or 0. A missing entry,
// another kind, or an infinite or NaN value gives the fallback, so the result is finite whenever
// the fallback is.
double number(mwValue* root, const char16_t* path, double fallback)
{
    mwValue* value = find(root, path);
    if (value == nullptr)
        return fallback;
    double v = fallback;
    switch (value->kind()) {
    case mwKind::Int:
        v = value->getInt();
        break;
    case mwKind::Float:
        v = value->getFloat();
        break;
    case mwKind::Double:
        v = value->getDouble();
        break;
    case mwKind::Bool:
        v = value->getBool() ? 1.0 : 0.0;
        break;
    default:
        break;
    }
    return std::isfinite(v) ? v : fallback;
}

// The entry must hold a pointer to a Vec3d, which its kind alone cannot tell. The point is copied
// out.
Vec3d pointSetting(mwValue* root, const char16_t* path, const Vec3d& fallback)
{
    mwValue* value = find(root, path);
    if (value == nullptr || value->kind() != mwKind::Ptr || value->getPtr() == nullptr)
        return fallback;
    return *static_cast<const Vec3d*>(value->getPtr());
}

template <typename Camera> Camera* start(Camera* camera)
{
    camera->create();
    camera->activate();
    return camera;
}

} // namespace

CameraSet& cameras()
{
    static CameraSet set;
    return set;
}

void createCameras(mwValue* root, TerrainQuery* terrain, std::function<double()> seconds)
{
    CameraSet& set = cameras();
    const Matrix44d initial = buildViewMatrix(kStartViewRecord);
    if (set.viewState == nullptr)
        set.viewState = new ViewState(initial, root, terrain);
    ViewState* view = set.viewState;
    if (seconds)
        view->seconds = std::move(seconds);
    view->setViewport(static_cast<float>(number(root, u"view.sizex", 800)),
        static_cast<float>(number(root, u"view.sizey", 600)), static_cast<float>(number(root, u"view.fovx", 60)),
        false);

    // The explicit template argument returns either class through the base pointer that the set
    // stores.
    if (number(root, u"alternateAutopilot", 0) != 0)
        set.autopilotCamera = start<mwTrackballAutopilotMotion>(new mwQuilAutopilot(view));
    else
        set.autopilotCamera = start<mwTrackballAutopilotMotion>(new mwVeskAutopilot(view));

    set.lookAtCamera = start(new mwLookAtCamera(view));
    set.lookAtCamera->setEye(pointSetting(root, u"lookAt.eye", { 0.0, 0.0, 2.0 }));
    set.lookAtCamera->setFocus(pointSetting(root, u"lookAt.focus", { 0.0, 0.0, 2.0 }));
    set.lookAtCamera->updateView();

    // Written out rather than passed to start(), so that the speed limit is in place between
    // create() and activate().
    set.flyoverCamera = new mwFlyoverCamera(view);
    set.flyoverCamera->create();
    set.flyoverCamera->maxSpeed = number(root, u"velocities.maxFlightSpeed", kDefaultMaxFlightSpeed) * metresToRadii;
    set.flyoverCamera->activate();

    set.spaceballCamera = start(new mwSpaceballCamera(view));

    set.viewpointCamera = start(new mwViewpointCamera(view));
    set.viewpointCamera->speed = number(root, u"velocities.tiltSlider", kDefaultTiltSlider);

    set.evilCamera = start(new mwEvilCamera(view));
}

void destroyCameras()
{
    // The cameras were given the view pointer, so the view state is deleted last. Deleting null
    // does nothing, so an empty set passes through unharmed.
    CameraSet& set = cameras();
    delete set.lookAtCamera;
    delete set.evilCamera;
    delete set.flyoverCamera;
    delete set.spaceballCamera;
    delete set.autopilotCamera;
    delete set.viewpointCamera;
    delete set.viewState;
    set = CameraSet {};
}
