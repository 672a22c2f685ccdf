// The text form of controls and frames ("gui.ini"): files that read and
// write back byte for byte, the bindings they make, every tag's class, and
// outside text that names nothing or holds bad words.
#include "GuiWorld.h"

#include "common/base/Utf8.h"

#include <fstream>
#include <iterator>

namespace {

using WidgetTextTest = GuiWorld;

// Returns the whole file converted from UTF-8. A file that can't be opened fails the test, but the
// function carries on and converts an empty string.
std::u16string readFile(const std::string& path)
{
    // Binary mode keeps line ends as they are on disk, which the byte-for-byte comparison depends
    // on.
    std::ifstream in(path, std::ios::binary);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, so they don't compile in a
    // function that returns one.
    EXPECT_TRUE(in) << path;
    return fromUtf8(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// Follows child indices down from the given drawable: { 1, 1 } is the second child of the root's
// second child, and an empty path gives the drawable itself. Null means a step met a drawable
// without children or an index past the last child. Only the upper bound is tested, so indices
// must not be negative. The tree keeps ownership of the result.
mwDrawable* child(mwDrawable* frame, std::initializer_list<int> path)
{
    for (int index : path) {
        auto* container = static_cast<mwTransformable*>(frame);
        // The type bit has to be tested first: the cast above is unchecked, and childCount may be
        // read only once the bit shows a mwTransformable.
        if (!(frame->getTypeCode() & mwTransformable::kTypeCode) || index >= container->childCount)
            return nullptr;
        frame = container->children[index];
    }
    return frame;
}

TEST_F(WidgetTextTest, FilesReadAndWriteBackByteForByte)
{
    for (const char* file : { "/tests/features/gui/every-kind.ini", "/data/gui.ini" }) {
        const std::u16string text = readFile(std::string(OV3D_SOURCE_DIR) + file);
        std::unique_ptr<mwDrawable> tree = readText(text);
        ASSERT_NE(tree, nullptr) << file;
        std::u16string written;
        tree->write(written, 0);
        EXPECT_EQ(toUtf8(written), toUtf8(text)) << file;
        // A clean round trip is silent too: one message line from reading or writing fails the
        // file.
        EXPECT_TRUE(takeLines().empty()) << file;
    }
}

TEST_F(WidgetTextTest, BindingsOfEveryKind)
{
    std::unique_ptr<mwDrawable> tree = readText(readFile(OV3D_SOURCE_DIR "/tests/features/gui/every-kind.ini"));
    ASSERT_NE(tree, nullptr);
    // Every control and frame tag makes its own class.
    std::vector<std::u16string> classes;
    // A std::function and not auto, because the lambda calls itself by name. It lists a parent
    // before its children, the root included.
    const std::function<void(mwDrawable*)> collect = [&](mwDrawable* drawable) {
        classes.push_back(drawable->getClassName());
        if (drawable->getTypeCode() & mwTransformable::kTypeCode) {
            auto* frame = static_cast<mwTransformable*>(drawable);
            for (uint16_t i = 0; i < frame->childCount; ++i)
                collect(frame->children[i]);
        }
    };
    collect(tree.get());
    // Looks for presence only, so the order and number of controls in the file are free to change.
    for (const char16_t* name :
        { u"mwWindow", u"mwFrame", u"mwButton", u"mwLabel", u"mwCheckBox", u"mwButtonBox", u"mwTabSet", u"mwSeries",
            u"mwScale", u"mwBoxScale", u"mwSlider", u"mwBarScale", u"mwDrive", u"mwCompass", u"mwDial", u"mwArrow" })
        EXPECT_NE(std::find(classes.begin(), classes.end(), name), classes.end()) << toUtf8(name);

    auto* bound = static_cast<mwFrame*>(child(tree.get(), { 0 }));
    EXPECT_EQ(bound->source, at(u"export.legend"));
    // ".toggle" binds the enclosing frame's toggle, which opens with the
    // control's SELECT.
    auto* opener = static_cast<mwWidget*>(child(tree.get(), { 0, 2 }));
    EXPECT_EQ(opener->source, bound->toggle);
    EXPECT_EQ(opener->destination, bound->toggle);
    EXPECT_TRUE(bound->getToggle());
    // A button's source named among its destination's constants.
    auto* fly = static_cast<mwWidget*>(child(tree.get(), { 1, 1 }));
    ASSERT_NE(fly->source, nullptr);
    EXPECT_EQ(fly->source->nameText(), u"flyMode");
    EXPECT_EQ(fly->destination, at(u"model.navMode"));
    auto* plain = static_cast<mwWidget*>(child(tree.get(), { 1, 2 }));
    EXPECT_EQ(plain->source, nullptr);
    EXPECT_EQ(plain->destination, nullptr);
    // Copied into vectors so that one comparison covers all four numbers and prints them on
    // failure.
    const TextureRect rect = static_cast<mwWidget*>(child(tree.get(), { 0, 0 }))->texRect;
    EXPECT_EQ(
        std::vector<uint32_t>({ rect.x, rect.y, rect.width, rect.height }), std::vector<uint32_t>({ 0, 0, 28, 28 }));
}

TEST_F(WidgetTextTest, EveryTagMakesItsClass)
{
    int made = 0;
    for (const DrawableTag& tag : drawableTags) {
        // Compares the characters, not the pointers. Tags registered under another name are left
        // out of the count below.
        if (std::string_view(tag.registeredBy) != "on-screen controls")
            continue;
        std::unique_ptr<mwDrawable> drawable(createDrawable(tag.tag));
        ASSERT_NE(drawable, nullptr) << toUtf8(tag.tag);
        const std::u16string_view name(tag.tag);
        // The tag is the class name in angle brackets: <mwScale> must make a drawable that calls
        // itself mwScale.
        EXPECT_EQ(std::u16string(u"<") + drawable->getClassName() + u">", name);
        ++made;
    }
    // Keeps the loop from passing when the filter matches nothing. A new on-screen control has to
    // raise this number.
    EXPECT_EQ(made, 16);
}

// Each case puts its own ending on the same mwScale text. Whatever the ending holds, a control
// must still come back, with null for a path that names nothing and 0 for a bad number.
TEST_F(WidgetTextTest, OutsideTextThatNamesNothingOrHoldsBadWords)
{
    struct Case {
        const char16_t* fields; // after the drawable's own fields
        const char16_t* source; // path of the source read, or null
        const char16_t* destination;
        std::vector<uint32_t> texture;
        // A lower bound, since the check below is EXPECT_GE.
        size_t messages;
    };
    // In the fourth row -5, 1e30 and abc each read as 0, while 4294967295, the largest 32-bit
    // value, is kept.
    const Case cases[] = {
        { u"[src] .gui.dzoom [dst] ? [texCoord] 1 2 3 4", u".gui.dzoom", nullptr, { 1, 2, 3, 4 }, 0 },
        { u"[src] .no.such [dst] .gui.nothing [texCoord] 1 2 3 4", nullptr, nullptr, { 1, 2, 3, 4 }, 2 },
        { u"[src] .toggle [dst] .toggle [texCoord] 0 0 0 0", nullptr, nullptr, { 0, 0, 0, 0 }, 2 }, // no frame
        { u"[src] ? [dst] ? [texCoord] -5 1e30 abc 4294967295", nullptr, nullptr, { 0, 0, 0, 4294967295u }, 3 },
        { u"[src] 3 [dst] .model.navMode [texCoord] 0 0 0 0", nullptr, u".model.navMode", { 0, 0, 0, 0 }, 1 },
        // Cut short: one line per kind of message, then how many more.
        { u"[src] .gui.dx", u".gui.dx", nullptr, { 0, 0, 0, 0 }, 3 },
        { u"[src] .gui..dx..", u".gui.dx", nullptr, { 0, 0, 0, 0 }, 3 }, // the registry skips empty names
    };
    for (const Case& c : cases) {
        // The closing brace follows the case's fields directly, so a short ending such as "[src]
        // .gui.dx" meets it where the next field was due.
        const std::u16string text
            = std::u16string(u"<mwScale> [s] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 1 1 0 ") + c.fields + u" }";
        std::unique_ptr<mwDrawable> control = readText(text);
        ASSERT_NE(control, nullptr) << toUtf8(c.fields);
        auto* widget = static_cast<mwWidget*>(control.get());
        // Null counts as an empty path, so one comparison catches both a missing binding and an
        // unexpected one.
        EXPECT_EQ(widget->source != nullptr ? widget->source->getPath() : u"", c.source ? c.source : u"")
            << toUtf8(c.fields);
        EXPECT_EQ(
            widget->destination != nullptr ? widget->destination->getPath() : u"", c.destination ? c.destination : u"")
            << toUtf8(c.fields);
        EXPECT_EQ(std::vector<uint32_t>(
                      { widget->texRect.x, widget->texRect.y, widget->texRect.width, widget->texRect.height }),
            c.texture)
            << toUtf8(c.fields);
        EXPECT_GE(takeLines().size(), c.messages) << toUtf8(c.fields);
    }
    // A button, unlike a scale, finds a constant by its value text.
    std::unique_ptr<mwDrawable> button = readText(u"<mwButton> [b] { [mode] 0 [texId] 0 [pos] 0 0 0 [size] 1 1 0 "
                                                  u"[src] 3 [dst] .model.navMode [texCoord] 0 0 0 0 }");
    ASSERT_NE(button, nullptr);
    ASSERT_NE(static_cast<mwWidget*>(button.get())->source, nullptr);
    // The same "[src] 3" left the mwScale above with a null source; here it finds the constant
    // named flyMode.
    EXPECT_EQ(static_cast<mwWidget*>(button.get())->source->nameText(), u"flyMode");
}

} // namespace
