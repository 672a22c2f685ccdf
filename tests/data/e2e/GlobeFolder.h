// A small packed globe folder as a packer writes it and a server serves it:
// every file is named by the request name the program asks for (without
// "flatfile?"), stored exactly as sent, scrambled with the root's key.
//
//   dbRoot.v4            the database root: quadtree version 1, database
//                        version 1, a settings body (zlib-wrapped)
//   q2-0                 the root quadtree packet: the root node and its four
//                        children, each continuing in a packet of its own
//   q2-00 .. q2-03       those four packets, one leaf node each (zlib-wrapped)
//   <node id text>       plain packets of the harness's plain type
#pragma once

#include "common/shell/CacheNodeId.h"

#include <cstdint>
#include <string>
#include <vector>

namespace e2etest {

struct GlobeFolder {
    static constexpr int kRootVersion = 4;
    static constexpr int kPlainPackets = 6;
    static constexpr int32_t kProviderSetting = 7; // what the root's body sets export.provider.info to

    // Writes the folder's files into path, with plainPackets plain packets.
    static void write(const std::string& path, int plainPackets = kPlainPackets);

    static std::vector<uint8_t> key();
    // The ids the folder serves.
    static CacheNodeId rootQuadtreeId();
    static CacheNodeId childQuadtreeId(int child);
    static CacheNodeId plainId(int index);
    // A plain packet's bytes as the referent must read them (descrambled).
    static std::string plainText(int index);
    // The files: the root, the five quadtree packets, then the plain packets.
    static std::vector<std::string> fileNames(int plainPackets = kPlainPackets);
};

} // namespace e2etest
