/*
 * Implements how a reflected field whose value is a pointer is created, copied, compared, reset,
 * released, printed and stored in binary records. igRefMetaField treats the value as a bare
 * address; the object, memory-block and string fields override the steps where the target has to
 * be counted, cloned or freed, guided by the flags _construct, _destruct and _refCounted. In
 * binary form a pointer becomes an index: addToDirectory registers the target, writeBinary looks
 * it up and readBinary turns the index back into a pointer, so registration has to come before
 * writing. Strings differ, as they write their text inline and in memory hold references into
 * igStringPool.
 */
#include "kit/core/igRefMetaField.h"

#include "kit/core/ClassSystemFields.h"
#include "kit/core/RecordWords.h"
#include "kit/core/igCore.h"
#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMalloc.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igStringPool.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// A reference is stored in a binary record as a 32-bit directory index.
constexpr uint32_t kStoredReferenceSize = 4;
// Doubles as the stored form of a null pointer, so a written -1 reads back as null.
constexpr int32_t kNoObjectReference = -1;
// The prefix column of formatValues is this much wider than the prefix when
// no width is given.
constexpr int kPrefixPadding = 5;

void printReference(const char* indent, const char* name, const void* pointer)
{
    std::printf("%s%s = 0x%" PRIxPTR "\n", indent, name != nullptr ? name : "", reinterpret_cast<uintptr_t>(pointer));
}

// Falls back to an empty string at each missing link, so the result can go straight to a %s.
const char* className(const igObject* object)
{
    return object != nullptr && object->_meta != nullptr && object->_meta->_name != nullptr ? object->_meta->_name : "";
}

} // namespace

// The new reference is taken before the old one is dropped. If the slot already holds this very
// string with its last reference, the count goes 1, 2, 1; releasing first would let the string go
// while it is being stored.
void igAssignString(const char** slot, const char* interned)
{
    if (interned != nullptr)
        igStringPool::addReference(interned);
    const char* old = *slot;
    *slot = interned;
    if (old != nullptr)
        igStringPool::release(old);
}

// ---- igRefMetaField: the raw-pointer behaviour every reference shares ----

IG_DEFINE_BOOTSTRAP_CLASS(igRefMetaField, igMetaField, true, &kit::declareRefMetaFieldFields, nullptr)
IG_DEFINE_BOOTSTRAP_CLASS(igRawRefMetaField, igRefMetaField, false, nullptr, &igMetaField::createTypePrototype)

uint16_t igRefMetaField::getSize()
{
    return sizeof(void*);
}
int igRefMetaField::getAlignment()
{
    return alignof(void*);
}
// Writes over whatever bytes the slot held, so it is meant for fresh memory and releases nothing.
void igRefMetaField::constructField(igObject* object)
{
    pointerIn(object) = nullptr;
}
// A plain reference owns nothing, so the target is left alone. Field types that count their target
// must override this or let go of it in releaseField.
void igRefMetaField::destructField(igObject* object)
{
    pointerIn(object) = nullptr;
}

int igRefMetaField::addToDirectory(igObject* object, kit::BinaryDirectory* directory)
{
    if (!_persistent || directory == nullptr)
        return kNoObjectReference;
    return directory->addPointer(pointerIn(object));
}

// Orders by address, so the result says nothing about the contents of the targets.
int igRefMetaField::compareValues(igObject* a, igObject* b)
{
    auto difference = reinterpret_cast<intptr_t>(pointerIn(a)) - reinterpret_cast<intptr_t>(pointerIn(b));
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

void igRefMetaField::dumpField(igObject* object, int, const char* indent)
{
    printReference(indent, _fieldName, pointerIn(object));
}

uint32_t igRefMetaField::getBinarySize(igObject*)
{
    // Must agree with the 4 bytes writeBinary puts out, not with getSize, which is the size of a
    // pointer in memory. Fields that are run-time or not persistent take no room in the record.
    return _persistent && !_isRunTime ? kStoredReferenceSize : 0;
}

// Stores the directory index of the pointer. A target that was never registered is reported on
// stderr and written as -1, so the record keeps its layout and the reference reads back as null. A
// null pointer, or a call without a directory, gives -1 with no message.
uint32_t igRefMetaField::writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory* directory, bool swap)
{
    const void* pointer = *static_cast<const void* const*>(value);
    int32_t index = kNoObjectReference;
    if (pointer != nullptr && directory != nullptr) {
        index = directory->findReference(pointer);
        if (index < 0) {
            // This is the type of the field itself, not of the object pointed to, which cannot be
            // asked through a bare address.
            const char* typeName = className(this);
            if (_parentMetaObject != nullptr) {
                std::fprintf(stderr,
                    "%s->%s(%s)->writeRawFieldMem()0x%" PRIxPTR "[0] = 0x%" PRIxPTR ",Not in directory\n",
                    _parentMetaObject->_name, _fieldName, typeName, reinterpret_cast<uintptr_t>(value),
                    reinterpret_cast<uintptr_t>(pointer));
            } else {
                std::fprintf(stderr, "%s->writeRawFieldMem()0x%" PRIxPTR "[0] = 0x%" PRIxPTR ",Not in directory\n",
                    typeName, reinterpret_cast<uintptr_t>(value), reinterpret_cast<uintptr_t>(pointer));
            }
            index = kNoObjectReference;
        }
    }
    kit::storeRecordWord(buffer, static_cast<uint32_t>(index), swap);
    return kStoredReferenceSize;
}

uint32_t igRefMetaField::readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap)
{
    auto index = static_cast<int32_t>(kit::loadRecordWord(buffer, swap));
    void* pointer = nullptr;
    // An index outside the directory becomes null instead of a wild pointer: with 5 entries, 0 to
    // 4 are looked up while 5 and -1 are not.
    if (directory != nullptr && index != kNoObjectReference && index >= 0 && index < directory->getCount()) {
        pointer = directory->getReference(index);
    }
    *static_cast<void**>(value) = pointer;
    return kStoredReferenceSize;
}

// Pointers are native in memory; only their stored indices get swapped.
void igRefMetaField::swapValues(void*, int) { }

// Leaves the value untouched and reports the whole text as consumed, so the caller's position
// still moves on. References are read from text by parseValues.
int igRefMetaField::parseValue(void*, const char* text, kit::BinaryDirectory*)
{
    return static_cast<int>(std::strlen(text));
}

// Gives the field's name in place of the value. The added reference belongs to the caller, who has
// to release the returned string.
const char* igRefMetaField::formatValue(const void*, kit::BinaryDirectory*)
{
    if (_fieldName != nullptr)
        igStringPool::addReference(_fieldName);
    return _fieldName;
}

const char* igRefMetaField::formatValues(
    const void* first, int count, kit::BinaryDirectory* directory, const char* prefix, int width)
{
    if (prefix == nullptr)
        prefix = "";
    // For the prefix "abc" this gives 3 + 5 = 8, so the name is followed by five spaces.
    if (width == -1)
        width = static_cast<int>(std::strlen(prefix)) + kPrefixPadding;
    std::string text;
    const auto* values = static_cast<void* const*>(first);
    char buffer[64];
    for (int i = 0; i < count; ++i) {
        // Pads the prefix on the right to width. The column is cut at 63 characters, the room in
        // buffer before its terminator.
        std::snprintf(buffer, sizeof buffer, "%-*s", width, prefix);
        text += buffer;
        text += (i == 0 && count > 1) ? "{{ " : "{ ";
        int32_t index = directory != nullptr ? directory->findReference(values[i]) : kNoObjectReference;
        std::snprintf(buffer, sizeof buffer, "Reference[ %d ]", index < 0 ? -1 : index);
        text += buffer;
    }
    // The caller receives the reference that intern hands out, matching what formatValue returns.
    return igStringPool::getDefault()->intern(text.c_str());
}

// Reads back the "{ Reference[ n ]" pieces that formatValues writes, one for each value. On a
// missing brace or bracket it reports the error and stops, leaving the remaining values as they
// were. Without a directory an index has no meaning, so the values are not touched.
void igRefMetaField::parseValues(void* first, const char* text, int count, kit::BinaryDirectory* directory)
{
    auto* values = static_cast<void**>(first);
    for (int i = 0; i < count; ++i) {
        const char* brace = std::strchr(text, '{');
        if (brace == nullptr) {
            std::fprintf(stderr, "Error- expected %c in string to mem conversion\n", '{');
            return;
        }
        text = brace + 1;
        if (directory == nullptr)
            continue;
        const char* bracket = std::strchr(text, '[');
        if (bracket == nullptr) {
            std::fprintf(stderr, "Error- expected %c in string to mem conversion\n", '[');
            return;
        }
        // Moving past the bracket also skips the second brace of a leading "{{". In "{{ Reference[
        // 3 ]{ Reference[ 4 ]" the first round reads 3 and the next search finds the brace that
        // belongs to 4.
        text = bracket + 1;
        // Stays -1 when no number follows the bracket, which then stores null.
        int index = -1;
        std::sscanf(text, "%d", &index);
        values[i] = index >= 0 && index < directory->getCount() ? directory->getReference(index) : nullptr;
    }
}

// ---- igObjectRefMetaField ----

IG_DEFINE_BOOTSTRAP_CLASS(igObjectRefMetaField, igRefMetaField, false, &kit::declareObjectRefMetaFieldFields,
    &igMetaField::createTypePrototype)

void igObjectRefMetaField::assign(igObject* object, igObject* value)
{
    igObject*& slot = objectIn(object);
    if (countsAssignments()) {
        // The new target is counted before the old one is released, so assigning the object
        // already held cannot destroy it. The slot is also updated before the release, so code run
        // by the old object's destruction sees the new value.
        igAddRef(value);
        igObject* old = slot;
        slot = value;
        igRelease(old);
    } else {
        slot = value;
    }
}

// Builds the target in the same pool as its owner. A failed creation leaves the slot as it was.
void igObjectRefMetaField::initField(igObject* object)
{
    if (!_construct || _metaObject == nullptr)
        return;
    igObject* created = _metaObject->createInstanceInPool(object->getMemoryPool());
    if (created == nullptr)
        return;
    assign(object, created);
    // The new object arrives with a creation reference and assign has added the field's own.
    // Dropping the first takes the count from 2 to 1, so the field is the sole holder. A field
    // that does not count keeps the creation reference in place.
    if (countsAssignments())
        created->release();
}

void igObjectRefMetaField::releaseField(igObject* object)
{
    if (_destruct)
        igRelease(objectIn(object));
}

// Unlike the base version it gives back the field's counted reference before clearing the slot.
void igObjectRefMetaField::destructField(igObject* object)
{
    if (_refCounted)
        igRelease(objectIn(object));
    objectIn(object) = nullptr;
}

void igObjectRefMetaField::resetField(igObject* object)
{
    if (igObject* target = objectIn(object))
        target->reset();
}

void igObjectRefMetaField::copyDefaultBits(igObject* object)
{
    assign(object, _default != nullptr ? *static_cast<igObject**>(_default) : nullptr);
}

// When both sides have a target, the destination's object is filled in place and keeps its
// identity, so others who point to it see the new contents. A null source clears the destination,
// and a lone source is cloned.
void igObjectRefMetaField::copyDeep(igObject* destination, igObject* source)
{
    igObject* from = objectIn(source);
    igObject* to = objectIn(destination);
    if (from != nullptr && to != nullptr) {
        // The source has to be brought up to date before its contents are read for the copy.
        from->makeConsistent();
        to->deepCopy(from);
    } else if (to != nullptr) {
        assign(destination, nullptr);
    } else if (from != nullptr) {
        from->makeConsistent();
        igObject* copy = from->clone(1);
        assign(destination, copy);
        // The clone comes with its own creation reference; once assign has counted it, that extra
        // one is given back, as in initField.
        if (copy != nullptr && countsAssignments())
            copy->release();
    }
}

// Both fields end up sharing one target; only the reference count changes, and only if the field
// counts.
void igObjectRefMetaField::copyBits(igObject* destination, igObject* source)
{
    assign(destination, objectIn(source));
}

// Follows the same cases as copyDeep, but with shallowCopy and clone(0), so what the target itself
// refers to is not copied deeply.
void igObjectRefMetaField::copyDuplicate(igObject* destination, igObject* source)
{
    igObject* from = objectIn(source);
    igObject* to = objectIn(destination);
    if (from != nullptr && to != nullptr) {
        to->shallowCopy(from);
    } else if (to != nullptr) {
        assign(destination, nullptr);
    } else if (from != nullptr) {
        igObject* copy = from->clone(0);
        assign(destination, copy);
        if (copy != nullptr && countsAssignments())
            copy->release();
    }
}

// Resets the destination's own target in place and ignores the source.
void igObjectRefMetaField::copyReset(igObject* destination, igObject*)
{
    if (igObject* target = objectIn(destination))
        target->reset();
}

namespace {

// Equal pointers are alike, one null is not; otherwise compare decides.
template <class Pointer, class Compare> bool compareReferences(Pointer a, Pointer b, Compare compare)
{
    if (a == b)
        return true;
    if (a == nullptr || b == nullptr)
        return false;
    return compare(a, b);
}

} // namespace

bool igObjectRefMetaField::isAlikeExact(igObject* a, igObject* b)
{
    return compareReferences(objectIn(a), objectIn(b), [](igObject* x, igObject* y) { return x->isAlikeExactly(y); });
}

bool igObjectRefMetaField::isAlikeDeep(igObject* a, igObject* b)
{
    return compareReferences(objectIn(a), objectIn(b), [](igObject* x, igObject* y) { return x->isAlikeDeep(y); });
}

bool igObjectRefMetaField::isAlikeShallow(igObject* a, igObject* b)
{
    return compareReferences(objectIn(a), objectIn(b), [](igObject* x, igObject* y) { return x->isAlikeShallow(y); });
}

// At depth 0 only the pointer line is printed; a greater depth also dumps the target.
void igObjectRefMetaField::dumpField(igObject* object, int depth, const char* indent)
{
    igObject* target = objectIn(object);
    printReference(indent, _fieldName, target);
    if (depth > 0 && target != nullptr)
        target->dump(depth, indent);
}

void igObjectRefMetaField::walkField(igObject* object, igWalkCallback callback, void* argument)
{
    if (igObject* target = objectIn(object))
        target->walkReferences(callback, argument);
}

// The base version stores the pointer without counting it, so the reference is added afterwards.
// It also overwrites the slot without releasing anything, so the slot must not hold a counted
// reference on entry.
uint32_t igObjectRefMetaField::readBinary(
    void* value, const uint8_t* buffer, kit::BinaryDirectory* directory, bool swap)
{
    uint32_t result = igRefMetaField::readBinary(value, buffer, directory, swap);
    if (countsAssignments())
        igAddRef(*static_cast<igObject**>(value));
    return result;
}

void igObjectRefMetaField::userConstruct()
{
    ensureDefaultStorage();
}

// Drops the reference that setDefaultObject took, clearing the slot first so that the default
// never points to an object being destroyed.
void igObjectRefMetaField::userDestruct()
{
    if (_default != nullptr) {
        auto* slot = static_cast<igObject**>(_default);
        igObject* old = *slot;
        *slot = nullptr;
        igRelease(old);
    }
}

// The default is always counted, whatever _refCounted says, and userDestruct releases it on the
// same terms. Nothing is stored if the default storage could not be made.
void igObjectRefMetaField::setDefaultObject(igObject* value)
{
    ensureDefaultStorage();
    if (_default == nullptr)
        return;
    auto* slot = static_cast<igObject**>(_default);
    igAddRef(value);
    igObject* old = *slot;
    *slot = value;
    igRelease(old);
}

// ---- igMemoryRefMetaField ----

IG_DEFINE_BOOTSTRAP_CLASS(igMemoryRefMetaField, igRefMetaField, false, &kit::declareMemoryRefMetaFieldFields,
    &igMetaField::createTypePrototype)

bool igMemoryRefMetaField::holdsObjects() const
{
    // Answers false as long as the class object of igObjectRefMetaField does not exist, since
    // there is nothing to test the type against.
    return _memType != nullptr && igObjectRefMetaField::_Meta != nullptr
        && _memType->isOfType(igObjectRefMetaField::_Meta);
}

// Never returns 0, because elementCount and initField divide by it. A block without an element
// type counts as bytes.
size_t igMemoryRefMetaField::elementSize() const
{
    size_t size = _memType != nullptr ? _memType->getSize() : 1;
    return size != 0 ? size : 1;
}

// The count is not stored anywhere; it follows from the size of the allocation and is rounded
// down, so 20 bytes of 8-byte elements make 2. The block must therefore come from the kit's
// allocator and still be allocated.
size_t igMemoryRefMetaField::elementCount(const void* block) const
{
    return block != nullptr ? igGetMemorySize(block) / elementSize() : 0;
}

void igMemoryRefMetaField::addElementReferences(void* block) const
{
    forEachCountedElement(block, &igAddRef);
}

void igMemoryRefMetaField::releaseElementReferences(void* block) const
{
    forEachCountedElement(block, &igRelease);
}

// Does nothing unless the elements are counted objects, so callers need not check first. Null
// elements are passed on too, so visit has to accept them.
void igMemoryRefMetaField::forEachCountedElement(void* block, void (*visit)(igObject*)) const
{
    if (block == nullptr || !countsElements())
        return;
    auto** elements = static_cast<igObject**>(block);
    for (size_t i = 0; i < elementCount(block); ++i)
        visit(elements[i]);
}

// Copies bytes only. Object pointers in the copy are not counted yet: the caller must add
// references or replace them with clones. Null comes back both for a null block and for a failed
// allocation.
void* igMemoryRefMetaField::duplicateBlock(igObject* object, const void* block) const
{
    if (block == nullptr)
        return nullptr;
    size_t size = igGetMemorySize(block);
    void* copy = object->malloc(size);
    if (copy != nullptr)
        std::memcpy(copy, block, size);
    return copy;
}

void igMemoryRefMetaField::initField(igObject* object)
{
    if (!_construct)
        return;
    size_t size = elementSize();
    // _memSize is in bytes and is rounded up to whole elements: 10 bytes of 4-byte elements give
    // (10 + 3) / 4 = 3, so 12 bytes are allocated. A negative size counts as 0.
    size_t count = (static_cast<size_t>(std::max(_memSize, 0)) + size - 1) / size;
    uint16_t alignment = static_cast<uint16_t>(_memType != nullptr ? std::max(_memType->getAlignment(), 1) : 1);
    void* block = object->mallocAligned(count * size, alignment);
    // A block of references starts zeroed, so no slot is taken for a reference.
    bool references
        = _memType != nullptr && igRefMetaField::_Meta != nullptr && _memType->isOfType(igRefMetaField::_Meta);
    if (block != nullptr && references)
        std::memset(block, 0, count * size);
    pointerIn(object) = block;
}

void igMemoryRefMetaField::releaseField(igObject* object)
{
    if (!_destruct)
        return;
    void*& block = pointerIn(object);
    // Must come before the free, since both the elements and their count are read from the block.
    // The slot is cleared last so that nothing reaches the freed memory through it.
    releaseElementReferences(block);
    object->free(block);
    block = nullptr;
}

// Only forgets the pointer; an owned block has to be given back by releaseField before this runs.
void igMemoryRefMetaField::destructField(igObject* object)
{
    pointerIn(object) = nullptr;
}

// Replaces the block with a fresh copy of the default one, or with null if there is no default.
// The copy takes its own references, so the default keeps its elements alive independently.
void igMemoryRefMetaField::resetField(igObject* object)
{
    void*& block = pointerIn(object);
    releaseElementReferences(block);
    if (_releaseOnReset)
        object->free(block);
    block = duplicateBlock(object, _default != nullptr ? *static_cast<void**>(_default) : nullptr);
    addElementReferences(block);
}

// The old block is let go before the source is read, so the two fields must not share a block on
// entry. What happens to the elements depends on their type: objects are cloned, inner blocks are
// duplicated one level down, and other values stay as copied bytes.
void igMemoryRefMetaField::copyDeep(igObject* destination, igObject* source)
{
    void*& block = pointerIn(destination);
    releaseElementReferences(block);
    if (_releaseOnCopy)
        destination->free(block);
    void* from = pointerIn(source);
    block = duplicateBlock(destination, from);
    if (block == nullptr)
        return;
    if (holdsObjects()) {
        auto** elements = static_cast<igObject**>(block);
        auto** sources = static_cast<igObject**>(from);
        // Each clone keeps its creation reference: the block's own.
        for (size_t i = 0; i < elementCount(block); ++i)
            elements[i] = sources[i] != nullptr ? sources[i]->clone(1) : nullptr;
    } else if (dynamic_cast<igMemoryRefMetaField*>(_memType) != nullptr) {
        // Every inner pointer still refers to the source's memory after the byte copy; each is
        // replaced by a block of the destination's own. A null inner pointer stays null.
        auto** elements = static_cast<void**>(block);
        for (size_t i = 0; i < igGetMemorySize(block) / sizeof(void*); ++i)
            elements[i] = duplicateBlock(destination, elements[i]);
    }
}

// Shares the block itself: no bytes are copied, no element is counted and the destination's
// previous block is not freed.
void igMemoryRefMetaField::copyBits(igObject* destination, igObject* source)
{
    pointerIn(destination) = pointerIn(source);
}

// The new block is separate but its elements are the same objects, each counted once more for this
// block. As in copyDeep, the two fields must not share a block on entry.
void igMemoryRefMetaField::copyDuplicate(igObject* destination, igObject* source)
{
    void*& block = pointerIn(destination);
    releaseElementReferences(block);
    if (_releaseOnCopy)
        destination->free(block);
    block = duplicateBlock(destination, pointerIn(source));
    addElementReferences(block);
}

// Exact means the very same block; equal contents in two blocks do not count.
bool igMemoryRefMetaField::isAlikeExact(igObject* a, igObject* b)
{
    return pointerIn(a) == pointerIn(b);
}

// Elements that are not objects have nothing deeper to compare, so their bytes decide. Object
// blocks need equal counts and then pairwise deep equality, where two null elements match and a
// single null does not.
bool igMemoryRefMetaField::isAlikeDeep(igObject* a, igObject* b)
{
    if (!holdsObjects())
        return isAlikeShallow(a, b);
    return compareReferences(pointerIn(a), pointerIn(b), [this](void* first, void* second) {
        size_t count = elementCount(first);
        if (count != elementCount(second))
            return false;
        auto** x = static_cast<igObject**>(first);
        auto** y = static_cast<igObject**>(second);
        for (size_t i = 0; i < count; ++i) {
            if (!compareReferences(x[i], y[i], [](igObject* p, igObject* q) { return p->isAlikeDeep(q); }))
                return false;
        }
        return true;
    });
}

// Sizes are compared first, so memcmp never reads past the shorter block. For a block of objects
// this compares the stored addresses, not the objects.
bool igMemoryRefMetaField::isAlikeShallow(igObject* a, igObject* b)
{
    return compareReferences(pointerIn(a), pointerIn(b), [](void* first, void* second) {
        size_t size = igGetMemorySize(first);
        return size == igGetMemorySize(second) && std::memcmp(first, second, size) == 0;
    });
}

void igMemoryRefMetaField::dumpField(igObject* object, int depth, const char* indent)
{
    void* block = pointerIn(object);
    printReference(indent, _fieldName, block);
    if (depth <= 0 || block == nullptr || !holdsObjects())
        return;
    auto** elements = static_cast<igObject**>(block);
    for (size_t i = 0; i < elementCount(block); ++i) {
        if (elements[i] != nullptr)
            elements[i]->dump(depth, indent);
    }
}

void igMemoryRefMetaField::walkField(igObject* object, igWalkCallback callback, void* argument)
{
    void* block = pointerIn(object);
    if (block == nullptr || !holdsObjects())
        return;
    auto** elements = static_cast<igObject**>(block);
    for (size_t i = 0; i < elementCount(block); ++i) {
        if (elements[i] == nullptr)
            continue;
        // The element is brought up to date first, so the walk follows its current references.
        elements[i]->makeConsistent();
        elements[i]->walkReferences(callback, argument);
    }
}

int igMemoryRefMetaField::addToDirectory(igObject* object, kit::BinaryDirectory* directory)
{
    void* block = pointerIn(object);
    if (!_persistent || directory == nullptr || block == nullptr)
        return kNoObjectReference;
    if (dynamic_cast<igMemoryRefMetaField*>(_memType) != nullptr) {
        // The outer block is registered with its element type, then each inner block without one.
        // Only the outer index is returned, as that is the one this field refers to.
        int outer = directory->addMemory(block, _memType, _alignmentType, false);
        auto** inner = static_cast<void**>(block);
        for (size_t i = 0; i < igGetMemorySize(block) / sizeof(void*); ++i) {
            if (inner[i] != nullptr)
                directory->addMemory(inner[i], nullptr, _alignmentType, false);
        }
        return outer;
    }
    return directory->addMemory(block, _memType, _alignmentType, holdsObjects() && _refCounted);
}

void igMemoryRefMetaField::setAlignmentType(const char* name)
{
    // The resource manager's alignment names arrive with it; until then only
    // the null name has a meaning.
    if (name == nullptr)
        _alignmentType = -1;
}

// ---- igStringMetaField ----

IG_DEFINE_BOOTSTRAP_CLASS(
    igStringMetaField, igRefMetaField, false, &kit::declareStringMetaFieldFields, &igMetaField::createTypePrototype)

void igStringMetaField::assign(igObject* object, const char* text)
{
    // intern hands out a reference and igAssignString adds one for the slot. Releasing the first
    // at the end leaves exactly the slot's own.
    const char* interned = text != nullptr ? igStringPool::getDefault()->intern(text) : nullptr;
    igAssignString(&stringIn(object), interned);
    if (interned != nullptr)
        igStringPool::release(interned);
}

void igStringMetaField::releaseField(igObject* object)
{
    if (_destruct)
        igAssignString(&stringIn(object), nullptr);
}

void igStringMetaField::resetField(igObject* object)
{
    igAssignString(&stringIn(object), _default != nullptr ? *static_cast<const char**>(_default) : nullptr);
}

// The default string is shared through the pool, so taking it is the same counted assignment as a
// reset.
void igStringMetaField::copyDefaultBits(igObject* object)
{
    resetField(object);
}

// Interned text is shared, so even a deep copy only adds a reference and duplicates no characters.
void igStringMetaField::copyDeep(igObject* destination, igObject* source)
{
    igAssignString(&stringIn(destination), stringIn(source));
}

// Copies the bare pointer: no reference is added for the destination and its previous string is
// not released, unlike in copyDuplicate.
void igStringMetaField::copyBits(igObject* destination, igObject* source)
{
    stringIn(destination) = stringIn(source);
}

void igStringMetaField::copyDuplicate(igObject* destination, igObject* source)
{
    igAssignString(&stringIn(destination), stringIn(source));
}

namespace {

// Equal addresses settle it at once; otherwise the characters decide. The exact, deep and shallow
// comparisons all use this, so they agree for strings.
bool sameText(const char* a, const char* b)
{
    return compareReferences(a, b, [](const char* x, const char* y) { return std::strcmp(x, y) == 0; });
}

} // namespace

bool igStringMetaField::isAlikeExact(igObject* a, igObject* b)
{
    return sameText(stringIn(a), stringIn(b));
}
bool igStringMetaField::isAlikeDeep(igObject* a, igObject* b)
{
    return sameText(stringIn(a), stringIn(b));
}
bool igStringMetaField::isAlikeShallow(igObject* a, igObject* b)
{
    return sameText(stringIn(a), stringIn(b));
}

int igStringMetaField::compareValues(igObject* a, igObject* b)
{
    const char* x = stringIn(a);
    const char* y = stringIn(b);
    // Null sorts before any string, including an empty one, and two nulls are equal.
    if (x == nullptr || y == nullptr)
        return x == y ? 0 : (x == nullptr ? -1 : 1);
    int order = std::strcmp(x, y);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Strings print their text like a plain value, not the pointer.
void igStringMetaField::dumpField(igObject* object, int depth, const char* indent)
{
    igMetaField::dumpField(object, depth, indent);
}

namespace {

// Stored string: a word w = (length + 4) rounded down to 4, then the text
// and its zero padded to w bytes; a null string is one word 0.
uint32_t storedTextBytes(size_t length)
{
    // The result always leaves room for the terminator: length 3 gives 7 & ~3 = 4, while length 4
    // gives 8 because the zero no longer fits in 4.
    return static_cast<uint32_t>((length + 4) & ~size_t { 3 });
}

} // namespace

// Must match what writeBinary returns. "hello" has length 5, so its text takes 8 bytes and the
// record 4 + 8 = 12; a null string takes only the 4-byte word.
uint32_t igStringMetaField::getBinarySize(igObject* object)
{
    if (!_persistent || _isRunTime)
        return 0;
    const char* text = stringIn(object);
    return text == nullptr ? 4 : 4 + storedTextBytes(std::strlen(text));
}

uint32_t igStringMetaField::writeBinary(const void* value, uint8_t* buffer, kit::BinaryDirectory*, bool swap)
{
    const char* text = *static_cast<const char* const*>(value);
    if (text == nullptr) {
        // Zero has the same bytes in either order, so there is nothing to swap.
        kit::storeRecordWord(buffer, 0, false);
        return 4;
    }
    size_t length = std::strlen(text);
    uint32_t stored = storedTextBytes(length);
    kit::storeRecordWord(buffer, stored, swap);
    std::memcpy(buffer + 4, text, length + 1);
    return 4 + stored;
}

// Releases the slot's previous string, so on entry the slot must hold null or a valid interned
// string. No buffer length is passed in, so the caller must make sure the whole record is there.
uint32_t igStringMetaField::readBinary(void* value, const uint8_t* buffer, kit::BinaryDirectory*, bool swap)
{
    auto stored = static_cast<int32_t>(kit::loadRecordWord(buffer, swap));
    auto* slot = static_cast<const char**>(value);
    // A null string is written as 0; a negative word is read as null too, before it could be used
    // as a size.
    if (stored <= 0) {
        igAssignString(slot, nullptr);
        return 4;
    }
    // The search for the terminator is limited to the stored bytes, so text without a zero cannot
    // run into the next record.
    std::string text(reinterpret_cast<const char*>(buffer + 4),
        strnlen(reinterpret_cast<const char*>(buffer + 4), static_cast<size_t>(stored)));
    const char* interned = igStringPool::getDefault()->intern(text.c_str());
    igAssignString(slot, interned);
    igStringPool::release(interned);
    // Advances by the stored size, not the text length, so that padding is skipped as well.
    return static_cast<uint32_t>(stored) + 4;
}

void igStringMetaField::swapValues(void*, int) { }

// Takes the entire text as the string, with no quotes or delimiters, and reports all of it as
// consumed. The text must not be null.
int igStringMetaField::parseValue(void* value, const char* text, kit::BinaryDirectory*)
{
    auto* slot = static_cast<const char**>(value);
    const char* interned = igStringPool::getDefault()->intern(text);
    igAssignString(slot, interned);
    igStringPool::release(interned);
    return static_cast<int>(std::strlen(text));
}

// Returns the interned string itself with a reference added for the caller; null stays null.
const char* igStringMetaField::formatValue(const void* value, kit::BinaryDirectory*)
{
    const char* text = *static_cast<const char* const*>(value);
    if (text != nullptr)
        igStringPool::addReference(text);
    return text;
}

void igStringMetaField::userConstruct()
{
    ensureDefaultStorage();
}

// Gives back the reference the default slot holds on its string.
void igStringMetaField::userDestruct()
{
    if (_default != nullptr)
        igAssignString(static_cast<const char**>(_default), nullptr);
}

// Works like assign, but on the field's default slot. A null text clears the default, and nothing
// is stored when there is no default storage.
void igStringMetaField::setDefaultString(const char* text)
{
    ensureDefaultStorage();
    if (_default == nullptr)
        return;
    const char* interned = text != nullptr ? igStringPool::getDefault()->intern(text) : nullptr;
    igAssignString(static_cast<const char**>(_default), interned);
    if (interned != nullptr)
        igStringPool::release(interned);
}
