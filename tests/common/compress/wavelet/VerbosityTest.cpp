// The verbosity text: its two forms, the limits on the number of pairs, and
// where it comes from (argument, JP2K_VERBOSELEVEL, JP2K_VERBOSELEVEL_OVERRIDE).
#include "Jp2kFixtures.h"

#include "common/compress/wavelet/jp2k_internal.h"
#include "platform/registry/ScratchFolder.h"

using namespace jp2ktest;
using testsupport::ScopedEnv;

namespace {

// One row of the parser table. The three levels count only when valid is true; rows with malformed
// text hold zeros that are never compared.
struct VerbosityCase {
    const char* text;
    bool valid;
    // No row names module Z, so its level shows the default that unnamed modules get. For "3,A6"
    // the row expects 3 for Z, 6 for A and 3 for B.
    int defaultLevel, levelA, levelB;
};

class VerbosityText : public testing::TestWithParam<VerbosityCase> { };

TEST_P(VerbosityText, ParsesAsSpecified)
{
    const VerbosityCase& c = GetParam();
    Jp2kVerbosity levels;
    ASSERT_EQ(jp2kParseVerbosity(c.text, levels), c.valid) << (c.text ? c.text : "(null)");
    // After a refused text the contents of levels are left unchecked.
    if (!c.valid)
        return;
    EXPECT_EQ(levels['Z'], c.defaultLevel);
    EXPECT_EQ(levels['A'], c.levelA);
    EXPECT_EQ(levels['B'], c.levelB);
}

// Null and empty text are both valid and leave every checked module at 7. A letter without a
// number refuses the whole text, even after a valid default, as in "3,A".
INSTANTIATE_TEST_SUITE_P(Jp2k, VerbosityText,
    testing::Values(VerbosityCase { nullptr, true, 7, 7, 7 }, VerbosityCase { "", true, 7, 7, 7 },
        VerbosityCase { "3", true, 3, 3, 3 }, VerbosityCase { "3,A6", true, 3, 6, 3 },
        VerbosityCase { "0,A6,B2", true, 0, 6, 2 },
        // pairs alone keep the default of 7
        VerbosityCase { "A6", true, 7, 6, 7 }, VerbosityCase { "A1,B2", true, 7, 1, 2 },
        // nine pairs are the most either form takes
        VerbosityCase { "1,A2,B3,C1,D1,E1,F1,G1,H1,I1", true, 1, 2, 3 },
        VerbosityCase { "1,A2,B3,C1,D1,E1,F1,G1,H1,I1,J1", false, 0, 0, 0 },
        VerbosityCase { "A2,B3,C1,D1,E1,F1,G1,H1,I1", true, 7, 2, 3 },
        VerbosityCase { "A2,B3,C1,D1,E1,F1,G1,H1,I1,J1", false, 0, 0, 0 }, VerbosityCase { "x", false, 0, 0, 0 },
        VerbosityCase { "3,A", false, 0, 0, 0 }, VerbosityCase { "A", false, 0, 0, 0 }));

// A stream whose decode prints one level-7 message of module A (a byte after EOC).
Bytes streamWithTrailingByte()
{
    Bytes stream = readFixture("rgb_5x3_rct.j2k");
    stream.push_back(0);
    return stream;
}

// The message has level 7, so it tells whether module A ended up at 7: "0,A7" prints it and "6"
// does not.
bool printsTrailingByteMessage(const char* argument)
{
    return decode(streamWithTrailingByte(), argument).messages.find("ignoring 1 byte after") != std::string::npos;
}

struct SourceCase {
    const char* name;
    const char* override;
    const char* environment;
    const char* argument;
    bool printed;
};

class VerbositySource : public testing::TestWithParam<SourceCase> { };

TEST_P(VerbositySource, PicksTheRightText)
{
    const SourceCase& c = GetParam();
    // Both variables are set for each row before the decode, so values inherited from the shell
    // cannot decide the result.
    ScopedEnv override("JP2K_VERBOSELEVEL_OVERRIDE", c.override);
    ScopedEnv environment("JP2K_VERBOSELEVEL", c.environment);
    EXPECT_EQ(printsTrailingByteMessage(c.argument), c.printed);
}

// Competing sources in a row would give opposite outcomes, so the result shows which one won. In
// ArgumentQuiet the environment's 7 would print, but the argument's 6 keeps the message out. The
// names become test names and must stay unique.
INSTANTIATE_TEST_SUITE_P(Jp2k, VerbositySource,
    testing::Values(SourceCase { "ArgumentQuiet", nullptr, "7", "6", false },
        SourceCase { "ArgumentLoud", nullptr, "0", "0,A7", true },
        SourceCase { "NullArgumentUsesEnvironment", nullptr, "6", nullptr, false },
        SourceCase { "NullArgumentNoEnvironment", nullptr, nullptr, nullptr, true },
        SourceCase { "OverrideBeatsArgument", "0,A7", nullptr, "0", true },
        SourceCase { "OverrideSilences", "0", "7", nullptr, false }),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

TEST(Jp2kVerbosity, MalformedTextFailsAtOnce)
{
    ScopedEnv override("JP2K_VERBOSELEVEL_OVERRIDE", nullptr);
    const Decoded decoded = decode(readFixture("rgb_5x3_rct.j2k"), "x");
    EXPECT_EQ(decoded.result, kJp2kFailed);
    EXPECT_FALSE(decoded.hasBuffer);
    EXPECT_EQ(decoded.image.width, 0);
    // The argument "7" is valid by itself, so this failure can only come from the override: a
    // malformed override is not passed over in favour of a good argument.
    ScopedEnv bad("JP2K_VERBOSELEVEL_OVERRIDE", "x");
    EXPECT_EQ(decode(readFixture("rgb_5x3_rct.j2k"), "7").result, kJp2kFailed);
}

// "3,A6": module A up to level 6, every other module up to 3.
TEST(Jp2kVerbosity, LevelsGateEachModule)
{
    Bytes stream = readFixture("rgb_33x17_rct.j2k");
    // A Psot of 0 lets the tile-part run to the end of the codestream, so the shortened data does
    // not contradict a stored length.
    putU32(stream, findMarker(stream, kSot) + kSotPsot, 0);
    stream.resize(findMarker(stream, 0x93) + 5); // one byte of tile data: a short packet header
    const std::string shown = decode(stream, "3,A6").messages;
    EXPECT_EQ(shown.find("B6 |"), std::string::npos) << shown;
    // The same stream with B raised to 6 proves that the message does arise, and that the level
    // alone hid it above.
    const std::string moduleB = decode(stream, "3,B6").messages;
    EXPECT_NE(moduleB.find("B6 |Premature"), std::string::npos) << moduleB;

    Bytes cut = readFixture("rgb_33x17_rct.j2k");
    // The cut falls inside the COD segment, which makes module A report at level 6.
    cut.resize(findMarker(cut, kCod) + 6);
    EXPECT_NE(decode(cut, "3,A6").messages.find("A6 |"), std::string::npos);
    // With A5 the same message disappears, so a level is inclusive: 6 shows level-6 messages and 5
    // does not.
    EXPECT_EQ(decode(cut, "3,A5").messages.find("A6 |"), std::string::npos);
}

} // namespace
