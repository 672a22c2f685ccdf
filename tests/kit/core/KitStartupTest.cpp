/*
 * Starts and stops the kit core several times in one process and checks what each start brings up
 * and each shutdown takes away. Every test builds a KitRoot before its first coreStartup, so the
 * folder and IG_ROOT are in place when the core reads its configuration. The core is shared by the
 * whole process and counted, so starts and shutdowns must pair up, or one test would hand its
 * state to the next.
 */
#include "platform/registry/ScratchFolder.h"

#include "kit/core/KitStartup.h"
#include "kit/core/igCore.h"
#include "kit/core/igFile.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igResourceManager.h"
#include "kit/core/igTimer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::ScratchFolder;

// Binary mode keeps the bytes as they are on disk, so a stray NUL would show. A file that cannot
// be opened gives an empty string, just as an empty file does.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A kit root with its own "zoredoz.ini", named by IG_ROOT while it lives.
class KitRoot {
public:
    // The stream is a temporary, so the file is closed and its text written out by the end of the
    // statement, before a core can read it.
    explicit KitRoot(const char* configuration)
    {
        if (configuration != nullptr)
            std::ofstream(folder / "zoredoz.ini") << configuration;
    }
    // Must stand before root, whose initializer reads folder.path(); members are built in this
    // order and destroyed in the reverse.
    ScratchFolder folder;
    ScopedEnv root { "IG_ROOT", folder.path() };
};

TEST(KitStartup, CoreValuesComeFromTheConfigurationFile)
{
    struct Case {
        const char* configuration; // null: no file at all
        bool showLeaksOnExit;
        int stringPoolStatisticsLevel;
        const char* searchPath;
        int reportLevel;
    };
    // The first two cases keep the defaults, as a key under another section does not count. In the
    // last, the empty search path proves that [core] was read in lower case and that an empty
    // value replaces the default "."; a level that is no number gives 0.
    const Case cases[] = {
        { nullptr, false, 0, ".", igReportHandler::kDefaultLevel },
        { "[GFX]\nsearchFilePath=elsewhere\n", false, 0, ".", igReportHandler::kDefaultLevel },
        { "[CORE]\nshowLeaksOnExit=true\nstringPoolStatisticsLevel=3\nsearchFilePath=data,.\n"
          "defaultReportLevel=kWarning\n",
            true, 3, "data,.", IG_REPORT_WARNING },
        { "[core]\nshowLeaksOnExit=False\nstringPoolStatisticsLevel=x\nsearchFilePath=\n", false, 0, "",
            igReportHandler::kDefaultLevel },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration != nullptr ? c.configuration : "no file");
        KitRoot root(c.configuration);
        coreStartup();
        igCore* core = coreGet();
        ASSERT_NE(core, nullptr);
        ASSERT_NE(core->registry, nullptr);
        EXPECT_EQ(core->showLeaksOnExit, c.showLeaksOnExit);
        EXPECT_EQ(core->stringPoolStatisticsLevel, c.stringPoolStatisticsLevel);
        EXPECT_STREQ(igFile::getSearchFilePath(), c.searchPath);
        EXPECT_EQ(igReportHandler::getLevel(), c.reportLevel);
        coreShutdown();
        EXPECT_EQ(igReportHandler::getLevel(), igReportHandler::kDefaultLevel) << "shutdown resets reporting";
    }
}

// The count goes 1, 2, 1, 0 in each round, and coreGet() must give the same core until it reaches
// 0. The second round shows that the last shutdown leaves nothing that blocks a new start.
TEST(KitStartup, ServicesComeUpWithEachStartAndGoWithTheLastShutdown)
{
    KitRoot root("[CORE]\nsearchFilePath=first\n");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        coreStartup();
        coreStartup(); // a second holder only counts
        igCore* core = coreGet();
        ASSERT_NE(core, nullptr);
        EXPECT_NE(core->registry, nullptr);
        ASSERT_NE(core->resourceManager, nullptr);
        EXPECT_EQ(igResource::getCore(), core->resourceManager);
        ASSERT_NE(coreGetTimer(), nullptr);
        EXPECT_FALSE(coreGetTimer()->isStopped());
        EXPECT_STREQ(igFile::getSearchFilePath(), "first");
        for (const char* name :
            { "igStringObj", "igStringObjectList", "igFile", "igRegistry", "igRegistryValue", "igRegistryValueList",
                "igResource", "igDirectory", "igWin32LongTimer", "igQueue", "igThread", "igThreadManager" })
            EXPECT_NE(coreFindMetaObject(name), nullptr) << name;

        coreShutdown();
        EXPECT_EQ(coreGet(), core) << "the first of two shutdowns only counts";
        coreShutdown();
        EXPECT_EQ(coreGet(), nullptr);
        EXPECT_EQ(igResource::getCore(), nullptr);
        EXPECT_EQ(coreGetTimer(), nullptr);
    }
}

// The file starts with the test's one reference and gains one from igSetOutputFile, so after the
// release here coreShutdown drops the last. The scratch folder outlives the core, so the text can
// still be read.
TEST(KitStartup, ShutdownDropsTheKitOutputFiles)
{
    ScratchFolder scratch;
    KitRoot root(nullptr);
    coreStartup();
    igFile* file = igFile::create();
    ASSERT_EQ(file->openNamed((scratch / "out.txt").c_str(), "w"), file);
    EXPECT_EQ(igSetOutputFile(file), file);
    file->release(); // the kit output keeps it
    const std::string longText(700, 'x');
    // The expected length holds only while 700 characters overflow the buffer; a kOutputCapacity
    // above 701 would need a longer text here.
    igPrintf("%s", longText.c_str());
    igFlushOutput();
    EXPECT_EQ(readAll(scratch / "out.txt"), std::string(igReportHandler::kOutputCapacity - 1, 'x'))
        << "cut to the buffer, never with its terminating NUL";
    coreShutdown(); // releases the file (and closes it): no leak, no dangling output

    coreStartup();
    // No output file is set now. If the old one were still in use, these 14 characters would
    // lengthen out.txt.
    igPrintf("after restart\n");
    coreShutdown();
    EXPECT_EQ(readAll(scratch / "out.txt").size(), igReportHandler::kOutputCapacity - 1);
}

TEST(KitStartup, TheCorePartHoldsTheErrorHandlerForItsLifetime)
{
    KitRoot root(nullptr);
    coreStartup(); // another user of the kit, outliving the core part
    {
        KitCoreStartup corePart;
        igErrorHandler* handler = igErrorHandler::getInstance();
        ASSERT_NE(handler, nullptr);
        // Comparing with the class found by name would catch a _meta left over from an earlier
        // start.
        EXPECT_EQ(handler->_meta, coreFindMetaObject("igErrorHandler"));
    }
    EXPECT_EQ(igErrorHandler::getInstance(), nullptr);
    EXPECT_NE(coreGet(), nullptr) << "the core part dropped only its own count";
    coreShutdown();
    EXPECT_EQ(coreGet(), nullptr);

    {
        KitCoreStartup alone;
        EXPECT_NE(igErrorHandler::getInstance(), nullptr);
    }
    EXPECT_EQ(coreGet(), nullptr) << "the last count goes with the core part";
}

TEST(KitStartup, TheBannerIsPrintedOnlyOnTheFirstStartOfAProcess)
{
    KitRoot root(nullptr);
    ScratchFolder scratch;
    std::string captured = scratch / "stdout.txt";
    // Redirecting standard output would disturb the test runner, so it happens in a child process.
    int code = testsupport::runInChild([&] {
        coreStartup(); // prints the banner unless this process already did
        coreShutdown();
        // Without this flush, a banner still in the stdio buffer would land in the captured file
        // after dup2.
        std::fflush(stdout);
        int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (file < 0 || ::dup2(file, STDOUT_FILENO) < 0)
            return 2;
        for (int round = 0; round < 2; ++round) {
            coreStartup();
            coreShutdown();
        }
        // The parent reads the file next, so text still buffered here could be missed and the test
        // pass wrongly.
        std::fflush(stdout);
        return 0;
    });
    // Checked first, since readAll also gives "" for a file that was not created.
    ASSERT_EQ(code, 0);
    EXPECT_EQ(readAll(captured), "");
}

} // namespace
