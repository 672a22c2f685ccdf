// Code-block decoding: the three coding passes over the bit-planes of one code
// block, driven by the MQ decoder, then the mid-point reconstruction of a
// block whose last passes are missing.
#pragma once

#include "common/compress/wavelet/C.h"
#include "common/compress/wavelet/TileData.h"

#include <vector>

// Where a code block lies in its subband and what its packet said about it.
struct Jp2kCodeBlock {
    uint32_t x0 = 0, y0 = 0, width = 0, height = 0; // in subband coordinates
    int planes = 0; // magnitude bit-planes still to code (Mb - zero bit-planes), 1..12
    int passes = 0; // coding passes present in the data
    int passesLeft = 0; // passes of the budget that the data lack
    const uint8_t* data = nullptr;
    size_t length = 0;
};

// Working state reused from one code block to the next.
class CodeBlockDecoder {
public:
    // Decodes `block` and writes its signed coefficients into `band`.
    int decode(const Jp2kBand& band, const Jp2kCodeBlock& block, const Jp2kVerbosity& verbosity);

private:
    // The passes take the MQ decoder as a local of decode(), where they are
    // inlined, so that its registers stay in machine registers.
    void significancePass(MqDecoder& mq, int plane);
    void refinementPass(MqDecoder& mq, int plane);
    void cleanupPass(MqDecoder& mq, int plane);
    int decodeSign(MqDecoder& mq, const uint32_t* state);
    void setSignificant(uint32_t x, uint32_t y, uint32_t* state, int sign, int plane);
    // Calls visit(x, top, rows, column, state) for every column of every
    // 4-row stripe, `column` pointing at its summary and `state` at its top
    // coefficient: the scan order of all three passes.
    template <typename Visit> void forEachStripeColumn(Visit&& visit);
    void writeBack(const Jp2kBand& band, const Jp2kCodeBlock& block, const Jp2kVerbosity& verbosity);

    const uint8_t* significanceContexts_ = nullptr;
    uint32_t width_ = 0, height_ = 0, stride_ = 0;
    // Coefficient states (word and neighbour significance), padded by one on
    // every side so that neighbours outside the block read as insignificant
    // without bounds checks.
    std::vector<uint32_t> states_;
    // Per column of each 4-row stripe (padded like the words): which of its
    // coefficients are significant and which were coded in this plane's
    // significance pass, and whether any has a significant neighbour, so that
    // the passes pick their rows from one load and skip the quiet columns
    // that make up most of a lossy block.
    std::vector<uint16_t> columns_;
    std::vector<uint8_t> data_; // the block's bytes and the MQ decoder's padding
};
