/*
 * Grows, searches and compacts an array of raw pointers held in one pool block. Capacity is not
 * stored but worked out from the block's size on each call. Appending grows the block through
 * ensureCapacity, while releaseFrom leaves the pointers and _count as they are, so the caller has
 * to reset them.
 */
#include "kit/core/igInternalObjectList.h"

#include "kit/core/ClassSystemFields.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igMetaField.h"

#include <cstring>
#include <new>

namespace {

// Growth: doubling below this many slots, then steps of this many.
constexpr int kGrowthStep = 512;

} // namespace

IG_DEFINE_BOOTSTRAP_CLASS(__internalObjectList, igObject, false, &kit::declareInternalObjectListFields, nullptr)

__internalObjectList* __internalObjectList::createByHand(igMemoryPool* pool)
{
    if (pool == nullptr)
        pool = igMemoryPool::getCurrentPool();
    void* memory = igObject::allocateInstance(sizeof(__internalObjectList), 0, pool);
    if (memory == nullptr)
        return nullptr;
    auto* list = new (memory) __internalObjectList();
    list->bootstrapConstruct(_Meta, 1);
    list->_data = static_cast<void**>(list->calloc(kInitialSlots, sizeof(void*)));
    return list;
}

int __internalObjectList::getCapacity() const
{
    return _data != nullptr ? static_cast<int>(getMemoryPool()->getBlockSize(_data) / sizeof(void*)) : 0;
}

void __internalObjectList::ensureCapacity(int index)
{
    int capacity = getCapacity();
    if (index < capacity)
        return;
    int grown = capacity > 0 ? capacity : kInitialSlots;
    // Growth repeats until index itself fits: from 4 slots, index 9 gives 8, then 16. From 512
    // slots the next sizes are 1024 and 1536.
    while (grown <= index)
        grown = grown < kGrowthStep ? grown * 2 : grown + kGrowthStep;
    auto* data = static_cast<void**>(this->realloc(_data, static_cast<size_t>(grown) * sizeof(void*)));
    // _data is left as it was on failure, which is why append checks the capacity again before it
    // writes.
    if (data == nullptr)
        return;
    std::memset(data + capacity, 0, static_cast<size_t>(grown - capacity) * sizeof(void*));
    _data = data;
}

void __internalObjectList::append(void* element)
{
    ensureCapacity(_count);
    if (_count >= getCapacity())
        return;
    _data[_count++] = element;
}

int __internalObjectList::remove(int index)
{
    if (index < 0 || index >= _count)
        return -1;
    // Keeps the order: with 5 elements, removing index 1 moves 3 pointers down. The vacated last
    // slot is nulled, and the removed element is not released.
    std::memmove(_data + index, _data + index + 1, static_cast<size_t>(_count - index - 1) * sizeof(void*));
    _data[--_count] = nullptr;
    return index;
}

int __internalObjectList::find(const void* element) const
{
    for (int i = 0; i < _count; ++i) {
        if (_data[i] == element)
            return i;
    }
    return -1;
}

void __internalObjectList::releaseFrom(int index)
{
    for (int i = index; i < _count; ++i)
        igRelease(static_cast<igObject*>(_data[i]));
}

void __internalObjectList::clearSpareSlots()
{
    int capacity = getCapacity();
    for (int i = _count; i < capacity; ++i)
        _data[i] = nullptr;
}

igObject* __internalObjectList::findByStringField(const igMetaField* field, const char* text) const
{
    for (int i = 0; i < _count; ++i) {
        auto* element = static_cast<igObject*>(_data[i]);
        // The field must hold a C string pointer. Elements whose string is null are skipped, but
        // text itself must not be null.
        const char* value = *reinterpret_cast<const char* const*>(field->fieldAddress(element));
        if (value != nullptr && std::strcmp(value, text) == 0)
            return element;
    }
    return nullptr;
}
