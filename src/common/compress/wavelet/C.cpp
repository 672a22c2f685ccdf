#include "common/compress/wavelet/C.h"

#include <array>

namespace {

// The probability estimation table: Qe, next state after an MPS, next state
// after an LPS, and whether an LPS switches the MPS sense.
struct QeRow {
    uint16_t qe;
    uint8_t nmps;
    uint8_t nlps;
    uint8_t switchMps;
};

constexpr QeRow kQeTable[47] = {
    { 0x5601, 1, 1, 1 },
    { 0x3401, 2, 6, 0 },
    { 0x1801, 3, 9, 0 },
    { 0x0AC1, 4, 12, 0 },
    { 0x0521, 5, 29, 0 },
    { 0x0221, 38, 33, 0 },
    { 0x5601, 7, 6, 1 },
    { 0x5401, 8, 14, 0 },
    { 0x4801, 9, 14, 0 },
    { 0x3801, 10, 14, 0 },
    { 0x3001, 11, 17, 0 },
    { 0x2401, 12, 18, 0 },
    { 0x1C01, 13, 20, 0 },
    { 0x1601, 29, 21, 0 },
    { 0x5601, 15, 14, 1 },
    { 0x5401, 16, 14, 0 },
    { 0x5101, 17, 15, 0 },
    { 0x4801, 18, 16, 0 },
    { 0x3801, 19, 17, 0 },
    { 0x3401, 20, 18, 0 },
    { 0x3001, 21, 19, 0 },
    { 0x2801, 22, 19, 0 },
    { 0x2401, 23, 20, 0 },
    { 0x2201, 24, 21, 0 },
    { 0x1C01, 25, 22, 0 },
    { 0x1801, 26, 23, 0 },
    { 0x1601, 27, 24, 0 },
    { 0x1401, 28, 25, 0 },
    { 0x1201, 29, 26, 0 },
    { 0x1101, 30, 27, 0 },
    { 0x0AC1, 31, 28, 0 },
    { 0x09C1, 32, 29, 0 },
    { 0x08A1, 33, 30, 0 },
    { 0x0521, 34, 31, 0 },
    { 0x0441, 35, 32, 0 },
    { 0x02A1, 36, 33, 0 },
    { 0x0221, 37, 34, 0 },
    { 0x0141, 38, 35, 0 },
    { 0x0111, 39, 36, 0 },
    { 0x0085, 40, 37, 0 },
    { 0x0049, 41, 38, 0 },
    { 0x0025, 42, 39, 0 },
    { 0x0015, 43, 40, 0 },
    { 0x0009, 44, 41, 0 },
    { 0x0005, 45, 42, 0 },
    { 0x0001, 45, 43, 0 },
    { 0x5601, 46, 46, 0 },
};

constexpr uint32_t stateIndex(int row, int mps)
{
    return static_cast<uint32_t>(row * 2 + mps);
}

// Initial states of the contexts: uniform 46, run-length 3, the all-zero
// significance context 4, every other 0; MPS 0 throughout.
constexpr uint32_t kInitialUniform = stateIndex(46, 0);
constexpr uint32_t kInitialRunLength = stateIndex(3, 0);
constexpr uint32_t kInitialZeroContext = stateIndex(4, 0);

} // namespace

const std::array<MqDecoder::State, 94> MqDecoder::kStates = [] {
    std::array<State, 94> states {};
    for (int i = 0; i < 94; ++i) {
        const QeRow& row = kQeTable[i / 2];
        const int mps = i % 2;
        const int mpsAfterLps = row.switchMps ? 1 - mps : mps;
        const State* nextMps = &kStates[stateIndex(row.nmps, mps)];
        const State* nextLps = &kStates[stateIndex(row.nlps, mpsAfterLps)];
        states[i] = { row.qe, mps, { &kStates[i], nextMps, nextLps } };
    }
    return states;
}();

void MqDecoder::start(const uint8_t* data)
{
    for (const State*& context : contexts_)
        context = &kStates[0];
    contexts_[0] = &kStates[kInitialZeroContext];
    contexts_[kRunLengthContext] = &kStates[kInitialRunLength];
    contexts_[kUniformContext] = &kStates[kInitialUniform];
    // INITDEC: the first byte in the top bits, the next fed below it, then
    // 7 shifts.
    byte_ = data;
    c_ = uint64_t { *byte_ } << kHighShift;
    ct_ = 0;
    fill();
    c_ <<= 7;
    ct_ -= 7;
    a_ = 0x8000;
}
