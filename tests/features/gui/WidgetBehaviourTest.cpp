// The controls' reactions to press, hold and release, their redraw stamps
// and slide animation, and what a binding writes.
#include "GuiWorld.h"
#include "common/registry/SettingNumber.h"

#include <cmath>

namespace {

using WidgetBehaviourTest = GuiWorld;

TEST_F(WidgetBehaviourTest, ButtonsWriteOnPressWhenActiveElseOnRelease)
{
    struct Case {
        uint32_t mode;
        bool bound; // a source
        double afterPress;
        double afterRelease;
        std::vector<std::u16string> console;
    };
    // An ACTIVE button writes on the press and the release adds nothing; an inactive one leaves
    // the 0 until the release. Without a source there is no value to write, so only the message
    // appears.
    const Case cases[] = {
        { kModeActive, true, 3.0, 3.0, { u"setting choice with 3\n" } },
        { 0, true, 0.0, 3.0, { u"setting choice with 3\n" } },
        { 0, false, 0.0, 0.0, { u"no source for go\n" } },
    };
    for (const Case& c : cases) {
        choice->setInt(0);
        mwButton button;
        button.name = u"go";
        button.mode = c.mode | kModeDrawBack;
        button.setDestination(choice);
        // Child 2 is the third constant, far, so the value written is 3.
        button.setSource(c.bound ? settingChild(choice, 2) : nullptr);
        // Read before the pass advances, so that any later notification shows up as a different
        // stamp.
        const uint32_t before = choice->changeStamp;
        frame(now() + 1);
        button.trigger(pointerAt(0, 0));
        EXPECT_EQ(choice->getInt(), c.afterPress) << c.mode;
        EXPECT_TRUE(button.hasMode(kModeSelect));
        button.release(pointerAt(0, 0));
        EXPECT_EQ(choice->getInt(), c.afterRelease) << c.mode;
        EXPECT_FALSE(button.hasMode(kModeSelect));
        EXPECT_EQ(button.changeStamp, now());
        // takeLines() also empties the capture, so no case sees the output of the one before it.
        EXPECT_EQ(takeLines(), c.console) << c.mode;
        // Every inactive release notifies the destination, bound or not.
        if (!(c.mode & kModeActive)) {
            // In the case without a source the value stays 0, yet the stamp still moves.
            EXPECT_NE(choice->changeStamp, before);
        }
    }
}

TEST_F(WidgetBehaviourTest, ButtonWithoutDestinationOnlySaysSo)
{
    mwButton button;
    button.name = u"idle";
    button.setSource(flag);
    button.trigger(pointerAt(0, 0));
    button.release(pointerAt(0, 0));
    // A press and a release together produce one line, not one each.
    EXPECT_EQ(takeLines(), std::vector<std::u16string> { u"no destination for idle\n" });
    EXPECT_FALSE(flag->getBool());
}

TEST_F(WidgetBehaviourTest, BindingTextsTheDestinationCannotTakeLeaveIt)
{
    // A string source handed to a number: "hello" is no number, and a text
    // past 255 characters is cut before it is parsed.
    struct Case {
        const char16_t* source;
        mwValue* GuiSettings::*destination;
        double expected;
    };
    // The value 1e999 exceeds the range of a double and 99999999999 that of a 32-bit integer, so
    // both are refused. The hexadecimal 16 is accepted although the range of count ends at 10: a
    // binding does not clamp to the range. The word far is looked up among the constants of
    // choice.
    const Case cases[] = {
        { u"hello", &GuiSettings::level, 4.0 },
        { u"7.5", &GuiSettings::level, 7.5 },
        { u"1e999", &GuiSettings::level, 4.0 },
        { u"far", &GuiSettings::choice, 3.0 },
        { u"0x10", &GuiSettings::count, 16.0 },
        { u"99999999999", &GuiSettings::count, 4.0 },
    };
    for (const Case& c : cases) {
        mwValue* destination = this->*c.destination;
        // The starting 4 doubles as the mark of a refusal further down, so no accepted text in the
        // table may evaluate to 4.
        setSettingNumber(destination, 4.0);
        text->setString(c.source);
        mwButton button;
        button.setSource(text);
        button.setDestination(destination);
        button.trigger(pointerAt(0, 0));
        EXPECT_EQ(settingNumber(destination, 0.0), c.expected) << std::string(c.source, c.source + 2);
        const bool refused = c.expected == 4.0;
        // A refusal gives exactly one line on the error channel, and an accepted text gives none
        // there.
        EXPECT_EQ(takeLines(RegistryChannel::Error).size(), refused ? 1u : 0u);
    }
    std::u16string longText(300, u'x');
    text->setString(longText.c_str());
    // A string destination takes the text without parsing it as a number, so the cut itself can be
    // measured: 255 characters minus the quote leave 254.
    mwValue* copy = mwValue::create(gStringType, u"copy", at(u"test"), nullptr);
    mwButton button;
    button.setSource(text);
    button.setDestination(copy);
    button.trigger(pointerAt(0, 0));
    // The value text is quoted: cut to 255 characters, its opening quote goes.
    EXPECT_EQ(std::u16string(copy->getString()), std::u16string(mwWidget::kMaxValueText - 1, u'x'));
}

TEST_F(WidgetBehaviourTest, ABindingNamingAConstantLetsTheDestinationsWatchersSeeIt)
{
    // Copying a named constant notifies nothing by itself (the reader notifies
    // after each word): the binding must, or a watcher never sees the change.
    choice->setInt(0);
    text->setString(u"far");
    mwButton button;
    button.mode = kModeActive;
    button.setSource(text);
    button.setDestination(choice);
    // setInt(0) above already stamped the setting. Without a new pass the notification could
    // repeat that same stamp, and the last check would fail even though the binding had notified.
    frame(now() + 1);
    const uint32_t before = choice->changeStamp;
    button.trigger(pointerAt(0, 0));
    EXPECT_EQ(settingNumber(choice, 0.0), 3.0);
    EXPECT_NE(choice->changeStamp, before);
    takeLines();
}

TEST_F(WidgetBehaviourTest, FloatSourcesFlip)
{
    // This setting is a float used as an on/off switch, so a press writes 1 over 0 and 0 over 1.
    mwValue* roads = at(u"export.legend.roads");
    roads->setFloat(0.0f);
    mwButton button(roads);
    button.trigger(pointerAt(0, 0));
    EXPECT_EQ(roads->getFloat(), 1.0f);
    button.trigger(pointerAt(0, 0));
    EXPECT_EQ(roads->getFloat(), 0.0f);
}

TEST_F(WidgetBehaviourTest, CheckBoxesFlipAndShowTheirSource)
{
    struct Case {
        mwValue* source;
        mwValue* destination;
        double start;
        double afterPress; // of the destination
    };
    mwValue* roads = at(u"export.legend.roads");
    // The order of the rows matters. The destination is not reset between them, and flag is 0
    // after the second row, so the fourth really changes it to 1 and the fifth back to 0.
    const Case cases[] = {
        { flag, flag, 0, 1 },
        { flag, flag, 1, 0 },
        { roads, roads, 1, 0 },
        { count, flag, 0, 1 }, // an int source: the bool destination is "source is 0"
        { count, flag, 5, 0 },
    };
    for (const Case& c : cases) {
        setSettingNumber(c.source, c.start);
        // Cleared for each case, so that finding it true afterwards proves that this press asked
        // for a redraw.
        at(u"model.draw")->setBool(false);
        mwCheckBox box;
        box.setSource(c.source);
        box.setDestination(c.destination);
        frame(now() + 1);
        box.trigger(pointerAt(0, 0));
        EXPECT_EQ(settingNumber(c.destination, 0.0), c.afterPress);
        EXPECT_TRUE(at(u"model.draw")->getBool());
        EXPECT_EQ(box.changeStamp, now());
        box.release(pointerAt(0, 0));
        // Drawn pressed exactly while its source is on.
        box.draw(nullptr, 1.0f, 1);
        // The look follows the source and not the destination: in the fourth case flag has become
        // 1, but count is still 0 and the box is drawn unpressed.
        EXPECT_EQ(box.hasMode(kModeSelect), settingNumber(c.source, 0.0) != 0.0);
    }
}

TEST_F(WidgetBehaviourTest, ScaleDragsMapTheWidthWithDeadBands)
{
    struct Case {
        mwValue* GuiSettings::*setting;
        uint32_t mode;
        double localX;
        double expected;
    };
    // A local x of 0.5 lies at (0.5 + 1) / 2 = 0.75 of the width. Taking off the 0.1 dead band and
    // multiplying by 1.3 gives 0.845, hence 8.45 of 10, stored as 8 in the integer. ACTIVE mirrors
    // the position to 0.25, which gives 0.195 and so 1.95. The upper end is reached at 0.1 + 1 /
    // 1.3, about 0.869.
    const Case cases[] = {
        { &GuiSettings::level, 0, 0.5, 8.45 }, { &GuiSettings::count, 0, 0.5, 8 },
        { &GuiSettings::share, 0, 0.5, 8.45f }, { &GuiSettings::level, kModeActive, 0.5, 1.95 },
        { &GuiSettings::level, 0, -0.85, 0 }, // within the left 10%
        { &GuiSettings::level, 0, -1.0, 0 }, { &GuiSettings::level, 0, 0.75, 10 }, // past 0.869 of the width
        { &GuiSettings::level, kModeVertical, 0.9, 0 }, // VERTICAL reads y, which is -1 here
    };
    for (const Case& c : cases) {
        mwValue* setting = this->*c.setting;
        // No row expects 3, so a drag that wrote nothing would fail in every one.
        setSettingNumber(setting, 3.0);
        mwScale scale(setting);
        scale.mode = c.mode | kModeDrawBack;
        record.local = { c.localX, -1.0, 0.0 };
        scale.sustain(&record);
        EXPECT_NEAR(settingNumber(setting, 0.0), c.expected, 1e-6) << c.localX << " " << c.mode;
    }
}

TEST_F(WidgetBehaviourTest, DestinationsThatHoldNoNumberAreLeftAlone)
{
    // A file may bind a control to a group or a text: a number stored there
    // would overwrite the group's child array.
    mwValue* group = at(u"test");
    // The child count and the first child are compared afterwards, since a number stored in the
    // group would damage them.
    const int32_t children = group->childCount();
    for (mwValue* destination : { group, text }) {
        mwCheckBox box;
        box.setSource(flag);
        box.setDestination(destination);
        box.trigger(pointerAt(0, 0));
        mwScale scale;
        scale.setSource(level);
        scale.setDestination(destination);
        scale.sustain(pointerAt(0.5, 0));
    }
    EXPECT_EQ(group->childCount(), children);
    EXPECT_EQ(group->childAt(0), count);
    EXPECT_EQ(std::u16string(text->getString()), u"hello");
}

TEST_F(WidgetBehaviourTest, ScaleFractionsOfEveryKindAndRange)
{
    struct Case {
        mwValue* GuiSettings::*setting;
        uint32_t mode;
        double value;
        double fraction;
    };
    // The fraction is (value - min) / (max - min). ACTIVE turns it round, so 2.5 of 10 becomes
    // 0.75. The boolean uses the fallback range -1..1, where 1 gives (1 + 1) / 2 = 1.
    const Case cases[] = {
        { &GuiSettings::count, 0, 4, 0.4 }, // an int source
        { &GuiSettings::share, 0, 2.5, 0.25 }, { &GuiSettings::level, kModeActive, 2.5, 0.75 },
        { &GuiSettings::level, 0, 12, 1.0 }, // capped above
        { &GuiSettings::level, 0, -5, -0.5 }, // not below
        { &GuiSettings::flat, 0, 5, 0.0 }, // min = max: no division by zero
        { &GuiSettings::flag, 0, 1, 1.0 }, // no range children: -1 .. 1
    };
    for (const Case& c : cases) {
        mwValue* setting = this->*c.setting;
        setSettingNumber(setting, c.value);
        mwScale scale(setting);
        scale.mode = c.mode | kModeDrawBack;
        // Moves well past the pass in which the value was set, so stamps equal to now() can come
        // only from readFraction().
        frame(now() + 5);
        scale.readFraction();
        EXPECT_DOUBLE_EQ(scale.fraction, c.fraction) << c.value;
        // The source stays "changed" so the scale is drawn next pass as well.
        EXPECT_EQ(setting->changeStamp, now());
        EXPECT_EQ(setting->evaluationStamp, now());
    }
}

TEST_F(WidgetBehaviourTest, ScalePressStartsTheDrag)
{
    level->setDouble(5.0);
    mwScale scale(level);
    scale.mode = kModeDrawBack | kModeHighlight;
    scale.readFraction();
    scale.trigger(pointerAt(0.5, 0));
    // The scale keeps the value from before the drag, while the setting has already followed the
    // pointer: the press moves it at once, without a separate sustain().
    EXPECT_DOUBLE_EQ(scale.value, 5.0);
    EXPECT_NEAR(level->getDouble(), 8.45, 1e-9);
    EXPECT_FALSE(scale.hasMode(kModeHighlight));
    // Hovering highlights the knob, not the scale.
    scale.pointerEnter(&record);
    EXPECT_TRUE(scale.knob.hasMode(kModeHighlight));
    EXPECT_FALSE(scale.hasMode(kModeHighlight));
    scale.pointerLeave(&record);
    EXPECT_FALSE(scale.knob.hasMode(kModeHighlight));
}

TEST_F(WidgetBehaviourTest, DrivePadSteersWithADeadCentre)
{
    struct Case {
        double x, y;
        double dx, dy;
    };
    // The point (1, 1) is pulled back to length 1, so each component is the square root of 0.5.
    // Then 0.05 is taken off for the dead centre and the rest is halved, giving about 0.329.
    const double diagonal = (std::sqrt(0.5) - 0.05) * 0.5;
    // In the last row the length 3 is cut to 1, and (1 - 0.05) * 0.5 = 0.475 keeps the sign of the
    // input. In the first row both components are below 0.05 and give 0.
    const Case cases[] = {
        { 0.03, 0.04, 0, 0 },
        { 1, 1, diagonal, diagonal },
        { -1, -1, -diagonal, -diagonal },
        { 0.5, 0, 0.225, 0 }, // a zero component stays zero
        { 0, -3, 0, -0.475 },
    };
    for (const Case& c : cases) {
        // Starting from 9 shows that the pad really writes its zeros and does not just leave the
        // settings untouched.
        at(u"gui.dx")->setDouble(9);
        at(u"gui.dy")->setDouble(9);
        mwDrive pad;
        pad.trigger(pointerAt(c.x, c.y));
        EXPECT_NEAR(at(u"gui.dx")->getDouble(), c.dx, 1e-9) << c.x << "," << c.y;
        EXPECT_NEAR(at(u"gui.dy")->getDouble(), c.dy, 1e-9) << c.x << "," << c.y;
        EXPECT_TRUE(pad.hasMode(kModeSelect));
        EXPECT_TRUE(pad.knob.hasMode(kModeSelect));
        pad.release(pointerAt(c.x, c.y));
        EXPECT_EQ(pad.dx, 0.0);
        EXPECT_FALSE(pad.knob.hasMode(kModeSelect));
    }
    EXPECT_NEAR(diagonal, 0.329, 0.001);
}

TEST_F(WidgetBehaviourTest, RedrawFollowsTheBindingsStamps)
{
    mwButton button(flag);
    frame(2000);
    flag->setBool(true); // stamped 2000
    EXPECT_TRUE(button.needsRedraw());
    // needsRedraw() is more than a query: it also takes over the newer stamp of the bound setting,
    // here 2000.
    EXPECT_EQ(button.changeStamp, 2000u);
    frame(2001);
    EXPECT_TRUE(button.needsRedraw()); // changed in the previous pass
    // Two passes after the change, the stamp 2000 is too old and drawing stops.
    frame(2002);
    EXPECT_FALSE(button.needsRedraw());
    button.stamp();
    EXPECT_TRUE(button.needsRedraw());
    frame(2003);
    button.mode |= kModeDrawAgain;
    EXPECT_TRUE(button.needsRedraw());
    mwButton unbound;
    // A fresh stamp is not enough for a control without a source or destination, which still asks
    // for no redraw.
    unbound.stamp();
    EXPECT_FALSE(unbound.needsRedraw());
}

} // namespace
