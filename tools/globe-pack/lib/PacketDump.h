// PacketDump: any packet of a packed folder in readable form. The kind comes
// from the file's name (PackFolder.h); every packet but the root is
// descrambled with the key of the folder's database root first.
#pragma once

#include <string>

namespace globepack {

// The text for dir/name; false, with the reason in text, when the file, the
// folder's root or the packet cannot be read.
bool dumpPacket(const std::string& dir, const std::string& name, std::string& text);

// The packet's bytes as its reader parses them: descrambled and, where
// wrapped, inflated (the root as stored). False, with the reason in error,
// when the file or the folder's root cannot be read.
bool packetBytes(const std::string& dir, const std::string& name, std::string& bytes, std::string& error);

} // namespace globepack
