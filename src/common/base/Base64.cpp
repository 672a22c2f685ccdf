/*
 * Converts between bytes and Base64 text, three bytes to four characters at a time, by way of a
 * 24-bit number cut into 6-bit slices. The encoder indexes kAlphabet directly and the decoder uses
 * an inverse table built from it at compile time, so the two directions cannot disagree about a
 * character. Nothing is kept between calls.
 */
#include "common/base/Base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kNotInAlphabet = -1;

struct DecodeTable {
    int8_t values[256];
    constexpr DecodeTable()
        : values()
    {
        // Zero is the value of 'A', so entries outside the alphabet need an explicit mark.
        for (int c = 0; c < 256; ++c)
            values[c] = kNotInAlphabet;
        for (int i = 0; i < 64; ++i)
            values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

constexpr DecodeTable kDecode;

int valueOf(char c)
{
    // Where char is signed, a byte from 128 up would be a negative index without the cast.
    return kDecode.values[static_cast<unsigned char>(c)];
}

} // namespace

int base64Encode(const uint8_t* input, size_t length, char* output, size_t* outputLength)
{
    size_t written = 0;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t group = uint32_t(input[i]) << 16 | uint32_t(input[i + 1]) << 8 | input[i + 2];
        output[written++] = kAlphabet[(group >> 18) & 63];
        output[written++] = kAlphabet[(group >> 12) & 63];
        output[written++] = kAlphabet[(group >> 6) & 63];
        output[written++] = kAlphabet[group & 63];
    }
    const size_t rest = length - i;
    if (rest > 0) {
        // Absent bytes count as zero bits: "Hi" (0x48 0x69) gives the slices 18, 6 and 36, so
        // "SGk="; "H" alone gives 18 and 0, so "SA==".
        const uint32_t group = uint32_t(input[i]) << 16 | (rest == 2 ? uint32_t(input[i + 1]) << 8 : 0);
        output[written++] = kAlphabet[(group >> 18) & 63];
        output[written++] = kAlphabet[(group >> 12) & 63];
        output[written++] = rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
        output[written++] = '=';
    }
    *outputLength = written;
    return 0;
}

int base64Decode(const char* input, size_t length, uint8_t* output, size_t* outputLength)
{
    if (length % 4 != 0)
        return -1;
    size_t written = 0;
    for (size_t i = 0; i < length; i += 4) {
        const bool lastGroup = i + 4 == length;
        const int v0 = valueOf(input[i]);
        const int v1 = valueOf(input[i + 1]);
        int v2 = valueOf(input[i + 2]);
        int v3 = valueOf(input[i + 3]);
        if (v0 == kNotInAlphabet || v1 == kNotInAlphabet)
            return -1;
        int bytes = 3;
        if (lastGroup && input[i + 2] == '=') {
            // The fourth character may be "=" or any alphabet character.
            if (input[i + 3] != '=' && v3 == kNotInAlphabet)
                return -1;
            bytes = 1;
            // The table gives -1 for '=', whose set bits would spoil the group.
            v2 = v3 = 0;
        } else if (lastGroup && input[i + 3] == '=') {
            if (v2 == kNotInAlphabet)
                return -1;
            bytes = 2;
            v3 = 0;
        } else if (v2 == kNotInAlphabet || v3 == kNotInAlphabet) {
            // An '=' in the third or fourth place of an earlier group ends here too.
            return -1;
        }
        const uint32_t group = uint32_t(v0) << 18 | uint32_t(v1) << 12 | uint32_t(v2) << 6 | uint32_t(v3);
        // "SGk=" makes the group 0x486900, and with bytes at 2 just 0x48 and 0x69 are written.
        output[written++] = static_cast<uint8_t>(group >> 16);
        if (bytes > 1)
            output[written++] = static_cast<uint8_t>(group >> 8);
        if (bytes > 2)
            output[written++] = static_cast<uint8_t>(group);
    }
    *outputLength = written;
    return 0;
}
