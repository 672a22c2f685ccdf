/*
 * Checks the state that start-up leaves behind: a class list and a field prototype list filled in
 * a fixed order, built-in classes that resolve by name, and a malloc pool as the current pool. The
 * tests on KitFixture work on a core that is already up. The last one is a plain TEST, because it
 * drives coreStartup and coreShutdown itself and has to see the reference count fall to zero.
 */
#include "KitFixture.h"

#include "kit/core/igInternalObjectList.h"
#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igMetaField.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igStringObj.h"

#include <string>
#include <vector>

namespace {

// Goes through the element's meta object, so for a prototype the result is the name of its field
// class. The cast is unchecked: the list must hold igObjects and the index must be in range.
std::string nameAt(__internalObjectList* list, int index)
{
    auto* object = static_cast<igObject*>(list->get(index));
    return object->_meta->_name;
}

using CoreStartupTest = KitFixture;

TEST_F(CoreStartupTest, MetaObjectIsItsOwnClassAndClassListStartsWithTheRoots)
{
    igMetaObject* meta = coreFindMetaObject("igMetaObject");
    ASSERT_NE(meta, nullptr);
    // A meta object is an object too and has a class of its own; igMetaObject ends that chain by
    // being its own class.
    EXPECT_EQ(meta->_meta, meta);
    EXPECT_EQ(meta, igMetaObject::_Meta);
    __internalObjectList* classes = coreGetClassList();
    std::vector<std::string> first;
    for (int i = 0; i < 3; ++i)
        first.push_back(static_cast<igMetaObject*>(classes->get(i))->_name);
    EXPECT_EQ(first, (std::vector<std::string> { "igObject", "igMetaObject", "igMetaField" }));
    // A class's _index is its position in the list, so inserting or reordering classes without
    // renumbering breaks this.
    for (int i = 0; i < classes->getCount(); ++i)
        EXPECT_EQ(static_cast<igMetaObject*>(classes->get(i))->_index, i);
}

TEST_F(CoreStartupTest, PrototypesFollowTheBootstrapOrder)
{
    const std::vector<std::string> expected = { "igBoolMetaField", "igCharMetaField", "igShortMetaField",
        "igUnsignedShortMetaField", "igIntMetaField", "igUnsignedIntMetaField", "igUnsignedLongMetaField",
        "igEnumMetaField", "igRawRefMetaField", "igMemoryRefMetaField", "igStringMetaField", "igObjectRefMetaField",
        "igFloatMetaField", "igLongMetaField", "igUnsignedCharMetaField" };
    __internalObjectList* prototypes = coreGetPrototypeList();
    // More prototypes may follow the fifteen listed, so only the front of the list is pinned. The
    // check stops the test before the loop could read past the end.
    ASSERT_GE(prototypes->getCount(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(nameAt(prototypes, static_cast<int>(i)), expected[i]) << i;
        EXPECT_EQ(static_cast<igMetaField*>(prototypes->get(static_cast<int>(i)))->_internalIndex, static_cast<int>(i));
    }
    // igRefMetaField has no entry of its own in the list above; it shares the raw reference
    // prototype at position 8.
    EXPECT_EQ(igRefMetaField::_Meta->_typePrototype, igRawRefMetaField::_Meta->_typePrototype);
}

TEST_F(CoreStartupTest, EveryBuiltInClassResolvesByName)
{
    const char* names[] = { "igObject", "igMetaObject", "igMetaField", "__internalObjectList", "igMemoryPool",
        "igMallocMemoryPool", "igBoolMetaField", "igCharMetaField", "igUnsignedCharMetaField", "igShortMetaField",
        "igUnsignedShortMetaField", "igIntMetaField", "igUnsignedIntMetaField", "igLongMetaField",
        "igUnsignedLongMetaField", "igFloatMetaField", "igEnumMetaField", "igRefMetaField", "igRawRefMetaField",
        "igObjectRefMetaField", "igMemoryRefMetaField", "igStringMetaField", "igStringObj", "igNamedObject" };
    for (const char* name : names) {
        igMetaObject* meta = coreFindMetaObject(name);
        ASSERT_NE(meta, nullptr) << name;
        EXPECT_TRUE(meta->isRegistered()) << name;
        EXPECT_EQ(meta->_meta, igMetaObject::_Meta) << name;
    }
    // Classes registered lazily resolve once something asks for them.
    for (igMetaObject* meta : { igDoubleMetaField::getClassMeta(), igStructMetaField::getClassMeta(),
             igIntArrayMetaField::getClassMeta(), igEnumArrayMetaField::getClassMeta(),
             igBoolArrayMetaField::getClassMeta(), igUnsignedCharArrayMetaField::getClassMeta() }) {
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(coreFindMetaObject(meta->_name), meta);
        EXPECT_NE(meta->_typePrototype, nullptr) << meta->_name;
    }
    EXPECT_EQ(coreFindMetaObject("igNoSuchClass"), nullptr);
}

TEST_F(CoreStartupTest, FirstPoolIsTheCurrentHeapPoolWithItsClass)
{
    igMemoryPool* pool = igMemoryPool::getCurrentPool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->_meta, igMallocMemoryPool::_Meta);
    EXPECT_EQ(static_cast<igMallocMemoryPool*>(pool)->_alignment, 1);
    EXPECT_EQ(igMemoryPool::getPoolIndex(pool), 0);
}

TEST(CoreLifecycleTest, StartupReferencesCountAndShutdownClearsEveryClassPointer)
{
    // Two start-ups need two shutdowns: the count goes 1, 2, 1, and the core must still be there
    // until it reaches 0.
    coreStartup();
    coreStartup();
    coreShutdown();
    EXPECT_NE(coreGet(), nullptr);
    EXPECT_NE(igMetaObject::_Meta, nullptr);
    coreShutdown();
    EXPECT_EQ(coreGet(), nullptr);
    // The list copies the static pointers after the last shutdown, so a pointer left at a
    // destroyed class would show up here as non-null.
    for (igMetaObject* meta :
        { igObject::_Meta, igMetaObject::_Meta, igMetaField::_Meta, igIntMetaField::_Meta, igObjectRefMetaField::_Meta,
            __internalObjectList::_Meta, igMallocMemoryPool::_Meta, igFloatMetaField::_Meta, igStringObj::_Meta }) {
        EXPECT_EQ(meta, nullptr);
    }
    EXPECT_EQ(coreFindMetaObject("igObject"), nullptr);
    // A second start-up in the same process builds everything afresh.
    coreStartup();
    EXPECT_EQ(coreFindMetaObject("igMetaObject"), igMetaObject::_Meta);
    coreShutdown();
}

} // namespace
