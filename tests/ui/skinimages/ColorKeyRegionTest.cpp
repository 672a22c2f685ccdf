#include "DibFixtures.h"

#include "ui/ColorKeyRegion.h"
#include "ui/SkinImage.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace ui;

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
    ASSERT_NE(region, nullptr);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (bool(win::PtInRegion(region, x, y)) == keyedPixel(pixels[size_t(y * width + x)], key, tolerance))
                ++wrong;
    EXPECT_EQ(wrong, 0);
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
                    int channel = int((key >> shift) & 0xFF) + int(random() % 9) - 4;
                    p = (key & ~(0xFFu << shift)) | uint32_t(std::clamp(channel, 0, 255)) << shift;
                    break;
                }
                default:
                    p = random() & 0xFFFFFF;
                }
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
    ASSERT_NE(region, nullptr);
    win::RECT box;
    EXPECT_EQ(win::GetRgnBox(region, &box), win::NULLREGION);
    win::DeleteObject(region);
}

TEST(ColorKeyRegion, ManyRunsGoThroughSeveralFlushes)
{
    // 3,000 runs of one pixel over three rows, and a stride wider than the row.
    const int width = 2000, height = 3, stride = 2003;
    std::vector<uint32_t> pixels(size_t(stride) * height, 0xFF00FF);
    for (int y = 0; y < height; ++y)
        for (int x = y % 2; x < width; x += 2)
            pixels[size_t(y * stride + x)] = 0x102030;
    win::HRGN region = regionFromColorKey(pixels.data(), width, height, stride, 0xFF00FF, 0);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(win::GetRegionRects(region).size(), 3000u);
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
    EXPECT_EQ(image.CreateRegion({ 0, 4 }, 0xFF00FF, 0), nullptr);
}

} // namespace
