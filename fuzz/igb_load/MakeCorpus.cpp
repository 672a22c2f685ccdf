// igb_load_corpus DIR: writes the seed corpus of the igb_load fuzz target into
// DIR: small valid scene files of the kit's own loadable classes, in both
// byte orders, every version layout, with an info list and external tables.
#include "kit/igb/IgbWriter.h"

#include "kit/core/igCore.h"
#include "kit/core/igDataList.h"
#include "kit/core/igIGBFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace igbtest;

namespace {

// An int list over its block, an object list holding it, and an info list.
IgbWriter listScene(int version, bool bigEndian)
{
    IgbWriter writer(version, bigEndian);
    int numbers = writer.addMemory(writer.words({ 3, 1, 4 }), "igIntMetaField");
    int ints = writer.addObject(igIntList::getClassMeta(),
        { { "_count", int64_t { 3 } }, { "_capacity", int64_t { 3 } }, { "_data", Ref { numbers } } }, "ints");
    int held = writer.addMemory(writer.words({ static_cast<uint32_t>(ints) }), "igObjectRefMetaField");
    writer.addObject(igObjectList::getClassMeta(),
        { { "_count", int64_t { 1 } }, { "_capacity", int64_t { 1 } }, { "_data", Ref { held } } }, "root");
    writer.addMemory({ 'l', 'a', 'b', 'e', 'l', 0 }, "igCharMetaField");
    int infos = writer.addObject(igInfoList::getClassMeta(), {}, "infos");
    writer.setInfo(infos);
    return writer;
}

// A text over its block and a short chain of lists, each holding the last.
IgbWriter textAndChain()
{
    IgbWriter writer(4, false);
    int characters = writer.addMemory({ 'k', 'i', 't', 0 }, "igCharMetaField");
    writer.addObject(
        igStringObj::getClassMeta(), { { "_buffer", Ref { characters } }, { "_length", int64_t { 3 } } }, "text");
    int previous = -1;
    for (int i = 0; i < 4; ++i) {
        int held = writer.addMemory(writer.words({ static_cast<uint32_t>(previous) }), "igObjectRefMetaField");
        previous = writer.addObject(igObjectList::getClassMeta(),
            { { "_count", int64_t { previous >= 0 ? 1 : 0 } }, { "_capacity", int64_t { 1 } },
                { "_data", Ref { held } } });
    }
    return writer;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: igb_load_corpus DIR\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    coreStartup();
    igIGBFile::getClassMeta();
    std::vector<std::pair<std::string, std::vector<uint8_t>>> seeds;
    for (int version : { 4, 3, 2 }) {
        for (bool big : { false, true }) {
            seeds.emplace_back("lists-v" + std::to_string(version) + (big ? "-big" : "-little") + ".igb",
                listScene(version, big).build());
        }
    }
    IgbWriter cruft = listScene(1, false);
    cruft.setVersionWord(1);
    seeds.emplace_back("version1.igb", cruft.build());
    IgbWriter external(4, false);
    external.addExternal("lists-v4-little.igb");
    external.addEntry(igExternalIndexedEntry::getClassMeta(),
        { { "_directoryIndex", int64_t { 0 } }, { "_entryIndex", int64_t { 1 } } });
    external.addEntry(igExternalDirEntry::getClassMeta(),
        { { "_directoryName", std::string("lists-v3-big.igb") }, { "_entryName", std::string("root") } });
    seeds.emplace_back("externals.igb", external.build());
    seeds.emplace_back("empty.igb", IgbWriter().build());
    seeds.emplace_back("text-and-chain.igb", textAndChain().build());
    for (const auto& [name, bytes] : seeds) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "igb_load_corpus: cannot write %s\n", name.c_str());
            return 1;
        }
    }
    coreShutdown();
    return 0;
}
