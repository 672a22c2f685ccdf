// Choice of the blending kernels by settings and processor features.
#include "kit/core/igVectorBlend.h"

#include "kit/core/CpuIdentity.h"

namespace {

// identifyCpu query numbers.
constexpr int kQuery3DNow = 26;
constexpr int kQuerySseUsable = 29;

} // namespace

igBlendKernel igVectorBlending::multiWeightKernel = kit::blendMultiWeightScalar;
igBlendKernel igVectorBlending::oneWeightKernel = kit::blendOneWeightScalar;

igVectorBlending::Kernels igVectorBlending::chooseKernels(const Settings& settings, const Processor& processor)
{
    if (settings.useSimdBlending && (processor.has3DNow || processor.sseUsable)) {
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
    multiWeightKernel = kernels.multiWeight;
    oneWeightKernel = kernels.oneWeight;
}
