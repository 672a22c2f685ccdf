// settings_tree: builds the settings tree and prints it, one value a line,
// with its type, value, range, named constants and operation, so the schema
// can be reviewed and compared against a checked-in copy.
//
//   settings_tree --defaults     empty install and user folders: every default
//   settings_tree INSTALL USER   the tree after reading the files of those folders
//
// Pointer values print as "object" or "null" (addresses differ per run);
// keys that text from outside may not set are marked "trusted-only".
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/Operator.h"
#include "common/registry/RegistryLog.h"
#include "common/registry/SettingsSchema.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

void quiet(RegistryChannel, std::u16string_view, void*) { }

std::u16string valueText(mwValue& value)
{
    if (value.kind() == mwKind::Ptr)
        return value.data.p ? u"object" : u"null";
    return value.getValueString();
}

void print(mwValue& value, int depth, std::u16string& out)
{
    out.append(2 * static_cast<size_t>(depth), u' ');
    out += value.nameText();
    out += u'\t';
    out += value.type ? std::u16string_view(value.type->name()) : u"?";
    if (!value.isStruct()) {
        out += u'\t';
        out += valueText(value);
    }
    for (mwValue* meta = value.meta; meta; meta = meta->next) {
        if (value.kind() == mwKind::Bool)
            break; // every bool shares "off" and "on"
        out += u'\t';
        out += meta->nameText();
        out += u'=';
        out += valueText(*meta);
    }
    if (value.op && value.op->text != u"default") {
        out += u"\t(";
        out += value.op->text;
        for (int i = 0; i < value.operands.count; ++i) {
            out += u' ';
            out += value.operands.items[i]->getPath();
        }
        out += u')';
    }
    if (value.isTrustedOnly())
        out += u"\ttrusted-only";
    out += u'\n';
    for (mwValue* child = value.firstChild(); child; child = child->next)
        print(*child, depth + 1, out);
}

std::string makeFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/settings_tree.XXXXXX";
    return mkdtemp(pattern.data()) ? pattern : std::string();
}

int usage()
{
    std::fprintf(stderr, "usage: settings_tree --defaults | settings_tree INSTALL_FOLDER USER_FOLDER\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string install;
    std::string user;
    bool temporary = false;
    if (argc == 2 && !std::strcmp(argv[1], "--defaults")) {
        install = makeFolder();
        user = makeFolder();
        temporary = true;
        if (install.empty() || user.empty())
            return 1;
    } else if (argc == 3) {
        install = argv[1];
        user = argv[2];
    } else {
        return usage();
    }

    setRegistryLogSink(&quiet, nullptr);
    std::u16string text;
    {
        changeCounter = 1;
        mwArena arena;
        arena.initTables();
        arena.setFolders(fromUtf8(install), fromUtf8(user));
        auto block = std::make_unique<mwRoot>();
        buildSettingsSchema(block.get());
        print(block->self, 0, text);
        block.reset();
    }
    if (temporary) {
        rmdir(install.c_str());
        rmdir(user.c_str());
    }
    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}
