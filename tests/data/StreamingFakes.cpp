/*
 * Creates and registers the shared fake node types on first use, and builds node ids from plain
 * indices.
 */
#include "data/StreamingFakes.h"

namespace streamtest {

FakeTypes& fakeTypes()
{
    static FakeTypes* types = [] {
        auto* made = new FakeTypes;
        registerCacheNodetype(&made->plain);
        registerCacheNodetype(&made->arena);
        registerCacheNodetype(&made->parent);
        return made;
    }();
    return *types;
}

CacheNodeId fakeId(uint8_t type, uint32_t index)
{
    uint8_t digits[CacheNodeId::kMaxDigits];
    // Writes index in base 4, highest digit first: 6 becomes fourteen zeros, then 1, 2.
    for (uint32_t i = 0; i < 16; ++i)
        digits[i] = static_cast<uint8_t>((index >> (30 - 2 * i)) & 3);
    return makeCacheNodeId(type, 1, 1, 16, digits, 0);
}

} // namespace streamtest
