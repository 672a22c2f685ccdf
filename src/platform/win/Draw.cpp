// Fills, frames and block transfers: every call clips to the DC's effective
// clip in target coordinates and writes the target's pixels directly.
#include "platform/win/Draw.h"

#include "platform/win/GdiState.h"

#include <algorithm>
#include <cstring>

namespace win {

namespace {

// Draws into 32-bit target surfaces by reducing each request to a pixman region and touching only
// the pixels inside it. Logical coordinates gain the DC's origin and viewport offset, are widened
// to 64 bits and are then cut to the effective clip. Brush fills meet in fillWithBrush, frames
// become regions for FillRgn, and BitBlt trims its source before blitPixels copies rows. Each
// local pixman region is initialised before use and finished on the way out.
constexpr uint32_t kDrawOpaque = 0xFF000000u;
constexpr int kMaxFrameWidth = 256; // FrameRgn erodes by shifting once per pixel of width

// Added to a logical point, this gives the target pixel: origin 100 and viewport -20 put logical x
// 5 at 85.
POINT deviceOffset(HDC dc)
{
    return { dc->origin.x + dc->state.viewport.x, dc->origin.y + dc->state.viewport.y };
}

// `rect` in logical coordinates, clipped: the area in target coordinates.
void clippedRect(HDC dc, const RECT& rect, pixman_region32_t* out)
{
    // Initialised before the early return, so callers can finish `out` even for an empty or
    // inverted rectangle.
    pixman_region32_init(out);
    if (rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    POINT o = deviceOffset(dc);
    effectiveClip(dc, out);
    intersectTargetRect(
        out, int64_t(rect.left) + o.x, int64_t(rect.top) + o.y, int64_t(rect.right) + o.x, int64_t(rect.bottom) + o.y);
}

bool beyondTargetSpace(int64_t v)
{
    return v < -kMaxTargetCoordinate || v > kMaxTargetCoordinate;
}

// `area` is already clipped and in target coordinates. A null brush leaves the pixels alone, and
// callers still report success.
void fillWithBrush(HDC dc, pixman_region32_t& area, HBRUSH brush)
{
    brush = classBrush(brush);
    if (!brush || brush->null)
        return;
    fillArea(dc, area, pixelOf(dc, brush->color));
}

} // namespace

void initRectArea(pixman_region32_t* area, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    // Pinning makes the narrowing casts below fit. A rectangle wholly beyond one limit has both
    // edges pinned to the same value, so it becomes empty instead of wrapping round.
    auto pin = [](int64_t v) { return std::clamp(v, -kMaxTargetCoordinate, kMaxTargetCoordinate); };
    left = pin(left), top = pin(top), right = pin(right), bottom = pin(bottom);
    if (right <= left || bottom <= top)
        pixman_region32_init(area);
    else
        pixman_region32_init_rect(area, int(left), int(top), unsigned(right - left), unsigned(bottom - top));
}

void intersectTargetRect(pixman_region32_t* area, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    pixman_region32_t rect;
    initRectArea(&rect, left, top, right, bottom);
    pixman_region32_intersect(area, area, &rect);
    pixman_region32_fini(&rect);
}

// `source` must hold width by height pixels, with `sourceStride` counted in pixels, not bytes. An
// unlisted `rop` writes nothing.
void blitPixels(
    HDC dc, int64_t x, int64_t y, int width, int height, const uint32_t* source, ptrdiff_t sourceStride, DWORD rop)
{
    // (x, y, width, height) are target coordinates; source row 0 lands on row y.
    if (width <= 0 || height <= 0 || beyondTargetSpace(x) || beyondTargetSpace(y))
        return;
    pixman_region32_t area;
    pixman_region32_init(&area);
    effectiveClip(dc, &area);
    pixman_region32_intersect_rect(&area, &area, int(x), int(y), unsigned(width), unsigned(height));
    uint32_t* bits = pixman_image_get_data(dc->target);
    // pixman gives the stride in bytes; dividing by 4 lets it index 32-bit pixels.
    ptrdiff_t stride = pixman_image_get_stride(dc->target) / 4;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
    for (int i = 0; i < count; ++i) {
        const pixman_box32_t& b = boxes[i];
        for (int row = b.y1; row < b.y2; ++row) {
            uint32_t* to = bits + row * stride + b.x1;
            // Clipping moves the source along with the target: with x at 10 and a box starting at
            // 13, reading begins at source column 3.
            const uint32_t* from = source + (row - y) * sourceStride + (b.x1 - x);
            size_t n = size_t(b.x2 - b.x1);
            switch (rop) {
            case SRCCOPY:
                std::memcpy(to, from, n * 4);
                break;
            case SRCAND:
                // ANDing can clear the top byte, so it is set again to keep the pixel opaque;
                // SRCCOPY takes the source's top byte as it is.
                for (size_t k = 0; k < n; ++k)
                    to[k] = (to[k] & from[k]) | kDrawOpaque;
                break;
            case SRCPAINT:
                for (size_t k = 0; k < n; ++k)
                    to[k] = to[k] | from[k] | kDrawOpaque;
                break;
            }
        }
    }
    pixman_region32_fini(&area);
}

int FillRect(HDC dc, const RECT& rect, HBRUSH brush)
{
    if (!dc || !brush)
        return 0;
    pixman_region32_t area;
    clippedRect(dc, rect, &area);
    fillWithBrush(dc, area, brush);
    pixman_region32_fini(&area);
    return 1;
}

int FrameRect(HDC dc, const RECT& rect, HBRUSH brush)
{
    if (!dc || !brush || IsRectEmpty(rect))
        return 0;
    // The border lies inside `rect`, because FrameRgn keeps only pixels that belong to the region.
    HRGN outer = CreateRectRgnIndirect(rect);
    if (!outer)
        return 0;
    BOOL ok = FrameRgn(dc, outer, brush, 1, 1);
    DeleteObject(outer);
    return ok;
}

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush)
{
    if (!dc || !region || !brush)
        return false;
    pixman_region32_t area, clip;
    pixman_region32_init(&area);
    pixman_region32_init(&clip);
    // Translation works in place, so a copy is moved and the caller's region keeps its logical
    // coordinates.
    pixman_region32_copy(&area, &region->region);
    POINT o = deviceOffset(dc);
    pixman_region32_translate(&area, o.x, o.y);
    effectiveClip(dc, &clip);
    pixman_region32_intersect(&area, &area, &clip);
    fillWithBrush(dc, area, brush);
    pixman_region32_fini(&area);
    pixman_region32_fini(&clip);
    return true;
}

BOOL FrameRgn(HDC dc, HRGN region, HBRUSH brush, int width, int height)
{
    if (!dc || !region || !brush || width < 1 || height < 1 || width > kMaxFrameWidth || height > kMaxFrameWidth)
        return false;
    // The frame is the region minus its erosion: pixels whose neighbours up to
    // (width, height) away are not all inside.
    pixman_region32_t inner, shifted, frame;
    pixman_region32_init(&inner);
    pixman_region32_init(&shifted);
    pixman_region32_init(&frame);
    pixman_region32_copy(&inner, &region->region);
    // Every distance is tried, not just the largest, since a single long shift would jump over
    // gaps narrower than the frame. The smaller dimension stops at its own limit: a 10 by 10
    // region with width 2 and height 1 leaves an inner 6 by 8.
    for (int k = 1; k <= std::max(width, height); ++k) {
        const int shifts[4][2] = { { std::min(k, width), 0 }, { -std::min(k, width), 0 }, { 0, std::min(k, height) },
            { 0, -std::min(k, height) } };
        for (const auto& s : shifts) {
            pixman_region32_copy(&shifted, &region->region);
            pixman_region32_translate(&shifted, s[0], s[1]);
            pixman_region32_intersect(&inner, &inner, &shifted);
        }
    }
    pixman_region32_subtract(&frame, &region->region, &inner);
    // The frame stays in logical coordinates because FillRgn adds the device offset; adding it
    // here too would shift the frame twice.
    RegionObject temporary;
    pixman_region32_copy(&temporary.region, &frame);
    BOOL ok = FillRgn(dc, &temporary, brush);
    pixman_region32_fini(&inner);
    pixman_region32_fini(&shifted);
    pixman_region32_fini(&frame);
    return ok;
}

BOOL DrawFocusRect(HDC dc, const RECT& rect)
{
    if (!dc || IsRectEmpty(rect))
        return false;
    // A one-pixel dotted frame inverted in a checkerboard fixed to the target,
    // so that drawing it twice restores the pixels.
    pixman_region32_t area;
    clippedRect(dc, rect, &area);
    RECT inside { rect.left + 1, rect.top + 1, rect.right - 1, rect.bottom - 1 };
    // A rectangle one or two pixels wide or high has no interior, so nothing is cut out and all of
    // it is dotted.
    if (!IsRectEmpty(inside)) {
        POINT o = deviceOffset(dc);
        pixman_region32_t hole;
        initRectArea(&hole, int64_t(inside.left) + o.x, int64_t(inside.top) + o.y, int64_t(inside.right) + o.x,
            int64_t(inside.bottom) + o.y);
        pixman_region32_subtract(&area, &area, &hole);
        pixman_region32_fini(&hole);
    }
    // The parity test uses target coordinates, so moving the DC's origin does not move the
    // pattern. The XOR spares the top byte: 0xFF000000 becomes 0xFFFFFFFF and then returns.
    uint32_t* bits = pixman_image_get_data(dc->target);
    ptrdiff_t stride = pixman_image_get_stride(dc->target) / 4;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
    for (int i = 0; i < count; ++i)
        for (int y = boxes[i].y1; y < boxes[i].y2; ++y)
            for (int x = boxes[i].x1; x < boxes[i].x2; ++x)
                if (((x + y) & 1) == 0)
                    bits[y * stride + x] ^= 0x00FFFFFFu;
    pixman_region32_fini(&area);
    return true;
}

BOOL BitBlt(HDC destination, int x, int y, int width, int height, HDC source, int sourceX, int sourceY, DWORD rop)
{
    if (!destination || width < 0 || height < 0)
        return false;
    POINT d = deviceOffset(destination);
    // PATCOPY paints with the selected brush and needs no source, so it is handled before the
    // source is checked.
    if (rop == PATCOPY) {
        if (!destination->state.brush)
            return false;
        pixman_region32_t area;
        pixman_region32_init(&area);
        effectiveClip(destination, &area);
        intersectTargetRect(
            &area, int64_t(x) + d.x, int64_t(y) + d.y, int64_t(x) + d.x + width, int64_t(y) + d.y + height);
        fillWithBrush(destination, area, destination->state.brush);
        pixman_region32_fini(&area);
        return true;
    }
    if (!source || (rop != SRCCOPY && rop != SRCAND && rop != SRCPAINT))
        return false;
    POINT s = deviceOffset(source);
    const int64_t sx = int64_t(sourceX) + s.x, sy = int64_t(sourceY) + s.y;
    const int64_t sourceWidth = pixman_image_get_width(source->target);
    const int64_t sourceHeight = pixman_image_get_height(source->target);
    // Only the part of the source that exists is transferred.
    const int64_t left = std::max<int64_t>(0, -sx), top = std::max<int64_t>(0, -sy);
    // These bounds are offsets into the request. With sx at -5, width 20 and a source 10 wide,
    // left is 5 and right is 15, so 10 columns land 5 pixels further right in the destination.
    const int64_t right = std::min<int64_t>(width, sourceWidth - sx);
    const int64_t bottom = std::min<int64_t>(height, sourceHeight - sy);
    if (right <= left || bottom <= top)
        return true;
    const int columns = int(right - left), rows = int(bottom - top); // inside the source surface
    const uint32_t* from = pixman_image_get_data(source->target);
    ptrdiff_t stride = pixman_image_get_stride(source->target) / 4;
    std::vector<uint32_t> copy;
    const uint32_t* origin = from + (sy + top) * stride + (sx + left);
    // Surfaces are compared, not DCs, because two DCs can share one target. Without the copy, a
    // scroll down by one row would read rows it had just overwritten.
    if (source->target == destination->target) {
        // Overlapping transfers within one surface read the source before writing.
        copy.resize(size_t(columns) * size_t(rows));
        for (int64_t row = top; row < bottom; ++row)
            std::memcpy(copy.data() + size_t(row - top) * size_t(columns), from + (sy + row) * stride + sx + left,
                size_t(columns) * 4);
        origin = copy.data();
        // The copy is packed without padding, so its stride is the column count.
        stride = columns;
    }
    blitPixels(destination, int64_t(x) + d.x + left, int64_t(y) + d.y + top, columns, rows, origin, stride, rop);
    return true;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    POINT o = deviceOffset(dc);
    pixman_region32_t area;
    pixman_region32_init(&area);
    effectiveClip(dc, &area);
    intersectTargetRect(&area, int64_t(x) + o.x, int64_t(y) + o.y, int64_t(x) + o.x + 1, int64_t(y) + o.y + 1);
    uint32_t pixel = pixelOf(dc, color);
    fillArea(dc, area, pixel);
    pixman_region32_fini(&area);
    // The colour is rebuilt from the stored pixel, which holds red in bits 16 to 23, green in 8 to
    // 15 and blue in 0 to 7.
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

COLORREF GetPixel(HDC dc, int x, int y)
{
    if (!dc)
        return CLR_INVALID;
    POINT o = deviceOffset(dc);
    const int64_t tx = int64_t(x) + o.x, ty = int64_t(y) + o.y;
    // The range test comes first because the casts to int below rely on it. A point outside the
    // visible region gives CLR_INVALID before any pixel is read.
    if (beyondTargetSpace(tx) || beyondTargetSpace(ty)
        || !pixman_region32_contains_point(&dc->visible, int(tx), int(ty), nullptr))
        return CLR_INVALID;
    uint32_t pixel = pixman_image_get_data(dc->target)[ty * (pixman_image_get_stride(dc->target) / 4) + tx];
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

} // namespace win
