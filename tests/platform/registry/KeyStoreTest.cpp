/*
 * Runs the key store against real files: reading back what was written, refusing writes when
 * read-only, sharing one file between processes, and keeping the old file when a write fails. The
 * stores in a test have nothing in common but the path, so whatever one sees of another's work
 * went through the file. Work in child processes reports back through the exit status, because a
 * failed expectation there would be recorded in the child's copy of the test state. The last test
 * covers the folder creation helper on its own.
 */
#include "platform/registry/KeyStore.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/registry/StoreText.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace platform;
using testsupport::runInChild;
using testsupport::ScratchFolder;

namespace {

// GoogleTest builds a new fixture for each test, so every test here starts with an empty scratch
// folder and no store file.
class KeyStoreTest : public ::testing::Test {
protected:
    // Lays the number out with the low byte first, as the store keeps it: 0xC0FFEE becomes EE FF
    // C0 00.
    static std::vector<uint8_t> dword(uint32_t value)
    {
        return { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24) };
    }

    // Must stay declared before path_, whose initialiser uses it; members are initialised in
    // declaration order.
    ScratchFolder folder_;
    // The two folders in between do not exist at first, so the first write has to create them.
    const std::string path_ = folder_ / "sub/dir/user-registry";
};

} // namespace

TEST_F(KeyStoreTest, WritesCreateTheFolderAndReadBack)
{
    KeyStore store(path_, false);
    uint32_t kind = 0;
    std::vector<uint8_t> data;
    EXPECT_EQ(store.readValue(u"A\\B", u"v", kind, data), StoreResult::notFound); // no file yet
    EXPECT_EQ(store.keyExists(u"A\\B"), StoreResult::notFound);

    ASSERT_EQ(store.writeValue(u"A\\B", u"v", kStoreKindDword, dword(7)), StoreResult::ok);
    // Key and value names match regardless of ASCII case.
    EXPECT_EQ(store.keyExists(u"a\\b"), StoreResult::ok);
    ASSERT_EQ(store.readValue(u"A\\B", u"V", kind, data), StoreResult::ok);
    EXPECT_EQ(kind, kStoreKindDword);
    EXPECT_EQ(data, dword(7));
    EXPECT_EQ(store.readValue(u"A\\B", u"other", kind, data), StoreResult::notFound);
    // The value belongs to the full key path; looking in the parent part alone does not find it.
    EXPECT_EQ(store.readValue(u"A", u"v", kind, data), StoreResult::notFound);

    ASSERT_EQ(store.writeValue(u"A\\B", u"v", kStoreKindBinary, { 1, 2, 3 }), StoreResult::ok); // replaces
    ASSERT_EQ(store.readValue(u"A\\B", u"v", kind, data), StoreResult::ok);
    EXPECT_EQ(kind, kStoreKindBinary);
    EXPECT_EQ(data, (std::vector<uint8_t> { 1, 2, 3 }));

    // A key without values still counts as existing, so it has to leave its own trace in the file.
    EXPECT_EQ(store.createKey(u"Empty"), StoreResult::ok);
    EXPECT_EQ(store.keyExists(u"Empty"), StoreResult::ok);
    // A key path has to fit on one line of the text file, so a line break in it is refused.
    EXPECT_EQ(store.createKey(u"bad\nkey"), StoreResult::invalidArgument);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

TEST_F(KeyStoreTest, ReadOnlyStoreRefusesWritesAndLeavesTheFileAlone)
{
    // The file is made through a writable store first, so the refusals below can be checked
    // against existing content.
    KeyStore writable(path_, false);
    ASSERT_EQ(writable.writeValue(u"K", u"v", kStoreKindDword, dword(1)), StoreResult::ok);
    KeyStore machine(path_, true);
    EXPECT_EQ(machine.writeValue(u"K", u"v", kStoreKindDword, dword(2)), StoreResult::readOnly);
    EXPECT_EQ(machine.createKey(u"New"), StoreResult::readOnly);
    uint32_t kind;
    std::vector<uint8_t> data;
    ASSERT_EQ(machine.readValue(u"K", u"v", kind, data), StoreResult::ok);
    EXPECT_EQ(data, dword(1));
    EXPECT_EQ(machine.keyExists(u"New"), StoreResult::notFound);
}

TEST_F(KeyStoreTest, ValueWrittenByOneProcessIsReadByAnother)
{
    int status = runInChild([&] {
        KeyStore store(path_, false);
        return store.writeValue(u"Shared", u"fromChild", kStoreKindDword, dword(0xC0FFEE)) == StoreResult::ok ? 0 : 1;
    });
    ASSERT_EQ(status, 0);
    KeyStore store(path_, true);
    uint32_t kind;
    std::vector<uint8_t> data;
    ASSERT_EQ(store.readValue(u"Shared", u"fromChild", kind, data), StoreResult::ok);
    EXPECT_EQ(data, dword(0xC0FFEE));

    // And back: the child sees what this process wrote.
    ASSERT_EQ(KeyStore(path_, false).writeValue(u"Shared", u"fromParent", kStoreKindDword, dword(5)), StoreResult::ok);
    // Exits with 0 if the value was found and its bytes match; both conditions share the one
    // status.
    status = runInChild([&] {
        uint32_t childKind;
        std::vector<uint8_t> childData;
        KeyStore childStore(path_, true);
        return childStore.readValue(u"Shared", u"fromParent", childKind, childData) == StoreResult::ok
                && childData == dword(5)
            ? 0
            : 1;
    });
    EXPECT_EQ(status, 0);
}

TEST_F(KeyStoreTest, ConcurrentWritersFromSeveralProcessesLoseNothing)
{
    // Names run from w0_A to w3_Y, 100 in all. More than 10 writers or 26 values each would run
    // past the digits or capital letters used to build them.
    constexpr int kWriters = 4;
    constexpr int kValuesEach = 25;
    std::vector<pid_t> children;
    for (int writer = 0; writer < kWriters; ++writer) {
        pid_t child = ::fork();
        // The child must leave through _exit. If it returned from the test body, it would destroy
        // its copy of the fixture and delete the scratch folder while its siblings still write
        // there.
        if (child == 0) {
            KeyStore store(path_, false);
            for (int i = 0; i < kValuesEach; ++i) {
                std::u16string name = u"w" + std::u16string(1, static_cast<char16_t>(u'0' + writer)) + u"_"
                    + std::u16string(1, static_cast<char16_t>(u'A' + i));
                if (store.writeValue(u"Race", name, kStoreKindDword, dword(static_cast<uint32_t>(i)))
                    != StoreResult::ok)
                    ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    // Waiting starts after all the children have been forked, so that their writes can overlap.
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Counts the lines in the file itself: a writer that saved over another's change would leave
    // fewer than 4 * 25 = 100.
    std::string text;
    ASSERT_EQ(readWholeFile(path_, text, 1 << 20), 0);
    StoreDocument document = parseStoreText(text);
    ASSERT_NE(document.findKey(u"Race"), nullptr);
    EXPECT_EQ(document.findKey(u"Race")->lines.size(), static_cast<size_t>(kWriters * kValuesEach));
}

TEST_F(KeyStoreTest, FailedWriteKeepsThePreviousFile)
{
    KeyStore store(path_, false);
    ASSERT_EQ(store.writeValue(u"K", u"keep", kStoreKindDword, dword(1)), StoreResult::ok);
    std::string before;
    ASSERT_EQ(readWholeFile(path_, before, 1 << 20), 0);

    // A file-size limit below the new file's size makes the write fail part
    // way, as a full disk would.
    int status = runInChild([&] {
        // By default SIGXFSZ kills the process; when it is ignored, the write returns an error
        // that the store can report. Both this and the limit are set in a child so that they do
        // not affect later tests.
        std::signal(SIGXFSZ, SIG_IGN);
        // The old content still fits, with 16 bytes to spare, but the 4096-byte value below
        // cannot.
        struct rlimit limit = { static_cast<rlim_t>(before.size() + 16), static_cast<rlim_t>(before.size() + 16) };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<uint8_t> big(4096, 0xAB);
        return store.writeValue(u"K", u"big", kStoreKindBinary, big) == StoreResult::ioError ? 0 : 1;
    });
    EXPECT_EQ(status, 0);

    std::string after;
    ASSERT_EQ(readWholeFile(path_, after, 1 << 20), 0);
    // The old file must be intact byte for byte, which rules out writing the new content over it
    // in place.
    EXPECT_EQ(after, before);
    EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));
}

TEST_F(KeyStoreTest, UnreadableFileIsAnErrorNotAnEmptyStore)
{
    // Reading a folder fails in a way other than "missing". If that passed for an empty store, the
    // next write could replace content that was merely unreadable.
    std::filesystem::create_directories(path_); // a folder where the file should be
    KeyStore store(path_, false);
    uint32_t kind;
    std::vector<uint8_t> data;
    EXPECT_EQ(store.readValue(u"K", u"v", kind, data), StoreResult::ioError);
    EXPECT_EQ(store.writeValue(u"K", u"v", kStoreKindDword, dword(1)), StoreResult::ioError);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
}

TEST(AtomicFile, MakeDirectoriesReportsWhetherTheFolderExists)
{
    ScratchFolder scratch;
    const std::string& folder = scratch.path();
    EXPECT_EQ(makeDirectories(folder + "/a/b//c"), 0);
    EXPECT_TRUE(std::filesystem::is_directory(folder + "/a/b/c"));
    EXPECT_EQ(makeDirectories(folder + "/a/b/c"), 0); // already there

    ASSERT_EQ(writeFileAtomically(folder + "/file", "x"), 0);
    // Something exists at this path, but it is not a folder, so "already there" does not apply.
    EXPECT_NE(makeDirectories(folder + "/file"), 0);
    EXPECT_NE(makeDirectories(folder + "/file/below"), 0);
    EXPECT_NE(makeDirectories(""), 0);
}
