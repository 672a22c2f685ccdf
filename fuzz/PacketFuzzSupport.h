// What the packet fuzz targets share: an arena that fails after a chosen
// number of requests and aborts on any free it did not hand out, and the
// little-endian word reader of their input prefixes.
#pragma once

#include "common/base/TaggedMemory.h"

#include <cstdint>
#include <cstdlib>
#include <set>

namespace fuzz_support {

class FailingArena : public Allocator {
public:
    // failAfter 0: never fail.
    explicit FailingArena(unsigned failAfter)
        : failAfter_(failAfter)
    {
    }
    void* allocate(size_t size) override
    {
        if (failAfter_ != 0 && ++requests_ > failAfter_)
            return nullptr;
        void* block = std::malloc(size);
        if (block)
            live_.insert(block);
        return block;
    }
    void free(void* block) override
    {
        if (live_.erase(block) != 1)
            std::abort(); // freed twice or never handed out
        std::free(block);
    }
    bool empty() const { return live_.empty(); }

private:
    unsigned failAfter_;
    unsigned requests_ = 0;
    std::set<void*> live_;
};

inline uint32_t readWord(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

} // namespace fuzz_support
