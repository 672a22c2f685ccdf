/*
 * Checks the way from resource text to usable objects: parseResourceText fills a ResourceTable,
 * openResourceModule puts a language's table in front of the base one, and the lookups read
 * strings, menus, dialogs and image files through that chain. The module tests write small folders
 * to a scratch directory first, since the module is opened from what is on disk. BMP files are put
 * together field by field in memory, so a test can spoil one field and tie the decoder's refusal
 * to it.
 */
#include "platform/win/ResourceBundle.h"
#include "platform/registry/ScratchFolder.h"
#include "platform/win/ResourceBundleBitmap.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace win;

// Creates the parent folders first, so a path such as res_j/strings.txt needs no preparation.
// Binary mode keeps the bytes of a BMP as they are, with no line-end translation.
void writeFile(const std::string& path, std::string_view bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    const char* errorLine; // the "<file>:<line>" the error names, for failures
};

TEST(ResourceText, AcceptsWellFormedAndRefusesMalformedStatements)
{
    // A missing end is reported at the last line of the text, not where the block opened: the menu
    // of two lines fails at t.txt:2, the dialog of one line at t.txt:1.
    const ParseCase cases[] = {
        { "string", "string 40045 \"Caption \\\"q\\\" \\\\ \\n end\"\n", true, "" },
        { "comment and blank", "# note\n\n   \nstring 1 \"x\"", true, "" },
        { "crlf lines", "string 1 \"x\"\r\nstring 2 \"y\"\r\n", true, "" },
        { "id too large", "string 65536 \"x\"\n", false, "t.txt:1" },
        { "negative id", "string -1 \"x\"\n", false, "t.txt:1" },
        { "unterminated text", "string 1 \"x\n", false, "t.txt:1" },
        { "unknown escape", "string 1 \"\\q\"\n", false, "t.txt:1" },
        { "extra word", "string 1 \"x\" y\n", false, "t.txt:1" },
        { "unquoted text", "string 1 x\n", false, "t.txt:1" },
        { "unknown statement", "string 1 \"a\"\nwidget 2\n", false, "t.txt:2" },
        { "menu without end", "menu 5\n item 1 \"a\"\n", false, "t.txt:2" },
        { "menu bad option", "menu 5\n item 1 \"a\" bold\nend\n", false, "t.txt:2" },
        { "dialog without end", "dialog 1 0 0 10 10\n", false, "t.txt:1" },
        { "dialog huge size", "dialog 1 0 0 99999 10\nend\n", false, "t.txt:1" },
        { "control missing flags", "dialog 1 0 0 10 10\ncontrol 1 EDIT \"\" 1 1 1 1\nend\n", false, "t.txt:2" },
        { "control bad flag name", "dialog 1 0 0 10 10\ncontrol 1 EDIT \"\" 1 1 1 1 ES_BOGUS\nend\n", false,
            "t.txt:2" },
        { "font size zero", "dialog 1 0 0 10 10\nfont 0 \"x\"\nend\n", false, "t.txt:2" },
        { "file outside the folder", "bitmap 3 \"../secret.bmp\"\n", false, "t.txt:1" },
        { "file with a slash", "gif 3 \"a/b.gif\"\n", false, "t.txt:1" },
        { "hex flags", "dialog 1 0 0 10 10\nstyle 0x80000000|WS_CAPTION\nend\n", true, "" },
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResourceTable table;
        EXPECT_EQ(parseResourceText(c.text, "t.txt", table), c.ok);
        if (c.ok) {
            EXPECT_TRUE(table.errors.empty());
        } else {
            // Exactly one error, because parsing stops at the first bad statement.
            ASSERT_EQ(table.errors.size(), 1u);
            // rfind from position 0 matches only at the start, so this is a prefix test; the
            // wording after the file and line is left free.
            EXPECT_EQ(table.errors[0].rfind(c.errorLine, 0), 0u) << table.errors[0];
        }
    }
}

TEST(ResourceText, KeepsWhatPrecedesAnErrorAndReadsNestedMenusAndTemplates)
{
    ResourceTable table;
    // The unterminated string 8 comes after complete statements. Those must stay in the table
    // although the call returns false, while string 9, well formed in itself, is not reached.
    const char* text = "string 7 \"seven\"\n"
                       "menu 9\n"
                       "  popup \"&File\"\n"
                       "    item 100 \"&Open\" checked\n"
                       "    separator\n"
                       "    popup \"More\"\n"
                       "      item 101 \"Deep\" grayed\n"
                       "    end\n"
                       "  end\n"
                       "end\n"
                       "dialog 12 -3 4 100 50\n"
                       "  caption \"Täst\"\n"
                       "  style WS_POPUP|DS_CENTER\n"
                       "  font 9 \"DejaVu Sans\"\n"
                       "  control 1 button \"OK\" 5 6 50 14 BS_DEFPUSHBUTTON|WS_TABSTOP 0x200\n"
                       "end\n"
                       "string 8 \"broken\n"
                       "string 9 \"never read\"\n";
    EXPECT_FALSE(parseResourceText(text, "m.txt", table));
    EXPECT_EQ(table.strings.at(7), u"seven");
    EXPECT_FALSE(table.strings.count(8));
    EXPECT_FALSE(table.strings.count(9));
    const MenuTemplate& menu = table.menus.at(9);
    ASSERT_EQ(menu.items.size(), 1u);
    ASSERT_EQ(menu.items[0].children.size(), 3u);
    EXPECT_TRUE(menu.items[0].children[0].checked);
    EXPECT_EQ(menu.items[0].children[1].kind, MenuTemplateItem::Kind::separator);
    EXPECT_TRUE(menu.items[0].children[2].children.at(0).grayed);
    EXPECT_EQ(menu.items[0].children[2].children.at(0).id, 101u);
    const DialogTemplate& dialog = table.dialogs.at(12);
    EXPECT_EQ(dialog.x, -3);
    EXPECT_EQ(dialog.caption, u"T\u00e4st");
    EXPECT_EQ(dialog.fontPoints, 9);
    ASSERT_EQ(dialog.items.size(), 1u);
    // BS_DEFPUSHBUTTON is 0x1 and WS_TABSTOP 0x00010000. The exact match also shows that the
    // parser adds no style bits of its own; the optional last number, 0x200, goes to the extended
    // style.
    EXPECT_EQ(dialog.items[0].style, DWORD(0x1 | 0x00010000));
    EXPECT_EQ(dialog.items[0].exStyle, 0x200u);
}

TEST(ResourceText, RefusesMenusNestedPastTheBound)
{
    std::string text = "menu 1\n";
    for (int i = 0; i < kMaxMenuDepth + 1; ++i)
        text += "popup \"p\"\n";
    // One end for each of the kMaxMenuDepth + 1 popups and one for the menu itself. The text is
    // balanced, so only its depth can be the reason for the refusal.
    for (int i = 0; i < kMaxMenuDepth + 2; ++i)
        text += "end\n";
    ResourceTable table;
    EXPECT_FALSE(parseResourceText(text, "deep.txt", table));
    // A menu that fails is left out whole, not stored down to the permitted depth.
    EXPECT_FALSE(table.menus.count(1));
}

TEST(ResourceText, ReplacesInvalidUtf8InsteadOfDroppingTheText)
{
    ResourceTable table;
    // The literal is split after \xff because b is a hex digit and would be read as part of the
    // escape. The byte 0xFF can't occur in UTF-8 and becomes U+FFFD, while C3 A9 after it still
    // decodes to U+00E9.
    EXPECT_TRUE(parseResourceText("string 1 \"a\xff"
                                  "b\xc3\xa9\"\n",
        "u.txt", table));
    EXPECT_EQ(table.strings.at(1), u"a\ufffdb\u00e9");
}

TEST(ResourceModuleTest, LanguageModuleFallsBackToTheBaseForMissingIds)
{
    testsupport::ScratchFolder scratch;
    writeFile(scratch / "res/strings.txt", "string 1 \"one\"\nstring 2 \"two\"\n");
    writeFile(scratch / "res/menus.txt", "menu 5\nitem 1 \"a\"\nend\n");
    writeFile(scratch / "res/images.txt", "bitmap 4 \"base.bmp\"\n");
    // The language folder holds only what differs: string 2 and bitmap 4. String 1 and menu 5 have
    // to come from res.
    writeFile(scratch / "res_j/strings.txt", "string 2 \"ni\"\n");
    writeFile(scratch / "res_j/images.txt", "bitmap 4 \"j.bmp\"\n");

    auto english = openResourceModule(scratch.path(), "res", "en");
    auto japanese = openResourceModule(scratch.path(), "res", "jp");
    ASSERT_TRUE(english && japanese);
    EXPECT_EQ(*findResourceString(english.get(), 2), u"two");
    EXPECT_EQ(*findResourceString(japanese.get(), 2), u"ni");
    EXPECT_EQ(*findResourceString(japanese.get(), 1), u"one");
    EXPECT_NE(findMenuTemplate(japanese.get(), 5), nullptr);
    EXPECT_EQ(findFileResource(japanese.get(), FileResourceKind::bitmap, 4)->filename(), "j.bmp");
    EXPECT_EQ(findFileResource(english.get(), FileResourceKind::bitmap, 4)->filename(), "base.bmp");
    // Ids are separate for each kind of file: bitmap 4 exists, gif 4 does not.
    EXPECT_FALSE(findFileResource(english.get(), FileResourceKind::gif, 4));
    EXPECT_EQ(openResourceModule(scratch / "none", "res", "en"), nullptr);
    // A missing module leaves every text at its caller's fallback.
    EXPECT_EQ(loadResourceString(nullptr, 1, u"fallback"), u"fallback");
    EXPECT_EQ(loadResourceString(english.get(), 3, u"fallback"), u"fallback");
}

TEST(ResourceModuleTest, ShippedBundlesParseWithoutErrors)
{
    for (const char* language : { "en", "jp" }) {
        SCOPED_TRACE(language);
        auto module = openResourceModule(std::string(OV3D_SOURCE_DIR) + "/data", "orrinres", language);
        ASSERT_TRUE(module);
        // Follows the fallback links, so errors in the base table are caught as well as those in
        // the language's own.
        for (auto* m = module.get(); m; m = m->fallback.get())
            EXPECT_TRUE(m->table.errors.empty()) << m->table.errors.front();
        EXPECT_FALSE(loadResourceString(module.get(), 40045, u"").empty());
        EXPECT_NE(findDialogTemplate(module.get(), 239), nullptr);
        EXPECT_NE(findDialogTemplate(module.get(), 148), nullptr);
        EXPECT_NE(findMenuTemplate(module.get(), 234), nullptr);
    }
}

TEST(ResourceStrings, LoadStringHonoursTheCapacity)
{
    ResourceModule module;
    module.table.strings[1] = u"hello";
    struct Case {
        int capacity;
        int result;
        std::u16string buffer;
    };
    // The capacity counts the terminator: 3 leaves room for "he", and 1 for the terminator alone,
    // giving 0. Capacity 0 writes nothing and returns the full length, 5.
    const Case cases[] = { { 0, 5, u"?" }, { 1, 0, u"" }, { 3, 2, u"he" }, { 6, 5, u"hello" }, { 64, 5, u"hello" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // The question mark tells a buffer left untouched from one that was emptied.
        char16_t buffer[64] = { u'?', 0 };
        EXPECT_EQ(LoadStringW(&module, 1, buffer, c.capacity), c.result);
        EXPECT_EQ(std::u16string(buffer), c.buffer);
    }
    char16_t buffer[4] = { u'?', 0 };
    EXPECT_EQ(LoadStringW(&module, 2, buffer, 4), 0);
    // An unknown id still terminates the buffer, so the caller does not read old contents.
    EXPECT_EQ(buffer[0], 0);
}

TEST(ResourceStrings, FormatFillsNumberedInsertsAndLeavesUnknownOnes)
{
    // Ten arguments, a to j, make %10 meaningful: it must give the tenth, j, and not the first
    // followed by a zero.
    std::vector<std::u16string> ten;
    for (char16_t c = u'a'; c < u'a' + 10; ++c)
        ten.push_back(std::u16string(1, c));
    struct Case {
        std::u16string format;
        std::vector<std::u16string> arguments;
        std::u16string expected;
    };
    // Inserted text is not scanned again, so an argument that is itself %1 comes out as it is. A
    // percent sign without a usable number after it, as in %0, %a or at the end, is kept.
    const Case cases[] = {
        { u"%2 before %1", { u"x", u"y" }, u"y before x" },
        { u"%3 stays", { u"x" }, u"%3 stays" },
        { u"100%% and %", {}, u"100% and %" },
        { u"%0 and %a", { u"x" }, u"%0 and %a" },
        { u"%10|%1", ten, u"j|a" },
        { u"%1%1", { u"%1" }, u"%1%1" },
        { u"", { u"x" }, u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatResourceMessage(c.format, c.arguments), c.expected);
    // One argument already fills the limit, so three copies must be cut to exactly that length.
    std::u16string huge(kMaxResourceFormatted, u'x');
    EXPECT_EQ(formatResourceMessage(u"%1%1%1", { huge }).size(), kMaxResourceFormatted);
}

// ---- BMP files ----

std::string le32(uint32_t v)
{
    // The conversion to char keeps the low eight bits of each shifted value, lowest byte first: 40
    // becomes 28 00 00 00.
    return std::string { char(v), char(v >> 8), char(v >> 16), char(v >> 24) };
}
std::string le16(uint16_t v)
{
    return std::string { char(v), char(v >> 8) };
}

// A BMP with the given header fields, colour table and rows (already padded).
std::string bmp(int width, int height, int bits, const std::vector<uint32_t>& palette, const std::string& rows,
    uint32_t colorsUsed = 0)
{
    // These fields add up to the 40 bytes that the first one states. The cast keeps a negative
    // height as its two's complement bits, which is how a top-down image is marked.
    std::string info = le32(40) + le32(uint32_t(width)) + le32(uint32_t(height)) + le16(1) + le16(uint16_t(bits))
        + le32(0) + le32(uint32_t(rows.size())) + le32(0) + le32(0) + le32(colorsUsed) + le32(0);
    std::string table;
    for (uint32_t c : palette)
        table += le32(c);
    // The pixels follow the 14-byte file header, the info header and the table: with three
    // colours, 14 + 40 + 12 = 66.
    uint32_t offset = uint32_t(14 + info.size() + table.size());
    return "BM" + le32(uint32_t(offset + rows.size())) + le32(0) + le32(offset) + info + table + rows;
}

std::optional<DecodedBitmap> decode(const std::string& bytes)
{
    return decodeBmp(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(BmpReader, ReadsSupportedDepthsInRowOrder)
{
    // 2x2, 24-bit, bottom-up: the first stored row is the bottom one.
    std::string rows24
        = std::string("\x01\x02\x03\x04\x05\x06\0\0", 8) + std::string("\x11\x12\x13\x14\x15\x16\0\0", 8);
    auto a = decode(bmp(2, 2, 24, {}, rows24));
    ASSERT_TRUE(a);
    // Two pixels take 6 bytes, padded to 8. The second stored row is the top one, so it comes
    // first here, and its bytes 11 12 13 are blue, green and red, giving 0x131211.
    EXPECT_EQ(a->pixels, (std::vector<uint32_t> { 0x131211, 0x161514, 0x030201, 0x060504 }));

    // 3x1, 4-bit paletted, top-down; the table is shorter than 16 entries.
    auto b = decode(bmp(3, -1, 4, { 0x0000FF, 0x00FF00, 0xFF0000 }, std::string("\x12\x00\x00\x00", 4), 3));
    ASSERT_TRUE(b);
    // The high half of a byte is the left pixel: 0x12 gives entries 1 and 2, and the next byte
    // gives entry 0.
    EXPECT_EQ(b->pixels, (std::vector<uint32_t> { 0x00FF00, 0xFF0000, 0x0000FF }));

    // 9x1, 1-bit: the ninth pixel sits in the second byte.
    auto c = decode(bmp(9, 1, 1, { 0, 0xFFFFFF }, std::string("\x80\x80\x00\x00", 4)));
    ASSERT_TRUE(c);
    // Bits are read from the highest down, so 0x80 sets just the first pixel of its eight.
    EXPECT_EQ(c->pixels[0], 0xFFFFFFu);
    EXPECT_EQ(c->pixels[1], 0u);
    EXPECT_EQ(c->pixels[8], 0xFFFFFFu);
}

TEST(BmpReader, RefusesWhatItCannotReadWhole)
{
    std::string good = bmp(2, 2, 32, {}, std::string(16, '\x7f'));
    // The unspoiled file must decode, or the refusals of its altered copies would prove nothing.
    ASSERT_TRUE(decode(good));
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badOffset = good;
    // The pixel offset is at byte 10, after the signature and two 4-byte fields. With the 16 bytes
    // of pixels added, this value wraps to 0 in 32 bits, so a plain sum would seem to fit.
    badOffset.replace(10, 4, le32(0xFFFFFFF0));
    std::string lowOffset = good;
    lowOffset.replace(10, 4, le32(20));
    // INT32_MIN has no positive counterpart, so it can't simply be negated. The 16-bit file has
    // the right amount of data and fails by its depth alone. In the last case a colour count of 0
    // stands for the full 256 entries, none of which are there.
    const Case cases[] = {
        { "empty", "" },
        { "not BM", "XY" + good.substr(2) },
        { "truncated rows", good.substr(0, good.size() - 1) },
        { "truncated header", good.substr(0, 30) },
        { "pixel offset past the end", badOffset },
        { "pixel offset inside the header", lowOffset },
        { "zero width", bmp(0, 2, 32, {}, std::string(16, 0)) },
        { "most negative height", bmp(2, INT32_MIN, 32, {}, std::string(16, 0)) },
        { "too wide", bmp(kMaxResourceBitmapSide + 1, 1, 8, std::vector<uint32_t>(256, 0), std::string(8192, 0)) },
        { "16 bits", bmp(2, 2, 16, {}, std::string(8, 0)) },
        { "index past a short palette", bmp(1, 1, 8, { 0 }, std::string("\x05\0\0\0", 4), 1) },
        { "more colours than the depth allows", bmp(1, 1, 1, { 0, 0, 0 }, std::string(4, 0), 3) },
        { "table past the end", bmp(1, 1, 8, {}, "", 0) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decode(c.bytes));
    }
}

TEST(BmpReader, LoadBitmapMakesABitmapOfTheModulesFile)
{
    testsupport::ScratchFolder scratch;
    writeFile(scratch / "res/images.txt", "bitmap 10 \"a.bmp\"\nbitmap 11 \"broken.bmp\"\n");
    writeFile(scratch / "res/a.bmp", bmp(3, 2, 32, {}, std::string(24, '\x40')));
    writeFile(scratch / "res/broken.bmp", "BM");
    auto module = openResourceModule(scratch.path(), "res", "en");
    HBITMAP bitmap = LoadBitmapW(module.get(), 10);
    ASSERT_NE(bitmap, nullptr);
    SIZE size;
    EXPECT_TRUE(GetBitmapSize(bitmap, &size));
    EXPECT_EQ(size.cx, 3);
    EXPECT_EQ(size.cy, 2);
    // The bitmap belongs to the caller, who has to delete it.
    DeleteObject(bitmap);
    // Id 11 is listed but its file ends after the signature; id 12 is not listed. Both give null.
    EXPECT_EQ(LoadBitmapW(module.get(), 11), nullptr);
    EXPECT_EQ(LoadBitmapW(module.get(), 12), nullptr);
}

} // namespace
