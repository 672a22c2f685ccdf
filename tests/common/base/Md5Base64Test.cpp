/*
 * Checks MD5 and Base64 against published answers and awkward input sizes. The digest helper feeds
 * a message through init, update and final in pieces of a chosen size, so the same text must give
 * the same digest however it is cut. The Base64 helpers wrap encode and decode with marker values
 * that expose skipped or stray writes, and turn a refusal into a string the tables can compare.
 */
#include "common/base/Base64.h"
#include "common/base/Md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string toHex(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

// Digest of text, fed in pieces of at most pieceLength bytes.
std::string md5Hex(const std::string& text, size_t pieceLength)
{
    MD5Context context;
    md5Init(&context);
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    // The last piece may be shorter. An empty text skips the loop, so its digest comes from init
    // and final alone.
    for (size_t done = 0; done < text.size(); done += pieceLength)
        md5Update(&context, bytes + done, static_cast<uint32_t>(std::min(pieceLength, text.size() - done)));
    uint8_t digest[kMd5DigestBytes];
    md5Final(&context, digest);
    return toHex(digest, sizeof digest);
}

TEST(Md5, KnownAnswersInAnyPieces)
{
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        // RFC 1321, appendix A.5.
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
            "57edf4a22be3c955ac49da2e2107b67a" },
        // Padding boundaries: 55 bytes pad within one block, 56 need a second.
        { std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
        { std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
        { std::string(63, 'a'), "b06521f39153d618550606be297466d5" },
        { std::string(64, 'a'), "014842d480b571495a4a0363793f7367" },
        { std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435" },
    };
    for (const auto& c : cases) {
        // Pieces of 7 straddle the 64-byte block boundary, pieces of 64 meet it exactly, and 1000
        // takes each text in one call.
        for (size_t piece : { size_t(1), size_t(7), size_t(64), size_t(1000) })
            EXPECT_EQ(md5Hex(c.text, piece), c.digest) << c.text.size() << " bytes in pieces of " << piece;
    }
}

TEST(Md5, FinalClearsTheContext)
{
    MD5Context context;
    md5Init(&context);
    md5Update(&context, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t digest[kMd5DigestBytes];
    md5Final(&context, digest);
    // The running state in an MD5 context ends up as the digest itself, so clearing it keeps
    // message-derived data from lingering in memory.
    const MD5Context zero {};
    EXPECT_EQ(std::memcmp(&context, &zero, sizeof context), 0);
}

std::string encode(const std::string& bytes)
{
    // The question mark is outside the alphabet, so a place the encoder skipped shows up in the
    // comparison.
    std::string out(base64EncodedLength(bytes.size()), '?');
    size_t written = 99;
    EXPECT_EQ(base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data(), &written), 0);
    EXPECT_EQ(written, out.size());
    return out;
}

// Decoded bytes, or "<refused>".
std::string decode(const std::string& text)
{
    // One byte beyond the capacity holds 0xEE as a guard. It also keeps the vector non-empty for
    // empty input, so data() points at real storage.
    std::vector<uint8_t> out(base64DecodedCapacity(text.size()) + 1, 0xEE);
    size_t written = 99;
    if (base64Decode(text.data(), text.size(), out.data(), &written) != 0) {
        // A failed decode must leave the caller's length alone, which the start value 99 makes
        // visible.
        EXPECT_EQ(written, 99u) << "length set on failure";
        return "<refused>";
    }
    EXPECT_LE(written, base64DecodedCapacity(text.size()));
    EXPECT_EQ(out[base64DecodedCapacity(text.size())], 0xEE) << "wrote past the room";
    return std::string(out.begin(), out.begin() + written);
}

TEST(Base64, Rfc4648Vectors)
{
    // One leftover byte takes two characters and two = signs, two bytes take three and one. The
    // byte f is 01100110, which splits into 011001 (25, Z) and 10 filled up to 100000 (32, g).
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.bytes), c.text);
        EXPECT_EQ(decode(c.text), c.bytes);
    }
}

TEST(Base64, EveryByteValueRoundTrips)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += static_cast<char>(i);
    // These lengths leave 2, 0 and 1 bytes over after whole groups of three, giving one, no and
    // two = signs.
    for (size_t length : { size_t(254), size_t(255), size_t(256) }) {
        const std::string text = encode(all.substr(0, length));
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        EXPECT_EQ(decode(text), all.substr(0, length));
    }
}

TEST(Base64, DecodeRefusesBadInput)
{
    // std::string carries the length, so the row with the zero byte reaches the decoder as four
    // characters. Zh== gives f because h is 33, binary 100001: its top two bits complete the byte
    // 01100110 and the low four are dropped.
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        { "Zm9", "<refused>" }, // length not a multiple of 4
        { "Zm9vY", "<refused>" }, { "Zm9v!A==", "<refused>" }, // outside the alphabet
        { "Zm-v", "<refused>" }, // the URL-safe alphabet is not this one
        { "Zm9v\x80g==", "<refused>" }, // a high byte
        { std::string("Zm\0v", 4), "<refused>" }, { "Zm9=Zm9v", "<refused>" }, // "=" before the last group
        { "=Zg=", "<refused>" }, // "=" in the first two places
        { "Z===", "<refused>" }, { "Zg=!", "<refused>" }, // fourth after "=" must be "=" or alphabet
        { "Zm!=", "<refused>" }, { "Zg=A", "f" }, // after "=" in the third place the fourth is ignored
        { "Zh==", "f" }, // leftover low bits are dropped
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode(c.text), c.expected) << c.text;
}

} // namespace
