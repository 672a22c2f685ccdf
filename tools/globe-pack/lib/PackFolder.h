// PackFolder: where packets go in a packed folder. Each file is named by the
// request the program sends for it, less the "flatfile?" of flat-file
// requests, so a web server that maps /flatfile?ARGS to the file ARGS (and
// anything else to the file of that name) serves the folder as it is:
//   dbRoot.v4           database root of version 4
//   q2-0DIGITS          quadtree packet
//   f1c-0DIGITS-t.V     terrain packet (compressed requests)
//   f1c-0DIGITS-d.C.V   drawables packet of channel C (compressed requests)
//   f1-0DIGITS-i.V      imagery tile
// Names come from the program's own node types, so they cannot drift from
// what the fetcher asks for.
#pragma once

#include "PacketBytes.h"

#include "common/shell/CacheNodeId.h"

#include <cstdint>
#include <string>

namespace globepack {

// The file name of a packet node. compressed: drawables and terrain are
// asked for in compressed form (the program's default). Empty for an id no
// node type names.
std::string packetFileName(const CacheNodeId& id, bool compressed = true);
// The file name of the database root of a version.
std::string databaseRootFileName(int32_t version);

// The id of a quadtree-addressed packet: type, data version, the node's
// level and column and row at that level (row 0 at the bottom), channel.
CacheNodeId tileNodeId(uint32_t type, uint16_t version, int level, uint32_t column, uint32_t row, uint16_t channel = 0);
// Column and row of an id's tile at its level.
void tileOfId(const CacheNodeId& id, int& level, uint32_t& column, uint32_t& row);

// Writes bytes to dir/name through a private temporary file and a rename, so
// a reader never sees half a packet. False, with errno set, on failure.
bool writePackFile(const std::string& dir, const std::string& name, const Bytes& bytes);
// The bytes of dir/name; false when it cannot be read.
bool readPackFile(const std::string& dir, const std::string& name, Bytes& bytes);

} // namespace globepack
