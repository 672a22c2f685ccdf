// Blend-weight normalisation, resizing with per-vertex copies, and software
// vertex blending.
#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igVectorBlend.h"
#include "kit/graphics/ArrayFields.h"
#include "kit/graphics/igVertexArray.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace slot = kit::vertexslot;

// Makes the weights of each vertex add up to 1 by deriving the last one and leaving the others as
// they are. Weights 0.5 and 0.3 give a last weight of 0.2; 0.8 and 0.4 give 0, and the sum then
// stays at 1.2. A single weight becomes 1.
void igOglVertexArray1_1::normalizeBlendWeights()
{
    size_t weights = _vertexFormat.getBlendWeightCount();
    if (weights == 0 || _blendWeights == nullptr)
        return;
    for (size_t vertex = 0; vertex < _numVerts; ++vertex) {
        float* own = _blendWeights + vertex * weights;
        float sum = 0;
        for (size_t k = 0; k + 1 < weights; ++k)
            sum += own[k];
        own[weights - 1] = std::max(0.0f, 1.0f - sum);
    }
}

// Copies the components named by format, which both arrays must have. Going through the accessors
// lets the two arrays differ in weights or indices per vertex, as each side applies its own
// stride.
void igOglVertexArray1_1::copyVertex(uint32_t to, igOglVertexArray1_1* source, uint32_t from, igVertexFormat format)
{
    igVec3f vector;
    if (format.hasPosition()) {
        source->getPosition(from, vector);
        setPosition(to, vector);
    }
    if (format.hasNormal()) {
        source->getNormal(from, vector);
        setNormal(to, vector);
    }
    if (format.hasColor())
        setPackedColor(to, source->getPackedColor(from));
    uint32_t weights = format.getBlendWeightCount();
    if (weights != 0) {
        float sum = 0;
        for (uint32_t k = 0; k + 1 < weights; ++k) {
            float weight = source->getBlendWeight(k, from);
            sum += weight;
            setBlendWeight(k, to, weight);
        }
        // The last weight is derived and not copied, so dropping weights still leaves a sum of 1:
        // 0.5, 0.3, 0.2 cut to two weights becomes 0.5, 0.5.
        setBlendWeight(weights - 1, to, std::max(0.0f, 1.0f - sum));
    }
    for (uint32_t k = 0; k < format.getBlendIndexCount(); ++k)
        setBlendIndex(k, to, source->getBlendIndex(k, from));
    for (uint32_t set = 0; set < format.getTextureCoordCount(); ++set) {
        igVec2f coord;
        source->getTextureCoord(set, from, coord);
        setTextureCoord(set, to, coord);
    }
    // The accessor has to match the mode, because mode 1 stores one float per vertex and mode 2 a
    // pair.
    if (format.getPointSpriteMode() == 1) {
        setPointSpriteSize(to, source->getPointSpriteSize(from));
    } else if (format.getPointSpriteMode() == 2) {
        float size[2];
        source->getPointSpriteSizeXY(from, size);
        setPointSpriteSizeXY(to, size[0], size[1]);
    }
    if (format.hasBinormal()) {
        source->getBinormal(from, vector);
        setBinormal(to, vector);
    }
    if (format.hasTangent()) {
        source->getTangent(from, vector);
        setTangent(to, vector);
    }
}

// Builds the new storage in a second array, copies the shared vertices and then takes over its
// blocks, so a failure can be returned before anything here has been touched.
int igOglVertexArray1_1::resize(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext* context)
{
    auto* fresh = static_cast<igOglVertexArray1_1*>(igVertexArray1_1::createInPool(getMemoryPool()));
    if (fresh == nullptr)
        return -1;
    kit::arrays::assignPool(fresh->_memPool, _memPool);
    int result = fresh->configure(format, count, usage, context);
    if (result < 0) {
        // This array stays as it was.
        fresh->release();
        return result;
    }
    // Only components in both formats are copied. Vertices past the old count, and components new
    // to this format, are not filled from the old array.
    igVertexFormat common = igVertexFormat::intersect(*format, _vertexFormat);
    uint32_t kept = std::min(_numVerts, count);
    for (uint32_t vertex = 0; vertex < kept; ++vertex)
        fresh->copyVertex(vertex, this, vertex, common);
    // copyVertex set the last weight of the common format, which need not be the last one of the
    // new format. With 2 common weights 0.7 and 0.3 and a new format of 3, the third is still
    // unset and becomes 0 here.
    fresh->normalizeBlendWeights();

    freeComponents();
    freeTable();
    // Each block is moved and its source cleared, so releasing fresh below finds no table and
    // frees nothing that now belongs to this array.
    _vdata = std::exchange(fresh->_vdata, nullptr);
    _numVerts = std::exchange(fresh->_numVerts, 0);
    _blendWeights = std::exchange(fresh->_blendWeights, nullptr);
    _blendIndices = std::exchange(fresh->_blendIndices, nullptr);
    // The stamp goes back to 0, so a stamp used before the resize no longer counts as current.
    _blendIndex = std::exchange(fresh->_blendIndex, 0);
    _vertexFormat = std::exchange(fresh->_vertexFormat, {});
    // The counted reference moves across with the pointer, so only the old pool is released and
    // none is added.
    igMemoryPool* pool = std::exchange(fresh->_memPool, nullptr);
    igRelease(_memPool);
    _memPool = pool;
    // The blended results were sized for the old count: drop them so the
    // next blend allocates them anew.
    igFree(std::exchange(_blendedPositions, nullptr));
    igFree(std::exchange(_blendedNormals, nullptr));
    onLoaded(igVertexArray1_1::getClassMeta());
    fresh->release();
    return result;
}

namespace {

// Weighted sum of the point or direction moved by each selected matrix. An
// index past the matrices is skipped with its weight, like a weight too small
// to matter.
igVec3f blendOne(const igVec3f& value, const float* weights, const uint8_t* indices, uint32_t weightCount,
    uint32_t indexCount, int matrixCount, const igMatrix44f* matrices, bool direction)
{
    igVec3f result = { 0, 0, 0 };
    for (uint32_t k = 0; k < weightCount; ++k) {
        float weight = weights[k];
        // Written as a negated comparison so that a NaN weight is skipped too. The second test
        // keeps a format with fewer indices than weights from reading the next vertex's indices.
        if (!(weight > kit::kScalarWeightThreshold) || k >= indexCount)
            continue;
        int index = indices[k];
        // The remaining weights are not scaled up to make good for a skipped one: weights 0.6 and
        // 0.4 with indices 0 and 9 and 4 matrices give 0.6 times the first result.
        if (index >= matrixCount)
            continue;
        igVec3f moved;
        if (direction)
            moved.transformVector(value, matrices[index]);
        else
            moved.transformPoint(value, matrices[index]);
        result.x += weight * moved.x;
        result.y += weight * moved.y;
        result.z += weight * moved.z;
    }
    return result;
}

// A block of count vectors in place of block, reusing it when it is big
// enough.
igVec3f* ensureVectors(igObject* owner, igVec3f* block, size_t count)
{
    size_t bytes = count * sizeof(igVec3f);
    if (kit::arrays::blockHolds(block, bytes))
        return block;
    // The old contents are not carried over, since every vector is rewritten by the blend. When
    // the new request fails the caller stores the null, so no freed pointer remains.
    igFree(block);
    return static_cast<igVec3f*>(owner->malloc(bytes));
}

} // namespace

void igOglVertexArray1_1::blendVertices(
    uint32_t stamp, int matrixCount, const igMatrix44f* matrices, const igMatrix44f* normalMatrices)
{
    // The stamp starts at 0, so on a fresh array a call with 0 also returns here.
    if (stamp == _blendIndex)
        return;
    _blendIndex = stamp;
    uint32_t weights = _vertexFormat.getBlendWeightCount();
    uint32_t indices = _vertexFormat.getBlendIndexCount();
    const auto* positions = static_cast<const igVec3f*>(getComponentData(slot::kPosition));
    if (positions == nullptr || _blendWeights == nullptr || _blendIndices == nullptr || matrices == nullptr)
        return;
    _blendedPositions = ensureVectors(this, _blendedPositions, _numVerts);
    if (_blendedPositions == nullptr)
        return;
    for (size_t i = 0; i < _numVerts; ++i) {
        _blendedPositions[i] = blendOne(positions[i], _blendWeights + i * weights, _blendIndices + i * indices, weights,
            indices, matrixCount, matrices, false);
    }
    const auto* normals = static_cast<const igVec3f*>(getComponentData(slot::kNormal));
    // Positions are complete at this point, and normals are blended only when both they and their
    // matrices are given. normalMatrices is indexed with the same indices and limit, so it needs
    // matrixCount entries as well.
    if (normals == nullptr || normalMatrices == nullptr)
        return;
    _blendedNormals = ensureVectors(this, _blendedNormals, _numVerts);
    if (_blendedNormals == nullptr)
        return;
    for (size_t i = 0; i < _numVerts; ++i) {
        igVec3f normal = blendOne(normals[i], _blendWeights + i * weights, _blendIndices + i * indices, weights,
            indices, matrixCount, normalMatrices, true);
        // Adding weighted directions shortens them, so the length is restored. Half of (1, 0, 0)
        // and half of (0, 1, 0) give (0.5, 0.5, 0), squared length 0.5, scaled to about (0.707,
        // 0.707, 0).
        float squared = normal.x * normal.x + normal.y * normal.y + normal.z * normal.z;
        // A normal that blended away to nothing stays zero rather than NaN.
        if (squared > 0) {
            float scale = 1.0f / std::sqrt(squared);
            normal = { normal.x * scale, normal.y * scale, normal.z * scale };
        }
        _blendedNormals[i] = normal;
    }
}
