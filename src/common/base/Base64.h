// Base64 (RFC 4648 section 4: "A"-"Z", "a"-"z", "0"-"9", "+", "/", padding
// "=", no line breaks) for HTTP Basic proxy authentication and the
// usage-statistics cookie. Works on bytes; the caller owns every buffer.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes base64Encode writes for length input bytes: 4 x ceil(length / 3).
constexpr size_t base64EncodedLength(size_t length)
{
    return (length + 2) / 3 * 4;
}
// Room base64Decode needs for length input characters: 3 x length / 4.
constexpr size_t base64DecodedCapacity(size_t length)
{
    return length / 4 * 3;
}

// Writes the encoding of input[0 .. length-1] into output, which holds
// base64EncodedLength(length) bytes; no terminating zero. outputLength
// receives the characters written. Returns 0.
int base64Encode(const uint8_t* input, size_t length, char* output, size_t* outputLength);

// Decodes input[0 .. length-1] into output, which holds
// base64DecodedCapacity(length) bytes; outputLength receives the bytes
// written. Returns 0, or -1 for a length that is not a multiple of 4 or a
// character outside the alphabet ("=" only ends the last group; after "=" in
// the third place the fourth character is not used). On failure output may
// hold the groups before the bad one and outputLength is not set.
int base64Decode(const char* input, size_t length, uint8_t* output, size_t* outputLength);
