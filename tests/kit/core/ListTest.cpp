/*
 * Exercises the kit's lists from the raw storage up: growth and clearing of the block, then
 * reference counts, searches and copies in the typed lists, and finally igObjectRef. Objects come
 * from make() or thing(), which enter them in owned with one reference that the fixture drops at
 * the end. A count read in a test is therefore that one reference plus whatever the lists or refs
 * under test hold. Clones are not entered in owned, so a test that makes one releases it itself.
 */
#include "KitFixture.h"
#include "TestClasses.h"

#include "kit/core/igMalloc.h"
#include "kit/core/igObjectList.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

class ListTest : public KitFixture {
protected:
    // The objects go before the base class shuts the core down, since releasing them needs the kit
    // still running. A list gives up its own references when it goes, so each thing ends with the
    // one that owned stands for.
    void TearDown() override
    {
        for (igObject* object : owned)
            object->release();
        owned.clear();
        KitFixture::TearDown();
    }

    // The reference from create() passes to owned. A test that releases the object earlier must
    // also take it out of owned, or it would be released twice.
    template <class T> T* make()
    {
        T* object = T::create();
        owned.push_back(object);
        return object;
    }

    // A thing whose _count is key; the list holds the only other reference.
    igTestThing* thing(int32_t key, const char* label = nullptr)
    {
        igTestThing* object = make<igTestThing>();
        object->_count = key;
        if (label != nullptr)
            labelField()->assign(object, label);
        return object;
    }

    // Looked up on each call, because the class system is started anew for each test and a cached
    // field would belong to an earlier start.
    static igStringMetaField* labelField()
    {
        return static_cast<igStringMetaField*>(igTestThing::getClassMeta()->findField("_label"));
    }

    static igMetaField* keyField() { return igTestThing::getClassMeta()->findField("_count"); }

    // Each entry stands for one reference to drop in TearDown.
    std::vector<igObject*> owned;
};

TEST_F(ListTest, GrowthStartsAtFourDoublesAndStepsBy1024ForGenericElements)
{
    struct Case {
        int32_t startCount; // grown to first (0: new list)
        int32_t count;
        size_t width; // 0: resizePointers
        int32_t capacity;
    };
    // By the rule in the test's name, 5 elements take the capacity through 4 to 8, and 1500 take
    // it from 4 by doubling to 1024 and on to 2048. The 2100 row tells the two rules apart: from
    // 1024 it goes to 2048 and then 3072, where doubling would give 4096.
    const Case cases[] = {
        { 0, 5, 64, 8 }, { 4, 1500, 1, 2048 }, { 1024, 2100, 1, 3072 }, { 0, 1, 0, 4 }, { 4, 1025, 0, 2048 },
        { 8, 3, 1, 8 }, // never shrinks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.startCount << " -> " << c.count << " x " << c.width);
        auto* list = make<igDataList>();
        EXPECT_EQ(list->_data, nullptr);
        size_t width = c.width == 0 ? sizeof(void*) : c.width;
        if (c.startCount > 0)
            list->resizeElements(c.startCount, width);
        if (c.width == 0)
            list->resizePointers(c.count);
        else
            list->resizeElements(c.count, c.width);
        EXPECT_EQ(list->getCapacity(), c.capacity);
        EXPECT_EQ(list->getCount(), c.count);
        // At least, because the allocator may round a block up; a smaller block would mean a
        // capacity with no memory behind it.
        EXPECT_GE(igGetMemorySize(list->_data), static_cast<size_t>(c.capacity) * width);
    }
}

// Growing the count exposes slots that were past it, so they have to read as zero or null already.
// The object lists depend on this when setCount raises the count.
TEST_F(ListTest, SlotsPastTheCountAreAlwaysZero)
{
    auto* list = make<igDataList>();
    // Dirty memory of the list's pool, so a growth that does not clear shows.
    for (size_t size : { 32u, 64u, 128u, 8192u }) {
        // Comes from the list's own pool and goes back filled with 0xAB, so a later growth may
        // well receive it. The largest block can hold the 5000 bytes asked for below.
        void* dirty = list->malloc(size);
        std::memset(dirty, 0xAB, size);
        list->free(dirty);
    }
    list->resizeElements(3, 1);
    std::memset(list->_data, 0xFF, 3);
    // Bytes 1 and 2 still hold 0xFF here. Growth keeps the old contents, so they have to be
    // cleared when the count drops.
    list->resizeElements(1, 1); // dropped bytes are cleared
    list->resizeElements(5000, 1);
    const auto* bytes = static_cast<const unsigned char*>(list->_data);
    size_t size = igGetMemorySize(list->_data);
    EXPECT_EQ(bytes[0], 0xFF);
    // Covers the whole block as the allocator reports it, including any room beyond the capacity.
    // Byte 0 is left out because it keeps its 0xFF.
    EXPECT_EQ(std::count(bytes + 1, bytes + size, 0), static_cast<std::ptrdiff_t>(size - 1));

    auto* pointers = make<igDataList>();
    // The array's own addresses serve as three distinct non-null pointers; nothing reads through
    // them.
    void* values[] = { &values[0], &values[1], &values[2] };
    pointers->insertPointers(0, 3, values);
    pointers->removePointer(0);
    // With the count now 2, index 2 is the slot just past the end, where the last pointer stood
    // before the others moved down.
    EXPECT_EQ(pointers->getPointer(2 - 0), nullptr) << "the vacated slot is cleared";
}

TEST_F(ListTest, InsertAndRemoveKeepOrder)
{
    auto* list = make<igDataList>();
    int a, b, c, d;
    void* first[] = { &a, &d };
    void* middle[] = { &b, &c };
    list->insertPointers(0, 2, first);
    // Inserting two at index 1 moves d up by two places, turning a, d into a, b, c, d.
    list->insertPointers(1, 2, middle);
    list->insertPointers(2, 0, middle); // nothing
    list->appendPointer(&a);
    ASSERT_EQ(list->getCount(), 5);
    std::vector<void*> seen(list->pointers(), list->pointers() + 5);
    EXPECT_EQ(seen, (std::vector<void*> { &a, &b, &c, &d, &a }));
    // Takes out b and leaves a, c, d, a, so index 3 is then the last element and nothing has to
    // move down after it.
    list->removePointer(1);
    list->removePointer(3); // the last
    seen.assign(list->pointers(), list->pointers() + list->getCount());
    EXPECT_EQ(seen, (std::vector<void*> { &a, &c, &d }));
}

// Three appends leave a capacity of 4 by the growth rule, so a capacity of 3 shows a real shrink.
// With a count of 0 there is no block left at all.
TEST_F(ListTest, MakeConsistentShrinksToTheCountOrFreesAnEmptyBlock)
{
    auto* list = make<igObjectList>();
    list->append(thing(1));
    list->append(thing(2));
    list->append(thing(3));
    list->makeConsistent();
    EXPECT_EQ(list->getCapacity(), 3);
    EXPECT_GE(igGetMemorySize(list->_data), 3 * sizeof(void*));
    list->setCount(0);
    list->makeConsistent();
    EXPECT_EQ(list->_data, nullptr);
    EXPECT_EQ(list->getCapacity(), 0);
}

// A thing has one reference from owned and one more while the list holds it, so 2 means held once
// and 1 means let go.
TEST_F(ListTest, ObjectListCountsItsElements)
{
    auto* list = make<igObjectList>();
    igTestThing* things[5];
    for (int i = 0; i < 5; ++i) {
        things[i] = thing(i);
        list->append(things[i]);
    }
    // Null takes up a slot like any other element but has no count to raise.
    list->append(nullptr);
    EXPECT_EQ(list->getCount(), 6);
    EXPECT_EQ(things[0]->getRefCount(), 2u);

    // The thing is already at index 2, so that index comes back and no reference is added. The
    // fresh one is appended behind five things and the null, at index 6.
    EXPECT_EQ(list->appendUnique(things[2]), 2);
    EXPECT_EQ(things[2]->getRefCount(), 2u);
    auto* fresh = thing(9);
    EXPECT_EQ(list->appendUnique(fresh), 6);
    EXPECT_EQ(fresh->getRefCount(), 2u);

    // Drops indexes 3 to 6: two things, the null and the fresh one. When the count goes back up to
    // 5, the reopened slots must be null, since the list no longer holds references for the old
    // pointers.
    list->setCount(3);
    EXPECT_EQ(things[3]->getRefCount(), 1u);
    EXPECT_EQ(things[4]->getRefCount(), 1u);
    EXPECT_EQ(fresh->getRefCount(), 1u);
    list->setCount(5);
    EXPECT_EQ(list->get(3), nullptr);
    EXPECT_EQ(list->get(4), nullptr);

    // This was the reference owned stood for, so the entry has to go too. Only the pointer value
    // is used to find it, as the list itself is gone.
    list->release();
    owned.erase(std::find(owned.begin(), owned.end(), list));
    for (igTestThing* t : things)
        EXPECT_EQ(t->getRefCount(), 1u);
}

// Mode 0 shares the elements and mode 1 clones them. Since a is listed twice, it has 1 + 2 = 3
// references, and a shared copy makes it 5; b goes from 2 to 3. Releasing the copy must restore 3
// and 2 in both modes.
TEST_F(ListTest, CopiesAndClonesReferenceExactlyTheElements)
{
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        auto* list = make<igObjectList>();
        auto* a = thing(1);
        auto* b = thing(2);
        list->append(a);
        list->append(b);
        list->append(a); // capacity 4: one spare slot
        auto* copy = static_cast<igObjectList*>(list->clone(mode));
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->getCount(), 3);
        if (mode == 0) {
            EXPECT_EQ(copy->get(1), b);
            EXPECT_EQ(a->getRefCount(), 5u);
            EXPECT_EQ(b->getRefCount(), 3u);
        } else {
            EXPECT_NE(copy->get(1), b);
            EXPECT_EQ(static_cast<igTestThing*>(copy->get(1))->_count, 2);
        }
        copy->release();
        EXPECT_EQ(a->getRefCount(), 3u);
        EXPECT_EQ(b->getRefCount(), 2u);
    }
}

TEST_F(ListTest, ResetEmptiesTheListAndReleasesItsElements)
{
    auto* list = make<igObjectList>();
    auto* a = thing(1);
    list->append(a);
    list->reset();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getCapacity(), 0);
    EXPECT_EQ(list->_data, nullptr);
    EXPECT_EQ(a->getRefCount(), 1u);
}

// The result is the index of the key or the place where it would go in: 25 among 10, 20, 30 gives
// 2, and 35 gives 3, one past the end. A caller must therefore compare before using the element,
// while findSortedByField returns null for an absent key.
TEST_F(ListTest, BinarySearchByFieldFindsThePlaceOfAKey)
{
    struct Case {
        std::vector<int32_t> keys;
        uint32_t key;
        int32_t position;
    };
    // In the last row -1 counts as 0xFFFFFFFF, so the keys are in rising order and 0xFFFFFFF0
    // belongs at 1. Compared signed it would be -16 and belong at 0.
    const Case cases[] = {
        { { 10, 20, 30 }, 20, 1 }, { { 10, 20, 30 }, 25, 2 }, { { 10, 20, 30 }, 5, 0 }, { { 10, 20, 30 }, 35, 3 },
        { { 10 }, 12, 1 }, { {}, 12, 0 }, { { 10, 20, 30, 40, 50 }, 35, 3 }, { { 10, 20, 30, 40, 50, 60 }, 60, 5 },
        { { 1, -1 }, 0xFFFFFFF0u, 1 }, // compared unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys.size() << " keys, key " << c.key);
        auto* list = make<igObjectList>();
        for (int32_t key : c.keys)
            list->append(thing(key));
        EXPECT_EQ(list->binarySearchByField(keyField(), c.key), c.position);
        igObject* found = list->findSortedByField(keyField(), c.key);
        bool present = std::find(c.keys.begin(), c.keys.end(), static_cast<int32_t>(c.key)) != c.keys.end();
        EXPECT_EQ(found != nullptr, present);
        EXPECT_EQ(list->binarySearchByField(nullptr, c.key), -1);
        EXPECT_EQ(list->findSortedByField(nullptr, c.key), nullptr);
    }
}

// A null element and an unlabelled thing stand before the match, so the search must get past both.
// "roads" rules out a prefix match, and a null key must not match the thing without a label.
TEST_F(ListTest, FindByStringFieldSkipsNullStrings)
{
    auto* list = make<igObjectList>();
    auto* unnamed = thing(1);
    auto* named = thing(2, "road");
    list->append(nullptr);
    list->append(unnamed);
    list->append(named);
    EXPECT_EQ(list->findByStringField(labelField(), "road"), named);
    EXPECT_EQ(list->findByStringField(labelField(), "roads"), nullptr);
    EXPECT_EQ(list->findByStringField(labelField(), nullptr), nullptr);
    EXPECT_EQ(list->findByStringField(nullptr, "road"), nullptr);
}

TEST_F(ListTest, TypedListsKeepTheirValuesThroughCopies)
{
    auto* ints = make<igIntList>();
    for (int32_t v : { 4, 7, 4, 9, 11 })
        ints->append(v);
    // The second argument is the index to start from. The 9 stands at 3, so a start at 4 misses
    // it, and a start at the count of 5 finds nothing.
    EXPECT_EQ(ints->indexOf(4, 0), 0);
    EXPECT_EQ(ints->indexOf(4, 1), 2);
    EXPECT_EQ(ints->indexOf(9, 4), -1);
    EXPECT_EQ(ints->indexOf(4, 5), -1);
    auto* data = static_cast<igMemoryRefMetaField*>(igIntList::getClassMeta()->findField("_data"));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->elementSize(), sizeof(int32_t));

    auto* copy = static_cast<igIntList*>(ints->clone(1));
    ASSERT_EQ(copy->getCount(), 5);
    EXPECT_EQ(copy->get(4), 11);
    EXPECT_TRUE(copy->isAlikeDeep(ints));
    copy->release();

    auto* shorts = make<igShortList>();
    auto* floats = make<igFloatList>();
    // Nine elements push the capacity past 8, to 16 by the growth rule, so makeConsistent has
    // spare slots to trim.
    for (int i = 0; i < 9; ++i) {
        shorts->append(static_cast<int16_t>(-i));
        floats->append(0.5f * i);
    }
    shorts->makeConsistent();
    EXPECT_EQ(shorts->getCapacity(), 9);
    EXPECT_EQ(shorts->get(8), -8);
    EXPECT_EQ(floats->get(8), 4.0f);
}

TEST_F(ListTest, ElementListsNameAndRegisterTheirElementClass)
{
    EXPECT_EQ(make<igObjectList>()->getElementMeta(), igObject::getClassMeta());
    EXPECT_EQ(make<igMetaObjectList>()->getElementMeta(), igMetaObject::getClassMeta());
    EXPECT_EQ(make<igStringObjectList>()->getElementMeta(), igStringObj::getClassMeta());
    // Called for its side effect: setting up the list of lists must also register the class of its
    // elements.
    igShortListList::getClassMeta();
    EXPECT_NE(coreFindMetaObject("igShortList"), nullptr);

    // Holds bare pointers, so neither the append nor the clone changes the count. Whoever uses
    // such a list must keep its objects alive.
    auto* loose = make<igNonRefCountedObjectList>();
    auto* a = thing(1);
    loose->appendPointer(a);
    EXPECT_EQ(a->getRefCount(), 1u);
    auto* copy = loose->clone(0);
    EXPECT_EQ(a->getRefCount(), 1u);
    copy->release();
}

// The count is 1 from owned plus 1 for each ref that holds the object. Since owned keeps it alive,
// a slip in self-assignment shows as a wrong count here.
TEST_F(ListTest, ObjectRefSurvivesSelfAssignment)
{
    auto* a = thing(1);
    {
        igObjectRef holder(a);
        igObjectRef& same = holder;
        holder = same;
        holder.copyFrom(holder);
        EXPECT_EQ(a->getRefCount(), 2u);
        igObjectRef second(holder);
        EXPECT_EQ(a->getRefCount(), 3u);
        // Gives up the reference early, so the destructor of second must not drop another; if it
        // did, the count after the block would be below 1.
        second.assign(nullptr);
        EXPECT_EQ(a->getRefCount(), 2u);
    }
    EXPECT_EQ(a->getRefCount(), 1u);
}

} // namespace
