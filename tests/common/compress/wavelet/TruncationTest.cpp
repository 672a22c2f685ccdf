// A stream cut short anywhere decodes without reading outside its buffer
// (this suite runs under AddressSanitizer, and every decode reads from a heap
// copy of exactly the cut size) and answers consistently: a buffer exactly
// when the result is not a failure. Where the tile-part length is left open,
// a cut in the packet data still yields what the packets before it hold.
#include "Jp2kFixtures.h"

#include <cstdlib>

using namespace jp2ktest;

namespace {

// Psot 0: the tile-part runs to the end of the stream, as a writer that does
// not know the length ahead leaves it.
Bytes withOpenTilePart(Bytes stream)
{
    putU32(stream, findMarker(stream, kSot) + kSotPsot, 0);
    return stream;
}

class CutStream : public testing::TestWithParam<const char*> { };

TEST_P(CutStream, EveryCutIsSafeAndConsistent)
{
    const Bytes full = readFixture(GetParam());
    const Decoded whole = decode(full);
    ASSERT_EQ(whole.result, kJp2kOk);
    for (const Bytes& stream : { full, withOpenTilePart(full) }) {
        for (size_t cut = 0; cut < stream.size(); ++cut) {
            const Decoded decoded = decode(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
            ASSERT_TRUE(decoded.result == kJp2kOk || decoded.result == kJp2kWarning || decoded.result == kJp2kFailed)
                << "cut " << cut;
            ASSERT_EQ(decoded.hasBuffer, decoded.result != kJp2kFailed) << "cut " << cut;
            if (decoded.hasBuffer) {
                ASSERT_EQ(decoded.image.width, whole.image.width) << "cut " << cut;
                ASSERT_EQ(decoded.image.height, whole.image.height) << "cut " << cut;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Jp2k, CutStream,
    testing::Values("rgb_33x17_rct.j2k", "rgb_33x17_cb8.j2k", "gray_20x31.j2k", "rgb_64x48_lossy.j2k"),
    [](const testing::TestParamInfo<const char*>& info) {
        std::string name = info.param;
        return name.substr(0, name.find('.'));
    });

double meanAbsoluteError(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int { a[i] } - int { b[i] });
    return sum / static_cast<double>(a.size());
}

TEST(Jp2kTruncation, ShortStreamKeepsDecodedPackets)
{
    const Image source = readPnm("rgb_33x17.ppm");
    const Bytes stream = withOpenTilePart(readFixture("rgb_33x17_rct.j2k"));
    // Packets run from the lowest resolution up: a stream cut at 60 % holds
    // the low resolutions, a coarse but recognisable image.
    const Decoded decoded
        = decode(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() * 6 / 10)), "6");
    ASSERT_EQ(decoded.result, kJp2kWarning);
    ASSERT_TRUE(decoded.hasBuffer);
    const Bytes black(source.samples.size(), 0);
    EXPECT_LT(meanAbsoluteError(decoded.image.samples, source.samples), meanAbsoluteError(black, source.samples) / 4);
}

TEST(Jp2kTruncation, CutInsidePacketHeaderIsLegalEnd)
{
    // With Psot 0 the last two bytes are taken for EOC: this cut leaves one
    // byte of tile data, less than the first packet header needs.
    Bytes stream = withOpenTilePart(readFixture("rgb_33x17_rct.j2k"));
    stream.resize(findMarker(stream, 0x93) + 5);
    const Decoded decoded = decode(stream, "6");
    EXPECT_EQ(decoded.result, kJp2kWarning);
    EXPECT_NE(decoded.messages.find("B6 |Premature (but legal) end of bit stream reading inclusion bits\n"),
        std::string::npos)
        << decoded.messages;
    EXPECT_TRUE(decoded.hasBuffer);
}

} // namespace
