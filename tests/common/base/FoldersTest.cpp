/*
 * Checks where the install root and the two user folders are found, and that folders are created
 * on the way. The fixture points the machine registry, the home folder and the XDG variables into
 * a scratch folder, so the real ones are not touched. Children started by a test inherit that
 * environment and look the folders up afresh, and their answers come back through a pipe. The last
 * test covers the creation of nested directories by itself.
 */
#include "common/base/Folders.h"

#include "common/base/Utf8.h"
#include "platform/registry/AtomicFile.h"
#include "platform/registry/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using testsupport::runInChild;
using testsupport::ScopedEnv;
using testsupport::ScratchFolder;

namespace {

constexpr const char* kProductFolder = "/Quorvex/Ostravelian 3D Pelorn";

std::string show(const char16_t* folder)
{
    return folder ? toUtf8(folder) : std::string("(null)");
}

// The folders resolve once per process, so each scenario asks for them in a
// process of its own and sends back "install root|user folder|local folder".
std::string foldersOfAFreshProcess(bool useCurrentDirectory)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    // The status is known only once the child has ended, so its whole answer waits in the pipe
    // before anyone reads. It has to stay short enough to fit there, or the child's write would
    // block.
    int status = runInChild([&] {
        ::close(channel[0]);
        // Must come before the first folder is asked for, since the answers are then fixed for
        // this process.
        setUseCurrentDirectory(useCurrentDirectory);
        std::string answer = show(getInstallRoot()) + "|" + show(getUserFolder()) + "|" + show(getLocalUserFolder());
        return ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size()) ? 0 : 1;
    });
    ::close(channel[1]);
    // The parent's writing end had to be closed first: read returns 0 only when no writer is left,
    // and the loop below ends on that.
    std::string answer;
    char chunk[512];
    for (ssize_t got; (got = ::read(channel[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, static_cast<size_t>(got));
    ::close(channel[0]);
    return status == 0 ? answer : "child failed";
}

class FoldersTest : public ::testing::Test {
protected:
    void writeMachineRegistry(const std::string& installRootLine)
    {
        // Replaces the whole file, so a later call leaves nothing of an earlier line. A failed
        // ASSERT returns only from this helper, not from the test.
        ASSERT_EQ(platform::writeFileAtomically(
                      machineFile_, "[SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn]\n" + installRootLine + "\n"),
            0);
    }

    // Declared first because the members below build their paths from it; it is also destroyed
    // last, after the variables that point into it.
    ScratchFolder folder_;
    std::string machineFile_ = folder_ / "machine-registry";
    ScopedEnv machine_ { "OV3D_MACHINE_REGISTRY", machineFile_ };
    ScopedEnv home_ { "HOME", folder_ / "home" };
    ScopedEnv config_ { "XDG_CONFIG_HOME", folder_ / "config" };
    ScopedEnv cache_ { "XDG_CACHE_HOME", folder_ / "cache" };
};

} // namespace

TEST_F(FoldersTest, InstallRootAndUserFoldersFollowTheRegistryAndXdg)
{
    writeMachineRegistry("\"InstallRoot\" = string:\"/opt/ov3d\"");
    EXPECT_EQ(foldersOfAFreshProcess(false),
        "/opt/ov3d|" + (folder_ / "config") + kProductFolder + "|" + (folder_ / "cache") + kProductFolder);
    // Nothing in the test made these directories, so asking for the folders must have created
    // them.
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "config" + kProductFolder));
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "cache" + kProductFolder));

    // Without the XDG variables the folders are below the home folder.
    ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    ScopedEnv noCache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(foldersOfAFreshProcess(false),
        "/opt/ov3d|" + (folder_ / "home/.config") + kProductFolder + "|" + (folder_ / "home/.cache") + kProductFolder);
}

TEST_F(FoldersTest, CurrentDirectoryOrNoInstallRootMeansDotForAllThree)
{
    writeMachineRegistry("\"InstallRoot\" = string:\"/opt/ov3d\"");
    // A valid install root is registered, yet the switch wins over it. The cases below leave the
    // switch off and take the root away in different ways.
    EXPECT_EQ(foldersOfAFreshProcess(true), ".|.|.");

    writeMachineRegistry("\"Other\" = string:\"x\"");
    EXPECT_EQ(foldersOfAFreshProcess(false), ".|.|.");
    writeMachineRegistry("\"InstallRoot\" = string:\"\"");
    EXPECT_EQ(foldersOfAFreshProcess(false), ".|.|.");
    std::filesystem::remove(machineFile_);
    EXPECT_EQ(foldersOfAFreshProcess(false), ".|.|.");
    // None of these runs may create a user folder, even though the XDG variables were set.
    EXPECT_FALSE(std::filesystem::exists(folder_ / "config"));
}

TEST_F(FoldersTest, UserFolderThatCannotBeMadeIsNullUntilItCanBe)
{
    writeMachineRegistry("\"InstallRoot\" = string:\"/opt/ov3d\"");
    ASSERT_EQ(platform::writeFileAtomically(folder_ / "config", "a file where a folder should be"), 0);
    // Both calls share one process, which shows that a failure is not remembered the way a found
    // folder is. Exit code 1 means the first call succeeded wrongly, 2 that the second gave no
    // folder or the wrong one.
    int status = runInChild([&] {
        if (getUserFolder() != nullptr)
            return 1;
        std::filesystem::remove(folder_ / "config");
        const char16_t* second = getUserFolder(); // tries again
        return second && toUtf8(second) == (folder_ / "config") + kProductFolder ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(CreateDirectories, MakesEveryLevelAndReportsFailure)
{
    ScratchFolder scratch;
    ASSERT_EQ(platform::writeFileAtomically(scratch / "file", "x"), 0);
    struct Case {
        std::string path;
        Status expected;
        const char* madeDirectory; // checked when not null
    };
    // The order matters: the second row meets the directories made by the first. A regular file is
    // refused both as the target and as a parent.
    const Case cases[] = {
        { scratch / "a/b/c", kStatusSuccess, "a/b/c" },
        { scratch / "a/b/c", kStatusSuccess, "a/b/c" }, // already there
        { scratch.path() + "\\x\\y", kStatusSuccess, "x/y" }, // the system's own separators
        { scratch / "file", kErrInvalidArgument, nullptr },
        { scratch / "file/below", kErrInvalidArgument, nullptr },
        { "", kErrInvalidArgument, nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(createDirectories(fromUtf8(c.path).c_str()), c.expected);
        if (c.madeDirectory) {
            EXPECT_TRUE(std::filesystem::is_directory(scratch / c.madeDirectory));
        }
    }
    EXPECT_EQ(createDirectories(nullptr), kErrInvalidArgument);
}
