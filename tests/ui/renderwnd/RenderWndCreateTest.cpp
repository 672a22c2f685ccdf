// Creation: the context's bit counts reported and stored, and every way the
// window refuses to be made stops the program through root.state.exit.
#include "RenderWndFixture.h"

#include <gtest/gtest.h>

namespace {

TEST_F(RenderWndTest, CreationReportsAndStoresTheDestinationsBitCounts)
{
    // The four counts run colour, alpha, depth, stencil and all differ, so a mix-up between two of
    // them would fail; the 0 for stencil shows that a missing stencil buffer does not refuse
    // creation.
    StandInContext::config.bits[0] = 32;
    StandInContext::config.bits[1] = 8;
    StandInContext::config.bits[2] = 16;
    StandInContext::config.bits[3] = 0;
    ASSERT_TRUE(create());
    EXPECT_NE(window->GetVisualContext(), nullptr);
    EXPECT_EQ(settingInt(u"view.colorBits"), 32);
    EXPECT_EQ(settingInt(u"view.alphaBits"), 8);
    EXPECT_EQ(settingInt(u"view.depthBits"), 16);
    EXPECT_EQ(settingInt(u"view.stencilBits"), 0);
    EXPECT_FALSE(settingBool(u"state.exit"));
    EXPECT_TRUE(errorBoxes.empty());
    std::string notice = noticeLogText();
    const char* lines[] = { "Rendering Destination Information:\n", " -   Color bits: 32\n", " -   Alpha bits: 8\n",
        " -   Depth bits: 16\n", " - Stencil bits: 0\n" };
    // Each search starts where the last match began, so the lines must appear in this order,
    // though other text may stand between them.
    size_t at = 0;
    for (const char* line : lines) {
        size_t found = notice.find(line, at);
        ASSERT_NE(found, std::string::npos) << line << " in order in\n" << notice;
        at = found;
    }
}

TEST_F(RenderWndTest, RefusedCreationStopsTheProgram)
{
    struct Case {
        const char* name;
        igResult initialize;
        int depthBits;
        bool device;
        std::vector<std::string> boxes;
    };
    // Each expected box reads message, caption and flags, joined by the fixture's hook; a missing
    // device must stop the program without a box.
    const Case cases[] = {
        { "context not made", kFailure, 24, true, { "40118 40045 16" } },
        { "no depth buffer", kSuccess, 0, true, { "40119 40045 16" } },
        { "no device for the window", kSuccess, 24, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The setting and the recorded boxes outlive a case, so without this reset an earlier
        // refusal would satisfy the checks of the next.
        findValue(u"state.exit")->setBool(false);
        errorBoxes.clear();
        StandInContext::config.initialize = c.initialize;
        StandInContext::config.bits[2] = c.depthBits;
        // The replaced hook stays in place for the rest of the loop, so the case without a device
        // has to come last.
        if (!c.device)
            renderWndHooks().openDevice = [](win::HWND) { return std::unique_ptr<RenderDevice>(); };
        EXPECT_FALSE(create());
        EXPECT_EQ(window->hwnd(), nullptr);
        EXPECT_TRUE(settingBool(u"state.exit"));
        EXPECT_EQ(errorBoxes, c.boxes);
        window.reset();
    }
}

} // namespace
