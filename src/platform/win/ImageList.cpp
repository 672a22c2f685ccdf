// Image lists: equal cells of x8r8g8b8 pixels, each with a mask that marks
// the pixels of the list's mask colour as transparent. A handle is a number
// (never an address, never reused) looked up in the set of live lists, so a
// destroyed or made-up handle is refused, never read. The set's lock is held for the whole of
// each call, which makes the calls safe from any thread; drawing into a DC
// still follows the DC's one-thread rule.
#include "platform/win/ImageListInternal.h"

#include "platform/win/Draw.h"
#include "platform/win/GdiState.h"
#include "platform/win/ResourceBundleBitmap.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace win {

struct ImageListObject {
    int cellWidth = 0;
    int cellHeight = 0;
    bool masked = false; // ILC_MASK: keeps masks; without it every pixel draws
    int grow = 1; // images the storage grows by when full
    int count = 0;
    // Image i occupies cellWidth * cellHeight entries from i * cellWidth * cellHeight.
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> transparent;
};

namespace {

constexpr int kMaxCellSide = kMaxBitmapSize;
// All images of one list together: 64 Mi pixels = 256 MiB, far above the
// strips and drag images the panes make, far below what would exhaust memory.
constexpr int64_t kMaxListPixels = int64_t(64) << 20;
constexpr int64_t kGrowthPixels = int64_t(1) << 20; // the most one growth step reserves
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr uint32_t kImageListOpaque = 0xFF000000u;

struct Registry {
    std::mutex lock;
    std::unordered_map<HIMAGELIST, std::unique_ptr<ImageListObject>> lists;
    uintptr_t nextHandle = 0x11000; // numbers only: handles are never dereferenced
};
Registry& registry()
{
    static Registry r;
    return r;
}

// The live list behind `handle`, or null; the registry lock must be held.
ImageListObject* live(HIMAGELIST handle)
{
    auto it = registry().lists.find(handle);
    return it == registry().lists.end() ? nullptr : it->second.get();
}

// COLORREF (0x00bbggrr) to a surface pixel's colour bits (0x00rrggbb).
uint32_t rgbOf(COLORREF color)
{
    return uint32_t(GetRValue(color)) << 16 | uint32_t(GetGValue(color)) << 8 | uint32_t(GetBValue(color));
}

size_t cellSize(const ImageListObject& list)
{
    return size_t(list.cellWidth) * size_t(list.cellHeight);
}

// Makes room for `more` images, growing by the list's step; false past the bound.
bool reserve(ImageListObject& list, int more)
{
    const int64_t wanted = int64_t(list.count) + more;
    if (wanted * int64_t(cellSize(list)) > kMaxListPixels)
        return false;
    const size_t capacityImages = list.pixels.capacity() / std::max<size_t>(1, cellSize(list));
    if (size_t(wanted) > capacityImages) {
        // Grows by the caller's step, but never by more than a mebipixel beyond
        // what is needed: a wild step costs nothing until images fill it.
        const int64_t grow = std::min<int64_t>(list.grow, kGrowthPixels / int64_t(cellSize(list)));
        int64_t step = std::max<int64_t>(wanted, int64_t(capacityImages) + std::max<int64_t>(grow, 1));
        step = std::min<int64_t>(step, kMaxListPixels / int64_t(cellSize(list)));
        list.pixels.reserve(size_t(step) * cellSize(list));
        list.transparent.reserve(size_t(step) * cellSize(list));
    }
    return true;
}

HIMAGELIST create(int cellWidth, int cellHeight, UINT flags, int initial, int grow)
{
    if (cellWidth <= 0 || cellHeight <= 0 || cellWidth > kMaxCellSide || cellHeight > kMaxCellSide
        || int64_t(cellWidth) * cellHeight > kMaxListPixels)
        return nullptr;
    auto list = std::make_unique<ImageListObject>();
    list->cellWidth = cellWidth;
    list->cellHeight = cellHeight;
    list->masked = (flags & ILC_MASK) != 0;
    list->grow = std::max(1, grow);
    // Room for the images asked for, up to a growth step's worth.
    const int64_t affordable = std::max<int64_t>(1, kGrowthPixels / (int64_t(cellWidth) * cellHeight));
    reserve(*list, int(std::clamp<int64_t>(initial, 0, affordable)));
    HIMAGELIST handle = reinterpret_cast<HIMAGELIST>(registry().nextHandle);
    registry().nextHandle += 4;
    registry().lists.emplace(handle, std::move(list));
    return handle;
}

// Appends the cells of a bitmap's pixels (rows `stride` apart), left to
// right; a partial cell at the right edge is dropped, as it always was.
int addCells(ImageListObject& list, const uint32_t* rows, ptrdiff_t stride, int width, int height, COLORREF mask)
{
    if (height < list.cellHeight || width < list.cellWidth)
        return -1;
    const int cells = width / list.cellWidth;
    if (!reserve(list, cells))
        return -1;
    const bool keyed = list.masked && mask != CLR_NONE && mask != CLR_DEFAULT;
    const uint32_t key = rgbOf(mask);
    const int first = list.count;
    for (int c = 0; c < cells; ++c)
        for (int y = 0; y < list.cellHeight; ++y) {
            const uint32_t* row = rows + y * stride + c * list.cellWidth;
            for (int x = 0; x < list.cellWidth; ++x) {
                const bool clear = keyed && (row[x] & kRgbMask) == key;
                list.pixels.push_back(row[x] | kImageListOpaque);
                list.transparent.push_back(clear ? 1 : 0);
            }
        }
    list.count += cells;
    return first;
}

// The bitmap's pixels, or null when it is not a live-looking bitmap object.
const uint32_t* bitmapRows(HBITMAP bitmap, ptrdiff_t* stride, int* width, int* height)
{
    if (!bitmap || bitmap->kind != GdiKind::bitmap || !bitmap->image)
        return nullptr;
    *width = pixman_image_get_width(bitmap->image);
    *height = pixman_image_get_height(bitmap->image);
    *stride = pixman_image_get_stride(bitmap->image) / 4;
    return pixman_image_get_data(bitmap->image);
}

} // namespace

HIMAGELIST ImageList_Create(int cellWidth, int cellHeight, UINT flags, int initial, int grow)
{
    std::lock_guard guard(registry().lock);
    return create(cellWidth, cellHeight, flags, initial, grow);
}

HIMAGELIST ImageList_LoadImage(HINSTANCE module, UINT id, int cellWidth, int grow, COLORREF mask, UINT type, UINT)
{
    if (!module || type != IMAGE_BITMAP || cellWidth <= 0)
        return nullptr;
    HBITMAP bitmap = LoadBitmapW(module, id);
    if (!bitmap)
        return nullptr;
    ptrdiff_t stride = 0;
    int width = 0, height = 0;
    const uint32_t* rows = bitmapRows(bitmap, &stride, &width, &height);
    HIMAGELIST handle = nullptr;
    if (rows && width >= cellWidth) {
        std::lock_guard guard(registry().lock);
        // A mask colour asks for masks whatever the flags say.
        handle = create(cellWidth, height, mask == CLR_NONE ? 0u : UINT(ILC_MASK), width / cellWidth, grow);
        if (handle && addCells(*live(handle), rows, stride, width, height, mask) < 0) {
            registry().lists.erase(handle);
            handle = nullptr;
        }
    }
    DeleteObject(bitmap);
    return handle;
}

int ImageList_AddMasked(HIMAGELIST handle, HBITMAP image, COLORREF mask)
{
    ptrdiff_t stride = 0;
    int width = 0, height = 0;
    const uint32_t* rows = bitmapRows(image, &stride, &width, &height);
    std::lock_guard guard(registry().lock);
    ImageListObject* list = live(handle);
    if (!list || !rows)
        return -1;
    return addCells(*list, rows, stride, width, height, mask);
}

BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT style)
{
    if (!dc)
        return false;
    auto cell = copyImageCell(handle, index);
    if (!cell)
        return false;
    drawImageCell(dc, *cell, x, y, style);
    return true;
}

int ImageList_GetImageCount(HIMAGELIST handle)
{
    std::lock_guard guard(registry().lock);
    const ImageListObject* list = live(handle);
    return list ? list->count : 0;
}

BOOL ImageList_GetIconSize(HIMAGELIST handle, int* width, int* height)
{
    std::lock_guard guard(registry().lock);
    const ImageListObject* list = live(handle);
    if (!list || !width || !height)
        return false;
    *width = list->cellWidth;
    *height = list->cellHeight;
    return true;
}

BOOL ImageList_Destroy(HIMAGELIST handle)
{
    std::lock_guard guard(registry().lock);
    return registry().lists.erase(handle) != 0;
}

std::optional<ImageCell> copyImageCell(HIMAGELIST handle, int index)
{
    std::lock_guard guard(registry().lock);
    const ImageListObject* list = live(handle);
    if (!list || index < 0 || index >= list->count)
        return std::nullopt;
    ImageCell cell;
    cell.width = list->cellWidth;
    cell.height = list->cellHeight;
    const size_t size = cellSize(*list), from = size_t(index) * size;
    cell.pixels.assign(list->pixels.begin() + ptrdiff_t(from), list->pixels.begin() + ptrdiff_t(from + size));
    if (list->masked)
        cell.transparent.assign(
            list->transparent.begin() + ptrdiff_t(from), list->transparent.begin() + ptrdiff_t(from + size));
    else
        cell.transparent.assign(size, 0);
    return cell;
}

void drawImageCell(HDC dc, const ImageCell& cell, int x, int y, UINT style)
{
    if (!dc || !dc->target || cell.width <= 0 || cell.height <= 0)
        return;
    std::vector<uint32_t> row(size_t(cell.width));
    const uint32_t highlight = rgbOf(GetSysColor(COLOR_HIGHLIGHT));
    const int64_t left = int64_t(x) + dc->origin.x + dc->state.viewport.x;
    const int64_t top = int64_t(y) + dc->origin.y + dc->state.viewport.y;
    for (int r = 0; r < cell.height; ++r) {
        const size_t base = size_t(r) * size_t(cell.width);
        for (int c = 0; c < cell.width; ++c) {
            uint32_t p = cell.pixels[base + size_t(c)];
            if (style & ILD_SELECTED) {
                // Half the image, half the highlight, channel by channel.
                uint32_t mixed = 0;
                for (int shift : { 0, 8, 16 })
                    mixed |= ((((p >> shift) & 0xFF) + ((highlight >> shift) & 0xFF)) / 2) << shift;
                p = mixed;
            }
            row[size_t(c)] = p | kImageListOpaque;
        }
        // Each run of unmasked pixels is one transfer, so masked pixels are never written.
        int c = 0;
        while (c < cell.width) {
            while (c < cell.width && cell.transparent[base + size_t(c)])
                ++c;
            const int start = c;
            while (c < cell.width && !cell.transparent[base + size_t(c)])
                ++c;
            if (c > start)
                blitPixels(dc, left + start, top + r, c - start, 1, row.data() + start, cell.width, SRCCOPY);
        }
    }
}

} // namespace win
