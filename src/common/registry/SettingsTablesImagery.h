// Imagery, terrain, vector layers, roads, the glyph cache, printing and the
// capture and GPS devices.
// Each row: K(member, name, key) or G(member, name) ... E(member) for a
// struct; the order is the order of definition (SettingsTables.h).
#pragma once

#include "common/registry/SettingsKey.h"

namespace settings_keys {

// Holds rows of setting definitions as macros that produce nothing until a caller expands them
// with three macros of its own for G, K and E, so a single list can yield different code at each
// expansion. A G row opens a struct and the E row with the same member closes it. The pairs nest,
// as with fadeOut inside vectors and levels inside roadInfo, so a row moved across a G or E
// changes its owner. The arrays below supply names for integer keys. Macros ignore namespaces, so
// these array names must be visible wherever the rows are expanded.
inline constexpr SettingConstant kTex1MagFilterNames[] = { { u"NEAREST", 0 }, { u"LINEAR", 1 } };
// The values have a gap, so a name must be found by comparing the stored value and not by using
// the value as an index: MIPMAP is the third entry, at index 2, but stands for 5. The values 2, 3
// and 4 have no name here. NEAREST and LINEAR carry the same numbers as in the magnification list,
// while MIPMAP exists for minFilter alone, which is why the two keys can't share one array. The
// minFilter row passes Int(1), which reads as LINEAR.
inline constexpr SettingConstant kTex1MinFilterNames[] = { { u"NEAREST", 0 }, { u"LINEAR", 1 }, { u"MIPMAP", 5 } };
// The numbers are steps from 0 to 9 and not the familiar weight scale that runs up to 900: bold is
// 7 here, not 700, and normal is 4, not 400. Code that hands a weight to a font interface using
// the larger scale has to convert it first. The fontWeight row passes Int(0), which reads as
// dont-care and so names no particular weight. In this list value and position agree, which isn't
// true of the other glyph lists below, so don't carry an index lookup over to them.
inline constexpr SettingConstant kGlyphInfoFontWeightNames[]
    = { { u"dont-care", 0 }, { u"thin", 1 }, { u"extra-light", 2 }, { u"light", 3 }, { u"normal", 4 }, { u"medium", 5 },
          { u"semi-bold", 6 }, { u"bold", 7 }, { u"extra-bold", 8 }, { u"heavy", 9 } };
// The numbering starts at 3, so position and value differ by three: RGB232 is at index 0 and
// RGBA8888, at index 5, stands for 8. The formats without alpha take 3 to 5 and those with alpha
// take 6 to 8. The iconMapFormat row passes Int(6), which reads as RGBA4444, four bits for each of
// four channels or 16 bits per texel. The fontMapFormat row passes Int(2) and isn't tied to this
// list, which has no name for 2. Inserting a format in the middle must not renumber the others, or
// a stored number would change its meaning.
inline constexpr SettingConstant kGlyphInfoIconMapFormatNames[] = { { u"RGB232", 3 }, { u"RGB565", 4 },
    { u"RGB888", 5 }, { u"RGBA4444", 6 }, { u"RGBA5551", 7 }, { u"RGBA8888", 8 } };
// The values are bit flags: italic is 1, strike-out is 2 and underline is 4, and a combination is
// their bitwise OR. For example, italic|underline is 1 | 4 = 5, and all three give 1 | 2 | 4 = 7.
// Each combination is spelled out as its own entry, so the eight rows cover 0 to 7 without gaps. A
// further flag of value 8 would need eight more rows to keep that cover. The rows aren't in
// numeric order, since underline (4) comes before italic|strike-out (3), so the position can't
// serve as the value.
inline constexpr SettingConstant kGlyphInfoFontAttrNames[]
    = { { u"none", 0 }, { u"italic", 1 }, { u"strike-out", 2 }, { u"underline", 4 }, { u"italic|strike-out", 3 },
          { u"italic|underline", 5 }, { u"strike-out|underline", 6 }, { u"italic|strike-out|underline", 7 } };

} // namespace settings_keys

// tex1
#define SETTINGS_TEX1(G, K, E)                                                                                         \
    G(tex1, u"tex1")                                                                                                   \
    K(orgX, u"orgX", Float(0))                                                                                         \
    K(orgY, u"orgY", Float(0))                                                                                         \
    K(orgZ, u"orgZ", Float(0))                                                                                         \
    K(tileSize, u"tileSize", Int(256))                                                                                 \
    K(serverName, u"serverName", String())                                                                             \
    K(virtualSizeX, u"virtualSizeX", Int(0))                                                                           \
    K(virtualSizeY, u"virtualSizeY", Int(0))                                                                           \
    K(baseName, u"baseName", String(u"/tiles.jpg.v6/"))                                                                \
    K(formatString, u"formatString", String(u"%s%09d/r%08x/c%08x").trustedOnly())                                      \
    K(numLevels, u"numLevels", Int(31))                                                                                \
    K(loadEltSize, u"loadEltSize", Int(3).range(1, 4))                                                                 \
    K(blockSize, u"blockSize", Int(512))                                                                               \
    K(scaleX, u"scaleX", Float(1))                                                                                     \
    K(biasX, u"biasX", Float(0))                                                                                       \
    K(scaleY, u"scaleY", Float(0.5))                                                                                   \
    K(biasY, u"biasY", Float(0.25))                                                                                    \
    K(borderWidth, u"borderWidth", Int(0).range(0, 1))                                                                 \
    K(magFilter, u"magFilter", Int(1).constants(kTex1MagFilterNames))                                                  \
    K(minFilter, u"minFilter", Int(1).constants(kTex1MinFilterNames))                                                  \
    K(loadFormat, u"loadFormat", Int(1))                                                                               \
    K(loadType, u"loadType", Int(1))                                                                                   \
    K(memFormat, u"memFormat", Int(1))                                                                                 \
    K(memType, u"memType", Int(1))                                                                                     \
    K(clipCenter, u"clipCenter", Pointer(InitialObject::Vector))                                                       \
    K(loadTimeLimit, u"loadTimeLimit", Float(0.002).range(0.0005, 1))                                                  \
    K(minNOffset, u"minNOffset", Int(3))                                                                               \
    K(minTOffset, u"minTOffset", Int(9))                                                                               \
    K(useDither, u"useDither", Bool(false))                                                                            \
    E(tex1)

// terrain
#define SETTINGS_TERRAIN(G, K, E)                                                                                      \
    G(terrain, u"terrain")                                                                                             \
    K(blendSubLevels, u"blendSubLevels", Float(0))                                                                     \
    K(additionalLevels, u"additionalLevels", Int(0))                                                                   \
    E(terrain)

// vectors
#define SETTINGS_VECTORS(G, K, E)                                                                                      \
    G(vectors, u"vectors")                                                                                             \
    K(additionalLevels, u"additionalLevels", Int(0))                                                                   \
    K(maxDrawablesUpdatedPerFrame, u"maxDrawablesUpdatedPerFrame", Int(25))                                            \
    K(antiZFightingFrustumScale, u"antiZFightingFrustumScale", Float(0.03))                                            \
    K(targetAltitude, u"targetAltitude", Float(0.00025))                                                               \
    G(fadeOut, u"fadeOut")                                                                                             \
    K(channel0, u"channel0", Float(30))                                                                                \
    K(channel1, u"channel1", Float(16))                                                                                \
    K(channel2, u"channel2", Float(30))                                                                                \
    K(channel3, u"channel3", Float(18))                                                                                \
    K(channel4, u"channel4", Float(30))                                                                                \
    E(fadeOut)                                                                                                         \
    E(vectors)

// roadInfo
#define SETTINGS_ROAD_INFO(G, K, E)                                                                                    \
    G(roadInfo, u"roadInfo")                                                                                           \
    G(levels, u"levels")                                                                                               \
    K(level0, u"level0", Float(0.0032).range(0, 1))                                                                    \
    K(level1, u"level1", Float(0.0016).range(0, 1))                                                                    \
    K(level2, u"level2", Float(0.0008).range(0, 1))                                                                    \
    K(level3, u"level3", Float(0.0004).range(0, 1))                                                                    \
    K(level4, u"level4", Float(0.0002).range(0, 1))                                                                    \
    K(level5, u"level5", Float(0.0001).range(0, 1))                                                                    \
    K(level6, u"level6", Float(5e-05).range(0, 1))                                                                     \
    K(level7, u"level7", Float(2.5e-05).range(0, 1))                                                                   \
    K(level8, u"level8", Float(1.25e-05).range(0, 1))                                                                  \
    K(level9, u"level9", Float(6.25e-06).range(0, 1))                                                                  \
    K(level10, u"level10", Float(3.125e-06).range(0, 1))                                                               \
    K(level11, u"level11", Float(1.5625e-06).range(0, 1))                                                              \
    K(level12, u"level12", Float(7.8125e-07).range(0, 1))                                                              \
    K(level13, u"level13", Float(3.90625e-07).range(0, 1))                                                             \
    K(level14, u"level14", Float(1.953125e-07).range(0, 1))                                                            \
    K(level15, u"level15", Float(9.765625e-08).range(0, 1))                                                            \
    K(level16, u"level16", Float(4.8828124e-08).range(0, 1))                                                           \
    K(level17, u"level17", Float(2.4414062e-08).range(0, 1))                                                           \
    K(level18, u"level18", Float(1.2207031e-08).range(0, 1))                                                           \
    K(level19, u"level19", Float(6.1035155e-09).range(0, 1))                                                           \
    K(level20, u"level20", Float(3.0517577e-09).range(0, 1))                                                           \
    K(level21, u"level21", Float(1.5258789e-09).range(0, 1))                                                           \
    K(level22, u"level22", Float(7.6293943e-10).range(0, 1))                                                           \
    E(levels)                                                                                                          \
    K(useLines, u"use_lines", Bool(false))                                                                             \
    K(lineLevel, u"line_level", Int(10).range(0, 23))                                                                  \
    K(scale, u"scale", Float(2).range(0, 1000))                                                                        \
    E(roadInfo)

// glyphInfo
#define SETTINGS_GLYPH_INFO(G, K, E)                                                                                   \
    G(glyphInfo, u"glyphInfo")                                                                                         \
    K(mapWidth, u"mapWidth", Int(1024))                                                                                \
    K(mapHeight, u"mapHeight", Int(1024))                                                                              \
    K(mapNumLods, u"mapNumLods", Int(2))                                                                               \
    K(fontFace, u"fontFace", String())                                                                                 \
    K(fontAttr, u"fontAttr", Int(0).constants(kGlyphInfoFontAttrNames))                                                \
    K(fontWeight, u"fontWeight", Int(0).constants(kGlyphInfoFontWeightNames))                                          \
    K(fontMapCount, u"fontMapCount", Int(0))                                                                           \
    K(fontMapFormat, u"fontMapFormat", Int(2))                                                                         \
    K(iconMapCount, u"iconMapCount", Int(0))                                                                           \
    K(iconMapFormat, u"iconMapFormat", Int(6).constants(kGlyphInfoIconMapFormatNames))                                 \
    E(glyphInfo)

// printing
#define SETTINGS_PRINTING(G, K, E)                                                                                     \
    G(printing, u"printing")                                                                                           \
    K(highResolution, u"highResolution", Bool(false))                                                                  \
    K(onGoing, u"onGoing", Bool(false))                                                                                \
    K(antiAliasing, u"antiAliasing", Bool(false))                                                                      \
    K(maxResolution, u"maxResolution", Int(1800))                                                                      \
    K(additionalLOD, u"additionalLOD", Int(2))                                                                         \
    K(save, u"save", Bool(false))                                                                                      \
    K(filename, u"filename", String(u"print.png").trustedOnly())                                                       \
    K(maxTileRes, u"maxTileRes", Int(200))                                                                             \
    K(copyrightScale, u"copyrightScale", Float(1))                                                                     \
    K(margin, u"margin", Float(6))                                                                                     \
    E(printing)

// gps
#define SETTINGS_GPS(G, K, E)                                                                                          \
    G(gps, u"gps")                                                                                                     \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(port, u"port", Int(1))                                                                                           \
    K(pollInterval, u"pollInterval", Float(0.5))                                                                       \
    K(enableHeading, u"enableHeading", Bool(false))                                                                    \
    K(filename, u"filename", String().trustedOnly())                                                                   \
    E(gps)

// frameGrabber
#define SETTINGS_FRAME_GRABBER(G, K, E)                                                                                \
    G(frameGrabber, u"frameGrabber")                                                                                   \
    K(capture, u"capture", Bool(false))                                                                                \
    K(enable, u"enable", Bool(false))                                                                                  \
    K(frameInterval, u"frameInterval", Double(0.0333333))                                                              \
    K(recordPath, u"recordPath", String(u".").trustedOnly())                                                           \
    E(frameGrabber)

// synchronization
#define SETTINGS_SYNCHRONIZATION(G, K, E)                                                                              \
    G(synchronization, u"synchronization")                                                                             \
    K(enable, u"enable", Bool(false))                                                                                  \
    E(synchronization)
