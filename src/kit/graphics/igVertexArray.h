// Vertex arrays: the per-vertex data of one batch of geometry, kept as
// separate tightly packed component arrays in CPU memory. Renderers (and the
// worker threads that build geometry) configure and fill them; nothing here
// calls OpenGL. At draw time the visual context reads the component table
// (_vdata, slots below), the interleaved blend arrays and the software-blended
// results directly and hands them to OpenGL as client arrays.
//
// igVertexArray is the stored form of older scene files, igVertexArray1_1 the
// current interface; creating either gives an igOglVertexArray1_1, which is
// written as igVertexArray1_1. An array belongs to one thread at a time.
//
// Vertex, set and weight numbers are the caller's to keep in range (asserted
// in debug builds); formats whose texture-coordinate sets exceed the four
// slots are refused.
#pragma once

#include "kit/core/igClass.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igVertexFormat.h"

#include <cstddef>
#include <cstdint>

class igMemoryPool;
class igVisualContext;

// Component names of editComponent.
enum igVertexComponent : int32_t {
    IG_GFX_POSITION = 0,
    IG_GFX_NORMAL = 1,
    IG_GFX_COLOR = 2,
    IG_GFX_TEXTURE_COORD = 3,
    IG_GFX_BLEND_WEIGHT = 4,
    IG_GFX_BLEND_INDEX = 5,
    IG_GFX_POINT_SPRITE_SIZE = 6,
    IG_GFX_BINORMAL = 7,
    IG_GFX_TANGENT = 8,
};

inline constexpr uint32_t IG_GFX_EDIT_DISCARD_CONTENTS = 1;
inline constexpr uint32_t IG_GFX_COMMIT_UNCHANGED = 1;
inline constexpr uint32_t IG_GFX_COMMIT_NO_OVERWRITE = 2;

// Where a component's data for a run of vertices lives. The caller fills the
// first four; editComponent fills the rest.
struct igVertexEditRecord {
    int32_t setIndex = 0; // texture-coordinate set, or first weight / index number
    int32_t component = IG_GFX_POSITION;
    int32_t firstVertex = 0;
    int32_t vertexCount = 0; // 0: to the end of the array
    void* data = nullptr;
    int32_t stride = 0; // bytes from one vertex to the next
    int32_t reserved = 0; // always 0
};

// Slots of the component table _vdata.
namespace kit::vertexslot {
inline constexpr int kPosition = 0;
inline constexpr int kNormal = 1;
inline constexpr int kColor = 2;
inline constexpr int kOldBlendWeight = 3; // 3-6: one float array per weight, older files only
inline constexpr int kOldBlendIndex = 7; // 7-10: one byte array per index, older files only
inline constexpr int kOldBlendCount = 4;
inline constexpr int kTextureCoord = 11; // 11-14: sets 0-3
inline constexpr int kPointSpriteSize = 15; // stored halved
inline constexpr int kPointSpriteData = 16; // never allocated, cleared with 15
inline constexpr int kBinormal = 17;
inline constexpr int kTangent = 18;
inline constexpr int kCount = 19;
inline constexpr size_t kTableBytes = kCount * sizeof(void*);
} // namespace kit::vertexslot

class igVertexArray : public igObject {
    IG_DECLARE_CLASS(igVertexArray)

    // Sets format, count and usage and allocates the components; the bytes
    // allocated, table included. -1, with nothing changed, when the array
    // already has vertices, the format does not fit the slots, or memory runs
    // out. The context is not used.
    virtual int configure(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext* context) = 0;
    virtual int configureFromFieldMask(uint32_t mask, uint32_t count, uint32_t usage, igVisualContext* context) = 0;
    virtual igVertexFormat* getVertexFormat() = 0;
    virtual void setUsageFlags(uint32_t flags) = 0;
    // Fills address and stride of the record's component.
    virtual void editComponent(igVertexEditRecord* record, uint32_t flags) = 0;
    virtual void commitComponent(igVertexEditRecord* record, uint32_t flags) = 0;

    virtual void setPosition(uint32_t vertex, const igVec3f& value) = 0;
    virtual igVec3f* getPositionPointer(uint32_t vertex) = 0;
    virtual void getPosition(uint32_t vertex, igVec3f& value) = 0;
    virtual void setNormal(uint32_t vertex, const igVec3f& value) = 0;
    virtual igVec3f* getNormalPointer(uint32_t vertex) = 0;
    virtual void getNormal(uint32_t vertex, igVec3f& value) = 0;
    // Binormals and tangents: nothing (null) without their format bit.
    virtual void setBinormal(uint32_t vertex, const igVec3f& value) = 0;
    virtual igVec3f* getBinormalPointer(uint32_t vertex) = 0;
    virtual void getBinormal(uint32_t vertex, igVec3f& value) = 0;
    virtual void setTangent(uint32_t vertex, const igVec3f& value) = 0;
    virtual igVec3f* getTangentPointer(uint32_t vertex) = 0;
    virtual void getTangent(uint32_t vertex, igVec3f& value) = 0;
    // RGBA 0..1, packed as 0xAABBGGRR (bytes R, G, B, A in memory).
    virtual void setColor(uint32_t vertex, const igVec4f& color) = 0;
    virtual void setPackedColor(uint32_t vertex, uint32_t color) = 0;
    virtual void getColor(uint32_t vertex, igVec4f& color) = 0;
    virtual uint32_t getPackedColor(uint32_t vertex) = 0;
    virtual void setBlendWeight(uint32_t weight, uint32_t vertex, float value) = 0;
    virtual float getBlendWeight(uint32_t weight, uint32_t vertex) = 0;
    // The last weight of every vertex := 1 - the others, or 0 when negative.
    virtual void normalizeBlendWeights() = 0;
    virtual void setBlendIndex(uint32_t index, uint32_t vertex, uint8_t value) = 0;
    virtual uint8_t getBlendIndex(uint32_t index, uint32_t vertex) = 0;
    virtual void setTextureCoord(uint32_t set, uint32_t vertex, const igVec2f& value) = 0;
    virtual igVec2f* getTextureCoordPointer(uint32_t set, uint32_t vertex) = 0;
    virtual void getTextureCoord(uint32_t set, uint32_t vertex, igVec2f& value) = 0;
    // Sizes are kept halved: setters halve, getters double.
    virtual void setPointSpriteSizeXY(uint32_t vertex, float width, float height) = 0;
    virtual void setPointSpriteSize(uint32_t vertex, float size) = 0;
    virtual void getPointSpriteSizeXY(uint32_t vertex, float size[2]) = 0;
    virtual float getPointSpriteSize(uint32_t vertex) = 0;
    // Changes format and count, keeping the first vertices' common
    // components; the result of configuring the new storage (-1: unchanged).
    virtual int resize(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext* context) = 0;
    virtual void freePointSpriteData() = 0;
    virtual void freeBinormalTangentData() = 0;
    // Bytes allocated.
    virtual int allocatePointSpriteData() = 0;
    virtual int allocateBinormalTangentData() = 0;

    // Component array of a slot (kit::vertexslot), null when absent.
    void* getComponentData(int slot) const { return _vdata != nullptr ? _vdata[slot] : nullptr; }

    void** _vdata = nullptr; // kit::vertexslot::kCount component arrays
    uint32_t _numVerts = 0;
    uint32_t _vtype = 0; // field-mask form, older files only
    uint32_t _usageFlags = 0;
};

class igVertexArray1_1 : public igVertexArray {
    IG_DECLARE_CLASS(igVertexArray1_1)

    igVertexFormat _vertexFormat;
    float* _blendWeights = nullptr; // weight k of vertex i at i * weights + k, 16-byte aligned
    uint8_t* _blendIndices = nullptr; // index k of vertex i at i * indices + k, 16-byte aligned
    uint32_t _blendIndex = 0; // blend stamp of _blendedPositions / _blendedNormals
    float* _pointSpriteSize = nullptr; // unused here
    igMemoryPool* _memPool = nullptr; // serves the component arrays (counted)
};

class igOglVertexArray1_1 : public igVertexArray1_1 {
    IG_DECLARE_CLASS(igOglVertexArray1_1)

    int configure(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext* context) override;
    int configureFromFieldMask(uint32_t mask, uint32_t count, uint32_t usage, igVisualContext* context) override;
    igVertexFormat* getVertexFormat() override { return &_vertexFormat; }
    void setUsageFlags(uint32_t flags) override { _usageFlags = flags; }
    void editComponent(igVertexEditRecord* record, uint32_t flags) override;
    void commitComponent(igVertexEditRecord*, uint32_t) override { }

    void setPosition(uint32_t vertex, const igVec3f& value) override;
    igVec3f* getPositionPointer(uint32_t vertex) override;
    void getPosition(uint32_t vertex, igVec3f& value) override;
    void setNormal(uint32_t vertex, const igVec3f& value) override;
    igVec3f* getNormalPointer(uint32_t vertex) override;
    void getNormal(uint32_t vertex, igVec3f& value) override;
    void setBinormal(uint32_t vertex, const igVec3f& value) override;
    igVec3f* getBinormalPointer(uint32_t vertex) override;
    void getBinormal(uint32_t vertex, igVec3f& value) override;
    void setTangent(uint32_t vertex, const igVec3f& value) override;
    igVec3f* getTangentPointer(uint32_t vertex) override;
    void getTangent(uint32_t vertex, igVec3f& value) override;
    void setColor(uint32_t vertex, const igVec4f& color) override;
    void setPackedColor(uint32_t vertex, uint32_t color) override;
    void getColor(uint32_t vertex, igVec4f& color) override;
    uint32_t getPackedColor(uint32_t vertex) override;
    void setBlendWeight(uint32_t weight, uint32_t vertex, float value) override;
    float getBlendWeight(uint32_t weight, uint32_t vertex) override;
    void normalizeBlendWeights() override;
    void setBlendIndex(uint32_t index, uint32_t vertex, uint8_t value) override;
    uint8_t getBlendIndex(uint32_t index, uint32_t vertex) override;
    void setTextureCoord(uint32_t set, uint32_t vertex, const igVec2f& value) override;
    igVec2f* getTextureCoordPointer(uint32_t set, uint32_t vertex) override;
    void getTextureCoord(uint32_t set, uint32_t vertex, igVec2f& value) override;
    void setPointSpriteSizeXY(uint32_t vertex, float width, float height) override;
    void setPointSpriteSize(uint32_t vertex, float size) override;
    void getPointSpriteSizeXY(uint32_t vertex, float size[2]) override;
    float getPointSpriteSize(uint32_t vertex) override;
    int resize(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext* context) override;
    void freePointSpriteData() override;
    void freeBinormalTangentData() override;
    int allocatePointSpriteData() override;
    int allocateBinormalTangentData() override;

    // Software vertex blending into _blendedPositions (and _blendedNormals
    // when the format has normals): each vertex is the weighted sum of its
    // position moved by the matrices its indices select. Weights at or below
    // 0.0001 and indices at or past matrixCount are skipped. Does nothing
    // when stamp equals _blendIndex: the results are current.
    void blendVertices(uint32_t stamp, int matrixCount, const igMatrix44f* matrices, const igMatrix44f* normalMatrices);

    // Destruction frees the components and the table.
    void userDestruct() override;
    // Every reset makes the object's own pool serve the components.
    void onReset(int) override;
    // After a scene file is read: grows an old table, converts the older
    // stored form, and empties an array whose blocks are shorter than its
    // count and format need (reported as a warning).
    void onLoaded(igMetaObject* storedMeta) override;

    igVec3f* _blendedPositions = nullptr;
    igVec3f* _blendedNormals = nullptr;

private:
    igMemoryPool* componentPool();
    // Allocates every component of _vertexFormat for _numVerts; the bytes
    // asked for, or -1 when an allocation fails.
    int64_t allocateComponents();
    void freeComponents();
    void freeTable();
    void* allocateSlot(int slot, size_t bytes);
    void freeSlot(int slot);
    void copyVertex(uint32_t to, igOglVertexArray1_1* source, uint32_t from, igVertexFormat format);
    void upgradeStorage();
    void convertFromVertexArray();
    bool blocksMatchFormat() const;
    void makeEmpty();
};
