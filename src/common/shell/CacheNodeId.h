// CacheNodeId: the name of one streamed data item (database root, quadtree,
// drawables or terrain packet, imagery tile), and makeCacheNodeId, the one
// builder every producer of ids uses. Plain values: any thread may use them.
//
//   word 0  bits 31-24 node-type version, 23-16 node type, 15-0 data version
//   word 1  bits 31-16 channel, 15-8 zero, 7-0 digit count (0 = the root)
//   word 2  quadtree digits 1-16, two bits each, digit 1 in bits 31-30
//   word 3  quadtree digits 17-32 in the same manner
// The upper half of word 0 (version << 8 | type) is the node-type key.
#pragma once

#include <cstdint>

struct CacheNodeId {
    uint32_t words[4] = {};

    uint8_t type() const { return static_cast<uint8_t>(words[0] >> 16); }
    uint8_t typeVersion() const { return static_cast<uint8_t>(words[0] >> 24); }
    uint16_t typeKey() const { return static_cast<uint16_t>(words[0] >> 16); }
    uint16_t dataVersion() const { return static_cast<uint16_t>(words[0]); }
    uint16_t channel() const { return static_cast<uint16_t>(words[1] >> 16); }
    uint8_t digitCount() const { return static_cast<uint8_t>(words[1]); }
    // Digit index 0..31 (digit 1 is index 0); 0 beyond the id's digits.
    uint32_t digit(uint32_t index) const
    {
        if (index >= kMaxDigits)
            return 0;
        return (words[2 + index / kDigitsPerWord] >> (30 - 2 * (index % kDigitsPerWord))) & 3u;
    }

    friend bool operator==(const CacheNodeId&, const CacheNodeId&) = default;

    static constexpr uint32_t kDigitsPerWord = 16; // 32 bits, two per digit
    static constexpr uint32_t kMaxDigits = 2 * kDigitsPerWord;
};

// Packs an id. Digits beyond 32 are dropped (the count is kept as given, as
// its 8 bits allow), each digit is taken modulo 4; digits may be null when
// digitCount is 0.
CacheNodeId makeCacheNodeId(uint32_t type, uint32_t version, uint16_t dataVersion, uint32_t digitCount,
    const uint8_t* digits, uint16_t channel);
