#include "net/HttpBuffer.h"

#include <cstdlib>
#include <new>

namespace net {

namespace {

// Plain heap block: the data follows the object in one allocation.
class HeapBlock final : public MemoryBlock {
public:
    HeapBlock(uint8_t* data, size_t capacity) : MemoryBlock(data, capacity) {}
    ~HeapBlock() override { std::free(data()); }
};

} // namespace

MemoryBlock* MemoryBlock::create(size_t capacity)
{
    uint8_t* data = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!data)
        return nullptr;
    MemoryBlock* block = new (std::nothrow) HeapBlock(data, capacity);
    if (!block)
        std::free(data);
    return block;
}

MemoryBlock::~MemoryBlock() = default;

} // namespace net
