// PointerTracker: connects the pointer to drawables. During a pick each
// drawable the pointer hits reports itself with recordHit, so the record
// learns which drawable is under the pointer, where, and how the pointer
// moved on it since the last hit. Two records exist: the GUI pointer tracker,
// which also hovers, presses and drags the on-screen controls, and the scene
// hit record of the map-object picks. The records hold plain pointers:
// forget() must run when a drawable they may hold is destroyed (the mouse
// navigation's clearHoveredDrawable does). Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <cstdint>
#include <functional>

class mwDrawable;

class PointerTracker {
public:
    // A drawable whose type code holds all these bits is an on-screen control.
    static constexpr uint32_t kWidgetTypeBits = 0x41000000;

    // Called by a drawable's pick with the point under the pointer.
    void recordHit(mwDrawable* hit, const Vec3d& p);
    // GUI tracker: the control now under (gx, gy) of the GUI tree under root.
    mwDrawable* pick(double gx, double gy, mwDrawable* root);
    // GUI tracker: hands the button state (root.mouse.*) to the tracked control.
    void dispatch(double gx, double gy);
    // Drops drawable if this record holds it.
    void forget(const mwDrawable* gone);
    void clear() { drawable = nullptr; }

    mwDrawable* drawable = nullptr; // the last hit, not owned
    double time = 0.0; // seconds of the last hit
    double dt = 0.0; // seconds between the last two hits on the same drawable
    Vec3d local; // the last point in a control's unit frame
    Vec3d point; // the last pointer point
    Vec3d delta; // change of point between the last two hits on the same drawable
    // The clock of the hits (null: getSeconds).
    std::function<double()> seconds;
};

bool isWidget(const mwDrawable* drawable);

PointerTracker& guiPointerTracker();
PointerTracker& sceneHitRecord();
