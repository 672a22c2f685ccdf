/*
 * Implements GDI-style device contexts, their objects and their clipping on top of pixman images.
 * A context draws into its target image: a window DC into the image of its root window, shifted by
 * origin, a memory DC into the selected bitmap. visible limits the drawing in target coordinates,
 * and effectiveClip narrows it by the clip in the DcState. Selected objects are shared and counted
 * in selectedCount, while each state owns its clip, so copying and releasing states must stay in
 * balance. Window DCs end in ReleaseDC, memory DCs in DeleteDC.
 */
#include "platform/win/Gdi.h"

#include "platform/win/GdiState.h"
#include "platform/win/Text.h"
#include "platform/win/WindowState.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace win {

namespace {

constexpr uint32_t kGdiOpaque = 0xFF000000u;

// COLORREF keeps red in its low byte, the pixel keeps blue there. RGB(10, 36, 106) is 0x006A240A
// and becomes 0xFF0A246A.
uint32_t pixelFromRgb(COLORREF c)
{
    return kGdiOpaque | uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | uint32_t(GetBValue(c));
}

BrushObject* makeStockBrush(COLORREF color, bool null)
{
    auto* brush = new BrushObject;
    brush->color = color;
    brush->null = null;
    brush->stock = true;
    return brush;
}

PenObject* makeStockPen(COLORREF color, int style)
{
    auto* pen = new PenObject;
    pen->color = color;
    pen->style = style;
    pen->stock = true;
    return pen;
}

// The system palette's first sixteen entries: what PALETTEINDEX resolves to with no palette selected.
const std::array<PALETTEENTRY, 16> kDefaultPalette = { {
    { 0, 0, 0, 0 },
    { 128, 0, 0, 0 },
    { 0, 128, 0, 0 },
    { 128, 128, 0, 0 },
    { 0, 0, 128, 0 },
    { 128, 0, 128, 0 },
    { 0, 128, 128, 0 },
    { 192, 192, 192, 0 },
    { 128, 128, 128, 0 },
    { 255, 0, 0, 0 },
    { 0, 255, 0, 0 },
    { 255, 255, 0, 0 },
    { 0, 0, 255, 0 },
    { 255, 0, 255, 0 },
    { 0, 255, 255, 0 },
    { 255, 255, 255, 0 },
} };

// Made on first use and then shared by every context, as initDefaults selects it into each new
// one.
PaletteObject* defaultPalette()
{
    static PaletteObject* palette = [] {
        auto* p = new PaletteObject;
        p->entries.assign(kDefaultPalette.begin(), kDefaultPalette.end());
        p->stock = true;
        return p;
    }();
    return palette;
}

// A light classic scheme; the skin paints over most of it.
const COLORREF kSystemColors[kSystemColorCount] = {
    RGB(200, 200, 200),
    RGB(58, 110, 165),
    RGB(10, 36, 106),
    RGB(128, 128, 128),
    RGB(240, 240, 240),
    RGB(255, 255, 255),
    RGB(0, 0, 0),
    RGB(0, 0, 0),
    RGB(0, 0, 0),
    RGB(255, 255, 255),
    RGB(212, 208, 200),
    RGB(212, 208, 200),
    RGB(128, 128, 128),
    RGB(10, 36, 106),
    RGB(255, 255, 255),
    RGB(212, 208, 200),
    RGB(128, 128, 128),
    RGB(128, 128, 128),
    RGB(0, 0, 0),
    RGB(212, 208, 200),
    RGB(255, 255, 255),
    RGB(64, 64, 64),
    RGB(212, 208, 200),
    RGB(0, 0, 0),
    RGB(255, 255, 225),
    RGB(181, 181, 181),
    RGB(0, 0, 128),
    RGB(166, 202, 240),
    RGB(192, 192, 192),
    RGB(49, 106, 197),
    RGB(236, 233, 216),
};

// The target must be a fresh state: the assignment overwrites its pointers without freeing a clip
// or lowering a count.
void copyState(DcState& to, const DcState& from)
{
    to = from;
    // The assignment copied just the pointer. Without a region of its own, releasing both states
    // would delete the same clip twice.
    if (from.clip) {
        to.clip = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(to.clip, from.clip, nullptr, RGN_COPY);
    }
    for (GdiObject* o : { (GdiObject*)to.brush, (GdiObject*)to.pen, (GdiObject*)to.font, (GdiObject*)to.bitmap,
             (GdiObject*)to.palette })
        if (o)
            ++o->selectedCount;
}

// Undoes copyState or initDefaults. The object pointers stay set, so calling this twice on one
// state would lower the counts twice.
void releaseState(DcState& state)
{
    delete state.clip;
    state.clip = nullptr;
    for (GdiObject* o : { (GdiObject*)state.brush, (GdiObject*)state.pen, (GdiObject*)state.font,
             (GdiObject*)state.bitmap, (GdiObject*)state.palette })
        if (o)
            --o->selectedCount;
}

// The result the clip functions hand back: the kind of the region that can really be drawn to, not
// of the clip alone.
int clipKind(HDC dc)
{
    pixman_region32_t clip;
    pixman_region32_init(&clip);
    effectiveClip(dc, &clip);
    int kind = RegionKind(clip);
    pixman_region32_fini(&clip);
    return kind;
}

void initDefaults(DcState& state)
{
    state.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    state.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    state.palette = defaultPalette();
    state.text = 0;
    state.background = 0xFFFFFF;
    state.backgroundMode = OPAQUE;
    // The fields were written directly, so the counts are raised here to match what releaseState
    // takes off later.
    for (GdiObject* o : { (GdiObject*)state.brush, (GdiObject*)state.pen, (GdiObject*)state.palette })
        ++o->selectedCount;
}

} // namespace

BitmapObject::~BitmapObject()
{
    // The image uses the pixels in storage in place, so it is dropped here, before the members are
    // destroyed.
    if (image)
        pixman_image_unref(image);
}

// The saved states hold clips and counts of their own and need the same release as the current
// one. visible must have been initialised by whoever made the context.
DeviceContext::~DeviceContext()
{
    releaseState(state);
    for (DcState& s : saved)
        releaseState(s);
    pixman_region32_fini(&visible);
}

// A window class may give a system colour index plus one in place of a brush. The value 6 thus
// means index 5, RGB(255, 255, 255); null and real handles pass through.
HBRUSH classBrush(HBRUSH value)
{
    uintptr_t n = reinterpret_cast<uintptr_t>(value);
    if (n > 0 && n <= uintptr_t(kSystemColorCount))
        return GetSysColorBrush(int(n - 1));
    return value;
}

// Expects out to be initialised. The result is in target coordinates, ready for drawing into
// dc->target.
void effectiveClip(HDC dc, pixman_region32_t* out)
{
    pixman_region32_copy(out, &dc->visible);
    if (dc->state.clip) {
        pixman_region32_t user;
        pixman_region32_init(&user);
        // The clip counts from the window's corner and visible from the target's. With origin (30,
        // 20) a clip starting at (0, 0) moves to (30, 20); the shift is done on a copy so the
        // stored clip stays put.
        pixman_region32_copy(&user, &dc->state.clip->region);
        pixman_region32_translate(&user, dc->origin.x, dc->origin.y);
        pixman_region32_intersect(out, out, &user);
        pixman_region32_fini(&user);
    }
}

uint32_t pixelOf(HDC dc, COLORREF color)
{
    // A high byte of 1 marks a PALETTEINDEX value. Without another palette, 0x01000009 picks entry
    // 9, (255, 0, 0), and gives 0xFFFF0000.
    if ((color >> 24) == 1) {
        PaletteObject* palette = dc && dc->state.palette ? dc->state.palette : defaultPalette();
        size_t index = color & 0xFFFF;
        if (index >= palette->entries.size())
            return kGdiOpaque; // out of the palette: black, as the display driver gives
        const PALETTEENTRY& e = palette->entries[index];
        return kGdiOpaque | uint32_t(e.red) << 16 | uint32_t(e.green) << 8 | e.blue;
    }
    // Any other high byte is dropped, so PALETTERGB colours are taken as plain RGB and not matched
    // to the palette.
    return pixelFromRgb(color & 0xFFFFFF);
}

// The area is in target coordinates and must already be clipped, as neither visible nor the clip
// is consulted here.
void fillArea(HDC dc, const pixman_region32_t& area, uint32_t pixel)
{
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&area), &count);
    if (!count)
        return;
    // pixman colours have 16 bits a channel. Multiplying by 0x101 repeats the byte, so 0xFF
    // becomes 0xFFFF and 0x80 becomes 0x8080, and full intensity stays full.
    pixman_color_t color { uint16_t(((pixel >> 16) & 0xFF) * 0x101), uint16_t(((pixel >> 8) & 0xFF) * 0x101),
        uint16_t((pixel & 0xFF) * 0x101), 0xFFFF };
    pixman_image_fill_boxes(PIXMAN_OP_SRC, dc->target, &color, count, boxes);
}

// Builds a context for a window, or returns null when the window is unknown or its root has no
// surface. update, if given, is in window coordinates and narrows the visible region further. The
// caller owns the result and ends it with ReleaseDC.
HDC makeWindowDC(HWND handle, const pixman_region32_t* update)
{
    auto lock = userLock();
    auto window = findWindow(handle);
    if (!window)
        return nullptr;
    auto root = findWindow(rootOf(handle));
    if (!root || !root->surface)
        return nullptr;
    auto* dc = new DeviceContext;
    dc->window = handle;
    dc->target = root->surface->image;
    POINT rootOrigin = screenOrigin(root->handle);
    POINT origin = screenOrigin(handle);
    // With the root at (100, 50) on the screen and the window at (130, 70), the origin is (30,
    // 20).
    dc->origin = { origin.x - rootOrigin.x, origin.y - rootOrigin.y };
    pixman_region32_init(&dc->visible);
    // Visible region: the window within every ancestor, shaped by every region, minus what covers it.
    pixman_region32_init_rect(&dc->visible, dc->origin.x, dc->origin.y,
        unsigned(window->rect.right - window->rect.left), unsigned(window->rect.bottom - window->rect.top));
    bool locked = false;
    // Climbs from the window to its root, since each ancestor cuts off what lies outside its
    // rectangle or shape.
    for (auto w = window; w; w = w->parent ? findWindow(w->parent) : nullptr) {
        POINT o = screenOrigin(w->handle);
        o = { o.x - rootOrigin.x, o.y - rootOrigin.y };
        pixman_region32_intersect_rect(&dc->visible, &dc->visible, o.x, o.y, unsigned(w->rect.right - w->rect.left),
            unsigned(w->rect.bottom - w->rect.top));
        if (w->shape) {
            pixman_region32_t shape;
            pixman_region32_init(&shape);
            pixman_region32_copy(&shape, &w->shape->region);
            pixman_region32_translate(&shape, o.x, o.y);
            pixman_region32_intersect(&dc->visible, &dc->visible, &shape);
            pixman_region32_fini(&shape);
        }
        // A lock on an ancestor also holds the windows inside it, so it is looked for at each
        // level.
        if (w->handle == user().lockedUpdate)
            locked = true;
        // Takes a covering window out of the visible region. A hidden one covers nothing, and a
        // shaped one covers just its shape, so what shows around the shape can still be painted.
        auto subtract = [&](HWND other) {
            auto sibling = findWindow(other);
            if (!sibling || !(sibling->style & WS_VISIBLE))
                return;
            POINT so = screenOrigin(other);
            pixman_region32_t area;
            pixman_region32_init_rect(&area, so.x - rootOrigin.x, so.y - rootOrigin.y,
                unsigned(sibling->rect.right - sibling->rect.left), unsigned(sibling->rect.bottom - sibling->rect.top));
            if (sibling->shape) {
                pixman_region32_t shape;
                pixman_region32_init(&shape);
                pixman_region32_copy(&shape, &sibling->shape->region);
                pixman_region32_translate(&shape, so.x - rootOrigin.x, so.y - rootOrigin.y);
                pixman_region32_intersect(&area, &area, &shape);
                pixman_region32_fini(&shape);
            }
            pixman_region32_subtract(&dc->visible, &dc->visible, &area);
            pixman_region32_fini(&area);
        };
        // The style is read at each level: a window above an ancestor also covers this one if that
        // ancestor clips its siblings.
        if (w->parent && (w->style & WS_CLIPSIBLINGS)) {
            auto parent = findWindow(w->parent);
            for (HWND sibling : parent->children) {
                if (sibling == w->handle)
                    break; // siblings before it in the list are above it
                subtract(sibling);
            }
        }
        if (w != window && (w->style & WS_CLIPCHILDREN)) {
            // An ancestor that clips its children does not affect its descendants' own DCs.
        }
    }
    // Direct children are enough, because deeper windows are confined to them.
    if (window->style & WS_CLIPCHILDREN)
        for (HWND child : window->children)
            if (auto c = findWindow(child); c && (c->style & WS_VISIBLE))
                [&] {
                    POINT so = screenOrigin(child);
                    pixman_region32_t area;
                    pixman_region32_init_rect(&area, so.x - rootOrigin.x, so.y - rootOrigin.y,
                        unsigned(c->rect.right - c->rect.left), unsigned(c->rect.bottom - c->rect.top));
                    if (c->shape) {
                        pixman_region32_t shape;
                        pixman_region32_init(&shape);
                        pixman_region32_copy(&shape, &c->shape->region);
                        pixman_region32_translate(&shape, so.x - rootOrigin.x, so.y - rootOrigin.y);
                        pixman_region32_intersect(&area, &area, &shape);
                        pixman_region32_fini(&shape);
                    }
                    pixman_region32_subtract(&dc->visible, &dc->visible, &area);
                    pixman_region32_fini(&area);
                }();
    if (update) {
        pixman_region32_t area;
        pixman_region32_init(&area);
        // The caller's region is const, so the shift to target coordinates is made on a copy.
        pixman_region32_copy(&area, update);
        pixman_region32_translate(&area, dc->origin.x, dc->origin.y);
        pixman_region32_intersect(&dc->visible, &dc->visible, &area);
        pixman_region32_fini(&area);
    }
    // The context is still returned, with nothing visible, so painting code runs as usual and its
    // output lands nowhere.
    if (locked || !reallyVisible(handle))
        pixman_region32_clear(&dc->visible); // held by LockWindowUpdate, or not on screen
    initDefaults(dc->state);
    // Comes after the defaults, which leave the font unset.
    if (window->font)
        selectInto(dc->state.font, window->font);
    return dc;
}

HDC GetDC(HWND window)
{
    return makeWindowDC(window, nullptr);
}

int ReleaseDC(HWND, HDC dc)
{
    // Memory contexts have no window and are turned away here; DeleteDC takes those and refuses
    // window contexts.
    if (!dc || !dc->window)
        return 0;
    // Must precede the delete, as it reads the context's region. The whole visible region is
    // reported, whether or not all of it was drawn.
    notifyPainted(dc->window, dc->visible);
    delete dc;
    return 1;
}

HDC CreateCompatibleDC(HDC)
{
    auto* dc = new DeviceContext;
    // Needed even though it stays empty for a moment: SelectObject below finishes this region
    // before setting a new one.
    pixman_region32_init(&dc->visible);
    initDefaults(dc->state);
    // A memory DC starts with a 1x1 bitmap: nothing lands until a bitmap is selected.
    static BitmapObject* placeholder = [] {
        auto* b = new BitmapObject;
        b->width = b->height = 1;
        b->storage.assign(1, kGdiOpaque);
        b->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1, 1, b->storage.data(), 4);
        b->stock = true;
        return b;
    }();
    // Going through SelectObject also sets target and the 1x1 visible region. The stock flag lets
    // the placeholder pass the one-context rule.
    SelectObject(dc, placeholder);
    return dc;
}

BOOL DeleteDC(HDC dc)
{
    if (!dc || dc->window)
        return false;
    delete dc;
    return true;
}

// Returns the object of the same kind that was selected before, so the caller can put it back.
// Null means a refusal, or that nothing was selected, as with the font of a new memory DC.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object)
{
    if (!dc || !object)
        return nullptr;
    DcState& s = dc->state;
    GdiObject* previous = nullptr;
    switch (object->kind) {
    case GdiKind::brush:
        previous = s.brush;
        selectInto(s.brush, object);
        return previous;
    case GdiKind::pen:
        previous = s.pen;
        selectInto(s.pen, object);
        return previous;
    case GdiKind::font:
        previous = reinterpret_cast<GdiObject*>(s.font);
        selectInto(s.font, object);
        return previous;
    case GdiKind::bitmap: {
        auto* bitmap = static_cast<BitmapObject*>(object);
        // The shared placeholder of new memory DCs is the only bitmap in several at once.
        if (dc->window || (!bitmap->stock && bitmap->selectedCount > 0 && bitmap != s.bitmap))
            return nullptr; // a bitmap lives in one memory DC at a time
        previous = s.bitmap;
        selectInto(s.bitmap, object);
        // The bitmap becomes the drawing surface, so target and visible have to change together
        // with it; the old region is finished first to free its boxes.
        dc->target = bitmap->image;
        pixman_region32_fini(&dc->visible);
        pixman_region32_init_rect(&dc->visible, 0, 0, unsigned(bitmap->width), unsigned(bitmap->height));
        return previous;
    }
    case GdiKind::region:
        // As in GDI, a region yields its clip kind cast to a handle, not a previous object to
        // restore.
        return reinterpret_cast<HGDIOBJ>(uintptr_t(SelectClipRgn(dc, static_cast<HRGN>(object))));
    case GdiKind::palette:
        return nullptr; // through SelectPalette
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC dc, GdiKind kind)
{
    if (!dc)
        return nullptr;
    switch (kind) {
    case GdiKind::brush:
        return dc->state.brush;
    case GdiKind::pen:
        return dc->state.pen;
    case GdiKind::font:
        return reinterpret_cast<GdiObject*>(dc->state.font);
    case GdiKind::bitmap:
        return dc->state.bitmap;
    case GdiKind::palette:
        return dc->state.palette;
    // A region ends up here: the context keeps a private copy of its clip, so there is no selected
    // object to name.
    default:
        return nullptr;
    }
}

HGDIOBJ GetStockObject(int which)
{
    // The order of both tables follows the stock constants. Brushes start at 0 and are indexed
    // directly, pens are shifted by WHITE_PEN, so BLACK_PEN, one higher, finds the second pen.
    static BrushObject* brushes[] = {
        makeStockBrush(RGB(255, 255, 255), false),
        makeStockBrush(RGB(192, 192, 192), false),
        makeStockBrush(RGB(128, 128, 128), false),
        makeStockBrush(RGB(64, 64, 64), false),
        makeStockBrush(RGB(0, 0, 0), false),
        makeStockBrush(0, true),
    };
    static PenObject* pens[] = { makeStockPen(RGB(255, 255, 255), 0), makeStockPen(0, 0), makeStockPen(0, 5) };
    if (which >= WHITE_BRUSH && which <= NULL_BRUSH)
        return brushes[which];
    if (which >= WHITE_PEN && which <= NULL_PEN)
        return pens[which - WHITE_PEN];
    if (which == DEFAULT_PALETTE)
        return defaultPalette();
    if (which == DEFAULT_GUI_FONT)
        return defaultGuiFont();
    return nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* brush = new BrushObject;
    brush->color = color;
    return brush;
}

HBRUSH GetSysColorBrush(int index)
{
    static std::array<BrushObject*, kSystemColorCount> brushes = [] {
        std::array<BrushObject*, kSystemColorCount> b {};
        for (int i = 0; i < kSystemColorCount; ++i)
            b[size_t(i)] = makeStockBrush(kSystemColors[i], false);
        return b;
    }();
    // A wrong index gives null here, while GetSysColor answers 0, which is also black.
    return index >= 0 && index < kSystemColorCount ? brushes[size_t(index)] : nullptr;
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* pen = new PenObject;
    pen->style = style;
    // A width of 0 asks for the thinnest line in GDI, so it and negative widths become one pixel.
    pen->width = std::max(width, 1);
    pen->color = color;
    return pen;
}

HBITMAP CreateCompatibleBitmap(HDC, int width, int height)
{
    // Refused before any size is computed from the two numbers.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSize || height > kMaxBitmapSize)
        return nullptr;
    auto* bitmap = new BitmapObject;
    bitmap->width = width;
    bitmap->height = height;
    // Widened before multiplying, so the product is not formed in int. New bitmaps start out
    // opaque black.
    bitmap->storage.assign(size_t(width) * size_t(height), kGdiOpaque);
    // The image points into storage, with rows of width * 4 bytes, so the vector must not be
    // resized while the image exists.
    bitmap->image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, bitmap->storage.data(), width * 4);
    if (!bitmap->image) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

BOOL GetBitmapSize(HBITMAP bitmap, SIZE* size)
{
    if (!bitmap || !size)
        return false;
    *size = { bitmap->width, bitmap->height };
    return true;
}

// Returns the colour it replaces so the caller can restore it. The value is stored as given,
// palette index included, and pixelOf turns it into a pixel.
COLORREF SetTextColor(HDC dc, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state.text, color);
}
COLORREF GetTextColor(HDC dc)
{
    return dc ? dc->state.text : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF color)
{
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->state.background, color);
}
COLORREF GetBkColor(HDC dc)
{
    return dc ? dc->state.background : CLR_INVALID;
}
int SetBkMode(HDC dc, int mode)
{
    // 0 stands for failure, which is unambiguous because neither mode has that value.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE))
        return 0;
    return std::exchange(dc->state.backgroundMode, mode);
}
int GetBkMode(HDC dc)
{
    return dc ? dc->state.backgroundMode : 0;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous)
{
    // llabs works in 64 bits, so even the smallest int has a proper absolute value. A refused call
    // leaves both the origin and previous untouched.
    if (!dc || std::llabs(x) > kMaxRegionCoordinate || std::llabs(y) > kMaxRegionCoordinate)
        return false;
    if (previous)
        *previous = dc->state.viewport;
    dc->state.viewport = { x, y };
    return true;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin)
{
    if (!dc || !origin)
        return false;
    *origin = dc->state.viewport;
    return true;
}

BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous)
{
    if (!dc)
        return false;
    // Added in 64 bits: an origin of 100 moved by the largest int would overflow, and here it is
    // refused before being narrowed.
    const int64_t x = int64_t(dc->state.viewport.x) + dx, y = int64_t(dc->state.viewport.y) + dy;
    if (std::llabs(x) > kMaxRegionCoordinate || std::llabs(y) > kMaxRegionCoordinate)
        return false;
    return SetViewportOrgEx(dc, int(x), int(y), previous);
}

// Copies the region, so the caller keeps its own; null removes the clip. The region is taken in
// device coordinates, and the viewport origin is not added as it is for the clip rectangles below.
int SelectClipRgn(HDC dc, HRGN region)
{
    if (!dc)
        return RGN_ERROR;
    if (!region) {
        delete dc->state.clip;
        dc->state.clip = nullptr;
    } else {
        // CombineRgn writes into an existing region, so an empty one is made to receive the copy.
        if (!dc->state.clip)
            dc->state.clip = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(dc->state.clip, region, nullptr, RGN_COPY);
    }
    return clipKind(dc);
}

namespace {

// The region of a logical clip rectangle, its edges pinned to the coordinate
// space every clip lies in (callers may pass any int).
HRGN clipRectRegion(HDC dc, int left, int top, int right, int bottom)
{
    POINT v = dc->state.viewport;
    auto pin = [](int64_t edge) { return int(std::clamp<int64_t>(edge, -kMaxRegionCoordinate, kMaxRegionCoordinate)); };
    // The viewport is added in 64 bits before pinning: a right edge of 2147483647 with an origin
    // of 10 gives 2147483657, which then drops to the limit instead of wrapping to a negative
    // edge.
    return CreateRectRgn(
        pin(int64_t(left) + v.x), pin(int64_t(top) + v.y), pin(int64_t(right) + v.x), pin(int64_t(bottom) + v.y));
}

} // namespace

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return RGN_ERROR;
    HRGN rect = clipRectRegion(dc, left, top, right, bottom);
    if (!rect)
        return RGN_ERROR;
    if (!dc->state.clip) {
        // No clip means no limit, so the rectangle itself becomes the clip and the context now
        // owns it.
        dc->state.clip = rect;
    } else {
        CombineRgn(dc->state.clip, dc->state.clip, rect, RGN_AND);
        delete rect;
    }
    return clipKind(dc);
}

int ExcludeClipRect(HDC dc, int left, int top, int right, int bottom)
{
    if (!dc)
        return RGN_ERROR;
    HRGN rect = clipRectRegion(dc, left, top, right, bottom);
    if (!rect)
        return RGN_ERROR;
    // A missing clip stands for everything. It has to be spelled out as the full coordinate square
    // first, because taking a rectangle from an empty region would leave nothing.
    if (!dc->state.clip)
        dc->state.clip
            = CreateRectRgn(-kMaxRegionCoordinate, -kMaxRegionCoordinate, kMaxRegionCoordinate, kMaxRegionCoordinate);
    CombineRgn(dc->state.clip, dc->state.clip, rect, RGN_DIFF);
    delete rect;
    return clipKind(dc);
}

int GetClipBox(HDC dc, RECT* box)
{
    if (!dc || !box)
        return RGN_ERROR;
    pixman_region32_t clip;
    pixman_region32_init(&clip);
    effectiveClip(dc, &clip);
    int kind = RegionKind(clip);
    // This points into clip, so the box is filled in before the region is finished.
    const pixman_box32_t* e = pixman_region32_extents(&clip);
    // Goes back from target to logical coordinates: a left edge of 40 with origin 30 and viewport
    // 4 is reported as 6.
    int dx = dc->origin.x + dc->state.viewport.x, dy = dc->origin.y + dc->state.viewport.y;
    *box = kind == NULLREGION ? RECT {} : RECT { e->x1 - dx, e->y1 - dy, e->x2 - dx, e->y2 - dy };
    pixman_region32_fini(&clip);
    return kind;
}

int SaveDC(HDC dc)
{
    if (!dc)
        return 0;
    DcState copy;
    copyState(copy, dc->state);
    // The stored element takes over the clip and counts of the local copy, which is therefore not
    // released. The size returned is the level RestoreDC accepts, 1 for the first save.
    dc->saved.push_back(copy);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved)
{
    if (!dc)
        return false;
    int count = int(dc->saved.size());
    // A positive number is a level from SaveDC, a negative one counts back from the newest. With
    // three saved states, -1 gives index 2 and 1 gives index 0; 0 gives -1 and fails.
    int index = saved < 0 ? count + saved : saved - 1;
    if (index < 0 || index >= count)
        return false;
    HBITMAP bitmap = dc->state.bitmap;
    releaseState(dc->state);
    // Clip and counts move from the saved slot to the current state, so that slot is dropped below
    // without a release, while the newer ones are released.
    dc->state = dc->saved[size_t(index)];
    for (int i = count - 1; i > index; --i)
        releaseState(dc->saved[size_t(i)]);
    dc->saved.resize(size_t(index));
    // target and visible are not part of the saved state and must follow the bitmap. A window
    // context has no bitmap, so its visible region stays as it was.
    if (dc->state.bitmap != bitmap && dc->state.bitmap) {
        dc->target = dc->state.bitmap->image;
        pixman_region32_fini(&dc->visible);
        pixman_region32_init_rect(
            &dc->visible, 0, 0, unsigned(dc->state.bitmap->width), unsigned(dc->state.bitmap->height));
    }
    return true;
}

HPALETTE CreatePalette(const PALETTEENTRY* entries, int count)
{
    if (!entries || count <= 0 || count > 256)
        return nullptr;
    auto* palette = new PaletteObject;
    palette->entries.assign(entries, entries + count);
    return palette;
}

// The new palette affects colours resolved from now on; pixels already drawn hold RGB values and
// do not change.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL)
{
    if (!dc || !palette)
        return nullptr;
    HPALETTE previous = dc->state.palette;
    selectInto(dc->state.palette, palette);
    return previous;
}

UINT RealizePalette(HDC dc)
{
    // Nothing is mapped to a device, so the answer is simply the number of entries.
    return dc && dc->state.palette ? UINT(dc->state.palette->entries.size()) : 0;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries)
{
    if (!palette || !entries || start >= palette->entries.size())
        return 0;
    // start is below the size here, so the subtraction cannot wrap. With 16 entries, start 14 and
    // count 5, two are written and 2 is returned.
    count = std::min<UINT>(count, UINT(palette->entries.size()) - start);
    std::copy_n(entries, count, palette->entries.begin() + start);
    return count;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* entries)
{
    if (!palette)
        return 0;
    // Without a buffer the call is a query for the size, and start and count are ignored.
    if (!entries)
        return UINT(palette->entries.size());
    if (start >= palette->entries.size())
        return 0;
    count = std::min<UINT>(count, UINT(palette->entries.size()) - start);
    std::copy_n(palette->entries.begin() + start, count, entries);
    return count;
}

COLORREF GetSysColor(int index)
{
    return index >= 0 && index < kSystemColorCount ? kSystemColors[index] : 0;
}

// Fixed values that do not depend on the real display; an index not listed gives 0.
int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN:
        return 1280; // the null backend's screen, as the test Xvfb's
    case SM_CYSCREEN:
        return 1024;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
        return 32;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    case SM_CXEDGE:
    case SM_CYEDGE:
        return 2;
    case SM_CXSMICON:
    case SM_CYSMICON:
        return 16;
    }
    return 0;
}

} // namespace win
