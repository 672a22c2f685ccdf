// PacketBytes: the byte-level pieces every packet writer of the globe packer
// shares: little-endian appends, the zlib wrapper the readers inflate, and
// the key walk that scrambles a packet for the descrambling step of the
// program (an XOR, so scrambling and descrambling are the same walk).
//
// Wrapped packet:
//   offset 0  u32  magic 0x7468DEAD
//   offset 4  u32  uncompressed size, at most 0x20000 (the readers refuse more)
//   offset 8  ...  zlib stream (RFC 1950)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace globepack {

using Bytes = std::vector<uint8_t>;

// Appends little-endian values.
void putU8(Bytes& out, uint8_t value);
void putU16(Bytes& out, uint16_t value);
void putU32(Bytes& out, uint32_t value);
void putF32(Bytes& out, float value);
void putF64(Bytes& out, double value);
// Overwrites 4 bytes at offset (which must lie inside out).
void setU32(Bytes& out, size_t offset, uint32_t value);
// Appends zero bytes until the size is a multiple of alignment.
void padTo(Bytes& out, size_t alignment);

// Little-endian reads for the parse-back side; the caller checked the bounds.
uint16_t getU16(const uint8_t* bytes);
uint32_t getU32(const uint8_t* bytes);
float getF32(const uint8_t* bytes);
double getF64(const uint8_t* bytes);

// The zlib-wrapped form of data; nothing when data is larger than the readers
// inflate (kMaxInflatedPacketBytes) or zlib fails.
std::optional<Bytes> wrapPacket(const Bytes& data, int level = 6);

// The key of a database root: kDatabaseRootKeyBytes bytes from a seeded
// generator, so a packed folder can be made again byte for byte.
Bytes makeScrambleKey(uint64_t seed);
// XORs data with key by the program's descrambling walk.
void scramble(Bytes& data, const Bytes& key);

} // namespace globepack
