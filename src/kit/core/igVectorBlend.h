// Software vertex blending: each vertex position is moved by a weighted sum of
// matrices (multi-weight) or by one matrix (one-weight). Scalar and SSE
// kernels share one calling form; igVectorBlending holds the pair chosen for
// this processor in two process-wide pointers.
//
// Kernel arguments, in order:
//   positions     records of 16 bytes (x, y, z floats, 4 unused bytes)
//   count         vertex count
//   weights       weightsPerVertex floats per vertex, consecutive (unused by
//                 the one-weight kernels)
//   indices       one matrix index byte per weight, consecutive
//   perVertex     multi-weight: weights per vertex; one-weight: the step in
//                 bytes from one vertex's indices to the next
//   matrices      the matrices the indices select
//   output        where the x, y, z floats of the first vertex go
//   outputStride  bytes from one output vertex to the next
//
// The selection is made on the main thread at start-up; the kernels touch
// only their arguments.
#pragma once

#include "kit/core/igClass.h"
#include "kit/core/igMath.h"

#include <cstdint>

using igBlendKernel = void (*)(const float* positions, int count, const float* weights, const uint8_t* indices,
    int perVertex, const igMatrix44f* matrices, float* output, int outputStride);

namespace kit {

// The scalar kernels. The multi-weight one skips every term whose weight is
// not above kScalarWeightThreshold.
void blendMultiWeightScalar(const float* positions, int count, const float* weights, const uint8_t* indices,
    int weightsPerVertex, const igMatrix44f* matrices, float* output, int outputStride);
void blendOneWeightScalar(const float* positions, int count, const float* weights, const uint8_t* indices,
    int indexStep, const igMatrix44f* matrices, float* output, int outputStride);

// The SSE kernels: every weight counts, however small.
void blendMultiWeightSse(const float* positions, int count, const float* weights, const uint8_t* indices,
    int weightsPerVertex, const igMatrix44f* matrices, float* output, int outputStride);
void blendOneWeightSse(const float* positions, int count, const float* weights, const uint8_t* indices, int indexStep,
    const igMatrix44f* matrices, float* output, int outputStride);

// 0.0001 as a float (9.9999997e-05).
inline constexpr float kScalarWeightThreshold = 0.0001f;

} // namespace kit

class igRegistry;

// A kit class without fields: registering it selects the kernels.
class igVectorBlending : public igObject {
    IG_DECLARE_CLASS(igVectorBlending)

    // The two switches read from the kit registry's GFX section.
    struct Settings {
        bool useSimdBlending = true; // "useSimdBlending"
        bool forceOneWeightSimd = false; // "forceOneWeightSimd"
    };

    // The processor features the choice depends on.
    struct Processor {
        bool has3DNow = false; // identifyCpu(26)
        bool sseUsable = false; // identifyCpu(29)
    };

    struct Kernels {
        igBlendKernel multiWeight;
        igBlendKernel oneWeight;
    };

    // The pair for these settings and this processor. Processors with 3DNow!
    // are served by the SSE kernels: every x86-64 processor has SSE.
    static Kernels chooseKernels(const Settings& settings, const Processor& processor);
    // The features of the processor we run on.
    static Processor identifyProcessor();
    // Stores the pair for these settings and the processor we run on.
    static void selectKernels(const Settings& settings);
    // The switches as section GFX of registry sets them; the defaults for
    // what it lacks, and for a null registry.
    static Settings readSettings(igRegistry* registry);
    // Selects the kernels by the switches of registry; registration does so
    // with the kit registry.
    static void configure(igRegistry* registry);

    // The selected kernels; the scalar pair until selectKernels runs.
    static igBlendKernel multiWeightKernel;
    static igBlendKernel oneWeightKernel;
};
