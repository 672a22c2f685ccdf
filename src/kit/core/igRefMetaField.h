// The reference field types: raw pointers the field does not own, counted or
// owned kit objects, owned memory blocks, and interned strings. They carry the
// ownership rules of the object model and turn pointers into directory
// indices in binary records.
//
// Values are pointers, 8 bytes in memory; in a binary record a reference is
// a 32-bit directory index, so its stored size stays 4.
#pragma once

#include "kit/core/igMetaField.h"

class igRefMetaField : public igMetaField {
    IG_DECLARE_CLASS(igRefMetaField)

    uint16_t getSize() override;
    int getAlignment() override;
    void constructField(igObject* object) override;
    void destructField(igObject* object) override;
    int addToDirectory(igObject* object, kit::BinaryDirectory* directory) override;
    int compareValues(igObject* a, igObject* b) override;
    void dumpField(igObject* object, int depth, const char* indent) override;
    uint32_t getBinarySize(igObject* object) override;
    uint32_t writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory* directory, bool swap) override;
    uint32_t readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap) override;
    void swapValues(void* values, int count) override;
    int parseValue(void* value, const char* text, kit::BinaryDirectory* directory) override;
    const char* formatValue(const void* value, kit::BinaryDirectory* directory) override;
    const char* formatValues(
        const void* first, int count, kit::BinaryDirectory* directory, const char* prefix, int width) override;
    void parseValues(void* first, const char* text, int count, kit::BinaryDirectory* directory) override;

    bool constructsReferent() const override { return _construct; }
    void*& pointerIn(igObject* object) const { return *reinterpret_cast<void**>(fieldAddress(object)); }

    bool _construct = false;
    bool _destruct = false;
};

class igRawRefMetaField : public igRefMetaField {
    IG_DECLARE_CLASS(igRawRefMetaField)
};

class igObjectRefMetaField : public igRefMetaField {
    IG_DECLARE_CLASS(igObjectRefMetaField)

    void initField(igObject* object) override;
    void releaseField(igObject* object) override;
    void destructField(igObject* object) override;
    void resetField(igObject* object) override;
    void copyDefaultBits(igObject* object) override;
    void copyDeep(igObject* destination, igObject* source) override;
    void copyBits(igObject* destination, igObject* source) override;
    void copyDuplicate(igObject* destination, igObject* source) override;
    void copyReset(igObject* destination, igObject* source) override;
    bool isAlikeExact(igObject* a, igObject* b) override;
    bool isAlikeDeep(igObject* a, igObject* b) override;
    bool isAlikeShallow(igObject* a, igObject* b) override;
    void dumpField(igObject* object, int depth, const char* indent) override;
    void walkField(igObject* object, igWalkCallback callback, void* argument) override;
    uint32_t readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap) override;
    void userConstruct() override;
    void userDestruct() override;

    void setDefaultObject(igObject* object);
    igObject*& objectIn(igObject* object) const { return *reinterpret_cast<igObject**>(fieldAddress(object)); }
    // Stores value, counting when the field holds references.
    void assign(igObject* object, igObject* value);
    bool countsAssignments() const { return _refCounted || _destruct; }

    igMetaObject* _metaObject = nullptr;
    bool _refCounted = true;
};

class igMemoryRefMetaField : public igRefMetaField {
    IG_DECLARE_CLASS(igMemoryRefMetaField)

    // A block is kept over a reset and duplicated by a shallow copy.
    igMemoryRefMetaField()
    {
        _resetMethod = 3;
        _shallowCopyMethod = 2;
    }

    void initField(igObject* object) override;
    void releaseField(igObject* object) override;
    void destructField(igObject* object) override;
    void resetField(igObject* object) override;
    void copyDeep(igObject* destination, igObject* source) override;
    void copyBits(igObject* destination, igObject* source) override;
    void copyDuplicate(igObject* destination, igObject* source) override;
    bool isAlikeExact(igObject* a, igObject* b) override;
    bool isAlikeDeep(igObject* a, igObject* b) override;
    bool isAlikeShallow(igObject* a, igObject* b) override;
    void dumpField(igObject* object, int depth, const char* indent) override;
    void walkField(igObject* object, igWalkCallback callback, void* argument) override;
    int addToDirectory(igObject* object, kit::BinaryDirectory* directory) override;

    void setAlignmentType(const char* name);
    // Whether the elements are object pointers, and whether they are counted.
    bool holdsObjects() const;
    bool countsElements() const { return _refCounted && holdsObjects(); }
    size_t elementSize() const;
    size_t elementCount(const void* block) const;
    void addElementReferences(void* block) const;
    void releaseElementReferences(void* block) const;
    void forEachCountedElement(void* block, void (*visit)(igObject*)) const;
    // A new block in object's pool with the size and bytes of block; null for null.
    void* duplicateBlock(igObject* object, const void* block) const;

    int32_t _memSize = 0;
    igMetaField* _memType = nullptr;
    bool _releaseOnCopy = true;
    bool _releaseOnReset = true;
    bool _refCounted = true;
    int32_t _alignmentType = -1;
};

class igStringMetaField : public igRefMetaField {
    IG_DECLARE_CLASS(igStringMetaField)

    igStringMetaField()
    {
        _destruct = true;
        _shallowCopyMethod = 2;
    }
    void releaseField(igObject* object) override;
    void resetField(igObject* object) override;
    void copyDefaultBits(igObject* object) override;
    void copyDeep(igObject* destination, igObject* source) override;
    void copyBits(igObject* destination, igObject* source) override;
    void copyDuplicate(igObject* destination, igObject* source) override;
    bool isAlikeExact(igObject* a, igObject* b) override;
    bool isAlikeDeep(igObject* a, igObject* b) override;
    bool isAlikeShallow(igObject* a, igObject* b) override;
    int compareValues(igObject* a, igObject* b) override;
    void dumpField(igObject* object, int depth, const char* indent) override;
    uint32_t getBinarySize(igObject* object) override;
    uint32_t writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory* directory, bool swap) override;
    uint32_t readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap) override;
    void swapValues(void* values, int count) override;
    int parseValue(void* value, const char* text, kit::BinaryDirectory* directory) override;
    const char* formatValue(const void* value, kit::BinaryDirectory* directory) override;
    void userConstruct() override;
    void userDestruct() override;

    void setDefaultString(const char* text);
    const char*& stringIn(igObject* object) const { return *reinterpret_cast<const char**>(fieldAddress(object)); }
    // Interns text and stores it, releasing the previous string.
    void assign(igObject* object, const char* text);

    bool _refCounted = true;
};

// Assigns an interned-string slot: adds a reference to value, releases the old.
void igAssignString(const char** slot, const char* interned);
