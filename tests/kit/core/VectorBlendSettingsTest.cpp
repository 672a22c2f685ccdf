/*
 * Checks how two configuration switches end up as the pair of blend kernels held in static members
 * of igVectorBlending. One test fills a registry and calls configure directly. The other writes a
 * configuration file and lets coreStartup do the whole path from file to kernels. The kernel
 * pointers are shared by the whole process, so the fixture saves them when it is constructed and
 * puts them back in TearDown.
 */
#include "KitFixture.h"
#include "platform/registry/ScratchFolder.h"

#include "kit/core/igRegistry.h"
#include "kit/core/igVectorBlend.h"

#include <fstream>
#include <optional>

namespace {

// Restores the kernels the process had, whatever a case selected.
class VectorBlendSettingsTest : public KitFixture {
protected:
    void TearDown() override
    {
        igVectorBlending::multiWeightKernel = savedMultiWeight;
        igVectorBlending::oneWeightKernel = savedOneWeight;
        KitFixture::TearDown();
    }

    igBlendKernel savedMultiWeight = igVectorBlending::multiWeightKernel;
    igBlendKernel savedOneWeight = igVectorBlending::oneWeightKernel;
};

TEST_F(VectorBlendSettingsTest, RegistryGfxSwitchesChooseTheKernels)
{
    // Every x86-64 processor has SSE, so the switches alone decide.
    ASSERT_TRUE(igVectorBlending::identifyProcessor().sseUsable);
    struct Case {
        // An empty optional means the switch is never written, so the default applies. That is a
        // different case from writing false.
        std::optional<bool> useSimd, forceOneWeight;
        igBlendKernel multiWeight, oneWeight;
    } cases[] = {
        { std::nullopt, std::nullopt, kit::blendMultiWeightSse, kit::blendOneWeightSse }, // defaults
        { true, false, kit::blendMultiWeightSse, kit::blendOneWeightSse },
        { true, true, kit::blendOneWeightSse, kit::blendOneWeightSse },
        { std::nullopt, true, kit::blendOneWeightSse, kit::blendOneWeightSse },
        { false, std::nullopt, kit::blendMultiWeightScalar, kit::blendOneWeightScalar },
        { false, true, kit::blendMultiWeightScalar, kit::blendOneWeightScalar },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
            << "useSimdBlending " << (c.useSimd ? int(*c.useSimd) : -1) << " forceOneWeightSimd "
            << (c.forceOneWeight ? int(*c.forceOneWeight) : -1));
        // A new registry for each case, so that switches set by one row do not reach the next.
        igRegistry* registry = igRegistry::create();
        ASSERT_NE(registry, nullptr);
        if (c.useSimd)
            registry->setBool(igRegistry::GFX, "useSimdBlending", *c.useSimd);
        if (c.forceOneWeight)
            registry->setBool(igRegistry::GFX, "forceOneWeightSimd", *c.forceOneWeight);
        // The same names in another section change nothing.
        registry->setBool(igRegistry::MATH, "useSimdBlending", !c.useSimd.value_or(true));
        // Cleared first, so a pointer left by the previous case cannot pass for a fresh choice.
        igVectorBlending::multiWeightKernel = nullptr;
        igVectorBlending::oneWeightKernel = nullptr;
        igVectorBlending::configure(registry);
        EXPECT_EQ(igVectorBlending::multiWeightKernel, c.multiWeight);
        EXPECT_EQ(igVectorBlending::oneWeightKernel, c.oneWeight);
        registry->release();
    }
}

TEST_F(VectorBlendSettingsTest, StartUpSelectsByTheConfigurationFile)
{
    EXPECT_NE(coreFindMetaObject("igVectorBlending"), nullptr);
    EXPECT_EQ(igVectorBlending::getClassMeta()->_parent, igObject::getClassMeta());
    struct Case {
        const char* configuration; // null: no file at all
        igBlendKernel multiWeight, oneWeight;
    } cases[] = {
        { nullptr, kit::blendMultiWeightSse, kit::blendOneWeightSse },
        { "[GFX]\nuseSimdBlending=false\n", kit::blendMultiWeightScalar, kit::blendOneWeightScalar },
        { "[GFX]\nforceOneWeightSimd=true\n", kit::blendOneWeightSse, kit::blendOneWeightSse },
        { "[GFX]\nuseSimdBlending=true\nforceOneWeightSimd=false\n", kit::blendMultiWeightSse, kit::blendOneWeightSse },
    };
    // The core is already running at this point. It has to go down first so that each coreStartup
    // below really starts up and reads its own configuration.
    coreShutdown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration != nullptr ? c.configuration : "(no file)");
        // Declared before the environment override, so it is destroyed after it and the folder
        // outlives the variable that points to it.
        testsupport::ScratchFolder folder;
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before coreStartup reads it.
        if (c.configuration != nullptr)
            std::ofstream(folder / "zoredoz.ini") << c.configuration;
        testsupport::ScopedEnv root { "IG_ROOT", folder.path() };
        igVectorBlending::multiWeightKernel = nullptr;
        igVectorBlending::oneWeightKernel = nullptr;
        coreStartup();
        EXPECT_EQ(igVectorBlending::multiWeightKernel, c.multiWeight);
        EXPECT_EQ(igVectorBlending::oneWeightKernel, c.oneWeight);
        coreShutdown();
    }
    // Leaves the core running, as the test found it, for the fixture's teardown.
    coreStartup();
}

} // namespace
