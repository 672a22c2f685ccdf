// Streams outside the supported subset and damaged headers: each is refused
// (or accepted with a warning) with the result and diagnostic it deserves,
// and a refused call hands back no buffer.
#include "Jp2kFixtures.h"

#include <functional>

using namespace jp2ktest;

namespace {

// Feeds the decoder streams it must refuse, or accept with a warning, and checks the result code,
// the buffer and the text on stderr. Some streams are fixtures refused as they stand; the others
// are made in memory by editing or extending a valid one. Expected messages are matched as
// substrings, so a case may quote just the part that identifies its diagnostic. Cases ending in an
// assertion match only this common prefix, which leaves the place of the assertion open.
constexpr const char* kAssertion = "JP2K: Assertion failed at ";

struct RefusedFixture {
    const char* stream;
    const char* message;
};

class RefusedStream : public testing::TestWithParam<RefusedFixture> { };

TEST_P(RefusedStream, FailsWithMessage)
{
    // Level 7 lets the diagnostics through; decode() would otherwise run at its default level "0".
    const Decoded decoded = decode(readFixture(GetParam().stream), "7");
    EXPECT_EQ(decoded.result, kJp2kFailed);
    EXPECT_FALSE(decoded.hasBuffer);
    EXPECT_NE(decoded.messages.find(GetParam().message), std::string::npos) << decoded.messages;
}

INSTANTIATE_TEST_SUITE_P(Jp2k, RefusedStream,
    testing::Values(RefusedFixture { "out_rlcp.j2k", "B3 |jp2k processDataBuf: progression order 1 not implemented\n" },
        RefusedFixture { "out_tiles.j2k", kAssertion }, RefusedFixture { "out_tileparts.j2k", kAssertion },
        RefusedFixture { "out_layers.j2k", kAssertion }, RefusedFixture { "out_precincts.j2k", kAssertion },
        RefusedFixture { "out_sop.j2k", kAssertion }, RefusedFixture { "out_termall.j2k", kAssertion },
        // code-block styles that change how the passes decode
        RefusedFixture { "out_bypass.j2k", kAssertion }, RefusedFixture { "out_reset.j2k", kAssertion },
        RefusedFixture { "out_causal.j2k", kAssertion }, RefusedFixture { "out_segsym.j2k", kAssertion },
        RefusedFixture { "out_reset_pterm.j2k", kAssertion },
        RefusedFixture { "out_irreversible.j2k",
            "A3 |jp2k decodeCodeStreamBuf: quantization other than "
            "No Quantization unimplemented yet\n" }),
    [](const testing::TestParamInfo<RefusedFixture>& info) {
        // Test names may not contain a dot, so the extension is dropped.
        std::string name = info.param.stream;
        return name.substr(0, name.find('.'));
    });

// One edit of a valid stream's main header, and what the decoder must make of it.
struct HeaderEdit {
    const char* name;
    // Changes the stream in place and may also grow or shrink it.
    std::function<void(Bytes&)> edit;
    int result;
    const char* message; // expected in the diagnostics at level 7
};

// Finds the first match from the start of the stream. The edits add field offsets to the result
// unchecked, so the marker must be present.
size_t at(const Bytes& stream, uint8_t marker)
{
    return findMarker(stream, marker);
}

// Offsets count from the marker's first byte, so +2 is the segment's length field. That length
// covers itself but not the marker: three components make 38 + 3*3 = 47, which no longer fits once
// the component count is set to 2. Most edits touch a single field, so that the expected
// diagnostic can be traced to it.
const HeaderEdit kHeaderEdits[] = {
    { "BadMarkerByte", [](Bytes& s) { s[at(s, kSiz)] = 0x7F; }, kJp2kFailed,
        "A5 |jp2k_decodeCodeStreamBuf: bad marker first byte 0x7f at offset 2, should be 0xff\n" },
    { "SizTooShort", [](Bytes& s) { putU16(s, at(s, kSiz) + 2, 39); }, kJp2kFailed,
        "got SIZ params length 39, expected >=40\n" },
    { "SizLengthDisagreesWithComponents", [](Bytes& s) { putU16(s, at(s, kSiz) + kSizCsiz, 2); }, kJp2kFailed,
        "got SIZ params length 47, expected 38+2*3\n" },
    { "DepthBeyondStandard", [](Bytes& s) { s[at(s, kSiz) + kSizSsiz0] = 38; }, kJp2kFailed,
        "Ssiz=38 means depth=39, max allowed by spec is 38!\n" },
    // 16-bit coefficient words cannot hold such samples.
    { "DepthBeyondCoefficients", [](Bytes& s) { s[at(s, kSiz) + kSizSsiz0] = 12; }, kJp2kFailed,
        "Ssiz=12 means depth=13, coefficients hold at most 12 bits\n" },
    // 65536 x 65536 x 3 overflows 32 bits; the size is checked in 64.
    { "ImageTooLarge",
        [](Bytes& s) {
            // Image and tile sizes grow together, so the image remains a single tile and does not
            // become a several-tiles case as well.
            const size_t siz = at(s, kSiz);
            for (size_t field : { kSizXsiz, kSizYsiz, kSizXtsiz, kSizYtsiz })
                putU32(s, siz + field, 0x10000);
        },
        kJp2kFailed, "image of 65536x65536x3 samples is larger than" },
    // One row of 4 x 4 code blocks, 2^21 of them a component: refused before
    // their packet state is made.
    { "TooManyCodeBlocks",
        [](Bytes& s) {
            const size_t siz = at(s, kSiz), cod = at(s, kCod);
            for (size_t field : { kSizXsiz, kSizXtsiz })
                putU32(s, siz + field, 1u << 23);
            for (size_t field : { kSizYsiz, kSizYtsiz })
                putU32(s, siz + field, 1);
            // With no decomposition levels the component is one band. A block size field of 0
            // means 4 samples, so a width of 2^23 gives 2^21 blocks.
            s[cod + kCodLevels] = 0;
            s[cod + kCodBlockWidth] = 0;
            s[cod + kCodBlockHeight] = 0;
        },
        kJp2kFailed, kAssertion },
    { "SeveralTiles", [](Bytes& s) { putU32(s, at(s, kSiz) + kSizXtsiz, 16); }, kJp2kFailed, kAssertion },
    { "ReservedProgression", [](Bytes& s) { s[at(s, kCod) + kCodProgression] = 5; }, kJp2kFailed,
        "reserved progression order 5!\n" },
    // Accepted by the header parser, refused by the tile decoder.
    { "ProgressionTwo", [](Bytes& s) { s[at(s, kCod) + kCodProgression] = 2; }, kJp2kFailed,
        "progression order 2 not implemented\n" },
    { "ReservedComponentTransform", [](Bytes& s) { s[at(s, kCod) + kCodTransform] = 3; }, kJp2kFailed,
        "reserved multipleComponentTransform value 3!\n" },
    { "ReservedWavelet", [](Bytes& s) { s[at(s, kCod) + kCodWavelet] = 2; }, kJp2kFailed,
        "reserved transform type 2!\n" },
    { "ReservedScod", [](Bytes& s) { s[at(s, kCod) + kCodScod] = 4; }, kJp2kFailed, kAssertion },
    // Code-block style bits the standard reserves.
    { "ReservedBlockStyle40", [](Bytes& s) { s[at(s, kCod) + kCodBlockStyle] = 0x40; }, kJp2kFailed, kAssertion },
    { "ReservedBlockStyle80", [](Bytes& s) { s[at(s, kCod) + kCodBlockStyle] = 0x80; }, kJp2kFailed, kAssertion },
    { "TwoLayers", [](Bytes& s) { putU16(s, at(s, kCod) + kCodLayers, 2); }, kJp2kFailed, kAssertion },
    { "ScalarQuantisation", [](Bytes& s) { s[at(s, kQcd) + kQcdSqcd] = 0x41; }, kJp2kFailed,
        "quantization other than No Quantization unimplemented yet\n" },
    { "ReservedQuantisation", [](Bytes& s) { s[at(s, kQcd) + kQcdSqcd] = 0x43; }, kJp2kFailed,
        "reserved quantization style 3!\n" },
    { "SotLength", [](Bytes& s) { putU16(s, at(s, kSot) + 2, 11); }, kJp2kFailed,
        "got SOT params length 11, expected 10\n" },
    { "TilePartPastBuffer", [](Bytes& s) { putU32(s, at(s, kSot) + kSotPsot, 100000); }, kJp2kFailed,
        "but buf size is only" },
    { "TilePartEndsBeforeData", [](Bytes& s) { putU32(s, at(s, kSot) + kSotPsot, 4); }, kJp2kFailed, "but already at" },
    { "OneByteAfterEnd", [](Bytes& s) { s.push_back(0); }, kJp2kWarning,
        "A7 |jp2k_decodeCodeStreamBuf: ignoring 1 byte after End-Of-Codestream marker" },
    { "BytesAfterEnd",
        [](Bytes& s) {
            // More than one byte, to check the count and the plural in the message.
            s.insert(s.end(), { 1, 2, 3 });
        },
        kJp2kWarning, "ignoring 3 bytes after End-Of-Codestream marker" },
    { "EndMarkerCutInHalf", [](Bytes& s) { s.pop_back(); }, kJp2kWarning,
        "A6 |jp2k_decodeCodeStreamBuf: premature end of code stream reading marker\n" },
};

// Prints the case by name, since the std::function member has no readable form.
void PrintTo(const HeaderEdit& edit, std::ostream* out)
{
    *out << edit.name;
}

class HeaderEditCase : public testing::TestWithParam<HeaderEdit> { };

TEST_P(HeaderEditCase, GivesResultAndMessage)
{
    // A fresh copy for every case, so edits never add up.
    Bytes stream = readFixture("rgb_33x17_rct.j2k");
    GetParam().edit(stream);
    const Decoded decoded = decode(stream, "7");
    EXPECT_EQ(decoded.result, GetParam().result);
    // A warning still comes with an image; only a failure leaves the buffer null.
    EXPECT_EQ(decoded.hasBuffer, GetParam().result != kJp2kFailed);
    EXPECT_NE(decoded.messages.find(GetParam().message), std::string::npos) << decoded.messages;
}

INSTANTIATE_TEST_SUITE_P(Jp2k, HeaderEditCase, testing::ValuesIn(kHeaderEdits),
    [](const testing::TestParamInfo<HeaderEdit>& info) { return std::string(info.param.name); });

// Inserts a marker segment right after the segment of `marker`.
Bytes withSegmentAfter(const Bytes& stream, uint8_t marker, const Bytes& segment)
{
    Bytes out = stream;
    const size_t start = findMarker(out, marker);
    // The big-endian length at +2 excludes the two marker bytes, which are added here. A length of
    // 00 04 puts the end at start + 6.
    const size_t end = start + 2 + (size_t { out[start + 2] } << 8 | out[start + 3]);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(end), segment.begin(), segment.end());
    return out;
}

TEST(Jp2kHeader, SecondQuantisationSegmentIsReportedAndIgnored)
{
    const Bytes stream = readFixture("rgb_33x17_rct.j2k");
    // A second QCD with a quantisation style that would be refused if used.
    const Bytes decoded = decode(stream).image.samples;
    // Length 4 covers the length field itself, the style byte 0x42 and one more byte. The low five
    // bits of 0x42 give style 2, whereas the fixture's own segment, met first, is the one to be
    // used.
    const Decoded twice = decode(withSegmentAfter(stream, kQcd, { 0xFF, 0x5C, 0x00, 0x04, 0x42, 0x00 }), "7");
    EXPECT_EQ(twice.result, kJp2kOk);
    EXPECT_NE(twice.messages.find("A5 |JP2K ERROR: corrupt bit stream: Too many QCXs!?\n"
                                  "A5 |attempting to continue...\n"
                                  "A5 |using first QCX encountered...\n"),
        std::string::npos)
        << twice.messages;
    // Equal samples show that the second segment had no effect, beyond the result code being good.
    EXPECT_EQ(twice.image.samples, decoded);
}

TEST(Jp2kHeader, ComponentQuantisationOverridesDefault)
{
    const Bytes stream = readFixture("rgb_33x17_rct.j2k");
    // A QCC for component 1 whose exponent list is too short for its subbands.
    const Decoded shortList = decode(withSegmentAfter(stream, kSiz, { 0xFF, 0x5D, 0x00, 0x05, 0x01, 0x40, 0x40 }), "7");
    // The fixture decodes with its default quantisation, so a failure here shows that the
    // component's own list was used instead. The segment names component 1 and holds the style
    // byte and a single exponent byte.
    EXPECT_EQ(shortList.result, kJp2kFailed);
    EXPECT_NE(shortList.messages.find(kAssertion), std::string::npos);
    // A QCC naming a component the image does not have.
    const Decoded badIndex = decode(withSegmentAfter(stream, kSiz, { 0xFF, 0x5D, 0x00, 0x05, 0x03, 0x40, 0x40 }), "7");
    // Components count from 0 and the fixture has three, so 3 is the first index out of range. The
    // segment follows SIZ, where the component count is given.
    EXPECT_EQ(badIndex.result, kJp2kFailed);
    EXPECT_NE(badIndex.messages.find(kAssertion), std::string::npos);
}

TEST(Jp2kHeader, StreamWithoutTileGivesNoImage)
{
    // Start and end of code stream with nothing between: well formed as far as its markers go, but
    // with no tile to decode.
    const Bytes empty = { 0xFF, 0x4F, 0xFF, 0xD9 };
    EXPECT_EQ(decode(empty).result, kJp2kFailed);
    // Without an image pointer nothing was asked for, so nothing is missing.
    EXPECT_EQ(decode(empty, "0", /*wantImage=*/false).result, kJp2kOk);
    // No bytes at all, not even a start marker; decode() still passes a real pointer, with size 0.
    EXPECT_EQ(decode({}).result, kJp2kFailed);
}

TEST(Jp2kHeader, SegmentPastEndIsAPrematureEnd)
{
    Bytes stream = readFixture("rgb_33x17_rct.j2k");
    // Six bytes keep the COD marker, its length field and two parameter bytes, fewer than the
    // length promises.
    stream.resize(findMarker(stream, kCod) + 6);
    // The cut comes before any tile, so no image is asked for; the result then reflects the early
    // end alone.
    const Decoded decoded = decode(stream, "7", /*wantImage=*/false);
    EXPECT_EQ(decoded.result, kJp2kWarning);
    EXPECT_NE(decoded.messages.find("premature end of code stream reading marker params\n"), std::string::npos);
}

} // namespace
