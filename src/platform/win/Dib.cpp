// Device-independent bitmaps from callers: the header and colour table are
// checked against the bytes the caller says it holds before a single pixel is
// read, then the pixels that land inside the clip are expanded to 32-bit
// pixels and handed to the blitter.
//
// Memory layout of a DIB the caller passes:
//   info: BITMAPINFOHEADER (header.size bytes, >= 40)
//         [three DWORD masks when BI_BITFIELDS and header.size == 40]
//         colour table: n entries, RGBQUAD (DIB_RGB_COLORS) or WORD palette
//         indices (DIB_PAL_COLORS); n = clrUsed, or 2^bitCount when clrUsed is
//         0 and bitCount <= 8; clrUsed may not exceed 2^bitCount
//   bits: rows of ((width * bitCount + 31) / 32) * 4 bytes, bottom row first
//         when height > 0, top row first when height < 0
#include "platform/win/Draw.h"
#include "platform/win/GdiState.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace win {

namespace {

constexpr uint32_t kOpaque = 0xFF000000u;
constexpr uint32_t kMinimumHeaderSize = 40;
constexpr uint32_t kMaximumHeaderSize = 124; // the largest header revision

struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t maximum = 0;
    bool set(uint32_t m)
    {
        if (!m)
            return false;
        mask = m;
        shift = std::countr_zero(m);
        uint32_t run = m >> shift;
        if (run & (run + 1))
            return false; // not one contiguous run of bits
        maximum = run;
        return true;
    }
    uint32_t extract(uint32_t v) const { return ((v & mask) >> shift) * 255 / maximum; }
};

struct DibLayout {
    BITMAPINFOHEADER header;
    int width = 0;
    int height = 0; // absolute
    bool topDown = false;
    size_t stride = 0;
    Channel red, green, blue;
    std::vector<uint32_t> table; // colour table as target pixels
};

// Checks the header against the `infoSize` bytes of `info`; fills `layout`.
bool readHeader(HDC dc, const BITMAPINFO* info, size_t infoSize, UINT usage, DibLayout& layout)
{
    if (!info || infoSize < kMinimumHeaderSize || (usage != DIB_RGB_COLORS && usage != DIB_PAL_COLORS))
        return false;
    const auto* raw = reinterpret_cast<const uint8_t*>(info);
    BITMAPINFOHEADER& h = layout.header;
    std::memcpy(&h, raw, sizeof h);
    if (h.size < kMinimumHeaderSize || h.size > kMaximumHeaderSize || h.size > infoSize || h.planes != 1)
        return false;
    if (h.width <= 0 || h.width > kMaxBitmapSize || h.height == 0 || h.height < -kMaxBitmapSize
        || h.height > kMaxBitmapSize)
        return false;
    layout.width = h.width;
    layout.height = h.height < 0 ? -h.height : h.height;
    layout.topDown = h.height < 0;
    const uint16_t bits = h.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    bool bitfields = h.compression == BI_BITFIELDS;
    if (h.compression != BI_RGB && !(bitfields && (bits == 16 || bits == 32)))
        return false;
    size_t offset = h.size;
    if (bitfields) {
        constexpr size_t kMaskBytes = 12;
        size_t maskOffset
            = kMinimumHeaderSize; // inside the later header revisions, right after the first one otherwise
        if (maskOffset + kMaskBytes > infoSize)
            return false;
        uint32_t masks[3];
        std::memcpy(masks, raw + maskOffset, kMaskBytes);
        if (!layout.red.set(masks[0]) || !layout.green.set(masks[1]) || !layout.blue.set(masks[2]))
            return false;
        if (h.size == kMinimumHeaderSize)
            offset += kMaskBytes;
    } else if (bits == 16) {
        layout.red.set(0x7C00), layout.green.set(0x03E0), layout.blue.set(0x001F);
    } else if (bits == 32) {
        layout.red.set(0xFF0000), layout.green.set(0xFF00), layout.blue.set(0xFF);
    }
    if (bits <= 8) {
        uint32_t most = 1u << bits;
        if (h.clrUsed > most)
            return false;
        uint32_t count = h.clrUsed ? h.clrUsed : most;
        size_t entryBytes = usage == DIB_RGB_COLORS ? 4 : 2;
        if (offset + count * entryBytes > infoSize)
            return false;
        layout.table.assign(most, kOpaque); // indices past the table read black
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = raw + offset + i * entryBytes;
            if (usage == DIB_RGB_COLORS) {
                layout.table[i] = kOpaque | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
            } else {
                uint16_t index;
                std::memcpy(&index, e, 2);
                layout.table[i] = pixelOf(dc, PALETTEINDEX(index));
            }
        }
    }
    layout.stride = (size_t(layout.width) * bits + 31) / 32 * 4;
    return true;
}

// Checks that `bitsSize` bytes hold `rows` rows and agree with biSizeImage.
bool rowsFit(const DibLayout& layout, size_t rows, size_t bitsSize)
{
    size_t needed = layout.stride * rows;
    if (bitsSize < needed)
        return false;
    uint32_t claimed = layout.header.sizeImage;
    return claimed == 0 || (claimed <= bitsSize && claimed >= needed);
}

// Converts pixels [first, last) of one memory row to target pixels.
void expandSpan(const DibLayout& layout, const uint8_t* row, int first, int last, uint32_t* out)
{
    switch (layout.header.bitCount) {
    case 1:
        for (int x = first; x < last; ++x)
            *out++ = layout.table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        break;
    case 4:
        for (int x = first; x < last; ++x)
            *out++ = layout.table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF];
        break;
    case 8:
        for (int x = first; x < last; ++x)
            *out++ = layout.table[row[x]];
        break;
    case 16:
        for (int x = first; x < last; ++x) {
            uint32_t v = uint32_t(row[2 * x]) | uint32_t(row[2 * x + 1]) << 8;
            *out++ = kOpaque | layout.red.extract(v) << 16 | layout.green.extract(v) << 8 | layout.blue.extract(v);
        }
        break;
    case 24:
        for (int x = first; x < last; ++x)
            *out++ = kOpaque | uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
        break;
    case 32:
        if (layout.red.mask == 0xFF0000 && layout.green.mask == 0xFF00 && layout.blue.mask == 0xFF) {
            // The usual layout is the target's own: only the unused byte changes.
            for (int x = first; x < last; ++x) {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                *out++ = kOpaque | v;
            }
            break;
        }
        for (int x = first; x < last; ++x) {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            *out++ = kOpaque | layout.red.extract(v) << 16 | layout.green.extract(v) << 8 | layout.blue.extract(v);
        }
        break;
    }
}

// The rows a caller passed: memory rows [startScan, startScan + scanLines) of
// the DIB, read one image row (top-down) at a time. Rows not passed read black.
struct DibRows {
    const DibLayout& layout;
    const uint8_t* bits;
    UINT startScan;
    UINT scanLines;

    // Converts columns [first, last) of image row `imageRow` into `out`.
    void convert(int imageRow, int first, int last, uint32_t* out) const
    {
        const int64_t memoryRow = layout.topDown ? imageRow : layout.height - 1 - imageRow;
        if (memoryRow < int64_t(startScan) || memoryRow >= int64_t(startScan) + scanLines) {
            std::fill(out, out + (last - first), kOpaque);
            return;
        }
        expandSpan(layout, bits + size_t(memoryRow - startScan) * layout.stride, first, last, out);
    }
};

// Draws source rectangle (sx, sy, sw, sh) of the image (top-down rows) into
// (x, y, w, h) of the DC, nearest-neighbour when the sizes differ. Only the
// source pixels that land inside the DC's clip are converted.
void drawScaled(HDC dc, int x, int y, int w, int h, const DibRows& image, int sx, int sy, int sw, int sh, DWORD rop)
{
    POINT o { dc->origin.x + dc->state.viewport.x, dc->origin.y + dc->state.viewport.y };
    const int64_t dx = int64_t(x) + o.x, dy = int64_t(y) + o.y;
    if (dx < -kMaxTargetCoordinate || dx > kMaxTargetCoordinate || dy < -kMaxTargetCoordinate
        || dy > kMaxTargetCoordinate)
        return; // w and h are at most a surface's side: nothing of it can show
    pixman_region32_t clip;
    pixman_region32_init(&clip);
    effectiveClip(dc, &clip);
    pixman_region32_intersect_rect(&clip, &clip, int(dx), int(dy), unsigned(w), unsigned(h));
    const pixman_box32_t* e = pixman_region32_extents(&clip);
    int left = int(e->x1 - dx), top = int(e->y1 - dy), right = int(e->x2 - dx), bottom = int(e->y2 - dy);
    bool empty = !pixman_region32_not_empty(&clip);
    pixman_region32_fini(&clip);
    if (empty)
        return;
    const int columns = right - left;
    std::vector<uint32_t> pixels(size_t(columns) * size_t(bottom - top));
    if (w == sw && h == sh) {
        for (int j = top; j < bottom; ++j)
            image.convert(sy + j, sx + left, sx + right, pixels.data() + size_t(j - top) * size_t(columns));
        blitPixels(dc, dx + left, dy + top, columns, bottom - top, pixels.data(), columns, rop);
        return;
    }
    auto sourceColumn = [&](int i) { return sx + int((2 * int64_t(i) + 1) * sw / (2 * int64_t(w))); };
    const int firstColumn = sourceColumn(left), lastColumn = sourceColumn(right - 1) + 1;
    std::vector<uint32_t> row(size_t(lastColumn - firstColumn));
    int converted = -1; // the source row in `row`: an enlarged image reads each several times
    for (int j = top; j < bottom; ++j) {
        int sourceRow = sy + int((2 * int64_t(j) + 1) * sh / (2 * int64_t(h)));
        if (sourceRow != converted) {
            image.convert(sourceRow, firstColumn, lastColumn, row.data());
            converted = sourceRow;
        }
        uint32_t* to = pixels.data() + size_t(j - top) * size_t(columns);
        for (int i = left; i < right; ++i)
            to[i - left] = row[size_t(sourceColumn(i) - firstColumn)];
    }
    blitPixels(dc, dx + left, dy + top, columns, bottom - top, pixels.data(), columns, rop);
}

// Clips the source rectangle to the image, moving the destination with it.
// In 64 bits: every value may come from the caller's whole int range.
bool clipSource(const DibLayout& layout, int64_t& x, int64_t& y, int64_t& w, int64_t& h, int64_t& sx, int64_t& top)
{
    if (sx < 0)
        x -= sx, w += sx, sx = 0;
    if (top < 0)
        y -= top, h += top, top = 0;
    w = std::min<int64_t>(w, layout.width - sx);
    h = std::min<int64_t>(h, layout.height - top);
    return w > 0 && h > 0;
}

} // namespace

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startScan,
    UINT scanLines, const void* bits, size_t bitsSize, const BITMAPINFO* info, size_t infoSize, UINT usage)
{
    DibLayout layout;
    if (!dc || !bits || !readHeader(dc, info, infoSize, usage, layout))
        return 0;
    if (startScan > UINT(layout.height) || scanLines > UINT(layout.height) - startScan || scanLines == 0)
        return 0;
    if (!rowsFit(layout, scanLines, bitsSize) || width > DWORD(kMaxBitmapSize) || height > DWORD(kMaxBitmapSize))
        return 0;
    const DibRows image { layout, static_cast<const uint8_t*>(bits), startScan, scanLines };
    int64_t dx = x, dy = y, w = width, h = height, sx = sourceX;
    // The source origin counts from the bottom-left corner of a bottom-up DIB.
    int64_t top = layout.topDown ? int64_t(sourceY) : layout.height - int64_t(sourceY) - h;
    // Only the rows passed are drawn (a caller may send a picture in bands);
    // the destination of the others stays as it is.
    const int64_t bandTop = layout.topDown ? int64_t(startScan) : layout.height - int64_t(startScan) - scanLines;
    if (top < bandTop) {
        dy += bandTop - top;
        h -= bandTop - top;
        top = bandTop;
    }
    h = std::min<int64_t>(h, bandTop + scanLines - top);
    if (!clipSource(layout, dx, dy, w, h, sx, top) || dx < INT_MIN || dx > INT_MAX || dy < INT_MIN || dy > INT_MAX)
        return int(scanLines); // nothing of the source exists, or it lands beyond the coordinate space
    drawScaled(dc, int(dx), int(dy), int(w), int(h), image, int(sx), int(top), int(w), int(h), SRCCOPY);
    return int(scanLines);
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sourceX, int sourceY, int sourceWidth,
    int sourceHeight, const void* bits, size_t bitsSize, const BITMAPINFO* info, size_t infoSize, UINT usage, DWORD rop)
{
    DibLayout layout;
    if (!dc || !bits || !readHeader(dc, info, infoSize, usage, layout))
        return 0;
    if (!rowsFit(layout, size_t(layout.height), bitsSize))
        return 0;
    if (width <= 0 || height <= 0 || width > kMaxBitmapSize || height > kMaxBitmapSize || sourceWidth <= 0
        || sourceHeight <= 0 || (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT))
        return 0;
    const int64_t top = layout.topDown ? int64_t(sourceY) : layout.height - int64_t(sourceY) - sourceHeight;
    if (sourceX < 0 || top < 0 || sourceWidth > layout.width - sourceX || sourceHeight > layout.height - top)
        return 0; // a stretched source must lie inside the DIB
    const DibRows image { layout, static_cast<const uint8_t*>(bits), 0, UINT(layout.height) };
    drawScaled(dc, x, y, width, height, image, sourceX, int(top), sourceWidth, sourceHeight, rop);
    return layout.height;
}

int GetDIBits(HDC, HBITMAP bitmap, UINT startScan, UINT scanLines, void* bits, size_t bitsSize, BITMAPINFO* info, UINT)
{
    if (!bitmap || !info)
        return 0;
    BITMAPINFOHEADER& h = info->header;
    if (!bits) {
        h.size = kMinimumHeaderSize;
        h.width = bitmap->width;
        h.height = bitmap->height;
        h.planes = 1;
        h.bitCount = 32;
        h.compression = BI_RGB;
        h.sizeImage = uint32_t(bitmap->width) * uint32_t(bitmap->height) * 4;
        h.clrUsed = 0;
        return 1;
    }
    if (h.size < kMinimumHeaderSize || (h.bitCount != 24 && h.bitCount != 32) || h.compression != BI_RGB
        || h.width != bitmap->width || (h.height != bitmap->height && h.height != -bitmap->height))
        return 0;
    if (startScan > UINT(bitmap->height) || scanLines > UINT(bitmap->height) - startScan)
        return 0;
    size_t stride = (size_t(h.width) * h.bitCount + 31) / 32 * 4;
    if (bitsSize < stride * scanLines)
        return 0;
    bool topDown = h.height < 0;
    const uint32_t* data = pixman_image_get_data(bitmap->image);
    ptrdiff_t sourceStride = pixman_image_get_stride(bitmap->image) / 4;
    auto* out = static_cast<uint8_t*>(bits);
    for (UINT m = 0; m < scanLines; ++m) {
        UINT memoryRow = startScan + m;
        int imageRow = topDown ? int(memoryRow) : bitmap->height - 1 - int(memoryRow);
        const uint32_t* from = data + imageRow * sourceStride;
        uint8_t* to = out + size_t(m) * stride;
        for (int x = 0; x < bitmap->width; ++x) {
            uint32_t p = from[x];
            if (h.bitCount == 32) {
                uint32_t v = p & 0x00FFFFFFu;
                std::memcpy(to + 4 * x, &v, 4);
            } else {
                to[3 * x] = uint8_t(p), to[3 * x + 1] = uint8_t(p >> 8), to[3 * x + 2] = uint8_t(p >> 16);
            }
        }
    }
    return int(scanLines);
}

HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, void* section, DWORD)
{
    if (bits)
        *bits = nullptr;
    DibLayout layout;
    if (section || !readHeader(dc, info, sizeof(BITMAPINFOHEADER), usage, layout))
        return nullptr;
    if (layout.header.bitCount != 32 || layout.header.compression != BI_RGB)
        return nullptr; // the panes only draw into 32-bit sections
    auto* bitmap = new BitmapObject;
    bitmap->width = layout.width;
    bitmap->height = layout.height;
    bitmap->storage.assign(size_t(layout.width) * size_t(layout.height), 0);
    uint32_t* topRow = layout.topDown ? bitmap->storage.data()
                                      : bitmap->storage.data() + size_t(layout.height - 1) * size_t(layout.width);
    int stride = (layout.topDown ? 1 : -1) * layout.width * 4;
    bitmap->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, layout.width, layout.height, topRow, stride);
    if (!bitmap->image) {
        delete bitmap;
        return nullptr;
    }
    if (bits)
        *bits = bitmap->storage.data();
    return bitmap;
}

} // namespace win
