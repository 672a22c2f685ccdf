/*
 * Implements index storage in CPU memory, held at one of two widths in a single untyped block.
 * configure makes the block once, resize replaces it by running configure again on an emptied
 * array and copying the kept indices across, and the edit, set and get methods then work directly
 * on that block. Every step picks its element type from _dataSize or trusts the caller to have
 * done so, so block, count and width must change together. After a scene load, onLoaded checks
 * that the three still agree.
 */
#include "kit/graphics/igIndexArray.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igReport.h"
#include "kit/graphics/ArrayFields.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <utility>

namespace {

void declareIndexArrayFields()
{
    using A = igIndexArray;
    igMetaObject* cls = A::_Meta;
    cls->_abstractProxy = &igOglIndexArray::getClassMeta;
    kit::arrays::appendOwnedBlock(cls, "_indexData", IG_OFFSET(A, _indexData), igUnsignedCharMetaField::getClassMeta());
    kit::arrays::appendUnsigned(cls, "_numIndices", IG_OFFSET(A, _numIndices));
    auto* width = igDeclareField<igEnumMetaField>(cls, "_dataSize", IG_OFFSET(A, _dataSize));
    width->setDefault32(IG_GFX_INDEX_SIZE_16_BIT);
    cls->appendField(width);
    kit::arrays::appendUnsigned(cls, "_usageFlags", IG_OFFSET(A, _usageFlags));
    kit::arrays::appendPoolReference(cls, "_memPool", IG_OFFSET(A, _memPool));
}

void declareOglIndexArrayFields()
{
    igOglIndexArray::_Meta->_writeProxy = &igIndexArray::getClassMeta;
}

// The _memPool field refers to igMemoryPool, so that class is asked for through the hook passed in
// igIndexArray's class definition.
void ensurePoolClass(igMetaObject*)
{
    igMemoryPool::getClassMeta();
}

size_t widthBytes(uint32_t width)
{
    // Any value other than the 16-bit one counts as 32-bit, the same rule as hasSixteenBitIndices.
    // The two must stay in step, or blocks would be sized for one width and read with the other.
    return width != IG_GFX_INDEX_SIZE_16_BIT ? sizeof(uint32_t) : sizeof(uint16_t);
}

// Index i of a block of the given width, zero-extended.
uint32_t readIndex(const uint8_t* block, uint32_t width, size_t i)
{
    // Widening never sign-extends: a stored 0xFFFF comes back as 65535, not 0xFFFFFFFF.
    if (width == IG_GFX_INDEX_SIZE_16_BIT)
        return reinterpret_cast<const uint16_t*>(block)[i];
    return reinterpret_cast<const uint32_t*>(block)[i];
}

// Stores value at index i; a 16-bit block keeps the low 16 bits.
void writeIndex(uint8_t* block, uint32_t width, size_t i, uint32_t value)
{
    // For example, 70000 stored in a 16-bit block becomes 4464 (70000 - 65536).
    if (width == IG_GFX_INDEX_SIZE_16_BIT)
        reinterpret_cast<uint16_t*>(block)[i] = static_cast<uint16_t>(value);
    else
        reinterpret_cast<uint32_t*>(block)[i] = value;
}

} // namespace

IG_DEFINE_CLASS(igIndexArray, igObject, true, &declareIndexArrayFields, nullptr, &ensurePoolClass)
IG_DEFINE_CLASS(igOglIndexArray, igIndexArray, false, &declareOglIndexArrayFields, nullptr, nullptr)

int igOglIndexArray::configure(uint32_t count, uint32_t usage, uint32_t width, igVisualContext*)
{
    if (_indexData != nullptr)
        return 0;
    // Multiplied in 64 bits so that a large count cannot wrap: 0x40000000 indices of 4 bytes would
    // give 0 in 32 bits. The limit keeps the int result valid, so the largest 32-bit-wide array
    // has 536,870,911 indices.
    uint64_t bytes = uint64_t { count } * widthBytes(width);
    if (bytes > static_cast<uint64_t>(INT_MAX))
        return 0;
    if (_memPool == nullptr)
        kit::arrays::assignPool(_memPool, getMemoryPool());
    auto* data = static_cast<uint8_t*>(_memPool->allocate(bytes));
    // A null block is a failure only when bytes were asked for; an array of no indices is valid
    // and also returns 0.
    if (data == nullptr && bytes != 0)
        return 0;
    _indexData = data;
    _numIndices = count;
    _dataSize = width;
    _usageFlags = usage;
    return static_cast<int>(bytes);
}

int igOglIndexArray::resize(uint32_t count, uint32_t usage, uint32_t width, igVisualContext* context)
{
    // Everything needed for the copy or for a rollback is saved first, because configure refuses
    // to run while _indexData is set and overwrites count, width and usage when it succeeds.
    uint32_t kept = std::min(_numIndices, count);
    uint8_t* oldData = _indexData;
    uint32_t oldCount = _numIndices;
    uint32_t oldWidth = _dataSize;
    uint32_t oldUsage = _usageFlags;
    onResizeBegin();
    _indexData = nullptr;
    _numIndices = 0;
    int result = configure(count, usage, width, context);
    // Tests the block rather than the result, since configure returns 0 both for a refusal and for
    // a count of 0. With count 0 the resize goes through and the old block is freed below.
    if (_indexData == nullptr && count != 0) {
        // Refused: the old data stays.
        _indexData = oldData;
        _numIndices = oldCount;
        _dataSize = oldWidth;
        _usageFlags = oldUsage;
        onResizeEnd();
        return result;
    }
    // Copies one index at a time because the widths may differ. Growing from 3 to 5 indices copies
    // 0 to 2 and leaves 3 and 4 uninitialised for the caller to fill.
    for (size_t i = 0; i < kept; ++i)
        writeIndex(_indexData, _dataSize, i, readIndex(oldData, oldWidth, i));
    igFree(oldData);
    onResizeEnd();
    return result;
}

// Returns a pointer into the live block, so writes take effect at once and the commit methods have
// nothing to do. first may equal _numIndices, which gives the end of the block. A successful
// resize frees the block and leaves earlier pointers dangling.
uint16_t* igOglIndexArray::editIndices16(uint32_t, uint32_t first, uint32_t)
{
    assert(_indexData != nullptr && first <= _numIndices);
    return reinterpret_cast<uint16_t*>(_indexData) + first;
}

uint32_t* igOglIndexArray::editIndices32(uint32_t, uint32_t first, uint32_t)
{
    // The width matters here: in a 16-bit array of 6 indices (12 bytes), a 32-bit access to index
    // 5 would touch bytes 20 to 23.
    assert(_indexData != nullptr && first <= _numIndices && !hasSixteenBitIndices());
    return reinterpret_cast<uint32_t*>(_indexData) + first;
}

void igOglIndexArray::setIndex16(uint32_t index, uint32_t value)
{
    assert(index < _numIndices);
    reinterpret_cast<uint16_t*>(_indexData)[index] = static_cast<uint16_t>(value);
}

void igOglIndexArray::setIndex32(uint32_t index, uint32_t value)
{
    assert(index < _numIndices && !hasSixteenBitIndices());
    reinterpret_cast<uint32_t*>(_indexData)[index] = value;
}

uint16_t igOglIndexArray::getIndex16(uint32_t index)
{
    assert(index < _numIndices);
    return reinterpret_cast<const uint16_t*>(_indexData)[index];
}

uint32_t igOglIndexArray::getIndex32(uint32_t index)
{
    assert(index < _numIndices && !hasSixteenBitIndices());
    return reinterpret_cast<const uint32_t*>(_indexData)[index];
}

void igOglIndexArray::onLoaded(igMetaObject*)
{
    if (_memPool == nullptr)
        kit::arrays::assignPool(_memPool, getMemoryPool());
    size_t bytes = size_t { _numIndices } * getIndexBytes();
    if (bytes == 0 || kit::arrays::blockHolds(_indexData, bytes))
        return;
    igReportWarning(
        "igIndexArray: data too short for %u indices of %zu bytes; array emptied\n", _numIndices, getIndexBytes());
    // Clearing the pointer along with the count lets configure be called on the array again; width
    // and usage keep their loaded values.
    igFree(std::exchange(_indexData, nullptr));
    _numIndices = 0;
}
