// AllocatorAdapter: lets a standard container take its memory from one of
// our Allocators (a node's arena), so that what a streamed item holds in
// containers is counted where the item's other bytes are. Without an
// allocator it uses the runtime heap. A failed allocation throws
// std::bad_alloc, as the standard containers expect; callers that build
// from untrusted sizes catch it. As thread-safe as the allocator behind it.
#pragma once

#include "common/base/TaggedMemory.h"

#include <cstddef>
#include <new>
#include <type_traits>
#include <vector>

template <typename T> class AllocatorAdapter {
public:
    using value_type = T;
    // A container moved or swapped takes its source along: its blocks must
    // go back where they came from.
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    AllocatorAdapter() = default;
    explicit AllocatorAdapter(Allocator* source)
        : source_(source)
    {
    }
    template <typename U>
    AllocatorAdapter(const AllocatorAdapter<U>& other)
        : source_(other.source())
    {
    }

    T* allocate(size_t count)
    {
        if (count > static_cast<size_t>(-1) / sizeof(T))
            throw std::bad_alloc();
        void* block = source_ != nullptr ? source_->allocate(count * sizeof(T)) : ::operator new(count * sizeof(T));
        if (block == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t)
    {
        if (source_ != nullptr)
            source_->free(block);
        else
            ::operator delete(block);
    }
    Allocator* source() const { return source_; }

    template <typename U> bool operator==(const AllocatorAdapter<U>& other) const { return source_ == other.source(); }

private:
    Allocator* source_ = nullptr;
};

// A vector whose elements live in an Allocator (or the runtime heap).
template <typename T> using AllocatorVector = std::vector<T, AllocatorAdapter<T>>;
