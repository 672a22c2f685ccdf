// regtext: reads registry text files and writes the tree back, so a settings
// or view file can be checked by hand.
//
//   regtext --read a.ini [--read b.ini ...] [--write out.ini] [--values-only] [--untrusted]
//
// Without --write the text goes to standard output. Each file's entries are
// read into one struct that stands as the registry's root, so operations
// find their operands by path as in a settings file; then every value is
// read once, as the program's first reads after start-up do, which runs its
// operator. Every top-level entry is written at depth 0, which reproduces a
// file the registry wrote byte for byte. The registry's messages (refused
// entries, operators, numbers) go to standard error.
#include "common/base/Utf8.h"
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/RegistryLog.h"
#include "platform/registry/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Errors and the registry's standard-output messages; notices are left out.
void toStandardError(RegistryChannel channel, std::u16string_view text, void*)
{
    if (channel == RegistryChannel::Notice)
        return;
    const std::string bytes = toUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
}

int usage()
{
    std::fprintf(stderr, "usage: regtext --read FILE [--read FILE...] [--write FILE] [--values-only] [--untrusted]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> inputs;
    std::string output;
    bool withNames = true;
    bool untrusted = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--read") && i + 1 < argc)
            inputs.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            output = argv[++i];
        else if (!std::strcmp(argv[i], "--values-only"))
            withNames = false;
        else if (!std::strcmp(argv[i], "--untrusted"))
            untrusted = true;
        else
            return usage();
    }
    if (inputs.empty())
        return usage();

    setRegistryLogSink(toStandardError, nullptr);
    mwArena arena;
    arena.initTables();
    mwValue* file = mwValue::create(gStructType, u"root", nullptr, nullptr);
    arena.setRoot(file, nullptr);
    const mwReadPolicy policy = untrusted ? mwReadPolicy::untrusted() : mwReadPolicy::trustedFile();
    for (const std::string& input : inputs) {
        if (file->readFile(fromUtf8(input).c_str(), policy) != kStatusSuccess)
            return 1;
    }
    file->refreshSubtree();

    std::u16string text;
    for (mwValue* entry = file->firstChild(); entry; entry = entry->next)
        entry->writeText(text, withNames, 0);
    const std::string bytes = toUtf8(text);
    if (output.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return 0;
    }
    if (platform::writeFileAtomically(output, bytes) != 0) {
        std::fprintf(stderr, "regtext: could not write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
