// Descrambling of packet data: every packet but the database root arrives
// XORed with the key buffer that the database root delivers. The key is set
// once, when a root is decoded (on whichever thread decodes it), and read by
// every descrambling afterwards; both may run on any thread.
//
// Key walk over the data D (n bytes) with the key K (m bytes, 1016 from a
// real root). The bulk is the largest multiple of 8 bytes not above n:
//   o = 8; start a pass: o = (o + 8) mod 24, k = o     (passes start 16, 0, 8, 16, ...)
//   each 8-byte group: when K[k..k+7] runs past m, start a pass; D ^= K[k..k+7]; k += 24
// The 0-7 bytes after the bulk: when K[k..k+7] runs past m, k = (o + 8) mod 24;
// then byte i ^= K[k + i]. Data shorter than 8 bytes uses K from offset 16.
// Node buffers start on an 8-byte boundary, so each group is one 64-bit XOR.
#pragma once

#include <cstddef>
#include <cstdint>

// The shortest usable key: every pass start (0, 8 or 16) plus one group.
constexpr size_t kMinimumDescrambleKeyBytes = 24;

// Makes key (length bytes, not copied: it must outlive every later call) the
// process's key. A key shorter than kMinimumDescrambleKeyBytes is refused
// (false) and the previous key stays.
bool setDescrambleKey(const uint8_t* key, size_t length);
// Forgets the key (tests, and a database root that is unloaded).
void clearDescrambleKey();

// Descrambles data in place with the process's key. Nothing happens without
// a key, for empty data, or for node type 1 (the database root).
void descrambleNodeData(uint8_t* data, size_t length, uint32_t nodeType);
// The same walk with an explicit key; keys shorter than
// kMinimumDescrambleKeyBytes leave data as it is.
void descrambleWithKey(uint8_t* data, size_t length, const uint8_t* key, size_t keyLength);
