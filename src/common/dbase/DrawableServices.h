// What drawables ask of the subsystems above them: the terrain's elevation,
// the pointer tracker, the hovered-drawable slot, the clock, the visual
// context and the settings they read. The application fills it at start-up;
// tests fill it with fakes. Every member may be null: a drawable then does
// without (no elevation change, no hit recorded, the C-heap clock of 0).
// Main thread only, like the drawables themselves.
#pragma once

#include "common/base/Vec3d.h"

class PointerTracker; // the navigation's pointer tracker, opaque here
class igVisualContext;
class mwDrawable;
class mwValue;

struct DrawableServices {
    // The point with its altitude on the streamed terrain (globe coordinates).
    Vec3d (*getElevation)(const Vec3d& point) = nullptr;
    // Tells the tracker that drawable was hit at point (in its parent's frame).
    void (*recordHit)(PointerTracker* tracker, mwDrawable* drawable, const Vec3d& point) = nullptr;
    // The tracker's current pointer point.
    Vec3d (*pointerPoint)(PointerTracker* tracker) = nullptr;
    // Forgets drawable if it is the hovered one (called by its destructor).
    void (*clearHoveredDrawable)(mwDrawable* drawable) = nullptr;
    // Seconds since start-up.
    double (*seconds)() = nullptr;
    // The context vertex arrays are configured for.
    igVisualContext* visualContext = nullptr;

    // Settings, each a registry value; null reads as the default in brackets.
    mwValue* terrainStreaming = nullptr; // root.export.legend.terrainStreaming (false)
    mwValue* maxDrawablesUpdatedPerFrame = nullptr; // root.vectors.maxDrawablesUpdatedPerFrame (25)
    mwValue* printingOnGoing = nullptr; // root.printing.onGoing (false)
    mwValue* freeRun = nullptr; // root.state.freeRun (set by followTerrain)
    mwValue* styleAttributes = nullptr; // root.export.style.attr
    mwValue* styleRanges = nullptr; // root.export.style.range
    mwValue* providerInfo = nullptr; // root.export.provider.info
};

// The services in force; a fresh object of nulls until setDrawableServices.
DrawableServices& drawableServices();
void setDrawableServices(const DrawableServices& services);

// Fills the settings members from a registry root by their dotted paths
// (relative to "root"); a path the tree lacks stays null.
void bindDrawableSettings(DrawableServices& services, mwValue* root);
