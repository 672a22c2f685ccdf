/*
 * Exercises the two global log channels through real files and captured standard streams. The
 * fixture's open helper points both channels at paths of its own and keeps the text announced on
 * standard output; tear-down closes the channels and deletes the files. Messages go out through
 * logPrintf and are read back with a separate stream, so a test sees what has reached the file
 * rather than what is still buffered.
 */
#include "common/base/Log.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A file that can't be opened yields an empty string, the same as an empty file.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The text after a well-formed "seconds with six decimals, colon, blank"
// prefix, or "<bad prefix>".
std::string afterPrefix(const std::string& line)
{
    size_t at = 0;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    if (at == 0 || at >= line.size() || line[at] != '.')
        return "<bad prefix>";
    // Index of the first decimal, so that at - decimals counts the digits: 12.345678 gives 6.
    const size_t decimals = ++at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
        ++at;
    if (at - decimals != 6 || line.compare(at, 2, ": ") != 0)
        return "<bad prefix>";
    return line.substr(at + 2);
}

std::u16string widePath(const std::string& path)
{
    return std::u16string(path.begin(), path.end()); // test paths are ASCII
}

class LogChannels : public testing::Test {
protected:
    void TearDown() override
    {
        // The flush settings may point at locals of the finished test body, so they are detached
        // before the channels close.
        setLogFlushSettings(nullptr, nullptr);
        closeLogChannels();
        std::remove(errorPath.c_str());
        std::remove(noticePath.c_str());
    }

    void open(bool errNoBuf, bool logNoBuf)
    {
        // Opening announces the file names on standard output, so the capture has to surround that
        // call.
        testing::internal::CaptureStdout();
        openLogChannels(widePath(errorPath).c_str(), errNoBuf, widePath(noticePath).c_str(), logNoBuf);
        announced = testing::internal::GetCapturedStdout();
    }

    // CTest runs each test in its own process, several at once: names must differ.
    static std::string uniquePath(const char* kind)
    {
        return testing::TempDir() + "log_" + kind + "_" + std::to_string(getpid()) + ".txt";
    }

    const std::string errorPath = uniquePath("error");
    const std::string noticePath = uniquePath("notice");
    std::string announced;
};

} // namespace

TEST_F(LogChannels, ClosedChannelsWriteNothing)
{
    // A null path and an empty one both leave the channel closed.
    testing::internal::CaptureStdout();
    openLogChannels(nullptr, true, u"", true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error file = NULL\nnotice file = NULL\n");
    EXPECT_EQ(gErrorChannel, nullptr);
    EXPECT_EQ(gNoticeChannel, nullptr);
    EXPECT_EQ(logPrintf(gErrorChannel, u"lost %d\n", 1), -1);
    EXPECT_EQ(logPrintf(gNoticeChannel, u"lost\n"), -1);
}

TEST_F(LogChannels, LinesCarryTheSecondsPrefix)
{
    open(true, true);
    EXPECT_EQ(announced, "error file " + errorPath + "\nnotice file " + noticePath + "\n");
    ASSERT_NE(gErrorChannel, nullptr);
    ASSERT_NE(gNoticeChannel, nullptr);

    // The count includes the newline but not the time prefix: 11 for "Cache::open", 1 for the
    // blank, 6 for "failed", then blank, digit and newline make 21.
    EXPECT_EQ(logPrintf(gErrorChannel, u"Cache::open failed %d\n", 7), 21);
    EXPECT_EQ(logPrintf(gNoticeChannel, u"caf\u00E9 %S\n", "ok"), 8); // characters, not bytes
    EXPECT_EQ(afterPrefix(readFile(errorPath)), "Cache::open failed 7\n");
    EXPECT_EQ(afterPrefix(readFile(noticePath)), "caf\xC3\xA9 ok\n");
}

TEST_F(LogChannels, StderrIsAChannel)
{
    testing::internal::CaptureStdout();
    openLogChannels(u"stderr", true, nullptr, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error file stderr\nnotice file = NULL\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(logPrintf(gErrorChannel, u"to stderr\n"), 10);
    const std::string written = testing::internal::GetCapturedStderr();
    EXPECT_EQ(afterPrefix(written), "to stderr\n");
    closeLogChannels(); // must leave the standard error stream open
    EXPECT_NE(std::fputs("", stderr), EOF);
}

TEST_F(LogChannels, UnopenableFileLeavesTheChannelNull)
{
    testing::internal::CaptureStdout();
    openLogChannels(u"/nonexistent-dir/err.txt", true, nullptr, true);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(gErrorChannel, nullptr);
}

TEST_F(LogChannels, BufferedUntilFlushedAndLiveSettingsDecide)
{
    open(false, false);
    logPrintf(gNoticeChannel, u"buffered\n");
    EXPECT_EQ(readFile(noticePath), ""); // still in the stream's buffer

    bool errNoBuf = false;
    bool logNoBuf = true;
    // The log keeps the addresses, not the values, so both flags have to outlive the messages that
    // follow.
    setLogFlushSettings(&errNoBuf, &logNoBuf);
    logPrintf(gNoticeChannel, u"flushed\n");
    // A flush empties the whole buffer, so the earlier line arrives as well; hence a search
    // instead of an equality check.
    EXPECT_NE(readFile(noticePath).find("flushed\n"), std::string::npos);

    logPrintf(gErrorChannel, u"held\n");
    EXPECT_EQ(readFile(errorPath), "");
    errNoBuf = true; // the setting changed: read directly on the next message
    logPrintf(gErrorChannel, u"now\n");
    EXPECT_NE(readFile(errorPath).find("now\n"), std::string::npos);

    closeLogChannels();
    EXPECT_NE(readFile(noticePath).find("buffered\n"), std::string::npos);
}

TEST_F(LogChannels, LinesOfConcurrentThreadsNeverInterleave)
{
    // Notice lines are not flushed one by one, so the threads share one stream buffer until the
    // close writes out the rest.
    open(true, false);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the thread runs.
        threads.emplace_back([t] {
            for (int line = 0; line < kLines; ++line) {
                logPrintf(gNoticeChannel, u"thread %d line %d %s\n", t, line, u"payload payload payload");
            }
        });
    }
    // The threads must be finished before the channel they write to is closed.
    for (std::thread& thread : threads)
        thread.join();
    closeLogChannels();

    std::istringstream lines(readFile(noticePath));
    std::set<std::string> seen;
    for (std::string line; std::getline(lines, line);) {
        // The time prefix varies, so it is cut off; a torn line would give a bad prefix or a
        // message that the lookups below don't expect.
        const std::string message = afterPrefix(line);
        ASSERT_TRUE(seen.insert(message).second) << line;
    }
    // Every message arrived whole: exactly the set that was written.
    ASSERT_EQ(seen.size(), size_t(kThreads * kLines));
    // 2000 distinct messages together with these lookups leave no room for a foreign one.
    for (int t = 0; t < kThreads; ++t) {
        for (int line = 0; line < kLines; ++line) {
            ASSERT_EQ(seen.count(
                          "thread " + std::to_string(t) + " line " + std::to_string(line) + " payload payload payload"),
                1u);
        }
    }
}
