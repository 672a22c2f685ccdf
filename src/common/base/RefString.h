// RefString: a handle to a reference-counted UTF-16 string block, used for
// object and drawable names. A new block starts with count 2, so a string that
// one holder assigns and later releases once stays allocated for the life of
// its object. Counts are plain fields: a handle belongs to one thread at a
// time. Copying a handle copies the pointer, not the count: a copy dangles
// once the block is returned.
//
// Block layout (64-bit): allocator (8 bytes, null for the runtime heap),
// room in characters (16 bits), count (16 bits), padding to 16 bytes, then the
// characters and their NUL; the size is rounded up to a multiple of 8. Names
// come from server data too, and the 16-bit fields bound what a block can
// describe: texts of kMaxRefStringLength characters and more are refused.
#pragma once

#include "common/base/Status.h"

#include <cstddef>
#include <cstdint>

class Allocator;

class RefString {
public:
    static constexpr size_t kMaxRefStringLength = 32760;

    RefString() = default;

    // Releases the current block, then holds a copy of text (null: no string)
    // in a new block from allocator (null: the runtime heap). Fails with
    // kErrInvalidArgument for a text of kMaxRefStringLength characters or more
    // and kErrNoMemory when no block could be had; the handle then holds no
    // string.
    Status assign(const char16_t* text, Allocator* allocator = nullptr);

    // Releases the current block, then holds an empty text with room for
    // length characters (written through buffer()). Fails like assign.
    Status allocate(size_t length, Allocator* allocator = nullptr);

    // Drops one reference; the last returns the block to its allocator and
    // leaves the handle without a string.
    void release();

    // The text, or "" when there is no string.
    const char16_t* c_str() const;
    // Characters of the text (0 when there is no string).
    size_t length() const;
    // Room for characters given when the block was made.
    size_t capacity() const;
    // Writable characters (null when there is no string).
    char16_t* buffer() const { return characters_; }
    bool isNull() const { return characters_ == nullptr; }
    // References the block holds (0 when there is no string).
    uint16_t referenceCount() const;

    // Bytes of the block for a room of length characters.
    static size_t blockSize(size_t length);

private:
    struct Block;
    Block* block() const;

    char16_t* characters_ = nullptr;
};
