/*
 * Runs the program's frames one after another and keeps the settings registry in step with them.
 * The constructor looks up the settings used in each pass once and keeps the pointers, so these
 * values must outlive the loop. runPass lets the hooks handle input first, then moves the view,
 * draws, and serves a capture request. The draw and freeRun settings carry the wish for further
 * frames from one pass to the next, which makes the order in which they are read and cleared
 * important.
 */
#include "app/MainLoop.h"

#include "app/AppSettings.h"
#include "app/LengthUnits.h"
#include "common/base/Clock.h"
#include "common/base/Geodesic.h"
#include "common/base/GlobeMath.h"
#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "common/shell/FrameGlobals.h"
#include "navigation/Cameras.h"
#include "navigation/LookAtCamera.h"
#include "navigation/MotionModel.h"
#include "navigation/ViewState.h"

#include <cmath>

namespace {

Vec3d* vectorOf(mwValue* value)
{
    // The kind only says that the setting holds a pointer, not to what, so this may be used only
    // for settings known to hold a Vec3d. The result points at the setting's own vector, and
    // writing through it raises no change notice.
    return value != nullptr && value->kind() == mwKind::Ptr ? static_cast<Vec3d*>(value->data.p) : nullptr;
}

} // namespace

MainLoop::MainLoop(mwValue* root, FrameDrawer& drawer, MainLoopHooks hooks)
    : root_(root)
    , drawer_(drawer)
    , hooks_(std::move(hooks))
{
    // A missing setting leaves a null pointer; flag reads that as off and setFlag ignores it.
    auto find = [root](const char16_t* path) { return root != nullptr ? root->find(path) : nullptr; };
    exit_ = find(u"state.exit");
    freeRun_ = find(u"state.freeRun");
    draw_ = find(u"model.draw");
    intro_ = find(u"state.intro");
    mouse_[0] = find(u"mouse.left");
    mouse_[1] = find(u"mouse.middle");
    mouse_[2] = find(u"mouse.right");
    lockExit_ = find(u"gui.lockExit");
    separateWindow_ = find(u"separateWindow");
    userRequest_ = find(u"userRequest");
    grabberEnable_ = find(u"frameGrabber.enable");
    syncEnable_ = find(u"synchronization.enable");
    grabberInterval_ = find(u"frameGrabber.frameInterval");
    viewOrigin_[0] = find(u"view.orgx");
    viewOrigin_[1] = find(u"view.orgy");
    viewSize_[0] = find(u"view.sizex");
    viewSize_[1] = find(u"view.sizey");
    hideFlashingLabels_ = find(u"hideFlashingLabels");
    dAltitude_ = find(u"view.dAltitude");
    if (!hooks_.clock)
        hooks_.clock = getSeconds;
}

bool MainLoop::flag(mwValue* value) const
{
    return value != nullptr && settingNumber(value, 0.0) != 0.0;
}

void MainLoop::setFlag(mwValue* value, bool on)
{
    // A setting of another kind is left as it is, although flag would read it as a number.
    if (value != nullptr && value->kind() == mwKind::Bool)
        value->setBool(on);
}

void MainLoop::measureFrameStep()
{
    const bool fixed = flag(grabberEnable_) || flag(syncEnable_);
    // While frames are grabbed or synchronized, the step clock is told to use a fixed step and is
    // given the grabber's interval, about a thirtieth of a second when unset.
    frameStep = clock_.step(hooks_.clock(), frameStep, fixed, settingNumber(grabberInterval_, 0.0333333));
}

void MainLoop::run()
{
    clock_.start(hooks_.clock());
    if (flag(exit_))
        return;
    while (runPass()) { }
}

bool MainLoop::runPass()
{
    measureFrameStep();
    if (hooks_.markProviders)
        hooks_.markProviders();
    if (hooks_.applicationStep)
        hooks_.applicationStep();
    if (hooks_.updateChannels)
        hooks_.updateChannels();
    // While the exit is locked, a request raised by the hooks above is withdrawn before it is
    // tested. Testing first would let it end the loop.
    if (flag(lockExit_))
        setFlag(exit_, false);
    if (flag(exit_))
        return false;
    updateViewFrame();
    setFlag(freeRun_, false);
    drawer_.beginFrame();
    // Read after updateViewFrame, so that a camera move in this pass counts, and cleared before
    // drawing, so that a request made while the scene is drawn survives for the next pass.
    const bool drawWanted = flag(draw_);
    setFlag(draw_, false);
    drawer_.drawScene();
    // Served between the scene and the overlay, so the on-screen controls are not yet drawn when
    // the frame is captured.
    serveUserRequest();
    if (!flag(separateWindow_))
        drawer_.drawScreenOverlay();
    drawer_.endFrame();
    // Cleared whatever came of it: a failed or unknown request is not tried again in the next
    // pass.
    setSettingNumber(userRequest_, 0);
    if (drawWanted || flag(mouse_[0]) || flag(mouse_[1]) || flag(mouse_[2]) || flag(intro_))
        setFlag(freeRun_, true);
    changeCounter.fetch_add(1);
    return !flag(exit_);
}

void MainLoop::serveUserRequest()
{
    // The number is truncated, so 3.9 counts as 3. Values outside 3 to 5 are ignored without a
    // message.
    const int request = static_cast<int>(settingNumber(userRequest_, 0.0));
    if (request < 3 || request > 5)
        return;
    // Without a capture hook the request counts as failed and the user gets the error box.
    const Status captured = hooks_.captureFrame
        ? hooks_.captureFrame(static_cast<int>(settingNumber(viewOrigin_[0], 0.0)),
            static_cast<int>(settingNumber(viewOrigin_[1], 0.0)), static_cast<int>(settingNumber(viewSize_[0], 0.0)),
            static_cast<int>(settingNumber(viewSize_[1], 0.0)))
        : kErrInvalidArgument;
    if (captured != kStatusSuccess) {
        if (hooks_.showErrorBox)
            hooks_.showErrorBox(40053);
        return;
    }
    if (hooks_.deliverCapture)
        hooks_.deliverCapture(request);
}

void MainLoop::flyToDefaultPlacemark()
{
    // Counted down before any check, so a pass that finds no placemark uses up a try as well. With
    // the initial 3, only the first three view updates come here.
    --defaultPlacemarkPasses;
    mwValue* name = root_ != nullptr ? root_->find(u"view.defaultPlacemark") : nullptr;
    mwValue* places = root_ != nullptr ? root_->find(u"export.places.myPlaces") : nullptr;
    if (name == nullptr || places == nullptr || name->kind() != mwKind::String || name->getString() == nullptr)
        return;
    if (flag(root_->find(u"hasMWA")))
        return;
    mwValue* place = places->find(name->getString());
    if (place == nullptr)
        return;
    for (const char16_t* field : { u"longitude", u"latitude", u"altitude", u"attitude", u"rotatude" }) {
        mwValue* from = place->find(field);
        std::u16string target = u"export.autopilot.";
        target += field;
        mwValue* to = root_->find(target);
        if (from != nullptr && to != nullptr) {
            // A value that is not finite is skipped and leaves the autopilot's old target for that
            // field; the other fields are still copied.
            const double value = settingNumber(from, 0.0);
            if (std::isfinite(value))
                setSettingNumber(to, value);
        }
    }
    setSettingNumber(root_->find(u"export.autopilot.velocitude"),
        settingNumber(root_->find(u"export.options.defaultAutoPilotSpeed"), 0.1));
    if (hooks_.notifyUserActivity)
        hooks_.notifyUserActivity(true, false);
}

void MainLoop::updateViewFrame()
{
    if (defaultPlacemarkPasses > 0)
        flyToDefaultPlacemark();
    ViewState* view = cameras().viewState;
    if (view != nullptr && view->current != nullptr) {
        const double altitudeBefore = view->geolocation.z;
        mwMotionModel* model = view->current;
        if (model->update()) {
            mwLookAtCamera* lookAt = cameras().lookAtCamera;
            if (lookAt != nullptr && model == lookAt) {
                Vec3d* eyeSetting = vectorOf(root_->find(u"lookAt.eye"));
                Vec3d* focusSetting = vectorOf(root_->find(u"lookAt.focus"));
                Vec3d eye = lookAt->getEye();
                Vec3d focus = lookAt->getFocus();
                // The settings receive the Cartesian points. The conversion below works on the
                // local copies and must come after this.
                if (eyeSetting != nullptr)
                    *eyeSetting = eye;
                if (focusSetting != nullptr)
                    *focusSetting = focus;
                cartesianToGeo(eye);
                cartesianToGeo(focus);
                Ellipsoid ellipsoid;
                ellipsoid.equatorialRadius = settingNumber(root_->find(u"model.radius"), 6378.137);
                ellipsoid.flattening = settingNumber(root_->find(u"model.flattening"), ellipsoid.flattening);
                // The distance along the ground is brought to planet radii and joined with the
                // height difference as the two short sides of a right triangle: 0.0003 and 0.0004
                // give 0.0005.
                const double d = geodesicDistance(eye, focus, ellipsoid) * planetRadiiPerKilometre();
                const double dz = eye.z - focus.z;
                setSettingNumber(root_->find(u"lookAt.distance"), std::sqrt(d * d + dz * dz));
                for (const char16_t* path : { u"lookAt.eye", u"lookAt.focus" }) {
                    // The vectors were written through their pointers, so listeners have to be
                    // told explicitly.
                    if (mwValue* value = root_->find(path))
                        value->notifyChanged();
                }
            }
            setFlag(draw_, true);
        }
        if (hooks_.updateFootprint)
            hooks_.updateFootprint();
        if (flag(hideFlashingLabels_))
            setSettingNumber(dAltitude_, view->geolocation.z - altitudeBefore);
    }
    if (hooks_.notifyUserActivity)
        hooks_.notifyUserActivity(false, false);
}
