// igIGBFile: a directory that reads one IGB scene file into itself. The
// file holds a header, the descriptions of the classes and field types its
// records were written with, a table of entries, the object records and the
// raw memory blocks, so a reader whose classes gained or lost fields can
// still place the stored ones. The reader never trusts the file: every read
// is checked, every index range-checked, only classes marked as loadable
// data are made, and references point only at the file's own entries.
//
// Byte layout (32-bit words in the writer's byte order; the reader detects
// the other order by the magic word). The parts follow with no gaps:
//   header, 48 bytes:
//     0 entry table bytes     4 entry count      8 class table bytes
//    12 class count          16 object table bytes   20 object count
//    24 memory section bytes 28 memory block count   32 field-type table bytes
//    36 field-type count     40 magic 0xFADA
//    44 bits 0-15 version (0 to 4), bit 30 external table, bit 31 info word;
//       a word of exactly 1 adds 4 unused bytes after each entry record
//   version 3 and later: field-type table, then alignment table
//   class table, entry table, object table, memory section
//   versions 0 to 2: field-type table
//   info word (entry index of the file's info list), when flagged
//   external-file table, when flagged
// Field-type table: count records of 3 words (word 0 the length of the name
// with its NUL), then the names. Alignment table and external table: a head
// of 3 words (total length with the head, unused, count), then count name
// lengths, then the names. Class table: count records of 3 words (6 from
// version 4: name length, major, minor, stored field count, parent index,
// field count when written), then per class its name and, from version 4,
// one 6-byte record (three 16-bit values, the second the stored field index)
// per stored field. Memory blocks follow one another, each padded to 4.
//
// The reader runs on the thread that owns the kit's object graph.
#pragma once

#include "kit/core/igDirectory.h"
#include "kit/core/igFile.h"

class igIGBFile;
class igExternalDirEntry;

// Called for an external entry no directory or file resolved; it may set
// the entry's referent.
using igIGBUserLoadFunction = void (*)(igExternalDirEntry* entry);

class igIGBFile : public igDirectory {
    IG_DECLARE_CLASS(igIGBFile)

    static constexpr int32_t kMagicCookie = 0xFADA;
    static constexpr int32_t kNewestVersion = 4;
    static constexpr uint32_t kHeaderWords = 12;
    static constexpr uint32_t kTableHeadBytes = 12; // total length, unused, count
    static constexpr uint32_t kInfoFlag = 1u << 31;
    static constexpr uint32_t kExternalFlag = 1u << 30;
    static constexpr uint32_t kVersion1CruftWord = 1;
    static constexpr uint32_t kCruftBytes = 4;
    static constexpr int32_t kDefaultAlignment = 16;
    // Files that load other files while they load: a chain deeper than this
    // is refused, so names that reach one file by different paths cannot
    // recurse without end.
    static constexpr int kMaxNestedLoads = 16;
    // Objects holding objects that hold objects...: releasing the first of a
    // chain frees the next from inside its own release, so a chain's length
    // is a depth of the stack. Scene graphs are a few dozen levels deep; a
    // longer chain is refused.
    static constexpr int kMaxHeldDepth = 1024;
    // What one load may read, counting every file its external references
    // read in turn: files that name each other under many names, or entries
    // that each re-read a file, cannot multiply the work without end.
    static constexpr int kMaxFilesPerLoad = 1024;
    static constexpr int64_t kMaxBytesPerLoad = int64_t { 256 } << 20;

    // Reads the file at path (or the already open _file) into this directory;
    // the number of entries. _validState tells whether the read succeeded.
    int32_t readFile(const char* path);

    // Marks cls as a class a scene file may create.
    static void markLoadable(igMetaObject* cls);

    void userDestruct() override;

    igFile* _file = nullptr; // counted; the file being read
    int32_t _autoOpened = 0;
    int32_t _magicVersion = kNewestVersion;
    bool _endianSwap = false;
    bool _hasInfo = false;
    bool _hasExternal = false;
    bool _hasVersion1Cruft = false;
    int32_t _infoListPlace = -1;
    int32_t _entryCount = 0, _entryBufferSize = 0;
    int32_t _metaObjectCount = 0, _metaObjectBufferSize = 0;
    int32_t _metaFieldCount = 0, _metaFieldBufferSize = 0;
    int32_t _objectCount = 0, _objectBufferSize = 0;
    int32_t _memoryRefCount = 0, _memoryRefBufferSize = 0;
    int32_t _forceChunkSize = -1; // when 0 or more, the chunk size of the memory pass
    igIGBUserLoadFunction _userLoadFunction = nullptr;
    bool _hasCriticalFailure = false;
    bool _autoReadFilePostProcessState = true;
    bool _readFilePostProcessedState = false;
    const char* _basePath = nullptr; // interned folder of the file while it reads
};

namespace kit {

// Resolves an external directory entry read from file (see igIGBLoader.cpp).
void resolveExternalEntry(igExternalDirEntry* entry, igIGBFile* file);

// Within the outermost load under way on this thread: whether a directory
// file of this name failed to read earlier in it, and remembering one that
// did, so each entry naming it does not read it again.
bool failedEarlierInThisLoad(const char* name);
void rememberFailedInThisLoad(const char* name);

} // namespace kit
