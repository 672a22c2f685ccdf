// Choice of the blending kernels by settings and processor features.
#include "kit/core/igVectorBlend.h"

#include "kit/core/CpuIdentity.h"
#include "kit/core/igCore.h"
#include "kit/core/igRegistry.h"

namespace {

// identifyCpu query numbers.
constexpr int kQuery3DNow = 26;
constexpr int kQuerySseUsable = 29;

// Registration selects by the kit registry's switches; the core loads the
// registry before it registers this class.
void selectConfiguredKernels(igMetaObject*)
{
    // Without a core the registry is null and the built-in defaults apply, which still allow the
    // SSE kernels.
    igCore* core = coreGet();
    igVectorBlending::configure(core != nullptr ? core->registry : nullptr);
}

} // namespace

IG_DEFINE_CLASS(igVectorBlending, igObject, false, nullptr, nullptr, &selectConfiguredKernels)

igBlendKernel igVectorBlending::multiWeightKernel = kit::blendMultiWeightScalar;
// Function addresses are constant initialisers, so both pointers are valid before any constructor
// of a static object runs.
igBlendKernel igVectorBlending::oneWeightKernel = kit::blendOneWeightScalar;

igVectorBlending::Kernels igVectorBlending::chooseKernels(const Settings& settings, const Processor& processor)
{
    if (settings.useSimdBlending && (processor.has3DNow || processor.sseUsable)) {
        // The one-weight kernel fits the multi-weight slot because the calling form is shared:
        // with 4 weights per vertex, perVertex is 4, which it takes as the step between index
        // bytes. Each vertex then follows its first index and the weights are ignored.
        // forceOneWeightSimd has no effect when the scalar pair is chosen.
        return { settings.forceOneWeightSimd ? kit::blendOneWeightSse : kit::blendMultiWeightSse,
            kit::blendOneWeightSse };
    }
    return { kit::blendMultiWeightScalar, kit::blendOneWeightScalar };
}

igVectorBlending::Processor igVectorBlending::identifyProcessor()
{
    return { identifyCpu(kQuery3DNow) != 0, identifyCpu(kQuerySseUsable) != 0 };
}

void igVectorBlending::selectKernels(const Settings& settings)
{
    const Kernels kernels = chooseKernels(settings, identifyProcessor());
    // Two plain stores without a lock, so no blending may run on another thread meanwhile.
    multiWeightKernel = kernels.multiWeight;
    oneWeightKernel = kernels.oneWeight;
}

igVectorBlending::Settings igVectorBlending::readSettings(igRegistry* registry)
{
    Settings settings;
    if (registry == nullptr)
        return settings;
    // A separate untouched copy supplies the fallbacks, so the default values are written only in
    // the struct.
    const Settings defaults;
    registry->getBool(igRegistry::GFX, "useSimdBlending", &settings.useSimdBlending, defaults.useSimdBlending, false);
    registry->getBool(
        igRegistry::GFX, "forceOneWeightSimd", &settings.forceOneWeightSimd, defaults.forceOneWeightSimd, false);
    return settings;
}

void igVectorBlending::configure(igRegistry* registry)
{
    selectKernels(readSettings(registry));
}
