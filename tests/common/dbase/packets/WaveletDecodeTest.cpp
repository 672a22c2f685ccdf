// JPEG 2000 tiles through the wavelet wrapper: flip, allocator copies, and the
// refusal of anything but 3 channels, logged on the notice channel.
#include "PacketsTestSupport.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "common/dbase/ImageDecoding.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace {

// Relative path; each use goes through readSourceFile.
const char* const kFixtures = "tests/common/compress/wavelet/fixtures/";

// The pixels of a binary PPM fixture.
Bytes ppmPixels(const Bytes& file, int& width, int& height)
{
    // Reads the text header, such as "P6 33 17 255", with formatted input. Comment lines in the
    // header are not handled, so the fixtures must not have them.
    std::istringstream in(std::string(file.begin(), file.end()));
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates header and pixels. Skipping whitespace in general
    // would also swallow leading pixel bytes that happen to have such values.
    in.get();
    const size_t offset = size_t(in.tellg());
    return Bytes(file.begin() + offset, file.end());
}

// Sends the notice channel to a file for every case and leaves the other channel without a target,
// so the cases can check the exact wording of a refusal.
class WaveletDecode : public testing::Test {
protected:
    void SetUp() override
    {
        // Each case runs in a process of its own, several at once: a file each.
        logPath_ = testing::TempDir() + "packets_wavelet_notice_" + std::to_string(getpid()) + ".log";
        openLogChannels(nullptr, false, fromUtf8(logPath_).c_str(), true);
    }
    void TearDown() override
    {
        // Closes before deleting the file. Some cases have already closed the channels by then to
        // read the log.
        closeLogChannels();
        std::remove(logPath_.c_str());
    }

    // Returns the whole file unchanged. Call closeLogChannels first, so that all messages have
    // reached it.
    std::string noticeText() const
    {
        std::ifstream in(logPath_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::string logPath_;
};

TEST_F(WaveletDecode, DecodesThreeChannelsInBothRowOrders)
{
    const Bytes stream = readSourceFile(std::string(kFixtures) + "rgb_33x17_rct.j2k");
    int width = 0, height = 0;
    const Bytes expected = ppmPixels(readSourceFile(std::string(kFixtures) + "rgb_33x17.ppm"), width, height);
    // Guards the row comparisons below against reading past a fixture that is too short.
    ASSERT_EQ(expected.size(), size_t(width) * height * 3);
    const size_t stride = size_t(width) * 3;
    struct Way {
        bool allocator, flip;
    };
    // Every mix of allocator and row order, as the copy to the caller's buffer depends on both.
    for (const Way way : { Way { false, false }, Way { false, true }, Way { true, false }, Way { true, true } }) {
        HostileAllocator allocator;
        Allocator* used = way.allocator ? &allocator : nullptr;
        uint8_t* pixels = nullptr;
        int gotWidth = 0, gotHeight = 0;
        // Going through decodeJpegImage: a code stream is not JPEG, and the
        // border does not apply to it.
        ASSERT_EQ(
            decodeJpegImage(stream.data(), stream.size(), used, &pixels, &gotWidth, &gotHeight, 2, way.flip, false),
            kStatusSuccess);
        ASSERT_EQ(gotWidth, width);
        ASSERT_EQ(gotHeight, height);
        for (int row = 0; row < height; ++row) {
            // Flipped output stores the top row last: of 17 rows, row 0 is found at 16 and row 16
            // at 0.
            const int stored = way.flip ? height - 1 - row : row;
            ASSERT_EQ(0, std::memcmp(pixels + stored * stride, expected.data() + row * stride, stride)) << row;
        }
        // Only the pixel buffer may still be held. Without an allocator in the call, the local one
        // must be untouched.
        EXPECT_EQ(allocator.outstanding(), way.allocator ? 1u : 0u);
        // The buffer has to go back the way it came, so the same allocator, or null, is passed.
        releaseDecodedBuffer(pixels, used);
    }
}

TEST_F(WaveletDecode, RefusesOneChannel)
{
    const Bytes stream = readSourceFile(std::string(kFixtures) + "gray_20x31.j2k");
    HostileAllocator allocator;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    EXPECT_EQ(mwWaveletDecoder(stream.data(), stream.size(), &allocator, &pixels, &width, &height, true),
        kErrInvalidArgument);
    EXPECT_EQ(pixels, nullptr);
    // The channel count is checked before any output memory is requested, so the refusal has
    // nothing to release.
    EXPECT_EQ(allocator.requests(), 0u);
    closeLogChannels();
    EXPECT_NE(noticeText().find("wavelet-compressed image has 1 channels, only 3 supported\n"), std::string::npos)
        << noticeText();
}

TEST_F(WaveletDecode, LogsAnUndecodableStream)
{
    const Bytes junk = { 0xFF, 0x4F, 0xFF, 0x51, 0, 2, 0, 0, 0, 0 };
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    // Returns the same status as a wrong channel count, so the log text is what tells the two
    // apart.
    EXPECT_EQ(
        mwWaveletDecoder(junk.data(), junk.size(), nullptr, &pixels, &width, &height, false), kErrInvalidArgument);
    EXPECT_EQ(pixels, nullptr);
    closeLogChannels();
    EXPECT_NE(noticeText().find("could not decode wavelet image\n"), std::string::npos) << noticeText();
}

TEST_F(WaveletDecode, ReportsOutOfMemoryAndFreesTheDecodersBuffer)
{
    const Bytes stream = readSourceFile(std::string(kFixtures) + "rgb_5x3_rct.j2k");
    HostileAllocator allocator;
    // The stream itself is good, so the error comes from the allocation for the caller's copy.
    allocator.failAfter = 1;
    uint8_t* pixels = nullptr;
    int width = 0, height = 0;
    EXPECT_EQ(
        mwWaveletDecoder(stream.data(), stream.size(), &allocator, &pixels, &width, &height, false), kErrNoMemory);
    EXPECT_EQ(pixels, nullptr); // LeakSanitizer checks the decoder's own buffer went back
}

} // namespace
