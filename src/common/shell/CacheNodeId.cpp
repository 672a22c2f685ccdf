/*
 * Header fields fill the first two words; digits are ORed into the other two, which start zeroed,
 * so unused slots read as 0.
 */
#include "common/shell/CacheNodeId.h"

CacheNodeId makeCacheNodeId(
    uint32_t type, uint32_t version, uint16_t dataVersion, uint32_t digitCount, const uint8_t* digits, uint16_t channel)
{
    CacheNodeId id;
    id.words[0] = (version & 0xFFu) << 24 | (type & 0xFFu) << 16 | dataVersion;
    id.words[1] = static_cast<uint32_t>(channel) << 16 | (digitCount & 0xFFu);
    const uint32_t packed = digitCount < CacheNodeId::kMaxDigits ? digitCount : CacheNodeId::kMaxDigits;
    for (uint32_t i = 0; i < packed; ++i) {
        // Index 0 shifts by 30, index 15 by 0; index 16 starts word 3 at 30 again.
        const uint32_t shift = 30 - 2 * (i % CacheNodeId::kDigitsPerWord);
        id.words[2 + i / CacheNodeId::kDigitsPerWord] |= (digits[i] & 3u) << shift;
    }
    return id;
}
