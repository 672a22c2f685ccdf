// The MQ decoder against a plain transcription of the standard's procedures
// (INITDEC, DECODE, RENORMD, BYTEIN: one bit per shift, a 32-bit C that takes
// one byte at a time), on byte strings chosen to exercise the 0xFF rules:
// stuffed bytes, markers, data ending on 0xFF, and long runs past the end.
#include "common/compress/wavelet/C.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

// Decodes generated byte strings with both MqDecoder and a slow bit-by-bit model, and stops a run
// at the first symbol on which they differ. The test makes the data from a seed, pads it with 0xFF
// and starts both decoders on equal bytes. It then asks both for the same context at each step,
// because every symbol changes the state that later ones depend on. The model's decode() pulls
// input through byteIn() whenever its shift count runs out, and keeps its adaptive state per
// context.
class ReferenceMq {
public:
    explicit ReferenceMq(const std::vector<uint8_t>& padded)
        : bytes_(padded)
    {
        // Three contexts start at their own table rows; the others keep index 0 and mps 0 from
        // Context's initialisers.
        contexts_[0] = { 4, 0 };
        contexts_[MqDecoder::kRunLengthContext] = { 3, 0 };
        contexts_[MqDecoder::kUniformContext] = { 46, 0 };
        // The first byte goes to bits 16 to 23 and byteIn() adds the second below it. The shift by
        // 7 then uses up seven of the bits just loaded, leaving ct_ at 1, or at 0 after a stuffed
        // byte.
        c_ = uint32_t { bytes_[0] } << 16;
        byteIn();
        c_ <<= 7;
        ct_ -= 7;
        a_ = 0x8000;
    }

    int decode(int context)
    {
        Context& cx = contexts_[context];
        const Row& row = kTable[cx.index];
        int symbol;
        a_ -= row.qe;
        // The upper half of c_ picks the sub-interval: below qe is the lower one. Whichever of the
        // two is larger stands for the more probable symbol, hence the second test on a_. From a_
        // = 0x8000 in row 0, a_ drops to 0x29FF, less than 0x5601, so the lower part yields mps.
        if ((c_ >> 16) < row.qe) {
            if (a_ < row.qe) {
                symbol = cx.mps;
                cx.index = row.nmps;
            } else {
                symbol = 1 - cx.mps;
                // The symbol is taken before mps flips, so the flip affects only later decodes in
                // this context.
                if (row.switchMps)
                    cx.mps = 1 - cx.mps;
                cx.index = row.nlps;
            }
            a_ = row.qe;
        } else {
            c_ -= uint32_t { row.qe } << 16;
            // With bit 15 still set no shift is due, and the context stays in its row.
            if (a_ & 0x8000)
                return cx.mps;
            if (a_ < row.qe) {
                symbol = 1 - cx.mps;
                if (row.switchMps)
                    cx.mps = 1 - cx.mps;
                cx.index = row.nlps;
            } else {
                symbol = cx.mps;
                cx.index = row.nmps;
            }
        }
        // Doubles a_ until bit 15 is set again, at least once. 0x29FF goes to 0x53FE and then
        // 0xA7FC, two shifts. The byte is fetched before the shift, while c_ has its low bits free
        // for it.
        do {
            if (ct_ == 0)
                byteIn();
            a_ <<= 1;
            c_ <<= 1;
            --ct_;
        } while (!(a_ & 0x8000));
        return symbol;
    }

private:
    struct Row {
        uint16_t qe;
        uint8_t nmps, nlps, switchMps;
    };
    // The nmps and nlps columns index this same table. Row 46 leads only to itself, so the uniform
    // context never adapts, and row 45 repeats for as long as the probable symbol keeps coming.
    static constexpr Row kTable[47] = {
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
    struct Context {
        int index = 0;
        int mps = 0;
    };

    // Looks one byte ahead when standing on 0xFF, so the data needs at least two 0xFF bytes behind
    // it. On the padding the position stops moving, which lets decoding run on without end.
    void byteIn()
    {
        if (bytes_[position_] == 0xFF) {
            if (bytes_[position_ + 1] > 0x8F) {
                // A marker is not consumed: the position stays put and eight one bits are
                // supplied, now and at every later call.
                c_ += 0xFF00;
                ct_ = 8;
            } else {
                ++position_;
                // After 0xFF a byte brings only seven new bits, so it sits one place higher. Its
                // top bit adds into bit 16: 0x80 << 9 is 0x10000.
                c_ += uint32_t { bytes_[position_] } << 9;
                ct_ = 7;
            }
        } else {
            ++position_;
            c_ += uint32_t { bytes_[position_] } << 8;
            ct_ = 8;
        }
    }

    // Not a copy: the vector must outlive the model and stay unchanged while it decodes.
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
    uint32_t a_ = 0, c_ = 0;
    // Shifts left before the next byte is needed.
    int ct_ = 0;
    Context contexts_[MqDecoder::kContexts];
};

struct ByteCase {
    const char* name;
    // Returns the data without padding; the test appends that itself.
    std::function<std::vector<uint8_t>(std::mt19937&)> make;
};

// An ffPercent of 0 forces no 0xFF, but the random bytes can still be 0xFF by chance.
std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t count, int ffPercent)
{
    std::vector<uint8_t> out(count);
    for (uint8_t& byte : out)
        byte = static_cast<int>(rng() % 100) < ffPercent ? 0xFF : static_cast<uint8_t>(rng());
    return out;
}

const ByteCase kByteCases[] = {
    { "Random", [](std::mt19937& rng) { return randomBytes(rng, 300, 0); } },
    // 0xFF followed by small bytes (stuffing) and by large ones (markers)
    { "ManyFF", [](std::mt19937& rng) { return randomBytes(rng, 300, 30); } },
    { "StuffedBytesAbove0x7F",
        [](std::mt19937& rng) {
            std::vector<uint8_t> out;
            // The second byte runs from 0x80 to 0x8F, the stuffed values whose top bit is set but
            // which are not yet markers.
            for (int i = 0; i < 100; ++i)
                out.insert(out.end(), { 0xFF, static_cast<uint8_t>(0x80 + rng() % 0x10), static_cast<uint8_t>(rng()) });
            return out;
        } },
    { "EndsOnFF",
        [](std::mt19937& rng) {
            std::vector<uint8_t> out = randomBytes(rng, 40, 10);
            out.back() = 0xFF;
            return out;
        } },
    { "MarkerInside",
        [](std::mt19937& rng) {
            std::vector<uint8_t> out = randomBytes(rng, 60, 0);
            // 0x90 is the smallest value that makes a marker after 0xFF, so the 38 bytes behind it
            // must never influence a symbol.
            out[20] = 0xFF;
            out[21] = 0x90;
            return out;
        } },
    { "OneByte", [](std::mt19937& rng) { return randomBytes(rng, 1, 0); } },
    { "OneFF", [](std::mt19937&) { return std::vector<uint8_t> { 0xFF }; } },
    { "AllFF", [](std::mt19937&) { return std::vector<uint8_t>(50, 0xFF); } },
    { "Zeros", [](std::mt19937&) { return std::vector<uint8_t>(50, 0); } },
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const ByteCase& c, std::ostream* out)
{
    *out << c.name;
}

class MqAgainstReference : public testing::TestWithParam<ByteCase> { };

// Many more symbols than the bytes hold, so that every case also runs long
// past the end of its data; contexts are drawn at random, some runs keep to
// one context so that its state walks the whole table.
TEST_P(MqAgainstReference, DecodesTheSameSymbols)
{
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::vector<uint8_t> padded = GetParam().make(rng);
        const size_t length = padded.size();
        padded.insert(padded.end(), MqDecoder::kPadding, 0xFF);
        // An exact-size heap copy: AddressSanitizer sees any read past the padding.
        uint8_t* exact = static_cast<uint8_t*>(std::malloc(padded.size()));
        std::copy(padded.begin(), padded.end(), exact);
        MqDecoder mq;
        mq.start(exact);
        ReferenceMq reference(padded);
        // Three times the bit count plus 200: 300 bytes give 7400 symbols, one byte 224.
        const size_t symbols = length * 8 * 3 + 200;
        int context = 0;
        for (size_t i = 0; i < symbols; ++i) {
            // Seeds divisible by 4 hold a context for 64 symbols; the others draw a new one each
            // time.
            if (seed % 4 != 0 || i % 64 == 0)
                context = static_cast<int>(rng() % MqDecoder::kContexts);
            const int expected = reference.decode(context);
            const int got = mq.decode(context);
            if (got != expected) {
                ADD_FAILURE() << "seed " << seed << ": symbol " << i << " in context " << context << " is " << got
                              << ", expected " << expected;
                // After one wrong symbol the two states have parted and further differences say
                // nothing. Leaving only the inner loop still frees the copy.
                break;
            }
        }
        std::free(exact);
    }
}

INSTANTIATE_TEST_SUITE_P(Jp2k, MqAgainstReference, testing::ValuesIn(kByteCases),
    [](const testing::TestParamInfo<ByteCase>& info) { return std::string(info.param.name); });

} // namespace
