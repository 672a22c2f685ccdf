// igObject: the root of every kit class. An object holds a counted reference
// to its class description (igMetaObject) and one 32-bit word holding a 24-bit
// reference count under the 8-bit code of the pool it lives in. Everything
// generic (reset, copies, compares, binary records, dump, reference walk) runs
// field by field through the class's igMetaField descriptors; a class adds
// behaviour only by overriding the virtual hooks below.
//
// Objects are owned by one thread at a time: counts are plain, not atomic.
#pragma once

#include <cstddef>
#include <cstdint>

class igMemoryPool;
class igMetaObject;
class igObject;
class igMetaField;
class __internalObjectList;

namespace kit {

// What the binary and reference operations need of the IGB directory being
// written or read: pointers become directory indices and back, and a read
// record names its stored fields through the file's class descriptions.
class BinaryDirectory {
public:
    virtual ~BinaryDirectory() = default;
    // Index of the entry whose referenced address is pointer, -1 when absent.
    virtual int32_t findReference(const void* pointer) const = 0;
    // Referenced address of entry index; null when there is no such entry.
    virtual void* getReference(int32_t index) const = 0;
    virtual int32_t getCount() const = 0;
    // Positions in the class's field list of the fields a record of the stored
    // type holds, ascending; null when the type is unknown.
    virtual const int32_t* getStoredFields(int32_t typeIndex, int32_t* count) const = 0;
    // Entries for a raw pointer and for a memory block; their indices.
    virtual int32_t addPointer(const void* pointer) = 0;
    virtual int32_t addMemory(void* block, igMetaField* elementType, int32_t alignmentType, bool refCounted) = 0;
};

} // namespace kit

// (object, field or null, argument): 1 prunes the walk below that object.
using igWalkCallback = int (*)(igObject*, igMetaField*, void*);

class igObject {
public:
    static constexpr uint32_t kRefCountMask = 0x00FFFFFF; // bits 0-23
    static constexpr uint32_t kPoolIndexShift = 24; // bits 24-31

    static igMetaObject* _Meta;
    static igMetaObject* getClassMeta() { return _Meta; }
    static igObject* instantiate(igMemoryPool* pool);

    igObject() = default;
    igObject(const igObject&) = delete;
    igObject& operator=(const igObject&) = delete;
    // Runs after the field passes of internalRelease; classes keep it trivial.
    virtual ~igObject() = default;

    // Hooks, in the order the kit calls them out (see igObject.cpp).
    virtual void onDefaultsSet(int) { }
    virtual void onReleaseFields() { }
    virtual void onDeepCopy(igObject*) { }
    virtual void onShallowCopy(igObject*) { }
    virtual bool isAlikeDeepExtra(igObject*) { return true; }
    virtual bool isAlikeShallowExtra(igObject*) { return true; }
    virtual void onConstructed(int) { }
    virtual void onDestroy() { }
    virtual void userConstruct() { }
    virtual void userDestruct() { }
    virtual void onReset(int) { }
    virtual void onPreWrite() { }
    virtual void onPostRead() { }
    // After a read from a file: whether the fields read hold together (a
    // count within its block, a length within its text). One that does not
    // leaves itself safe to release and answers false; the reader then
    // refuses the file.
    virtual bool validateAfterRead() { return true; }
    virtual void onReferenceFixup() { }
    virtual void makeConsistent() { }
    virtual void userHook(void*) { }
    virtual void onLoaded(igMetaObject*) { }

    // Reference counting. Adding past the 24-bit limit would carry into the
    // pool byte, so it aborts the process with a message instead.
    void addRef();
    void release();
    uint32_t getRefCount() const { return _refWord & kRefCountMask; }
    uint8_t getMemPoolIndex() const { return static_cast<uint8_t>(_refWord >> kPoolIndexShift); }

    // Creation and destruction.
    static void* allocateInstance(size_t size, int runTimeSize, igMemoryPool* pool);
    void setMeta(igMetaObject* meta);
    void bootstrapConstruct(igMetaObject* meta, int flag);
    void internalRelease();
    static void freeInstance(igObject* object);
    void* getAllocationStart() const;

    // Field-wise operations over the fields after igObject's own three.
    void reset();
    void copy(igObject* source, int mode);
    void shallowCopy(igObject* source);
    void deepCopy(igObject* source);
    void constructCopy(igObject* source);
    igObject* clone(int mode);
    bool isAlikeExactly(igObject* other);
    bool isAlikeDeep(igObject* other);
    bool isAlikeShallow(igObject* other);
    bool isOfType(const igMetaObject* meta) const;
    void dump(int depth, const char* indent);
    void walkReferences(igWalkCallback callback, void* argument);

    // Binary records: type index, record size, then the persistent fields each
    // padded to 4 bytes (see igObject.cpp for the layout).
    uint32_t getBinarySize();
    uint32_t writeBinary(uint8_t* buffer, kit::BinaryDirectory* directory, __internalObjectList* typeTable, bool swap);
    uint32_t readBinary(const uint8_t* buffer, kit::BinaryDirectory* directory, void* ignored, bool swap);
    uint32_t readBinaryTagged(const uint8_t* buffer, kit::BinaryDirectory* directory, void* ignored, bool swap);

    // Memory of the pool that holds this object.
    igMemoryPool* getMemoryPool() const;
    void* malloc(size_t size);
    void* mallocAligned(size_t size, uint16_t alignment);
    void* calloc(size_t count, size_t size);
    void* realloc(void* block, size_t size);
    void* reallocAligned(void* block, size_t size, uint16_t alignment);
    void free(void* block);
    char* strdup(const char* text);

    igMetaObject* _meta = nullptr;
    uint32_t _refWord = 0; // _refCount in bits 0-23, _memPoolIndex in bits 24-31

protected:
    // The field passes of construction and destruction.
    void constructPass();
    void defaultPass();
    void resetPass();
    void releasePass();
    void destructPass();

private:
    // Same class and every field alike by the given compare.
    bool fieldsAlike(igObject* other, bool (igMetaField::*compare)(igObject*, igObject*));
};

// Adds a reference to a possibly null object.
inline void igAddRef(igObject* object)
{
    if (object != nullptr)
        object->addRef();
}

// Releases a possibly null object.
inline void igRelease(igObject* object)
{
    if (object != nullptr)
        object->release();
}
