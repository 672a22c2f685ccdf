// GlyphPageAllocator: places glyph images in rows of kRowHeight texels of the
// glyph pages. A row is split into spans of whole units of kUnitWidth texels;
// every span, free or used, sits in its row (in start order) and in the
// bucket of its length, so the smallest free span that fits is found by
// walking the buckets upwards. When none is free, the used span passed on
// the way whose glyph was asked for least long ago (but more than
// GlyphCache::kEvictionAge frames ago) is freed, merged with free
// neighbours and taken.
//
// An image takes width / 4 + 1 units: one unit is left before it, so that
// linear filtering never reaches into the neighbour on the left.
#pragma once

#include "common/base/Status.h"
#include "common/dbase/IntrusiveList.h"

#include <cstdint>
#include <memory>
#include <vector>

class GlyphCache;
struct Glyph;
struct GlyphPage;
struct GlyphRow;

struct GlyphSpan {
    ListLinks<GlyphSpan> bucketLinks;
    ListLinks<GlyphSpan> rowLinks;
    uint16_t start = 0; // units
    uint16_t length = 0; // units
    GlyphRow* row = nullptr;
    Glyph* glyph = nullptr; // null when free
};

struct GlyphRow {
    uint16_t index = 0; // within its page
    GlyphPage* page = nullptr;
    IntrusiveList<GlyphSpan, &GlyphSpan::rowLinks> spans;
};

class GlyphPageAllocator {
public:
    static constexpr uint32_t kUnitWidth = 4;
    static constexpr uint32_t kRowHeight = 32; // a 28-texel glyph image and a margin

    GlyphPageAllocator(GlyphCache& cache, std::vector<GlyphPage>& pages, uint32_t pageWidth, uint32_t pageHeight);
    ~GlyphPageAllocator();
    GlyphPageAllocator(const GlyphPageAllocator&) = delete;
    GlyphPageAllocator& operator=(const GlyphPageAllocator&) = delete;

    // Gives the glyph a place and copies its image into the page: 0 placed;
    // kGlyphNotReady no room now; kErrInvalidArgument no image, or an image
    // that can never fit a row; a failed texture copy is passed up.
    Status place(Glyph* glyph);
    // Frees the glyph's span (the glyph keeps its image).
    void evict(Glyph* glyph);

    uint32_t unitsPerRow() const { return unitsPerRow_; }
    uint32_t rowCount() const { return uint32_t(rows_.size()); }
    const GlyphRow& row(uint32_t index) const { return *rows_[index]; }
    // Spans of a length, free or used, in bucket order.
    const IntrusiveList<GlyphSpan, &GlyphSpan::bucketLinks>& bucket(uint32_t length) const { return buckets_[length]; }

private:
    using Bucket = IntrusiveList<GlyphSpan, &GlyphSpan::bucketLinks>;

    // Frees a used span and merges it with free neighbours; the result is at
    // the front of its bucket.
    GlyphSpan* release(GlyphSpan* span);

    GlyphCache& cache_;
    uint32_t pageWidth_, pageHeight_;
    uint32_t unitsPerRow_;
    std::vector<std::unique_ptr<GlyphRow>> rows_;
    std::vector<Bucket> buckets_; // unitsPerRow_ + 1 of them
};
