// Matrix multiply, inversion and point transform, and the scalar against the
// SSE vertex-blending kernels over the same vertices. Goal: the SSE kernels
// at least twice as fast as the scalar ones.
#include "kit/core/igVectorBlend.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Combines a rotation about three different angles with a fixed translation, so the matrix is not
// a trivial one and still has an inverse, which BM_MatrixInvert needs.
igMatrix44f someMatrix(float angle)
{
    igMatrix44f rotation, translation, matrix;
    rotation.makeRotation(angle, 2 * angle, 3 * angle);
    translation.makeTranslation({ 1, -2, 3 });
    matrix.multiply(rotation, translation);
    return matrix;
}

void BM_MatrixMultiply(benchmark::State& state)
{
    igMatrix44f a = someMatrix(0.1f), b = someMatrix(0.2f), product;
    for (auto _ : state) {
        // Hiding the inputs from the optimizer on each pass keeps it from computing the product
        // once and moving it out of the loop. Hiding the result keeps the multiply from being
        // dropped as unused.
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        product.multiply(a, b);
        benchmark::DoNotOptimize(product);
    }
}
BENCHMARK(BM_MatrixMultiply);

void BM_MatrixInvert(benchmark::State& state)
{
    igMatrix44f matrix = someMatrix(0.3f), inverse;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matrix);
        // Both the return value and the written matrix are kept alive, so no part of the inversion
        // can be removed as dead code.
        benchmark::DoNotOptimize(inverse.invert(matrix));
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(BM_MatrixInvert);

void BM_TransformPoint(benchmark::State& state)
{
    const igMatrix44f matrix = someMatrix(0.4f);
    igVec3f point = { 1, 2, 3 }, moved;
    for (auto _ : state) {
        benchmark::DoNotOptimize(point);
        moved.transformPoint(point, matrix);
        benchmark::DoNotOptimize(moved);
    }
}
BENCHMARK(BM_TransformPoint);

// Padded to 16 bytes and aligned to 16, so each position fills exactly one SSE register. The
// kernel call passes no stride for the positions, so this layout must not change on its own.
struct alignas(16) Position {
    float x, y, z, unused;
};

// A skinned mesh: 10,000 vertices, 32 bones, weights summing to 1.
struct Mesh {
    static constexpr int kVertices = 10000;
    static constexpr int kBones = 32;

    // Weights and indices are flat arrays, with the entries of one vertex next to each other: at 4
    // weights per vertex each holds 40,000 entries, and vertex 2 starts at entry 8.
    explicit Mesh(int weightsPerVertex)
        : positions(kVertices)
        , weights(static_cast<size_t>(kVertices) * weightsPerVertex)
        , indices(weights.size())
        , matrices(kBones)
        , output(static_cast<size_t>(kVertices) * 3)
    {
        // The fixed seed gives the scalar and SSE runs identical vertices, weights and bones.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> unit(-1, 1);
        // The lower bound above zero keeps the total well away from zero in the division below and
        // gives each bone a real share.
        std::uniform_real_distribution<float> share(0.05f, 1);
        for (Position& p : positions)
            p = { unit(random), unit(random), unit(random), 0 };
        for (size_t vertex = 0; vertex < static_cast<size_t>(kVertices); ++vertex) {
            float total = 0;
            for (int k = 0; k < weightsPerVertex; ++k)
                total += weights[vertex * weightsPerVertex + k] = share(random);
            for (int k = 0; k < weightsPerVertex; ++k) {
                // Dividing by the total makes the shares sum to 1: 0.2 and 0.6 become 0.25 and
                // 0.75. A single weight becomes exactly 1.
                weights[vertex * weightsPerVertex + k] /= total;
                // The remainder stays below 32, so it fits a byte and is a valid index into
                // matrices. One vertex may draw the same bone twice.
                indices[vertex * weightsPerVertex + k] = static_cast<uint8_t>(random() % kBones);
            }
        }
        for (int bone = 0; bone < kBones; ++bone)
            matrices[bone] = someMatrix(0.05f * bone);
    }

    void run(igBlendKernel kernel, int perVertex)
    {
        // The last argument is 12 bytes, the size of one packed output vertex, in step with the
        // three floats per vertex reserved in output.
        kernel(&positions[0].x, kVertices, weights.data(), indices.data(), perVertex, matrices.data(), output.data(),
            3 * sizeof(float));
        // Makes the compiler treat the output as read, so the stores cannot be discarded.
        benchmark::ClobberMemory();
    }

    // Members are initialized in declaration order, and indices takes its size from weights, so
    // weights must stay declared before it.
    std::vector<Position> positions;
    std::vector<float> weights;
    std::vector<uint8_t> indices;
    std::vector<igMatrix44f> matrices;
    std::vector<float> output;
};

void blendMultiWeight(benchmark::State& state, igBlendKernel kernel)
{
    // The count must match the one the mesh was built with, since run passes it to the kernel to
    // step through the arrays. Building the mesh happens before the loop and is not timed.
    const int weightsPerVertex = static_cast<int>(state.range(0));
    Mesh mesh(weightsPerVertex);
    for (auto _ : state)
        mesh.run(kernel, weightsPerVertex);
    // Reports throughput in vertices per second, which makes the runs with different weight counts
    // comparable.
    state.SetItemsProcessed(state.iterations() * Mesh::kVertices);
}

void blendOneWeight(benchmark::State& state, igBlendKernel kernel)
{
    Mesh mesh(1);
    for (auto _ : state)
        mesh.run(kernel, 1);
    state.SetItemsProcessed(state.iterations() * Mesh::kVertices);
}

// Runs each kernel with 2 and with 4 weights per vertex. The Scalar and Sse lines of the same
// argument are the pair to compare.
BENCHMARK_CAPTURE(blendMultiWeight, Scalar, kit::blendMultiWeightScalar)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(blendMultiWeight, Sse, kit::blendMultiWeightSse)->Arg(2)->Arg(4);
BENCHMARK_CAPTURE(blendOneWeight, Scalar, kit::blendOneWeightScalar);
BENCHMARK_CAPTURE(blendOneWeight, Sse, kit::blendOneWeightSse);

} // namespace
