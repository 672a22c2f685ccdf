/*
 * Stores UTF-16 text in a single block whose header sits just before the characters. The handle
 * keeps only the character pointer, and block() steps back kHeaderSize bytes from it to reach the
 * header. assign measures its text and relies on allocate, which releases the current block before
 * making the next. The header remembers the allocator, so release can return the memory to its
 * source.
 */
#include "common/base/RefString.h"

#include "common/base/TaggedMemory.h"

#include <cstdlib>
#include <string>

struct RefString::Block {
    Allocator* allocator;
    uint16_t room;
    uint16_t count;
    // The characters follow at kHeaderSize.
};

namespace {

constexpr size_t kHeaderSize = 16; // allocator, room and count, padded so that the characters start aligned
constexpr size_t kBlockAlignment = 8;

} // namespace

size_t RefString::blockSize(size_t length)
{
    // The extra 2 bytes hold the NUL. Length 5 gives 16 + 10 + 2 = 28, rounded up to 32.
    const size_t raw = kHeaderSize + 2 * length + 2;
    return (raw + kBlockAlignment - 1) / kBlockAlignment * kBlockAlignment;
}

RefString::Block* RefString::block() const
{
    return characters_ == nullptr ? nullptr
                                  : reinterpret_cast<Block*>(reinterpret_cast<char*>(characters_) - kHeaderSize);
}

void RefString::release()
{
    Block* current = block();
    if (current == nullptr) {
        return;
    }
    // A new block has count 2: the first release leaves 1 and the text stays readable, the second
    // reaches 0 and frees it.
    if (--current->count == 0) {
        characters_ = nullptr;
        if (current->allocator != nullptr) {
            current->allocator->free(current);
        } else {
            std::free(current);
        }
    }
}

Status RefString::allocate(size_t length, Allocator* allocator)
{
    release();
    static_assert(sizeof(Block) <= kHeaderSize);
    static_assert(kMaxRefStringLength - 1 <= UINT16_MAX, "the room must fit its 16-bit field");
    // Checked before the cast to uint16_t below, so room is at most 32759 and cannot wrap.
    if (length >= kMaxRefStringLength) {
        return kErrInvalidArgument;
    }
    const size_t size = blockSize(length);
    void* raw = allocator != nullptr ? allocator->allocate(size) : std::malloc(size);
    if (raw == nullptr) {
        return kErrNoMemory;
    }
    Block* fresh = static_cast<Block*>(raw);
    fresh->allocator = allocator;
    fresh->room = uint16_t(length);
    fresh->count = 2;
    characters_ = reinterpret_cast<char16_t*>(static_cast<char*>(raw) + kHeaderSize);
    // Terminated at once, so length() gives 0 until something is written through buffer().
    characters_[0] = 0;
    return kStatusSuccess;
}

Status RefString::assign(const char16_t* text, Allocator* allocator)
{
    if (text == nullptr) {
        release();
        return kStatusSuccess;
    }
    const size_t length = std::char_traits<char16_t>::length(text);
    const Status status = allocate(length, allocator);
    if (status == kStatusSuccess) {
        std::char_traits<char16_t>::copy(characters_, text, length + 1);
    }
    return status;
}

const char16_t* RefString::c_str() const
{
    return characters_ != nullptr ? characters_ : u"";
}

size_t RefString::length() const
{
    // Scans to the first NUL, so it follows writes made through buffer() and can be less than
    // capacity().
    return characters_ != nullptr ? std::char_traits<char16_t>::length(characters_) : 0;
}

size_t RefString::capacity() const
{
    const Block* current = block();
    return current != nullptr ? current->room : 0;
}

uint16_t RefString::referenceCount() const
{
    const Block* current = block();
    return current != nullptr ? current->count : 0;
}
