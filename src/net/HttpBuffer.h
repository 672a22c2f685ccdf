// Reference-counted byte buffer carrying request and response bodies.
//
// The counts change by atomic add because a body is released on whichever
// HTTP thread finishes with it. The last release destroys the buffer through
// its virtual destructor, so an allocator may hand out a subclass that
// returns its bytes to its own heap. When the foundation's MemoryBlock
// lands, this type becomes an alias of it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace net {

class MemoryBlock {
public:
    // A heap block of capacity bytes with one reference, or null.
    static MemoryBlock* create(size_t capacity);

    void addRef() { _refCount.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint8_t* data() const { return _data; }
    size_t length() const { return _length; }     // bytes used
    size_t capacity() const { return _capacity; } // bytes available
    void setLength(size_t length) { _length = length <= _capacity ? length : _capacity; }

protected:
    MemoryBlock(uint8_t* data, size_t capacity) : _data(data), _capacity(capacity) {}
    virtual ~MemoryBlock();

private:
    std::atomic<int32_t> _refCount{1};
    uint8_t* _data;
    size_t _length = 0;
    size_t _capacity;
};

} // namespace net

using net::MemoryBlock;
