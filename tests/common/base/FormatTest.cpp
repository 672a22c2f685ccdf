/*
 * Checks printf-style formatting in narrow and wide form against fixed expected text, then the
 * bounded variant that writes into a caller's buffer. The table tests build their results while
 * the case array is initialised and compare them afterwards in a loop. The remaining tests cover
 * what a table can't show: process-wide locale state, bytes beyond a buffer's capacity, and an
 * argument that has to stay untouched.
 */
#include "common/base/Format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

// Narrow formats: the conversions, flags, widths and precisions the system's
// format strings use, one row per case.
TEST(Format, ConversionsTable)
{
    // Widths pad, and precisions cut or zero-fill: %5d turns 42 into three blanks and two digits,
    // while %.3d turns 7 into 007. %hd keeps the low 16 bits, so 65535 comes out as -1. An unknown
    // conversion such as %y, or a lone % at the end, is copied through as text.
    const struct {
        std::string got;
        std::string want;
    } cases[] = {
        { formatText("%d|%i|%u", -42, 7, 4000000000u), "-42|7|4000000000" },
        { formatText("%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 3, 3), "   42|42   |-0042|+3| 3" },
        { formatText("%.3d|%09d|%-2d|", 7, 123, 5), "007|000000123|5 |" },
        { formatText("%x|%X|%08x|%08X|%08.8x|%.8x", 255u, 255u, 0xBEEFu, 0xBEEFu, 0x12u, 0xABCu),
            "ff|FF|0000beef|0000BEEF|00000012|00000abc" },
        { formatText("%04hX|%04X|%02x|%#x|%o", 0xAu, 0x1234u, 5u, 255u, 8u), "000A|1234|05|0xff|10" },
        { formatText("%.5u (0x%04.4x)", 0u, 0u), "00000 (0x0000)" },
        { formatText("%05hu|%hd", 65535u, 65535), "65535|-1" },
        { formatText("%I64d|%lld|%ld|%zu", int64_t(-1) << 40, -5LL, -6L, size_t(7)), "-1099511627776|-5|-6|7" },
        { formatText("%f|%.2f|%lf|%.0f|%5.1f|%3.0f", 1.5, 2.345, 0.1, 2.5, 3.14159, 7.0),
            "1.500000|2.35|0.100000|2|  3.1|  7" },
        { formatText("%g|%.9g|%.17lg|%.3g|%.6g", 0.5, 1.0 / 3, 0.1, 1234567.0, 100.0),
            "0.5|0.333333333|0.10000000000000001|1.23e+06|100" },
        { formatText("%.10lf|%.12lf|%e", 1.0 / 3, 2.0, 12345.678), "0.3333333333|2.000000000000|1.234568e+04" },
        { formatText("%c%c|%5c|", 'o', 'k', 'x'), "ok|    x|" },
        { formatText("%s|%-6s|%6s|%.3s|%.900s", "abc", "ab", "ab", "abcdef", "short"), "abc|ab    |    ab|abc|short" },
        { formatText("%S|%S", u"wide \u00E9", u"\U0001F600"), "wide \xC3\xA9|\xF0\x9F\x98\x80" },
        { formatText("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
            "(null)|(null)" },
        { formatText("100%%|%*d|%-*d|%.*f", 4, 1, 3, 2, 1, 9.87), "100%|   1|2  |9.9" },
        { formatText("%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF))), "0000000000ABCDEF" },
        { formatText("%y|%", 1), "%y|%" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

// Wide formats: "%s" takes a wide string, "%S" a narrow (UTF-8) one.
TEST(Format, WideFormatsSwapTheStringWidths)
{
    // The byte 0xFF can't start a UTF-8 sequence, so it becomes U+FFFD. In %8.2s the precision
    // acts first: abc is cut to ab and then padded with six blanks.
    const struct {
        std::u16string got;
        std::u16string want;
    } cases[] = {
        { formatText(u"%s|%S", u"wide", "narrow"), u"wide|narrow" },
        { formatText(u"%S", "caf\xC3\xA9 \xF0\x9F\x98\x80"), u"caf\u00E9 \U0001F600" },
        { formatText(u"%S", "bad\xFF"), u"bad\uFFFD" },
        { formatText(u"%hs|%ls|%ws", "h", u"l", u"w"), u"h|l|w" },
        { formatText(u"%c|%C", u'\u20AC', 'n'), u"\u20AC|n" },
        { formatText(u"%-8s|%8.2s|", u"ab", u"abc"), u"ab      |      ab|" },
        { formatText(u"%d %08X %.3f %%", -1, 0xCAFEu, 0.5), u"-1 0000CAFE 0.500 %" },
        { formatText(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
}

TEST(Format, NumbersIgnoreTheUserLocale)
{
    // A locale with a decimal comma, where the machine has one.
    const char* const candidates[] = { "de_DE.UTF-8", "fr_FR.UTF-8", "C.UTF-8" };
    // A null name only queries. The result is copied because later setlocale calls may overwrite
    // the returned storage.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    for (const char* name : candidates) {
        // A null result means the locale isn't available and the current one stays, so the
        // candidate is skipped.
        if (std::setlocale(LC_ALL, name) != nullptr) {
            EXPECT_EQ(formatText("%.2f|%g", 1.25, 0.5), "1.25|0.5") << name;
            EXPECT_EQ(formatText(u"%f", 2.5), u"2.500000") << name;
        }
    }
    // The locale belongs to the whole process, so later tests would inherit the last candidate.
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(Format, FormatIntoNeverOverruns)
{
    char narrow[8];
    EXPECT_EQ(formatInto(narrow, sizeof narrow, "%d-%s", 12, "ab"), 5);
    EXPECT_STREQ(narrow, "12-ab");
    EXPECT_EQ(formatInto(narrow, 8, "%s", "1234567"), 7); // exactly fits with its terminator

    char guarded[12];
    std::memset(guarded, '#', sizeof guarded);
    // The capacity passed is 8 but the array has 12, so guarded[8] reveals a write past the limit.
    EXPECT_EQ(formatInto(guarded, 8, "%s", "12345678"), -1);
    EXPECT_STREQ(guarded, "1234567"); // truncated, terminated
    EXPECT_EQ(guarded[8], '#'); // nothing past the capacity

    // With no capacity there is no room even for a terminator, so the first byte keeps the 1 from
    // the previous call.
    EXPECT_EQ(formatInto(guarded, 0, "%s", "x"), -1);
    EXPECT_EQ(guarded[0], '1');

    char16_t wide[6];
    EXPECT_EQ(formatInto(wide, 6, u"%s=%d", u"k", 42), 4);
    EXPECT_EQ(std::u16string(wide), u"k=42");
    // Capacity counts char16_t units, not bytes: 3 leaves room for two characters and the
    // terminator.
    EXPECT_EQ(formatInto(wide, 3, u"%s", u"long"), -1);
    EXPECT_EQ(std::u16string(wide), u"lo");
}

TEST(Format, PercentNStoresNothing)
{
    // Standard printf would store 1 here, the number of characters written before %n.
    int target = 1234;
    EXPECT_EQ(formatText("a%nb", &target), "ab");
    EXPECT_EQ(target, 1234);
}
