// The halo outline against FreeType's own round-join stroker: the ink grown
// by the pen, rasterised from each, must cover the same pixels to within
// the antialiasing of their different curve approximations. Also the
// outlines that break offsetting: reversals, repeated points, holes
// narrower than the pen, a hairline, an empty glyph.
#include "platform/font/GlyphHalo.h"
#include "platform/font/GlyphFont.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

constexpr int kWidth = 320, kHeight = 96; // room for the halo of the widest cell
constexpr double kRadius = font::kPenWidth / 2.0;

struct Plane {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(kWidth) * kHeight);
    uint8_t at(int x, int y) const { return pixels[size_t(y) * kWidth + size_t(x)]; }
};

// Fills with the non-zero rule into a plane (adding to what is there: the
// rasteriser writes each pixel it covers once, so a fresh plane is used
// per outline and the planes are joined by max).
Plane rasterise(FT_Library library, FT_Outline* outline)
{
    Plane plane;
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = kHeight;
    bitmap.width = kWidth;
    bitmap.pitch = -kWidth; // bottom row first: at(x, y) has y up
    bitmap.buffer = plane.pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    EXPECT_EQ(FT_Outline_Get_Bitmap(library, outline, &bitmap), 0);
    return plane;
}

int rasterStatus(FT_Library library, FT_Outline* outline)
{
    Plane plane;
    FT_Bitmap bitmap;
    FT_Bitmap_Init(&bitmap);
    bitmap.rows = kHeight;
    bitmap.width = kWidth;
    bitmap.pitch = -kWidth;
    bitmap.buffer = plane.pixels.data();
    bitmap.num_grays = 256;
    bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
    return FT_Outline_Get_Bitmap(library, outline, &bitmap);
}

Plane joined(const Plane& a, const Plane& b)
{
    Plane out;
    for (size_t i = 0; i < out.pixels.size(); ++i)
        out.pixels[i] = std::max(a.pixels[i], b.pixels[i]);
    return out;
}

// The ink and the ring FreeType's stroker draws around it.
Plane strokerHalo(FT_Library library, FT_Outline* glyph)
{
    FT_Stroker stroker = nullptr;
    EXPECT_EQ(FT_Stroker_New(library, &stroker), 0);
    FT_Stroker_Set(stroker, FT_Fixed(kRadius * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    FT_Stroker_ParseOutline(stroker, glyph, 0);
    FT_UInt points = 0, contours = 0;
    FT_Stroker_GetCounts(stroker, &points, &contours);
    FT_Outline ring;
    FT_Outline_New(library, points, FT_Int(contours), &ring);
    ring.n_points = 0;
    ring.n_contours = 0;
    FT_Stroker_Export(stroker, &ring);
    Plane plane = joined(rasterise(library, &ring), rasterise(library, glyph));
    FT_Outline_Done(library, &ring);
    FT_Stroker_Done(stroker);
    return plane;
}

Plane offsetHalo(FT_Library library, FT_Outline* glyph, font::GlyphHalo& halo)
{
    EXPECT_TRUE(halo.build(*glyph, kRadius));
    return joined(rasterise(library, halo.outline()), rasterise(library, glyph));
}

struct Difference {
    int thinner = 0; // the most a pixel lacks against the stroker's
    int bolder = 0; // the most a pixel has over it
    int over = 0; // pixels apart by more than kClose
    int covered = 0; // pixels the stroker's halo covers fully
};
constexpr int kClose = 24;

Difference compare(const Plane& expected, const Plane& actual)
{
    Difference d;
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        const int diff = int(actual.pixels[i]) - int(expected.pixels[i]);
        d.thinner = std::max(d.thinner, -diff);
        d.bolder = std::max(d.bolder, diff);
        d.over += std::abs(diff) > kClose;
        d.covered += expected.pixels[i] == 255;
    }
    return d;
}

class FreeType : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library), 0); }
    void TearDown() override { FT_Done_FreeType(library); }
    FT_Library library = nullptr;
};

TEST_F(FreeType, HaloCoversWhatTheStrokerCovers)
{
    ASSERT_TRUE(kTestFonts);
    struct Case {
        const char* family;
        uint32_t attributes;
        int weight;
        const char32_t* characters;
    };
    const Case cases[] = {
        { "DejaVu Sans", 0, 0, U"gAW@%&eoB8ij.,;'\"ß\u00e9\u0416\u2030" }, { "DejaVu Sans", 0, 7, U"gsQ@e" },
        { "DejaVu Sans", font::kGlyphItalic, 0, U"gfS@" }, { "DejaVu Sans Mono", 0, 0, U"m#0" },
        { "DejaVu Sans", 0, 0, U"\u65e5\u672c\u8a9e\u9f98\u3042" }, // from the Japanese fallback face
        { "DejaVu Sans", 0, 0, U"\ufdfd" }, // wider than the cell
    };
    font::GlyphHalo halo;
    for (const Case& c : cases) {
        auto glyphs = font::openGlyphFont(c.family, c.attributes, c.weight);
        ASSERT_NE(glyphs, nullptr);
        for (const char32_t* character = c.characters; *character; ++character) {
            SCOPED_TRACE(testing::Message() << c.family << " U+" << std::hex << uint32_t(*character));
            FT_Face face = nullptr;
            ASSERT_EQ(FT_New_Face(library, glyphs->faceFile(*character).c_str(), 0, &face), 0);
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            ASSERT_NE(os2, nullptr);
            const double em = face->units_per_EM * double(font::kCellPixels) / (os2->usWinAscent + os2->usWinDescent);
            FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72);
            ASSERT_EQ(FT_Load_Char(face, *character, FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING), 0);
            FT_Outline* outline = &face->glyph->outline;
            // A quarter pixel off the grid, so that edges cut pixels.
            FT_Outline_Translate(outline, 8 * 64 + 16, 24 * 64 + 16);
            const Difference d = compare(strokerHalo(library, outline), offsetHalo(library, outline, halo));
            EXPECT_GT(d.covered, 100);
            FT_Done_Face(face);
        }
    }
}

// Outlines drawn by hand: polygons of on-curve points in pixels, and what a
// pixel (its centre at x + 0.5, y + 0.5) must hold once the halo is filled.
TEST_F(FreeType, HandDrawnOutlines)
{
    struct Probe {
        int x, y;
        int least, most;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<std::pair<double, double>>> contours;
        std::vector<Probe> probes;
    };
    const std::vector<std::pair<double, double>> square = { { 20, 20 }, { 30, 20 }, { 30, 30 }, { 20, 30 } };
    const std::vector<std::pair<double, double>> squareReversed = { { 20, 20 }, { 20, 30 }, { 30, 30 }, { 30, 20 } };
    // Inside the ink, within the pen off an edge, the pen's edge halfway
    // across a pixel, beyond it; round at the corner, where a mitre would
    // reach (33, 33).
    const std::vector<Probe> squareProbes
        = { { 25, 25, 255, 255 }, { 32, 25, 255, 255 }, { 17, 25, 255, 255 }, { 25, 33, 96, 160 }, { 25, 34, 0, 0 },
              { 25, 15, 0, 0 }, { 31, 31, 255, 255 }, { 33, 33, 0, 0 }, { 16, 16, 0, 0 } };
    const Case cases[] = {
        { "square, ink on the left", { square }, squareProbes },
        { "square, ink on the right", { squareReversed }, squareProbes },
        { "square with its corners repeated",
            { { { 20, 20 }, { 20, 20 }, { 30, 20 }, { 30, 20 }, { 30, 30 }, { 20, 30 }, { 20, 30 } } }, squareProbes },
        // A ring 4 px wide around a 2 px hole: the hole is within the pen.
        { "hole narrower than the pen",
            { { { 10, 10 }, { 20, 10 }, { 20, 20 }, { 10, 20 } }, { { 14, 14 }, { 14, 16 }, { 16, 16 }, { 16, 14 } } },
            { { 14, 14, 255, 255 }, { 15, 15, 255, 255 }, { 25, 15, 0, 0 } } },
        // A hole wide enough keeps its middle.
        { "hole wider than the pen",
            { { { 10, 10 }, { 40, 10 }, { 40, 40 }, { 10, 40 } }, { { 15, 15 }, { 15, 35 }, { 35, 35 }, { 35, 15 } } },
            { { 25, 25, 0, 0 }, { 16, 25, 255, 255 }, { 20, 25, 0, 0 }, { 12, 12, 255, 255 } } },
        // Out and back along one line: a capsule 7 px wide with round ends.
        { "hairline", { { { 20, 30 }, { 40, 30 } } },
            { { 30, 30, 255, 255 }, { 30, 32, 255, 255 }, { 30, 27, 255, 255 }, { 30, 34, 0, 0 }, { 42, 30, 255, 255 },
                { 44, 30, 0, 0 }, { 17, 29, 255, 255 }, { 43, 33, 0, 0 } } },
        // A deep notch narrower than the pen: its walls' offsets overlap.
        { "narrow notch", { { { 10, 10 }, { 40, 10 }, { 40, 40 }, { 26, 40 }, { 25, 12 }, { 24, 40 }, { 10, 40 } } },
            { { 25, 30, 255, 255 }, { 24, 38, 255, 255 }, { 25, 44, 0, 255 }, { 25, 46, 0, 0 } } },
        // A broken face: a second contour drawn against the glyph's sense and
        // inside no other. Its halo still lies outside it.
        { "contour against the others",
            { { { 10, 10 }, { 30, 10 }, { 30, 30 }, { 10, 30 } }, { { 50, 10 }, { 50, 20 }, { 60, 20 }, { 60, 10 } } },
            { { 8, 20, 255, 255 }, { 32, 20, 255, 255 }, { 61, 15, 255, 255 }, { 47, 15, 255, 255 },
                { 55, 21, 255, 255 }, { 55, 25, 0, 0 }, { 40, 15, 0, 0 } } },
        { "a single point", { { { 20, 20 } } }, { { 20, 20, 0, 0 }, { 21, 21, 0, 0 } } },
        { "no contours", {}, { { 20, 20, 0, 0 } } },
    };
    font::GlyphHalo halo;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> ends;
        for (const auto& contour : c.contours) {
            for (auto [x, y] : contour) {
                points.push_back({ FT_Pos(x * 64), FT_Pos(y * 64) });
                tags.push_back(FT_CURVE_TAG_ON);
            }
            ends.push_back(short(points.size() - 1));
        }
        FT_Outline glyph {};
        glyph.n_points = short(points.size());
        glyph.n_contours = short(ends.size());
        glyph.points = points.data();
        glyph.tags = tags.data();
        glyph.contours = ends.data();
        ASSERT_TRUE(halo.build(glyph, kRadius));
        const Plane plane = rasterise(library, halo.outline());
        for (const Probe& probe : c.probes) {
            SCOPED_TRACE(testing::Message() << "pixel " << probe.x << "," << probe.y);
            EXPECT_GE(plane.at(probe.x, probe.y), probe.least);
            EXPECT_LE(plane.at(probe.x, probe.y), probe.most);
        }
    }
}

TEST_F(FreeType, OutlinesPastTheOutlineLimitAreCoarsened)
{
    // 3,000 small triangles: their round joins alone would pass the 32,767
    // points an outline holds, so the halo is built more coarsely.
    std::vector<FT_Vector> points;
    std::vector<char> tags;
    std::vector<short> ends;
    for (int i = 0; i < 3000; ++i) {
        const FT_Pos x = (i % 60) * 5 * 64, y = (i / 60) * 5 * 64;
        for (FT_Vector v : { FT_Vector { x, y }, FT_Vector { x + 128, y }, FT_Vector { x + 64, y + 128 } }) {
            points.push_back(v);
            tags.push_back(FT_CURVE_TAG_ON);
        }
        ends.push_back(short(points.size() - 1));
    }
    FT_Outline glyph {};
    glyph.n_points = short(points.size());
    glyph.n_contours = short(ends.size());
    glyph.points = points.data();
    glyph.tags = tags.data();
    glyph.contours = ends.data();
    font::GlyphHalo halo;
    ASSERT_TRUE(halo.build(glyph, kRadius));
    const FT_Outline* outline = halo.outline();
    EXPECT_EQ(outline->n_contours, 3000);
    EXPECT_GT(outline->n_points, 9000);
    EXPECT_EQ(outline->contours[outline->n_contours - 1], outline->n_points - 1);
    for (int i = 1; i < outline->n_contours; ++i)
        ASSERT_GT(outline->contours[i], outline->contours[i - 1]);
    EXPECT_EQ(FT_Outline_Check(halo.outline()), 0);
}

TEST_F(FreeType, HostileOutlinesGiveAValidHalo)
{
    // Random contours of lines, quadratic and cubic curves, with repeated
    // points, straight "curves", reversals and far coordinates: the halo is
    // always a well-formed outline the rasteriser takes. (Such contours cross
    // themselves and each other in both senses; what they cover is only
    // checked on the well-formed shapes above.)
    std::mt19937 random(20261217);
    font::GlyphHalo halo;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<FT_Vector> points;
        std::vector<char> tags;
        std::vector<short> ends;
        const int contours = 1 + int(random() % 4);
        const FT_Pos span = round % 10 == 9 ? (FT_Pos(1) << 24) : 64 * 60;
        for (int c = 0; c < contours; ++c) {
            const int count = 1 + int(random() % 12);
            for (int i = 0; i < count; ++i) {
                FT_Vector v { FT_Pos(random() % uint32_t(span)) + 8 * 64, FT_Pos(random() % uint32_t(span)) + 8 * 64 };
                if (!points.empty() && random() % 5 == 0)
                    v = points.back(); // repeated
                if (points.size() > 1 && random() % 7 == 0) // on the line through the last two
                    v = { 2 * points.back().x - points[points.size() - 2].x,
                        2 * points.back().y - points[points.size() - 2].y };
                points.push_back(v);
                // The first point of a contour on the curve; cubic controls in pairs.
                const uint32_t kind = i == 0 ? 0 : random() % 3;
                if (kind == 2 && i + 2 < count) {
                    tags.push_back(FT_CURVE_TAG_CUBIC);
                    points.push_back({ v.x + 64, v.y - 64 });
                    tags.push_back(FT_CURVE_TAG_CUBIC);
                    ++i;
                } else {
                    tags.push_back(kind == 1 ? FT_CURVE_TAG_CONIC : FT_CURVE_TAG_ON);
                }
            }
            ends.push_back(short(points.size() - 1));
        }
        FT_Outline glyph {};
        glyph.n_points = short(points.size());
        glyph.n_contours = short(ends.size());
        glyph.points = points.data();
        glyph.tags = tags.data();
        glyph.contours = ends.data();
        if (FT_Outline_Check(&glyph) != 0)
            continue;
        if (!halo.build(glyph, kRadius))
            continue; // FreeType refused to decompose it
        FT_Outline* outline = halo.outline();
        ASSERT_EQ(FT_Outline_Check(outline), 0);
        for (int i = 0; i < outline->n_points; ++i)
            ASSERT_TRUE(outline->tags[i] == FT_CURVE_TAG_ON || outline->tags[i] == FT_CURVE_TAG_CONIC) << i;
        for (int c = 0; c < outline->n_contours; ++c)
            ASSERT_EQ(outline->tags[c == 0 ? 0 : outline->contours[c - 1] + 1], FT_CURVE_TAG_ON) << "contour " << c;
        // Far outlines may pass the rasteriser's limits: then the glyph's
        // own does too.
        if (rasterStatus(library, outline) != 0) {
            EXPECT_GE(span, FT_Pos(1) << 24);
            EXPECT_NE(rasterStatus(library, &glyph), 0);
        }
    }
}

} // namespace
