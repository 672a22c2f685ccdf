// The reversible 5/3 synthesis, by lifting on integers:
//   X(2n)   = Y(2n)   - floor((Y(2n - 1) + Y(2n + 1) + 2) / 4)
//   X(2n+1) = Y(2n+1) + floor((X(2n) + X(2n + 2)) / 2)
// with the signal extended symmetrically at both ends (Y(-1) = Y(1),
// Y(N) = Y(N - 2)). Each level does every row, then every column, as the
// encoder's analysis undid them in the other order. Results are stored as
// 16-bit words; a valid stream of 8-bit samples never leaves that range and a
// forged one only wraps.
#include "common/compress/wavelet/F.h"

#include "common/compress/wavelet/jp2k_internal.h"

#include <cstring>
#include <vector>

namespace {

// Interleaves `low` (ceil(n/2) samples) and `high` (floor(n/2)) into `out`
// and applies both lifting steps; n >= 2. `even` holds ceil(n/2) samples of
// scratch: the steps run on the separated halves, where they vectorise, and
// only the last loop interleaves.
void synthesiseRow(const int16_t* low, const int16_t* high, int16_t* out, uint32_t n, int16_t* even)
{
    const uint32_t lowCount = n - n / 2, highCount = n / 2;
    // X(2i) from Y(2i) and its high neighbours, mirrored at both ends.
    even[0] = static_cast<int16_t>(low[0] - ((high[0] + high[0] + 2) >> 2));
    for (uint32_t i = 1; i < highCount; ++i)
        even[i] = static_cast<int16_t>(low[i] - ((high[i - 1] + high[i] + 2) >> 2));
    if (lowCount > highCount && highCount > 0) {
        const uint32_t i = highCount;
        even[i] = static_cast<int16_t>(low[i] - ((high[i - 1] + high[i - 1] + 2) >> 2));
    }
    // X(2i + 1) from Y(2i + 1) and its even neighbours, mirrored at the end.
    for (uint32_t i = 0; i + 1 < highCount; ++i) {
        out[2 * i] = even[i];
        out[2 * i + 1] = static_cast<int16_t>(high[i] + ((even[i] + even[i + 1]) >> 1));
    }
    const uint32_t last = highCount - 1;
    const int right = highCount < lowCount ? even[last + 1] : even[last];
    out[2 * last] = even[last];
    out[2 * last + 1] = static_cast<int16_t>(high[last] + ((even[last] + right) >> 1));
    if (lowCount > highCount)
        out[2 * highCount] = even[highCount];
}

// The same lifting down the columns of `rows` (h rows of w samples, low-pass
// rows at even indices), all columns at once so that the inner loops run
// along memory.
void synthesiseColumns(int16_t* rows, uint32_t w, uint32_t h)
{
    auto row = [&](uint32_t k) { return rows + size_t { k } * w; };
    for (uint32_t k = 0; k < h; k += 2) {
        const int16_t* above = row(k == 0 ? 1 : k - 1);
        const int16_t* below = row(k + 1 < h ? k + 1 : k - 1);
        int16_t* target = row(k);
        for (uint32_t x = 0; x < w; ++x)
            target[x] = static_cast<int16_t>(target[x] - ((above[x] + below[x] + 2) >> 2));
    }
    for (uint32_t k = 1; k < h; k += 2) {
        const int16_t* above = row(k - 1);
        const int16_t* below = row(k + 1 < h ? k + 1 : k - 1);
        int16_t* target = row(k);
        for (uint32_t x = 0; x < w; ++x)
            target[x] = static_cast<int16_t>(target[x] + ((above[x] + below[x]) >> 1));
    }
}

} // namespace

bool waveletLinesLongEnough(const Jp2kTileComponent& component)
{
    for (size_t r = 1; r < component.resolutions.size(); ++r)
        if (component.resolutions[r].width < 2 || component.resolutions[r].height < 2)
            return false;
    return true;
}

int inverseWavelet(const Jp2kTileComponent& component, int16_t* scratch)
{
    JP2K_CHECK(waveletLinesLongEnough(component));
    std::vector<int16_t> line(component.width - component.width / 2);
    for (size_t r = 1; r < component.resolutions.size(); ++r) {
        const Jp2kResolution& level = component.resolutions[r];
        const uint32_t w = level.width, h = level.height;
        const uint32_t lowWidth = w - w / 2, highWidth = w / 2;
        const uint32_t lowHeight = h - h / 2, highHeight = h / 2;
        const int16_t* ll = component.plane; // the previous level, rebuilt in place
        const Jp2kBand& hl = level.bands[0];
        const Jp2kBand& lh = level.bands[1];
        const Jp2kBand& hh = level.bands[2];
        int16_t* rows = scratch;
        int16_t* even = line.data();
        for (uint32_t i = 0; i < lowHeight; ++i)
            synthesiseRow(
                ll + size_t { i } * lowWidth, hl.data + size_t { i } * highWidth, rows + size_t { 2 * i } * w, w, even);
        for (uint32_t i = 0; i < highHeight; ++i)
            synthesiseRow(lh.data + size_t { i } * lowWidth, hh.data + size_t { i } * highWidth,
                rows + size_t { 2 * i + 1 } * w, w, even);
        synthesiseColumns(rows, w, h);
        std::memcpy(component.plane, rows, size_t { w } * h * sizeof(int16_t));
    }
    return kJp2kOk;
}
