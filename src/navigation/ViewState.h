// ViewState: the one camera of the globe view. It holds the world-to-eye
// matrix and everything derived from it (eye, frame vectors, focus, tilt,
// heading, level, horizon, clip planes, projections, culling volumes), the
// viewport, and the ring of four matrices through which the current motion
// model hands it new views. publish() writes the view into root.model.* and
// root.view.*, which the renderer and overlays read.
//
// It never takes a non-finite or singular matrix: setViewMatrix and
// pushViewMatrix refuse one and keep the previous view, so whatever is
// published stays finite. Main thread only.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"
#include "common/base/Vec3d.h"

#include <functional>

class mwMotionModel;
class mwValue;
class TerrainQuery;

// Sphere around the near end of the view volume. containsPoint follows the
// BoundingVolume results: 0 inside, 1 outside.
class SphereQuery : public BoundingVolume {
public:
    // radius < 0: nothing inside; radius 0: everything inside.
    int containsPoint(const Vec3d& point) const override;
    void makeEmpty() override { radius = 0.0; }

    Vec3d centre;
    double radius = 0.0;
};

class ViewState {
public:
    // settingsRoot: the "root" struct the view publishes into (null: no
    // publication); terrain: the pick seam (null: bare globe).
    ViewState(const Matrix44d& initial, mwValue* settingsRoot, TerrainQuery* terrain);
    // Points the published pointer settings back at the objects they held
    // before, so overlays that still read them never see freed memory.
    ~ViewState();
    ViewState(const ViewState&) = delete;
    ViewState& operator=(const ViewState&) = delete;

    // Stores the viewport; unchanged values without forced do nothing.
    // Returns false (and keeps the old viewport) for a size <= 0, a field of
    // view outside (0, 180) or non-finite input.
    bool setViewport(float width, float height, float fovx, bool forced);
    // Recomputes every derived field from m. Refuses (false, previous view
    // kept) a matrix that is not finite or has no inverse. Does not publish.
    bool setViewMatrix(const Matrix44d& m);
    // The ring write of the current model: the slot after ringIndex gets m
    // and the view is recomputed. Ignored unless model is current; refused
    // like setViewMatrix.
    bool pushViewMatrix(const mwMotionModel* model, const Matrix44d& m);
    // Writes the view into the settings.
    void publish();
    // The nearest globe point of the levelled frame's ring search.
    Vec3d nearestGlobePoint() const;

    // The newest ring matrix (waiting or committed) and the committed one.
    const Matrix44d& newestMatrix() const { return viewRing[(ringIndex - committed + 5) % 4]; }
    const Matrix44d& committedMatrix() const { return viewRing[ringIndex]; }
    // Advances ringIndex when a matrix waits, publishes, marks committed.
    void commit();

    TerrainQuery* terrain = nullptr;
    // Seconds of the monotonic clock (getSeconds); tests put a fake here.
    std::function<double()> seconds;
    mwValue* settingsRoot = nullptr;
    int refusedMatrices = 0; // matrices refused so far (the first one is logged)

    Matrix44d worldMatrix;
    Matrix44d inverseMatrix;
    Vec3d up, right, forward;
    Vec3d levelUp, levelRight, levelForward;
    Vec3d position;
    Vec3d geolocation;
    double longitude = 0.0, latitude = 0.0; // degrees
    double altitude = 0.0;
    double level = 0.0;
    double tilt = 0.0; // degrees
    double scale = 0.0;
    double heading = 0.0; // degrees
    Vec3d focus3D;
    double altFocusLat = 0.0, altFocusLon = 0.0, altFocusAlt = 0.0;
    double focusDistance = 0.0;
    double focusLevel = 0.0;
    double visibilityLimit = 0.0;
    double nearDistance = 0.0, farDistance = 0.0;
    SphereQuery nearSphere;
    Matrix44d perspMatrix;
    Matrix44d widePerspMatrix;
    Matrix44d orthoPerspMatrix;
    Vec3d worldOrigin;
    Matrix44d worldMatrixDP;
    float width = 600.0f, height = 600.0f, aspect = 1.0f, fovx = 90.0f, fovy = 90.0f;
    BoxQuery cullingBox;
    Matrix44d levelMatrix;
    float cropLeft = -1.0f, cropRight = 1.0f, cropBottom = -1.0f, cropTop = 1.0f;
    float scalingRatio = 1.0f;
    Matrix44d viewRing[4];
    int ringIndex = 0;
    int committed = 1;
    mwMotionModel* current = nullptr;

private:
    void scaleFrustumVectors();
    void updateProjection();
    double horizonFloor() const;
    double nearFloor() const;
    bool refuse(const char16_t* why);
    bool castLevelled(double sx, double sy, Vec3d& point) const;

    struct PointerSetting {
        mwValue* value = nullptr;
        void* original = nullptr; // what it pointed at before the view took it over
    };
    enum PointerSlot {
        kWorldMatrix,
        kForward,
        kUp,
        kRight,
        kFocus3D,
        kGeolocation,
        kPosition,
        kWorldOrigin,
        kWorldMatrixDP,
        kPerspMatrix,
        kOrthoPerspMatrix,
        kPointerSlots
    };
    PointerSetting pointers[kPointerSlots];
    // The numbers publish writes, found once (a path lookup per value and
    // pass cost more than the rest of the publication).
    enum ScalarSlot {
        kModelLongitude,
        kModelLatitude,
        kModelAltitude,
        kModelLevel,
        kModelAttitude,
        kModelHeading,
        kModelScale,
        kAltFocusLon,
        kAltFocusLat,
        kAltFocusAlt,
        kVisibilityLimit,
        kNear,
        kFar,
        kFocusDistance,
        kFocusLevel,
        kCullingBox,
        kScalarSlots
    };
    mwValue* scalars[kScalarSlots] = {};
    // The two distance floors, found once per settings root.
    mutable const mwValue* floorsRoot = nullptr;
    mutable mwValue* horizonSetting = nullptr;
    mutable mwValue* closestSetting = nullptr;
    void bindFloors() const;
    // The globe points the levelled rays hit depend only on the matrix, the
    // field of view, the aspect and the crop window: a still camera pushes
    // the same matrix every pass, and the rays need not be cast again.
    struct RayMemo {
        bool valid = false;
        Matrix44d matrix;
        float fovx = 0.0f, aspect = 0.0f;
        float crop[4] = {};
        bool haveNearest = false;
        Vec3d focusGeo, nearestGeo, boxMin, boxMax;
    };
    RayMemo rayMemo;
    bool rayMemoMatches(const Matrix44d& m, bool wantNearest) const;
    void bindSettings();
    void publishPointer(PointerSlot slot, void* address);
};
