// Construction, destruction and the generic field-wise operations of kit
// objects.
//
// Creation (the instance function, then setMeta): allocate with the class's
// run-time prefix, construct, take the class, count 1 and pool code, then the
// construct, default and reset passes, userConstruct, instance bookkeeping and
// onConstructed. Destruction reverses it: bookkeeping, makeConsistent,
// onDestroy, userDestruct, release pass, destruct pass, class release, memory.
//
// Binary record (words in machine order, swapped when asked):
//   offset 0  4 bytes  type index in the type table (0 without a table)
//   offset 4  4 bytes  record size including these 8 bytes
//   offset 8  ...      persistent, non-run-time fields in field order, each
//                      padded to a multiple of 4
#include "kit/core/igObject.h"

#include "kit/core/RecordWords.h"
#include "kit/core/igCore.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igMetaField.h"
#include "kit/core/igMetaObject.h"
#include "kit/core/igRefMetaField.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Fields 0-2 describe igObject's own header, which no generic operation
// touches.
constexpr int kBaseObjectFieldCount = 3;
constexpr uint32_t kRecordHeaderSize = 8; // type index 4 + record size 4
constexpr uint32_t kTaggedRecordHeaderSize = 12; // type index, size, field count

// The field list is read directly: these run for every field of every
// object created or released.
inline int fieldCount(const igMetaObject* meta)
{
    // An object without a class or field list counts as having no fields, so the passes below do
    // nothing for it.
    return meta != nullptr && meta->_metaFields != nullptr ? meta->_metaFields->_count : 0;
}

// The index must be below fieldCount(meta); neither the list nor the range is checked here.
inline igMetaField* fieldAt(const igMetaObject* meta, int index)
{
    return static_cast<igMetaField*>(meta->_metaFields->_data[index]);
}

} // namespace

void igObject::addRef()
{
    // The count shares _refWord with the pool index in the bits above it. One more increment at
    // the maximum would carry into the pool index, so the process stops instead.
    if ((_refWord & kRefCountMask) == kRefCountMask) {
        std::fprintf(stderr, "igObject 0x%" PRIxPTR ": reference count overflow\n", reinterpret_cast<uintptr_t>(this));
        std::abort();
    }
    ++_refWord;
}

// The caller must hold a reference. Decrementing a count of zero would borrow from the pool index
// bits.
void igObject::release()
{
    --_refWord;
    if ((_refWord & kRefCountMask) == 0)
        internalRelease();
}

void* igObject::allocateInstance(size_t size, int runTimeSize, igMemoryPool* pool)
{
    if (pool == nullptr)
        pool = igMemoryPool::getCurrentPool();
    if (pool == nullptr)
        return nullptr;
    // A class that has not been laid out has a run-time size of -1, which is treated as no prefix.
    size_t prefix = runTimeSize > 0 ? static_cast<size_t>(runTimeSize) : 0;
    char* memory = static_cast<char*>(pool->allocate(size + prefix));
    if (memory == nullptr)
        return nullptr;
    std::memset(memory, 0, size + prefix);
    // Run-time fields have negative offsets, so they lie in front of the returned address. A
    // 64-byte object with a run-time size of 16 takes 80 bytes and starts at byte 16.
    return memory + prefix;
}

// Undoes the shift made by allocateInstance. It reads the prefix size from the class, so _meta
// must still be set when this is called.
void* igObject::getAllocationStart() const
{
    int prefix = _meta != nullptr && _meta->_runTimeSize > 0 ? _meta->_runTimeSize : 0;
    return const_cast<char*>(reinterpret_cast<const char*>(this)) - prefix;
}

void igObject::setMeta(igMetaObject* meta)
{
    // The new class is referenced before the previous one is released, so setting the same class
    // again cannot drop its last reference in between.
    igAddRef(meta);
    igMetaObject* previous = _meta;
    _meta = meta;
    igRelease(previous);
    _refWord = (_refWord & ~kRefCountMask) | 1u;
    // Must follow the assignment of _meta, because the allocation start depends on the class's
    // run-time size.
    igMemoryPool* owner = igMemoryPool::findOwningPool(getAllocationStart());
    _refWord = (_refWord & kRefCountMask) | (uint32_t { igMemoryPool::getPoolIndex(owner) } << kPoolIndexShift);
    constructPass();
    defaultPass();
    resetPass();
    userConstruct();
    if (meta != nullptr) {
        ++meta->_instanceCount;
        if (meta->_instances != nullptr)
            meta->_instances->append(this);
    }
    onConstructed(0);
}

// Sets class, count and pool code without running any field pass or hook; the caller fills in the
// members itself, as igMetaObject::create does.
void igObject::bootstrapConstruct(igMetaObject* meta, int)
{
    igAddRef(meta);
    _meta = meta;
    _refWord = (_refWord & ~kRefCountMask) | 1u;
    // Owning pools are looked up only once the core is bootstrapped; an object made earlier
    // carries pool code 0.
    uint8_t code = 0;
    if (coreIsBootstrapped())
        code = igMemoryPool::getPoolIndex(igMemoryPool::findOwningPool(getAllocationStart()));
    _refWord = (_refWord & kRefCountMask) | (uint32_t { code } << kPoolIndexShift);
}

void igObject::constructPass()
{
    // While the core is starting, a class that is not yet registered may have descriptors without
    // final offsets, so its fields are not constructed.
    if (coreIsBootstrapping() && !coreIsBootstrapped() && (_meta == nullptr || !_meta->isRegistered()))
        return;
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->constructField(this);
}

void igObject::defaultPass()
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->initField(this);
    onDefaultsSet(1);
}

void igObject::resetPass()
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i) {
        igMetaField* field = fieldAt(_meta, i);
        // The default pass has just made this value; resetting it here would undo that work.
        if (!field->constructsReferent())
            field->resetByMethod(this);
    }
    onReset(1);
}

void igObject::releasePass()
{
    // The hook runs first, while the fields still hold their values.
    onReleaseFields();
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->releaseField(this);
}

void igObject::destructPass()
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->destructField(this);
}

// Runs when the last reference goes. The class must stay alive until the release and destruct
// passes are through, since both walk its field list.
void igObject::internalRelease()
{
    igMetaObject* meta = _meta;
    if (meta != nullptr) {
        --meta->_instanceCount;
        if (meta->_instances != nullptr) {
            int position = meta->_instances->find(this);
            if (position >= 0)
                meta->_instances->remove(position);
        }
    }
    makeConsistent();
    onDestroy();
    userDestruct();
    releasePass();
    destructPass();
    // Taken before _meta is cleared, because the prefix size comes from the class.
    void* start = getAllocationStart();
    _meta = nullptr;
    // The class of a meta object may be the object itself (igMetaObject).
    if (meta != nullptr && meta != this)
        meta->release();
    // The memory belongs to a pool, so the destructor is called explicitly and the block is
    // returned separately. The pool is found by address; when none owns it, nothing is freed.
    this->~igObject();
    if (igMemoryPool* pool = igMemoryPool::findOwningPool(start))
        pool->free(start);
}

// Returns the memory and nothing else: no hooks, field passes or destructor run, and the class
// reference and instance count stay as they are. _meta must still be valid to find the start of
// the block.
void igObject::freeInstance(igObject* object)
{
    void* start = object->getAllocationStart();
    if (igMemoryPool* pool = igMemoryPool::findOwningPool(start))
        pool->free(start);
}

// Unlike resetPass, this also resets fields whose referent the default pass constructed.
void igObject::reset()
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->resetByMethod(this);
    onReset(1);
}

void igObject::copy(igObject* source, int mode)
{
    switch (mode) {
    case 0:
        shallowCopy(source);
        break;
    case 1:
        deepCopy(source);
        break;
    case 2:
        constructCopy(source);
        break;
    default:
        break;
    }
}

// Walks the fields of this object's class and applies each to both objects, so source needs the
// same fields at the same offsets. The deep and construct copies rely on this too.
void igObject::shallowCopy(igObject* source)
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->copyShallowByMethod(this, source);
    onShallowCopy(source);
}

void igObject::deepCopy(igObject* source)
{
    // Brings this object into a consistent state before its fields are overwritten.
    makeConsistent();
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->copyDeepByMethod(this, source);
    onDeepCopy(source);
}

// Has no closing hook, unlike the shallow and deep copies.
void igObject::constructCopy(igObject* source)
{
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->copyConstructByMethod(this, source);
}

// The new object comes from the current pool, which need not be the pool of this one. The result
// is null when the class cannot be instantiated; a mode other than 0, 1 or 2 yields an instance
// with its initial values.
igObject* igObject::clone(int mode)
{
    if (_meta == nullptr)
        return nullptr;
    igObject* copy = _meta->createInstance();
    if (copy != nullptr)
        copy->copy(this, mode);
    return copy;
}

bool igObject::fieldsAlike(igObject* other, bool (igMetaField::*compare)(igObject*, igObject*))
{
    // Both objects must have the very same class; an instance of a derived class is not alike,
    // even with equal fields. The comparison ends at the first field that differs.
    if (other == nullptr || other->_meta != _meta)
        return false;
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i) {
        if (!(fieldAt(_meta, i)->*compare)(this, other))
            return false;
    }
    return true;
}

bool igObject::isAlikeExactly(igObject* other)
{
    return fieldsAlike(other, &igMetaField::compareExactByMethod);
}

bool igObject::isAlikeDeep(igObject* other)
{
    return fieldsAlike(other, &igMetaField::compareDeepByMethod) && isAlikeDeepExtra(other);
}

bool igObject::isAlikeShallow(igObject* other)
{
    return fieldsAlike(other, &igMetaField::compareShallowByMethod) && isAlikeShallowExtra(other);
}

// Climbs the parent chain, so a class counts as its own type and as that of each ancestor. A null
// meta gives false.
bool igObject::isOfType(const igMetaObject* meta) const
{
    for (const igMetaObject* cls = _meta; cls != nullptr; cls = cls->_parent) {
        if (cls == meta)
            return true;
    }
    return false;
}

void igObject::dump(int depth, const char* indent)
{
    const char* name = _meta != nullptr && _meta->_name != nullptr ? _meta->_name : "";
    std::printf("%s0x%" PRIxPTR " (type %s)\n", indent, reinterpret_cast<uintptr_t>(this), name);
    if (depth == 0)
        return;
    size_t length = std::strlen(indent);
    // The inner indent is one tab longer than the given one, so it needs length + 2 bytes with the
    // terminator; for a length of 2 that is 4 of the 16 allocated.
    char* inner = static_cast<char*>(this->malloc(4 * length + 8));
    if (inner == nullptr)
        return;
    inner[0] = '\t';
    std::memcpy(inner + 1, indent, length + 1);
    makeConsistent();
    std::printf("%s{\n", indent);
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i)
        fieldAt(_meta, i)->dumpField(this, depth - 1, inner);
    std::printf("%s}\n", indent);
    this->free(inner);
}

// The callback gets a null field for the object itself, then one call for each field. Returning 1
// prunes: for the object it skips all fields, for a field it skips walking into that field.
void igObject::walkReferences(igWalkCallback callback, void* argument)
{
    if (callback(this, nullptr, argument) == 1)
        return;
    makeConsistent();
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i) {
        igMetaField* field = fieldAt(_meta, i);
        if (callback(this, field, argument) != 1)
            field->walkField(this, callback, argument);
    }
}

namespace {

igMetaObject* writtenClass(igMetaObject* meta)
{
    // Takes a single step: a write proxy of the returned class is not followed, unlike the chain
    // of abstract proxies in createInstanceInPool.
    if (meta != nullptr && meta->_writeProxy != nullptr)
        return meta->_writeProxy();
    return meta;
}

} // namespace

uint32_t igObject::getBinarySize()
{
    igMetaObject* cls = writtenClass(_meta);
    if (cls == nullptr || !cls->_persistent)
        return 0;
    uint32_t size = kRecordHeaderSize;
    // The fields come from the written class but the values from this object, so a write proxy
    // must describe members that exist here at the same offsets. Fields of 4 and 8 bytes give a
    // record of 8 + 4 + 8 = 20.
    for (int i = kBaseObjectFieldCount; i < fieldCount(cls); ++i)
        size += fieldAt(cls, i)->getBinarySize(this);
    return size;
}

uint32_t igObject::writeBinary(
    uint8_t* buffer, kit::BinaryDirectory* directory, __internalObjectList* typeTable, bool swap)
{
    if (_meta == nullptr || !_meta->_persistent)
        return 0;
    // Runs before the size is taken, as the hook may change values that decide it. The caller's
    // buffer must hold the whole record.
    onPreWrite();
    igMetaObject* cls = writtenClass(_meta);
    uint32_t size = getBinarySize();
    // May add the class and its missing ancestors to the table; without a table the index is 0.
    int typeIndex = typeTable != nullptr ? igMetaObject::getTypeTableIndex(typeTable, cls) : 0;
    kit::storeRecordWord(buffer, static_cast<uint32_t>(typeIndex), swap);
    kit::storeRecordWord(buffer + 4, size, swap);
    uint8_t* position = buffer + kRecordHeaderSize;
    for (int i = kBaseObjectFieldCount; i < fieldCount(cls); ++i) {
        position += fieldAt(cls, i)->writeInRecord(this, position, directory, swap);
    }
    return size;
}

namespace {

// Only reports the mismatch; the readers carry on and still run onPostRead.
void reportReadSize(uint32_t consumed, uint32_t stored, const igMetaObject* meta)
{
    std::fprintf(stderr, "Error readsize not correct %d != %d (type %s)\n", static_cast<int>(consumed),
        static_cast<int>(stored), meta->_name != nullptr ? meta->_name : "");
}

} // namespace

uint32_t igObject::readBinary(const uint8_t* buffer, kit::BinaryDirectory* directory, void*, bool swap)
{
    if (_meta == nullptr || !_meta->_persistent)
        return 0;
    uint32_t typeIndex = kit::loadRecordWord(buffer, swap);
    uint32_t storedSize = kit::loadRecordWord(buffer + 4, swap);
    // Without a directory the record is taken as written by this very class:
    // every persistent, non-run-time field is present.
    int32_t storedCount = 0;
    // With a directory that has no field list for this type, no field counts as present and each
    // one is set to its default.
    const int32_t* stored
        = directory != nullptr ? directory->getStoredFields(static_cast<int32_t>(typeIndex), &storedCount) : nullptr;
    int count = fieldCount(_meta);
    int next = 0;
    const uint8_t* position = buffer + kRecordHeaderSize;
    for (int i = kBaseObjectFieldCount; i < count; ++i) {
        igMetaField* field = fieldAt(_meta, i);
        bool present;
        if (stored == nullptr) {
            present = directory == nullptr && field->_persistent && !field->_isRunTime;
        } else {
            // Stored positions are taken in ascending order. With {3, 5}, field 3 is read, 4 gets
            // its default, 5 is read, and from 6 on the limit is count, so the remaining fields
            // get their defaults.
            int nextIndex = next < storedCount ? stored[next] : count;
            present = i >= nextIndex;
            if (present)
                ++next;
        }
        if (present) {
            position += field->readInRecord(this, position, directory, swap);
        } else {
            field->initField(this);
        }
    }
    uint32_t consumed = static_cast<uint32_t>(position - buffer);
    if (consumed != storedSize)
        reportReadSize(consumed, storedSize, _meta);
    onPostRead();
    // Returns the size from the record, not the bytes consumed, so a caller can step to the next
    // record even after a mismatch.
    return storedSize;
}

// Reads records in which each value is preceded by a 4-byte tag slot, so fields absent from the
// record are recognised without a stored field list. The type index in the first word is not used.
uint32_t igObject::readBinaryTagged(const uint8_t* buffer, kit::BinaryDirectory* directory, void*, bool swap)
{
    if (_meta == nullptr || !_meta->_persistent)
        return 0;
    uint32_t storedSize = kit::loadRecordWord(buffer + 4, swap);
    uint32_t storedFields = kit::loadRecordWord(buffer + 8, swap);
    const uint8_t* position = buffer + kTaggedRecordHeaderSize;
    uint32_t consumedFields = 0;
    int runTimeCount = 0;
    for (int i = kBaseObjectFieldCount; i < fieldCount(_meta); ++i) {
        igMetaField* field = fieldAt(_meta, i);
        if (field->_isRunTime) {
            ++runTimeCount;
            field->initField(this);
            continue;
        }
        // Once the announced number of fields is read, position may be at the end of the record,
        // so no further tag is loaded and the remaining fields get defaults.
        if (consumedFields >= storedFields) {
            field->initField(this);
            continue;
        }
        // The tag fills the first two bytes of its 4-byte slot, so it is swapped as a 16-bit
        // value.
        uint16_t tag;
        std::memcpy(&tag, position, sizeof tag);
        if (swap)
            tag = __builtin_bswap16(tag);
        // Tags do not count run-time fields, so those passed so far are added back. With one
        // run-time field at 4 and tag 5, position 5 gets its default because 5 + 1 > 5, and
        // position 6 takes the value.
        if (tag + runTimeCount > i) {
            field->initField(this);
            continue;
        }
        // Skips the tag slot and the padded value: a 6-byte value advances by 4 + 8 = 12.
        position += 4
            + kit::roundUpToRecordWord(field->readBinary(field->fieldAddress(this), position + 4, directory, swap));
        ++consumedFields;
    }
    uint32_t consumed = static_cast<uint32_t>(position - buffer);
    if (consumed != storedSize)
        reportReadSize(consumed, storedSize, _meta);
    onPostRead();
    return storedSize;
}

// Uses the pool index recorded at construction. The helpers below all go through it, so their
// blocks live in the object's own pool and must be resized and freed through an object of that
// pool.
igMemoryPool* igObject::getMemoryPool() const
{
    return igMemoryPool::getPoolByIndex(getMemPoolIndex());
}

void* igObject::malloc(size_t size)
{
    return getMemoryPool()->allocate(size);
}

void* igObject::mallocAligned(size_t size, uint16_t alignment)
{
    return getMemoryPool()->allocateAligned(size, alignment);
}

void* igObject::calloc(size_t count, size_t size)
{
    return getMemoryPool()->allocateZeroed(count, size);
}

void* igObject::realloc(void* block, size_t size)
{
    return getMemoryPool()->reallocate(block, size);
}

void* igObject::reallocAligned(void* block, size_t size, uint16_t alignment)
{
    return getMemoryPool()->reallocateAligned(block, size, alignment);
}

void igObject::free(void* block)
{
    if (block != nullptr)
        getMemoryPool()->free(block);
}

// Text must not be null. The copy includes the terminator, so "abc" takes 4 bytes; the caller
// gives it back with free. Null means the pool had no memory.
char* igObject::strdup(const char* text)
{
    size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(this->malloc(length));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}
