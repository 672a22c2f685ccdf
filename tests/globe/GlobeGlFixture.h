// The OpenGL visual context over the recording GL table, for the clip-map
// tests: every texture call the clip map makes reaches the fake, which reads
// every byte a driver would.
#pragma once

#include "kit/core/igCore.h"
#include "kit/graphics/KitGraphicsStartup.h"
#include "support/gl/RecordingGlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class GlobeGlFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        coreStartup();
        igOglVisualContext::getClassMeta();
        gl = std::make_unique<RecordingGlApi>();
        kitGraphicsStartup();
        context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context, nullptr);
        context->setupTextureUnits();
    }

    void TearDown() override
    {
        if (context != nullptr)
            context->release();
        context = nullptr;
        gl.reset();
        coreShutdown();
    }

    // The recorded calls of one entry, as text, since the last clear.
    std::vector<std::string> callsOf(GlEntry entry) const { return gl->callTexts(entry); }
    // Every recorded call of an entry.
    std::vector<GlCall> recorded(GlEntry entry) const
    {
        std::vector<GlCall> found;
        for (const GlCall& call : gl->calls())
            if (call.entry == entry)
                found.push_back(call);
        return found;
    }

    std::unique_ptr<RecordingGlApi> gl;
    igOglVisualContext* context = nullptr;
};
