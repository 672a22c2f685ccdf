// A kit with the OpenGL visual context registered and a recording GL table
// current, so every test sees the calls a context sends without a display.
#pragma once

#include "kit/core/igCore.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

// Rectangles against a 101 x 37 destination and whether each lies inside it:
// the bounds every pixel read and copy checks, overflowing sums included.
struct RectangleCase {
    int x, y, width, height;
    bool inside;
};
inline constexpr RectangleCase kRectanglesOn101x37[] = {
    { 0, 0, 101, 37, true },
    { 100, 36, 1, 1, true },
    { 1, 0, 101, 37, false },
    { 0, 1, 101, 37, false },
    { -1, 0, 10, 10, false },
    { 0, -1, 10, 10, false },
    { 0, 0, 0, 10, false },
    { 0, 0, 10, -4, false },
    { 0, 0, 10, -5, false },
    { 0x7FFFFFF0, 0, 0x20, 1, false },
    { INT_MAX, 0, 2, 1, false },
    { 0, 5, 1, INT_MAX, false },
};

class VisualContextFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
    }

    void TearDown() override
    {
        for (igVisualContext* context : contexts)
            context->release();
        contexts.clear();
        gl.reset();
        coreShutdown();
    }

    // A new context the fixture releases at the end.
    igOglVisualContext* makeContext()
    {
        igVisualContext* context = igVisualContext::create(nullptr);
        if (context != nullptr)
            contexts.push_back(context);
        return static_cast<igOglVisualContext*>(context);
    }

    // The calls recorded since the last look, as text; forgets them.
    std::vector<std::string> takeCalls()
    {
        std::vector<std::string> texts = gl->callTexts();
        gl->clearCalls();
        return texts;
    }

    std::unique_ptr<RecordingGlApi> gl;
    std::vector<igVisualContext*> contexts;
};
