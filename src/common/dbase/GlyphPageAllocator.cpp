/*
 * Hands out stretches of page rows to glyph images and uploads the pixels there. Each row starts
 * as one free span; placing splits spans, and releasing merges them again. A span's bucket is
 * looked up by its length, so a span leaves its bucket before its length changes and is filed
 * again afterwards. Glyph and span point at each other while placed, and the cache is told of each
 * change of page.
 */
#include "common/dbase/GlyphPageAllocator.h"

#include "common/dbase/GlyphCache.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFormat.h"
#include "kit/graphics/igVisualContext.h"

GlyphPageAllocator::GlyphPageAllocator(
    GlyphCache& cache, std::vector<GlyphPage>& pages, uint32_t pageWidth, uint32_t pageHeight)
    : cache_(cache)
    , pageWidth_(pageWidth)
    , pageHeight_(pageHeight)
    , unitsPerRow_(pageWidth / kUnitWidth)
    , buckets_(unitsPerRow_ + 1)
{
    const uint32_t rowsPerPage = pageHeight / kRowHeight;
    for (GlyphPage& page : pages) {
        for (uint32_t r = 0; r < rowsPerPage; ++r) {
            auto row = std::make_unique<GlyphRow>();
            row->index = uint16_t(r);
            // Rows keep this address, so the vector of pages must not reallocate while the
            // allocator lives.
            row->page = &page;
            auto* span = new GlyphSpan;
            span->length = uint16_t(unitsPerRow_);
            span->row = row.get();
            row->spans.pushBack(span);
            buckets_[unitsPerRow_].pushBack(span);
            rows_.push_back(std::move(row));
        }
    }
}

GlyphPageAllocator::~GlyphPageAllocator()
{
    for (auto& row : rows_) {
        while (GlyphSpan* span = row->spans.front()) {
            row->spans.remove(span);
            buckets_[span->length].remove(span);
            delete span;
        }
    }
}

GlyphSpan* GlyphPageAllocator::release(GlyphSpan* span)
{
    GlyphRow& row = *span->row;
    buckets_[span->length].remove(span);
    span->glyph = nullptr;
    // The left neighbour absorbs this span, which keeps its start valid. The span passed in is
    // then deleted, so callers must go on with the returned pointer.
    if (GlyphSpan* before = row.spans.prev(span); before && !before->glyph) {
        buckets_[before->length].remove(before);
        before->length = uint16_t(before->length + span->length);
        row.spans.remove(span);
        delete span;
        span = before;
    }
    if (GlyphSpan* after = row.spans.next(span); after && !after->glyph) {
        buckets_[after->length].remove(after);
        span->length = uint16_t(span->length + after->length);
        row.spans.remove(after);
        delete after;
    }
    buckets_[span->length].pushFront(span);
    return span;
}

void GlyphPageAllocator::evict(Glyph* glyph)
{
    GlyphSpan* span = glyph->span;
    if (!span)
        return;
    glyph->span = nullptr;
    cache_.setGlyphPage(glyph, nullptr, 0, 0);
    release(span);
}

Status GlyphPageAllocator::place(Glyph* glyph)
{
    if (!glyph->image.pixels || glyph->h * float(pageHeight_) > float(kRowHeight))
        return kErrInvalidArgument;
    // One gap unit plus the image: 12 texels take 12 / 4 + 1 = 4 units. The division drops a
    // remainder, so the width has to be a multiple of 4, as glyphImageWidth gives.
    const uint32_t need = glyph->image.width / kUnitWidth + 1;
    if (need > unitsPerRow_)
        return kErrInvalidArgument; // wider than a row: never placeable, so never waited for
    GlyphSpan* taken = nullptr;
    GlyphSpan* candidate = nullptr;
    const uint32_t frame = cache_.frame();
    // A free span in a longer bucket still beats a used candidate from a shorter one, so nothing
    // is evicted while a free span fits.
    for (uint32_t length = need; length <= unitsPerRow_ && !taken; ++length) {
        for (GlyphSpan* span = buckets_[length].front(); span; span = Bucket::next(span)) {
            if (!span->glyph) {
                taken = span;
                break;
            }
            const uint32_t asked = span->glyph->lastRequestFrame;
            // UINT32_MAX exempts a glyph from eviction, and the 64-bit sum cannot wrap for late
            // frames.
            if (asked != UINT32_MAX && uint64_t(asked) + GlyphCache::kEvictionAge < frame
                && (!candidate || asked > candidate->glyph->lastRequestFrame))
                candidate = span;
        }
    }
    if (!taken) {
        if (!candidate)
            return kGlyphNotReady;
        // Saved first because release clears candidate->glyph. The merged span it returns may be
        // longer than needed and is split below.
        Glyph* loser = candidate->glyph;
        loser->span = nullptr;
        cache_.setGlyphPage(loser, nullptr, 0, 0);
        cache_.makeIdle(loser);
        taken = release(candidate);
    }
    buckets_[taken->length].remove(taken);
    // With need 4, a free span of 256 units at 0 becomes 0..3 for the glyph and a free rest of 252
    // starting at 4.
    if (taken->length > need) {
        auto* rest = new GlyphSpan;
        rest->start = uint16_t(taken->start + need);
        rest->length = uint16_t(taken->length - need);
        rest->row = taken->row;
        taken->row->spans.insertAfter(taken, rest);
        buckets_[rest->length].pushFront(rest);
        taken->length = uint16_t(need);
    }
    buckets_[need].pushBack(taken);
    taken->glyph = glyph;

    GlyphPage* page = taken->row->page;
    // Skips the gap unit: start 4 on a page 1024 wide gives 20 / 1024. Power-of-two sides keep
    // these fractions exact, so the truncation below recovers texel 20.
    const float u = float((taken->start + 1) * kUnitWidth) / float(pageWidth_);
    const float v = float(taken->row->index * kRowHeight) / float(pageHeight_);
    igImage* image = igImage::create();
    bool copied = image
        && image->setPixelsNoHook(
            glyph->image.pixels, IG_GFX_TEXTURE_FORMAT_LA_88_16, glyph->image.width, glyph->image.height);
    igVisualContext* context = cache_.context();
    // Without a context the upload is skipped and the glyph still counts as placed.
    if (copied && context) {
        const int x = int(float(pageWidth_) * u), y = int(float(pageHeight_) * v);
        copied = context->setTextureSubImage(page->texture, x, y, glyph->image.width, glyph->image.height, image)
            && context->bindTexture(page->texture, 0);
    }
    if (image)
        image->release();
    if (!copied) {
        taken->glyph = nullptr; // stays in bucket `need`, free
        return kGlyphRenderFailed;
    }
    // Set only after a successful copy, so a failed one leaves the glyph without a place. An
    // earlier span would be overwritten here unreleased, so the glyph must come in without one.
    glyph->span = taken;
    cache_.setGlyphPage(glyph, page, u, v);
    return 0;
}
