// Places and folders as the panes and place dialogs make, copy, check and fly
// to them. A place is a struct made from the registry template "<mwPlace>"
// (longitude, latitude, viewLongitude, viewLatitude, altitude, rotatude,
// attitude, velocitude in degrees and earth radii; description, url, iconID);
// a folder is a plain struct. A flight is a request written to
// root.export.autopilot for the autopilot to fly; every flight also goes into
// root.export.places.recentPlaces (ten kept) when asked to. Main thread only:
// everything here reads and writes the registry.
#pragma once

#include "common/base/Vec3d.h"

#include <string_view>

class mwValue;

namespace ui {

// What a place made from the view is dropped onto: the ray from the eye to
// the point under the view, against the terrain meshes of the last frame.
class PlaceGround {
public:
    virtual ~PlaceGround() = default;
    // The nearest hit of the segment from-to (Cartesian); false when none.
    virtual bool pick(const Vec3d& from, const Vec3d& to, Vec3d& hit) = 0;
};
// The globe's terrain manager; no hit while there is none.
PlaceGround& globeGround();

// Whether value is a place: a struct with a longitude (a folder has none).
bool isPlaceValue(mwValue* value);

// Whether a child of structValue other than except is named name, ignoring case.
bool hasChildNamed(const mwValue* structValue, std::u16string_view name, const mwValue* except);

// A parentless copy of source named name: a non-struct with its meta and
// data; a struct with clones of its non-struct children only (a place keeps
// its fields, a folder loses its places and sub-folders).
mwValue* copyValue(const mwValue& source, const char16_t* name);

// A new folder named name, appended to parent when it is a struct.
mwValue* makeFolder(const char16_t* name, mwValue* parent);

// A new place from the template, under parent when it is a struct; null (and
// an error logged) without the template. fromView takes the current view's
// position, camera and heading; with terrain streaming on, the placemark goes
// where the line of sight meets the ground and the altitude becomes the
// eye's distance to the point under the view. description and url may be
// null (empty).
mwValue* makePlace(const char16_t* name, const char16_t* description, const char16_t* url, int iconId, mwValue* parent,
    bool fromView, PlaceGround& ground = globeGround());

// Sets place's position, view, height, heading and tilt from the current
// view, as makePlace with fromView does.
void takeCurrentView(mwValue& place, PlaceGround& ground = globeGround());

// Appends a copy of place to the recent places (the oldest goes when ten are
// kept) and asks for the recent places to be saved unless that request is
// still pending. False for null.
bool addRecentPlace(const mwValue* place);

// Asks the autopilot to fly to place's view; counts as user activity even
// when it refuses. False for null, a non-struct or a struct without a
// longitude (a folder).
bool flyToPlace(mwValue* place, bool recordRecent);

} // namespace ui
