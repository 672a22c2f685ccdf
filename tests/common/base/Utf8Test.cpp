/*
 * Checks conversion between UTF-8 and UTF-16 at three levels: whole strings, caller-supplied
 * buffers of limited size, and a stream facet that works on pieces of a file. The same rules are
 * tried at these levels: malformed input turns into U+FFFD without losing the text around it, and
 * a character is not split when room or input runs out. The buffer functions report how much they
 * wrote, while the facet reports where it stopped so that the caller can go on from there.
 */
#include "common/base/Utf8.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// A list keeps the bytes apart. In a string literal, a hex escape also takes the hex digits after
// it, so \x80 followed by the letter b would be read as one escape.
std::string bytes(std::initializer_list<unsigned char> values)
{
    return std::string(values.begin(), values.end());
}

} // namespace

// Valid text of every form survives both directions unchanged.
TEST(Utf8, ConvertsEveryFormBothWays)
{
    // The rows include the edges between forms: U+07FF is the last 2-byte character, U+0800 the
    // first of 3 bytes and U+FFFF the last. U+20AC splits into the bit groups 2, 02 and 2C, which
    // gives E2 82 AC.
    const struct {
        std::u16string wide;
        std::string utf8;
    } cases[] = {
        { u"", "" },
        { u"a", "a" },
        { u"\u00E9", bytes({ 0xC3, 0xA9 }) },
        { u"\u07FF", bytes({ 0xDF, 0xBF }) },
        { u"\u0800", bytes({ 0xE0, 0xA0, 0x80 }) },
        { u"\u20AC", bytes({ 0xE2, 0x82, 0xAC }) },
        { u"\uFFFF", bytes({ 0xEF, 0xBF, 0xBF }) },
        { u"\U0001F600", bytes({ 0xF0, 0x9F, 0x98, 0x80 }) },
        { u"\U0010FFFF", bytes({ 0xF4, 0x8F, 0xBF, 0xBF }) },
        { u"a\u00E9\u20AC\U0001F600z", bytes({ 'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 'z' }) },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toUtf8(c.wide), c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.wide);
        if (!c.wide.empty()) {
            // A count of 0 means up to the terminating NUL. The second function counts UTF-16
            // units, not characters, so U+1F600 counts as 2.
            EXPECT_EQ(utf8Length(c.wide.c_str(), 0), c.utf8.size());
            EXPECT_EQ(utf8CharCount(c.utf8.c_str(), 0), c.wide.size());
        }
    }
}

// Each bad sequence becomes one U+FFFD and the text around it survives.
TEST(Utf8, InvalidBytesBecomeReplacementCharacters)
{
    // How many replacements appear depends on where a sequence goes wrong. F0 9F 98 is a proper
    // start that was cut off and costs one. E0 80, ED A0 and F4 90 already fail at the second
    // byte, which lies outside the range allowed after that lead, so the lead and the bytes after
    // it are replaced one by one.
    const struct {
        const char* what;
        std::string utf8;
        std::u16string wide;
    } cases[] = {
        { "stray continuation", bytes({ 'a', 0x80, 'b' }), u"a\uFFFDb" },
        { "lead without continuation", bytes({ 'a', 0xC3, 'b' }), u"a\uFFFDb" },
        { "cut off at the end", bytes({ 'a', 0xE2, 0x82 }), u"a\uFFFD" },
        { "overlong slash", bytes({ 0xC0, 0xAF, 'x' }), u"\uFFFD\uFFFDx" },
        { "overlong three-byte", bytes({ 0xE0, 0x80, 0xAF }), u"\uFFFD\uFFFD\uFFFD" },
        { "encoded surrogate", bytes({ 0xED, 0xA0, 0x80 }), u"\uFFFD\uFFFD\uFFFD" },
        { "above U+10FFFF", bytes({ 0xF4, 0x90, 0x80, 0x80 }), u"\uFFFD\uFFFD\uFFFD\uFFFD" },
        { "invalid lead", bytes({ 0xFF, 'q' }), u"\uFFFDq" },
        { "truncated four-byte then text", bytes({ 0xF0, 0x9F, 0x98, 'o', 'k' }), u"\uFFFDok" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromUtf8(c.utf8), c.wide) << c.what;
        // The count must match the conversion for bad input too, or a buffer sized from it would
        // not fit.
        EXPECT_EQ(utf8CharCount(c.utf8.data(), c.utf8.size()), c.wide.size()) << c.what;
    }
}

TEST(Utf8, LoneSurrogatesBecomeReplacementCharacters)
{
    // The high half is followed by 'b' and the low half has nothing before it, so neither forms a
    // pair. Each becomes the 3 bytes of U+FFFD: 1 + 3 + 1 + 3 = 8.
    const std::u16string lone = { u'a', char16_t(0xD83D), u'b', char16_t(0xDE00) };
    EXPECT_EQ(toUtf8(lone), bytes({ 'a', 0xEF, 0xBF, 0xBD, 'b', 0xEF, 0xBF, 0xBD }));
    EXPECT_EQ(utf8Length(lone.c_str(), lone.size()), 8u);
    const char16_t three[] = { 0x61, 0xE9, 0x20AC, 0 };
    EXPECT_EQ(utf8Length(three, 0), 6u);
}

TEST(Utf8, WideToUtf8ReportsTheBytesItWrote)
{
    char out[8];
    // The odd start value and the 0x7F fill reveal a length that was not stored and bytes written
    // past the reported end.
    size_t length = 99;
    std::memset(out, 0x7F, sizeof out);
    // 'a' fits, U+00E9 (2 bytes) does not: one byte written, no terminator.
    ASSERT_EQ(wideToUtf8(u"a\u00E9", 0, out, 2, &length), out);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], 0x7F);

    // A surrogate pair is never split.
    ASSERT_EQ(wideToUtf8(u"\U0001F600", 0, out, 3, &length), out);
    // The pair needs 4 bytes and 3 are offered. That is still a success with nothing written,
    // unlike a capacity of 0, which returns null.
    EXPECT_EQ(length, 0u);

    // Room for everything: the terminator follows.
    ASSERT_EQ(wideToUtf8(u"a\u00E9", 0, out, sizeof out, &length), out);
    EXPECT_EQ(length, 3u);
    EXPECT_STREQ(out, "a\xC3\xA9");

    // The first n units only.
    ASSERT_EQ(wideToUtf8(u"abc", 2, out, sizeof out, &length), out);
    EXPECT_STREQ(out, "ab");

    EXPECT_EQ(wideToUtf8(u"a", 0, out, 0, &length), nullptr);
}

TEST(Utf8, Utf8ToWideFillsAndTerminates)
{
    char16_t out[4];
    size_t count = 99;
    ASSERT_EQ(utf8ToWide("\xE2\x82\xAC", 0, out, 4, &count), out);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(out[0], 0x20AC);
    EXPECT_EQ(out[1], 0);

    // Full: every unit used, no terminator.
    ASSERT_EQ(utf8ToWide("abcdef", 0, out, 4, &count), out);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(std::u16string(out, 4), u"abcd");

    // A pair that does not fit whole is left out.
    out[2] = u'#';
    ASSERT_EQ(utf8ToWide("ab\xF0\x9F\x98\x80", 0, out, 3, &count), out);
    // 'a' and 'b' leave one unit free and the pair needs two, so the last unit keeps its marker.
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(out[2], u'#');

    // n bytes only; a NUL within them is an ordinary character.
    ASSERT_EQ(utf8ToWide("a\0b", 3, out, 4, &count), out);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(out[2], u'b');

    EXPECT_EQ(utf8ToWide("a", 0, out, 0, &count), nullptr);
}

TEST(Utf8Facet, ReadsAndWritesFilesByteForByte)
{
    const std::string greek
        = "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5\n"
          "\xF0\x9F\x8C\x8D \xE2\x82\xAC\n";
    // The process id keeps test runs at the same time from sharing files.
    const std::string stem = testing::TempDir() + "utf8_facet_" + std::to_string(getpid());
    const std::string source = stem + "_in.txt";
    const std::string copy = stem + "_out.txt";
    {
        std::ofstream file(source, std::ios::binary);
        file << greek;
    }

    std::u16string text;
    {
        std::basic_ifstream<char16_t> in;
        // The locale is set before opening, so the first bytes read are already decoded by the
        // facet.
        in.imbue(utf8Locale());
        in.open(source);
        ASSERT_TRUE(in.is_open());
        text.assign(std::istreambuf_iterator<char16_t>(in), std::istreambuf_iterator<char16_t>());
    }
    EXPECT_EQ(text, fromUtf8(greek));
    {
        std::basic_ofstream<char16_t> out;
        out.imbue(utf8Locale());
        out.open(copy);
        out.write(text.data(), std::streamsize(text.size()));
    }
    // The output stream's block has ended, which flushed and closed the file. Reading it back as
    // plain bytes keeps the facet out of the check.
    std::ifstream back(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), std::istreambuf_iterator<char>()), greek);

    // A bad byte inside a file costs one U+FFFD; the rest of the file is read.
    {
        std::ofstream file(source, std::ios::binary);
        // 0xFF occurs in no valid UTF-8 sequence, so it cannot join with the Greek text that
        // follows.
        file << "before\xFF" << greek;
    }
    std::basic_ifstream<char16_t> damaged;
    damaged.imbue(utf8Locale());
    damaged.open(source);
    text.assign(std::istreambuf_iterator<char16_t>(damaged), std::istreambuf_iterator<char16_t>());
    EXPECT_EQ(text, u"before\uFFFD" + fromUtf8(greek));

    std::remove(source.c_str());
    std::remove(copy.c_str());
}

TEST(Utf8Facet, ConvertsAcrossBufferEdgesAndReplacesBadBytes)
{
    const std::locale locale = utf8Locale();
    // The locale owns the facet, so it must stay alive as long as this reference is used.
    const Utf8Facet& facet = std::use_facet<Utf8Facet>(locale);
    std::mbstate_t state {};

    // A 3-byte form cut by the end of the source is left for the next call.
    const char cut[] = "a\xE2\x82";
    const char* fromNext = nullptr;
    char16_t out[8];
    char16_t* toNext = nullptr;
    EXPECT_EQ(facet.in(state, cut, cut + 3, fromNext, out, out + 8, toNext), std::codecvt_base::partial);
    // The source pointer stays on the lead byte E2, so the caller can offer both bytes again
    // together with the missing third.
    EXPECT_EQ(fromNext, cut + 1);
    EXPECT_EQ(toNext, out + 1);

    // A bad byte costs one U+FFFD, not the rest.
    const char bad[] = "x\xFFy";
    EXPECT_EQ(facet.in(state, bad, bad + 3, fromNext, out, out + 8, toNext), std::codecvt_base::ok);
    EXPECT_EQ(std::u16string(out, toNext), u"x\uFFFDy");

    // Writing: no room for the whole sequence gives partial; a high surrogate
    // at the end waits for its other half.
    const char16_t euro[] = u"\u20AC";
    const char16_t* wideNext = nullptr;
    char bytesOut[8];
    char* bytesNext = nullptr;
    EXPECT_EQ(
        facet.out(state, euro, euro + 1, wideNext, bytesOut, bytesOut + 2, bytesNext), std::codecvt_base::partial);
    // The euro sign needs 3 bytes and has room for 2, so the source does not advance and the
    // character can be retried whole.
    EXPECT_EQ(wideNext, euro);
    const char16_t pair[] = u"\U0001F600";
    EXPECT_EQ(
        facet.out(state, pair, pair + 1, wideNext, bytesOut, bytesOut + 8, bytesNext), std::codecvt_base::partial);
    // The whole pair is passed again from its first unit, because the high half was not consumed
    // by the call before.
    EXPECT_EQ(facet.out(state, pair, pair + 2, wideNext, bytesOut, bytesOut + 8, bytesNext), std::codecvt_base::ok);
    EXPECT_EQ(std::string(bytesOut, bytesNext), "\xF0\x9F\x98\x80");

    EXPECT_EQ(facet.max_length(), 4);
    // Answering true would let a file buffer skip the facet and copy characters unconverted.
    EXPECT_FALSE(facet.always_noconv());
    const char mixed[] = "a\xC3\xA9\xE2\x82";
    // The result counts source bytes, not units: 1 for 'a' and 2 for U+00E9. With a limit of one
    // unit, below, it stops after 'a'.
    EXPECT_EQ(facet.length(state, mixed, mixed + 5, 10), 3); // stops before the cut-off form
    EXPECT_EQ(facet.length(state, mixed, mixed + 5, 1), 1);
}
