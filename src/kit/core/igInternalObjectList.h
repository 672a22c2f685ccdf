// __internalObjectList: the reduced pointer list of the class system (class
// lists, field lists, children, instances, prototypes). Elements are not
// counted; the block comes from the list's own pool and grows by doubling up
// to 512 slots, then by 512. New slots are always zeroed, so a walk over the
// whole block never takes a spare slot for a reference.
#pragma once

#include "kit/core/igClass.h"

class __internalObjectList : public igObject {
    IG_DECLARE_CLASS(__internalObjectList)

    // A list with a block of kInitialSlots from pool, made without its class.
    static __internalObjectList* createByHand(igMemoryPool* pool);
    static constexpr int kInitialSlots = 4;

    int getCount() const { return _count; }
    int getCapacity() const;
    void* get(int index) const { return _data[index]; }
    void set(int index, void* element) { _data[index] = element; }
    void ensureCapacity(int index);
    void append(void* element);
    // -1 when index is not below the count.
    int remove(int index);
    int find(const void* element) const;
    void releaseFrom(int index);
    void clearSpareSlots();
    void setCount(int count) { _count = count; }
    igObject* findByStringField(const igMetaField* field, const char* text) const;

    void** _data = nullptr;
    int32_t _count = 0;
};
