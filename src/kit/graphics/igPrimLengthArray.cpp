/*
 * Keeps strip lengths in one resizable block of 32-bit counts, behind an abstract class whose
 * proxy names the concrete one. configure sizes the block and sets _numStrips, the bound that the
 * accessors assert and that onLoaded checks a loaded block against.
 */
#include "kit/graphics/igPrimLengthArray.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igReport.h"
#include "kit/graphics/ArrayFields.h"

#include <cassert>
#include <climits>
#include <utility>

namespace {

void declarePrimLengthArrayFields()
{
    using A = igPrimLengthArray;
    igMetaObject* cls = A::_Meta;
    cls->_abstractProxy = &igPrimLengthArray1_1::getClassMeta;
    kit::arrays::appendOwnedBlock(
        cls, "_lengthData", IG_OFFSET(A, _lengthData), igUnsignedCharMetaField::getClassMeta());
    kit::arrays::appendUnsigned(cls, "_numStrips", IG_OFFSET(A, _numStrips));
    kit::arrays::appendUnsigned(cls, "_dataSize", IG_OFFSET(A, _dataSize), 32);
}

// The inherited _lengthData again, in the same place, holding unsigned ints.
void declarePrimLengthArray1_1Fields()
{
    igMetaObject* cls = igPrimLengthArray1_1::_Meta;
    igMetaField* inherited = cls->findField("_lengthData");
    if (inherited == nullptr)
        return;
    int position = cls->findFieldPosition(inherited);
    // A clone takes the new element type, so the base class's own field goes on describing
    // unsigned chars.
    auto* own = static_cast<igMemoryRefMetaField*>(inherited->clone(1));
    if (own == nullptr)
        return;
    own->_memType = igUnsignedIntMetaField::getClassMeta()->_typePrototype;
    cls->replaceField(position, own);
}

} // namespace

IG_DEFINE_CLASS(igPrimLengthArray, igObject, true, &declarePrimLengthArrayFields, nullptr, nullptr)
IG_DEFINE_CLASS(igPrimLengthArray1_1, igPrimLengthArray, false, &declarePrimLengthArray1_1Fields, nullptr, nullptr)

int igPrimLengthArray1_1::configure(uint32_t count, uint32_t dataSize, igVisualContext*)
{
    // Computed in 64 bits: 1073741824 strips take 4294967296 bytes, which would wrap to 0 in 32
    // bits and pass for an empty array. The limit is INT_MAX because the size is returned as an
    // int.
    uint64_t bytes = uint64_t { count } * sizeof(uint32_t);
    if (bytes > static_cast<uint64_t>(INT_MAX))
        return 0;
    if (bytes == 0) {
        igFree(std::exchange(_lengthData, nullptr));
    } else {
        // A loaded block may come from another pool than the object's.
        void* grown = _lengthData != nullptr ? igRealloc(_lengthData, bytes) : this->malloc(bytes);
        auto* data = static_cast<uint32_t*>(grown);
        if (data == nullptr)
            return 0;
        // Stored only after the null test, so a refusal keeps the old block. Lengths past the old
        // count are not filled in here; the caller sets them.
        _lengthData = data;
    }
    _dataSize = dataSize;
    _numStrips = count;
    return static_cast<int>(bytes);
}

uint32_t* igPrimLengthArray1_1::editLengths(uint32_t, uint32_t first, uint32_t)
{
    // first may equal _numStrips, which gives the end of the block and no length to read.
    assert(_lengthData != nullptr && first <= _numStrips);
    return _lengthData + first;
}

void igPrimLengthArray1_1::setLength(uint32_t strip, uint32_t length)
{
    assert(strip < _numStrips);
    _lengthData[strip] = length;
}

uint32_t igPrimLengthArray1_1::getLength(uint32_t strip)
{
    assert(strip < _numStrips);
    return _lengthData[strip];
}

void igPrimLengthArray1_1::onLoaded(igMetaObject*)
{
    size_t bytes = size_t { _numStrips } * sizeof(uint32_t);
    if (bytes == 0 || kit::arrays::blockHolds(_lengthData, bytes))
        return;
    igReportWarning("igPrimLengthArray: lengths too short for %u strips; array emptied\n", _numStrips);
    igFree(std::exchange(_lengthData, nullptr));
    _numStrips = 0;
}
