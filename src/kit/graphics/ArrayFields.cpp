/*
 * Builds the reflection fields that the array classes share and looks after the pools and blocks
 * such fields refer to. Each append function declares a field, sets its options and only then adds
 * it to the class. assignPool swaps a counted pool reference at run time, and blockHolds tells
 * whether a block is long enough for the data expected in it.
 */
#include "kit/graphics/ArrayFields.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"

namespace kit::arrays {

namespace {

// Method numbers of igMetaField.h.
constexpr int8_t kKeepOnReset = 3;
constexpr int8_t kCopyBits = 1;

} // namespace

igMetaField* appendUnsigned(igMetaObject* cls, const char* name, int offset, uint32_t value, bool persistent)
{
    auto* field = igDeclareField<igUnsignedIntMetaField>(cls, name, offset);
    field->setDefault32(value);
    field->_persistent = persistent;
    cls->appendField(field);
    return field;
}

igMemoryRefMetaField* appendOwnedBlock(igMetaObject* cls, const char* name, int offset, igMetaObject* elementType)
{
    auto* field = igDeclareField<igMemoryRefMetaField>(cls, name, offset);
    field->_memType = elementType->_typePrototype;
    field->_destruct = true;
    field->_releaseOnCopy = true;
    field->_releaseOnReset = true;
    cls->appendField(field);
    return field;
}

void appendPoolReference(igMetaObject* cls, const char* name, int offset)
{
    auto* field = igDeclareField<igObjectRefMetaField>(cls, name, offset);
    field->_metaObject = igMemoryPool::getClassMeta();
    field->_refCounted = true;
    field->_persistent = false;
    field->_resetMethod = kKeepOnReset;
    field->_shallowCopyMethod = kCopyBits;
    field->_deepCopyMethod = kCopyBits;
    field->_constructCopyMethod = kCopyBits;
    cls->appendField(field);
}

void assignPool(igMemoryPool*& slot, igMemoryPool* pool)
{
    // The new pool is counted before the old one is released. If both are the same pool and the
    // slot holds its last reference, the other order would destroy it before it is stored again.
    igAddRef(pool);
    igMemoryPool* old = slot;
    slot = pool;
    igRelease(old);
}

bool blockHolds(const void* block, size_t bytes)
{
    // Null is ruled out before the size is asked for, so a missing block fails even when bytes is
    // 0.
    return block != nullptr && igGetMemorySize(block) >= bytes;
}

} // namespace kit::arrays
