/*
 * Turns the requested band setting into the fixed band count and shift that fetcher
 * implementations share.
 */
#include "data/PacketFetcher.h"

#include <algorithm>

PacketFetcher::PacketFetcher(int32_t bandsLog2, DiskCache* diskCache)
    : diskCache_(diskCache)
{
    const int32_t log2 = std::clamp(bandsLog2, 0, kMaxBandsLog2);
    bandCount_ = 1u << log2;
    // Count times 2^shift stays 256: a setting of 3 gives 8 bands and shift 5.
    bandShift_ = 8u - static_cast<uint32_t>(log2);
}

PacketFetcher::~PacketFetcher() = default;
