/*
 * Manages one zero-filled block of equally sized elements for the kit's arrays, and describes that
 * block to the class system. Appends, inserts and resizes all pass through growTo, which alone
 * enlarges the block; shrinkToCount trims it. A failed allocation is not reported but leaves
 * _count as it was, so callers compare _count afterwards. Typed lists swap the inherited _data
 * field for one with their own element type, and validateAfterRead later relies on that field to
 * measure the block.
 */
#include "kit/core/igDataList.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igRefMetaField.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kFirstCapacity = 4;
// Both the capacity at which doubling stops and the amount then added at a time.
constexpr int32_t kLinearStep = 1024;

// Clears bytes [from, to) of block.
void clearBytes(void* block, size_t from, size_t to)
{
    if (block != nullptr && to > from)
        std::memset(static_cast<char*>(block) + from, 0, to - from);
}

// elementType is a field-type prototype, not a class; it tells the field how to treat each element
// of the block.
igMemoryRefMetaField* declareDataField(igMetaObject* cls, igMetaField* elementType, bool refCounted)
{
    auto* data = igDeclareField<igMemoryRefMetaField>(cls, "_data", IG_OFFSET(igDataList, _data));
    data->_memType = elementType;
    data->_memSize = 0;
    data->_destruct = true;
    data->_releaseOnCopy = true;
    data->_releaseOnReset = true;
    data->_refCounted = refCounted;
    // A reset empties the list, so the block goes with _count.
    data->_resetMethod = 0;
    return data;
}

void declareDataListFields()
{
    igMetaObject* cls = igDataList::_Meta;
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_count", IG_OFFSET(igDataList, _count)));
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_capacity", IG_OFFSET(igDataList, _capacity)));
    cls->appendField(declareDataField(cls, igUnsignedCharMetaField::getClassMeta()->_typePrototype, true));
}

void declareIntListFields()
{
    igDataList::redeclareDataOf(igIntList::_Meta, igIntMetaField::getClassMeta()->_typePrototype, true);
}

void declareFloatListFields()
{
    igDataList::redeclareDataOf(igFloatList::_Meta, igFloatMetaField::getClassMeta()->_typePrototype, true);
}

void declareShortListFields()
{
    igDataList::redeclareDataOf(igShortList::_Meta, igShortMetaField::getClassMeta()->_typePrototype, true);
}

} // namespace

IG_DEFINE_CLASS(igDataList, igObject, false, &declareDataListFields, nullptr, nullptr)
IG_DEFINE_CLASS(igIntList, igDataList, false, &declareIntListFields, nullptr, nullptr)
IG_DEFINE_CLASS(igFloatList, igDataList, false, &declareFloatListFields, nullptr, nullptr)
IG_DEFINE_CLASS(igShortList, igDataList, false, &declareShortListFields, nullptr, nullptr)

void igDataList::redeclareDataOf(igMetaObject* cls, igMetaField* elementType, bool refCounted)
{
    // The new field takes the inherited one's position, so the fields around it keep their
    // indices.
    int position = cls->findFieldPosition(cls->findField("_data"));
    igMemoryRefMetaField* data = declareDataField(cls, elementType, refCounted);
    data->finishField();
    if (position >= 0)
        cls->replaceField(position, data);
    else
        cls->addField(data);
}

bool igDataList::validateAfterRead()
{
    // The block's element width is the class's: typed lists redeclare _data.
    auto* data = dynamic_cast<igMemoryRefMetaField*>(_meta->findField("_data"));
    // Room is counted in elements, not bytes. A class whose _data is not a memory field gets room
    // 0, so only a list with zero count and capacity passes.
    size_t room = data != nullptr ? data->elementCount(_data) : 0;
    // The order matters: once _count is known to be non-negative and _capacity at least as large,
    // the cast to size_t cannot turn a negative capacity into a huge one. Count 3 and capacity 8
    // with room for 4 elements fails.
    if (_count >= 0 && _capacity >= _count && static_cast<size_t>(_capacity) <= room)
        return true;
    // Releasing the list must not act on the counts.
    _count = 0;
    _capacity = 0;
    return false;
}

void igDataList::growTo(int32_t count, size_t width, bool stepAt1024)
{
    // Shrinking the count keeps the block and its capacity, so growing back needs no allocation.
    if (count < _count) {
        // Dropped slots go back to zero: nothing stale stays in the block.
        clearBytes(_data, static_cast<size_t>(count) * width, static_cast<size_t>(_count) * width);
        _count = count;
        return;
    }
    // Starting from at least 4, a request for 9 elements goes 4, 8, 16. With stepAt1024, a list at
    // 1024 asked for 2500 goes 2048, 3072; without it, 2048, 4096. Asking an empty list without a
    // block for 0 elements still allocates 4 slots.
    int32_t capacity = std::max(_capacity, kFirstCapacity);
    while (capacity < count)
        capacity = stepAt1024 && capacity >= kLinearStep ? capacity + kLinearStep : capacity * 2;
    if (capacity != _capacity || _data == nullptr) {
        size_t oldBytes = _data != nullptr ? igGetMemorySize(_data) : 0;
        void* block = this->realloc(_data, static_cast<size_t>(capacity) * width);
        // The old block, capacity and count all stay in force, which is how callers recognise the
        // failure.
        if (block == nullptr)
            return;
        // Clearing runs to the block's reported size rather than to capacity times width, so any
        // surplus the pool hands out is zero as well. Bytes below oldBytes were already in order.
        clearBytes(block, oldBytes, igGetMemorySize(block));
        _data = block;
        _capacity = capacity;
    }
    _count = count;
}

void igDataList::shrinkToCount(size_t width)
{
    if (_capacity <= _count)
        return;
    // An empty list gives up its block altogether; the next growth starts again from 4 slots.
    if (_count == 0) {
        this->free(_data);
        _data = nullptr;
    } else {
        size_t bytes = static_cast<size_t>(_count) * width;
        void* block = this->realloc(_data, bytes);
        // The larger block and its capacity remain valid, so a failed shrink costs only memory.
        if (block == nullptr)
            return;
        clearBytes(block, bytes, igGetMemorySize(block));
        _data = block;
    }
    _capacity = _count;
}

void igDataList::resizeElements(int32_t count, size_t elementSize)
{
    growTo(count, elementSize, true);
}

void igDataList::resizePointers(int32_t count)
{
    growTo(count, sizeof(void*), false);
}

void igDataList::appendPointer(void* value)
{
    appendValue(value);
}

// The caller keeps index within 0 to _count. source must not point into this list's own block,
// since growing may move it. No references are counted here.
void igDataList::insertPointers(int32_t index, int32_t n, void* const* source)
{
    if (n <= 0)
        return;
    int32_t old = _count;
    resizePointers(old + n);
    if (_count != old + n)
        return;
    void** slots = pointers();
    // Inserting 2 values at index 1 of a list of 3 moves slots 1 and 2 to 3 and 4. memmove is
    // needed because the two ranges can overlap.
    if (index != old)
        std::memmove(slots + index + n, slots + index, static_cast<size_t>(old - index) * sizeof(void*));
    std::memcpy(slots + index, source, static_cast<size_t>(n) * sizeof(void*));
}

// index must name an occupied slot, so the list cannot be empty. The vacated last slot is nulled
// to keep everything past _count zero.
void igDataList::removePointer(int32_t index)
{
    void** slots = pointers();
    if (index != _count - 1)
        std::memmove(slots + index, slots + index + 1, static_cast<size_t>(_count - index - 1) * sizeof(void*));
    --_count;
    slots[_count] = nullptr;
}

// A negative start searches from the beginning; a start at or past _count finds nothing.
int32_t igIntList::indexOf(int32_t value, int32_t start) const
{
    for (int32_t i = std::max(start, 0); i < _count; ++i) {
        if (get(i) == value)
            return i;
    }
    return -1;
}
