/*
 * Works out how many bytes the parts of a vertex format need for a given vertex count. slotBytes
 * answers for one slot of the component table, blend weights and blend indices have functions of
 * their own, and totalBytes adds all three together. Nothing is allocated or remembered between
 * calls.
 */
#include "kit/graphics/VertexComponents.h"

#include "kit/graphics/igVertexArray.h"

namespace kit::vertexcomponents {

namespace {

constexpr size_t kVec3Bytes = 3 * sizeof(float);
constexpr size_t kVec2Bytes = 2 * sizeof(float);
constexpr size_t kColorBytes = sizeof(uint32_t);

} // namespace

size_t slotBytes(igVertexFormat format, int index, size_t count)
{
    namespace slot = kit::vertexslot;
    switch (index) {
    case slot::kPosition:
        return format.hasPosition() ? kVec3Bytes * count : 0;
    case slot::kNormal:
        return format.hasNormal() ? kVec3Bytes * count : 0;
    case slot::kColor:
        return format.hasColor() ? kColorBytes * count : 0;
    case slot::kPointSpriteSize: {
        uint32_t mode = format.getPointSpriteMode();
        // The mode doubles as the number of floats per vertex: 10 vertices take 40 bytes in mode 1
        // and 80 in mode 2. Any other mode takes none.
        return mode == 1 || mode == 2 ? sizeof(float) * mode * count : 0;
    }
    case slot::kBinormal:
        return format.hasBinormal() ? kVec3Bytes * count : 0;
    case slot::kTangent:
        return format.hasTangent() ? kVec3Bytes * count : 0;
    default:
        break;
    }
    // Slots not named above are tried as texture sets. With two sets in the format, sets 0 and 1
    // take 8 bytes per vertex and set 2 takes none.
    int set = index - slot::kTextureCoord;
    if (set >= 0 && set < static_cast<int>(igVertexFormat::kMaxTextureCoordSets)
        && static_cast<uint32_t>(set) < format.getTextureCoordCount())
        return kVec2Bytes * count;
    return 0;
}

size_t blendWeightBytes(igVertexFormat format, size_t count)
{
    return sizeof(float) * format.getBlendWeightCount() * count;
}

size_t blendIndexBytes(igVertexFormat format, size_t count)
{
    // Each blend index is a single byte, so no element size appears here.
    return format.getBlendIndexCount() * count;
}

uint64_t totalBytes(igVertexFormat format, size_t count)
{
    uint64_t total = blendWeightBytes(format, count) + blendIndexBytes(format, count);
    // Absent components add 0, so every slot can be visited. For 100 vertices with position,
    // colour, 2 weights and 2 indices the sum is 1200 + 400 + 800 + 200 = 2600.
    for (int index = 0; index < kit::vertexslot::kCount; ++index)
        total += slotBytes(format, index, count);
    return total;
}

} // namespace kit::vertexcomponents
