// The frame grabber's writer: rows turned top-down under a PPM header, and
// every way a frame can fail to reach the disk (no folder, a full disk)
// reported in the error log with a failure, never a silently short file.
#include "app/FrameGrabber.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class FrameGrabberTest : public ::testing::Test {
protected:
    FrameGrabberTest()
    {
        char pattern[] = "/tmp/ov3d-framegrabber-XXXXXX";
        top = mkdtemp(pattern);
        openLogChannels(fromUtf8((top / "errors.txt").string()).c_str(), true, nullptr, false);
    }
    ~FrameGrabberTest() override
    {
        closeLogChannels();
        std::filesystem::remove_all(top);
    }
    std::string errors()
    {
        closeLogChannels();
        std::string text = read(top / "errors.txt");
        openLogChannels(fromUtf8((top / "errors.txt").string()).c_str(), true, nullptr, false);
        return text;
    }
    std::filesystem::path top;
};

TEST_F(FrameGrabberTest, RowsAreWrittenTopDownUnderTheHeader)
{
    // Two rows of two pixels, bottom row first as GL reads them.
    const std::vector<uint8_t> rgb = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
    const std::filesystem::path file = top / "frame00000.ppm";
    ASSERT_TRUE(writeFramePpm(file.string(), 2, 2, rgb));
    EXPECT_EQ(
        read(file), std::string("P6\n2 2\n255\n") + std::string("\x07\x08\x09\x0a\x0b\x0c\x01\x02\x03\x04\x05\x06"));
    EXPECT_EQ(errors(), "");
}

TEST_F(FrameGrabberTest, AFrameThatCannotBeWrittenIsReported)
{
    const std::vector<uint8_t> rgb(64 * 64 * 3, 0x80);
    struct Case {
        std::string path;
        const char* why;
    };
    const Case cases[] = {
        { (top / "missing" / "frame00000.ppm").string(), "no such folder" },
        // Every write to /dev/full fails with ENOSPC; a buffered one only at the close.
        { "/dev/full", "a full disk" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(writeFramePpm(c.path, 64, 64, rgb));
        const std::string log = errors();
        EXPECT_NE(log.find("cannot write the frame " + c.path), std::string::npos) << log;
    }
}

} // namespace
