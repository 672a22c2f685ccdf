#include "common/compress/wavelet/D.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>

namespace {

// The state of a coefficient while its block is decoded: the 16-bit
// coefficient word in the low half, and in bits 16-23 which of its 8
// neighbours are significant, so that one load gives both. Whether it was
// coded in this bit-plane's significance pass is kept per stripe column (below).
constexpr uint32_t kSign = 0x8000;
constexpr uint32_t kSignificant = 0x4000;
constexpr uint32_t kFirstRefine = 0x1000; // significant, not yet refined
constexpr uint32_t kMagnitude = 0x0FFF;
constexpr int kNeighbourShift = 16;
constexpr uint32_t kNeighbourMask = 0xFFu << kNeighbourShift;

// Neighbour bits: which of the 8 neighbours are significant.
constexpr uint8_t kNW = 0x01, kN = 0x02, kNE = 0x04, kW = 0x08, kE = 0x10, kSW = 0x20, kS = 0x40, kSE = 0x80;

constexpr int kLaterRefine = 16;

int count(uint8_t mask, uint8_t bits)
{
    return __builtin_popcount(mask & bits);
}

// Significance context labels by orientation. LL and LH share a table; HL is
// the same with horizontal and vertical exchanged; HH keys on the diagonals.
int significanceContext(Jp2kOrientation orientation, uint8_t mask)
{
    int h = count(mask, kW | kE), v = count(mask, kN | kS);
    const int d = count(mask, kNW | kNE | kSW | kSE);
    if (orientation == Jp2kOrientation::HL)
        std::swap(h, v);
    if (orientation == Jp2kOrientation::HH) {
        const int hv = h + v;
        if (d >= 3)
            return 8;
        if (d == 2)
            return hv >= 1 ? 7 : 6;
        if (d == 1)
            return hv >= 2 ? 5 : hv == 1 ? 4 : 3;
        return hv >= 2 ? 2 : hv == 1 ? 1 : 0;
    }
    if (h == 2)
        return 8;
    if (h == 1)
        return v >= 1 ? 7 : d >= 1 ? 6 : 5;
    if (v == 2)
        return 4;
    if (v == 1)
        return 3;
    return d >= 2 ? 2 : d;
}

using ContextTable = std::array<uint8_t, 256>;

const std::array<ContextTable, 3> kSignificanceTables = [] {
    std::array<ContextTable, 3> tables {};
    const Jp2kOrientation orientations[3] = { Jp2kOrientation::LL, Jp2kOrientation::HL, Jp2kOrientation::HH };
    for (int t = 0; t < 3; ++t)
        for (int mask = 0; mask < 256; ++mask)
            tables[t][mask] = static_cast<uint8_t>(significanceContext(orientations[t], static_cast<uint8_t>(mask)));
    return tables;
}();

const uint8_t* tableFor(Jp2kOrientation orientation)
{
    switch (orientation) {
    case Jp2kOrientation::HL:
        return kSignificanceTables[1].data();
    case Jp2kOrientation::HH:
        return kSignificanceTables[2].data();
    default:
        return kSignificanceTables[0].data();
    }
}

// Column summary bits, per column of a 4-row stripe; bit k of a mask is row k.
constexpr uint16_t kColumnSignificant = 0x000F; // mask: significant
constexpr int kColumnVisitedShift = 4; // mask in bits 4-7: coded in this plane's significance pass
constexpr uint16_t kColumnVisited = 0x00F0;
constexpr uint16_t kColumnNeighbour = 0x0100; // a coefficient has a significant neighbour

// Sign coding: the context and the bit that flips the decoded symbol, keyed
// by the significance and sign of the W, E, N and S neighbours (two bits
// each: bit 0 significant, bit 1 negative, as bits 14 and 15 of the word).
struct SignContext {
    uint8_t context;
    uint8_t flip;
};

const std::array<SignContext, 256> kSignContexts = [] {
    // by h and v contributions, each -1, 0 or +1
    constexpr uint8_t kContext[3][3] = { { 13, 12, 11 }, { 10, 9, 10 }, { 11, 12, 13 } };
    constexpr uint8_t kFlip[3][3] = { { 1, 1, 1 }, { 1, 0, 0 }, { 0, 0, 0 } };
    auto contribution = [](int bits) { return (bits & 1) ? ((bits & 2) ? -1 : 1) : 0; };
    std::array<SignContext, 256> table {};
    for (int key = 0; key < 256; ++key) {
        const int h = std::clamp(contribution(key & 3) + contribution(key >> 2 & 3), -1, 1);
        const int v = std::clamp(contribution(key >> 4 & 3) + contribution(key >> 6 & 3), -1, 1);
        table[key] = { kContext[h + 1][v + 1], kFlip[h + 1][v + 1] };
    }
    return table;
}();

// Row of the column summary that holds padded row `paddedRow` (0 = the row
// above the block): rows -1, 0..3, 4..7, ... map to 0, 1, 2, ...
constexpr uint32_t summaryRow(uint32_t paddedRow)
{
    return (paddedRow + 3) >> 2;
}

} // namespace

[[gnu::always_inline]] inline int CodeBlockDecoder::decodeSign(MqDecoder& mq, const uint32_t* state)
{
    const ptrdiff_t stride = stride_;
    const unsigned key = (state[-1] >> 14 & 3) | (state[1] >> 14 & 3) << 2 | (state[-stride] >> 14 & 3) << 4
        | (state[stride] >> 14 & 3) << 6;
    const SignContext& sign = kSignContexts[key];
    return mq.decode(sign.context) ^ sign.flip;
}

[[gnu::always_inline]] inline void CodeBlockDecoder::setSignificant(
    uint32_t x, uint32_t y, uint32_t* state, int sign, int plane)
{
    *state = (*state & kNeighbourMask) | kSignificant | kFirstRefine | (sign ? kSign : 0) | (1u << plane);
    const ptrdiff_t stride = stride_;
    state[-stride - 1] |= uint32_t { kSE } << kNeighbourShift;
    state[-stride] |= uint32_t { kS } << kNeighbourShift;
    state[-stride + 1] |= uint32_t { kSW } << kNeighbourShift;
    state[-1] |= uint32_t { kE } << kNeighbourShift;
    state[1] |= uint32_t { kW } << kNeighbourShift;
    state[stride - 1] |= uint32_t { kNE } << kNeighbourShift;
    state[stride] |= uint32_t { kN } << kNeighbourShift;
    state[stride + 1] |= uint32_t { kNW } << kNeighbourShift;
    // Padded rows y and y + 2 hold the neighbours above and below; their
    // stripes cover row y + 1 too.
    uint16_t* above = columns_.data() + summaryRow(y) * stride_ + x;
    uint16_t* below = columns_.data() + summaryRow(y + 2) * stride_ + x;
    above[0] |= kColumnNeighbour;
    above[1] |= kColumnNeighbour;
    above[2] |= kColumnNeighbour;
    below[0] |= kColumnNeighbour;
    below[1] |= kColumnNeighbour;
    below[2] |= kColumnNeighbour;
    columns_[summaryRow(y + 1) * stride_ + x + 1] |= static_cast<uint16_t>(1u << (y & 3));
}

template <typename Visit> [[gnu::always_inline]] inline void CodeBlockDecoder::forEachStripeColumn(Visit&& visit)
{
    const uint32_t width = width_, height = height_, stride = stride_;
    auto stripe = [&](uint32_t top, auto rows) {
        uint16_t* column = columns_.data() + summaryRow(top + 1) * stride + 1;
        uint32_t* first = states_.data() + (top + 1) * stride + 1;
        for (uint32_t x = 0; x < width; ++x)
            visit(x, top, rows, column + x, first + x);
    };
    // Full stripes get the row count as a constant, so the row loops unroll.
    uint32_t top = 0;
    for (; top + 4 <= height; top += 4)
        stripe(top, std::integral_constant<uint32_t, 4> {});
    if (top < height)
        stripe(top, height - top);
}

[[gnu::noinline]] void CodeBlockDecoder::significancePass(MqDecoder& shared, int plane)
{
    MqDecoder mq = shared; // a local copy keeps the registers out of memory
    const uint32_t stride = stride_;
    forEachStripeColumn([&](uint32_t x, uint32_t top, auto rows, uint16_t* column, uint32_t* state) {
        // Nothing to code where no coefficient has a significant neighbour or
        // every one is significant already.
        const unsigned all = (1u << rows) - 1;
        if (!(*column & kColumnNeighbour) || (*column & kColumnSignificant) == all)
            return;
        unsigned visited = 0;
        for (uint32_t k = 0; k < rows; ++k, state += stride) {
            const uint32_t word = *state;
            if ((word & kSignificant) || !(word >> kNeighbourShift))
                continue;
            if (mq.decode(significanceContexts_[word >> kNeighbourShift]))
                setSignificant(x, top + k, state, decodeSign(mq, state), plane);
            visited |= 1u << k;
        }
        *column |= static_cast<uint16_t>(visited << kColumnVisitedShift);
    });
    shared = mq;
}

[[gnu::noinline]] void CodeBlockDecoder::refinementPass(MqDecoder& shared, int plane)
{
    MqDecoder mq = shared;
    const uint32_t stride = stride_;
    forEachStripeColumn([&](uint32_t, uint32_t, auto, uint16_t* column, uint32_t* state) {
        // The rows to refine: significant, not coded in this plane's
        // significance pass. One loop over the set bits mispredicts far less
        // than a test per coefficient.
        unsigned pending = *column & kColumnSignificant & ~(*column >> kColumnVisitedShift);
        while (pending) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(pending));
            pending &= pending - 1;
            uint32_t* at = state + k * stride;
            const uint32_t word = *at;
            // 14 on the first refinement with no significant neighbour, 15
            // with one, 16 later.
            const uint32_t first = (word & kFirstRefine) != 0;
            const uint32_t busy = static_cast<uint32_t>((word >> kNeighbourShift) != 0);
            const int context = kLaterRefine - static_cast<int>(first * (2 - busy));
            const uint32_t bit = static_cast<uint32_t>(mq.decode(context));
            *at = (word & ~kFirstRefine) | (bit << plane);
        }
    });
    shared = mq;
}

[[gnu::noinline]] void CodeBlockDecoder::cleanupPass(MqDecoder& shared, int plane)
{
    MqDecoder mq = shared;
    forEachStripeColumn([&](uint32_t x, uint32_t top, auto rows, uint16_t* column, uint32_t* state) {
        const uint32_t stride = stride_;
        unsigned from = 0;
        // Run-length mode: a full column of four coefficients, none
        // significant, none with a significant neighbour (and so none coded
        // in this plane's significance pass).
        if (rows == 4 && *column == 0) {
            if (!mq.decode(MqDecoder::kRunLengthContext))
                return;
            unsigned k = static_cast<unsigned>(mq.decode(MqDecoder::kUniformContext)) << 1;
            k |= static_cast<unsigned>(mq.decode(MqDecoder::kUniformContext));
            setSignificant(x, top + k, state + k * stride, decodeSign(mq, state + k * stride), plane);
            from = k + 1;
        }
        // The rows to code: neither significant nor coded in this plane's
        // significance pass, which ends here.
        const unsigned summary = *column;
        unsigned pending = ~(summary | summary >> kColumnVisitedShift) & ((1u << rows) - (1u << from));
        *column = static_cast<uint16_t>(summary & ~kColumnVisited);
        while (pending) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(pending));
            pending &= pending - 1;
            uint32_t* at = state + k * stride;
            if (mq.decode(significanceContexts_[*at >> kNeighbourShift]))
                setSignificant(x, top + k, at, decodeSign(mq, at), plane);
        }
    });
    shared = mq;
}

int CodeBlockDecoder::decode(const Jp2kBand& band, const Jp2kCodeBlock& block, const Jp2kVerbosity& verbosity)
{
    constexpr uint32_t kMaxBlockWidth = 64;
    JP2K_CHECK(block.width <= kMaxBlockWidth);
    JP2K_CHECK(block.length >= 1);
    JP2K_CHECK(block.planes >= 1 && block.planes <= 12);
    JP2K_CHECK(block.passes >= 1 && block.passes <= 3 * block.planes - 2);

    width_ = block.width;
    height_ = block.height;
    stride_ = width_ + 2;
    const size_t words = size_t { stride_ } * (height_ + 2);
    states_.assign(words, 0);
    columns_.assign(size_t { stride_ } * (summaryRow(height_ + 1) + 1), 0);
    significanceContexts_ = tableFor(band.orientation);
    data_.assign(block.data, block.data + block.length);
    data_.insert(data_.end(), MqDecoder::kPadding, 0xFF);
    MqDecoder mq;
    mq.start(data_.data());

    // Cleanup on the top plane, then significance, refinement and cleanup on
    // each lower plane.
    int plane = block.planes - 1;
    cleanupPass(mq, plane);
    for (int pass = 1; pass < block.passes; ++pass) {
        switch (pass % 3) {
        case 1:
            significancePass(mq, --plane);
            break;
        case 2:
            refinementPass(mq, plane);
            break;
        default:
            cleanupPass(mq, plane);
            break;
        }
    }
    writeBack(band, block, verbosity);
    return kJp2kOk;
}

void CodeBlockDecoder::writeBack(const Jp2kBand& band, const Jp2kCodeBlock& block, const Jp2kVerbosity& verbosity)
{
    // Mid-point reconstruction: a truncated block's significant coefficients
    // get half the step of the lowest bit-plane decoded for them. With `left`
    // passes missing, the last pass decoded was a cleanup (left % 3 == 0), a
    // refinement (1) or a significance pass (2); after the latter, the
    // coefficients it coded know one plane more than the others.
    const int left = block.passesLeft;
    int add = 0; // for every significant coefficient
    int addVisited = -1; // for those coded in the last significance pass, when it differs
    if (left == 0) {
        jp2kMessage(verbosity, 'E', 'B', 7,
            "WARNING: this code block wasn't truncated, assuming the bit stream wasn't and not doing the E "
            "thing (jasper probably wouldn't either)\n");
    } else if (left % 3 == 0) {
        add = 1 << (left / 3 - 1);
    } else if (left % 3 == 1) {
        const int plane = (left - 1) / 3;
        add = plane > 0 ? 1 << (plane - 1) : 0;
    } else {
        const int plane = (left - 2) / 3;
        add = 1 << plane;
        if (plane > 0) {
            addVisited = 1 << (plane - 1);
        } else {
            addVisited = 0;
            jp2kMessage(verbosity, 'B', 'E', 6, "XXX hit unlikely case... please notify the programmer\n");
        }
    }
    // The band was zeroed and each block is written once: only significant
    // coefficients need storing.
    const uint32_t stride = stride_;
    forEachStripeColumn([&](uint32_t x, uint32_t top, auto rows, const uint16_t* column, const uint32_t* state) {
        const unsigned summary = *column;
        if (!(summary & kColumnSignificant))
            return;
        for (uint32_t k = 0; k < rows; ++k, state += stride) {
            const uint32_t word = *state;
            if (!(word & kSignificant))
                continue;
            const bool visited = summary >> (kColumnVisitedShift + k) & 1;
            const int magnitude = (word & kMagnitude) + ((addVisited >= 0 && visited) ? addVisited : add);
            band.data[size_t { block.y0 + top + k } * band.width + block.x0 + x]
                = static_cast<int16_t>((word & kSign) ? -magnitude : magnitude);
        }
    });
}
