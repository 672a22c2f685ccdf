// The registry text writer: a subtree as indented text, with or without the
// type and name columns.
//
//   struct:   "\n" indent type " [" name "]\t" "\n" indent "{\n" children "\n" indent "}"
//   leaf:     indent type "\t[" name "]\t" value padded to 12 "\n"
//   no names: "\t" value (and indent "  " before a struct's first child)
//
// indent(d) is 2d + 1 blanks. Texts are quoted with escapes (TextForm.h), so
// any string and name reads back as written.
#include "common/base/Format.h"
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/TextForm.h"
#include "common/registry/Value.h"
#include "platform/registry/AtomicFile.h"

#include <cerrno>
#include <cstdint>

namespace {

constexpr size_t kValueColumnWidth = 12;

// One number in one of the writer's fixed formats.
template <typename... Args> std::u16string number(const char16_t* format, Args... args)
{
    char16_t buffer[64];
    const int length = formatInto(buffer, sizeof buffer / sizeof buffer[0], format, args...);
    return std::u16string(buffer, length > 0 ? length : 0);
}

std::u16string indentOf(int depth)
{
    return std::u16string(2 * static_cast<size_t>(depth) + 1, u' ');
}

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
        return number(u"0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(data.p)));
    case mwKind::Double:
        return number(u"%.17g", data.d);
    case mwKind::Float:
        return number(u"%.9g", static_cast<double>(data.f));
    case mwKind::Bool:
        return number(u"%d", static_cast<int>(data.b));
    case mwKind::Int:
        return number(u"%d", data.i);
    case mwKind::String:
        return registry_text::quoteText(data.s ? std::u16string_view(data.s) : std::u16string_view());
    case mwKind::Uint:
        return number(u"%x", data.u);
    default:
        registryPrintf(RegistryChannel::StandardOutput, u"unknown type %d\n", type ? static_cast<int>(type->bit) : 0);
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
        registryPrintf(RegistryChannel::Notice, u"wrote file %s\n", path);
        return kStatusSuccess;
    }
    const bool notOpened = error == ENOENT || error == EACCES || error == ENOTDIR || error == EROFS;
    registryPrintf(
        RegistryChannel::Error, notOpened ? u"could not open file %s\n" : u"could not write file %s\n", path);
    return notOpened ? kErrFileOpenFailed : kErrIoFailed;
}

Status mwValue::writeUserFile(const char16_t* fileName, bool withNames)
{
    const std::u16string resolved = registry_text::resolveInFolder(registry_text::Folder::User, fileName);
    return resolved.empty() ? kErrInvalidArgument : writeFile(resolved.c_str(), withNames);
}
