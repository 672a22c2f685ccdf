/*
 * Reads and writes the white-space separated text form of the GUI tree. Numbers go through
 * token(), which skips spaces and cuts out the next word, then through an ASCII copy that
 * from_chars can parse. Complaints meet in message(), which logs the first line of a kind and
 * counts the rest; the destructor reports those counts. stop() sets the one flag that makes later
 * reads come back empty, so a caller's loop ends as it would at the end of the text.
 */
#include "common/dbase/DrawableText.h"

#include "common/registry/RegistryLog.h"

#include <charconv>
#include <cmath>
#include <string>

namespace {

bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
}

// The token as ASCII for from_chars; false when it holds anything else.
bool toAscii(std::u16string_view token, std::string& out)
{
    out.clear();
    for (char16_t c : token) {
        if (c > 0x7F)
            return false;
        out += static_cast<char>(c);
    }
    return true;
}

std::u16string widen(std::string_view text)
{
    return std::u16string(text.begin(), text.end());
}

} // namespace

std::u16string DrawableReader::token()
{
    if (halted)
        return {};
    while (offset < text.size() && isSpace(text[offset]))
        ++offset;
    const size_t start = offset;
    while (offset < text.size() && !isSpace(text[offset]))
        ++offset;
    // Measured before the copy is made. 255 characters pass; 256 stop the whole reading, not just
    // this token.
    if (offset - start > kMaxTokenLength) {
        stop(u"read error: token longer than 255 characters");
        return {};
    }
    return std::u16string(text.substr(start, offset - start));
}

bool DrawableReader::atEnd()
{
    if (halted)
        return true;
    while (offset < text.size() && isSpace(text[offset]))
        ++offset;
    return offset >= text.size();
}

double DrawableReader::number()
{
    const std::u16string word = token();
    std::string ascii;
    double value = 0.0;
    if (toAscii(word, ascii)) {
        const char* first = ascii.data();
        // from_chars takes a minus sign but no plus, so "+1.5" is parsed from its second
        // character.
        if (!ascii.empty() && ascii[0] == '+')
            ++first;
        const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), value);
        // The whole token must be used up, so "12abc" is refused. from_chars also accepts "inf"
        // and "nan", which isfinite turns away.
        if (error == std::errc() && end == ascii.data() + ascii.size() && std::isfinite(value))
            return value;
    }
    // After a stop the token is empty, and its refusal has been reported already.
    if (!halted)
        message(u"parse error: bad number ", word);
    return 0.0;
}

int32_t DrawableReader::hexNumber()
{
    const std::u16string word = token();
    std::string ascii;
    uint32_t value = 0;
    if (toAscii(word, ascii)) {
        // Base 16 takes no prefix: "0x10" ends at the x and is refused. "ffffffff" fills all 32
        // bits and comes back as -1.
        const auto [end, error] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value, 16);
        if (error == std::errc() && end == ascii.data() + ascii.size())
            return static_cast<int32_t>(value);
    }
    if (!halted)
        message(u"parse error: bad number ", word);
    return 0;
}

void DrawableReader::message(std::u16string_view kind, std::u16string_view detail)
{
    for (Kind& seen : kinds)
        if (seen.text == kind) {
            ++seen.heldBack;
            return;
        }
    if (kinds.size() >= kMaxKinds) {
        ++otherKinds;
        return;
    }
    kinds.push_back({ std::u16string(kind), 0 });
    std::u16string line(kind);
    line += detail;
    line += u'\n';
    registryLog(RegistryChannel::StandardOutput, line);
}

DrawableReader::~DrawableReader()
{
    auto count = [](uint32_t n) {
        char digits[16];
        const auto result = std::to_chars(digits, digits + sizeof digits, n);
        return widen(std::string_view(digits, static_cast<size_t>(result.ptr - digits)));
    };
    for (const Kind& kind : kinds) {
        if (kind.heldBack == 0)
            continue;
        std::u16string_view name = kind.text;
        // Trims the separator meant for the detail: "parse error: bad number " with three repeats
        // gives "parse error: bad number: 3 more in this text".
        while (!name.empty() && (name.back() == u' ' || name.back() == u':'))
            name.remove_suffix(1);
        registryLog(RegistryChannel::StandardOutput,
            std::u16string(name) + u": " + count(kind.heldBack) + u" more in this text\n");
    }
    if (otherKinds != 0)
        registryLog(
            RegistryChannel::StandardOutput, count(otherKinds) + u" more messages of other kinds in this text\n");
}

void DrawableReader::stop(std::u16string_view line)
{
    if (halted)
        return;
    message(line);
    halted = true;
}

bool DrawableReader::enter()
{
    // A refused enter leaves depth unchanged, so it must not be paired with a leave.
    if (depth >= kMaxDepth) {
        stop(u"read error: objects nested deeper than 64 levels");
        return false;
    }
    ++depth;
    return true;
}

void DrawableWriter::indent(int depth)
{
    out.append(static_cast<size_t>(2 * (depth < 0 ? 0 : depth) + 1), u' ');
}

void DrawableWriter::number(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    out += widen(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}

void DrawableWriter::hex(int32_t value)
{
    char buffer[16];
    // Written as unsigned, so -1 gives "ffffffff", which hexNumber() reads back as -1.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint32_t>(value), 16);
    out += widen(std::string_view(buffer, static_cast<size_t>(result.ptr - buffer)));
}
