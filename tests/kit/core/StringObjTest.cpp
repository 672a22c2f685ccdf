/*
 * Runs string objects through edits, formatting, parsing and cloning, and checks both the text and
 * the reported length. The fixture hands each test its own string object and releases it
 * afterwards, so a test releases only what it creates or clones itself. Edits and parses are table
 * rows: a row sets a start text, runs its operation on the shared object and compares the outcome,
 * with SCOPED_TRACE naming the row that failed.
 */
#include "KitFixture.h"

#include "kit/core/igStringObj.h"

#include <functional>
#include <string>

namespace {

class StringObjTest : public KitFixture {
protected:
    void SetUp() override
    {
        KitFixture::SetUp();
        text = igStringObj::create();
    }
    void TearDown() override
    {
        text->release();
        KitFixture::TearDown();
    }
    // Reads a null buffer as the empty string, so a row can expect "" whether the edit leaves no
    // buffer or an empty one.
    std::string value() const { return text->getBuffer() != nullptr ? text->getBuffer() : ""; }

    igStringObj* text = nullptr;
};

TEST_F(StringObjTest, EditsGiveTheExpectedText)
{
    struct Case {
        const char* start;
        std::function<void(igStringObj*)> edit;
        const char* expected;
    };
    // An insert position past the end is clamped: 10 in "abc" appends. The last insert argument
    // caps the characters taken, so 2 of "XYZ" gives "XY". Cutting a path drops the separator too,
    // which leaves "" for "/file".
    const Case cases[] = {
        { "dir/sub/file", [](igStringObj* s) { s->removeLastPathComponent(); }, "dir/sub" },
        { "file", [](igStringObj* s) { s->removeLastPathComponent(); }, "" },
        { "/file", [](igStringObj* s) { s->removeLastPathComponent(); }, "" },
        { "a\\b", [](igStringObj* s) { s->removeLastPathComponent(); }, "a" },
        { "abc", [](igStringObj* s) { s->insert("XY", 1, 2); }, "aXYbc" },
        { "abc", [](igStringObj* s) { s->insert("XY", 10, 2); }, "abcXY" },
        { "", [](igStringObj* s) { s->insert("XYZ", 0, 2); }, "XY" },
        { "mixed Case", [](igStringObj* s) { s->toUpper(); }, "MIXED CASE" },
        { "", [](igStringObj* s) { s->setBool(true, false); }, "true" },
        { "", [](igStringObj* s) { s->setBool(false, true); }, "FALSE" },
        { "", [](igStringObj* s) { s->setFormattedInt(42, "<%d>"); }, "<42>" },
        { "abcdef", [](igStringObj* s) { s->setText(s->getBuffer() + 2, 3); }, "cde" }, // source in the old buffer
        { "abc", [](igStringObj* s) { s->set(nullptr); }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        text->set(c.start);
        c.edit(text);
        EXPECT_EQ(value(), c.expected);
        EXPECT_EQ(text->getLength(), std::string(c.expected).size());
    }
}

TEST_F(StringObjTest, PrintfKeepsTheFirst2047Characters)
{
    std::string longText(3000, 'x');
    // The result is the full formatted length, 3000, even though the stored text ends one
    // character short of kFormatCapacity.
    EXPECT_EQ(text->printf("%s", longText.c_str()), 3000);
    EXPECT_EQ(text->getLength(), igStringObj::kFormatCapacity - 1);
}

TEST_F(StringObjTest, ParsesIntegersAndBooleans)
{
    struct Case {
        const char* text;
        bool intRead;
        int intValue;
        bool boolRead;
        bool boolValue;
    };
    for (const Case& c : { Case { "0x1F", true, 31, false, false }, Case { " 12 ", true, 12, false, false },
             Case { "False", false, -1, true, false }, Case { "t", false, -1, true, true },
             Case { "", false, -1, false, false } }) {
        SCOPED_TRACE(c.text);
        text->set(c.text);
        // No row parses to -1, so a failed parse that still writes its output shows up.
        int number = -1;
        bool flag = false;
        EXPECT_EQ(text->parseInt(&number), c.intRead);
        EXPECT_EQ(number, c.intValue);
        EXPECT_EQ(text->parseBool(&flag), c.boolRead);
        EXPECT_EQ(flag, c.boolValue);
    }
}

TEST_F(StringObjTest, CopiesOwnTheirBufferAndResetClearsIt)
{
    text->set("shared");
    auto* copy = static_cast<igStringObj*>(text->clone(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->getBuffer(), text->getBuffer());
    EXPECT_STREQ(copy->getBuffer(), "shared");
    EXPECT_EQ(copy->getLength(), 6u);
    // The buffers are at different addresses, so the two count as alike by their text, not by
    // pointer.
    EXPECT_TRUE(copy->isAlikeShallow(text));
    copy->reset();
    EXPECT_EQ(copy->getBuffer(), nullptr);
    EXPECT_EQ(copy->getLength(), 0u);
    copy->release();
}

TEST_F(StringObjTest, NamedObjectsKeepAnInternedName)
{
    igNamedObject* first = igNamedObject::create();
    igNamedObject* second = igNamedObject::create();
    first->setName("globe");
    second->setName("globe");
    // Compares addresses: equal names set on two objects are one stored string.
    EXPECT_EQ(first->getName(), second->getName());
    second->setName(nullptr);
    EXPECT_EQ(second->getName(), nullptr);
    first->release();
    second->release();
}

} // namespace
