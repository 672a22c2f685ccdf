#include "kit/core/igStringPool.h"

#include "kit/core/igMemoryPool.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// Memory layout.
//
// An interned string is a region of a chunk:
//   offset 0   8 bytes  the chunk holding it
//   offset 8   4 bytes  reference count
//   offset 12  4 bytes  reserved
//   offset 16           the text and its zero, padded to a multiple of kUnit
// Callers see the address of the text.
//
// A free region of a chunk ends with a trailer (its last 8 bytes): the
// distance in units from its end to the next free region's end (0 for the
// last one) and its own size in units. The free list is in ascending address
// order and the chunk keeps the end address of its first free region. Regions
// are multiples of kUnit, so every free region has room for its trailer and
// every header stays pointer-aligned.

namespace {

constexpr size_t kUnit = 8;
// Trailers count in 32-bit units, so a chunk holds at most this much; a text
// longer than a chunk gets a chunk of its own.
constexpr size_t kMaxChunkBytes = size_t { UINT32_MAX } * kUnit;
constexpr int64_t kLargestFreeUnknown = -1;

struct FreeTrailer {
    uint32_t nextDistance; // units from this region's end to the next region's end; 0 ends the list
    uint32_t size; // units
};
static_assert(sizeof(FreeTrailer) == kUnit);

FreeTrailer* trailerAt(char* regionEnd)
{
    return reinterpret_cast<FreeTrailer*>(regionEnd - sizeof(FreeTrailer));
}

char* nextRegionEnd(char* regionEnd)
{
    uint32_t distance = trailerAt(regionEnd)->nextDistance;
    return distance == 0 ? nullptr : regionEnd + size_t { distance } * kUnit;
}

igStringPool* gDefaultPool = nullptr;

} // namespace

struct igStringPool::StringHeader {
    Chunk* chunk;
    uint32_t refCount;
    uint32_t reserved;

    char* text() { return reinterpret_cast<char*>(this + 1); }
    static StringHeader* of(const char* text) { return reinterpret_cast<StringHeader*>(const_cast<char*>(text)) - 1; }
};
// The chunk record and its block share one allocation; the block follows the
// record, which keeps it 16-byte aligned.
struct alignas(16) igStringPool::Chunk {
    igStringPool* owner;
    Chunk* next;
    Chunk* previous;
    size_t size; // bytes of the block
    char* block;
    char* blockEnd;
    char* freeHead; // end of the first free region, null when full
    int64_t largestFree; // largest region seen by the last failed search, or unknown
    bool empty; // no string lives here
};

igStringPool::igStringPool(igMemoryPool* pool)
    : _pool(pool)
{
    static_assert(sizeof(StringHeader) % kUnit == 0);
    grow();
}

igStringPool::~igStringPool()
{
    for (Chunk* chunk = _firstChunk; chunk != nullptr;) {
        Chunk* next = chunk->next;
        _pool->free(chunk);
        chunk = next;
    }
    _pool->free(_array);
}

igStringPool* igStringPool::getDefault()
{
    if (gDefaultPool == nullptr) {
        if (igMemoryPool* pool = igMemoryPool::getCurrentPool())
            gDefaultPool = new igStringPool(pool);
    }
    return gDefaultPool;
}

void igStringPool::destroyDefault()
{
    delete gDefaultPool;
    gDefaultPool = nullptr;
}

// Binary search with a power-of-two step: probe lo + step while it lies
// within the table, move up on "greater", halve the step.
bool igStringPool::find(const char* text, size_t* position) const
{
    size_t low = 0;
    for (size_t step = _step; step != 0; step /= 2) {
        size_t probe = low + step;
        if (probe > _count)
            continue;
        int order = std::strcmp(text, _array[probe - 1]->text());
        if (order == 0) {
            *position = probe - 1;
            return true;
        }
        if (order > 0)
            low = probe;
    }
    *position = low;
    return false;
}

const char* igStringPool::getEntry(size_t position) const
{
    return position < _count ? _array[position]->text() : nullptr;
}

size_t igStringPool::getChunkCount() const
{
    size_t count = 0;
    for (Chunk* chunk = _firstChunk; chunk != nullptr; chunk = chunk->next)
        ++count;
    return count;
}

const char* igStringPool::intern(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t position;
    if (find(text, &position)) {
        StringHeader* header = _array[position];
        ++header->refCount;
        return header->text();
    }
    size_t length = std::strlen(text);
    if (length > kMaxChunkBytes)
        return nullptr;
    size_t bytes = sizeof(StringHeader) + (length + 1 + kUnit - 1) / kUnit * kUnit;
    if (bytes > kMaxChunkBytes)
        return nullptr;
    if (_count == _capacity && !grow())
        return nullptr;
    char* region = allocateRegion(bytes);
    if (region == nullptr)
        return nullptr;

    auto* header = reinterpret_cast<StringHeader*>(region);
    header->refCount = 1;
    header->reserved = 0;
    std::memcpy(header->text(), text, length + 1);
    insertAt(position, header);
    return header->text();
}

void igStringPool::release(const char* interned)
{
    StringHeader* header = StringHeader::of(interned);
    assert(header->refCount > 0);
    if (--header->refCount == 0)
        header->chunk->owner->remove(header);
}

void igStringPool::addReference(const char* interned)
{
    ++StringHeader::of(interned)->refCount;
}

uint32_t igStringPool::getReferenceCount(const char* interned)
{
    return StringHeader::of(interned)->refCount;
}

void igStringPool::remove(StringHeader* header)
{
    size_t position;
    bool found = find(header->text(), &position);
    assert(found && _array[position] == header);
    if (!found)
        return;
    removeAt(position);
    size_t bytes = sizeof(StringHeader) + (std::strlen(header->text()) + 1 + kUnit - 1) / kUnit * kUnit;
    returnRegion(header->chunk, reinterpret_cast<char*>(header), bytes);
}

bool igStringPool::grow()
{
    size_t capacity = _capacity == 0 ? kInitialCapacity : _capacity * 2;
    size_t bytes;
    if (__builtin_mul_overflow(capacity, sizeof(StringHeader*), &bytes))
        return false;
    void* array = _array == nullptr ? _pool->allocate(bytes) : _pool->reallocate(_array, bytes);
    if (array == nullptr)
        return false;
    _array = static_cast<StringHeader**>(array);
    _capacity = capacity;
    return true;
}

void igStringPool::insertAt(size_t position, StringHeader* header)
{
    assert(_count < _capacity);
    std::memmove(_array + position + 1, _array + position, (_count - position) * sizeof(StringHeader*));
    _array[position] = header;
    ++_count;
    if (_count >= 2 * _step)
        _step = _step == 0 ? 1 : _step * 2;
}

void igStringPool::removeAt(size_t position)
{
    --_count;
    std::memmove(_array + position, _array + position + 1, (_count - position) * sizeof(StringHeader*));
    if (_count < _step)
        _step /= 2;
}

// First fit over the chunks that may have room, then a new chunk.
char* igStringPool::allocateRegion(size_t bytes)
{
    Chunk* last = nullptr;
    for (Chunk* chunk = _firstChunk; chunk != nullptr; last = chunk, chunk = chunk->next) {
        if (chunk->largestFree != kLargestFreeUnknown && static_cast<size_t>(chunk->largestFree) < bytes)
            continue;
        if (char* region = takeFromChunk(chunk, bytes))
            return region;
    }
    Chunk* chunk = appendChunk(bytes);
    if (chunk == nullptr)
        return nullptr;
    if (last != nullptr) {
        last->next = chunk;
        chunk->previous = last;
    } else {
        _firstChunk = chunk;
    }
    return takeFromChunk(chunk, bytes);
}

// The first free region large enough gives its first bytes; one of exactly
// the size leaves the list.
char* igStringPool::takeFromChunk(Chunk* chunk, size_t bytes)
{
    const uint32_t units = static_cast<uint32_t>(bytes / kUnit);
    char* previousEnd = nullptr;
    uint32_t largest = 0;
    for (char* end = chunk->freeHead; end != nullptr; previousEnd = end, end = nextRegionEnd(end)) {
        FreeTrailer* trailer = trailerAt(end);
        if (trailer->size < units) {
            largest = std::max(largest, trailer->size);
            continue;
        }
        char* start = end - size_t { trailer->size } * kUnit;
        if (trailer->size == units) {
            char* next = nextRegionEnd(end);
            if (previousEnd != nullptr) {
                FreeTrailer* previous = trailerAt(previousEnd);
                previous->nextDistance = next == nullptr ? 0 : previous->nextDistance + trailer->nextDistance;
            } else {
                chunk->freeHead = next;
            }
        } else {
            trailer->size -= units; // the end part stays free, its trailer in place
        }
        chunk->largestFree = kLargestFreeUnknown;
        chunk->empty = false;
        reinterpret_cast<StringHeader*>(start)->chunk = chunk;
        return start;
    }
    chunk->largestFree = int64_t { largest } * kUnit;
    return nullptr;
}

igStringPool::Chunk* igStringPool::appendChunk(size_t bytes)
{
    size_t size = std::max(kChunkSize, bytes);
    auto* chunk = static_cast<Chunk*>(_pool->allocate(sizeof(Chunk) + size));
    if (chunk == nullptr)
        return nullptr;
    chunk->owner = this;
    chunk->next = nullptr;
    chunk->previous = nullptr;
    chunk->size = size;
    chunk->block = reinterpret_cast<char*>(chunk + 1);
    chunk->blockEnd = chunk->block + size;
    chunk->freeHead = chunk->blockEnd;
    chunk->largestFree = kLargestFreeUnknown;
    chunk->empty = true;
    FreeTrailer* whole = trailerAt(chunk->blockEnd);
    whole->nextDistance = 0;
    whole->size = static_cast<uint32_t>(size / kUnit);
    return chunk;
}

// Puts a region back in address order, merging it with a free region that
// ends where it starts and one that starts where it ends.
void igStringPool::returnRegion(Chunk* chunk, char* start, size_t bytes)
{
    char* end = start + bytes;
    const uint32_t units = static_cast<uint32_t>(bytes / kUnit);
    char* beforePredecessor = nullptr;
    char* predecessor = nullptr;
    char* successor = chunk->freeHead;
    while (successor != nullptr && successor <= start) {
        beforePredecessor = predecessor;
        predecessor = successor;
        successor = nextRegionEnd(successor);
    }
    auto link = [chunk](char* fromEnd, char* toEnd) {
        if (fromEnd == nullptr) {
            chunk->freeHead = toEnd;
        } else {
            trailerAt(fromEnd)->nextDistance = toEnd == nullptr ? 0 : static_cast<uint32_t>((toEnd - fromEnd) / kUnit);
        }
    };
    bool joinsPredecessor = predecessor == start;
    bool joinsSuccessor = successor != nullptr && successor - size_t { trailerAt(successor)->size } * kUnit == end;
    uint32_t predecessorUnits = joinsPredecessor ? trailerAt(predecessor)->size : 0;

    uint32_t merged;
    if (joinsSuccessor) {
        FreeTrailer* trailer = trailerAt(successor);
        trailer->size += units + predecessorUnits;
        merged = trailer->size;
        if (joinsPredecessor)
            link(beforePredecessor, successor);
    } else {
        FreeTrailer* trailer = trailerAt(end);
        trailer->size = units + predecessorUnits;
        merged = trailer->size;
        link(end, successor);
        link(joinsPredecessor ? beforePredecessor : predecessor, end);
    }
    int64_t mergedBytes = int64_t { merged } * kUnit;
    if (chunk->largestFree != kLargestFreeUnknown && chunk->largestFree < mergedBytes)
        chunk->largestFree = mergedBytes;

    if (static_cast<size_t>(mergedBytes) == chunk->size) {
        chunk->empty = true;
        if (!_emptyChunkKept) {
            _emptyChunkKept = true;
        } else {
            freeChunk(chunk);
        }
    }
}

void igStringPool::freeChunk(Chunk* chunk)
{
    if (chunk->previous != nullptr)
        chunk->previous->next = chunk->next;
    else
        _firstChunk = chunk->next;
    if (chunk->next != nullptr)
        chunk->next->previous = chunk->previous;
    _pool->free(chunk);
}
