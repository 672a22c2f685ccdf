/*
 * Turns key store text into a document of keys and values, and back, without losing what it cannot
 * interpret. Parsing goes line by line: a key line opens a section, a value line is decoded into a
 * kind and bytes, and any other line is kept as it stands. Formatting writes kept lines back
 * unchanged and rewrites keys and values in one standard form. The readable forms are used only
 * for bytes they can reproduce exactly; the rest is written as hex under its kind number. Lookups
 * ignore ASCII case but leave the stored spelling alone.
 */
#include "platform/registry/StoreText.h"

#include <cstdio>

namespace platform {

namespace {

bool isHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Does no checking of its own, so callers keep surrogates out. U+00E9 takes the second branch:
// 0xC0 | 3 and 0x80 | 0x29 give the bytes C3 A9.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos]; false on a malformed, overlong or
// surrogate sequence. Strict, because a file we cannot read exactly is kept
// verbatim rather than guessed at.
bool decodeUtf8(std::string_view text, size_t& pos, uint32_t& codePoint)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(pos);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        ++pos;
        // Leads 80 to C1 and F5 to FF fall through to the refusal: they are continuation bytes,
        // starts of overlong pairs, or values past U+10FFFF.
        return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read. pos
    // moves only on success, so a failure leaves it at the lead byte.
    if (pos + length > text.size())
        return false;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return false;
        codePoint = (codePoint << 6) | (byte(pos + i) & 0x3F);
    }
    // The minimum catches overlong forms: E0 80 AF decodes to 0x2F, which is below the 0x800 a
    // three-byte form must reach.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return false;
    pos += length;
    return true;
}

// Code points above U+FFFF become a surrogate pair. U+1F600 less 0x10000 is 0xF600; its upper bits
// 0x3D and lower ten bits 0x200 give D83D DE00.
void appendUtf16(std::u16string& out, uint32_t codePoint)
{
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
    } else {
        codePoint -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
        out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
    }
}

// On failure out holds the part decoded so far, so callers must not use it.
bool utf8ToUtf16Strict(std::string_view text, std::u16string& out)
{
    out.clear();
    for (size_t pos = 0; pos < text.size();) {
        uint32_t codePoint;
        if (!decodeUtf8(text, pos, codePoint))
            return false;
        appendUtf16(out, codePoint);
    }
    return true;
}

char16_t asciiLower(char16_t unit)
{
    return unit >= u'A' && unit <= u'Z' ? unit + (u'a' - u'A') : unit;
}

// Folds only A to Z, so "Path" matches "PATH" but letters outside ASCII must match exactly. The
// result does not depend on the locale.
bool sameName(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

// ---- writing ----

void appendQuoted(std::string& out, std::u16string_view text)
{
    // Writes text so that readQuoted gets the same units back, including units that are not valid
    // UTF-16. Each value stays on one line because line breaks are escaped.
    out += '"';
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        switch (unit) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'"':
            out += "\\\"";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        // A proper pair becomes one four-byte UTF-8 character, and the extra step skips its second
        // half. A surrogate without a partner has no UTF-8 form and is written as an escape by the
        // next branch.
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit < 0x20 || unit == 0x7F || isHighSurrogate(unit) || isLowSurrogate(unit)) {
            // Backslash, 'u', four digits and the terminator take 7 bytes; a 16-bit unit never
            // needs more than four digits.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(unit));
            out += escape;
        } else {
            appendUtf8(out, unit);
        }
    }
    out += '"';
}

void appendHexBytes(std::string& out, const std::vector<uint8_t>& data)
{
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < data.size(); ++i) {
        if (i > 0)
            out += ' ';
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
}

// Reads the bytes as little-endian UTF-16: 41 00 is 'A'. An odd last byte would be dropped, so
// formatData calls this only for even sizes.
std::u16string unitsOf(const std::vector<uint8_t>& data)
{
    std::u16string units(data.size() / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    return units;
}

std::vector<uint8_t> bytesOf(std::u16string_view units)
{
    std::vector<uint8_t> data;
    data.reserve(units.size() * 2);
    for (char16_t unit : units) {
        data.push_back(static_cast<uint8_t>(unit & 0xFF));
        data.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return data;
}

// Splits multi-string units into texts, the form "multi:" shows. The caller
// checks that re-encoding them gives the same bytes.
std::vector<std::u16string> splitMulti(std::u16string_view units)
{
    std::vector<std::u16string> texts;
    size_t start = 0;
    while (start < units.size()) {
        size_t end = units.find(u'\0', start);
        // Stops at the first empty text, which is the list's end mark, or at a text with no
        // terminator. Anything after that is left out, and the comparison in formatData then
        // fails.
        if (end == std::u16string_view::npos || end == start)
            break;
        texts.emplace_back(units.substr(start, end - start));
        start = end + 1;
    }
    return texts;
}

std::vector<uint8_t> joinMulti(const std::vector<std::u16string>& texts)
{
    // Each text gets a terminator and one more closes the list. An empty list is therefore the two
    // bytes 00 00, not zero bytes.
    std::u16string units;
    for (const auto& text : texts) {
        units += text;
        units += u'\0';
    }
    units += u'\0';
    return bytesOf(units);
}

// Picks the form by kind and then by whether the bytes fit it. A string needs whole units and a
// final zero unit: 41 00 00 00 becomes string:"A", while 41 00 alone goes out as hex so that the
// missing terminator is not added on the next read.
std::string formatData(uint32_t kind, const std::vector<uint8_t>& data)
{
    std::string out;
    if (kind == kStoreKindString && data.size() >= 2 && data.size() % 2 == 0 && data[data.size() - 1] == 0
        && data[data.size() - 2] == 0) {
        std::u16string units = unitsOf(data);
        units.pop_back();
        out = "string:";
        appendQuoted(out, units);
        return out;
    }
    if (kind == kStoreKindMultiString && data.size() % 2 == 0) {
        std::vector<std::u16string> texts = splitMulti(unitsOf(data));
        // Data with a missing end mark or with units after it would change when read back, so it
        // falls through to the hex form.
        if (joinMulti(texts) == data) {
            out = "multi:";
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i > 0)
                    out += ", ";
                appendQuoted(out, texts[i]);
            }
            return out;
        }
    }
    if (kind == kStoreKindDword && data.size() == 4) {
        char text[24];
        // The lowest byte comes first: 2a 00 00 00 prints as 0x0000002a. The top byte is widened
        // to unsigned before the shift because shifting it by 24 as an int could reach the sign
        // bit.
        uint32_t value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
        std::snprintf(text, sizeof text, "dword:0x%08x", static_cast<unsigned>(value));
        return text;
    }
    if (kind == kStoreKindBinary) {
        out = "binary:";
        appendHexBytes(out, data);
        return out;
    }
    // Takes whatever the forms above refused, known kinds included, so any kind and any bytes can
    // be stored.
    out = "hex(" + std::to_string(kind) + "):";
    appendHexBytes(out, data);
    return out;
}

// ---- reading ----

class LineReader {
public:
    explicit LineReader(std::string_view line)
        : line_(line)
    {
    }

    void skipSpaces()
    {
        while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t'))
            ++pos_;
    }
    // Moves past trailing spaces as a side effect, so at the end of a loop nothing but real text
    // counts as left over.
    bool atEnd()
    {
        skipSpaces();
        return pos_ == line_.size();
    }
    bool take(char expected)
    {
        skipSpaces();
        if (pos_ < line_.size() && line_[pos_] == expected) {
            ++pos_;
            return true;
        }
        return false;
    }
    // A mismatch consumes at most spaces, which lets parseData try one prefix after another. The
    // words it passes end in ':' or '(', so a longer word cannot match by its beginning.
    bool takeWord(std::string_view word)
    {
        skipSpaces();
        if (line_.substr(pos_, word.size()) != word)
            return false;
        pos_ += word.size();
        return true;
    }

    // Leaves the position just past the closing quote. Text gathered before a failure stays in
    // out.
    bool readQuoted(std::u16string& out)
    {
        out.clear();
        if (!take('"'))
            return false;
        while (pos_ < line_.size()) {
            char c = line_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!readEscape(out))
                    return false;
                continue;
            }
            uint32_t codePoint;
            // Malformed UTF-8 and raw control characters below 0x20 refuse the line; a tab inside
            // quotes must be written as \t. decodeUtf8 moves pos_ itself.
            if (!decodeUtf8(line_, pos_, codePoint) || codePoint < 0x20)
                return false;
            appendUtf16(out, codePoint);
        }
        return false; // unterminated
    }

    // Reads decimal, or hex after 0x, so dword:42 and dword:0x2a give the same value.
    bool readUnsigned(uint64_t limit, uint64_t& value)
    {
        skipSpaces();
        unsigned base = 10;
        if (line_.substr(pos_, 2) == "0x" || line_.substr(pos_, 2) == "0X") {
            base = 16;
            pos_ += 2;
        }
        size_t start = pos_;
        value = 0;
        while (pos_ < line_.size()) {
            int digit = digitValue(line_[pos_]);
            if (digit < 0 || digit >= static_cast<int>(base))
                break;
            value = value * base + static_cast<unsigned>(digit);
            // Checked after each digit, so value is at most limit before the next multiplication.
            // With the 32-bit limit used here, the 64-bit value cannot overflow however many
            // digits follow.
            if (value > limit)
                return false;
            ++pos_;
        }
        // At least one digit is required; a bare "0x" fails.
        return pos_ > start;
    }

    // Accepts "01 ff", "01,ff" and "01ff" alike. No bytes at all is a valid empty value, but a
    // comma must be followed by another byte.
    bool readHexBytes(std::vector<uint8_t>& out)
    {
        out.clear();
        while (!atEnd()) {
            if (!out.empty() && take(','))
                skipSpaces();
            // A single digit left at the end is refused, not read as half a byte.
            if (pos_ + 2 > line_.size())
                return false;
            int high = digitValue(line_[pos_]), low = digitValue(line_[pos_ + 1]);
            if (high < 0 || high > 15 || low < 0 || low > 15)
                return false;
            out.push_back(static_cast<uint8_t>(high * 16 + low));
            pos_ += 2;
        }
        return true;
    }

private:
    static int digitValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readEscape(std::u16string& out)
    {
        // A backslash as the last character has nothing to escape.
        if (pos_ + 1 >= line_.size())
            return false;
        char kind = line_[pos_ + 1];
        pos_ += 2;
        switch (kind) {
        case '\\':
            out += u'\\';
            return true;
        case '"':
            out += u'"';
            return true;
        case 'n':
            out += u'\n';
            return true;
        case 'r':
            out += u'\r';
            return true;
        case 't':
            out += u'\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        if (pos_ + 4 > line_.size())
            return false;
        uint32_t unit = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = digitValue(line_[pos_ + i]);
            if (digit < 0 || digit > 15)
                return false;
            unit = unit * 16 + static_cast<unsigned>(digit);
        }
        pos_ += 4;
        // The unit is added as it is, without pairing: a lone surrogate written by appendQuoted
        // comes back unchanged, and two escapes in a row can form a pair.
        out += static_cast<char16_t>(unit);
        return true;
    }

    std::string_view line_;
    size_t pos_ = 0;
};

// Turns the text after '=' back into the bytes formatData started from. kind and data may already
// be set when it returns false.
bool parseData(LineReader& reader, uint32_t& kind, std::vector<uint8_t>& data)
{
    if (reader.takeWord("string:")) {
        std::u16string text;
        if (!reader.readQuoted(text))
            return false;
        // The terminator is not shown in the file, so string:"" gives the two bytes 00 00.
        text += u'\0';
        kind = kStoreKindString;
        data = bytesOf(text);
    } else if (reader.takeWord("multi:")) {
        std::vector<std::u16string> texts;
        std::u16string text;
        while (!reader.atEnd()) {
            // A comma is required between texts and none may trail: after it, readQuoted must find
            // another text. "multi:" with nothing behind it is the empty list.
            if (!texts.empty() && !reader.take(','))
                return false;
            // An empty text or a zero unit inside one would end or split the list in the joined
            // bytes, so such a line is not taken as a value.
            if (!reader.readQuoted(text) || text.find(u'\0') != std::u16string::npos || text.empty())
                return false;
            texts.push_back(text);
        }
        kind = kStoreKindMultiString;
        data = joinMulti(texts);
    } else if (reader.takeWord("dword:")) {
        uint64_t value;
        if (!reader.readUnsigned(0xFFFFFFFFu, value))
            return false;
        kind = kStoreKindDword;
        data = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 24) };
    } else if (reader.takeWord("binary:")) {
        kind = kStoreKindBinary;
        if (!reader.readHexBytes(data))
            return false;
    } else if (reader.takeWord("hex(")) {
        uint64_t value;
        if (!reader.readUnsigned(0xFFFFFFFFu, value) || !reader.take(')') || !reader.take(':'))
            return false;
        kind = static_cast<uint32_t>(value);
        if (!reader.readHexBytes(data))
            return false;
    } else {
        return false;
    }
    // Anything after the value, even a comment, makes the line unparsed, and parseStoreText then
    // keeps it verbatim so the extra text is not lost.
    return reader.atEnd();
}

bool parseValueLine(std::string_view line, StoreValue& value)
{
    LineReader reader(line);
    return reader.readQuoted(value.name) && reader.take('=') && parseData(reader, value.kind, value.data);
}

// Takes what lies between the first '[' and the last ']', inner spaces included, so a path may
// itself contain brackets. "[]" is refused because no path is left.
bool parseKeyLine(std::string_view line, std::u16string& path)
{
    size_t first = line.find_first_not_of(" \t");
    size_t last = line.find_last_not_of(" \t");
    if (first == std::string_view::npos || line[first] != '[' || line[last] != ']' || last <= first + 1)
        return false;
    return utf8ToUtf16Strict(line.substr(first + 1, last - first - 1), path) && isWritableKeyPath(path);
}

} // namespace

// Fails on a surrogate without its partner, which UTF-8 cannot hold; out is then incomplete.
bool utf16ToUtf8Strict(std::u16string_view text, std::string& out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            return false;
        } else {
            appendUtf8(out, unit);
        }
    }
    return true;
}

bool isWritableKeyPath(std::u16string_view path)
{
    if (path.empty())
        return false;
    // Control characters are refused because a path has no escapes in the file: a line break would
    // split the key line in two.
    for (char16_t unit : path) {
        if (unit < 0x20 || unit == 0x7F)
            return false;
    }
    std::string utf8;
    // The converted text is thrown away; only whether the path can be converted matters.
    return utf16ToUtf8Strict(path, utf8);
}

// Searches in file order, so when a file repeats a path the first section answers.
StoreKey* StoreDocument::findKey(std::u16string_view path)
{
    for (StoreKey& key : keys) {
        if (sameName(key.path, path))
            return &key;
    }
    return nullptr;
}

StoreValue* StoreDocument::findValue(std::u16string_view path, std::u16string_view name)
{
    StoreKey* key = findKey(path);
    if (!key)
        return nullptr;
    for (StoreLine& line : key->lines) {
        // Lines kept verbatim are passed over, so a value line that could not be parsed reads as
        // not found.
        if (line.isValue && sameName(line.value.name, name))
            return &line.value;
    }
    return nullptr;
}

// A new key goes to the end of the document with the caller's spelling; an existing one keeps its
// own.
StoreKey& StoreDocument::ensureKey(std::u16string_view path)
{
    if (StoreKey* key = findKey(path))
        return *key;
    keys.push_back(StoreKey { std::u16string(path), {} });
    return keys.back();
}

// A value that exists is changed in place, keeping its position and the spelling of its name.
// Otherwise insertAt marks where the new line goes: after a value, a comment and a blank line it
// is 2, just before the blank. In a key with no lines it stays 0.
void StoreDocument::setValue(StoreKey& key, std::u16string_view name, uint32_t kind, std::vector<uint8_t> data)
{
    size_t insertAt = 0;
    for (size_t i = 0; i < key.lines.size(); ++i) {
        StoreLine& line = key.lines[i];
        if (line.isValue && sameName(line.value.name, name)) {
            line.value.kind = kind;
            line.value.data = std::move(data);
            return;
        }
        // New values go after the last non-blank line, so the blank line that
        // separates this key from the next stays at the end.
        if (line.isValue || line.verbatim.find_first_not_of(" \t\r") != std::string::npos)
            insertAt = i + 1;
    }
    StoreLine line;
    line.isValue = true;
    line.value = StoreValue { std::u16string(name), kind, std::move(data) };
    key.lines.insert(key.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(line));
}

// Has no failure result: a line that cannot be read is kept as text, either under its key or in
// the preamble.
StoreDocument parseStoreText(std::string_view text)
{
    StoreDocument document;
    StoreKey* current = nullptr;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its line break; the rest of the text is then consumed, which ends
        // the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::string_view content = line;
        // Files with CRLF line ends parse too. Only the parsers see the shortened line; a kept
        // line retains its '\r', while keys and values are written back with '\n' alone.
        if (!content.empty() && content.back() == '\r')
            content.remove_suffix(1);

        std::u16string path;
        StoreLine entry;
        if (parseKeyLine(content, path)) {
            document.keys.push_back(StoreKey { std::move(path), {} });
            // Taken anew after each added key, because adding one may move the earlier ones.
            current = &document.keys.back();
        } else if (current && parseValueLine(content, entry.value)) {
            entry.isValue = true;
            current->lines.push_back(std::move(entry));
        } else if (current) {
            // A failed parse may have left parts in entry.value; isValue stays false, so they are
            // ignored.
            entry.verbatim = std::string(line);
            current->lines.push_back(std::move(entry));
        } else {
            // Before the first key there is nowhere to put a value, so even a line that looks like
            // one is kept here as text.
            document.preamble.emplace_back(line);
        }
    }
    return document;
}

std::string formatStoreText(const StoreDocument& document)
{
    std::string out;
    for (const std::string& line : document.preamble)
        out += line + '\n';
    for (const StoreKey& key : document.keys) {
        // Looks at the output so far, so a blank line kept from the file is not doubled when the
        // file is rewritten again and again.
        bool endsWithBlankLine = out == "\n" || (out.size() >= 2 && out.compare(out.size() - 2, 2, "\n\n") == 0);
        if (!out.empty() && !endsWithBlankLine)
            out += '\n'; // a blank line between keys when none is there
        std::string path;
        // The result needs no test for paths from parseKeyLine or KeyStore::update, as both have
        // passed isWritableKeyPath, which makes this same conversion.
        utf16ToUtf8Strict(key.path, path);
        out += '[' + path + "]\n";
        for (const StoreLine& line : key.lines) {
            if (!line.isValue) {
                out += line.verbatim + '\n';
                continue;
            }
            // Values are rebuilt from their bytes, not from their old text: a hand-written
            // "a"=dword:42 comes back as "a" = dword:0x0000002a.
            appendQuoted(out, line.value.name);
            out += " = " + formatData(line.value.kind, line.value.data) + '\n';
        }
    }
    return out;
}

} // namespace platform
