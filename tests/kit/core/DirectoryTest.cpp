/*
 * Tests igDirectory, whose entries refer to objects or memory blocks by name and position, and
 * igResource, which lists named directories and drops one when its loads are used up.
 * FilledDirectory prepares four entries that share names and objects, so that lookups, external
 * references and replacement can be checked by position and by reference count. ResourceTest
 * supplies a resource and adds directories to it. Ownership runs through nearly everything here:
 * containers take their own reference, so a test gives up the one it got from create once it has
 * handed the object over.
 */
#include "KitFixture.h"
#include "TestClasses.h"

#include "kit/core/igDataList.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igResourceManager.h"

#include <string>
#include <vector>

// Counts the conversions a directory asks of its objects.
class igLoadCounter : public igObject {
    IG_DECLARE_CLASS(igLoadCounter)
    void onLoaded(igMetaObject* storedClass) override
    {
        ++conversions;
        lastStoredClass = storedClass;
    }
    // Counts calls, so a second conversion of the same object is visible.
    int conversions = 0;
    // The class named by the directory entry, which may differ from the object's own class.
    igMetaObject* lastStoredClass = nullptr;
};

IG_DEFINE_CLASS(igLoadCounter, igObject, false, nullptr, nullptr, nullptr)

namespace {

struct FieldSpec {
    const char* name;
    bool stored;
};

// Lists the fields that cls adds or replaces. Inherited fields come first in the numbering, and
// one is skipped only if the parent has the same field object in that position. A replaced field
// therefore appears at its inherited place, which is why _ref leads the lists of igObjectDirEntry
// and igExternalDirEntry.
std::vector<std::string> describeOwnFields(igMetaObject* cls, igMetaObject* parent)
{
    std::vector<std::string> fields;
    int inherited = parent->getFieldCount();
    for (int i = 0; i < cls->getFieldCount(); ++i) {
        igMetaField* field = cls->getField(i);
        if (i < inherited && field == parent->getField(i))
            continue;
        fields.push_back(std::string(field->_fieldName) + (field->_persistent ? "" : " (not stored)"));
    }
    return fields;
}

// Builds the expected list in the same text form as describeOwnFields. Both must use the same
// suffix, or fields that are not stored would never match.
std::vector<std::string> describe(std::initializer_list<FieldSpec> specs)
{
    std::vector<std::string> fields;
    for (const FieldSpec& spec : specs)
        fields.push_back(std::string(spec.name) + (spec.stored ? "" : " (not stored)"));
    return fields;
}

using DirectoryTest = KitFixture;

// The order of the fields is the field numbering of scene files.
TEST_F(DirectoryTest, ClassesDeclareTheirFieldsInFileOrder)
{
    struct Case {
        const char* className;
        const char* parentName;
        std::vector<std::string> fields;
    };
    // Has to come before the lookups below, which go by name alone: it makes sure the directory
    // classes have been asked for.
    igDirectory::getClassMeta();
    const Case cases[] = {
        { "igDirEntry", "igNamedObject",
            describe({ { "_index", false }, { "_resolveMethod", false }, { "_refType", false }, { "_ref", false } }) },
        { "igObjectDirEntry", "igDirEntry",
            describe({ { "_ref", false }, { "_typeMeta", false }, { "_typeMetaName", false },
                { "_majorVersion", false }, { "_minorVersion", false }, { "_typeMetaIndex", true } }) },
        { "igMemoryDirEntry", "igDirEntry",
            describe({ { "_memSize", true }, { "_memTypeSize", false }, { "_memType", false },
                { "_memTypeIndex", true }, { "_refCounted", true }, { "_alignmentTypeIndex", true } }) },
        { "igExternalDirEntry", "igDirEntry",
            describe({ { "_ref", false }, { "_directoryName", true }, { "_entryName", true }, { "_entryIndex", true },
                { "_externalFilePath", false } }) },
        { "igExternalIndexedEntry", "igDirEntry",
            describe({ { "_directoryIndex", true }, { "_entryIndex", true }, { "_entryType", true },
                { "_entryTypeIndex", true }, { "_objectType", true }, { "_objectTypeIndex", true } }) },
        { "igExternalInfoEntry", "igDirEntry",
            describe({ { "_key", true }, { "_directoryIndex", true }, { "_infoName", true } }) },
        { "igInfo", "igNamedObject", describe({ { "_directory", false }, { "_resolveState", true } }) },
        { "igDirectory", "igObjectList",
            describe({ { "_name", true }, { "_externalDirectoryList", true }, { "_infoList", true },
                { "_managingResource", true }, { "_loadPendingState", true }, { "_validState", true },
                { "_compatibleState", true }, { "_loadedRefCount", true }, { "_metaFieldPerObjectIndices", true },
                { "_concreteState", true } }) },
        { "igResource", "igObject",
            describe({ { "_imageDirectory", true }, { "_directoryList", false }, { "_relativeFilePath", true },
                { "_absoluteFilePath", true }, { "_asyncLoadState", true }, { "_loadQueue", true },
                { "_loadThread", true }, { "_autoCompatibility", true }, { "_alignmentStrings", false },
                { "_alignmentValues", false }, { "_postProcessAsyncronousFilesState", true } }) },
    };
    for (const Case& c : cases) {
        igMetaObject* cls = coreFindMetaObject(c.className);
        ASSERT_NE(cls, nullptr) << c.className;
        // describeOwnFields compares position by position with the parent, so a wrong parent would
        // make its result meaningless; the test stops here instead.
        ASSERT_EQ(cls->_parent, coreFindMetaObject(c.parentName)) << c.className;
        EXPECT_EQ(describeOwnFields(cls, cls->_parent), c.fields) << c.className;
    }
    for (const char* name : { "igInfoList", "igDirectoryList", "igShortListList" })
        EXPECT_NE(coreFindMetaObject(name), nullptr) << name;
}

TEST_F(DirectoryTest, NewObjectsCarryTheirDefaults)
{
    igDirectory* directory = igDirectory::create();
    EXPECT_TRUE(directory->_validState);
    EXPECT_NE(directory->_externalDirectoryList, nullptr);
    EXPECT_NE(directory->_infoList, nullptr);
    EXPECT_EQ(directory->_name, nullptr);

    auto* objectEntry = igObjectDirEntry::create();
    EXPECT_EQ(objectEntry->getName(), nullptr);
    EXPECT_EQ(objectEntry->_index, -1);
    // "NoMeta" stands for a missing type, both in a new entry and after setTypeMeta(nullptr), so
    // the name is text in either case.
    EXPECT_STREQ(objectEntry->_typeMetaName, "NoMeta");
    EXPECT_EQ(objectEntry->_typeMetaIndex, -1);
    objectEntry->setTypeMeta(igTestThing::getClassMeta());
    EXPECT_STREQ(objectEntry->_typeMetaName, "igTestThing");
    objectEntry->setTypeMeta(nullptr);
    EXPECT_STREQ(objectEntry->_typeMetaName, "NoMeta");

    auto* memoryEntry = igMemoryDirEntry::create();
    // Without a type of its own, a memory entry starts with the prototype that char fields use.
    EXPECT_EQ(memoryEntry->_memType, igCharMetaField::getClassMeta()->_typePrototype);
    EXPECT_EQ(memoryEntry->_memTypeSize, -1);
    EXPECT_TRUE(memoryEntry->_refCounted);

    auto* external = igExternalDirEntry::create();
    EXPECT_EQ(external->_resolveMethod, igDirEntry::kResolveExternal);
    EXPECT_STREQ(external->_directoryName, "Virozeviv");
    EXPECT_STREQ(external->_entryName, "default");

    auto* resource = igResource::create();
    EXPECT_TRUE(resource->_autoCompatibility);
    EXPECT_NE(resource->_directoryList, nullptr);

    // The element type is spelled out because the pointers have different types, from which a
    // plain braced list could not deduce one.
    for (igObject* object :
        std::initializer_list<igObject*> { directory, objectEntry, memoryEntry, external, resource })
        object->release();
}

// Sets up entry 0 as object "root", entry 1 as memory "block", entry 2 as an unnamed object and
// entry 3 as memory "root". Entries 0 and 2 share one object, and "root" occurs twice with
// different kinds, so tests can tell first match from last and object from memory. The positions
// are used as plain numbers in the tests; adding or moving an entry here changes their meaning.
class FilledDirectory : public KitFixture {
protected:
    void SetUp() override
    {
        // The core has to be up before objects can be created; TearDown goes the other way round
        // and releases them before the base class finishes.
        KitFixture::SetUp();
        directory = igDirectory::create();
        thing = igTestThing::create();
        addObject("root", thing);
        addMemory("block", block);
        addObject(nullptr, thing);
        addMemory("root", block + 1);
    }
    void TearDown() override
    {
        igRelease(thing);
        igRelease(directory);
        KitFixture::TearDown();
    }
    // Leaves the entry unnamed if name is null. After append the directory holds the entry, and
    // releasing the local reference makes it the only owner. The entry in turn holds its own
    // reference to object, so the caller keeps the one it had.
    void addObject(const char* name, igObject* object)
    {
        auto* entry = igObjectDirEntry::create();
        if (name != nullptr)
            entry->setName(name);
        entry->setRef(object);
        directory->append(entry);
        entry->release();
    }
    // The memory passed in is part of the fixture's block array, which outlives the directory
    // because TearDown releases that first.
    void addMemory(const char* name, void* memory)
    {
        auto* entry = igMemoryDirEntry::create();
        entry->setName(name);
        entry->setRef(memory);
        directory->append(entry);
        entry->release();
    }

    igDirectory* directory = nullptr;
    igTestThing* thing = nullptr;
    char block[4] = {};
};

TEST_F(FilledDirectory, LookupsAnswerTheFirstEntryOfTheName)
{
    EXPECT_EQ(directory->findEntry(nullptr), nullptr);
    EXPECT_EQ(directory->findEntry("absent"), nullptr);
    // Entry 3 has the same name, so this fixes the search order. The unnamed entry 2 lies on the
    // way and must neither match nor upset a search.
    EXPECT_EQ(directory->findEntry("root"), directory->getEntry(0));
    EXPECT_EQ(directory->findObject("root"), thing);
    // findRef returns the referent of either kind of entry, whereas findObject answers only for
    // entries that hold objects.
    EXPECT_EQ(directory->findRef("block"), block);
    EXPECT_EQ(directory->findObject("block"), nullptr) << "a memory entry holds no object";
}

TEST_F(FilledDirectory, ObjectEntriesHoldTheirObjects)
{
    // One reference from create in SetUp plus one each from entries 0 and 2.
    EXPECT_EQ(thing->getRefCount(), 3u);
    directory->getEntry(2)->setRef(nullptr);
    EXPECT_EQ(thing->getRefCount(), 2u);
}

TEST_F(FilledDirectory, ResolveEntryByNameOrElseIndex)
{
    // With a name set, the index is ignored: "root" with index 3 resolves to the object in entry
    // 0, though entry 3 is a memory block. The index counts only when the name is null, and must
    // then hit an object entry: 3 is memory, 4 is past the end and -1 lies before the start. A
    // failed attempt leaves _ref null.
    struct Case {
        const char* entryName;
        int32_t entryIndex;
        bool resolved;
        void* referent;
    };
    const Case cases[] = {
        { "root", 3, true, thing },
        { "absent", 0, false, nullptr }, // the name wins even when not found
        { nullptr, 0, true, thing },
        { nullptr, 2, true, thing },
        { "block", 0, false, nullptr }, // a memory block is not an object
        { nullptr, 3, false, nullptr },
        { nullptr, 4, false, nullptr },
        { nullptr, -1, false, nullptr },
    };
    for (const Case& c : cases) {
        auto* external = igExternalDirEntry::create();
        // A new external entry already carries the name "default", so null has to be assigned
        // explicitly to reach the lookup by index.
        static_cast<igStringMetaField*>(external->_meta->findField("_entryName"))->assign(external, c.entryName);
        external->_entryIndex = c.entryIndex;
        EXPECT_EQ(directory->resolveEntry(external), c.resolved) << c.entryIndex;
        EXPECT_EQ(external->_ref, c.referent) << c.entryIndex;
        external->release();
        // Resolving adds a reference to thing, which the external entry gives back when it is
        // destroyed; a count above 3 would mean a leak in one of the rows.
        EXPECT_EQ(thing->getRefCount(), 3u) << "the entry's reference goes with it";
    }
}

TEST_F(FilledDirectory, InfosAreFoundByNameAndAnswerFieldValues)
{
    auto* info = igInfo::create();
    info->setName("scene");
    directory->addInfo(info);
    EXPECT_EQ(info->_directory, directory);
    EXPECT_EQ(directory->findInfo("scene"), info);
    EXPECT_EQ(directory->findInfo("other"), nullptr);
    // Field values come back widened to uintptr_t, with pointers as their address. An unknown or
    // null name answers 0, which a caller cannot tell from a field whose value is 0.
    EXPECT_EQ(info->getFieldValue("_resolveState"), 1u);
    EXPECT_EQ(info->getFieldValue("_directory"), reinterpret_cast<uintptr_t>(directory));
    EXPECT_EQ(info->getFieldValue("_absent"), 0u);
    EXPECT_EQ(info->getFieldValue(nullptr), 0u);
    info->release();
}

TEST_F(FilledDirectory, ReplaceReferenceReachesEntriesAndObjectFields)
{
    auto* holder = igTestThing::create();
    holder->_child = thing;
    // _child was set directly, without counting, so the reference it stands for is added by hand.
    thing->addRef();
    addObject("holder", holder);
    auto* replacement = igTestThing::create();

    // replaceReference takes over one reference to each argument, and these are the ones it gets.
    // They bring thing to 5: three from SetUp, one for _child and one here. Three replaced
    // pointers and the handed-over reference take it down to 1. The replacement goes from 2 to 5
    // and back to 4.
    thing->addRef();
    replacement->addRef();
    // Entries 0 and 2 point at thing, and so does holder's _child.
    EXPECT_EQ(directory->replaceReference(thing, replacement), 3);
    EXPECT_EQ(directory->findObject("root"), replacement);
    EXPECT_EQ(holder->_child, replacement);
    EXPECT_EQ(thing->getRefCount(), 1u) << "only the fixture's own reference is left";
    EXPECT_EQ(replacement->getRefCount(), 4u);

    holder->release();
    replacement->release();
}

// What decides is the class the entry was stored under, not the object's class: counter sits under
// the abstract igMemoryPool and is converted, while plain sits under its own concrete class and is
// left alone. The second makeConcrete must find _concreteState set and do nothing, or counter
// would reach two conversions.
TEST_F(FilledDirectory, MakeConcreteConvertsObjectsStoredUnderAbstractClassesOnce)
{
    auto* counter = igLoadCounter::create();
    auto* entry = igObjectDirEntry::create();
    entry->setTypeMeta(igMemoryPool::getClassMeta()); // abstract, with a proxy
    entry->setRef(counter);
    directory->append(entry);
    auto* plain = igLoadCounter::create();
    auto* plainEntry = igObjectDirEntry::create();
    plainEntry->setTypeMeta(igLoadCounter::getClassMeta());
    plainEntry->setRef(plain);
    directory->append(plainEntry);

    directory->makeConcrete();
    directory->makeConcrete();
    EXPECT_EQ(counter->conversions, 1);
    EXPECT_EQ(counter->lastStoredClass, igMemoryPool::getClassMeta());
    EXPECT_EQ(plain->conversions, 0);
    EXPECT_TRUE(directory->_concreteState);

    for (igObject* object : std::initializer_list<igObject*> { counter, entry, plain, plainEntry })
        object->release();
}

class ResourceTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        resource = igResource::create();
    }
    void TearDown() override
    {
        // The pointer may be null, since a test can release the resource itself and clear it.
        igRelease(resource);
        KitFixture::TearDown();
    }
    // Adds a directory that takes as many unloads to remove as loads says. The local reference is
    // released after addDirectory, so the returned pointer is borrowed and holds only as long as
    // something else, such as the resource's list, keeps the directory.
    igDirectory* addNamed(const char* name, int32_t loads)
    {
        igDirectory* directory = igDirectory::create();
        directory->setName(name);
        directory->_loadedRefCount = loads;
        directory->_managingResource = resource;
        resource->addDirectory(directory);
        directory->release();
        return directory;
    }
    igResource* resource = nullptr;
};

// Asking for this one name creates the directory if it is not there yet, unlike "absent" in the
// next test. findDirectory hands out a counted reference, so both results are released before the
// unload, which must clear _imageDirectory as well as the list entry.
TEST_F(ResourceTest, ImageDirectoryIsMadeOnceAndDroppedByUnload)
{
    igDirectory* image = resource->findDirectory("igImageDirectory");
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->_name, "igImageDirectory");
    igDirectory* again = resource->findDirectory("igImageDirectory");
    EXPECT_EQ(again, image);
    EXPECT_EQ(resource->_directoryList->getCount(), 1);
    again->release();
    image->release();

    resource->unloadDirectory("igImageDirectory");
    EXPECT_EQ(resource->_imageDirectory, nullptr);
    EXPECT_EQ(resource->_directoryList->getCount(), 0);
}

TEST_F(ResourceTest, TheLastUnloadRemovesADirectory)
{
    addNamed("first", 2);
    addNamed("second", 1);
    EXPECT_EQ(resource->findDirectory("absent"), nullptr);
    igDirectory* found = resource->findDirectory("first");
    ASSERT_NE(found, nullptr);
    // Gives back the reference from findDirectory. The pointer is still read below, which works
    // because the list holds the directory until its second unload.
    found->release();

    resource->unloadDirectory("first");
    ASSERT_EQ(resource->_directoryList->getCount(), 2);
    EXPECT_EQ(found->_loadedRefCount, 1);
    resource->unloadDirectory("first");
    ASSERT_EQ(resource->_directoryList->getCount(), 1);
    // Removing the first directory moves "second" down to slot 0, leaving slot 1 beyond the count.
    EXPECT_STREQ(static_cast<igDirectory*>(resource->_directoryList->get(0))->_name, "second");
    EXPECT_EQ(resource->_directoryList->getPointer(1), nullptr) << "the freed slot is cleared";
}

TEST_F(ResourceTest, ADirectoryUnloadsWhatItLoadedForItsExternalReferences)
{
    igDirectory* external = addNamed("external", 1);
    igDirectory* referring = igDirectory::create();
    referring->_managingResource = resource;
    referring->_externalDirectoryList->append(external);
    // This is the last reference, so the directory is destroyed and unloads what its external list
    // names through _managingResource. That uses up the single load of "external", and the list
    // ends up empty.
    referring->release();
    EXPECT_EQ(resource->_directoryList->getCount(), 0);
}

TEST_F(ResourceTest, DirectoriesOutlivingTheirManagerForgetIt)
{
    igDirectory* external = addNamed("external", 1);
    igDirectory* referring = addNamed("referring", 1);
    referring->_externalDirectoryList->append(external);
    igDirectory* kept = addNamed("kept", 1);
    // The extra reference carries this directory past the end of the resource. A _managingResource
    // left in place would then dangle, and the final release could call into freed memory.
    kept->addRef();

    resource->release(); // its list releases "referring", which must not call back into it
    resource = nullptr;
    EXPECT_EQ(kept->_managingResource, nullptr);
    kept->release();
}

// Position i in the names list belongs to position i in the alignments list. Names are not merged:
// the second "ImageData" gets its own pair with 16 beside the first with 128. Neither list needs
// to exist before a type is registered.
TEST_F(ResourceTest, MemoryTypesKeepNamesAndAlignmentsInStep)
{
    EXPECT_EQ(resource->getMemoryTypeCount(), 0);
    EXPECT_EQ(resource->_alignmentStrings, nullptr);
    const std::pair<const char*, int32_t> types[]
        = { { "ImageData", 128 }, { "VertexArrayData", 0 }, { "ImageData", 16 } };
    for (auto [name, alignment] : types)
        resource->registerMemoryType(name, alignment);
    ASSERT_EQ(resource->getMemoryTypeCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(static_cast<igStringObj*>(resource->_alignmentStrings->get(i))->getBuffer(), types[i].first);
        EXPECT_EQ(resource->_alignmentValues->get(i), types[i].second);
    }
}

} // namespace
