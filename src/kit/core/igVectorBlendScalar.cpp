// The scalar blending kernels: plain float arithmetic, one vertex at a time.
#include "kit/core/igVectorBlend.h"

namespace {

// The x, y, z of (position, 1) * matrix.
void transformPosition(const float* position, const igMatrix44f& matrix, float result[3])
{
    // The results are written one column at a time while position is still being read, so result
    // must not overlap position. blendMultiWeightScalar passes a local array; blendOneWeightScalar
    // passes the output itself.
    for (int column = 0; column < 3; ++column) {
        result[column] = position[0] * matrix[column] + position[1] * matrix[4 + column]
            + position[2] * matrix[8 + column] + matrix[12 + column];
    }
}

// Positions are 16-byte records: x, y, z and 4 unused bytes.
constexpr int kPositionFloats = 4;

// The stride counts bytes, not floats, hence the step through char*: with a stride of 12, vertex 2
// starts 24 bytes in, six floats on.
float* outputAt(float* output, int vertex, int outputStride)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(output) + static_cast<intptr_t>(vertex) * outputStride);
}

} // namespace

namespace kit {

void blendMultiWeightScalar(const float* positions, int count, const float* weights, const uint8_t* indices,
    int weightsPerVertex, const igMatrix44f* matrices, float* output, int outputStride)
{
    for (int vertex = 0; vertex < count; ++vertex) {
        const float* position = positions + vertex * kPositionFloats;
        float sum[3] = { 0, 0, 0 };
        // Weights and indices run on from vertex to vertex. Stepping them in the loop header moves
        // past a skipped pair too; with 2 weights per vertex, vertex 3 starts at pair 6.
        for (int k = 0; k < weightsPerVertex; ++k, ++weights, ++indices) {
            const float weight = *weights;
            // Written as a negated test so that a NaN weight is skipped as well. The index of a
            // skipped weight is never used to reach a matrix, and the remaining weights are not
            // rescaled.
            if (!(weight > kScalarWeightThreshold))
                continue;
            float moved[3];
            transformPosition(position, matrices[*indices], moved);
            sum[0] += weight * moved[0];
            sum[1] += weight * moved[1];
            sum[2] += weight * moved[2];
        }
        float* out = outputAt(output, vertex, outputStride);
        out[0] = sum[0];
        out[1] = sum[1];
        out[2] = sum[2];
    }
}

// The weights parameter is ignored and each vertex takes its one matrix in full. An indexStep of 0
// moves every vertex by the same matrix.
void blendOneWeightScalar(const float* positions, int count, const float*, const uint8_t* indices, int indexStep,
    const igMatrix44f* matrices, float* output, int outputStride)
{
    for (int vertex = 0; vertex < count; ++vertex, indices += indexStep)
        transformPosition(
            positions + vertex * kPositionFloats, matrices[*indices], outputAt(output, vertex, outputStride));
}

} // namespace kit
