// Drawing checked pixel by pixel against models of what GDI must produce:
// DIBs of every depth in both row orders, header checks, nearest stretching,
// raster operations, viewport origins, region frames, focus rectangles and
// null and palette-relative brushes.
#include "PixelCheck.h"
#include "platform/win/Text.h"

#include <climits>
#include <cstring>
#include <functional>

using namespace win;
using namespace wintest;

namespace {

// Colours in the models are 0xRRGGBB. The three channels differ and none is 0, so swapped channels
// and black drawn by mistake both show against it.
constexpr uint32_t kBackground = 0x204060;

// Colour of table entry i, with a different step per channel so that a wrong index or channel
// order shows. Entry 1 is 37, 244, 8, that is 0x25F408. Entry 0 is 0x00FF03, not black, so it
// cannot be mistaken for an index past the table.
uint32_t tableColor(int i)
{
    return uint32_t((i * 37) & 0xFF) << 16 | uint32_t((255 - i * 11) & 0xFF) << 8 | uint32_t((i * 5 + 3) & 0xFF);
}
// Colour of pixel (x, y) at the depths without a table: red follows x, green follows y, blue their
// sum, each modulo 256. Pixel (1, 1) is 30, 40, 20, that is 0x1E2814; at x = 9 red has wrapped to
// 14. The top byte stays 0.
uint32_t directColor(int x, int y)
{
    return uint32_t(x * 30 & 0xFF) << 16 | uint32_t(y * 40 & 0xFF) << 8 | uint32_t((x + y) * 10 & 0xFF);
}

// A DIB as the bytes a caller would pass: info holds the header with its colour table or masks
// right behind it, bits the rows. header() and raw() point into info, so a resize of info makes
// what they returned invalid; call them again afterwards.
struct Dib {
    std::vector<uint8_t> info;
    std::vector<uint8_t> bits;
    const BITMAPINFO* header() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
    BITMAPINFOHEADER& raw() { return *reinterpret_cast<BITMAPINFOHEADER*>(info.data()); }
};

// A DIB whose pixel (x, y) (y from the top) is index (x*3 + y*5) mod 2^bits
// for indexed depths, directColor(x, y) otherwise.
Dib makeDib(int bits, int width, int height, bool topDown, uint32_t clrUsed)
{
    Dib dib;
    BITMAPINFOHEADER h;
    h.width = width;
    // A negative height is how a DIB says that its first row in memory is the top one.
    h.height = topDown ? -height : height;
    h.bitCount = uint16_t(bits);
    h.clrUsed = clrUsed;
    // clrUsed 0 stands for the full table, 16 entries at 4 bits; above 8 bits there is no table at
    // all.
    size_t entries = bits <= 8 ? (clrUsed ? clrUsed : 1u << bits) : 0;
    dib.info.resize(sizeof h + entries * 4 + 16);
    std::memcpy(dib.info.data(), &h, sizeof h);
    for (size_t i = 0; i < entries; ++i) {
        uint32_t c = tableColor(int(i));
        // Table entries lie in memory as blue, green, red and a zero byte.
        uint8_t quad[4] = { uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), 0 };
        std::memcpy(dib.info.data() + sizeof h + i * 4, quad, 4);
    }
    // Cuts the 16 spare bytes off again, so info ends exactly with the last table entry. The
    // bad-header case that passes 4 bytes less relies on this to lose one entry.
    dib.info.resize(sizeof h + entries * 4);
    // Rows are padded to whole 32-bit words. At 13 pixels, 4 bits give 52 bits and so 8 bytes, 24
    // bits give 312 bits and so 40 bytes, of which the pixels use 39.
    size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    dib.bits.assign(stride * size_t(height), 0xAA); // padding bytes hold garbage
    for (int y = 0; y < height; ++y) {
        // Bottom-up rows are stored in reverse: with height 7, picture row 0 goes to memory row 6.
        uint8_t* row = dib.bits.data() + stride * size_t(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            // The depth is capped at 8 because shifting a 32-bit value by 32 is undefined; the
            // index is used by the indexed depths alone. At 4 bits, pixel (2, 3) gets 6 + 15 = 21,
            // masked to 5.
            uint32_t index = uint32_t(x * 3 + y * 5) & ((1u << std::min(bits, 8)) - 1);
            uint32_t c = directColor(x, y);
            switch (bits) {
            case 1:
                // The leftmost pixel is the highest bit. For x = 10 this is byte 1, bit 5: the
                // mask 0x20 is cleared first, since the buffer starts out as 0xAA, then the index
                // is shifted in.
                row[x / 8] = uint8_t((row[x / 8] & ~(0x80 >> (x % 8))) | (index << (7 - x % 8)));
                break;
            case 4:
                // Even x takes the high half of the byte, odd x the low half; the other half is
                // kept.
                row[x / 2] = uint8_t(x % 2 ? (row[x / 2] & 0xF0) | index : (row[x / 2] & 0x0F) | index << 4);
                break;
            case 8:
                row[x] = uint8_t(index);
                break;
            case 16: {
                // Keeps the upper five bits of each channel, red on top. 0x1E2814 becomes 3, 5, 2
                // and is stored as 0x0CA2.
                uint16_t v = uint16_t(((c >> 19) & 0x1F) << 10 | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F));
                std::memcpy(row + 2 * x, &v, 2);
                break;
            }
            case 24:
                row[3 * x] = uint8_t(c), row[3 * x + 1] = uint8_t(c >> 8), row[3 * x + 2] = uint8_t(c >> 16);
                break;
            case 32:
                std::memcpy(row + 4 * x, &c, 4);
                break;
            }
        }
    }
    return dib;
}

// The colour the canvas must show for picture pixel (x, y) of a makeDib picture. It is worked out
// from the position and never looks at the stored bytes, so the index formula here must stay the
// same as the one in makeDib.
uint32_t expectedDibPixel(int bits, uint32_t clrUsed, int x, int y)
{
    if (bits <= 8) {
        uint32_t index = uint32_t(x * 3 + y * 5) & ((1u << bits) - 1);
        // With 4 bits and clrUsed 5, pixel (2, 0) has index 6, which the depth can store but the
        // table does not have, so it is expected black.
        uint32_t count = clrUsed ? clrUsed : 1u << bits;
        return index < count ? tableColor(int(index)) : 0; // past the table: black
    }
    uint32_t c = directColor(x, y);
    if (bits == 16) {
        // Five bits are widened back by v * 255 / 31, so 31 gives 255 again. The rounding down
        // matters for an exact match: 0x1E is stored as 3 and comes back as 24, which turns
        // 0x1E2814 into 0x182910.
        auto five = [](uint32_t v) { return ((v >> 3) & 0x1F) * 255 / 31; };
        return five(c >> 16) << 16 | five(c >> 8) << 8 | five(c);
    }
    return c;
}

TEST(GdiPixels, EveryDibDepthInBothRowOrders)
{
    struct Case {
        int bits;
        uint32_t clrUsed;
    };
    // The short tables are all overrun by the picture: its indices reach 12 * 3 + 6 * 5 = 66 at 8
    // bits, past the 40 entries given, and wrap within the depth at 1 and 4 bits.
    const Case cases[]
        = { { 1, 0 }, { 1, 1 }, { 4, 0 }, { 4, 5 }, { 8, 0 }, { 8, 40 }, { 16, 0 }, { 24, 0 }, { 32, 0 } };
    // An odd width leaves the last byte of a row half used at 1 and 4 bits and gives padding at
    // the other depths up to 24 bits. The offset kX, kY leaves background on all four sides, where
    // stray pixels would show.
    constexpr int kW = 13, kH = 7, kX = 3, kY = 2;
    for (const Case& c : cases)
        for (bool topDown : { false, true }) {
            std::string name = "dib" + std::to_string(c.bits) + "-used" + std::to_string(c.clrUsed)
                + (topDown ? "-topdown" : "-bottomup");
            SCOPED_TRACE(name);
            Canvas canvas(20, 12, kBackground);
            Dib dib = makeDib(c.bits, kW, kH, topDown, c.clrUsed);
            // The return value is the number of rows taken, here the full height.
            EXPECT_EQ(SetDIBitsToDevice(canvas.dc, kX, kY, kW, kH, 0, 0, 0, kH, dib.bits.data(), dib.bits.size(),
                          dib.header(), dib.info.size(), DIB_RGB_COLORS),
                kH);
            Pixels expected(20 * 12, kBackground);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    expected[size_t((y + kY) * 20 + x + kX)] = expectedDibPixel(c.bits, c.clrUsed, x, y);
            expectPixels(canvas.read(), expected, 20, 12, name);
        }
}

TEST(GdiPixels, BadHeadersDrawNothingAndFail)
{
    struct Case {
        const char* name;
        // The sizes are passed apart from the vectors, so a case can claim fewer bytes than there
        // are without shrinking the memory.
        std::function<void(Dib&, size_t& bitsSize, size_t& infoSize)> spoil;
    };
    const Case cases[] = {
        { "header size too small", [](Dib& d, size_t&, size_t&) { d.raw().size = 12; } },
        { "header larger than given", [](Dib&, size_t&, size_t& info) { info = 39; } },
        { "bit count 3", [](Dib& d, size_t&, size_t&) { d.raw().bitCount = 3; } },
        { "more colours than bits allow, with the bytes to back them",
            [](Dib& d, size_t&, size_t& info) {
                // 257 entries need 40 + 1028 = 1068 bytes and info now has 1128, so the size
                // cannot be the reason for the refusal, only the limit of 256 colours at 8 bits.
                // The resize comes before raw() because it may move the buffer.
                d.info.resize(d.info.size() + 64, 0x7F);
                info = d.info.size();
                d.raw().clrUsed = 257;
            } },
        { "table past the info", [](Dib&, size_t&, size_t& info) { info -= 4; } },
        { "zero height", [](Dib& d, size_t&, size_t&) { d.raw().height = 0; } },
        { "negative width", [](Dib& d, size_t&, size_t&) { d.raw().width = -4; } },
        { "huge width", [](Dib& d, size_t&, size_t&) { d.raw().width = kMaxBitmapSize + 1; } },
        { "huge negative height", [](Dib& d, size_t&, size_t&) { d.raw().height = INT32_MIN; } },
        { "two planes", [](Dib& d, size_t&, size_t&) { d.raw().planes = 2; } },
        { "run-length compression", [](Dib& d, size_t&, size_t&) { d.raw().compression = 1; } },
        { "bitfields on 8 bits", [](Dib& d, size_t&, size_t&) { d.raw().compression = BI_BITFIELDS; } },
        { "rows past the buffer", [](Dib&, size_t& bits, size_t&) { bits -= 1; } },
        { "size image past the buffer", [](Dib& d, size_t& bits, size_t&) { d.raw().sizeImage = uint32_t(bits + 1); } },
        { "size image below the rows", [](Dib& d, size_t&, size_t&) { d.raw().sizeImage = 4; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 8, kBackground);
        // The sound DIB every case starts from: 9 pixels at 8 bits make rows of 12 bytes, 60 bytes
        // in all, and the info is 40 + 1024 bytes. One byte less of either buffer is therefore
        // already too little.
        Dib dib = makeDib(8, 9, 5, false, 0);
        size_t bitsSize = dib.bits.size(), infoSize = dib.info.size();
        c.spoil(dib, bitsSize, infoSize);
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 9, 5, 0, 0, 0, 5, dib.bits.data(), bitsSize, dib.header(),
                      infoSize, DIB_RGB_COLORS),
            0);
        EXPECT_EQ(StretchDIBits(canvas.dc, 0, 0, 16, 8, 0, 0, 9, 5, dib.bits.data(), bitsSize, dib.header(), infoSize,
                      DIB_RGB_COLORS, SRCCOPY),
            0);
        // Both calls drew on the same canvas, so one comparison shows that neither left a pixel
        // before failing.
        expectPixels(canvas.read(), Pixels(16 * 8, kBackground), 16, 8, std::string("bad-header-") + c.name);
    }
    // Bitfield masks: zero or broken runs are refused; a 5-6-5 layout is read.
    for (uint32_t green : { 0u, 0x07A0u, 0x07E0u }) {
        // 0x07A0 has bits 5 and 7 to 10 but not bit 6, so it is the broken run; 0x07E0 is bits 5
        // to 10 without a gap.
        SCOPED_TRACE(green);
        Canvas canvas(4, 1, kBackground);
        // With BI_BITFIELDS the three masks, red, green, blue, take 12 bytes directly behind the
        // header.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 12);
        BITMAPINFOHEADER h;
        h.width = 2, h.height = 1, h.bitCount = 16, h.compression = BI_BITFIELDS;
        uint32_t masks[3] = { 0xF800, green, 0x001F };
        std::memcpy(info.data(), &h, sizeof h);
        std::memcpy(info.data() + sizeof h, masks, 12);
        // One pixel with every red bit set and one with every blue bit set; they must widen to a
        // full 255. Two 16-bit pixels fill the 4-byte row exactly, so there is no padding.
        uint16_t row[2] = { 0xF800, 0x001F };
        int drawn = SetDIBitsToDevice(canvas.dc, 0, 0, 2, 1, 0, 0, 0, 1, row, sizeof row,
            reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), DIB_RGB_COLORS);
        EXPECT_EQ(drawn, green == 0x07E0u ? 1 : 0);
        Pixels want
            = green == 0x07E0u ? Pixels { 0xFF0000, 0x0000FF, kBackground, kBackground } : Pixels(4, kBackground);
        expectPixels(canvas.read(), want, 4, 1, "bitfields-" + std::to_string(green));
    }
}

TEST(GdiPixels, StretchDIBitsTakesNearestPixelsUpAndDown)
{
    struct Case {
        const char* name;
        int sw, sh, dw, dh;
        bool topDown;
    };
    const Case cases[] = {
        { "up 4x3 to 12x9", 4, 3, 12, 9, false },
        { "up 3x2 to 10x7 top-down", 3, 2, 10, 7, true },
        { "down 12x9 to 4x3", 12, 9, 4, 3, false },
        { "down 11x7 to 5x3 top-down", 11, 7, 5, 3, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 12, kBackground);
        Dib dib = makeDib(24, c.sw, c.sh, c.topDown, 0);
        // The result counts source rows, not the rows painted: c.sh, whatever the destination
        // height.
        EXPECT_EQ(StretchDIBits(canvas.dc, 1, 2, c.dw, c.dh, 0, 0, c.sw, c.sh, dib.bits.data(), dib.bits.size(),
                      dib.header(), dib.info.size(), DIB_RGB_COLORS, SRCCOPY),
            c.sh);
        Pixels expected(16 * 12, kBackground);
        // Doubling both sides keeps the half-pixel centre in whole numbers. From 12 to 4 columns,
        // x = 0 gives 12 / 8 = 1 and x = 1 gives 36 / 8 = 4, the middle of each group of three.
        // From 3 to 10, x = 2 gives 15 / 20 = 0 and x = 3 gives 21 / 20 = 1.
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < c.dw; ++x) {
                // The source pixel under the destination pixel's centre.
                int sx = (2 * x + 1) * c.sw / (2 * c.dw), sy = (2 * y + 1) * c.sh / (2 * c.dh);
                expected[size_t((y + 2) * 16 + x + 1)] = directColor(sx, sy);
            }
        expectPixels(canvas.read(), expected, 16, 12, std::string("stretch-") + c.name);
    }
}

TEST(GdiPixels, RasterOperationsCombineSourceAndDestination)
{
    struct Case {
        DWORD rop;
        // How one source and one destination pixel combine; a plain function pointer is enough
        // because the lambdas capture nothing.
        uint32_t (*combine)(uint32_t source, uint32_t destination);
        const char* name;
    };
    const Case cases[] = {
        { SRCCOPY, [](uint32_t s, uint32_t) { return s; }, "srccopy" },
        { SRCAND, [](uint32_t s, uint32_t d) { return s & d; }, "srcand" },
        { SRCPAINT, [](uint32_t s, uint32_t d) { return s | d; }, "srcpaint" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination starts with a mix of set and clear bits in each channel, so that
        // copying, AND and OR leave different pictures.
        Canvas source(8, 8, 0), destination(12, 10, 0x5A3CF0);
        Dib dib = makeDib(32, 8, 8, true, 0);
        SetDIBitsToDevice(source.dc, 0, 0, 8, 8, 0, 0, 0, 8, dib.bits.data(), dib.bits.size(), dib.header(),
            dib.info.size(), DIB_RGB_COLORS);
        // The source rectangle runs past the source's edge: only what exists moves.
        EXPECT_TRUE(BitBlt(destination.dc, 2, 1, 9, 9, source.dc, 1, 0, c.rop));
        // Nine columns and rows are asked for, but from column 1 the 8x8 source has 7 columns and
        // 8 rows left. The destination changes in columns 2 to 8 and rows 1 to 8 and keeps its
        // colour elsewhere.
        Pixels expected(12 * 10, 0x5A3CF0);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 7; ++x) {
                uint32_t& d = expected[size_t((y + 1) * 12 + x + 2)];
                // d still holds the old destination colour when it is passed in, as SRCAND and
                // SRCPAINT need.
                d = c.combine(directColor(x + 1, y), d) & 0xFFFFFF;
            }
        expectPixels(destination.read(), expected, 12, 10, std::string("rop-") + c.name);
    }
}

TEST(GdiPixels, ViewportOriginAndClipMoveAndBoundFills)
{
    Canvas canvas(16, 16, 0);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    SetViewportOrgEx(canvas.dc, 5, 3, nullptr);
    // Logical (0, 0) is now device (5, 3), so this fills columns 5 to 8 and rows 3 to 6. It comes
    // before the clip is selected and is not cut.
    FillRect(canvas.dc, { 0, 0, 4, 4 }, red);
    HRGN clip = CreateRectRgn(0, 0, 16, 8); // device coordinates: the viewport does not move it
    SelectClipRgn(canvas.dc, clip);
    // The device context keeps a copy of the region, so the clip still holds for the next fill
    // after this.
    DeleteObject(clip);
    // Moved by the viewport this is columns 0 to 6 and rows 6 to 11; the clip ends at row 8, which
    // leaves rows 6 and 7.
    FillRect(canvas.dc, { -5, 3, 2, 9 }, red);
    Pixels expected(16 * 16, 0);
    for (int y = 3; y < 7; ++y)
        for (int x = 5; x < 9; ++x)
            expected[size_t(y * 16 + x)] = 0xFF0000;
    for (int y = 6; y < 8; ++y)
        for (int x = 0; x < 7; ++x)
            expected[size_t(y * 16 + x)] = 0xFF0000;
    expectPixels(canvas.read(), expected, 16, 16, "viewport-clip");
    DeleteObject(red);
}

TEST(GdiPixels, FrameRgnOutlinesTheRegionInside)
{
    for (auto [w, h] : { std::pair { 1, 1 }, std::pair { 2, 1 }, std::pair { 1, 3 } }) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        Canvas canvas(24, 24, 0);
        // The two rectangles meet at y = 10 and form an L. Between x = 2 and x = 8 there is no
        // border along that seam, so a frame drawn around each rectangle separately would fail.
        RECT parts[] = { { 2, 2, 20, 10 }, { 2, 10, 9, 21 } };
        HRGN region = ExtCreateRegion(parts, 2);
        HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
        EXPECT_TRUE(FrameRgn(canvas.dc, region, blue, w, h));
        Pixels expected(24 * 24, 0);
        auto inside = [&](int x, int y) { return PtInRegion(region, x, y); };
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                if (!inside(x, y))
                    continue;
                // A pixel belongs to the frame when one of the w pixels to its left or right, or
                // of the h pixels above or below, lies outside. With w = 2, x = 3 is frame because
                // x = 1 is outside, while x = 4 still has x = 2 inside. Diagonal neighbours do not
                // count: at 1x1 the inner corner (8, 9) stays unpainted.
                bool edge = false;
                for (int k = 1; k <= w; ++k)
                    edge |= !inside(x - k, y) || !inside(x + k, y);
                for (int k = 1; k <= h; ++k)
                    edge |= !inside(x, y - k) || !inside(x, y + k);
                if (edge)
                    expected[size_t(y * 24 + x)] = 0x0000FF;
            }
        expectPixels(canvas.read(), expected, 24, 24, "framergn-" + std::to_string(w) + "x" + std::to_string(h));
        // Only now, since inside() asks the region for every pixel of the model.
        DeleteObject(region);
        DeleteObject(blue);
    }
}

TEST(GdiPixels, FocusRectIsADottedInversionThatUndoesItself)
{
    Canvas canvas(12, 10, 0x102030);
    RECT r { 2, 1, 10, 8 };
    EXPECT_TRUE(DrawFocusRect(canvas.dc, r));
    Pixels expected(12 * 10, 0x102030);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
            // Right and bottom are exclusive, so the last border column is 9 and the last border
            // row 7.
            bool border = x == r.left || x == r.right - 1 || y == r.top || y == r.bottom - 1;
            // The dots sit where x + y is even in device coordinates, not counted from the corner:
            // corner (2, 1) stays as it was, (3, 1) is inverted from 0x102030 to 0xEFDFCF.
            if (border && (x + y) % 2 == 0)
                expected[size_t(y * 12 + x)] = 0x102030 ^ 0xFFFFFF;
        }
    expectPixels(canvas.read(), expected, 12, 10, "focus-once");
    // Inverting the same pixels a second time restores them, which holds only if both calls pick
    // the same dots.
    DrawFocusRect(canvas.dc, r);
    expectPixels(canvas.read(), Pixels(12 * 10, 0x102030), 12, 10, "focus-twice");
}

TEST(GdiPixels, NullStockAndPaletteRelativeBrushes)
{
    Canvas canvas(8, 4, 0x123456);
    // The null brush counts as a successful fill although it leaves every pixel alone.
    EXPECT_TRUE(FillRect(canvas.dc, { 0, 0, 8, 4 }, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))));
    expectPixels(canvas.read(), Pixels(8 * 4, 0x123456), 8, 4, "null-brush");

    PALETTEENTRY entries[3] = { { 10, 20, 30, 0 }, { 200, 100, 50, 0 }, { 1, 2, 3, 0 } };
    HPALETTE palette = CreatePalette(entries, 3);
    // This brush stores an index, not a colour. It is looked up in the palette selected when it
    // paints, so the same brush gives 0x800000 now and 0xC86432 after SelectPalette.
    HBRUSH second = CreateSolidBrush(PALETTEINDEX(1));
    // Index 7 is past the three entries of the palette and must paint black.
    HBRUSH beyond = CreateSolidBrush(PALETTEINDEX(7));
    FillRect(canvas.dc, { 0, 0, 2, 4 }, second); // the default palette's entry 1 before ours is selected
    SelectPalette(canvas.dc, palette, false);
    RealizePalette(canvas.dc);
    FillRect(canvas.dc, { 2, 0, 4, 4 }, second);
    FillRect(canvas.dc, { 4, 0, 6, 4 }, beyond);
    FillRect(canvas.dc, { 6, 0, 8, 4 }, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    Pixels expected(8 * 4);
    // Two columns per fill: default palette, own palette, index past the palette, stock gray.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            expected[size_t(y * 8 + x)] = x < 2 ? 0x800000 : x < 4 ? 0xC86432 : x < 6 ? 0x000000 : 0x808080;
    expectPixels(canvas.read(), expected, 8, 4, "palette-brushes");
    EXPECT_FALSE(DeleteObject(palette)) << "a selected palette is not deleted";
    // Selecting the default palette releases ours, which is what lets the second DeleteObject
    // succeed.
    SelectPalette(canvas.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), false);
    EXPECT_TRUE(DeleteObject(palette));
    DeleteObject(second);
    DeleteObject(beyond);
}

TEST(GdiPixels, PaletteIndexTablesReadTheSelectedPalette)
{
    Canvas canvas(4, 1, kBackground);
    PALETTEENTRY entries[3] = { { 10, 20, 30, 0 }, { 200, 100, 50, 0 }, { 1, 2, 3, 0 } };
    HPALETTE palette = CreatePalette(entries, 3);
    SelectPalette(canvas.dc, palette, false);
    // An 8-bit DIB whose table holds palette indices 2, 0 and 9 (past the palette).
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 3 * 2);
    BITMAPINFOHEADER h;
    h.width = 4, h.height = -1, h.bitCount = 8, h.clrUsed = 3;
    std::memcpy(info.data(), &h, sizeof h);
    // With DIB_PAL_COLORS the table holds 16-bit palette indices instead of colours, so a pixel is
    // looked up twice.
    const uint16_t indices[3] = { 2, 0, 9 };
    std::memcpy(info.data() + sizeof h, indices, sizeof indices);
    // Pixel 0 goes to table entry 0, palette index 2, colour 0x010203; pixel 1 to index 0, colour
    // 0x0A141E. Pixel 2 finds index 9, past the palette, and pixel 3 is past the table of three;
    // both come out black.
    const uint8_t row[4] = { 0, 1, 2, 3 };
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 4, 1, 0, 0, 0, 1, row, sizeof row,
                  reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), DIB_PAL_COLORS),
        1);
    expectPixels(canvas.read(), { 0x010203, 0x0A141E, 0x000000, 0x000000 }, 4, 1, "pal-colors");
    // Two bytes per entry: a table sized for RGB quads is what DIB_RGB_COLORS would need.
    EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, 4, 1, 0, 0, 0, 1, row, sizeof row,
                  reinterpret_cast<const BITMAPINFO*>(info.data()), info.size(), DIB_RGB_COLORS),
        0);
    // The palette has to be out of the device context before it can be deleted.
    SelectPalette(canvas.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), false);
    DeleteObject(palette);
}

TEST(GdiPixels, BitmapsAndSectionsAreBounded)
{
    // A size one past the limit and a width of 0 are both refused with a null handle.
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, kMaxBitmapSize + 1, 1), nullptr);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 0, 5), nullptr);
    BITMAPINFO info;
    info.header.width = 4;
    info.header.height = 3; // bottom-up: the first row in memory is the bottom one
    info.header.bitCount = 32;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(section, nullptr);
    ASSERT_NE(bits, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, section);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc, { 0, 0, 4, 1 }, green); // the top row
    // At 4 pixels of 32 bits a row is 4 words, so the top row, last of three in memory, starts at
    // word 8 and the bottom row at word 0. The comparisons mask off the top byte, which is not
    // part of the colour.
    const uint32_t* rows = static_cast<const uint32_t*>(bits);
    EXPECT_EQ(rows[8] & 0xFFFFFF, 0x00FF00u) << "top row is last in memory";
    EXPECT_EQ(rows[0] & 0xFFFFFF, 0u);
    info.header.width = kMaxBitmapSize + 1;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // bits still held the first section's address before the failed call, so this shows that the
    // call sets it to null.
    EXPECT_EQ(bits, nullptr);
    // Deleted first, so that the section is no longer selected when it is deleted in turn.
    DeleteDC(dc);
    DeleteObject(section);
    DeleteObject(green);
}

} // namespace

namespace {

// What a call at the edges of int must leave on a 16x16 canvas: the red
// rectangle [x0, x1) x [y0, y1) over the background (x1 = x0: nothing).
struct FarCase {
    const char* name;
    // source is an 8x8 canvas filled with red, so a block copied from it by mistake shows on the
    // background.
    std::function<void(HDC dc, HDC source, HBRUSH red)> draw;
    int x0, y0, x1, y1;
};

} // namespace

TEST(GdiPixels, CoordinatesAnywhereInIntDrawOnlyWhatShows)
{
    // Being constants, both can be used in the lambdas below without a capture.
    constexpr int lo = INT_MIN, hi = INT_MAX;
    uint32_t redPixels[4] = { 0xFF0000, 0xFF0000, 0xFF0000, 0xFF0000 };
    BITMAPINFO info {};
    info.header.width = 2;
    info.header.height = 2;
    info.header.bitCount = 32;
    // Draws the 2x2 red DIB unscaled. It is bottom-up, so sy counts from its bottom edge, and with
    // sy = lo the distance from the top no longer fits an int.
    auto setBits = [&](HDC dc, int x, int y, int sx, int sy) {
        return SetDIBitsToDevice(
            dc, x, y, 2, 2, sx, sy, 0, 2, redPixels, sizeof redPixels, &info, sizeof info, DIB_RGB_COLORS);
    };
    // Enlarges one DIB pixel to 4x4. Both helpers refer to locals of this test, which is enough
    // because the cases run before it returns.
    auto stretch = [&](HDC dc, int x, int y, int sx, int sy) {
        return StretchDIBits(
            dc, x, y, 4, 4, sx, sy, 1, 1, redPixels, sizeof redPixels, &info, sizeof info, DIB_RGB_COLORS, SRCCOPY);
    };
    const FarCase cases[] = {
        { "fill over all of int",
            [](HDC dc, HDC, HBRUSH red) {
                // The width hi - lo does not fit an int, so it cannot be computed as one.
                FillRect(dc, { lo, lo, hi, hi }, red);
            },
            0, 0, 16, 16 },
        { "fill from the far corner, viewport moved",
            [](HDC dc, HDC, HBRUSH red) {
                // Adding 8 to the logical edges puts the fill's right and bottom edges at device
                // 12, while the left and top edges stay far outside.
                SetViewportOrgEx(dc, 8, 8, nullptr);
                FillRect(dc, { lo, lo, 4, 4 }, red);
            },
            0, 0, 12, 12 },
        { "fill at the far end",
            [](HDC dc, HDC, HBRUSH red) {
                FillRect(dc, { hi - 1, 0, hi, 16 }, red);
            },
            0, 0, 0, 0 },
        { "pattern block running past int",
            [](HDC dc, HDC, HBRUSH red) {
                // PATCOPY paints with the selected brush and needs no source. The end, 8 + hi, is
                // past int; the canvas must still fill from 8 to its edge. The old brush goes back
                // so that red can be deleted after the case.
                HGDIOBJ was = SelectObject(dc, red);
                BitBlt(dc, 8, 8, hi, hi, nullptr, 0, 0, PATCOPY);
                SelectObject(dc, was);
            },
            8, 8, 16, 16 },
        { "block to the far end",
            [](HDC dc, HDC source, HBRUSH) { BitBlt(dc, hi - 2, 0, 4, 4, source, 0, 0, SRCCOPY); }, 0, 0, 0, 0 },
        { "block from the far corner of the source",
            [](HDC dc, HDC source, HBRUSH) { BitBlt(dc, 0, 0, 4, 4, source, lo, lo, SRCCOPY); }, 0, 0, 0, 0 },
        { "block from a source moved by its viewport",
            [](HDC dc, HDC source, HBRUSH) {
                // The source column is the viewport origin plus hi - 4, which is past int; a
                // wrapped sum must not lead back into the picture.
                SetViewportOrgEx(source, 1 << 27, 0, nullptr);
                BitBlt(dc, 0, 0, 4, 4, source, hi - 4, 0, SRCCOPY);
                SetViewportOrgEx(source, 0, 0, nullptr);
            },
            0, 0, 0, 0 },
        { "pixels far away",
            [](HDC dc, HDC, HBRUSH) {
                SetPixel(dc, hi, hi, RGB(255, 0, 0));
                SetPixel(dc, lo, 0, RGB(255, 0, 0));
                EXPECT_EQ(GetPixel(dc, lo, lo), CLR_INVALID);
                // With this origin, logical hi is past int in device coordinates; the read must
                // report a pixel outside the canvas.
                SetViewportOrgEx(dc, 1 << 27, 1 << 27, nullptr);
                EXPECT_EQ(GetPixel(dc, hi, hi), CLR_INVALID);
            },
            0, 0, 0, 0 },
        { "DIB rows from the far bottom", [&](HDC dc, HDC, HBRUSH) { setBits(dc, 0, 0, 0, lo); }, 0, 0, 0, 0 },
        { "DIB columns from the far left moving the block past int",
            [&](HDC dc, HDC, HBRUSH) { setBits(dc, hi, 0, lo, 0); }, 0, 0, 0, 0 },
        { "stretched DIB from the far bottom", [&](HDC dc, HDC, HBRUSH) { EXPECT_EQ(stretch(dc, 0, 0, 0, lo), 0); }, 0,
            0, 0, 0 },
        { "stretched DIB to the far end", [&](HDC dc, HDC, HBRUSH) { stretch(dc, hi, hi, 0, 0); }, 0, 0, 0, 0 },
        { "clip to a rectangle from the far corner",
            [](HDC dc, HDC, HBRUSH red) {
                IntersectClipRect(dc, lo, lo, 4, 4);
                FillRect(dc, { 0, 0, 16, 16 }, red);
            },
            0, 0, 4, 4 },
        { "clip excluding all of int above a row",
            [](HDC dc, HDC, HBRUSH red) {
                SetViewportOrgEx(dc, 0, 1 << 27, nullptr);
                // The lower edge, 8 - 2^27, lies at device row 8 once the origin of 2^27 is added,
                // so rows 0 to 7 are excluded and the fill reaches rows 8 to 15.
                ExcludeClipRect(dc, lo, lo, hi, 8 - (1 << 27));
                FillRect(dc, { lo, lo, hi, hi }, red);
            },
            0, 8, 16, 16 },
        { "focus rectangle around all of int",
            [](HDC dc, HDC, HBRUSH) {
                // The border runs far outside the canvas on each side and the inside of a focus
                // rectangle is not painted, so nothing shows.
                DrawFocusRect(dc, { lo, lo, hi, hi });
            },
            0, 0, 0, 0 },
        { "viewport moved beyond the coordinate space",
            [](HDC dc, HDC, HBRUSH red) {
                SetViewportOrgEx(dc, 1 << 27, 0, nullptr);
                // From an origin of 2^27 an offset of hi is past int. This call and the next must
                // refuse, and the fill afterwards shows that the context still draws with an
                // origin set back to 0.
                EXPECT_FALSE(OffsetViewportOrgEx(dc, hi, 0, nullptr));
                EXPECT_FALSE(SetViewportOrgEx(dc, lo, 0, nullptr));
                SetViewportOrgEx(dc, 0, 0, nullptr);
                FillRect(dc, { 0, 0, 2, 2 }, red);
            },
            0, 0, 2, 2 },
        { "text far away",
            [](HDC dc, HDC, HBRUSH) {
                SelectObject(dc, defaultGuiFont());
                SetTextColor(dc, RGB(255, 0, 0));
                EXPECT_FALSE(TextOut(dc, hi, lo, u"far"));
                RECT box { lo, lo, hi, hi };
                // The box spans all of int, so its centre cannot be found from a plain int width;
                // a return of 0 is expected and no text on the canvas.
                EXPECT_EQ(DrawText(dc, u"far away", &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
            },
            0, 0, 0, 0 },
    };
    for (const FarCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(16, 16, kBackground);
        Canvas source(8, 8, 0xFF0000);
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        c.draw(canvas.dc, source.dc, red);
        // For the cases with x1 = x0 the loops below do not run and the whole canvas must still be
        // background.
        Pixels expected(16 * 16, kBackground);
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x)
                expected[size_t(y * 16 + x)] = 0xFF0000;
        expectPixels(canvas.read(), expected, 16, 16, std::string("far-") + c.name);
        DeleteObject(red);
    }
}

namespace {

// 0x1E2814 becomes 0x14281E; green stays in place.
uint32_t swapRedBlue(uint32_t c)
{
    return (c & 0x00FF00) | (c & 0xFF) << 16 | (c >> 16 & 0xFF);
}

// The same DIB with its 32-bit pixels described by explicit masks.
Dib withMasks(Dib dib, uint32_t red, uint32_t green, uint32_t blue)
{
    dib.raw().compression = BI_BITFIELDS;
    const uint32_t masks[3] = { red, green, blue };
    // The picture must have no colour table: then info is just the header, and appending puts the
    // masks directly behind it, where they are looked for. The DIB is taken by value, so the
    // caller's stays as it was.
    const size_t at = dib.info.size();
    dib.info.resize(at + sizeof masks);
    std::memcpy(dib.info.data() + at, masks, sizeof masks);
    return dib;
}

} // namespace

// Only part of a DIB is drawn: a picture out of a strip of pictures, a band of
// rows, a destination cut by the clip. Every pixel of the canvas is checked
// against the whole picture, so a part taken from the wrong place shows.
TEST(GdiPixels, PartsOfADibLandWhereTheirPixelsBelong)
{
    constexpr int kCanvasW = 24, kCanvasH = 16, kDibW = 19, kDibH = 11;
    struct Case {
        const char* name;
        int bits;
        bool topDown;
        int x, y, w, h; // destination and size
        int sourceX, sourceY; // sourceY from the bottom edge of a bottom-up DIB
        UINT startScan, scanLines; // the rows passed
        RECT clip; // device coordinates; empty: none
    };
    // The strip pictures take a piece off the edges, so a source row counted from the wrong end
    // shows: at 8 bits bottom-up, sourceY 6 and height 4 mean picture rows 11 - 6 - 4 = 1 to 4.
    // The one past the edges asks for 30x30 from (12, 8), where 7 columns and 3 rows exist.
    const Case cases[] = {
        { "whole, 32 bits", 32, false, 2, 3, kDibW, kDibH, 0, 0, 0, kDibH, {} },
        { "strip picture, 32 bits bottom-up", 32, false, 4, 2, 6, 5, 7, 3, 0, kDibH, {} },
        { "strip picture, 32 bits top-down", 32, true, 4, 2, 6, 5, 7, 3, 0, kDibH, {} },
        { "strip picture, 8 bits bottom-up", 8, false, 1, 1, 5, 4, 11, 6, 0, kDibH, {} },
        { "strip picture, 24 bits top-down", 24, true, 0, 0, 9, 7, 10, 4, 0, kDibH, {} },
        { "clip cuts every side", 32, false, 1, 1, kDibW, kDibH, 0, 0, 0, kDibH, { 5, 4, 14, 9 } },
        { "clip and strip picture, 4 bits", 4, true, 3, 2, 8, 6, 9, 2, 0, kDibH, { 0, 4, 9, 16 } },
        { "clip misses everything", 24, false, 1, 1, kDibW, kDibH, 0, 0, 0, kDibH, { 21, 13, 24, 16 } },
        { "band of rows, bottom-up", 32, false, 2, 2, kDibW, kDibH, 0, 0, 3, 4, {} },
        { "band of rows, top-down", 24, true, 2, 2, kDibW, kDibH, 0, 0, 5, 6, {} },
        { "band, strip picture and clip", 8, false, 0, 1, 12, 9, 4, 1, 2, 7, { 3, 0, 24, 8 } },
        { "source past the picture's edges", 32, true, 6, 5, 30, 30, 12, 8, 0, kDibH, {} },
        { "destination past the canvas", 16, false, 15, 10, kDibW, kDibH, 0, 0, 0, kDibH, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(kCanvasW, kCanvasH, kBackground);
        // An empty RECT has right equal to left and stands for no clip.
        const bool clipped = c.clip.right > c.clip.left;
        if (clipped) {
            HRGN clip = CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            SelectClipRgn(canvas.dc, clip);
            DeleteObject(clip);
        }
        const Dib dib = makeDib(c.bits, kDibW, kDibH, c.topDown, 0);
        const size_t stride = (size_t(kDibW) * size_t(c.bits) + 31) / 32 * 4;
        // For a band the pointer is moved to the first row passed and the size covers those rows
        // alone, while the header still describes the full picture. The result is the number of
        // rows passed, also when the clip hides the whole picture.
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc, c.x, c.y, DWORD(c.w), DWORD(c.h), c.sourceX, c.sourceY, c.startScan,
                      c.scanLines, dib.bits.data() + stride * c.startScan, stride * c.scanLines, dib.header(),
                      dib.info.size(), DIB_RGB_COLORS),
            int(c.scanLines));
        // The model: destination (c.x + i, c.y + j) shows picture pixel
        // (sourceX + i, top + j) when that pixel exists and its row was passed.
        const int top = c.topDown ? c.sourceY : kDibH - c.sourceY - c.h;
        Pixels expected(size_t(kCanvasW) * kCanvasH, kBackground);
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                const int px = c.sourceX + i, py = top + j, dx = c.x + i, dy = c.y + j;
                // There is no test for a negative dx or dy, as every case starts at 0 or further
                // in; a case with a negative destination would need one.
                if (px < 0 || px >= kDibW || py < 0 || py >= kDibH || dx >= kCanvasW || dy >= kCanvasH)
                    continue;
                // startScan counts rows in memory order. In the bottom-up band, rows 3 to 6 in
                // memory are picture rows 7 down to 4, which land on canvas rows 6 to 9.
                const int memoryRow = c.topDown ? py : kDibH - 1 - py;
                if (memoryRow < int(c.startScan) || memoryRow >= int(c.startScan + c.scanLines))
                    continue;
                if (clipped && (dx < c.clip.left || dx >= c.clip.right || dy < c.clip.top || dy >= c.clip.bottom))
                    continue;
                expected[size_t(dy * kCanvasW + dx)] = expectedDibPixel(c.bits, 0, px, py);
            }
        expectPixels(canvas.read(), expected, kCanvasW, kCanvasH, std::string("dib-part-") + c.name);
    }
}

TEST(GdiPixels, StretchedPartsUnderAClipTakeTheNearestPixels)
{
    constexpr int kCanvasW = 32, kCanvasH = 24, kDibW = 15, kDibH = 9;
    struct Case {
        const char* name;
        bool topDown;
        int x, y, w, h;
        int sourceX, sourceY, sourceW, sourceH;
        RECT clip;
    };
    const Case cases[] = {
        { "enlarged strip picture, clipped", false, 2, 1, 27, 20, 4, 2, 5, 4, { 7, 5, 20, 17 } },
        { "enlarged strip picture, top-down, clipped", true, 0, 3, 30, 18, 9, 5, 6, 3, { 0, 0, 13, 24 } },
        { "reduced whole picture, clipped", false, 3, 2, 7, 4, 0, 0, kDibW, kDibH, { 5, 3, 32, 24 } },
        { "one source pixel everywhere", true, 1, 1, 20, 20, 14, 8, 1, 1, { 4, 4, 9, 30 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(kCanvasW, kCanvasH, kBackground);
        HRGN clip = CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
        SelectClipRgn(canvas.dc, clip);
        DeleteObject(clip);
        const Dib dib = makeDib(32, kDibW, kDibH, c.topDown, 0);
        // The result is the height of the whole DIB, not sourceH, even where only part of it is
        // stretched.
        EXPECT_EQ(StretchDIBits(canvas.dc, c.x, c.y, c.w, c.h, c.sourceX, c.sourceY, c.sourceW, c.sourceH,
                      dib.bits.data(), dib.bits.size(), dib.header(), dib.info.size(), DIB_RGB_COLORS, SRCCOPY),
            kDibH);
        // A bottom-up sourceY counts from the bottom edge: 9 - 2 - 4 = 3 is the first picture row
        // of the first case.
        const int top = c.topDown ? c.sourceY : kDibH - c.sourceY - c.sourceH;
        Pixels expected(size_t(kCanvasW) * kCanvasH, kBackground);
        for (int j = 0; j < c.h; ++j)
            for (int i = 0; i < c.w; ++i) {
                const int dx = c.x + i, dy = c.y + j;
                if (dx < c.clip.left || dx >= c.clip.right || dy < c.clip.top || dy >= c.clip.bottom || dy >= kCanvasH
                    || dx >= kCanvasW)
                    continue;
                // Steps are counted from the destination's own corner, not from the clip's. In the
                // first case the clip starts at (7, 5), so i = 5 and j = 4: 55 / 54 = 1 and 36 /
                // 40 = 0, and the first visible pixel shows picture pixel (5, 3).
                const int px = c.sourceX + (2 * i + 1) * c.sourceW / (2 * c.w);
                const int py = top + (2 * j + 1) * c.sourceH / (2 * c.h);
                expected[size_t(dy * kCanvasW + dx)] = directColor(px, py);
            }
        expectPixels(canvas.read(), expected, kCanvasW, kCanvasH, std::string("stretch-part-") + c.name);
    }
}

TEST(GdiPixels, ThirtyTwoBitMasksPlaceEveryChannel)
{
    constexpr int kW = 7, kH = 3;
    struct Case {
        const char* name;
        uint32_t red, green, blue;
        // Turns the 32-bit word as stored into the colour the canvas must show under these masks.
        uint32_t (*expected)(uint32_t stored);
    };
    // For the stored word 0x1E2814 the three layouts give 0x1E2814, 0x14281E and 0x001E28. In the
    // last one red is read from the top byte, which directColor leaves at 0, and the lowest byte
    // belongs to no channel.
    const Case cases[] = {
        { "the usual layout, spelt out", 0xFF0000, 0xFF00, 0xFF, [](uint32_t c) { return c; } },
        { "red and blue swapped", 0xFF, 0xFF00, 0xFF0000, swapRedBlue },
        { "channels in the top bytes", 0xFF000000, 0xFF0000, 0xFF00,
            [](uint32_t c) { return ((c >> 8) & 0xFF) | ((c >> 16) & 0xFF) << 8 | 0; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(kW, kH, kBackground);
        const Dib dib = withMasks(makeDib(32, kW, kH, true, 0), c.red, c.green, c.blue);
        EXPECT_EQ(SetDIBitsToDevice(canvas.dc, 0, 0, kW, kH, 0, 0, 0, kH, dib.bits.data(), dib.bits.size(),
                      dib.header(), dib.info.size(), DIB_RGB_COLORS),
            kH);
        // No background is needed here, since the picture covers the whole canvas.
        Pixels expected(size_t(kW) * kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                expected[size_t(y * kW + x)] = c.expected(directColor(x, y));
        expectPixels(canvas.read(), expected, kW, kH, std::string("masks-") + c.name);
    }
}
