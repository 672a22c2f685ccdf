// The kit's growable arrays. igDataList owns one block of equally sized
// elements in its own pool; the typed lists know their element width, and
// igObjectList holds counted references to other kit objects.
//
// Every slot past _count is kept zeroed (growth clears new slots, removal
// clears the vacated one), so the field machinery, which walks the whole
// block, never meets a stale or uninitialised element.
#pragma once

#include "kit/core/igClass.h"

#include <cstddef>
#include <cstdint>

class igDataList : public igObject {
    IG_DECLARE_CLASS(igDataList)

    // Makes the list hold count elements of elementSize bytes: capacity starts
    // at 4 and doubles, in steps of 1024 once at 1024 or more. Never shrinks.
    void resizeElements(int32_t count, size_t elementSize);
    // The same for pointer-sized elements, doubling only.
    void resizePointers(int32_t count);
    void appendPointer(void* value);
    // n values of source before index (index equal to _count appends).
    void insertPointers(int32_t index, int32_t n, void* const* source);
    // Shifts the rest down; nothing is released.
    void removePointer(int32_t index);
    void setPointer(int32_t index, void* value) { pointers()[index] = value; }
    void* getPointer(int32_t index) const { return pointers()[index]; }

    int32_t getCount() const { return _count; }
    int32_t getCapacity() const { return _capacity; }

    void** pointers() const { return static_cast<void**>(_data); }

    // The count and capacity read must fit the block read; a list that does
    // not is left empty.
    bool validateAfterRead() override;

    int32_t _count = 0;
    int32_t _capacity = 0;
    void* _data = nullptr;

protected:
    // Grows the block to capacity for count elements of width bytes and
    // clears the new slots.
    void growTo(int32_t count, size_t width, bool stepAt1024);
    // Grows by one element of type Value, doubling only, and stores value.
    template <class Value> void appendValue(Value value)
    {
        int32_t index = _count;
        growTo(index + 1, sizeof(Value), false);
        if (_count > index)
            static_cast<Value*>(_data)[index] = value;
    }
    // Shrinks the block to exactly _count elements of width bytes.
    void shrinkToCount(size_t width);

public:
    // Puts, in cls's field list, a _data field with elements of elementType in
    // place of the inherited one (field-list registration of a typed list).
    static void redeclareDataOf(igMetaObject* cls, igMetaField* elementType, bool refCounted);
};

namespace kit {

// A list of plain values of one type: growth doubles only, and the block is
// shrunk to the count by makeConsistent.
template <class Value> class ValueList : public igDataList {
public:
    void makeConsistent() override { shrinkToCount(sizeof(Value)); }
    void resize(int32_t count) { growTo(count, sizeof(Value), false); }
    void append(Value value) { appendValue(value); }
    Value get(int32_t index) const { return static_cast<const Value*>(_data)[index]; }
    void set(int32_t index, Value value) { static_cast<Value*>(_data)[index] = value; }
};

} // namespace kit

class igIntList : public kit::ValueList<int32_t> {
    IG_DECLARE_CLASS(igIntList)

    // First position at or after start holding value, or -1.
    int32_t indexOf(int32_t value, int32_t start) const;
};

class igFloatList : public kit::ValueList<float> {
    IG_DECLARE_CLASS(igFloatList)
};

class igShortList : public kit::ValueList<int16_t> {
    IG_DECLARE_CLASS(igShortList)
};
