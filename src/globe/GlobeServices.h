// GlobeServices: what the quad trees and the terrain manager share for a
// frame: the node cache, the settings they read (bound once from the settings
// tree), the synchronised-mode frame state, and the other globe objects they
// call (terrain manager, clip texture, channel table, label manager, the
// streamed tree). The application fills the process's object at start-up;
// tests fill it with their own. Any member may be null: the code then does
// without (no requests, no imagery marks, no labels, defaults for settings).
// Main thread only.
#pragma once

#include <cstdint>

class BoxQuery;
class ChannelLodTable;
class ClipTextureHook;
class LabelManager;
class NodeCache;
class mwQuadTree;
class mwTerrainManager;
class mwValue;
struct CacheNode;
struct Matrix44d;
struct PriorityRule;
struct Vec3d;

// The settings the globe reads, each a registry value or null.
struct GlobeSettings {
    mwValue* cullingBox = nullptr; // view.cullingBox (BoxQuery*)
    mwValue* geolocation = nullptr; // view.geolocation (Vec3d*, globe units)
    mwValue* position = nullptr; // view.position (Vec3d*, Cartesian)
    mwValue* worldOrigin = nullptr; // view.worldOrigin (Vec3d*)
    mwValue* worldMatrixDP = nullptr; // view.worldMatrixDP (Matrix44d*)
    mwValue* perspMatrix = nullptr; // view.perspMatrix (Matrix44d*)
    mwValue* nearDistance = nullptr; // view.near
    mwValue* altFocusLon = nullptr; // view.altFocusLon
    mwValue* altFocusLat = nullptr; // view.altFocusLat
    mwValue* altFocusAlt = nullptr; // view.altFocusAlt
    mwValue* focusLevel = nullptr; // view.focusLevel
    mwValue* terrainStreaming = nullptr; // export.legend.terrainStreaming
    mwValue* legendTerrain = nullptr; // export.legend.terrain
    mwValue* terrainAdditionalLevels = nullptr; // terrain.additionalLevels
    mwValue* blendSubLevels = nullptr; // terrain.blendSubLevels
    mwValue* vectorAdditionalLevels = nullptr; // vectors.additionalLevels
    mwValue* synchronization = nullptr; // synchronization.enable
    mwValue* texturing = nullptr; // state.texturing

    // Binds every member from the tree below root ("view.cullingBox", ...).
    static GlobeSettings bind(mwValue* root);

    // Evaluated reads with the schema defaults for unbound values.
    double number(mwValue* value, double fallback) const;
    bool flag(mwValue* value, bool fallback) const;
    // The current data byte of terrainStreaming, read without evaluating.
    bool terrainStreamingNow() const;
    // The pointer of a pointer value, null when unbound.
    void* pointer(mwValue* value) const;
};

// Synchronised mode (frame capture) keeps one flag per frame: set when a
// blocking request could not deliver, so the rest of the frame does no
// further blocking work. Whoever starts a synchronised frame clears it.
struct SynchronisedFrame {
    bool incomplete = false;
    uint32_t stamp = 0; // frame counter when it was last set

    // Clears the flag: called at the start of every synchronised frame.
    void begin() { incomplete = false; }
    void markIncomplete(uint32_t frame)
    {
        incomplete = true;
        stamp = frame;
    }
};

struct GlobeServices {
    NodeCache* cache = nullptr;
    GlobeSettings settings;
    SynchronisedFrame synchronised;
    mwTerrainManager* terrain = nullptr;
    ClipTextureHook* clipTexture = nullptr;
    ChannelLodTable* channels = nullptr;
    LabelManager* labels = nullptr;
    mwQuadTree* streamedTree = nullptr;

    bool synchronisedMode() const { return settings.flag(settings.synchronization, false); }
};

GlobeServices& globeServices();

// The frame counter the traversal stamps nodes with.
int32_t globeFrame();

// The node requests of every walk: a priority from the rule and the id's
// level, then getReferent (normal mode) or one blocking try (synchronised
// mode, which sets the frame-incomplete flag on a miss). Null while not
// loaded, failed, or without a cache.
int8_t requestPriority(const PriorityRule& rule, const CacheNode* node);
void* requestReferent(CacheNode* node, const PriorityRule& rule);
void* requestQuadtreePacket(CacheNode* node);
void* requestTerrainPacket(CacheNode* node);
void* requestDrawablesPacket(CacheNode* node);
