/*
 * Tests the store's text format in both directions. Values go through a document to text and back
 * and must return with the same kind and bytes, whichever notation was used. Hand-written text is
 * parsed, changed and written again, and lines that cannot be read must survive without showing up
 * as values. The final test covers which key paths the format can hold.
 */
#include "platform/registry/StoreText.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Splits each unit into two bytes, low byte first, so U+00E9 becomes E9 00. No terminating zero is
// added; the cases append their own where they want one.
std::vector<uint8_t> utf16Bytes(std::u16string_view units)
{
    std::vector<uint8_t> bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

// Puts a single value under key K and returns the whole text, so callers search it for the line
// they expect.
std::string formatOne(std::u16string_view name, uint32_t kind, std::vector<uint8_t> data)
{
    StoreDocument document;
    document.setValue(document.ensureKey(u"K"), name, kind, std::move(data));
    return formatStoreText(document);
}

struct RoundTripCase {
    const char* label;
    uint32_t kind;
    std::vector<uint8_t> data;
    const char* expectedLine; // the value line as written, or nullptr when only the round trip matters
};

} // namespace

// A friendly notation is used if reading it back gives exactly the same bytes; other data falls
// back to hex with the kind number in parentheses.
TEST(StoreText, EveryValueReadsBackExactlyAndFriendlyFormsAreUsedWhereExact)
{
    using namespace std::string_literals;
    // The string form implies a final zero, so "ab" without one is written as hex(1):61 00 62 00.
    // A dword needs exactly four bytes: 2a 00 00 80 reads as 0x8000002a, but a lone 2a stays
    // hex(4). The s suffix keeps the embedded zeros, which a plain literal would lose when
    // converted by its length up to the first zero.
    const RoundTripCase cases[] = {
        { "plain string", kStoreKindString, utf16Bytes(u"C:\\Programs\\ov3d"s + u'\0'),
            R"("v" = string:"C:\\Programs\\ov3d")" },
        { "escapes and quotes", kStoreKindString, utf16Bytes(u"a\"b\n\t\r"s + u'\0'), R"("v" = string:"a\"b\n\t\r")" },
        { "non-ASCII and a 4-byte form", kStoreKindString, utf16Bytes(u"\u00e9\U0001F600"s + u'\0'),
            "\"v\" = string:\"\xC3\xA9\xF0\x9F\x98\x80\"" },
        { "lone surrogate and embedded zero", kStoreKindString, utf16Bytes(u"a\xD800\0b"s + u'\0'),
            R"("v" = string:"a\uD800\u0000b")" },
        { "empty string", kStoreKindString, utf16Bytes(u"\0"s), R"("v" = string:"")" },
        { "unterminated string", kStoreKindString, utf16Bytes(u"ab"), R"("v" = hex(1):61 00 62 00)" },
        { "odd-sized string", kStoreKindString, { 0x61, 0x00, 0x00 }, R"("v" = hex(1):61 00 00)" },
        { "multi-string", kStoreKindMultiString, utf16Bytes(u"a\0bc\0\0"s), R"("v" = multi:"a", "bc")" },
        { "empty multi-string", kStoreKindMultiString, utf16Bytes(u"\0"s), R"("v" = multi:)" },
        { "multi-string with a hole", kStoreKindMultiString, utf16Bytes(u"a\0\0b\0\0"s), nullptr },
        { "multi-string without the final zero", kStoreKindMultiString, utf16Bytes(u"a\0"s), nullptr },
        { "dword", kStoreKindDword, { 0x2a, 0x00, 0x00, 0x80 }, R"("v" = dword:0x8000002a)" },
        { "short dword", kStoreKindDword, { 0x2a }, R"("v" = hex(4):2a)" },
        { "binary", kStoreKindBinary, { 0x00, 0xff, 0x10 }, R"("v" = binary:00 ff 10)" },
        { "empty binary", kStoreKindBinary, {}, R"("v" = binary:)" },
        { "other kind", 11, { 1, 2 }, R"("v" = hex(11):01 02)" },
    };
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::string text = formatOne(u"v", c.kind, c.data);
        if (c.expectedLine) {
            // The added line break makes sure that nothing follows the expected text on its line.
            EXPECT_NE(text.find(std::string(c.expectedLine) + "\n"), std::string::npos) << text;
        }
        StoreDocument parsed = parseStoreText(text);
        const StoreValue* value = parsed.findValue(u"K", u"v");
        ASSERT_NE(value, nullptr) << text;
        EXPECT_EQ(value->kind, c.kind);
        EXPECT_EQ(value->data, c.data);
    }
}

TEST(StoreText, ReadsHandEditedFilesAndKeepsWhatItCannotRead)
{
    // Mixes CRLF and LF endings, indentation and missing spaces around the equals sign. The byte
    // 0x28 cannot follow 0xC3 in UTF-8, which makes that line unreadable.
    const std::string text = "# written by hand\r\n"
                             "[SOFTWARE\\Quorvex\\Product]\r\n"
                             "  \"InstallRoot\"=string:\"/opt/p\"\r\n"
                             "\"Count\" = dword:42\n"
                             "\"Broken\" = string:\"no end\n"
                             "\"Bad UTF-8\" = string:\"\xC3\x28\"\n"
                             "\n"
                             "[Other]\n"
                             "\"x\" = binary:0A,0b\n";
    StoreDocument document = parseStoreText(text);

    // Names match regardless of ASCII case; decimal dwords and commas in hex are accepted.
    const StoreValue* root = document.findValue(u"software\\quorvex\\PRODUCT", u"installroot");
    ASSERT_NE(root, nullptr);
    // The text holds no terminator; the reader adds the final zero.
    EXPECT_EQ(root->data, utf16Bytes(std::u16string(u"/opt/p") + u'\0'));
    const StoreValue* count = document.findValue(u"SOFTWARE\\Quorvex\\Product", u"Count");
    ASSERT_NE(count, nullptr);
    // Decimal 42 is stored as the four bytes 2A 00 00 00.
    EXPECT_EQ(count->data, (std::vector<uint8_t> { 42, 0, 0, 0 }));
    EXPECT_EQ(document.findValue(u"Other", u"x")->data, (std::vector<uint8_t> { 10, 11 }));
    // An unreadable line is not offered as a value; it is kept as text, as checked below.
    EXPECT_EQ(document.findValue(u"SOFTWARE\\Quorvex\\Product", u"Broken"), nullptr);

    // Writing the store back keeps the comment and the lines it could not read.
    document.setValue(*document.findKey(u"Other"), u"y", kStoreKindDword, { 1, 0, 0, 0 });
    std::string written = formatStoreText(document);
    EXPECT_NE(written.find("# written by hand"), std::string::npos);
    EXPECT_NE(written.find("\"Broken\" = string:\"no end\n"), std::string::npos);
    EXPECT_NE(written.find("\"Bad UTF-8\" = string:\"\xC3\x28\"\n"), std::string::npos);
    // Parsing the result once more shows that the kept broken lines do not spoil the values around
    // them.
    StoreDocument reread = parseStoreText(written);
    EXPECT_NE(reread.findValue(u"Other", u"y"), nullptr);
    EXPECT_NE(reread.findValue(u"SOFTWARE\\Quorvex\\Product", u"InstallRoot"), nullptr);
}

TEST(StoreText, RejectsMalformedValueLines)
{
    // Every line is wrong in one way. The first number is 2^32, one more than 32 bits can hold. An
    // empty text in a multi-string would put two zeros in a row, which is how the list ends.
    const char* lines[] = {
        "\"v\" = dword:0x100000000", // too large for 32 bits
        "\"v\" = dword:",
        "\"v\" = binary:1", // half a byte
        "\"v\" = binary:zz",
        "\"v\" = string:\"a\" extra",
        "\"v\" = string:\"\\q\"", // unknown escape
        "\"v\" = string:\"\\u12\"", // short escape
        "\"v\" = multi:\"a\" \"b\"", // missing comma
        "\"v\" = multi:\"\"", // an empty text would end the list
        "\"v\" = hex(x):00",
        "\"v\" = text:\"a\"",
        "\"v\" string:\"a\"",
    };
    for (const char* line : lines) {
        StoreDocument document = parseStoreText(std::string("[K]\n") + line + "\n");
        EXPECT_EQ(document.findValue(u"K", u"v"), nullptr) << line;
        // Has to stop the test on failure, because the next line indexes the first key.
        ASSERT_EQ(document.keys.size(), 1u);
        EXPECT_EQ(document.keys[0].lines.size(), 1u) << line; // kept verbatim
    }
}

TEST(StoreText, KeyPathsMustBeWritableOnOneLine)
{
    EXPECT_TRUE(isWritableKeyPath(u"SOFTWARE\\Quorvex\\Ostravelian 3D Pelorn"));
    EXPECT_FALSE(isWritableKeyPath(u""));
    EXPECT_FALSE(isWritableKeyPath(u"a\nb"));
    EXPECT_FALSE(isWritableKeyPath(u"a\xD800"));
}
