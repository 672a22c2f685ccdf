/*
 * Checks the values of the registry tree as objects: lookup by path, names and types, stored texts
 * and their notifications, child lists, operations, destruction and cloning. Most tests use a
 * small tree with a struct and an int that live in the fixture itself. The start-up tests do
 * without that fixture: they install their own steps, let startArena build the arena, and delete
 * it to see what is cleared. The last test covers settings read and stored as plain numbers.
 */
#include "RegistryFixture.h"

#include "common/registry/ChangeQueue.h"
#include "common/registry/Object.h"
#include "common/registry/Operator.h"
#include "common/registry/SettingNumber.h"

#include "common/base/Log.h"

#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>

namespace {

class ValueTest : public RegistryTest {
protected:
    ValueTest()
    {
        // These two values are members of the fixture and are set up in place instead of through
        // mwValue::create. sizex needs view as its parent, so view comes first.
        view.initStruct(u"view", root, nullptr);
        sizex.initInt(u"sizex", &view, nullptr, nullptr, 640);
    }
    // Has to run in the destructor's body, while sizex and the base class's root still exist,
    // because view is linked to both.
    ~ValueTest() override { view.destroy(); }
    mwValue view;
    mwValue sizex;
};

// Watch callback that counts its calls. The context must point to an int that lives for as long as
// the watch can fire.
int countEvent(const mwValue*, void* context)
{
    ++*static_cast<int*>(context);
    return 0;
}

TEST_F(ValueTest, PathsResolveFromTheRoot)
{
    struct Case {
        const char16_t* path;
        bool fromRoot; // findValue, else mwValue::find on the root struct
        const mwValue* expected;
    };
    // A leading dot makes no difference, and a single dot means the struct the search starts from.
    // A null path gives the root through findValue, but nothing through find, as the check after
    // the loop shows.
    const Case cases[] = {
        { u"view.sizex", true, &sizex }, { u".view.sizex", true, &sizex }, { u"view.sizex", false, &sizex },
        { u"view.sizex.x", true, &sizex }, // runs on through a non-struct
        { u".", false, root }, { nullptr, true, root }, { u"view", true, &view }, { u"view.sizey", true, nullptr },
        { u"sizex", true, nullptr }, { u"View.sizex", true, nullptr }, // names are case-sensitive
    };
    for (const Case& c : cases) {
        const mwValue* found = c.fromRoot ? findValue(c.path) : root->find(c.path);
        EXPECT_EQ(found, c.expected) << utf8(c.path ? c.path : u"(null)");
    }
    EXPECT_EQ(root->find(static_cast<const char16_t*>(nullptr)), nullptr);
}

TEST_F(ValueTest, PathsAreWrittenFromBelowTheRoot)
{
    // The root's own name is left out of the paths of what lies below it and appears only in its
    // own path. A value with an empty name and no parent gives just the dot.
    EXPECT_EQ(sizex.getPath(), u".view.sizex");
    EXPECT_EQ(root->getPath(), u".root");
    mwValue* unnamed = mwValue::create(gIntType, u"", nullptr, nullptr);
    EXPECT_EQ(unnamed->getPath(), u".");
}

TEST_F(ValueTest, LongPathsAreNeverCut)
{
    // Two levels whose names alone exceed 255 characters: a cut path would
    // resolve the parent or nothing.
    const std::u16string outer(200, u'o');
    const std::u16string inner(200, u'i');
    mwValue* a = mwValue::create(gStructType, outer.c_str(), root, nullptr);
    mwValue* b = mwValue::create(gIntType, inner.c_str(), a, nullptr);
    // Two names of 200 characters and two dots make a path of 402 characters.
    const std::u16string path = u"." + outer + u"." + inner;
    EXPECT_EQ(b->getPath(), path);
    EXPECT_EQ(findValue(path.c_str()), b);
    // One character more must not match, which shows that the whole name is compared and not just
    // a leading part.
    EXPECT_EQ(findValue((path + u"x").c_str()), nullptr);
    a->destroy();
}

TEST_F(ValueTest, NamesFollowTheNamingRules)
{
    // A missing name gives two different placeholders: a question mark at creation, and <undef>
    // when the name is set to null later.
    mwValue* unnamed = mwValue::create(gIntType, nullptr, nullptr, nullptr);
    EXPECT_EQ(unnamed->nameText(), u"?");
    unnamed->setName(nullptr);
    EXPECT_EQ(unnamed->nameText(), u"<undef>");
    unnamed->setName(u"sizex");
    EXPECT_EQ(unnamed->name, sizex.name); // one shared record per name
}

TEST_F(ValueTest, TemplateTypesNumberOnTheirBase)
{
    mwValue* place = mwValue::create(gTemplateType, u"<mwPlace>", nullptr, nullptr);
    EXPECT_EQ(place->type->name(), u"<mwPlace>");
    // The type's bit is that of its base plus a running number. The number is shared by all bases:
    // the two struct templates get 1 and 2, and the template on double gets 3. The exact values
    // hold only while no other template type was made earlier in this arena.
    EXPECT_EQ(place->type->bit, 0x2000001u);
    EXPECT_TRUE(loggedContains(RegistryChannel::Notice, u"Adding Template Type <mwPlace> <mwPlace>"));
    mwValue* folder = mwValue::create(gTemplateType, u"<mwFolder>", nullptr, nullptr);
    EXPECT_EQ(folder->type->bit, 0x2000002u);
    mwType* scale = makeTemplateType(u"<scale>", gDoubleType);
    EXPECT_EQ(scale->bit, kDoubleTypeBit + 3);

    EXPECT_TRUE(mwType::isA(place->type, gStructType));
    // isA goes by the base type, so two templates that are both structs count as the same kind, in
    // spite of their different names and bits.
    EXPECT_TRUE(mwType::isA(place->type, folder->type));
    EXPECT_FALSE(mwType::isA(place->type, gTemplateType));
    EXPECT_TRUE(mwType::isA(scale, gDoubleType));
    EXPECT_TRUE(place->isStruct());
    EXPECT_EQ(scale->kind, mwKind::Double);
}

TEST_F(ValueTest, SetStringStripsOnlyAnEnclosingPair)
{
    struct Case {
        const char16_t* text;
        const char16_t* stored; // null: no text
        int notifications;
    };
    // Quotes are removed only when they stand at both ends, so a single quote character stays as
    // text. The cases that end with no text send no notification, although the value held one
    // before.
    const Case cases[] = {
        { u"\"abc\"", u"abc", 1 },
        { u"\"abc", u"\"abc", 1 }, // an opening quote alone is text
        { u"ab\"", u"ab\"", 1 },
        { u"\"", u"\"", 1 },
        { u"\"\"", nullptr, 0 },
        { u"plain", u"plain", 1 },
        { u"NULL", nullptr, 0 },
        { u"", nullptr, 0 },
        { nullptr, nullptr, 0 },
    };
    mwChangeQueue queue;
    for (const Case& c : cases) {
        mwValue* text = mwValue::create(gStringType, u"text", nullptr, nullptr);
        // Gives every case a text to replace, and does it before the watch is added so that this
        // store cannot be counted.
        text->storeString(u"before");
        int events = 0;
        text->addWatch(&queue, countEvent, &events);
        text->setString(c.text);
        // Notifications go through the queue, so it has to be dispatched before the count is
        // compared.
        queue.dispatch();
        const char16_t* stored = text->getString();
        if (c.stored)
            EXPECT_EQ(std::u16string(stored ? stored : u"(null)"), c.stored);
        else
            EXPECT_EQ(stored, nullptr);
        EXPECT_EQ(events, c.notifications) << utf8(c.text ? c.text : u"(null)");
    }
}

TEST_F(ValueTest, ChildListsKeepCountWithinCapacity)
{
    mwValue* recent = mwValue::create(gStructType, u"recent", nullptr, nullptr);
    ASSERT_TRUE(recent->reserveChildren(10));
    mwValue* first = nullptr;
    for (int i = 0; i < 10; ++i) {
        mwValue* child = mwValue::create(gIntType, u"place", recent, nullptr);
        first = first ? first : child;
    }
    // A list cannot be made smaller than what it holds: with ten children a capacity of 5 is
    // refused and the old capacity stays.
    EXPECT_FALSE(recent->reserveChildren(5)) << "below the count";
    EXPECT_EQ(recent->data.children.capacity, 10);

    mwValue* newest = mwValue::create(gIntType, u"newest", nullptr, nullptr);
    // The list is full, so appending removes the child at index 0 and hands it back, while count
    // and capacity stay at ten. The checks that follow make sure that the sibling links agree with
    // the array after the shift.
    EXPECT_EQ(recent->appendChildDropOldest(newest), first);
    EXPECT_EQ(recent->childCount(), 10);
    EXPECT_EQ(recent->data.children.capacity, 10);
    EXPECT_EQ(recent->childAt(9), newest);
    EXPECT_EQ(recent->childAt(8)->next, newest);
    EXPECT_EQ(newest->previous, recent->childAt(8));
    // A removed child still points at its former neighbour, so its links must not be used to tell
    // whether it is in a list.
    EXPECT_EQ(first->next, recent->childAt(0)) << "removed child's own links are left";
    EXPECT_EQ(recent->childAt(0)->previous, nullptr);
    EXPECT_EQ(recent->childAt(0), recent->firstChild());

    for (int32_t index : { -1, 10, 11, 1 << 30 })
        EXPECT_EQ(recent->removeChildAt(index), nullptr) << index;
    // Index 10 equals the count and is refused as well, so an insertion cannot be used to add at
    // the end.
    for (int32_t index : { -1, 10, 11 })
        EXPECT_EQ(recent->insertChildAt(first, index), nullptr) << index;

    // Fetched before the insertion, which moves this child from index 1 to 2.
    mwValue* second = recent->childAt(1);
    // The list may grow past its reserved ten here, and the count becomes 11. Everything from
    // index 1 on moves up by one, which takes newest from 9 to 10.
    EXPECT_EQ(recent->insertChildAt(first, 1), first);
    EXPECT_EQ(recent->childCount(), 11);
    EXPECT_EQ(recent->childAt(0)->next, first);
    EXPECT_EQ(first->next, second);
    EXPECT_EQ(second->previous, first);
    EXPECT_EQ(recent->indexOfChild(u"newest"), 10);
    EXPECT_EQ(recent->indexOfChild(u"missing"), -1);
    recent->destroy();
}

TEST_F(ValueTest, ReadInTheSameFrameSeesTheFormerResult)
{
    mwValue* a = mwValue::create(gDoubleType, u"a", root, nullptr);
    a->setDouble(1);
    mwValue* sum = mwValue::create(gDoubleType, u"sum", root, u"+<d> .a");
    EXPECT_EQ(sum->getDouble(), 1);
    // The sum was already worked out under the current changeCounter, so it keeps its result of 1
    // even though its operand has changed.
    a->setDouble(2);
    EXPECT_EQ(sum->getDouble(), 1) << "same frame: stamps equal";
    // Moving the counter on starts a new frame, so the change to 3 is seen at the next read. The 2
    // in between never shows up in the sum.
    ++changeCounter;
    a->setDouble(3);
    EXPECT_EQ(sum->getDouble(), 3);
}

TEST_F(ValueTest, DestroyUnbindsOperandsDependantsAndWatchers)
{
    mwChangeQueue queue;
    int events = 0;
    mwValue* group = mwValue::create(gStructType, u"group", root, nullptr);
    mwValue* a = mwValue::create(gDoubleType, u"a", group, nullptr);
    mwValue* b = mwValue::create(gDoubleType, u"b", root, nullptr);
    mwValue* sum = mwValue::create(gDoubleType, u"sum", root, u"+<d> .group.a .b");
    // Refers to sum twice and lives inside group, so destroying group removes an operand of sum
    // and a dependant of sum in one go.
    mwValue* twice = mwValue::create(gDoubleType, u"twice", group, u"+<d> .sum .sum");
    a->addWatch(&queue, countEvent, &events);
    ASSERT_EQ(sum->operands.count, 2);
    ASSERT_EQ(twice->operands.items[0], sum); // twice depends on sum

    group->destroy(); // frees a (an operand of sum) and twice (a dependant of sum)
    EXPECT_EQ(findValue(u"group"), nullptr);
    EXPECT_EQ(sum->operands.count, 1);
    // The remaining operand moves up to the first place, so the list has no gap where a was.
    EXPECT_EQ(sum->operands.items[0], b);
    EXPECT_EQ(sum->dependants.count, 0);
    // Without a new frame the sum could return its former result and would not go through the
    // operand links that are being checked.
    ++changeCounter;
    b->setDouble(4); // would touch freed records if any link were left
    EXPECT_EQ(sum->getDouble(), 4);
    // The watch on a must have gone with the value, so there is nothing to deliver.
    EXPECT_EQ(queue.dispatch(), 0);
}

TEST_F(ValueTest, TablesGrowWhenFull)
{
    const int before = arena.names.size();
    std::vector<mwName*> names;
    // Adding twice as many names as the table has slots forces it to grow at least once.
    for (int i = 1; i <= 2 * before; ++i)
        names.push_back(internName(u"Place " + fromUtf8(std::to_string(i))));
    EXPECT_GT(arena.names.size(), before);
    // The same records must come back after the growth, because values hold pointers to them and
    // compare names by pointer.
    for (int i = 1; i <= 2 * before; ++i)
        ASSERT_EQ(internName(u"Place " + fromUtf8(std::to_string(i))), names[i - 1]);

    for (int i = 0; i < 300; ++i) {
        const std::u16string name = u"<type" + fromUtf8(std::to_string(i)) + u">";
        ASSERT_NE(makeTemplateType(name, nullptr), nullptr);
        ASSERT_NE(registerOperator(u"op" + fromUtf8(std::to_string(i)), nullptr), nullptr);
    }
    // The last names added and a built-in operator must all be found after growth, so both new and
    // old entries have been carried over.
    EXPECT_NE(findType(u"<type299>"), nullptr);
    EXPECT_NE(findOperator(u"op299"), nullptr);
    EXPECT_NE(findOperator(u"+<d>"), nullptr);
    EXPECT_EQ(arena.names.slotOf(static_cast<const char16_t*>(nullptr)), -1);
    EXPECT_EQ(arena.names.find(u"never interned"), nullptr);
}

TEST_F(ValueTest, CloneCopiesTheSubtreeAndOwnsItsTexts)
{
    mwValue* place = mwValue::create(gTemplateType, u"<mwPlace>", arena.templates, nullptr);
    mwValue* title = mwValue::create(gStringType, u"title", place, nullptr);
    title->storeString(u"unnamed");
    mwValue* level = mwValue::create(gIntType, u"level", place, nullptr);
    level->addMeta(makeIntRange(0, 9));
    level->setInt(4);

    mwValue* copy = place->clone(u"home", root);
    EXPECT_EQ(copy->type, place->type);
    EXPECT_EQ(findValue(u"home"), copy);
    mwValue* copiedTitle = findValue(u"home.title");
    ASSERT_NE(copiedTitle, nullptr);
    // The copy needs a text buffer of its own. The longer text stored next would otherwise change
    // or free what the copy points to.
    EXPECT_NE(copiedTitle->data.s, title->data.s);
    title->storeString(u"a longer title that replaces the buffer");
    EXPECT_EQ(std::u16string(copiedTitle->getString()), u"unnamed");
    EXPECT_EQ(findValue(u"home.level")->getInt(), 4);
    // Unlike the texts, the meta record is shared between the original and the copy.
    EXPECT_EQ(findValue(u"home.level")->meta, level->meta);
    // The clone went under the root and has the same type, but looking up the template must still
    // give the original.
    EXPECT_EQ(findTemplate(u"<mwPlace>"), place);
    EXPECT_EQ(findTemplate(nullptr), nullptr);
}

TEST_F(ValueTest, ObjectReferencesCarryTheObjectName)
{
    mwObject object;
    object.name = u"marker";
    mwValue* ref = mwValue::create(gObjectRefType, nullptr, nullptr, nullptr);
    // Created without a name, the reference takes over the name of the object it points to.
    ref->initObjectRef(&object);
    EXPECT_EQ(ref->nameText(), u"marker");
    EXPECT_EQ(ref->getObject(), &object);
    EXPECT_EQ(std::u16string(object.getClassName()), u"mwObject");
    mwValue* meta = object.getMeta();
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->nameText(), u"<mwObject>");
    EXPECT_EQ(meta->find(u"name")->type, gStringType);
    // The description is one shared value: asking the object and asking the class give the same
    // pointer.
    EXPECT_EQ(mwObject::Meta(), meta);
}

} // namespace

namespace {

// Carries the text seen by the log step out to the test, since a start-up step returns nothing.
std::u16string seenByOpener;

void schemaWithLogFile(mwArena& arena)
{
    // The schema step builds the root itself, so it must run before anything that looks up a
    // value, the command line included.
    mwValue* rootStruct = arena.makeBareRoot();
    mwValue::create(gStringType, u"logFile", rootStruct, nullptr)->storeString(u"from-schema.txt");
}

void recordLogFile(mwArena&)
{
    seenByOpener = findValue(u"logFile")->getString();
}

TEST(StartArena, RunsSchemaThenCommandLineThenLogChannels)
{
    mwArenaSteps steps;
    steps.runSchema = schemaWithLogFile;
    steps.openLogChannels = recordLogFile;
    setArenaSteps(steps);
    const char* argv[] = { "ov3d", "view.kml", "-logFile", "notice.txt" };
    std::vector<std::u16string> files;
    mwArena* arena = startArena(4, argv, &files);
    // The steps are global, so they are put back before the first check that could end the test
    // early.
    setArenaSteps({});
    ASSERT_EQ(currentArena(), arena);
    // The schema stored another text, so seeing notice.txt here proves that the command line was
    // applied after the schema and before the log step.
    EXPECT_EQ(seenByOpener, u"notice.txt");
    EXPECT_EQ(files, std::vector<std::u16string> { u"view.kml" });
    EXPECT_NE(findType(u"<mwUint>"), nullptr);
    EXPECT_NE(findOperator(u"timer"), nullptr);
    // The caller owns the arena. Deleting it also clears the current arena and the global type
    // pointers, so none of them may be used after this.
    delete arena;
    EXPECT_EQ(currentArena(), nullptr);
    EXPECT_EQ(gIntType, nullptr);
}

} // namespace

namespace {

std::string errorFilePath()
{
    return ::testing::TempDir() + "registry-start-error-" + std::to_string(getpid()) + ".txt";
}

void schemaWithFlushSettings(mwArena& arena)
{
    // These settings have to exist before the log channels are opened, and both flush flags start
    // as true. The last part of the test depends on that opening value.
    mwValue* rootStruct = arena.makeBareRoot();
    mwValue::create(gStringType, u"errFile", rootStruct, nullptr)->storeString(fromUtf8(errorFilePath()));
    mwValue::create(gBoolType, u"errNoBuf", rootStruct, nullptr)->setBool(true);
    mwValue::create(gBoolType, u"logNoBuf", rootStruct, nullptr)->setBool(true);
}

// After start-up the channels flush as root.errNoBuf says at each message,
// and stop reading it once the arena that holds it is gone.
TEST(StartArena, LogChannelsFollowTheLiveFlushSettings)
{
    // The counter is global and other tests move it on, so this one starts from a fixed value.
    changeCounter = 1;
    mwArenaSteps steps;
    // Only the schema is replaced; the step that opens the log channels keeps its default, because
    // real channels are wanted here.
    steps.runSchema = schemaWithFlushSettings;
    setArenaSteps(steps);
    const char* argv[] = { "ov3d" };
    mwArena* arena = startArena(1, argv, nullptr);
    setArenaSteps({});
    const std::string path = errorFilePath();
    ASSERT_NE(gErrorChannel, nullptr);

    // Changed after start-up, so the channel only follows it if it looks at the setting again for
    // each message.
    findValue(u"errNoBuf")->setBool(false);
    logPrintf(gErrorChannel, u"first\n");
    EXPECT_EQ(fileBytes(path), "") << "kept in the stream's buffer";
    findValue(u"errNoBuf")->setBool(true);
    logPrintf(gErrorChannel, u"second\n");
    // The first message was still in the buffer, so the flush after the second one brings both to
    // the file.
    EXPECT_NE(fileBytes(path).find("first\n"), std::string::npos);
    EXPECT_NE(fileBytes(path).find("second\n"), std::string::npos);

    delete arena; // the bools are freed: the channel falls back to its opening choice
    logPrintf(gErrorChannel, u"third\n");
    // The setting was true when the channel was opened, so without the arena each message is
    // flushed again.
    EXPECT_NE(fileBytes(path).find("third\n"), std::string::npos);
    // The file is closed before it is removed, and no channel stays open for later tests.
    closeLogChannels();
    std::remove(path.c_str());
}

} // namespace

namespace {

// Every numeric kind and bool reads as a number; a string, a struct, a
// missing setting or a value that is not finite reads as the fallback.
TEST_F(ValueTest, SettingsReadAsNumbersWhateverTheirKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    mwValue* asDouble = mwValue::create(gDoubleType, u"d", &view, nullptr);
    mwValue* asFloat = mwValue::create(gFloatType, u"f", &view, nullptr);
    mwValue* asBool = mwValue::create(gBoolType, u"b", &view, nullptr);
    mwValue* asText = mwValue::create(gStringType, u"s", &view, nullptr);
    struct Case {
        mwValue* setting;
        double stored; // through setSettingNumber; NaN stores nothing into an integer
        double expected;
    };
    // The order of the rows matters for sizex: 12.7 is cut to 12, and the NaN in the next row
    // stores nothing, so 12 is still expected. A bool turns 3.0 into 1. The string, the struct and
    // the missing setting must accept the store without harm and then read as the fallback.
    const Case cases[] = {
        { asDouble, 2.5, 2.5 },
        { asDouble, nan, -1.0 },
        { asDouble, -infinity, -1.0 },
        { asFloat, 0.25, 0.25 },
        { asFloat, infinity, -1.0 },
        { &sizex, 12.7, 12.0 },
        { &sizex, nan, 12.0 },
        { asBool, 3.0, 1.0 },
        { asBool, 0.0, 0.0 },
        { asText, 4.0, -1.0 },
        { &view, 4.0, -1.0 },
        { nullptr, 4.0, -1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        setSettingNumber(c.setting, c.stored);
        // The fallback of -1 is not stored by any case, so it cannot be confused with a real
        // result.
        EXPECT_EQ(settingNumber(c.setting, -1.0), c.expected) << (c.setting ? utf8(c.setting->getPath()) : "none");
    }
}

} // namespace
