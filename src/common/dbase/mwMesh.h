// mwMesh: the base of the mesh drawables. It draws nothing itself.
// mwTerrainMesh: one small triangle mesh of the globe's relief, decoded from
// a terrain packet on the fetcher's worker. Everything a decode builds is CPU
// memory (no GL); the settings a decode needs come as a snapshot argument.
//
// Encoded mesh (little-endian):
//   offset  0  f64  x origin (longitude/180)     offset  8  f64  y origin
//   offset 16  f64  x step                        offset 24  f64  y step
//   offset 32  i32  vertex count n, 0-65535       offset 36  i32  face count f, 0-21845
//   offset 40  i32  level of the mesh
//   offset 44       n vertices: u8 x, u8 y, f32 z; then f faces: three u16 indices
#pragma once

#include "common/base/AllocatorAdapter.h"
#include "common/base/Vec3d.h"
#include "common/dbase/Drawable.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class mwMesh : public mwDrawable {
public:
    static constexpr uint32_t kTypeCode = 0x1100000;
    const char16_t* getClassName() const override { return u"mwMesh"; }
    uint32_t getTypeCode() const override { return kTypeCode; }
};

// Registers the "<mwMesh>" tag of the drawable text form (start-up).
bool registerMeshDrawables();

// The settings a terrain decode reads, taken by the caller on its own thread.
struct TerrainDecodeSettings {
    double elevationBiasMetres = 0.0;
    double planetRadiusKm = 6378.137;
    double elevationScale = 1.0;
};

class mwTerrainMesh : public mwMesh {
public:
    static constexpr uint32_t kTypeCode = 0x1100001;
    static constexpr int32_t kMaxVertices = 65535;
    static constexpr int32_t kMaxFaces = 21845;
    static constexpr size_t kHeaderBytes = 44;

    const char16_t* getClassName() const override { return u"mwTerrainMesh"; }
    uint32_t getTypeCode() const override { return kTypeCode; }

    // Decodes one encoded mesh of length bytes; its points and every array
    // built from them come from arena (the runtime heap when null), so a
    // node's arena holds all of a mesh the cache counts. A header out of range, a mesh longer than its bytes or a face
    // naming a vertex past the last leaves the mesh empty and returns false.
    bool uncompress(const uint8_t* data, size_t length, Allocator* arena, const TerrainDecodeSettings& settings);
    // Vertex and skirt positions relative to origin (unit-sphere Cartesian),
    // and the box in absolute coordinates.
    void updateGeometry(const Vec3d& origin, int level) override;
    // The faces, then the skirts of the sides set in edgeMask (bit per
    // side: south, east, north, west), from the geometry updateGeometry
    // built, relative to the origin it was given. Main thread.
    void draw(igVisualContext* context, float weight, int edgeMask) override;

    using mwDrawable::getBounds;
    // The box centre -+ its half extents, in globe coordinates.
    void getBounds(double& minX, double& minY, double& minZ, double& maxX, double& maxY, double& maxZ) const;
    // Whether a face lies under (point.x, point.y); result gets the height.
    bool getElevation(const Vec3d& point, Vec3d* result) const;
    // Squared distance from point (local frame) to the nearest face, 1e9
    // without faces.
    double closestPoint(const Vec3f& point, Vec3f& nearest, Vec3f& normal) const;
    // The ray (absolute coordinates) against the box.
    bool intersectBounds(const Vec3f& origin, const Vec3f& direction, float& distance) const;
    // The ray (local frame) against the faces: the nearest hit.
    bool intersectRay(const Vec3f& origin, const Vec3f& direction, float& distance, Vec3f* hit) const;

    int32_t faceCount() const { return faceCount_; }
    int32_t level() const { return level_; }
    const int32_t* stripCounts() const { return stripCounts_; }
    // 3 faceCount indices, each below numPt, faces sorted for the height query.
    const AllocatorVector<uint16_t>& indices() const { return indices_; }
    // Skirt vertices: globe coordinates until updateGeometry, then local.
    const AllocatorVector<Vec3d>& skirt() const { return skirt_; }
    const AllocatorVector<Vec3f>& positions() const { return positions_; }
    const AllocatorVector<float>& texCoords() const { return texCoords_; }
    const AllocatorVector<float>& skirtTexCoords() const { return skirtTexCoords_; }
    bool boxEmpty() const { return boxMin_.x > boxMax_.x; }
    Vec3f boxMin() const { return boxMin_; }
    Vec3f boxMax() const { return boxMax_; }

private:
    void clearMesh();
    void useAllocator(Allocator* arena);
    void buildSkirts();
    void sortFaces();

    AllocatorVector<Vec3d> skirt_;
    AllocatorVector<uint16_t> indices_;
    AllocatorVector<Vec3f> positions_;
    AllocatorVector<float> texCoords_;
    AllocatorVector<float> skirtTexCoords_;
    int32_t faceCount_ = 0;
    int32_t stripCounts_[4] = {};
    int32_t level_ = 0;
    Vec3f boxMin_ { 1.0f, 1.0f, 1.0f };
    Vec3f boxMax_ { -1.0f, -1.0f, -1.0f };
    bool skirtLocal_ = false;
};
