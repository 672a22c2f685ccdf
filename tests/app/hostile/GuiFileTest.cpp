// root.guiFile may name anything: a FIFO or a device is refused at once (the
// strip falls back to an empty frame) instead of blocking start-up or being
// read until memory runs out.
#include "app/GuiRoot.h"
#include "common/dbase/Drawable.h"
#include "support/InChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(GuiFile, AFileThatIsNotRegularGivesAnEmptyFrameAtOnce)
{
    std::string pattern = ::testing::TempDir() + "gui_file.XXXXXX";
    const fs::path folder = mkdtemp(pattern.data());
    const std::string idle = (folder / "idle.fifo").string();
    ASSERT_EQ(mkfifo(idle.c_str(), 0600), 0);
    const std::string fed = (folder / "fed.fifo").string();
    ASSERT_EQ(mkfifo(fed.c_str(), 0600), 0);
    const int writer = open(fed.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, "<mwFrame> [a] { }\n", 18), 18);

    for (const std::string& path : { idle, fed, std::string("/dev/zero"), folder.string() }) {
        const testsupport::ChildAnswer answer = testsupport::runInChild([&] {
            mwDrawable* gui = readGuiTree(path);
            const bool shown = gui != nullptr && gui->getToggle();
            delete gui;
            return std::string(shown ? "frame" : "none");
        });
        EXPECT_TRUE(answer.finished) << path << ": the read blocked or ran out of memory";
        EXPECT_EQ(answer.bytes, "frame") << path;
    }
    close(writer);
    fs::remove_all(folder);
}

} // namespace
