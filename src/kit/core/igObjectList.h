// Lists of kit objects, and igObjectRef, the one-pointer counted holder.
// igObjectList counts its elements; igNonRefCountedObjectList only points.
// Lists whose elements have a class of their own name it through
// getElementMeta and register it with themselves.
#pragma once

#include "kit/core/igDataList.h"

namespace kit {

// What every list of object pointers shares, counted or not.
class ObjectSlots : public igDataList {
public:
    // The class of the elements; igObject's unless a list names its own.
    virtual igMetaObject* getElementMeta();
    void onPreWrite() override { makeConsistent(); }
    void makeConsistent() override { shrinkToCount(sizeof(igObject*)); }

    igObject* get(int32_t index) const { return static_cast<igObject**>(_data)[index]; }
};

} // namespace kit

class igObjectList : public kit::ObjectSlots {
    IG_DECLARE_CLASS(igObjectList)

    // Adds a reference to object (unless null) and stores it last.
    void append(igObject* object);
    // Index of object if present (by pointer), otherwise appended; its index.
    int32_t appendUnique(igObject* object);
    // New slots are null; dropped elements are released.
    void setCount(int32_t count);
    // First element whose string field equals text; null for a null field or
    // text. Elements whose string is null are skipped.
    igObject* findByStringField(igMetaField* field, const char* text) const;
    // In a list sorted ascending by a 32-bit field (compared unsigned): where
    // key is or would go; -1 for a null field.
    int32_t binarySearchByField(igMetaField* field, uint32_t key) const;
    igObject* findSortedByField(igMetaField* field, uint32_t key) const;
};

class igNonRefCountedObjectList : public kit::ObjectSlots {
    IG_DECLARE_CLASS(igNonRefCountedObjectList)
};

class igMetaObjectList : public igObjectList {
    IG_DECLARE_CLASS(igMetaObjectList)
    igMetaObject* getElementMeta() override;
};

class igShortListList : public igObjectList {
    IG_DECLARE_CLASS(igShortListList)
    igMetaObject* getElementMeta() override;
};

class igStringObjectList : public igObjectList {
    IG_DECLARE_CLASS(igStringObjectList)
    igMetaObject* getElementMeta() override;
};

// Owns one reference to the held object (or null). Assignment adds the new
// reference before releasing the old, so assigning a holder to itself is safe.
class igObjectRef {
public:
    igObjectRef() = default;
    explicit igObjectRef(igObject* object) { assign(object); }
    igObjectRef(const igObjectRef& other) { copyFrom(other); }
    igObjectRef& operator=(const igObjectRef& other)
    {
        copyFrom(other);
        return *this;
    }
    ~igObjectRef() { assign(nullptr); }

    void assign(igObject* object)
    {
        igAddRef(object);
        igRelease(_object);
        _object = object;
    }
    void copyFrom(const igObjectRef& other) { assign(other._object); }
    igObject* get() const { return _object; }

private:
    igObject* _object = nullptr;
};
