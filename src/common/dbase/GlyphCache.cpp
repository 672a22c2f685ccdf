/*
 * Turns text into shared, reference-counted glyphs and moves each through rendering, queueing and
 * placement in texture pages. createString measures the characters and links its entries to their
 * glyphs; requestString then asks for them every frame. A glyph without an image competes for the
 * single pending slot, which endFrame renders, and one with an image competes for the queue, which
 * beginFrame empties into the pages. setGlyphPage passes each change of place on to the strings,
 * so a string knows from its own counters whether it can be drawn. The frame counter ties this
 * together: it tells first requests from repeated ones and marks fresh placements.
 */
#include "common/dbase/GlyphCache.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/PageRegionAllocator.h"
#include "common/base/Utf8.h"
#include "common/dbase/GlyphFilter.h"
#include "common/dbase/GlyphPageAllocator.h"
#include "common/dbase/LabelServices.h"
#include "common/registry/Value.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "platform/gl/GlApi.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr int kPageTextureMode = 4;

std::unique_ptr<font::GlyphFont> openSettingsFont(const GlyphFontRecord& record)
{
    const std::string face = toUtf8(record.face); // a family name, as fontconfig takes it
    std::u16string language = labelServices().language;
    return font::openGlyphFont(
        face, record.attributes, record.weight, language == u"jp" ? std::string_view("jp") : std::string_view());
}

} // namespace

// Both page sizes must be nonzero, since their reciprocals convert texels to texture coordinates.
// An allocator passed in must outlive the cache, because the destructor still frees glyph images
// through it.
GlyphCache::GlyphCache(igVisualContext* context, uint32_t pageWidth, uint32_t pageHeight, uint32_t pageCount,
    FontOpener opener, Allocator* imageAllocator)
    : context_(context)
    , pageWidth_(pageWidth)
    , pageHeight_(pageHeight)
    , pageWidthReciprocal_(1.0f / float(pageWidth))
    , pageHeightReciprocal_(1.0f / float(pageHeight))
    , opener_(opener ? std::move(opener) : FontOpener(openSettingsFont))
    , images_(imageAllocator)
    , filter_(makeGlyphFilter())
    , cell_(std::make_unique<font::GlyphCell>())
{
    // The heap draws its memory from the regions, which is why the destructor deletes the heap
    // before releasing them.
    if (!images_) {
        regions_ = new PageRegionAllocator(kImageRegionBytes);
        heap_ = new BoundaryTagHeap(regions_);
        images_ = heap_;
    }
    pages_.resize(pageCount);
    for (uint32_t i = 0; i < pageCount; ++i) {
        pages_[i].index = int32_t(i);
        pages_[i].width = pageWidth;
        pages_[i].height = pageHeight;
    }
    makePages();
    allocator_ = std::make_unique<GlyphPageAllocator>(*this, pages_, pageWidth, pageHeight);
}

// Without a context the pages keep texture -1, and measuring, rendering and queueing still work.
void GlyphCache::makePages()
{
    if (!context_)
        return;
    // One blank image of the page size, shared by every page.
    blankPage_ = igImage::create();
    // Two bytes per LA88 texel: a page of 256 by 256 takes 131072 bytes. The cast makes the whole
    // product size_t, so it is not cut to 32 bits.
    std::vector<uint8_t> zeros(size_t(pageWidth_) * pageHeight_ * 2);
    if (blankPage_)
        blankPage_->setPixelsNoHook(zeros.data(), IG_GFX_TEXTURE_FORMAT_LA_88_16, pageWidth_, pageHeight_);
    const LabelServices& services = labelServices();
    const bool anisotropic = services.anisotropyUsable && services.anisotropyUsable();
    for (GlyphPage& page : pages_) {
        page.texture = context_->createTexture(int(pageWidth_), int(pageHeight_), glyphTextureFormat(kGlyphFormatLA88),
            IG_GFX_TEXTURE_SOURCE_IMAGE, kPageTextureMode);
        // The page stays in the vector with its negative handle, so page indexes do not shift; the
        // destructor skips such handles.
        if (page.texture < 0)
            continue;
        context_->setTextureMinFilter(page.texture, IG_GFX_TEXTURE_FILTER_LINEAR);
        context_->setTextureMagFilter(page.texture, IG_GFX_TEXTURE_FILTER_LINEAR);
        context_->setTextureWrap(page.texture, IG_GFX_TEXTURE_WRAP_CLAMP, IG_GFX_TEXTURE_WRAP_CLAMP);
        if (blankPage_)
            context_->setTextureImage(page.texture, blankPage_);
        // useAnisotropicFiltering acts on whatever texture is bound, so the page must be bound
        // first. It replaces the plain linear minification filter set above.
        context_->bindTexture(page.texture, 0);
        if (anisotropic)
            useAnisotropicFiltering(labelSettingFloat(services.anisotropyFraction, 0),
                services.driverMaxAnisotropy ? services.driverMaxAnisotropy() : 1.0f);
    }
}

GlyphCache::~GlyphCache()
{
    // Strings left over are their owners' fault; their entries are unlinked
    // here so that nothing points into freed glyphs.
    for (auto& [key, glyph] : glyphs_) {
        while (GlyphStringEntry* entry = glyph->users.front()) {
            glyph->users.remove(entry);
            entry->glyph = nullptr;
        }
        // The images do not belong to the Glyph objects, so they must go back before the glyphs
        // are cleared and the heap is deleted.
        if (glyph->image.pixels)
            images_->free(glyph->image.pixels);
    }
    glyphs_.clear();
    allocator_.reset();
    if (context_)
        for (GlyphPage& page : pages_)
            if (page.texture >= 0)
                context_->destroyTexture(page.texture);
    if (blankPage_)
        blankPage_->release();
    delete heap_;
    if (regions_)
        regions_->release();
}

// Records are compared by value but used by address afterwards: the pointer is part of the glyph
// key, so a second record for the same font would duplicate all its glyphs. Each record is
// allocated on its own, so its address survives growth of the vector.
GlyphFontRecord* GlyphCache::findFont(const char16_t* face, uint32_t attributes, int32_t weight)
{
    std::u16string_view name = face ? std::u16string_view(face) : std::u16string_view();
    for (auto& font : fonts_)
        if (font->face == name && font->attributes == attributes && font->weight == weight)
            return font.get();
    auto font = std::make_unique<GlyphFontRecord>();
    font->face = name;
    font->attributes = attributes;
    font->weight = weight;
    fonts_.push_back(std::move(font));
    return fonts_.back().get();
}

GlyphFontRecord* GlyphCache::getDefaultFont()
{
    const LabelServices& services = labelServices();
    const char16_t* face = services.fontFace ? services.fontFace->getString() : nullptr;
    int32_t attributes = labelSettingInt(services.fontAttributes, 0);
    int32_t weight = labelSettingInt(services.fontWeight, 0);
    // Values out of range fall back to 0 and are not clamped: a weight of 12 becomes 0, not 9.
    // This also keeps a negative attribute value from turning into a huge unsigned one below.
    if (attributes < 0 || attributes > 7)
        attributes = 0;
    if (weight < 0 || weight > 9)
        weight = 0;
    return findFont(face, uint32_t(attributes), weight);
}

Glyph* GlyphCache::findGlyph(GlyphFontRecord* font, char32_t character) const
{
    auto found = glyphs_.find(Key { font, character });
    return found == glyphs_.end() ? nullptr : found->second.get();
}

// The state alone decides which list a glyph is in. Code that moves a glyph must therefore remove
// it from its list before changing the state, or it would be taken out of the wrong one.
GlyphCache::GlyphList& GlyphCache::listOf(const Glyph* glyph)
{
    return glyph->state == kGlyphPlaced ? placed_ : glyph->state == kGlyphQueued ? queue_ : idle_;
}

// Changes only list and state. The page and its coordinates stay as they are; clearing them is the
// work of setGlyphPage.
void GlyphCache::makeIdle(Glyph* glyph)
{
    if (glyph->state == kGlyphIdle)
        return;
    listOf(glyph).remove(glyph);
    glyph->state = kGlyphIdle;
    idle_.pushBack(glyph);
}

// A failed attempt is remembered in openTried, so later calls return false without asking the
// opener again.
bool GlyphCache::openFont(GlyphFontRecord* font)
{
    if (!font->font && !font->openTried)
        font->font = opener_(*font);
    font->openTried = true;
    return font->font != nullptr;
}

// Makes the glyph with metrics only; its image comes later from renderGlyph. If the font cannot be
// opened or the character cannot be measured, nothing is stored, and the next request for the
// character starts over.
Status GlyphCache::createGlyph(GlyphFontRecord* font, char32_t character, Glyph** out)
{
    if (!openFont(font))
        return kGlyphRenderFailed;
    font::GlyphWidths widths;
    if (font->font->measure(character, widths) != 0)
        return kErrInvalidArgument;
    auto glyph = std::make_unique<Glyph>();
    glyph->font = font;
    glyph->character = character;
    // Measured widths are in units of half a texel. An a of 3 becomes 1.5 texels, while b, the
    // width of the image itself, is rounded up: 7 becomes 4. The reciprocal then scales them to
    // the page.
    glyph->a = float(widths.a) / 2 * pageWidthReciprocal_;
    glyph->b = float((widths.b + 1) / 2) * pageWidthReciprocal_;
    glyph->c = float(widths.c) / 2 * pageWidthReciprocal_;
    glyph->h = kGlyphImageRows * pageHeightReciprocal_;
    *out = glyph.get();
    // The map owns the glyph, and *out stays valid because moving the unique_ptr does not move the
    // Glyph. The new glyph's default state is idle, which matches the list it joins.
    glyphs_.emplace(Key { font, character }, std::move(glyph));
    idle_.pushBack(*out);
    return 0;
}

// On success the caller holds one reference and owes one releaseGlyph; on failure none was taken.
Status GlyphCache::getGlyph(GlyphFontRecord* font, char32_t character, Glyph** out)
{
    Glyph* glyph = findGlyph(font, character);
    if (!glyph) {
        if (Status status = createGlyph(font, character, &glyph))
            return status;
    }
    ++glyph->references;
    *out = glyph;
    return 0;
}

Status GlyphCache::createString(GlyphFontRecord* font, std::u16string_view text, GlyphString** out)
{
    *out = nullptr;
    if (!font || text.empty() || text.size() > kMaxStringUnits)
        return kErrInvalidArgument;
    std::vector<char32_t> characters;
    characters.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t unit = text[i];
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            characters.push_back(0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit < 0xE000) {
            characters.push_back(kReplacementCharacter);
        } else {
            characters.push_back(unit);
        }
    }
    auto* string = new GlyphString;
    // Allocated once at full size, because the glyphs' user lists link to the entries by address.
    // count grows entry by entry, so freeString on the failure path below touches only entries
    // that are already linked.
    string->entries = std::make_unique<GlyphStringEntry[]>(characters.size());
    for (char32_t character : characters) {
        Glyph* glyph = nullptr;
        if (Status status = getGlyph(font, character, &glyph)) {
            freeString(string);
            return status;
        }
        GlyphStringEntry& entry = string->entries[string->count++];
        entry.glyph = glyph;
        entry.owner = string;
        glyph->users.pushBack(&entry);
        string->width += glyph->a + glyph->b + glyph->c;
        string->height = std::max(string->height, glyph->h);
        // The glyph may already have a place thanks to another string. setGlyphPage reports only
        // later changes, so the counter must start out right here.
        if (glyph->page) {
            ++string->placedCount;
            string->lastPlacementFrame = std::max(string->lastPlacementFrame, glyph->placedFrame);
        }
    }
    *out = string;
    return 0;
}

// A glyph without references stays in the map with its image and, if placed, in its page, so later
// text can use it again at once. It only gives up its claim to the queue and to the pending slot.
void GlyphCache::releaseGlyph(Glyph* glyph)
{
    assert(glyph->references > 0);
    if (--glyph->references != 0)
        return;
    if (glyph->state == kGlyphQueued)
        makeIdle(glyph);
    if (pending_ == glyph)
        pending_ = nullptr;
}

void GlyphCache::freeString(GlyphString* string)
{
    if (!string)
        return;
    for (uint32_t i = 0; i < string->count; ++i) {
        GlyphStringEntry& entry = string->entries[i];
        if (!entry.glyph)
            continue; // the cache went first
        // Unlinking comes before the string is deleted, since the glyph's user list would
        // otherwise point into freed entries.
        entry.glyph->users.remove(&entry);
        releaseGlyph(entry.glyph);
    }
    delete string;
}

void GlyphCache::setGlyphPage(Glyph* glyph, GlyphPage* page, float u, float v)
{
    if (page != glyph->page || u != glyph->u || v != glyph->v) {
        // Walks entries, not strings, so a string that uses the glyph twice is counted twice,
        // matching its count. The old page is still in glyph->page here and decides whether the
        // string gains or loses a placed entry; a move from one place to another changes only the
        // frame stamp.
        for (GlyphStringEntry* entry = glyph->users.front(); entry; entry = decltype(glyph->users)::next(entry)) {
            GlyphString* string = entry->owner;
            if (!glyph->page && page)
                ++string->placedCount;
            else if (glyph->page && !page)
                --string->placedCount;
            if (page)
                string->lastPlacementFrame = frame_;
        }
    }
    glyph->page = page;
    glyph->u = u;
    glyph->v = v;
    if (page)
        glyph->placedFrame = frame_;
}

// Keeps the queue sorted with the lowest number first and equal priorities in order of arrival: a
// new 3 goes behind the threes in 1, 3, 3, 5. The glyph must not be queued already, or the
// position found could be the glyph itself.
void GlyphCache::enqueue(Glyph* glyph)
{
    Glyph* position = queue_.front();
    while (position && position->priority <= glyph->priority)
        position = GlyphList::next(position);
    listOf(glyph).remove(glyph);
    glyph->state = kGlyphQueued;
    queue_.insertBefore(position, glyph);
}

Status GlyphCache::requestGlyph(Glyph* glyph, int32_t priority)
{
    const bool first = glyph->lastRequestFrame != frame_;
    const bool better = priority < glyph->priority;
    // The first request in a frame replaces the old priority even with a worse one; after that
    // only a better one counts. After a 5 in the last frame, a 9 is taken now, and a second
    // request with 12 in this frame is ignored.
    if (first || better)
        glyph->priority = int16_t(std::clamp(priority, -0x8000, 0x7fff));
    glyph->lastRequestFrame = frame_;
    if (glyph->state == kGlyphPlaced || !(first || better))
        return glyph->state == kGlyphPlaced && glyph->placedFrame == frame_ ? kGlyphPlacedNow
            : glyph->state == kGlyphPlaced                                  ? 0
                                                                            : kGlyphNotReady;
    if (!glyph->image.pixels) {
        // There is one slot because one glyph is rendered per frame. On equal priority the earlier
        // request keeps it.
        if (!pending_ || pending_->priority > glyph->priority)
            pending_ = glyph;
        return kGlyphNotReady;
    }
    // The priority has already changed, so a queued glyph is taken out and inserted again at its
    // new position. This also frees its slot before the length is checked.
    if (glyph->state == kGlyphQueued)
        makeIdle(glyph);
    // In a full queue a glyph of priority 3 pushes out a last one of 7, but not another 3. The
    // loser keeps its image and can be queued again by a later request.
    if (queue_.size() == kQueueLength && glyph->priority < queue_.back()->priority)
        makeIdle(queue_.back());
    if (queue_.size() == kQueueLength)
        return kGlyphNotReady;
    enqueue(glyph);
    return kGlyphNotReady;
}

// Answers from the string's own counters when every entry is placed, and asks glyph by glyph
// otherwise. A repeated request in the same frame with no better priority ends early, as its
// glyphs have already been asked for.
Status GlyphCache::requestString(GlyphString* string, int32_t priority)
{
    const bool first = string->lastRequestFrame != frame_;
    const bool better = priority < string->priority;
    if (first || better)
        string->priority = int16_t(std::clamp(priority, -0x8000, 0x7fff));
    string->lastRequestFrame = frame_;
    if (string->placedCount == string->count) {
        // Each glyph is marked as asked for, so that it keeps its place.
        for (uint32_t i = 0; i < string->count; ++i)
            if (Glyph* glyph = string->entries[i].glyph)
                glyph->lastRequestFrame = frame_;
        return string->lastPlacementFrame == frame_ && string->count > 0 ? kGlyphPlacedNow : 0;
    }
    if (!(first || better))
        return kGlyphNotReady;
    for (uint32_t i = 0; i < string->count; ++i) {
        // Once the pending slot and the full queue both hold glyphs at least as urgent, no further
        // glyph of this string could win either, so the loop stops.
        if (pending_ && pending_->priority <= priority && queue_.size() == kQueueLength
            && queue_.back()->priority <= priority)
            return kGlyphNotReady;
        Glyph* glyph = string->entries[i].glyph;
        if (!glyph)
            return kErrInvalidArgument;
        Status status = requestGlyph(glyph, priority);
        if (status != 0 && status != kGlyphNotReady && status != kGlyphPlacedNow)
            return status;
    }
    // Requests only queue glyphs and placement happens in beginFrame, so a string that was
    // incomplete on entry is still incomplete here.
    return kGlyphNotReady;
}

Status GlyphCache::bindPage(uint32_t index)
{
    if (index >= pages_.size() || !context_)
        return kErrInvalidArgument;
    return context_->bindTexture(pages_[index].texture, 0) ? 0 : kErrInvalidArgument;
}

void GlyphCache::beginFrame()
{
    // Advanced before placing, so glyphs placed below carry the new frame number and requestString
    // reports them as placed now.
    ++frame_;
    while (Glyph* glyph = queue_.front()) {
        Status status = allocator_->place(glyph);
        if (status == 0) {
            queue_.remove(glyph);
            glyph->state = kGlyphPlaced;
            placed_.pushBack(glyph);
        } else if (status == kErrInvalidArgument) {
            makeIdle(glyph); // can never be placed: let the others through
        } else {
            // Any other status ends placement for this frame, so a less urgent glyph is not tried
            // ahead of the one that found no room.
            break;
        }
    }
    // The queue starts each frame empty. Glyphs left over keep their images and come back only if
    // they are requested again.
    while (Glyph* glyph = queue_.front())
        makeIdle(glyph);
}

Status GlyphCache::renderGlyph(Glyph* glyph)
{
    if (!openFont(glyph->font))
        return kGlyphRenderFailed;
    if (glyph->font->font->render(glyph->character, *cell_) != 0)
        return kGlyphRenderFailed;
    const int width = glyphImageWidth(cell_->width);
    const size_t bytes = size_t(width) * kGlyphImageHeight * 2;
    // An image of zero width still asks for one byte, because a non-null pixel pointer is what
    // marks a glyph as rendered.
    auto* pixels = static_cast<uint8_t*>(images_->allocate(std::max<size_t>(bytes, 1)));
    if (!pixels)
        return kErrNoMemory; // stays without image; rendered again when next pending
    downsampleGlyph(*cell_, filter_, pixels);
    glyph->image.pixels = pixels;
    glyph->image.width = uint16_t(width);
    glyph->image.height = kGlyphImageHeight;
    return 0;
}

void GlyphCache::endFrame()
{
    Glyph* glyph = pending_;
    // Cleared before rendering, so a glyph that fails does not hold the slot; it returns only
    // through a new request.
    pending_ = nullptr;
    if (!glyph)
        return;
    // With an empty queue the fresh image goes straight in and can be placed by the next
    // beginFrame. Otherwise the glyph stays idle and competes by priority at its next request.
    if (renderGlyph(glyph) == 0 && queue_.empty() && glyph->state == kGlyphIdle)
        enqueue(glyph);
}

// Affects the texture bound at the time of the call and does not check for the anisotropy
// extension itself; makePages asks the label services before calling it.
void useAnisotropicFiltering(float fraction, float driverMaximum)
{
    GlApi* gl = currentGlApi();
    if (!gl)
        return;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // The pages hold one level: without the limit a mipmap filter leaves the
    // texture incomplete, and it samples as black.
    if (gl->capabilities.version() >= GlVersion { 1, 2 })
        gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    // Blends from 1, no anisotropy, to the driver's maximum: a fraction of 0.5 with a maximum of
    // 16 gives 8.5.
    gl->TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, (1 - fraction) + fraction * driverMaximum);
}

// ---- the global cache

namespace {
std::atomic<GlyphCache*> globalCache { nullptr };
// Held by pointer because a once_flag can be neither reset nor assigned; destroyGlyphCache puts a
// new one in its place.
std::unique_ptr<std::once_flag> globalOnce = std::make_unique<std::once_flag>();
} // namespace

GlyphCache* getGlyphCache(
    igVisualContext* context, uint32_t pageWidth, uint32_t pageHeight, int32_t, uint32_t fontPages, uint32_t)
{
    std::call_once(*globalOnce, [&] {
        globalCache.store(new GlyphCache(context, pageWidth, pageHeight, fontPages), std::memory_order_release);
    });
    // Pairs with the release store above, as does the load in currentGlyphCache, so a thread that
    // sees the pointer also sees the finished cache.
    return globalCache.load(std::memory_order_acquire);
}

GlyphCache* currentGlyphCache()
{
    return globalCache.load(std::memory_order_acquire);
}

void destroyGlyphCache()
{
    // At shutdown, on the main thread, with nobody asking any more.
    delete globalCache.exchange(nullptr);
    // With a fresh flag, a later getGlyphCache builds a new cache instead of returning null.
    globalOnce = std::make_unique<std::once_flag>();
}
