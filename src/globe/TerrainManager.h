// mwTerrainManager: collects the terrain of one frame and draws it. The
// tessellation hands it, per tile, a triangle fan over the tile's nine
// vertices (quadrants without a terrain mesh) and the terrain meshes of the
// other quadrants, each tagged with the finest clip-texture level whose
// imagery covers the tile. drawFrame draws them level by level with each
// level's texture matrix, then the image overlays over the same geometry.
// It also owns the frustum planes the tessellation culls against and
// answers ground-clearance and ray-pick questions against the meshes of the
// last frame.
//
// All per-frame storage is allocated once: 3000 fans, 12000 meshes, 27000
// vertices (nine a fan) and 48000 16-bit indices (at most ten a fan).
//
// The mesh table borrows the meshes from the terrain packets without a
// reference: it is valid from one beginFrame to the next, and whoever
// unloads terrain packets in between (a cache flush) calls forgetMeshes
// first (flushUnpinnedTerrain does both). Main thread only.
#pragma once

#include "common/base/BoxQuery.h"
#include "common/base/Matrix44d.h"
#include "globe/Tessellation.h"

#include <cstdint>
#include <vector>

class NodeCache;
class igIndexArray;
class igVertexArray;
class igVisualContext;
class mwTerrainMesh;

struct TerrainFan {
    uint32_t indexCount; // including the centre
    int32_t level; // clip level
};

struct TerrainMeshEntry {
    int32_t level;
    mwTerrainMesh* mesh;
    uint32_t edgeMask; // bit per side (S, E, N, W) that borders no mesh
    Vec3d anchor; // Cartesian corner of the tile
};

class mwTerrainManager {
public:
    static constexpr uint32_t kMaxFans = 3000;
    static constexpr uint32_t kMaxMeshes = 12000;
    static constexpr uint32_t kMaxVertices = 27000;
    static constexpr uint32_t kMaxIndices = 48000;
    static constexpr uint32_t kFanVertices = 9;
    // A fan is refused past these, so nine vertices and ten indices always fit.
    static constexpr uint32_t kVertexLimit = kMaxVertices - kFanVertices; // 26991
    static constexpr uint32_t kIndexLimit = 47980;
    static constexpr int kLevels = 32;
    static constexpr int kUntexturedLevel = 21;
    static constexpr uint32_t kVertexFormat = 0x10001; // position and one 2-D texture set

    explicit mwTerrainManager(igVisualContext* context);
    ~mwTerrainManager();
    mwTerrainManager(const mwTerrainManager&) = delete;
    mwTerrainManager& operator=(const mwTerrainManager&) = delete;

    // (Re)makes the GL-side arrays on the context, then beginFrame.
    void allocateBuffers();
    // Planes, counts, clip centre and the texture switches of a new frame.
    // The centre (globe units) defaults to view.altFocusLon/Lat.
    void beginFrame(const double* centre = nullptr);
    void updateClipTexture();
    void setTileLevel(double umin, double vmin, double umax, double vmax, const Vec3d& anchor);
    void addTriangles(int patternIndex, const TessellationContext& context);
    void addTerrainMesh(mwTerrainMesh* mesh, double umin, double vmin, double umax, double vmax, uint32_t edgeMask);
    void drawFrame();

    // Raises (x, y, altitude) to clearance above the ground; change = old - new.
    bool clampToGround(const Vec3d& point, double clearance, double* altitudeChange);
    // The nearest mesh hit of the segment start-end (Cartesian).
    bool pick(const Vec3d& start, const Vec3d& end, Vec3d* hit, Vec3d* tileCentre);
    // The ground height under point when a mesh covers it, else its altitude.
    double terrainHeightAt(const Vec3d& point);
    // Drops the borrowed meshes: the packets that own them are going away.
    void forgetMeshes() { meshCount_ = 0; }

    float levelOfDetailOffset() const { return levelOfDetailOffset_; }
    const FrustumPlanes& frustum() const { return frustum_; }
    const Matrix44d& viewProjection() const { return viewProjection_; }
    bool useClipTexture() const { return useClipTexture_; }
    int currentTileLevel() const { return currentTileLevel_; }

    // What the frame holds, for the frame passes and tests.
    uint32_t fanCount() const { return fanCount_; }
    uint32_t meshCount() const { return meshCount_; }
    uint32_t vertexCount() const { return vertexCount_; }
    uint32_t indexCount() const { return indexCount_; }
    const TerrainFan* fans() const { return fans_.data(); }
    const TerrainMeshEntry* meshes() const { return meshes_.data(); }
    const TileVertex* vertices() const { return vertices_.data(); }
    const uint16_t* indices() const { return indices_.data(); }
    bool levelUsed(int level) const { return level >= 0 && level < kLevels && levelUsed_[level]; }
    // Fans refused this frame for a full fan table or full arrays.
    uint32_t fansRefusedFull() const { return fansRefused_; }
    uint32_t fansRefusedVertices() const { return verticesRefused_; }

private:
    void buildFrustum();
    void reportRefusals();
    void uploadArrays();
    void drawFans(int level);
    void drawMesh(const TerrainMeshEntry& entry, const Vec3d& origin);
    void drawFansPerLevel();
    void drawMeshesPerLevel();
    void drawUntextured();
    void drawOverlays();
    void drawEverything(const Vec3d& origin);
    Vec3d origin() const;

    igVisualContext* context_;
    igVertexArray* vertexArray_ = nullptr;
    igIndexArray* indexArray_ = nullptr;
    std::vector<TileVertex> vertices_;
    std::vector<uint16_t> indices_;
    std::vector<TerrainFan> fans_;
    std::vector<TerrainMeshEntry> meshes_;
    std::vector<uint32_t> meshOrder_;
    uint32_t vertexCount_ = 0;
    uint32_t indexCount_ = 0;
    uint32_t fanCount_ = 0;
    uint32_t meshCount_ = 0;
    uint32_t meshOrderCount_ = 0;
    int32_t levelList_[kLevels] = {};
    uint32_t levelListCount_ = 0;
    bool levelUsed_[kLevels] = {};
    FrustumPlanes frustum_;
    Matrix44d viewProjection_;
    bool useClipTexture_ = false;
    bool useTerrainTexture_ = false;
    int currentTileLevel_ = kUntexturedLevel;
    Vec3d currentAnchor_;
    float levelOfDetailOffset_ = 0;
    uint32_t fansRefused_ = 0;
    uint32_t verticesRefused_ = 0;
    bool refusalsReported_ = true;
};

// Empties the terrain manager's mesh table, then unloads every unpinned
// node: the one way to flush the cache while terrain may be borrowed.
void flushUnpinnedTerrain(NodeCache& cache);
