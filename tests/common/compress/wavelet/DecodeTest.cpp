// Streams of the supported subset decode to the image they were made from
// (reversible) or to what the reference decoder made of them (truncated code
// blocks, rebuilt from the mid-points of their missing bit-planes).
#include "Jp2kFixtures.h"

using namespace jp2ktest;

namespace {

struct FixtureCase {
    const char* stream;
    const char* expected; // PPM or PGM
};

class DecodeFixture : public testing::TestWithParam<FixtureCase> { };

TEST_P(DecodeFixture, MatchesExpectedImage)
{
    const FixtureCase& c = GetParam();
    const Image expected = readPnm(c.expected);
    const Decoded decoded = decode(readFixture(c.stream));
    ASSERT_EQ(decoded.result, kJp2kOk) << decoded.messages;
    ASSERT_TRUE(decoded.hasBuffer);
    EXPECT_EQ(decoded.image.width, expected.width);
    EXPECT_EQ(decoded.image.height, expected.height);
    EXPECT_EQ(decoded.image.components, expected.components);
    ASSERT_EQ(decoded.image.samples.size(), expected.samples.size());
    size_t mismatches = 0, first = 0;
    for (size_t i = 0; i < expected.samples.size(); ++i)
        if (decoded.image.samples[i] != expected.samples[i] && mismatches++ == 0)
            first = i;
    EXPECT_EQ(mismatches, 0u) << "first at sample " << first;
}

INSTANTIATE_TEST_SUITE_P(Jp2k, DecodeFixture,
    testing::Values(
        // lossless: component transform, none, small code blocks, odd and tiny sizes, grey
        FixtureCase { "rgb_33x17_rct.j2k", "rgb_33x17.ppm" }, FixtureCase { "rgb_33x17_nomct.j2k", "rgb_33x17.ppm" },
        FixtureCase { "rgb_33x17_cb8.j2k", "rgb_33x17.ppm" }, FixtureCase { "rgb_5x3_rct.j2k", "rgb_5x3.ppm" },
        FixtureCase { "gray_20x31.j2k", "gray_20x31.pgm" }, FixtureCase { "rgb_256x256_rct.j2k", "rgb_256x256.ppm" },
        // predictable termination: the one code-block style besides the default
        FixtureCase { "rgb_33x17_pterm.j2k", "rgb_33x17.ppm" },
        // one layer at a fixed rate: code blocks cut short
        FixtureCase { "rgb_64x48_lossy.j2k", "rgb_64x48_lossy.ref.ppm" },
        FixtureCase { "rgb_256x256_lossy.j2k", "rgb_256x256_lossy.ref.ppm" }),
    [](const testing::TestParamInfo<FixtureCase>& info) {
        std::string name = info.param.stream;
        return name.substr(0, name.find('.'));
    });

// A block that got all its passes is reported under prefix E, but the report
// is gated by module B's level.
TEST(Jp2kDecode, CompleteCodeBlockReportFollowsLevelOfB)
{
    const Bytes stream = readFixture("rgb_5x3_rct.j2k");
    EXPECT_NE(decode(stream, "0,B7").messages.find("E7 |WARNING: this code block wasn't truncated"), std::string::npos);
    EXPECT_EQ(decode(stream, "7,B6").messages.find("wasn't truncated"), std::string::npos);
}

TEST(Jp2kDecode, WithoutImagePointerReportsSizeOnly)
{
    const Decoded decoded = decode(readFixture("rgb_33x17_rct.j2k"), "0", /*wantImage=*/false);
    EXPECT_EQ(decoded.result, kJp2kOk);
    EXPECT_FALSE(decoded.hasBuffer);
    EXPECT_EQ(decoded.image.width, 33);
    EXPECT_EQ(decoded.image.height, 17);
    EXPECT_EQ(decoded.image.components, 3);
}

} // namespace
