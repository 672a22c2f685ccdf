// The whole settings tree in its order of definition. Both the typed members
// of mwRoot and the value records of the tree are expanded from this one list,
// so a key's place in the block and its place in the tree cannot differ.
//
// SETTINGS_TREE(G, K, E) calls G(member, name) to open a struct, K(member,
// name, key) for a key and E(member) to close the struct last opened. Names
// are the tree's own, blanks included ("Labels/Icons Size"); members are the
// same names made into identifiers.
#pragma once

#include "common/registry/SettingsTablesExport.h"
#include "common/registry/SettingsTablesImagery.h"
#include "common/registry/SettingsTablesInput.h"
#include "common/registry/SettingsTablesNetwork.h"
#include "common/registry/SettingsTablesSearch.h"
#include "common/registry/SettingsTablesView.h"

// An empty struct that the layers code fills at run time.
#define SETTINGS_LAYER_TEX_IDS(G, K, E)                                                                                \
    G(layerTexIds, u"layerTexIds")                                                                                     \
    E(layerTexIds)

// Expanded once into the members of mwRootValues and once into the rows of SettingsSchema.cpp. A
// new section belongs here alone, and both sides follow. Moving a section moves its records as
// well, which stays consistent because everything is rebuilt from this list. Each section must
// close the structs it opens, or the sections after it would land inside the one left open. The
// smallest case is SETTINGS_LAYER_TEX_IDS: a member struct holding just self, and an Open and a
// Close row that together use one record. Member names need to be unique within their own struct
// only, so export_.layers and export_.nowShowing.layers can coexist.
#define SETTINGS_TREE(G, K, E)                                                                                         \
    SETTINGS_MOUSE(G, K, E)                                                                                            \
    SETTINGS_TOP_KEYS(G, K, E)                                                                                         \
    SETTINGS_TABS(G, K, E)                                                                                             \
    SETTINGS_VIEW(G, K, E)                                                                                             \
    SETTINGS_CIRCLE(G, K, E)                                                                                           \
    SETTINGS_OVERLAY(G, K, E)                                                                                          \
    SETTINGS_LOOK_AT(G, K, E)                                                                                          \
    SETTINGS_POLYLINE(G, K, E)                                                                                         \
    SETTINGS_MEASUREMENT(G, K, E)                                                                                      \
    SETTINGS_PICK(G, K, E)                                                                                             \
    SETTINGS_PRINTING(G, K, E)                                                                                         \
    SETTINGS_GPS(G, K, E)                                                                                              \
    SETTINGS_GUI(G, K, E)                                                                                              \
    SETTINGS_VECTORS(G, K, E)                                                                                          \
    SETTINGS_ROAD_INFO(G, K, E)                                                                                        \
    SETTINGS_STATE(G, K, E)                                                                                            \
    SETTINGS_TEX1(G, K, E)                                                                                             \
    SETTINGS_MODEL(G, K, E)                                                                                            \
    SETTINGS_INPUT_MAP(G, K, E)                                                                                        \
    SETTINGS_TERRAIN(G, K, E)                                                                                          \
    SETTINGS_MACHINE_CAPABILITY(G, K, E)                                                                               \
    SETTINGS_DEMO_MODE(G, K, E)                                                                                        \
    SETTINGS_VELOCITIES(G, K, E)                                                                                       \
    SETTINGS_FRAME_GRABBER(G, K, E)                                                                                    \
    SETTINGS_SYNCHRONIZATION(G, K, E)                                                                                  \
    SETTINGS_GLYPH_INFO(G, K, E)                                                                                       \
    SETTINGS_YPSEARCH(G, K, E)                                                                                         \
    SETTINGS_SEARCH_CONTROL(G, K, E)                                                                                   \
    SETTINGS_ADDRESS_CONTROL(G, K, E)                                                                                  \
    SETTINGS_GEOCODE_RESPONSE(G, K, E)                                                                                 \
    SETTINGS_REVADDRESS_CONTROL(G, K, E)                                                                               \
    SETTINGS_REVGEOCODE_RESPONSE(G, K, E)                                                                              \
    SETTINGS_TOP_REQUESTS(G, K, E)                                                                                     \
    SETTINGS_LAYER_TEX_IDS(G, K, E)                                                                                    \
    SETTINGS_LAYER_MAP_LIMIT(G, K, E)                                                                                  \
    SETTINGS_SEND(G, K, E)                                                                                             \
    SETTINGS_POPUP(G, K, E)                                                                                            \
    SETTINGS_EXPORT(G, K, E)                                                                                           \
    SETTINGS_CACHE(G, K, E)                                                                                            \
    SETTINGS_NET_LOADER(G, K, E)                                                                                       \
    SETTINGS_WEBSERVER(G, K, E)                                                                                        \
    SETTINGS_SERVER(G, K, E)                                                                                           \
    SETTINGS_GEO_SERVER(G, K, E)                                                                                       \
    SETTINGS_SERVER_PREFS(G, K, E)                                                                                     \
    SETTINGS_YP_SERVER(G, K, E)                                                                                        \
    SETTINGS_AUTH_INFO(G, K, E)                                                                                        \
    SETTINGS_PROXY(G, K, E)
