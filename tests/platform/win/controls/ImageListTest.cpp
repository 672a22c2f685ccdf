// Image lists: strips cut into cells, masks by colour, drawing that leaves
// masked pixels alone, and handles that are refused once destroyed or never made.
#include "ImageListFixture.h"

#include "platform/win/CommonControls.h"
#include "platform/win/PixelCheck.h"

namespace {

using namespace win;
using namespace wintest;

// The COLORREF form of kKey. RGB puts red in the low byte while Picture pixels keep it in the high
// one, but magenta has equal red and blue, so both forms are 0xFF00FF.
constexpr COLORREF kMask = RGB(0xFF, 0x00, 0xFF);
// Written as 0x00rrggbb. Its green, 0x40, is above any column number that stripPicture stores in
// green for the cells used here (at most 15), so a pixel left alone can't be mistaken for a drawn
// one.
constexpr uint32_t kBackground = 0x204060;

// What drawing cell `cell` of stripPicture at (x, y) onto a kBackground canvas must give.
Pixels expectedDraw(const Picture& strip, int side, int cell, int width, int height, int x, int y, bool masked)
{
    // Starting from plain background means that clipped and keyed pixels need only be skipped
    // below.
    Pixels out(size_t(width * height), kBackground);
    for (int sy = 0; sy < strip.height; ++sy)
        for (int sx = 0; sx < side; ++sx) {
            // With x = -5 and y = -7, source pixel (5, 7) of the cell is the first to land on the
            // canvas, at (0, 0); those left of it or above it are clipped.
            const int dx = x + sx, dy = y + sy;
            if (dx < 0 || dy < 0 || dx >= width || dy >= height)
                continue;
            // The cells lie side by side in one wide row: in a strip of 16-pixel cells, cell 2
            // starts at column 32 of each row.
            const uint32_t p = strip.pixels[size_t(sy * strip.width + cell * side + sx)];
            if (masked && p == kKey)
                continue;
            out[size_t(dy * width + dx)] = p;
        }
    return out;
}

class ImageLists : public ::testing::Test {
protected:
    // Refused loads leave nulls in the vector. Destroying a null handle only returns false, as
    // BogusAndDestroyedHandlesAreRefused checks, so they need no filter.
    void TearDown() override
    {
        for (HIMAGELIST list : made)
            ImageList_Destroy(list);
    }
    // Records the handle and hands it back, so that a create call can be wrapped in place and its
    // list is destroyed even when a later ASSERT leaves the test early.
    HIMAGELIST keep(HIMAGELIST list)
    {
        made.push_back(list);
        return list;
    }
    std::vector<HIMAGELIST> made;
};

// Loads an 80-pixel strip with a cell width of 16, which must give 80 / 16 = 5 cells, then
// compares each drawing pixel by pixel with expectedDraw.
TEST_F(ImageLists, LoadCutsTheStripIntoCellsAndDrawsThemThroughTheMask)
{
    StripModule bundle;
    const Picture strip = stripPicture(5, 16, 16);
    bundle.add(10100, bmp24(strip));
    HINSTANCE module = bundle.open();
    // The grow argument, 2, is smaller than the five cells, so it must not limit how many are
    // loaded.
    HIMAGELIST list = keep(ImageList_LoadImage(module, 10100, 16, 2, kMask, IMAGE_BITMAP, LR_CREATEDIBSECTION));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 5);
    int w = 0, h = 0;
    ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);

    struct Case {
        const char* name;
        int cell, x, y;
        UINT style;
    };
    // On the 30 by 30 canvas, a cell at (20, 21) shows only its first 10 columns and 9 rows. The
    // ILD_NORMAL case expects the same masking as ILD_TRANSPARENT.
    const Case cases[] = {
        { "first cell, transparent", 0, 4, 4, ILD_TRANSPARENT },
        { "last cell, normal style keeps the mask too", 4, 10, 3, ILD_NORMAL },
        { "clipped at the top left", 2, -5, -7, ILD_TRANSPARENT },
        { "clipped at the bottom right", 3, 20, 21, ILD_TRANSPARENT },
    };
    for (const Case& c : cases) {
        // A new canvas for each case, or pixels of an earlier drawing would show beside the
        // current one.
        Canvas canvas(30, 30, kBackground);
        EXPECT_TRUE(ImageList_Draw(list, c.cell, canvas.dc, c.x, c.y, c.style)) << c.name;
        expectPixels(canvas.read(), expectedDraw(strip, 16, c.cell, 30, 30, c.x, c.y, true), 30, 30,
            std::string("imagelist ") + c.name);
    }
}

// The cell width comes from the caller and the height from the bitmap, so a 12-pixel width on a
// 20-pixel-high strip gives 12 by 20 cells.
TEST_F(ImageLists, LoadKeepsTheBitmapsHeightAndDropsAPartialCell)
{
    StripModule bundle;
    const Picture tall = stripPicture(3, 12, 20);
    Picture ragged = stripPicture(3, 16, 16);
    ragged.width = 40; // two whole cells and half of a third
    ragged.pixels.clear();
    // Pixels are indexed by y * width + x, so after the width drops from 48 to 40 the rows must be
    // packed again or each would start in the wrong place.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 40; ++x)
            ragged.pixels.push_back(stripPicture(3, 16, 16).at(x, y));
    bundle.add(1, bmp24(tall));
    bundle.add(2, bmp24(ragged));
    bundle.add(3, { 'B', 'M', 0, 0 }); // cut short
    HINSTANCE module = bundle.open();

    struct Case {
        const char* name;
        UINT id;
        int cellWidth;
        // For refused cases the width and height are not looked at.
        int count, width, height; // count -1: refused
    };
    // The ragged bitmap is 40 pixels wide: at 16 a cell it holds two and 8 pixels are dropped,
    // while a cell width of 41 is one pixel too many for even a single cell.
    const Case cases[] = {
        { "cells as tall as the bitmap", 1, 12, 3, 12, 20 },
        { "a partial cell at the right is dropped", 2, 16, 2, 16, 16 },
        { "a cell wider than the bitmap", 2, 41, -1, 0, 0 },
        { "a damaged file", 3, 16, -1, 0, 0 },
        { "no such bitmap", 99, 16, -1, 0, 0 },
        { "a zero cell width", 1, 0, -1, 0, 0 },
        { "a negative cell width", 1, -16, -1, 0, 0 },
    };
    for (const Case& c : cases) {
        HIMAGELIST list = keep(ImageList_LoadImage(module, c.id, c.cellWidth, 2, kMask, IMAGE_BITMAP, 0));
        if (c.count < 0) {
            EXPECT_EQ(list, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(ImageList_GetImageCount(list), c.count) << c.name;
        int w = 0, h = 0;
        EXPECT_TRUE(ImageList_GetIconSize(list, &w, &h));
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
    EXPECT_EQ(ImageList_LoadImage(nullptr, 1, 12, 2, kMask, IMAGE_BITMAP, 0), nullptr) << "no module";
}

// Uses the project's own data instead of a scratch bundle, so it needs the build tree's data
// folder as well as the source one.
TEST_F(ImageLists, TheBundlesTreeStripsLoadAsThePanesAskForThem)
{
    auto bundle = openResourceModule(std::filesystem::path(OV3D_SOURCE_DIR) / "data", "orrinres", "en",
        std::filesystem::path(OV3D_BINARY_DIR) / "data");
    ASSERT_NE(bundle, nullptr);
    struct Case {
        UINT id;
        int count;
        uint32_t secondCell; // the disc colour of cell 1
    };
    const Case cases[] = { { 10100, 75, 0xc0392b }, { 129, 6, 0x27ae60 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HIMAGELIST list = keep(ImageList_LoadImage(bundle.get(), c.id, 16, 2, kMask, IMAGE_BITMAP, 0));
        ASSERT_NE(list, nullptr) << "drawn at build time by tools/skinart";
        EXPECT_EQ(ImageList_GetImageCount(list), c.count);
        int w = 0, h = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &w, &h));
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        Canvas canvas(16, 16, kBackground);
        ASSERT_TRUE(ImageList_Draw(list, 1, canvas.dc, 0, 0, ILD_TRANSPARENT));
        const Pixels got = canvas.read();
        // Index 8 * 16 + 8 is column 8 of row 8, the middle of the cell. Index 0 is its corner,
        // where the background must show through the key colour.
        EXPECT_EQ(got[8 * 16 + 8], c.secondCell) << "the disc";
        EXPECT_EQ(got[0], kBackground) << "the keyed corner";
    }
}

// CLR_NONE asks for no mask, so the magenta border is drawn like any other colour even with
// ILD_TRANSPARENT; hence the false passed to expectedDraw.
TEST_F(ImageLists, WithoutAMaskColourEveryPixelDraws)
{
    StripModule bundle;
    const Picture strip = stripPicture(2, 16, 16);
    bundle.add(7, bmp24(strip));
    HIMAGELIST list = keep(ImageList_LoadImage(bundle.open(), 7, 16, 1, CLR_NONE, IMAGE_BITMAP, 0));
    ASSERT_NE(list, nullptr);
    Canvas canvas(20, 20, kBackground);
    ASSERT_TRUE(ImageList_Draw(list, 1, canvas.dc, 2, 2, ILD_TRANSPARENT));
    expectPixels(canvas.read(), expectedDraw(strip, 16, 1, 20, 20, 2, 2, false), 20, 20, "imagelist unmasked");
}

// AddMasked cuts a bitmap into as many cells as fit and answers the index of the first one added:
// 0 for the first batch of three, 3 for the second.
TEST_F(ImageLists, AddMaskedAppendsCellsAndGrowsPastTheInitialSize)
{
    const Picture strip = stripPicture(3, 8, 8);
    Canvas source(strip.width, strip.height, 0);
    for (int y = 0; y < strip.height; ++y)
        for (int x = 0; x < strip.width; ++x) {
            const uint32_t p = strip.pixels[size_t(y * strip.width + x)];
            // RGB keeps the low byte of each argument, so the shifts need no masking: 0x100203
            // gives red 0x10, green 0x02 and blue 0x03.
            SetPixel(source.dc, x, y, RGB(p >> 16, p >> 8, p));
        }
    // Room for one image, growing by one, so that adding three at once has to go past both
    // numbers.
    HIMAGELIST list = keep(ImageList_Create(8, 8, ILC_MASK | ILC_COLOR24, 1, 1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(ImageList_AddMasked(list, source.bitmap, kMask), 0);
    EXPECT_EQ(ImageList_AddMasked(list, source.bitmap, kMask), 3) << "indices continue past the first batch";
    EXPECT_EQ(ImageList_GetImageCount(list), 6);
    // Both batches come from the same strip, so list index 4 must look like strip cell 4 % 3 = 1,
    // and index 5 like cell 2.
    for (int index : { 0, 4, 5 }) {
        Canvas canvas(12, 12, kBackground);
        ASSERT_TRUE(ImageList_Draw(list, index, canvas.dc, 1, 2, ILD_NORMAL));
        expectPixels(canvas.read(), expectedDraw(strip, 8, index % 3, 12, 12, 1, 2, true), 12, 12,
            "imagelist added " + std::to_string(index));
    }
    // Refused additions must leave the count at 6, with no half-added cell behind.
    Canvas small(4, 4, 0);
    EXPECT_EQ(ImageList_AddMasked(list, small.bitmap, kMask), -1) << "a bitmap smaller than a cell";
    EXPECT_EQ(ImageList_AddMasked(list, nullptr, kMask), -1);
    EXPECT_EQ(ImageList_GetImageCount(list), 6);

    // The mask colour is still passed, but a list made without ILC_MASK has nowhere to keep a
    // mask, so the magenta border must be drawn.
    HIMAGELIST unmasked = keep(ImageList_Create(8, 8, ILC_COLOR32, 0, 4));
    ASSERT_EQ(ImageList_AddMasked(unmasked, source.bitmap, kMask), 0);
    Canvas canvas(12, 12, kBackground);
    ASSERT_TRUE(ImageList_Draw(unmasked, 0, canvas.dc, 1, 2, ILD_NORMAL));
    expectPixels(canvas.read(), expectedDraw(strip, 8, 0, 12, 12, 1, 2, false), 12, 12,
        "imagelist without ILC_MASK keeps no mask");
}

TEST_F(ImageLists, SelectedImagesBlendWithTheHighlightOnlyWhereUnmasked)
{
    const Picture strip = stripPicture(1, 8, 8);
    Canvas source(8, 8, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t p = strip.pixels[size_t(y * 8 + x)];
            SetPixel(source.dc, x, y, RGB(p >> 16, p >> 8, p));
        }
    HIMAGELIST list = keep(ImageList_Create(8, 8, ILC_MASK, 1, 1));
    ASSERT_EQ(ImageList_AddMasked(list, source.bitmap, kMask), 0);
    Canvas canvas(8, 8, kBackground);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.dc, 0, 0, ILD_SELECTED));
    // A COLORREF has red in its low byte; it is repacked to match the 0x00rrggbb canvas pixels.
    const COLORREF h = GetSysColor(COLOR_HIGHLIGHT);
    const uint32_t highlight = uint32_t(GetRValue(h)) << 16 | uint32_t(GetGValue(h)) << 8 | uint32_t(GetBValue(h));
    Pixels expected = expectedDraw(strip, 8, 0, 8, 8, 0, 0, true);
    for (int i = 0; i < 64; ++i) {
        // Keyed pixels must keep the plain background: the highlight blends with the image, not
        // with what lies under its holes.
        if (strip.pixels[size_t(i)] == kKey)
            continue;
        uint32_t mixed = 0;
        // Each channel is averaged by itself so that no carry runs into the next one: 0x10 with
        // 0x33 gives (16 + 51) / 2 = 33, or 0x21.
        for (int shift : { 0, 8, 16 })
            mixed |= ((((expected[size_t(i)] >> shift) & 0xFF) + ((highlight >> shift) & 0xFF)) / 2) << shift;
        expected[size_t(i)] = mixed;
    }
    expectPixels(canvas.read(), expected, 8, 8, "imagelist selected", 1);
}

TEST_F(ImageLists, BogusAndDestroyedHandlesAreRefused)
{
    // Not passed to keep(), because the test destroys this list itself and later checks that a
    // second destroy is refused.
    HIMAGELIST list = ImageList_Create(16, 16, ILC_MASK, 4, 2);
    ASSERT_NE(list, nullptr);
    Canvas source(32, 16, 0x336699);
    ASSERT_EQ(ImageList_AddMasked(list, source.bitmap, kMask), 0);
    ASSERT_TRUE(ImageList_Destroy(list));
    // Made straight after the destroy, when a freed slot or address would be the likeliest to come
    // back as the same handle.
    HIMAGELIST replacement = keep(ImageList_Create(16, 16, ILC_MASK, 4, 2));
    ASSERT_NE(replacement, list) << "a destroyed handle is never handed out again";

    // Never made: any number that is not a live list, including ones near a live handle.
    HIMAGELIST bogus[] = { list, reinterpret_cast<HIMAGELIST>(uintptr_t(replacement) + 1),
        reinterpret_cast<HIMAGELIST>(uintptr_t(0xDEADBEEF)), nullptr };
    for (HIMAGELIST handle : bogus) {
        Canvas canvas(20, 20, kBackground);
        // The -1 values show that a refused GetIconSize leaves its outputs unwritten.
        int w = -1, h = -1;
        EXPECT_FALSE(ImageList_Draw(handle, 0, canvas.dc, 0, 0, ILD_NORMAL));
        EXPECT_EQ(ImageList_GetImageCount(handle), 0);
        EXPECT_FALSE(ImageList_GetIconSize(handle, &w, &h));
        EXPECT_EQ(w, -1);
        EXPECT_EQ(ImageList_AddMasked(handle, source.bitmap, kMask), -1);
        EXPECT_FALSE(ImageList_Destroy(handle));
        expectPixels(canvas.read(), Pixels(400, kBackground), 20, 20, "imagelist bogus handle drew nothing");
    }
    Canvas canvas(20, 20, kBackground);
    // The replacement is a live list with no images, so even index 0 is out of range.
    for (int index : { -1, 0, 1 })
        EXPECT_FALSE(ImageList_Draw(replacement, index, canvas.dc, 0, 0, ILD_NORMAL)) << "index " << index;
    EXPECT_FALSE(ImageList_Draw(replacement, 0, nullptr, 0, 0, ILD_NORMAL));
}

TEST_F(ImageLists, CreateRefusesCellsOutsideTheBounds)
{
    struct Case {
        int width, height;
        bool made;
    };
    // A side may be 16384 at most, but that alone is not enough: 16384 by 16384 keeps both sides
    // in bounds and is still refused.
    const Case cases[] = { { 16, 16, true }, { 1, 1, true }, { 0, 16, false }, { 16, 0, false }, { -1, 16, false },
        { 16384, 1, true }, { 16385, 1, false }, { 16384, 16384, false } };
    for (const Case& c : cases) {
        // The huge initial and grow counts must not make a valid size fail, so they can't be taken
        // as an amount to allocate up front.
        HIMAGELIST list = keep(ImageList_Create(c.width, c.height, ILC_MASK, 1000000, 1000000));
        EXPECT_EQ(list != nullptr, c.made) << c.width << "x" << c.height;
    }
}

} // namespace
