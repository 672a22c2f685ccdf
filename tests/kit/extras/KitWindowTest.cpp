// The kit window without a display: its key-code table and how it follows a
// resize its render destination refuses.
#include "kit/core/igCore.h"
#include "kit/core/igReport.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "win32OGL/igOglVisualContext.h"
#include "win32OGL/igWin32Window.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A visual context whose destinations refuse every new size, as one short of
// video memory would.
class RefusingResizeContext : public igOglVisualContext {
    IG_DECLARE_CLASS(RefusingResizeContext)

    bool setRenderDestinationSize(int, int, int) override
    {
        // The count tells the test how many sizes the window tried before it gave up.
        ++refusals;
        return false;
    }
    int refusals = 0;
};

IG_DEFINE_CLASS(RefusingResizeContext, igOglVisualContext, false, nullptr, nullptr, nullptr)

namespace {

// The extended flag separates keys that share a virtual key: 13 gives 13 or, extended, 155, and 46
// gives 154 or, extended, 133.
struct KeyCase {
    unsigned virtualKey;
    bool extended;
    int code;
};

TEST(KitWindowKeys, VirtualKeysBecomeKitKeyCodes)
{
    // Several inputs may share one code, as 12 and 101 both give 149. Letters, digits and a few
    // others pass through unchanged, while 0 is the answer for keys without a code, including
    // values past one byte such as 0x10000.
    const KeyCase cases[] = {
        { 8, false, 8 },
        { 9, false, 9 },
        { 13, false, 13 },
        { 13, true, 155 },
        { 12, false, 149 },
        { 101, false, 149 },
        { 19, false, 187 },
        { 20, false, 20 },
        { 27, false, 27 },
        { 32, false, 32 },
        { 33, false, 136 },
        { 34, false, 137 },
        { 35, false, 135 },
        { 36, false, 134 },
        { 37, false, 128 },
        { 40, false, 131 },
        { 44, false, 185 },
        { 45, false, 132 },
        { 46, true, 133 },
        { 46, false, 154 },
        { 48, false, 48 },
        { 65, false, 65 },
        { 90, false, 90 },
        { 96, false, 144 },
        { 100, false, 148 },
        { 102, false, 150 },
        { 105, false, 153 },
        { 106, false, 158 },
        { 107, false, 156 },
        { 109, false, 157 },
        { 110, false, 154 },
        { 111, false, 159 },
        { 112, false, 172 },
        { 123, false, 183 },
        { 144, false, 184 },
        { 145, false, 186 },
        { 186, false, 59 },
        { 187, false, 61 },
        { 188, false, 44 },
        { 189, false, 45 },
        { 190, false, 46 },
        { 191, false, 47 },
        { 192, false, 96 },
        { 219, false, 91 },
        { 220, false, 92 },
        { 221, false, 93 },
        { 222, false, 39 },
        { 16, false, 0 }, // Shift comes from the modifier poll
        { 17, false, 0 },
        { 18, false, 0 },
        { 0, false, 0 },
        { 124, false, 124 },
        { 127, false, 0 },
        { 255, false, 0 },
        { 0x10000, false, 0 },
    };
    for (const KeyCase& c : cases)
        EXPECT_EQ(kitKeyCode(c.virtualKey, c.extended), c.code) << c.virtualKey << (c.extended ? " extended" : "");
}

// The report handler is a plain function without a context argument, so the texts are collected
// here.
std::vector<std::string> gReports;

int recordReport(int, const char* text)
{
    gReports.push_back(text);
    return IG_REPORT_CONTINUE;
}

// Each test runs with the kit started and with reports diverted to gReports, so a warning can be
// counted and its text searched.
class KitWindowResizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        kitGraphicsStartup();
        igOglVisualContext::getClassMeta();
        igWin32Window::getClassMeta();
        // The handler is global state, so the earlier one is kept and put back in TearDown.
        // Otherwise recordReport would go on collecting in later tests.
        previous_ = igReportHandler::getHandler();
        igReportHandler::setHandler(&recordReport);
        // gReports outlives a single test, so texts left by an earlier one are dropped here.
        gReports.clear();
    }
    void TearDown() override
    {
        igReportHandler::setHandler(previous_);
        coreShutdown();
    }
    igReportHandler::Handler previous_ = nullptr;
};

// The final size is what the window reports afterwards, refusals is the number of sizes offered to
// the context, and warned says whether a report is expected.
struct ResizeCase {
    int width, height;
    int finalWidth, finalHeight;
    int refusals;
    bool warned;
};

TEST_F(KitWindowResizeTest, RefusedResizeShrinksByHalvesAndStopsAtTheSmallestSize)
{
    // Each refusal halves both sides, and neither goes below 35. So 60x50 becomes 30x25, raised to
    // 35x35: two refusals. 400x36 goes through 200x35, 100x35 and 50x35 to 35x35: five. 1000x800
    // goes through 500x400, 250x200, 125x100 and 62x50 to 35x35: six. A request for 35x35 itself
    // is refused once and ends without a warning, since the size did not change.
    const ResizeCase cases[] = {
        { 60, 50, 35, 35, 2, true },
        { 35, 35, 35, 35, 1, false },
        { 10, 10, 35, 35, 2, true }, // raised to the smallest size, then held there
        { 400, 36, 35, 35, 5, true },
        { 1000, 800, 35, 35, 6, true },
    };
    for (const ResizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        gReports.clear();
        auto* context = RefusingResizeContext::create();
        ASSERT_NE(context, nullptr);
        igRenderDestinationDescription description;
        description.width = 640;
        description.height = 448;
        const int destination = context->createRenderDestination(&description);
        igWin32Window* window = igWin32Window::create();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->setVisualContext(context));
        // The test drops its reference but still reads context->refusals below. The window's hold
        // on the context must therefore last until window->release().
        context->release();
        // With the destination set beforehand, the first onResize already tries to resize it. A
        // window without one spends its first resize on learning it, as the next test shows.
        window->_renderDestination = destination;

        window->onResize(c.width, c.height);
        int width = 0, height = 0;
        window->getSize(&width, &height);
        EXPECT_EQ(std::make_pair(width, height), std::make_pair(c.finalWidth, c.finalHeight));
        EXPECT_EQ(context->refusals, c.refusals);
        // There is one report for the whole resize and not one for each refusal: 1000x800 is
        // refused six times and still warns once.
        EXPECT_EQ(gReports.size(), c.warned ? 1u : 0u);
        // EXPECT_EQ does not end the test on failure, so the empty check keeps front() from being
        // called on an empty vector.
        if (c.warned && !gReports.empty()) {
            EXPECT_NE(gReports.front().find("(35x35)"), std::string::npos) << gReports.front();
        }
        window->release();
    }
}

TEST_F(KitWindowResizeTest, DestinationFollowsAResizeItAccepts)
{
    // The cast relies on the base class creating an igOglVisualContext, which is not checked at
    // run time.
    igOglVisualContext* context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
    igRenderDestinationDescription description;
    const int destination = context->createRenderDestination(&description);
    igWin32Window* window = igWin32Window::create();
    window->setVisualContext(context);
    context->release();

    // The first resize only learns the current destination.
    window->onResize(320, 200);
    EXPECT_EQ(window->_renderDestination, destination);
    // Both sides are above the smallest size of 35 and the context accepts them, so 300x100 must
    // arrive at the destination unchanged.
    window->onResize(300, 100);
    int width = 0, height = 0;
    context->getRenderDestinationSize(destination, &width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(300, 100));
    EXPECT_EQ(window->setInputEnabled(2, true), kFailure);
    EXPECT_EQ(window->setInputEnabled(1, true), kSuccess);
    // The window was never opened, so the resizes above were handled without a window on screen.
    EXPECT_FALSE(window->isOpen());
    window->release();
}

} // namespace
