// Keys directly under root and the groups of input, run state, machine
// capability, demo mode, e-mail texts and the label popup.
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

namespace settings_keys {

// Bodies of the e-mails that carry a view file or a snapshot.
inline constexpr char16_t kPlaceMailText[]
    = u"\n\nOpen the attached view file with Ostravelian 3D Pelorn to fly to the place I marked.\n";
// Used by the imgMessage row of the send group, as the text above is used by mwaMessage. The two
// leading line breaks put empty space ahead of the sentence, and the last one ends its line, so
// keep them when rewording. The text has no placeholders, so nothing such as a file name is filled
// in. It is a UTF-16 literal like the other strings in these tables, and the u prefix must stay
// because the array is of char16_t. The array has static storage, so a pointer to it remains valid
// for the whole run of the program.
inline constexpr char16_t kSnapshotMailText[]
    = u"\n\nThe attached image is a snapshot taken with Ostravelian 3D Pelorn.\n";

} // namespace settings_keys

// Keys directly under root, in three runs between the groups.
#define SETTINGS_TOP_KEYS(G, K, E)                                                                                     \
    K(appName, u"appName", String())                                                                                   \
    K(appVersion, u"appVersion", String())                                                                             \
    K(dbUUID, u"dbUUID", String())                                                                                     \
    K(logFile, u"logFile", String().trustedOnly())                                                                     \
    K(logNoBuf, u"logNoBuf", Bool(true))                                                                               \
    K(errFile, u"errFile", String().trustedOnly())                                                                     \
    K(errNoBuf, u"errNoBuf", Bool(true))                                                                               \
    K(guiFile, u"guiFile", String(u"gui.ini").trustedOnly())                                                           \
    K(helpFile, u"helpFile", String().trustedOnly())                                                                   \
    K(loadedMyOptions, u"loadedMyOptions", Bool(false))                                                                \
    K(useMyCobrand, u"useMyCobrand", Bool(true))                                                                       \
    K(useNoCobrand, u"useNoCobrand", Bool(false))                                                                      \
    K(useZKTCobrand, u"useZKTCobrand", Bool(false))                                                                    \
    K(useNewSearchAPI, u"useNewSearchAPI", Bool(false))                                                                \
    K(useNewGeocoderAPI, u"useNewGeocoderAPI", Bool(false))                                                            \
    K(hideFlashingLabels, u"hideFlashingLabels", Bool(true))                                                           \
    K(alternateAutopilot, u"alternateAutopilot", Bool(false))                                                          \
    K(hiresStats, u"hiresStats", Bool(false))                                                                          \
    K(separateWindow, u"separateWindow", Bool(false))                                                                  \
    K(joystick, u"joystick", Bool(false))                                                                              \
    K(enableSpaceMouse, u"enableSpaceMouse", Bool(true))                                                               \
    K(hasMWA, u"hasMWA", Bool(false))                                                                                  \
    K(logTour, u"logTour", Bool(false))                                                                                \
    K(hasDemoCache, u"hasDemoCache", Bool(false))                                                                      \
    K(siteTypeVersion, u"siteTypeVersion", Int(1).range(0, 256))                                                       \
    K(compressPkts, u"compressPkts", Bool(true))                                                                       \
    K(httpLibrary, u"httpLibrary", String().trustedOnly())                                                             \
    K(appLanguage, u"appLanguage", String())                                                                           \
    K(fatalCrashMsg, u"fatalCrashMsg", String())                                                                       \
    K(qffdbBackdoor, u"qffdbBackdoor", Bool(false))                                                                    \
    K(qffdbDllPath, u"qffdbDllPath", String().trustedOnly())                                                           \
    K(qffdbPath, u"qffdbPath", String().trustedOnly())                                                                 \
    K(qffdbRootPath, u"qffdbRootPath", String().trustedOnly())                                                         \
    K(qffdbCopyrightPath, u"qffdbCopyrightPath", String().trustedOnly())                                               \
    K(qffdbUseDiskCache, u"qffdbUseDiskCache", Bool(true))

// Takes G and E but uses neither, so that it can be expanded with the same three arguments as the
// group tables. Having no G row of its own, it adds its keys to whatever struct is open at the
// point of expansion. To land directly under root it must therefore come after the E row of the
// preceding group and before the G row of the next. Moving a row from here to another run of top
// keys keeps its parent but changes its place in the order of definition. All four flags start as
// false.
#define SETTINGS_TOP_REQUESTS(G, K, E)                                                                                 \
    K(placementCursor, u"placementCursor", Bool(false))                                                                \
    K(saveMyPlaces, u"saveMyPlaces", Bool(false))                                                                      \
    K(saveRecentPlaces, u"saveRecentPlaces", Bool(false))                                                              \
    K(showingRefreshed, u"showingRefreshed", Bool(false))

// A table of one row, kept as its own macro so that this key can be placed in the order of
// definition apart from the two longer runs. The same condition holds as for those: no group may
// be open when it is expanded, or the key would become a member of that group. The row ends the
// macro on the same line, so a second row needs a backslash at the end of this one, otherwise it
// would fall outside the definition. The key starts at 0 and, unlike siteTypeVersion with its
// range of 0 to 256, declares no bounds.
#define SETTINGS_LAYER_MAP_LIMIT(G, K, E) K(layerMapLimit, u"layerMapLimit", Int(0))

// mouse
#define SETTINGS_MOUSE(G, K, E)                                                                                        \
    G(mouse, u"mouse")                                                                                                 \
    K(x, u"x", Float(0).range(-1, 1))                                                                                  \
    K(y, u"y", Float(0).range(-1, 1))                                                                                  \
    K(z, u"z", Float(0).range(-1, 1))                                                                                  \
    K(left, u"left", Bool(false))                                                                                      \
    K(middle, u"middle", Bool(false))                                                                                  \
    K(right, u"right", Bool(false))                                                                                    \
    K(trigger, u"trigger", Bool(false))                                                                                \
    K(release, u"release", Bool(false))                                                                                \
    K(motion, u"motion", Bool(false))                                                                                  \
    K(passive, u"passive", Bool(false))                                                                                \
    K(wheelSpin, u"wheelSpin", Bool(false))                                                                            \
    K(wheelVal, u"wheelVal", Float(0))                                                                                 \
    E(mouse)

// tabs
#define SETTINGS_TABS(G, K, E)                                                                                         \
    G(tabs, u"tabs")                                                                                                   \
    K(enableMyPlaces, u"enableMyPlaces", Bool(true))                                                                   \
    K(enableMeasuring, u"enableMeasuring", Bool(true))                                                                 \
    K(enableOverlay, u"enableOverlay", Bool(true))                                                                     \
    K(showMeYP, u"showMeYP", Bool(true))                                                                               \
    K(showMePopularLocations, u"showMePopularLocations", Bool(true))                                                   \
    K(enableGeocoder, u"enableGeocoder", Bool(true))                                                                   \
    E(tabs)

// state
#define SETTINGS_STATE(G, K, E)                                                                                        \
    G(state, u"state")                                                                                                 \
    K(exit, u"exit", Bool(false))                                                                                      \
    K(stop, u"stop", Bool(true))                                                                                       \
    K(texturing, u"texturing", Bool(true))                                                                             \
    K(isMinimized, u"isMinimized", Bool(false))                                                                        \
    K(intro, u"intro", Bool(true))                                                                                     \
    K(freeRun, u"freeRun", Bool(true))                                                                                 \
    E(state)

// inputMap
#define SETTINGS_INPUT_MAP(G, K, E)                                                                                    \
    G(inputMap, u"inputMap")                                                                                           \
    K(x, u"x", Double(0))                                                                                              \
    K(y, u"y", Double(0))                                                                                              \
    K(z, u"z", Double(0))                                                                                              \
    K(onPassive, u"onPassive", Bool(false).operation(u"||<b> .mouse.passive"))                                         \
    K(onSustain, u"onSustain", Bool(false).operation(u"&&<b> .mouse.left .mouse.motion"))                              \
    K(onTrigger, u"onTrigger", Bool(false).operation(u"||<b> .mouse.trigger"))                                         \
    K(onRelease, u"onRelease", Bool(false).operation(u"||<b> .mouse.release"))                                         \
    K(onTrans, u"onTrans", Bool(false))                                                                                \
    K(onOffset, u"onOffset", Bool(false))                                                                              \
    K(onScale, u"onScale", Bool(false))                                                                                \
    K(onRotate, u"onRotate", Bool(false))                                                                              \
    K(onClone1, u"onClone1", Bool(false))                                                                              \
    K(onClone2, u"onClone2", Bool(false))                                                                              \
    K(onDelete, u"onDelete", Bool(false))                                                                              \
    E(inputMap)

// machineCapability
#define SETTINGS_MACHINE_CAPABILITY(G, K, E)                                                                           \
    G(machineCapability, u"machineCapability")                                                                         \
    K(fogSupport, u"fogSupport", Bool(true))                                                                           \
    K(largeTextureSupport, u"largeTextureSupport", Bool(true))                                                         \
    K(hardwareAccelerationSupport, u"hardwareAccelerationSupport", Bool(true))                                         \
    K(subTexLoadSupport, u"subTexLoadSupport", Bool(true))                                                             \
    K(clockSpeed, u"clockSpeed", Float(0))                                                                             \
    K(totalSystemMemory, u"totalSystemMemory", Float(0))                                                               \
    K(totalVirtualMemory, u"totalVirtualMemory", Float(0))                                                             \
    K(availableSystemMemory, u"availableSystemMemory", Float(0))                                                       \
    K(availableVirtualMemory, u"availableVirtualMemory", Float(0))                                                     \
    K(numProcessors, u"numProcessors", Int(0))                                                                         \
    K(processorType, u"processorType", Int(-1))                                                                        \
    K(maxTextureSize, u"maxTextureSize", Int(0))                                                                       \
    K(swapInterval, u"swapInterval", Int(0))                                                                           \
    E(machineCapability)

// demoMode
#define SETTINGS_DEMO_MODE(G, K, E)                                                                                    \
    G(demoMode, u"demoMode")                                                                                           \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(idleTime, u"idleTime", Float(0))                                                                                 \
    K(isActive, u"isActive", Bool(false))                                                                              \
    K(holdTime, u"holdTime", Float(5))                                                                                 \
    E(demoMode)

// send
#define SETTINGS_SEND(G, K, E)                                                                                         \
    G(send, u"send")                                                                                                   \
    K(mwaMessage, u"mwaMessage", String(kPlaceMailText))                                                               \
    K(mwaSubject, u"mwaSubject", String(u"Quorvex Placemark(tm)"))                                                     \
    K(mwaPlaceName, u"mwaPlaceName", String(u"place.mwa"))                                                             \
    K(imgMessage, u"imgMessage", String(kSnapshotMailText))                                                            \
    K(imgPlaceName, u"imgPlaceName", String(u"Snapshot.bmp"))                                                          \
    K(imgSubject, u"imgSubject", String(u"Quorvex Screen Snapshot"))                                                   \
    K(mode, u"mode", Int(0))                                                                                           \
    E(send)

// popup
#define SETTINGS_POPUP(G, K, E)                                                                                        \
    G(popup, u"popup")                                                                                                 \
    K(show, u"show", Bool(false))                                                                                      \
    K(line1, u"line1", String())                                                                                       \
    K(line2, u"line2", String())                                                                                       \
    K(line3, u"line3", String())                                                                                       \
    K(line4, u"line4", String())                                                                                       \
    K(line5, u"line5", String())                                                                                       \
    K(line6, u"line6", String())                                                                                       \
    E(popup)
