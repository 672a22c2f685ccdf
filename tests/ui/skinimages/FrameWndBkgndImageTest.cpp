/*
 * Tests the frame skin that is put together from four corner and four edge pieces: how it loads,
 * what size it reports, what it draws and which window shape it cuts. The shape tests draw the
 * frame on a memory canvas, read the pixels back and scan them for the key colour; the region the
 * frame computes must equal that scan. The fixture installs the resource module that the numbered
 * pieces come from and removes it afterwards. Tests that need exact geometry pass in solid pieces
 * made from packed DIBs instead, where a null piece stands for a missing one.
 */
#include "DibFixtures.h"

#include "platform/win/PixelCheck.h"
#include "ui/ColorKeyRegion.h"
#include "ui/FrameWndBkgndImage.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;

constexpr win::COLORREF kFrameColour = 0x333333;
// The order matters: the first four are the corners, clockwise from the top left, and the edges
// follow, beginning with the top one.
const std::array<win::UINT, 8> kFrameIds = { 1160, 1161, 1162, 1163, 1170, 1171, 1172, 1173 };

// The frame drawn at `size` on a canvas, and its pixel scan for `key`.
struct DrawnFrame {
    // The canvas starts in a colour that is neither the frame colour nor a key used here, so an
    // unpainted pixel is not taken for either. A failed draw is reported, but the pixels are still
    // read.
    DrawnFrame(CFrameWndBkgndImage& frame, int width, int height)
        : canvas(width, height, 0x010203)
    {
        EXPECT_TRUE(frame.Draw(canvas.dc, { 0, 0, width, height }, true));
        pixels = canvas.read();
    }
    // The caller owns the returned region and deletes it.
    win::HRGN scan(win::COLORREF key, int tolerance) const
    {
        return regionFromColorKey(pixels.data(), canvas.width, canvas.height, canvas.width, key, tolerance);
    }
    wintest::Canvas canvas;
    wintest::Pixels pixels;
};

class FrameImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetProgramPalette();
        auto module = win::openResourceModule(
            std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", "en", std::string(OV3D_BINARY_DIR) + "/data");
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // module.
        ASSERT_TRUE(module);
        setSkinResourceModule(module);
    }
    // The module is set program-wide, so it is cleared before the next test.
    void TearDown() override { setSkinResourceModule(nullptr); }
};

TEST_F(FrameImageTest, BundlePiecesAllLoad)
{
    CFrameWndBkgndImage frame(kFrameColour, kFrameIds);
    for (size_t i = 0; i < CFrameWndBkgndImage::kMembers; ++i) {
        ASSERT_TRUE(frame.member(i)) << kFrameIds[i];
        EXPECT_TRUE(frame.member(i)->IsValid());
    }
    for (size_t corner = 0; corner < 4; ++corner) {
        // Each corner is cut on its outside only.
        win::HRGN cut = frame.cornerCutOut(corner);
        ASSERT_TRUE(cut);
        // Corners 1 and 2 are on the right, 2 and 3 at the bottom.
        const bool right = corner == 1 || corner == 2, bottom = corner == 2 || corner == 3;
        // For the top-right corner (1) this tests (23, 0), the outermost pixel of a 24x24 piece,
        // and then (0, 23), the one nearest the middle of the frame.
        EXPECT_TRUE(win::PtInRegion(cut, right ? 23 : 0, bottom ? 23 : 0));
        EXPECT_FALSE(win::PtInRegion(cut, right ? 0 : 23, bottom ? 0 : 23));
    }
}

TEST_F(FrameImageTest, ActivityAnimationLoadsAsItsFirstFrame)
{
    auto image = loadResourceImage(1201);
    ASSERT_TRUE(image && image->IsValid());
    EXPECT_EQ(image->GetSize().cx, 32);
    EXPECT_EQ(image->GetSize().cy, 32);
}

TEST_F(FrameImageTest, SizeIsTheLargestMemberUntilDrawn)
{
    CFrameWndBkgndImage frame(kFrameColour, kFrameIds);
    EXPECT_EQ(frame.GetSize().cx, 24);
    EXPECT_EQ(frame.GetSize().cy, 24);
    // Drawing is what changes the size: the constructor draws at 600x400, and GetSize reports that
    // from then on.
    DrawnFrame drawn(frame, 600, 400);
    EXPECT_EQ(frame.GetSize().cx, 600);
    EXPECT_EQ(frame.GetSize().cy, 400);
}

TEST_F(FrameImageTest, FastMaskEqualsThePixelScanOfTheDrawnFrame)
{
    // 48 and 24 are exactly the corners' width and height: empty strips between them.
    const std::pair<int, int> sizes[] = { { 600, 400 }, { 48, 100 }, { 100, 48 }, { 48, 48 }, { 61, 37 } };
    // 61x37 is lower than two 24-pixel corners, so the top and bottom ones overlap by 11 rows.
    for (auto [width, height] : sizes) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        // A new frame for each size, so nothing kept from an earlier draw can help the mask.
        CFrameWndBkgndImage frame(kFrameColour, kFrameIds);
        DrawnFrame drawn(frame, width, height);
        win::HRGN fast = frame.CreateMaskRegion({ width, height }, 0xFF00FF, 0);
        win::HRGN scanned = drawn.scan(0xFF00FF, 0);
        ASSERT_TRUE(fast && scanned);
        EXPECT_TRUE(win::EqualRgn(fast, scanned));
        // The shape loses something (the keyed outside) but keeps the middle.
        EXPECT_FALSE(win::PtInRegion(fast, 0, 0));
        EXPECT_TRUE(win::PtInRegion(fast, width / 2, height / 2));
        win::DeleteObject(fast);
        win::DeleteObject(scanned);
    }
}

TEST_F(FrameImageTest, OtherKeysAndTolerancesScanTheDrawnFrame)
{
    struct Case {
        win::COLORREF key;
        int tolerance;
    };
    // Each case differs from key 0xFF00FF with tolerance 0 in at least one of the two values, and
    // the region must still match the scan.
    for (Case c : { Case { kFrameColour, 0 }, { 0xFF00FF, 1 }, { 0x5A5A5A, 8 } }) {
        SCOPED_TRACE(c.key);
        CFrameWndBkgndImage frame(kFrameColour, kFrameIds);
        DrawnFrame drawn(frame, 120, 90);
        win::HRGN region = frame.CreateRegion({ 120, 90 }, c.key, c.tolerance);
        win::HRGN scanned = drawn.scan(c.key, c.tolerance);
        ASSERT_TRUE(region && scanned);
        EXPECT_TRUE(win::EqualRgn(region, scanned));
        win::DeleteObject(region);
        win::DeleteObject(scanned);
    }
}

std::unique_ptr<SkinImage> solid(int width, int height, uint32_t colour)
{
    // The DIB bytes are gone once this returns, so the tests rely on the image not pointing into
    // them.
    auto dib = skintest::packedDib24(width, height, [colour](int, int) { return colour; });
    return std::make_unique<DibImage>(dib.data(), dib.size());
}

TEST_F(FrameImageTest, OpaqueCornersLeaveTheRectangleMinusTheBorderStrips)
{
    std::array<std::unique_ptr<SkinImage>, 8> pieces;
    // Only the corners are set; the four edge pieces stay null.
    for (size_t i = 0; i < 4; ++i)
        pieces[i] = solid(10, 8, 0x445566);
    CFrameWndBkgndImage frame(0xFFFFFFFF, std::move(pieces));
    win::HRGN region = frame.CreateMaskRegion({ 50, 30 }, 0xFF00FF, 0);
    ASSERT_TRUE(region);
    win::HRGN expected = win::CreateRectRgn(0, 0, 50, 30);
    // Between 10x8 corners the gaps run from x = 10 to 50 - 10 = 40 and from y = 8 to 30 - 8 = 22.
    // The missing edges take 2 pixels off the top, 2 off the right, 4 off the bottom and 1 off the
    // left.
    for (win::RECT strip : { win::RECT { 10, 0, 40, 2 }, { 48, 8, 50, 22 }, { 10, 26, 40, 30 }, { 0, 8, 1, 22 } }) {
        win::HRGN part = win::CreateRectRgnIndirect(strip);
        win::CombineRgn(expected, expected, part, win::RGN_DIFF);
        win::DeleteObject(part);
    }
    EXPECT_TRUE(win::EqualRgn(region, expected));
    win::DeleteObject(region);
    win::DeleteObject(expected);
}

TEST_F(FrameImageTest, DrawFillsTheBackgroundAndLeavesHolesForMissingPieces)
{
    // Only the top-left corner and the top edge: the rest of the frame is background.
    std::array<std::unique_ptr<SkinImage>, 8> pieces;
    pieces[0] = solid(4, 4, 0xAA0000);
    pieces[4] = solid(3, 2, 0x00AA00);
    CFrameWndBkgndImage frame(win::RGB(0, 0, 0xAA), std::move(pieces));
    wintest::Canvas canvas(12, 8, 0x777777);
    EXPECT_TRUE(frame.Draw(canvas.dc, { 0, 0, 12, 8 }, false));
    // Start with background everywhere and lay the two pieces over it.
    wintest::Pixels expected(12 * 8, 0x0000AA);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected[size_t(y * 12 + x)] = 0xAA0000;
    // The 8 columns hold two whole 3-pixel tiles and 2 columns of a third.
    for (int y = 0; y < 2; ++y)
        for (int x = 4; x < 12; ++x) // tiled from the corner to the right edge (no top-right corner)
            expected[size_t(y * 12 + x)] = 0x00AA00;
    wintest::expectPixels(canvas.read(), expected, 12, 8, "frame with holes");

    // No fill for the "no colour" background.
    std::array<std::unique_ptr<SkinImage>, 8> none;
    CFrameWndBkgndImage empty(0xFFFFFFFF, std::move(none));
    wintest::Canvas untouched(5, 5, 0x777777);
    // Drawing succeeds even with nothing to paint, although the image counts as invalid.
    EXPECT_TRUE(empty.Draw(untouched.dc, { 0, 0, 5, 5 }, false));
    EXPECT_EQ(untouched.read(), wintest::Pixels(25, 0x777777));
    EXPECT_FALSE(empty.IsValid());
}

} // namespace
