/*
 * Writes an overlay's bounds, transparency and picture URL as tagged text and reads them back. The
 * writer escapes the URL's blanks and sets every value off with spaces, because the reader works
 * on blank-separated tokens and knows nothing of nesting. Reading pulls tokens one at a time and,
 * on a known opening tag, pulls one more as its value. Both directions convert numbers with
 * charconv, which ignores the locale, and share the token length limit.
 */
#include "common/dbase/OverlayDescriptor.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace {

constexpr char kBlanks[] = " \t\r\n\v\f";

bool isBlank(char c)
{
    // The terminator is left out of the search, so a NUL byte counts as part of a token.
    return std::memchr(kBlanks, c, sizeof kBlanks - 1) != nullptr;
}

// Fixed notation in the C locale, the form of printf's "%.Nf".
void appendFixed(std::string& out, double value, int decimals)
{
    // The largest double has 309 digits before the point; with a sign, the point and 10 decimals
    // that is 321 characters, so 400 hold any bound.
    char buffer[400];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    out.append(buffer, result.ec == std::errc() ? result.ptr : buffer);
}

// atof in the C locale: an optional sign, then the longest number; 0 when
// there is none.
double parseNumber(std::string_view token)
{
    bool negative = false;
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
        negative = token[0] == '-';
        token.remove_prefix(1);
    }
    // One sign is already gone, and from_chars accepts a minus of its own: without this check
    // "--5" would come out as 5 instead of 0.
    if (token.empty() || token[0] == '+' || token[0] == '-')
        return 0.0;
    double value = 0.0;
    if (std::from_chars(token.data(), token.data() + token.size(), value).ec != std::errc())
        return 0.0;
    return negative ? -value : value;
}

std::string encodeUrl(std::string_view url)
{
    std::string out;
    for (char c : url) {
        switch (c) {
        case ' ':
            out += "%20";
            break;
        case '\t':
            out += "%09";
            break;
        case '\r':
            out += "%0D";
            break;
        case '\n':
            out += "%0A";
            break;
        case '\v':
            out += "%0B";
            break;
        case '\f':
            out += "%0C";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string decodeUrl(std::string_view token)
{
    static constexpr struct {
        char code[3];
        char blank;
    } kCodes[] = { { "20", ' ' }, { "09", '\t' }, { "0D", '\r' }, { "0A", '\n' }, { "0B", '\v' }, { "0C", '\f' } };
    std::string out;
    for (size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        // Both digits must lie inside the token, so a trailing "%2" is copied as it stands, as are
        // other escapes such as %41.
        if (c == '%' && i + 2 < token.size())
            for (const auto& code : kCodes)
                if (std::toupper(static_cast<unsigned char>(token[i + 1])) == code.code[0]
                    && std::toupper(static_cast<unsigned char>(token[i + 2])) == code.code[1]) {
                    c = code.blank;
                    i += 2;
                    break;
                }
        out += c;
    }
    return out;
}

// The blank-separated tokens of a text, in order. A token beyond the
// reader's buffer comes back empty: it is no tag, and a tag before it gets
// no value.
class Tokens {
public:
    // Only a view is kept, and the tokens are views into it, so the text must outlive both.
    explicit Tokens(std::string_view text)
        : text_(text)
    {
    }
    bool next(std::string_view& token)
    {
        while (position_ < text_.size() && isBlank(text_[position_]))
            ++position_;
        if (position_ >= text_.size())
            return false;
        const size_t start = position_;
        while (position_ < text_.size() && !isBlank(text_[position_]))
            ++position_;
        token = text_.substr(start, position_ - start);
        if (token.size() > kMaxDescriptorToken)
            token = {};
        return true;
    }

private:
    std::string_view text_;
    size_t position_ = 0;
};

} // namespace

bool formatOverlayDescriptor(const OverlayDescriptor& descriptor, std::string& out)
{
    const std::string url = encodeUrl(descriptor.url);
    // With an empty URL the reader would take the closing tag as the value. The limit applies to
    // the escaped form: 341 spaces make 1023 bytes and pass, 342 make 1026 and fail. On failure
    // out is left untouched.
    if (url.empty() || url.size() > kMaxDescriptorToken)
        return false;
    out = "<Quorvex>\r\n<OverlaySet>\r\n<Overlay>\r\n<Version> 1.0 </Version>\r\n";
    const struct {
        const char* tag;
        double value;
    } bounds[] = { { "North", descriptor.north }, { "South", descriptor.south }, { "East", descriptor.east },
        { "West", descriptor.west } };
    for (const auto& bound : bounds) {
        out += '<';
        out += bound.tag;
        out += "> ";
        appendFixed(out, bound.value, 10);
        out += " </";
        out += bound.tag;
        out += ">\r\n";
    }
    out += "<Transparency> ";
    appendFixed(out, descriptor.transparency, 3);
    out += " </Transparency>\r\n<URL> ";
    out += url;
    out += " </URL>\r\n</Overlay>\r\n</OverlaySet>\r\n</Quorvex>\r\n";
    return true;
}

uint32_t parseOverlayDescriptor(std::string_view text, OverlayDescriptor& descriptor)
{
    // These tags, kNumberBits and members below share one index, so they must change together.
    static constexpr std::string_view kNumberTags[] = { "<North>", "<South>", "<East>", "<West>", "<Transparency>" };
    static constexpr uint32_t kNumberBits[]
        = { kDescriptorNorth, kDescriptorSouth, kDescriptorEast, kDescriptorWest, kDescriptorTransparency };
    uint32_t mask = 0;
    Tokens tokens(text);
    std::string_view token, value;
    while (tokens.next(token)) {
        if (token == "<URL>") {
            if (!tokens.next(value))
                break;
            if (value.empty())
                continue;
            descriptor.url = decodeUrl(value);
            mask |= kDescriptorUrl;
            continue;
        }
        for (size_t i = 0; i < std::size(kNumberTags); ++i) {
            if (token != kNumberTags[i])
                continue;
            // The member and its bit stay as they were; an oversized value has been consumed, and
            // the scan resumes after it.
            if (!tokens.next(value) || value.empty())
                break;
            const double number = parseNumber(value);
            double* const members[]
                = { &descriptor.north, &descriptor.south, &descriptor.east, &descriptor.west, nullptr };
            // Transparency is a float and cannot stand among the double pointers; its null entry
            // leads to the branch below.
            if (members[i] != nullptr)
                *members[i] = number;
            else
                descriptor.transparency = static_cast<float>(number);
            mask |= kNumberBits[i];
            break;
        }
    }
    return mask;
}
