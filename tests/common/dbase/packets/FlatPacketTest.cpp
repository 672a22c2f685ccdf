// The flat packet view and its tables: every header field and every reference
// a hostile packet can bend is checked against the buffer's end.
#include "PacketsTestSupport.h"

#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketFixupTable.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

// A record kind of the tests: u32 id, u32 offset of an array, u32 count of
// 4-byte elements, u32 offset of a name, u32 name length (without its end).
constexpr uint32_t kRecordBytes = 20;

// The count is widened before the multiplication: 0x40000000 elements give 0x100000000 bytes,
// where 32 bits would give 0 and let the array pass as empty.
uint64_t arrayBytes(std::span<const uint8_t> record)
{
    return uint64_t(readPacketU32(record.data() + 8)) * 4;
}
// Adds one for the NUL, which the stored length leaves out. In 32 bits a length of 0xFFFFFFFF
// would become 0 here.
uint64_t nameBytes(std::span<const uint8_t> record)
{
    return uint64_t(readPacketU32(record.data() + 16)) + 1;
}

// Each entry pairs the place of an offset field in the record with the function that sizes its
// target. The tests name entries by index, 0 for the array and 1 for the name, so their order
// matters.
const PacketFixupTable& testTable()
{
    static const PacketFixupTable table(kRecordBytes, { { 4, arrayBytes }, { 12, nameBytes } });
    return table;
}

// Describes a packet that is valid by default, so that a test changes just the part it is about.
// The optional fields change what the header claims and leave the bytes laid out as they were,
// which is how a header comes to disagree with its buffer.
struct PacketBuilder {
    uint32_t magic = kFlatPacketMagic;
    uint32_t kind = kFlatPacketKindQuadTree;
    uint32_t recordSize = kRecordBytes;
    uint32_t bytesBeforeRecords = 0;
    std::vector<Bytes> records;
    Bytes secondArea;
    // Overrides of the computed header fields.
    std::optional<uint32_t> recordCount;
    std::optional<uint32_t> secondAreaOffset;
    std::optional<uint32_t> bytesBeforeRecordsField;

    // Records are padded or cut to recordSize, so a size below kRecordBytes loses the last fields.
    // The header is filled in at the end, because the second area's offset is known only once the
    // records are in place.
    Bytes build() const
    {
        Bytes out(kFlatPacketHeaderSize + bytesBeforeRecords, 0xEE);
        for (const Bytes& record : records) {
            Bytes padded = record;
            padded.resize(recordSize, 0xCC);
            out.insert(out.end(), padded.begin(), padded.end());
        }
        const uint32_t second = uint32_t(out.size());
        out.insert(out.end(), secondArea.begin(), secondArea.end());
        const uint32_t fields[8] = { magic, kind, 0x12345678, recordCount.value_or(uint32_t(records.size())),
            recordSize, secondAreaOffset.value_or(second), uint32_t(secondArea.size()),
            bytesBeforeRecordsField.value_or(bytesBeforeRecords) };
        for (int i = 0; i < 8; ++i)
            for (int b = 0; b < 4; ++b)
                out[i * 4 + b] = uint8_t(fields[i] >> (8 * b));
        return out;
    }
};

// Stores the five fields as little-endian words without checking them, so that tests can pass
// offsets and counts that lead nowhere.
Bytes record(uint32_t id, uint32_t arrayOffset, uint32_t count, uint32_t nameOffset, uint32_t nameLength)
{
    Bytes out(kRecordBytes);
    const uint32_t fields[5] = { id, arrayOffset, count, nameOffset, nameLength };
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = uint8_t(fields[i] >> (8 * b));
    return out;
}

// Second area: 8 bytes of prefix, "ab\0" at 8, then two u32 at 12.
Bytes secondArea()
{
    return { 0, 1, 2, 3, 4, 5, 6, 7, 'a', 'b', 0, 0, 1, 0, 0, 0, 2, 0, 0, 0 };
}

TEST(FlatPacket, OpensAValidPacketAndReadsItsReferences)
{
    PacketBuilder builder;
    // The first array ends at 12 + 2 * 4 = 20, exactly the area's end, which must still be
    // accepted.
    builder.records = { record(1, 12, 2, 8, 2), record(2, 16, 1, 0, 2) };
    builder.secondArea = secondArea();
    const Bytes bytes = builder.build();
    FlatPacket packet;
    ASSERT_EQ(packet.open(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(packet.kind(), kFlatPacketKindQuadTree);
    EXPECT_EQ(packet.recordCount(), 2u);
    EXPECT_EQ(packet.header().unused, 0x12345678u);
    EXPECT_TRUE(testTable().checkAll(packet, PacketReferenceBase::kSecondArea));

    const auto array = testTable().target(packet, 0, 0, PacketReferenceBase::kSecondArea);
    ASSERT_TRUE(array);
    ASSERT_EQ(array->size(), 8u);
    EXPECT_EQ(readPacketU32(array->data()), 1u);
    EXPECT_EQ(readPacketU32(array->data() + 4), 2u);
    const auto name = testTable().target(packet, 0, 1, PacketReferenceBase::kSecondArea);
    ASSERT_TRUE(name);
    EXPECT_STREQ(reinterpret_cast<const char*>(name->data()), "ab");
    // Names count from 8 bytes into the second area: record 2's name at 0 is "ab" too.
    const auto shifted = testTable().target(packet, 1, 1, PacketReferenceBase::kNames);
    ASSERT_TRUE(shifted);
    EXPECT_STREQ(reinterpret_cast<const char*>(shifted->data()), "ab");
    EXPECT_FALSE(testTable().target(packet, 2, 0, PacketReferenceBase::kSecondArea)) << "no record 2";
    EXPECT_FALSE(testTable().target(packet, 0, 2, PacketReferenceBase::kSecondArea)) << "no entry 2";
    // build() gives the same bytes each time, so a fresh packet serves as the copy from before the
    // reads.
    EXPECT_EQ(bytes, builder.build()) << "reading never writes the buffer";
}

TEST(FlatPacket, FindsRecordsAfterTheBytesBeforeThem)
{
    PacketBuilder builder;
    builder.bytesBeforeRecords = 12;
    builder.recordSize = kRecordBytes + 9; // fields the reader does not know are skipped
    // Records of 29 bytes after 32 + 12 bytes start at 44, 73 and 102, so they are not aligned.
    // The last name has length 0 and still needs one byte for its end.
    builder.records = { record(7, 12, 1, 8, 2), record(8, 16, 1, 8, 2), record(9, 12, 2, 8, 0) };
    builder.secondArea = secondArea();
    const Bytes bytes = builder.build();
    FlatPacket packet;
    ASSERT_EQ(packet.open(bytes.data(), bytes.size()), 0);
    ASSERT_TRUE(testTable().checkAll(packet, PacketReferenceBase::kSecondArea));
    struct Local {
        uint32_t id;
        uint32_t count;
        uint8_t untouched[4];
    };
    // Each entry is the offset in the local struct, the offset in the record and the size. The
    // count goes from 8 in the record to 4 in Local, and no entry covers untouched, so its 0x42
    // has to survive.
    static const PacketFieldCopy copy(sizeof(Local), { { 0, 0, 4 }, { 4, 8, 4 } });
    for (uint32_t i = 0; i < 3; ++i) {
        const std::span<const uint8_t> bytesOfRecord = packet.record(i);
        ASSERT_EQ(bytesOfRecord.size(), kRecordBytes + 9);
        EXPECT_EQ(bytesOfRecord.data(), bytes.data() + 32 + 12 + i * (kRecordBytes + 9));
        Local local {};
        std::memset(local.untouched, 0x42, 4);
        ASSERT_TRUE(copy.copy(bytesOfRecord, &local));
        EXPECT_EQ(local.id, 7 + i);
        EXPECT_EQ(local.untouched[3], 0x42);
    }
    EXPECT_TRUE(packet.record(3).empty());
}

TEST(FlatPacket, FieldCopyRefusesARecordTooShortForIt)
{
    // The second field ends at 16 + 4 = 20, one byte more than the record below has. The first
    // field would fit, so local[0] keeping its 9 shows that nothing is copied before the length is
    // known to suffice.
    static const PacketFieldCopy copy(8, { { 0, 0, 4 }, { 4, 16, 4 } });
    EXPECT_EQ(copy.recordBytesRead(), 20u);
    const Bytes shortRecord(19, 1);
    uint8_t local[8] = { 9, 9, 9, 9, 9, 9, 9, 9 };
    EXPECT_FALSE(copy.copy(shortRecord, local));
    EXPECT_EQ(local[0], 9) << "untouched on failure";
}

// The packet is a bare header whose second area is empty and starts at the buffer's very end. With
// no records there is no reference to fail, so checkAll() has to hold.
TEST(FlatPacket, AnEmptyPacketOpens)
{
    PacketBuilder builder;
    builder.kind = kFlatPacketKindDrawables;
    const Bytes bytes = builder.build();
    FlatPacket packet;
    ASSERT_EQ(packet.open(bytes.data(), bytes.size()), 0);
    EXPECT_EQ(packet.recordCount(), 0u);
    EXPECT_TRUE(testTable().checkAll(packet, PacketReferenceBase::kSecondArea));
    EXPECT_TRUE(packet.record(0).empty());
}

struct BadHeaderCase {
    const char* name;
    PacketBuilder builder;
    std::optional<size_t> keep = {}; // bytes of the built packet kept
};

// GoogleTest finds this by argument-dependent lookup, so it stays in the namespace of the type.
// Without it a failure would print the case as raw bytes.
void PrintTo(const BadHeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

// Each case changes one aspect of a packet that would open, so that a refusal can be put down to
// that change. The unchanged packet is 32 + 20 + 20 = 72 bytes. Three claimed records would end at
// 92, while two would still end at 72.
std::vector<BadHeaderCase> badHeaderCases()
{
    PacketBuilder valid;
    valid.records = { record(1, 12, 2, 8, 2) };
    valid.secondArea = secondArea();
    std::vector<BadHeaderCase> cases;
    auto add = [&](const char* name, auto change, std::optional<size_t> keep = {}) {
        PacketBuilder builder = valid;
        change(builder);
        cases.push_back({ name, builder, keep });
    };
    add("WrongMagic", [](PacketBuilder& b) { b.magic = 0x7E2E; });
    add("RecordsPastEnd", [](PacketBuilder& b) { b.recordCount = 3; });
    // count x size wraps to 0 in 32 bits: 0x10000 x 0x10000.
    add("RecordAreaWrapsIn32Bits", [](PacketBuilder& b) {
        // The one real record is padded to 0x10000 bytes as well, so the buffer is large, yet far
        // too small for 0x10000 such records.
        b.recordCount = 0x10000;
        b.recordSize = 0x10000;
    });
    // Adding the 32 header bytes in 32 bits wraps to 16, which would look like a place inside the
    // buffer.
    add("BytesBeforeRecordsPastEnd", [](PacketBuilder& b) { b.bytesBeforeRecordsField = 0xFFFFFFF0; });
    add("SecondAreaPastEnd", [](PacketBuilder& b) { b.secondAreaOffset = 0x7FFFFFFF; });
    // Any count times 0 is 0 bytes, so a check of the record area's length alone would accept four
    // billion records.
    add("ZeroRecordSize", [](PacketBuilder& b) {
        b.recordSize = 0;
        b.recordCount = 0xFFFFFFFF;
    });
    add(
        "HeaderCut", [](PacketBuilder&) {}, kFlatPacketHeaderSize - 1);
    return cases;
}

class BadHeader : public testing::TestWithParam<BadHeaderCase> { };

// A packet that failed to open must also fail checkAll(), unlike an opened packet without records,
// for which it holds.
TEST_P(BadHeader, RefusesToOpen)
{
    const BadHeaderCase& c = GetParam();
    Bytes bytes = c.builder.build();
    if (c.keep)
        bytes.resize(*c.keep);
    FlatPacket packet;
    EXPECT_EQ(packet.open(bytes.data(), bytes.size()), -1);
    EXPECT_FALSE(packet.isOpen());
    EXPECT_TRUE(packet.record(0).empty());
    EXPECT_FALSE(testTable().checkAll(packet, PacketReferenceBase::kSecondArea));
}

INSTANTIATE_TEST_SUITE_P(Packets, BadHeader, testing::ValuesIn(badHeaderCases()),
    [](const testing::TestParamInfo<BadHeaderCase>& info) { return std::string(info.param.name); });

struct BadReferenceCase {
    const char* name;
    Bytes record;
    uint32_t recordSize;
    PacketReferenceBase base;
};

void PrintTo(const BadReferenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class BadReference : public testing::TestWithParam<BadReferenceCase> { };

// The header is sound, so open() has to succeed and the bad reference is left for checkAll() to
// find. The bad record comes second, so looking at the first one alone is not enough.
TEST_P(BadReference, MakesThePacketInvalid)
{
    const BadReferenceCase& c = GetParam();
    PacketBuilder builder;
    builder.recordSize = c.recordSize;
    builder.records = { record(1, 12, 2, 8, 2), c.record };
    builder.secondArea = secondArea(); // 20 bytes
    const Bytes bytes = builder.build();
    FlatPacket packet;
    ASSERT_EQ(packet.open(bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(testTable().checkAll(packet, c.base));
}

// Limits are against the 20-byte area. ArrayPastEnd ends at 16 + 8 = 24. OffsetPastEnd has no
// elements, but its offset 21 is already outside. NamePastEndFromNameBase needs two bytes at 11,
// which fit from the area's start, but from the name base they begin at 19 and end at 21.
// RecordsShorterThanFields has offsets that fit, but its 19-byte records cut off the last byte of
// the name length.
INSTANTIATE_TEST_SUITE_P(Packets, BadReference,
    testing::Values(
        BadReferenceCase { "ArrayPastEnd", record(2, 16, 2, 8, 2), kRecordBytes, PacketReferenceBase::kSecondArea },
        BadReferenceCase { "OffsetPastEnd", record(2, 21, 0, 8, 2), kRecordBytes, PacketReferenceBase::kSecondArea },
        // 0xFFFFFFFF elements of 4 bytes: wraps in 32 bits.
        BadReferenceCase {
            "CountWraps", record(2, 0, 0x40000000, 8, 2), kRecordBytes, PacketReferenceBase::kSecondArea },
        BadReferenceCase {
            "NameLengthWraps", record(2, 0, 0, 8, 0xFFFFFFFF), kRecordBytes, PacketReferenceBase::kSecondArea },
        // Inside the area from its start, past it from the name base.
        BadReferenceCase {
            "NamePastEndFromNameBase", record(2, 0, 0, 11, 1), kRecordBytes, PacketReferenceBase::kNames },
        BadReferenceCase {
            "RecordsShorterThanFields", record(2, 0, 0, 8, 2), kRecordBytes - 1, PacketReferenceBase::kSecondArea }),
    [](const testing::TestParamInfo<BadReferenceCase>& info) { return std::string(info.param.name); });

} // namespace
