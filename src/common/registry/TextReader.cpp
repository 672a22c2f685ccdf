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
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "common/base/Utf8.h"
#include "common/registry/TextForm.h"
#include "common/registry/Value.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

using Rest = std::optional<std::u16string_view>; // nullopt: the text ran out

bool isBlank(char16_t c) { return c == u' '; }
bool endsWord(char16_t c) { return c <= u' '; }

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

// "%i": decimal, "0x" hexadecimal or "0"-prefixed octal, optional sign;
// wraps to 32 bits like the C library does for "0xffffffff".
std::optional<uint32_t> parseInteger(const std::string& word, int base)
{
    size_t i = 0;
    bool negative = false;
    if (i < word.size() && (word[i] == '+' || word[i] == '-'))
        negative = word[i++] == '-';
    if (base == 16 || base == 0) {
        if (i + 1 < word.size() && word[i] == '0' && (word[i + 1] == 'x' || word[i + 1] == 'X')
            && i + 2 < word.size() && std::isxdigit(static_cast<unsigned char>(word[i + 2]))) {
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
        int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
        if (digit >= base)
            break;
        value = value > (UINT64_MAX >> 5) ? UINT64_MAX : value * base + digit;
    }
    if (digits == 0)
        return std::nullopt;
    const uint32_t low = static_cast<uint32_t>(value);
    return negative ? 0u - low : low;
}

template <typename Float>
std::optional<Float> parseFloat(const std::string& word)
{
    const char* first = word.data();
    const char* last = word.data() + word.size();
    if (first != last && *first == '+')
        ++first;
    Float value{};
    auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of range still gives the nearest representable value, as "%f" does.
    if (result.ptr == first)
        return std::nullopt;
    return value;
}

class Reader {
public:
    Reader(const char16_t* cursor, size_t remaining, const mwReadPolicy& policy, mwValue* receiver)
        : p(cursor), end(cursor + remaining), policy(policy), receiver(receiver)
    {
    }

    mwValue* readStruct(mwValue* into, int depth);
    const char16_t* position() const { return p; }

    // May an untrusted read change this value?
    bool writable(const mwValue* value) const;

private:
    std::u16string token(char16_t closer, bool& tooLong);
    std::u16string typeToken(bool& tooLong);
    std::u16string nameToken(bool& tooLong);
    mwValue* entryFor(mwValue* into, const std::u16string& name, const std::u16string* pendingType);
    void skipBlock();
    void skipComment();
    void refuse(std::u16string_view what, std::u16string_view detail);
    bool tooLongToken(bool tooLong, std::u16string_view what);

    const char16_t* p;
    const char16_t* end;
    const mwReadPolicy& policy;
    mwValue* receiver;
    size_t created = 0;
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
        switch (value->kind()) {
        case mwKind::Int:
            if (auto parsed = parseInteger(word, 0))
                value->data.u = *parsed;
            break;
        case mwKind::Uint:
            if (auto parsed = parseInteger(word, 16))
                value->data.u = *parsed;
            break;
        case mwKind::Float:
            if (auto parsed = parseFloat<float>(word))
                value->data.f = *parsed;
            break;
        case mwKind::Double:
            if (auto parsed = parseFloat<double>(word))
                value->data.d = *parsed;
            break;
        default: {
            // "t..." is true, and so is any non-zero number ("1" was once read as off).
            auto number = parseInteger(word, 0);
            value->data.u = (!rest.empty() && rest.front() == u't') || (number && *number != 0) ? 1 : 0;
            break;
        }
        }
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
        registryPrintf(RegistryChannel::Error, u"mwValue::read: skipped an overlong %s\n", std::u16string(what).c_str());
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
std::u16string Reader::nameToken(bool& tooLong)
{
    const char16_t* q = p + 1;
    while (q < end && isBlank(*q))
        ++q;
    if (q < end && *q == u'"') {
        std::u16string name;
        tooLong = false;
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

mwValue* Reader::entryFor(mwValue* into, const std::u16string& name, const std::u16string* pendingType)
{
    if (mwValue* found = into->find(std::u16string_view(name)))
        return found;
    if (!writable(into)) {
        refuse(u"new entry", name);
        return nullptr;
    }
    mwValue* pattern = pendingType ? findTemplate(pendingType->c_str()) : nullptr;
    const size_t cost = pattern ? subtreeSize(pattern) : 1;
    if (created + cost > policy.maxNewEntries) {
        refuse(u"entry beyond the entry limit", name);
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
            const std::u16string name = nameToken(tooLong);
            current = tooLongToken(tooLong, u"name") ? nullptr : entryFor(into, name, hasPendingType ? &pendingType : nullptr);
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
            if (auto flags = parseInteger(asciiWord(std::u16string_view(start, p - start)), 10); flags && writable(into))
                into->flags = *flags;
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
    std::ifstream in(toUtf8(path), std::ios::binary);
    if (!in) {
        registryPrintf(RegistryChannel::Error, u"could not open file %s\n", path);
        return kErrFileOpenFailed;
    }
    // Exactly the bytes the stream delivered are parsed.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        registryPrintf(RegistryChannel::Error, u"could not read file %s\n", path);
        return kErrIoFailed;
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
