// DatabaseRootWriter: the database root of a packed folder, the first item
// the program loads. It names the root quadtree packet, carries the key every
// other packet is scrambled with, and a body of settings text.
//
//   offset 0     u32   magic 0x4E876494
//   offset 4     u8    quadtree packet version (the root quadtree id's type version)
//   offset 5     u8    0
//   offset 6     u16   database version (the root quadtree id's data version)
//   offset 8     1016  key
//   offset 1024  ...   body, zlib-wrapped or plain
// Bytes 0-7 are scrambled as one run with the key and the magic written
// back over the first four; the body is scrambled as one run of its own.
#pragma once

#include "PacketBytes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace globepack {

struct PackedDatabaseRoot {
    uint8_t quadtreeVersion = 1;
    uint16_t databaseVersion = 1;
    Bytes key; // kDatabaseRootKeyBytes bytes
    std::string body; // settings text, UTF-8, no zero byte
    bool wrapBody = true; // zlib-wrapped, else plain
};

// The packet; nothing when the key has the wrong size, the body holds a zero
// byte (a plain body is cut there) or is too large to wrap.
std::optional<Bytes> writeDatabaseRoot(const PackedDatabaseRoot& root);

} // namespace globepack
