// Regions: sets of pixels as sorted bands of rectangles, over pixman's
// region32. They clip painting, shape windows and decide hit tests. Every
// coordinate is bounded by kMaxRegionCoordinate so that offsets and unions
// can never overflow 32 bits; rectangle lists from outside are bounded by
// kMaxRegionRects. A call that would break a bound fails and leaves the
// region as it was.
#pragma once

#include "platform/win/GdiObject.h"
#include "platform/win/WinTypes.h"

#include <pixman.h>

#include <cstddef>
#include <vector>

namespace win {

constexpr int kMaxRegionCoordinate = 1 << 27; // the classic GDI coordinate space, well inside int32
constexpr size_t kMaxRegionRects = size_t(1) << 20;

struct RegionObject final : GdiObject {
    RegionObject();
    ~RegionObject() override;
    pixman_region32_t region;
};
using HRGN = RegionObject*;

// Results of region calls: the kind of the region afterwards, or RGN_ERROR.
enum : int { RGN_ERROR = 0, NULLREGION = 1, SIMPLEREGION = 2, COMPLEXREGION = 3 };
// CombineRgn modes.
enum : int { RGN_AND = 1, RGN_OR = 2, RGN_XOR = 3, RGN_DIFF = 4, RGN_COPY = 5 };

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN CreateRectRgnIndirect(const RECT& rect);
// A region from a list of rectangles (any order, may overlap); null when the
// list is too long or a rectangle is out of bounds.
HRGN ExtCreateRegion(const RECT* rects, size_t count);
int SetRectRgn(HRGN region, int left, int top, int right, int bottom);
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode);
int OffsetRgn(HRGN region, int dx, int dy);
BOOL PtInRegion(HRGN region, int x, int y);
BOOL RectInRegion(HRGN region, const RECT& rect);
BOOL EqualRgn(HRGN a, HRGN b);
int GetRgnBox(HRGN region, RECT* box);
// The region's rectangles in band order (the shape a backend hands to X).
std::vector<RECT> GetRegionRects(HRGN region);
int RegionKind(const pixman_region32_t& region);

// Builds a region row by row, top to bottom, straight into the band layout
// regions keep: a row whose spans repeat the open band's lengthens that band,
// any other row opens a new one. Nothing is sorted or merged afterwards, so a
// shape scanned from pixels costs one pass over its spans. One thread.
class RegionBuilder {
public:
    RegionBuilder() = default;
    ~RegionBuilder();
    RegionBuilder(const RegionBuilder&) = delete;
    RegionBuilder& operator=(const RegionBuilder&) = delete;

    // Room for this many rectangles before the first growth.
    bool reserve(size_t rects);
    // Row y's spans as `count` pairs [edges[2i], edges[2i + 1]): ascending,
    // none empty, none touching the next, every edge in bounds; y above every
    // earlier row's. A row breaking that, or memory running out, fails the
    // builder: false now and from then on, and finish() gives null.
    bool addRow(int y, const int* edges, size_t count);
    // The region of the rows added (empty when none had spans), or null after
    // a failure. The builder starts over afterwards.
    HRGN finish();

private:
    void closeBand();
    void reset();

    pixman_region32_data_t* data_ = nullptr; // handed to the region as it stands
    size_t bandStart_ = 0; // first box of the open band
    int bandTop_ = 0;
    int bandBottom_ = 0; // the open band's boxes get this bottom when it closes
    bool bandOpen_ = false;
    int nextRow_ = -kMaxRegionCoordinate; // rows come in increasing y
    int left_ = 0, right_ = 0, top_ = 0; // the extents so far
    bool failed_ = false;
};

// Rectangle helpers.
BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL IsRectEmpty(const RECT& rect);
BOOL PtInRect(const RECT& rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT& a, const RECT& b);
BOOL UnionRect(RECT* out, const RECT& a, const RECT& b);
// Offset and inflate refuse (false, the rectangle unchanged) to move an edge beyond int.
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL InflateRect(RECT* rect, int dx, int dy);

} // namespace win
