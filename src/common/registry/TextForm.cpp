/*
 * Turns names, paths and values into words of the registry text form, reads quoted words back, and
 * resolves file names against a base folder. The writers leave a word unquoted where they can and
 * otherwise go through quoteText. readQuoted undoes its escapes, so a change to one must be
 * matched in the other.
 */
#include "common/registry/TextForm.h"

#include "common/base/Folders.h"
#include "common/registry/Arena.h"

namespace registry_text {

namespace {

constexpr char16_t kQuote = u'"';
constexpr char16_t kHexEscape = u'x';
const char16_t kHexDigits[] = u"0123456789abcdef";

bool isControl(char16_t c)
{
    return c < 0x20 || c == 0x7F;
}

int hexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// Characters that mean something at the start of a word to the reader.
bool isSyntaxStart(char16_t c)
{
    return c == u'#' || c == u';' || c == u'<' || c == u'[' || c == u'(' || c == u'+' || c == u'{' || c == u'}'
        || c == u'?';
}

} // namespace

bool hasWordBreak(std::u16string_view word)
{
    for (char16_t c : word) {
        if (c <= u' ' || c == 0x7F || c == kQuote)
            return true;
    }
    return false;
}

// Only blanks before the first other character are escaped: a blank followed by a b becomes ""x20a
// b". Two hex digits are enough because isControl accepts nothing above 0x7F.
std::u16string quoteText(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size() + 2);
    out += kQuote;
    bool leading = true;
    for (char16_t c : text) {
        leading = leading && c == u' ';
        if (c == kQuote) {
            out += u"\"\"";
        } else if (isControl(c) || leading) {
            out += kQuote;
            out += kHexEscape;
            out += kHexDigits[(c >> 4) & 0xF];
            out += kHexDigits[c & 0xF];
        } else {
            out += c;
        }
    }
    out += kQuote;
    return out;
}

namespace {

std::u16string bracketWord(std::u16string_view word, bool dotsArePlain)
{
    // A blank or quote matters only in front, so a b stays [a b]. An empty word counts as plain
    // and gives [].
    bool plain = word.empty() || (word.front() != u' ' && word.front() != kQuote);
    for (char16_t c : word)
        plain = plain && c != u']' && !isControl(c) && (dotsArePlain || c != u'.');
    if (plain)
        return u"[" + std::u16string(word) + u"]";
    return u"[" + quoteText(word) + u"]";
}

} // namespace

std::u16string bracketName(std::u16string_view name)
{
    return bracketWord(name, false);
}

std::u16string bracketPath(std::u16string_view path)
{
    return bracketWord(path, true);
}

std::u16string valueWord(std::u16string_view word)
{
    // The empty test comes first because front() needs a character. A syntax character counts only
    // in front: a#b stays bare, #a is quoted.
    if (word.empty() || hasWordBreak(word) || isSyntaxStart(word.front()))
        return quoteText(word);
    return std::u16string(word);
}

void readQuoted(const char16_t*& cursor, const char16_t* end, size_t maxLength, std::u16string& out, bool& tooLong)
{
    const char16_t* p = cursor + 1;
    while (p < end && *p == u' ')
        ++p;
    size_t length = 0;
    // Characters past maxLength are dropped but the scan goes on, so the cursor still ends after
    // the word. tooLong is set here and never cleared, so the caller must initialise it.
    auto append = [&](char16_t c) {
        if (++length > maxLength)
            tooLong = true;
        else
            out += c;
    };
    while (p < end) {
        const char16_t c = *p;
        if (c == kQuote) {
            // A quote closes the word only when it starts neither escape, so both are tested
            // first. An incomplete escape such as "x4" therefore closes it, with the cursor left
            // on the x.
            if (p + 1 < end && p[1] == kQuote) {
                append(kQuote);
                p += 2;
                continue;
            }
            if (p + 3 < end && p[1] == kHexEscape && hexValue(p[2]) >= 0 && hexValue(p[3]) >= 0) {
                append(static_cast<char16_t>(hexValue(p[2]) * 16 + hexValue(p[3])));
                p += 4;
                continue;
            }
            ++p; // the closing quote
            break;
        }
        if (c < 0x20)
            break;
        append(c);
        ++p;
    }
    cursor = p;
}

std::u16string resolveInFolder(Folder folder, const char16_t* name)
{
    // Must come before the string_view is built, which scans name for its terminator.
    if (!name)
        return {};
    std::u16string_view relative(name);
    if (!relative.empty() && (relative.front() == u'/' || relative.front() == u'\\'))
        return std::u16string(relative);
    const mwArena* arena = currentArena();
    std::u16string base
        = arena ? (folder == Folder::Install ? arena->installFolder : arena->userFolder) : std::u16string();
    if (base.empty()) {
        const char16_t* system = folder == Folder::Install ? getInstallRoot() : getUserFolder();
        if (!system)
            return {};
        base = system;
    }
    // An empty name gets this far too and gives the folder with a trailing slash.
    return base + u"/" + std::u16string(relative);
}

} // namespace registry_text
