// Tile data: the packets of the one tile-part (processDataBuf), then the
// reconstruction of the image from the decoded coefficients (decodeDataBuf).
//
// A packet holds, for one layer, resolution and component (in that order of
// progression, the precinct being the whole resolution), a header and then
// the data of the code blocks it includes:
//   bit 0: 0 = empty packet
//   per subband, per code block in raster order:
//     inclusion (tag tree on first inclusion, else one bit)
//     on first inclusion: zero bit-planes (tag tree)
//     new coding passes: 0 -> 1, 10 -> 2, 11xx -> 3..5, 1111 xxxxx -> 6..36,
//                        1111 11111 xxxxxxx -> 37..164
//     Lblock increments (1 bits ended by a 0), then the data length in
//     Lblock + floor(log2(passes)) bits
//   header bits are stuffed: after a byte 0xFF the next byte holds 7 bits
//   (its top bit is 0); the header ends on a byte boundary.
#include "common/compress/wavelet/D.h"
#include "common/compress/wavelet/F.h"
#include "common/compress/wavelet/TileData.h"
#include "common/compress/wavelet/jp2k_internal.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxIncludedBlocks = 768; // code blocks one packet may include
constexpr int kMaxBitPlanes = 12; // magnitude bits of a coefficient word
constexpr unsigned kMaxLevels = 32;
constexpr int kInitialLblock = 3;
constexpr uint8_t kPredictableTermination = 0x10; // the one code-block style bit accepted
// Imagery tiles have a few dozen code blocks; degenerate shapes (a tall
// column of 4 x 4 blocks) could otherwise ask for gigabytes of packet state.
constexpr uint64_t kMaxCodeBlocks = uint64_t { 1 } << 20;

// Reads packet-header bits with bit stuffing. Once the data end or a stuffed
// bit is wrong, every further bit reads 0 and `state` says why.
class HeaderBits {
public:
    enum class State { Ok, Ended, Corrupt };

    HeaderBits(const uint8_t* data, size_t end, size_t position, const Jp2kVerbosity& verbosity)
        : data_(data)
        , end_(end)
        , position_(position)
        , verbosity_(verbosity)
    {
    }

    unsigned bit()
    {
        if (bitsLeft_ == 0) {
            if (state != State::Ok)
                return 0;
            if (position_ >= end_) {
                state = State::Ended;
                return 0;
            }
            byte_ = data_[position_++];
            bitsLeft_ = 8;
            if (afterFF_) {
                jp2kMessage(verbosity_, 'B', 'B', 7, "HA! Dealing with stuffed bit\n");
                if (byte_ & 0x80) {
                    jp2kMessage(verbosity_, 'B', 'B', 6, "jp2k WARNING: STUFFED BIT NOT ZERO: corrupt bit stream!\n");
                    state = State::Corrupt;
                    bitsLeft_ = 0;
                    return 0;
                }
                bitsLeft_ = 7;
            }
            afterFF_ = byte_ == 0xFF;
        }
        --bitsLeft_;
        return (byte_ >> bitsLeft_) & 1;
    }

    uint32_t bits(int count)
    {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 1 | bit();
        return value;
    }

    // Skips to the next byte boundary; a header ending on 0xFF is followed by
    // a stuffing byte, which belongs to the header.
    size_t align()
    {
        bitsLeft_ = 0;
        if (afterFF_ && position_ < end_)
            ++position_;
        afterFF_ = false;
        return position_;
    }

    State state = State::Ok;

private:
    const uint8_t* data_;
    size_t end_;
    size_t position_;
    const Jp2kVerbosity& verbosity_;
    uint8_t byte_ = 0;
    int bitsLeft_ = 0;
    bool afterFF_ = false;
};

// A tag tree over a grid of code blocks: each node holds the smallest value
// of its children; a value is decoded from the root down, one bit per step
// of the lower bound.
class TagTree {
public:
    void build(uint32_t width, uint32_t height)
    {
        nodes_.clear();
        uint32_t w = width, h = height, levelStart = 0;
        for (;;) {
            const uint32_t count = w * h;
            const uint32_t nextStart = levelStart + count;
            const uint32_t parentWidth = (w + 1) / 2;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x)
                    nodes_.push_back(
                        { INT_MAX, 0, (w == 1 && h == 1) ? kNoParent : nextStart + (y / 2) * parentWidth + x / 2 });
            if (w == 1 && h == 1)
                break;
            levelStart = nextStart;
            w = (w + 1) / 2;
            h = (h + 1) / 2;
        }
    }

    // Reads bits until the value of `leaf` is known or known to be at least
    // `threshold`; true when it is below the threshold.
    bool decode(HeaderBits& bits, uint32_t leaf, int threshold)
    {
        uint32_t path[40];
        int depth = 0;
        for (uint32_t n = leaf; n != kNoParent; n = nodes_[n].parent)
            path[depth++] = n;
        int low = 0;
        while (depth-- > 0) {
            Node& node = nodes_[path[depth]];
            if (low > node.low)
                node.low = low;
            else
                low = node.low;
            while (low < threshold && low < node.value) {
                if (bits.bit())
                    node.value = low;
                else
                    ++low;
            }
            node.low = low;
        }
        return nodes_[leaf].value < threshold;
    }

    int value(uint32_t leaf) const { return nodes_[leaf].value; }

private:
    static constexpr uint32_t kNoParent = UINT32_MAX;
    struct Node {
        int value; // INT_MAX until known
        int low; // lower bound established so far
        uint32_t parent;
    };
    std::vector<Node> nodes_;
};

struct BlockState {
    bool included = false;
    int lblock = kInitialLblock;
    int planes = 0;
    int passesLeft = 0;
};

// How a subband divides into code blocks.
struct BlockGrid {
    uint32_t blockWidth = 0, blockHeight = 0; // nominal code-block size
    uint32_t wide = 0, high = 0; // code blocks across and down
    uint64_t count() const { return uint64_t { wide } * high; }
};

BlockGrid blockGrid(const Jp2kCod& cod, unsigned resolution, const Jp2kBand& band)
{
    // Code blocks never exceed the precinct (2^15, halved in the subbands of
    // resolutions above 0).
    const unsigned limit = resolution == 0 ? 15 : 14;
    const unsigned widthExp = std::min<unsigned>(cod.blockWidthExp + 2u, limit);
    const unsigned heightExp = std::min<unsigned>(cod.blockHeightExp + 2u, limit);
    BlockGrid grid;
    grid.blockWidth = 1u << widthExp;
    grid.blockHeight = 1u << heightExp;
    grid.wide = (band.width + grid.blockWidth - 1) >> widthExp;
    grid.high = (band.height + grid.blockHeight - 1) >> heightExp;
    return grid;
}

// Code blocks of the whole tile; each costs packet state and tag-tree nodes.
uint64_t codeBlockCount(const TileData& tile, const Jp2kCod& cod)
{
    uint64_t count = 0;
    for (const Jp2kTileComponent& component : tile.components)
        for (unsigned r = 0; r < component.resolutions.size(); ++r)
            for (unsigned b = 0; b < component.resolutions[r].bandCount; ++b)
                count += blockGrid(cod, r, component.resolutions[r].bands[b]).count();
    return count;
}

// Packet state of one subband, kept across layers.
struct BandPackets {
    BlockGrid grid;
    TagTree inclusion;
    TagTree zeroPlanes;
    std::vector<BlockState> blocks;
};

struct IncludedBlock {
    unsigned band;
    uint32_t index;
    int passes;
    uint32_t length;
};

class TileDecoder {
public:
    TileDecoder(const Jp2kHeaders& headers, const Jp2kVerbosity& verbosity)
        : headers_(headers)
        , siz_(*headers.siz)
        , cod_(*headers.cod)
        , verbosity_(verbosity)
    {
    }

    int readPackets(TileData& tile, const uint8_t* data, size_t length);
    int decodeDataBuf(TileData& tile, uint8_t* image);
    void writeTransformedRgb(const TileData& tile, uint8_t* image) const;

private:
    int readPacket(TileData& tile, unsigned component, unsigned resolution, unsigned layer, const uint8_t* data,
        size_t length, size_t& position);
    int readBlockHeader(HeaderBits& bits, const Jp2kBand& band, unsigned component, BandPackets& packets,
        uint32_t index, unsigned layer, IncludedBlock& included, bool& isIncluded);
    BandPackets& bandPackets(
        const Jp2kTileComponent& tileComponent, unsigned component, unsigned resolution, unsigned band);

    template <typename... Args> void message(char gate, int level, const char* format, Args... args) const
    {
        jp2kMessage(verbosity_, 'B', gate, level, format, args...);
    }

    const Jp2kHeaders& headers_;
    const Jp2kSiz& siz_;
    const Jp2kCod& cod_;
    const Jp2kVerbosity& verbosity_;
    // Per component and resolution, made when its first packet is read.
    std::vector<std::unique_ptr<BandPackets[]>> packets_;
    std::vector<IncludedBlock> included_;
    CodeBlockDecoder blockDecoder_;
};

BandPackets& TileDecoder::bandPackets(
    const Jp2kTileComponent& tileComponent, unsigned component, unsigned resolution, unsigned band)
{
    const size_t slot = size_t { component } * tileComponent.resolutions.size() + resolution;
    if (packets_.empty())
        packets_.resize(size_t { siz_.csiz } * tileComponent.resolutions.size());
    if (!packets_[slot]) {
        const Jp2kResolution& res = tileComponent.resolutions[resolution];
        packets_[slot] = std::make_unique<BandPackets[]>(res.bandCount);
        for (unsigned b = 0; b < res.bandCount; ++b) {
            BandPackets& p = packets_[slot][b];
            p.grid = blockGrid(cod_, resolution, res.bands[b]);
            if (p.grid.count() > 0) {
                p.inclusion.build(p.grid.wide, p.grid.high);
                p.zeroPlanes.build(p.grid.wide, p.grid.high);
                p.blocks.resize(p.grid.count());
            }
        }
    }
    return packets_[slot][band];
}

int TileDecoder::readBlockHeader(HeaderBits& bits, const Jp2kBand& band, unsigned component, BandPackets& packets,
    uint32_t index, unsigned layer, IncludedBlock& included, bool& isIncluded)
{
    BlockState& block = packets.blocks[index];
    const bool first = !block.included;
    isIncluded = first ? packets.inclusion.decode(bits, index, static_cast<int>(layer) + 1) : bits.bit() != 0;
    if (!isIncluded || bits.state != HeaderBits::State::Ok)
        return kJp2kOk;

    int zeroPlanes = 0;
    if (first) {
        // The value is known once a threshold above it is met; a forged tree
        // that never ends runs into the bit-plane budget below.
        constexpr int kMaxZeroPlanes = 64;
        int threshold = 1;
        while (!packets.zeroPlanes.decode(bits, index, threshold) && bits.state == HeaderBits::State::Ok
            && threshold < kMaxZeroPlanes)
            ++threshold;
        zeroPlanes = threshold - 1;
    }

    int passes = 1;
    if (bits.bit()) {
        if (!bits.bit()) {
            passes = 2;
        } else {
            const int two = static_cast<int>(bits.bits(2));
            if (two != 3) {
                passes = 3 + two;
            } else {
                const int five = static_cast<int>(bits.bits(5));
                passes = five != 31 ? 6 + five : 37 + static_cast<int>(bits.bits(7));
            }
        }
    }
    // Past 32 length bits the stream is corrupt; stop counting there.
    while (block.lblock <= 32 && bits.bit())
        ++block.lblock;
    const int lengthBits = block.lblock + (31 - __builtin_clz(static_cast<unsigned>(passes)));
    JP2K_CHECK(lengthBits <= 32);
    const uint32_t length = bits.bits(lengthBits);
    if (bits.state != HeaderBits::State::Ok)
        return kJp2kOk;

    if (first) {
        const Jp2kQcx& quantisation = headers_.quantisation(static_cast<int>(component));
        JP2K_CHECK(band.exponentIndex < quantisation.exponents.size());
        const int mb = quantisation.guardBits + quantisation.exponents[band.exponentIndex] - 1;
        block.included = true;
        block.planes = mb - zeroPlanes;
        block.passesLeft = 3 * block.planes - 2;
    }
    if (passes > block.passesLeft) {
        message('B', 5, "nNewCodingPasses = %d but only %d left for this code block!\n", passes, block.passesLeft);
        return kJp2kFailed;
    }
    // Magnitude bits above the twelfth would reach the flags of the word.
    JP2K_CHECK(block.planes <= kMaxBitPlanes);
    included = { 0, index, passes, length };
    return kJp2kOk;
}

int TileDecoder::readPacket(TileData& tile, unsigned component, unsigned resolution, unsigned layer,
    const uint8_t* data, size_t length, size_t& position)
{
    const Jp2kTileComponent& tileComponent = tile.components[component];
    const Jp2kResolution& res = tileComponent.resolutions[resolution];
    HeaderBits bits(data, length, position, verbosity_);
    included_.clear();
    if (bits.bit()) {
        for (unsigned b = 0; b < res.bandCount && bits.state == HeaderBits::State::Ok; ++b) {
            BandPackets& packets = bandPackets(tileComponent, component, resolution, b);
            const uint64_t blocks = packets.grid.count();
            for (uint32_t i = 0; i < blocks && bits.state == HeaderBits::State::Ok; ++i) {
                IncludedBlock block {};
                bool isIncluded = false;
                if (readBlockHeader(bits, res.bands[b], component, packets, i, layer, block, isIncluded) != kJp2kOk)
                    return kJp2kFailed;
                if (isIncluded && bits.state == HeaderBits::State::Ok) {
                    JP2K_CHECK(included_.size() < kMaxIncludedBlocks);
                    block.band = b;
                    included_.push_back(block);
                }
            }
        }
    }
    if (bits.state == HeaderBits::State::Corrupt)
        return kJp2kFailed;
    if (bits.state == HeaderBits::State::Ended) {
        message('B', 6, "Premature (but legal) end of bit stream reading inclusion bits\n");
        return kJp2kWarning;
    }
    position = bits.align();

    for (const IncludedBlock& entry : included_) {
        const size_t available = std::min<size_t>(entry.length, length - position);
        if (available < entry.length) {
            message('B', 6, " (BUT ONLY GOT %d BYTE%s): ", static_cast<int>(available), available == 1 ? "" : "S");
            // Nothing of this block arrived: the stream ends here.
            if (available == 0)
                return kJp2kWarning;
        }
        JP2K_CHECK(cod_.layers == 1);
        const Jp2kBand& band = res.bands[entry.band];
        BandPackets& packets = bandPackets(tileComponent, component, resolution, entry.band);
        BlockState& state = packets.blocks[entry.index];
        Jp2kCodeBlock block;
        const BlockGrid& grid = packets.grid;
        block.x0 = (entry.index % grid.wide) * grid.blockWidth;
        block.y0 = (entry.index / grid.wide) * grid.blockHeight;
        block.width = std::min(grid.blockWidth, band.width - block.x0);
        block.height = std::min(grid.blockHeight, band.height - block.y0);
        block.planes = state.planes;
        block.passes = entry.passes;
        block.passesLeft = state.passesLeft - entry.passes;
        block.data = data + position;
        block.length = available;
        if (blockDecoder_.decode(band, block, verbosity_) != kJp2kOk)
            return kJp2kFailed;
        state.passesLeft -= entry.passes;
        position += available;
    }
    return kJp2kOk;
}

int TileDecoder::readPackets(TileData& tile, const uint8_t* data, size_t length)
{
    size_t position = 0;
    const unsigned resolutions = cod_.levels + 1u;
    for (unsigned layer = 0; layer < cod_.layers; ++layer) {
        for (unsigned r = 0; r < resolutions; ++r) {
            for (unsigned c = 0; c < siz_.csiz; ++c) {
                if (position >= length)
                    return kJp2kWarning;
                const int result = readPacket(tile, c, r, layer, data, length, position);
                if (result != kJp2kOk)
                    return result;
            }
        }
    }
    return kJp2kOk;
}

// The imagery's case: three unsigned components with the component
// transform, rebuilt, shifted, clamped and interleaved in one pass. Every step
// keeps the 16-bit words of the separate passes below, so that a forged
// stream wraps exactly as it would there.
void TileDecoder::writeTransformedRgb(const TileData& tile, uint8_t* image) const
{
    // The planes and the image never overlap; saying so lets the loop
    // vectorise despite the byte stores.
    const int16_t* __restrict y0 = tile.components[0].plane;
    const int16_t* __restrict y1 = tile.components[1].plane;
    const int16_t* __restrict y2 = tile.components[2].plane;
    uint8_t* __restrict out = image;
    const int shift0 = 1 << (siz_.components[0].depth - 1);
    const int shift1 = 1 << (siz_.components[1].depth - 1);
    const int shift2 = 1 << (siz_.components[2].depth - 1);
    const size_t samples = size_t { tile.components[0].width } * tile.components[0].height;
    auto toByte = [](int sample, int shift) {
        return static_cast<uint8_t>(
            std::clamp<int>(static_cast<int16_t>(static_cast<int16_t>(sample) + shift), 0, 255));
    };
    for (size_t i = 0; i < samples; ++i) {
        const int g = y0[i] - ((y1[i] + y2[i]) >> 2);
        out[3 * i] = toByte(y2[i] + g, shift0);
        out[3 * i + 1] = toByte(g, shift1);
        out[3 * i + 2] = toByte(y1[i] + g, shift2);
    }
}

int TileDecoder::decodeDataBuf(TileData& tile, uint8_t* image)
{
    for (const Jp2kTileComponent& component : tile.components)
        if (inverseWavelet(component, tile.scratch) != kJp2kOk)
            return kJp2kFailed;

    const std::vector<Jp2kTileComponent>& components = tile.components;
    if (cod_.componentTransform == 1) {
        if (components.size() < 3) {
            jp2kMessage(verbosity_, 'B', 'G', 5,
                "jp2k decodeDataBuf: only %d components, multipleComponentTransform requires >= 3\n",
                static_cast<int>(components.size()));
            return kJp2kFailed;
        }
        if (components[1].width != components[0].width || components[2].width != components[0].width
            || components[1].height != components[0].height || components[2].height != components[0].height) {
            jp2kMessage(verbosity_, 'B', 'G', 4,
                "jp2k decodeDataBuf: component sizes %d,%d,%d, multipleComponentTransform on different "
                "sizes (%d,%d,%d) unimplemented\n",
                static_cast<int>(components[0].width), static_cast<int>(components[1].width),
                static_cast<int>(components[2].width), static_cast<int>(components[0].height),
                static_cast<int>(components[1].height), static_cast<int>(components[2].height));
            return kJp2kFailed;
        }
        if (image && components.size() == 3 && !siz_.components[0].isSigned && !siz_.components[1].isSigned
            && !siz_.components[2].isSigned) {
            writeTransformedRgb(tile, image);
            return kJp2kOk;
        }
        // Inverse reversible component transform: (Y0, Y1, Y2) -> (R, G, B).
        int16_t* y0 = components[0].plane;
        int16_t* y1 = components[1].plane;
        int16_t* y2 = components[2].plane;
        const size_t samples = size_t { components[0].width } * components[0].height;
        for (size_t i = 0; i < samples; ++i) {
            const int g = y0[i] - ((y1[i] + y2[i]) >> 2);
            const int r = y2[i] + g;
            const int b = y1[i] + g;
            y0[i] = static_cast<int16_t>(r);
            y1[i] = static_cast<int16_t>(g);
            y2[i] = static_cast<int16_t>(b);
        }
    }

    for (size_t c = 0; c < components.size(); ++c) {
        const Jp2kSizComponent& info = siz_.components[c];
        if (info.isSigned)
            continue;
        const int shift = 1 << (info.depth - 1);
        int16_t* plane = components[c].plane;
        const size_t samples = size_t { components[c].width } * components[c].height;
        for (size_t i = 0; i < samples; ++i)
            plane[i] = static_cast<int16_t>(plane[i] + shift);
    }

    if (!image)
        return kJp2kOk;
    for (size_t c = 1; c < components.size(); ++c) {
        if (components[c].width != components[0].width || components[c].height != components[0].height) {
            message('B', 3, "jp2k decodeDataBuf: components 0, %d have different sizes; unimplemented\n",
                static_cast<int>(c));
            return kJp2kFailed;
        }
    }
    const size_t count = components.size();
    const size_t samples = size_t { components[0].width } * components[0].height;
    auto toByte = [](int16_t sample) { return static_cast<uint8_t>(std::clamp<int>(sample, 0, 255)); };
    if (count == 3) {
        // The imagery's case, in one pass over the three planes.
        const int16_t* red = components[0].plane;
        const int16_t* green = components[1].plane;
        const int16_t* blue = components[2].plane;
        for (size_t i = 0; i < samples; ++i) {
            image[3 * i] = toByte(red[i]);
            image[3 * i + 1] = toByte(green[i]);
            image[3 * i + 2] = toByte(blue[i]);
        }
        return kJp2kOk;
    }
    for (size_t c = 0; c < count; ++c) {
        const int16_t* plane = components[c].plane;
        uint8_t* out = image + c;
        for (size_t i = 0; i < samples; ++i)
            out[i * count] = toByte(plane[i]);
    }
    return kJp2kOk;
}

} // namespace

int processDataBuf(int sodCount, const Jp2kHeaders& headers, const uint8_t* data, size_t length,
    const Jp2kVerbosity& verbosity, uint8_t* image)
{
    JP2K_CHECK(sodCount == 1); // one tile-part
    JP2K_CHECK(headers.siz && headers.cod && headers.qcd);
    const Jp2kSiz& siz = *headers.siz;
    const Jp2kCod& cod = *headers.cod;
    JP2K_CHECK(cod.scod == 0); // no precincts, SOP or EPH
    // Of the code-block styles only predictable termination (0x10) leaves the
    // passes decoding as in the default style; bypass, context reset,
    // termination on each pass, vertically causal contexts, segmentation
    // symbols and the reserved bits would all decode to wrong samples.
    JP2K_CHECK((cod.blockStyle & ~kPredictableTermination) == 0);
    JP2K_CHECK(siz.xtosiz == 0 && siz.ytosiz == 0 && siz.xosiz == 0 && siz.yosiz == 0);
    if (cod.progression != 0) {
        jp2kMessage(
            verbosity, 'B', 'B', 3, "jp2k processDataBuf: progression order %d not implemented\n", cod.progression);
        return kJp2kFailed;
    }
    JP2K_CHECK(cod.levels <= kMaxLevels);

    std::unique_ptr<TileData> tile;
    if (TileData::create(siz.xsiz, siz.ysiz, siz.csiz, cod.levels, verbosity, tile) != kJp2kOk)
        return kJp2kFailed;
    // Every level must leave rows and columns of 2 samples or more for the
    // wavelet; refuse before reading packets of a tile that cannot be rebuilt.
    JP2K_CHECK(waveletLinesLongEnough(tile->components[0]));
    JP2K_CHECK(codeBlockCount(*tile, cod) <= kMaxCodeBlocks);

    TileDecoder decoder(headers, verbosity);
    const int packets = decoder.readPackets(*tile, data, length);
    if (packets == kJp2kFailed)
        return kJp2kFailed;
    // A stream that ended early (result 1) still yields the image of the
    // packets read so far; missing coefficients are 0.
    if (decoder.decodeDataBuf(*tile, image) != kJp2kOk)
        return kJp2kFailed;
    return packets;
}
