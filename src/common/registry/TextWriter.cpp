// The registry text writer: a subtree as indented text, with or without the
// type and name columns.
//
//   struct:   "\n" indent type " [" name "]\t" "\n" indent "{\n" children "\n" indent "}"
//   leaf:     indent type "\t[" name "]\t" value padded to 12 "\n"
//   no names: "\t" value (and indent "  " before a struct's first child)
//
// indent(d) is 2d + 1 blanks. Texts are quoted with escapes (TextForm.h), so
// any string and name reads back as written.
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/base/Utf8.h"
#include "common/registry/TextForm.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t kValueColumnWidth = 12;

std::u16string ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

template <typename Float>
std::u16string formatFloat(Float value, int precision)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    return ascii(std::string_view(buffer, result.ptr - buffer));
}

std::u16string formatHex(uint64_t value, bool prefix)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, prefix ? "0x%llx" : "%llx", static_cast<unsigned long long>(value));
    return ascii(buffer);
}

std::u16string indentOf(int depth) { return std::u16string(2 * static_cast<size_t>(depth) + 1, u' '); }

} // namespace

std::u16string mwValue::getValueString()
{
    for (const mwValue* m = meta; m; m = m->next) {
        if (dataEquals(*m))
            return registry_text::valueWord(m->nameText());
    }
    switch (kind()) {
    case mwKind::Struct: {
        std::u16string text = u"{ ";
        for (mwValue* child = firstChild(); child; child = child->next) {
            text += child->getValueString();
            text += u' ';
        }
        return text + u"}";
    }
    case mwKind::ObjectRef:
    case mwKind::Ptr:
        return formatHex(reinterpret_cast<uintptr_t>(data.p), true);
    case mwKind::Double:
        return formatFloat(data.d, 17);
    case mwKind::Float:
        return formatFloat(data.f, 9);
    case mwKind::Bool:
        return ascii(std::to_string(data.b));
    case mwKind::Int:
        return ascii(std::to_string(data.i));
    case mwKind::String:
        return registry_text::quoteText(data.s ? std::u16string_view(data.s) : std::u16string_view());
    case mwKind::Uint:
        return formatHex(data.u, false);
    default:
        registryLog(RegistryChannel::StandardOutput,
            ascii("unknown type " + std::to_string(type ? type->bit : 0) + "\n"));
        return {};
    }
}

void mwValue::writeText(std::u16string& out, bool withNames, int depth)
{
    const std::u16string indent = indentOf(depth);
    const std::u16string_view typeName = type ? std::u16string_view(type->name()) : u"?";
    if (isStruct()) {
        out += u'\n';
        out += indent;
        out += typeName;
        out += u' ';
        out += registry_text::bracketName(nameText());
        out += u"\t\n";
        out += indent;
        out += u"{\n";
        if (!withNames) {
            out += indent;
            out += u"  ";
        }
        for (mwValue* child = firstChild(); child; child = child->next)
            child->writeText(out, withNames, depth + 1);
        out += u'\n';
        out += indent;
        out += u'}';
        return;
    }
    const std::u16string value = getValueString();
    if (!withNames) {
        out += u'\t';
        out += value;
        return;
    }
    out += indent;
    out += typeName;
    out += u'\t';
    out += registry_text::bracketName(nameText());
    out += u'\t';
    out += value;
    if (value.size() < kValueColumnWidth)
        out.append(kValueColumnWidth - value.size(), u' ');
    out += u'\n';
}

Status mwValue::writeFile(const char16_t* path, bool withNames)
{
    if (!path)
        return kErrInvalidArgument;
    std::u16string text;
    writeText(text, withNames, 0);
    // Atomic: on any failure the previous file stays as it was.
    const int error = platform::writeFileAtomically(toUtf8(path), toUtf8(text));
    if (error == 0) {
        registryLog(RegistryChannel::Notice, joinText({u"wrote file ", path, u"\n"}));
        return kStatusSuccess;
    }
    const bool notOpened = error == ENOENT || error == EACCES || error == ENOTDIR || error == EROFS;
    registryLog(RegistryChannel::Error, joinText({notOpened ? u"could not open file " : u"could not write file ", path, u"\n"}));
    return notOpened ? kErrFileOpenFailed : kErrIoFailed;
}

Status mwValue::writeUserFile(const char16_t* fileName, bool withNames)
{
    const std::u16string resolved = registry_text::resolveInFolder(registry_text::Folder::User, fileName);
    return resolved.empty() ? kErrInvalidArgument : writeFile(resolved.c_str(), withNames);
}
