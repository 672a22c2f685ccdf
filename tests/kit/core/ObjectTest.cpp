/*
 * Runs the kit's object model against small test classes and checks it from creation to
 * destruction: defaults, reference counts, copying, comparing, dumping, walking, binary records
 * and class registration. Objects mostly come from the fixture's make, which records them in a
 * list that TearDown releases, so a test that releases an object itself creates it directly. Most
 * tests build one fully set source object, act on it through the general igObject calls and then
 * look at each field. The fields differ in kind (plain value, string, object reference, memory
 * block, run-time value), so one object shows how each kind is treated. Record tests also pass a
 * fake directory that turns pointers into indexes and back.
 */
#include "KitFixture.h"
#include "TestClasses.h"

#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMalloc.h"
#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"
#include "kit/core/igStringPool.h"

#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A directory of fixed pointers, for reference fields in binary records.
class FakeDirectory : public kit::BinaryDirectory {
public:
    // An entry's position is the index that stands for its pointer in a record, so the order must
    // not change between writing and reading.
    std::vector<void*> entries;
    // Searches from the front, so a pointer entered twice gives its first index. The answer -1
    // means the pointer is not listed; it is not a valid argument for getReference.
    int32_t findReference(const void* pointer) const override
    {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == pointer)
                return static_cast<int32_t>(i);
        }
        return -1;
    }
    // The index must lie between 0 and getCount() - 1. A negative one would turn into a huge
    // size_t.
    void* getReference(int32_t index) const override { return entries[static_cast<size_t>(index)]; }
    int32_t getCount() const override { return static_cast<int32_t>(entries.size()); }
    // Both type arguments are ignored, so each class gets the same list. The returned pointer
    // holds only until storedFields is next changed.
    const int32_t* getStoredFields(int32_t, int32_t* count) const override
    {
        *count = static_cast<int32_t>(storedFields.size());
        return storedFields.data();
    }
    // Both add calls refuse with -1, so the directory holds nothing but what the test itself put
    // into entries.
    int32_t addPointer(const void*) override { return -1; }
    int32_t addMemory(void*, igMetaField*, int32_t, bool) override { return -1; }
    // Positions of fields within their class, in the order in which a record stores them.
    std::vector<int32_t> storedFields;
};

// Base of the tests here. It holds one reference to each object it makes, so tests can use the
// returned pointers freely until TearDown.
class ObjectTest : public KitFixture {
protected:
    // Releases before the base class tears down, so that the objects are destroyed while the kit's
    // set-up still stands. Each release drops only the fixture's own count; an object that another
    // one refers to lives until that holder lets go as well.
    void TearDown() override
    {
        for (igObject* object : owned)
            object->release();
        KitFixture::TearDown();
    }

    // The count of one that create gives belongs to the owned list. A test must not release it
    // again without first adding a reference.
    template <class T> T* make()
    {
        T* object = T::create();
        owned.push_back(object);
        return object;
    }

    igNamedObject* named(const char* name)
    {
        igNamedObject* object = make<igNamedObject>();
        object->setName(name);
        return object;
    }

    // A thing with every field set: count 42, weight 1.5, label "abc", a child
    // and a block of two items (one named object, one null).
    igTestThing* fullThing()
    {
        igTestThing* thing = make<igTestThing>();
        thing->_count = 42;
        thing->_weight = 1.5f;
        static_cast<igStringMetaField*>(thing->_meta->findField("_label"))->assign(thing, "abc");
        // The field's assign adds a reference, which a plain store would not. The child then has
        // count 2: one for the owned list and one for this thing.
        static_cast<igObjectRefMetaField*>(thing->_meta->findField("_child"))->assign(thing, named("kid"));
        // The zeroed memory is what makes the second item null; only the first is filled in.
        auto** items = static_cast<igObject**>(thing->calloc(2, sizeof(igObject*)));
        items[0] = named("item");
        // Storing a pointer in the block counts nothing, so the block's share is added by hand.
        // The item then stands at 2, and the copy tests compare against that number.
        items[0]->addRef();
        thing->_items = items;
        return thing;
    }

    std::vector<igObject*> owned;
};

// Also checks that reset brings back the same values that creation gave, including those of the
// run-time field.
TEST_F(ObjectTest, NewObjectHasDefaultsCountOneAndItsPoolCode)
{
    igTestThing* thing = make<igTestThing>();
    EXPECT_EQ(thing->_count, 7);
    EXPECT_EQ(thing->scratch(), 3);
    EXPECT_EQ(thing->getRefCount(), 1u);
    EXPECT_EQ(thing->getMemPoolIndex(), igMemoryPool::getPoolIndex(igMemoryPool::getCurrentPool()));
    // The counter covers living instances of the class, so objects left over from an earlier test
    // would show here.
    EXPECT_EQ(igTestThing::_Meta->_instanceCount, 1);
    // The run-time int lies in the prefix; pointers make the layout 8-aligned.
    EXPECT_EQ(igTestThing::scratchField->_offset, -4);
    EXPECT_EQ(igTestThing::_Meta->_runTimeSize, 8);
    // The prefix lies in the same block just before the object, so the block begins 8 bytes below
    // the pointer that callers hold.
    EXPECT_EQ(thing->getAllocationStart(), reinterpret_cast<char*>(thing) - 8);

    // Each value is moved away from its default first; otherwise a reset that did nothing would
    // pass.
    thing->_count = 1;
    thing->scratch() = 0;
    static_cast<igStringMetaField*>(thing->_meta->findField("_label"))->assign(thing, "x");
    thing->reset();
    EXPECT_EQ(thing->_count, 7);
    EXPECT_EQ(thing->scratch(), 3);
    EXPECT_EQ(thing->_label, nullptr);
}

TEST_F(ObjectTest, ThreeAddsAndFourReleasesDestroyOnceInHookOrder)
{
    // Created directly rather than with make, because the last release below destroys it and
    // TearDown must not release it a second time.
    igTestThing* thing = igTestThing::create();
    static_cast<igObjectRefMetaField*>(thing->_meta->findField("_child"))->assign(thing, named("kid"));
    igObject* kid = thing->_child;
    // One count is the fixture's and one is the thing's.
    EXPECT_EQ(kid->getRefCount(), 2u);
    // The log is static and keeps what earlier destructions wrote, so it is emptied before the
    // part under test.
    igTestThing::destructionLog.clear();
    // The count goes from 1 up to 4, and the three releases bring it back to 1, so nothing may be
    // destroyed yet.
    for (int i = 0; i < 3; ++i)
        thing->addRef();
    for (int i = 0; i < 3; ++i)
        thing->release();
    EXPECT_EQ(igTestThing::destructionLog, "");
    thing->release();
    // The child is still set when userDestruct runs, so that hook may use it. The reference is
    // dropped later, as the child's count shows below.
    EXPECT_EQ(igTestThing::destructionLog, "onDestroy;userDestruct(child set);");
    EXPECT_EQ(igTestThing::_Meta->_instanceCount, 0);
    EXPECT_EQ(kid->getRefCount(), 1u);
}

TEST_F(ObjectTest, ReferenceCountNeverCarriesIntoThePoolByte)
{
    igTestThing* thing = make<igTestThing>();
    uint32_t saved = thing->_refWord;
    // Fills every count bit with ones and leaves the other bits of the word alone, so one more add
    // would have to carry into them.
    thing->_refWord = (saved & ~igObject::kRefCountMask) | igObject::kRefCountMask;
    // The death test runs the statement in a child process, so this process goes on with the word
    // still at its limit.
    EXPECT_DEATH(thing->addRef(), "reference count overflow");
    // Puts the true count back, so that the release in TearDown is again the last one and destroys
    // the object.
    thing->_refWord = saved;
}

// One row of expectations for a copy mode. childShared and childCloned are never both true; when
// both are false, the target's child stayed null.
struct CopyCase {
    int mode;
    bool countCopied;
    bool childShared; // destination refers to the source's child
    bool childCloned; // destination refers to a distinct, alike child
    bool itemsCloned; // destination's items are distinct objects
};

class CopyModeTest : public ObjectTest, public ::testing::WithParamInterface<CopyCase> { };

TEST_P(CopyModeTest, CopiesEachFieldByItsMethod)
{
    const CopyCase& c = GetParam();
    igTestThing* source = fullThing();
    igTestThing* target = make<igTestThing>();
    target->copy(source, c.mode);
    // The target starts with the default 7, so 42 can only have come from the source.
    EXPECT_EQ(target->_count == 42, c.countCopied);
    EXPECT_EQ(target->_child == source->_child, c.childShared);
    EXPECT_EQ(target->_child != nullptr && target->_child != source->_child, c.childCloned);
    // A different pointer alone does not prove a good clone, so the contents are compared too.
    if (c.childCloned) {
        EXPECT_TRUE(target->_child->isAlikeDeep(source->_child));
    }
    // The target has no block in this mode, and the element checks below would read through null.
    if (c.mode == 3) {
        EXPECT_EQ(target->_items, nullptr);
        return;
    }
    ASSERT_NE(target->_items, nullptr);
    // Even a shallow copy gives the target a block of its own. The modes differ only in whether
    // the elements inside are shared.
    EXPECT_NE(target->_items, source->_items);
    EXPECT_EQ(target->_label, source->_label);
    EXPECT_EQ(target->_items[0] != source->_items[0], c.itemsCloned);
    EXPECT_EQ(target->_items[1], nullptr);
    // The source's item starts at 2, for the fixture and the source's block. A shallow copy adds
    // the target's block and makes 3; a cloning copy leaves it at 2.
    EXPECT_EQ(source->_items[0]->getRefCount(), c.itemsCloned ? 2u : 3u);
}

// Deep and construct modes are expected to give the same result for this object.
INSTANTIATE_TEST_SUITE_P(Modes, CopyModeTest,
    ::testing::Values(CopyCase { 0, true, true, false, false }, // shallow
        CopyCase { 1, true, false, true, true }, // deep
        CopyCase { 2, true, false, true, true }, // construct
        CopyCase { 3, false, false, false, false } // unknown: nothing
        ));

TEST_F(ObjectTest, CloneSharesOrClonesReferencedObjects)
{
    igTestThing* source = fullThing();
    auto* shallow = static_cast<igTestThing*>(source->clone(0));
    auto* deep = static_cast<igTestThing*>(source->clone(1));
    // A clone comes with one count that belongs to the caller, so both are handed to the owned
    // list for release.
    owned.push_back(shallow);
    owned.push_back(deep);
    EXPECT_EQ(shallow->_meta, source->_meta);
    EXPECT_EQ(shallow->_child, source->_child);
    EXPECT_NE(deep->_child, source->_child);
    EXPECT_STREQ(static_cast<igNamedObject*>(deep->_child)->getName(), "kid");
    // Only the deep clone holds the new child. A count of 2 here would mean that the child is
    // never destroyed.
    EXPECT_EQ(deep->_child->getRefCount(), 1u);
}

TEST_F(ObjectTest, ComparesByStrength)
{
    igTestThing* source = fullThing();
    igTestThing* shallow = make<igTestThing>();
    shallow->shallowCopy(source);
    igTestThing* deep = make<igTestThing>();
    deep->deepCopy(source);
    // Holds the same field values as the source but has another class, and that alone makes all
    // three comparisons fail.
    igTestThingChild* otherClass = make<igTestThingChild>();
    otherClass->shallowCopy(source);
    struct Case {
        igObject* other;
        bool exactly, deep, shallow;
    };
    // Exact compares block pointers; shallow compares block bytes (element
    // pointers); deep compares the elements themselves.
    for (const Case& c : { Case { source, true, true, true }, Case { shallow, false, true, true },
             Case { deep, false, true, false }, Case { otherClass, false, false, false } }) {
        EXPECT_EQ(source->isAlikeExactly(c.other), c.exactly);
        EXPECT_EQ(source->isAlikeDeep(c.other), c.deep);
        EXPECT_EQ(source->isAlikeShallow(c.other), c.shallow);
    }
    // One differing plain value is enough to end the likeness that held just before.
    deep->_count = 1;
    EXPECT_FALSE(source->isAlikeDeep(deep));
}

TEST_F(ObjectTest, DumpPrintsHeaderThenOneLinePerField)
{
    igTestThing* thing = make<igTestThing>();
    thing->_weight = 1.5f;
    static_cast<igStringMetaField*>(thing->_meta->findField("_label"))->assign(thing, "abc");
    // The header needs at most 2 + 16 + 20 characters and a terminator with 64-bit pointers, so 64
    // bytes are enough.
    char header[64];
    std::snprintf(header, sizeof header, "0x%" PRIxPTR " (type igTestThing)\n", reinterpret_cast<uintptr_t>(thing));

    testing::internal::CaptureStdout();
    // With 0 as the first argument only the header line appears; with 1, below, the fields follow
    // between braces and the run-time field comes last.
    thing->dump(0, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), header);

    testing::internal::CaptureStdout();
    thing->dump(1, "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        std::string(header)
            + "{\n\t_count = 7\n\t_weight = 1.500000\n\t_label = abc\n\t_child = 0x0\n\t_items = 0x0\n"
              "\t_scratch = 3\n}\n");
}

TEST_F(ObjectTest, WalkVisitsFieldsAndReferencedObjectsUnlessPruned)
{
    igTestThing* thing = fullThing();
    struct Visit {
        std::vector<std::string> seen;
        bool pruneFirst;
    };
    // Captures nothing; its state arrives through the argument pointer. A null field means that
    // the visit is to the object itself, so the class name is recorded instead of a field name.
    auto callback = [](igObject* object, igMetaField* field, void* argument) {
        auto* visit = static_cast<Visit*>(argument);
        visit->seen.push_back(field != nullptr ? field->_fieldName : object->_meta->_name);
        // A result other than zero tells the walk not to go into the object's fields.
        return visit->pruneFirst ? 1 : 0;
    };
    Visit pruned { {}, true };
    thing->walkReferences(callback, &pruned);
    EXPECT_EQ(pruned.seen, std::vector<std::string> { "igTestThing" });
    Visit full { {}, false };
    thing->walkReferences(callback, &full);
    // A reference field is reported before the object it leads to, and that object's own fields
    // come before the next field of the outer one. The null second item gives no visit, so _items
    // is followed by a single igNamedObject.
    EXPECT_EQ(full.seen,
        (std::vector<std::string> { "igTestThing", "_count", "_weight", "_label", "_child", "igNamedObject", "_name",
            "_items", "igNamedObject", "_name", "_scratch" }));
}

TEST_F(ObjectTest, BinaryRecordRoundTripsInBothByteOrders)
{
    for (bool swap : { false, true }) {
        igTestThing* source = fullThing();
        FakeDirectory directory;
        // The child is entry 0, so it can be written as an index and found again on reading.
        directory.entries = { source->_child };
        directory.storedFields = { 3, 4, 5, 6, 7 }; // every persistent field after igObject's
        // 8 header + count 4 + weight 4 + "abc" 8 + child 4 + items 4; the
        // run-time field is never written.
        ASSERT_EQ(source->getBinarySize(), 32u);
        // The label takes 8 bytes: a length word and then "abc" with its terminator.
        std::vector<uint8_t> record(32, 0);
        testing::internal::CaptureStderr();
        EXPECT_EQ(source->writeBinary(record.data(), &directory, nullptr, swap), 32u);
        // The items block is not in the directory: written as -1, with a message.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("igTestThing->_items(igMemoryRefMetaField)"),
            std::string::npos);

        igTestThing* copy = make<igTestThing>();
        // Differs from the default 3, so the check at the end tells an untouched value from one
        // that was set afresh.
        copy->scratch() = 11;
        EXPECT_EQ(copy->readBinary(record.data(), &directory, nullptr, swap), 32u);
        EXPECT_EQ(copy->_count, 42);
        EXPECT_EQ(copy->_weight, 1.5f);
        EXPECT_STREQ(copy->_label, "abc");
        EXPECT_EQ(copy->_child, source->_child);
        // The -1 written for the unlisted block comes back as null.
        EXPECT_EQ(copy->_items, nullptr);
        EXPECT_EQ(copy->scratch(), 11);
    }
}

TEST_F(ObjectTest, ReadWithWrongSizeWordReportsBothSizesAndKeepsWhatWasRead)
{
    igTestThing* source = fullThing();
    // Four spare bytes make the buffer 36 long, so it really has the size that the altered header
    // will claim.
    std::vector<uint8_t> record(source->getBinarySize() + 4, 0);
    testing::internal::CaptureStderr();
    source->writeBinary(record.data(), nullptr, nullptr, false);
    // Ends the first capture and drops the messages of the write; only one capture of a stream can
    // be open at a time.
    testing::internal::GetCapturedStderr();
    uint32_t wrongSize = 36;
    // The size is the second header word, after the type, hence offset 4.
    std::memcpy(record.data() + 4, &wrongSize, 4);
    igTestThing* copy = make<igTestThing>();
    testing::internal::CaptureStderr();
    // The result is the size from the header, not the 32 bytes that the fields used.
    EXPECT_EQ(copy->readBinary(record.data(), nullptr, nullptr, false), 36u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error readsize not correct 32 != 36 (type igTestThing)\n");
    EXPECT_EQ(copy->_count, 42);
}

TEST_F(ObjectTest, TaggedRecordReadsTheStoredFieldsAndInitialisesTheRest)
{
    // Header: type, size, stored field count; then _count (tag 3) and _label
    // (tag 5), each tag's first 16 bits naming the field's position.
    for (bool swap : { false, true }) {
        // Swaps a full 32-bit word when the record is to have the other byte order.
        auto word = [swap](uint32_t value) { return swap ? __builtin_bswap32(value) : value; };
        // Only the 16-bit index is swapped, and it stays in the low half, which comes first in
        // memory on a little-endian machine. Index 3 becomes 0x0300, stored as bytes 00 03.
        // Swapping all 32 bits would move it to the last two bytes.
        auto tag = [swap](uint16_t index) {
            uint16_t first = swap ? __builtin_bswap16(index) : index;
            return uint32_t { first };
        };
        // Eight words make the 32 bytes that the header states: three of header, two for _count
        // and three for _label, whose length word 4 counts the terminator.
        uint32_t record[8] = { word(0), word(32), word(2), tag(3), word(42), tag(5), word(4), 0 };
        // Characters have no byte order, so they are copied as they are in both passes.
        std::memcpy(&record[7], "abc", 4);
        igTestThing* thing = make<igTestThing>();
        thing->_weight = 2.5f;
        EXPECT_EQ(thing->readBinaryTagged(reinterpret_cast<const uint8_t*>(record), nullptr, nullptr, swap), 32u);
        EXPECT_EQ(thing->_count, 42);
        EXPECT_EQ(thing->_weight, 2.5f); // absent: initialised, which leaves a plain value
        EXPECT_STREQ(thing->_label, "abc");
    }
}

TEST_F(ObjectTest, FieldMethodsLayoutAndConstructedBlocks)
{
    igTestLayout* source = make<igTestLayout>();
    // Run-time fields of 4 and 8 bytes get -4 and -16; the prefix is 16 bytes.
    EXPECT_EQ(igTestLayout::runTimeInt->_offset, -4);
    EXPECT_EQ(igTestLayout::runTimeDouble->_offset, -16);
    EXPECT_EQ(igTestLayout::_Meta->_runTimeSize, 16);
    // 10 bytes of 4-byte ints are 3 elements; a block of references is zeroed.
    EXPECT_EQ(igGetMemorySize(source->_ints), 12u);
    // Must stop the test on failure, since the loop below reads three pointers from the block.
    ASSERT_EQ(igGetMemorySize(source->_objects), 3 * sizeof(void*));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<void**>(source->_objects)[i], nullptr);

    EXPECT_EQ(source->_kept, 0); // reset method 3 never applies the default
    source->_kept = 5;
    source->reset();
    EXPECT_EQ(source->_kept, 5); // reset method 3 keeps the value

    // The source has 4, the targets get 8 and the default is 9, so the value found after the copy
    // tells whether a field was copied, skipped or reset.
    source->_skipped = 4;
    source->_resetOnCopy = 4;
    igTestLayout* target = make<igTestLayout>();
    target->_skipped = 8;
    target->_resetOnCopy = 8;
    target->shallowCopy(source);
    EXPECT_EQ(target->_skipped, 8); // copy method 4 skips
    EXPECT_EQ(target->_resetOnCopy, 9); // copy method 3 resets to the default
}

TEST_F(ObjectTest, TypeTableListsAncestorsFirst)
{
    __internalObjectList* table = make<__internalObjectList>();
    // Asking for one class adds its whole chain of ancestors: igObject at 0, igTestThing at 1 and
    // the class itself at 2.
    EXPECT_EQ(igMetaObject::getTypeTableIndex(table, igTestThingChild::getClassMeta()), 2);
    ASSERT_EQ(table->getCount(), 3);
    EXPECT_EQ(table->get(0), igObject::_Meta);
    EXPECT_EQ(table->get(1), igTestThing::_Meta);
    EXPECT_EQ(table->get(2), igTestThingChild::_Meta);
    // The second request finds the existing entry, so the count must stay at 3.
    EXPECT_EQ(igMetaObject::getTypeTableIndex(table, igTestThingChild::_Meta), 2);
    EXPECT_EQ(table->getCount(), 3);
    table->releaseFrom(0);
}

TEST_F(ObjectTest, ListSlotsBeyondTheCountAreAlwaysNull)
{
    __internalObjectList* list = make<__internalObjectList>();
    ASSERT_EQ(list->getCapacity(), __internalObjectList::kInitialSlots);
    // Only the addresses matter, so the values are never set.
    int values[5];
    for (int& value : values)
        list->append(&value);
    ASSERT_EQ(list->getCapacity(), 8);
    // A removal returns the index it removed, or -1 when there is no such entry. Later entries
    // move down by one, which leaves an old pointer at the end unless that slot is cleared.
    EXPECT_EQ(list->remove(0), 0);
    EXPECT_EQ(list->remove(9), -1);
    EXPECT_EQ(list->get(0), &values[1]);
    for (int i = list->getCount(); i < list->getCapacity(); ++i)
        EXPECT_EQ(list->get(i), nullptr) << i;
    // From 8 the capacity doubles to 512, which is less than 600, and one step of 512 then gives
    // 1024.
    list->ensureCapacity(600); // doubling up to 512 slots, then steps of 512
    EXPECT_EQ(list->getCapacity(), 1024);
    for (int i = list->getCount(); i < list->getCapacity(); ++i)
        ASSERT_EQ(list->get(i), nullptr) << i;
}

TEST_F(ObjectTest, RegisteringTwiceChangesNothing)
{
    igMetaObject* thing = igTestThing::getClassMeta();
    // The child count and the index are noted before the second registration, since a repeated
    // entry would change one of them.
    int children = igObject::_Meta->_children->getCount();
    int index = thing->_index;
    igTestThing::registerClass();
    EXPECT_EQ(igObject::_Meta->_children->getCount(), children);
    EXPECT_EQ(thing->_index, index);
    EXPECT_EQ(coreGetClassList()->find(thing), index);
}

TEST_F(ObjectTest, SubclassRedeclarationLeavesTheParentDescriptor)
{
    // Creates one field object of each kind side by side. Their copy and reset methods must
    // differ, which fails if setting the defaults of one kind alters those of the other.
    auto* memory = static_cast<igMetaField*>(igMemoryRefMetaField::create());
    auto* raw = static_cast<igMetaField*>(igRawRefMetaField::create());
    EXPECT_EQ(memory->_shallowCopyMethod, 2);
    EXPECT_EQ(memory->_resetMethod, 3);
    EXPECT_EQ(raw->_shallowCopyMethod, 1);
    EXPECT_EQ(raw->_resetMethod, 0);
    // These two did not come from make, so the test releases them itself.
    memory->release();
    raw->release();
}

TEST_F(ObjectTest, CreationByClassFollowsAbstractProxies)
{
    EXPECT_EQ(igMetaField::_Meta->createInstance(), nullptr); // abstract, no proxy
    igObject* pool = igMemoryPool::_Meta->createInstance();
    ASSERT_NE(pool, nullptr);
    // Asking the abstract pool class for an instance gives a heap pool, whereas igMetaField above
    // gives null.
    EXPECT_EQ(pool->_meta, igMallocMemoryPool::_Meta);
    auto* heap = static_cast<igMallocMemoryPool*>(pool);
    EXPECT_EQ(heap->_alignment, 4);
    EXPECT_EQ(heap->_maxSize, UINT64_MAX);
    EXPECT_FALSE(heap->isActive());
    // Registered on construction: the second primary position.
    EXPECT_EQ(igMemoryPool::getPoolIndex(heap), 2);
    EXPECT_EQ(igMemoryPool::getPoolByIndex(2), heap);
    heap->activate();
    void* block = heap->allocate(24);
    EXPECT_EQ(igMemoryPool::findOwningPool(block), heap);
    // The block goes back before the pool does, because the release below destroys the pool.
    heap->free(block);
    pool->release(); // leaves the registry
    EXPECT_EQ(igMemoryPool::getPoolByIndex(2), nullptr);
}

} // namespace
