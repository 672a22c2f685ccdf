// Frames: the panel builder, tab sets, and controls driven through the GUI
// pointer tracker, including a frame destroyed while the pointer holds one
// of its controls.
#include "GuiWorld.h"

namespace {

using FrameTest = GuiWorld;

// Gives "class name" for each direct child, so that one comparison covers type, name and order.
// Grandchildren are not listed and need a call on the child itself.
std::vector<std::u16string> childClasses(const mwTransformable& frame)
{
    std::vector<std::u16string> classes;
    for (uint16_t i = 0; i < frame.childCount; ++i)
        classes.push_back(std::u16string(frame.children[i]->getClassName()) + u" " + frame.children[i]->name);
    return classes;
}

TEST_F(FrameTest, PanelFromAGroupInTheGroupsOrder)
{
    // The group has six members but yields five controls: the type and metadata of a member choose
    // its control, and the pointer has none.
    mwValue* group = mwValue::create(gStructType, u"panel", world->root(), nullptr);
    mwValue* on = mwValue::create(gBoolType, u"on", group, nullptr);
    mwValue* amount = mwValue::create(gDoubleType, u"amount", group, nullptr);
    amount->addMeta(makeDoubleRange(0, 4));
    mwValue* pick = mwValue::create(gIntType, u"pick", group, nullptr);
    // The named constants make this integer a button box, with one button for each constant in the
    // order they were added.
    pick->addIntConstant(u"one", 1);
    pick->addIntConstant(u"two", 2);
    pick->addIntConstant(u"three", 3);
    mwValue* caption = mwValue::create(gStringType, u"caption", group, nullptr);
    mwValue* inner = mwValue::create(gStructType, u"inner", group, nullptr);
    mwValue::create(gStringType, u"note", inner, nullptr);
    mwValue::create(gPtrType, u"opaque", group, nullptr);

    mwFrame panel(group);
    EXPECT_EQ(panel.name, u"panel");
    EXPECT_EQ(panel.source, group);
    EXPECT_EQ(childClasses(panel),
        (std::vector<std::u16string> {
            u"mwCheckBox on", u"mwScale amount", u"mwButtonBox pick", u"mwLabel caption", u"mwFrame inner" }));
    // The cast relies on the list checked above, where the third child is the button box.
    auto* box = static_cast<mwTransformable*>(panel.children[2]);
    EXPECT_EQ(
        childClasses(*box), (std::vector<std::u16string> { u"mwButton one", u"mwButton two", u"mwButton three" }));
    EXPECT_EQ(static_cast<mwWidget*>(panel.children[0])->destination, on);
    EXPECT_EQ(static_cast<mwWidget*>(panel.children[1])->source, amount);
    EXPECT_EQ(static_cast<mwWidget*>(panel.children[3])->source, caption);
    EXPECT_EQ(static_cast<mwWidget*>(box->children[0])->source, nullptr);
    // The pointer member is skipped with a console line, and building the rest of the panel is not
    // affected.
    EXPECT_EQ(takeLines(), std::vector<std::u16string> { u"unknown type <mwPtr>\n" });
}

TEST_F(FrameTest, StringsInAButtonBoxBecomeButtonsAndNamesAreNotAddedTwice)
{
    mwButtonBox box;
    box.build(text, false);
    // The second build finds a child named text already in the box, so it adds nothing and reports
    // the refusal.
    box.build(text, false);
    EXPECT_EQ(childClasses(box), std::vector<std::u16string> { u"mwButton text" });
    EXPECT_EQ(takeLines(), std::vector<std::u16string> { u"not adding text, already present\n" });
}

TEST_F(FrameTest, DeepSettingsTreesAreBuiltToABoundedDepth)
{
    // Each pass hangs the new group under the previous one, giving a single chain of 200 groups
    // with the leaf at its end.
    mwValue* node = world->root();
    for (int i = 0; i < 200; ++i)
        node = mwValue::create(gStructType, u"deeper", node, nullptr);
    mwValue::create(gBoolType, u"leaf", node, nullptr);
    mwFrame panel(at(u"deeper"));
    int depth = 0;
    // Counts the frames that have a child, stopping at the first empty one. The cast holds as long
    // as the depth limit ends the chain before the leaf, because everything above the leaf is
    // built as a frame.
    for (mwTransformable* frame = &panel; frame->childCount > 0; ++depth)
        frame = static_cast<mwTransformable*>(frame->children[0]);
    EXPECT_EQ(depth, mwFrame::kMaxBuildDepth);
    // There is a single line because building stops at the limit and does not visit the groups
    // below it.
    EXPECT_EQ(takeLines(), std::vector<std::u16string> { u"not building deeper, nested too deeply\n" });
}

TEST_F(FrameTest, TabSetOpensTheTabSwitchedOnLast)
{
    mwTabSet tabs;
    mwFrame* tab[3];
    for (auto*& t : tab) {
        t = new mwFrame;
        tabs.addChild(t);
    }
    tab[1]->setToggle(false);
    tab[2]->setToggle(false);
    // Each switch gets a pass of its own, because two tabs switched on under the same counter
    // value could not be told apart as earlier and later. Tab 1 goes on at 3000 and tab 2 at 3001,
    // so tab 2 wins and the update turns tab 1 off.
    frame(3000);
    tab[1]->setToggle(true);
    frame(3001);
    tab[2]->setToggle(true);
    tabs.update(2);
    // Tab 0 was not switched by the test and still reads on, so do not count on exactly one tab
    // being on after this update.
    EXPECT_TRUE(tab[0]->getToggle());
    EXPECT_FALSE(tab[1]->getToggle());
    EXPECT_TRUE(tab[2]->getToggle());
    frame(3002);
    tab[1]->setToggle(true);
    tabs.update(2);
    EXPECT_TRUE(tab[1]->getToggle());
    EXPECT_FALSE(tab[2]->getToggle());
    // With no tab on, the first child is chosen and stays on.
    tab[1]->setToggle(false);
    tab[0]->setToggle(false);
    tabs.update(2);
    EXPECT_TRUE(tab[0]->getToggle());
    EXPECT_FALSE(tab[1]->getToggle());
    EXPECT_FALSE(tab[2]->getToggle());
}

// A strip at the identity: a frame holding a vertical zoom slider around
// (0.5, 0) and a button.
constexpr char16_t kStrip[] = u"<mwWindow> [gui] {\n"
                              " [mode] ACTIVE [texId] 0 [pos] 0 0 0 [size] 1 1 0 [off] 0 0 0 [rot] 0 0 0 1 [pack] 0\n"
                              " [src] ? [dst] ?\n"
                              " <mwFrame> [navigation] {\n"
                              "  [mode] ACTIVE [texId] 0 [pos] 0 0 0 [size] 1 1 0 [off] 0 0 0 [rot] 0 0 0 1\n"
                              "  [pack] 0 [src] ? [dst] ?\n"
                              "  <mwSlider> [zoom] {\n"
                              "   [mode] ACTIVE|VERTICAL|DRAWBACK [texId] 0 [pos] 0.5 0 0 [size] 0.1 0.5 0\n"
                              "   [src] .gui.dzoom [dst] .gui.dzoom [texCoord] 64 0 16 64\n"
                              "  }\n"
                              "  <mwButton> [fly] {\n"
                              "   [mode] ACTIVE|DRAWBACK [texId] 0 [pos] -0.5 0 0 [size] 0.1 0.1 0\n"
                              "   [src] flyMode [dst] .model.navMode [texCoord] 0 0 32 32\n"
                              "  }\n"
                              " }\n"
                              "}\n";

// Puts the strip under the real pointer tracker. A test calls press(), then drag() as often as it
// likes, then releaseAt(), and reads the effect from the settings.
class TrackedStripTest : public GuiWorld {
protected:
    void SetUp() override
    {
        // The base goes first: it creates the settings tree and registers the widget classes that
        // readText() needs to build the strip.
        GuiWorld::SetUp();
        strip = readText(kStrip);
        // A fatal failure in SetUp() makes the framework skip the test body, so the tests can use
        // strip without checking it.
        ASSERT_NE(strip, nullptr);
        strip->update(2);
        setGuiRoot(strip.get());
    }
    // The tree goes before the registry that holds its toggles.
    void TearDown() override
    {
        strip.reset();
        GuiWorld::TearDown();
    }

    // One button event or drag at (gx, gy), as the mouse navigation sends it.
    void press(double gx, double gy)
    {
        // The pick has to come first, as it makes the control under the pointer the tracker's
        // current one. The button flags are then set before dispatch() so that it sees a press.
        guiPointerTracker().pick(gx, gy, strip.get());
        writeBool(u"mouse.trigger", true);
        writeBool(u"mouse.left", true);
        guiPointerTracker().dispatch(gx, gy);
    }
    // There is no new pick, so the movement goes to the control that was pressed.
    void drag(double gx, double gy) { guiPointerTracker().dispatch(gx, gy); }
    void releaseAt(double gx, double gy)
    {
        // The button is marked as up and as just released before dispatch(), which then ends the
        // hold.
        writeBool(u"mouse.left", false);
        writeBool(u"mouse.release", true);
        guiPointerTracker().dispatch(gx, gy);
    }

    std::unique_ptr<mwDrawable> strip;
};

TEST_F(TrackedStripTest, PressingAndDraggingTheZoomSliderSteersAndReleaseStops)
{
    // Follows the layout of kStrip: the window's first child is the navigation frame, whose first
    // child is the slider. The name check guards these casts against a reordered strip.
    auto* zoom = static_cast<mwSlider*>(
        static_cast<mwTransformable*>(static_cast<mwTransformable*>(strip.get())->children[0])->children[0]);
    ASSERT_EQ(zoom->name, u"zoom");
    mwValue* dzoom = at(u"gui.dzoom");
    // The hover highlights the knob; the press selects it.
    EXPECT_EQ(guiPointerTracker().pick(0.5, 0.0, strip.get()), zoom);
    EXPECT_TRUE(zoom->knob.hasMode(kModeHighlight));
    // Near the bottom: local y -0.8, t 0.1, ACTIVE counts from the top: 0.9.
    press(0.5, -0.4);
    EXPECT_TRUE(zoom->knob.hasMode(kModeSelect));
    // The formula gives -1 + 2 * (0.9 - 0.1) * 1.3 = 1.08, which is capped at 1.
    EXPECT_NEAR(dzoom->getDouble(), 1.0, 1e-9);
    drag(0.5, 0.4);
    // Local y is 0.4 / 0.5 = 0.8, so t is 0.9, and counted from the top it is 0.1. That is the
    // edge of the dead band, giving -1.
    EXPECT_NEAR(dzoom->getDouble(), -1.0 + 2.0 * (0.1 - 0.1) * 1.3, 1e-9);
    drag(0.5, 0.0);
    // The middle of the slider gives 0.04 and not 0, because the dead band and the factor 1.3 are
    // not symmetrical.
    EXPECT_NEAR(dzoom->getDouble(), -1.0 + 2.0 * 0.4 * 1.3, 1e-9);
    releaseAt(0.5, 0.0);
    // The release writes an exact 0; otherwise the last drag's 0.04 would keep the zoom going.
    EXPECT_EQ(dzoom->getDouble(), 0.0);
    EXPECT_FALSE(zoom->knob.hasMode(kModeSelect));
}

TEST_F(TrackedStripTest, AButtonNamesOneOfItsDestinationsConstants)
{
    // Starting from 1 makes the change to 3 visible. The strip names the source as flyMode, which
    // is resolved among the constants of the destination, model.navMode.
    at(u"model.navMode")->setInt(1);
    press(-0.5, 0.05);
    // Checked before the release, because an ACTIVE button writes on the press.
    EXPECT_EQ(at(u"model.navMode")->getInt(), 3);
    releaseAt(-0.5, 0.05);
}

TEST_F(TrackedStripTest, DestroyingAFrameUnderThePointerForgetsIt)
{
    press(0.5, 0.0);
    ASSERT_NE(guiPointerTracker().drawable, nullptr);
    // The frame holding the pressed slider goes while the button is down.
    auto* window = static_cast<mwTransformable*>(strip.get());
    delete window->children[0];
    // The deleted child's pointer is still in the array, so the count must drop to 0 before
    // anything walks the window again.
    window->childCount = 0;
    EXPECT_EQ(guiPointerTracker().drawable, nullptr);
    EXPECT_EQ(guiTarget(), nullptr);
    // The button still counts as down here, so both calls run with a hold whose control no longer
    // exists.
    drag(0.5, 0.2);
    releaseAt(0.5, 0.2);
    // With its children gone, the window itself is what the pointer hits. That makes the root the
    // tracked drawable, which the reset below then destroys.
    EXPECT_EQ(guiPointerTracker().pick(0.5, 0.0, strip.get()), strip.get());
    // And the whole tree, root included.
    strip.reset();
    guiPointerTracker().dispatch(0.0, 0.0);
    EXPECT_EQ(guiPointerTracker().drawable, nullptr);
}

} // namespace
