// Site records as the searches receive them: the format's cases, the outline
// points however they are announced, the texts with their blanks, and what a
// server cannot make the reader do (overrun the points, keep texts past their
// bounds, put sites off the globe, break on a reply cut anywhere).
#include "common/dbase/drawables/DrawableFixture.h"

#include "common/dbase/SiteRecords.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Feeds site records as text to readSiteRecords and compares the sites that come out with the
// expected ones. Small helpers build the text of a record and the outline it should give. A site's
// outline is either the points read, with pos and size taken from their box, or else a square of
// size around pos. The tests go from single records to rows of them, then to values that get a
// record refused, to the lines logged, and last to a reply cut at every length.
class SiteRecordsTest : public DrawableFixture { };

// Copies the outline, numPt points long. A site without points has a null pointer and gives an
// empty vector.
std::vector<Vec3d> pointsOf(const mwSite& site)
{
    if (site.localPt.points == nullptr)
        return {};
    return std::vector<Vec3d>(site.localPt.points, site.localPt.points + site.numPt);
}

// The four corners of the square of size around pos, in triangle-strip order.
std::vector<Vec3d> square(Vec3d pos, Vec3d size)
{
    // size is half the extent: a size of 0.2 makes the square 0.4 wide.
    return { { pos.x - size.x, pos.y - size.y, 0 }, { pos.x - size.x, pos.y + size.y, 0 },
        { pos.x + size.x, pos.y - size.y, 0 }, { pos.x + size.x, pos.y + size.y, 0 } };
}

// The tolerance takes up the rounding of the box arithmetic, such as (0.1 + 0.3) / 2, and of
// numbers parsed from text.
void expectNear(const Vec3d& actual, const Vec3d& expected, const char* what)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-12) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-12) << what;
    EXPECT_NEAR(actual.z, expected.z, 1e-12) << what;
}

// The closing brace follows body directly, so a body has to bring its own final line end.
std::string record(const std::string& name, const std::string& body)
{
    return "<mwSite> [" + name + "] {\n" + body + "}\n";
}

// Points without announcement, n of them, all on the globe.
std::string manyPoints(int n)
{
    // The points are well inside the globe, so only their number can get the record refused.
    std::string body;
    for (int i = 0; i < n; ++i)
        body += "[pt] { 0.00001 -0.00002 }\n";
    return body;
}

TEST_F(SiteRecordsTest, OneRecordEach)
{
    const Vec3d defaultSize { 0.2, 0.05, 0 }; // the drawable's own
    const std::string a300(300, 'a');
    const struct Case {
        const char* name;
        std::string reply;
        // Names are cut at 255 UTF-16 units, and a character is kept whole or dropped whole. 254
        // letters and one 4-byte character need 254 + 2 = 256 units, so the 254 letters alone
        // remain.
        std::u16string siteName;
        // pos and size come from the keys only while the record has no points. With points they
        // are the centre and the half extent of their box: in case F x runs from 0.1 to 0.4,
        // giving 0.25 and 0.15, while y is 0.1 throughout, giving 0.1 and 0. Case D shows that an
        // explicit size of 0.3 gives way to the box as well.
        Vec3d pos;
        Vec3d size;
        // The outline expected, in the order read, or the four corners of the square where the
        // record has no points.
        std::vector<Vec3d> points;
        // The minimum level: 1 when the record names none, and otherwise held to 0 to 24.
        int level;
    } cases[] = {
        { "a name and the close only", "<mwSite> [Caf\xc3\xa9 Bleu]\n}\n", u"Caf\u00e9 Bleu", {}, defaultSize,
            square({}, defaultSize), 1 },
        { "position, size and every number key",
            record("A",
                "[pos] { 0.5 0.25 }\n[size] { 0.01 0.02 }\n[minLevel] 7 [maxLevel] 9\n"
                "[color] { 1 2 3 } [style] 3 [texId] 772 [mode] 5\n"),
            u"A", { 0.5, 0.25, 0 }, { 0.01, 0.02, 0 }, square({ 0.5, 0.25, 0 }, { 0.01, 0.02, 0 }), 7 },
        { ":3 and three points", record("B", "[pt] :3 { 0.1 0.2 }\n[pt] { 0.3 0.1 }\n[pt] { 0.2 0.3 }\n"), u"B",
            { 0.2, 0.2, 0 }, { 0.1, 0.1, 0 }, { { 0.1, 0.2, 0 }, { 0.3, 0.1, 0 }, { 0.2, 0.3, 0 } }, 1 },
        // The third, announced and never read, is no point of the site: the
        // box and the outline are those of the two.
        { ":3 and two points", record("C", "[pt] :3 { 0.1 0.2 }\n[pt] { 0.3 0.4 }\n"), u"C", { 0.2, 0.3, 0 },
            { 0.1, 0.1, 0 }, { { 0.1, 0.2, 0 }, { 0.3, 0.4, 0 } }, 1 },
        // Grown one by one, and kept rather than replaced by the size square.
        { "points without :n", record("D", "[size] { 0.3 0.3 }\n[pt] { 0.1 0.1 } [pt] { 0.2 0.1 } [pt] { 0.2 0.2 }\n"),
            u"D", { 0.15, 0.15, 0 }, { 0.05, 0.05, 0 }, { { 0.1, 0.1, 0 }, { 0.2, 0.1, 0 }, { 0.2, 0.2, 0 } }, 1 },
        { ":-5 announces nothing", record("E", "[pt] :-5 { 0.1 0.1 }\n"), u"E", { 0.1, 0.1, 0 }, {},
            { { 0.1, 0.1, 0 } }, 1 },
        { "a second :n keeps the points read",
            record("F", "[pt] :2 { 0.1 0.1 } [pt] { 0.2 0.1 }\n[pt] :2 { 0.3 0.1 } [pt] { 0.4 0.1 }\n"), u"F",
            { 0.25, 0.1, 0 }, { 0.15, 0, 0 }, { { 0.1, 0.1, 0 }, { 0.2, 0.1, 0 }, { 0.3, 0.1, 0 }, { 0.4, 0.1, 0 } },
            1 },
        { "a name of 0 characters", record("", ""), u"", {}, defaultSize, square({}, defaultSize), 1 },
        { "a name of 1 character", record("x", ""), u"x", {}, defaultSize, square({}, defaultSize), 1 },
        { "a name under 2 characters with its lead", "<mwSite> ]\n}\n", u"", {}, defaultSize, square({}, defaultSize),
            1 },
        { "a name of 300 characters keeps 255", record(a300, ""), std::u16string(255, u'a'), {}, defaultSize,
            square({}, defaultSize), 1 },
        { "a 4-byte name", record("\xf0\x9f\x98\x80 x", ""), u"\U0001F600 x", {}, defaultSize, square({}, defaultSize),
            1 },
        { "a 4-byte character across the 255th never halved", record(std::string(254, 'b') + "\xf0\x9f\x98\x80", ""),
            std::u16string(254, u'b'), {}, defaultSize, square({}, defaultSize), 1 },
        { "the level held to 24", record("G", "[minLevel] 30\n"), u"G", {}, defaultSize, square({}, defaultSize), 24 },
        { "the level held to 0", record("H", "[minLevel] -3\n"), u"H", {}, defaultSize, square({}, defaultSize), 0 },
        { "a colour that is no number is never used", record("I", "[color] { nan inf 1e999 }\n"), u"I", {}, defaultSize,
            square({}, defaultSize), 1 },
        { "CR LF lines and unknown keys", "<mwSite> [J]\r\n{\r\n[rank] 3\r\n[pos] { -1 -0.5 }\r\n}\r\n", u"J",
            { -1, -0.5, 0 }, defaultSize, square({ -1, -0.5, 0 }, defaultSize), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<SiteRecord> sites = readSiteRecords(c.reply);
        ASSERT_EQ(sites.size(), 1u);
        const mwSite& site = *sites[0].site;
        EXPECT_EQ(site.name, c.siteName);
        expectNear(site.pos, c.pos, "pos");
        expectNear(site.size, c.size, "size");
        const std::vector<Vec3d> points = pointsOf(site);
        // Has to stop the test on a mismatch, because the loop below indexes both vectors by the
        // same i.
        ASSERT_EQ(points.size(), c.points.size());
        for (size_t i = 0; i < points.size(); ++i)
            expectNear(points[i], c.points[i], "point");
        EXPECT_EQ(sites[0].minLevel, c.level);
        // Both counts have to agree even where more points were announced than read: in case C
        // three are announced and both are 2.
        EXPECT_EQ(site.localPt.count, site.numPt);
    }
}

TEST_F(SiteRecordsTest, NumberKeysSetTheirFields)
{
    // style comes twice and the later value, 4, wins.
    const std::vector<SiteRecord> sites
        = readSiteRecords(record("A", "[style] 3 [texId] 772 [mode] 5 [style] 4\n[maxLevel] 2\n"));
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0].site->style, 4);
    EXPECT_EQ(sites[0].site->texId, 772);
    EXPECT_EQ(sites[0].site->mode, 5u);
    EXPECT_EQ(sites[0].minLevel, 1) << "the maximum level is no minimum";
}

TEST_F(SiteRecordsTest, TextsKeepTheirBlanksAndTheirBounds)
{
    // The bound on a text is 393 characters and includes the blank after the key. Of these 500
    // letters, the blank and 392 are kept.
    const std::string longText(500, 'z');
    const std::vector<SiteRecord> sites = readSiteRecords(record("Shop",
        "[phone]   555 1234  \n[address] \t1 Main St\r\n[url1] http://a.example/\n[url2] " + std::string(392, 'y')
            + "\r\n"
              "[url3] first\n[url3] second\n[address] "
            + longText + "\n[pos] { 0.1 0.1 }\n"));
    ASSERT_EQ(sites.size(), 1u);
    const mwSite& site = *sites[0].site;
    // The text starts right after the bracket of the key and runs to the end of the line, so
    // blanks at both ends stay.
    EXPECT_EQ(std::u16string(site.phone.c_str()), u"   555 1234  ");
    // The long second address has replaced the first, tab and all.
    EXPECT_EQ(std::u16string(site.address.c_str()), u" " + std::u16string(392, u'z'));
    EXPECT_EQ(std::u16string(site.url1.c_str()), u" http://a.example/");
    // Exactly at the bound: one blank and 392 letters are kept whole, and the CR LF is no part of
    // the text.
    EXPECT_EQ(std::u16string(site.url2.c_str()), u" " + std::u16string(392, u'y')) << "393 characters and a CR LF";
    EXPECT_EQ(std::u16string(site.url3.c_str()), u" second") << "a repeated key replaces the text";
    // The 108 letters past the bound have to be skipped up to the line end, or the reader would
    // meet them where it looks for the next key.
    expectNear(site.pos, { 0.1, 0.1, 0 }, "the line after a cut text is read");
}

TEST_F(SiteRecordsTest, RecordsInARowAndWhatEndsTheReply)
{
    // Three outcomes are told apart. Off the globe, as with longitude 3, only that record is
    // dropped and the next one is read. A word in place of a number keeps its record but ends the
    // reply, and so does a token other than the site's between records. A missing close at the end
    // costs nothing.
    const struct Case {
        const char* name;
        std::string reply;
        std::vector<std::u16string> names;
    } cases[] = {
        { "two records in a row", record("One", "[pos] { 0.1 0.1 }\n") + record("Two", "[pos] { 0.2 0.2 }\n"),
            { u"One", u"Two" } },
        { "another token ends the records", record("One", "") + "<mwArea> [x] }\n" + record("Two", ""), { u"One" } },
        // The record keeps what was read before the number; no record follows.
        { "a word where a number belongs", record("One", "[pos] { 0.1 east }\n") + record("Two", ""), { u"One" } },
        { "a refused record between two", record("One", "") + record("Off", "[pos] { 3 0 }\n") + record("Two", ""),
            { u"One", u"Two" } },
        { "a record without its close", "<mwSite> [One]\n[pos] { 0.1 0.1 }\n", { u"One" } },
        { "nothing", "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> names;
        for (const SiteRecord& site : readSiteRecords(c.reply))
            names.push_back(site.site->name);
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(SiteRecordsTest, HostileRecordsAreRefused)
{
    // Each body breaks one rule inside a record that is otherwise well formed. Announcements are
    // summed over the record: 40000 is accepted once, but twice makes 80000, more than a site
    // holds.
    const struct Case {
        const char* name;
        std::string body;
    } cases[] = {
        { ":70000 is beyond a site", "[pt] :70000 { 0.1 0.1 }\n" },
        { "announcements adding up beyond a site", "[pt] :40000 { 0.1 0.1 }\n[pt] :40000 { 0.1 0.1 }\n" },
        { "65536 points read", manyPoints(65536) },
        { "a position that is no number", "[pos] { nan 0 }\n" },
        { "a size that is infinite", "[size] { 0.1 inf }\n" },
        { "a point beyond double", "[pt] { 0.1 1e999 }\n" },
        { "a longitude off the globe", "[pos] { 1.5 0 }\n" },
        { "a latitude off the globe", "[pt] { 0 0.6 }\n" },
        { "a negative size", "[size] { -0.1 0.1 }\n" },
        { "a size wider than the globe", "[size] { 1.5 0.1 }\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole record is refused; nothing is clipped to the limits and no partial site is
        // returned.
        EXPECT_TRUE(readSiteRecords(record("Bad", c.body)).empty());
    }
    // The most a site holds.
    const std::vector<SiteRecord> full = readSiteRecords(record("Full", manyPoints(65535)));
    // One point fewer than the refused 65536, so the limit is checked from both sides.
    ASSERT_EQ(full.size(), 1u);
    EXPECT_EQ(full[0].site->numPt, 65535);
}

TEST_F(SiteRecordsTest, GrowthAndMissingBracesAreToldOnce)
{
    // Discards lines logged earlier, so that the comparison below sees only those of this reply.
    takeLines();
    readSiteRecords(record("A",
        "[pt] { 0.1 0.1 } [pt] { 0.2 0.2 } [pt] :1 { 0.3 0.3 } [pt] { 0.4 0.4 }\n"
        "[pt] { 0.5 0.4 [phone] 1\n"));
    // Five points grow the outline five times by one, the :1 included. The first growth is logged
    // when it happens and the other 4 are summed up in one line at the end, after the line on the
    // missing brace. A long outline therefore cannot flood the log.
    EXPECT_EQ(takeLines(),
        (std::vector<std::u16string> { u"reallocing vertices by 1\n", u"missing close bracked on pt\n",
            u"reallocing vertices by 1: 4 more in this text\n" }));
}

// Every prefix of a reply reads without harm: what is read is a whole site on
// the globe with bounded texts, and a record the cut leaves whole reads as in
// the whole reply.
TEST_F(SiteRecordsTest, ReplyCutAtEveryByte)
{
    // The name has a 2-byte and a 4-byte character, so some cuts fall inside a character. The
    // second record announces two points and brings three, so cuts fall before, during and after
    // the growth.
    const std::string reply = record("Caf\xc3\xa9 \xf0\x9f\x98\x80",
                                  "[minLevel] 12\n[pos] { 0.25 -0.125 }\n[size] { 0.001 0.002 }\n"
                                  "[phone] 555-1234\n[address] 1 Rue\n[url1] http://cafe.example/\n")
        + record("Route", "[pt] :2 { 0.1 0.2 }\n[pt] { 0.15 0.25 }\n[pt] { 0.2 0.2 }\n[texId] 771\n");
    const std::vector<SiteRecord> whole = readSiteRecords(reply);
    ASSERT_EQ(whole.size(), 2u);
    // The search starts at 1 to pass the token at 0, so this is where the second record begins and
    // the first is complete.
    const size_t firstEnd = reply.find("<mwSite>", 1);
    // Both ends are included: cut 0 is the empty reply, and the last cut is the whole of it.
    for (size_t cut = 0; cut <= reply.size(); ++cut) {
        SCOPED_TRACE(cut);
        const std::string prefix = reply.substr(0, cut);
        const std::vector<SiteRecord> sites = readSiteRecords(prefix);
        ASSERT_LE(sites.size(), 2u);
        for (const SiteRecord& read : sites) {
            const mwSite& site = *read.site;
            // A record cut right after its name still has an outline, the square of the default
            // size around 0.
            ASSERT_GT(site.numPt, 0);
            ASSERT_NE(site.localPt.points, nullptr);
            // The points may be corners of a square: with the position read and the size cut off,
            // the default size puts x at up to 0.25 + 0.2 = 0.45.
            for (const Vec3d& p : pointsOf(site))
                EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::fabs(p.x) <= 1.1 && std::fabs(p.y) <= 0.6);
            EXPECT_TRUE(std::isfinite(site.pos.x) && std::isfinite(site.pos.y) && std::isfinite(site.size.x));
            EXPECT_LE(site.name.size(), SiteRecordReader::kMaxNameLength);
            EXPECT_LE(site.phone.length(), SiteRecordReader::kMaxTextLength);
            EXPECT_GE(read.minLevel, 0);
            EXPECT_LE(read.minLevel, kMaxSiteLevel);
        }
        // From here on the first record is whole, and a broken second one must not change or
        // remove it.
        if (cut >= firstEnd) {
            ASSERT_GE(sites.size(), 1u);
            const mwSite& first = *sites[0].site;
            EXPECT_EQ(first.name, whole[0].site->name);
            // The first record has no points of its own, so these are the corners of its square.
            EXPECT_EQ(pointsOf(first).size(), 4u);
            expectNear(first.pos, whole[0].site->pos, "pos");
            EXPECT_EQ(std::u16string(first.url1.c_str()), std::u16string(whole[0].site->url1.c_str()));
            EXPECT_EQ(sites[0].minLevel, 12);
        }
    }
}

} // namespace
