/*
 * Checks the window region made from an image and a key colour, which must cover exactly the
 * pixels that do not match the key. Expected results come from two slow models: expectRegionIsMask
 * asks the region about each pixel, and referenceRects builds the rectangles that each runnable
 * routine has to reproduce. Pixels hold red in bits 16 to 23 while a COLORREF holds it in the
 * lowest byte, so the helpers convert the key channel by channel. The random images come from
 * fixed seeds, so a failure comes back on the next run. The tests own the regions they are given
 * and delete them.
 */
#include "DibFixtures.h"

#include "ui/ColorKeyRegion.h"
#include "ui/SkinImage.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using namespace ui;

// Both bounds are inclusive and need no clamping, because they are plain ints: a key channel of
// 255 with tolerance 3 accepts 252 to 258, of which 252 to 255 can occur. The sum must fit an int,
// so a tolerance near INT_MAX belongs to referenceKeyed instead.
bool channelNear(uint32_t pixel, win::COLORREF key, int tolerance, int shift, int keyValue)
{
    (void)key;
    int value = int((pixel >> shift) & 0xFF);
    return value >= keyValue - tolerance && value <= keyValue + tolerance;
}

bool keyedPixel(uint32_t pixel, win::COLORREF key, int tolerance)
{
    return channelNear(pixel, key, tolerance, 16, win::GetRValue(key))
        && channelNear(pixel, key, tolerance, 8, win::GetGValue(key))
        && channelNear(pixel, key, tolerance, 0, win::GetBValue(key));
}

// Every pixel is in the region exactly when it is not keyed.
void expectRegionIsMask(
    win::HRGN region, const std::vector<uint32_t>& pixels, int width, int height, win::COLORREF key, int tolerance)
{
    // A null region ends only this helper; the calling test goes on.
    ASSERT_NE(region, nullptr);
    // A pixel is wrong when being in the region and being keyed have the same truth value. The
    // pixels are counted so that a bad region gives one failure and not one for each pixel.
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bool(win::PtInRegion(region, x, y)) == keyedPixel(pixels[size_t(y * width + x)], key, tolerance))
                ++wrong;
    EXPECT_EQ(wrong, 0);
    // The loop asks only about points inside the image, so the bounding box is what shows a region
    // reaching beyond it.
    win::RECT box;
    win::GetRgnBox(region, &box);
    EXPECT_GE(box.left, 0);
    EXPECT_GE(box.top, 0);
    EXPECT_LE(box.right, width);
    EXPECT_LE(box.bottom, height);
}

TEST(ColorKeyRegion, RegionEqualsThePixelMask)
{
    struct Case {
        win::COLORREF key;
        int tolerance;
    };
    // Keys at the channel ends check the clamping; tolerances beyond a channel's range too.
    const Case cases[] = { { 0xFF00FF, 0 }, { 0xFF00FF, 3 }, { 0x808080, 40 }, { 0x000000, 1 }, { 0x10F0FF, 300 } };
    std::mt19937 random(1234);
    for (const Case& c : cases) {
        for (int trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(testing::Message() << std::hex << c.key << std::dec << " tolerance " << c.tolerance);
            const int width = 1 + int(random() % 70), height = 1 + int(random() % 40);
            std::vector<uint32_t> pixels(size_t(width) * size_t(height));
            // Key colours, colours a few steps away on one channel, and anything.
            for (uint32_t& p : pixels) {
                const uint32_t key = uint32_t(win::GetRValue(c.key)) << 16 | uint32_t(win::GetGValue(c.key)) << 8
                    | uint32_t(win::GetBValue(c.key));
                switch (random() % 3) {
                case 0:
                    p = key;
                    break;
                case 1: {
                    int shift = int(random() % 3) * 8;
                    // The channel moves by -4 to 4, on both sides of the tolerance of 3: from 255,
                    // a value of 252 is still keyed and 251 is not. Without the clamp below, 259
                    // would spill into the next channel.
                    int channel = int((key >> shift) & 0xFF) + int(random() % 9) - 4;
                    p = (key & ~(0xFFu << shift)) | uint32_t(std::clamp(channel, 0, 255)) << shift;
                    break;
                }
                default:
                    p = random() & 0xFFFFFF;
                }
                // Each case above leaves the top byte zero, so OR is enough to set its lowest bit
                // at random.
                p |= uint32_t(random() % 2) << 24; // the unused byte is no colour
            }
            win::HRGN region = regionFromColorKey(pixels.data(), width, height, width, c.key, c.tolerance);
            expectRegionIsMask(region, pixels, width, height, c.key, c.tolerance);
            win::DeleteObject(region);
        }
    }
}

TEST(ColorKeyRegion, AllKeyedGivesAnEmptyRegion)
{
    std::vector<uint32_t> pixels(30 * 20, 0xFF00FF);
    win::HRGN region = regionFromColorKey(pixels.data(), 30, 20, 30, 0xFF00FF, 0);
    // An image with nothing to show still gives a region object, an empty one. Null is kept for
    // images that are refused.
    ASSERT_NE(region, nullptr);
    win::RECT box;
    EXPECT_EQ(win::GetRgnBox(region, &box), win::NULLREGION);
    win::DeleteObject(region);
}

TEST(ColorKeyRegion, ThousandsOfRunsWithAWideStride)
{
    // 3,000 runs of one pixel over three rows, and a stride wider than the row.
    const int width = 2000, height = 3, stride = 2003;
    std::vector<uint32_t> pixels(size_t(stride) * height, 0xFF00FF);
    // Rows 0 and 2 have opaque pixels at even x and row 1 at odd x, 1,000 in each. No two
    // neighbouring rows have the same runs, so none merge into taller rectangles and the count
    // stays 3,000.
    for (int y = 0; y < height; ++y)
        for (int x = y % 2; x < width; x += 2)
            pixels[size_t(y * stride + x)] = 0x102030;
    win::HRGN region = regionFromColorKey(pixels.data(), width, height, stride, 0xFF00FF, 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(win::GetRegionRects(region).size(), 3000u);
    // expectRegionIsMask looks up pixels at y * width + x, so the three pixels between the rows
    // have to be left out first.
    std::vector<uint32_t> packed;
    for (int y = 0; y < height; ++y)
        packed.insert(packed.end(), pixels.begin() + y * stride, pixels.begin() + y * stride + width);
    expectRegionIsMask(region, packed, width, height, 0xFF00FF, 0);
    win::DeleteObject(region);
}

TEST(ColorKeyRegion, ImageRegionScansTheDrawnImage)
{
    // A bottom-up DIB: the region must not come out upside down.
    auto dib = skintest::packedDib24(6, 4, [](int x, int y) { return (x + y) % 3 == 0 ? 0xFF00FFu : 0x00AA00u; });
    DibImage image(dib.data(), dib.size());
    // The expected pixels are listed top row first. Row 1 is keyed at x = 2 and 5 and row 2 at x =
    // 1 and 4, so a flipped image would swap these two rows and fail. Rows 0 and 3 are alike and
    // would not show it.
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x)
            pixels.push_back((x + y) % 3 == 0 ? 0xFF00FFu : 0x00AA00u);
    win::HRGN region = image.CreateRegion({ 6, 4 }, 0xFF00FF, 0);
    expectRegionIsMask(region, pixels, 6, 4, 0xFF00FF, 0);
    win::DeleteObject(region);
    // Outside the image nothing is drawn: black stays opaque.
    region = image.CreateRegion({ 8, 4 }, 0xFF00FF, 0);
    EXPECT_TRUE(win::PtInRegion(region, 7, 0));
    win::DeleteObject(region);
    // A size without width gives null, not an empty region.
    EXPECT_EQ(image.CreateRegion({ 0, 4 }, 0xFF00FF, 0), nullptr);
}

// The reference for the differential test: one pixel at a time, with the
// tolerance taken in 64 bits, every run of a row one rectangle, and pixman
// left to merge them into bands.
bool referenceKeyed(uint32_t pixel, win::COLORREF key, int tolerance)
{
    const int64_t allowed = std::max<int64_t>(tolerance, 0);
    // The order is blue, green, red, to go with the shifts of 0, 8 and 16 in the loop. A negative
    // tolerance has become 0 above, and the 64-bit difference compares correctly even with
    // INT_MAX.
    const int keyChannels[] = { win::GetBValue(key), win::GetGValue(key), win::GetRValue(key) };
    for (int channel = 0; channel < 3; ++channel)
        if (std::llabs(int64_t(pixel >> (8 * channel) & 0xFF) - keyChannels[channel]) > allowed)
            return false;
    return true;
}

std::vector<win::RECT> referenceRects(
    const std::vector<uint32_t>& image, int width, int height, win::COLORREF key, int tolerance)
{
    std::vector<win::RECT> rects;
    for (int y = 0; y < height; ++y) {
        int x = 0;
        while (x < width) {
            if (referenceKeyed(image[size_t(y * width + x)], key, tolerance)) {
                ++x;
                continue;
            }
            // The right edge is exclusive: in a row of six keyed at 0 and 3, the runs are 1 to 3
            // and 4 to 6. An all-keyed image adds no rectangle.
            const int start = x;
            while (x < width && !referenceKeyed(image[size_t(y * width + x)], key, tolerance))
                ++x;
            rects.push_back({ start, y, x, y + 1 });
        }
    }
    // Going through a region puts the rectangles into the same banded form as the result under
    // test: two equal rows come back as one rectangle of height 2. Comparing the raw runs would
    // report differences that are none.
    win::HRGN region = win::ExtCreateRegion(rects.data(), rects.size());
    std::vector<win::RECT> banded = win::GetRegionRects(region);
    win::DeleteObject(region);
    return banded;
}

std::string describe(const std::vector<win::RECT>& rects)
{
    std::string out;
    for (const win::RECT& r : rects)
        out += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
            + std::to_string(r.bottom) + ")";
    return out;
}

// 0x10F0FF has red 0xFF, green 0xF0 and blue 0x10 and becomes the pixel 0xFFF010. A key such as
// 0xFF00FF reads the same both ways, so it cannot show red and blue being swapped.
uint32_t keyPixelOf(win::COLORREF key)
{
    return uint32_t(win::GetRValue(key)) << 16 | uint32_t(win::GetGValue(key)) << 8 | win::GetBValue(key);
}

// Images top-down, width x height packed. Opaque pixels are often the key
// with one channel a step or three away, so tolerances matter; the unused
// byte is random everywhere, since it is no colour.
struct ImageKind {
    const char* name;
    std::vector<uint32_t> (*make)(int width, int height, uint32_t key, std::mt19937& random);
};

// Half the results are any colour; the others differ from the key by 1 to 3 on one channel. A step
// that would pass 255 goes down instead, so 254 with step 3 becomes 251. The pixel may still count
// as keyed: with tolerance 2 only the step of 3 stays opaque. The reference decides that, not this
// function.
uint32_t opaqueNear(uint32_t key, std::mt19937& random)
{
    if (random() % 2)
        return random() & 0xFFFFFF;
    const int shift = int(random() % 3) * 8;
    const int step = int(random() % 3) + 1;
    const int channel = int(key >> shift & 0xFF);
    const int moved = channel + step <= 255 ? channel + step : channel - step;
    return (key & ~(0xFFu << shift)) | uint32_t(moved) << shift;
}

// Fills one row with runs that are keyed and not keyed in turn, starting with either. The inner
// loop is what moves x forward, and it cuts the last run off at the row's end.
void runsInto(uint32_t* row, int width, uint32_t key, std::mt19937& random)
{
    bool keyed = random() % 2;
    for (int x = 0; x < width;) {
        // Runs from one pixel to beyond a 64-pixel word.
        const int length = random() % 4 == 0 ? 1 + int(random() % 90) : 1 + int(random() % 6);
        for (int i = 0; i < length && x < width; ++i, ++x)
            row[x] = keyed ? key : opaqueNear(key, random);
        keyed = !keyed;
    }
}

void scrambleUnusedByte(std::vector<uint32_t>& image, std::mt19937& random)
{
    for (uint32_t& p : image)
        p = (p & 0xFFFFFF) | uint32_t(random() & 0xFF) << 24;
}

const ImageKind kImageKinds[] = {
    { "random runs",
        [](int width, int height, uint32_t key, std::mt19937& random) {
            std::vector<uint32_t> image(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                runsInto(image.data() + size_t(y) * size_t(width), width, key, random);
            scrambleUnusedByte(image, random);
            return image;
        } },
    { "skin-like: rows repeating the row above",
        [](int width, int height, uint32_t key, std::mt19937& random) {
            std::vector<uint32_t> image(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y) {
                uint32_t* row = image.data() + size_t(y) * size_t(width);
                // The first row has no row above it to copy, so the check on y must come first.
                // Later rows repeat the one above three times out of four.
                if (y > 0 && random() % 4 != 0)
                    std::copy(row - width, row, row);
                else if (random() % 3 == 0)
                    std::fill(row, row + width, 0x333333u); // the frame's opaque middle
                else
                    runsInto(row, width, key, random);
            }
            // This comes after the rows are copied, so repeated rows generally differ in the
            // unused byte. A routine that compared whole pixels to find equal rows would see them
            // as different.
            scrambleUnusedByte(image, random);
            return image;
        } },
    { "single pixels alternating",
        [](int width, int height, uint32_t key, std::mt19937& random) {
            std::vector<uint32_t> image(size_t(width) * size_t(height));
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    image[size_t(y * width + x)] = (x + y) % 2 ? key : opaqueNear(key, random);
            scrambleUnusedByte(image, random);
            return image;
        } },
    { "all keyed",
        [](int width, int height, uint32_t key, std::mt19937& random) {
            std::vector<uint32_t> image(size_t(width) * size_t(height), key);
            scrambleUnusedByte(image, random);
            return image;
        } },
    { "none keyed",
        [](int width, int height, uint32_t key, std::mt19937& random) {
            std::vector<uint32_t> image(size_t(width) * size_t(height));
            for (uint32_t& p : image)
                p = opaqueNear(key, random);
            scrambleUnusedByte(image, random);
            return image;
        } },
};

TEST(ColorKeyRegion, EveryRoutineGivesTheReferenceRectangles)
{
    struct Key {
        win::COLORREF key;
        int tolerance;
    };
    const Key keys[] = {
        { 0xFF00FF, 0 }, // every window shape
        { 0xFF00FF, 2 }, { 0x000000, 0 }, // channels at the ends of their range
        { 0xFFFFFF, 0 }, { 0x808080, 40 }, { 0x10F0FF, -3 }, // taken as 0
        { 0x123456, INT_MAX }, // everything keyed
    };
    // Rows laid out in one block that ends where the last row in memory ends,
    // so AddressSanitizer sees any read past it; the gaps between rows hold
    // opaque pixels, so a read into them changes the region. A negative
    // stride puts the top row last in memory.
    struct Layout {
        const char* name;
        int extra; // pixels between rows
        bool upward;
    };
    const Layout layouts[] = { { "packed", 0, false }, { "stride + 1", 1, false }, { "stride + 3", 3, false },
        { "stride + 1, rows going up", 1, true } };
    // Widths 1 to 67 take in every remainder of a 64-pixel word and the step past it; the others
    // lie on and beside 128 and 256.
    std::vector<int> widths;
    for (int width = 1; width <= 67; ++width)
        widths.push_back(width);
    for (int width : { 127, 128, 129, 255, 256, 257 })
        widths.push_back(width);
    const ColorKeyRoutine routines[] = { ColorKeyRoutine::scalar, ColorKeyRoutine::sse2, ColorKeyRoutine::avx2 };

    // The generator runs on from one routine to the next, so each routine gets images of its own
    // and the reference is worked out anew for each image.
    std::mt19937 random(67);
    int failures = 0;
    for (ColorKeyRoutine routine : routines) {
        if (!colorKeyRoutineRuns(routine))
            continue;
        for (const ImageKind& kind : kImageKinds)
            for (const Key& key : keys)
                for (int width : widths)
                    for (int height : { 1, 3, 7 }) {
                        const std::vector<uint32_t> image = kind.make(width, height, keyPixelOf(key.key), random);
                        const std::string expected
                            = describe(referenceRects(image, width, height, key.key, key.tolerance));
                        for (const Layout& layout : layouts) {
                            const ptrdiff_t step = width + layout.extra;
                            // No gap follows the last row: width 5 with 3 extra pixels and 3 rows
                            // takes 8 * 2 + 5 = 21 pixels, not 24.
                            std::vector<uint32_t> block(size_t(step) * size_t(height - 1) + size_t(width));
                            for (uint32_t& p : block)
                                p = 0x00ABCDEF; // opaque for every key but the one keying everything
                            for (int y = 0; y < height; ++y) {
                                const int inMemory = layout.upward ? height - 1 - y : y;
                                std::copy(image.begin() + ptrdiff_t(y) * width,
                                    image.begin() + ptrdiff_t(y + 1) * width, block.begin() + inMemory * step);
                            }
                            // With three rows going up, row 0 lies in slot 2 of the block, so top
                            // points two steps in and the negative stride leads back to the start.
                            const uint32_t* top = block.data() + (layout.upward ? (height - 1) * step : 0);
                            win::HRGN region = regionFromColorKeyWith(
                                routine, top, width, height, layout.upward ? -step : step, key.key, key.tolerance);
                            // A refused image becomes the text null, which differs from the empty
                            // text of a region without rectangles.
                            const std::string got = region ? describe(win::GetRegionRects(region)) : "null";
                            win::DeleteObject(region);
                            // The counter goes up only on a mismatch, and only the first five are
                            // described; the check at the end fails for any number.
                            if (got != expected && ++failures <= 5)
                                ADD_FAILURE()
                                    << "routine " << int(routine) << ", " << kind.name << ", key " << std::hex
                                    << key.key << std::dec << " tolerance " << key.tolerance << ", " << width << "x"
                                    << height << ", " << layout.name << ":\n  got " << got << "\n want " << expected;
                        }
                    }
    }
    EXPECT_EQ(failures, 0);
}

TEST(ColorKeyRegion, RefusesImagesOutOfBounds)
{
    // There is just one pixel behind the pointer, so the oversized cases must be refused before
    // any row is read. Their sizes are one past the largest region coordinate.
    const uint32_t pixel = 0x333333;
    struct Case {
        const uint32_t* pixels;
        int width;
        int height;
    };
    const Case cases[] = { { nullptr, 1, 1 }, { &pixel, 0, 1 }, { &pixel, 1, 0 }, { &pixel, -1, 1 }, { &pixel, 1, -5 },
        { &pixel, win::kMaxRegionCoordinate + 1, 1 }, { &pixel, 1, win::kMaxRegionCoordinate + 1 } };
    for (const Case& c : cases)
        EXPECT_EQ(regionFromColorKey(c.pixels, c.width, c.height, 1, 0xFF00FF, 0), nullptr)
            << c.width << "x" << c.height;
}

} // namespace
