#include "SettingsFixture.h"

#include "common/registry/MyPlaces.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Places are records of a template type, so a values-only file reads back.
constexpr char kPlaceTemplate[] = "<mwTemplate> [<mwPlace>] { <mwDouble> [lat] 0 }\n";
constexpr char kPreviousPlaces[] = "<mwStruct> [myPlaces] { <mwPlace> [home] { <mwDouble> [lat] 0.25 } }\n";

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
    // Runs save in a child whose files may not grow past a few bytes, so the
    // write of the new places fails (signal ignored) or kills it (default).
    int saveWithFileSizeLimit(bool killed)
    {
        const pid_t child = fork();
        if (child == 0) {
            const rlimit limit{16, 16};
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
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

TEST_F(MyPlacesTest, AFailedWriteKeepsThePreviousFileAndReportsTheFailure)
{
    buildWithNewPlace();
    changeCounter = 42;
    const int status = saveWithFileSizeLimit(false);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
    EXPECT_FALSE(std::filesystem::exists(user / "myplaces.ini.tmp"));
}

TEST_F(MyPlacesTest, ATemporaryFileThatCannotBeMadeKeepsThePreviousFile)
{
    buildWithNewPlace();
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
    const int status = saveWithFileSizeLimit(true);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(read(user / "myplaces.ini"), kPreviousPlaces);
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
