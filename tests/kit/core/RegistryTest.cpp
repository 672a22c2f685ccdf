/*
 * Gives an igRegistry small settings files and direct setter calls, and checks which values,
 * section numbers and switches result. The fixture makes a temporary folder; write puts a file
 * there, load has the registry read it, and lookUp fetches one value as text. One registry serves
 * a whole test, so a test can load several files in turn and see what a new file replaces and what
 * it leaves. The search-order test also changes the working directory and an environment variable,
 * both shared by the whole process, and puts them back at its end.
 */
#include "KitFixture.h"

#include "kit/core/igRegistry.h"
#include "kit/core/igStringObj.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RegistryTest : public KitFixture {
protected:
    void SetUp() override
    {
        // The kit is set up first, because the registry and the string object below are kit
        // objects.
        KitFixture::SetUp();
        registry = igRegistry::create();
        text = igStringObj::create();
        // A writable array, since mkdtemp replaces the six X characters in place with the name it
        // chose.
        char pattern[] = "/tmp/kitRegistryXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    // Undoes SetUp in reverse: the kit objects are released while the kit is still up.
    void TearDown() override
    {
        text->release();
        registry->release();
        fs::remove_all(folder);
        KitFixture::TearDown();
    }
    std::string write(const std::string& content, const char* name = "zoredoz.ini")
    {
        // Binary mode writes line ends and zero bytes unchanged. The stream is a temporary that
        // closes at the end of this statement, so the file is complete before anything reads it.
        std::ofstream(folder / name, std::ios::binary) << content;
        return folder.string();
    }
    // The null name makes the registry use its default file name, which is the one that write uses
    // by default. The folder is passed as the root.
    bool load(const std::string& content) { return registry->loadFile(nullptr, write(content).c_str()); }
    // The stored text, or "<none>".
    std::string lookUp(int32_t section, const char* name)
    {
        // Asks for the entry first, because getString with an empty default would give the same
        // text for a missing value and an empty one.
        if (registry->findValue(section, name, false) == nullptr)
            return "<none>";
        // The last argument is false, so looking a value up never stores one.
        registry->getString(section, name, text, "", false);
        return text->getBuffer() != nullptr ? text->getBuffer() : "";
    }

    igRegistry* registry = nullptr;
    // Reused by each look-up, which is why lookUp returns its own copy of the text.
    igStringObj* text = nullptr;
    fs::path folder;
};

TEST_F(RegistryTest, ParsesEachLineForm)
{
    struct Case {
        const char* file;
        int32_t section;
        const char* name;
        const char* expected;
    };
    // Blanks around the name and before the value are dropped, but those after the value are kept.
    // A comment counts only at the start of a line, so "value ; note" is stored whole. Section -1
    // holds what comes before the first header, and of two equal names the later one wins.
    const Case cases[] = {
        { "[CORE]\nkey=value\n", igRegistry::CORE, "key", "value" },
        { "[CORE]\n  key  =  value  \n", igRegistry::CORE, "key", "value  " },
        { "[CORE]\r\nkey=value\r\n", igRegistry::CORE, "key", "value" },
        { "[CORE]\nkey=\n", igRegistry::CORE, "key", "" },
        { "[CORE]\nkey value\n", igRegistry::CORE, "key", "<none>" },
        { "[CORE]\nkey:value\n", igRegistry::CORE, "key", "<none>" },
        { "[CORE]\n  ; key=value\n", igRegistry::CORE, "key", "<none>" },
        { "[CORE]\n;key=value\n", igRegistry::CORE, ";key", "<none>" },
        { "[CORE]\nkey=value ; note\n", igRegistry::CORE, "key", "value ; note" },
        { "[gfx]\nkey=1\n", igRegistry::GFX, "key", "1" },
        { "[ gfx ]\nkey=1\n", igRegistry::GFX, "key", "1" },
        { "[GFX\nkey=1\n", igRegistry::GFX, "key", "1" }, // the closing bracket is not checked
        { "key=early\n[CORE]\n", -1, "key", "early" },
        { "key=early\n[CORE]\n", igRegistry::CORE, "key", "<none>" },
        { "[CORE]\nkey=old\nkey=new\n", igRegistry::CORE, "key", "new" },
        { "[CORE]\ndir/sub.name\\x=v\n", igRegistry::CORE, "dir/sub.name\\x", "v" },
        { "[CORE]\nodd`name_1=v\n", igRegistry::CORE, "odd`name_1", "v" },
        { "[CORE]\nhy-phen=v\n", igRegistry::CORE, "hy", "<none>" }, // a hyphen ends the name
        { "[CORE]\nlast=noNewline", igRegistry::CORE, "last", "noNewline" },
        { "\n\n   \n[CORE]\nkey=v\n", igRegistry::CORE, "key", "v" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(load(c.file));
        EXPECT_EQ(lookUp(c.section, c.name), c.expected);
    }
}

TEST_F(RegistryTest, EmbeddedNulEndsTheLineAndTheRestIsTheNextLine)
{
    // An array keeps its full size, so sizeof counts past the zero byte in the middle; minus one
    // leaves out the final terminator. Building the string from a plain pointer would stop at
    // "cut".
    const char file[] = "[CORE]\nkey=cut\0rest=1\n";
    ASSERT_TRUE(load(std::string(file, sizeof file - 1)));
    EXPECT_EQ(lookUp(igRegistry::CORE, "key"), "cut");
    EXPECT_EQ(lookUp(igRegistry::CORE, "rest"), "1");
}

TEST_F(RegistryTest, OverlongLinesKeepTheirFirst1023Characters)
{
    std::string longValue(5000, 'v');
    ASSERT_TRUE(load("[CORE]\nkey=" + longValue + "\nnext=1\n"));
    // The name and the equals sign take four of the characters kept, and the value gets the rest.
    EXPECT_EQ(lookUp(igRegistry::CORE, "key"), std::string(igRegistry::kMaxLine - 4, 'v'));
    // The cut-off tail is skipped up to the line end. If it were read as further lines, the next
    // key could be lost.
    EXPECT_EQ(lookUp(igRegistry::CORE, "next"), "1");
}

TEST_F(RegistryTest, UnknownSectionsKeepTheirNumberAcrossFiles)
{
    ASSERT_TRUE(load("[custom]\na=1\n[Other]\nb=2\n"));
    // The first unknown section gets 10 and the next 11, and names are matched without regard to
    // case.
    EXPECT_EQ(registry->getSectionIndex("CUSTOM", false), 10);
    EXPECT_EQ(registry->getSectionIndex("other", false), 11);
    EXPECT_EQ(lookUp(10, "a"), "1");

    // Leaves [custom] out and names [OTHER] first. Numbers given out afresh for each file would
    // make it 10 instead of 11.
    ASSERT_TRUE(load("[OTHER]\nc=3\n[third]\n"));
    EXPECT_EQ(lookUp(11, "c"), "3");
    EXPECT_EQ(lookUp(10, "a"), "<none>"); // a new file replaces every value
    EXPECT_EQ(registry->getSectionIndex("THIRD", false), 12);
    // With false as the second argument an unknown name is not added, and the answer is -1.
    EXPECT_EQ(registry->getSectionIndex("never", false), -1);
}

TEST_F(RegistryTest, ValueNameCaseFollowsTheSwitch)
{
    registry->setString(igRegistry::CORE, "Key", "upper");
    registry->setString(igRegistry::CORE, "key", "lower");
    EXPECT_EQ(lookUp(igRegistry::CORE, "Key"), "upper");
    EXPECT_EQ(lookUp(igRegistry::CORE, "key"), "lower");

    // Empties the table before the switch changes, so that both names are stored under the new
    // rule.
    registry->clear();
    registry->_valueNameCaseSensitive = false;
    registry->setString(igRegistry::CORE, "Key", "upper");
    registry->setString(igRegistry::CORE, "key", "lower");
    // The second call replaced the value of the first, and a third spelling finds it too.
    EXPECT_EQ(lookUp(igRegistry::CORE, "KEY"), "lower");
}

TEST_F(RegistryTest, TypedGettersParseOrFallBack)
{
    struct Case {
        const char* stored;
        bool intRead;
        int intValue;
        bool boolRead;
        bool boolValue;
    };
    // Integers may have a 0x or 0 prefix, so "010" reads as 8, and blanks around the number do no
    // harm. For booleans the first letter decides, in either case: "Tx" is true, while "Yes" is
    // not read at all.
    const Case cases[] = {
        { "0x10", true, 16, false, false },
        { "010", true, 8, false, false },
        { " -7 ", true, -7, false, false },
        { "abc", false, 99, false, false },
        { "true", false, 99, true, true },
        { "Tx", false, 99, true, true },
        { "f", false, 99, true, false },
        { "FALSE", false, 99, true, false },
        { "Yes", false, 99, false, false },
        { "", false, 99, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        registry->setString(igRegistry::GFX, "v", c.stored);
        // Both start with values other than the defaults 99 and false, so a failed read that left
        // the output alone would be noticed.
        int number = 0;
        bool flag = true;
        EXPECT_EQ(registry->getInt(igRegistry::GFX, "v", &number, 99, false), c.intRead);
        EXPECT_EQ(number, c.intValue);
        EXPECT_EQ(registry->getBool(igRegistry::GFX, "v", &flag, false, false), c.boolRead);
        EXPECT_EQ(flag, c.boolValue);
    }
}

TEST_F(RegistryTest, GettersStoreTheDefaultOnlyWhenAsked)
{
    int number = 0;
    bool flag = false;
    EXPECT_FALSE(registry->getInt(igRegistry::GFX, "n", &number, 5, false));
    EXPECT_EQ(lookUp(igRegistry::GFX, "n"), "<none>");
    // The result is false even though the default has now been stored; it tells whether a value
    // was read, not whether one exists afterwards.
    EXPECT_FALSE(registry->getInt(igRegistry::GFX, "n", &number, 5, true));
    EXPECT_EQ(lookUp(igRegistry::GFX, "n"), "5");

    registry->setString(igRegistry::GFX, "b", "maybe");
    EXPECT_FALSE(registry->getBool(igRegistry::GFX, "b", &flag, true, true));
    EXPECT_EQ(lookUp(igRegistry::GFX, "b"), "true"); // an unparsable value is overwritten

    EXPECT_FALSE(registry->getString(igRegistry::GFX, "s", text, "dflt", true));
    EXPECT_EQ(lookUp(igRegistry::GFX, "s"), "dflt");
}

TEST_F(RegistryTest, TableDoublesWhenFullAndReusesFreedSlots)
{
    std::string file = "[SG]\n";
    // 300 names do not fit the 256 slots seen below, so loading them has to enlarge the table
    // once.
    for (int i = 0; i < 300; ++i)
        file += "name" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    ASSERT_EQ(registry->getSlotCount(), 256u);
    ASSERT_TRUE(load(file));
    EXPECT_EQ(registry->getSlotCount(), 512u);
    EXPECT_EQ(lookUp(igRegistry::SG, "name299"), "299");

    ASSERT_TRUE(load("[SG]\nonly=1\n"));
    EXPECT_EQ(registry->getSlotCount(), 512u); // never shrinks
    // The old names are gone although the table kept its larger size, so their slots are free
    // again.
    EXPECT_EQ(lookUp(igRegistry::SG, "name0"), "<none>");
}

TEST_F(RegistryTest, ShowQueriesFollowsTheCoreSection)
{
    // Loading a file also updates the switch from this key, so no separate call is needed.
    ASSERT_TRUE(load("[CORE]\nshowRegistryQueries=true\n"));
    EXPECT_TRUE(registry->_showQueries);
    ASSERT_TRUE(load("[CORE]\n"));
    EXPECT_TRUE(registry->_showQueries); // a missing key keeps the current switch
    // Only a value that is present can turn the switch off again.
    ASSERT_TRUE(load("[CORE]\nshowRegistryQueries=F\n"));
    EXPECT_FALSE(registry->_showQueries);
}

TEST_F(RegistryTest, LooksInTheRootBeforeTheWorkingDirectory)
{
    fs::path working = folder / "working";
    fs::path root = folder / "root";
    fs::create_directories(working);
    fs::create_directories(root);
    // Both files have the same name and key, so the value alone shows which of them was read.
    std::ofstream(working / "zoredoz.ini") << "[CORE]\nfrom=working\n";
    std::ofstream(root / "zoredoz.ini") << "[CORE]\nfrom=root\n";
    // Kept so that the working directory can be put back; TearDown deletes the folder the test
    // moves into.
    fs::path previous = fs::current_path();
    fs::current_path(working);

    // An empty name stands for the default file name, just as null does.
    EXPECT_TRUE(registry->loadFile("", root.string().c_str()));
    EXPECT_EQ(lookUp(igRegistry::CORE, "from"), "root");

    const char* savedRoot = std::getenv("IG_ROOT");
    // Copied into a string, because setenv below may make the pointer from getenv invalid.
    std::string saved = savedRoot != nullptr ? savedRoot : "";
    setenv("IG_ROOT", (root.string() + "/").c_str(), 1);
    // Without a root argument the folder comes from IG_ROOT. Once that is unset as well, the
    // working directory is used.
    EXPECT_TRUE(registry->loadFile(nullptr, nullptr));
    EXPECT_EQ(lookUp(igRegistry::CORE, "from"), "root");
    unsetenv("IG_ROOT");
    EXPECT_TRUE(registry->loadFile(nullptr, nullptr));
    EXPECT_EQ(lookUp(igRegistry::CORE, "from"), "working");

    // No file anywhere: false, and the content stays.
    EXPECT_FALSE(registry->loadFile("missing.ini", root.string().c_str()));
    EXPECT_EQ(lookUp(igRegistry::CORE, "from"), "working");

    // If the variable was not set before, nothing is needed, since it was already removed above.
    if (savedRoot != nullptr)
        setenv("IG_ROOT", saved.c_str(), 1);
    fs::current_path(previous);
}

} // namespace
