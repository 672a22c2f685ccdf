// The MQ arithmetic decoder of the code blocks: the standard's registers A, C
// and CT over one code block's bytes and 19 adaptive contexts. Bytes past the
// end of the code block read as 0xFF, so a short block feeds 1 bits exactly as
// a marker would and never reads outside its buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class MqDecoder {
public:
    static constexpr int kContexts = 19;
    static constexpr int kUniformContext = 18;
    static constexpr int kRunLengthContext = 17;

    // Starts on `length` bytes at `data` with the contexts in their initial
    // states (all-zero significance context 4, run-length 3, uniform 46).
    void start(const uint8_t* data, size_t length);

    int decode(int context)
    {
        uint8_t& index = contexts_[context];
        const State& state = kStates[index];
        a_ -= state.qe;
        int symbol;
        // The LPS sub-interval lies below the MPS one; when the MPS interval
        // became the smaller, the two exchange their symbols.
        if ((c_ >> 16) < state.qe) {
            if (a_ < state.qe) {
                symbol = state.mps;
                index = state.nextMps;
            } else {
                symbol = 1 - state.mps;
                index = state.nextLps;
            }
            a_ = state.qe;
        } else {
            c_ -= uint32_t{state.qe} << 16;
            if (a_ & 0x8000)
                return state.mps;
            if (a_ < state.qe) {
                symbol = 1 - state.mps;
                index = state.nextLps;
            } else {
                symbol = state.mps;
                index = state.nextMps;
            }
        }
        renormalise();
        return symbol;
    }

private:
    // One entry per (probability state, MPS): the standard's 47 states twice,
    // so that a context is a single index and the MPS switch is a table move.
    struct State {
        uint16_t qe;
        uint8_t mps;
        uint8_t nextMps;
        uint8_t nextLps;
    };
    static const std::array<State, 94> kStates;

    uint8_t byteAt(size_t position) const { return position < length_ ? data_[position] : 0xFF; }

    void byteIn()
    {
        if (byteAt(position_) == 0xFF) {
            const uint8_t next = byteAt(position_ + 1);
            if (next > 0x8F) {
                // A marker (or the end of the data): feed 1 bits, stay put.
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++position_;
                c_ += uint32_t{next} << 9;
                ct_ = 7;
            }
        } else {
            ++position_;
            c_ += uint32_t{byteAt(position_)} << 8;
            ct_ = 8;
        }
    }

    void renormalise()
    {
        do {
            if (ct_ == 0)
                byteIn();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while (!(a_ & 0x8000));
    }

    const uint8_t* data_ = nullptr;
    size_t length_ = 0;
    size_t position_ = 0;
    uint32_t a_ = 0;
    uint32_t c_ = 0;
    int ct_ = 0;
    uint8_t contexts_[kContexts] = {};
};
