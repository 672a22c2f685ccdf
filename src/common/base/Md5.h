// The MD5 message digest (RFC 1321), used by HTTP Digest proxy
// authentication. Works on bytes; callers convert wide text first. The
// context belongs to the caller (usually on its stack); nothing allocates.
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t count[2]; // bits hashed so far, modulo 2^64, low word first
    uint32_t state[4]; // A, B, C, D
    uint8_t buffer[64]; // input not yet transformed
};

static_assert(sizeof(MD5Context) == 88);

constexpr int kMd5DigestBytes = 16;

void md5Init(MD5Context* context);
void md5Update(MD5Context* context, const uint8_t* bytes, uint32_t length);
// Pads, writes the 16-byte digest (A, B, C, D little-endian) and clears the
// whole context.
void md5Final(MD5Context* context, uint8_t digest[kMd5DigestBytes]);
