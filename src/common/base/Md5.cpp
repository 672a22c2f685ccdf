/*
 * Computes an MD5 digest incrementally, keeping the running state in a context the caller
 * supplies. md5Init sets it up, md5Update may then run repeatedly with input cut at arbitrary
 * points, and md5Final ends the message. Input passes through transform in 64-byte blocks, while a
 * shorter remainder waits in the context's buffer. md5Final zeroes the context, so another message
 * needs md5Init first.
 */
#include "common/base/Md5.h"

#include <cstring>

namespace {

// Per-step shift amounts, four per round.
constexpr int kShifts[4][4] = { { 7, 12, 17, 22 }, { 5, 9, 14, 20 }, { 4, 11, 16, 23 }, { 6, 10, 15, 21 } };

// floor(abs(sin(i + 1)) * 2^32) for step i.
constexpr uint32_t kSineTable[64] = {
    0xd76aa478,
    0xe8c7b756,
    0x242070db,
    0xc1bdceee,
    0xf57c0faf,
    0x4787c62a,
    0xa8304613,
    0xfd469501,
    0x698098d8,
    0x8b44f7af,
    0xffff5bb1,
    0x895cd7be,
    0x6b901122,
    0xfd987193,
    0xa679438e,
    0x49b40821,
    0xf61e2562,
    0xc040b340,
    0x265e5a51,
    0xe9b6c7aa,
    0xd62f105d,
    0x02441453,
    0xd8a1e681,
    0xe7d3fbc8,
    0x21e1cde6,
    0xc33707d6,
    0xf4d50d87,
    0x455a14ed,
    0xa9e3e905,
    0xfcefa3f8,
    0x676f02d9,
    0x8d2a4c8a,
    0xfffa3942,
    0x8771f681,
    0x6d9d6122,
    0xfde5380c,
    0xa4beea44,
    0x4bdecfa9,
    0xf6bb4b60,
    0xbebfbc70,
    0x289b7ec6,
    0xeaa127fa,
    0xd4ef3085,
    0x04881d05,
    0xd9d4d039,
    0xe6db99e5,
    0x1fa27cf8,
    0xc4ac5665,
    0xf4292244,
    0x432aff97,
    0xab9423a7,
    0xfc93a039,
    0x655b59c3,
    0x8f0ccc92,
    0xffeff47d,
    0x85845dd1,
    0x6fa87e4f,
    0xfe2ce6e0,
    0xa3014314,
    0x4e0811a1,
    0xf7537e82,
    0xbd3af235,
    0x2ad7d2bb,
    0xeb86d391,
};

// bits must lie between 1 and 31: at 0 the right shift would be by 32, which is undefined.
constexpr uint32_t rotateLeft(uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

// Assembles the value from single bytes, so neither the machine's byte order nor the pointer's
// alignment matters.
uint32_t readLittleEndian32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

void writeLittleEndian32(uint32_t value, uint8_t* bytes)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The four-round transform of one 64-byte block.
void transform(uint32_t state[4], const uint8_t block[64])
{
    uint32_t words[16];
    for (int i = 0; i < 16; ++i)
        words[i] = readLittleEndian32(block + 4 * i);

    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        uint32_t mixed;
        int wordIndex;
        switch (round) {
        case 0:
            mixed = (b & c) | (~b & d);
            wordIndex = step;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            wordIndex = (5 * step + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            wordIndex = (3 * step + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            wordIndex = (7 * step) % 16;
            break;
        }
        // Step 17, for example, is in round 1, takes word (5 * 17 + 1) % 16 = 6 and rotates by
        // kShifts[1][1] = 9. The unsigned sums wrap modulo 2^32, as the algorithm requires.
        const uint32_t rotated = rotateLeft(a + mixed + kSineTable[step] + words[wordIndex], kShifts[round][step % 4]);
        a = d;
        d = c;
        c = b;
        b = b + rotated;
    }
    // Added to the old state rather than stored over it, which chains each block to those before
    // it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

} // namespace

void md5Init(MD5Context* context)
{
    context->count[0] = 0;
    context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void md5Update(MD5Context* context, const uint8_t* bytes, uint32_t length)
{
    uint32_t buffered = (context->count[0] >> 3) & 0x3f;
    // The shift drops the top three bits of length, which length >> 29 adds to the high word
    // below. A low word smaller than the amount just added has wrapped, hence the carry.
    const uint32_t addedBits = length << 3;
    context->count[0] += addedBits;
    if (context->count[0] < addedBits)
        ++context->count[1];
    context->count[1] += length >> 29;

    uint32_t consumed = 0;
    const uint32_t room = 64 - buffered;
    // With 60 bytes buffered and 70 arriving, room is 4: those 4 complete the buffered block, the
    // next 64 are transformed straight from the input, and the last 2 go to the start of the
    // buffer.
    if (length >= room) {
        std::memcpy(context->buffer + buffered, bytes, room);
        transform(context->state, context->buffer);
        for (consumed = room; length - consumed >= 64; consumed += 64)
            transform(context->state, bytes + consumed);
        buffered = 0;
    }
    if (length > consumed)
        std::memcpy(context->buffer + buffered, bytes + consumed, length - consumed);
}

void md5Final(MD5Context* context, uint8_t digest[kMd5DigestBytes])
{
    // Saved before padding, because md5Update counts the padding bytes too.
    uint8_t bitCount[8];
    writeLittleEndian32(context->count[0], bitCount);
    writeLittleEndian32(context->count[1], bitCount + 4);

    // 0x80 then zeros up to 56 modulo 64, so the count ends a block.
    static const uint8_t kPadding[64] = { 0x80 };
    const uint32_t buffered = (context->count[0] >> 3) & 0x3f;
    // 3 buffered bytes get 53 of padding; 60 get 60, running on into a second block. The longest
    // case, 56 buffered, takes 64, the whole of kPadding.
    const uint32_t paddingLength = buffered < 56 ? 56 - buffered : 120 - buffered;
    md5Update(context, kPadding, paddingLength);
    md5Update(context, bitCount, 8);

    for (int i = 0; i < 4; ++i)
        writeLittleEndian32(context->state[i], digest + 4 * i);
    std::memset(context, 0, sizeof *context);
}
