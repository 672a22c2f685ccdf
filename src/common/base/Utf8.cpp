#include "common/base/Utf8.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

size_t encodedLength(char32_t code)
{
    return code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
}

// Writes the UTF-8 form of a code point (at most 4 bytes); returns its length.
size_t encode(char32_t code, char* out)
{
    if (code < 0x80) {
        out[0] = char(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = char(0xC0 | (code >> 6));
        out[1] = char(0x80 | (code & 0x3F));
        return 2;
    }
    if (code < 0x10000) {
        out[0] = char(0xE0 | (code >> 12));
        out[1] = char(0x80 | ((code >> 6) & 0x3F));
        out[2] = char(0x80 | (code & 0x3F));
        return 3;
    }
    out[0] = char(0xF0 | (code >> 18));
    out[1] = char(0x80 | ((code >> 12) & 0x3F));
    out[2] = char(0x80 | ((code >> 6) & 0x3F));
    out[3] = char(0x80 | (code & 0x3F));
    return 4;
}

// Takes one character from UTF-16 units: a surrogate pair is one code point, a
// lone surrogate is U+FFFD. Returns the units used (0 at end).
size_t decodeUnits(const char16_t* text, const char16_t* end, char32_t& code)
{
    if (text >= end) {
        return 0;
    }
    const char32_t unit = text[0];
    if (isHighSurrogate(unit) && text + 1 < end && isLowSurrogate(text[1])) {
        code = 0x10000 + ((unit - 0xD800) << 10) + (char32_t(text[1]) - 0xDC00);
        return 2;
    }
    code = (isHighSurrogate(unit) || isLowSurrogate(unit)) ? kReplacement : unit;
    return 1;
}

enum class Decoded { Character, Invalid, Truncated };

// Takes one character from UTF-8 bytes. An invalid sequence consumes its
// longest prefix that could have begun a valid form (at least one byte), so a
// bad byte costs one U+FFFD and the text after it survives. Truncated: the
// bytes end inside a form that was valid so far.
Decoded decodeBytes(const unsigned char* bytes, const unsigned char* end, char32_t& code, size_t& used)
{
    const unsigned char lead = bytes[0];
    used = 1;
    if (lead < 0x80) {
        code = lead;
        return Decoded::Character;
    }
    size_t length;
    char32_t value;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong below U+0800
        if (lead == 0xED)
            high = 0x9F; // encoded surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong below U+10000
        if (lead == 0xF4)
            high = 0x8F; // above U+10FFFF
    } else {
        code = kReplacement; // continuation byte, 0xC0/0xC1 overlong leads, 0xF5 and up
        return Decoded::Invalid;
    }
    for (size_t index = 1; index < length; ++index) {
        if (bytes + index >= end) {
            code = kReplacement;
            return Decoded::Truncated;
        }
        const unsigned char byte = bytes[index];
        const bool inRange = index == 1 ? (byte >= low && byte <= high) : isContinuation(byte);
        if (!inRange) {
            code = kReplacement;
            return Decoded::Invalid;
        }
        value = (value << 6) | (byte & 0x3F);
        used = index + 1;
    }
    code = value;
    return Decoded::Character;
}

size_t unitCount(char32_t code)
{
    return code >= 0x10000 ? 2 : 1;
}

size_t putUnits(char32_t code, char16_t* out)
{
    if (code >= 0x10000) {
        code -= 0x10000;
        out[0] = char16_t(0xD800 + (code >> 10));
        out[1] = char16_t(0xDC00 + (code & 0x3FF));
        return 2;
    }
    out[0] = char16_t(code);
    return 1;
}

size_t wideLength(const char16_t* text, size_t n)
{
    return n != 0 ? n : std::char_traits<char16_t>::length(text);
}

size_t byteLength(const char* bytes, size_t n)
{
    return n != 0 ? n : std::char_traits<char>::length(bytes);
}

// Calls sink(code) for each character of the bytes; a sequence cut off by the
// end is invalid here, as nothing more will come.
template <typename Sink> void forEachCharacter(const char* bytes, size_t n, Sink&& sink)
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = cursor + n;
    while (cursor < end) {
        char32_t code;
        size_t used;
        decodeBytes(cursor, end, code, used);
        if (!sink(code)) {
            return;
        }
        cursor += used;
    }
}

} // namespace

size_t utf8Length(const char16_t* text, size_t n)
{
    const char16_t* cursor = text;
    const char16_t* end = text + wideLength(text, n);
    size_t bytes = 0;
    char32_t code;
    while (size_t used = decodeUnits(cursor, end, code)) {
        bytes += encodedLength(code);
        cursor += used;
    }
    return bytes;
}

size_t utf8CharCount(const char* bytes, size_t n)
{
    size_t units = 0;
    forEachCharacter(bytes, byteLength(bytes, n), [&](char32_t code) {
        units += unitCount(code);
        return true;
    });
    return units;
}

char16_t* utf8ToWide(const char* bytes, size_t n, char16_t* out, size_t capacity, size_t* outCount)
{
    if (capacity == 0) {
        return nullptr;
    }
    size_t written = 0;
    bool truncated = false;
    forEachCharacter(bytes, byteLength(bytes, n), [&](char32_t code) {
        if (written + unitCount(code) > capacity) {
            truncated = true;
            return false;
        }
        written += putUnits(code, out + written);
        return true;
    });
    if (!truncated && written < capacity) {
        out[written] = 0;
    }
    if (outCount != nullptr) {
        *outCount = written;
    }
    return out;
}

char* wideToUtf8(const char16_t* text, size_t n, char* out, size_t capacity, size_t* outLength)
{
    if (capacity == 0) {
        return nullptr;
    }
    const char16_t* cursor = text;
    const char16_t* end = text + wideLength(text, n);
    size_t written = 0;
    bool truncated = false;
    char32_t code;
    while (size_t used = decodeUnits(cursor, end, code)) {
        if (written + encodedLength(code) > capacity) {
            truncated = true;
            break;
        }
        written += encode(code, out + written);
        cursor += used;
    }
    if (!truncated && written < capacity) {
        out[written] = 0;
    }
    if (outLength != nullptr) {
        *outLength = written;
    }
    return out;
}

std::string toUtf8(std::u16string_view text)
{
    std::string result;
    result.reserve(text.size());
    const char16_t* cursor = text.data();
    const char16_t* end = cursor + text.size();
    char32_t code;
    char buffer[4];
    while (size_t used = decodeUnits(cursor, end, code)) {
        result.append(buffer, encode(code, buffer));
        cursor += used;
    }
    return result;
}

std::u16string fromUtf8(std::string_view bytes)
{
    std::u16string result;
    result.reserve(bytes.size());
    forEachCharacter(bytes.data(), bytes.size(), [&](char32_t code) {
        char16_t units[2];
        result.append(units, putUnits(code, units));
        return true;
    });
    return result;
}

// The facet converts as many whole characters per call as fit. A character
// cut off at the end of the source is left for the next call (partial); an
// invalid sequence becomes U+FFFD, so one bad byte never stops a file.

Utf8Facet::result Utf8Facet::do_out(std::mbstate_t&, const char16_t* from, const char16_t* fromEnd,
    const char16_t*& fromNext, char* to, char* toEnd, char*& toNext) const
{
    result status = ok;
    while (from < fromEnd) {
        if (isHighSurrogate(*from) && from + 1 == fromEnd) {
            status = partial; // its low half may come with the next call
            break;
        }
        char32_t code;
        const size_t used = decodeUnits(from, fromEnd, code);
        if (size_t(toEnd - to) < encodedLength(code)) {
            status = partial;
            break;
        }
        to += encode(code, to);
        from += used;
    }
    fromNext = from;
    toNext = to;
    return status;
}

Utf8Facet::result Utf8Facet::do_in(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext,
    char16_t* to, char16_t* toEnd, char16_t*& toNext) const
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(from);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(fromEnd);
    result status = ok;
    while (cursor < end) {
        char32_t code;
        size_t used;
        if (decodeBytes(cursor, end, code, used) == Decoded::Truncated) {
            status = partial;
            break;
        }
        if (size_t(toEnd - to) < unitCount(code)) {
            status = partial;
            break;
        }
        to += putUnits(code, to);
        cursor += used;
    }
    fromNext = reinterpret_cast<const char*>(cursor);
    toNext = to;
    return status;
}

Utf8Facet::result Utf8Facet::do_unshift(std::mbstate_t&, char* to, char*, char*& toNext) const
{
    toNext = to;
    return ok; // stateless: nothing to write
}

int Utf8Facet::do_encoding() const noexcept
{
    return 0; // variable length
}

bool Utf8Facet::do_always_noconv() const noexcept
{
    return false;
}

// Bytes that make up at most max whole units from the start of the source.
int Utf8Facet::do_length(std::mbstate_t&, const char* from, const char* fromEnd, size_t max) const
{
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(from);
    const unsigned char* end = reinterpret_cast<const unsigned char*>(fromEnd);
    size_t units = 0;
    while (cursor < end) {
        char32_t code;
        size_t used;
        if (decodeBytes(cursor, end, code, used) == Decoded::Truncated || units + unitCount(code) > max) {
            break;
        }
        units += unitCount(code);
        cursor += used;
    }
    return int(cursor - reinterpret_cast<const unsigned char*>(from));
}

int Utf8Facet::do_max_length() const noexcept
{
    return 4;
}

std::locale utf8Locale()
{
    return std::locale(std::locale::classic(), new Utf8Facet);
}
