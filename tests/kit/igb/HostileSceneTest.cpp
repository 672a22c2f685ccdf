// Scene files written to break the reader: objects whose lengths and counts
// run past what they read, blocks larger than the file, chains of lists deep
// enough to overflow a recursive release, and files that name themselves by
// many spellings of one path.
#include "kit/igb/IgbFixture.h"

#include "kit/core/igDataList.h"
#include "kit/core/igRefMetaField.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace igbtest;

namespace {

using HostileSceneTest = IgbFixture;

// Every loadable class checks what it read: a text's length must end inside
// its block (with the terminating NUL), a list's count inside its data.
TEST_F(HostileSceneTest, RefusesObjectsWhoseFieldsDoNotHoldTogether)
{
    igMetaObject* text = igStringObj::getClassMeta();
    struct Case {
        const char* name;
        std::function<void(IgbWriter&)> build;
        bool valid;
    };
    const Case cases[] = {
        { "text of 1 over 2 bytes",
            [text](IgbWriter& w) {
                int block = w.addMemory({ 'a', 0 }, "igCharMetaField");
                w.addObject(text, { { "_buffer", Ref { block } }, { "_length", int64_t { 1 } } }, "root");
            },
            true },
        { "text of 100000 over 2 bytes",
            [text](IgbWriter& w) {
                int block = w.addMemory({ 'a', 0 }, "igCharMetaField");
                w.addObject(text, { { "_buffer", Ref { block } }, { "_length", int64_t { 100000 } } }, "root");
            },
            false },
        { "text filling its block with no NUL",
            [text](IgbWriter& w) {
                int block = w.addMemory({ 'a', 'b' }, "igCharMetaField");
                w.addObject(text, { { "_buffer", Ref { block } }, { "_length", int64_t { 2 } } }, "root");
            },
            false },
        { "text whose NUL is not at its length",
            [text](IgbWriter& w) {
                int block = w.addMemory({ 'a', 'b', 'c', 0 }, "igCharMetaField");
                w.addObject(text, { { "_buffer", Ref { block } }, { "_length", int64_t { 1 } } }, "root");
            },
            false },
        { "text without a block but with a length",
            [text](IgbWriter& w) {
                w.addObject(text, { { "_length", int64_t { 5 } } }, "root");
            },
            false },
        { "empty text", [text](IgbWriter& w) { w.addObject(text, {}, "root"); }, true },
        { "list whose capacity passes its block",
            [](IgbWriter& w) {
                int block = w.addMemory(w.words({ 1, 2 }), "igIntMetaField");
                w.addObject(igIntList::getClassMeta(),
                    { { "_count", int64_t { 2 } }, { "_capacity", int64_t { 3 } }, { "_data", Ref { block } } },
                    "root");
            },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer;
        c.build(writer);
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_EQ(file->_validState, c.valid);
        // Whatever the directory kept walks only its own characters.
        igObject* kept = file->findObject("root");
        if (c.valid && kept != nullptr && kept->isOfType(text)) {
            auto* keptText = static_cast<igStringObj*>(kept);
            keptText->toUpper();
            EXPECT_EQ(
                keptText->getLength(), keptText->getBuffer() != nullptr ? std::strlen(keptText->getBuffer()) : 0u);
        }
    }
}

// Blocks are made before the memory section is read: a header and entries
// claiming a gigabyte in a file of a few hundred bytes must be refused before
// anything of that size is allocated.
TEST_F(HostileSceneTest, RefusesBlocksLargerThanTheRestOfTheFile)
{
    constexpr uint32_t kSectionWordOffset = 24; // header word 6
    struct Case {
        const char* name;
        std::vector<int64_t> blockSizes;
    };
    const Case cases[] = {
        { "one block of a gigabyte", { int64_t { 1 } << 30 } },
        { "small blocks adding up past the file", std::vector<int64_t>(64, 256) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer;
        int characters = writer.fieldTypeIndex("igCharMetaField");
        for (int64_t size : c.blockSizes)
            writer.addEntry(igMemoryDirEntry::getClassMeta(),
                { { "_memSize", size }, { "_memTypeIndex", int64_t { characters } } });
        std::vector<uint8_t> bytes = writer.build();
        // The section claims all that an int can say.
        const uint32_t claimed = 0x7FFFFFFF;
        std::memcpy(bytes.data() + kSectionWordOffset, &claimed, sizeof claimed);
        testing::internal::CaptureStderr();
        Held<igIGBFile> file(read(bytes));
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(file->_validState);
        EXPECT_NE(said.find("memory block larger than what is left of the file"), std::string::npos) << said;
    }
}

// Each object of a chain frees the next from inside its own release: a chain
// as long as a 4 MB file can hold overflowed the stack when the directory
// went. The entries are ordered so that the last release frees the whole
// chain at once.
TEST_F(HostileSceneTest, RefusesChainsDeeperThanAReleaseCanFollow)
{
    igMetaObject* node = igIgbNode::getClassMeta();
    struct Case {
        const char* name;
        std::function<void(IgbWriter&)> build;
        bool valid;
    };
    auto nodes = [node](int length) {
        return [node, length](IgbWriter& w) {
            for (int i = 0; i < length; ++i)
                w.addObject(node, { { "_child", Ref { i - 1 } } });
        };
    };
    auto lists = [](int length) {
        return [length](IgbWriter& w) {
            int previous = -1;
            for (int i = 0; i < length; ++i) {
                int block = w.addMemory(w.words({ static_cast<uint32_t>(previous) }), "igObjectRefMetaField");
                previous = w.addObject(igObjectList::getClassMeta(),
                    { { "_count", int64_t { previous >= 0 ? 1 : 0 } }, { "_capacity", int64_t { 1 } },
                        { "_data", Ref { block } } });
            }
        };
    };
    const Case cases[] = {
        { "nodes as deep as allowed", nodes(igIGBFile::kMaxHeldDepth), true },
        { "one node deeper", nodes(igIGBFile::kMaxHeldDepth + 1), false },
        { "100,000 nested lists", lists(100000), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IgbWriter writer;
        c.build(writer);
        Held<igIGBFile> file(read(writer.build()));
        EXPECT_EQ(file->_validState, c.valid);
    }
}

size_t countLines(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// A file naming itself as "spell.igb", "./spell.igb", "././spell.igb", ...
// re-read itself under every order of those names (factorially many reads).
// One file is one device and inode whatever its name: each entry's attempt
// is refused at once.
TEST_F(HostileSceneTest, ReadsAFileNamingItselfUnderManyNamesOnce)
{
    constexpr int kSpellings = 8;
    IgbWriter writer;
    std::string spelling = "spell.igb";
    for (int i = 0; i < kSpellings; ++i, spelling = "./" + spelling)
        writer.addEntry(igExternalDirEntry::getClassMeta(),
            { { "_directoryName", spelling }, { "_entryName", std::string("root") } });
    writer.addObject(igIgbNode::getClassMeta(), {}, "root");
    testing::internal::CaptureStderr();
    Held<igIGBFile> file(read(writer.build(), "spell.igb"));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(file->_validState);
    for (int i = 0; i < kSpellings; ++i)
        EXPECT_EQ(file->getEntry(i)->_ref, nullptr);
    EXPECT_EQ(countLines(said, "the file is being read already"), static_cast<size_t>(kSpellings)) << said;
}

// Entries that cannot be resolved from what a file holds re-read it, each
// for its own entry name; a file that fails is tried once per load, and
// chains of such files stop at the load's budget.
TEST_F(HostileSceneTest, BoundsTheFilesOneLoadReads)
{
    constexpr int kEntries = 4;
    {
        // Each entry names a file that is not there.
        IgbWriter writer;
        for (int i = 0; i < 50; ++i)
            writer.addEntry(igExternalDirEntry::getClassMeta(),
                { { "_directoryName", std::string("missing.igb") }, { "_entryName", "e" + std::to_string(i) } });
        testing::internal::CaptureStderr();
        Held<igIGBFile> file(read(writer.build(), "asks.igb"));
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(file->_validState);
        // As given, then beside the referring file.
        EXPECT_EQ(countLines(said, "cannot open the file"), 2u) << said;
    }
    {
        // file0 -> file1 -> ... -> file7, each naming the next under entry
        // names it does not have: kEntries to the power of 7 reads.
        constexpr int kFiles = 8;
        for (int f = kFiles - 1; f >= 0; --f) {
            IgbWriter writer;
            for (int i = 0; f + 1 < kFiles && i < kEntries; ++i)
                writer.addEntry(igExternalDirEntry::getClassMeta(),
                    { { "_directoryName", "file" + std::to_string(f + 1) + ".igb" },
                        { "_entryName", "absent" + std::to_string(i) } });
            writer.addObject(igIgbNode::getClassMeta(), {}, "kept");
            scratch.write("file" + std::to_string(f) + ".igb", writer.build());
        }
        testing::internal::CaptureStderr();
        Held<igIGBFile> file(igIGBFile::create());
        file->readFile((scratch.path() + "/file0.igb").c_str());
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(file->_validState);
        EXPECT_GT(countLines(said, "the load has read as many files as it may"), 0u);
        // Every entry first tries its name as given (not found here), once
        // per read of the file holding it, at most.
        EXPECT_LE(countLines(said, "cannot open the file"),
            static_cast<size_t>(kEntries * (igIGBFile::kMaxFilesPerLoad + kFiles)));
    }
}

// The manager remembers each resolved entry once, however often files ask
// for it, and finds directories by name among many.
TEST_F(HostileSceneTest, KeepsOneCopyOfEachResolvedEntry)
{
    igResource* manager = igResource::getCore();
    ASSERT_NE(manager, nullptr);
    IgbWriter library;
    library.addObject(igIgbNode::getClassMeta(), { { "_value", int64_t { 3 } } }, "root");
    scratch.write("library.igb", library.build());
    IgbWriter asking;
    for (int i = 0; i < 3; ++i)
        asking.addEntry(igExternalDirEntry::getClassMeta(),
            { { "_directoryName", std::string("library.igb") }, { "_entryName", std::string("root") } });
    for (int round = 0; round < 2; ++round) {
        Held<igIGBFile> file(read(asking.build(), "asking.igb"));
        ASSERT_TRUE(file->_validState);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(file->getEntry(i)->_ref, nullptr);
    }
    Held<igDirectory> remembered(manager->findDirectory("library.igb"));
    ASSERT_NE(remembered.get(), nullptr);
    EXPECT_EQ(remembered->_count, 1);

    // Many names, two of them alike: the first of a name answers until it
    // goes.
    std::vector<igDirectory*> made;
    for (int i = 0; i < 2000; ++i) {
        igDirectory* directory = igDirectory::create();
        directory->setName(i == 1999 ? "name0" : ("name" + std::to_string(i)).c_str());
        directory->_loadedRefCount = 1;
        manager->addDirectory(directory);
        directory->release();
        made.push_back(directory);
    }
    Held<igDirectory> first(manager->findDirectory("name0"));
    EXPECT_EQ(first.get(), made[0]);
    manager->unloadDirectory("name0");
    Held<igDirectory> second(manager->findDirectory("name0"));
    EXPECT_EQ(second.get(), made[1999]);
    Held<igDirectory> middle(manager->findDirectory("name1000"));
    EXPECT_EQ(middle.get(), made[1000]);
}

} // namespace
