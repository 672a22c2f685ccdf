/*
 * Cuts one malloc'd block into a plane per component and a scratch plane, then fills each
 * component's table in two passes. The first halves the tile size from the top resolution down;
 * the second goes from the LL band up, giving each band its address. Bands hold bare pointers into
 * the block, so they are valid only while the TileData lives.
 */
#include "common/compress/wavelet/TileData.h"

#include <cstdlib>
#include <cstring>

namespace {

uint32_t halfUp(uint32_t size)
{
    // Subtracting the floored half rounds up, 5 to 3 and 1 to 1, without the wrap that adding 1
    // first could cause.
    return size - size / 2;
}

} // namespace

int TileData::create(uint32_t width, uint32_t height, unsigned components, unsigned levels,
    const Jp2kVerbosity& verbosity, std::unique_ptr<TileData>& tile)
{
    std::unique_ptr<TileData> made(new TileData);
    const uint64_t planeWords = uint64_t { width } * height;
    const uint64_t bytes = planeWords * (components + 1) * sizeof(int16_t);
    made->block_ = static_cast<int16_t*>(std::malloc(bytes));
    if (!made->block_) {
        jp2kMessage(verbosity, 'B', 'B', 2, "jp2k TileData: malloc of %d bytes for a tile %d..%d x %d..%d failed",
            static_cast<int>(bytes), 0, static_cast<int>(width), 0, static_cast<int>(height));
        return kJp2kFailed;
    }
    std::memset(made->block_, 0, planeWords * components * sizeof(int16_t));
    made->scratch = made->block_ + planeWords * components;
    made->components.resize(components);
    for (unsigned c = 0; c < components; ++c) {
        Jp2kTileComponent& component = made->components[c];
        component.plane = made->block_ + planeWords * c;
        component.width = width;
        component.height = height;
        component.resolutions.resize(levels + 1);
        // Resolution r has the size of the tile divided by 2^(levels - r), rounded up.
        uint32_t w = width, h = height;
        for (unsigned r = levels + 1; r-- > 0;) {
            component.resolutions[r].width = w;
            component.resolutions[r].height = h;
            w = halfUp(w);
            h = halfUp(h);
        }
        Jp2kResolution& lowest = component.resolutions[0];
        lowest.bandCount = 1;
        lowest.bands[0] = { component.plane, lowest.width, lowest.height, Jp2kOrientation::LL, 0 };
        for (unsigned r = 1; r <= levels; ++r) {
            Jp2kResolution& resolution = component.resolutions[r];
            const uint32_t lowWidth = halfUp(resolution.width), highWidth = resolution.width / 2;
            const uint32_t lowHeight = halfUp(resolution.height), highHeight = resolution.height / 2;
            // The LL block is the whole level below, so the new bands start right after it. For 5
            // x 3, LL takes 3 x 2 words, HL starts at 6, LH at 10 and HH at 13, ending at 15.
            int16_t* next = component.plane + uint64_t { lowWidth } * lowHeight;
            const uint32_t sizes[3][2]
                = { { highWidth, lowHeight }, { lowWidth, highHeight }, { highWidth, highHeight } };
            const Jp2kOrientation orientations[3] = { Jp2kOrientation::HL, Jp2kOrientation::LH, Jp2kOrientation::HH };
            resolution.bandCount = 3;
            for (unsigned b = 0; b < 3; ++b) {
                // Exponent 0 belongs to LL, so resolution 1 uses 1 to 3 and resolution 2 uses 4 to
                // 6.
                resolution.bands[b] = { next, sizes[b][0], sizes[b][1], orientations[b], 1 + 3 * (r - 1) + b };
                next += uint64_t { sizes[b][0] } * sizes[b][1];
            }
        }
    }
    // `tile` is untouched until here, so a failed allocation leaves the caller's pointer as it
    // was.
    tile = std::move(made);
    return kJp2kOk;
}

TileData::~TileData()
{
    std::free(block_);
}
