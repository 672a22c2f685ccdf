// Camera and view state, the navigation model, the tools drawn over the globe,
// motion speeds and the on-screen controls.
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

namespace settings_keys {

inline constexpr SettingConstant kViewCopyrightAnchorNames[] = { { u"bottom", 0 }, { u"top", 1 } };
inline constexpr SettingConstant kViewCopyrightJustifyXNames[] = { { u"left", 0 }, { u"right", 2 }, { u"center", 1 } };
inline constexpr SettingConstant kViewCopyrightJustifyYNames[] = { { u"bottom", 0 }, { u"top", 2 }, { u"center", 1 } };
// Names for model.navMode. Values run from 1 to 8 with no name for 0, so a zeroed navMode matches
// no entry, and an entry's array index is one less than its value: flyMode is 3 but sits at index
// 2. The default of 1 is trackMode, which agrees with the separate Bool rows in the same group,
// where trackMode starts true and pointMode and flyMode start false. Change those defaults
// together, or the initial state contradicts itself. Modes 4 to 8 have no matching Bool row in
// model, and navMode declares no range.
inline constexpr SettingConstant kModelNavModeNames[] = { { u"trackMode", 1 }, { u"pointMode", 2 }, { u"flyMode", 3 },
    { u"measureMode", 4 }, { u"lookAtMode", 5 }, { u"circleMode", 6 }, { u"pickMode", 7 }, { u"infoMode", 8 } };

} // namespace settings_keys

// view
#define SETTINGS_VIEW(G, K, E)                                                                                         \
    G(view, u"view")                                                                                                   \
    K(orgx, u"orgx", Int(512).range(0, 2048))                                                                          \
    K(orgy, u"orgy", Int(512).range(0, 2048))                                                                          \
    K(sizex, u"sizex", Int(800).range(0, 2048))                                                                        \
    K(sizey, u"sizey", Int(600).range(0, 2048))                                                                        \
    K(fovx, u"fovx", Float(60).range(2, 120))                                                                          \
    K(fovy, u"fovy", Float(60).range(2, 120))                                                                          \
    K(ratio, u"ratio", Float(1).range(0, 2))                                                                           \
    K(near_, u"near", Double(1e-06).range(0, 10))                                                                      \
    K(far_, u"far", Double(15).range(1, 10000))                                                                        \
    K(worldMatrix, u"worldMatrix", Pointer(InitialObject::IdentityMatrix))                                             \
    K(worldMatrixDP, u"worldMatrixDP", Pointer(InitialObject::IdentityMatrix))                                         \
    K(worldOrigin, u"worldOrigin", Pointer(InitialObject::Origin))                                                     \
    K(perspMatrix, u"perspMatrix", Pointer(InitialObject::IdentityMatrix))                                             \
    K(orthoPerspMatrix, u"orthoPerspMatrix", Pointer(InitialObject::IdentityMatrix))                                   \
    K(visibilityLimit, u"visibilityLimit", Double(1))                                                                  \
    K(position, u"position", Pointer(InitialObject::Origin))                                                           \
    K(focus3D, u"focus3D", Pointer(InitialObject::Origin))                                                             \
    K(geolocation, u"geolocation", Pointer(InitialObject::Origin))                                                     \
    K(defaultPlacemark, u"defaultPlacemark", String(u"default"))                                                       \
    K(cullingBox, u"cullingBox", Pointer(InitialObject::Box))                                                          \
    K(seaFocusLon, u"seaFocusLon", Double(0))                                                                          \
    K(seaFocusLat, u"seaFocusLat", Double(0))                                                                          \
    K(altFocusLon, u"altFocusLon", Double(0))                                                                          \
    K(altFocusLat, u"altFocusLat", Double(0))                                                                          \
    K(altFocusAlt, u"altFocusAlt", Double(0))                                                                          \
    K(forward, u"forward", Pointer(InitialObject::Origin))                                                             \
    K(up, u"up", Pointer(InitialObject::Origin))                                                                       \
    K(right, u"right", Pointer(InitialObject::Origin))                                                                 \
    K(pixelperunitX, u"pixelperunitX", Double(0))                                                                      \
    K(pixelperunitY, u"pixelperunitY", Double(0))                                                                      \
    K(colorBits, u"colorBits", Int(0))                                                                                 \
    K(alphaBits, u"alphaBits", Int(0))                                                                                 \
    K(depthBits, u"depthBits", Int(0))                                                                                 \
    K(stencilBits, u"stencilBits", Int(0))                                                                             \
    K(backgroundColor, u"backgroundColor", Uint(0))                                                                    \
    K(mapColor, u"mapColor", Uint(0x009CCFCE))                                                                         \
    K(cropLeft, u"cropLeft", Float(-1))                                                                                \
    K(cropRight, u"cropRight", Float(1))                                                                               \
    K(cropBottom, u"cropBottom", Float(-1))                                                                            \
    K(cropTop, u"cropTop", Float(1))                                                                                   \
    K(scalingRatio, u"scalingRatio", Float(1))                                                                         \
    K(focusDistance, u"focusDistance", Double(10).range(0, 10))                                                        \
    K(focusLevel, u"focusLevel", Float(4).range(4, 25))                                                                \
    K(closestDistance, u"closestDistance", Float(2))                                                                   \
    K(minHorizonDistance, u"minHorizonDistance", Float(30000))                                                         \
    K(dAltitude, u"dAltitude", Double(0).range(0, 1))                                                                  \
    K(copyrightScale, u"copyrightScale", Float(1))                                                                     \
    K(copyrightAnchor, u"copyrightAnchor", Int(0).constants(kViewCopyrightAnchorNames))                                \
    K(copyrightPosX, u"copyrightPosX", Float(0))                                                                       \
    K(copyrightPosY, u"copyrightPosY", Float(-1))                                                                      \
    K(copyrightJustifyX, u"copyrightJustifyX", Int(1).constants(kViewCopyrightJustifyXNames))                          \
    K(copyrightJustifyY, u"copyrightJustifyY", Int(0).constants(kViewCopyrightJustifyYNames))                          \
    K(singleLineCopyRight, u"singleLineCopyRight", Bool(false))                                                        \
    K(oldCopyrightText1, u"oldCopyrightText1", String(u"default"))                                                     \
    K(newCopyrightText1, u"newCopyrightText1", String(u"default"))                                                     \
    K(oldCopyrightText2, u"oldCopyrightText2", String(u"default"))                                                     \
    K(newCopyrightText2, u"newCopyrightText2", String(u"default"))                                                     \
    K(oldCopyrightText3, u"oldCopyrightText3", String(u"default"))                                                     \
    K(newCopyrightText3, u"newCopyrightText3", String(u"default"))                                                     \
    K(oldCopyrightText4, u"oldCopyrightText4", String(u"default"))                                                     \
    K(newCopyrightText4, u"newCopyrightText4", String(u"default"))                                                     \
    K(oldCopyrightText5, u"oldCopyrightText5", String(u"default"))                                                     \
    K(newCopyrightText5, u"newCopyrightText5", String(u"default"))                                                     \
    K(oldCopyrightText6, u"oldCopyrightText6", String(u"default"))                                                     \
    K(newCopyrightText6, u"newCopyrightText6", String(u"default"))                                                     \
    K(oldCopyrightText7, u"oldCopyrightText7", String(u"default"))                                                     \
    K(newCopyrightText7, u"newCopyrightText7", String(u"default"))                                                     \
    K(oldCopyrightText8, u"oldCopyrightText8", String(u"default"))                                                     \
    K(newCopyrightText8, u"newCopyrightText8", String(u"default"))                                                     \
    K(oldCopyrightText9, u"oldCopyrightText9", String(u"default"))                                                     \
    K(newCopyrightText9, u"newCopyrightText9", String(u"default"))                                                     \
    K(oldCopyrightText10, u"oldCopyrightText10", String(u"default"))                                                   \
    K(newCopyrightText10, u"newCopyrightText10", String(u"default"))                                                   \
    K(oldCopyrightText11, u"oldCopyrightText11", String(u"default"))                                                   \
    K(newCopyrightText11, u"newCopyrightText11", String(u"default"))                                                   \
    K(oldCopyrightText12, u"oldCopyrightText12", String(u"default"))                                                   \
    K(newCopyrightText12, u"newCopyrightText12", String(u"default"))                                                   \
    K(oldCopyrightText13, u"oldCopyrightText13", String(u"default"))                                                   \
    K(newCopyrightText13, u"newCopyrightText13", String(u"default"))                                                   \
    K(oldCopyrightText14, u"oldCopyrightText14", String(u"default"))                                                   \
    K(newCopyrightText14, u"newCopyrightText14", String(u"default"))                                                   \
    K(oldCopyrightText15, u"oldCopyrightText15", String(u"default"))                                                   \
    K(newCopyrightText15, u"newCopyrightText15", String(u"default"))                                                   \
    K(oldCopyrightText16, u"oldCopyrightText16", String(u"default"))                                                   \
    K(newCopyrightText16, u"newCopyrightText16", String(u"default"))                                                   \
    K(oldCopyrightText17, u"oldCopyrightText17", String(u"default"))                                                   \
    K(newCopyrightText17, u"newCopyrightText17", String(u"default"))                                                   \
    K(oldCopyrightText18, u"oldCopyrightText18", String(u"default"))                                                   \
    K(newCopyrightText18, u"newCopyrightText18", String(u"default"))                                                   \
    G(copyrightList, u"copyrightList")                                                                                 \
    E(copyrightList)                                                                                                   \
    E(view)

// model
#define SETTINGS_MODEL(G, K, E)                                                                                        \
    G(model, u"model")                                                                                                 \
    K(longitude, u"longitude", Double(0).range(-180, 180))                                                             \
    K(latitude, u"latitude", Double(0).range(-90, 90))                                                                 \
    K(altitude, u"altitude", Double(10).range(0, 10))                                                                  \
    K(distance, u"distance", Double(10).range(0, 10))                                                                  \
    K(attitude, u"attitude", Double(0).range(0, 88))                                                                   \
    K(scale, u"scale", Double(1).range(0, 1))                                                                          \
    K(heading, u"heading", Double(0).range(-180, 180))                                                                 \
    K(limit, u"limit", Double(1).range(1, 2))                                                                          \
    K(trackMode, u"trackMode", Bool(true))                                                                             \
    K(pointMode, u"pointMode", Bool(false))                                                                            \
    K(flyMode, u"flyMode", Bool(false))                                                                                \
    K(navMode, u"navMode", Int(1).constants(kModelNavModeNames))                                                       \
    K(level, u"level", Float(4).range(4, 25))                                                                          \
    K(draw, u"draw", Bool(true))                                                                                       \
    K(radius, u"radius", Double(6378.137))                                                                             \
    K(flattening, u"flattening", Double(0.0033528106647474805))                                                        \
    K(elevationBias, u"elevationBias", Double(0))                                                                      \
    K(autoSpinTrigger, u"autoSpinTrigger", Double(0.05).range(0.0001, 1))                                              \
    E(model)

// lookAt
#define SETTINGS_LOOK_AT(G, K, E)                                                                                      \
    G(lookAt, u"lookAt")                                                                                               \
    K(eye, u"eye", Pointer(InitialObject::Backward))                                                                   \
    K(focus, u"focus", Pointer(InitialObject::Backward))                                                               \
    K(eyeBack, u"eyeBack", Pointer(InitialObject::Backward))                                                           \
    K(focusBack, u"focusBack", Pointer(InitialObject::Backward))                                                       \
    K(distance, u"distance", Double(0))                                                                                \
    E(lookAt)

// circle
#define SETTINGS_CIRCLE(G, K, E)                                                                                       \
    G(circle, u"circle")                                                                                               \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(center, u"center", Pointer(InitialObject::Backward))                                                             \
    K(radius, u"radius", Double(0))                                                                                    \
    K(color, u"color", Uint(0xFFFFFFFF))                                                                               \
    E(circle)

// overlay
#define SETTINGS_OVERLAY(G, K, E)                                                                                      \
    G(overlay, u"overlay")                                                                                             \
    K(enable, u"enable", Bool(true))                                                                                   \
    K(updated, u"updated", Bool(true))                                                                                 \
    K(points, u"points", Pointer(InitialObject::NineVectors))                                                          \
    K(npts, u"npts", Int(9))                                                                                           \
    K(north, u"north", Double(20))                                                                                     \
    K(south, u"south", Double(0))                                                                                      \
    K(east, u"east", Double(0))                                                                                        \
    K(west, u"west", Double(10))                                                                                       \
    K(color, u"color", Uint(0xFF00FFFF))                                                                               \
    E(overlay)

// polyline
#define SETTINGS_POLYLINE(G, K, E)                                                                                     \
    G(polyline, u"polyline")                                                                                           \
    K(edit, u"edit", Bool(false))                                                                                      \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(distance, u"distance", Double(0))                                                                                \
    K(control, u"control", Pointer(InitialObject::Backward))                                                           \
    K(numControls, u"numControls", Int(0))                                                                             \
    K(color, u"color", Uint(0xFFFFFFFF))                                                                               \
    E(polyline)

// measurement
#define SETTINGS_MEASUREMENT(G, K, E)                                                                                  \
    G(measurement, u"measurement")                                                                                     \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(begin, u"begin", Pointer(InitialObject::Backward))                                                               \
    K(end, u"end", Pointer(InitialObject::Backward))                                                                   \
    K(distance, u"distance", Double(0))                                                                                \
    K(color, u"color", Uint(0xFFFFFFFF))                                                                               \
    E(measurement)

// pick
#define SETTINGS_PICK(G, K, E)                                                                                         \
    G(pick, u"pick")                                                                                                   \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(point, u"point", Pointer(InitialObject::Backward))                                                               \
    E(pick)

// velocities
#define SETTINGS_VELOCITIES(G, K, E)                                                                                   \
    G(velocities, u"velocities")                                                                                       \
    K(pointClickIn, u"pointClickIn", Float(0.4))                                                                       \
    K(pointClickOut, u"pointClickOut", Float(0.4))                                                                     \
    K(autoPilot, u"autoPilot", Float(0.1))                                                                             \
    K(zoomSlider, u"zoomSlider", Float(2))                                                                             \
    K(tiltSlider, u"tiltSlider", Float(2))                                                                             \
    K(rotations, u"rotations", Float(2))                                                                               \
    K(siteTrigger, u"siteTrigger", Float(0.4))                                                                         \
    K(maxFlightSpeed, u"maxFlightSpeed", Float(10000))                                                                 \
    E(velocities)

// gui
#define SETTINGS_GUI(G, K, E)                                                                                          \
    G(gui, u"gui")                                                                                                     \
    K(mdelta, u"mdelta", Double(-0.7))                                                                                 \
    K(pdelta, u"pdelta", Double(0.7))                                                                                  \
    K(mdelta2, u"mdelta2", Double(30))                                                                                 \
    K(pdelta2, u"pdelta2", Double(-30))                                                                                \
    K(orgx, u"orgx", Int(512).range(0, 2048))                                                                          \
    K(orgy, u"orgy", Int(512).range(0, 2048))                                                                          \
    K(sizex, u"sizex", Int(512).range(0, 2048))                                                                        \
    K(sizey, u"sizey", Int(512).range(0, 2048))                                                                        \
    K(fovx, u"fovx", Float(60).range(2, 120))                                                                          \
    K(fovy, u"fovy", Float(60).range(2, 120))                                                                          \
    K(ratio, u"ratio", Float(1).range(0, 2))                                                                           \
    K(near_, u"near", Double(1e-06).range(0, 10))                                                                      \
    K(far_, u"far", Double(15).range(1, 10000))                                                                        \
    K(changed, u"changed", Bool(true))                                                                                 \
    K(logoBtnState, u"logoBtnState", Int(0).range(0, 2))                                                               \
    K(alternateJoystick, u"alternateJoystick", Bool(false))                                                            \
    K(dlon, u"dlon", Double(0))                                                                                        \
    K(dlat, u"dlat", Double(0))                                                                                        \
    K(dy, u"dy", Double(0).range(-1, 1))                                                                               \
    K(dx, u"dx", Double(0).range(-1, 1))                                                                               \
    K(drot, u"drot", Double(0).range(-1, 1))                                                                           \
    K(dzoom, u"dzoom", Double(0).range(-1, 1))                                                                         \
    K(datt, u"datt", Double(0).range(-1, 1))                                                                           \
    K(lockPreferences, u"lockPreferences", Bool(false))                                                                \
    K(lockHtmlBrowser, u"lockHtmlBrowser", Bool(false))                                                                \
    K(lockPrinting, u"lockPrinting", Bool(false))                                                                      \
    K(lockEarthAndTerrain, u"lockEarthAndTerrain", Bool(false))                                                        \
    K(lockNotepad, u"lockNotepad", Bool(false))                                                                        \
    K(lockExit, u"lockExit", Bool(false))                                                                              \
    K(lockResize, u"lockResize", Bool(false))                                                                          \
    K(lockEmail, u"lockEmail", Bool(false))                                                                            \
    K(shift, u"shift", Bool(false))                                                                                    \
    E(gui)
