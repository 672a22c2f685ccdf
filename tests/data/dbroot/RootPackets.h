// Database-root packets as the server makes them, for the tests.
#pragma once

#include "common/dbase/PacketInflate.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dbroottest {

// The same seed gives the same key, and seeds 1 and 2 already differ in the first byte, 7 against
// 14. The shifted term keeps the key from repeating every 256 bytes: key[256] is key[0] plus 8.
inline std::vector<uint8_t> testKey(uint8_t seed)
{
    std::vector<uint8_t> key(kDatabaseRootKeyBytes);
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(i * 131 + seed * 7 + (i >> 5));
    return key;
}

// Writes the lowest byte first whatever the host's byte order.
inline void putLittle32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// A packet as the server sends it: header fields and body scrambled with key.
inline std::vector<uint8_t> makePacket(const std::vector<uint8_t>& key, uint8_t quadtreeVersion,
    uint16_t databaseVersion, const std::vector<uint8_t>& body, bool swapped = false)
{
    // Version 0x1234 is stored as 34 12, or 12 34 when swapped.
    uint8_t header[8] = {};
    header[4] = quadtreeVersion;
    header[6] = static_cast<uint8_t>(swapped ? databaseVersion >> 8 : databaseVersion);
    header[7] = static_cast<uint8_t>(swapped ? databaseVersion : databaseVersion >> 8);
    // The magic goes in after this step because it travels in plain form; written earlier, it
    // would be scrambled with the rest of the header.
    descrambleWithKey(header, sizeof header, key.data(), key.size());
    putLittle32(header, swapped ? kDatabaseRootMagicSwapped : kDatabaseRootMagic);
    std::vector<uint8_t> packet(header, header + sizeof header);
    packet.insert(packet.end(), key.begin(), key.end());
    std::vector<uint8_t> scrambled = body;
    // The body is scrambled as a buffer of its own, so the key walk starts afresh at its first
    // byte instead of continuing from the header.
    descrambleWithKey(scrambled.data(), scrambled.size(), key.data(), key.size());
    packet.insert(packet.end(), scrambled.begin(), scrambled.end());
    return packet;
}

inline std::vector<uint8_t> bytesOf(const std::string& text)
{
    return { text.begin(), text.end() };
}

inline std::vector<uint8_t> wrapped(const std::string& text)
{
    // Starts as the upper bound that sizes the buffer; compress then replaces it with the real
    // length, to which the result is trimmed.
    uLongf capacity = compressBound(text.size());
    std::vector<uint8_t> out(kPacketWrapperHeaderSize + capacity);
    putLittle32(out.data(), kPacketWrapperMagic);
    putLittle32(out.data() + 4, static_cast<uint32_t>(text.size()));
    EXPECT_EQ(compress(out.data() + kPacketWrapperHeaderSize, &capacity, reinterpret_cast<const Bytef*>(text.data()),
                  text.size()),
        Z_OK);
    out.resize(kPacketWrapperHeaderSize + capacity);
    return out;
}

} // namespace dbroottest
