#include "common/compress/wavelet/D.h"

#include <algorithm>
#include <array>

namespace {

// The coefficient word while a block is decoded.
constexpr uint16_t kSign = 0x8000;
constexpr uint16_t kSignificant = 0x4000;
constexpr uint16_t kVisited = 0x2000;     // coded in this bit-plane's significance pass
constexpr uint16_t kFirstRefine = 0x1000; // significant, not yet refined
constexpr uint16_t kMagnitude = 0x0FFF;

// Neighbour bits: which of the 8 neighbours are significant.
constexpr uint8_t kNW = 0x01, kN = 0x02, kNE = 0x04, kW = 0x08, kE = 0x10, kSW = 0x20, kS = 0x40, kSE = 0x80;

constexpr int kFirstRefineQuiet = 14; // first refinement, no significant neighbour
constexpr int kFirstRefineBusy = 15;
constexpr int kLaterRefine = 16;

int count(uint8_t mask, uint8_t bits) { return __builtin_popcount(mask & bits); }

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
    std::array<ContextTable, 3> tables{};
    const Jp2kOrientation orientations[3] = {Jp2kOrientation::LL, Jp2kOrientation::HL, Jp2kOrientation::HH};
    for (int t = 0; t < 3; ++t)
        for (int mask = 0; mask < 256; ++mask)
            tables[t][mask] = static_cast<uint8_t>(significanceContext(orientations[t], static_cast<uint8_t>(mask)));
    return tables;
}();

const uint8_t* tableFor(Jp2kOrientation orientation)
{
    switch (orientation) {
    case Jp2kOrientation::HL: return kSignificanceTables[1].data();
    case Jp2kOrientation::HH: return kSignificanceTables[2].data();
    default: return kSignificanceTables[0].data();
    }
}

// +1 for a significant positive neighbour, -1 for a negative one, else 0.
int signContribution(uint16_t word) { return (word & kSignificant) ? ((word & kSign) ? -1 : 1) : 0; }

} // namespace

int CodeBlockDecoder::decodeSign(size_t index)
{
    const uint16_t* c = coefficients_.data();
    const int h = std::clamp(signContribution(c[index - 1]) + signContribution(c[index + 1]), -1, 1);
    const int v = std::clamp(signContribution(c[index - stride_]) + signContribution(c[index + stride_]), -1, 1);
    // Sign context and the bit that flips the decoded symbol, by (h, v).
    static constexpr uint8_t kContext[3][3] = {{13, 12, 11}, {10, 9, 10}, {11, 12, 13}};
    static constexpr uint8_t kFlip[3][3] = {{1, 1, 1}, {1, 0, 0}, {0, 0, 0}};
    return mq_.decode(kContext[h + 1][v + 1]) ^ kFlip[h + 1][v + 1];
}

void CodeBlockDecoder::setSignificant(size_t index, int sign, int plane)
{
    uint16_t& word = coefficients_[index];
    word = static_cast<uint16_t>((word & kVisited) | kSignificant | kFirstRefine | (sign ? kSign : 0) | (1u << plane));
    uint8_t* n = neighbours_.data();
    n[index - stride_ - 1] |= kSE;
    n[index - stride_] |= kS;
    n[index - stride_ + 1] |= kSW;
    n[index - 1] |= kE;
    n[index + 1] |= kW;
    n[index + stride_ - 1] |= kNE;
    n[index + stride_] |= kN;
    n[index + stride_ + 1] |= kNW;
}

void CodeBlockDecoder::significancePass(int plane)
{
    uint16_t* c = coefficients_.data();
    const uint8_t* n = neighbours_.data();
    for (uint32_t top = 0; top < height_; top += 4) {
        const uint32_t bottom = std::min(top + 4, height_);
        for (uint32_t x = 0; x < width_; ++x) {
            for (uint32_t y = top; y < bottom; ++y) {
                const size_t index = (y + 1) * stride_ + x + 1;
                if ((c[index] & kSignificant) || n[index] == 0)
                    continue;
                if (mq_.decode(significanceContexts_[n[index]]))
                    setSignificant(index, decodeSign(index), plane);
                c[index] |= kVisited;
            }
        }
    }
}

void CodeBlockDecoder::refinementPass(int plane)
{
    uint16_t* c = coefficients_.data();
    const uint8_t* n = neighbours_.data();
    for (uint32_t top = 0; top < height_; top += 4) {
        const uint32_t bottom = std::min(top + 4, height_);
        for (uint32_t x = 0; x < width_; ++x) {
            for (uint32_t y = top; y < bottom; ++y) {
                const size_t index = (y + 1) * stride_ + x + 1;
                const uint16_t word = c[index];
                if ((word & (kSignificant | kVisited)) != kSignificant)
                    continue;
                const int context =
                    (word & kFirstRefine) ? (n[index] ? kFirstRefineBusy : kFirstRefineQuiet) : kLaterRefine;
                const unsigned bit = static_cast<unsigned>(mq_.decode(context));
                c[index] = static_cast<uint16_t>((word & ~kFirstRefine) | (bit << plane));
            }
        }
    }
}

void CodeBlockDecoder::cleanupPass(int plane)
{
    uint16_t* c = coefficients_.data();
    const uint8_t* n = neighbours_.data();
    for (uint32_t top = 0; top < height_; top += 4) {
        const uint32_t bottom = std::min(top + 4, height_);
        for (uint32_t x = 0; x < width_; ++x) {
            uint32_t y = top;
            const size_t first = (top + 1) * stride_ + x + 1;
            // Run-length mode: a full column of four untouched coefficients
            // with no significant neighbour.
            if (bottom - top == 4) {
                bool quiet = true;
                for (uint32_t k = 0; k < 4 && quiet; ++k)
                    quiet = (c[first + k * stride_] & (kSignificant | kVisited)) == 0 && n[first + k * stride_] == 0;
                if (quiet) {
                    if (!mq_.decode(MqDecoder::kRunLengthContext))
                        continue;
                    uint32_t row = static_cast<uint32_t>(mq_.decode(MqDecoder::kUniformContext)) << 1;
                    row |= static_cast<uint32_t>(mq_.decode(MqDecoder::kUniformContext));
                    const size_t index = first + row * stride_;
                    setSignificant(index, decodeSign(index), plane);
                    y = top + row + 1;
                }
            }
            for (; y < bottom; ++y) {
                const size_t index = (y + 1) * stride_ + x + 1;
                if (!(c[index] & (kSignificant | kVisited)) && mq_.decode(significanceContexts_[n[index]]))
                    setSignificant(index, decodeSign(index), plane);
                c[index] &= static_cast<uint16_t>(~kVisited);
            }
        }
    }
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
    const size_t words = size_t{stride_} * (height_ + 2);
    coefficients_.assign(words, 0);
    neighbours_.assign(words, 0);
    significanceContexts_ = tableFor(band.orientation);
    mq_.start(block.data, block.length);

    // Cleanup on the top plane, then significance, refinement and cleanup on
    // each lower plane.
    int plane = block.planes - 1;
    cleanupPass(plane);
    for (int pass = 1; pass < block.passes; ++pass) {
        switch (pass % 3) {
        case 1: significancePass(--plane); break;
        case 2: refinementPass(plane); break;
        default: cleanupPass(plane); break;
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
    int add = 0;         // for every significant coefficient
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
    const uint16_t* c = coefficients_.data();
    for (uint32_t y = 0; y < height_; ++y) {
        int16_t* out = band.data + size_t{block.y0 + y} * band.width + block.x0;
        const uint16_t* row = c + (y + 1) * stride_ + 1;
        for (uint32_t x = 0; x < width_; ++x) {
            const uint16_t word = row[x];
            if (!(word & kSignificant)) {
                out[x] = 0;
                continue;
            }
            const int magnitude = (word & kMagnitude) + ((addVisited >= 0 && (word & kVisited)) ? addVisited : add);
            out[x] = static_cast<int16_t>((word & kSign) ? -magnitude : magnitude);
        }
    }
}
