#include "SettingsFixture.h"

#include "common/registry/MyPlaces.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Places are records of a template type, so a values-only file reads back.
constexpr char kPlaceTemplate[] = "<mwTemplate> [<mwPlace>] { <mwDouble> [lat] 0 }\n";
constexpr char kPreviousPlaces[] = "<mwStruct> [myPlaces] { <mwPlace> [home] { <mwDouble> [lat] 0.25 } }\n";

int failingOpen(const char*, int, int) { return errno = EACCES, -1; }
long failingWrite(int, const void*, unsigned long) { return errno = ENOSPC, -1; }
long shortWrite(int fd, const void* data, unsigned long size) { return size > 1 ? ::write(fd, data, 1) : (errno = EIO, -1); }
int failingFsync(int) { return errno = EIO, -1; }
int failingRename(const char*, const char*) { return errno = EXDEV, -1; }
// The process dies with the temporary file written but not yet in place.
int dieBeforeRename(const char*, const char*) { _exit(0); }

AtomicFileCalls withOpen(int (*open)(const char*, int, int)) { auto c = systemFileCalls(); c.open = open; return c; }
AtomicFileCalls withWrite(long (*write)(int, const void*, unsigned long)) { auto c = systemFileCalls(); c.write = write; return c; }
AtomicFileCalls withFsync(int (*fsync)(int)) { auto c = systemFileCalls(); c.fsync = fsync; return c; }
AtomicFileCalls withRename(int (*rename)(const char*, const char*)) { auto c = systemFileCalls(); c.rename = rename; return c; }

class MyPlacesTest : public SettingsTest {
protected:
    // A tree that read kPreviousPlaces and has since gained a place.
    void buildWithNewPlace()
    {
        write(install / "templates.ini", kPlaceTemplate);
        write(user / "myplaces.ini", kPreviousPlaces);
        build();
        block->export_.places.self.readText("[myPlaces] { <mwPlace> [work] { [lat] 0.75 } }", mwReadPolicy::trustedFile());
        ASSERT_DOUBLE_EQ(at(u"export.places.myPlaces.work.lat").getDouble(), 0.75);
    }
    size_t filesInUserFolder() const
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(user))
            ++count;
        return count;
    }
};

TEST_F(MyPlacesTest, SavesThePlacesValuesOnlyAndStampsTheRequest)
{
    buildWithNewPlace();
    changeCounter = 42;
    ASSERT_EQ(saveMyPlaces(nullptr, 0), kStatusSuccess);
    std::u16string expected;
    block->export_.places.myPlaces.self.writeText(expected, false, 0);
    EXPECT_EQ(read(user / "myplaces.ini"), toUtf8(expected));
    EXPECT_EQ(block->saveMyPlaces.changeStamp, 42u);
    EXPECT_EQ(block->saveMyPlaces.evaluationStamp, 42u);

    // What was saved reads back at the next start.
    block.reset();
    arena.reset();
    build();
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.work.lat").getDouble(), 0.75);
}

TEST_F(MyPlacesTest, AFailedSaveKeepsThePreviousFileAndReportsTheFailure)
{
    struct Case {
        const char* step;
        AtomicFileCalls calls;
    };
    const Case cases[] = {
        {"open", withOpen(failingOpen)},
        {"write", withWrite(failingWrite)},
        {"short write", withWrite(shortWrite)},
        {"fsync", withFsync(failingFsync)},
        {"rename", withRename(failingRename)},
    };
    buildWithNewPlace();
    changeCounter = 42;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_NE(saveMyPlacesWith(c.calls), kStatusSuccess);
        EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
        EXPECT_EQ(filesInUserFolder(), 1u) << "a temporary file was left behind";
        EXPECT_NE(block->saveMyPlaces.changeStamp, 42u);
    }
    EXPECT_TRUE(logContains(u"could not write file"));
}

TEST_F(MyPlacesTest, AProcessKilledDuringTheSaveLeavesThePreviousFile)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        buildWithNewPlace();
        saveMyPlacesWith(withRename(dieBeforeRename));
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    EXPECT_EQ(filesInUserFolder(), 2u); // the dead process's temporary file

    // The next start reads the previous places and clears the leftover.
    build();
    EXPECT_DOUBLE_EQ(at(u"export.places.myPlaces.home.lat").getDouble(), 0.25);
    EXPECT_EQ(findValue(u"export.places.myPlaces.work"), nullptr);
    EXPECT_EQ(filesInUserFolder(), 1u);
}

} // namespace
