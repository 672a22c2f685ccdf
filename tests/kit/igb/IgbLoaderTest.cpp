/*
 * Loads, finds and unloads small files by name through the resource manager and checks which
 * directories stay registered and how they are counted. SetUp points the manager at the scratch
 * folder, so a bare name such as "B.igb" leads to a file a test has just written. A pointer from
 * loadDirectory is balanced by unloadDirectory or left to the manager, while one from
 * findDirectory is a counted reference the test releases itself. Two tests also read a file
 * directly, to check what external entries do outside loadDirectory.
 */
#include "kit/igb/IgbFixture.h"

#include "kit/core/igDataList.h"
#include "kit/core/igRefMetaField.h"

using namespace igbtest;

namespace {

class IgbLoaderTest : public IgbFixture {
protected:
    void SetUp() override
    {
        // The base class has to start the core first, since the manager fetched next comes from
        // it.
        IgbFixture::SetUp();
        manager = igResource::getCore();
        ASSERT_NE(manager, nullptr);
        static_cast<igStringMetaField*>(manager->_meta->findField("_relativeFilePath"))
            ->assign(manager, scratch.path().c_str());
    }

    // A file whose entry "root" is a node holding value.
    void writeLeafFile(const std::string& name, int value)
    {
        IgbWriter writer;
        writer.addObject(igIgbNode::getClassMeta(), { { "_value", int64_t { value } } }, "root");
        scratch.write(name, writer.build());
    }

    // Borrowed from the core in SetUp; the tests do not release it.
    igResource* manager = nullptr;
};

// A reads B through its external table and refers to B's root by position.
TEST_F(IgbLoaderTest, LinksIndexedEntriesToTheFilesOfTheExternalTable)
{
    writeLeafFile("B.igb", 5);
    IgbWriter a;
    a.addExternal("B.igb");
    // Both indices are 0: the first name in A's external table, B.igb, and the first entry of B,
    // its "root".
    int external = a.addEntry(igExternalIndexedEntry::getClassMeta(),
        { { "_directoryIndex", int64_t { 0 } }, { "_entryIndex", int64_t { 0 } } });
    a.addObject(igIgbNode::getClassMeta(), { { "_child", Ref { external } } }, "root");
    scratch.write("A.igb", a.build());

    igDirectory* loaded = manager->loadDirectory("A.igb");
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->_validState);
    igDirectory* b = manager->findDirectory("B.igb");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->_validState);
    // The single load is the one made for A's external table; the findDirectory call above does
    // not add to it.
    EXPECT_EQ(b->_loadedRefCount, 1);
    auto* root = static_cast<igIgbNode*>(loaded->findObject("root"));
    ASSERT_NE(root->_child, nullptr);
    EXPECT_EQ(root->_child, b->findObject("root"));
    EXPECT_EQ(root->_child->_value, 5);
    // The relative folder is the caller's again once A is read.
    EXPECT_STREQ(manager->_relativeFilePath, scratch.path().c_str());
    // Gives back the reference from findDirectory. Unloading A then takes B's load count from 1 to
    // 0, and B leaves the manager.
    b->release();

    // Unloading A drops the directories loaded for it.
    manager->unloadDirectory("A.igb");
    igDirectory* gone = manager->findDirectory("B.igb");
    EXPECT_EQ(gone, nullptr);
    // Takes the expected null, and still gives the reference back if the check above failed.
    igRelease(gone);
}

TEST_F(IgbLoaderTest, ResolvesDirectoryEntriesByNameOrFallsBackToRoot)
{
    struct Case {
        const char* entryName;
        int expected; // 0: unresolved
    };
    // B has one object, "root" with value 5, so "absent" can get its 5 only from the fallback.
    for (Case c : { Case { "root", 5 }, Case { "absent", 5 } }) {
        SCOPED_TRACE(c.entryName);
        writeLeafFile("B.igb", 5);
        IgbWriter a;
        int external = a.addEntry(igExternalDirEntry::getClassMeta(),
            { { "_directoryName", std::string("B.igb") }, { "_entryName", std::string(c.entryName) } });
        a.addObject(igIgbNode::getClassMeta(), { { "_child", Ref { external } } }, "root");
        Held<igIGBFile> file(read(a.build(), "A.igb"));
        ASSERT_TRUE(file->_validState);
        auto* root = static_cast<igIgbNode*>(file->findObject("root"));
        ASSERT_NE(root->_child, nullptr);
        EXPECT_EQ(root->_child->_value, c.expected);
        // The manager remembers the answer under the directory's name.
        igDirectory* remembered = manager->findDirectory("B.igb");
        ASSERT_NE(remembered, nullptr);
        // The entry is listed under the name that was asked for, so "absent" is found here
        // although B.igb has no such entry.
        auto* copy = static_cast<igDirEntry*>(remembered->findEntry(c.entryName));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->_ref, root->_child);
        remembered->release();
        // Without this the second case would start with the directory remembered by the first
        // instead of a clean manager.
        manager->unloadDirectory("B.igb");
    }
}

// Files that name themselves or each other fail or stay unresolved, and
// never recurse.
TEST_F(IgbLoaderTest, RefusesToLoadADirectoryWhileItLoads)
{
    IgbWriter self;
    self.addExternal("self.igb");
    self.addObject(igIgbNode::getClassMeta(), {}, "root");
    scratch.write("self.igb", self.build());
    igDirectory* selfLoaded = manager->loadDirectory("self.igb");
    ASSERT_NE(selfLoaded, nullptr);
    // A refused load still returns its directory, so failure shows in _validState and not in a
    // null pointer.
    EXPECT_FALSE(selfLoaded->_validState);

    IgbWriter ping, pong;
    ping.addExternal("pong.igb");
    pong.addExternal("ping.igb");
    scratch.write("ping.igb", ping.build());
    scratch.write("pong.igb", pong.build());
    igDirectory* pingLoaded = manager->loadDirectory("ping.igb");
    ASSERT_NE(pingLoaded, nullptr);
    // Loading ping loads pong, whose table asks for ping while ping is still loading. That request
    // is refused, which makes pong the invalid one.
    igDirectory* pongLoaded = manager->findDirectory("pong.igb");
    ASSERT_NE(pongLoaded, nullptr);
    EXPECT_FALSE(pongLoaded->_validState);
    // A failed load must end its pending state too.
    EXPECT_FALSE(pongLoaded->_loadPendingState);
    pongLoaded->release();

    // An entry naming its own file, read outside the manager.
    IgbWriter loop;
    int external = loop.addEntry(igExternalDirEntry::getClassMeta(),
        { { "_directoryName", std::string("loop.igb") }, { "_entryName", std::string("root") } });
    // The node is called "nothing" so that the file has no object named "root" that could answer
    // the entry.
    loop.addObject(igIgbNode::getClassMeta(), { { "_child", Ref { external } } }, "nothing");
    Held<igIGBFile> file(read(loop.build(), "loop.igb"));
    // An external entry that stays unresolved leaves its file valid with a null _ref, whereas a
    // self-reference in the external table fails the file.
    EXPECT_TRUE(file->_validState);
    EXPECT_EQ(file->getEntry(external)->_ref, nullptr);
}

TEST_F(IgbLoaderTest, CountsLoadsAndUnloadsByName)
{
    writeLeafFile("B.igb", 5);
    igDirectory* first = manager->loadDirectory("B.igb");
    igDirectory* second = manager->loadDirectory("B.igb");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->_loadedRefCount, 2);
    EXPECT_TRUE(first->_compatibleState);

    // Taken while B is registered, so the count must end one lower.
    const int known = manager->_directoryList->getCount();
    manager->unloadDirectory("not loaded");
    manager->unloadDirectory(nullptr);
    EXPECT_EQ(manager->_directoryList->getCount(), known);

    // Two loads need two unloads: this one takes the count from 2 to 1 and B stays, the next takes
    // it to 0.
    manager->unloadDirectory("B.igb");
    igDirectory* still = manager->findDirectory("B.igb");
    EXPECT_EQ(still, first);
    igRelease(still);
    manager->unloadDirectory("B.igb");
    igDirectory* gone = manager->findDirectory("B.igb");
    EXPECT_EQ(gone, nullptr);
    EXPECT_EQ(manager->_directoryList->getCount(), known - 1);
}

TEST_F(IgbLoaderTest, KeepsADirectoryWhoseFileFailsRegisteredAndInvalid)
{
    scratch.write("broken.igb", { 1, 2, 3 });
    igDirectory* broken = manager->loadDirectory("broken.igb");
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->_validState);
    // The second load finds the failed directory by name and counts up to 2, just as for a good
    // one.
    EXPECT_EQ(manager->loadDirectory("broken.igb"), broken);
    EXPECT_EQ(broken->_loadedRefCount, 2);
    // A name longer than any path the manager builds is not found.
    igDirectory* longName = manager->loadDirectory(std::string(3000, 'x').c_str());
    ASSERT_NE(longName, nullptr);
    EXPECT_FALSE(longName->_validState);
}

} // namespace
