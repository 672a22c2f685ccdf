/*
 * Checks that saving the places replaces myplaces.ini with the new text or leaves the previous
 * file untouched. A case first builds a tree that read the old file and then gained a place, sets
 * the change counter to 42 where stamps matter, and saves. Failures that need process-wide limits
 * run in a forked child, which reports through its exit status, while the parent inspects the
 * files both share.
 */
#include "SettingsFixture.h"

#include "common/registry/MyPlaces.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Places are records of a template type, so a values-only file reads back.
constexpr char kPlaceTemplate[] = "<mwTemplate> [<mwPlace>] { <mwDouble> [lat] 0 }\n";
// Failure cases compare the file with this text byte for byte, so it must stay longer than the 16
// bytes that the size limit lets a child write.
constexpr char kPreviousPlaces[] = "<mwStruct> [myPlaces] { <mwPlace> [home] { <mwDouble> [lat] 0.25 } }\n";

class MyPlacesTest : public SettingsTest {
protected:
    // A tree that read kPreviousPlaces and has since gained a place.
    void buildWithNewPlace()
    {
        // Both files must exist before build() reads them, and the template is what gives the type
        // <mwPlace> its lat field. The later readText changes only the tree, so work is in memory
        // while the file still holds home alone.
        write(install / "templates.ini", kPlaceTemplate);
        write(user / "myplaces.ini", kPreviousPlaces);
        build();
        block->export_.places.self.readText(
            "[myPlaces] { <mwPlace> [work] { [lat] 0.75 } }", mwReadPolicy::trustedFile());
        ASSERT_DOUBLE_EQ(at(u"export.places.myPlaces.work.lat").getDouble(), 0.75);
    }
    // Runs save in a child whose files may not grow past a few bytes, so the
    // write of the new places fails (signal ignored) or kills it (default).
    int saveWithFileSizeLimit(bool killed)
    {
        // The limit and the signal setting would otherwise stay with the whole test process. The
        // child works on a copy of the tree, so its stamps have to be checked there.
        const pid_t child = fork();
        if (child == 0) {
            const rlimit limit { 16, 16 };
            setrlimit(RLIMIT_FSIZE, &limit);
            // Writing past RLIMIT_FSIZE raises SIGXFSZ. Ignored, the write returns an error that
            // the save can handle; by default the signal ends the process with no chance to clean
            // up.
            std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
            const bool failed = saveMyPlaces(nullptr, 0) != kStatusSuccess;
            const bool unstamped = block->saveMyPlaces.changeStamp != 42;
            // _exit skips the exit handlers and destructors that belong to the parent's test run.
            _exit(failed && unstamped ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    // Runs save in a child in which every rename fails with EIO (a seccomp
    // filter), so the temporary file is written but never replaces the old one.
    int saveWithFailingRename()
    {
        const pid_t child = fork();
        if (child == 0) {
            // Jump offsets count from the following instruction: rename skips 3, renameat 2 and
            // renameat2 1, so all three land on the final EIO return. Adding a call means raising
            // the offsets above it. Another architecture is allowed through, as its call numbers
            // differ.
            sock_filter filter[] = {
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 3, 0),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat, 2, 0),
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 1, 0),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
            };
            sock_fprog program { static_cast<unsigned short>(sizeof(filter) / sizeof(filter[0])), filter };
            // Without privileges, a process may install a filter only after setting no-new-privs.
            // Exit code 2 keeps a refused filter apart from a failed check, so the caller can
            // skip.
            if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0
                || prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
                _exit(2);
            const bool failed = saveMyPlaces(nullptr, 0) != kStatusSuccess;
            const bool unstamped = block->saveMyPlaces.changeStamp != 42;
            _exit(failed && unstamped ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
};

TEST_F(MyPlacesTest, SavesThePlacesValuesOnlyAndStampsTheRequest)
{
    buildWithNewPlace();
    changeCounter = 42;
    ASSERT_EQ(saveMyPlaces(nullptr, 0), kStatusSuccess);
    std::u16string expected;
    // The expected text comes from the live tree, so this compares what reached the file without
    // fixing the number format here.
    block->export_.places.myPlaces.self.writeText(expected, false, 0);
    EXPECT_EQ(read(user / "myplaces.ini"), toUtf8(expected));
    EXPECT_EQ(block->saveMyPlaces.changeStamp, 42u);
    EXPECT_EQ(block->saveMyPlaces.evaluationStamp, 42u);

    // What was saved reads back at the next start.
    block.reset();
    arena.reset();
    build();
    // The old file had no work entry, so 0.75 can only come from the saved one.
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.work.lat").getDouble(), 0.75);
}

TEST_F(MyPlacesTest, AFailedWriteKeepsThePreviousFileAndReportsTheFailure)
{
    buildWithNewPlace();
    changeCounter = 42;
    const int status = saveWithFileSizeLimit(false);
    // Exit code 0 means that, inside the child, the save reported failure and left the stamp
    // different from 42.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    EXPECT_FALSE(std::filesystem::exists(user / "myplaces.ini.tmp"));
}

TEST_F(MyPlacesTest, AFailedRenameKeepsThePreviousFileAndReportsTheFailure)
{
    buildWithNewPlace();
    changeCounter = 42;
    const int status = saveWithFailingRename();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "no seccomp filter in this sandbox";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    EXPECT_FALSE(std::filesystem::exists(user / "myplaces.ini.tmp"));
}

TEST_F(MyPlacesTest, ATemporaryFileThatCannotBeMadeKeepsThePreviousFile)
{
    buildWithNewPlace();
    // A directory under the temporary name cannot be opened for writing. This needs no child, so
    // the stamp and the log are checked directly.
    std::filesystem::create_directory(user / "myplaces.ini.tmp");
    changeCounter = 42;
    EXPECT_NE(saveMyPlaces(nullptr, 0), kStatusSuccess);
    EXPECT_NE(block->saveMyPlaces.changeStamp, 42u);
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    EXPECT_TRUE(logContains(u"could not"));
}

TEST_F(MyPlacesTest, AProcessKilledDuringTheSaveLeavesThePreviousFile)
{
    buildWithNewPlace();
    // The counter is not set because the child dies before it compares stamps.
    const int status = saveWithFileSizeLimit(true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    // Nothing ran after the signal to remove the temporary file, unlike in the failed write above.
    EXPECT_TRUE(std::filesystem::exists(user / "myplaces.ini.tmp"));

    // The next start reads the previous places and clears the leftover.
    block.reset();
    arena.reset();
    build();
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.home.lat").getDouble(), 0.25);
    EXPECT_EQ(findValue(u"export.places.myPlaces.work"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(user / "myplaces.ini.tmp"));
}

} // namespace
