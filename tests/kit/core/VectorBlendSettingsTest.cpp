#include "KitFixture.h"

#include "kit/core/igRegistry.h"
#include "kit/core/igVectorBlend.h"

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
        SCOPED_TRACE(::testing::Message() << "useSimdBlending " << (c.useSimd ? int(*c.useSimd) : -1)
                                          << " forceOneWeightSimd " << (c.forceOneWeight ? int(*c.forceOneWeight) : -1));
        igRegistry* registry = igRegistry::create();
        ASSERT_NE(registry, nullptr);
        if (c.useSimd)
            registry->setBool(igRegistry::GFX, "useSimdBlending", *c.useSimd);
        if (c.forceOneWeight)
            registry->setBool(igRegistry::GFX, "forceOneWeightSimd", *c.forceOneWeight);
        // The same names in another section change nothing.
        registry->setBool(igRegistry::MATH, "useSimdBlending", !c.useSimd.value_or(true));
        igVectorBlending::multiWeightKernel = nullptr;
        igVectorBlending::oneWeightKernel = nullptr;
        igVectorBlending::configure(registry);
        EXPECT_EQ(igVectorBlending::multiWeightKernel, c.multiWeight);
        EXPECT_EQ(igVectorBlending::oneWeightKernel, c.oneWeight);
        registry->release();
    }
}

TEST_F(VectorBlendSettingsTest, RegisteringTheClassSelectsByTheDefaults)
{
    igMetaObject* cls = igVectorBlending::getClassMeta();
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(cls->_parent, igObject::getClassMeta());
    EXPECT_NE(coreFindMetaObject("igVectorBlending"), nullptr);

    // A fresh start-up registers it again, and registration selects.
    coreShutdown();
    igVectorBlending::multiWeightKernel = nullptr;
    igVectorBlending::oneWeightKernel = nullptr;
    coreStartup();
    EXPECT_EQ(igVectorBlending::multiWeightKernel, kit::blendMultiWeightSse);
    EXPECT_EQ(igVectorBlending::oneWeightKernel, kit::blendOneWeightSse);

    igVectorBlending::multiWeightKernel = nullptr;
    igVectorBlending::configure(nullptr);
    EXPECT_EQ(igVectorBlending::multiWeightKernel, kit::blendMultiWeightSse);
}

} // namespace
