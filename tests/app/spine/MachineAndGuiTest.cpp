// The machine report's stored figures and its question, and the GUI tree's
// placement and switches.
#include "AppFixture.h"

#include "app/AppMain.h"
#include "app/GuiRoot.h"
#include "app/MachineReport.h"
#include "common/dbase/Transformable.h"

namespace {

// These tests run the program's functions on a scratch settings tree or a small tree of drawables
// and read the result back. The machine report stores its figures in the settings and asks through
// the fixture's message box hook, whose preset answer decides the outcome. The GUI tests need no
// settings and check scale, position and mode bits. The first-run tests put figures into a built
// tree and see whether the texture defaults are applied.
class MachineReportTest : public AppTest {
protected:
    MachineReportTest()
    {
        build();
        figures.totalMemoryMb = 65536; // 64 GiB: past what 32 bits hold
        figures.totalVirtualMb = 134217728;
        figures.availableMemoryMb = 40000;
        figures.availableVirtualMb = 134000000;
        figures.memoryLoadPercent = 39;
        figures.processorType = 3;
        figures.clockMhz = 2400;
        figures.processorCount = 8;
        figures.maxTextureSize = 16384;
    }
    MachineFigures figures;
};

TEST_F(MachineReportTest, FiguresAreStoredInSixtyFourBitsAndAGoodMachineIsNotAsked)
{
    EXPECT_TRUE(reportMachineConfiguration(arena->root, figures));
    EXPECT_TRUE(boxes.empty());
    EXPECT_DOUBLE_EQ(number(u"machineCapability.totalSystemMemory"), 65536);
    EXPECT_DOUBLE_EQ(number(u"machineCapability.totalVirtualMemory"), 134217728);
    EXPECT_EQ(number(u"machineCapability.maxTextureSize"), 16384);
    EXPECT_EQ(number(u"machineCapability.numProcessors"), 8);
}

TEST_F(MachineReportTest, AMachineThatFallsShortAsksAndGoesOnOnlyOnYes)
{
    figures.maxTextureSize = 256;
    figures.processorType = 0;
    answer = 7; // IDNO
    EXPECT_FALSE(reportMachineConfiguration(arena->root, figures));
    // Two figures fall short, yet they share a single question.
    ASSERT_EQ(boxes.size(), 1u);
    // The low four bits of the type select the button set.
    EXPECT_EQ(boxes[0].type & 0xF, 0x4u); // Yes and No
    answer = 6; // IDYES
    EXPECT_TRUE(reportMachineConfiguration(arena->root, figures));
}

TEST(GuiRoot, PlacementPutsTheTreeInPixelsInTheBandUnderTheView)
{
    mwTransformable gui;
    // The full height is 600 + 100 = 700, so one pixel is 2/700 of the range from -1 to 1. The
    // origin lands at 100/700 - 1, about -0.857, which is 50 pixels above the bottom: the middle
    // of the 100-pixel band.
    placeGuiTree(&gui, 800, 600, 100);
    EXPECT_DOUBLE_EQ(gui.scale.x, 0.0025);
    EXPECT_NEAR(gui.scale.y, 2.0 / 700.0, 1e-15);
    EXPECT_DOUBLE_EQ(gui.scale.z, 1.0);
    EXPECT_NEAR(gui.pos.y, 100.0 / 700.0 - 1.0, 1e-15);
    EXPECT_DOUBLE_EQ(gui.pos.x, 0.0);
    // No window: nothing changes (no division by zero).
    mwTransformable untouched;
    placeGuiTree(&untouched, 0, 600, 100);
    // Here the view and the band cancel out, -100 + 100 = 0, so the height is the zero divisor;
    // the call before has a zero width.
    placeGuiTree(&untouched, 800, -100, 100);
    EXPECT_DOUBLE_EQ(untouched.scale.x, 1.0);
}

// The result is typed as the base class but is a mwTransformable underneath, which makes the cast
// of the legend in the switches test valid.
mwDrawable* child(mwTransformable& parent, const char16_t* name)
{
    auto* made = new mwTransformable();
    made->name.assign(name);
    parent.addChild(made);
    return made;
}

TEST(GuiRoot, CobrandAndLegendSwitches)
{
    struct Row {
        bool withAlternative, useMine, lock;
        bool cobrandHidden, alternativeHidden, earthPassive;
    };
    // The last row has no alternative: the cobrand then stays visible although useMine is false,
    // where the second row hides it.
    for (Row row : { Row { true, true, false, false, true, false }, Row { true, false, true, true, false, true },
             Row { false, false, false, false, false, false } }) {
        mwTransformable gui;
        mwDrawable* cobrand = child(gui, u"cobrand");
        mwDrawable* alternative = row.withAlternative ? child(gui, u"altcobrand") : nullptr;
        auto* legend = static_cast<mwTransformable*>(child(gui, u"legend"));
        mwDrawable* earth = child(*legend, u"earth");
        mwDrawable* terrain = child(*legend, u"terrain");
        // Both items start active, so a lock has to clear this bit as well as set the passive one,
        // and without a lock it has to survive.
        earth->mode = terrain->mode = kGuiActiveBit;
        applyGuiSwitches(&gui, row.useMine, row.lock);
        EXPECT_EQ((cobrand->mode & kGuiHiddenBit) != 0, row.cobrandHidden);
        if (alternative != nullptr) {
            EXPECT_EQ((alternative->mode & kGuiHiddenBit) != 0, row.alternativeHidden);
        }
        for (mwDrawable* item : { earth, terrain }) {
            EXPECT_EQ((item->mode & kGuiPassiveBit) != 0, row.earthPassive);
            EXPECT_EQ((item->mode & kGuiActiveBit) != 0, !row.earthPassive);
        }
    }
}

TEST(GuiRoot, AMissingOrEmptyFileGivesAnEmptyFrame)
{
    // Three ways to have no content: no path, a path that does not exist, and a file that opens
    // but ends at once.
    for (const char* path : { "", "/no/such/gui.ini", "/dev/null" }) {
        mwDrawable* gui = readGuiTree(path);
        ASSERT_NE(gui, nullptr) << path;
        EXPECT_TRUE(gui->getToggle()) << path;
        // The caller owns the tree that was read.
        delete gui;
    }
}

} // namespace

namespace {

class FirstRunTest : public AppTest {
protected:
    void writeMyOptions() { write(user / "myoptions.ini", "[options] { }\n"); }
    // Writes the figures straight into the tree without going through the report, so build() must
    // have run first.
    void machine(double memoryMb, int textureSize)
    {
        value(u"machineCapability.totalSystemMemory")->setFloat(static_cast<float>(memoryMb));
        value(u"machineCapability.maxTextureSize")->setInt(textureSize);
    }
};

TEST_F(FirstRunTest, TextureDefaultsOnlyOnAFirstRunOfACapableMachine)
{
    struct Row {
        const char* name;
        bool myOptions;
        double memoryMb;
        int textureSize;
        bool applied;
    };
    // Each later row changes one condition of the first, so a refusal can be traced to that
    // condition alone.
    const Row rows[] = {
        { "first run", false, 4096, 8192, true },
        { "the user's options exist", true, 4096, 8192, false },
        { "little memory", false, 254, 8192, false },
        { "small textures", false, 4096, 512, false },
    };
    for (const Row& row : rows) {
        block.reset(); // the block before the arena whose tables its values use
        arena.reset();
        // All rows share one user folder: the file written for the second row would otherwise make
        // the third and fourth look like later runs.
        std::filesystem::remove(user / "myoptions.ini");
        if (row.myOptions)
            writeMyOptions();
        build();
        machine(row.memoryMb, row.textureSize);
        // Taken from the freshly built tree, so a refused row is compared with its own starting
        // value.
        const double clipBefore = number(u"export.options.tex1.clipSize");
        EXPECT_EQ(applyFirstRunTextureDefaults(arena->root, 16.0f), row.applied) << row.name;
        if (row.applied) {
            EXPECT_EQ(number(u"export.options.tex1.clipSize"), 512) << row.name;
            EXPECT_EQ(number(u"export.options.tex1.clipSizeRequested"), 512) << row.name;
            EXPECT_FLOAT_EQ(number(u"export.options.anisotropyFrac"), 16.0f) << row.name;
            mwValue* clip = value(u"export.options.tex1.clipSize");
            EXPECT_EQ(clip->changeStamp, clip->evaluationStamp) << row.name; // marked current
        } else {
            EXPECT_EQ(number(u"export.options.tex1.clipSize"), clipBefore) << row.name;
        }
    }
}

} // namespace
