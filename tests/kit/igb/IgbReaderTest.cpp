/*
 * Builds scenes with IgbWriter, reads them back through the fixture and checks what is accepted,
 * what the objects then hold and what is refused. sampleScene makes the valid four-entry file that
 * several tests read as it is, cut short or spoil in one place. References in a scene are entry
 * indices, counted in the order the writer's calls add them, so moving a call changes what later
 * references mean. Tests with a table of cases take a new writer and a new file for each case. A
 * refused file still comes back as an object with _validState false, and Held releases it even
 * when an assertion leaves the test early.
 */
#include "kit/igb/IgbFixture.h"

#include "kit/core/igDataList.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igThread.h"

#include <dirent.h>

#include <cstring>
#include <functional>

using namespace igbtest;

namespace {

// Entries of the sample scene.
enum SampleEntry { kText, kNumbers, kChildNode, kRootNode, kSampleEntries };

// A block of characters (6 bytes, so the next block needs padding), a block
// of two ints, and two nodes, the root using every kind of field.
IgbWriter sampleScene(int version, bool bigEndian)
{
    // The four calls below must keep the order of SampleEntry, whose values serve as the entry
    // indices of these blocks and nodes.
    IgbWriter writer(version, bigEndian);
    writer.addMemory({ 'h', 'e', 'l', 'l', 'o', 0 }, "igCharMetaField");
    // The second int has four different bytes, so a missed swap shows: it would come out as
    // 0x04030201.
    writer.addMemory(writer.words({ 1, 0x01020304 }), "igIntMetaField");
    writer.addObject(
        igIgbNode::getClassMeta(), { { "_value", int64_t { 7 } }, { "_label", std::string("child") } }, "child");
    // The root takes kText over through _block but merely points into kNumbers through _raw. A
    // test that adds another node with kText as its _block relies on the first one having taken
    // it.
    writer.addObject(igIgbNode::getClassMeta(),
        { { "_name", std::string("top") }, { "_value", int64_t { 42 } }, { "_scale", 1.5 },
            { "_label", std::string("a label") }, { "_child", Ref { kChildNode } }, { "_block", Ref { kText } },
            { "_raw", Ref { kNumbers } } },
        "root");
    return writer;
}

// The result includes ".", ".." and the descriptor opendir itself uses, so it serves to compare
// two calls and is not the true number of open files. It is 0 where the folder cannot be opened.
int openDescriptors()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder) != nullptr)
            ++count;
        closedir(folder);
    }
    return count;
}

using IgbReaderTest = IgbFixture;

TEST_F(IgbReaderTest, ReadsEveryVersionInEitherByteOrder)
{
    struct Case {
        int version;
        bool bigEndian;
    };
    for (Case c : { Case { 4, false }, Case { 4, true }, Case { 3, false }, Case { 3, true }, Case { 2, true } }) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << (c.bigEndian ? " big" : " little"));
        Held<igIGBFile> file(read(sampleScene(c.version, c.bigEndian).build()));
        ASSERT_TRUE(file->_validState);
        EXPECT_FALSE(file->_loadPendingState);
        // The two agree on a little-endian machine, where a big-endian file is the one whose bytes
        // need swapping.
        EXPECT_EQ(file->_endianSwap, c.bigEndian);
        EXPECT_EQ(file->_magicVersion, c.version);
        // Asserted, because the checks below index entries by SampleEntry.
        ASSERT_EQ(file->_count, kSampleEntries);
        // The file was read by its full path, but the directory is named by the last part alone.
        EXPECT_STREQ(file->_name, "scene.igb");

        auto* root = static_cast<igIgbNode*>(file->findObject("root"));
        ASSERT_NE(root, nullptr);
        EXPECT_STREQ(root->_name, "top");
        EXPECT_EQ(root->_value, 42);
        EXPECT_FLOAT_EQ(root->_scale, 1.5f);
        EXPECT_STREQ(root->_label, "a label");
        ASSERT_NE(root->_child, nullptr);
        // The reference must lead to the very object the directory holds, not to a second one with
        // equal fields.
        EXPECT_EQ(root->_child, file->findObject("child"));
        EXPECT_EQ(root->_child->_value, 7);
        EXPECT_STREQ(root->_child->_label, "child");
        EXPECT_EQ(root->_block, file->getEntry(kText)->_ref);
        EXPECT_STREQ(static_cast<const char*>(root->_block), "hello");
        // The ints come out in this machine's order whatever the file's.
        ASSERT_EQ(root->_raw, file->getEntry(kNumbers)->_ref);
        EXPECT_EQ(static_cast<const int32_t*>(root->_raw)[0], 1);
        EXPECT_EQ(static_cast<const int32_t*>(root->_raw)[1], 0x01020304);
        EXPECT_TRUE(file->_concreteState);
    }
}

TEST_F(IgbReaderTest, ReadsTheVersionWordAndItsFlags)
{
    struct Case {
        uint32_t versionWord;
        bool valid;
        bool cruft;
        bool info;
    };
    // The low 16 bits are the version and the top bit announces the info list. So 0x80000001 is
    // version 1 with info and with _hasVersion1Cruft false, while a plain 1 is the other way
    // round. Version 5 is refused with or without the flag.
    const Case cases[] = {
        { 1, true, true, false },
        { 0x80000001, true, false, true },
        { 0x80000004, true, false, true },
        { 5, false, false, false },
        { 0x80000005, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.versionWord);
        int version = static_cast<int>(c.versionWord & 0xFFFF);
        // For version 5 the body is written as version 4, and setVersionWord below puts the 5 in
        // the header.
        IgbWriter writer(version > 4 ? 4 : version);
        writer.addObject(igIgbNode::getClassMeta(), { { "_value", int64_t { 3 } } }, "root");
        // The list is added in each case, so _hasInfo has to follow the flag in the version word
        // and not the presence of a list.
        int list = writer.addObject(igInfoList::getClassMeta(), {});
        writer.setInfo(list);
        writer.setVersionWord(c.versionWord);
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_EQ(file->_validState, c.valid);
        // A refused file need not hold "root", which the checks below dereference.
        if (!c.valid)
            continue;
        EXPECT_EQ(file->_hasVersion1Cruft, c.cruft);
        EXPECT_EQ(file->_hasInfo, c.info);
        EXPECT_EQ(static_cast<igIgbNode*>(file->findObject("root"))->_value, 3);
        if (c.info) {
            EXPECT_EQ(file->_infoList, file->getEntry(list)->_ref);
        }
    }
}

TEST_F(IgbReaderTest, EveryTruncationFailsAndClosesTheFile)
{
    for (bool big : { false, true }) {
        for (int version : { 4, 3 }) {
            IgbWriter writer = sampleScene(version, big);
            // Adds an info list to the scene, so that cuts are also tried on a file that names
            // one.
            int list = writer.addObject(igInfoList::getClassMeta(), {});
            writer.setInfo(list);
            std::vector<uint8_t> bytes = writer.build();
            // Taken before the first read, so a descriptor left open by even one of the cuts makes
            // the later count higher.
            const int before = openDescriptors();
            // Tries each length from 0 up to one byte short of the whole file.
            for (size_t length = 0; length < bytes.size(); ++length) {
                Held<igIGBFile> file(read({ bytes.begin(), bytes.begin() + static_cast<long>(length) }));
                ASSERT_FALSE(file->_validState) << "cut at " << length << " of " << bytes.size();
                EXPECT_EQ(file->_file, nullptr);
            }
            EXPECT_EQ(openDescriptors(), before);
            // The uncut bytes must load, which shows that the failures above came from the cuts
            // and not from the scene.
            Held<igIGBFile> whole(read(bytes));
            EXPECT_TRUE(whole->_validState);
        }
    }
}

TEST_F(IgbReaderTest, PadsBlocksToFourBytes)
{
    Held<igIGBFile> file(read(sampleScene(4, false).build()));
    ASSERT_TRUE(file->_validState);
    // The 6-byte block is followed by 2 bytes of padding: the ints start at 8.
    auto* numbers = static_cast<igMemoryDirEntry*>(file->getEntry(kNumbers));
    // The size is that of the two ints alone, without padding. If the reader did not skip the 2
    // padding bytes, the first int would start too early and not be 1.
    EXPECT_EQ(numbers->_memSize, 8);
    EXPECT_EQ(static_cast<const int32_t*>(numbers->_ref)[0], 1);
}

TEST_F(IgbReaderTest, AlignsBlocksByTheirMemoryType)
{
    // Has to happen before the reads, since the file gives the alignment by name and the manager
    // supplies the number.
    igResource::getCore()->registerMemoryType("ImageData", 128);
    struct Case {
        const char* alignmentName; // null: no alignment index
        uintptr_t alignment;
    };
    // A registered name gives its own alignment, an unregistered one falls back to 16. With no
    // index, 1 accepts whatever address comes, so that case checks just the contents.
    for (Case c : { Case { "ImageData", 128 }, Case { "NoSuchType", 16 }, Case { nullptr, 1 } }) {
        SCOPED_TRACE(c.alignmentName != nullptr ? c.alignmentName : "none");
        IgbWriter writer;
        int alignment = c.alignmentName != nullptr ? writer.alignmentIndex(c.alignmentName) : -1;
        // A first block of 3 bytes, so the second is not aligned by accident.
        writer.addMemory({ 1, 2, 3 }, "igCharMetaField");
        int block = writer.addMemory(std::vector<uint8_t>(40, 9), "igCharMetaField", alignment);
        Held<igIGBFile> file(read(writer.build()));
        ASSERT_TRUE(file->_validState);
        auto address = reinterpret_cast<uintptr_t>(file->getEntry(block)->_ref);
        EXPECT_EQ(address % c.alignment, 0u);
        // The last of the 40 bytes shows that the block was filled to its end from its aligned
        // start.
        EXPECT_EQ(static_cast<const uint8_t*>(file->getEntry(block)->_ref)[39], 9);
    }
}

// The parent class was written with fewer fields than it has now: the
// subclass's stored field numbers move up by the difference.
TEST_F(IgbReaderTest, MapsStoredFieldsPastAParentThatGrew)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> leafFields;
        int32_t leafParent; // -2: as written; -3: the node names itself as its parent
        bool valid;
    };
    // As written, the node has 5 fields and the leaf 6; in memory the node has 11. Stored index 5
    // therefore moves up by 11 - 5 = 6 and lands on 11, _extra. Index 6 is refused because a class
    // of 6 fields ends at 5.
    const Case cases[] = {
        { "first own field maps past the grown parent", { 5 }, -2, true },
        { "stored index not below the written count", { 6 }, -2, false },
        { "parent index past the table", { 5 }, 99, false },
        { "parent index after the class", { 5 }, 7, false },
        { "stored index of igObject's own fields", { 2 }, -2, false },
        { "parent that is its own parent", { 4 }, -3, false },
    };
    igMetaObject* leafClass = igIgbLeaf::getClassMeta();
    // Four fields of igNamedObject and seven of igIgbNode come before _extra. A field added to
    // igIgbNode changes this number and the arithmetic of the cases.
    ASSERT_EQ(leafClass->findFieldPosition(leafClass->findField("_extra")), 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer;
        // The node is asked for before the leaf because a parent index that comes after its class
        // is refused.
        int node = writer.classIndex(igIgbNode::getClassMeta());
        int leaf = writer.classIndex(leafClass);
        // The node as written: igNamedObject's four fields and _value.
        writer.setStoredFields(node, { 3, 4 }, 5);
        // Six counts the parent's five as well, which leaves the leaf one field of its own.
        writer.setStoredFields(leaf, c.leafFields, 6);
        // -3 changes the node's own parent and -2 changes nothing; other values are written as the
        // leaf's parent, even past the table.
        if (c.leafParent == -3) {
            writer.setParent(node, node);
        } else if (c.leafParent != -2) {
            writer.setParent(leaf, c.leafParent);
        }
        // The record is one word because the leaf stores one field. Without the shift, 42 would go
        // to field 5 in memory, which is _scale.
        writer.addObjectRecord(leafClass, writer.words({ 42 }), "root");
        Held<igIGBFile> file(read(writer.build()));
        ASSERT_EQ(file->_validState, c.valid);
        if (!c.valid)
            continue;
        auto* root = static_cast<igIgbLeaf*>(file->findObject("root"));
        EXPECT_EQ(root->_extra, 42);
        // _value is not among the leaf's stored fields, so it keeps its default.
        EXPECT_EQ(root->_value, 0);
    }
}

// Each case spoils one index or reference of an otherwise valid file.
TEST_F(IgbReaderTest, RefusesIndicesAndReferencesOutOfRange)
{
    igMetaObject* node = igIgbNode::getClassMeta();
    // The node and fields are captured by value because the returned function runs later, after
    // withNode has returned.
    auto withNode
        = [node](Fields fields) { return [node, fields](IgbWriter& w) { w.addObject(node, fields, "bad"); }; };
    struct Case {
        const char* name;
        std::function<void(IgbWriter&)> spoil;
    };
    const Case cases[] = {
        { "class index of an object entry",
            [](IgbWriter& w) {
                w.addEntry(igObjectDirEntry::getClassMeta(), { { "_typeMetaIndex", int64_t { 99 } } });
            } },
        { "object entry with no class", [](IgbWriter& w) { w.addEntry(igObjectDirEntry::getClassMeta(), {}); } },
        { "memory type index",
            [](IgbWriter& w) {
                w.addEntry(igMemoryDirEntry::getClassMeta(),
                    { { "_memTypeIndex", int64_t { 99 } }, { "_alignmentTypeIndex", int64_t { -1 } } });
            } },
        { "memory type index of -1",
            [](IgbWriter& w) {
                // -1 means "none" for an alignment, but a block cannot do without a memory type.
                w.addEntry(igMemoryDirEntry::getClassMeta(),
                    { { "_memTypeIndex", int64_t { -1 } }, { "_alignmentTypeIndex", int64_t { -1 } } });
            } },
        { "alignment index",
            [](IgbWriter& w) {
                // The scene names no alignment types, so index 3 points past an empty table.
                w.addMemory({ 1, 2, 3, 4 }, "igCharMetaField", 3);
            } },
        { "block larger than the memory section",
            [](IgbWriter& w) {
                // The entry claims 64 bytes without adding them. The section has just the sample's
                // 16: 6 of text, 2 of padding and 8 of ints.
                w.addEntry(igMemoryDirEntry::getClassMeta(),
                    { { "_memSize", int64_t { 64 } },
                        { "_memTypeIndex", int64_t { w.fieldTypeIndex("igCharMetaField") } },
                        { "_alignmentTypeIndex", int64_t { -1 } } });
            } },
        { "negative block size",
            [](IgbWriter& w) {
                // A negative size lowers the total of the blocks, so comparing that total with the
                // section would not catch it.
                w.addEntry(igMemoryDirEntry::getClassMeta(),
                    { { "_memSize", int64_t { -8 } },
                        { "_memTypeIndex", int64_t { w.fieldTypeIndex("igCharMetaField") } },
                        { "_alignmentTypeIndex", int64_t { -1 } } });
            } },
        { "unknown field type",
            [](IgbWriter& w) {
                w.addMemory({ 1, 2, 3, 4 }, "igNoSuchMetaField");
            } },
        { "info list index", [](IgbWriter& w) { w.setInfo(99); } },
        { "info word naming a node", [](IgbWriter& w) { w.setInfo(kRootNode); } },
        { "object reference out of range", withNode({ { "_child", Ref { 50 } } }) },
        { "negative object reference", withNode({ { "_child", Ref { -7 } } }) },
        { "object reference to a block", withNode({ { "_child", Ref { kText } } }) },
        { "object reference to another class", withNode({ { "_child", Ref { kSampleEntries } } }) },
        { "block reference to an object", withNode({ { "_block", Ref { kChildNode } } }) },
        { "raw reference to an object", withNode({ { "_raw", Ref { kChildNode } } }) },
        { "block taken over twice", withNode({ { "_block", Ref { kText } } }) },
        { "block of ints as a block of nodes", withNode({ { "_children", Ref { kNumbers } } }) },
        { "string wider than its record",
            [node](IgbWriter& w) {
                // The first word is taken as the length of a string, 1000, but 4 bytes follow it
                // in the record.
                w.addObjectRecord(node, w.words({ 1000, 0x41414141 }), "bad");
            } },
        { "record longer than the object table", [node](IgbWriter& w) { w.addObjectRecord(node, {}, "bad", 0x7F); } },
        { "list with a negative count",
            [](IgbWriter& w) {
                // Both numbers are below the 2 ints of the data, so upper limits alone would let
                // them through.
                w.addObject(igIntList::getClassMeta(),
                    { { "_count", int64_t { -1 } }, { "_capacity", int64_t { -0x20000000 } },
                        { "_data", Ref { kNumbers } } });
            } },
        { "bool that is neither true nor false",
            [](IgbWriter& w) {
                w.addEntry(igMemoryDirEntry::getClassMeta(),
                    { { "_memTypeIndex", int64_t { w.fieldTypeIndex("igCharMetaField") } },
                        { "_alignmentTypeIndex", int64_t { -1 } }, { "_refCounted", int64_t { 3 } } });
            } },
        { "list count beyond its data",
            [](IgbWriter& w) {
                // Count and capacity agree with each other, so the fault shows only against the
                // block, which has 2 ints.
                w.addObject(igIntList::getClassMeta(),
                    { { "_count", int64_t { 5 } }, { "_capacity", int64_t { 5 } }, { "_data", Ref { kNumbers } } });
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer = sampleScene(4, false);
        // An entry of another class than the node fields ask for.
        writer.addObject(igIntList::getClassMeta(), {});
        // Runs after the list is added, so that the list has index 4. That is what kSampleEntries
        // stands for in the case of a reference to another class.
        c.spoil(writer);
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_FALSE(file->_validState);
        // Whatever stays in the directory can be released: no list counts
        // past its data.
        for (int32_t i = 0; i < file->_count; ++i) {
            auto* entry = file->getEntry(i);
            igObject* object = entry->isOfType(igObjectDirEntry::getClassMeta())
                ? static_cast<igObjectDirEntry*>(entry)->getObject()
                : nullptr;
            if (object == nullptr || !object->isOfType(igDataList::getClassMeta()))
                continue;
            auto* list = static_cast<igDataList*>(object);
            // The field knows how many elements the block behind _data really has, a number that
            // does not come from the list's own count or capacity.
            auto* data = static_cast<igMemoryRefMetaField*>(list->_meta->findField("_data"));
            EXPECT_GE(list->_count, 0);
            EXPECT_LE(list->_count, list->_capacity);
            // The two checks above put the capacity at 0 or more, so the cast to an unsigned type
            // keeps its value.
            EXPECT_LE(static_cast<size_t>(list->_capacity), data->elementCount(data->pointerIn(list)));
        }
    }
}

// A file names which classes are made: only plain data classes may be.
TEST_F(IgbReaderTest, MakesOnlyLoadableDataClasses)
{
    struct Case {
        const char* name;
        igMetaObject* cls;
        bool asEntry;
    };
    const Case cases[] = {
        { "file", igStandardFile::getClassMeta(), false },
        { "thread", igThread::getClassMeta(), false },
        { "directory", igDirectory::getClassMeta(), false },
        { "resource manager", igResource::getClassMeta(), false },
        { "class description", igMetaObject::getClassMeta(), false },
        { "node as an entry", igIgbNode::getClassMeta(), true },
        { "file as an entry", igStandardFile::getClassMeta(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer;
        // As an entry, the class stands in the directory where an entry class belongs. igIgbNode
        // is loadable as an object, yet it is refused in that place.
        if (c.asEntry) {
            writer.addEntry(c.cls, {});
        } else {
            writer.addObject(c.cls, {});
        }
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_FALSE(file->_validState);
    }
}

TEST_F(IgbReaderTest, HandsBlocksOfNodesToTheOneFieldThatTakesThem)
{
    IgbWriter writer;
    int first = writer.addObject(igIgbNode::getClassMeta(), { { "_value", int64_t { 1 } } });
    int second = writer.addObject(igIgbNode::getClassMeta(), { { "_value", int64_t { 2 } } });
    // In the file the block holds entry indices, here 0, -1 and 1. The reader turns them into
    // pointers, with -1 becoming null, so the gap must stay at position 1.
    int nodes
        = writer.addMemory(writer.words({ static_cast<uint32_t>(first), 0xFFFFFFFF, static_cast<uint32_t>(second) }),
            "igObjectRefMetaField");
    writer.addObject(igIgbNode::getClassMeta(), { { "_children", Ref { nodes } } }, "root");
    Held<igIGBFile> file(read(writer.build()));
    ASSERT_TRUE(file->_validState);
    auto* root = static_cast<igIgbNode*>(file->findObject("root"));
    auto** children = static_cast<igIgbNode**>(root->_children);
    ASSERT_NE(children, nullptr);
    EXPECT_EQ(children[0], file->getEntry(first)->_ref);
    EXPECT_EQ(children[1], nullptr);
    EXPECT_EQ(children[2], file->getEntry(second)->_ref);
    // Held by its entry and by the block.
    EXPECT_EQ(children[0]->getRefCount(), 2u);
}

TEST_F(IgbReaderTest, ReadsNothingWithoutAFile)
{
    Held<igIGBFile> noPath(igIGBFile::create());
    // A null path and a path with no file behind it both return 0 and leave the directory invalid.
    EXPECT_EQ(noPath->readFile(nullptr), 0);
    EXPECT_FALSE(noPath->_validState);
    Held<igIGBFile> missing(igIGBFile::create());
    EXPECT_EQ(missing->readFile((scratch.path() + "/missing.igb").c_str()), 0);
    EXPECT_FALSE(missing->_validState);
    // A file with no entries is complete, so unlike a missing one it is valid and has a count of
    // 0.
    Held<igIGBFile> empty(read(IgbWriter().build()));
    EXPECT_TRUE(empty->_validState);
    EXPECT_EQ(empty->_count, 0);
}

} // namespace

namespace {

// Counted references that lead back to their start would never be freed:
// the file is refused, and its objects go with the directory (the leak
// checker of the test run sees any that stay).
TEST_F(IgbReaderTest, RefusesCountedReferencesInACircle)
{
    igMetaObject* node = igIgbNode::getClassMeta();
    struct Case {
        const char* name;
        std::function<void(IgbWriter&)> build;
        bool valid;
    };
    const Case cases[] = {
        { "node holding itself",
            [node](IgbWriter& w) {
                // The node is the first thing added, so index 0 is its own entry.
                w.addObject(node, { { "_child", Ref { 0 } } });
            },
            false },
        { "two nodes holding each other",
            [node](IgbWriter& w) {
                // Refers forward to an entry that is added next, so the circle closes only once
                // both nodes are there.
                w.addObject(node, { { "_child", Ref { 1 } } });
                w.addObject(node, { { "_child", Ref { 0 } } });
            },
            false },
        { "list holding itself",
            [](IgbWriter& w) {
                // The block is entry 0 and the list that takes it is entry 1, so the 1 inside the
                // block leads back to the list.
                int block = w.addMemory(w.words({ 1 }), "igObjectRefMetaField");
                w.addObject(igObjectList::getClassMeta(),
                    { { "_count", int64_t { 1 } }, { "_capacity", int64_t { 1 } }, { "_data", Ref { block } } });
            },
            false },
        { "node holding itself through its block of nodes",
            [node](IgbWriter& w) {
                // The same circle as for the list, but through an owned block in a plain field:
                // the block is entry 0, the node entry 1.
                int block = w.addMemory(w.words({ 1 }), "igObjectRefMetaField");
                w.addObject(node, { { "_children", Ref { block } } });
            },
            false },
        { "two nodes holding one",
            [node](IgbWriter& w) {
                // Reaching one node by two ways is sharing, not a circle. This case must load, so
                // a search for circles may not refuse a node just because it was met before.
                w.addObject(node, { { "_value", int64_t { 1 } } });
                w.addObject(node, { { "_child", Ref { 0 } } });
                w.addObject(node, { { "_child", Ref { 0 } } });
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new writer makes indices start at 0 again, which the references in the cases depend
        // on.
        IgbWriter writer;
        c.build(writer);
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_EQ(file->_validState, c.valid);
    }
}

} // namespace
