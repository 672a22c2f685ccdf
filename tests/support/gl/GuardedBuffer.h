// Memory that ends where an inaccessible page begins: a read or write one
// byte past its end faults at once, in any build and whatever allocator
// slack would otherwise absorb it. Pixel buffers handed to the recording GL
// are made of it, so that a transfer longer than its buffer is caught.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>

class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t bytes)
        : size_(bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        span_ = (bytes + page - 1) / page * page + page;
        void* base = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            std::abort();
        base_ = static_cast<unsigned char*>(base);
        if (mprotect(base_ + span_ - page, page, PROT_NONE) != 0)
            std::abort();
        data_ = base_ + span_ - page - bytes;
    }
    ~GuardedBuffer() { munmap(base_, span_); }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    unsigned char* data() { return data_; }
    size_t size() const { return size_; }

private:
    size_t size_ = 0;
    size_t span_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* data_ = nullptr;
};
