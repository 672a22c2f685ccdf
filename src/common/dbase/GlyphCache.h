// GlyphCache: characters rendered once, with a dark halo, into a few texture
// pages, so that every label is drawn as textured quads. A label's text is a
// GlyphString of references to Glyphs (one per font and code point). Each
// frame at most one character is rendered (endFrame); rendered glyphs wait in
// a queue of at most kQueueLength, by priority, for a place in a page
// (beginFrame); glyphs not asked for during more than kEvictionAge frames can
// lose their place to others. A glyph keeps its image for the life of the
// cache, so a glyph placed again costs only a texture copy.
//
// Main thread only (it calls the visual context). The one global cache is
// made under a once flag, so a second thread asking at start-up waits.
#pragma once

#include "common/base/Status.h"
#include "common/dbase/GlyphFormats.h"
#include "common/dbase/IntrusiveList.h"
#include "platform/font/GlyphFont.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class Allocator;
class BoundaryTagHeap;
class GlyphPageAllocator;
class PageRegionAllocator;
class igImage;
class igVisualContext;
struct Glyph;
struct GlyphString;
struct GlyphSpan;

// Status codes of the glyph cache and its users.
constexpr Status kGlyphNotReady = 0x60040001; // not rendered yet, queue or pages full: try in a later frame
constexpr Status kGlyphPlacedNow = 0x60040002; // ready, and (re)placed in this frame
constexpr Status kGlyphRenderFailed = 0xE0040005;

// One font of the cache: what the settings asked for, and its face once opened.
struct GlyphFontRecord {
    std::u16string face;
    uint32_t attributes = 0; // italic, strike-out, underline
    int32_t weight = 0; // 0..9
    std::unique_ptr<font::GlyphFont> font; // opened on first measurement
    bool openTried = false; // a font that cannot open is not asked for again, glyph after glyph
};

// A glyph's downsampled image: LA88 texels, bottom row first, from the cache's heap.
struct GlyphBitmap {
    uint8_t* pixels = nullptr;
    uint16_t width = 0; // texels, a multiple of 4
    uint16_t height = 0;
};

struct GlyphPage {
    int32_t texture = -1;
    int32_t index = 0;
    uint32_t width = 0, height = 0;
};

// A GlyphString's reference to one glyph, linked into that glyph's users.
struct GlyphStringEntry {
    ListLinks<GlyphStringEntry> userLinks;
    Glyph* glyph = nullptr;
    GlyphString* owner = nullptr;
};

enum GlyphState : uint16_t { kGlyphIdle = 0, kGlyphQueued = 1, kGlyphPlaced = 2 };

struct Glyph {
    ListLinks<Glyph> links; // in exactly one of the placed, queued and idle lists
    uint32_t references = 0;
    uint32_t lastRequestFrame = UINT32_MAX; // never requested
    uint32_t placedFrame = 0;
    int16_t priority = 0x7fff; // lower is served first
    uint16_t state = kGlyphIdle;
    GlyphFontRecord* font = nullptr;
    char32_t character = 0; // a code point: surrogate pairs make one glyph
    // Metrics in texture coordinates of a page.
    float a = 0, b = 0, c = 0, h = 0;
    GlyphBitmap image;
    GlyphPage* page = nullptr;
    float u = 0, v = 0; // the image's bottom-left texel
    GlyphSpan* span = nullptr;
    IntrusiveList<GlyphStringEntry, &GlyphStringEntry::userLinks> users;
};

struct GlyphString {
    uint32_t lastRequestFrame = UINT32_MAX;
    uint32_t lastPlacementFrame = 0; // the latest frame one of its glyphs got a place
    int16_t priority = 0x7fff;
    uint32_t placedCount = 0;
    uint32_t count = 0;
    std::unique_ptr<GlyphStringEntry[]> entries; // in text order
    float width = 0; // sum of a + b + c
    float height = 0; // the largest h
};

class GlyphCache {
public:
    static constexpr uint32_t kQueueLength = 8;
    static constexpr uint32_t kEvictionAge = 10; // frames a placed glyph is kept unasked
    static constexpr size_t kMaxStringUnits = 65535;
    static constexpr uint32_t kImageRegionBytes = 0x20000; // regions of the image heap

    // Opens the face of a font record; tests hand in fakes.
    using FontOpener = std::function<std::unique_ptr<font::GlyphFont>(const GlyphFontRecord&)>;

    // pageWidth, pageHeight: texels (clamped by the caller, see GlyphFormats.h);
    // pageCount: font pages. imageAllocator (null: the cache's own heap) serves glyph images.
    GlyphCache(igVisualContext* context, uint32_t pageWidth, uint32_t pageHeight, uint32_t pageCount,
        FontOpener opener = {}, Allocator* imageAllocator = nullptr);
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // The font of the settings root.glyphInfo.fontFace, fontAttr and fontWeight
    // (an attribute value outside 0..7 and a weight outside 0..9 count as 0).
    GlyphFontRecord* getDefaultFont();
    // The listed font with this face (exact), attributes and weight, or a new
    // one. A null face counts as empty. Nothing is opened yet.
    GlyphFontRecord* findFont(const char16_t* face, uint32_t attributes, int32_t weight);

    // A string of `text` (UTF-16; a surrogate pair is one glyph, a lone
    // surrogate draws U+FFFD). Empty text or text of more than
    // kMaxStringUnits units gives kErrInvalidArgument; a glyph that cannot
    // be measured fails the string. *out is null on failure.
    Status createString(GlyphFontRecord* font, std::u16string_view text, GlyphString** out);
    // Releases the string's glyphs and frees it; null is allowed.
    void freeString(GlyphString* string);
    // Asks for the string's glyphs to be placed: 0 ready, kGlyphPlacedNow
    // ready since this frame, kGlyphNotReady not yet (or an error).
    Status requestString(GlyphString* string, int32_t priority);
    // Binds page `index` on texture unit 0; kErrInvalidArgument past the pages.
    Status bindPage(uint32_t index);
    // The height of a glyph cell in texture coordinates.
    float cellHeight() const { return kGlyphImageRows * pageHeightReciprocal_; }

    // Once per frame each, before and after the scene passes.
    void beginFrame();
    void endFrame();

    uint32_t pageWidth() const { return pageWidth_; }
    uint32_t pageHeight() const { return pageHeight_; }
    uint32_t pageCount() const { return uint32_t(pages_.size()); }
    const GlyphPage& page(uint32_t index) const { return pages_[index]; }
    uint32_t frame() const { return frame_; }
    igVisualContext* context() const { return context_; }

    // For tests and tools: the lists and the pending glyph.
    uint32_t queuedCount() const { return queue_.size(); }
    const Glyph* queueFront() const { return queue_.front(); }
    const Glyph* queueBack() const { return queue_.back(); }
    const Glyph* pendingGlyph() const { return pending_; }
    Glyph* findGlyph(GlyphFontRecord* font, char32_t character) const;
    GlyphPageAllocator& allocator() { return *allocator_; }

    // Moves a glyph between its lists; used by the page allocator on eviction.
    void setGlyphPage(Glyph* glyph, GlyphPage* page, float u, float v);
    void makeIdle(Glyph* glyph);

private:
    static constexpr int kGlyphImageRows = 28;
    using GlyphList = IntrusiveList<Glyph, &Glyph::links>;

    Status getGlyph(GlyphFontRecord* font, char32_t character, Glyph** out);
    void releaseGlyph(Glyph* glyph);
    Status requestGlyph(Glyph* glyph, int32_t priority);
    Status renderGlyph(Glyph* glyph);
    Status createGlyph(GlyphFontRecord* font, char32_t character, Glyph** out);
    bool openFont(GlyphFontRecord* font);
    GlyphList& listOf(const Glyph* glyph);
    void enqueue(Glyph* glyph);
    void makePages();

    igVisualContext* context_;
    uint32_t pageWidth_, pageHeight_;
    float pageWidthReciprocal_, pageHeightReciprocal_;
    FontOpener opener_;
    std::vector<std::unique_ptr<GlyphFontRecord>> fonts_;
    std::vector<GlyphPage> pages_;
    uint32_t frame_ = 0;
    GlyphList placed_, queue_, idle_;
    struct Key {
        const GlyphFontRecord* font;
        char32_t character;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const { return std::hash<char32_t>()(key.character); }
    };
    std::unordered_map<Key, std::unique_ptr<Glyph>, KeyHash> glyphs_; // every glyph ever made
    Glyph* pending_ = nullptr;
    std::unique_ptr<GlyphPageAllocator> allocator_;
    PageRegionAllocator* regions_ = nullptr;
    BoundaryTagHeap* heap_ = nullptr;
    Allocator* images_;
    std::array<float, 4> filter_;
    std::unique_ptr<font::GlyphCell> cell_; // the one rendering buffer
    igImage* blankPage_ = nullptr;
};

// The global cache, made on the first call from the settings' values as the
// start-up clamps them; later calls ignore their arguments. mipLevels and
// iconPages are taken and not used.
GlyphCache* getGlyphCache(igVisualContext* context, uint32_t pageWidth, uint32_t pageHeight, int32_t mipLevels,
    uint32_t fontPages, uint32_t iconPages);
// The global cache or null.
GlyphCache* currentGlyphCache();
// Destroys the global cache. Every GlyphString must have been freed.
void destroyGlyphCache();

// Mipmap filtering with anisotropy on the texture bound on unit 0, which
// holds one level: the level limit is set with it, or the driver finds the
// texture incomplete. Shared by the glyph pages, overlays and the texture table.
void useAnisotropicFiltering(float fraction, float driverMaximum);
