/*
 * Builds and reads packet bytes in little-endian order by shifting, so the result does not depend
 * on the host's byte order. Floating-point values travel as their bit patterns through the integer
 * functions. wrapPacket puts a magic and size header before a zlib stream, and makeScrambleKey
 * supplies the key that scramble applies in place.
 */
#include "PacketBytes.h"

#include "common/dbase/PacketInflate.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <cassert>
#include <cstring>
#include <zlib.h>

namespace globepack {

void putU8(Bytes& out, uint8_t value)
{
    out.push_back(value);
}

void putU16(Bytes& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putU32(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}

void putF32(Bytes& out, float value)
{
    uint32_t bits;
    // memcpy takes the bits without breaking aliasing rules; 1.0f is 0x3F800000 and is stored as
    // 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    putU32(out, bits);
}

void putF64(Bytes& out, double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // Low half first, matching getF64.
    putU32(out, uint32_t(bits));
    putU32(out, uint32_t(bits >> 32));
}

void setU32(Bytes& out, size_t offset, uint32_t value)
{
    assert(offset + 4 <= out.size());
    for (int i = 0; i < 4; ++i)
        out[offset + i] = uint8_t(value >> (8 * i));
}

// Ten bytes padded to 4 become twelve; a size already on a multiple stays as it is. The alignment
// must not be zero.
void padTo(Bytes& out, size_t alignment)
{
    while (out.size() % alignment != 0)
        out.push_back(0);
}

uint16_t getU16(const uint8_t* bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

uint32_t getU32(const uint8_t* bytes)
{
    // The casts keep the shifts unsigned: a top byte of 0x80 or more shifted by 24 would not fit a
    // signed int.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float getF32(const uint8_t* bytes)
{
    const uint32_t bits = getU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double getF64(const uint8_t* bytes)
{
    const uint64_t bits = uint64_t(getU32(bytes)) | uint64_t(getU32(bytes + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::optional<Bytes> wrapPacket(const Bytes& data, int level)
{
    if (data.size() > kMaxInflatedPacketBytes)
        return std::nullopt;
    // compressBound gives the worst case, so even data that does not shrink fits.
    uLongf capacity = compressBound(uLong(data.size()));
    Bytes out(kPacketWrapperHeaderSize + capacity);
    setU32(out, 0, kPacketWrapperMagic);
    setU32(out, 4, uint32_t(data.size()));
    // capacity goes in as the room available and comes out as the stream's real length, which the
    // resize below relies on.
    if (compress2(out.data() + kPacketWrapperHeaderSize, &capacity, data.data(), uLong(data.size()), level) != Z_OK)
        return std::nullopt;
    out.resize(kPacketWrapperHeaderSize + capacity);
    return out;
}

Bytes makeScrambleKey(uint64_t seed)
{
    std::mt19937_64 generator(seed);
    Bytes key(kDatabaseRootKeyBytes);
    // One generator step per key byte, keeping the top 8 of its 64 bits. The standard fixes this
    // generator's output, so a seed gives the same key with every library.
    for (uint8_t& byte : key)
        byte = uint8_t(generator() >> 56);
    return key;
}

void scramble(Bytes& data, const Bytes& key)
{
    descrambleWithKey(data.data(), data.size(), key.data(), key.size());
}

} // namespace globepack
