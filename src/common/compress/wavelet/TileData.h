// TileData: the coefficients of the one tile, 16-bit words, one plane per
// component, and the tables that locate each resolution and subband in it.
//
// A component plane packs its subbands one after another, each row by row
// without gaps: the LL band of the lowest resolution, then per resolution
// from the lowest up its HL, LH and HH bands. A level of size w x h thus
// occupies the first w * h words of the plane (its LL block of
// ceil(w/2) x ceil(h/2), then HL floor(w/2) x ceil(h/2), LH ceil(w/2) x
// floor(h/2), HH floor(w/2) x floor(h/2)), which lets the inverse wavelet
// rebuild each level in place where its LL block was. The planes are zeroed
// on creation. The same allocation holds one more plane, the wavelet's
// scratch: one large block per tile rather than several keeps the C heap from
// returning and refetching its pages on every tile. The tile origin is (0, 0) and no component is sub-sampled.
#pragma once

#include "common/compress/wavelet/jp2k_internal.h"

#include <cstdint>
#include <memory>
#include <vector>

enum class Jp2kOrientation : uint8_t { LL, HL, LH, HH };

struct Jp2kBand {
    int16_t* data = nullptr; // width * height words, row by row
    uint32_t width = 0;
    uint32_t height = 0;
    Jp2kOrientation orientation = Jp2kOrientation::LL;
    unsigned exponentIndex = 0; // position in the quantisation exponent list
};

struct Jp2kResolution {
    uint32_t width = 0;
    uint32_t height = 0;
    unsigned bandCount = 0; // 1 at resolution 0 (LL), else 3 (HL, LH, HH)
    Jp2kBand bands[3];
};

struct Jp2kTileComponent {
    int16_t* plane = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Jp2kResolution> resolutions; // levels + 1, lowest first
};

class TileData {
public:
    // Lays out `components` planes of width x height with `levels`
    // decomposition levels; kJp2kFailed (after its message) when the block
    // cannot be allocated.
    static int create(uint32_t width, uint32_t height, unsigned components, unsigned levels,
        const Jp2kVerbosity& verbosity, std::unique_ptr<TileData>& tile);
    ~TileData();

    std::vector<Jp2kTileComponent> components;
    int16_t* scratch = nullptr; // one plane's worth, contents undefined

private:
    TileData() = default;
    int16_t* block_ = nullptr;
};
