// JPEG tiles into the bordered layout, JFIF and Exif alike; everything that
// is not JPEG goes to the wavelet decoder.
#include "PacketsTestSupport.h"

#include "common/dbase/ImageDecoding.h"

#include <gtest/gtest.h>

#include <ostream>

#include <jpeglib.h>

#include <cstring>

namespace {

// Holds one decode's results. The null pixels and zero sizes stay visible when decodeJpegImage
// writes nothing, which the failure tests rely on. Nothing here frees pixels: a test that gets a
// buffer must pass it to releaseDecodedBuffer with the same allocator it decoded with.
struct Picture {
    Status status = 0;
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    // Rows are packed at three bytes per pixel with no padding, and width already counts the
    // border on both sides. In a picture 4 wide, pixel (1, 2) starts at byte (2 * 4 + 1) * 3 = 27.
    const uint8_t* at(int x, int y) const { return pixels + (size_t(y) * width + x) * 3; }
};

Picture decode(const Bytes& data, Allocator* allocator, int border, bool flip, bool bgr)
{
    Picture picture;
    picture.status = decodeJpegImage(
        data.data(), data.size(), allocator, &picture.pixels, &picture.width, &picture.height, border, flip, bgr);
    return picture;
}

// The reference: libjpeg's own decode of the same data, RGB, top-down.
Bytes referenceDecode(const Bytes& data)
{
    jpeg_decompress_struct decoder {};
    // The standard error manager ends the process on a fatal error, so this helper is meant for
    // well-formed files.
    jpeg_error_mgr error {};
    decoder.err = jpeg_std_error(&error);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, data.data(), data.size());
    jpeg_read_header(&decoder, TRUE);
    // This has to stand between reading the header, which sets a default output colour space, and
    // starting the decompressor, which fixes it. Asking for RGB makes a grey file come out as
    // three equal channels too, so the buffer below is right for both kinds.
    decoder.out_color_space = JCS_RGB;
    jpeg_start_decompress(&decoder);
    Bytes out(size_t(decoder.output_width) * decoder.output_height * 3);
    // jpeg_read_scanlines advances output_scanline itself, so the loop needs no counter of its
    // own, and the row pointer is worked out afresh from it each time.
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = out.data() + size_t(decoder.output_scanline) * decoder.output_width * 3;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return out;
}

// One row of the table that both JpegLayout tests share. The RGBA test has no border or flip to
// ask for, so it reads border as extra pixels of row step and flip as bottom-up storage.
struct LayoutCase {
    const char* name;
    int width, height, border;
    bool flip, bgr, exif, grey, progressive;
};

void PrintTo(const LayoutCase& c, std::ostream* out)
{
    *out << c.name;
}

class JpegLayout : public testing::TestWithParam<LayoutCase> { };

Bytes layoutFile(const LayoutCase& c)
{
    const int channels = c.grey ? 1 : 3;
    return encodeJpeg({ c.width, c.height, channels, pattern(c.width, c.height, channels, 7), c.exif, c.progressive });
}

TEST_P(JpegLayout, PlacesTheImageInsideItsBorder)
{
    const LayoutCase& c = GetParam();
    const Bytes file = layoutFile(c);
    // Expectations come from libjpeg's decode of the same file and not from the generated pixels,
    // because JPEG is lossy and the source bytes would not match exactly.
    const Bytes reference = referenceDecode(file);
    HostileAllocator allocator; // garbage-filled blocks: every byte must be written
    Picture picture = decode(file, &allocator, c.border, c.flip, c.bgr);
    ASSERT_EQ(picture.status, kStatusSuccess);
    const int n = c.border;
    // The border is added on both sides: a 17 x 9 image with border 0 stays 17 x 9, and a 2 x 2
    // image with border 2 becomes 6 x 6.
    ASSERT_EQ(picture.width, c.width + 2 * n);
    ASSERT_EQ(picture.height, c.height + 2 * n);

    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const uint8_t* got = picture.at(x, y);
            const bool inside = x >= n && x < n + c.width && y >= n && y < n + c.height;
            uint8_t expected[3] = { 0, 0, 0 };
            // With border 2 the pixels outside the image keep the zeroes set above. For the 2 x 2
            // case only columns and rows 2 and 3 carry image pixels, and the remaining 32 of 36
            // pixels must be black.
            if (inside || n == 1) {
                // Border 1 replicates the nearest image pixel.
                const int ix = std::clamp(x - n, 0, c.width - 1);
                // For a 2 x 2 image with border 1, y runs 0, 1, 2, 3 and iy becomes 0, 0, 1, 1.
                // Clamping both axes makes each corner of the border repeat the nearest image
                // corner.
                const int iy = std::clamp(y - n, 0, c.height - 1);
                // The flip is applied after clamping, so the border follows the flipped image.
                // With 11 rows and border 1, output row 0 has iy = 0 and takes image row 10, while
                // output row 12 has iy = 10 and takes image row 0.
                const int imageRow = c.flip ? c.height - 1 - iy : iy;
                const uint8_t* source = reference.data() + (size_t(imageRow) * c.width + ix) * 3;
                for (int k = 0; k < 3; ++k)
                    expected[k] = source[c.bgr ? 2 - k : k];
            }
            ASSERT_EQ(0, std::memcmp(got, expected, 3)) << "pixel " << x << "," << y;
        }
    }
    // The picture is the one block that may still be held: scratch memory taken from the allocator
    // has to be returned by the time the decode ends.
    EXPECT_EQ(allocator.outstanding(), 1u);
    releaseDecodedBuffer(picture.pixels, &allocator);
}

// Rows the RGBA decode is given: a step wider than the row, whose slack
// must stay untouched, top row first or last.
struct RgbaRows {
    // The image size that placeRows expects to be told, in pixels.
    int width, height;
    bool bottomUp;
    // Distance in bytes between the starts of two stored rows. It is kept positive here; placeRows
    // negates it for bottom-up storage.
    size_t step;
    Bytes bytes;
    // Counts the calls of placeRows, refused ones included, so a test can tell whether the decoder
    // got as far as asking for rows.
    int asked = 0;
    // Any value but success makes placeRows return it before it touches bytes, so bytes may then
    // be empty.
    Status refusal = kStatusSuccess;
};

// Filler for the whole RGBA buffer before the decode. A slack byte that no longer holds it was
// overwritten.
constexpr uint8_t kSlack = 0xA5;

// Callback for decodeJpegRgbaRows: it checks the announced size against the RgbaRows behind
// context and then tells the decoder where the top row lies and how far it is to the next one
// down.
Status placeRows(void* context, uint32_t width, uint32_t height, uint8_t** topRow, ptrdiff_t* step)
{
    auto* rows = static_cast<RgbaRows*>(context);
    ++rows->asked;
    EXPECT_EQ(int(width), rows->width);
    EXPECT_EQ(int(height), rows->height);
    if (rows->refusal != kStatusSuccess)
        return rows->refusal;
    // Bottom-up storage puts the top image row last in memory and walks backwards. With 11 rows
    // and a step of 83, topRow is at offset 830 and the step is -83, so the eleventh row lands at
    // offset 0.
    uint8_t* first = rows->bytes.data();
    *topRow = rows->bottomUp ? first + (height - 1) * rows->step : first;
    *step = rows->bottomUp ? -ptrdiff_t(rows->step) : ptrdiff_t(rows->step);
    return kStatusSuccess;
}

TEST_P(JpegLayout, RgbaRowsHoldTheRgbDecodeWithOpaqueAlpha)
{
    const LayoutCase& c = GetParam();
    const Bytes file = layoutFile(c);
    const Bytes reference = referenceDecode(file);
    // The case's border widens the step; flip stores the bottom row first.
    const size_t step = size_t(c.width) * 4 + size_t(c.border) * 4 + 3;
    // The added 3 keeps the step from being a multiple of four and leaves slack even with border
    // 0: a 17-pixel row takes 68 bytes in a step of 71.
    RgbaRows rows { c.width, c.height, c.flip, step, Bytes(step * c.height, kSlack) };
    ASSERT_EQ(decodeJpegRgbaRows(file.data(), file.size(), placeRows, &rows), kStatusSuccess);
    EXPECT_EQ(rows.asked, 1);
    for (int y = 0; y < c.height; ++y) {
        // y counts image rows from the top, so bottom-up storage is indexed from the far end,
        // undoing what placeRows set up.
        const uint8_t* row = rows.bytes.data() + size_t(c.flip ? c.height - 1 - y : y) * step;
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* source = reference.data() + (size_t(y) * c.width + x) * 3;
            const uint8_t expected[4] = { source[0], source[1], source[2], 255 };
            ASSERT_EQ(0, std::memcmp(row + size_t(x) * 4, expected, 4)) << "pixel " << x << "," << y;
        }
        // Checks from the end of the pixels to the end of the step, which catches a decoder that
        // writes past width * 4 bytes.
        for (size_t i = size_t(c.width) * 4; i < step; ++i)
            ASSERT_EQ(row[i], kSlack) << "slack byte " << i << " of row " << y;
    }
}

// The fields after the name are width, height, border, flip, bgr, exif, grey and progressive. The
// name becomes part of the test name, so it has to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Packets, JpegLayout,
    testing::Values(LayoutCase { "Plain", 17, 9, 0, false, false, false, false, false },
        LayoutCase { "TwoByTwoBorder1", 2, 2, 1, false, false, false, false, false },
        LayoutCase { "TwoByTwoBorder2", 2, 2, 2, false, false, false, false, false },
        LayoutCase { "Border1Flipped", 19, 11, 1, true, false, false, false, false },
        LayoutCase { "Border2FlippedBgr", 9, 21, 2, true, true, false, false, false },
        LayoutCase { "Bgr", 8, 8, 0, false, true, false, false, false },
        LayoutCase { "Exif", 33, 17, 1, true, false, true, false, false },
        LayoutCase { "Grey", 10, 6, 1, false, false, false, true, false },
        LayoutCase { "Progressive", 40, 35, 1, true, true, false, false, true },
        LayoutCase { "Tile", 256, 256, 1, true, false, false, false, false }),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// Checks the replicated corners against the picture's own image pixels, without going through the
// reference decode or the clamping arithmetic of the table test.
TEST(JpegDecode, TwoByTwoWithBorder1HasCornersOfTheNearestImageCorner)
{
    // Red, green, blue and white, so that a corner copied from the wrong pixel shows up as a
    // different colour.
    const Bytes pixels = { 255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255 };
    const Bytes file = encodeJpeg({ 2, 2, 3, pixels, false, false });
    Picture picture = decode(file, nullptr, 1, false, false);
    ASSERT_EQ(picture.status, kStatusSuccess);
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 4);
    // Each row is a border corner x, y followed by the image pixel x, y it must equal. The image
    // fills columns and rows 1 and 2 of the 4 x 4 picture, so corner (3, 0) repeats pixel (2, 1).
    const int corners[4][4] = { { 0, 0, 1, 1 }, { 3, 0, 2, 1 }, { 0, 3, 1, 2 }, { 3, 3, 2, 2 } };
    for (const auto& corner : corners)
        EXPECT_EQ(0, std::memcmp(picture.at(corner[0], corner[1]), picture.at(corner[2], corner[3]), 3));
    releaseDecodedBuffer(picture.pixels, nullptr);
}

// Replaces the frame size in the first SOF marker, so only the header lies.
Bytes withFrameSize(Bytes file, uint16_t width, uint16_t height)
{
    // Starts behind the two-byte start-of-image marker. The bound keeps i + 8, the last byte
    // written, inside the file.
    for (size_t i = 2; i + 9 < file.size(); ++i) {
        // 0xC0 marks a baseline frame and 0xC2 a progressive one. After the two marker bytes come
        // a two-byte length and one precision byte, which puts the big-endian height at i + 5 and
        // the width at i + 7. A size of 65500 is written as FF DC.
        if (file[i] == 0xFF && (file[i + 1] == 0xC0 || file[i + 1] == 0xC2)) {
            file[i + 5] = uint8_t(height >> 8);
            file[i + 6] = uint8_t(height);
            file[i + 7] = uint8_t(width >> 8);
            file[i + 8] = uint8_t(width);
            return file;
        }
    }
    ADD_FAILURE() << "no frame header";
    return file;
}

struct BadJpegCase {
    const char* name;
    Bytes data;
    Status status;
};

void PrintTo(const BadJpegCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<BadJpegCase> badJpegCases()
{
    const Bytes good = encodeJpeg({ 16, 16, 3, pattern(16, 16, 3, 9), false, false });
    return {
        // Nine bytes that start like JPEG are too short for it: the wavelet
        // decoder gets them and refuses.
        { "NineBytes", Bytes(good.begin(), good.begin() + 9), kErrInvalidArgument },
        { "HeaderCutShort", Bytes(good.begin(), good.begin() + 40), kErrInvalidArgument },
        { "NoFrame", Bytes { 0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0 }, kErrInvalidArgument },
        { "ZeroWidth", withFrameSize(good, 0, 16), kErrInvalidArgument },
        // 65500 x 65500 x 3 bytes is far over the cap.
        { "HugeFrame", withFrameSize(good, 65500, 65500), kErrInvalidArgument },
        { "Empty", Bytes {}, kErrInvalidArgument },
    };
}

class BadJpegTable : public testing::TestWithParam<BadJpegCase> { };

TEST_P(BadJpegTable, FailsWithNothingAllocated)
{
    const BadJpegCase& c = GetParam();
    HostileAllocator allocator;
    // A border and a flip are requested so that refusal is tested with the layout options in use.
    Picture picture = decode(c.data, &allocator, 1, true, false);
    EXPECT_EQ(picture.status, c.status);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(allocator.outstanding(), 0u);
    // At most 1 MiB may be requested even for the huge frame, whose pixels would need about 12.9
    // billion bytes. The announced size must therefore be judged before the picture is allocated.
    EXPECT_LE(allocator.largestRequest(), size_t(1) << 20);
}

INSTANTIATE_TEST_SUITE_P(Packets, BadJpegTable, testing::ValuesIn(badJpegCases()),
    [](const testing::TestParamInfo<BadJpegCase>& info) { return std::string(info.param.name); });

TEST_P(BadJpegTable, RgbaRowsAreRefusedAlikeBeforeAnyRowIsAsked)
{
    const BadJpegCase& c = GetParam();
    // Zero sizes and an empty buffer are enough because placeRows must not be reached.
    RgbaRows rows { 0, 0, false, 0, {} };
    EXPECT_EQ(decodeJpegRgbaRows(c.data.data(), c.data.size(), placeRows, &rows), c.status);
    EXPECT_EQ(rows.asked, 0);
}

TEST(JpegDecode, RgbaRowsPassOnTheRefusalOfWhoPlacesThem)
{
    const Bytes good = encodeJpeg({ 24, 8, 3, pattern(24, 8, 3, 5), false, false });
    const Status refusal = appError(0x42);
    RgbaRows rows { 24, 8, false, 24 * 4, {} };
    rows.refusal = refusal;
    // The callback's status must come back unchanged, not translated into one of the decoder's own
    // errors.
    EXPECT_EQ(decodeJpegRgbaRows(good.data(), good.size(), placeRows, &rows), refusal);
    EXPECT_EQ(rows.asked, 1);
    // Data that is not JPEG is not handed to the wavelet decoder here.
    const Bytes wavelet { 0xFF, 0x4F, 0xFF, 0x51, 0, 0x29, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x40 };
    EXPECT_EQ(decodeJpegRgbaRows(wavelet.data(), wavelet.size(), placeRows, &rows), kErrInvalidArgument);
    // Still 1 from the refused call above, so the second call stopped before asking for rows.
    EXPECT_EQ(rows.asked, 1);
}

TEST(JpegDecode, ATruncatedImageStillDecodesAndAnOutOfMemoryIsReported)
{
    const Bytes good = encodeJpeg({ 64, 64, 3, pattern(64, 64, 3, 11), false, false });
    // libjpeg fills a cut-off scan with grey and warns; the tile is usable.
    const Bytes cut(good.begin(), good.begin() + good.size() / 2);
    HostileAllocator allocator;
    Picture picture = decode(cut, &allocator, 0, false, false);
    EXPECT_EQ(picture.status, kStatusSuccess);
    releaseDecodedBuffer(picture.pixels, &allocator);

    HostileAllocator refusing;
    // The first request already fails, so the status and the untouched output are checked with
    // nothing allocated.
    refusing.failAfter = 1;
    picture = decode(good, &refusing, 1, false, false);
    EXPECT_EQ(picture.status, kErrNoMemory);
    EXPECT_EQ(picture.pixels, nullptr);
    EXPECT_EQ(refusing.outstanding(), 0u);
}

TEST(JpegDecode, RefusesABorderOutOfRange)
{
    const Bytes good = encodeJpeg({ 4, 4, 3, pattern(4, 4, 3, 1), false, false });
    // The values are just below zero, a moderate one that is too large, and one whose double no
    // longer fits an int, so the range check has to come before the size arithmetic.
    for (const int border : { -1, 65, 1 << 30 }) {
        HostileAllocator allocator;
        EXPECT_EQ(decode(good, &allocator, border, false, false).status, kErrInvalidArgument) << border;
        // No request at all means the border is checked before any memory is taken.
        EXPECT_EQ(allocator.requests(), 0u);
    }
}

TEST(JpegDecode, TellsJpegByTheStartOfImageMarker)
{
    const Bytes jfif = encodeJpeg({ 4, 4, 3, pattern(4, 4, 3, 1), false, false });
    const Bytes exif = encodeJpeg({ 4, 4, 3, pattern(4, 4, 3, 1), true, false });
    EXPECT_TRUE(isJpegData(jfif.data(), jfif.size()));
    EXPECT_TRUE(isJpegData(exif.data(), exif.size()));
    // Bytes 0 and 1 are the start-of-image marker and bytes 2 and 3 the first segment's marker: FF
    // E1 is the segment Exif uses, where JFIF would have FF E0.
    EXPECT_EQ(exif[3], 0xE1); // the fixture really is Exif, not JFIF
    // The start bytes are right here, so the length alone decides the answer.
    EXPECT_FALSE(isJpegData(jfif.data(), 9));
    const Bytes codeStream = readSourceFile("tests/common/compress/wavelet/fixtures/rgb_5x3_rct.j2k");
    EXPECT_FALSE(isJpegData(codeStream.data(), codeStream.size()));
}

} // namespace
