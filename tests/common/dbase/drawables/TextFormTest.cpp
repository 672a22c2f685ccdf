// The GUI tree text form: the writer's exact bytes, the reader's messages and
// the bounds a hostile file meets.
#include "DrawableFixture.h"

namespace {

using TextFormTest = DrawableFixture;

// A frame "outer" holding a button and a frame "inner" with one button.
constexpr char16_t kNested[] = u" <mwFrame> [outer]\n"
                               u" {\n"
                               u"     [mode]    ACTIVE|DRAWBACK|SOLID\n"
                               u"     [texId]   1f\n"
                               u"     [pos]     0.5 -0.25 0\n"
                               u"     [size]    1.5 0.75 0\n"
                               u"     [off]     0 0 0\n"
                               u"     [rot]     0 0 0 1\n"
                               u"     [pack]    RIGHT|ALIGN_CHILDREN\n"
                               u"   <mwButton> [zoomIn]\n"
                               u"   {\n"
                               u"       [mode]    0\n"
                               u"       [texId]   208\n"
                               u"       [pos]     1e-07 123457 -3\n"
                               u"       [size]    0.2 0.05 0\n"
                               u"   }\n"
                               u"   <mwFrame> [inner]\n"
                               u"   {\n"
                               u"       [mode]    PASSIVE\n"
                               u"       [texId]   0\n"
                               u"       [pos]     0 0 0\n"
                               u"       [size]    0.2 0.05 0\n"
                               u"       [off]     0 0 0\n"
                               u"       [rot]     0 0 0.707107 0.707107\n"
                               u"       [pack]    0\n"
                               u"     <mwButton> [leaf]\n"
                               u"     {\n"
                               u"         [mode]    HIGHLIGHT\n"
                               u"         [texId]   ffffffff\n"
                               u"         [pos]     0 0 0\n"
                               u"         [size]    0.2 0.05 0\n"
                               u"     }\n"
                               u"   } // mwFrame:inner\n"
                               u" } // mwFrame:outer\n";

// The texture id is written in hexadecimal without a prefix, so 0x20 appears as 20, and the mode
// as flag names. A plain drawable ends after [size]; the [off], [rot] and [pack] lines belong to
// frames.
TEST_F(TextFormTest, TheNeedleExampleByteForByte)
{
    mwDrawable needle;
    needle.name = u"needle";
    needle.mode = kModeHighlight;
    needle.texId = 0x20;
    needle.pos.set(0.5, -0.25, 0);
    needle.size.set(0.1, 0.1, 0);
    std::u16string text;
    needle.write(text, 0);
    EXPECT_EQ(text,
        u" <mwDrawable> [needle]\n"
        u" {\n"
        u"     [mode]    HIGHLIGHT\n"
        u"     [texId]   20\n"
        u"     [pos]     0.5 -0.25 0\n"
        u"     [size]    0.1 0.1 0\n"
        u" }\n");
}

// Reading and then writing must give back the same bytes, so the sample has to be in the writer's
// own layout, with numbers of at most six significant digits such as 0.707107. It also covers the
// edge values: a mode of 0, which has no flag names, and the texture id ffffffff.
TEST_F(TextFormTest, ANestedTreeRoundTripsByteForByte)
{
    std::unique_ptr<mwDrawable> tree = readText(kNested);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(takeLines().empty());
    // The cast is valid only because the outermost tag in the sample is a frame.
    auto* outer = static_cast<mwTransformable*>(tree.get());
    ASSERT_EQ(outer->childCount, 2);
    EXPECT_EQ(outer->children[0]->name, u"zoomIn");
    EXPECT_EQ(outer->children[0]->texId, 0x208);
    EXPECT_EQ(outer->findChild(u"inner")->texId, 0);
    std::u16string written;
    tree->write(written, 0);
    EXPECT_EQ(written, kNested);
}

// Read as hexadecimal, 208 is 2 * 256 + 8 = 520. The text is on a single line, which shows that
// the reader goes by tokens and does not need the writer's line breaks.
TEST_F(TextFormTest, TexIdDigitsAreHexadecimal)
{
    std::unique_ptr<mwDrawable> button = readText(u"<mwButton> [b] { [mode] 0 [texId] 208 [pos] 0 0 0 [size] 1 1 0 }");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->texId, 0x208);
    EXPECT_EQ(button->name, u"b");
    EXPECT_EQ(button->size.x, 1);
}

// Each text must cause exactly one line. The made flag records whether an object comes back: a
// first token that is no tag gives none, while an error after the object was created still returns
// what was read so far.
TEST_F(TextFormTest, TheReadersMessages)
{
    struct Case {
        std::u16string text;
        std::u16string line;
        bool made;
    };
    const Case cases[] = {
        { u"mwButton [b]", u"error reading: unknown type mwButton\n", false },
        { u"<mwButton> [b] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 ]", u"parse error: missing '}' at ]\n", true },
        { u"<mwFrame> [f] [mode] 0", u"read error on mwTransformable: missing open bracket\n", true },
        { u"<mwFrame> [f] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0 ",
            u"read error on mwTransformable: missing close bracket\n", true },
        { u"<mwFrame> [f] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0 <mwNope> }",
            u"error reading: unknown type <mwNope>\n", true },
    };
    for (const Case& c : cases) {
        // Empties the log first, so the count of one below covers this case alone.
        takeLines();
        std::unique_ptr<mwDrawable> made = readText(c.text);
        EXPECT_EQ(made != nullptr, c.made) << std::string(c.line.begin(), c.line.end());
        const auto printed = takeLines();
        ASSERT_EQ(printed.size(), 1u) << std::string(c.line.begin(), c.line.end());
        EXPECT_EQ(printed[0], c.line);
    }
    // An unknown tag at the top is silent.
    EXPECT_EQ(readText(u"<mwNope> [x]"), nullptr);
    EXPECT_TRUE(takeLines().empty());
}

// When the token after the name is not "{", the frame stops reading there. The button that follows
// must not become its child, since it was never inside the frame's brackets.
TEST_F(TextFormTest, AMissingOpenBracketLeavesOnlyTheName)
{
    std::unique_ptr<mwDrawable> frame = readText(u"<mwFrame> [named] <mwButton> [b] { }");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->name, u"named");
    EXPECT_EQ(static_cast<mwTransformable*>(frame.get())->childCount, 0);
}

TEST_F(TextFormTest, ClosingLineCommentWordsEndTheObjectAtTheFirstToken)
{
    // "// mwFrame:outer" after the first frame's "}" must not be read as part of it.
    std::u16string text = u"<mwFrame> [a] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 "
                          u"[pack] 0 } // mwFrame:a <mwButton> [b] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 }";
    // The reader is made by hand because the test needs its position afterwards. Once the closing
    // "}" is used up, the current token is "//", and the button behind the comment is still
    // unread.
    DrawableReader reader(text);
    std::unique_ptr<mwDrawable> first(readDrawable(reader));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(static_cast<mwTransformable*>(first.get())->childCount, 0);
    EXPECT_EQ(reader.token(), u"//");
}

// Frames nested depth levels deep, each closed properly.
std::u16string nestedFrames(int depth)
{
    // The fields are complete, so a frame gives the reader nothing to complain about and any
    // message comes from the nesting itself.
    const std::u16string fields = u"[mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0 ";
    std::u16string text;
    for (int i = 0; i < depth; ++i)
        text += u"<mwFrame> [f] { " + fields;
    for (int i = 0; i < depth; ++i)
        text += u"} ";
    return text;
}

// Follows the first child at each level and returns 0 for null. Every object on that path is cast
// to a frame, so it must be used only on trees built of frames, such as those from nestedFrames().
int depthOf(mwDrawable* drawable)
{
    int depth = 0;
    while (drawable != nullptr) {
        ++depth;
        auto* frame = static_cast<mwTransformable*>(drawable);
        drawable = frame->childCount > 0 ? frame->children[0] : nullptr;
    }
    return depth;
}

// The 64th level is still read and the 65th is refused. With 100000 levels the outer 64 are kept,
// and the refusal is logged once, not once for each of the remaining frames.
TEST_F(TextFormTest, NestingStopsAt64Levels)
{
    std::unique_ptr<mwDrawable> fine = readText(nestedFrames(64));
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(depthOf(fine.get()), 64);
    EXPECT_TRUE(takeLines().empty());

    std::unique_ptr<mwDrawable> deep = readText(nestedFrames(100000));
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(depthOf(deep.get()), 64);
    const auto printed = takeLines();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], u"read error: objects nested deeper than 64 levels\n");
}

TEST_F(TextFormTest, TokensStopAt255Characters)
{
    // The brackets count as part of the token: 253 letters plus "[" and "]" make exactly 255. One
    // more letter makes 256, which is too long.
    const std::u16string name255(253, u'n');
    std::unique_ptr<mwDrawable> fine = readText(u"<mwButton> [" + name255 + u"] { }");
    ASSERT_NE(fine, nullptr);
    EXPECT_EQ(fine->name, name255);
    // Drops whatever the first text logged, since its empty body leaves out the fields; the lines
    // checked below then come from the second text.
    takeLines();

    std::unique_ptr<mwDrawable> longer = readText(u"<mwButton> [" + name255 + u"n] { [mode] ACTIVE }");
    ASSERT_NE(longer, nullptr);
    // The object already existed when its name was refused, so it comes back with an empty name.
    EXPECT_EQ(longer->name, u"");
    EXPECT_EQ(longer->mode, 0u); // reading stopped at the long token
    const auto printed = takeLines();
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], u"read error: token longer than 255 characters\n");
}

TEST_F(TextFormTest, ChildrenStopAt65535)
{
    std::u16string text
        = u"<mwFrame> [many] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0 ";
    // Adds one button more than the limit, so the last is refused while the 65535 before it stay
    // in the frame.
    for (int i = 0; i < 65536; ++i)
        text += u"<mwButton> [] } ";
    text += u"}";
    std::unique_ptr<mwDrawable> frame = readText(text);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(static_cast<mwTransformable*>(frame.get())->childCount, 65535);
    bool reported = false;
    // The text may cause other messages too, so the wanted line is searched for instead of being
    // expected at a fixed place.
    for (const std::u16string& line : takeLines())
        reported = reported || line == u"read error on mwTransformable: more than 65535 children\n";
    EXPECT_TRUE(reported);
    // A full frame refuses through addChild() as well, not only in the reader. The refused button
    // stays with its unique_ptr, which frees it.
    std::unique_ptr<mwDrawable> extra(new TestButton);
    EXPECT_FALSE(static_cast<mwTransformable*>(frame.get())->addChild(extra.get()));
}

// A decimal mode that is too large is held at 0xFFFFFFFF, while a texture id too long for 32 bits
// becomes 0, as do numbers that are infinite, not a number or badly written. A bad number uses up
// only its own token, so the 2.5 at the end still lands in size.z.
TEST_F(TextFormTest, NumbersNeverOverflow)
{
    std::unique_ptr<mwDrawable> button
        = readText(u"<mwButton> [n] { [mode] 99999999999999999999999 [texId] 123456789ab [pos] 1e999 -1e999 nan "
                   u"[size] 0x10 1,5 2.5 }");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->mode, 0xFFFFFFFFu);
    EXPECT_EQ(button->texId, 0);
    EXPECT_EQ(button->pos.x, 0);
    EXPECT_EQ(button->pos.y, 0);
    EXPECT_EQ(button->pos.z, 0);
    EXPECT_EQ(button->size.x, 0);
    EXPECT_EQ(button->size.y, 0);
    EXPECT_EQ(button->size.z, 2.5);
    // One line for the kind, then how many more the text held.
    const std::vector<std::u16string> expected
        = { u"parse error: bad number 123456789ab\n", u"parse error: bad number: 5 more in this text\n" };
    // Six numbers are bad: the texture id, the three of [pos] and the first two of [size]. The
    // first is logged in full and the other 5 are counted. The oversized mode is not among them,
    // as it is clamped without a message.
    EXPECT_EQ(takeLines(), expected);
}

// A GUI tree of nothing but unknown tags and broken numbers logs one line
// per kind, however large, and the count of the rest when the reader goes.
using TextFormHostile = TextFormTest;

TEST_F(TextFormHostile, RepeatedMessagesLogOneLinePerKind)
{
    std::u16string text
        = u"<mwFrame> [f] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 0 0 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0 ";
    constexpr int kRepeats = 20000;
    for (int i = 0; i < kRepeats; ++i) {
        // The letter changes from round to round, so the message texts differ while their kind
        // stays the same. The log must show just the first of each, with the letter a, and count
        // the other 20000 - 1 = 19999.
        const std::u16string n(1, char16_t(u'a' + i % 26));
        text += u"<mwNoSuch" + n + u"> <mwButton> [b] { [mode] 0 [texId] 0 [pos] 1e" + n + u" 0 0 [size] 0 0 0 } ";
    }
    text += u"}";
    std::unique_ptr<mwDrawable> frame = readText(text);
    ASSERT_NE(frame, nullptr);
    // The unknown tags between the buttons are skipped without ending the frame, so all the
    // buttons become children.
    EXPECT_EQ(static_cast<mwTransformable*>(frame.get())->childCount, kRepeats);
    const std::vector<std::u16string> expected = { u"error reading: unknown type <mwNoSucha>\n",
        u"parse error: bad number 1ea\n", u"error reading: unknown type: 19999 more in this text\n",
        u"parse error: bad number: 19999 more in this text\n" };
    EXPECT_EQ(takeLines(), expected);

    // Lines whose whole text differs are kinds of their own, up to a bound.
    {
        // The inner block ends the reader's life before takeLines() is called, because the counts
        // are logged only when the reader is destroyed.
        DrawableReader reader(u"");
        for (size_t i = 0; i < DrawableReader::kMaxKinds + 100; ++i)
            reader.message(u"no setting " + std::u16string(i + 1, u'x'));
        // Repeats the text from i = 0, so it is counted under that kind even though the list of
        // kinds is already full.
        reader.message(u"no setting x");
    }
    const auto lines = takeLines();
    // The total is one line for each of the kMaxKinds kinds, one for the repeated "no setting x"
    // and one for the 100 messages that found no room. The count of the repeat therefore sits at
    // index kMaxKinds, right after the kinds themselves.
    ASSERT_EQ(lines.size(), DrawableReader::kMaxKinds + 2);
    EXPECT_EQ(lines[DrawableReader::kMaxKinds], u"no setting x: 1 more in this text\n");
    EXPECT_EQ(lines.back(), u"100 more messages of other kinds in this text\n");
}

} // namespace
