// Drawables packets written by the test writer and read back into map
// elements, then broken field by field: every truncation, hostile counts,
// sizes and offsets, strings that run off their area, references that all
// point at one long text, and an arena that fails at every request.
#include "DrawablesPacketWriter.h"
#include "PacketsTestSupport.h"

#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/MapElem.h"
#include "kit/core/igCore.h"
#include "kit/graphics/igVertexArray.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace dw = drawables_writer;

// A stand-in for the HTTP layer's encoder, as strict as it is: letters,
// digits and "!$()*-." plain, every other printable ASCII character encoded,
// anything else refused.
std::optional<std::string> strictEncoder(std::string_view text, bool)
{
    std::string out;
    for (const char c : text) {
        const auto byte = uint8_t(c);
        // Links that are expected to hold %C3%A9 or %09 can only come about if makeSearchLink
        // deals with those bytes itself, because this encoder refuses the whole text on meeting
        // one.
        if (byte < 0x20 || byte >= 0x7F)
            return std::nullopt;
        // The range check above has already turned NUL away; strchr would otherwise match it
        // against the end of its list.
        if (std::isalnum(byte) || std::strchr("!$()*-.", c)) {
            out += c;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            // The high half of the byte comes first: '&' is 0x26 and becomes "%26".
            out += { '%', kHex[byte >> 4], kHex[byte & 15] };
        }
    }
    return out;
}

DrawablesDecodeSettings searchSettings()
{
    DrawablesDecodeSettings settings;
    settings.webSearchHost = u"search.example";
    settings.encodeQuery = &strictEncoder;
    return settings;
}

// The number of digits becomes the level, so the default gives level 2 and { 2, 0, 1 } gives level
// 3.
CacheNodeId layerId(std::vector<uint8_t> digits = { 1, 3 }, uint16_t channel = 12)
{
    return makeCacheNodeId(3, 1, 3, uint32_t(digits.size()), digits.data(), channel);
}

// One decode with hostile allocators; the referent is destroyed with the
// fixture, which then checks that nothing was left behind.
struct Decode {
    HostileAllocator arena;
    HostileAllocator scratch;
    DrawablesDecodeSettings settings = searchSettings();
    DrawableList* list = nullptr;

    DrawableList* run(const dw::Bytes& packet, const CacheNodeId& id = layerId())
    {
        // Drops the list of an earlier run, so pointers taken from it end here. On the first run
        // the list is still null.
        destroyDrawablesReferent(list);
        list = createDrawablesReferent(id, packet.data(), packet.size(), &arena, &scratch, settings);
        // Scratch memory has to be back after every run, refused or not. The arena still holds the
        // list at this point, so it is checked only in the destructor.
        EXPECT_EQ(scratch.outstanding(), 0u);
        return list;
    }

    ~Decode()
    {
        // Runs before the members are destroyed, so the list goes back to an arena that still
        // exists, and anything outstanding afterwards is a leak.
        destroyDrawablesReferent(list);
        EXPECT_EQ(arena.outstanding(), 0u);
        EXPECT_FALSE(arena.foreignRelease());
        EXPECT_FALSE(scratch.foreignRelease());
    }
};

// Collects borrowed pointers in list order; they live no longer than the list. A null list gives
// an empty vector, so a refused packet shows up as a wrong element count.
std::vector<mwDrawable*> elementsOf(const DrawableList* list)
{
    std::vector<mwDrawable*> out;
    for (mwDrawable* e = list ? list->head : nullptr; e != nullptr; e = e->nextElement)
        out.push_back(e);
    return out;
}

// Moves x up and y down by one step per point, so point 2 is at (0.102, 0.198). With a nonzero
// step neighbours differ, and a street made from two or more points keeps them all.
std::vector<dw::Point> line(int n, double step = 0.001)
{
    std::vector<dw::Point> points;
    for (int i = 0; i < n; ++i)
        points.push_back({ 0.1 + i * step, 0.2 - i * step, 0.0 });
    return points;
}

dw::Element named(std::string name, std::vector<dw::Point> points)
{
    dw::Element e;
    e.name = std::move(name);
    e.points = std::move(points);
    return e;
}

// Mutes the notice channel for decodes expected to fail.
class QuietLog {
public:
    // Opening the channels happens under a captured stdout, which is then thrown away, so anything
    // printed there stays out of the test output. The tests declare this object before their
    // Decode, so the channels close only after the list is gone.
    QuietLog()
    {
        testing::internal::CaptureStdout();
        openLogChannels(nullptr, true, nullptr, true);
        (void)testing::internal::GetCapturedStdout();
    }
    ~QuietLog() { closeLogChannels(); }
};

// A packet with one group of every type and a group of an unknown type.
std::vector<dw::Group> drawablesPacketEveryType()
{
    // Nine records, of which eight become elements because type 4 is skipped. Other tests index
    // the result (0 is the street, 7 the landmark) and count on 8 elements, or 7 after one
    // failure, so a change here must be carried over to them.
    dw::Element street = named("Main St", line(3));
    street.texId = 7;
    street.style = 0x1234;
    // A single Latin-1 byte, since type 3 names are Latin-1; the landmark below spells its name in
    // UTF-8.
    dw::Element site = named("Caf\xe9", line(1));
    site.texId = 9;
    site.style = 5;
    site.address = "1 Rue";
    site.phone = "555";
    dw::Element linked = named("Shop", line(1));
    linked.link = "http://shop.example/";
    dw::Element landmark = named("\xe4\xb8\x96", line(2));
    landmark.iconName = "tower.png";
    landmark.text = "tall";
    landmark.value = 42;
    landmark.data = { 1, 2, 3, 4, 5 };
    return {
        { 2, { street } },
        { 3, { site, linked } },
        { 4, { named("never", line(2)) } }, // unknown type: skipped
        { 5, { named("line", line(4)) } },
        { 6, { named("area", line(5)) } },
        { 7,
            { named("Stra\xc3\x9f"
                    "e",
                line(2)) } },
        { 8, { named("\xe4\xb8\x96\xe7\x95\x8c", line(1)) } },
        { 9, { landmark } },
    };
}

TEST(DrawablesPacket, EveryGroupTypeMakesItsElementsInPacketOrder)
{
    // The same packet must give the same list whether it arrives flat or inside the wrapper.
    for (const bool wrapped : { false, true }) {
        SCOPED_TRACE(wrapped ? "wrapped" : "flat");
        const dw::Bytes flat = dw::write(drawablesPacketEveryType()).bytes;
        Decode decode;
        const DrawableList* list = decode.run(wrapped ? dw::wrap(flat) : flat);
        ASSERT_NE(list, nullptr);
        const std::vector<mwDrawable*> elements = elementsOf(list);
        struct Expected {
            uint32_t typeCode;
            std::u16string name;
            uint16_t points;
        } const expected[] = {
            { mwStreet::kTypeCode, u"Main St", 3 },
            { mwSite::kTypeCode, u"Caf\u00e9", 1 },
            { mwSite::kTypeCode, u"Shop", 1 },
            { mwPolyLine::kTypeCode, u"line", 4 },
            { mwArea::kTypeCode, u"area", 5 },
            { mwStreet::kTypeCode, u"Stra\u00dfe", 2 },
            { mwSite::kTypeCode, u"\u4e16\u754c", 1 },
            { mwLandmark::kTypeCode, u"\u4e16", 2 },
        };
        // Has to stop the test on failure, because the code below indexes up to element 7.
        ASSERT_EQ(elements.size(), std::size(expected));
        EXPECT_EQ(list->count, elements.size());
        EXPECT_EQ(list->tail, elements.back());
        for (size_t i = 0; i < elements.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(elements[i]->getTypeCode(), expected[i].typeCode);
            EXPECT_EQ(elements[i]->name, expected[i].name);
            EXPECT_EQ(elements[i]->numPt, expected[i].points);
            ASSERT_NE(elements[i]->localPt.points, nullptr);
            // Compared exactly: the first point has no step added, and its doubles must come
            // through the packet unchanged. The third point is a computed sum, so it is compared
            // with a tolerance further down.
            EXPECT_EQ(elements[i]->localPt.points[0].x, 0.1);
            EXPECT_EQ(elements[i]->localPt.points[0].y, 0.2);
            EXPECT_EQ(elements[i]->vertexArray, nullptr); // made on the main thread
        }
        EXPECT_EQ(elements[0]->texId, 7);
        EXPECT_EQ(elements[0]->style, 0x1234);
        EXPECT_DOUBLE_EQ(elements[0]->localPt.points[2].x, 0.102);

        const auto* cafe = static_cast<const mwSite*>(elements[1]);
        EXPECT_EQ(cafe->texId, 9);
        EXPECT_EQ(cafe->style, 5);
        EXPECT_EQ(std::u16string(cafe->address.c_str()), u"1 Rue");
        EXPECT_EQ(std::u16string(cafe->phone.c_str()), u"555");
        // This site has no link of its own and gets a search for its name in quotes (%22), with
        // the accented letter escaped as its two UTF-8 bytes. The shop below brings a link and
        // keeps it.
        EXPECT_EQ(std::u16string(cafe->url1.c_str()), u"http://search.example/search?q=%22Caf%C3%A9%22");
        const auto* shop = static_cast<const mwSite*>(elements[2]);
        EXPECT_EQ(std::u16string(shop->url1.c_str()), u"http://shop.example/");

        const auto* landmark = static_cast<const mwLandmark*>(elements[7]);
        EXPECT_EQ(landmark->texId, 0);
        EXPECT_EQ(std::u16string(landmark->iconName.c_str()), u"tower.png");
        EXPECT_EQ(std::u16string(landmark->text.c_str()), u"tall");
        EXPECT_EQ(landmark->value, 42u);
        ASSERT_EQ(landmark->dataSize, 5u);
        EXPECT_EQ(std::memcmp(landmark->dataBlock, "\1\2\3\4\5", 5), 0);

        EXPECT_EQ(list->level, 2);
        Vec3d corner { 0, -0.5, 0 }; // digit 1: x in [0, 1], y in [-1, 0]; then 3: the upper left of that
        // Converts in place, so the comparisons below are made in cartesian coordinates.
        geoToCartesian(corner);
        EXPECT_DOUBLE_EQ(list->tileCorner.x, corner.x);
        EXPECT_DOUBLE_EQ(list->tileCorner.y, corner.y);
        EXPECT_DOUBLE_EQ(list->tileCorner.z, corner.z);
    }
}

TEST(DrawablesPacket, StreetsDropRepeatedPointsAndNeedTwoDistinct)
{
    // Each pair differs in a single coordinate: a and b in x, b and c in y, a and aHigher in z. A
    // comparison that left out one coordinate would merge a pair that must stay apart.
    const dw::Point a { 0.1, 0.2, 0 }, b { 0.3, 0.2, 0 }, c { 0.3, 0.4, 0 };
    const dw::Point aHigher { 0.1, 0.2, 0.001 };
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<dw::Point> points;
        std::vector<dw::Point> kept; // empty: no element
    } const cases[] = {
        { "second equals first", 2, { a, a, b }, { a, b } },
        { "two equal points", 2, { a, a }, {} },
        { "one point", 7, { a }, {} },
        { "no points", 2, {}, {} },
        { "a repeat that is not consecutive stays", 2, { a, b, a }, { a, b, a } },
        { "runs collapse", 7, { a, a, a, b, b, c, c }, { a, b, c } },
        { "altitude tells points apart", 2, { a, aHigher }, { a, aHigher } },
        { "polylines keep repeats", 5, { a, a }, { a, a } },
        { "areas keep repeats", 6, { a, a, a }, { a, a, a } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode decode;
        const DrawableList* list = decode.run(dw::write({ { c.type, { named("s", c.points) } } }).bytes);
        // The list is expected even when its only element is dropped: too few distinct points cost
        // the element, not the packet.
        ASSERT_NE(list, nullptr);
        const std::vector<mwDrawable*> elements = elementsOf(list);
        if (c.kept.empty()) {
            EXPECT_TRUE(elements.empty());
            continue;
        }
        ASSERT_EQ(elements.size(), 1u);
        ASSERT_EQ(elements[0]->numPt, c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(elements[0]->localPt.points[i].x, c.kept[i].x);
            EXPECT_EQ(elements[0]->localPt.points[i].y, c.kept[i].y);
            EXPECT_EQ(elements[0]->localPt.points[i].z, c.kept[i].z);
        }
    }
}

TEST(DrawablesPacket, SoundPacketsWithoutElementsStillLoad)
{
    struct Case {
        const char* what;
        std::vector<dw::Group> groups;
    } const cases[] = {
        { "no groups", {} },
        { "a group without records", { { 2, {} } } },
        { "only unknown group types", { { 0, { named("x", line(2)) } }, { 77, { named("y", line(3)) } } } },
        { "only streets without two distinct points", { { 2, { named("x", line(1)) } } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode decode;
        const DrawableList* list = decode.run(dw::write(c.groups).bytes);
        // Null would count as a failed load, and the layer would be deleted
        // from the disk cache and fetched again every run.
        ASSERT_NE(list, nullptr);
        // A list without elements is still a real object, which the fixture destroys and checks
        // like any other.
        EXPECT_EQ(list->head, nullptr);
        EXPECT_EQ(list->count, 0u);
    }
}

TEST(DrawablesPacket, LongerRecordsAreReadByTheirKnownFields)
{
    std::vector<dw::Group> groups = drawablesPacketEveryType();
    for (dw::Group& g : groups)
        g.recordSize = dw::naturalRecordSize(g.type) + 13;
    Decode decode;
    const std::vector<mwDrawable*> elements = elementsOf(decode.run(dw::write(groups).bytes));
    ASSERT_EQ(elements.size(), 8u);
    EXPECT_EQ(elements[0]->name, u"Main St");
    EXPECT_EQ(elements[7]->name, u"\u4e16");
    EXPECT_EQ(static_cast<const mwLandmark*>(elements[7])->dataSize, 5u);
}

TEST(DrawablesPacket, TextsDecodeByGroupType)
{
    struct Case {
        const char* what;
        uint32_t type;
        std::string bytes;
        std::u16string name;
    } const cases[] = {
        { "Latin-1 street", 2, "\xe9\xff\x80", u"\u00e9\u00ff\u0080" },
        { "UTF-8 street", 7, "\xc3\xa9\xe2\x82\xac", u"\u00e9\u20ac" },
        { "UTF-8 street with a four-byte character", 7, "a\xf0\x9f\x98\x80z", u"" },
        { "UTF-8 bytes in a Latin-1 group stay bytes", 5, "\xc3\xa9", u"\u00c3\u00a9" },
        { "broken UTF-8 is replaced, not dropped", 7, "a\xc3z", u"a\ufffdz" },
        { "UTF-8 site", 8, "\xe4\xb8\x96", u"\u4e16" },
        { "Latin-1 site", 3, "\xe4\xb8\x96", u"\u00e4\u00b8\u0096" },
        { "landmarks are UTF-8", 9, "\xc3\xa9", u"\u00e9" },
        { "landmark with a four-byte character", 9, "\xf0\x9f\x98\x80", u"" },
        { "empty", 6, "", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decode decode;
        const std::vector<mwDrawable*> elements
            = elementsOf(decode.run(dw::write({ { c.type, { named(c.bytes, line(2)) } } }).bytes));
        // An emptied name does not drop the element. Two distinct points are given so that the
        // street cases are not lost for another reason.
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0]->name, c.name);
    }
}

TEST(DrawablesPacket, LongTextsAreCutToWhatAStringHolds)
{
    const std::string longText(RefString::kMaxRefStringLength + 100, 'p');
    dw::Element site = named(longText, line(1));
    site.phone = longText;
    site.address = "a";
    Decode decode;
    const std::vector<mwDrawable*> elements = elementsOf(decode.run(dw::write({ { 3, { site } } }).bytes));
    ASSERT_EQ(elements.size(), 1u);
    const auto* s = static_cast<const mwSite*>(elements[0]);
    // The longest text kept is one character short of the constant, for the name and the phone
    // alike. The search link built from that name has a limit of its own.
    EXPECT_EQ(s->name.size(), RefString::kMaxRefStringLength - 1);
    EXPECT_EQ(s->phone.length(), RefString::kMaxRefStringLength - 1);
    EXPECT_LE(s->url1.length(), kMaxSearchLinkLength);
}

TEST(DrawablesPacket, WebSearchLinksEncodeTheNameAsUtf8)
{
    struct Case {
        const char* what;
        std::u16string name;
        std::u16string host;
        std::u16string link;
    } const cases[] = {
        { "plain", u"Bar", u"s.example", u"http://s.example/search?q=%22Bar%22" },
        { "reserved characters are encoded", u"A&B/C", u"s.example", u"http://s.example/search?q=%22A%26B%2FC%22" },
        { "Latin-1", u"Caf\u00e9", u"s.example", u"http://s.example/search?q=%22Caf%C3%A9%22" },
        { "above 255", u"\u4e16", u"s.example", u"http://s.example/search?q=%22%E4%B8%96%22" },
        { "controls", u"a\tb", u"s.example", u"http://s.example/search?q=%22a%09b%22" },
        { "no host", u"Bar", u"", u"" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawablesDecodeSettings settings = searchSettings();
        settings.webSearchHost = c.host;
        // Calls the link builder directly, so names can be tried that have no packet around them.
        // The name always sits between two %22, and an empty host gives an empty link instead of
        // one without a server.
        EXPECT_EQ(makeSearchLink(c.name, settings), c.link);
    }
    DrawablesDecodeSettings noEncoder = searchSettings();
    // Without an encoder the link is empty as well; the name is not put in unencoded.
    noEncoder.encodeQuery = nullptr;
    EXPECT_EQ(makeSearchLink(u"Bar", noEncoder), u"");
}

TEST(DrawablesPacket, WebSearchLinksStopAtAWholeCharacterWithinTheLimit)
{
    // Ends with the opening quote, so whatever follows it in the link is name text.
    const std::u16string prefix = u"http://s.example/search?q=%22";
    for (const char16_t fill : { u'a', u'\u00e9', u'\u4e16' }) {
        SCOPED_TRACE(int(fill));
        DrawablesDecodeSettings settings = searchSettings();
        settings.webSearchHost = u"s.example";
        const std::u16string link = makeSearchLink(std::u16string(3000, fill), settings);
        ASSERT_LE(link.size(), kMaxSearchLinkLength);
        ASSERT_EQ(link.compare(0, prefix.size(), prefix), 0);
        // Characters one name character takes in the link: "a" stays 1, U+00E9 is two UTF-8 bytes
        // at 3 each, so 6, and U+4E16 is three bytes, so 9.
        const size_t perCharacter = fill == u'a' ? 1 : fill < 0x800 ? 6 : 9;
        // A remainder would mean that an escape was cut in the middle. It also shows that a
        // shortened link has no closing quote: its 3 characters would leave a remainder of 3 when
        // divided by 6 or 9.
        EXPECT_EQ((link.size() - prefix.size()) % perCharacter, 0u);
        // The link must also be as long as possible: one more whole character would go over the
        // limit.
        EXPECT_GT(link.size() + perCharacter, kMaxSearchLinkLength);
    }
}

// ---- broken packets

enum class Field { kOuter, kGroupHeader, kElement, kGroupArea };

// One overwrite of 1, 2 or 4 bytes. The offset counts from the start of the chosen field, which
// for groups and elements is the first one in the packet.
struct Patch {
    Field field;
    size_t offset; // within the field
    uint32_t value;
    int width = 4;
};

// Works on a copy and applies the patches in order, so the layout's offsets stay valid for all of
// them. The packet needs at least one group, and one element for kElement, because entry 0 is
// used.
dw::Bytes patched(const dw::Layout& layout, const std::vector<Patch>& patches)
{
    dw::Bytes bytes = layout.bytes;
    for (const Patch& p : patches) {
        const size_t base = p.field == Field::kOuter ? 0
            : p.field == Field::kGroupHeader         ? layout.groupHeader[0]
            : p.field == Field::kElement             ? layout.elementRecord[0][0]
                                                     : layout.groupArea[0];
        if (p.width == 2)
            dw::putU16At(bytes, base + p.offset, uint16_t(p.value));
        else if (p.width == 1)
            bytes.at(base + p.offset) = uint8_t(p.value);
        else
            dw::putU32At(bytes, base + p.offset, p.value);
    }
    return bytes;
}

TEST(DrawablesPacket, HostileFieldsAreRefusedWithTheNotice)
{
    struct Case {
        const char* what;
        uint32_t type;
        std::vector<Patch> patches;
        // False where the packet is turned down without a notice, as for the quadtree kind, which
        // still gives a null list.
        bool noticed = true;
    };
    // The largest 32-bit value. Slightly lower ones are there for sums that wrap: kHuge - 7 is
    // 0xFFFFFFF8, and adding a base of 8 in 32 bits would give 0, which looks like a valid offset.
    constexpr uint32_t kHuge = 0xFFFFFFFF;
    // The record sizes of 31 and 35 are one byte short: a site's phone offset sits at byte 28 and
    // ends at 32, a landmark's block size at 32 and ends at 36. In the wrapping case, 0x40000000
    // records of 4 bytes make 2^32, which is 0 in 32 bits and would pass a check done at that
    // width.
    const Case cases[] = {
        { "wrong magic", 2, { { Field::kOuter, 0, 32302 } } },
        { "quadtree kind", 2, { { Field::kOuter, 4, 1 } }, false },
        { "outer count past the end", 2, { { Field::kOuter, 12, 1000 } } },
        { "outer count at the limit", 2, { { Field::kOuter, 12, kHuge } } },
        { "outer records shorter than the fields read", 2, { { Field::kOuter, 16, 51 } } },
        { "outer second area past the end", 2, { { Field::kOuter, 20, kHuge } } },
        { "element count past the area", 2, { { Field::kGroupHeader, 12, 1000 } } },
        { "element count at the limit", 2, { { Field::kGroupHeader, 12, kHuge } } },
        { "count times size wraps 32 bits", 2,
            { { Field::kGroupHeader, 12, 0x40000000 }, { Field::kGroupHeader, 16, 4 } } },
        { "record size at the limit", 2, { { Field::kGroupHeader, 16, kHuge } } },
        { "street record shorter than its fields", 2, { { Field::kGroupHeader, 16, 19 } } },
        { "site record shorter than its fields", 3, { { Field::kGroupHeader, 16, 31 } } },
        { "landmark record shorter than its fields", 9, { { Field::kGroupHeader, 16, 35 } } },
        { "record size zero", 5, { { Field::kGroupHeader, 16, 0 } } },
        { "records offset past the area", 2, { { Field::kGroupHeader, 44, kHuge } } },
        { "group area size past the end", 2, { { Field::kGroupHeader, 24, kHuge } } },
        { "group area offset past the end", 6, { { Field::kGroupHeader, 48, kHuge - 8 } } },
        { "point count past the area", 2, { { Field::kElement, 8, 0xFFFF, 2 } } },
        { "points offset past the area", 5, { { Field::kElement, 12, kHuge } } },
        { "name offset past the area", 2, { { Field::kElement, 0, kHuge } } },
        { "name offset wrapping with the name base", 6, { { Field::kElement, 0, kHuge - 7 } } },
        { "site link past the area", 3, { { Field::kElement, 16, 100000 } } },
        { "site phone past the area", 8, { { Field::kElement, 28, kHuge } } },
        { "site address past the area", 3, { { Field::kElement, 24, kHuge } } },
        { "landmark block size past the area", 9, { { Field::kElement, 32, kHuge } } },
        { "landmark block offset past the area", 9, { { Field::kElement, 28, kHuge } } },
        { "landmark icon past the area", 9, { { Field::kElement, 12, kHuge } } },
        { "landmark point count past the area", 9, { { Field::kElement, 4, 0xFFFF, 2 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One element serves all the types: two distinct points satisfy streets, the link and
        // phone are there for sites and the data block for landmarks.
        dw::Element e = named("n", line(2));
        e.link = "l";
        e.phone = "p";
        e.data = { 9, 9 };
        const dw::Layout layout = dw::write({ { c.type, { e } } });
        testing::internal::CaptureStdout();
        openLogChannels(nullptr, true, u"stderr", true);
        (void)testing::internal::GetCapturedStdout();
        // Stderr is captured anew for each case, so a notice from one case cannot satisfy the
        // next.
        testing::internal::CaptureStderr();
        {
            // The inner scope ends the fixture, with its leak checks, before the channels are
            // closed and the captured text is read.
            Decode decode;
            EXPECT_EQ(decode.run(patched(layout, c.patches), layerId({ 2, 0, 1 }, 9)), nullptr);
        }
        closeLogChannels();
        // Compares whether the notice was found with whether it was expected, so an unwanted
        // notice fails the case just as an absent one does.
        const std::string notice = testing::internal::GetCapturedStderr();
        EXPECT_EQ(notice.find("mwDrawableCacheNodeType::createReferent(): Found an invalid packet that failed to load")
                != std::string::npos,
            c.noticed)
            << notice;
        if (c.noticed) {
            // The level is the number of digits in the id passed above, { 2, 0, 1 }, and the
            // channel is its last argument, so the notice must describe the node that was asked
            // for.
            EXPECT_NE(notice.find("-->           level: 3\n"), std::string::npos) << notice;
            EXPECT_NE(notice.find("-->         channel: 9\n"), std::string::npos) << notice;
        }
    }
}

TEST(DrawablesPacket, StringsMustEndInsideTheirGroupsArea)
{
    // Two groups back to back: the first one's last string loses its NUL, so
    // it runs on into the second group's bytes, which are inside the packet
    // but not inside its own area.
    const dw::Layout layout = dw::write({ { 2, { named("abc", line(2)) } }, { 2, { named("def", line(2)) } } });
    dw::Bytes bytes = layout.bytes;
    // Offset 24 of the group header holds the size of the group's area, so this is the first byte
    // after it.
    const size_t firstAreaEnd = layout.groupArea[0] + dw::u32At(bytes, layout.groupHeader[0] + 24);
    // Makes sure that the last byte really is the NUL of the last string. If the writer put
    // anything after it, the patch below would change something else and the test would prove
    // nothing.
    ASSERT_EQ(bytes.at(firstAreaEnd - 1), 0);
    bytes.at(firstAreaEnd - 1) = 'x';
    QuietLog quiet;
    Decode decode;
    EXPECT_EQ(decode.run(bytes), nullptr);
}

TEST(DrawablesPacket, EveryTruncationIsRefused)
{
    const dw::Bytes packet = dw::write(drawablesPacketEveryType()).bytes;
    QuietLog quiet;
    // Runs from the empty packet to the one short of a single byte. The full length is left out
    // because it has to load.
    for (size_t length = 0; length < packet.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-size copy, so a read past the cut is a heap overflow.
        const dw::Bytes cut(packet.begin(), packet.begin() + std::ptrdiff_t(length));
        // A new fixture for every length, so a leak is reported under the length that caused it.
        Decode decode;
        EXPECT_EQ(decode.run(cut), nullptr);
    }
}

TEST(DrawablesPacket, SharedReferencesAreHeldToABudget)
{
    // Every record of a group names the same text: a few sharers are a
    // packet's business, thousands of them reading one long text are an
    // attack on time and memory.
    struct Case {
        const char* what;
        size_t textBytes;
        size_t sharers;
        bool accepted;
    } const cases[] = {
        { "a few records share a name", 100, 4, true },
        { "thousands share a long name", 60000, 2000, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All elements start without a name and only the first gets the text, so the packet holds
        // it once. Repointed, the 2000 records would ask for 2000 * 60000 = 120 million bytes of
        // it, against 400 in the accepted case.
        std::vector<dw::Element> elements(c.sharers, named("", line(2)));
        elements[0].name.assign(c.textBytes, 'w');
        const dw::Layout layout = dw::write({ { 5, elements } });
        dw::Bytes bytes = layout.bytes;
        // The name offset is the first field of a record, so the record's own position is also
        // where it is read and written.
        const uint32_t nameOffset = dw::u32At(bytes, layout.elementRecord[0][0]);
        for (size_t at : layout.elementRecord[0])
            dw::putU32At(bytes, at, nameOffset);
        QuietLog quiet;
        Decode decode;
        const DrawableList* list = decode.run(bytes);
        ASSERT_EQ(list != nullptr, c.accepted);
        if (c.accepted) {
            // Sharing in the packet does not shorten anything: each element must come out with the
            // full text.
            for (const mwDrawable* e : elementsOf(list))
                EXPECT_EQ(e->name.size(), c.textBytes);
        }
    }
}

TEST(DrawablesPacket, GroupsNamingTheSameRecordsOverAndOverAreRefused)
{
    // Every group header names the one group's records: the records together
    // would be many times the packet.
    std::vector<dw::Group> groups(200, dw::Group { 9, {} });
    dw::Element landmark = named("l", line(1));
    landmark.data = dw::Bytes(400, 1);
    // 50 blocks of 400 bytes make 20,000 bytes; named by 200 groups they would come to 4,000,000.
    groups[0].elements.assign(50, landmark);
    const dw::Layout layout = dw::write(groups);
    dw::Bytes bytes = layout.bytes;
    for (size_t g = 1; g < groups.size(); ++g) {
        // Copies the record count, record size, area size and the two offsets from group 0. The
        // type needs no copy, since all the groups were made as type 9.
        for (size_t field : { 12, 16, 24, 44, 48 })
            dw::putU32At(bytes, layout.groupHeader[g] + field, dw::u32At(bytes, layout.groupHeader[0] + field));
    }
    QuietLog quiet;
    Decode decode;
    EXPECT_EQ(decode.run(bytes), nullptr);
}

TEST(DrawablesPacket, ElementsWithPointsThatAreNotNumbersAreLeftOut)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Between them the three points put a NaN or an infinity into each coordinate once, and cover
    // both signs of infinity.
    for (const dw::Point bad : { dw::Point { nan, 0, 0 }, dw::Point { 0, inf, 0 }, dw::Point { 0, 0, -inf } }) {
        // The bad point comes second, so checking only the first point of an element would let it
        // through.
        dw::Element broken = named("bad", { { 0.1, 0.1, 0 }, bad });
        Decode decode;
        const std::vector<mwDrawable*> elements
            = elementsOf(decode.run(dw::write({ { 5, { broken, named("good", line(2)) } } }).bytes));
        // Only the element with the bad point is lost: the packet still loads and the record after
        // it is read as usual.
        ASSERT_EQ(elements.size(), 1u);
        EXPECT_EQ(elements[0]->name, u"good");
    }
}

// Refuses exactly one request, the failOnly-th (counting from 1).
class OneFailureArena : public HostileAllocator {
public:
    void* allocate(size_t size) override
    {
        // The count goes up before the comparison, so the first request is number 1 and the
        // default failOnly of 0 refuses nothing.
        if (++seen_ == failOnly)
            return nullptr;
        return HostileAllocator::allocate(size);
    }
    size_t failOnly = 0;

private:
    size_t seen_ = 0;
};

TEST(DrawablesPacket, AnArenaFailingAnywhereLeavesAnIntactList)
{
    const dw::Bytes packet = dw::write(drawablesPacketEveryType()).bytes;
    size_t needed = 0;
    {
        // A first decode with no failures counts the requests, which sets how many positions the
        // loop has to try. The scope frees that list before the loop begins.
        Decode decode;
        ASSERT_NE(decode.run(packet), nullptr);
        needed = decode.arena.requests();
    }
    ASSERT_GT(needed, 0u);
    for (size_t failAt = 1; failAt <= needed; ++failAt) {
        SCOPED_TRACE(failAt);
        OneFailureArena arena;
        arena.failOnly = failAt;
        HostileAllocator scratch;
        // Called directly rather than through the fixture, whose arena is of the plain type and
        // cannot be told to fail.
        DrawableList* list
            = createDrawablesReferent(layerId(), packet.data(), packet.size(), &arena, &scratch, searchSettings());
        if (failAt == 1) {
            // The list is the first request: without it nothing is made.
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(arena.outstanding(), 0u);
            continue;
        }
        ASSERT_NE(list, nullptr);
        uint32_t count = 0;
        for (const mwDrawable* e : elementsOf(list)) {
            ++count;
            // An element that stays in the list has to be whole; one whose points could not be
            // allocated must not be linked in half made.
            EXPECT_GT(e->numPt, 0);
            EXPECT_NE(e->localPt.points, nullptr);
        }
        // Each request belongs to one element, which alone goes missing.
        EXPECT_EQ(count, list->count);
        // The packet normally gives 8 elements, and each refusal after the first request costs
        // exactly one of them.
        EXPECT_EQ(count, 7u);
        // No fixture owns this list, so it is destroyed by hand, before the arena's count is
        // checked.
        destroyDrawablesReferent(list);
        EXPECT_EQ(arena.outstanding(), 0u);
        EXPECT_FALSE(arena.foreignRelease());
    }
}

TEST(DrawablesPacket, TheMainThreadGivesElementsTheirVertices)
{
    // Declared before the fixture so that it is destroyed after it: the elements' vertex arrays
    // are still there when the fixture destroys the list.
    CoreStartupRef kit; // vertex arrays are kit objects
    std::vector<dw::Group> groups = drawablesPacketEveryType();
    Decode decode;
    DrawableList* list = decode.run(dw::write(groups).bytes);
    ASSERT_NE(list, nullptr);
    // Decoding leaves every vertexArray null; this second step makes them and has to run while the
    // kit is started.
    prepareDrawablesGeometry(list);
    for (const mwDrawable* e : elementsOf(list)) {
        SCOPED_TRACE(e->getTypeCode());
        ASSERT_NE(e->vertexArray, nullptr);
        // Sites and landmarks take 4 vertices per point and the line-like types 2: the landmark
        // with 2 points has 8, the street with 3 points has 6.
        const uint32_t perPoint
            = e->getTypeCode() == mwSite::kTypeCode || e->getTypeCode() == mwLandmark::kTypeCode ? 4 : 2;
        EXPECT_EQ(e->vertexArray->_numVerts, perPoint * e->numPt);
    }
}

} // namespace
