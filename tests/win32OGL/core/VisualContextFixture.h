// A kit with the OpenGL visual context registered and a recording GL table
// current, so every test sees the calls a context sends without a display.
#pragma once

#include "kit/core/igCore.h"
#include "platform/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
