/*
 * Implements GDI-style regions on top of pixman, along with the plain RECT helpers. A RegionObject
 * holds an initialised pixman region throughout its life, and the creating, combining and moving
 * functions replace or edit that region after checking coordinates against kMaxRegionCoordinate.
 * RegionBuilder is a faster way in for shapes made of scanlines: rows are added top to bottom,
 * equal neighbouring rows merge into bands, and finish hands the finished block to a new region.
 * Failed calls return null, false or RGN_ERROR.
 */
#include "platform/win/Region.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace win {

namespace {

bool inBounds(int v)
{
    return v >= -kMaxRegionCoordinate && v <= kMaxRegionCoordinate;
}

bool rectInBounds(int left, int top, int right, int bottom)
{
    return inBounds(left) && inBounds(top) && inBounds(right) && inBounds(bottom);
}

// GDI accepts rectangles given corner-swapped; pixman wants them ordered.
void ordered(int& left, int& top, int& right, int& bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
}

} // namespace

// The region is valid and empty from the start. Code that rebuilds it calls pixman_region32_fini
// first, or the old data block would leak.
RegionObject::RegionObject()
    : GdiObject(GdiKind::region)
{
    pixman_region32_init(&region);
}

RegionObject::~RegionObject()
{
    pixman_region32_fini(&region);
}

// Classifies by the number of boxes, so an L shape, which needs two, is already COMPLEXREGION. The
// cast is there only because the pixman call takes a non-const pointer.
int RegionKind(const pixman_region32_t& region)
{
    int count = pixman_region32_n_rects(const_cast<pixman_region32_t*>(&region));
    return count == 0 ? NULLREGION : count == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// The builder writes pixman's own data block: the header pixman.h declares
// (capacity, count) followed by the boxes, from malloc, which the region frees
// with free() like any block it grew itself. A region with two or more boxes
// keeps the block; one box lives in the extents alone and none in pixman's
// shared empty block, so those two go through pixman's own initialisers.
namespace {

constexpr size_t kFirstBuilderRects = 64;

// The boxes start right behind the header, so one header past the block's start is the first box.
pixman_box32_t* boxesOf(pixman_region32_data_t* data)
{
    return reinterpret_cast<pixman_box32_t*>(data + 1);
}

// A block for `capacity` boxes holding the old block's boxes; null when the size overflows or memory runs out.
pixman_region32_data_t* resizeBlock(pixman_region32_data_t* data, size_t capacity)
{
    // Two limits apply: the byte size must not wrap in size_t, and the capacity must fit the
    // header's long field.
    if (capacity > (SIZE_MAX - sizeof(pixman_region32_data_t)) / sizeof(pixman_box32_t) || capacity > size_t(LONG_MAX))
        return nullptr;
    // When realloc fails the old block stays valid and still belongs to the caller, so a null
    // result loses nothing.
    auto* grown = static_cast<pixman_region32_data_t*>(
        std::realloc(data, sizeof(pixman_region32_data_t) + capacity * sizeof(pixman_box32_t)));
    if (!grown)
        return nullptr;
    // realloc of a null pointer returns uninitialised memory, so a first block needs its count
    // set.
    if (!data)
        grown->numRects = 0;
    grown->size = long(capacity);
    return grown;
}

} // namespace

RegionBuilder::~RegionBuilder()
{
    std::free(data_);
}

// The band's start and bottom and the left, right and top extents need no reset: they are read
// only after addRow has set them for the first box.
void RegionBuilder::reset()
{
    std::free(data_);
    data_ = nullptr;
    bandOpen_ = false;
    nextRow_ = -kMaxRegionCoordinate;
    failed_ = false;
}

// rects is the total capacity wanted, not an addition to it. A failure sticks and makes each later
// reserve or addRow fail until finish or reset clears it.
bool RegionBuilder::reserve(size_t rects)
{
    if (failed_)
        return false;
    if (data_ && size_t(data_->size) >= rects)
        return true;
    pixman_region32_data_t* grown = resizeBlock(data_, rects);
    if (!grown) {
        failed_ = true;
        return false;
    }
    data_ = grown;
    return true;
}

// While a band is open its boxes hold a provisional bottom, one row below their top. The real
// bottom is written here, so this must run before another band starts or the boxes are handed on.
void RegionBuilder::closeBand()
{
    if (!bandOpen_)
        return;
    pixman_box32_t* boxes = boxesOf(data_);
    for (size_t i = bandStart_; i < size_t(data_->numRects); ++i)
        boxes[i].y2 = bandBottom_;
    bandOpen_ = false;
}

// edges holds count pairs of left and right, the right edge excluded. Rows must come in increasing
// y, and gaps are allowed. Rows 5 and 6 with {2, 8}, then row 7 with {2, 9}, give the boxes
// (2,5)-(8,7) and (2,7)-(9,8).
bool RegionBuilder::addRow(int y, const int* edges, size_t count)
{
    if (failed_)
        return false;
    // Strictly ascending edges keep every span non-empty and apart from the
    // next, as bands must be; the row's bottom, y + 1, must be in bounds too.
    bool valid = y >= nextRow_ && y < kMaxRegionCoordinate && (count == 0 || edges);
    for (size_t i = 0; valid && i < 2 * count; ++i)
        valid = inBounds(edges[i]) && (i == 0 || edges[i - 1] < edges[i]);
    if (!valid) {
        failed_ = true;
        return false;
    }
    nextRow_ = y + 1;
    if (count == 0) {
        closeBand(); // an empty row parts the bands above and below it
        return true;
    }
    // A row extends the open band only if it lies directly below it and has the same spans; then
    // just the bottom moves and no box is added.
    if (bandOpen_ && bandBottom_ == y && size_t(data_->numRects) - bandStart_ == count) {
        const pixman_box32_t* band = boxesOf(data_) + bandStart_;
        size_t same = 0;
        while (same < count && band[same].x1 == edges[2 * same] && band[same].x2 == edges[2 * same + 1])
            ++same;
        if (same == count) {
            bandBottom_ = y + 1;
            return true;
        }
    }
    closeBand();
    const size_t used = data_ ? size_t(data_->numRects) : 0;
    if (!data_ || used + count > size_t(data_->size)) {
        // Doubling keeps the number of reallocations low: with 64 boxes used and 3 to add, the
        // capacity becomes max(67, 128, 64) = 128.
        if (!reserve(std::max({ used + count, 2 * used, kFirstBuilderRects })))
            return false;
    }
    // Taken only after reserve, which may have moved the block.
    pixman_box32_t* boxes = boxesOf(data_) + used;
    for (size_t i = 0; i < count; ++i)
        boxes[i] = { edges[2 * i], y, edges[2 * i + 1], y + 1 };
    // Since the edges ascend, the first and last of a row are its extremes. The top is fixed by
    // the first box, as later rows lie lower.
    if (used == 0) {
        left_ = edges[0];
        right_ = edges[2 * count - 1];
        top_ = y;
    } else {
        left_ = std::min(left_, edges[0]);
        right_ = std::max(right_, edges[2 * count - 1]);
    }
    data_->numRects = long(used + count);
    bandStart_ = used;
    bandBottom_ = y + 1;
    bandOpen_ = true;
    return true;
}

// Returns a region owned by the caller and leaves the builder ready for reuse. After any failed
// row the result is null; with no boxes at all it is an empty region.
HRGN RegionBuilder::finish()
{
    if (failed_) {
        reset();
        return nullptr;
    }
    closeBand();
    const size_t count = data_ ? size_t(data_->numRects) : 0;
    auto* object = new RegionObject;
    if (count == 1) {
        const pixman_box32_t box = boxesOf(data_)[0];
        pixman_region32_fini(&object->region);
        pixman_region32_init_rect(
            &object->region, box.x1, box.y1, unsigned(box.x2 - box.x1), unsigned(box.y2 - box.y1));
    } else if (count > 1) {
        // Give back what doubling left unused; a shrink that fails keeps the block as it is.
        if (size_t(data_->size) > count + count / 4) {
            if (pixman_region32_data_t* shrunk = resizeBlock(data_, count))
                data_ = shrunk;
        }
        // The last box belongs to the lowest band, so its y2 is the bottom of the whole region.
        const pixman_box32_t* last = boxesOf(data_) + count - 1;
        pixman_region32_fini(&object->region);
        object->region.extents = { left_, top_, right_, last->y2 };
        object->region.data = data_;
        // The region owns the block now; without this the reset below would free it.
        data_ = nullptr;
        assert(pixman_region32_selfcheck(&object->region));
    }
    reset();
    return object;
}

// SetRectRgn puts swapped corners in order. A rectangle without area gives an empty region, not
// null; null means a coordinate out of bounds.
HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    if (!rectInBounds(left, top, right, bottom))
        return nullptr;
    auto* object = new RegionObject;
    SetRectRgn(object, left, top, right, bottom);
    return object;
}

HRGN CreateRectRgnIndirect(const RECT& rect)
{
    return CreateRectRgn(rect.left, rect.top, rect.right, rect.bottom);
}

// One rectangle out of bounds rejects the whole list, while rectangles without area are dropped. A
// count of 0 gives an empty region.
HRGN ExtCreateRegion(const RECT* rects, size_t count)
{
    if (count > kMaxRegionRects || (count && !rects))
        return nullptr;
    std::vector<pixman_box32_t> boxes;
    boxes.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        RECT r = rects[i];
        if (!rectInBounds(r.left, r.top, r.right, r.bottom))
            return nullptr;
        ordered(r.left, r.top, r.right, r.bottom);
        if (r.left == r.right || r.top == r.bottom)
            continue;
        boxes.push_back({ r.left, r.top, r.right, r.bottom });
    }
    auto* object = new RegionObject;
    // init_rects validates and unions overlapping boxes into proper bands.
    pixman_region32_fini(&object->region);
    if (!pixman_region32_init_rects(&object->region, boxes.data(), int(boxes.size()))) {
        // The region is made valid again because the destructor will finalise it.
        pixman_region32_init(&object->region);
        delete object;
        return nullptr;
    }
    return object;
}

// On RGN_ERROR the region keeps its old shape, since the checks come before anything is freed.
// Corners (30,10) and (20,40) are reordered to (20,10)-(30,40).
int SetRectRgn(HRGN region, int left, int top, int right, int bottom)
{
    if (!region || !rectInBounds(left, top, right, bottom))
        return RGN_ERROR;
    ordered(left, top, right, bottom);
    pixman_region32_fini(&region->region);
    if (left == right || top == bottom)
        pixman_region32_init(&region->region);
    else
        pixman_region32_init_rect(&region->region, left, top, unsigned(right - left), unsigned(bottom - top));
    return RegionKind(region->region);
}

int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode)
{
    if (!destination || !source1 || (mode != RGN_COPY && !source2))
        return RGN_ERROR;
    // Building into a separate region lets the destination also be one of the sources, and leaves
    // it unchanged if the operation fails.
    pixman_region32_t result;
    pixman_region32_init(&result);
    bool ok = true;
    switch (mode) {
    case RGN_AND:
        ok = pixman_region32_intersect(&result, &source1->region, &source2->region);
        break;
    case RGN_OR:
        ok = pixman_region32_union(&result, &source1->region, &source2->region);
        break;
    case RGN_DIFF:
        ok = pixman_region32_subtract(&result, &source1->region, &source2->region);
        break;
    case RGN_XOR: {
        pixman_region32_t a, b;
        pixman_region32_init(&a);
        pixman_region32_init(&b);
        // Exclusive or is built from two differences: for the spans 0-10 and 5-15 they are 0-5 and
        // 10-15, and their union is the result.
        ok = pixman_region32_subtract(&a, &source1->region, &source2->region)
            && pixman_region32_subtract(&b, &source2->region, &source1->region)
            && pixman_region32_union(&result, &a, &b);
        pixman_region32_fini(&a);
        pixman_region32_fini(&b);
        break;
    }
    case RGN_COPY:
        ok = pixman_region32_copy(&result, &source1->region);
        break;
    default:
        ok = false;
    }
    if (!ok) {
        pixman_region32_fini(&result);
        return RGN_ERROR;
    }
    pixman_region32_fini(&destination->region);
    destination->region = result; // pixman regions are plain structs owning their data pointer
    return RegionKind(destination->region);
}

int OffsetRgn(HRGN region, int dx, int dy)
{
    if (!region)
        return RGN_ERROR;
    if (pixman_region32_not_empty(&region->region)) {
        const pixman_box32_t* extents = pixman_region32_extents(&region->region);
        // The moved extents are computed in 64 bits, so a large offset cannot wrap before the
        // test. A move past the bounds is refused and the region stays put; an empty region
        // accepts any offset.
        long long left = (long long)extents->x1 + dx, right = (long long)extents->x2 + dx;
        long long top = (long long)extents->y1 + dy, bottom = (long long)extents->y2 + dy;
        if (std::llabs(left) > kMaxRegionCoordinate || std::llabs(right) > kMaxRegionCoordinate
            || std::llabs(top) > kMaxRegionCoordinate || std::llabs(bottom) > kMaxRegionCoordinate)
            return RGN_ERROR;
        pixman_region32_translate(&region->region, dx, dy);
    }
    return RegionKind(region->region);
}

BOOL PtInRegion(HRGN region, int x, int y)
{
    return region && pixman_region32_contains_point(&region->region, x, y, nullptr);
}

BOOL RectInRegion(HRGN region, const RECT& rect)
{
    if (!region)
        return false;
    RECT r = rect;
    ordered(r.left, r.top, r.right, r.bottom);
    pixman_box32_t box { r.left, r.top, r.right, r.bottom };
    // A partial overlap counts as well as full containment; only PIXMAN_REGION_OUT gives false.
    return pixman_region32_contains_rectangle(&region->region, &box) != PIXMAN_REGION_OUT;
}

// A null handle equals nothing, not even another null.
BOOL EqualRgn(HRGN a, HRGN b)
{
    return a && b && pixman_region32_equal(&a->region, &b->region);
}

int GetRgnBox(HRGN region, RECT* box)
{
    if (!region || !box)
        return RGN_ERROR;
    if (!pixman_region32_not_empty(&region->region)) {
        *box = {};
        return NULLREGION;
    }
    const pixman_box32_t* e = pixman_region32_extents(&region->region);
    *box = { e->x1, e->y1, e->x2, e->y2 };
    return RegionKind(region->region);
}

// Returns copies, so the list stays valid when the region changes. A null region and an empty one
// both give an empty list.
std::vector<RECT> GetRegionRects(HRGN region)
{
    std::vector<RECT> out;
    if (!region)
        return out;
    int count = 0;
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region->region, &count);
    for (int i = 0; i < count; ++i)
        out.push_back({ boxes[i].x1, boxes[i].y1, boxes[i].x2, boxes[i].y2 });
    return out;
}

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return false;
    *rect = { left, top, right, bottom };
    return true;
}

// Swapped corners count as empty here, whereas the region functions put them in order first.
BOOL IsRectEmpty(const RECT& rect)
{
    return rect.left >= rect.right || rect.top >= rect.bottom;
}

// The right and bottom edges are outside: a rectangle from 0 to 10 contains 9 but not 10.
BOOL PtInRect(const RECT& rect, POINT point)
{
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top && point.y < rect.bottom;
}

BOOL IntersectRect(RECT* out, const RECT& a, const RECT& b)
{
    RECT r { std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom) };
    // Rectangles that only touch, such as 0-10 and 10-20, give left = right = 10 and so no
    // intersection.
    if (IsRectEmpty(r)) {
        *out = {};
        return false;
    }
    *out = r;
    return true;
}

BOOL UnionRect(RECT* out, const RECT& a, const RECT& b)
{
    // An empty rectangle is left out so that its position does not stretch the result. If both are
    // empty, out receives b and the answer is false.
    if (IsRectEmpty(a)) {
        *out = b;
    } else if (IsRectEmpty(b)) {
        *out = a;
    } else {
        *out = { std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom) };
    }
    return !IsRectEmpty(*out);
}

namespace {

bool fitsInt(int64_t v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// Moves each edge by its delta; false, with the rectangle as it was, when an edge would leave int.
bool moveEdges(RECT* rect, int64_t left, int64_t top, int64_t right, int64_t bottom)
{
    // Summed in 64 bits and tested in full before the rectangle is written, so a refused move
    // changes no edge.
    left += rect->left, top += rect->top, right += rect->right, bottom += rect->bottom;
    if (!fitsInt(left) || !fitsInt(top) || !fitsInt(right) || !fitsInt(bottom))
        return false;
    *rect = { int(left), int(top), int(right), int(bottom) };
    return true;
}

} // namespace

BOOL OffsetRect(RECT* rect, int dx, int dy)
{
    return rect && moveEdges(rect, dx, dy, dx, dy);
}

BOOL InflateRect(RECT* rect, int dx, int dy)
{
    // Widening before the negation matters, as the negative of INT_MIN does not fit int. Inflating
    // (10,10)-(20,20) by 3 and 2 gives (7,8)-(23,22); negative amounts shrink it.
    return rect && moveEdges(rect, -int64_t(dx), -int64_t(dy), dx, dy);
}

} // namespace win
