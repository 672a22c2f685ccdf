// The user's state kept between runs ("myoptions.ini", "myplaces.ini",
// "recentplaces.ini" and the lists "options.ini" supplies).
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

#include "common/registry/SettingsTablesSearch.h"

namespace settings_keys {

// The key for these has to stay a Float. addConstants narrows the numbers to the kind of the key,
// and on an Int key 0.8 would become 0 and 1.25 would become 1, the same as medium. The default of
// 1 is medium. The names do not limit the value: the key has no range, so a file may store 0.9,
// which has no name. A SettingKey keeps a pointer to the list and its length, not a copy, so such
// a list needs static storage, which inline constexpr at namespace scope gives it.
inline constexpr SettingConstant kExportOptionsLabelsIconsSizeNames[]
    = { { u"small", 0.8 }, { u"medium", 1 }, { u"large", 1.25 } };
// The default 0 is top-down. The key is an Int with constants but no range, so getIntInRange finds
// no limits and hands back a stored 7 as 7; code that chooses by this setting has to cope with
// numbers outside the list. Adding a name here lengthens the value's meta list but adds no record,
// so the layout of mwRoot and the count in recordRows stay the same. The length is deduced by
// constants() from the array, so there is no count to keep in step.
inline constexpr SettingConstant kExportOptionsViewSitesNames[] = { { u"top-down", 0 }, { u"as is", 1 } };
// These are suggestions within a wider range: the names run from 20 to 128 while the key allows 16
// to 256, and the default 32 is the normal entry. A stored 50 is within the range though it has no
// name, and a stored 300 is kept as 300 but read as 256 through getIntInRange. That function looks
// for entries called exactly min and max in the list these names join, so minimal and maximum do
// no harm, but a constant named plain max would act as a limit. The double blanks are part of the
// names.
inline constexpr SettingConstant kExportOptionsMemoryUsageNames[]
    = { { u"minimal (20  MB)", 20 }, { u"normal  (32  MB)", 32 }, { u"optimal (40  MB)", 40 },
          { u"large   (64  MB)", 64 }, { u"maximum (128 MB)", 128 } };
// Here the lowest and highest names, 100 and 512, are also the limits of the key's range, unlike
// Memory Usage, whose range reaches past its names. The two places have to be changed together: an
// entry of 1024 added without widening the range could be stored, but getIntInRange would return
// 512 for it. At the other end a stored 50 is read as 100. The default 200 is the normal entry.
// Numbers between the names, such as 300, are within the range and come back unchanged.
inline constexpr SettingConstant kExportOptionsDiskUsageNames[] = { { u"minimal (100 MB)", 100 },
    { u"normal  (200 MB)", 200 }, { u"optimal (400 MB)", 400 }, { u"maximum (512 MB)", 512 } };
// Names for the format in force, export.options.tex1.intFormat, whose default 5 is RGB24. The
// numbers start at 4, so they are not positions in this list: RGB24 has the value 5 but stands at
// index 1. The key has no range, and getIntInRange therefore does not hold a stored number to 4
// through 8. A different choice is stored in intFormatRequested and reaches this key at the next
// start, when applyRequestedOptions copies it over, so the running program does not see the format
// change through that path.
inline constexpr SettingConstant kExportOptionsIntFormatNames[]
    = { { u"RGB8", 4 }, { u"RGB24", 5 }, { u"RGBA8", 6 }, { u"RGBA32", 7 }, { u"RGBA5551", 8 } };
// Must give the same numbers the same names as the list above, because applyRequestedOptions
// copies the number across without looking at names: a requested 7 becomes an intFormat of 7,
// RGBA32 in both lists. The defaults have to agree too. Both format keys start at 5, both clip
// sizes at 512 and both anisotropy fractions at 0, so a tree whose files set none of them shows no
// difference and nothing is written. If one default of a pair were changed alone, such a start
// would copy the requested values over and rewrite myoptions.ini.
inline constexpr SettingConstant kExportOptionsIntFormatRequestedNames[]
    = { { u"RGB8", 4 }, { u"RGB24", 5 }, { u"RGBA8", 6 }, { u"RGBA32", 7 }, { u"RGBA5551", 8 } };

} // namespace settings_keys

// export.options
#define SETTINGS_EXPORT_OPTIONS(G, K, E)                                                                               \
    G(options, u"options")                                                                                             \
    K(labelsIconsSize, u"Labels/Icons Size", Float(1).constants(kExportOptionsLabelsIconsSizeNames))                   \
    K(atmosphere, u"Atmosphere", Bool(true))                                                                           \
    K(viewSites, u"View Sites", Int(0).constants(kExportOptionsViewSitesNames))                                        \
    K(memoryUsage, u"Memory Usage", Int(32).range(16, 256).constants(kExportOptionsMemoryUsageNames))                  \
    K(diskUsage, u"Disk Usage", Int(200).range(100, 512).constants(kExportOptionsDiskUsageNames))                      \
    G(tex1, u"tex1")                                                                                                   \
    K(clipSize, u"clipSize", Int(512))                                                                                 \
    K(intFormat, u"intFormat", Int(5).constants(kExportOptionsIntFormatNames))                                         \
    K(clipSizeRequested, u"clipSizeRequested", Int(512))                                                               \
    K(intFormatRequested, u"intFormatRequested", Int(5).constants(kExportOptionsIntFormatRequestedNames))              \
    E(tex1)                                                                                                            \
    K(clearDiskCacheRequested, u"clearDiskCacheRequested", Bool(false))                                                \
    K(anisotropyFrac, u"anisotropyFrac", Float(0).range(0, 1))                                                         \
    K(anisotropyFracRequested, u"anisotropyFracRequested", Float(0).range(0, 1))                                       \
    G(terrain, u"terrain")                                                                                             \
    K(elevationScale, u"elevationScale", Double(1))                                                                    \
    E(terrain)                                                                                                         \
    K(highresPrinting, u"highresPrinting", Bool(false))                                                                \
    K(maxPrintRes, u"maxPrintRes", Int(800))                                                                           \
    K(defaultAutoPilotSpeed, u"defaultAutoPilotSpeed", Float(0.1).range(0, 5))                                         \
    K(planetServer, u"planetServer", String())                                                                         \
    K(screenResX, u"screenResX", Int(640).range(10, 2048))                                                             \
    K(screenResY, u"screenResY", Int(480).range(10, 2048))                                                             \
    K(holdTime, u"holdTime", Float(1).range(0, 1000))                                                                  \
    K(presentationMode, u"presentationMode", Bool(false))                                                              \
    K(enableSSH, u"enableSSH", Bool(false))                                                                            \
    E(options)

// export.places
#define SETTINGS_EXPORT_PLACES(G, K, E)                                                                                \
    G(places, u"places")                                                                                               \
    G(myPlaces, u"myPlaces")                                                                                           \
    E(myPlaces)                                                                                                        \
    G(newWorldPlaces, u"newWorldPlaces")                                                                               \
    E(newWorldPlaces)                                                                                                  \
    G(newHiresPlaces, u"newHiresPlaces")                                                                               \
    E(newHiresPlaces)                                                                                                  \
    G(recentPlaces, u"recentPlaces")                                                                                   \
    E(recentPlaces)                                                                                                    \
    E(places)

// export.autopilot
#define SETTINGS_EXPORT_AUTOPILOT(G, K, E)                                                                             \
    G(autopilot, u"autopilot")                                                                                         \
    K(longitude, u"longitude", Double(0).range(-1, 1))                                                                 \
    K(latitude, u"latitude", Double(0).range(-1, 1))                                                                   \
    K(altitude, u"altitude", Double(1000).range(0, 100000))                                                            \
    K(attitude, u"attitude", Double(0).range(-1, 1))                                                                   \
    K(rotatude, u"rotatude", Double(0).range(-1, 1))                                                                   \
    K(velocitude, u"velocitude", Double(1).range(0.001, 5))                                                            \
    K(hyperbolic, u"hyperbolic", Bool(false))                                                                          \
    K(smoothStart, u"smoothStart", Bool(false))                                                                        \
    K(smoothEnd, u"smoothEnd", Bool(true))                                                                             \
    K(aspect, u"aspect", Double(2))                                                                                    \
    K(nBonusRots, u"nBonusRots", Double(0))                                                                            \
    E(autopilot)

// export.legend
#define SETTINGS_EXPORT_LEGEND(G, K, E)                                                                                \
    G(legend, u"legend")                                                                                               \
    K(borders, u"borders", Float(1).range(0, 1))                                                                       \
    K(roads, u"roads", Float(0).range(0, 1))                                                                           \
    K(weather, u"weather", Float(0).range(0, 1))                                                                       \
    K(terrain, u"terrain", Float(1).range(0, 1))                                                                       \
    K(terrainStreaming, u"terrainStreaming", Bool(false))                                                              \
    E(legend)

// The user's state kept between runs: options, places, search and lists.
#define SETTINGS_EXPORT(G, K, E)                                                                                       \
    G(export_, u"export")                                                                                              \
    SETTINGS_EXPORT_OPTIONS(G, K, E)                                                                                   \
    G(nowShowing, u"nowShowing")                                                                                       \
    G(layers, u"layers")                                                                                               \
    E(layers)                                                                                                          \
    G(places, u"places")                                                                                               \
    E(places)                                                                                                          \
    E(nowShowing)                                                                                                      \
    G(layers, u"layers")                                                                                               \
    E(layers)                                                                                                          \
    G(channelLODs, u"channelLODs")                                                                                     \
    E(channelLODs)                                                                                                     \
    G(categories, u"categories")                                                                                       \
    E(categories)                                                                                                      \
    G(results, u"results")                                                                                             \
    E(results)                                                                                                         \
    G(recentSearches, u"recentSearches")                                                                               \
    E(recentSearches)                                                                                                  \
    SETTINGS_EXPORT_PLACES(G, K, E)                                                                                    \
    SETTINGS_EXPORT_AUTOPILOT(G, K, E)                                                                                 \
    SETTINGS_EXPORT_SEARCH(G, K, E)                                                                                    \
    SETTINGS_EXPORT_LEGEND(G, K, E)                                                                                    \
    G(style, u"style")                                                                                                 \
    G(attr, u"attr")                                                                                                   \
    E(attr)                                                                                                            \
    G(range, u"range")                                                                                                 \
    E(range)                                                                                                           \
    E(style)                                                                                                           \
    G(provider, u"provider")                                                                                           \
    G(info, u"info")                                                                                                   \
    E(info)                                                                                                            \
    E(provider)                                                                                                        \
    E(export_)
