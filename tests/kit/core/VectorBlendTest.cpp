/*
 * Compares the scalar and SSE kernels that transform vertices by weighted matrices, and checks the
 * rules that choose between them. Random but repeatable vertex data goes through the kernels, and
 * the results are held against each other or against a direct point transform. Smaller cases fix
 * the output stride and the weight threshold, where the two multi-weight kernels differ on
 * purpose. The selection tests cover the pure choice from switches and processor features, then
 * the storing of that choice in the static kernel pointers.
 */
#include "kit/core/igVectorBlend.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// The kernels get no stride for their input, so this layout is part of the contract: 16 bytes per
// vertex on a 16-byte boundary, with the fourth float as padding.
struct alignas(16) Position {
    float x, y, z, unused;
};

// Random positions, matrices, weights (summing to 1, each above the scalar
// kernel's threshold) and indices for count vertices.
struct BlendData {
    BlendData(int count, int weightsPerVertex, int matrixCount, unsigned seed)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> unit(-1, 1);
        // The lower bound keeps every normalized weight well above the scalar threshold. With six
        // weights the smallest possible share is 0.05 / 5.05, about 0.0099. A weight below the
        // threshold would be skipped by the scalar kernel but added by the SSE one, and the two
        // would disagree.
        std::uniform_real_distribution<float> share(0.05f, 1);
        std::uniform_int_distribution<int> matrix(0, matrixCount - 1);
        for (int vertex = 0; vertex < count; ++vertex) {
            positions.push_back({ unit(random), unit(random), unit(random), 0 });
            float total = 0;
            for (int k = 0; k < weightsPerVertex; ++k) {
                weights.push_back(share(random));
                total += weights.back();
                indices.push_back(static_cast<uint8_t>(matrix(random)));
            }
            // This vertex's weights are the last ones in the vector, so they are reached by
            // counting back from the end and divided by their sum.
            for (int k = 0; k < weightsPerVertex; ++k)
                weights[weights.size() - 1 - k] /= total;
        }
        for (int index = 0; index < matrixCount; ++index) {
            igMatrix44f m;
            for (float& element : m.m)
                element = unit(random);
            // Makes the matrix affine: with these elements at 0 and the last at 1, a transformed
            // point needs no perspective divide, and three floats hold the whole result.
            m[3] = m[7] = m[11] = 0;
            m[15] = 1;
            matrices.push_back(m);
        }
    }

    std::vector<Position> positions;
    std::vector<float> weights;
    std::vector<uint8_t> indices;
    std::vector<igMatrix44f> matrices;
};

// Packed output (stride 12) in a vector of exactly count * 3 floats, so a
// kernel that writes a fourth float past the last vertex is caught by the
// address sanitizer.
std::vector<float> blend(igBlendKernel kernel, const BlendData& data, int count, int perVertex)
{
    std::vector<float> output(static_cast<size_t>(count) * 3);
    kernel(&data.positions[0].x, count, data.weights.data(), data.indices.data(), perVertex, data.matrices.data(),
        output.data(), 3 * sizeof(float));
    return output;
}

TEST(VectorBlendTest, SseAndScalarMultiWeightAgree)
{
    // An odd count, so a kernel that worked on vertices in groups would also have to handle a
    // remainder.
    constexpr int kCount = 1001;
    for (int weightsPerVertex : { 1, 2, 3, 4, 6 }) {
        const BlendData data(kCount, weightsPerVertex, 24, 17u + weightsPerVertex);
        const std::vector<float> scalar = blend(kit::blendMultiWeightScalar, data, kCount, weightsPerVertex);
        const std::vector<float> sse = blend(kit::blendMultiWeightSse, data, kCount, weightsPerVertex);
        // Near, not equal: the kernels may round and add in a different order.
        for (size_t index = 0; index < scalar.size(); ++index)
            ASSERT_NEAR(scalar[index], sse[index], 1e-5) << weightsPerVertex << " weights, float " << index;
    }
}

TEST(VectorBlendTest, OneWeightKernelsTransformByTheFirstIndexOfEachStep)
{
    constexpr int kCount = 333;
    constexpr int kIndexStep = 3; // indices of three weights per vertex; only the first counts
    // With a step of 3, vertex 2 takes its matrix from indices[6]. The entries at 7 and 8 hold
    // other random indices, so a kernel that used them would give a different point.
    const BlendData data(kCount, kIndexStep, 12, 5);
    for (igBlendKernel kernel : { kit::blendOneWeightScalar, kit::blendOneWeightSse }) {
        const std::vector<float> output = blend(kernel, data, kCount, kIndexStep);
        for (int vertex = 0; vertex < kCount; ++vertex) {
            const Position& p = data.positions[vertex];
            igVec3f expected;
            expected.transformPoint({ p.x, p.y, p.z }, data.matrices[data.indices[vertex * kIndexStep]]);
            ASSERT_NEAR(output[3 * vertex], expected.x, 1e-5) << vertex;
            ASSERT_NEAR(output[3 * vertex + 1], expected.y, 1e-5) << vertex;
            ASSERT_NEAR(output[3 * vertex + 2], expected.z, 1e-5) << vertex;
        }
    }
}

TEST(VectorBlendTest, OutputStrideLeavesTheGapsAlone)
{
    const BlendData data(4, 2, 3, 9);
    constexpr float kUntouched = -123;
    for (igBlendKernel kernel : { kit::blendMultiWeightScalar, kit::blendMultiWeightSse }) {
        // Filled with a value the blend does not produce, so any write into the gap after x, y and
        // z is seen.
        std::vector<float> output(4 * 5, kUntouched); // 20-byte stride: x, y, z and two floats left alone
        kernel(&data.positions[0].x, 4, data.weights.data(), data.indices.data(), 2, data.matrices.data(),
            output.data(), 5 * sizeof(float));
        // The same kernel on the same data, so exact equality can be asked for: only the stride
        // differs.
        const std::vector<float> packed = blend(kernel, data, 4, 2);
        for (int vertex = 0; vertex < 4; ++vertex) {
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_EQ(output[5 * vertex + axis], packed[3 * vertex + axis]);
            EXPECT_EQ(output[5 * vertex + 3], kUntouched);
            EXPECT_EQ(output[5 * vertex + 4], kUntouched);
        }
    }
}

TEST(VectorBlendTest, ScalarKernelSkipsWeightsAtOrBelowTheThreshold)
{
    // Matrix 0 leaves the point alone, matrix 1 moves it by 1000 along X.
    std::vector<igMatrix44f> matrices(2, igMatrix44fIdentity);
    matrices[1].setTranslation({ 1000, 0, 0 });
    const Position position = { 1, 2, 3, 0 };
    const uint8_t indices[] = { 0, 1 };
    // A weight equal to the threshold is skipped, so the comparison is strict. The -0.5 row shows
    // that the sign counts: a large negative weight is skipped too, not judged by its size.
    struct Case {
        float smallWeight;
        bool scalarAddsIt; // the SSE kernel adds every term
    } cases[] = {
        { kit::kScalarWeightThreshold, false },
        { 0, false },
        { -0.5f, false },
        { 0.00011f, true },
    };
    for (const Case& c : cases) {
        // The weights need not sum to 1 and are not normalized by the kernels. For 0.00011 the
        // full sum is 1.00011 + 0.11 = 1.11011 along X, far enough from 1 for the tolerance to
        // tell the two results apart. For -0.5 it is 0.5 - 500 = -499.5.
        const float weights[] = { 1, c.smallWeight };
        // weight 1 * p + smallWeight * (p + 1000 along X)
        const float all[3]
            = { (1 + c.smallWeight) + 1000 * c.smallWeight, 2 * (1 + c.smallWeight), 3 * (1 + c.smallWeight) };
        const float firstOnly[3] = { 1, 2, 3 };
        float scalar[3], sse[3];
        kit::blendMultiWeightScalar(&position.x, 1, weights, indices, 2, matrices.data(), scalar, sizeof scalar);
        kit::blendMultiWeightSse(&position.x, 1, weights, indices, 2, matrices.data(), sse, sizeof sse);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(scalar[axis], c.scalarAddsIt ? all[axis] : firstOnly[axis], 1e-5) << c.smallWeight;
            EXPECT_NEAR(sse[axis], all[axis], 1e-5) << c.smallWeight;
        }
    }
}

TEST(VectorBlendTest, KernelSelection)
{
    using Kernels = igVectorBlending::Kernels;
    const Kernels scalar = { kit::blendMultiWeightScalar, kit::blendOneWeightScalar };
    const Kernels sse = { kit::blendMultiWeightSse, kit::blendOneWeightSse };
    const Kernels forcedOneWeight = { kit::blendOneWeightSse, kit::blendOneWeightSse };
    // Either processor feature is enough for the SSE pair, and without both the scalar pair is
    // chosen whatever the switches say. Forcing one weight only matters once SIMD is in use: it
    // puts the one-weight kernel in the multi-weight place as well.
    struct Case {
        bool useSimd, forceOneWeight, has3DNow, sseUsable;
        Kernels expected;
    } cases[] = {
        { false, false, true, true, scalar },
        { false, true, true, true, scalar },
        { true, false, false, false, scalar },
        { true, true, false, false, scalar },
        { true, false, true, false, sse },
        { true, false, false, true, sse },
        { true, true, true, false, forcedOneWeight },
        { true, true, false, true, forcedOneWeight },
    };
    for (const Case& c : cases) {
        const Kernels chosen
            = igVectorBlending::chooseKernels({ c.useSimd, c.forceOneWeight }, { c.has3DNow, c.sseUsable });
        EXPECT_EQ(chosen.multiWeight, c.expected.multiWeight)
            << c.useSimd << c.forceOneWeight << c.has3DNow << c.sseUsable;
        EXPECT_EQ(chosen.oneWeight, c.expected.oneWeight) << c.useSimd << c.forceOneWeight << c.has3DNow << c.sseUsable;
    }
}

TEST(VectorBlendTest, SelectionStoresTheChosenPair)
{
    // With SIMD switched off the processor has no say, so the expected pair can be named outright.
    igVectorBlending::selectKernels({ false, false });
    EXPECT_EQ(igVectorBlending::multiWeightKernel, kit::blendMultiWeightScalar);
    EXPECT_EQ(igVectorBlending::oneWeightKernel, kit::blendOneWeightScalar);

    // Default switches leave the choice to the processor running the test, so the expected pair is
    // computed from the same detection instead of being fixed.
    igVectorBlending::selectKernels({});
    const igVectorBlending::Kernels expected
        = igVectorBlending::chooseKernels({}, igVectorBlending::identifyProcessor());
    EXPECT_EQ(igVectorBlending::multiWeightKernel, expected.multiWeight);
    EXPECT_EQ(igVectorBlending::oneWeightKernel, expected.oneWeight);
}

} // namespace
