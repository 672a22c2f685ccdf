// The MQ arithmetic decoder of the code blocks: the standard's registers A, C
// and CT over one code block's bytes and 19 adaptive contexts. The bytes must
// be followed by two 0xFF: the decoder takes them for a marker and feeds 1
// bits from then on without moving, so it needs no bounds check and never
// reads past them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class MqDecoder {
public:
    static constexpr int kContexts = 19;
    static constexpr int kUniformContext = 18;
    static constexpr int kRunLengthContext = 17;

    static constexpr size_t kPadding = 2; // 0xFF bytes after the data

    // Starts on the bytes at `data` (followed by kPadding 0xFF) with the
    // contexts in their initial states (all-zero significance context 4,
    // run-length 3, uniform 46).
    void start(const uint8_t* data);

    int decode(int context)
    {
        const State*& current = contexts_[context];
        const State& state = *current;
        a_ -= state.qe;
        int symbol;
        // The LPS sub-interval lies below the MPS one; when the MPS interval
        // became the smaller, the two exchange their symbols.
        if ((c_ >> 16) < state.qe) {
            if (a_ < state.qe) {
                symbol = state.mps;
                current = state.nextMps;
            } else {
                symbol = 1 - state.mps;
                current = state.nextLps;
            }
            a_ = state.qe;
        } else {
            c_ -= uint32_t{state.qe} << 16;
            if (a_ & 0x8000)
                return state.mps;
            if (a_ < state.qe) {
                symbol = 1 - state.mps;
                current = state.nextLps;
            } else {
                symbol = state.mps;
                current = state.nextMps;
            }
        }
        renormalise();
        return symbol;
    }

private:
    // One entry per (probability state, MPS): the standard's 47 states twice,
    // so that a context is a single index and the MPS switch is a table move.
    struct State {
        uint32_t qe;
        int mps;
        const State* nextMps;
        const State* nextLps;
    };
    static const std::array<State, 94> kStates;

    void byteIn()
    {
        if (*byte_ == 0xFF) {
            const uint8_t next = byte_[1];
            if (next > 0x8F) {
                // A marker (or the end of the data): feed 1 bits, stay put.
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++byte_;
                c_ += uint32_t{next} << 9;
                ct_ = 7;
            }
        } else {
            ++byte_;
            c_ += uint32_t{*byte_} << 8;
            ct_ = 8;
        }
    }

    // Shifts A left until its top bit (0x8000) is set, feeding a byte into C
    // each time CT runs out; whole runs of shifts at once.
    void renormalise()
    {
        int shift = __builtin_clz(a_) - 16;
        for (;;) {
            if (ct_ == 0)
                byteIn();
            const int step = shift < ct_ ? shift : ct_;
            a_ <<= step;
            c_ <<= step;
            ct_ -= step;
            shift -= step;
            if (shift == 0)
                return;
        }
    }

    const uint8_t* byte_ = nullptr; // the byte last fed into C
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    int ct_ = 0;
    // Each context points at its state: one load fewer per symbol than an
    // index, and no byte-wide stores that could alias the registers.
    const State* contexts_[kContexts] = {};
};
