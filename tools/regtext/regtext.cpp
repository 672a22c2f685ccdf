// regtext: reads registry text files and writes the tree back, so a settings
// or view file can be checked by hand.
//
//   regtext --read a.ini [--read b.ini ...] [--write out.ini] [--values-only] [--untrusted]
//
// Without --write the text goes to standard output. Each file's entries are
// read into one struct; every top-level entry is written at depth 0, which
// reproduces a file the registry wrote byte for byte.
#include "common/registry/Arena.h"
#include "common/registry/ReadPolicy.h"
#include "common/base/Utf8.h"
#include "platform/registry/AtomicFile.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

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

    mwArena arena;
    arena.initTables();
    arena.makeBareRoot();
    mwValue* file = mwValue::create(gStructType, u"file", nullptr, nullptr);
    const mwReadPolicy policy = untrusted ? mwReadPolicy::untrusted() : mwReadPolicy::trustedFile();
    for (const std::string& input : inputs) {
        if (file->readFile(fromUtf8(input).c_str(), policy) != kStatusSuccess)
            return 1;
    }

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
