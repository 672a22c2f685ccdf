#include "VisualContextFixture.h"

#include "kit/core/igRegistry.h"

namespace {

using DriverSettingsTest = VisualContextFixture;

// The driver database runs on what the driver reports and writes its
// work-arounds into the GFX settings the context reads afterwards.
TEST_F(DriverSettingsTest, DatabaseWritesWorkAroundsForTheReportedDriver)
{
    struct Case {
        const char* vendor;
        const char* renderer;
        bool vertexArraysDisabled;
    };
    const Case cases[] = {
        { "INTEL", "some renderer", true }, { "Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)", false },
        { nullptr, nullptr, false }, // the driver answers no strings
    };
    for (const Case& c : cases) {
        igRegistry* saved = coreGet()->registry;
        igRegistry* settings = igRegistry::create();
        coreGet()->registry = settings;
        gl->setString(GL_VENDOR, c.vendor);
        gl->setString(GL_RENDERER, c.renderer);
        gl->setString(GL_VERSION, c.vendor != nullptr ? "2.1 Mesa 22.3.6" : nullptr);

        makeContext()->applyDriverDatabaseSettings();
        bool disabled = false;
        settings->getBool(igRegistry::GFX, "disableVertexArrays", &disabled, false, false);
        EXPECT_EQ(disabled, c.vertexArraysDisabled) << (c.vendor != nullptr ? c.vendor : "(none)");

        coreGet()->registry = saved;
        settings->release();
    }
}

} // namespace
