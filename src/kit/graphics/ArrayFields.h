// Field declarations and block checks shared by the vertex, index and
// strip-length arrays.
#pragma once

#include "kit/core/igRefMetaField.h"

#include <cstddef>
#include <cstdint>

class igMemoryPool;

namespace kit::arrays {

// An unsigned int field with its default.
igMetaField* appendUnsigned(
    igMetaObject* cls, const char* name, int offset, uint32_t value = 0, bool persistent = true);
// A block the object owns, of elements of elementType (a field type's class):
// freed with the object; a copy gets a duplicate of its own.
igMemoryRefMetaField* appendOwnedBlock(igMetaObject* cls, const char* name, int offset, igMetaObject* elementType);
// The counted, not persistent reference to the pool serving an array's data.
// Copies share the pool and a reset keeps it: a pool is never cloned or reset
// through an array.
void appendPoolReference(igMetaObject* cls, const char* name, int offset);
// Points slot at pool, counting the reference.
void assignPool(igMemoryPool*& slot, igMemoryPool* pool);

// Whether block is present and at least bytes long.
bool blockHolds(const void* block, size_t bytes);

} // namespace kit::arrays
