// The shipped bundles hold every message, menu and picture the program asks
// for, in both languages, with the inserts the callers fill.
#include "app/UiFacade.h"

#include "common/base/Utf8.h"
#include "platform/win/ResourceBundle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

// X headers last: their macros (None, Bool) would rename other names.
#include <X11/Xcursor/Xcursor.h>

namespace {

// Every message id the program loads, with the number of inserts its callers
// pass (the template must use %1..%n, nothing beyond).
struct MessageId {
    unsigned id;
    // A count, not a list: 2 means the text must hold both %1 and %2. Their order and repetition
    // are free, because the check compares sets.
    int inserts;
};
// An entry with 0 inserts is a rule as well: a stray %1 in such a text fails the test, since no
// caller would fill it.
const MessageId kMessages[] = {
    { 40017, 0 },
    { 40018, 0 },
    { 40020, 0 },
    { 40021, 0 },
    { 40041, 0 },
    { 40042, 0 },
    { 40043, 0 },
    { 40044, 1 },
    { 40045, 0 },
    { 40053, 0 },
    { 40058, 2 },
    { 40059, 0 },
    { 40060, 0 },
    { 40061, 0 },
    { 40062, 0 },
    { 40063, 0 },
    { 40064, 0 },
    { 40065, 0 },
    { 40066, 0 },
    { 40067, 0 },
    { 40068, 0 },
    { 40069, 0 },
    { 40072, 1 },
    { 40073, 1 },
    { 40074, 1 },
    { 40077, 0 },
    { 40078, 1 },
    { 40079, 0 },
    { 40080, 0 },
    { 40081, 0 },
    { 40082, 0 },
    { 40083, 0 },
    { 40084, 0 },
    { 40085, 0 },
    { 40086, 0 },
    { 40087, 0 },
    { 40088, 1 },
    { 40090, 2 },
    { 40091, 0 },
    { 40092, 0 },
    { 40093, 0 },
    { 40094, 0 },
    { 40095, 0 },
    { 40097, 1 },
    { 40099, 0 },
    { 40100, 0 },
    { 40101, 0 },
    { 40104, 0 },
    { 40105, 0 },
    { 40106, 2 },
    { 40107, 0 },
    { 40108, 0 },
    { 40110, 1 },
    { 40111, 0 },
    { 40113, 2 },
    { 40114, 0 },
    { 40115, 0 },
    { 40116, 0 },
    { 40117, 0 },
    { 40118, 0 },
    { 40119, 0 },
    { 40120, 0 },
    { 40121, 0 },
    { 40122, 0 },
    { 40123, 0 },
    { 40144, 1 },
    { 40145, 0 },
    { 40146, 0 },
    { 40147, 0 },
    { 40148, 0 },
    { 40149, 0 },
    { 40150, 0 },
    { 40154, 0 },
    { 40155, 0 },
    { 40157, 0 },
    { 40158, 0 },
    { 40159, 0 },
    { 40160, 0 },
    { 40161, 0 },
    { 40162, 0 },
    { 40163, 0 },
    { 40164, 0 },
    { 40165, 0 },
    { 40166, 0 },
    { 40167, 0 },
};

// Menus by id and the commands their first submenu must offer.
struct MenuId {
    unsigned id;
    // A lower bound: the menu may offer more commands than these, and only a missing one fails.
    std::set<unsigned> commands;
};
// Menus may share a command: 40009 stands in 111, 112 and 252, and each menu has to offer it by
// itself.
const MenuId kMenus[] = {
    { 110, { 40018, 40005, 40006 } },
    { 111, { 40009, 40010, 40011, 40012, 40023 } },
    { 112, { 40009 } },
    { 113, { 40020, 40019, 40005, 40006, 40022, 40021, 40024 } },
    { 114, { 40020, 40021 } },
    { 234, { 40006 } },
    { 252, { 40009, 40012, 40023 } },
};

// The numbers n of every "%n" in a template ("%%" is a literal percent).
std::set<int> insertsOf(const std::u16string& text)
{
    std::set<int> found;
    // The bound i + 1 < size() keeps text[i + 1] in range, so a lone % at the end counts for
    // nothing. An empty text gives an empty set; size() - 1 would wrap around there.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'%')
            continue;
        if (text[i + 1] == u'%') {
            // Steps over the second % so that it cannot start an insert of its own: "%%1" yields
            // nothing, while "%%%1" yields 1.
            ++i;
            continue;
        }
        // Takes as many digits as follow, so "%12" is insert 12 (1, then 1 * 10 + 2) and not
        // insert 1 before a 2.
        int number = 0;
        size_t j = i + 1;
        while (j < text.size() && text[j] >= u'0' && text[j] <= u'9')
            number = number * 10 + (text[j++] - u'0');
        // j has moved on only if at least one digit was read. Without this test a "%s" would be
        // recorded as insert 0.
        if (j > i + 1)
            found.insert(number);
    }
    return found;
}

// Looks at the direct children only. A child of another kind, such as a nested popup, is passed
// over together with the commands inside it.
std::set<unsigned> commandsOf(const win::MenuTemplateItem& popup)
{
    std::set<unsigned> commands;
    for (const win::MenuTemplateItem& item : popup.children)
        if (item.kind == win::MenuTemplateItem::Kind::command)
            commands.insert(item.id);
    return commands;
}

// Each TEST_P on this fixture runs once per language folder, named by GetParam(). SetUp opens a
// new module for each run, so a test may replace it without touching the others.
class ShippedBundle : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        // OV3D_SOURCE_DIR has to expand to a string literal, because it is joined to "/data" by
        // placing the two side by side.
        module = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", GetParam());
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can
        // dereference module without asking again.
        ASSERT_NE(module, nullptr);
        // Walks the module and then its chain of fallbacks, so an error noted in a folder reached
        // only by falling back fails too. ADD_FAILURE does not stop the loop, and one run lists
        // all the errors.
        for (const win::ResourceModule* m = module.get(); m != nullptr; m = m->fallback.get())
            for (const std::string& error : m->table.errors)
                ADD_FAILURE() << error;
    }
    // Owns the opened module. The raw pointers the tests take with get() are good only while this
    // member holds it.
    std::shared_ptr<win::ResourceModule> module;
};

TEST_P(ShippedBundle, EveryMessageIsThereWithItsInserts)
{
    for (const MessageId& message : kMessages) {
        // The language's own folder holds it: no text falls back to another language.
        auto own = module->table.strings.find(message.id);
        // Fatal, because the next line reads through the iterator. One missing message therefore
        // ends the test for this language, while the text checks below go on to the next id.
        ASSERT_NE(own, module->table.strings.end()) << message.id;
        const std::u16string& text = own->second;
        EXPECT_FALSE(text.empty()) << message.id;
        // This is what formatResourceMessage answers for an id it cannot find, so a bundle text
        // equal to it could not be told from a missing message.
        EXPECT_NE(text, u"Internal application error.") << message.id;
        // The callers' own fallback texts: a bundle text must not look like a missing one.
        for (std::u16string_view fallback : { u"Quorvex Error", u"Quorvex", u"Quorvex Internal Error" })
            EXPECT_NE(text, fallback) << message.id;
        // Builds 1 to n: 2 inserts give { 1, 2 }, and 0 inserts give the empty set.
        std::set<int> expected;
        for (int n = 1; n <= message.inserts; ++n)
            expected.insert(n);
        // Equality catches both directions: for 2 inserts, a text with %1 alone fails, and so does
        // one that adds %3. A translation may still turn the order round, as the Japanese text of
        // 40090 does by naming %2 before %1.
        EXPECT_EQ(insertsOf(text), expected) << message.id << ": " << toUtf8(text);
    }
}

TEST_P(ShippedBundle, MenusOfferTheirCommands)
{
    for (const MenuId& menu : kMenus) {
        // The language's own folder holds it: no menu shows another language's texts.
        EXPECT_TRUE(module->table.menus.count(menu.id)) << menu.id;
        // The check above only records its failure, so the look-up still runs and the commands are
        // compared if it finds the menu by another way.
        const win::MenuTemplate* found = win::findMenuTemplate(module.get(), menu.id);
        ASSERT_NE(found, nullptr) << menu.id;
        ASSERT_FALSE(found->items.empty()) << menu.id;
        // The commands sit one level down, as children of the first top-level item. The emptiness
        // check has to come first, since front() on an empty vector is undefined.
        const win::MenuTemplateItem& first = found->items.front();
        ASSERT_EQ(first.kind, win::MenuTemplateItem::Kind::popup) << menu.id;
        std::set<unsigned> offered = commandsOf(first);
        for (unsigned command : menu.commands)
            EXPECT_TRUE(offered.count(command)) << "menu " << menu.id << " lacks " << command;
    }
}

// Templates and the controls (id and class) the dialogs look up in them.
struct TemplateId {
    unsigned id;
    // Control id and window class name. The class is compared exactly, upper and lower case
    // included.
    std::vector<std::pair<int, std::u16string>> controls;
};
// Control ids are distinct only within one template: 1988 is an EDIT in 242 and a BUTTON in 246,
// so each pair is looked up in its own template.
const TemplateId kTemplates[] = {
    { 142, { { 1007, u"STATIC" } } },
    { 101, { { 11009, u"STATIC" }, { 11010, u"EDIT" }, { 1, u"BUTTON" }, { 2, u"BUTTON" } } },
    { 102,
        { { 11001, u"EDIT" }, { 11002, u"EDIT" }, { 11003, u"EDIT" }, { 11004, u"SysTreeView32" }, { 11005, u"BUTTON" },
            { 1822, u"STATIC" }, { 1, u"BUTTON" }, { 2, u"BUTTON" } } },
    { 120,
        { { 11001, u"EDIT" }, { 11002, u"EDIT" }, { 11003, u"EDIT" }, { 1822, u"STATIC" }, { 1, u"BUTTON" },
            { 2, u"BUTTON" } } },
    { 148, { { 2, u"BUTTON" } } },
    { 239,
        { { 1527, u"BUTTON" }, { 1528, u"BUTTON" }, { 1529, u"BUTTON" }, { 1904, u"BUTTON" }, { 2004, u"BUTTON" },
            { 1992, u"BUTTON" }, { 2005, u"BUTTON" }, { 2019, u"STATIC" }, { 2, u"BUTTON" } } },
    { 123, { { 1403, u"BUTTON" }, { 1404, u"BUTTON" }, { 1, u"BUTTON" }, { 2, u"BUTTON" } } },
    { 125,
        { { 11017, u"STATIC" }, { 11018, u"STATIC" }, { 11019, u"EDIT" }, { 11020, u"EDIT" }, { 1, u"BUTTON" },
            { 2, u"BUTTON" } } },
    { 128, { { 1, u"BUTTON" }, { 2, u"BUTTON" } } },
    { 235, { { 1943, u"EDIT" }, { 1, u"BUTTON" }, { 2, u"BUTTON" } } },
    { 245, { { 1, u"BUTTON" }, { 2, u"BUTTON" }, { 1442, u"BUTTON" }, { 1454, u"BUTTON" } } },
    { 242,
        { { 1445, u"BUTTON" }, { 1446, u"BUTTON" }, { 1447, u"BUTTON" }, { 1456, u"BUTTON" }, { 1457, u"BUTTON" },
            { 1523, u"BUTTON" }, { 1524, u"BUTTON" }, { 1525, u"BUTTON" }, { 1526, u"BUTTON" }, { 1988, u"EDIT" },
            { 1989, u"EDIT" }, { 1991, u"BUTTON" }, { 1437, u"BUTTON" }, { 1436, u"EDIT" }, { 1516, u"BUTTON" },
            { 1517, u"BUTTON" }, { 1518, u"BUTTON" } } },
    { 237, { { 1429, u"EDIT" }, { 1433, u"EDIT" }, { 1441, u"BUTTON" }, { 1434, u"BUTTON" } } },
    { 241,
        { { 1967, u"BUTTON" }, { 1968, u"BUTTON" }, { 2013, u"STATIC" }, { 2014, u"STATIC" }, { 1965, u"EDIT" },
            { 1966, u"EDIT" } } },
    { 256, { { 2021, u"BUTTON" }, { 2022, u"BUTTON" }, { 2023, u"BUTTON" } } },
    { 253, { { 2015, u"STATIC" } } },
    { 243, { { 1995, u"STATIC" } } },
    { 246,
        { { 1970, u"BUTTON" }, { 1971, u"BUTTON" }, { 1972, u"BUTTON" }, { 1973, u"BUTTON" }, { 1987, u"BUTTON" },
            { 1988, u"BUTTON" }, { 1974, u"msctls_trackbar32" }, { 1975, u"msctls_trackbar32" }, { 1979, u"BUTTON" },
            { 1980, u"BUTTON" }, { 1981, u"BUTTON" }, { 1976, u"BUTTON" }, { 1977, u"BUTTON" }, { 1978, u"BUTTON" } } },
};

TEST_P(ShippedBundle, TemplatesHoldTheirControls)
{
    for (const TemplateId& expected : kTemplates) {
        // The language's own folder holds it: no dialog shows another language's texts.
        EXPECT_TRUE(module->table.dialogs.count(expected.id)) << expected.id;
        const win::DialogTemplate* found = win::findDialogTemplate(module.get(), expected.id);
        ASSERT_NE(found, nullptr) << expected.id;
        for (const auto& [id, className] : expected.controls) {
            // Counts instead of stopping at the first hit. 0 means the control is absent or of
            // another class; 2 means a duplicate, which a plain search would not notice.
            int matches = 0;
            for (const win::DialogTemplateItem& item : found->items)
                matches += item.id == id && item.className == className;
            EXPECT_EQ(matches, 1) << "template " << expected.id << " control " << id;
        }
    }
}

// Every layout of the folder: its controls lie inside the dialog, and no two
// share an id (a look-up by id would find only one of them).
TEST_P(ShippedBundle, ControlsLieInsideTheirDialogWithDistinctIds)
{
    // Takes the dialogs from the loaded table and not from kTemplates, so a layout added to the
    // folder is covered with no change here. The fallback's own dialogs are not visited.
    for (const auto& [dialogId, dialog] : module->table.dialogs) {
        // A new set for each dialog, because two dialogs may use the same control id.
        std::set<int> ids;
        for (const win::DialogTemplateItem& item : dialog.items) {
            // The id alone may not tell which control failed, as several can carry -1, so the
            // trace adds the text to each failure in this scope.
            SCOPED_TRACE(
                testing::Message() << "template " << dialogId << " control " << item.id << " " << toUtf8(item.text));
            EXPECT_GE(item.x, 0);
            EXPECT_GE(item.y, 0);
            // A control may touch the edge: x 10 with cx 90 just fits a width of 100, and cx 91
            // fails.
            EXPECT_LE(item.x + item.cx, dialog.cx);
            EXPECT_LE(item.y + item.cy, dialog.cy);
            // -1 is the usual Windows id for controls that nobody looks up, such as plain labels,
            // so it may occur more than once.
            if (item.id != -1) {
                EXPECT_TRUE(ids.insert(item.id).second);
            }
        }
    }
}

TEST_P(ShippedBundle, PicturesTheFrameCaptureAndPanesUseAreNamed)
{
    // Asks only that each id resolves to a file; the picture itself is not opened here.
    for (unsigned id : { 129u, 151u, 152u, 153u, 10100u })
        EXPECT_TRUE(win::findFileResource(module.get(), win::FileResourceKind::bitmap, id).has_value()) << id;
}

// The pictures drawn at build time, found through the module the program
// opens (its folder, then the build tree's): each file is there and is what
// its reader takes.
TEST_P(ShippedBundle, CursorsAndIconSheetsResolveToDrawnFiles)
{
    // Replaces the module from SetUp, which was opened without the build tree's folder, and lets
    // go of the former one.
    module = win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", GetParam(), OV3D_BINARY_DIR "/data");
    ASSERT_NE(module, nullptr);
    struct CursorFile {
        unsigned id;
        // The hot spot in pixels from the top left corner: the point of the picture that counts as
        // the pointer's position.
        unsigned hotX, hotY;
    };
    for (const CursorFile& cursor : { CursorFile { 108, 1, 1 }, CursorFile { 109, 16, 18 } }) {
        SCOPED_TRACE(cursor.id);
        auto file = win::findFileResource(module.get(), win::FileResourceKind::cursor, cursor.id);
        ASSERT_TRUE(file.has_value());
        // 32 is the wanted nominal size; Xcursor loads the image of the file nearest to it. It
        // returns null for a file it cannot read as a cursor, and the caller has to destroy the
        // image.
        XcursorImage* image = XcursorFilenameLoadImage(file->c_str(), 32);
        ASSERT_NE(image, nullptr) << *file;
        EXPECT_EQ(image->xhot, cursor.hotX);
        EXPECT_EQ(image->yhot, cursor.hotY);
        // Shown pixels are opaque and the rest fully transparent, with some of each.
        size_t opaque = 0, clear = 0;
        for (size_t i = 0; i < size_t(image->width) * image->height; ++i) {
            // An Xcursor pixel is a 32-bit ARGB word with alpha in the top byte: opaque black,
            // 0xFF000000, gives 0xFF.
            const unsigned alpha = image->pixels[i] >> 24;
            EXPECT_TRUE(alpha == 0 || alpha == 0xFF) << i;
            opaque += alpha == 0xFF;
            // Compares the whole word and not just alpha. Colours are premultiplied, so a clear
            // pixel should carry none: 0x00FFFFFF passes the alpha check but is not counted here.
            clear += image->pixels[i] == 0;
        }
        // The two lower bounds reject a picture of one kind only: a blank one has no opaque
        // pixels, a filled square no clear ones.
        EXPECT_GT(opaque, 20u);
        EXPECT_GT(clear, 20u);
        XcursorImageDestroy(image);
    }
    for (unsigned id = 138; id <= 143; ++id) {
        auto file = win::findFileResource(module.get(), win::FileResourceKind::png, id);
        ASSERT_TRUE(file.has_value()) << id;
        std::ifstream in(*file, std::ios::binary);
        char signature[8] = {};
        // A file shorter than eight bytes puts the stream in a failed state, so the test of in
        // below fails before the bytes are compared.
        in.read(signature, 8);
        EXPECT_TRUE(in && std::memcmp(signature, "\x89PNG\r\n\x1a\n", 8) == 0) << *file;
    }
}

// The values are the folder names SetUp opens. A further language gets all the checks above by
// being added here.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedBundle, ::testing::Values("en", "jp"));

TEST(ShippedBundleThroughTheFacade, FacadeLoadsTheModuleTexts)
{
    // The module set here is shared by the whole process, so the last line clears it again. Only
    // EXPECT checks stand between, which lets the test always reach that line.
    setUiResourceModule(win::openResourceModule(OV3D_SOURCE_DIR "/data", "orrinres", "jp"));
    char16_t buffer[64];
    loadResourceString(40091, u"fallback", buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"マイプレイス");
    // A is %1 and B is %2. The Japanese sentence names the folder first, so B comes out before A.
    EXPECT_EQ(formatResourceMessage(40090, { u"A", u"B" }), u"フォルダ B には既に A という名前の項目があります。");
    setUiResourceModule(nullptr);
}

} // namespace
