// Face lookup, per-character fallback and shaping against the project's
// fontconfig file, which sees only the fonts the install script installs.
#include "platform/font/FontLibrary.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

const bool kTestFonts = setenv("FONTCONFIG_FILE", OV3D_SOURCE_DIR "/tests/support/fonts/fonts.conf", 1) == 0;

TEST(FontLibrary, FamiliesResolveOrFallBackToDejaVuSans)
{
    ASSERT_TRUE(kTestFonts);
    struct Case {
        const char* asked;
        const char* resolved;
    };
    const Case cases[] = {
        { "MS Shell Dlg", "DejaVu Sans" },
        { "MS Shell Dlg 2", "DejaVu Sans" },
        { "Tahoma", "DejaVu Sans" },
        { "", "DejaVu Sans" },
        { "DejaVu Sans Mono", "DejaVu Sans Mono" },
        { "IPAGothic", "IPAGothic" },
        { "ipagothic", "IPAGothic" },
        // A face by any of its names: fontconfig lists the Latin one first.
        { "IPAゴシック", "IPAGothic" },
        { "IPA Pゴシック", "IPAPGothic" },
        { "IPAゴシック2", "DejaVu Sans" },
        { "IPAゴシ", "DejaVu Sans" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        auto font = font::openFont(c.asked, 13, false, false);
        ASSERT_NE(font, nullptr) << "the test fonts are not installed";
        EXPECT_EQ(font->familyOf(0), c.resolved);
        EXPECT_GT(font->metrics().ascent, 0);
        EXPECT_GT(font->metrics().descent, 0);
    }
}

// A family fontconfig knows but FreeType cannot scale (colour bitmaps only,
// whose one strike is 109 pixels) falls back as an unknown family does,
// rather than leaving no font at all or one without outlines.
TEST(FontLibraryHostile, UnscalableFamiliesFallBackToDejaVuSans)
{
    ASSERT_TRUE(kTestFonts);
    for (int pixelSize : { 13, 109 }) {
        SCOPED_TRACE(pixelSize);
        auto font = font::openFont("Noto Color Emoji", pixelSize, false, false);
        ASSERT_NE(font, nullptr);
        EXPECT_EQ(font->familyOf(0), "DejaVu Sans");
        EXPECT_GT(font->metrics().ascent, 0);
    }
}

TEST(FontLibrary, CharactersTheFaceLacksComeFromAFallbackFace)
{
    auto font = font::openFont("DejaVu Sans", 16, false, false);
    ASSERT_NE(font, nullptr);
    auto glyphs = font->shape(u"ab\u65E5\u672C\u8A9Ecd");
    ASSERT_EQ(glyphs.size(), 7u);
    for (size_t i : { 0u, 1u, 5u, 6u })
        EXPECT_EQ(glyphs[i].face, 0) << i;
    for (size_t i : { 2u, 3u, 4u }) {
        EXPECT_NE(glyphs[i].face, 0) << i;
        EXPECT_EQ(font->familyOf(glyphs[i].face), "IPAGothic");
        EXPECT_NE(glyphs[i].glyph, 0u) << "not the missing-glyph box";
        const font::GlyphImage* image = font->render(glyphs[i].face, glyphs[i].glyph);
        ASSERT_NE(image, nullptr);
        EXPECT_GT(image->width, 0);
    }
    for (size_t i = 1; i < glyphs.size(); ++i)
        EXPECT_EQ(glyphs[i].x, glyphs[i - 1].x + glyphs[i - 1].advance);
}

TEST(FontLibrary, ShapesFromSeveralThreadsAtOnce)
{
    auto font = font::openFont("DejaVu Sans", 12, false, false);
    ASSERT_NE(font, nullptr);
    int expected = 0;
    for (auto& g : font->shape(u"threads \u65E5"))
        expected += g.advance;
    std::vector<std::thread> threads;
    std::vector<int> widths(4);
    for (size_t t = 0; t < widths.size(); ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                int w = 0;
                for (auto& g : font->shape(u"threads \u65E5")) {
                    w += g.advance;
                    font->render(g.face, g.glyph);
                }
                widths[t] = w;
            }
        });
    for (auto& t : threads)
        t.join();
    for (int w : widths)
        EXPECT_EQ(w, expected);
}

} // namespace
