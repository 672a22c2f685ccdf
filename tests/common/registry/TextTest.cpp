/*
 * Exercises the text form of the registry tree in both directions: values written out to strings
 * and files, and text from strings, files and the command line read back into values. A test
 * builds the entries it needs, passes text through the reader or writer, then compares values,
 * status codes and logged messages. Tests that need files work in the folder the fixture makes.
 * Many tests run a table of cases against the same values, so they reset those values before each
 * case, or rely on what an earlier case left. The later tests cover limits: unreadable files,
 * numbers out of range, failed writes, restricted read policies and deep nesting.
 */
#include "RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "common/registry/TextForm.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string readBytes(const fs::path& path)
{
    return fileBytes(path.string());
}

// Binary mode and an explicit length put the bytes on disk as given, so that CR LF and invalid
// UTF-8 in the cases reach the reader unchanged.
void writeBytes(const fs::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder per test, removed afterwards.
class TextTest : public RegistryTest {
protected:
    TextTest()
    {
        // The process id keeps test processes that run side by side apart, and the test name does
        // the same for tests within one process.
        folder = fs::temp_directory_path()
            / ("registry-text-" + std::to_string(getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Something may be left under this name by an earlier process that had the same id and did
        // not clean up, so it is cleared before the folder is made.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~TextTest() override { fs::remove_all(folder); }

    // The registry's file functions take UTF-16 names while std::filesystem gives the path in
    // bytes, so the joined path is converted here.
    std::u16string path(const char* name) const { return fromUtf8((folder / name).string()); }
    // Uses storeString and not setString, because setString strips an enclosing pair of quotes and
    // takes NULL as no text, which would change some of the test texts before they are written.
    mwValue* makeString(const char16_t* name, mwValue* parent, std::u16string_view text)
    {
        mwValue* v = mwValue::create(gStringType, name, parent, nullptr);
        v->storeString(text);
        return v;
    }

    fs::path folder;
};

TEST_F(TextTest, StructsAndLeavesAreWrittenInColumns)
{
    mwValue* view = mwValue::create(gStructType, u"view", nullptr, nullptr);
    mwValue* sizex = mwValue::create(gIntType, u"sizex", view, nullptr);
    sizex->setInt(640);
    std::u16string text;
    view->writeText(text, true, 0);
    // A leaf is written as type, name and value separated by tabs, with the value padded to twelve
    // characters: 640 is followed by nine spaces. The struct's children are indented by two more
    // than its braces.
    EXPECT_EQ(text, u"\n <mwStruct> [view]\t\n {\n   <mwInt>\t[sizex]\t640         \n\n }");

    std::u16string valuesOnly;
    mwValue::create(gIntType, u"sizey", view, nullptr)->setInt(480);
    view->writeText(valuesOnly, false, 0);
    // Without names a leaf gives only a tab and its value, all on one line, but the struct keeps
    // its own type, name and braces. That header is what lets such a text find its struct again on
    // reading.
    EXPECT_EQ(valuesOnly, u"\n <mwStruct> [view]\t\n {\n   \t640\t480\n }");
}

TEST_F(TextTest, ValueTextsByType)
{
    struct Case {
        mwType* type;
        const char16_t* text; // read, then written back
        const char16_t* written;
    };
    // Ints follow the C prefixes, so 010 is octal 8, and 0xffffffff wraps to -1. Uints are read as
    // hexadecimal with or without 0x and written in lower case. Floats get nine significant digits
    // and doubles seventeen, enough to read back the identical number, which is why 0.1 looks
    // longer when written.
    const Case cases[] = {
        { gIntType, u"42", u"42" },
        { gIntType, u"0x10", u"16" },
        { gIntType, u"010", u"8" },
        { gIntType, u"-7", u"-7" },
        { gIntType, u"0xffffffff", u"-1" },
        { gUintType, u"ff", u"ff" },
        { gUintType, u"0xDEAD", u"dead" },
        { gFloatType, u"0.1", u"0.100000001" },
        { gDoubleType, u"0.1", u"0.10000000000000001" },
        { gDoubleType, u"+2.5e3", u"2500" },
        { gDoubleType, u"-0", u"-0" },
        { gStringType, u"word", u"\"word\"" },
    };
    for (const Case& c : cases) {
        // A new value for each case means that no earlier result can make a failed parse look
        // right.
        mwValue* v = mwValue::create(c.type, u"v", nullptr, nullptr);
        v->setFromString(c.text);
        EXPECT_EQ(v->getValueString(), c.written) << utf8(c.text);
    }
    // A number that does not parse leaves the data as it was.
    mwValue* kept = mwValue::create(gIntType, u"kept", nullptr, nullptr);
    kept->setInt(9);
    kept->setFromString(u"nine");
    EXPECT_EQ(kept->getInt(), 9);
}

TEST_F(TextTest, StructValueTextListsItsChildren)
{
    // The three children share the name n, so the words in the list can only be matched to them by
    // position.
    mwValue* triple = mwValue::create(gStructType, u"triple", root, nullptr);
    mwValue* ints[3];
    for (int i = 0; i < 3; ++i) {
        ints[i] = mwValue::create(gIntType, u"n", triple, nullptr);
        ints[i]->setInt(i + 1);
    }
    EXPECT_EQ(triple->getValueString(), u"{ 1 2 3 }");
    const char16_t text[] = u"{ 7 8 9 } rest";
    // The return value points at what follows the closing brace and the blank after it, so a
    // caller can go on reading from there.
    const char16_t* after = triple->setFromString(text);
    // Packs the three results into one number: 7 * 100 + 8 * 10 + 9 = 789.
    EXPECT_EQ(ints[0]->getInt() * 100 + ints[1]->getInt() * 10 + ints[2]->getInt(), 789);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(std::u16string(after), u"rest");
    // Running out of words gives null but does not undo what was read: the first two children now
    // hold 4 and 5, while the third keeps the 9 from the text before.
    EXPECT_EQ(triple->setFromString(u"4 5"), nullptr) << "ran out before the third child";
    EXPECT_EQ(ints[1]->getInt(), 5);
    EXPECT_EQ(ints[2]->getInt(), 9);
}

TEST_F(TextTest, BoolsAreWrittenOffOnAndReadLeniently)
{
    mwValue* flag = mwValue::create(gBoolType, u"flag", root, nullptr);
    struct Case {
        const char16_t* text;
        bool expected;
    };
    // Reading accepts more than the writer produces: numbers other than zero and words such as t
    // count as true. A lone o could begin either on or off and reads as off.
    const Case cases[] = {
        { u"on", true },
        { u"off", false },
        { u"o", false },
        { u"true", true },
        { u"t", true },
        { u"1", true }, // once read as off
        { u"2", true },
        { u"0", false },
        { u"false", false },
        { u"", false },
    };
    for (const Case& c : cases) {
        // Starts from the opposite of the expected result, so a read that leaves the flag alone
        // fails the case.
        flag->setBool(!c.expected);
        // The quotes make even the empty text arrive as a word, which then reads as false.
        readInto(root, u"[flag] \"" + std::u16string(c.text) + u"\"");
        EXPECT_EQ(flag->getBool(), c.expected) << utf8(c.text);
        EXPECT_EQ(flag->getValueString(), c.expected ? u"on" : u"off");
    }
}

TEST_F(TextTest, RangesAndConstantsAreWrittenByName)
{
    mwValue* size = mwValue::create(gIntType, u"size", root, nullptr);
    // The range names its two ends, min for 100 and max for 512. It does not limit what is stored:
    // 64 and 3 lie below 100 and are still kept and written by their own names.
    size->addMeta(makeIntRange(100, 512));
    size->addIntConstant(u"large   (64  MB)", 64);
    size->addIntConstant(u"#hash", 3);
    struct Case {
        int32_t value;
        const char16_t* written;
    };
    // Names with blanks or a leading # are written in quotes, because otherwise they would break
    // into several words or start a comment. 200 has no name and is written as a number.
    const Case cases[] = {
        { 100, u"min" },
        { 512, u"max" },
        { 64, u"\"large   (64  MB)\"" },
        { 3, u"\"#hash\"" },
        { 200, u"200" },
    };
    for (const Case& c : cases) {
        size->setInt(c.value);
        EXPECT_EQ(size->getValueString(), c.written);
        std::u16string text;
        size->writeText(text, true, 0);
        // Replaces the value with one that no case uses, so that the comparison below can only
        // pass if the written text was read back.
        size->setInt(-1);
        readInto(root, u"<mwInt>" + text);
        EXPECT_EQ(size->getInt(), c.value) << utf8(text);
    }
    // Reading by name needs no type in front when the entry exists; max stands for the upper end
    // of the range, 512.
    readInto(root, u"[size] max");
    EXPECT_EQ(size->getInt(), 512);
    readInto(root, u"[size] mi"); // a prefix of a constant's name
    EXPECT_EQ(size->getInt(), 100);
}

TEST_F(TextTest, ReaderGrammar)
{
    // Comments start with # or ; and run to the end of the line, so the bracketed name inside the
    // first one makes no entry. The type given before a stays in force for b.
    readInto(root, u"# comment [no] 1\n; another\n<mwInt> [a] 1 [b] 2\n");
    ASSERT_NE(findValue(u"a"), nullptr);
    EXPECT_EQ(findValue(u"a")->type, gIntType);
    EXPECT_EQ(findValue(u"a")->getInt(), 1);
    EXPECT_EQ(findValue(u"b")->getInt(), 2);
    EXPECT_EQ(findValue(u"no"), nullptr);

    // A run of words fills consecutive children; "+n" sets the receiver's flags.
    mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
    mwValue* sizex = mwValue::create(gIntType, u"sizex", view, nullptr);
    mwValue* sizey = mwValue::create(gIntType, u"sizey", view, nullptr);
    // The words after sizex run on in child order: 640 goes to sizex and 480 to sizey. The +12
    // stands before any entry of the block, so it sets the flags of view and not those of a child.
    readInto(root, u"[view] { +12 [sizex] 640 480 }");
    EXPECT_EQ(sizex->getInt(), 640);
    EXPECT_EQ(sizey->getInt(), 480);
    EXPECT_EQ(view->flags, 12u);

    // Words with no current entry go to the first child; dotted names reach down.
    readInto(view, u"800 600");
    EXPECT_EQ(sizex->getInt(), 800);
    readInto(root, u"[view.sizey] 300");
    EXPECT_EQ(sizey->getInt(), 300);

    // An entry of an unknown type is a struct; an operation binds.
    readInto(root, u"<mwNoSuch> [made] <mwDouble> [x] 2 [y] (+<d> .x)");
    EXPECT_EQ(findValue(u"made")->type, gStructType);
    // The sum has x as its single operand, so y takes the value of x, which the same text set to 2
    // just before.
    EXPECT_EQ(findValue(u"y")->getDouble(), 2);
}

TEST_F(TextTest, BraceOnALeafIsReadAtTheOuterLevel)
{
    mwValue* x = mwValue::create(gIntType, u"x", root, nullptr);
    mwValue* after = mwValue::create(gIntType, u"after", root, nullptr);
    // An int has no children, so the opening brace is reported and dropped and 5 still reaches x.
    // The closing brace then has no block of its own to end and ends the whole read, which leaves
    // after at 0.
    readInto(root, u"[x] { 5 } [after] 7");
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"mwValue::read: readr can not recurse on type <mwInt>"));
    EXPECT_EQ(x->getInt(), 5);
    EXPECT_EQ(after->getInt(), 0) << "the closing brace ended the read";
    // A leaf cannot receive named entries at all, and the null result tells the caller so.
    EXPECT_EQ(readInto(x, u"[a] 1"), nullptr);
}

TEST_F(TextTest, AwkwardTextsAndNamesRoundTrip)
{
    // The globe lies outside the basic plane and takes two UTF-16 units, which have to stay
    // together on the way to bytes and back.
    const std::u16string emoji = u"\U0001F30D globe";
    // Long enough that a cut at some fixed length in the writer or reader would show, in the name
    // as well as in the value.
    const std::u16string longText(2000, u'w');
    const std::u16string cases[] = {
        u"plain",
        u"say \"hi\"",
        u"\"",
        u"\"\"",
        u"a]b",
        u"line one\nline two\r\n",
        u"tab\there",
        emoji,
        longText,
        u"  leading and trailing  ",
        u"\"x41 looks like an escape",
        u"# not a comment",
        u"C:\\folder\\file.ini",
        u"{ braces } and [brackets] and (parens)",
    };
    mwValue* source = mwValue::create(gStructType, u"source", nullptr, nullptr);
    for (const auto& text : cases) {
        makeString(text.c_str(), source, text); // the text is also the name
        // The prefix keeps the struct's name different from that of the string beside it; with
        // equal names the reader would find the first entry again and make no second one.
        mwValue* nested = mwValue::create(gStructType, (u"s " + text).c_str(), source, nullptr);
        makeString(u"inner", nested, text);
    }
    const std::u16string file = path("awkward.ini");
    ASSERT_EQ(source->writeFile(file.c_str(), true), kStatusSuccess);

    mwValue* target = mwValue::create(gStructType, u"target", nullptr, nullptr);
    ASSERT_EQ(target->readFile(file.c_str()), kStatusSuccess);
    // The file holds source together with its own header, so reading it into target makes source a
    // child of target.
    mwValue* copy = target->find(u"source");
    ASSERT_NE(copy, nullptr);
    // Has to stop the test on a mismatch, because the loop below takes children from both trees by
    // the same index.
    ASSERT_EQ(copy->childCount(), source->childCount());
    for (int i = 0; i < source->childCount(); ++i) {
        mwValue* expected = source->childAt(i);
        mwValue* got = copy->childAt(i);
        EXPECT_EQ(got->nameText(), expected->nameText());
        EXPECT_EQ(got->type, expected->type);
        // String entries are compared directly, while the nested structs are compared through
        // their only child, inner.
        if (expected->kind() == mwKind::String)
            EXPECT_EQ(std::u16string(got->getString()), std::u16string(expected->getString())) << utf8(got->nameText());
        else
            EXPECT_EQ(
                std::u16string(got->firstChild()->getString()), std::u16string(expected->firstChild()->getString()));
    }

    // Writing what was read gives the same bytes.
    const std::u16string again = path("again.ini");
    ASSERT_EQ(copy->writeFile(again.c_str(), true), kStatusSuccess);
    // Comparing bytes also catches differences in order, spacing or quoting that the comparison of
    // values above would let through.
    EXPECT_EQ(readBytes(folder / "again.ini"), readBytes(folder / "awkward.ini"));

    // Values only: the texts read back into a tree of the same shape.
    mwValue* flat = mwValue::create(gStructType, u"flat", nullptr, nullptr);
    for (const auto& text : cases)
        makeString(u"t", flat, text);
    const std::u16string bare = path("bare.ini");
    ASSERT_EQ(flat->writeFile(bare.c_str(), false), kStatusSuccess);
    // A file without names can only be read by position, so the receiving tree must already have
    // the same number and kinds of children. A clone has that shape, and its texts are then
    // overwritten so that old content cannot pass for a successful read.
    mwValue* shape = flat->clone(u"flat", nullptr);
    for (mwValue* child = shape->firstChild(); child; child = child->next)
        child->storeString(u"x");
    mwValue* holder = mwValue::create(gStructType, u"holder", nullptr, nullptr);
    // The file still begins with the header of flat, so the read has to start one level above it.
    // The holder finds its child flat by that header and fills it in order.
    holder->appendChild(shape);
    ASSERT_EQ(holder->readFile(bare.c_str()), kStatusSuccess);
    for (int i = 0; i < flat->childCount(); ++i)
        EXPECT_EQ(std::u16string(shape->childAt(i)->getString()), std::u16string(flat->childAt(i)->getString()));
}

// Names as the user gives them to places and folders: a dot is part of the
// name, never a step of a path, so no entry is merged into another on reading.
TEST_F(TextTest, NamesWithDotsAndBracketsAreOneNameEach)
{
    mwValue* source = mwValue::create(gStructType, u"places", nullptr, nullptr);
    mwValue* a = mwValue::create(gStructType, u"a", source, nullptr);
    // This b inside a is the entry that a sibling named a.b would be mistaken for if the dot were
    // taken as a step.
    makeString(u"b", a, u"inside a");
    const char16_t* names[] = { u"a.b", u".", u"..", u".a", u"end.", u"x]y.z", u"[a.b]", u"地図.v2" };
    for (const char16_t* name : names) {
        // The local name hides the fixture's folder within this loop only; the file paths below
        // still come from the fixture's member.
        mwValue* folder = mwValue::create(gStructType, name, source, nullptr);
        makeString(name, folder, name);
        // A dotted name one level further down checks that names inside nested blocks are kept
        // whole too.
        mwValue::create(gStructType, u"x.y", folder, nullptr);
    }
    mwValue* leaf = makeString(u"c", source, u"leaf");
    // Path lookup runs on through a value that is not a struct, so c.d taken as a path would end
    // at the leaf c and overwrite its text.
    makeString(u"c.d", source, u"not the leaf");
    const std::u16string file = path("dotted.ini");
    ASSERT_EQ(source->writeFile(file.c_str(), true), kStatusSuccess);

    mwValue* fresh = mwValue::create(gStructType, u"fresh", nullptr, nullptr);
    ASSERT_EQ(fresh->readFile(file.c_str()), kStatusSuccess);
    mwValue* copy = fresh->firstChild();
    ASSERT_NE(copy, nullptr);
    // Walks both trees in step. It is a std::function because a plain lambda cannot call itself by
    // name. A failed ASSERT leaves only the current call, and it stops that call before children
    // are fetched by an index that one side may not have. The const_cast is there because
    // getString is not offered on a const value.
    std::function<void(const mwValue*, const mwValue*)> same = [&](const mwValue* want, const mwValue* got) {
        ASSERT_EQ(got->nameText(), want->nameText());
        ASSERT_EQ(got->type, want->type) << utf8(want->nameText());
        ASSERT_EQ(got->childCount(), want->childCount()) << utf8(want->nameText());
        if (want->kind() == mwKind::String) {
            EXPECT_EQ(std::u16string(const_cast<mwValue*>(got)->getString()),
                std::u16string(const_cast<mwValue*>(want)->getString()))
                << utf8(want->nameText());
        }
        for (int i = 0; i < want->childCount(); ++i)
            same(want->childAt(i), got->childAt(i));
    };
    same(source, copy);
    EXPECT_EQ(std::u16string(leaf->getString()), u"leaf");

    // A plain dotted name is still a path, as settings files and the command line use it.
    mwValue* holder = mwValue::create(gStructType, u"holder", root, nullptr);
    holder->appendChild(copy->clone(u"places", nullptr));
    // The copy holds both a with its child b and a sibling whose whole name is a.b. Dots written
    // plainly lead to the first, so the writer must put names that contain dots in a form the
    // reader can tell from this one.
    readInto(holder, u"[places.a.b] \"by path\"");
    EXPECT_EQ(std::u16string(holder->find(u"places.a.b")->getString()), u"by path");
}

TEST_F(TextTest, OldTextsReadAsBefore)
{
    // The order of creation matters: second is the next sibling of text, and so it receives the
    // word left over when a case gives two.
    mwValue* text = makeString(u"text", root, u"unset");
    mwValue* second = makeString(u"second", root, u"unset");
    struct Case {
        const char16_t* input;
        const char16_t* first; // null: no text
        const char16_t* next;
    };
    // Blanks at the start of a quoted text are dropped here, though texts with such blanks survive
    // a round trip, so the writer must mark them for the reader. A missing end quote closes at the
    // end of the line, and the entry on the next line is still read. An empty text and the word
    // NULL both mean no text.
    const Case cases[] = {
        { u"[text] \"abc\"", u"abc", u"unset" },
        { u"[text] \"  lead\"", u"lead", u"unset" },
        { u"[text] \"a b\"\t\"c\"", u"a b", u"c" },
        { u"[text] \"\"", nullptr, u"unset" },
        { u"[text] \"unterminated\n[second] \"x\"", u"unterminated", u"x" },
        { u"[text] bare words", u"bare", u"words" },
        { u"[text] \"NULL\"", nullptr, u"unset" },
        { u"[text]\t\"C:\\Program Files\\x\"\r\n", u"C:\\Program Files\\x", u"unset" },
    };
    for (const Case& c : cases) {
        // Both values are reset for each case, so unset in second shows that nothing spilled over
        // from the first entry.
        text->storeString(u"unset");
        second->storeString(u"unset");
        readInto(root, c.input);
        // Constructing a string from a null pointer is undefined, so a missing text is replaced by
        // a visible word and the case fails with a message instead of a crash.
        if (c.first)
            EXPECT_EQ(std::u16string(text->getString() ? text->getString() : u"(null)"), c.first) << utf8(c.input);
        else
            EXPECT_EQ(text->getString(), nullptr) << utf8(c.input);
        EXPECT_EQ(std::u16string(second->getString()), c.next) << utf8(c.input);
    }
}

TEST_F(TextTest, CommandLineOptionsAreRegistryTextAndFilesAreNot)
{
    mwValue* logFile = makeString(u"logFile", root, u"");
    mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
    mwValue* sizex = mwValue::create(gIntType, u"sizex", view, nullptr);
    mwValue* offset = mwValue::create(gIntType, u"offset", root, nullptr);
    // The program's name is skipped and the words before the first option are files. The -5 after
    // -offset is taken as its value although it begins like an option. The last option has neither
    // a value nor an existing entry, so it makes a new struct.
    const char* argv[] = { "ov3d", "my places.kml", "[logFile] evil.txt", "-logFile", "notice file.txt", "-view.sizex",
        "800", "-offset", "-5", "-newThing" };
    std::vector<std::u16string> files;
    ASSERT_EQ(arena.readCommandLine(10, argv, &files), kStatusSuccess);
    // The second word looks like a registry entry but stays a file name, and the next check shows
    // that logFile did not take its text.
    EXPECT_EQ(files, (std::vector<std::u16string> { u"my places.kml", u"[logFile] evil.txt" }));
    EXPECT_EQ(std::u16string(logFile->getString()), u"notice file.txt");
    EXPECT_EQ(sizex->getInt(), 800);
    EXPECT_EQ(offset->getInt(), -5);
    ASSERT_NE(findValue(u"newThing"), nullptr);
    EXPECT_EQ(findValue(u"newThing")->type, gStructType);

    const char* onlyFiles[] = { "ov3d", "a b.kml" };
    files.clear();
    // A line without options leaves the tree as it was, so logFile keeps the text from the first
    // command line.
    arena.readCommandLine(2, onlyFiles, &files);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(std::u16string(logFile->getString()), u"notice file.txt");
}

TEST_F(TextTest, FilesThatCannotBeOpenedChangeNothing)
{
    mwValue* a = mwValue::create(gIntType, u"a", root, nullptr);
    a->setInt(3);
    const std::u16string missing = path("missing.ini");
    EXPECT_EQ(root->readFile(missing.c_str()), kErrFileOpenFailed);
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"could not open file " + missing));
    EXPECT_EQ(a->getInt(), 3);
    // The root had one child before this test added a, so two means that the failed read created
    // nothing.
    EXPECT_EQ(root->childCount(), 2);

    const std::u16string nowhere = path("no/such/folder/out.ini");
    // The writer does not create the folders on the way to the file. The message has to name the
    // full path so that a user can find the cause.
    EXPECT_NE(root->writeFile(nowhere.c_str(), true), kStatusSuccess);
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, nowhere));
}

// A settings file that is a folder, a FIFO or a device, or one that cannot
// be read whole, is logged and skipped; the read goes on with the next file.
TEST_F(TextTest, FilesThatCannotBeReadAreLoggedAndChangeNothing)
{
    mwValue* a = mwValue::create(gIntType, u"a", root, nullptr);
    a->setInt(3);
    fs::create_directories(folder / "local.ini");
    // A FIFO without a writer blocks an ordinary open for reading, so a reader that did not guard
    // against it would hang here instead of failing.
    ASSERT_EQ(mkfifo((folder / "pipe.ini").c_str(), 0600), 0);
    struct Case {
        std::u16string path;
        Status status;
        const char16_t* message;
    };
    // The first three exist but cannot be read as a whole file: a folder, a pipe and a device that
    // never ends. The last names something that does not exist below a folder, so it already fails
    // at opening and gets the other status and message.
    const Case cases[] = {
        { path("local.ini"), kErrIoFailed, u"could not read file " },
        { path("pipe.ini"), kErrIoFailed, u"could not read file " },
        { u"/dev/zero", kErrIoFailed, u"could not read file " },
        { path("local.ini/below.ini"), kErrFileOpenFailed, u"could not open file " },
    };
    for (const Case& c : cases) {
        // Cleared for each case, because the message looked for must come from this read and not
        // from an earlier one.
        messages.clear();
        EXPECT_EQ(root->readFile(c.path.c_str()), c.status) << utf8(c.path);
        EXPECT_TRUE(loggedContains(RegistryChannel::Error, c.message + c.path)) << utf8(logged(RegistryChannel::Error));
        EXPECT_EQ(a->getInt(), 3);
        EXPECT_EQ(root->childCount(), 2);
    }
    writeBytes(folder / "next.ini", "[a] 4");
    EXPECT_EQ(root->readFile(path("next.ini").c_str()), kStatusSuccess);
    EXPECT_EQ(a->getInt(), 4);
}

// A number its type cannot hold is refused with a message and the value keeps
// its data; numbers at the edges of the range are taken.
TEST_F(TextTest, NumbersOutOfRangeAreRefused)
{
    mwValue* i = mwValue::create(gIntType, u"i", root, nullptr);
    mwValue* u = mwValue::create(gUintType, u"u", root, nullptr);
    mwValue* f = mwValue::create(gFloatType, u"f", root, nullptr);
    mwValue* d = mwValue::create(gDoubleType, u"d", root, nullptr);
    struct Case {
        mwValue* value;
        const char16_t* word;
        bool taken;
        double expected; // when taken
    };
    // An int takes values up to 4294967295, which is 2^32 - 1 and wraps to -1, and refuses 2^32.
    // The uint words are hexadecimal, so 100000000 is 2^32 as well and too large. For floats and
    // doubles, denormals are refused like overflow, while zero is taken; infinities and NaN are
    // refused too. The last column has no meaning in the refused rows.
    const Case cases[] = {
        { i, u"-2147483648", true, -2147483648.0 },
        { i, u"0xffffffff", true, -1 }, // wraps as the C library does
        { i, u"4294967295", true, -1 },
        { i, u"4294967296", false, 0 },
        { i, u"99999999999999999999999", false, 0 },
        { i, u"-0x100000000", false, 0 },
        { u, u"ffffffff", true, 4294967295.0 },
        { u, u"100000000", false, 0 },
        { f, u"3.4e38", true, 3.4e38f },
        { f, u"1e39", false, 0 },
        { f, u"-1e39", false, 0 },
        { f, u"1.17549435e-38", true, 1.17549435e-38f }, // the smallest normal float
        { f, u"1e-40", false, 0 }, // denormal
        { f, u"1e-50", false, 0 }, // below every denormal
        { f, u"0", true, 0 },
        { d, u"1.7976931348623157e308", true, 1.7976931348623157e308 },
        { d, u"1e309", false, 0 },
        { d, u"2.2250738585072014e-308", true, 2.2250738585072014e-308 },
        { d, u"1e-310", false, 0 },
        { d, u"-4e-320", false, 0 },
        { d, u"-0.0", true, 0 },
        { d, u"inf", false, 0 },
        { d, u"-infinity", false, 0 },
        { f, u"nan", false, 0 },
        { d, u"nan(1)", false, 0 },
    };
    for (const Case& c : cases) {
        messages.clear();
        const std::u16string entry = u"[" + std::u16string(c.value->nameText()) + u"] ";
        // Puts 7 in through the same reader first, so a refused number must leave exactly 7. It
        // runs after the messages are cleared, and therefore must not log an error itself.
        readInto(root, entry + u"7");
        const std::u16string text = entry + c.word;
        readInto(root, text);
        // Each type is read with its own getter and widened to double, which holds 32-bit integers
        // and floats exactly, so the comparison needs no tolerance. The float limits in the table
        // carry the f suffix for the same reason.
        const double got = c.value == f ? f->getFloat()
            : c.value == d              ? d->getDouble()
            : c.value == u              ? static_cast<double>(u->getUint())
                                        : i->getInt();
        SCOPED_TRACE(utf8(text));
        if (c.taken) {
            EXPECT_EQ(got, c.expected);
            EXPECT_TRUE(logged(RegistryChannel::Error).empty());
        } else {
            EXPECT_EQ(got, 7) << "the value keeps its data";
            EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"out of range"));
        }
    }
}

// Each command-line argument is one value word: one that starts like a
// comment, flags or the end of a block is quoted, not obeyed.
TEST_F(TextTest, CommandLineValuesCannotActAsSyntax)
{
    mwValue* name = makeString(u"name", root, u"");
    mwValue* width = mwValue::create(gIntType, u"width", root, nullptr);
    mwValue* after = mwValue::create(gIntType, u"after", root, nullptr);
    struct Case {
        const char* word;
        const char16_t* text;
    };
    // Unquoted, these words would start a comment, set flags or end the block. The empty argument
    // is still a value and clears the text.
    const Case cases[] = {
        { "#hash", u"#hash" },
        { ";semi", u";semi" },
        { "+42", u"+42" },
        { "}", u"}" },
        { "?what", u"?what" },
        { "", nullptr },
    };
    for (const Case& c : cases) {
        // Starting from before, 0 and no flags shows whether a case really wrote the name, reached
        // the end of the line and left the root's flags alone.
        name->storeString(u"before");
        after->setInt(0);
        root->flags = 0;
        // The plus sign in +640 must reach the int as part of a number, while +42 in the first
        // option has to stay text; neither may set flags on the root.
        const char* argv[] = { "ov3d", "-name", c.word, "-width", "+640", "-after", "1" };
        // A null list of files is allowed here; the line has no file words to put in it.
        arena.readCommandLine(7, argv, nullptr);
        SCOPED_TRACE(c.word);
        if (c.text) {
            EXPECT_EQ(std::u16string(name->getString() ? name->getString() : u"(null)"), c.text);
        } else {
            EXPECT_EQ(name->getString(), nullptr);
        }
        EXPECT_EQ(width->getInt(), 640);
        EXPECT_EQ(after->getInt(), 1) << "the rest of the line is read";
        EXPECT_EQ(root->flags, 0u);
    }
}

TEST_F(TextTest, FolderFilesResolveRelativeNames)
{
    fs::create_directories(folder / "install");
    fs::create_directories(folder / "user");
    arena.setFolders(path("install"), path("user"));
    mwValue* a = mwValue::create(gIntType, u"a", root, nullptr);
    a->setInt(41);
    // Written while a is 41. The next read sets a to 42, so getting 41 back at the end proves that
    // this file was read, although through the install function.
    ASSERT_EQ(a->writeUserFile(u"mine.ini", true), kStatusSuccess);
    EXPECT_TRUE(fs::exists(folder / "user" / "mine.ini"));
    writeBytes(folder / "install" / "options.ini", "[a] 42");
    ASSERT_EQ(root->readInstallFile(u"options.ini"), kStatusSuccess);
    EXPECT_EQ(a->getInt(), 42);
    const std::u16string absolute = path("user/mine.ini"); // a leading slash is used as it is
    ASSERT_EQ(root->readInstallFile(absolute.c_str()), kStatusSuccess);
    EXPECT_EQ(a->getInt(), 41);
    EXPECT_EQ(root->readUserFile(nullptr), kErrInvalidArgument);
}

TEST_F(TextTest, FilesAreReadExactlyAsStored)
{
    mwValue* a = mwValue::create(gIntType, u"a", root, nullptr);
    mwValue* b = mwValue::create(gStringType, u"b", root, nullptr);
    struct Case {
        const char* bytes;
        int32_t a;
        const char16_t* b;
    };
    // The two bytes of the accented letter decode to one character, while ff and fe each become
    // one replacement character and the text around them survives. An empty file is read
    // successfully and changes nothing.
    const Case cases[] = {
        { "[a] 12", 12, u"x" }, // no line end: nothing read past the end
        { "[a] 5\r\n[b] \"crlf\"\r\n", 5, u"crlf" }, // CR LF as LF
        { "[a] 7\n[b] \"caf\xc3\xa9 \xff\xfe ok\"", 7, u"caf\u00e9 \ufffd\ufffd ok" }, // bad bytes cost only themselves
        { "", 0, u"x" },
    };
    for (const Case& c : cases) {
        a->setInt(0);
        b->storeString(u"x");
        writeBytes(folder / "in.ini", c.bytes);
        ASSERT_EQ(root->readFile(path("in.ini").c_str()), kStatusSuccess);
        EXPECT_EQ(a->getInt(), c.a) << c.bytes;
        EXPECT_EQ(std::u16string(b->getString()), c.b) << c.bytes;
    }
}

TEST_F(TextTest, AFailedWriteKeepsThePreviousFile)
{
    mwValue* a = mwValue::create(gIntType, u"a", root, nullptr);
    a->setInt(5);
    // A target that is a folder with content: the rename over it fails.
    fs::create_directories(folder / "busy" / "inside");
    const std::u16string busy = path("busy");
    EXPECT_EQ(a->writeFile(busy.c_str(), true), kErrIoFailed);
    EXPECT_TRUE(fs::is_directory(folder / "busy" / "inside"));
    EXPECT_TRUE(loggedContains(RegistryChannel::Error, u"could not write file " + busy));
    // Only busy may remain in the folder; a temporary file left beside the target would make the
    // count two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1) << "no temporary file left";

    // A good write replaces the file whole.
    writeBytes(folder / "options.ini", "previous content that is longer than the new one");
    ASSERT_EQ(a->writeFile(path("options.ini").c_str(), true), kStatusSuccess);
    EXPECT_EQ(readBytes(folder / "options.ini"), " <mwInt>\t[a]\t5           \n");
}

// --- untrusted reads

TEST_F(TextTest, UntrustedTextStaysWithinItsPolicy)
{
    // The children are created in the order version, plugin, x. The word run case depends on this,
    // because plugin must be the next child after version.
    mwValue* dbRoot = mwValue::create(gStructType, u"dbRoot", root, nullptr);
    mwValue* version = mwValue::create(gIntType, u"version", dbRoot, nullptr);
    mwValue* plugin = makeString(u"plugin", dbRoot, u"safe.so");
    // Protects this one value even though it lies inside the subtree that the policy opens.
    plugin->setTrustedOnly(true);
    mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
    mwValue* sizex = mwValue::create(gIntType, u"sizex", view, nullptr);
    // Has to exist so that the operation in the first case would find its operand; otherwise the
    // missing binding would prove nothing about the policy.
    mwValue::create(gDoubleType, u"latitude", view, nullptr);
    mwValue* x = mwValue::create(gDoubleType, u"x", dbRoot, nullptr);
    const mwReadPolicy policy = mwReadPolicy::untrusted({ dbRoot });

    struct Case {
        const char16_t* name;
        std::u16string text;
        // Called after the read, through references to the values above, so it sees the tree as
        // the text left it.
        std::function<bool()> unharmed;
    };
    // The cases build on one another: the word run sets version to 3, and the token length case
    // later expects that 3 to be still there. In the word run the first word is accepted and only
    // the one that would go on into plugin is refused.
    const Case cases[] = {
        { u"operation", u"[dbRoot] { [x] (+<d> .view.latitude) }", [&] { return x->operands.count == 0; } },
        { u"new type", u"<mwTemplate> [<mwEvil>] [dbRoot] { <mwTemplate> [<mwEvil2>] }",
            [&] { return !findType(u"<mwEvil>") && !findType(u"<mwEvil2>"); } },
        { u"outside the subtree", u"[view] { [sizex] 99 [added] 1 } [other] 1",
            [&] { return sizex->getInt() == 0 && !findValue(u"view.added") && !findValue(u"other"); } },
        { u"trusted-only key", u"[dbRoot] { [plugin] \"evil.so\" }",
            [&] { return std::u16string(plugin->getString()) == u"safe.so"; } },
        { u"trusted-only word run", u"[dbRoot] { [version] 3 \"evil.so\" }",
            [&] { return std::u16string(plugin->getString()) == u"safe.so" && version->getInt() == 3; } },
        { u"entry count",
            [] {
                // Asks for 10050 new entries, 50 more than the 10000 the check below allows on top
                // of the few already there.
                std::u16string t = u"[dbRoot] { ";
                for (int i = 0; i < 10050; ++i)
                    t += u"[n" + fromUtf8(std::to_string(i)) + u"] ";
                return t + u"}";
            }(),
            [&] { return dbRoot->childCount() <= 4 + 10000; } },
        { u"token length", u"[dbRoot] { [version] " + std::u16string(5000, u'7') + u" }",
            [&] { return version->getInt() == 3; } },
        { u"depth",
            u"[dbRoot] { " +
                [] {
                    // Opens 40 nested blocks and never closes them, so the limit has to hold while
                    // the text is still going down.
                    std::u16string t;
                    for (int i = 0; i < 40; ++i)
                        t += u"[d] { ";
                    return t;
                }()
                + u"[x] 4",
            [&] {
                // Counts how far the chain of d entries reaches below dbRoot, whichever text
                // created it.
                int depth = 0;
                for (mwValue* d = findValue(u"dbRoot.d"); d; d = d->find(u"d"))
                    ++depth;
                return depth <= 16;
            } },
        { u"depth through dotted names",
            [] {
                // Fifteen steps in the dotted name and two more d blocks make 17 levels, one over
                // the allowed 16. The limit must therefore count steps within a name as well as
                // braces.
                std::u16string deepest = u"dbRoot";
                for (int i = 0; i < 15; ++i)
                    deepest += u".d";
                return u"[" + deepest + u"] { [d] { [d] { [x] 1 } } }";
            }(),
            [&] {
                int depth = 0;
                for (mwValue* d = findValue(u"dbRoot.d"); d; d = d->find(u"d"))
                    ++depth;
                return depth <= 16;
            } },
    };
    for (const Case& c : cases) {
        messages.clear();
        readInto(root, c.text, policy);
        EXPECT_TRUE(c.unharmed()) << utf8(c.name);
        EXPECT_FALSE(logged(RegistryChannel::Error).empty()) << utf8(c.name) << ": refusals are logged";
    }
    // The same kinds of text, trusted, do what they say.
    readInto(root, u"[dbRoot] { [plugin] \"local.so\" [x] (+<d> .view.latitude) } [view] { [sizex] 99 }");
    EXPECT_EQ(std::u16string(plugin->getString()), u"local.so");
    EXPECT_EQ(x->operands.count, 1);
    EXPECT_EQ(sizex->getInt(), 99);
}

TEST_F(TextTest, DeepNestingIsBoundedForTrustedText)
{
    std::u16string text;
    for (int i = 0; i < 100000; ++i)
        text += u"[a] {";
    text += u"[tail] 1";
    readInto(root, text); // must not exhaust the stack
    int depth = 0;
    for (mwValue* a = findValue(u"a"); a; a = a->find(u"a"))
        ++depth;
    // The bound is far below the 100000 levels in the text, so the reader must stop going down by
    // itself. The second check requires that the outer levels are still read and the text is not
    // thrown away whole.
    EXPECT_LE(depth, 257);
    EXPECT_GT(depth, 0);
}

} // namespace
