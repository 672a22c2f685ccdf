/*
 * Routes mouse presses, releases and moves to the overlay editor, the GUI, the scene object under
 * the pointer or the current navigation mode, in that order of preference. Events become
 * normalised coordinates and are published as mouse settings first, because the mode handlers read
 * the buttons back from there. Moves without a button find the GUI target and hovered object, and
 * later presses and drags act on what was found. The mode handlers pick a point on the globe and
 * either drive a camera or write the result to settings. One file-wide MouseState carries targets
 * and grabs between events.
 */
#include "navigation/MouseNavigation.h"

#include "common/base/Geodesic.h"
#include "common/base/GlobeMath.h"
#include "common/base/Matrix44d.h"
#include "common/base/ScalarMath.h"
#include "common/base/ViewRecord.h"
#include "common/dbase/Drawable.h"
#include "common/dbase/DrawableServices.h"
#include "common/registry/Value.h"
#include "common/shell/ShellServices.h"
#include "navigation/Autopilots.h"
#include "navigation/Cameras.h"
#include "navigation/ContextMenu.h"
#include "navigation/EvilCamera.h"
#include "navigation/InputSettings.h"
#include "navigation/LookAtCamera.h"
#include "navigation/NavigationCommands.h"
#include "navigation/PointerTracker.h"
#include "navigation/RateCameras.h"
#include "navigation/ViewState.h"

#include <algorithm>
#include <cmath>

namespace {

// A press this close to a handle, circle centre or measurement end grabs it:
// squared pixel distance, 6 pixels.
constexpr double kGrabRadiusSquared = 36.0;
// The overlay counts as under the pointer within 2.5 % of its size around it.
constexpr double kOverlayMargin = 0.025;
// Mode flags of a control that stops navigation while pressed.
constexpr uint32_t kModeSolid = 0x10000;
constexpr uint32_t kModeStopMotion = 0x1000;

// Carries what one event must tell the next. The drawables are borrowed, so clearHoveredDrawable
// has to be called before one of them is destroyed.
struct MouseState {
    mwDrawable* hovered = nullptr;
    // Picked only by moves with no button down, so it stays fixed during a drag and the drag keeps
    // going to the drawable it began on.
    mwDrawable* guiTarget = nullptr;
    mwDrawable* guiRoot = nullptr;
    ScenePicker* picker = nullptr;
    // Decided at the press: true makes the drag move the centre, false makes it set the radius.
    bool circleGrab = false;
    // 1 drags the beginning and 2 the end; 0 is a new measurement, whose drag also moves the end.
    int measureGrab = 0;
    // Index into overlay.points of the handle being dragged, or -1. It outlives the release, but
    // moves without the left button do not use it.
    int overlayHandle = -1;
    Vec3d overlayPoint; // longitude/180, latitude/180
    bool insideOverlay = false;
    // Set while a modal loop (the context menu) runs inside a button
    // handler: input that arrives meanwhile does not reach navigation.
    bool modal = false;
};

MouseState state;

ViewState* view()
{
    return cameras().viewState;
}

mwMotionModel* currentModel()
{
    ViewState* v = view();
    return v != nullptr ? v->current : nullptr;
}

// x / size mapped to [-1, 1]; a view of no size gives the centre.
double normalised(double offset, double size)
{
    // An offset of 200 in a size of 800 gives 400 / 800 - 1 = -0.5.
    return size > 0.0 && std::isfinite(size) ? offset * 2.0 / size - 1.0 : 0.0;
}

void viewCoordinates(int x, int y, double& mx, double& my)
{
    mx = normalised(x - readDouble(u"view.orgx"), readDouble(u"view.sizex"));
    my = normalised(y - readDouble(u"view.orgy"), readDouble(u"view.sizey"));
}

void guiCoordinates(int x, int y, double& gx, double& gy)
{
    gx = normalised(x - readDouble(u"gui.orgx"), readDouble(u"view.sizex"));
    // The vertical range spans the GUI strip and the view together: with heights of 100 and 700,
    // an offset of 400 is the middle, 0.
    gy = normalised(y - readDouble(u"gui.orgy"), readDouble(u"gui.sizey") + readDouble(u"view.sizey"));
}

void publishPointer(double mx, double my)
{
    writeFloat(u"mouse.x", static_cast<float>(mx));
    writeFloat(u"mouse.y", static_cast<float>(my));
}

bool leftDown()
{
    return readBool(u"mouse.left");
}

bool rightDown()
{
    return readBool(u"mouse.right");
}

bool anyButtonDown()
{
    return readBool(u"mouse.left") || readBool(u"mouse.middle") || readBool(u"mouse.right");
}

void markDraw()
{
    writeBool(u"model.draw", true);
}

void setCursor(ShellCursor cursor)
{
    shellServices().setCursor(cursor);
}

// The model that picks: the current one, the look-at camera made current
// when there is none.
mwMotionModel* pickingModel()
{
    if (mwMotionModel* model = currentModel())
        return model;
    if (mwLookAtCamera* lookAt = cameras().lookAtCamera) {
        lookAt->activate();
        return lookAt;
    }
    return nullptr;
}

// Removes the terrain exaggeration from a picked Cartesian point.
Vec3d removeExaggeration(const Vec3d& p)
{
    const double length = p.length();
    if (!(length > 0.0) || !std::isfinite(length))
        return p;
    const double s = elevationScale();
    const Vec3d u { p.x / length, p.y / length, p.z / length };
    // Only the part beyond the unit sphere is scaled: at an exaggeration of 2, a point at length
    // 1.02 comes back at 1.01 in the same direction.
    return { u.x + (p.x - u.x) / s, u.y + (p.y - u.y) / s, u.z + (p.z - u.z) / s };
}

// The point under (x, y) with the exaggeration removed; false without a model.
bool pickPoint(double x, double y, Vec3d& out)
{
    mwMotionModel* model = pickingModel();
    if (model == nullptr)
        return false;
    // The result of the pick is not passed on: true from this function means that a model did the
    // picking, not that the ray met the globe.
    model->pickEarthPoint(x, y);
    out = removeExaggeration(model->pickedPointXYZ);
    return true;
}

// (x, y, z, 1) x world x perspective, divided by w; false behind the eye or
// without a view.
bool projectToScreen(const Vec3d& p, double& sx, double& sy)
{
    ViewState* v = view();
    if (v == nullptr)
        return false;
    Matrix44d m;
    // Points are row vectors, so the world matrix comes first and the translation sits in the
    // fourth row, as the index 4 * i + j below expects.
    m.multiply(v->worldMatrix, v->perspMatrix);
    const double in[4] = { p.x, p.y, p.z, 1.0 };
    double out[4] = { 0, 0, 0, 0 };
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i)
            out[j] += in[i] * m.m[4 * i + j];
    }
    if (!(out[3] != 0.0) || !std::isfinite(out[3]))
        return false;
    sx = out[0] / out[3];
    sy = out[1] / out[3];
    return std::isfinite(sx) && std::isfinite(sy);
}

// Squared pixel distance between a projected point and the pointer.
double pixelDistanceSquared(const Vec3d& p, double mx, double my)
{
    double sx, sy;
    // Infinity fails each grab test, so a point that cannot be projected is not grabbed.
    if (!projectToScreen(p, sx, sy))
        return INFINITY;
    // Normalised coordinates run over 2 units, hence the half: in a view 800 wide, a difference of
    // 0.015 is 6 pixels, which alone gives the squared grab limit of 36.
    const double dxp = (sx - mx) * readDouble(u"view.sizex") * 0.5;
    const double dyp = (sy - my) * readDouble(u"view.sizey") * 0.5;
    return dxp * dxp + dyp * dyp;
}

double globeDistance(const Vec3d& a, const Vec3d& b)
{
    Vec3d ga = a, gb = b;
    cartesianToGeo(ga);
    cartesianToGeo(gb);
    Ellipsoid ellipsoid;
    ellipsoid.equatorialRadius = readDouble(u"model.radius", 6378.137);
    ellipsoid.flattening = readDouble(u"model.flattening", 1.0 / 298.257223563);
    if (!(ellipsoid.equatorialRadius > 0.0))
        return 0.0;
    // Dividing by the equatorial radius gives a distance in globe radii, the unit of the Cartesian
    // points: 637.8137 over 6378.137 is 0.1. It also lets the result be combined with heights
    // above the unit globe.
    return geodesicDistance(ga, gb, ellipsoid) / ellipsoid.equatorialRadius;
}

bool guiTargetStopsMotion()
{
    mwDrawable* target = state.guiTarget;
    // Both flags are required; a target with just one of them does not stop the motion.
    return target != nullptr && (target->mode & (kModeSolid | kModeStopMotion)) == (kModeSolid | kModeStopMotion);
}

void stopCurrent()
{
    if (mwMotionModel* model = currentModel())
        model->stop();
}

// The press column of the mode table (press true) or its drag column.
void runModeHandler(int navMode, double mx, double my, bool press, bool separate)
{
    switch (navMode) {
    case kPointMode:
        pointClickMouse(mx, my);
        break;
    case kFlyMode:
        flyModeMouse(mx, my, press);
        break;
    case kMeasureMode:
        // Switched on before the call because measureModeMouse returns at once while this setting
        // is off; circleModeMouse depends on circle.enable in the same way.
        writeBool(u"measurement.enable", true);
        measureModeMouse(mx, my, press);
        break;
    case kLookAtMode:
        lookAtModeMouse(mx, my);
        break;
    case kCircleMode:
        writeBool(u"circle.enable", true);
        if (!separate)
            circleModeMouse(mx, my, press);
        break;
    case kPickMode:
        writeBool(u"pick.enable", true);
        if (!separate)
            pickModeMouse(mx, my);
        break;
    case kPolylineMode:
        // The press sets up a trackball drag, but moves are not followed. Control points are
        // edited by polylineAfterPress, or by runPressOverObject when an object is under the
        // pointer.
        if (press)
            trackModeMouse(mx, my, press);
        break;
    default:
        trackModeMouse(mx, my, press);
        break;
    }
}

// Differs from an ordinary press only in polyline mode, where the click adds a control point
// without going through the trackball handler first.
void runPressOverObject(int navMode, double mx, double my, bool separate)
{
    if (navMode == kPolylineMode) {
        writeBool(u"polyline.enable", true);
        addPolylineControl(mx, my);
        return;
    }
    // In the separate window the circle and pick modes only switch on.
    runModeHandler(navMode, mx, my, true, separate);
}

void polylineAfterPress(int button, double mx, double my)
{
    writeBool(u"polyline.enable", true);
    // The left button appends a point; any other button takes the last one off.
    if (button == 0)
        addPolylineControl(mx, my);
    else
        removePolylineControl();
}

// The first taker ends the event: overlay handle, then GUI target, then hovered object, then the
// navigation mode. Navigation is stopped before a press is handled, so that a globe still in
// motion does not slide away under the new action; fly mode keeps moving unless an object was
// pressed.
void buttonEvent(int button, bool down, int x, int y, bool separate)
{
    if (state.modal)
        return;
    double mx, my, gx, gy;
    viewCoordinates(x, y, mx, my);
    guiCoordinates(x, y, gx, gy);
    publishPointer(mx, my);
    // Button 0 is left, 2 is middle and any other number is right. This has to be written before
    // any handler runs, since leftDown and rightDown read it back.
    writeBool(button == 0 ? u"mouse.left" : button == 2 ? u"mouse.middle" : u"mouse.right", down);
    writeBool(u"mouse.trigger", down);
    writeBool(u"mouse.release", !down);
    writeBool(u"mouse.motion", false);
    writeBool(u"mouse.passive", false);

    // Passed as a press for releases as well: a left release has just cleared mouse.left, so the
    // call returns false and the release carries on below.
    if (readBool(u"overlay.enable") && overlayEditMouse(mx, my, true))
        return;

    // The separate window has no GUI of its own here, so a target found in the main window must
    // not receive its clicks.
    mwDrawable* target = separate ? nullptr : state.guiTarget;
    if ((target != nullptr && guiTargetStopsMotion()) || state.hovered != nullptr) {
        // Written only when not already zero, which spares a needless write to the setting.
        if (readDouble(u"gui.dx") != 0.0)
            writeDouble(u"gui.dx", 0.0);
        if (readDouble(u"gui.dy") != 0.0)
            writeDouble(u"gui.dy", 0.0);
        if (down) {
            if (mwEvilCamera* trackball = cameras().evilCamera)
                trackball->stop();
            markDraw();
        }
    }
    if (target != nullptr) {
        // Presses and releases both end here, so a click on the GUI does not reach the scene
        // behind it.
        guiPointerTracker().dispatch(gx, gy);
        return;
    }
    const int navMode = readInt(u"model.navMode", kTrackMode);
    if (state.hovered != nullptr) {
        if (down) {
            stopCurrent();
            if (button == 0) {
                runPressOverObject(navMode, mx, my, separate);
            } else if (separate) {
                // No menu opens from the separate window; the object is just forgotten, without a
                // pointerLeave, matching hover, which sends no enter or leave for that window.
                state.hovered = nullptr;
            } else {
                mwDrawable* object = state.hovered;
                state.modal = true;
                openMenu(object);
                state.modal = false;
                // Cleared before pointerLeave receives the record, so that hits gathered before
                // the menu opened are not handed on.
                sceneHitRecord().clear();
                // Re-read: the object may have been destroyed while the menu
                // was up (a packet unloaded), which cleared the pointer.
                if (state.hovered != nullptr) {
                    state.hovered->pointerLeave(&sceneHitRecord());
                    state.hovered = nullptr;
                }
            }
            // Removing the last point comes after the menu has closed. navMode was read before it
            // opened, so a mode chosen in the menu takes effect from the next event.
            if (button != 0 && navMode == kPolylineMode) {
                writeBool(u"polyline.enable", true);
                removePolylineControl();
            }
        }
        markDraw();
        return;
    }
    if (down) {
        // Fly mode gets its presses while moving; flyModeMouse decides what they do to the flight.
        if (navMode != kFlyMode)
            stopCurrent();
        runModeHandler(navMode, mx, my, true, separate);
        // Follows the mode handler, which has already started the trackball for this press; only
        // the point list is changed here.
        if (navMode == kPolylineMode)
            polylineAfterPress(button, mx, my);
        markDraw();
        return;
    }
    if (navMode == kFlyMode) {
        const char16_t* released = button == 0 ? u"mouse.left" : button == 2 ? u"mouse.middle" : u"mouse.right";
        // flyModeMouse learns the button from the settings, and this release has already cleared
        // its flag. The flag is raised for the length of the call so that the camera hears of the
        // release with the same arguments as a press, then lowered again so that later moves do
        // not count as drags.
        writeBool(released, true);
        flyModeMouse(mx, my, true);
        writeBool(released, false);
    }
    // Reached only by releases that no overlay handle, GUI target or object took.
    if (mwMotionModel* model = currentModel())
        model->tick();
}

// The overlay's bounds widened by the margin, in degrees.
bool insideOverlay(const Vec3d& geo)
{
    const double north = readDouble(u"overlay.north"), south = readDouble(u"overlay.south");
    const double east = readDouble(u"overlay.east"), west = readDouble(u"overlay.west");
    const double lon = geo.x * 180.0, lat = geo.y * 180.0;
    // Sorting the edges lets an overlay with swapped bounds work as well. With west -10 and east
    // 10 the margin is 20 * 0.025 = 0.5, so longitudes between -10.5 and 10.5 count as inside. The
    // comparisons are strict, so an overlay of no width or no height contains nothing.
    const double lo = std::min(west, east), hi = std::max(west, east);
    const double bottom = std::min(south, north), top = std::max(south, north);
    const double mw = (hi - lo) * kOverlayMargin, mh = (top - bottom) * kOverlayMargin;
    return lon > lo - mw && lon < hi + mw && lat > bottom - mh && lat < top + mh;
}

void hover(double mx, double my, double gx, double gy, bool separate)
{
    writeBool(u"mouse.motion", false);
    writeBool(u"mouse.passive", true);
    if (!separate) {
        // The GUI is asked first and hides the scene: on a hit the scene is not picked, and the
        // hovered object stays as it was.
        state.guiTarget = guiPointerTracker().pick(gx, gy, state.guiRoot);
        if (state.guiTarget != nullptr) {
            setCursor(ShellCursor::Arrow);
            return;
        }
    }
    mwMotionModel* model = currentModel();
    if (model == nullptr) {
        // Without a current model the trackball takes over here, whereas pickingModel falls back
        // to the look-at camera.
        if ((model = cameras().evilCamera) != nullptr)
            model->activate();
    }
    if (model == nullptr)
        return;
    // Has to come before the scene pick, which starts from the pickedPoint that this call sets.
    const bool hit = model->pickEarthPoint(mx, my);
    if (!hit)
        setCursor(ShellCursor::OffGlobe);
    else if (readInt(u"model.navMode", kTrackMode) == kTrackMode && !state.insideOverlay)
        setCursor(ShellCursor::OverGlobe);
    else
        setCursor(ShellCursor::Arrow);

    PointerTracker& record = sceneHitRecord();
    // The record is shared between picks, so hits of the last one must go before the picker gets
    // it again.
    record.clear();
    mwDrawable* answer = nullptr;
    if (state.picker != nullptr && view() != nullptr) {
        Matrix44d viewProjection;
        viewProjection.multiply(view()->worldMatrix, view()->perspMatrix);
        answer = state.picker->pick(model->pickedPoint, viewProjection, mx, my, record);
    }
    // Enter and leave are sent only on a change, the old object first. A pointer resting on one
    // object therefore causes no repeated calls.
    if (answer != state.hovered) {
        if (!separate) {
            if (state.hovered != nullptr)
                state.hovered->pointerLeave(&record);
            if (answer != nullptr)
                answer->pointerEnter(&record);
        }
        state.hovered = answer;
    }
    if (state.hovered != nullptr)
        setCursor(ShellCursor::Arrow);
    markDraw();
}

void moveEvent(int x, int y, bool separate)
{
    if (state.modal)
        return;
    double mx, my, gx, gy;
    viewCoordinates(x, y, mx, my);
    guiCoordinates(x, y, gx, gy);
    publishPointer(mx, my);
    if (readBool(u"overlay.enable")) {
        // Done before hover runs, which needs insideOverlay to choose the cursor: over the overlay
        // the arrow replaces the globe cursor.
        if (mwMotionModel* model = currentModel()) {
            model->pickEarthPoint(mx, my);
            state.insideOverlay = insideOverlay(model->pickedPoint);
        }
        if (overlayEditMouse(mx, my, false)) {
            setCursor(ShellCursor::Arrow);
            return;
        }
    }
    if (!anyButtonDown()) {
        hover(mx, my, gx, gy, separate);
        return;
    }
    writeBool(u"mouse.motion", true);
    writeBool(u"mouse.passive", false);
    // A drag that began on a GUI drawable stays with it even when the pointer leaves it, since the
    // target is not picked again while a button is down.
    if (!separate && state.guiTarget != nullptr)
        guiPointerTracker().dispatch(gx, gy);
    else
        runModeHandler(readInt(u"model.navMode", kTrackMode), mx, my, false, separate);
    markDraw();
}

void reportActivity()
{
    shellServices().notifyUserActivity(true, false);
}

} // namespace

// Fills in the calls that drawables make back into pointer handling. Both tracker callbacks accept
// null: nothing is recorded, and the point comes back as a default Vec3d.
void fillDrawableServices(DrawableServices& services)
{
    services.recordHit = [](PointerTracker* tracker, mwDrawable* drawable, const Vec3d& point) {
        if (tracker != nullptr)
            tracker->recordHit(drawable, point);
    };
    services.pointerPoint = [](PointerTracker* tracker) { return tracker != nullptr ? tracker->point : Vec3d {}; };
    services.clearHoveredDrawable = clearHoveredDrawable;
}

void setScenePicker(ScenePicker* picker)
{
    state.picker = picker;
}

ScenePicker* scenePicker()
{
    return state.picker;
}

void setGuiRoot(mwDrawable* root)
{
    state.guiRoot = root;
}

mwDrawable* pointerGuiRoot()
{
    return state.guiRoot;
}

mwDrawable* guiTarget()
{
    return state.guiTarget;
}

mwDrawable* hoveredDrawable()
{
    return state.hovered;
}

// Drops each reference held here and in both trackers. It is safe to call for a drawable that
// nobody points at, and buttonEvent relies on it when an object is destroyed while its menu is
// open.
void clearHoveredDrawable(mwDrawable* drawable)
{
    if (drawable == nullptr)
        return;
    if (state.hovered == drawable)
        state.hovered = nullptr;
    if (state.guiTarget == drawable)
        state.guiTarget = nullptr;
    if (state.guiRoot == drawable)
        state.guiRoot = nullptr;
    guiPointerTracker().forget(drawable);
    sceneHitRecord().forget(drawable);
}

void resetMouseNavigation()
{
    ScenePicker* picker = state.picker;
    mwDrawable* root = state.guiRoot;
    // Resets grabs, targets and the modal flag in one go; the picker and GUI root are put back
    // because they are set from outside and no mouse event would restore them.
    state = MouseState {};
    state.picker = picker;
    state.guiRoot = root;
    guiPointerTracker() = PointerTracker {};
    sceneHitRecord() = PointerTracker {};
}

void handleMouseButton(int button, bool down, int x, int y)
{
    buttonEvent(button, down, x, y, false);
}

void handleMouseMove(int x, int y)
{
    moveEvent(x, y, false);
}

void separateWindowMouseButton(int button, bool down, int x, int y)
{
    buttonEvent(button, down, x, y, true);
}

void separateWindowMouseMove(int x, int y)
{
    moveEvent(x, y, true);
}

void trackModeMouse(double x, double y, bool press)
{
    if (state.guiTarget != nullptr)
        return;
    mwEvilCamera* camera = cameras().evilCamera;
    if (camera == nullptr)
        return;
    // Costs nothing while the camera is already current, as activate then returns at once; so it
    // can be called for every drag step.
    camera->activate();
    if (leftDown()) {
        reportActivity();
        setCursor(ShellCursor::OverGlobe);
        // The first call of a gesture has press set and gives the camera its starting point; later
        // calls are measured as drags. If both buttons are down, rotation wins.
        camera->rotateDrag(x, y, press);
    } else if (rightDown()) {
        reportActivity();
        setCursor(ShellCursor::SizeNorthSouth);
        camera->zoomDrag(x, y, press);
    }
}

void flyModeMouse(double x, double y, bool press)
{
    mwFlyoverCamera* camera = cameras().flyoverCamera;
    if (camera == nullptr)
        return;
    camera->activate();
    // Only drags are held back by a GUI target; presses go on to the camera.
    if (!press && state.guiTarget != nullptr)
        return;
    if (leftDown()) {
        // The third argument carries the button here, 0 for left and 1 for right, and the flag
        // tells a press from a drag.
        camera->onMouseDrag(static_cast<float>(x), static_cast<float>(y), 0, press);
        reportActivity();
    } else if (rightDown()) {
        reportActivity();
        camera->onMouseDrag(static_cast<float>(x), static_cast<float>(y), 1, press);
    }
    setCursor(ShellCursor::Arrow);
}

void lookAtModeMouse(double x, double y)
{
    mwLookAtCamera* camera = cameras().lookAtCamera;
    if (camera == nullptr)
        return;
    camera->activate();
    if (leftDown()) {
        // Left places the eye and right the focus. The flag is true for drags too, so the point
        // follows the pointer for as long as the button is held.
        camera->onMouseDrag(static_cast<float>(x), static_cast<float>(y), 0, true);
        // Read back from the camera rather than from the pick: on a miss, the setting is written
        // with the eye the camera still holds.
        writeVector(u"lookAt.eye", camera->getEye());
    } else if (rightDown()) {
        camera->onMouseDrag(static_cast<float>(x), static_cast<float>(y), 1, true);
        writeVector(u"lookAt.focus", camera->getFocus());
    }
}

void pickModeMouse(double x, double y)
{
    Vec3d p;
    if (pickPoint(x, y, p))
        writeVector(u"pick.point", p);
}

void addPolylineControl(double x, double y)
{
    Vec3d p;
    if (!pickPoint(x, y, p))
        return;
    // One setting carries the newest point for each click, and the count rises with it.
    writeVector(u"polyline.control", p);
    writeInt(u"polyline.numControls", readInt(u"polyline.numControls") + 1);
}

void removePolylineControl()
{
    const int count = readInt(u"polyline.numControls");
    // Only the count goes down; polyline.control keeps its value. A count of 1, 0 or less ends at
    // 0, so it cannot become negative.
    writeInt(u"polyline.numControls", count <= 1 ? 0 : count - 1);
}

void circleModeMouse(double x, double y, bool press)
{
    if (!readBool(u"circle.enable") || !leftDown())
        return;
    Vec3d p;
    if (!pickPoint(x, y, p))
        return;
    if (press) {
        Vec3d centre;
        // Tested against the old centre, before the new one is written below. A press within 6
        // pixels of it moves the circle and keeps its radius; a press elsewhere starts a new
        // circle of radius 0 that the drag then opens.
        state.circleGrab
            = readVector(u"circle.center", centre) && pixelDistanceSquared(centre, x, y) <= kGrabRadiusSquared;
        if (!state.circleGrab)
            writeDouble(u"circle.radius", 0.0);
        writeVector(u"circle.center", p);
        return;
    }
    if (state.circleGrab) {
        writeVector(u"circle.center", p);
        return;
    }
    Vec3d centre;
    // The radius is the distance along the ellipsoid from the centre to the pointer, in globe
    // radii.
    if (readVector(u"circle.center", centre))
        writeDouble(u"circle.radius", globeDistance(centre, p));
}

void measureModeMouse(double x, double y, bool press)
{
    if (!readBool(u"measurement.enable"))
        return;
    Vec3d p;
    // Without the left button the ends stay put, but the distance below is still brought up to
    // date.
    if (leftDown() && pickPoint(x, y, p)) {
        Vec3d begin, end;
        const bool haveBegin = readVector(u"measurement.begin", begin);
        const bool haveEnd = readVector(u"measurement.end", end);
        if (press) {
            // The beginning is tried first, so when both ends lie within reach of the pointer it
            // is the beginning that moves.
            if (haveBegin && pixelDistanceSquared(begin, x, y) < kGrabRadiusSquared) {
                writeVector(u"measurement.begin", p);
                state.measureGrab = 1;
            } else if (haveEnd && pixelDistanceSquared(end, x, y) < kGrabRadiusSquared) {
                writeVector(u"measurement.end", p);
                state.measureGrab = 2;
            } else {
                // Both ends start at the pressed point, giving a length of 0; with measureGrab 0
                // the drag then pulls the end away.
                writeVector(u"measurement.begin", p);
                writeVector(u"measurement.end", p);
                state.measureGrab = 0;
            }
        } else if (state.measureGrab == 1) {
            writeVector(u"measurement.begin", p);
        } else {
            writeVector(u"measurement.end", p);
        }
    }
    Vec3d begin, end;
    if (!readVector(u"measurement.begin", begin) || !readVector(u"measurement.end", end))
        return;
    const double d = globeDistance(begin, end);
    Vec3d gb = begin, ge = end;
    cartesianToGeo(gb);
    cartesianToGeo(ge);
    const double rise = ge.z - gb.z;
    // Combines the ground distance with the difference in height as the sides of a right triangle,
    // both in globe radii: 0.003 along the ground and 0.004 up give 0.005.
    writeDouble(u"measurement.distance", std::sqrt(d * d + rise * rise));
}

// Works out a flight target for the clicked point and leaves it in the export.autopilot settings;
// no motion call is made here beyond activating the autopilot. The left button goes closer, the
// right one backs away, and the current tilt and heading are kept as the view about the clicked
// point.
void pointClickMouse(double x, double y)
{
    mwTrackballAutopilotMotion* autopilot = cameras().autopilotCamera;
    ViewState* v = view();
    if (autopilot == nullptr || v == nullptr)
        return;
    autopilot->activate();
    if (state.guiTarget != nullptr)
        return;
    autopilot->pickEarthPoint(x, y);
    const Vec3d P = autopilot->pickedPointXYZ;
    const Vec3d geo = autopilot->pickedPoint;
    Vec3d eye;
    if (!readVector(u"view.position", eye))
        eye = v->position;
    const double r
        = std::sqrt((eye.x - P.x) * (eye.x - P.x) + (eye.y - P.y) * (eye.y - P.y) + (eye.z - P.z) * (eye.z - P.z));

    // The geographic point is in half turns (longitude / 180), so a factor of pi gives radians.
    // The range of 1.0 only serves to build a matrix; the real range is worked out further down.
    ViewRecord record { geo.x * kPi, geo.y * kPi, 1.0, readDouble(u"model.attitude") * kPi / 180.0,
        readDouble(u"model.heading") * kPi / 180.0, 0.0, 0.0 };
    const Matrix44d focus = buildFocusViewMatrix(record);
    Matrix44d inverse;
    if (!inverse.setInverse(focus))
        return;
    const double length = P.length();
    Matrix44d lift;
    // The shift is the part of P beyond the unit sphere: for P at (0, 0, 1.01) it is (0, 0, 0.01).
    // It is applied to the inverse, which maps from the camera to the globe, and the result is
    // inverted again to give a view matrix that can be decomposed.
    if (length > 0.0)
        lift.makeTranslation(P.x - P.x / length, P.y - P.y / length, P.z - P.z / length);
    else
        lift.makeTranslation(0.0, 0.0, 0.0);
    Matrix44d lifted;
    lifted.multiply(inverse, lift);
    Matrix44d targetMatrix;
    if (!targetMatrix.setInverse(lifted))
        return;
    const ViewRecord target = decomposeViewMatrix(targetMatrix);
    const double lon = target.a * 180.0 / kPi, lat = target.b * 180.0 / kPi;
    Vec3d ground { lon / 180.0, lat / 180.0, 0.0 };
    geoToCartesian(ground);
    // Distance from the clicked point to the zero-height point at the target's coordinates. It is
    // added to the range so that high ground does not shorten the approach.
    const double h = std::sqrt((P.x - ground.x) * (P.x - ground.x) + (P.y - ground.y) * (P.y - ground.y)
        + (P.z - ground.z) * (P.z - ground.z));

    double range, speed;
    if (leftDown()) {
        reportActivity();
        // A quarter of the distance, but no nearer than just outside the near sphere: r = 0.4 and
        // h = 0.01 give 0.11.
        range = std::max(r * 0.25 + h, 1.01 * v->nearSphere.radius);
        speed = readDouble(u"velocities.pointClickIn", 0.4);
    } else if (rightDown()) {
        reportActivity();
        // Four times the distance, capped at 10 globe radii: r = 0.4 and h = 0.01 give 1.61, while
        // r = 3 would give more than 12 and is cut to 10.
        range = std::min(r * 4.0 + h, 10.0);
        speed = readDouble(u"velocities.pointClickOut", 0.4);
    } else {
        setCursor(ShellCursor::Arrow);
        return;
    }
    // Checked before the first write, so that a failed pick leaves the previous target whole
    // instead of half replaced.
    if (!std::isfinite(range) || !std::isfinite(lon) || !std::isfinite(lat))
        return;
    writeDouble(u"export.autopilot.longitude", lon);
    writeDouble(u"export.autopilot.latitude", lat);
    writeDouble(u"export.autopilot.altitude", range);
    writeDouble(u"export.autopilot.attitude", target.d * 180.0 / kPi);
    writeDouble(u"export.autopilot.rotatude", target.e * 180.0 / kPi);
    writeDouble(u"export.autopilot.velocitude", speed);
    setCursor(ShellCursor::SizeNorthSouth);
}

// Returns true when the event belongs to the overlay and must go no further. A press looks for a
// handle and remembers the picked point; each later move shifts the bounds by the difference from
// the last pick. While a handle is held, moves are consumed even if nothing can be picked.
bool overlayEditMouse(double x, double y, bool press)
{
    if (!leftDown())
        return false;
    mwValue* pointsValue = inputSetting(u"overlay.points");
    if (press) {
        state.overlayHandle = -1;
        const Vec3d* points = pointsValue != nullptr && pointsValue->kind() == mwKind::Ptr
            ? static_cast<const Vec3d*>(pointsValue->getPtr())
            : nullptr;
        if (points == nullptr)
            return false;
        // The setting holds a bare pointer, so its owner must keep at least this many points
        // behind it. The limit of 9 matches the handles 0 to 8 of the switch below.
        const int count = std::clamp(readInt(u"overlay.npts", 9), 0, 9);
        for (int i = 0; i < count; ++i) {
            // The search ends at the first handle in reach, so the lowest index wins where handles
            // overlap.
            if (pixelDistanceSquared(points[i], x, y) < kGrabRadiusSquared) {
                state.overlayHandle = i;
                break;
            }
        }
        if (state.overlayHandle < 0)
            return false;
        mwMotionModel* model = pickingModel();
        if (model != nullptr) {
            model->pickEarthPoint(x, y);
            state.overlayPoint = model->pickedPoint;
        }
        return true;
    }
    if (state.overlayHandle < 0)
        return false;
    mwMotionModel* model = pickingModel();
    if (model == nullptr)
        return true;
    model->pickEarthPoint(x, y);
    const Vec3d picked = model->pickedPoint;
    double dlon = (picked.x - state.overlayPoint.x) * 180.0;
    const double dlat = (picked.y - state.overlayPoint.y) * 180.0;
    // Each move is measured from the one before, not from the press, because the bounds already
    // contain the earlier steps.
    state.overlayPoint = picked;
    if (!std::isfinite(dlon) || !std::isfinite(dlat))
        return true;
    // Takes the short way round: from longitude 179 to -179 the raw difference is -358, which
    // becomes 2.
    dlon = std::remainder(dlon, 360.0);

    double N = readDouble(u"overlay.north"), S = readDouble(u"overlay.south");
    double E = readDouble(u"overlay.east"), W = readDouble(u"overlay.west");
    // Taken before any edge moves, since the ratios below need the old shape. Width is west minus
    // east, so it is negative when east is the larger number; the signs in the cases allow for
    // that.
    const double height = N - S, width = W - E;
    const bool shift = readBool(u"gui.shift");
    // The ratio terms keep the shape of the overlay; an overlay of no height
    // or width has no shape to keep, and the division would write infinities
    // into the bounds (and the overlay's file).
    auto ratio = [](double numerator, double denominator) {
        const double c = numerator / denominator;
        return denominator != 0.0 && std::isfinite(c) ? c : 0.0;
    };
    // Handle 0 moves the whole overlay and ignores shift. Handles 1 to 8 run round the edge from
    // the south-west corner: south, south-east, east, north-east, north, north-west, west. Shift
    // moves the opposite edges the other way, which keeps the centre in place.
    switch (state.overlayHandle) {
    case 0:
        N += dlat, S += dlat, E += dlon, W += dlon;
        break;
    case 1:
        W += dlon, S += dlat;
        if (shift)
            E -= dlon, N -= dlat;
        break;
    case 2:
        S += dlat;
        if (shift) {
            N -= dlat;
            // Example with north 10, south 0, east 20, west 0 and dlat -1: the height grows from
            // 10 to 12, c = -20 * -1 / 10 = 2, so west becomes -2 and east 22. The width is then
            // 24, still twice the height.
            const double c = ratio(width * dlat, height);
            W -= c, E += c;
        }
        break;
    case 3:
        S += dlat, E += dlon;
        if (shift)
            N -= dlat, W -= dlon;
        break;
    case 4:
        E += dlon;
        if (shift) {
            W -= dlon;
            // The same for a side handle: with those bounds and dlon 2, c = 10 * 2 / -20 = -1,
            // which puts north at 11 and south at -1.
            const double c = ratio(height * dlon, width);
            N -= c, S += c;
        }
        break;
    case 5:
        N += dlat, E += dlon;
        if (shift)
            S -= dlat, W -= dlon;
        break;
    case 6:
        N += dlat;
        if (shift) {
            S -= dlat;
            const double c = ratio(width * dlat, height);
            E -= c, W += c;
        }
        break;
    case 7:
        N += dlat, W += dlon;
        if (shift)
            S -= dlat, E -= dlon;
        break;
    case 8:
        W += dlon;
        if (shift) {
            E -= dlon;
            const double c = ratio(height * dlon, width);
            N += c, S -= c;
        }
        break;
    default:
        return false;
    }
    const struct {
        const char16_t* path;
        double value;
    } bounds[] = { { u"overlay.north", N }, { u"overlay.south", S }, { u"overlay.east", E }, { u"overlay.west", W } };
    for (const auto& bound : bounds) {
        // Edges that did not change are not written again; overlay.updated follows once all four
        // bounds are in place.
        if (readDouble(bound.path) != bound.value)
            writeDouble(bound.path, bound.value);
    }
    writeBool(u"overlay.updated", true);
    return true;
}
