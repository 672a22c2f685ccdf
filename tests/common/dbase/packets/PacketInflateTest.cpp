// The zlib wrapper of server packets: both byte orders, the size cap, and
// every failure leaving nothing behind in the caller's allocator.
#include "PacketsTestSupport.h"

#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketInflate.h"

#include <gtest/gtest.h>

#include <ostream>

#include <zlib.h>

namespace {

// The bytes depend on their index alone, so the payload of a smaller size is a prefix of a larger
// one and a test can rebuild the expected data from a length. Byte 10 is 10 * 31 + 10 / 7 = 311,
// stored as 55.
Bytes payloadOf(size_t size)
{
    Bytes payload(size);
    for (size_t i = 0; i < size; ++i)
        payload[i] = uint8_t(i * 31 + i / 7);
    return payload;
}

// One packet with its expected outcome. On failure the length is not compared, and the table
// leaves it at 0.
struct InflateCase {
    const char* name;
    Bytes packet;
    Status status;
    size_t length; // on success
};

void PrintTo(const InflateCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<InflateCase> inflateCases()
{
    const Bytes small = payloadOf(300);
    Bytes corrupt = wrapPacket(kPacketWrapperMagic, 300, small);
    // Flips four bits in the middle of the packet, behind the 8-byte header, so the magic and size
    // stay valid and the fault lies in the compressed stream.
    corrupt[corrupt.size() / 2] ^= 0x5A;
    Bytes truncated = wrapPacket(kPacketWrapperMagic, 300, small);
    // A zlib stream ends in a 4-byte checksum, so dropping 6 bytes removes it together with the
    // last two bytes of compressed data.
    truncated.resize(truncated.size() - 6);
    return {
        { "LittleEndian", wrapPacket(kPacketWrapperMagic, 300, small), kStatusSuccess, 300 },
        // Written in the other byte order: magic DE AD .. reads swapped, and
        // the size bytes 00 00 10 00 mean 4096.
        { "ByteSwapped", wrapPacket(kPacketWrapperMagicSwapped, 0x00100000, payloadOf(4096)), kStatusSuccess, 4096 },
        { "AtTheCap", wrapPacket(kPacketWrapperMagic, kMaxInflatedPacketBytes, payloadOf(kMaxInflatedPacketBytes)),
            kStatusSuccess, kMaxInflatedPacketBytes },
        // Announcing more than the stream holds keeps what the stream holds.
        { "ShortOfAnnounced", wrapPacket(kPacketWrapperMagic, 400, small), kStatusSuccess, 300 },
        { "EmptyPayload", wrapPacket(kPacketWrapperMagic, 0, {}), kStatusSuccess, 0 },
        { "MoreThanAnnounced", wrapPacket(kPacketWrapperMagic, 299, small), kErrInvalidArgument, 0 },
        { "WrongMagic", wrapPacket(0x7468DEAE, 300, small), kErrInvalidArgument, 0 },
        { "Corrupt", corrupt, kErrInvalidArgument, 0 },
        { "Truncated", truncated, kErrInvalidArgument, 0 },
        { "HeaderOnly", Bytes { 0xAD, 0xDE, 0x68, 0x74, 0x2C, 0x01, 0, 0 }, kErrInvalidArgument, 0 },
        { "ShorterThanHeader", Bytes { 0xAD, 0xDE, 0x68, 0x74, 0x2C, 0x01, 0 }, kErrInvalidArgument, 0 },
        { "Empty", Bytes {}, kErrInvalidArgument, 0 },
    };
}

class InflateTable : public testing::TestWithParam<InflateCase> { };

// Runs each packet through inflatePacket and checks status, outputs and allocator together. Both
// branches end with no block outstanding: success by the explicit release, failure because
// inflatePacket must clean up after itself.
TEST_P(InflateTable, GivesTheStatusAndKeepsTheAllocatorBalanced)
{
    const InflateCase& c = GetParam();
    // A copy to compare with afterwards, since inflating must not alter its input, not even to
    // swap the header's byte order in place.
    const Bytes before = c.packet;
    HostileAllocator allocator;
    uint8_t* data = nullptr;
    // An arbitrary non-zero start value, so that a failing call which writes 0 to the length is
    // noticed as well.
    size_t length = 12345;
    const Status status = inflatePacket(c.packet.data(), c.packet.size(), &allocator, &data, &length);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(c.packet, before) << "the packet must not change";
    if (c.status == kStatusSuccess) {
        // This holds for the empty payload too: success with length 0 still returns a block that
        // has to be released.
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(length, c.length);
        const Bytes expected = payloadOf(c.length);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data));
        EXPECT_EQ(allocator.outstanding(), 1u);
        releaseDecodedBuffer(data, &allocator);
    } else {
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 12345u) << "outputs are written only on success";
    }
    EXPECT_EQ(allocator.outstanding(), 0u);
    // Set when a pointer is released that the allocator did not hand out or has already taken
    // back.
    EXPECT_FALSE(allocator.foreignRelease());
}

INSTANTIATE_TEST_SUITE_P(Packets, InflateTable, testing::ValuesIn(inflateCases()),
    [](const testing::TestParamInfo<InflateCase>& info) { return std::string(info.param.name); });

// The size is refused from the header alone: the stream holds just 64 bytes, so nothing but the
// announced cap + 1 exceeds the limit.
TEST(PacketInflate, RefusesAnOversizedPacketWithoutAllocating)
{
    for (const uint32_t magic : { kPacketWrapperMagic, kPacketWrapperMagicSwapped }) {
        const uint32_t size = kMaxInflatedPacketBytes + 1;
        // wrapPacket writes the size field in little-endian order. For the swapped magic the value
        // is swapped first, so that the reader, swapping it back, sees cap + 1 in both passes.
        const Bytes packet
            = wrapPacket(magic, magic == kPacketWrapperMagic ? size : __builtin_bswap32(size), payloadOf(64));
        HostileAllocator allocator;
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(inflatePacket(packet.data(), packet.size(), &allocator, &data, &length), kErrInvalidArgument);
        EXPECT_EQ(allocator.requests(), 0u);
    }
}

TEST(PacketInflate, ReportsOutOfMemory)
{
    const Bytes packet = wrapPacket(kPacketWrapperMagic, 1000, payloadOf(1000));
    HostileAllocator allocator;
    // Refuses the very first request. The packet itself is valid, so the failure can come from the
    // allocator alone.
    allocator.failAfter = 1;
    uint8_t* data = nullptr;
    size_t length = 0;
    EXPECT_EQ(inflatePacket(packet.data(), packet.size(), &allocator, &data, &length), kErrNoMemory);
    EXPECT_EQ(data, nullptr);
}

TEST(PacketInflate, UsesTheCHeapWithoutAnAllocator)
{
    const Bytes packet = wrapPacket(kPacketWrapperMagic, 777, payloadOf(777));
    uint8_t* data = nullptr;
    size_t length = 0;
    // A null allocator selects malloc, and the release below must be given null as well so that
    // the block goes back to the same heap.
    ASSERT_EQ(inflatePacket(packet.data(), packet.size(), nullptr, &data, &length), kStatusSuccess);
    EXPECT_EQ(length, 777u);
    releaseDecodedBuffer(data, nullptr); // LeakSanitizer checks it was malloc'd
}

} // namespace
