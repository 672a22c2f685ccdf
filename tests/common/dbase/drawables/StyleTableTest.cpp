// The style table: ranges cut, swapped and dropped, defaults, and one build
// when two threads look up first.
#include "DrawableFixture.h"

#include "common/dbase/DrawableStyleTable.h"

#include "common/registry/ReadPolicy.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Holds the three lists a table is built from. A test first fills them through the helpers and
// then passes them to a table of its own, except where it uses the shared instance().
class StyleTableTest : public DrawableFixture {
protected:
    void SetUp() override
    {
        DrawableFixture::SetUp();
        attributes = makeValue(u"export.style.attr", gStructType);
        ranges = makeValue(u"export.style.range", gStructType);
        providers = makeValue(u"export.provider.info", gStructType);
    }

    // Adds a style with no settings; the caller hangs members on the returned value. Calling it
    // twice with one name makes two entries, which the duplicate tests rely on.
    mwValue* addStyle(const char16_t* name) { return mwValue::create(gStructType, name, attributes, nullptr); }

    // Stores the bounds as given, even when start is above end, so that ordering them is left to
    // the table. A null style leaves out the attrName member altogether, which is not the same as
    // storing an empty string. The ranges share the name "r", so the table cannot tell them apart
    // by name.
    void addRange(const char16_t* style, int32_t start, int32_t end)
    {
        mwValue* range = mwValue::create(gStructType, u"r", ranges, nullptr);
        if (style != nullptr)
            mwValue::create(gStringType, u"attrName", range, nullptr)->setString(style);
        mwValue::create(gIntType, u"start", range, nullptr)->setInt(start);
        mwValue::create(gIntType, u"end", range, nullptr)->setInt(end);
    }

    // Dereferences the result without a check, since lookup() is expected to give the default
    // style for a value outside the ranges. The name is returned as a copy.
    std::u16string nameAt(DrawableStyleTable& table, int32_t value) { return table.lookup(value)->name; }

    mwValue* attributes = nullptr;
    mwValue* ranges = nullptr;
    mwValue* providers = nullptr;
};

// The path range starts at 5, so road 0..10 is cut to 0..4. What lies beyond the inner range is
// not handed back: 8 to 10 were inside road as given, yet they now get the default style.
TEST_F(StyleTableTest, LaterStartsCutEarlierRanges)
{
    addStyle(u"road");
    addStyle(u"path");
    addRange(u"road", 0, 10);
    addRange(u"path", 5, 7);
    DrawableStyleTable table(attributes, ranges, providers);
    struct Case {
        int32_t value;
        const char16_t* style;
    };
    const Case cases[] = {
        { -1, u"default" },
        { 0, u"road" },
        { 4, u"road" },
        { 5, u"path" },
        { 7, u"path" },
        { 8, u"default" },
        { 10, u"default" },
        { 11, u"default" },
        { INT32_MIN, u"default" },
        { INT32_MAX, u"default" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(nameAt(table, c.value), c.style) << c.value;
    ASSERT_EQ(table.ranges().size(), 2u);
    EXPECT_EQ(table.ranges()[0].end, 4);
}

TEST_F(StyleTableTest, SwappedEqualStartsAndDroppedRanges)
{
    addStyle(u"a");
    addStyle(u"b");
    addRange(u"a", 20, 10); // stored as 10..20
    addRange(u"a", 30, 35);
    addRange(u"b", 30, 40); // same start as the one before: one survives
    addRange(u"unknown", 50, 60); // names no style: dropped
    addRange(u"default", 70, 80); // names the default: dropped
    addRange(nullptr, 90, 95); // no name counts as "default": dropped
    addRange(u"b", INT32_MIN, INT32_MIN); // the lowest start cannot underflow the cut
    DrawableStyleTable table(attributes, ranges, providers);
    EXPECT_EQ(nameAt(table, 10), u"a");
    EXPECT_EQ(nameAt(table, 15), u"a");
    EXPECT_EQ(nameAt(table, 20), u"a");
    EXPECT_EQ(nameAt(table, INT32_MIN), u"b");
    // The test accepts either style for the two ranges starting at 30, and the count below then
    // makes sure that only one of them is left.
    const std::u16string at30 = nameAt(table, 30);
    EXPECT_TRUE(at30 == u"a" || at30 == u"b");
    int startingAt30 = 0;
    for (const StyleRange& range : table.ranges())
        startingAt30 += range.start == 30 ? 1 : 0;
    EXPECT_EQ(startingAt30, 1);
    // These values lie in the ranges dropped for an unknown name, the default's name and a missing
    // name, so they must fall through to the default style.
    for (int32_t value : { 55, 75, 92 })
        EXPECT_EQ(nameAt(table, value), u"default");
}

// Styles and ranges as a hostile server could send them.
using StyleTableHostile = StyleTableTest;

// An earlier range ends one below the next start: 0..10 followed by 10..20 becomes 0..9 and
// 10..20. The cases at INT32_MIN and INT32_MAX check that this subtraction never leaves the
// int32_t range. Where two ranges start at INT32_MIN, no value lies below the later start, so the
// earlier one disappears instead of being cut.
TEST_F(StyleTableHostile, RangesMeetingAtTheirEdgesAndAtTheLowestStart)
{
    for (const char16_t* name : { u"a", u"b", u"c" })
        addStyle(name);
    struct Case {
        const char* name;
        struct Range {
            const char16_t* style;
            int32_t start, end;
        };
        std::vector<Range> given;
        std::vector<std::pair<int32_t, int32_t>> kept; // start, end of each, in order
        std::vector<std::pair<int32_t, const char16_t*>> lookups;
    };
    const Case cases[] = {
        // The search lands on the earlier range first: an uncut end would answer for the next start.
        { "end equals the next start", { { u"c", -10, -5 }, { u"a", 0, 10 }, { u"b", 10, 20 } },
            { { -10, -5 }, { 0, 9 }, { 10, 20 } }, { { 9, u"a" }, { 10, u"b" }, { 20, u"b" }, { 21, u"default" } } },
        { "end one below the next start", { { u"c", -10, -5 }, { u"a", 0, 9 }, { u"b", 10, 20 } },
            { { -10, -5 }, { 0, 9 }, { 10, 20 } }, { { 9, u"a" }, { 10, u"b" } } },
        { "two ranges from the lowest start", { { u"a", INT32_MIN, 5 }, { u"b", INT32_MIN, INT32_MIN } },
            { { INT32_MIN, INT32_MIN } }, { { 0, u"default" } } },
        { "lowest start meets the next", { { u"a", INT32_MIN, INT32_MIN + 1 }, { u"b", INT32_MIN + 1, 3 } },
            { { INT32_MIN, INT32_MIN }, { INT32_MIN + 1, 3 } }, { { INT32_MIN, u"a" }, { INT32_MIN + 1, u"b" } } },
        { "highest end meets the next", { { u"a", 0, INT32_MAX }, { u"b", INT32_MAX, INT32_MAX } },
            { { 0, INT32_MAX - 1 }, { INT32_MAX, INT32_MAX } }, { { INT32_MAX - 1, u"a" }, { INT32_MAX, u"b" } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // addRange() appends to whatever the ranges member points at, so without a new list the
        // ranges of earlier cases would mix with this one's. The table takes the list by pointer,
        // so it need not sit at the path used in SetUp().
        ranges = mwValue::create(gStructType, u"ranges", root, nullptr); // a fresh list for each case
        for (const auto& range : c.given)
            addRange(range.style, range.start, range.end);
        DrawableStyleTable table(attributes, ranges, providers);
        for (const auto& [value, style] : c.lookups)
            EXPECT_EQ(nameAt(table, value), style) << value;
        // The sizes must agree before the loop indexes both lists by the same i.
        ASSERT_EQ(table.ranges().size(), c.kept.size());
        for (size_t i = 0; i < c.kept.size(); ++i) {
            EXPECT_EQ(table.ranges()[i].start, c.kept[i].first) << i;
            EXPECT_EQ(table.ranges()[i].end, c.kept[i].second) << i;
        }
    }
}

// Finite positive scales are clamped to kLeastScale..kLargestScale, so 1e9 becomes the largest.
// Zero, negative, NaN and infinite scales have no sensible nearest value and become 1, the same as
// a missing scale.
TEST_F(StyleTableHostile, ScalesStayWithinASaneRange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    struct Case {
        const char16_t* name;
        float given, kept;
    };
    const Case cases[] = {
        { u"plain", 1.5f, 1.5f },
        { u"huge", 1e9f, DrawableStyle::kLargestScale },
        { u"tiny", 1e-9f, DrawableStyle::kLeastScale },
        { u"negative", -1, 1 },
        { u"zero", 0, 1 },
        { u"nan", nan, 1 },
        { u"infinite", infinity, 1 },
        { u"negative infinite", -infinity, 1 },
    };
    // Style number i gets the range i..i, which lets the second loop reach it by counting through
    // the cases in the same order. That is why value goes back to 0 before the lookups.
    int32_t value = 0;
    for (const Case& c : cases) {
        mwValue* style = addStyle(c.name);
        mwValue::create(gFloatType, u"scale", style, nullptr)->setFloat(c.given);
        addRange(c.name, value, value);
        ++value;
    }
    DrawableStyleTable table(attributes, ranges, providers);
    value = 0;
    for (const Case& c : cases) {
        const DrawableStyle* style = table.lookup(value++);
        EXPECT_EQ(style->name, c.name);
        EXPECT_EQ(style->scale, c.kept) << std::string(style->name.begin(), style->name.end());
    }
}

// Sets all members on one style and none on another, so the defaults can be read off the second:
// color -1, scale 1, placement 0, labels shown, provider 0.
TEST_F(StyleTableTest, SettingsAndDefaults)
{
    mwValue* road = addStyle(u"road");
    mwValue::create(gIntType, u"labelColor", road, nullptr)->setInt(0x11223344);
    mwValue::create(gFloatType, u"scale", road, nullptr)->setFloat(1.5f);
    mwValue::create(gIntType, u"placement", road, nullptr)->setInt(3);
    mwValue::create(gBoolType, u"showLabels", road, nullptr)->setBool(false);
    // The style names its provider by text. The table looks for a struct of that name in the
    // providers list and stores its id, so "survey" ends up as providerId 42.
    mwValue::create(gStringType, u"providerName", road, nullptr)->setString(u"survey");
    mwValue* survey = mwValue::create(gStructType, u"survey", providers, nullptr);
    mwValue::create(gIntType, u"id", survey, nullptr)->setInt(42);
    mwValue* second = addStyle(u"road"); // a duplicate: the first one stays
    mwValue::create(gIntType, u"placement", second, nullptr)->setInt(9);
    addStyle(u"bare");
    addRange(u"road", 1, 1);
    addRange(u"bare", 2, 2);
    DrawableStyleTable table(attributes, ranges, providers);
    const DrawableStyle* r = table.lookup(1);
    EXPECT_EQ(r->labelColor, 0x11223344);
    EXPECT_EQ(r->scale, 1.5f);
    EXPECT_EQ(r->placement, 3);
    EXPECT_FALSE(r->showLabels);
    EXPECT_EQ(r->providerId, 42);
    const DrawableStyle* b = table.lookup(2);
    EXPECT_EQ(b->labelColor, -1);
    EXPECT_EQ(b->scale, 1.0f);
    EXPECT_EQ(b->placement, 0);
    EXPECT_TRUE(b->showLabels);
    EXPECT_EQ(b->providerId, 0);
    // No range covers 1000. The result must be the very object defaultStyle() returns, not an
    // equal copy.
    const DrawableStyle* d = table.lookup(1000);
    EXPECT_EQ(d, table.defaultStyle());
    EXPECT_EQ(d->name, u"default");
    EXPECT_EQ(d->labelColor, -1);
}

// There are no ranges here, so lookup(5) has to end at the default style. Its placement of 7 shows
// that the list's entry took the place of the built-in one, and find() must reach the same object.
TEST_F(StyleTableTest, AServerDefinedDefaultIsTheDefault)
{
    mwValue* own = addStyle(u"default");
    mwValue::create(gIntType, u"placement", own, nullptr)->setInt(7);
    mwValue* unnamed = addStyle(u""); // an empty name means "default" too: a duplicate, dropped
    mwValue::create(gIntType, u"placement", unnamed, nullptr)->setInt(8);
    DrawableStyleTable table(attributes, ranges, providers);
    EXPECT_EQ(table.lookup(5)->placement, 7);
    EXPECT_EQ(table.find(u"default"), table.defaultStyle());
}

TEST_F(StyleTableTest, MembersOfAnotherTypeReadAsAbsent)
{
    // An int where a string belongs must not be taken for a text pointer.
    mwValue* road = addStyle(u"road");
    // Each member below has a name the table knows but the wrong type. None is converted: the int
    // 3 does not become scale 3.0, and the style keeps its default of 1.
    mwValue::create(gIntType, u"providerName", road, nullptr)->setInt(0x41414141);
    mwValue::create(gStringType, u"labelColor", road, nullptr)->setString(u"red");
    mwValue::create(gIntType, u"scale", road, nullptr)->setInt(3);
    mwValue* range = mwValue::create(gStructType, u"r", ranges, nullptr);
    // With its name unreadable, this range is treated like one without a name, which means the
    // default style, and so it is dropped.
    mwValue::create(gIntType, u"attrName", range, nullptr)->setInt(0x41414141);
    mwValue::create(gIntType, u"start", range, nullptr)->setInt(1);
    mwValue* typed = mwValue::create(gStructType, u"r", ranges, nullptr);
    mwValue::create(gStringType, u"attrName", typed, nullptr)->setString(u"road");
    mwValue::create(gStringType, u"start", typed, nullptr)->setString(u"5");
    mwValue::create(gIntType, u"end", typed, nullptr)->setInt(2);
    // An entry that is not a struct has no members to read and must be skipped, not counted as a
    // range.
    mwValue::create(gIntType, u"notAStruct", ranges, nullptr)->setInt(9);
    DrawableStyleTable table(attributes, ranges, providers);
    const DrawableStyle* r = table.find(u"road");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->providerId, 0);
    EXPECT_EQ(r->labelColor, -1);
    EXPECT_EQ(r->scale, 1.0f);
    // The mistyped name drops its range; the typed one reads start 0 (absent) and end 2.
    ASSERT_EQ(table.ranges().size(), 1u);
    EXPECT_EQ(table.ranges()[0].start, 0);
    EXPECT_EQ(table.ranges()[0].end, 2);
}

// Null lists are valid and act like empty ones. lookup() still returns an object, so its callers
// need no null check in this case.
TEST_F(StyleTableTest, NoSettingsGiveTheBuiltInDefault)
{
    DrawableStyleTable table(nullptr, nullptr, nullptr);
    DrawableStyle* style = table.lookup(3);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(style->name, u"default");
    EXPECT_TRUE(table.ranges().empty());
}

// resolveStyle() fills styleRecord once and then leaves it alone, so changing style from 3 to 99
// afterwards has no effect on it. The pointer is the one lookup() returns, so it refers to the
// table's own style object and not to a copy.
TEST_F(StyleTableTest, ResolveStyleKeepsTheFirstResult)
{
    addStyle(u"road");
    addRange(u"road", 0, 10);
    mwDrawable drawable;
    drawable.style = 3;
    DrawableStyleTable& table = DrawableStyleTable::instance();
    drawable.resolveStyle();
    ASSERT_NE(drawable.styleRecord, nullptr);
    DrawableStyle* first = drawable.styleRecord;
    drawable.style = 99;
    drawable.resolveStyle();
    EXPECT_EQ(drawable.styleRecord, first);
    EXPECT_EQ(table.lookup(3), first);
}

// Range i covers 10i to 10i + 9, with road on odd i and path on even i. Thread 0 looks up 15, in
// range 1, and gets road; thread 1 looks up 25, in range 2, and gets path.
TEST_F(StyleTableTest, FirstLookupsFromTwoThreadsBuildOnce)
{
    addStyle(u"road");
    addStyle(u"path");
    for (int i = 0; i < 200; ++i)
        addRange(i % 2 ? u"road" : u"path", 10 * i, 10 * i + 9);
    for (int round = 0; round < 20; ++round) {
        // The race exists only until a table has been built, so each round needs a new one.
        DrawableStyleTable table(attributes, ranges, providers);
        std::u16string seen[2];
        std::thread threads[2];
        // t is captured by value because the loop goes on changing it while the thread runs. Each
        // thread writes only its own slot of seen, and the slots are read after both joins, so
        // they need no lock.
        for (int t = 0; t < 2; ++t)
            threads[t] = std::thread([&table, &seen, t] { seen[t] = table.lookup(15 + 10 * t)->name; });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(seen[0], u"road");
        EXPECT_EQ(seen[1], u"path");
        EXPECT_EQ(table.builds(), 1);
    }
}

} // namespace

namespace {

// The expected values come from the corpus file, so a change to that file must be matched here.
// Asserting on the stream stops the test when the file cannot be opened, instead of going on with
// empty text.
TEST_F(StyleTableTest, RegistryTextFillsTheTable)
{
    // The style fuzz target's seed: three styles and four ranges in registry text.
    std::ifstream in(OV3D_SOURCE_DIR "/fuzz/style_table/corpus/styles.ini", std::ios::binary);
    ASSERT_TRUE(in);
    // The extra parentheses around the first iterator matter: without them the line would declare
    // a function named bytes.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The table below gets the pointers made in SetUp(), so the text has to be read into those
    // same values, and before the first lookup.
    root->readText(bytes, mwReadPolicy::trustedFile());
    DrawableStyleTable table(attributes, ranges, providers);
    const DrawableStyle* road = table.lookup(INT32_MIN);
    EXPECT_EQ(road->name, u"road");
    EXPECT_EQ(road->providerId, 42);
    EXPECT_EQ(road->scale, 1.25f);
    EXPECT_FALSE(road->showLabels);
    EXPECT_EQ(table.lookup(6)->name, u"path");
    EXPECT_EQ(table.defaultStyle()->labelColor, 7);
    // The all-covering range started lowest, so every later start cut it to INT32_MIN..-1.
    EXPECT_EQ(table.lookup(-1)->name, u"road");
    // 11 was inside the all-covering range as given, but that range was cut and is not resumed
    // after the later ones end.
    EXPECT_EQ(table.lookup(11)->name, u"default");
}

} // namespace
