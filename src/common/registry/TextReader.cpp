// The registry text reader. It walks UTF-16 text once, character by
// character, keeping a current entry and a pending type name:
//
//   "#" ";"   comment to the end of the line      "<type>"  pending type
//   "[name]"  find or create the current entry     "(op)"    bind an operation
//   "+n"      flags of the receiver                "{" "}"   enter / leave a struct
//   other     a value word for the current entry, which then moves to its
//             next sibling, so "[sizex] 640 480" fills two values
//
// The read policy (ReadPolicy.h) decides what text from outside may do. Depth
// is bounded for every read, and a skipped block is stepped over without
// recursion, so hostile nesting cannot exhaust the stack.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/TextForm.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

namespace {

using Rest = std::optional<std::u16string_view>; // nullopt: the text ran out

// Far beyond any settings, view or place file; a larger file is refused
// rather than decoded into a UTF-16 copy of twice its size.
constexpr size_t kMaxFileBytes = size_t { 64 } << 20;

bool isBlank(char16_t c)
{
    return c == u' ';
}
bool endsWord(char16_t c)
{
    return c <= u' ';
}

std::u16string_view skipBlanks(std::u16string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    return text;
}

// The first word (up to a blank or control character) as ASCII; other
// characters end it, since no number contains them.
std::string asciiWord(std::u16string_view text)
{
    std::string word;
    for (char16_t c : text) {
        if (endsWord(c) || c > 0x7E)
            break;
        word += static_cast<char>(c);
    }
    return word;
}

// Why a number word was not taken.
enum class NumberFault { None, NotANumber, OutOfRange };

// "%i": decimal, "0x" hexadecimal or "0"-prefixed octal, optional sign. A
// magnitude up to 0xffffffff wraps to 32 bits as the C library does
// ("0xffffffff" reads as -1 into an int); a larger one is out of range.
NumberFault parseInteger(const std::string& word, int base, uint32_t& out)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    if (base == 16 || base == 0) {
        if (i + 1 < word.size() && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X') && i + 2 < word.size()
            && std::isxdigit(static_cast<unsigned char>(word[i + 2]))) {
            i += 2;
            base = 16;
        } else if (base == 0) {
            base = i < word.size() && word[i] == '0' ? 8 : 10;
        }
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < word.size(); ++i, ++digits) {
        const char c = word[i];
        int digit = c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'       ? c - 'a' + 10
            : c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                         : 99;
        if (digit >= base)
            break;
        // Saturates far above 32 bits, so any longer run of digits stays out of range.
        value = value > (UINT64_MAX >> 5) ? UINT64_MAX : value * base + digit;
    }
    if (digits == 0)
        return NumberFault::NotANumber;
    if (value > UINT32_MAX)
        return NumberFault::OutOfRange;
    const uint32_t low = static_cast<uint32_t>(value);
    out = negative ? 0u - low : low;
    return NumberFault::None;
}

// A finite number in the type's normal range, or zero. A word whose
// magnitude overflows, or falls below the smallest normal number (where the
// parser would give 0 or a denormal), is out of range, as are infinities and
// NaNs.
template <typename Float> NumberFault parseFloat(const std::string& word, Float& out)
{
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+')
        ++first;
    Float value {};
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ptr == first)
        return NumberFault::NotANumber;
    // "inf" and "nan" parse too; no setting holds one, and a view file's
    // would reach the camera.
    if (result.ec == std::errc::result_out_of_range || !std::isfinite(value) || std::fpclassify(value) == FP_SUBNORMAL)
        return NumberFault::OutOfRange;
    out = value;
    return NumberFault::None;
}

void refuseNumber(const std::string& word, const mwValue& value)
{
    registryPrintf(RegistryChannel::Error, u"mwValue::read: refused %S for %s: the number is out of range\n",
        word.c_str(), std::u16string(value.nameText()).c_str());
}

class Reader {
public:
    Reader(const char16_t* cursor, size_t remaining, const mwReadPolicy& policy, mwValue* receiver)
        : p(cursor)
        , end(cursor + remaining)
        , policy(policy)
        , receiver(receiver)
    {
    }

    mwValue* readStruct(mwValue* into, int depth);
    const char16_t* position() const { return p; }

    // May an untrusted read change this value?
    bool writable(const mwValue* value) const;

private:
    std::u16string token(char16_t closer, bool& tooLong);
    std::u16string typeToken(bool& tooLong);
    // A "[name]" token; quoted tells a ["quoted name"], which is one name and never a path.
    std::u16string nameToken(bool& tooLong, bool& quoted);
    mwValue* entryFor(mwValue* into, const std::u16string& name, bool quoted, const std::u16string* pendingType);
    void skipBlock();
    void skipComment();
    void refuse(std::u16string_view what, std::u16string_view detail);
    bool tooLongToken(bool tooLong, std::u16string_view what);

    const char16_t* p;
    const char16_t* end;
    const mwReadPolicy& policy;
    mwValue* receiver;
    size_t created = 0;
    bool limitReached = false; // no new entry from here on
};

int depthBelowReceiver(const mwValue* value, const mwValue* receiver)
{
    int depth = 0;
    for (const mwValue* v = value; v && v != receiver; v = v->parent)
        ++depth;
    return depth;
}

size_t subtreeSize(const mwValue* value)
{
    size_t size = 1;
    for (const mwValue* child = value->firstChild(); child; child = child->next)
        size += subtreeSize(child);
    return size;
}

// Sets one value from text (see mwValue::setFromString). exact: the text came
// quoted from the reader and is stored as it is. guard: the untrusted reader
// whose policy each child must pass.
Rest setValueFrom(mwValue* value, Rest textOrNull, bool exact, const Reader* guard, int depth)
{
    if (!textOrNull)
        return std::nullopt;
    std::u16string_view text = *textOrNull;
    if (guard && !guard->writable(value)) {
        // Refused: consume the word this value would have taken.
        const std::u16string_view rest = skipBlanks(text);
        const size_t blank = rest.find(u' ');
        return blank == std::u16string_view::npos ? Rest() : Rest(rest.substr(blank + 1));
    }
    for (const mwValue* m = value->meta; m; m = m->next) {
        if (m->nameText().substr(0, text.size()) == text) {
            value->copyData(*m);
            return text.substr(text.size());
        }
    }
    std::u16string_view rest = skipBlanks(text);
    switch (value->kind()) {
    case mwKind::Struct: {
        if (depth > 256)
            return rest;
        if (!rest.empty() && rest.front() == u'{')
            rest.remove_prefix(1);
        Rest remaining = rest;
        for (mwValue* child = value->firstChild(); child; child = child->next)
            remaining = setValueFrom(child, remaining, false, guard, depth + 1);
        if (!remaining) {
            value->notifyChanged();
            return std::nullopt;
        }
        rest = *remaining;
        while (!rest.empty() && (isBlank(rest.front()) || rest.front() == u'}'))
            rest.remove_prefix(1);
        value->notifyChanged();
        return rest;
    }
    case mwKind::String:
        if (exact) {
            value->storeString(text);
        } else {
            std::u16string copy(text);
            value->setString(copy.c_str());
        }
        return rest;
    case mwKind::Int:
    case mwKind::Uint:
    case mwKind::Float:
    case mwKind::Double:
    case mwKind::Bool: {
        const std::string word = asciiWord(rest);
        NumberFault fault = NumberFault::None;
        switch (value->kind()) {
        case mwKind::Int:
            fault = parseInteger(word, 0, value->data.u);
            break;
        case mwKind::Uint:
            fault = parseInteger(word, 16, value->data.u);
            break;
        case mwKind::Float:
            fault = parseFloat(word, value->data.f);
            break;
        case mwKind::Double:
            fault = parseFloat(word, value->data.d);
            break;
        default: {
            // "t..." is true, and so is any non-zero number ("1" was once read as off).
            uint32_t number = 0;
            const NumberFault parsed = parseInteger(word, 0, number);
            const bool nonZero = parsed == NumberFault::OutOfRange || (parsed == NumberFault::None && number != 0);
            value->data.u = (!rest.empty() && rest.front() == u't') || nonZero ? 1 : 0;
            break;
        }
        }
        if (fault == NumberFault::OutOfRange)
            refuseNumber(word, *value);
        value->notifyChanged();
        const size_t blank = rest.find(u' ');
        if (blank == std::u16string_view::npos)
            return std::nullopt;
        return rest.substr(blank + 1);
    }
    default:
        registryLog(RegistryChannel::Error, u"Attempt to set unknown type\n");
        value->notifyChanged();
        return rest;
    }
}

bool Reader::writable(const mwValue* value) const
{
    if (policy.trusted)
        return true;
    for (const mwValue* v = value; v; v = v->parent) {
        if (v->isTrustedOnly())
            return false;
    }
    const std::vector<const mwValue*>& allowed = policy.writable;
    for (const mwValue* v = value; v; v = v->parent) {
        if (allowed.empty() ? v == receiver : std::find(allowed.begin(), allowed.end(), v) != allowed.end())
            return true;
    }
    return false;
}

void Reader::refuse(std::u16string_view what, std::u16string_view detail)
{
    registryPrintf(RegistryChannel::Error, u"mwValue::read: refused %s \"%s\"\n", std::u16string(what).c_str(),
        std::u16string(detail).c_str());
}

bool Reader::tooLongToken(bool tooLong, std::u16string_view what)
{
    if (tooLong)
        registryPrintf(
            RegistryChannel::Error, u"mwValue::read: skipped an overlong %s\n", std::u16string(what).c_str());
    return tooLong;
}

// Opening character and leading blanks skipped; ends at closer (consumed), a
// control character or the end.
std::u16string Reader::token(char16_t closer, bool& tooLong)
{
    ++p;
    while (p < end && isBlank(*p))
        ++p;
    const char16_t* start = p;
    while (p < end && *p != closer && *p >= 0x20)
        ++p;
    std::u16string text;
    tooLong = static_cast<size_t>(p - start) > policy.maxTokenLength;
    if (!tooLong)
        text.assign(start, p);
    if (p < end && *p == closer)
        ++p;
    return text;
}

// "<mwInt>": up to a blank or control character, brackets included.
std::u16string Reader::typeToken(bool& tooLong)
{
    const char16_t* start = p;
    while (p < end && !endsWord(*p))
        ++p;
    tooLong = static_cast<size_t>(p - start) > policy.maxTokenLength;
    return tooLong ? std::u16string() : std::u16string(start, p);
}

// "[name]" or ["quoted name"].
std::u16string Reader::nameToken(bool& tooLong, bool& quoted)
{
    quoted = false;
    const char16_t* q = p + 1;
    while (q < end && isBlank(*q))
        ++q;
    if (q < end && *q == u'"') {
        std::u16string name;
        tooLong = false;
        quoted = true;
        p = q;
        registry_text::readQuoted(p, end, policy.maxTokenLength, name, tooLong);
        while (p < end && *p != u']' && *p >= 0x20)
            ++p;
        if (p < end && *p == u']')
            ++p;
        return name;
    }
    return token(u']', tooLong);
}

void Reader::skipComment()
{
    while (p < end && *p >= 0x20)
        ++p;
}

// Steps over a "{...}" block whose opening brace was consumed, without
// recursion: names, operations and quoted words may hold braces.
void Reader::skipBlock()
{
    size_t open = 1;
    bool ignored = false;
    std::u16string scratch;
    while (p < end && open > 0) {
        switch (*p) {
        case u'{':
            ++open, ++p;
            break;
        case u'}':
            --open, ++p;
            break;
        case u'#':
        case u';':
            skipComment();
            break;
        case u'[':
            token(u']', ignored);
            break;
        case u'(':
            token(u')', ignored);
            break;
        case u'"':
            scratch.clear();
            registry_text::readQuoted(p, end, 0, scratch, ignored);
            break;
        default:
            ++p;
            break;
        }
    }
}

mwValue* Reader::entryFor(mwValue* into, const std::u16string& name, bool quoted, const std::u16string* pendingType)
{
    if (quoted) {
        for (mwValue* child = into->firstChild(); child; child = child->next) {
            if (child->nameText() == name)
                return child;
        }
    } else if (mwValue* found = into->find(std::u16string_view(name))) {
        return found;
    }
    if (!writable(into)) {
        refuse(u"new entry", name);
        return nullptr;
    }
    mwValue* pattern = pendingType ? findTemplate(pendingType->c_str()) : nullptr;
    const size_t cost = pattern ? subtreeSize(pattern) : 1;
    if (limitReached || created + cost > policy.maxNewEntries) {
        // Said once a read: a hostile text would repeat it for every name.
        if (!limitReached)
            registryPrintf(RegistryChannel::Error,
                u"mwValue::read: refused \"%s\" and every further new entry of this read: it would make more than "
                u"%d entries\n",
                name.c_str(), static_cast<int>(policy.maxNewEntries));
        limitReached = true;
        return nullptr;
    }
    created += cost;
    if (pattern)
        return pattern->clone(name.c_str(), into);
    mwType* type = pendingType ? findType(*pendingType) : nullptr;
    if (!type)
        type = gStructType;
    if (type == gTemplateType && !policy.trusted) {
        refuse(u"new type", name);
        return nullptr;
    }
    return mwValue::create(type, name.c_str(), into, nullptr);
}

mwValue* Reader::readStruct(mwValue* into, int depth)
{
    if (!into->isStruct()) {
        registryPrintf(RegistryChannel::Error, u"mwValue::read: readr can not recurse on type %s\n",
            into->type ? into->type->name().c_str() : u"?");
        return nullptr;
    }
    mwValue* current = nullptr;
    bool swallowing = false; // the last "[name]" was refused: its words go nowhere
    std::u16string pendingType;
    bool hasPendingType = false;
    bool tooLong = false;
    while (p < end) {
        const char16_t c = *p;
        switch (c) {
        case u'#':
        case u';':
            skipComment();
            break;
        case u'<':
            pendingType = typeToken(tooLong);
            hasPendingType = !tooLongToken(tooLong, u"type name");
            break;
        case u'[': {
            bool quoted = false;
            const std::u16string name = nameToken(tooLong, quoted);
            current = tooLongToken(tooLong, u"name")
                ? nullptr
                : entryFor(into, name, quoted, hasPendingType ? &pendingType : nullptr);
            swallowing = current == nullptr;
            break;
        }
        case u'(': {
            const std::u16string operation = token(u')', tooLong);
            if (!current || tooLongToken(tooLong, u"operation"))
                break;
            if (!policy.trusted)
                refuse(u"operation", operation);
            else
                current->setOperation(operation.c_str());
            break;
        }
        case u'+': {
            ++p;
            const char16_t* start = p;
            while (p < end && !endsWord(*p))
                ++p;
            uint32_t flags = 0;
            if (parseInteger(asciiWord(std::u16string_view(start, p - start)), 10, flags) == NumberFault::None
                && writable(into))
                into->flags = flags;
            break;
        }
        case u'{':
            ++p;
            if (swallowing) {
                skipBlock();
            } else if (current && current->isStruct()) {
                // Depth below the receiver, dotted names included, so no
                // sequence of reads builds a tree deeper than the limit.
                if (std::max(depth + 1, depthBelowReceiver(current, receiver)) > policy.maxDepth) {
                    refuse(u"block deeper than the depth limit under", current->nameText());
                    skipBlock();
                } else {
                    readStruct(current, depth + 1);
                }
            } else if (current) {
                // Logged; the text that follows is read at this level.
                registryPrintf(RegistryChannel::Error, u"mwValue::read: readr can not recurse on type %s\n",
                    current->type->name().c_str());
            }
            break;
        case u'}':
            ++p;
            return current;
        default: {
            if (c <= u' ' || c == u'?') {
                ++p;
                break;
            }
            std::u16string word;
            bool quoted = c == u'"';
            tooLong = false;
            if (quoted) {
                registry_text::readQuoted(p, end, policy.maxTokenLength, word, tooLong);
            } else {
                const char16_t* start = p;
                while (p < end && !endsWord(*p))
                    ++p;
                tooLong = static_cast<size_t>(p - start) > policy.maxTokenLength;
                if (!tooLong)
                    word.assign(start, p);
            }
            if (swallowing)
                break;
            if (!current)
                current = into->firstChild();
            if (!current)
                break; // no child to take the word
            if (tooLongToken(tooLong, u"value")) {
            } else if (!writable(current)) {
                refuse(u"value for", current->nameText());
            } else {
                current->refresh();
                setValueFrom(current, std::u16string_view(word), quoted, policy.trusted ? nullptr : this, 0);
                current->notifyChanged();
            }
            current = current->next;
            break;
        }
        }
    }
    return into;
}

} // namespace

mwValue* mwValue::read(const char16_t*& cursor, size_t& remaining)
{
    return read(cursor, remaining, mwReadPolicy::trustedFile());
}

mwValue* mwValue::read(const char16_t*& cursor, size_t& remaining, const mwReadPolicy& policy)
{
    assert(onRegistryThread());
    if (!cursor)
        return nullptr;
    Reader reader(cursor, remaining, policy, this);
    mwValue* result = reader.readStruct(this, 0);
    remaining -= reader.position() - cursor;
    cursor = reader.position();
    return result;
}

const char16_t* mwValue::setFromString(const char16_t* text)
{
    if (!text)
        return nullptr;
    const std::u16string_view view(text);
    Rest rest = setValueFrom(this, view, false, nullptr, 0);
    return rest ? text + (rest->data() - view.data()) : nullptr;
}

mwValue* mwValue::readText(std::string_view bytes, const mwReadPolicy& policy)
{
    if (bytes.empty())
        return this;
    const std::u16string text = fromUtf8(bytes);
    registryPrintf(RegistryChannel::Notice, u"ucsstr=%p ucslen=%d\n", static_cast<const void*>(text.data()),
        static_cast<int>(text.size()));
    const char16_t* cursor = text.data();
    size_t remaining = text.size();
    return read(cursor, remaining, policy);
}

Status mwValue::readFile(const char16_t* path)
{
    return readFile(path, mwReadPolicy::trustedFile());
}

Status mwValue::readFile(const char16_t* path, const mwReadPolicy& policy)
{
    if (!path)
        return kErrInvalidArgument;
    registryPrintf(RegistryChannel::Notice, u"opening \"%s\"\n", path);
    // Exactly the bytes read are parsed, and only when the whole file was
    // read. Only regular files: a folder fails to read, and a FIFO or device
    // would block start-up or never end.
    std::string bytes;
    const int error = platform::readWholeFile(toUtf8(path), bytes, kMaxFileBytes);
    if (error != 0) {
        const bool notOpened = error == ENOENT || error == EACCES || error == ENOTDIR || error == ELOOP;
        if (notOpened)
            registryPrintf(RegistryChannel::Error, u"could not open file %s\n", path);
        else if (error == EINVAL)
            registryPrintf(RegistryChannel::Error, u"could not read file %s: not a regular file\n", path);
        else
            registryPrintf(RegistryChannel::Error, u"could not read file %s: %S\n", path, std::strerror(error));
        return notOpened ? kErrFileOpenFailed : kErrIoFailed;
    }
    readText(bytes, policy);
    return kStatusSuccess;
}

Status mwValue::readInstallFile(const char16_t* fileName)
{
    const std::u16string resolved = registry_text::resolveInFolder(registry_text::Folder::Install, fileName);
    return resolved.empty() ? kErrInvalidArgument : readFile(resolved.c_str());
}

Status mwValue::readUserFile(const char16_t* fileName)
{
    const std::u16string resolved = registry_text::resolveInFolder(registry_text::Folder::User, fileName);
    return resolved.empty() ? kErrInvalidArgument : readFile(resolved.c_str());
}
