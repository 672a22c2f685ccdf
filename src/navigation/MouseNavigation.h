// Mouse navigation: turns buttons and motion of the render window into
// navigation. Every event publishes the pointer in root.mouse.*, then goes
// to the on-screen controls (through the GUI pointer tracker), to the image
// overlay's handles, to a hovered map object (its context menu on a right
// press), or to the gesture of the current navigation mode (root.model.
// navMode): trackball drags, point clicks, flying, measuring, look-at, the
// search circle, picks and polylines. Main thread only.
#pragma once

class mwDrawable;
class PointerTracker;
struct Matrix44d;
struct Vec3d;

// The scene picks of map objects: asks the quad trees "3D-Root", "Search"
// and "Placemarks" in order for the object under the pointer (the first
// answer wins; the record is cleared before each). The globe layer fills it;
// null means nothing is ever hovered.
class ScenePicker {
public:
    virtual ~ScenePicker() = default;
    // point: the picked globe point in geographic form; viewProjection: the
    // world matrix times the perspective matrix.
    virtual mwDrawable* pick(
        const Vec3d& point, const Matrix44d& viewProjection, double x, double y, PointerTracker& record)
        = 0;
};
void setScenePicker(ScenePicker* picker);
ScenePicker* scenePicker();

// Pixels, y from the bottom edge (the embedded render window).
void handleMouseButton(int button, bool down, int x, int y);
void handleMouseMove(int x, int y);
// The same for the separate window: no controls, no menus, no enter/leave.
void separateWindowMouseButton(int button, bool down, int x, int y);
void separateWindowMouseMove(int x, int y);

// The map object under the pointer, or null.
mwDrawable* hoveredDrawable();
// Forgets drawable wherever the pointer state holds it (it is being destroyed).
void clearHoveredDrawable(mwDrawable* drawable);
// Back to the state before the first event (tests and tools).
void resetMouseNavigation();

// Mode handlers, normalised coordinates.
void trackModeMouse(double x, double y, bool press);
void pointClickMouse(double x, double y);
void flyModeMouse(double x, double y, bool press);
void measureModeMouse(double x, double y, bool press);
void lookAtModeMouse(double x, double y);
void circleModeMouse(double x, double y, bool press);
void pickModeMouse(double x, double y);
void addPolylineControl(double x, double y);
void removePolylineControl();
// The overlay's nine handles; true when it took the event.
bool overlayEditMouse(double x, double y, bool press);

// The root of the on-screen controls the GUI pointer tracker picks in (null: none).
void setGuiRoot(mwDrawable* root);
mwDrawable* pointerGuiRoot();
// The control under the pointer as last picked, or null.
mwDrawable* guiTarget();

struct DrawableServices;
// Fills the drawables' seam with the pointer tracker's hit report and point
// and with clearHoveredDrawable.
void fillDrawableServices(DrawableServices& services);
