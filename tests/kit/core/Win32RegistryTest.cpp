/*
 * Exercises the string calls of igWin32Registry and checks them against the plain reg functions,
 * which address the same key by its full path. A fixture first sends both hives to a new temporary
 * folder through two environment variables, then creates the registry and text objects the tests
 * share. Values written through one interface are read back through the registry object, the reg
 * functions or both. Keys are closed after the variables change and again before they are
 * restored.
 */
#include "KitFixture.h"

#include "common/base/WinRegistry.h"
#include "kit/core/igStringObj.h"
#include "kit/core/igWin32Registry.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The base key name and key name set in SetUp, joined by a backslash, so direct reg calls reach
// the registry object's key.
constexpr const char16_t* kKeyPath = u"SOFTWARE\\Kit\\Video";

// Points both hives at files of a fresh temporary folder.
class Win32RegistryTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        char pattern[] = "/tmp/kitWinRegistryXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        keep("XDG_CONFIG_HOME", (folder / "config").string());
        keep("OV3D_MACHINE_REGISTRY", (folder / "machine-registry").string());
        regCloseKeys();
        registry = igWin32Registry::create();
        registry->_hive = kHiveCurrentUser;
        registry->setBaseKeyName("SOFTWARE\\Kit");
        registry->setKeyName("Video");
        text = igStringObj::create();
    }
    void TearDown() override
    {
        text->release();
        registry->release();
        // Keys are closed while the variables still name the temporary folder, before it is
        // removed.
        regCloseKeys();
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        fs::remove_all(folder);
        KitFixture::TearDown();
    }
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        // Copied before setenv, which may invalidate the getenv pointer; nullopt records an unset
        // variable, so TearDown unsets it instead of leaving it empty.
        saved.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }
    std::string read() const { return text->getBuffer() != nullptr ? text->getBuffer() : ""; }

    fs::path folder;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    igWin32Registry* registry = nullptr;
    igStringObj* text = nullptr;
};

TEST_F(Win32RegistryTest, ReadsStringKindsOnly)
{
    ASSERT_EQ(regSetString(kHiveCurrentUser, kKeyPath, u"Driver", u"mesa \u00e9"), kStatusSuccess);
    // The literal's own NUL follows the written one, giving the double NUL that ends a
    // multi-string; the read below yields just its first entry.
    const char16_t multi[] = u"first\0second\0";
    ASSERT_EQ(regSetMultiString(kHiveCurrentUser, kKeyPath, u"Multi", multi, sizeof multi), kStatusSuccess);
    ASSERT_EQ(regSetDword(kHiveCurrentUser, kKeyPath, u"Number", 7), kStatusSuccess);
    std::u16string fits(510, u'a');
    std::u16string tooLong(511, u'b'); // 512 bytes with its NUL
    ASSERT_EQ(regSetString(kHiveCurrentUser, kKeyPath, u"Fits", fits.c_str()), kStatusSuccess);
    ASSERT_EQ(regSetString(kHiveCurrentUser, kKeyPath, u"TooLong", tooLong.c_str()), kStatusSuccess);

    struct Case {
        const char* name;
        bool found;
        std::string expected;
    };
    const Case cases[] = {
        { "Driver", true, "mesa \xc3\xa9" },
        { "Multi", true, "first" },
        { "Number", false, "dflt" },
        { "Fits", true, std::string(510, 'a') },
        { "TooLong", false, "dflt" },
        { "Missing", false, "dflt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A failed read returns false but still fills text with the default.
        EXPECT_EQ(registry->getString(c.name, text, "dflt", false), c.found);
        EXPECT_EQ(read(), c.expected);
    }
}

TEST_F(Win32RegistryTest, StoringTheDefaultCreatesTheKeyAndValue)
{
    EXPECT_TRUE(registry->getString("Created", text, "made", true));
    EXPECT_EQ(read(), "made");
    char16_t stored[16];
    ASSERT_EQ(regGetString(kHiveCurrentUser, kKeyPath, u"Created", stored, sizeof stored), kStatusSuccess);
    EXPECT_EQ(std::u16string(stored), u"made");

    // Cleared so that the old text cannot pass for a read; the different default would show if the
    // value had not been stored.
    text->clear();
    EXPECT_TRUE(registry->getString("Created", text, "other", false));
    EXPECT_EQ(read(), "made");
}

TEST_F(Win32RegistryTest, LongTextsAreCutWhenWritten)
{
    std::string longText(600, 'c');
    ASSERT_TRUE(registry->setString("Long", longText.c_str()));
    EXPECT_TRUE(registry->getString("Long", text, "", false));
    // The write of 600 characters succeeds, yet one less than the capacity comes back.
    EXPECT_EQ(read(), std::string(igWin32Registry::kQueryCapacity - 1, 'c'));
}

TEST_F(Win32RegistryTest, EmptyKeyNameEndsThePathInABackslash)
{
    registry->setKeyName("");
    ASSERT_TRUE(registry->setString("Value", "v"));
    char16_t stored[8];
    EXPECT_EQ(regGetString(kHiveCurrentUser, u"SOFTWARE\\Kit\\", u"Value", stored, sizeof stored), kStatusSuccess);
}

TEST_F(Win32RegistryTest, MachineHiveIsReadOnly)
{
    // Switching the field after creation is enough. Asking for the default to be stored then
    // fails, though text still receives it.
    registry->_hive = kHiveLocalMachine;
    EXPECT_FALSE(registry->setString("Value", "v"));
    EXPECT_FALSE(registry->getString("Value", text, "dflt", true));
    EXPECT_EQ(read(), "dflt");
    EXPECT_FALSE(registry->closeKey()); // nothing left open
}

} // namespace
