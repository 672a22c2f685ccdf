// What a vertex array does once a scene file has been read into it: grow an
// old, shorter component table, turn the older stored form (field mask in
// _vtype, one array per blend weight and per blend index in slots 3-10) into
// the current one, and check every block against the count and format. The
// file is outside input: an array whose blocks are too short for what it
// claims is emptied (no vertices, no format) and reported, never drawn.
#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igReport.h"
#include "kit/graphics/ArrayFields.h"
#include "kit/graphics/VertexComponents.h"
#include "kit/graphics/igVertexArray.h"

#include <cstring>

namespace slot = kit::vertexslot;
using kit::arrays::blockHolds;

namespace {

constexpr uint16_t kLoadBlendAlignment = 16;

} // namespace

void igOglVertexArray1_1::onLoaded(igMetaObject* storedMeta)
{
    upgradeStorage();
    if (storedMeta != nullptr && storedMeta == igVertexArray::getClassMeta())
        convertFromVertexArray();
    if (!blocksMatchFormat()) {
        igReportWarning("igVertexArray: blocks too short for %u vertices of format 0x%x; array emptied\n", _numVerts,
            _vertexFormat.word);
        makeEmpty();
    }
}

void igOglVertexArray1_1::upgradeStorage()
{
    if (_vdata != nullptr) {
        size_t bytes = igGetMemorySize(_vdata);
        if (bytes < slot::kTableBytes) {
            void** grown = static_cast<void**>(igRealloc(_vdata, slot::kTableBytes));
            if (grown == nullptr) {
                // Without a full table the array cannot be read safely.
                for (size_t i = 0; i < bytes / sizeof(void*); ++i)
                    igFree(_vdata[i]);
                freeTable();
                _numVerts = 0;
            } else {
                _vdata = grown;
                std::memset(reinterpret_cast<char*>(_vdata) + bytes, 0, slot::kTableBytes - bytes);
            }
        }
    }
    if (_memPool == nullptr)
        kit::arrays::assignPool(_memPool, getMemoryPool());
}

void igOglVertexArray1_1::convertFromVertexArray()
{
    _vertexFormat = igVertexFormat::fromFieldMask(_vtype);
    _vtype = 0;
    if (_vdata == nullptr)
        return;
    size_t n = _numVerts;
    size_t weights = _vertexFormat.getBlendWeightCount();
    size_t indices = _vertexFormat.getBlendIndexCount();
    // The older form allows at most four of each, one slot per weight.
    for (size_t k = 0; k < weights; ++k) {
        if (!blockHolds(_vdata[slot::kOldBlendWeight + k], n * sizeof(float)))
            return; // the check that follows empties the array
    }
    for (size_t k = 0; k < indices; ++k) {
        if (!blockHolds(_vdata[slot::kOldBlendIndex + k], n))
            return;
    }
    if (weights != 0) {
        igFree(_blendWeights);
        _blendWeights
            = static_cast<float*>(componentPool()->allocateAligned(n * weights * sizeof(float), kLoadBlendAlignment));
        for (size_t k = 0; k < weights && _blendWeights != nullptr; ++k) {
            const auto* column = static_cast<const float*>(_vdata[slot::kOldBlendWeight + k]);
            for (size_t i = 0; i < n; ++i)
                _blendWeights[i * weights + k] = column[i];
        }
    }
    if (indices != 0) {
        igFree(_blendIndices);
        _blendIndices = static_cast<uint8_t*>(componentPool()->allocateAligned(n * indices, kLoadBlendAlignment));
        for (size_t k = 0; k < indices && _blendIndices != nullptr; ++k) {
            const auto* column = static_cast<const uint8_t*>(_vdata[slot::kOldBlendIndex + k]);
            for (size_t j = 0; j < n; ++j)
                _blendIndices[j * indices + k] = column[j];
        }
    }
    for (int k = 0; k < slot::kOldBlendCount; ++k) {
        freeSlot(slot::kOldBlendWeight + k);
        freeSlot(slot::kOldBlendIndex + k);
    }
}

bool igOglVertexArray1_1::blocksMatchFormat() const
{
    namespace components = kit::vertexcomponents;
    if (!_vertexFormat.fitsStorage())
        return false;
    if (_numVerts == 0)
        return true;
    if (_vdata == nullptr)
        return false;
    for (int index = 0; index < slot::kCount; ++index) {
        size_t bytes = components::slotBytes(_vertexFormat, index, _numVerts);
        if (bytes != 0 && !blockHolds(_vdata[index], bytes))
            return false;
    }
    size_t weightBytes = components::blendWeightBytes(_vertexFormat, _numVerts);
    size_t indexBytes = components::blendIndexBytes(_vertexFormat, _numVerts);
    return (weightBytes == 0 || blockHolds(_blendWeights, weightBytes))
        && (indexBytes == 0 || blockHolds(_blendIndices, indexBytes));
}

void igOglVertexArray1_1::makeEmpty()
{
    // Every slot goes, named by the format or not: a stray block would
    // otherwise never be freed.
    freeComponents();
    freeTable();
    _numVerts = 0;
    _vertexFormat = {};
}
