/*
 * Converts text between UTF-8 and UTF-16 in one forward pass per direction, with no state kept
 * between calls. Malformed input doesn't stop either direction: it turns into kReplacement and the
 * scan moves on. Well-formed text therefore survives a round trip, while replaced input can't be
 * recovered.
 */
#include "common/registry/TextCodec.h"

#include <cstdint>

namespace registry_text {

namespace {
constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
} // namespace

std::u16string decodeUtf8(std::string_view bytes)
{
    std::u16string out;
    // Enough for any input, since no sequence yields more units than it has bytes; the worst case
    // is one unit per byte.
    out.reserve(bytes.size());
    const size_t size = bytes.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        int length = 0;
        uint32_t code = 0;
        // The lowest code point that needs this length. Anything below it is overlong, such as C0
        // 80 for U+0000.
        uint32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, code = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, code = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, code = lead & 0x07, smallest = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        int taken = 1;
        // Stops at the first byte that doesn't continue the sequence and leaves it for the next
        // round, so E2 82 41 gives one U+FFFD and then "A".
        while (taken < length && i + taken < size && isContinuation(static_cast<unsigned char>(bytes[i + taken]))) {
            code = (code << 6) | (static_cast<unsigned char>(bytes[i + taken]) & 0x3F);
            ++taken;
        }
        i += taken;
        // Truncated, overlong, surrogate and out-of-range forms are all refused.
        if (taken < length || code < smallest || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) {
            out.push_back(kReplacement);
            continue;
        }
        if (code >= 0x10000) {
            // F0 9F 98 80 decodes to 0x1F600; less 0x10000 that is 0xF600, whose upper and lower
            // ten bits give D83D DE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string encodeUtf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    const size_t size = text.size();
    for (size_t i = 0; i < size; ++i) {
        uint32_t code = text[i];
        // The bounds test must come before text[i + 1] is read. The extra ++i below keeps the low
        // half from being encoded a second time.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < size && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = kReplacement;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace registry_text
