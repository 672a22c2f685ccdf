// Registration of the vertex array classes, configuration, the component
// table and the per-vertex accessors.
//
// Component sizes per vertex (n vertices): position, normal, binormal and
// tangent 12 bytes (3 floats), colour 4, each texture-coordinate set 8
// (2 floats), point-sprite size 4 x mode; blend weights 4 x weights and blend
// indices 1 x indices, interleaved in their own 16-byte aligned arrays.
#include "kit/graphics/igVertexArray.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igResourceManager.h"
#include "kit/graphics/ArrayFields.h"
#include "kit/graphics/VertexComponents.h"

#include <cassert>
#include <climits>
#include <cstring>
#include <initializer_list>

namespace slot = kit::vertexslot;
using kit::vertexcomponents::slotBytes;

namespace {

// 1/255 as the colour getter has always used it.
constexpr float kByteToUnit = 0.003921568f;
constexpr int kBlendAlignment = 16; // for the software blending loop

// Ties each stored field of igVertexArray to its member by offset, so a member that is renamed or
// retyped has to change here as well.
void declareVertexArrayFields()
{
    using V = igVertexArray;
    igMetaObject* cls = V::_Meta;
    // The class has pure virtual methods and cannot be created itself; creation is passed on to
    // the concrete class. The address of getClassMeta is stored, and the function is not called
    // here.
    cls->_abstractProxy = &igOglVertexArray1_1::getClassMeta;
    auto* table = igDeclareField<igMemoryRefMetaField>(cls, "_vdata", IG_OFFSET(V, _vdata));
    // The elements of the table are themselves memory blocks, so the element type is a memory
    // reference and not a plain value.
    table->_memType = igMemoryRefMetaField::getClassMeta()->_typePrototype;
    table->_destruct = true;
    // Copies get their own component arrays: a shared array would be freed
    // twice.
    table->_shallowCopyMethod = 0;
    cls->appendField(table);
    kit::arrays::appendUnsigned(cls, "_numVerts", IG_OFFSET(V, _numVerts));
    kit::arrays::appendUnsigned(cls, "_vtype", IG_OFFSET(V, _vtype));
    kit::arrays::appendUnsigned(cls, "_usageFlags", IG_OFFSET(V, _usageFlags));
}

void declareVertexArray1_1Fields()
{
    using V = igVertexArray1_1;
    igMetaObject* cls = V::_Meta;
    cls->_abstractProxy = &igOglVertexArray1_1::getClassMeta;
    auto* format = igDeclareField<igStructMetaField>(cls, "_vertexFormat", IG_OFFSET(V, _vertexFormat));
    // Size and alignment come from the type itself, so a change to igVertexFormat is followed here
    // without edits.
    format->_structSize = sizeof(igVertexFormat);
    format->_alignment = alignof(igVertexFormat);
    cls->appendField(format);
    auto* weights = kit::arrays::appendOwnedBlock(
        cls, "_blendWeights", IG_OFFSET(V, _blendWeights), igFloatMetaField::getClassMeta());
    // Blend weights read from scene files get a memory type of their own.
    if (igResource* manager = igResource::getCore()) {
        manager->registerMemoryType("VertexArrayData", 0);
        // The type registered on the line above is taken to be the last one, hence the count minus
        // one. Nothing may register another type between the two lines. Without a manager the
        // field keeps the alignment type it was created with.
        weights->_alignmentType = manager->getMemoryTypeCount() - 1;
    }
    kit::arrays::appendOwnedBlock(
        cls, "_blendIndices", IG_OFFSET(V, _blendIndices), igUnsignedCharMetaField::getClassMeta());
    kit::arrays::appendUnsigned(cls, "_blendIndex", IG_OFFSET(V, _blendIndex), 0, false);
    kit::arrays::appendOwnedBlock(
        cls, "_pointSpriteSize", IG_OFFSET(V, _pointSpriteSize), igFloatMetaField::getClassMeta());
    kit::arrays::appendPoolReference(cls, "_memPool", IG_OFFSET(V, _memPool));
}

void declareOglVertexArray1_1Fields()
{
    using V = igOglVertexArray1_1;
    igMetaObject* cls = V::_Meta;
    // Names igVertexArray1_1 as the class to write in place of this one. The two blended blocks
    // declared below belong to this class and not to the one written.
    cls->_writeProxy = &igVertexArray1_1::getClassMeta;
    kit::arrays::appendOwnedBlock(
        cls, "_blendedPositions", IG_OFFSET(V, _blendedPositions), igFloatMetaField::getClassMeta());
    kit::arrays::appendOwnedBlock(
        cls, "_blendedNormals", IG_OFFSET(V, _blendedNormals), igFloatMetaField::getClassMeta());
}

// Hook for igVertexArray1_1, whose _memPool field refers to the pool class. getClassMeta is called
// for its effect alone and its result is dropped.
void ensureVertexPoolClass(igMetaObject*)
{
    igMemoryPool::getClassMeta();
}

// Address bytes into block; null for an absent block.
void* offsetInto(void* block, size_t bytes)
{
    // Without the null test an absent block plus an offset would give a small non-null address,
    // and callers that test the record's data for null would take the component as present.
    return block != nullptr ? static_cast<char*>(block) + bytes : nullptr;
}

} // namespace

// The two classes that set an abstract proxy pass true here; the concrete one passes false.
IG_DEFINE_CLASS(igVertexArray, igObject, true, &declareVertexArrayFields, nullptr, nullptr)
IG_DEFINE_CLASS(igVertexArray1_1, igVertexArray, true, &declareVertexArray1_1Fields, nullptr, &ensureVertexPoolClass)
IG_DEFINE_CLASS(igOglVertexArray1_1, igVertexArray1_1, false, &declareOglVertexArray1_1Fields, nullptr, nullptr)

// ---- configuration and storage ----

int igOglVertexArray1_1::configure(const igVertexFormat* format, uint32_t count, uint32_t usage, igVisualContext*)
{
    // An array with vertices is never reconfigured in place, because its data would be lost.
    // Changing one goes through resize, which configures a second array and copies the vertices
    // over.
    if (_numVerts != 0 || format == nullptr || !format->fitsStorage())
        return -1;
    // Refused before anything is allocated: the result must fit its int.
    if (kit::vertexcomponents::totalBytes(*format, count) + slot::kTableBytes > static_cast<uint64_t>(INT_MAX))
        return -1;
    // An array configured with no vertices may still hold an empty table.
    freeComponents();
    // The table goes after the components, since the slots can only be reached through it.
    freeTable();
    // Count and format must be set before allocateComponents, which reads both from the members
    // and takes no arguments.
    _numVerts = count;
    _vertexFormat = *format;
    _usageFlags = usage;
    // The table has to start zeroed: allocateSlot frees whatever pointer a slot holds before it
    // stores the new one.
    _vdata = static_cast<void**>(this->calloc(slot::kCount, sizeof(void*)));
    int64_t components = _vdata != nullptr ? allocateComponents() : -1;
    // Undoes a partial allocation. Some slots may already hold blocks, so they are freed before
    // the table, and the count returns to 0 so that a later configure is not refused by the first
    // test.
    if (components < 0) {
        freeComponents();
        freeTable();
        _numVerts = 0;
        _vertexFormat = {};
        return -1;
    }
    // For example, position, normal and colour for 100 vertices take 1200 + 1200 + 400 = 2800
    // bytes. With 8-byte pointers the 19 table slots add 152, and the result is 2952.
    return static_cast<int>(components + static_cast<int64_t>(slot::kTableBytes));
}

// Translates the older mask form to a format and leaves every check to configure.
int igOglVertexArray1_1::configureFromFieldMask(uint32_t mask, uint32_t count, uint32_t usage, igVisualContext* context)
{
    igVertexFormat format = igVertexFormat::fromFieldMask(mask);
    return configure(&format, count, usage, context);
}

// Picks the pool at the first allocation when none has been assigned, and keeps it, so later
// components come from the same pool even if the current pool has changed by then.
igMemoryPool* igOglVertexArray1_1::componentPool()
{
    if (_memPool == nullptr)
        kit::arrays::assignPool(_memPool, igMemoryPool::getCurrentPool());
    return _memPool;
}

// The table must exist; unlike freeSlot this does not test for it. A refused request leaves null
// in the slot, and allocateComponents looks for that at its end.
void* igOglVertexArray1_1::allocateSlot(int index, size_t bytes)
{
    freeSlot(index);
    _vdata[index] = componentPool()->allocate(bytes);
    return _vdata[index];
}

// Clearing the pointer makes a second call on the same slot harmless, which the free-then-allocate
// methods below rely on.
void igOglVertexArray1_1::freeSlot(int index)
{
    if (_vdata == nullptr)
        return;
    igFree(_vdata[index]);
    _vdata[index] = nullptr;
}

// Adds up the bytes asked for as it goes and does not stop at a refused request. One pass at the
// end compares what the format needs with what was obtained. On -1 the blocks that did succeed
// stay in place for the caller to free.
int64_t igOglVertexArray1_1::allocateComponents()
{
    size_t n = _numVerts;
    int64_t total = 0;
    for (int index : { slot::kPosition, slot::kNormal, slot::kColor }) {
        size_t bytes = slotBytes(_vertexFormat, index, n);
        if (bytes != 0) {
            allocateSlot(index, bytes);
            total += static_cast<int64_t>(bytes);
        }
    }
    size_t weightBytes = kit::vertexcomponents::blendWeightBytes(_vertexFormat, n);
    if (weightBytes != 0) {
        // An existing blend array is kept and still counted. Coming from configure both are null,
        // because freeComponents has just run.
        if (_blendWeights == nullptr)
            _blendWeights = static_cast<float*>(componentPool()->allocateAligned(weightBytes, kBlendAlignment));
        total += static_cast<int64_t>(weightBytes);
    }
    size_t indexBytes = kit::vertexcomponents::blendIndexBytes(_vertexFormat, n);
    if (indexBytes != 0) {
        if (_blendIndices == nullptr)
            _blendIndices = static_cast<uint8_t*>(componentPool()->allocateAligned(indexBytes, kBlendAlignment));
        total += static_cast<int64_t>(indexBytes);
    }
    // Set k lives in slot 11 + k, so set 2 goes to slot 13. More than four sets would run into the
    // point-sprite slots, which is why configure calls fitsStorage first.
    for (uint32_t set = 0; set < _vertexFormat.getTextureCoordCount(); ++set) {
        size_t bytes = slotBytes(_vertexFormat, slot::kTextureCoord + static_cast<int>(set), n);
        allocateSlot(slot::kTextureCoord + static_cast<int>(set), bytes);
        total += static_cast<int64_t>(bytes);
    }
    // Both helpers return the bytes they asked for even when the pool gave nothing, so their
    // results cannot reveal a failure; the loop below does.
    total += allocatePointSpriteData();
    total += allocateBinormalTangentData();
    // Zero vertices may give null blocks; only a refused request is a failure.
    if (n == 0)
        return total;
    for (int index = 0; index < slot::kCount; ++index) {
        if (slotBytes(_vertexFormat, index, n) != 0 && _vdata[index] == nullptr)
            return -1;
    }
    if ((weightBytes != 0 && _blendWeights == nullptr) || (indexBytes != 0 && _blendIndices == nullptr))
        return -1;
    return total;
}

// The blend arrays live outside the table and are freed even when there is no table. The blended
// results are left alone here; resize drops them itself.
void igOglVertexArray1_1::freeComponents()
{
    if (_vdata != nullptr) {
        for (int index = 0; index < slot::kCount; ++index)
            freeSlot(index);
    }
    igFree(_blendWeights);
    _blendWeights = nullptr;
    igFree(_blendIndices);
    _blendIndices = nullptr;
}

void igOglVertexArray1_1::freeTable()
{
    igFree(_vdata);
    _vdata = nullptr;
}

// Can be called again at any time: the old block goes first, so nothing leaks, but the sizes
// stored in it are lost. With mode 2 and 100 vertices it returns 4 x 2 x 100 = 800. Without sprite
// sizes in the format, or without a table, it returns 0.
int igOglVertexArray1_1::allocatePointSpriteData()
{
    freePointSpriteData();
    size_t bytes = slotBytes(_vertexFormat, slot::kPointSpriteSize, _numVerts);
    if (bytes == 0 || _vdata == nullptr)
        return 0;
    allocateSlot(slot::kPointSpriteSize, bytes);
    return static_cast<int>(bytes);
}

// Works like allocatePointSpriteData for two slots. With both bits set and 100 vertices it returns
// 2400, and with only one of them 1200.
int igOglVertexArray1_1::allocateBinormalTangentData()
{
    freeBinormalTangentData();
    if (_vdata == nullptr)
        return 0;
    size_t total = 0;
    for (int index : { slot::kBinormal, slot::kTangent }) {
        size_t bytes = slotBytes(_vertexFormat, index, _numVerts);
        if (bytes != 0) {
            allocateSlot(index, bytes);
            total += bytes;
        }
    }
    return static_cast<int>(total);
}

void igOglVertexArray1_1::freePointSpriteData()
{
    freeSlot(slot::kPointSpriteData);
    freeSlot(slot::kPointSpriteSize);
}

void igOglVertexArray1_1::freeBinormalTangentData()
{
    freeSlot(slot::kBinormal);
    freeSlot(slot::kTangent);
}

void igOglVertexArray1_1::userDestruct()
{
    if (_vdata != nullptr) {
        freeComponents();
        freeTable();
        // Keeps the count in step with the missing table, so the object reads as an empty array
        // from here on.
        _numVerts = 0;
    }
}

void igOglVertexArray1_1::onReset(int)
{
    kit::arrays::assignPool(_memPool, getMemoryPool());
}

// ---- editing ----

void igOglVertexArray1_1::editComponent(igVertexEditRecord* record, uint32_t)
{
    // A count of 0 is replaced by the real number of vertices left, so the caller can loop over
    // it: 100 vertices from vertex 40 give 60. The first vertex is not checked against the array's
    // size.
    if (record->vertexCount == 0)
        record->vertexCount = static_cast<int32_t>(_numVerts) - record->firstVertex;
    size_t first = static_cast<size_t>(record->firstVertex);
    size_t set = static_cast<size_t>(record->setIndex);
    size_t weights = _vertexFormat.getBlendWeightCount();
    size_t indices = _vertexFormat.getBlendIndexCount();
    record->reserved = 0;
    // Sets address and stride together. For an absent component the address is null, while the
    // stride is still filled in.
    auto point = [&](void* block, size_t offset, int32_t stride) {
        record->data = offsetInto(block, offset);
        record->stride = stride;
    };
    switch (record->component) {
    case IG_GFX_POSITION:
        point(getComponentData(slot::kPosition), 12 * first, 12);
        break;
    case IG_GFX_NORMAL:
        point(getComponentData(slot::kNormal), 12 * first, 12);
        break;
    case IG_GFX_COLOR:
        point(getComponentData(slot::kColor), 4 * first, 4);
        break;
    case IG_GFX_TEXTURE_COORD:
        // The set number was converted to an unsigned type, so a negative one becomes huge and
        // ends up with a null address as well.
        if (set < igVertexFormat::kMaxTextureCoordSets)
            point(getComponentData(slot::kTextureCoord + static_cast<int>(set)), 8 * first, 8);
        else
            point(nullptr, 0, 8);
        break;
    case IG_GFX_BLEND_WEIGHT:
        // Weights are interleaved by vertex, so the stride spans all weights of one vertex. With 3
        // weights, vertex 2 and weight 1 start at byte 4 x (1 + 2 x 3) = 28, with a stride of 12.
        point(_blendWeights, 4 * (set + first * weights), static_cast<int32_t>(4 * weights));
        break;
    case IG_GFX_BLEND_INDEX:
        // Same layout with one byte per index. With 4 indices, vertex 2 and index 1 start at byte
        // 9, with a stride of 4.
        point(_blendIndices, first * indices + set, static_cast<int32_t>(indices));
        break;
    case IG_GFX_POINT_SPRITE_SIZE:
        // The set index, not the first vertex, picks the start here.
        point(getComponentData(slot::kPointSpriteSize), 4 * set, 4);
        break;
    case IG_GFX_BINORMAL:
        point(getComponentData(slot::kBinormal), 12 * first, 12);
        break;
    case IG_GFX_TANGENT:
        point(getComponentData(slot::kTangent), 12 * first, 12);
        break;
    // An unknown component leaves data and stride as the caller passed them.
    default:
        break;
    }
}

// ---- per-vertex accessors ----

namespace {

// The offset counts elements of T and not bytes, so T must match what the slot stores. The
// assertion is gone in builds with NDEBUG, where an absent component would be read through null.
template <class T> T* elementOf(void** table, int index, size_t element)
{
    assert(table != nullptr && table[index] != nullptr);
    return static_cast<T*>(table[index]) + element;
}

} // namespace

void igOglVertexArray1_1::setPosition(uint32_t vertex, const igVec3f& value)
{
    *getPositionPointer(vertex) = value;
}

// The setter and getter both go through this pointer. It stays valid only until the components are
// freed or replaced, as resize does.
igVec3f* igOglVertexArray1_1::getPositionPointer(uint32_t vertex)
{
    assert(vertex < _numVerts);
    return elementOf<igVec3f>(_vdata, slot::kPosition, vertex);
}

void igOglVertexArray1_1::getPosition(uint32_t vertex, igVec3f& value)
{
    value = *getPositionPointer(vertex);
}

void igOglVertexArray1_1::setNormal(uint32_t vertex, const igVec3f& value)
{
    *getNormalPointer(vertex) = value;
}

igVec3f* igOglVertexArray1_1::getNormalPointer(uint32_t vertex)
{
    assert(vertex < _numVerts);
    return elementOf<igVec3f>(_vdata, slot::kNormal, vertex);
}

void igOglVertexArray1_1::getNormal(uint32_t vertex, igVec3f& value)
{
    value = *getNormalPointer(vertex);
}

void igOglVertexArray1_1::setBinormal(uint32_t vertex, const igVec3f& value)
{
    // Without the format bit the pointer is null and the value is dropped silently, whereas
    // positions and normals assert that their array exists.
    if (igVec3f* element = getBinormalPointer(vertex))
        *element = value;
}

igVec3f* igOglVertexArray1_1::getBinormalPointer(uint32_t vertex)
{
    // Tested before the vertex number, so a format without binormals accepts any number and gives
    // null.
    if (!_vertexFormat.hasBinormal())
        return nullptr;
    assert(vertex < _numVerts);
    return elementOf<igVec3f>(_vdata, slot::kBinormal, vertex);
}

void igOglVertexArray1_1::getBinormal(uint32_t vertex, igVec3f& value)
{
    // Without binormals the caller's value is left untouched, so it should be set beforehand if it
    // is read afterwards.
    if (igVec3f* element = getBinormalPointer(vertex))
        value = *element;
}

void igOglVertexArray1_1::setTangent(uint32_t vertex, const igVec3f& value)
{
    if (igVec3f* element = getTangentPointer(vertex))
        *element = value;
}

igVec3f* igOglVertexArray1_1::getTangentPointer(uint32_t vertex)
{
    if (!_vertexFormat.hasTangent())
        return nullptr;
    assert(vertex < _numVerts);
    return elementOf<igVec3f>(_vdata, slot::kTangent, vertex);
}

void igOglVertexArray1_1::getTangent(uint32_t vertex, igVec3f& value)
{
    if (igVec3f* element = getTangentPointer(vertex))
        value = *element;
}

// The order puts red in the lowest byte, which is the order getColor takes the channels apart in.
void igOglVertexArray1_1::setColor(uint32_t vertex, const igVec4f& color)
{
    setPackedColor(vertex, color.packColor(IG_COLOR_ORDER_ABGR));
}

void igOglVertexArray1_1::setPackedColor(uint32_t vertex, uint32_t color)
{
    assert(vertex < _numVerts);
    *elementOf<uint32_t>(_vdata, slot::kColor, vertex) = color;
}

void igOglVertexArray1_1::getColor(uint32_t vertex, igVec4f& color)
{
    // For 0xFF804020 the bytes from the lowest up are 32, 64, 128 and 255, giving about 0.125,
    // 0.251, 0.502 and a value just under 1. The constant is slightly below 1/255, so a full
    // channel should not be compared with 1 exactly.
    uint32_t packed = getPackedColor(vertex);
    color.x = static_cast<float>(packed & 0xFF) * kByteToUnit;
    color.y = static_cast<float>((packed >> 8) & 0xFF) * kByteToUnit;
    color.z = static_cast<float>((packed >> 16) & 0xFF) * kByteToUnit;
    // No mask is needed, as shifting an unsigned value right by 24 leaves only the top byte.
    color.w = static_cast<float>(packed >> 24) * kByteToUnit;
}

uint32_t igOglVertexArray1_1::getPackedColor(uint32_t vertex)
{
    assert(vertex < _numVerts);
    return *elementOf<uint32_t>(_vdata, slot::kColor, vertex);
}

void igOglVertexArray1_1::setBlendWeight(uint32_t weight, uint32_t vertex, float value)
{
    uint32_t weights = _vertexFormat.getBlendWeightCount();
    assert(_blendWeights != nullptr && weight < weights && vertex < _numVerts);
    // Widened before the product so that it cannot wrap at 32 bits where size_t is larger. With 3
    // weights, weight 1 of vertex 5 is element 5 x 3 + 1 = 16.
    _blendWeights[static_cast<size_t>(vertex) * weights + weight] = value;
}

float igOglVertexArray1_1::getBlendWeight(uint32_t weight, uint32_t vertex)
{
    uint32_t weights = _vertexFormat.getBlendWeightCount();
    assert(_blendWeights != nullptr && weight < weights && vertex < _numVerts);
    return _blendWeights[static_cast<size_t>(vertex) * weights + weight];
}

void igOglVertexArray1_1::setBlendIndex(uint32_t index, uint32_t vertex, uint8_t value)
{
    uint32_t indices = _vertexFormat.getBlendIndexCount();
    assert(_blendIndices != nullptr && index < indices && vertex < _numVerts);
    // With 4 indices, index 2 of vertex 5 is byte 5 x 4 + 2 = 22.
    _blendIndices[static_cast<size_t>(vertex) * indices + index] = value;
}

uint8_t igOglVertexArray1_1::getBlendIndex(uint32_t index, uint32_t vertex)
{
    uint32_t indices = _vertexFormat.getBlendIndexCount();
    assert(_blendIndices != nullptr && index < indices && vertex < _numVerts);
    return _blendIndices[static_cast<size_t>(vertex) * indices + index];
}

void igOglVertexArray1_1::setTextureCoord(uint32_t set, uint32_t vertex, const igVec2f& value)
{
    *getTextureCoordPointer(set, vertex) = value;
}

igVec2f* igOglVertexArray1_1::getTextureCoordPointer(uint32_t set, uint32_t vertex)
{
    // The set is checked against the sets of this format, not against the four slots, so a slot
    // the format does not use is caught too.
    assert(set < _vertexFormat.getTextureCoordCount() && vertex < _numVerts);
    return elementOf<igVec2f>(_vdata, slot::kTextureCoord + static_cast<int>(set), vertex);
}

void igOglVertexArray1_1::getTextureCoord(uint32_t set, uint32_t vertex, igVec2f& value)
{
    value = *getTextureCoordPointer(set, vertex);
}

void igOglVertexArray1_1::setPointSpriteSizeXY(uint32_t vertex, float width, float height)
{
    assert(vertex < _numVerts);
    // Two floats per vertex, the layout of sprite mode 2: vertex 3 owns floats 6 and 7. A width of
    // 10 is stored as 5.
    float* pair = elementOf<float>(_vdata, slot::kPointSpriteSize, 2 * static_cast<size_t>(vertex));
    pair[0] = width * 0.5f;
    pair[1] = height * 0.5f;
}

// One float per vertex, the layout of sprite mode 1: vertex 3 owns float 3. The mode is not
// tested, so the caller must pick the setter that matches the format; mixing the two would hit
// other vertices' sizes.
void igOglVertexArray1_1::setPointSpriteSize(uint32_t vertex, float size)
{
    assert(vertex < _numVerts);
    *elementOf<float>(_vdata, slot::kPointSpriteSize, vertex) = size * 0.5f;
}

void igOglVertexArray1_1::getPointSpriteSizeXY(uint32_t vertex, float size[2])
{
    assert(vertex < _numVerts);
    const float* pair = elementOf<float>(_vdata, slot::kPointSpriteSize, 2 * static_cast<size_t>(vertex));
    // Doubling undoes the halving of setPointSpriteSizeXY, so a stored 5 comes back as 10.
    size[0] = pair[0] * 2.0f;
    size[1] = pair[1] * 2.0f;
}

float igOglVertexArray1_1::getPointSpriteSize(uint32_t vertex)
{
    assert(vertex < _numVerts);
    return *elementOf<float>(_vdata, slot::kPointSpriteSize, vertex) * 2.0f;
}
