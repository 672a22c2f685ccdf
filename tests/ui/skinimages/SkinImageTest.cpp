/*
 * Tests skin images and GDI holders by drawing into small in-memory canvases and comparing pixels,
 * or by reading object fields back. Most image tests build a packed DIB in bytes, wrap it in a
 * DibImage, draw it and compare the canvas with an array computed in the test, row by row from the
 * top. The resource tests first write a small bundle to a scratch folder, then open it as a module
 * and load from that. The program palette is shared by the whole process, so the image fixtures
 * reset it before each test. The last two tests need no fixture and cover cloning and ownership of
 * handles.
 */
#include "DibFixtures.h"
#include "GifFixtures.h"

#include "platform/registry/ScratchFolder.h"
#include "platform/win/PixelCheck.h"
#include "ui/GdiHolders.h"
#include "ui/GifPicture.h"
#include "ui/SkinImage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace ui;
using skintest::packedDib24;
using skintest::packedDib8;

// Fonts: only those the install script provides, before fontconfig starts.
const bool kFontsConfigured = [] {
    // The final 1 replaces any value already in the environment, so a developer's own font setup
    // cannot change the results. As a namespace-scope initialiser this runs before main, and so
    // ahead of any test body.
    setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1);
    return true;
}();

// Column x of these images is colour x: which source columns land where is visible.
uint32_t columnColour(int x, int)
{
    // Column 20 gives 0x100000 + 20 * 0x101 = 0x101414. The low two bytes both hold x, so colours
    // stay distinct up to column 255, beyond the widest image here.
    return 0x100000u + uint32_t(x) * 0x000101u;
}

// The first image with a colour table fixes the program palette for later ones. Without the reset,
// what a palette check sees would depend on which tests ran earlier.
class SkinImageTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramPalette(); }
};

TEST_F(SkinImageTest, PlacementPicksSourceColumnsAndDestination)
{
    // The last three fields are the expected results; the others are inputs.
    struct Case {
        const char* name;
        uint32_t flags;
        int imageWidth;
        int areaWidth;
        int firstSourceColumn; // shown at the first drawn destination column
        int destinationStart; // within the area
        int drawnWidth;
    };
    // Centring splits the difference in two: 120 columns in 80 skip (120 - 80) / 2 = 20 source
    // columns, while 40 columns in 80 leave a margin of 20. Right alignment puts the whole
    // difference, 40, on the left. The drawn width is the smaller of the two widths.
    const Case cases[] = {
        { "centred, wider image", kImageCenterHorizontally, 120, 80, 20, 0, 80 },
        { "right, wider image", kImageAlignRight, 120, 80, 40, 0, 80 },
        { "top-left, wider image", 0, 120, 80, 0, 0, 80 },
        { "centred, narrower image", kImageCenterHorizontally, 40, 80, 0, 20, 40 },
        { "right, narrower image", kImageAlignRight, 40, 80, 0, 40, 40 },
        { "top-left, narrower image", 0, 40, 80, 0, 0, 40 },
    };
    // Image columns have 0x10 in their red byte and the background has 0, so a pixel left undrawn
    // cannot pass for an image column.
    constexpr uint32_t kBackground = 0x0000FF;
    constexpr int kLeft = 10; // the area starts inside the canvas
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dib = packedDib24(c.imageWidth, 3, columnColour);
        DibImage image(dib.data(), dib.size());
        ASSERT_TRUE(image.IsValid());
        image.setFlags(c.flags);
        wintest::Canvas canvas(100, 3, kBackground);
        EXPECT_TRUE(image.Draw(canvas.dc, { kLeft, 0, kLeft + c.areaWidth, 3 }, false));
        // 300 is the 100 by 3 canvas. Starting from pure background also catches drawing outside
        // the area, such as in the 10 columns to its left.
        wintest::Pixels expected(300, kBackground);
        for (int y = 0; y < 3; ++y)
            for (int i = 0; i < c.drawnWidth; ++i)
                expected[size_t(y * 100 + kLeft + c.destinationStart + i)] = columnColour(c.firstSourceColumn + i, y);
        wintest::expectPixels(canvas.read(), expected, 100, 3, std::string("placement ") + c.name);

        DrawContext context;
        // Layout must report the same placement that Draw used. The source rectangle counts in
        // image columns, the destination in canvas coordinates, hence kLeft only in the latter.
        image.Layout({ kLeft, 0, kLeft + c.areaWidth, 3 }, context);
        EXPECT_EQ(context.source.left, c.firstSourceColumn);
        EXPECT_EQ(context.source.right - context.source.left, c.drawnWidth);
        EXPECT_EQ(context.destination.left, kLeft + c.destinationStart);
    }
}

TEST_F(SkinImageTest, VerticalPlacementAndOffsetsFollowTheSameRules)
{
    // A 1x6 image whose row y is colour y, bottom-aligned in 10 rows with offset (0, 2):
    // the offset is negated for bottom alignment, so the image ends 2 rows higher.
    auto dib = packedDib24(1, 6, [](int, int y) { return 0x200000u + uint32_t(y); });
    DibImage image(dib.data(), dib.size());
    image.setFlags(kImageAlignBottom);
    image.SetOffset(0, 2);
    wintest::Canvas canvas(1, 10, 0);
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 1, 10 }, false));
    // Bottom alignment alone would start at row 10 - 6 = 4; the negated offset moves that to row
    // 2, so the image fills rows 2 to 7.
    wintest::Pixels expected { 0, 0, 0x200000, 0x200001, 0x200002, 0x200003, 0x200004, 0x200005, 0, 0 };
    wintest::expectPixels(canvas.read(), expected, 1, 10, "bottom aligned with offset");
    // The viewport is back where it was.
    win::POINT origin;
    // Draw may shift the viewport origin to apply an offset. If it stayed shifted, the next
    // drawing on the same context would land in the wrong place.
    win::GetViewportOrgEx(canvas.dc, &origin);
    EXPECT_EQ(origin.x, 0);
    EXPECT_EQ(origin.y, 0);
}

TEST_F(SkinImageTest, StretchScalesTheWholeImage)
{
    // The second-lowest hex digit is the column and the lowest the row, so a swap of axes or a
    // vertical flip shows up in the pixels.
    auto dib = packedDib24(2, 2, [](int x, int y) { return uint32_t(0x400000 + x * 0x10 + y); });
    DibImage image(dib.data(), dib.size());
    image.setFlags(kImageStretch);
    wintest::Canvas canvas(4, 4, 0);
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 4, 4 }, false));
    wintest::Pixels expected;
    // Doubling turns each source pixel into a 2 by 2 block. Destination (3, 1), for example, comes
    // from source (1, 0) and must be 0x400010.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            expected.push_back(uint32_t(0x400000 + (x / 2) * 0x10 + y / 2));
    wintest::expectPixels(canvas.read(), expected, 4, 4, "stretch");
}

// A DIB with a negative height stores its rows top first; it has the same
// size and draws the same pixels as its bottom-up twin.
using SkinImageHostile = SkinImageTest;

// The alias runs this test under its own suite name with the same fixture, including the palette
// reset.
TEST_F(SkinImageHostile, TopDownDibsDrawLikeBottomUpOnes)
{
    auto colour = [](int x, int y) { return uint32_t(0x200000 + x * 0x10 + y); };
    constexpr int kWidth = 3, kHeight = 4;
    auto dib = packedDib24(kWidth, kHeight, colour);
    // DIB rows are padded to a multiple of four bytes: three pixels take 9 bytes, so the stride is
    // 12.
    const size_t stride = (kWidth * 3 + 3) / 4 * 4;
    std::vector<uint8_t> topDown(dib);
    // Rows start right after the 40-byte header, as 24-bit data has no colour table here. Row 0 of
    // the new buffer takes row 3 of the bottom-up one, which is the top of the picture.
    for (int row = 0; row < kHeight; ++row)
        std::memcpy(&topDown[40 + size_t(row) * stride], &dib[40 + size_t(kHeight - 1 - row) * stride], stride);
    win::BITMAPINFOHEADER header;
    // The header is copied out, changed and copied back because the byte buffer gives no promise
    // of alignment for the structure.
    std::memcpy(&header, topDown.data(), sizeof header);
    header.height = -kHeight;
    std::memcpy(topDown.data(), &header, sizeof header);

    // Stretching to the image's own size is one to one, so both drawing modes share the same
    // expected pixels.
    for (bool stretch : { false, true }) {
        SCOPED_TRACE(stretch ? "stretched" : "placed");
        DibImage image(topDown.data(), topDown.size());
        ASSERT_TRUE(image.IsValid());
        // The reported height must be positive although the header holds -4; layout arithmetic
        // relies on a real size.
        EXPECT_EQ(image.GetSize().cx, kWidth);
        EXPECT_EQ(image.GetSize().cy, kHeight);
        if (stretch)
            image.setFlags(kImageStretch);
        wintest::Canvas canvas(kWidth, kHeight, 0);
        EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, kWidth, kHeight }, false));
        wintest::Pixels expected;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                expected.push_back(colour(x, y));
        wintest::expectPixels(canvas.read(), expected, kWidth, kHeight, "top-down");
    }
}

TEST_F(SkinImageTest, DrawTiledCropsTheLastCopy)
{
    auto dib = packedDib24(10, 2, columnColour);
    DibImage image(dib.data(), dib.size());
    wintest::Canvas canvas(40, 2, 0x0000FF);
    image.DrawTiled(true, canvas.dc, { 3, 0, 28, 2 }, false); // 25 columns: 10 + 10 + 5
    wintest::Pixels expected(80, 0x0000FF);
    // The pattern restarts every 10 columns from the area's left edge. The last drawn column, x =
    // 27, shows source column 24 % 10 = 4, so the third copy stops halfway.
    for (int y = 0; y < 2; ++y)
        for (int x = 3; x < 28; ++x)
            expected[size_t(y * 40 + x)] = columnColour((x - 3) % 10, y);
    wintest::expectPixels(canvas.read(), expected, 40, 2, "tiled horizontally");

    // The first argument of DrawTiled chooses the direction. Here 10 rows take copies of 4, 4 and
    // 2 rows, starting at row 1, with the canvas rows above and below untouched.
    auto tall = packedDib24(2, 4, [](int, int y) { return 0x300000u + uint32_t(y); });
    DibImage column(tall.data(), tall.size());
    wintest::Canvas vertical(2, 12, 0x0000FF);
    column.DrawTiled(false, vertical.dc, { 0, 1, 2, 11 }, false);
    wintest::Pixels down(24, 0x0000FF);
    for (int y = 1; y < 11; ++y)
        down[size_t(y * 2)] = down[size_t(y * 2 + 1)] = 0x300000u + uint32_t((y - 1) % 4);
    wintest::expectPixels(vertical.read(), down, 2, 12, "tiled vertically");
}

TEST_F(SkinImageTest, ColourCountRule)
{
    struct Case {
        uint16_t bits;
        uint32_t clrUsed;
        uint32_t count;
    };
    // A clrUsed of 0 means the full table for depths up to 8 bits, and larger counts are capped at
    // it: 300 becomes 256. Above 8 bits there is no implied table, so 24-bit with 0 gives none,
    // while an explicit 2 at 32 bits is kept.
    for (Case c : { Case { 8, 0, 256 }, { 8, 16, 16 }, { 8, 256, 256 }, { 8, 300, 256 }, { 4, 0, 16 }, { 4, 3, 3 },
             { 1, 0, 2 }, { 1, 1, 1 }, { 24, 0, 0 }, { 32, 2, 2 } }) {
        win::BITMAPINFOHEADER h;
        h.bitCount = c.bits;
        h.clrUsed = c.clrUsed;
        EXPECT_EQ(dibColorCount(h), c.count) << c.bits << " bits, clrUsed " << c.clrUsed;
    }
}

TEST_F(SkinImageTest, PixelsStartAfterTheColourTableItHas)
{
    // 16 entries with biClrUsed 16: the rows follow the 16th entry, not a 256-entry table.
    std::vector<uint32_t> table;
    // Entry i has red i * 16 and blue 0x33, so entry 5 is 0x500033. The highest red, 240, still
    // fits its byte.
    for (uint32_t i = 0; i < 16; ++i)
        table.push_back(0x010000u * (i * 16) + 0x33);
    // Four one-byte indices fill a row exactly, with no padding.
    std::vector<uint8_t> indices { 0, 5, 15, 9 };
    auto dib = packedDib8(4, 1, 16, table, indices);
    DibImage image(dib.data(), dib.size());
    ASSERT_TRUE(image.IsValid());
    // The distance is measured from info(), so the check holds wherever the image keeps its bytes.
    // The rows start 40 + 64 = 104 bytes in.
    EXPECT_EQ(image.bits(), reinterpret_cast<const uint8_t*>(image.info()) + 40 + 16 * 4);
    wintest::Canvas canvas(4, 1, 0);
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 4, 1 }, false));
    wintest::expectPixels(canvas.read(), { table[0], table[5], table[15], table[9] }, 4, 1, "16-colour table");

    // The same bytes claimed as a 256-entry table do not hold their rows: no image.
    auto shortDib = packedDib8(4, 1, 0, table, indices);
    // With clrUsed 0 the table alone would take 256 * 4 = 1024 bytes, far more than the 16 entries
    // supplied.
    EXPECT_FALSE(DibImage(shortDib.data(), shortDib.size()).IsValid());
}

// The masks sit where a colour table would. They must be skipped when finding the rows, yet must
// not be turned into palette entries.
TEST_F(SkinImageTest, BitfieldMasksAreNoColours)
{
    // A 32-bit BI_BITFIELDS DIB with a 40-byte header: three masks, then the rows.
    std::vector<uint8_t> dib(40 + 12 + 2 * 4, 0);
    win::BITMAPINFOHEADER h;
    h.width = 2;
    h.height = 1;
    h.bitCount = 32;
    h.compression = win::BI_BITFIELDS;
    std::memcpy(dib.data(), &h, sizeof h);
    const uint32_t masks[3] = { 0x00FF0000, 0x0000FF00, 0x000000FF };
    std::memcpy(dib.data() + 40, masks, 12);
    // The top byte lies outside all three masks, so it carries no colour.
    const uint32_t pixels[2] = { 0x00123456, 0x00ABCDEF };
    std::memcpy(dib.data() + 52, pixels, 8);
    DibImage image(dib.data(), dib.size());
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.bits(), reinterpret_cast<const uint8_t*>(image.info()) + 52);
    EXPECT_EQ(image.palette(), nullptr);
    wintest::Canvas canvas(2, 1, 0);
    EXPECT_TRUE(image.Draw(canvas.dc, { 0, 0, 2, 1 }, false));
    wintest::expectPixels(canvas.read(), { 0x123456, 0xABCDEF }, 2, 1, "bitfields");
}

TEST_F(SkinImageTest, MalformedDibsMakeNoImage)
{
    auto good = packedDib24(4, 4, columnColour);
    // Each case overwrites one header field of a good DIB at the given byte offset, then passes
    // only the given number of bytes to the image.
    struct Case {
        const char* name;
        size_t offset;
        uint32_t value;
        size_t size;
    };
    // The huge height tests overflow: 12 bytes per row times 2^30 rows is 3 * 2^32, which wraps to
    // 0 in 32-bit arithmetic and would seem to fit. The last two cases write back the header size
    // of 40, which changes nothing, so only the shortened length can make them fail.
    const Case cases[] = {
        { "header size too small", 0, 12, good.size() },
        { "zero width", 4, 0, good.size() },
        { "negative width", 4, 0xFFFFFFFF, good.size() },
        { "huge height", 8, 1u << 30, good.size() },
        { "bad depth", 14, 7, good.size() },
        { "compressed", 16, 1, good.size() },
        { "rows cut short", 0, 40, good.size() - 1 },
        { "header only", 0, 40, 40 },
    };
    for (const Case& c : cases) {
        auto dib = good;
        // The depth is a 16-bit field, and a four-byte write at 14 would run into the compression
        // field at 16. Writing the low byte is enough for 7.
        if (c.offset == 14) {
            dib[14] = uint8_t(c.value);
        } else {
            std::memcpy(dib.data() + c.offset, &c.value, 4);
        }
        DibImage image(dib.data(), c.size);
        EXPECT_FALSE(image.IsValid()) << c.name;
        wintest::Canvas canvas(4, 4, 0);
        // Drawing an image that failed to load must report failure rather than touch the missing
        // rows.
        EXPECT_FALSE(image.Draw(canvas.dc, { 0, 0, 4, 4 }, false)) << c.name;
    }
}

TEST_F(SkinImageTest, FirstPalettedImageFixesThePalette)
{
    EXPECT_TRUE(programPalette()->entries.empty());
    auto rgb = packedDib24(2, 2, columnColour);
    DibImage trueColour(rgb.data(), rgb.size());
    EXPECT_TRUE(programPalette()->entries.empty()); // no colour table, no palette

    auto first = packedDib8(1, 1, 2, { 0x112233, 0x445566 }, { 1 });
    auto second = packedDib8(1, 1, 3, { 0xAA0000, 0x00AA00, 0x0000AA }, { 2 });
    // Declarators are initialised from left to right, so a is built first and its two colours fix
    // the palette.
    DibImage a(first.data(), first.size()), b(second.data(), second.size());
    ASSERT_EQ(programPalette()->entries.size(), 2u);
    EXPECT_EQ(programPalette()->entries[1].green, 0x55);
    EXPECT_EQ(a.palette(), programPalette());
    // Although b has three colours of its own, it shares the palette made from a.
    EXPECT_EQ(b.palette(), programPalette());
    // Drawing with the palette selected still shows each image's own colours.
    wintest::Canvas canvas(1, 1, 0);
    // The pixel uses index 2 of b's own table, blue 0xAA, which the two-entry program palette does
    // not contain.
    EXPECT_TRUE(b.Draw(canvas.dc, { 0, 0, 1, 1 }, true));
    EXPECT_EQ(canvas.read()[0], 0x0000AAu);
}

// A bundle folder with a bitmap and a GIF under chosen ids.
class ResourceImageTest : public SkinImageTest {
protected:
    // Writes the image list and the files before opening the module, so the module finds a
    // complete bundle. The assertion returns only from this helper; the calling test goes on.
    void write(const std::string& list, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
    {
        skintest::writeText(folder / "testres/images.txt", list);
        for (const auto& [name, bytes] : files)
            skintest::writeFile(folder / ("testres/" + name), bytes);
        module = win::openResourceModule(folder.path(), "testres", "en");
        ASSERT_TRUE(module);
    }
    // Declared before the module, so it is destroyed after the fixture's reference to the module
    // is released.
    testsupport::ScratchFolder folder;
    std::shared_ptr<win::ResourceModule> module;
};

// Checks the order of choice for one id: a GIF with a usable frame first, then the bitmap, then no
// image.
TEST_F(ResourceImageTest, GifFrameWinsOverBitmapOfTheSameId)
{
    auto bmp = skintest::bmpFile(packedDib24(3, 2, [](int, int) { return 0x00FF00u; }), 0);
    skintest::GifFrameSpec frame;
    frame.width = 5;
    frame.height = 4;
    // The 20 indices cover 5 by 4 pixels in colour 1, red. Only the top-left pixel is colour 2,
    // blue, which is the one the cases below compare.
    frame.indices.assign(20, 1);
    frame.indices[0] = 2;
    auto gif = skintest::encodeGif(5, 4, { 0, 0xFF0000, 0x0000FF, 0 }, { frame, frame });
    skintest::GifFrameSpec unframed = frame;
    // Without its control extension the image does not count as a frame, so this GIF decodes but
    // offers nothing to draw.
    unframed.controlExtension = false;
    auto noFrames = skintest::encodeGif(5, 4, { 0, 0xFF0000 }, { unframed });
    write("bitmap 7 \"a.bmp\"\ngif 7 \"a.gif\"\n"
          "bitmap 8 \"a.bmp\"\ngif 8 \"none.gif\"\n"
          "bitmap 9 \"a.bmp\"\ngif 9 \"broken.gif\"\n"
          "gif 10 \"a.gif\"\n"
          "bitmap 11 \"missing.bmp\"\n",
        { { "a.bmp", bmp }, { "a.gif", gif }, { "none.gif", noFrames }, { "broken.gif", { 'G', 'I', 'F', '8' } } });

    struct Case {
        win::UINT id;
        bool loads;
        int width;
        uint32_t topLeft;
    };
    // Width and top-left colour tell the sources apart: 5 and blue for the GIF, 3 and green for
    // the bitmap. Id 11 is listed but its file is never written; id 12 is not listed at all.
    const Case cases[] = {
        { 7, true, 5, 0x0000FF }, // the GIF's frame 0
        { 8, true, 3, 0x00FF00 }, // a GIF without frames falls back to the bitmap
        { 9, true, 3, 0x00FF00 }, // so does one that does not decode
        { 10, true, 5, 0x0000FF },
        { 11, false, 0, 0 },
        { 12, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto image = loadResourceImage(module.get(), c.id);
        ASSERT_EQ(image != nullptr, c.loads);
        if (!image)
            continue;
        EXPECT_EQ(image->GetSize().cx, c.width);
        // The canvas is larger than either image and no alignment is set, so the image's first
        // pixel lands at (0, 0).
        wintest::Canvas canvas(8, 8, 0x777777);
        EXPECT_TRUE(image->Draw(canvas.dc, { 0, 0, 8, 8 }, true));
        EXPECT_EQ(canvas.read()[0], c.topLeft);
    }
}

TEST_F(ResourceImageTest, BitmapRowsStartWhereTheFileSays)
{
    // A gap between the header and the rows, as some writers leave.
    auto packed = packedDib24(2, 1, [](int x, int) { return x ? 0xABCDEFu : 0x123456u; });
    auto file = skintest::bmpFile(packed, 0);
    // The file header takes 14 bytes and the info header 40, so the rows began at 54; six filler
    // bytes move them to 60. A loader that ignored the stored offset would show 0xEE pixels.
    file.insert(file.begin() + 54, 6, 0xEE);
    const uint32_t offset = 60;
    // Byte 10 of a BMP file header holds the offset of the rows.
    std::memcpy(file.data() + 10, &offset, 4);
    // The second file is cut at 58 bytes, before its rows would even start at 60, so loading it
    // must give no image.
    write("bitmap 3 \"gap.bmp\"\nbitmap 4 \"bad.bmp\"\n",
        { { "gap.bmp", file }, { "bad.bmp", std::vector<uint8_t>(file.begin(), file.begin() + 58) } });
    auto image = loadResourceImage(module.get(), 3);
    ASSERT_TRUE(image);
    wintest::Canvas canvas(2, 1, 0);
    EXPECT_TRUE(image->Draw(canvas.dc, { 0, 0, 2, 1 }, false));
    wintest::expectPixels(canvas.read(), { 0x123456, 0xABCDEF }, 2, 1, "bitmap with gap");
    EXPECT_EQ(loadResourceImage(module.get(), 4), nullptr);
}

TEST_F(SkinImageTest, FontObjectTakesTheFirstInstalledFace)
{
    struct Case {
        const char* name;
        std::u16string list;
        std::u16string face;
    };
    // Names may be split by commas or semicolons, and spaces around them are dropped. If no name
    // can be used, the font is still created, with an empty face. The long name has 37 characters,
    // more than the 31 a LOGFONT face can hold.
    const Case cases[] = {
        { "second installed", u"No Such Face,DejaVu Sans", u"DejaVu Sans" },
        { "spaces around names", u"  DejaVu Serif , DejaVu Sans", u"DejaVu Serif" },
        { "none installed", u"No Such Face;Another", u"" },
        { "name too long", u"DejaVu Sans Mono Extra Long Name Here", u"" },
        { "empty list", u"", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FontObject font;
        ASSERT_TRUE(font.create(-12, 700, 0, c.list));
        ASSERT_TRUE(font.get());
        EXPECT_EQ(font.get()->logical.faceName, c.face);
        EXPECT_EQ(font.get()->logical.height, -12);
        EXPECT_EQ(font.get()->logical.weight, 700);
    }
    // A log font that names its face keeps it; zero height and weight keep the log font's.
    win::LOGFONT given;
    given.faceName = u"Given Face";
    given.height = -20;
    given.weight = 400;
    FontObject font;
    // The list names an installed face, yet the face already in the log font takes priority.
    ASSERT_TRUE(font.create(0, 0, 0, u"DejaVu Sans", &given));
    EXPECT_EQ(font.get()->logical.faceName, u"Given Face");
    EXPECT_EQ(font.get()->logical.height, -20);
}

TEST_F(ResourceImageTest, FontListFromTheBundle)
{
    // The strings must be on disk before write() opens the module. The empty image list below is
    // enough, as this test loads no images.
    skintest::writeText(folder / "testres/strings.txt", "string 500 \"Nope,DejaVu Sans Mono,DejaVu Sans\"\n");
    write("", {});
    setSkinResourceModule(module);
    FontObject font;
    // The third argument is a string id. The list found under 500 replaces the literal one, and
    // its first name is not installed, so the second is taken.
    ASSERT_TRUE(font.create(-11, 400, 500, u"ignored"));
    EXPECT_EQ(font.get()->logical.faceName, u"DejaVu Sans Mono");
    // The skin module is a global setting; clearing it keeps later tests from reading this test's
    // bundle.
    setSkinResourceModule(nullptr);
}

TEST(GdiHolders, ClonesMakeNewHandlesOfTheSameKind)
{
    BrushObject solid;
    ASSERT_TRUE(solid.setColor(0x123456));
    EXPECT_TRUE(solid.owned());
    BrushObject none;
    ASSERT_TRUE(none.setColor(0xFFFFFFFF));
    EXPECT_FALSE(none.owned()); // the stock null brush
    EXPECT_EQ(none.get(), win::GetStockObject(win::NULL_BRUSH));

    FontObject font;
    ASSERT_TRUE(font.create(-15, 700, 0, u"DejaVu Sans"));

    BitmapObject bitmap(win::CreateCompatibleBitmap(nullptr, 7, 3), true);
    RegionObject region(win::CreateRectRgn(1, 2, 5, 9), true);
    {
        // A second, separate rectangle makes the region more than a box. A clone that copied only
        // the bounding box, (1, 2) to (12, 12), would fail the EqualRgn check below.
        win::HRGN second = win::CreateRectRgn(10, 10, 12, 12);
        win::CombineRgn(region.get(), region.get(), second, win::RGN_OR);
        // CombineRgn stores its result in the first region, so the second can be deleted at once.
        win::DeleteObject(second);
    }
    const win::PALETTEENTRY entries[2] = { { 1, 2, 3, 0 }, { 4, 5, 6, 0 } };
    PaletteObject palette(win::CreatePalette(entries, 2), true);
    GdiObject plain(win::CreateSolidBrush(0), true);

    auto brushCopy = solid.clone();
    // The clone comes back through the base type; the dynamic cast proves that the copy has the
    // same kind as its source, not just a handle.
    auto* b = dynamic_cast<BrushObject*>(brushCopy.get());
    ASSERT_TRUE(b && b->get());
    EXPECT_NE(b->get(), solid.get());
    EXPECT_EQ(b->get()->color, 0x123456u);
    auto nullCopy = none.clone();
    // The stock null brush is the exception to new handles: its copy refers to the same stock
    // object.
    EXPECT_EQ(static_cast<BrushObject*>(nullCopy.get())->get(), win::GetStockObject(win::NULL_BRUSH));

    auto fontCopy = font.clone();
    auto* f = dynamic_cast<FontObject*>(fontCopy.get());
    ASSERT_TRUE(f && f->get());
    EXPECT_NE(f->get(), font.get());
    EXPECT_EQ(f->get()->logical.faceName, font.get()->logical.faceName);
    EXPECT_EQ(f->get()->logical.height, -15);
    EXPECT_EQ(f->get()->logical.weight, 700);

    auto bitmapCopy = bitmap.clone();
    auto* m = dynamic_cast<BitmapObject*>(bitmapCopy.get());
    ASSERT_TRUE(m && m->get());
    EXPECT_NE(m->get(), bitmap.get());
    EXPECT_EQ(m->get()->width, 7);
    EXPECT_EQ(m->get()->height, 3);

    auto regionCopy = region.clone();
    auto* r = dynamic_cast<RegionObject*>(regionCopy.get());
    ASSERT_TRUE(r && r->get());
    EXPECT_NE(r->get(), region.get());
    EXPECT_TRUE(win::EqualRgn(r->get(), region.get()));

    auto paletteCopy = palette.clone();
    auto* p = dynamic_cast<PaletteObject*>(paletteCopy.get());
    ASSERT_TRUE(p && p->get());
    EXPECT_NE(p->get(), palette.get());
    ASSERT_EQ(p->get()->entries.size(), 2u);
    EXPECT_EQ(p->get()->entries[1].blue, 6);

    // A plain GdiObject does not know which kind of handle it holds, so it yields no clone at all.
    // An empty typed holder differs: it yields a holder whose handle is null.
    EXPECT_EQ(plain.clone(), nullptr);
    EXPECT_EQ(BitmapObject().clone()->handle(), nullptr); // an empty holder clones empty
}

TEST(GdiHolders, AttachKeepsOwnershipApart)
{
    // A holder that does not own its handle leaves it alive; the region stays usable.
    win::HRGN shared = win::CreateRectRgn(0, 0, 4, 4);
    {
        RegionObject borrowed;
        EXPECT_TRUE(borrowed.attach(shared, false));
        // Attaching null reports failure but still drops the previous handle, leaving the holder
        // empty. Since the holder only borrowed the region, dropping it deletes nothing.
        EXPECT_FALSE(borrowed.attach(nullptr, true));
        EXPECT_EQ(borrowed.handle(), nullptr);
    }
    EXPECT_TRUE(win::PtInRegion(shared, 1, 1));
    // An owning holder deletes on replacement and at the end (a leak or double free shows under ASan).
    RegionObject owner(shared, true);
    // Ownership of the shared region passed to this holder above, so this replacement deletes it
    // and the variable must not be used afterwards.
    owner.attach(win::CreateRectRgn(0, 0, 1, 1), true);
    owner.attach(owner.handle(), true); // the same handle again is kept, not deleted
    EXPECT_TRUE(win::PtInRegion(owner.get(), 0, 0));
    owner.clear();
    EXPECT_EQ(owner.handle(), nullptr);
}

} // namespace
