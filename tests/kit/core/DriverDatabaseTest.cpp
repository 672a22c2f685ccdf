/*
 * Tests igDriverDatabase, whose rule text turns platform, graphics card and processor properties
 * into settings in a registry. A test sets the properties, supplies rules from the built-in text,
 * a file or a string, and applies them to the GFX section, which gfxValues then reads back as a
 * map for comparison. Applied settings stay in the registry and overwrite older ones of the same
 * name, so tables clear it between rows. The remaining tests cover the text forms of driver
 * versions and of processor vendors and types.
 */
#include "FakeSources.h"
#include "KitFixture.h"

#include "kit/core/igDriverDatabase.h"
#include "kit/core/igDriverVersion.h"
#include "kit/core/igMetaObject.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igStringObj.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using Values = std::map<std::string, std::string>;

// Each property by number, for one row of a table.
struct Properties {
    const char* platform = "";
    const char* vendor = "";
    const char* chipset = "";
    const char* platformVersion = "";
    const char* cpuVendor = "";
    const char* cpuType = "";
};

class DriverDatabaseTest : public KitFixture {
protected:
    // A new database already has a text object in _rawDatabase; without it the tests could not go
    // on, so setup stops there.
    void SetUp() override
    {
        KitFixture::SetUp();
        registry = igRegistry::create();
        database = igDriverDatabase::create();
        ASSERT_NE(database->_rawDatabase, nullptr);
    }
    void TearDown() override
    {
        database->release();
        registry->release();
        // Only tests that called makeFolder have something to delete.
        if (!folder.empty())
            fs::remove_all(folder);
        KitFixture::TearDown();
    }

    // Writes all six properties, with empty text for those a row leaves out, so nothing remains
    // from the row before.
    void setProperties(const Properties& properties)
    {
        database->setProperty(igDriverDatabase::PLATFORM, properties.platform);
        database->setProperty(igDriverDatabase::VENDOR, properties.vendor);
        database->setProperty(igDriverDatabase::CHIPSET, properties.chipset);
        database->setProperty(igDriverDatabase::PLATFORM_VERSION, properties.platformVersion);
        database->setProperty(igDriverDatabase::CPU_VENDOR, properties.cpuVendor);
        database->setProperty(igDriverDatabase::CPU_TYPE, properties.cpuType);
    }

    // Everything the registry holds in the GFX section.
    Values gfxValues() const
    {
        Values values;
        for (igRegistryValue* value : registry->_valueTable) {
            // The table can contain null slots, and values of other sections do not belong in the
            // comparison.
            if (value == nullptr || value->_section != igRegistry::GFX)
                continue;
            // A null buffer is turned into empty text, because building a std::string from a null
            // pointer is undefined.
            const char* text = value->_value->getBuffer();
            values[value->_valueName->getBuffer()] = text != nullptr ? text : "";
        }
        return values;
    }

    // Loading accepts any text, so mistakes in the rules first show in the result of apply. A
    // false result does not mean that nothing was written: settings from statements before the bad
    // one stay in the registry.
    bool applyText(const std::string& rules)
    {
        EXPECT_TRUE(database->loadText(rules.data(), rules.size()));
        return database->apply(registry, igRegistry::GFX);
    }

    std::string makeFolder()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal. Storing the result in folder lets TearDown delete it.
        char pattern[] = "/tmp/kitDriversXXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        return folder.string();
    }
    void writeFile(const fs::path& path, const std::string& content)
    {
        // Binary mode keeps line ends exactly as given. The temporary stream closes at the end of
        // the statement, so the file is complete when the next call reads it.
        std::ofstream(path, std::ios::binary) << content;
    }

    igRegistry* registry = nullptr;
    igDriverDatabase* database = nullptr;
    fs::path folder;
};

// Vendors are compared as a whole and renderers by their beginning, both ignoring case. "intel"
// therefore matches but "Intel Open Source Technology Center" does not, and "rage pro turbo"
// matches while "3D RAGE PRO" and the shorter "RAGE" do not. Rules are grouped by platform, so
// without one no rule applies, and the processor rules are reached only under dx8. Comparing the
// whole map also catches switches that should not have been written.
TEST_F(DriverDatabaseTest, BuiltInRulesWriteExactlyTheExpectedSwitches)
{
    struct Case {
        const char* what;
        Properties properties;
        Values expected;
    };
    // Shared by three rows. In the row with two matching rules, the Intel rule sets
    // disableVertexArrays as well, which adds nothing new to the map.
    const Values rage = { { "disableTXADD", "true" }, { "disableVertexArrays", "true" } };
    const Case cases[] = {
        { "an unlisted card", { .platform = "ogl", .vendor = "Mesa", .chipset = "llvmpipe (LLVM 15.0.6, 256 bits)" },
            {} },
        { "vendor in capitals", { .platform = "ogl", .vendor = "INTEL" }, { { "disableVertexArrays", "true" } } },
        { "vendor in lower case", { .platform = "ogl", .vendor = "intel" }, { { "disableVertexArrays", "true" } } },
        { "vendor with more words", { .platform = "ogl", .vendor = "Intel Open Source Technology Center" }, {} },
        { "renderer with more text", { .platform = "ogl", .chipset = "rage pro turbo" }, rage },
        { "renderer exactly the prefix", { .platform = "ogl", .chipset = "RAGE PRO" }, rage },
        { "renderer with text before", { .platform = "ogl", .chipset = "3D RAGE PRO" }, {} },
        { "renderer shorter than the prefix", { .platform = "ogl", .chipset = "RAGE" }, {} },
        { "savage", { .platform = "ogl", .chipset = "savage2000 agp" }, { { "cantTexSubImage", "true" } } },
        { "matrox", { .platform = "ogl", .chipset = "Matrox G400 DualHead" }, { { "disableVertexArrays", "true" } } },
        { "voodoo", { .platform = "ogl", .chipset = "3dfx/voodoo3 (tm)" },
            { { "noVAcolor", "true" }, { "maxTexStages", "1" } } },
        { "two rules at once", { .platform = "ogl", .vendor = "Intel", .chipset = "Rage Pro" }, rage },
        { "known good version", { .platform = "ogl", .platformVersion = "1.2.1" }, {} },
        { "platform in capitals", { .platform = "OGL", .vendor = "Intel" }, { { "disableVertexArrays", "true" } } },
        { "no platform", { .vendor = "Intel", .chipset = "RAGE PRO" }, {} },
        { "processor rules belong to the other back end",
            { .platform = "ogl", .cpuVendor = "intel", .cpuType = "pentium_4" }, {} },
        { "other back end, later processor rule wins",
            { .platform = "dx8", .cpuVendor = "intel", .cpuType = "pentium_4" },
            { { "CPUVertexBlendEfficiency", "1.2" } } },
        { "other back end, card by id", { .platform = "dx8", .vendor = "00001002", .chipset = "00004242" },
            { { "GPUVertexShaderPerfRating", "1.28" }, { "GPUTLPerfRating", "1.2" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Applying rules only adds or overwrites values, so switches from the previous row would
        // spoil the exact comparison.
        registry->clear();
        setProperties(c.properties);
        EXPECT_TRUE(database->applyInternal(registry, igRegistry::GFX));
        EXPECT_EQ(gfxValues(), c.expected);
        EXPECT_STREQ(database->getDatabaseFileName(), "<internal driver database>");
    }
}

// The registry is deliberately not cleared between the two steps. The built-in rules write true
// first and the file's rules then overwrite it with false, so the override depends on this order
// of calls. The unconditional SETTINGS block in the file adds extra whatever the properties are.
TEST_F(DriverDatabaseTest, RuleFileOverridesTheBuiltInValue)
{
    std::string root = makeFolder();
    writeFile(folder / "drivers.ini",
        "; local fixes\n"
        "PLATFORM = ogl\n{\n    VENDOR = Intel { SETTINGS { disableVertexArrays = false } }\n}\n"
        "SETTINGS { extra = 7 }\n");
    setProperties({ .platform = "ogl", .vendor = "Intel" });

    EXPECT_TRUE(database->applyInternal(registry, igRegistry::GFX));
    EXPECT_EQ(gfxValues(), (Values { { "disableVertexArrays", "true" } }));
    // An empty file name selects drivers.ini, looked up under the given root.
    ASSERT_TRUE(database->load("", root.c_str()));
    EXPECT_STREQ(database->getDatabaseFileName(), "drivers.ini");
    EXPECT_TRUE(database->apply(registry, igRegistry::GFX));
    EXPECT_EQ(gfxValues(), (Values { { "disableVertexArrays", "false" }, { "extra", "7" } }));
}

TEST_F(DriverDatabaseTest, MissingRuleFileKeepsTheBuiltInRules)
{
    std::string root = makeFolder();
    setProperties({ .platform = "ogl", .chipset = "RAGE PRO" });
    ASSERT_TRUE(database->applyInternal(registry, igRegistry::GFX));
    // Kept as a copy, so the comparison after the failed load is between contents.
    const std::string builtIn = database->getRawDatabase();

    // The folder is empty, so no rule file can be found under it. A failed load must leave the
    // current text alone; if it cleared the text first, the apply below would write nothing.
    EXPECT_FALSE(database->load(nullptr, root.c_str()));
    EXPECT_EQ(database->getRawDatabase(), builtIn);
    registry->clear();
    EXPECT_TRUE(database->apply(registry, igRegistry::GFX));
    EXPECT_EQ(gfxValues(), (Values { { "disableTXADD", "true" }, { "disableVertexArrays", "true" } }));
}

// Three files set the same name to different values, so the value read back tells which file was
// loaded. A full path is taken as given even when a root is passed too. With an empty root the
// IG_ROOT variable supplies the folder; rules.ini is not found there, because it lies one level
// deeper in sub.
TEST_F(DriverDatabaseTest, LoadFindsTheFileAsGivenOrUnderTheRoot)
{
    std::string root = makeFolder();
    fs::create_directory(folder / "sub");
    writeFile(folder / "sub" / "rules.ini", "SETTINGS { where = root }\n");
    writeFile(folder / "named.ini", "SETTINGS { where = given }\n");
    writeFile(folder / "drivers.ini", "SETTINGS { where = environment }\n");
    // The table stores only the pointers from c_str, so these strings have to live as long as the
    // table and stay unchanged.
    const std::string sub = (folder / "sub").string();
    const std::string subWithSlash = sub + "/";
    const std::string named = (folder / "named.ini").string();

    struct Case {
        const char* fileName;
        const char* rootDir;
        const char* environmentRoot;
        bool found;
        const char* where;
    };
    const Case cases[] = {
        { "rules.ini", sub.c_str(), nullptr, true, "root" },
        { "rules.ini", subWithSlash.c_str(), nullptr, true, "root" },
        { named.c_str(), sub.c_str(), nullptr, true, "given" },
        { "", "", root.c_str(), true, "environment" },
        { "rules.ini", "", root.c_str(), false, nullptr },
        { "rules.ini", nullptr, nullptr, false, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fileName) + " under " + (c.rootDir != nullptr ? c.rootDir : "(null)"));
        // The variable belongs to the whole process, so each row either sets it or removes it; a
        // value from an earlier row or from the user's shell would change the outcome.
        if (c.environmentRoot != nullptr) {
            setenv("IG_ROOT", c.environmentRoot, 1);
        } else {
            unsetenv("IG_ROOT");
        }
        // Empties the rules, since a failed load keeps the previous text and would otherwise let
        // the row before supply the value.
        database->loadText("", 0);
        registry->clear();
        EXPECT_EQ(database->load(c.fileName, c.rootDir), c.found);
        EXPECT_TRUE(database->apply(registry, igRegistry::GFX));
        EXPECT_EQ(gfxValues(), (c.found ? Values { { "where", c.where } } : Values {}));
    }
    // The folder is about to be deleted, so later tests in this process must not find it through
    // the variable.
    unsetenv("IG_ROOT");
}

// A top-level statement takes effect only once it has been parsed to its end. Whatever came before
// a bad statement stays written, nothing after it is read, and a bad or unclosed part inside a
// condition discards the settings of the whole condition, even those that were complete.
TEST_F(DriverDatabaseTest, ParsesRulesAndStopsAtTheFirstBadStatement)
{
    struct Case {
        const char* what;
        std::string rules;
        bool parsed;
        Values expected;
    };
    // A value runs on to the end of the line, a comment or a brace, which is why "a = 1 b = 2" is
    // a single pair with the value "1 b = 2". The >= operator asks whether the property begins
    // with the value: for "Rage Pro Turbo", "rage" matches, "pro" occurs only further in, and
    // "Rage Pro Turbo 2" is longer than the property. Values are compared without regard to case,
    // but keys and the word SETTINGS must be written in capitals.
    const Case cases[] = {
        { "empty text", "", true, {} },
        { "comments only", "; nothing\n   ; here\n", true, {} },
        { "settings at top level", "SETTINGS { a = 1 }", true, { { "a", "1" } } },
        { "later value wins", "SETTINGS { a = 1 }\nSETTINGS\n{\n a = 2\n}\n", true, { { "a", "2" } } },
        { "two pairs on one line are one", "SETTINGS { a = 1 b = 2 }", true, { { "a", "1 b = 2" } } },
        { "comment after a pair", "SETTINGS {\n  a = hello world \t ; why\n}", true, { { "a", "hello world" } } },
        { "blanks before the brace", "VENDOR = intel \t {SETTINGS{a=1}}", true, { { "a", "1" } } },
        { "value on the next line", "VENDOR =\n   intel\n{ SETTINGS { a = 1 } }", true, { { "a", "1" } } },
        { "nested settings need every condition",
            "PLATFORM = ogl {\n VENDOR = amd { SETTINGS { a = 1 } }\n SETTINGS { b = 2 }\n}", true, { { "b", "2" } } },
        { "siblings are independent", "VENDOR = amd { SETTINGS { a = 1 } }\nVENDOR = intel { SETTINGS { b = 2 } }",
            true, { { "b", "2" } } },
        { "at-least is a prefix test", "CHIPSET >= rage { SETTINGS { a = 1 } }\nCHIPSET >= pro { SETTINGS { b = 1 } }",
            true, { { "a", "1" } } },
        { "a longer value never matches", "CHIPSET >= Rage Pro Turbo 2 { SETTINGS { a = 1 } }", true, {} },
        { "back quote in a name", "SETTINGS { a`b = 1 }", true, { { "a`b", "1" } } },
        { "carriage returns end lines", "SETTINGS {\r a = 1\r b = 2\r}\r", true, { { "a", "1" }, { "b", "2" } } },
        { "condition with no children", "PLATFORM_VERSION = 1.2.1 { }\nSETTINGS { a = 1 }", true, { { "a", "1" } } },
        { "unknown key", "SETTINGS { a = 1 }\nBOGUS = x { SETTINGS { b = 2 } }\nSETTINGS { c = 3 }", false,
            { { "a", "1" } } },
        { "keys are case-sensitive", "SETTINGS { a = 1 }\nvendor = intel { SETTINGS { b = 2 } }", false,
            { { "a", "1" } } },
        { "settings is case-sensitive", "Settings { a = 1 }", false, {} },
        { "bad operator", "SETTINGS { a = 1 }\nVENDOR => intel { SETTINGS { b = 2 } }", false, { { "a", "1" } } },
        { "doubled operator", "VENDOR == intel { SETTINGS { a = 1 } }", false, {} },
        { "bad operator in a pair", "SETTINGS { a != 1 }", false, {} },
        { "pair without operator", "SETTINGS { a 1 }", false, {} },
        { "hyphen ends a name", "SETTINGS { my-name = 1 }", false, {} },
        { "empty value", "VENDOR = { SETTINGS { a = 1 } }", false, {} },
        { "empty pair value", "SETTINGS { a = }", false, {} },
        { "missing opening brace", "VENDOR = intel\nSETTINGS { a = 1 }", false, {} },
        { "unclosed settings", "SETTINGS { a = 1 }\nSETTINGS { b = 2", false, { { "a", "1" } } },
        { "unclosed condition", "VENDOR = intel { SETTINGS { a = 1 }", false, {} },
        { "bad child fails its parent", "VENDOR = intel { SETTINGS { a = 1 } BOGUS }\nSETTINGS { b = 2 }", false, {} },
        { "stray closing brace", "SETTINGS { a = 1 }\n}\nSETTINGS { b = 2 }", false, { { "a", "1" } } },
        { "punctuation where a key belongs", "{ SETTINGS { a = 1 } }", false, {} },
        { "overlong key", std::string(5000, 'A') + " = x { }", false, {} },
    };
    // These properties hold for all rows, so conditions on ogl or intel are met and those on amd
    // are not. PLATFORM_VERSION stays empty.
    setProperties({ .platform = "ogl", .vendor = "Intel", .chipset = "Rage Pro Turbo" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        registry->clear();
        EXPECT_EQ(applyText(c.rules), c.parsed);
        EXPECT_EQ(gfxValues(), c.expected);
    }
}

// The deepest text accepted has kMaxNesting - 1 conditions around a SETTINGS block; one more is
// refused. The row with 200000 levels shows that the limit is enforced on the way down, since a
// parser that first recursed to the bottom could run out of stack.
TEST_F(DriverDatabaseTest, NestingIsBoundedWithoutExhaustingTheStack)
{
    setProperties({ .vendor = "intel" });
    // Wraps one SETTINGS block in depth conditions that all match, so the setting is written if
    // and only if the whole text is accepted.
    auto nested = [](int depth) {
        std::string rules;
        for (int i = 0; i < depth; ++i)
            rules += "VENDOR = intel {\n";
        rules += "SETTINGS { a = 1 }\n";
        for (int i = 0; i < depth; ++i)
            rules += "}\n";
        return rules;
    };
    struct Case {
        int depth;
        bool parsed;
    };
    for (const Case& c : { Case { igDriverDatabase::kMaxNesting - 1, true },
             Case { igDriverDatabase::kMaxNesting, false }, Case { 200000, false } }) {
        SCOPED_TRACE(c.depth);
        registry->clear();
        EXPECT_EQ(applyText(nested(c.depth)), c.parsed);
        EXPECT_EQ(gfxValues(), (c.parsed ? Values { { "a", "1" } } : Values {}));
    }
}

// Loading normalises the text before any rule is parsed. A comment is cut but its line stays, and
// the blank before the semicolon is kept. A carriage return and a line feed each end a line, so a
// Windows line end yields an extra empty line. What exceeds kMaxLine is dropped rather than moved
// to the next line, and a semicolon in the dropped part still hides the rest of its line.
TEST_F(DriverDatabaseTest, LoadingCutsLinesAndComments)
{
    struct Case {
        const char* what;
        std::string text;
        std::string raw;
    };
    const Case cases[] = {
        { "last line gets its line feed", "a\nb", "a\nb\n" },
        { "comment anywhere on a line", "a = 1 ; note ; more\n;whole line\nb", "a = 1 \n\nb\n" },
        { "carriage return and NUL end lines", std::string("a\rb\0c", 5), "a\nb\nc\n" },
        { "windows line ends give an empty line", "a\r\nb\r\n", "a\n\nb\n\n" },
        { "long line keeps its first characters", std::string(3000, 'x') + "\ny",
            std::string(igDriverDatabase::kMaxLine, 'x') + "\ny\n" },
        { "comment past the kept part is dropped too", std::string(2100, 'x') + ";c\nd",
            std::string(igDriverDatabase::kMaxLine, 'x') + "\nd\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(database->loadText(c.text.data(), c.text.size()));
        EXPECT_EQ(database->getRawDatabase(), c.raw);
    }
}

// The numbers tried are one before the first property, one past the last and one far beyond.
// Writing to them does nothing and reading them gives empty text. That CHIPSET still holds "Rage"
// afterwards shows that none of the writes landed on it.
TEST_F(DriverDatabaseTest, PropertiesOutsideTheRangeAreIgnored)
{
    database->setProperty(igDriverDatabase::CHIPSET, "Rage");
    for (int32_t number : { -1, static_cast<int32_t>(igDriverDatabase::kPropertyCount), 1000 }) {
        database->setProperty(number, "x");
        EXPECT_STREQ(database->getProperty(number), "");
    }
    EXPECT_STREQ(database->getProperty(igDriverDatabase::CHIPSET), "Rage");
    // Null clears a property to empty text, so getProperty still returns a string.
    database->setProperty(igDriverDatabase::CHIPSET, nullptr);
    EXPECT_STREQ(database->getProperty(igDriverDatabase::CHIPSET), "");
}

TEST_F(DriverDatabaseTest, ClassDeclaresItsFields)
{
    igMetaObject* meta = igDriverDatabase::getClassMeta();
    ASSERT_NE(meta, nullptr);
    for (const char* name :
        { "_currentProperties", "_databaseFile", "_databaseFileName", "_rawDatabase", "_currentLine", "_dbIndex" })
        EXPECT_NE(meta->findField(name), nullptr) << name;
    igMetaObject* version = igDriverVersion::getClassMeta();
    for (const char* name : { "_v1", "_v2", "_v3", "_v4" })
        EXPECT_NE(version->findField(name), nullptr) << name;
}

// The decimal form pads each part to five digits and the hexadecimal form to four capitals, so 14
// becomes 00014 or 000E. 0xFFFF fills both widths completely. Each call replaces the previous
// contents of text.
TEST_F(DriverDatabaseTest, DriverVersionFormats)
{
    igDriverVersion* version = igDriverVersion::create();
    igStringObj* text = igStringObj::create();
    version->_v1 = 6;
    version->_v2 = 14;
    version->_v3 = 10;
    version->_v4 = 0xFFFF;
    version->format(text, false);
    EXPECT_STREQ(text->getBuffer(), "00006.00014.00010.65535");
    version->format(text, true);
    EXPECT_STREQ(text->getBuffer(), "0006.000E.000A.FFFF");
    text->release();
    version->release();
}

// The vendor text follows the vendor alone, while the type text needs family and model as well.
// AMD family 5 changes from k5 to k6 at model 4. In Intel family 6, models 7 and 11 give
// pentium_3, whereas 9 and 12 fall back to pentium_2.
TEST_F(DriverDatabaseTest, ProcessorTextsFollowFamilyAndModel)
{
    struct Case {
        const char* vendor;
        uint32_t family;
        uint32_t model;
        const char* vendorText;
        const char* typeText;
    };
    const Case cases[] = {
        { "AuthenticAMD", 5, 0, "amd", "k5" },
        { "AuthenticAMD", 5, 3, "amd", "k5" },
        { "AuthenticAMD", 5, 4, "amd", "k6" },
        { "AuthenticAMD", 5, 15, "amd", "k6" },
        { "AuthenticAMD", 6, 10, "amd", "athlon" },
        { "AuthenticAMD", 4, 0, "amd", "unknown" },
        { "GenuineIntel", 4, 0, "intel", "486" },
        { "GenuineIntel", 4, 8, "intel", "486" },
        { "GenuineIntel", 4, 6, "intel", "unknown" },
        { "GenuineIntel", 5, 0, "intel", "unknown" },
        { "GenuineIntel", 5, 4, "intel", "pentium_1" },
        { "GenuineIntel", 6, 0, "intel", "pentium_2" },
        { "GenuineIntel", 6, 6, "intel", "pentium_2" },
        { "GenuineIntel", 6, 7, "intel", "pentium_3" },
        { "GenuineIntel", 6, 9, "intel", "pentium_2" },
        { "GenuineIntel", 6, 11, "intel", "pentium_3" },
        { "GenuineIntel", 6, 12, "intel", "pentium_2" },
        { "GenuineIntel", 15, 2, "intel", "pentium_4" },
        { "CyrixInstead", 5, 4, "cyrix", "unknown" },
        { "CentaurHauls", 6, 7, "centaur", "unknown" },
        { "HygonGenuine", 6, 7, "unknown", "unknown" },
    };
    igStringObj* text = igStringObj::create();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + std::to_string(c.family) + "/" + std::to_string(c.model));
        FakeCounter counter(1000000);
        FakeProcessor processor;
        processor.describe(c.vendor, c.family, c.model);
        // Built after describe and declared after both fakes, so it is also destroyed before them.
        kit::CpuIdentity cpu(processor, counter);
        // False means that nothing better than "unknown" was found, but the text is written in
        // that case too. Both functions write into the same object, so the vendor has to be
        // compared before the type is requested.
        EXPECT_EQ(kit::cpuVendorProperty(cpu, text), std::string(c.vendorText) != "unknown");
        EXPECT_STREQ(text->getBuffer(), c.vendorText);
        EXPECT_EQ(kit::cpuTypeProperty(cpu, text), std::string(c.typeText) != "unknown");
        EXPECT_STREQ(text->getBuffer(), c.typeText);
    }
    text->release();
}

} // namespace
