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

    // Decodes one symbol in `context` (DECODE of the standard: the LPS
    // sub-interval lies below the MPS one, and when the MPS interval became
    // the smaller the two exchange their symbols). Written without branches
    // on the outcome: the symbols of most contexts are too close to even odds
    // for a branch to be predicted, and a mispredicted branch costs more than
    // computing both ways.
    int decode(int context)
    {
        const State*& current = contexts_[context];
        const State* state = current;
        const uint32_t qe = state->qe;
        const uint32_t rest = a_ - qe;
        // All-ones masks rather than conditions, so that the compiler cannot
        // turn the selections back into branches.
        const uint32_t lpsInterval = static_cast<uint32_t>((c_ >> kHighShift) < qe);
        const uint32_t lps = lpsInterval ^ static_cast<uint32_t>(rest < qe);
        c_ -= (uint64_t { qe } << kHighShift) & (uint64_t { lpsInterval } - 1);
        const uint32_t a = rest ^ ((rest ^ qe) & (0u - lpsInterval));
        // Without renormalisation the state stays (transition 0).
        const uint32_t renormalises = static_cast<uint32_t>(a < 0x8000);
        current = state->next[renormalises * (1 + lps)];
        const int shift = __builtin_clz(a) - 16;
        if (ct_ < shift)
            fill();
        a_ = a << shift;
        c_ <<= shift;
        ct_ -= shift;
        return state->mps ^ static_cast<int>(lps);
    }

private:
    // One entry per (probability state, MPS): the standard's 47 states twice,
    // so that a context is a single index and the MPS switch is a table move.
    struct State {
        uint32_t qe;
        int mps;
        const State* next[3]; // itself (no renormalisation), after an MPS, after an LPS
    };
    static const std::array<State, 94> kStates;

    // C is the standard's register widened to 64 bits: its top 16 bits are
    // the part compared with A (bits 16-31 of the standard's C), and below
    // them `ct_` bits are already fed, where the standard holds at most 8.
    // Feeding bytes ahead of need changes nothing: each lands in the zero
    // bits below those fed before, where the standard's shifts would have
    // put it.
    static constexpr int kHighShift = 48;

    // Feeds bytes until more than 32 bits wait below the top 16. A byte
    // after 0xFF carries 7 bits (its top bit is the stuffed 0); 0xFF followed
    // by a byte above 0x8F is a marker (or the end of the data): it feeds 1
    // bits and stays put.
    void fill()
    {
        while (ct_ <= 32) {
            if (*byte_ == 0xFF) {
                const uint8_t next = byte_[1];
                if (next > 0x8F) {
                    c_ += uint64_t { 0xFF } << (kHighShift - 8 - ct_);
                    ct_ += 8;
                } else {
                    ++byte_;
                    c_ += uint64_t { next } << (kHighShift - 7 - ct_);
                    ct_ += 7;
                }
            } else {
                ++byte_;
                c_ += uint64_t { *byte_ } << (kHighShift - 8 - ct_);
                ct_ += 8;
            }
        }
    }

    // Shifts A left until its top bit (0x8000) is set, and C with it.
    void renormalise()
    {
        const int shift = __builtin_clz(a_) - 16;
        if (ct_ < shift)
            fill();
        a_ <<= shift;
        c_ <<= shift;
        ct_ -= shift;
    }

    const uint8_t* byte_ = nullptr; // the byte last fed into C
    uint32_t a_ = 0;
    int ct_ = 0;
    uint64_t c_ = 0;
    // Each context points at its state: one load fewer per symbol than an
    // index, and no byte-wide stores that could alias the registers.
    const State* contexts_[kContexts] = {};
};
