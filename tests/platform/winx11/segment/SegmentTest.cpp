// The MIT-SHM segment a top-level presents through keeps its memory across
// sizes (grown by half when a size needs more, shrunk when one needs less
// than a quarter), every size still reaches the screen whole, and a size
// another client sets past what a surface can hold is held to the largest.
#include "platform/winx11/X11Fixture.h"

#include <X11/Xlib.h>

namespace {

using namespace x11test;

struct Step {
    const char* name;
    int width, height;
    bool newSegment;
};

TEST_F(X11Test, ResizingKeepsTheSegmentUntilASizeOutgrowsOrShrinksPastIt)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    ASSERT_TRUE(backend->sharedMemory());
    ASSERT_EQ(backend->segmentsMade(), 1);
    const size_t first = backend->sharedImageBytes(window);
    EXPECT_EQ(first, size_t(160 * 120 * 4) * 3 / 2); // grown by half: room for the next sizes

    const Step steps[] = {
        { "a step smaller", 144, 111, false },
        { "a step larger", 176, 129, false },
        { "back", 160, 120, false },
        { "past the room", 400, 300, true },
        { "under a quarter", 60, 40, true },
        { "back again: more than the shrunk room", 160, 120, true },
    };
    int segments = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SetWindowPos(window, nullptr, 0, 0, step.width, step.height, SWP_NOMOVE | SWP_NOZORDER);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
        const int visibleWidth = std::min(step.width, 160), visibleHeight = std::min(step.height, 120);
        // The part of the fixture's place the window covers shows its pattern.
        auto painted = [&] {
            const std::vector<uint32_t> got = screen(kPlace);
            if (got.size() != size_t(160 * 120))
                return false;
            for (int y = 0; y < visibleHeight; ++y)
                for (int x = 0; x < visibleWidth; ++x)
                    if (!near(got[size_t(y) * 160 + size_t(x)], patternAt(x, y)))
                        return false;
            return true;
        };
        EXPECT_TRUE(serveUntil(painted));
        segments += step.newSegment ? 1 : 0;
        EXPECT_EQ(backend->segmentsMade(), segments);
        const size_t needed = size_t(step.width) * size_t(step.height) * 4;
        EXPECT_GE(backend->sharedImageBytes(window), needed);
        EXPECT_LE(backend->sharedImageBytes(window), 4 * needed);
    }
    EXPECT_EQ(mismatches(patternAt), 0);
    DestroyWindow(window);
    EXPECT_EQ(backend->sharedImageBytes(window), 0u);
}

TEST_F(X11Test, ASizePastTheLargestFromTheXSideIsHeldToIt)
{
    openBackend();
    HWND window = paintedWindow();
    ASSERT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    XResizeWindow(user, backend->xWindowOf(window), 20000, 120);
    XSync(user, False);
    RECT rect {};
    EXPECT_TRUE(serveUntil([&] {
        GetWindowRect(window, &rect);
        return rect.right - rect.left == kMaxWindowSize;
    })) << rect.right - rect.left;
    ::Window root;
    int x, y;
    unsigned width = 0, height = 0, border, depth;
    EXPECT_TRUE(serveUntil([&] {
        XGetGeometry(user, backend->xWindowOf(window), &root, &x, &y, &width, &height, &border, &depth);
        return width == unsigned(kMaxWindowSize);
    })) << width;
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    EXPECT_TRUE(serveUntil([&] { return mismatches(patternAt) == 0; }));
    EXPECT_EQ(mismatches(patternAt), 0);
    EXPECT_LE(backend->sharedImageBytes(window), size_t(kMaxWindowSize) * 120 * 4 * 3 / 2);
    DestroyWindow(window);
}

} // namespace
