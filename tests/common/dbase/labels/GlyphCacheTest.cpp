// The glyph cache against a fake font: the page allocator's spans and
// evictions, the placement queue, a string's status over frames, surrogate
// pairs, failures of the font and of the image heap, and the page textures.
#include "LabelFixture.h"

#include "common/dbase/GlyphFilter.h"
#include "common/dbase/GlyphFormats.h"
#include "common/dbase/GlyphPageAllocator.h"
#include "kit/graphics/igImageFormat.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

using GlyphCacheTest = LabelFixture;

// A glyph made by hand with an image `width` texels wide, for the allocator alone.
struct HandGlyph {
    // The glyph points into this object's own pixel buffer, two bytes a texel, and the allocator
    // keeps the glyph's address once it is placed. The object must therefore stay where it is, and
    // alive, for as long as its glyph sits in a page.
    explicit HandGlyph(uint32_t width, uint32_t pageHeight)
        : pixels(size_t(width) * kGlyphImageHeight * 2, 0x5a)
    {
        glyph.image.pixels = pixels.data();
        glyph.image.width = uint16_t(width);
        glyph.image.height = kGlyphImageHeight;
        glyph.h = float(kGlyphImageHeight) / float(pageHeight);
    }
    std::vector<uint8_t> pixels;
    Glyph glyph;
};

// Moves the frame counter with beginFrame alone, so no glyph is asked for or rendered on the way.
// A cache already at or past the frame is left as it is.
void advanceTo(GlyphCache& cache, uint32_t frame)
{
    while (cache.frame() < frame)
        cache.beginFrame();
}

TEST_F(GlyphCacheTest, ImagesTakeWholeUnitsAfterOneFreeUnit)
{
    struct Case {
        uint32_t pageWidth, imageWidth, units, texel;
    };
    // A unit is 4 texels and the image starts after one free unit, so the length is width / 4 + 1:
    // 40 texels take 10 + 1 = 11 units and 252 take 63 + 1 = 64, all that a 256-texel row has. The
    // first image of a row thus begins at texel 4.
    const Case cases[] = {
        { 1024, 40, 11, 4 }, { 1024, 4, 2, 4 }, { 256, 128, 33, 4 }, { 256, 252, 64, 4 }, // exactly a row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pageWidth << " wide page, " << c.imageWidth << " texel image");
        GlyphCache& glyphs = makeCache(c.pageWidth, 32, 1);
        EXPECT_EQ(glyphs.allocator().unitsPerRow(), c.pageWidth / 4);
        HandGlyph hand(c.imageWidth, 32);
        // Drops the calls made while the page textures were set up, so that the one upload counted
        // below is that of the image.
        gl->clearCalls();
        ASSERT_EQ(glyphs.allocator().place(&hand.glyph), 0u);
        ASSERT_NE(hand.glyph.span, nullptr);
        EXPECT_EQ(hand.glyph.span->length, c.units);
        // Exact comparison works because the page widths are powers of two: dividing by them and
        // multiplying again loses nothing.
        EXPECT_EQ(hand.glyph.u * float(c.pageWidth), float(c.texel));
        EXPECT_EQ(hand.glyph.v, 0.0f);
        // The image went into the page at that texel, every byte of it.
        const auto uploads = gl->callTexts(GlEntry::TexSubImage2D);
        ASSERT_EQ(uploads.size(), 1u);
        // The text searched for is x offset, y offset, width and height in the order
        // glTexSubImage2D takes them, as in ", 4, 0, 40, 28," for the first case.
        EXPECT_NE(uploads[0].find(", " + std::to_string(c.texel) + ", 0, " + std::to_string(c.imageWidth) + ", 28,"),
            std::string::npos)
            << uploads[0];
        // The page's span still refers to hand.glyph, so the cache has to go before hand leaves
        // scope at the end of the turn.
        cache.reset();
    }
}

TEST_F(GlyphCacheTest, ImageWiderThanARowIsRefusedAndLetsOthersThrough)
{
    GlyphCache& glyphs = makeCache(64, 32, 1); // 16 units a row
    HandGlyph wide(64, 32); // needs 17
    // An image that could not fit even an empty row is an invalid argument. That is a different
    // answer from kGlyphNotReady, which means there is no room at the moment.
    EXPECT_EQ(glyphs.allocator().place(&wide.glyph), kErrInvalidArgument);
    EXPECT_EQ(wide.glyph.page, nullptr);

    // Through the queue: the wide glyph is served first but cannot block the next.
    characters[U'W'] = { { 0, 120, 0 }, 128 }; // a 64-texel image
    // A 16-pixel cell halves to 8 texels, which is 3 units, so this one fits the 16-unit row
    // easily.
    characters[U'n'] = { { 0, 10, 0 }, 16 };
    GlyphString* text = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"Wn", &text), 0u);
    Status status = kGlyphNotReady;
    // Six frames leave room to spare: one rendering a frame for each of the two glyphs, then the
    // placing of 'n'.
    for (int i = 0; i < 6; ++i)
        frame([&] { status = glyphs.requestString(text, 1); });
    // A string is ready when all its glyphs are in pages, so the refused 'W' keeps it waiting
    // although 'n' has its place.
    EXPECT_EQ(status, kGlyphNotReady);
    EXPECT_NE(glyphs.findGlyph(glyphs.getDefaultFont(), U'n')->page, nullptr);
    EXPECT_EQ(glyphs.findGlyph(glyphs.getDefaultFont(), U'W')->page, nullptr);
    glyphs.freeString(text);
}

TEST_F(GlyphCacheTest, EvictionTakesTheNewestGlyphOlderThanTenFrames)
{
    // One row per glyph: 16 units, 15 taken by each image.
    struct Case {
        const char* name;
        std::vector<uint32_t> askedIn; // one glyph per row
        uint32_t placeAt;
        int evicted; // index into askedIn, -1 none
    };
    // A glyph may be evicted when its last request is more than ten frames old: at 110 a request
    // from 100 is 10 old and stays, at 111 it is 11 old and goes. Of two stale glyphs the later
    // asked one loses, 60 before 50. UINT32_MAX marks a glyph never asked for and needs its own
    // check, since the unsigned age 100 - UINT32_MAX would wrap to 101 and look stale.
    const Case cases[] = {
        { "asked in 100, placing in 110", { 100 }, 110, -1 },
        { "asked in 100, placing in 111", { 100 }, 111, 0 },
        { "stale 50 and 60", { 50, 60 }, 100, 1 },
        { "stale 60 and 50", { 60, 50 }, 100, 0 },
        { "stale 50 and fresh 95", { 50, 95 }, 100, 0 },
        { "never asked", { UINT32_MAX }, 100, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphCache& glyphs = makeCache(64, uint32_t(32 * c.askedIn.size()), 1);
        std::vector<std::unique_ptr<HandGlyph>> placed;
        for (uint32_t asked : c.askedIn) {
            // 56 texels take 14 + 1 = 15 of the 16 units, so each glyph fills a row of its own and
            // the page is full after the loop. The objects are held by pointer because growing the
            // vector must not move a placed glyph.
            placed.push_back(std::make_unique<HandGlyph>(56, 32 * c.askedIn.size()));
            ASSERT_EQ(glyphs.allocator().place(&placed.back()->glyph), 0u);
            // Stands in for a request: no string is involved here, so the frame is written by
            // hand, ahead of the cache's counter, which catches up in advanceTo.
            placed.back()->glyph.lastRequestFrame = asked;
        }
        // The rows are noted while every glyph is still placed, to be compared with the newcomer's
        // row after an eviction.
        std::vector<float> rows;
        for (auto& hand : placed)
            rows.push_back(hand->glyph.v);
        advanceTo(glyphs, c.placeAt);
        HandGlyph newcomer(56, 32 * c.askedIn.size());
        const Status status = glyphs.allocator().place(&newcomer.glyph);
        if (c.evicted < 0) {
            // A full page without a stale glyph is a passing state, not an error, and the attempt
            // must leave the placed glyphs alone.
            EXPECT_EQ(status, kGlyphNotReady);
            for (auto& hand : placed)
                EXPECT_NE(hand->glyph.page, nullptr);
        } else {
            ASSERT_EQ(status, 0u);
            // Checks both directions: the expected glyph has lost its page and no other one has.
            for (size_t i = 0; i < placed.size(); ++i)
                EXPECT_EQ(placed[i]->glyph.page == nullptr, int(i) == c.evicted) << "glyph " << i;
            EXPECT_EQ(newcomer.glyph.v, rows[size_t(c.evicted)]); // in the loser's row
        }
        cache.reset();
    }
}

TEST_F(GlyphCacheTest, FreedSpansMergeWithFreeNeighbours)
{
    GlyphCache& glyphs = makeCache(64, 32, 1); // one row of 16 units
    // 16 texels are 4 units plus the free one, so three images use 15 units and leave 1.
    HandGlyph first(16, 32), second(16, 32), third(16, 32); // 5 units each
    for (HandGlyph* hand : { &first, &second, &third })
        ASSERT_EQ(glyphs.allocator().place(&hand->glyph), 0u);
    // A reference, so the span counts below follow each eviction.
    const GlyphRow& row = glyphs.allocator().row(0);
    EXPECT_EQ(row.spans.size(), 4u); // three used, one free unit at the end

    glyphs.allocator().evict(&first.glyph);
    glyphs.allocator().evict(&third.glyph); // merges with the free unit after it
    // What remains is 5 free units, 5 used by the second glyph and 5 + 1 = 6 free. The first span
    // has no free neighbour yet and stays apart.
    EXPECT_EQ(row.spans.size(), 3u);
    EXPECT_EQ(glyphs.allocator().bucket(6).size(), 1u);

    glyphs.allocator().evict(&second.glyph); // free on both sides: one span of the whole row
    ASSERT_EQ(row.spans.size(), 1u);
    EXPECT_EQ(row.spans.front()->start, 0);
    EXPECT_EQ(row.spans.front()->length, 16);
    EXPECT_EQ(row.spans.front()->glyph, nullptr);
    // Free spans are listed in buckets by their length, and the bucket holds the same span object
    // as the row. A merge therefore has to take the old spans out of their buckets.
    EXPECT_EQ(glyphs.allocator().bucket(16).front(), row.spans.front());
    // An entry left behind in a shorter bucket would offer units that now belong to the merged
    // span.
    for (uint32_t length = 1; length < 16; ++length)
        EXPECT_TRUE(glyphs.allocator().bucket(length).empty()) << length;
}

TEST_F(GlyphCacheTest, QueueKeepsEightByPriority)
{
    GlyphCache& glyphs = makeCache(256, 256, 1);
    GlyphFontRecord* font = glyphs.getDefaultFont();
    // Nine characters rendered and idle: one frame each, no requests pending.
    const std::u16string letters = u"abcdefghi";
    std::vector<GlyphString*> strings;
    for (char16_t letter : letters) {
        GlyphString* string = nullptr;
        ASSERT_EQ(glyphs.createString(font, std::u16string(1, letter), &string), 0u);
        strings.push_back(string);
        // Only one glyph is rendered in a frame, so each letter gets a frame of its own and the
        // queue is empty again before the next one.
        frame([&] { glyphs.requestString(string, 5); });
    }
    // Take every glyph out of the pages' way: the next frame's requests only queue.
    cache->beginFrame();
    // Evicting frees the place in the page, and makeIdle resets the state so that the next request
    // queues the glyph anew. The rendered images are not needed again for this test.
    for (GlyphString* string : strings)
        glyphs.allocator().evict(string->entries[0].glyph), glyphs.makeIdle(string->entries[0].glyph);
    // Eight requests of equal priority fill the queue to its limit; the ninth letter is held back
    // for the cases below.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(glyphs.requestString(strings[i], 5), kGlyphNotReady);
    ASSERT_EQ(glyphs.queuedCount(), 8u);
    const Glyph* last = glyphs.queueBack();

    struct Case {
        int priority;
        bool displaces;
    };
    // The cases share one queue, so their order matters: the refused request of priority 5 leaves
    // it unchanged for the request of priority 4. A lower number is more urgent, and an equal one
    // does not displace anybody.
    for (const Case& c : { Case { 5, false }, Case { 4, true } }) {
        SCOPED_TRACE(c.priority);
        EXPECT_EQ(glyphs.requestString(strings[8], c.priority), kGlyphNotReady);
        EXPECT_EQ(glyphs.queuedCount(), 8u);
        EXPECT_EQ(glyphs.queueBack() == last, !c.displaces);
        if (c.displaces) {
            // Priority 4 goes ahead of all the waiting fives, and the glyph pushed off the back
            // returns to idle, from where it can be asked for again.
            EXPECT_EQ(glyphs.queueFront(), strings[8]->entries[0].glyph);
            EXPECT_EQ(last->state, kGlyphIdle);
        }
    }
    for (GlyphString* string : strings)
        glyphs.freeString(string);
}

TEST_F(GlyphCacheTest, StringIsReadyInItsPlacingFrameOnceAndSteadyAfter)
{
    GlyphCache& glyphs = makeCache();
    GlyphString* text = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"abba", &text), 0u);
    // The count is of characters, not of distinct glyphs: four entries share the two glyphs 'a'
    // and 'b'.
    EXPECT_EQ(text->count, 4u);
    // Frame by frame: one rendering a frame, the last glyph placed in the
    // frame after its rendering.
    std::vector<Status> answers;
    for (int i = 0; i < 6; ++i)
        frame([&] { answers.push_back(glyphs.requestString(text, 3)); });
    // Frame 0 renders 'a' and frame 1 renders 'b'. In frame 2 'b' gets its place, which completes
    // the string and is reported once as kGlyphPlacedNow; from then on the answer is 0.
    const std::vector<Status> expected = { kGlyphNotReady, kGlyphNotReady, kGlyphPlacedNow, 0, 0, 0 };
    EXPECT_EQ(answers, expected);
    EXPECT_EQ(fakes.size(), 1u);
    // Each character is rendered once, in the order of the text, although both occur twice.
    EXPECT_EQ(fakes[0]->rendered, (std::vector<char32_t> { U'a', U'b' }));
    // A second request in the same frame gives the same answer.
    EXPECT_EQ(glyphs.requestString(text, 3), 0u);
    glyphs.freeString(text);
}

TEST_F(GlyphCacheTest, GlyphsOfAStringInUseKeepTheirPlace)
{
    // One glyph a page: 'b' can only have the place of 'a'.
    characters[U'a'] = { { 0, 100, 0 }, 108 };
    characters[U'b'] = { { 0, 100, 0 }, 108 };
    // A cell of 108 pixels halves to 54 texels, so two such images cannot share the single
    // 64-texel row.
    GlyphCache& glyphs = makeCache(64, 32, 1);
    GlyphString *a = nullptr, *b = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"a", &a), 0u);
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"b", &b), 0u);
    for (int i = 0; i < 30; ++i)
        frame([&] { glyphs.requestString(a, 1); });
    ASSERT_EQ(glyphs.requestString(a, 1), 0u);
    // Asked for every frame while ready: never stale, never evicted.
    for (int i = 0; i < 30; ++i)
        frame([&] {
            // A request for a ready string still has to refresh its glyphs' request frame, or 'a'
            // would become stale after ten frames and lose its place to 'b'.
            EXPECT_EQ(glyphs.requestString(a, 1), 0u);
            // Priority 0 puts 'b' ahead in the queue but gives it no right to evict a glyph that
            // is still in use.
            EXPECT_EQ(glyphs.requestString(b, 0), kGlyphNotReady);
        });
    // Once 'a' is no longer asked for, 'b' takes its place after ten frames.
    Status status = kGlyphNotReady;
    // 'a' can be evicted from the eleventh frame after its last request, so 14 turns are enough.
    // The loop stops at kGlyphPlacedNow because that answer lasts a single frame.
    for (int i = 0; i < 14 && status != kGlyphPlacedNow; ++i)
        frame([&] { status = glyphs.requestString(b, 0); });
    EXPECT_EQ(status, kGlyphPlacedNow);
    EXPECT_EQ(a->entries[0].glyph->page, nullptr);
    // An eviction also has to reach the strings that use the glyph: were the count left at 1, this
    // string would go on passing for ready.
    EXPECT_EQ(a->placedCount, 0u);
    glyphs.freeString(a);
    glyphs.freeString(b);
}

TEST_F(GlyphCacheTest, MetricsComeFromThePenAdjustedWidths)
{
    characters[U'x'] = { { -3, 21, 5 }, 32 };
    GlyphCache& glyphs = makeCache(256, 512, 1);
    GlyphString* text = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"x", &text), 0u);
    // No frame has run yet: the metrics are complete as soon as the string is created, before
    // anything is rendered.
    const Glyph* x = text->entries[0].glyph;
    // Pixels are halved to texels and divided by the page width. The outer widths give -3 / 2 =
    // -1.5 and 5 / 2 = 2.5, while the middle one counts a pixel more, (21 + 1) / 2 = 11.
    EXPECT_FLOAT_EQ(x->a, -1.5f / 256);
    EXPECT_FLOAT_EQ(x->b, 11.0f / 256);
    EXPECT_FLOAT_EQ(x->c, 2.5f / 256);
    // Heights are fractions of the page height, here 512, and not of its width.
    EXPECT_FLOAT_EQ(x->h, 28.0f / 512);
    EXPECT_FLOAT_EQ(glyphs.cellHeight(), 28.0f / 512);
    EXPECT_FLOAT_EQ(text->width, x->a + x->b + x->c);
    EXPECT_FLOAT_EQ(text->height, x->h);
    glyphs.freeString(text);
}

TEST_F(GlyphCacheTest, TextBecomesCodePoints)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::vector<char32_t> glyphs;
    };
    // A high and a low surrogate in that order join into one code point: 0xD834 and 0xDD1E give
    // 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E. Any other surrogate becomes U+FFFD by itself, and
    // the unit after it is read afresh, so the 'b' behind a lone high one survives.
    const Case cases[] = {
        { "pair", u"a\U0001D11Eb", { U'a', 0x1D11E, U'b' } },
        { "lone high", std::u16string { u'a', char16_t(0xD834), u'b' }, { U'a', 0xFFFD, U'b' } },
        { "lone low", std::u16string { char16_t(0xDD1E), u'b' }, { 0xFFFD, U'b' } },
        { "high at the end", std::u16string { u'a', char16_t(0xD834) }, { U'a', 0xFFFD } },
        { "reversed pair", std::u16string { char16_t(0xDD1E), char16_t(0xD834) }, { 0xFFFD, 0xFFFD } },
    };
    GlyphCache& glyphs = makeCache();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlyphString* text = nullptr;
        ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), c.text, &text), 0u);
        std::vector<char32_t> made;
        // The count follows the code points: the four UTF-16 units of the first case make three
        // entries.
        for (uint32_t i = 0; i < text->count; ++i)
            made.push_back(text->entries[i].glyph->character);
        EXPECT_EQ(made, c.glyphs);
        glyphs.freeString(text);
    }
}

TEST_F(GlyphCacheTest, BadTextAndUnmeasurableCharactersGiveNoString)
{
    unmeasurable = { U'?' };
    GlyphCache& glyphs = makeCache();
    struct Case {
        const char* name;
        std::u16string text;
        Status status;
    };
    // The length limit is 65535 units, so 65536 is the first length refused. The last case fails
    // at its third character, after 'a' and 'b' have already been taken.
    const Case cases[] = {
        { "empty", u"", kErrInvalidArgument },
        { "too long", std::u16string(65536, u'a'), kErrInvalidArgument },
        { "unmeasurable", u"ab?", kErrInvalidArgument },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as a non-null pointer, which is not dereferenced, so that the check for nullptr
        // proves a failed call clears the result.
        GlyphString* text = reinterpret_cast<GlyphString*>(&glyphs);
        EXPECT_EQ(glyphs.createString(glyphs.getDefaultFont(), c.text, &text), c.status);
        EXPECT_EQ(text, nullptr);
    }
    // The glyphs a failed string took were given back.
    EXPECT_EQ(glyphs.findGlyph(glyphs.getDefaultFont(), U'a')->references, 0u);
    GlyphString* longest = nullptr;
    EXPECT_EQ(glyphs.createString(glyphs.getDefaultFont(), std::u16string(65535, u'a'), &longest), 0u);
    glyphs.freeString(longest);
}

TEST_F(GlyphCacheTest, FailedRenderingOrImageAllocationIsRetried)
{
    GlyphCache& glyphs = makeCache();
    GlyphString* text = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"q", &text), 0u);
    Glyph* q = text->entries[0].glyph;

    // The image heap fails first. The glyph must end the frame without pixels and no longer
    // pending, or it would block every later rendering.
    images.failing = true;
    frame([&] { EXPECT_EQ(glyphs.requestString(text, 1), kGlyphNotReady); });
    EXPECT_EQ(q->image.pixels, nullptr);
    EXPECT_EQ(glyphs.pendingGlyph(), nullptr);

    // Now the heap works and the font fails. fakes[0] exists already because creating the string
    // opened the font to measure 'q'.
    fakes[0]->unrenderable = { U'q' };
    images.failing = false;
    frame([&] { EXPECT_EQ(glyphs.requestString(text, 1), kGlyphNotReady); });
    EXPECT_EQ(q->image.pixels, nullptr);

    fakes[0]->unrenderable.clear();
    frame([&] { EXPECT_EQ(glyphs.requestString(text, 1), kGlyphNotReady); });
    EXPECT_NE(q->image.pixels, nullptr);
    frame([&] { EXPECT_EQ(glyphs.requestString(text, 1), kGlyphPlacedNow); });
    // One rendering for each of the first three frames, failed ones included; the fourth frame
    // places the finished image without rendering it again.
    EXPECT_EQ(fakes[0]->rendered.size(), 3u);
    glyphs.freeString(text);
}

TEST_F(GlyphCacheTest, FreeingAStringLetsGoOfItsQueuedAndPendingGlyphs)
{
    GlyphCache& glyphs = makeCache();
    GlyphString* text = nullptr;
    ASSERT_EQ(glyphs.createString(glyphs.getDefaultFont(), u"ab", &text), 0u);
    // Asked for outside a full frame, so the rendering that endFrame would do is still outstanding
    // when the string is freed.
    glyphs.requestString(text, 1);
    EXPECT_NE(glyphs.pendingGlyph(), nullptr);
    glyphs.freeString(text);
    EXPECT_EQ(glyphs.pendingGlyph(), nullptr);
    // Without the release above, this would render a glyph that no string uses any more.
    glyphs.endFrame();
    EXPECT_TRUE(fakes[0]->rendered.empty());
    glyphs.freeString(nullptr);
}

TEST_F(GlyphCacheTest, FontsAreFoundByFaceAttributesAndWeight)
{
    GlyphCache& glyphs = makeCache();
    GlyphFontRecord* plain = glyphs.findFont(nullptr, 0, 0);
    // A null face and an empty one name the same font record, which is also the default while no
    // settings are bound. Any difference in attributes, weight or face, even in letter case, gives
    // another record.
    EXPECT_EQ(glyphs.findFont(u"", 0, 0), plain);
    EXPECT_EQ(glyphs.getDefaultFont(), plain);
    EXPECT_NE(glyphs.findFont(u"", 1, 0), plain);
    EXPECT_NE(glyphs.findFont(u"", 0, 7), plain);
    EXPECT_NE(glyphs.findFont(u"DejaVu Sans", 0, 0), plain);
    EXPECT_NE(glyphs.findFont(u"dejavu sans", 0, 0), glyphs.findFont(u"DejaVu Sans", 0, 0));

    // Settings out of range count as 0.
    mwValue* attributes = makeValue(u"glyphInfo.fontAttr", gIntType);
    mwValue* weight = makeValue(u"glyphInfo.fontWeight", gIntType);
    LabelServices services = labelServices();
    bindLabelSettings(services, root);
    setLabelServices(services);
    struct Case {
        int attributes, weight;
        uint32_t expectAttributes;
        int expectWeight;
    };
    // Attributes run from 0 to 7 and weights from 0 to 9. A value outside falls back to 0 and is
    // not cut to the nearest limit: weight 10 gives 0, not 9.
    const Case cases[] = { { 8, 10, 0, 0 }, { -1, -1, 0, 0 }, { 7, 9, 7, 9 }, { 1, 4, 1, 4 } };
    for (const Case& c : cases) {
        attributes->setInt(c.attributes);
        weight->setInt(c.weight);
        // The settings change after they were bound, so the default font has to be looked up from
        // their current values at each call.
        GlyphFontRecord* font = glyphs.getDefaultFont();
        EXPECT_EQ(font->attributes, c.expectAttributes);
        EXPECT_EQ(font->weight, c.expectWeight);
    }
}

TEST_F(GlyphCacheTest, PagesAreLinearClampedTexturesAndBindByIndex)
{
    GlyphCache& glyphs = makeCache(512, 256, 2);
    ASSERT_EQ(glyphs.pageCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        int width = 0, height = 0, format = 0, source = 0, mode = 0;
        ASSERT_TRUE(context->getTextureInfo(glyphs.page(i).texture, &width, &height, &format, &source, &mode));
        EXPECT_EQ(width, 512);
        EXPECT_EQ(height, 256);
        EXPECT_EQ(format, IG_GFX_TEXTURE_FORMAT_LA_88_16);
        EXPECT_EQ(context->getTextureMinFilter(glyphs.page(i).texture), IG_GFX_TEXTURE_FILTER_LINEAR);
    }
    EXPECT_EQ(glyphs.bindPage(1), 0u);
    EXPECT_EQ(context->getBoundTexture(0), glyphs.page(1).texture);
    // With two pages the indices are 0 and 1; an index equal to the count is refused.
    EXPECT_EQ(glyphs.bindPage(2), kErrInvalidArgument);
    // Taken while the cache is alive, so the difference afterwards shows that it deletes both of
    // its page textures.
    const size_t live = gl->liveTextures().size();
    cache.reset();
    EXPECT_EQ(gl->liveTextures().size(), live - 2);
}

TEST_F(GlyphCacheTest, AnisotropicPagesStayCompleteWithOneLevel)
{
    LabelServices services = labelServices();
    services.anisotropyUsable = [] { return true; };
    services.driverMaxAnisotropy = [] { return 16.0f; };
    mwValue* fraction = makeValue(u"export.options.anisotropyFrac", gFloatType);
    fraction->setFloat(0.5f);
    bindLabelSettings(services, root);
    setLabelServices(services);
    gl->clearCalls();
    makeCache(256, 256, 1);
    const auto calls = gl->callTexts();
    auto at = [&](const std::string& text) {
        // Gives the index of the first call that begins with the text, or calls.size() when there
        // is none, which is why the results are checked to be below the size.
        return std::find_if(calls.begin(), calls.end(), [&](const std::string& call) { return call.find(text) == 0; })
            - calls.begin();
    };
    // In OpenGL a mipmap filter makes a texture incomplete unless all levels up to its maximum
    // level exist. A page has just level 0, so the limit has to be lowered to 0 as well.
    const auto mipmap = at("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR)");
    ASSERT_LT(size_t(mipmap), calls.size());
    // The level limit is in force whenever the mipmap filter is.
    const auto limit = at("glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0)");
    ASSERT_LT(size_t(limit), calls.size());
    // The fraction runs from 1 to the driver's maximum: 1 + 0.5 * (16 - 1) = 8.5.
    const auto anisotropy = at("glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, 8.5)");
    EXPECT_LT(size_t(anisotropy), calls.size());
}

// Set during static initialisation, before any test runs, because Fontconfig reads the variable
// when it loads its configuration. setenv returns 0 on success.
const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

TEST_F(GlyphCacheTest, SettingsFacesReachFontconfigAsFamilyNames)
{
    ASSERT_TRUE(kTestFonts);
    cache = std::make_unique<GlyphCache>(context, 256, 256, 1); // FreeType fonts
    struct Case {
        const char16_t* face;
        const char* file;
    };
    // The face is taken as a plain family name and not as a Fontconfig pattern: with ":weight=200"
    // appended it names no known family, so the default face DejaVuSans.ttf is expected, not a
    // variant of the Mono face.
    const Case cases[] = {
        { u"IPA\u30b4\u30b7\u30c3\u30af", "ipag.ttf" }, // the Japanese name of IPAGothic
        { u"DejaVu Sans Mono", "DejaVuSansMono.ttf" },
        { u"DejaVu Sans Mono:weight=200", "DejaVuSans.ttf" },
    };
    for (const Case& c : cases) {
        GlyphFontRecord* font = cache->findFont(c.face, 0, 0);
        GlyphString* text = nullptr;
        ASSERT_EQ(cache->createString(font, u"a", &text), 0u);
        ASSERT_NE(font->font, nullptr);
        const std::string file = font->font->faceFile(U'a');
        // Compares the file name without its directory. With no slash, rfind gives npos and npos +
        // 1 wraps to 0, which keeps the whole text.
        EXPECT_EQ(file.substr(file.rfind('/') + 1), c.file);
        cache->freeString(text);
    }
}

// Fonts named by a server or a user that cannot give outlines.
using GlyphCacheHostile = LabelFixture;

// An installed colour emoji family has no outlines to scale: labels take the
// default face as for an unknown family, instead of losing every glyph.
TEST_F(GlyphCacheHostile, UnscalableFamiliesDrawWithTheDefaultFace)
{
    ASSERT_TRUE(kTestFonts);
    cache = std::make_unique<GlyphCache>(context, 256, 256, 1); // FreeType fonts
    GlyphFontRecord* font = cache->findFont(u"Noto Color Emoji", 0, 0);
    GlyphString* text = nullptr;
    ASSERT_EQ(cache->createString(font, u"Rome", &text), 0u);
    ASSERT_NE(font->font, nullptr);
    const std::string file = font->font->faceFile(U'R');
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "DejaVuSans.ttf");
    cache->freeString(text);
}

// A font that does not open is asked for once, not again for every glyph.
TEST_F(GlyphCacheHostile, AFontThatDoesNotOpenIsAskedForOnce)
{
    int opened = 0;
    cache = std::make_unique<GlyphCache>(context, 256, 256, 1, [&](const GlyphFontRecord&) {
        ++opened;
        return std::unique_ptr<font::GlyphFont>();
    });
    GlyphFontRecord* font = cache->findFont(u"Nowhere", 0, 0);
    // Five strings of three characters give many occasions to open the font again, so the failure
    // has to be remembered in the font record.
    for (int i = 0; i < 5; ++i) {
        GlyphString* text = nullptr;
        EXPECT_NE(cache->createString(font, u"abc", &text), 0u);
        EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(opened, 1);
}

TEST(GlyphFormats, TablesAndSettingClamps)
{
    struct FormatCase {
        int32_t code;
        uint32_t bytes;
        int32_t texture;
    };
    // Codes outside 1 to 8 have 0 bytes a texel but still get a texture format, RGBA 8888. The
    // byte count is thus what tells an unknown code from code 8.
    const FormatCase formats[] = {
        { 0, 0, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { 1, 1, IG_GFX_TEXTURE_FORMAT_LA_44_8 },
        { 2, 2, IG_GFX_TEXTURE_FORMAT_LA_88_16 },
        { 3, 1, IG_GFX_TEXTURE_FORMAT_RGB_332_8 },
        { 4, 2, IG_GFX_TEXTURE_FORMAT_RGB_565_16 },
        { 5, 3, IG_GFX_TEXTURE_FORMAT_RGB_888_24 },
        { 6, 2, IG_GFX_TEXTURE_FORMAT_RGBA_4444_16 },
        { 7, 2, IG_GFX_TEXTURE_FORMAT_RGBA_5551_16 },
        { 8, 4, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { 9, 0, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
        { -1, 0, IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 },
    };
    for (const FormatCase& c : formats) {
        EXPECT_EQ(glyphBytesPerTexel(c.code), c.bytes) << c.code;
        EXPECT_EQ(glyphTextureFormat(c.code), c.texture) << c.code;
    }
    // Zero and negative sides mean 1024. Others are rounded up to a power of two and kept within
    // 256 and 1024: 257 gives 512, 600 gives 1024.
    const std::pair<int32_t, uint32_t> sides[] = { { 0, 1024 }, { -5, 1024 }, { 1, 256 }, { 256, 256 }, { 257, 512 },
        { 600, 1024 }, { 1024, 1024 }, { 1025, 1024 } };
    for (auto [value, side] : sides)
        EXPECT_EQ(clampGlyphPageSide(value), side) << value;
    // A level count of 0 stands for 3, and counts above 5 are cut to 5.
    const std::pair<int32_t, int32_t> levels[] = { { 0, 3 }, { 1, 1 }, { 5, 5 }, { 6, 5 } };
    for (auto [value, clamped] : levels)
        EXPECT_EQ(clampGlyphLevels(value), clamped) << value;
    // The language matters only when no count is set: 0 gives two pages for "jp" and one for "en",
    // whereas a set count is kept up to 8.
    EXPECT_EQ(clampFontPageCount(0, u"jp"), 2);
    EXPECT_EQ(clampFontPageCount(0, u"en"), 1);
    EXPECT_EQ(clampFontPageCount(9, u"en"), 8);
    EXPECT_EQ(clampFontPageCount(3, u"jp"), 3);
    EXPECT_EQ(clampIconPageCount(0), 2);
    EXPECT_EQ(clampIconPageCount(9), 8);
    EXPECT_EQ(clampIconPageCount(4), 4);
}

TEST(GlyphCacheGlobal, MadeOnceWhoeverAsksFirst)
{
    coreStartup();
    // Sized before the threads start, so each one writes its own element and nothing is
    // reallocated under them. The elements are read after the joins.
    std::vector<GlyphCache*> seen(4);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = getGlyphCache(nullptr, 256, 256, 2, 1, 2); });
    for (auto& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (GlyphCache* cache : seen)
        EXPECT_EQ(cache, seen[0]);
    // Once the cache exists, the sizes in later calls are ignored: 1024 is asked for and the page
    // stays 256 wide. After destroyGlyphCache the next caller's sizes count again.
    EXPECT_EQ(getGlyphCache(nullptr, 1024, 1024, 2, 8, 2)->pageWidth(), 256u);
    destroyGlyphCache();
    EXPECT_EQ(currentGlyphCache(), nullptr);
    GlyphCache* again = getGlyphCache(nullptr, 512, 512, 2, 1, 2);
    EXPECT_EQ(again->pageWidth(), 512u);
    destroyGlyphCache();
    coreShutdown();
}

} // namespace
