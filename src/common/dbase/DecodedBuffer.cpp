#include "common/dbase/DecodedBuffer.h"

#include "common/base/TaggedMemory.h"
#include "common/dbase/ImageDecoding.h"

#include <cstdlib>

void* allocateDecodedBuffer(size_t size, Allocator* allocator)
{
    // A zero-byte request still yields a block, so null always means failure.
    if (size == 0)
        size = 1;
    return allocator ? allocator->allocate(size) : std::malloc(size);
}

void releaseDecodedBuffer(void* buffer, Allocator* allocator)
{
    if (!buffer)
        return;
    if (allocator)
        allocator->free(buffer);
    else
        std::free(buffer);
}
