// igbdump FILE: reads a scene file the way the program does and prints what
// it holds: the file's layout (version, byte order, flags), the classes of
// its entries and objects, then each entry with its referent, objects with
// their fields. Exits 1 when the file cannot be read.
#include "kit/core/igCore.h"
#include "kit/core/igIGBFile.h"
#include "kit/core/igRefMetaField.h"

#include <cstdio>
#include <set>
#include <string>

namespace {

constexpr int32_t kShownBytes = 32; // of each block

const char* classNameOf(const igObject* object)
{
    return object != nullptr && object->_meta != nullptr && object->_meta->_name != nullptr ? object->_meta->_name
                                                                                            : "(none)";
}

void printEntry(igIGBFile* file, int32_t index)
{
    igDirEntry* entry = file->getEntry(index);
    std::printf("[%d] %s \"%s\"", index, classNameOf(entry), entry->_name != nullptr ? entry->_name : "");
    if (entry->isOfType(igMemoryDirEntry::getClassMeta())) {
        auto* block = static_cast<igMemoryDirEntry*>(entry);
        std::printf(
            ": block of %d bytes of %s\n", block->_memSize, classNameOf(static_cast<igObject*>(block->_memType)));
        // Blocks of references hold pointers now; other blocks show their
        // first bytes as this machine holds them.
        bool references = block->_memType != nullptr && block->_memType->isOfType(igRefMetaField::getClassMeta());
        if (!references && block->_ref != nullptr && block->_memSize > 0) {
            std::printf("    bytes:");
            for (int32_t i = 0; i < block->_memSize && i < kShownBytes; ++i)
                std::printf(" %02x", static_cast<const uint8_t*>(block->_ref)[i]);
            std::printf("%s\n", block->_memSize > kShownBytes ? " ..." : "");
        }
    } else if (entry->isOfType(igObjectDirEntry::getClassMeta())) {
        igObject* object = static_cast<igObjectDirEntry*>(entry)->getObject();
        std::printf(": object of %s\n", classNameOf(object));
        if (object != nullptr)
            object->dump(1, "    ");
    } else {
        std::printf(": external, %s\n", entry->_ref != nullptr ? "resolved" : "unresolved");
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: igbdump FILE\n");
        return 2;
    }
    coreStartup();
    igIGBFile* file = igIGBFile::create();
    file->readFile(argv[1]);
    int status = 0;
    if (!file->_validState) {
        std::fprintf(stderr, "igbdump: cannot read %s as a scene file\n", argv[1]);
        status = 1;
    } else {
        std::printf("file: %s\n", file->_name != nullptr ? file->_name : argv[1]);
        std::printf("version: %d\n", file->_magicVersion);
        std::printf("byte order: %s\n", file->_endianSwap ? "swapped" : "native");
        std::printf("info list: %s\n", file->_infoList != nullptr && file->_hasInfo ? "yes" : "no");
        std::printf("external files: %d\n",
            file->_externalDirectoryList != nullptr ? file->_externalDirectoryList->getCount() : 0);
        std::set<std::string> classes;
        for (int32_t i = 0; i < file->_count; ++i) {
            igDirEntry* entry = file->getEntry(i);
            classes.insert(classNameOf(entry));
            if (entry->isOfType(igObjectDirEntry::getClassMeta()))
                classes.insert(classNameOf(static_cast<igObjectDirEntry*>(entry)->getObject()));
        }
        std::printf("classes:");
        for (const std::string& name : classes)
            std::printf(" %s", name.c_str());
        std::printf("\nentries: %d\n", file->_count);
        for (int32_t i = 0; i < file->_count; ++i)
            printEntry(file, i);
    }
    file->release();
    coreShutdown();
    return status;
}
