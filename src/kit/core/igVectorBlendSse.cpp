// The SSE blending kernels: a position times a matrix is three broadcasts
// and three multiply-adds over whole rows. Only x, y and z are stored, so a
// packed output (stride 12) never writes past its last vertex.
#include "kit/core/igVectorBlend.h"

#include <xmmintrin.h>

namespace {

constexpr int kSsePositionFloats = 4;

// (x, y, z, 1) * matrix as four lanes.
inline __m128 transformPosition(__m128 x, __m128 y, __m128 z, const igMatrix44f& matrix)
{
    const __m128 row0 = _mm_load_ps(matrix.m);
    const __m128 row1 = _mm_load_ps(matrix.m + 4);
    const __m128 row2 = _mm_load_ps(matrix.m + 8);
    const __m128 row3 = _mm_load_ps(matrix.m + 12);
    return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, row0), _mm_mul_ps(y, row1)), _mm_add_ps(_mm_mul_ps(z, row2), row3));
}

inline void storeXyz(float* out, __m128 value)
{
    _mm_storel_pi(reinterpret_cast<__m64*>(out), value);
    _mm_store_ss(out + 2, _mm_movehl_ps(value, value));
}

inline float* sseOutputAt(float* output, int vertex, int outputStride)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(output) + static_cast<intptr_t>(vertex) * outputStride);
}

// Multi-weight blending; kWeights is the weights per vertex, or 0 when only
// known at run time.
template <int kWeights>
void blendWeights(const float* positions, int count, const float* weights, const uint8_t* indices, int weightsPerVertex,
    const igMatrix44f* matrices, float* output, int outputStride)
{
    const int perVertex = kWeights > 0 ? kWeights : weightsPerVertex;
    for (int vertex = 0; vertex < count; ++vertex) {
        // Unaligned load: as fast as the aligned one on aligned records, and a
        // caller's misaligned array does not fault.
        const __m128 position = _mm_loadu_ps(positions + vertex * kSsePositionFloats);
        const __m128 x = _mm_shuffle_ps(position, position, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(position, position, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(position, position, _MM_SHUFFLE(2, 2, 2, 2));
        __m128 sum = _mm_setzero_ps();
        for (int k = 0; k < perVertex; ++k)
            sum = _mm_add_ps(
                sum, _mm_mul_ps(_mm_set1_ps(weights[k]), transformPosition(x, y, z, matrices[indices[k]])));
        weights += perVertex;
        indices += perVertex;
        storeXyz(sseOutputAt(output, vertex, outputStride), sum);
    }
}

} // namespace

namespace kit {

void blendMultiWeightSse(const float* positions, int count, const float* weights, const uint8_t* indices,
    int weightsPerVertex, const igMatrix44f* matrices, float* output, int outputStride)
{
    // The usual skinning counts get loops of known length, which the
    // compiler unrolls; that halves the time of two-weight vertices.
    switch (weightsPerVertex) {
    case 1:
        return blendWeights<1>(positions, count, weights, indices, 1, matrices, output, outputStride);
    case 2:
        return blendWeights<2>(positions, count, weights, indices, 2, matrices, output, outputStride);
    case 3:
        return blendWeights<3>(positions, count, weights, indices, 3, matrices, output, outputStride);
    case 4:
        return blendWeights<4>(positions, count, weights, indices, 4, matrices, output, outputStride);
    default:
        return blendWeights<0>(positions, count, weights, indices, weightsPerVertex, matrices, output, outputStride);
    }
}

void blendOneWeightSse(const float* positions, int count, const float*, const uint8_t* indices, int indexStep,
    const igMatrix44f* matrices, float* output, int outputStride)
{
    for (int vertex = 0; vertex < count; ++vertex, indices += indexStep) {
        const __m128 position = _mm_loadu_ps(positions + vertex * kSsePositionFloats);
        const __m128 x = _mm_shuffle_ps(position, position, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 y = _mm_shuffle_ps(position, position, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 z = _mm_shuffle_ps(position, position, _MM_SHUFFLE(2, 2, 2, 2));
        storeXyz(sseOutputAt(output, vertex, outputStride), transformPosition(x, y, z, matrices[*indices]));
    }
}

} // namespace kit
