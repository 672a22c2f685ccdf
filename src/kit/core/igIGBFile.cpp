/*
 * Loads a binary scene file into an igIGBFile directory. readFile runs one Reader, which reads the
 * header and the tables of field types, alignments and classes, makes the entries with blank
 * objects and blocks, fills the blocks, loads external files and fills the objects last, so that a
 * reference finds its target already made. Sizes, counts and indices from the file are checked
 * before they are used, and the first failure ends the read. Loads nested on one thread share a
 * session that bounds their number and bytes.
 */
#include "kit/core/igIGBFile.h"

#include "kit/core/KitFields.h"
#include "kit/core/RecordWords.h"
#include "kit/core/igDataList.h"
#include "kit/core/igMemoryPool.h"
#include "kit/core/igResourceManager.h"
#include "kit/core/igStringPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kObjectFieldCount = 3; // igObject's own fields are never in a record
constexpr uint32_t kRecordHeaderBytes = 8; // class index, record length
constexpr uint32_t kTaggedRecordHeaderBytes = 12; // class index, record length, field count
constexpr uint32_t kFieldTypeRecordBytes = 12; // name length and two unused words
constexpr uint32_t kFieldRecordBytes = 6; // three 16-bit values
constexpr uint32_t kStoredReferenceBytes = 4; // an entry index
constexpr int32_t kNoReference = -1;

// Files identify themselves by device and inode, so "a.igb", "./a.igb" and
// a link to it are one file.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
};

// What one outermost load (and every file it loads in turn) may still
// spend, the files whose read is under way, and the names that failed.
struct LoadSession {
    int filesLeft = 0;
    int64_t bytesLeft = 0;
    std::vector<FileIdentity> reading;
    std::unordered_set<std::string> failedNames;
};

// Counts the Reader::run calls under way on this thread; the session belongs to a load just while
// this is above zero. Both are per thread, so loads on two threads do not spend each other's
// budget.
thread_local int tNestedLoads = 0;
thread_local LoadSession tSession;

void releaseString(const char* interned)
{
    if (interned != nullptr)
        igStringPool::release(interned);
}

// One level of file loading in progress on this thread; the outermost level
// opens a new session.
class NestedLoad {
public:
    NestedLoad()
    {
        // Resets at the outermost level alone: a file loaded by another one goes on spending the
        // same budget, so a chain or a wide tree of external files cannot start afresh at each
        // step.
        if (tNestedLoads++ == 0) {
            tSession.filesLeft = igIGBFile::kMaxFilesPerLoad;
            tSession.bytesLeft = igIGBFile::kMaxBytesPerLoad;
            tSession.reading.clear();
            tSession.failedNames.clear();
        }
    }
    ~NestedLoad()
    {
        // Names that failed are forgotten with the outermost load, so a later load tries them
        // again.
        if (--tNestedLoads == 0)
            tSession.failedNames.clear();
    }
    NestedLoad(const NestedLoad&) = delete;
    NestedLoad& operator=(const NestedLoad&) = delete;
};

// Marks a file as being read for as long as it is.
class ReadingFile {
public:
    // Nested loads end before the load that started them, so the last element is this file's own
    // when the destructor removes it.
    explicit ReadingFile(FileIdentity identity) { tSession.reading.push_back(identity); }
    ~ReadingFile() { tSession.reading.pop_back(); }
    ReadingFile(const ReadingFile&) = delete;
    ReadingFile& operator=(const ReadingFile&) = delete;
};

// A null object is of no class, so results of lookups can be passed in without a test of their
// own.
bool isA(const igObject* object, igMetaObject* cls)
{
    return object != nullptr && object->isOfType(cls);
}

// Whether class derives from (or is) base.
bool derivesFrom(const igMetaObject* cls, const igMetaObject* base)
{
    for (; cls != nullptr; cls = cls->_parent) {
        if (cls == base)
            return true;
    }
    return false;
}

void registerReaderClasses()
{
    igDirectory::getClassMeta();
    igStandardFile::getClassMeta();
    // The data a scene file may hold; everything else (files, threads,
    // pools, class and field descriptions, directories) stays out.
    igMetaObject* loadable[] = { igObjectDirEntry::getClassMeta(), igMemoryDirEntry::getClassMeta(),
        igExternalDirEntry::getClassMeta(), igExternalIndexedEntry::getClassMeta(), igExternalInfoEntry::getClassMeta(),
        igInfo::getClassMeta(), igInfoList::getClassMeta(), igObjectList::getClassMeta(), igIntList::getClassMeta(),
        igFloatList::getClassMeta(), igShortList::getClassMeta(), igStringObj::getClassMeta() };
    // The mark is what readEntries and createRef ask for before they create an instance; without
    // it a class named by a file is refused. Other code can add its own data classes through
    // markLoadable.
    for (igMetaObject* cls : loadable)
        igIGBFile::markLoadable(cls);
}

// The folder part of a name ("" when it has none) and its last component.
std::string folderOf(const std::string& name)
{
    size_t cut = name.find_last_of("/\\");
    // "a/b.igb" gives "a", without the separator.
    return cut == std::string::npos ? std::string() : name.substr(0, cut);
}

std::string lastComponentOf(const std::string& name)
{
    // The last character is never taken as the separator.
    if (name.size() < 2)
        return name;
    // Starting the search one character early lets a trailing separator stay in the component:
    // "models/car/" gives "car/". The length test above keeps size() - 2 from wrapping around.
    size_t cut = name.find_last_of("/\\", name.size() - 2);
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A table of the file, read whole, with checked word access.
struct Table {
    std::vector<uint8_t> bytes;
    bool swap = false;

    size_t size() const { return bytes.size(); }
    // Compares length with the bytes left behind offset instead of adding the two, so a huge
    // length from the file cannot wrap the sum. word and half make no such test themselves: has,
    // or a count checked against the table size, must come first.
    bool has(size_t offset, size_t length) const { return offset <= bytes.size() && length <= bytes.size() - offset; }
    uint32_t word(size_t offset) const { return kit::loadRecordWord(bytes.data() + offset, swap); }
    uint16_t half(size_t offset) const
    {
        uint16_t value;
        // Copied rather than read through a pointer, because names of odd length put the values
        // behind them at odd addresses.
        std::memcpy(&value, bytes.data() + offset, sizeof value);
        return swap ? __builtin_bswap16(value) : value;
    }
    // A NUL-terminated name of length bytes (terminator included) at offset.
    const char* name(size_t offset, uint32_t length) const
    {
        // The length counts the terminator, so 0 is no valid name. The search for a NUL inside the
        // range makes sure that a later strcmp stops within the table.
        if (length < 1 || !has(offset, length))
            return nullptr;
        const char* text = reinterpret_cast<const char*>(bytes.data() + offset);
        return std::memchr(text, 0, length) != nullptr ? text : nullptr;
    }
};

// Lives for one readFile call. Objects get it as their BinaryDirectory in readBinary and turn
// stored indices into pointers through getReference, while the Reader decides beforehand, in
// checkRecord, whether those indices may be followed.
class Reader final : public kit::BinaryDirectory {
public:
    explicit Reader(igIGBFile* directory)
        : _dir(directory)
    {
    }

    bool run(const char* path);

    int32_t findReference(const void* pointer) const override
    {
        for (int32_t i = 0; i < _dir->_count; ++i) {
            if (_dir->getEntry(i)->_ref == pointer)
                return i;
        }
        return kNoReference;
    }
    void* getReference(int32_t index) const override
    {
        // While entries are still being read, nothing is linked yet.
        if (!_linking || index < 0 || index >= _dir->_count)
            return nullptr;
        return _dir->getEntry(index)->_ref;
    }
    int32_t getCount() const override { return _dir->_count; }
    const int32_t* getStoredFields(int32_t typeIndex, int32_t* count) const override
    {
        *count = 0;
        // Classes of files older than version 4 have an empty list here. The data pointer of an
        // empty list may be null, which checkRecord takes as no stored fields.
        if (typeIndex < 0 || static_cast<size_t>(typeIndex) >= _storedFields.size())
            return nullptr;
        *count = static_cast<int32_t>(_storedFields[typeIndex].size());
        return _storedFields[typeIndex].data();
    }
    // Reading adds nothing to the directory by pointer, so both adding calls answer that there is
    // no reference.
    int32_t addPointer(const void*) override { return kNoReference; }
    int32_t addMemory(void*, igMetaField*, int32_t, bool) override { return kNoReference; }

private:
    // Returns false so that a caller can report and leave in one statement; cleaning up is left to
    // that caller.
    bool fail(const char* why)
    {
        std::fprintf(stderr, "igIGBFile::readFile(%s) - %s\n", _path.c_str(), why);
        return false;
    }
    bool openFile(const char* path);
    bool readExact(void* buffer, size_t length);
    bool readTable(int32_t length, Table& table);
    bool readHeader();
    bool readFieldTypes();
    bool readAlignments();
    bool readClasses();
    bool readEntries();
    bool createRef(igDirEntry* entry);
    bool claimSection(uint32_t blockBytes);
    bool readMemorySection();
    bool takeFromSection(uint8_t* destination, size_t length);
    bool readInfo();
    bool readExternals();
    bool readObjects();
    void linkExternal(igDirEntry* entry);
    bool convertMemory(igMemoryDirEntry* entry);
    bool refuseCycles();
    bool readRecord(igObject* object, Table& table, size_t& place, bool cruft);
    bool checkRecord(igObject* object, const Table& table, size_t start, uint32_t length);
    bool checkValue(igMetaField* field, const Table& table, size_t offset, size_t end, uint32_t* size);
    bool checkReference(igMetaField* field, int32_t index);
    igObject* referencedObject(int32_t index) const;

    igIGBFile* _dir;
    igFile* _file = nullptr;
    std::string _path;
    long _fileSize = 0;
    // Follows the file's own position. Range checks use it without asking the file, so each read
    // and seek has to keep it in step.
    long _position = 0;
    bool _swap = false;
    int32_t _version = 0;
    bool _fieldTypesRead = false;
    // False while entries are read, true from readObjects on. It switches checkReference from
    // letting indices pass to checking them, and getReference from null to real pointers.
    bool _linking = false;
    Table _classTable, _entryTable, _objectTable, _fieldTable;
    std::vector<igMetaObject*> _classes;
    std::vector<std::vector<int32_t>> _storedFields; // per class, registered positions
    std::vector<igMetaField*> _fieldTypes; // prototypes, by stored index
    std::vector<int32_t> _alignments;
    // Filled by checkReference and emptied by readRecord, so a block changes hands after the whole
    // record has passed its checks.
    std::vector<igMemoryDirEntry*> _claims; // blocks the record being read takes over
    std::vector<bool> _claimed; // per entry
    size_t _objectPlace = 0;
    size_t _sectionClaimed = 0; // bytes of the memory section the blocks made so far take
    // The memory pass's chunk.
    std::vector<uint8_t> _chunk;
    size_t _chunkPlace = 0, _chunkLeft = 0, _sectionRead = 0, _sectionSize = 0;
};

bool Reader::openFile(const char* path)
{
    // A directory that already has a file reads that one from its current position and ignores
    // path. _autoOpened tells readFile whether the file was opened here and has to be closed
    // again.
    if (_dir->_file == nullptr) {
        if (path == nullptr)
            return fail("no file");
        igFile* file = igFile::createInPool(_dir->getMemoryPool());
        if (file == nullptr)
            return fail("no file object");
        _dir->_file = file;
        file->setFileName(path);
        if (file->open(igFile::kReadBinary) != kSuccess) {
            // _autoOpened is not set yet, so readFile would not release this file; it goes here.
            _dir->_file = nullptr;
            file->release();
            return fail("cannot open the file");
        }
        _dir->_autoOpened = 1;
    }
    _file = _dir->_file;
    if (!_file->isOpen())
        return fail("the file is not open");
    _path = _file->getFileName() != nullptr ? _file->getFileName() : "";
    if (_dir->_name == nullptr || _dir->_name[0] == '\0')
        _dir->setName(lastComponentOf(_path).c_str());
    // The read may start in the middle of a file. _fileSize is the end of the whole file, and
    // _fileSize - _position is what is left to read.
    _position = _file->tell();
    if (_position < 0 || _file->seek(0, SEEK_END) != 0)
        return fail("cannot size the file");
    _fileSize = _file->tell();
    if (_fileSize < _position || _file->seek(_position, SEEK_SET) != 0)
        return fail("cannot size the file");
    return true;
}

bool Reader::readExact(void* buffer, size_t length)
{
    if (length == 0)
        return true;
    if (length > static_cast<size_t>(_fileSize - _position))
        return false;
    size_t got = _file->read(buffer, 1, length);
    // Moves by what really arrived, so the position stays right after a short read as well.
    _position += static_cast<long>(got);
    return got == length;
}

bool Reader::readTable(int32_t length, Table& table)
{
    table.swap = _swap;
    // The length is held against the rest of the file before the buffer is made: a small file
    // whose header claims 2 GB is refused without that allocation.
    if (length < 0 || length > _fileSize - _position)
        return false;
    table.bytes.resize(static_cast<size_t>(length));
    return readExact(table.bytes.data(), table.bytes.size());
}

bool Reader::readHeader()
{
    uint8_t bytes[igIGBFile::kHeaderWords * 4];
    if (!readExact(bytes, sizeof bytes))
        return fail("short header");
    uint32_t words[igIGBFile::kHeaderWords];
    for (uint32_t i = 0; i < igIGBFile::kHeaderWords; ++i)
        words[i] = kit::loadRecordWord(bytes + 4 * i, false);
    // Word 10 reveals the byte order. If it matches after all words are swapped, the file comes
    // from a machine of the other order and later tables are read with _swap set.
    if (words[10] != static_cast<uint32_t>(igIGBFile::kMagicCookie)) {
        for (uint32_t& word : words)
            word = __builtin_bswap32(word);
        if (words[10] != static_cast<uint32_t>(igIGBFile::kMagicCookie))
            return fail("not a scene file");
        _swap = true;
    }
    _dir->_endianSwap = _swap;
    // The low half of word 11 is the version, the flags sit outside it. The cruft test below
    // compares the whole word, so that format is recognised with one exact combination and not by
    // version alone.
    _version = static_cast<int32_t>(words[11] & 0xFFFF);
    _dir->_magicVersion = _version;
    if (_version > igIGBFile::kNewestVersion)
        return fail("unknown version");
    _dir->_hasExternal = (words[11] & igIGBFile::kExternalFlag) != 0;
    _dir->_hasInfo = (words[11] & igIGBFile::kInfoFlag) != 0;
    _dir->_hasVersion1Cruft = words[11] == igIGBFile::kVersion1CruftWord;
    // Sizes and counts are kept signed, so a stored value above INT32_MAX turns negative; the size
    // and count checks of the later steps rely on that.
    _dir->_entryBufferSize = static_cast<int32_t>(words[0]);
    _dir->_entryCount = static_cast<int32_t>(words[1]);
    _dir->_metaObjectBufferSize = static_cast<int32_t>(words[2]);
    _dir->_metaObjectCount = static_cast<int32_t>(words[3]);
    _dir->_objectBufferSize = static_cast<int32_t>(words[4]);
    _dir->_objectCount = static_cast<int32_t>(words[5]);
    _dir->_memoryRefBufferSize = static_cast<int32_t>(words[6]);
    _dir->_memoryRefCount = static_cast<int32_t>(words[7]);
    _dir->_metaFieldBufferSize = static_cast<int32_t>(words[8]);
    _dir->_metaFieldCount = static_cast<int32_t>(words[9]);
    return true;
}

bool Reader::readFieldTypes()
{
    if (!readTable(_dir->_metaFieldBufferSize, _fieldTable))
        return fail("short field-type table");
    int32_t count = _dir->_metaFieldCount;
    // Dividing the table size avoids the overflow that multiplying an unchecked count could give.
    if (count < 0 || static_cast<size_t>(count) > _fieldTable.size() / kFieldTypeRecordBytes)
        return fail("field-type count out of range");
    igMetaObject* fieldClass = igMetaField::getClassMeta();
    // The fixed records come first and the names lie packed behind them. With two types the names
    // start at byte 24, and a first name of 5 bytes puts the second at 29.
    size_t place = static_cast<size_t>(count) * kFieldTypeRecordBytes;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t length = _fieldTable.word(static_cast<size_t>(i) * kFieldTypeRecordBytes);
        const char* name = _fieldTable.name(place, length);
        if (name == nullptr)
            return fail("field-type name out of range");
        igMetaObject* type = coreFindMetaObject(name);
        // The prototype stands for the type in later steps, which ask it for size, alignment and
        // byte swapping, so a field class without one is of no use here.
        if (type == nullptr || !derivesFrom(type, fieldClass) || type->_typePrototype == nullptr)
            return fail("unknown field type");
        _fieldTypes.push_back(type->_typePrototype);
        place += length;
    }
    // Tells createRef that type indices can be looked up. Files older than version 3 store this
    // table behind the memory section, so their blocks are made while it is still false.
    _fieldTypesRead = true;
    return true;
}

bool Reader::readAlignments()
{
    Table head;
    if (!readTable(igIGBFile::kTableHeadBytes, head))
        return fail("short alignment table");
    // The total includes the head itself, which is why the body is total minus kTableHeadBytes;
    // the test for a smaller total keeps that subtraction from wrapping.
    uint32_t total = head.word(0);
    auto count = static_cast<int32_t>(head.word(8));
    if (count <= 0)
        return true;
    Table body;
    if (total < igIGBFile::kTableHeadBytes || total - igIGBFile::kTableHeadBytes > INT32_MAX
        || !readTable(static_cast<int32_t>(total - igIGBFile::kTableHeadBytes), body))
        return fail("short alignment table");
    if (static_cast<size_t>(count) > body.size() / 4)
        return fail("alignment count out of range");
    igResource* manager = igResource::getCore();
    size_t place = static_cast<size_t>(count) * 4;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t length = body.word(static_cast<size_t>(i) * 4);
        const char* name = body.name(place, length);
        if (name == nullptr)
            return fail("alignment name out of range");
        // A name that the resource manager does not know, or a missing manager, gives the default
        // alignment and no failure. One value is stored per name, because memory entries refer to
        // them by position.
        int32_t alignment = igIGBFile::kDefaultAlignment;
        if (manager != nullptr && manager->_alignmentStrings != nullptr) {
            for (int32_t k = 0; k < manager->_alignmentStrings->getCount(); ++k) {
                auto* text = static_cast<igStringObj*>(manager->_alignmentStrings->get(k));
                if (text != nullptr && text->getBuffer() != nullptr && std::strcmp(text->getBuffer(), name) == 0) {
                    alignment = manager->_alignmentValues->get(k);
                    break;
                }
            }
        }
        _alignments.push_back(alignment);
        place += length;
    }
    return true;
}

bool Reader::readClasses()
{
    if (!readTable(_dir->_metaObjectBufferSize, _classTable))
        return fail("short class table");
    // From version 4 on a class record holds name length, major and minor version, number of field
    // records, parent index and the field count at writing time; older files stop after the first
    // three words.
    const size_t recordWords = _version >= 4 ? 6 : 3;
    int32_t count = _dir->_metaObjectCount;
    if (count < 0 || static_cast<size_t>(count) > _classTable.size() / (recordWords * 4))
        return fail("class count out of range");
    auto record = [&](int32_t i, size_t word) { return _classTable.word((i * recordWords + word) * 4); };
    std::vector<int32_t> offsets;
    auto* perClass = igShortListList::create();
    size_t place = static_cast<size_t>(count) * recordWords * 4;
    // Failures leave the loops through this flag and not by return, so the lists made here are
    // still released at the end.
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        uint32_t length = record(i, 0);
        const char* name = _classTable.name(place, length);
        igMetaObject* cls = name != nullptr ? coreFindMetaObject(name) : nullptr;
        // Both version numbers must match exactly, since the stored values are read by the layout
        // of the registered class.
        if (cls == nullptr || cls->_majorVersion != static_cast<int32_t>(record(i, 1))
            || cls->_minorVersion != static_cast<int32_t>(record(i, 2))) {
            ok = fail(name == nullptr ? "class name out of range" : "unknown class or version");
            break;
        }
        _classes.push_back(cls);
        place += length;
        // Added for older files too, which keeps _storedFields and _classes on the same index.
        _storedFields.emplace_back();
        if (_version < 4)
            continue;
        auto fieldCount = static_cast<int32_t>(record(i, 3));
        auto written = static_cast<int32_t>(record(i, 5));
        if (fieldCount < 0 || !_classTable.has(place, static_cast<size_t>(fieldCount) * kFieldRecordBytes)) {
            ok = fail("class field records out of range");
            break;
        }
        auto* indices = igShortList::create();
        for (int32_t f = 0; f < fieldCount && ok; ++f) {
            // The second of the three 16-bit values is the field's index in the numbering of the
            // program that wrote the file.
            int32_t stored = _classTable.half(place + f * kFieldRecordBytes + 2);
            if (stored >= written) {
                ok = fail("stored field index out of range");
                break;
            }
            // Walk up to the class that held this field when written; its
            // offset moves the index to the registered numbering.
            // Each parent must come before its class in the table, so the
            // walk ends.
            int32_t below = i;
            auto parent = static_cast<int32_t>(record(i, 4));
            // Say class 0 was written with 3 fields and still has 3, class 1 (parent 0) was
            // written with 5 and now has 6, and class 2 has parent 1. Stored index 6 of class 2
            // stops at class 1, since 5 is not above 6, and moves by 1 to 7. Stored index 4 goes
            // on to class 0 and stays 4, because the new field of class 1 comes after its old
            // ones.
            while (parent >= 0 && parent<below&& static_cast<int32_t>(record(parent, 5))> stored) {
                below = parent;
                parent = static_cast<int32_t>(record(parent, 4));
            }
            // Also guards the lookup below: offsets holds an element for each class before i, and
            // parent < below <= i stays inside that.
            if (parent < 0 || parent >= below) {
                ok = fail("parent class index out of range");
                break;
            }
            int32_t mapped = stored + offsets[parent];
            // Positions under kObjectFieldCount are igObject's own fields, which no record
            // carries.
            if (mapped < kObjectFieldCount || mapped >= cls->getFieldCount()) {
                ok = fail("stored field has no registered field");
                break;
            }
            _storedFields.back().push_back(mapped);
            indices->append(static_cast<int16_t>(mapped));
        }
        perClass->append(indices);
        indices->release();
        place += static_cast<size_t>(fieldCount) * kFieldRecordBytes;
        // How far the class has grown since the file was written. Added after its own fields are
        // mapped, because those depend on its parents' offsets and not on this one.
        offsets.push_back(cls->getFieldCount() - static_cast<int32_t>(record(i, 5) & 0xFFFF));
    }
    auto* field = static_cast<igObjectRefMetaField*>(_dir->_meta->findField("_metaFieldPerObjectIndices"));
    // Set on failure as well, with the classes mapped so far; files older than version 4 have no
    // such lists and get null.
    field->assign(_dir, _version >= 4 ? perClass : nullptr);
    perClass->release();
    return ok;
}

bool Reader::readEntries()
{
    if (_dir->_entryCount < 0)
        return fail("entry count out of range");
    igMetaObject* entryClass = igDirEntry::getClassMeta();
    size_t place = 0;
    for (int32_t e = 0; e < _dir->_entryCount; ++e) {
        // readRecord checks the header again, but the class index is needed before there is an
        // object to read into.
        if (!_entryTable.has(place, _version >= 4 ? kRecordHeaderBytes : kTaggedRecordHeaderBytes))
            return fail("entry table too short");
        auto classIndex = static_cast<int32_t>(_entryTable.word(place));
        if (classIndex < 0 || static_cast<size_t>(classIndex) >= _classes.size())
            return fail("entry class index out of range");
        igMetaObject* cls = _classes[classIndex];
        // Two conditions, as being loadable alone is not enough: igInfo is marked loadable but is
        // no entry, and the cast below needs an entry.
        if (!derivesFrom(cls, entryClass) || !cls->_loadableData)
            return fail("entry of a class a file may not make");
        auto* entry = static_cast<igDirEntry*>(cls->createInstance());
        if (entry == nullptr)
            return fail("cannot make an entry");
        _dir->append(entry);
        // The directory holds the entry from here on, so the returns below lose nothing.
        entry->release();
        // Grows with the entries, because checkReference uses an entry index to look into it.
        _claimed.push_back(false);
        if (!readRecord(entry, _entryTable, place, _dir->_hasVersion1Cruft))
            return false;
        // Must follow readRecord: the class index, block size and alignment index it works from
        // are fields just read.
        if (!createRef(entry))
            return false;
    }
    return true;
}

bool Reader::createRef(igDirEntry* entry)
{
    if (isA(entry, igObjectDirEntry::getClassMeta())) {
        auto* objectEntry = static_cast<igObjectDirEntry*>(entry);
        int32_t index = objectEntry->_typeMetaIndex;
        igMetaObject* cls = nullptr;
        if (index >= 0 && static_cast<size_t>(index) < _classes.size()) {
            // An index from 0 on picks a class of the file's table, -1 means a look-up by name,
            // and other values leave cls null and fail below.
            cls = _classes[index];
        } else if (index == -1) {
            cls = coreFindMetaObject(objectEntry->_typeMetaName);
        }
        objectEntry->setTypeMeta(cls);
        if (cls == nullptr || !cls->_loadableData) {
            _dir->_hasCriticalFailure = true;
            return fail("object of an unknown class or one a file may not make");
        }
        igObject* object = cls->createInstance();
        if (object == nullptr) {
            _dir->_hasCriticalFailure = true;
            return fail("cannot make an object");
        }
        // The object is still blank. Since each object exists before the first object record is
        // read, records may refer forwards, backwards or to their own object.
        objectEntry->setRef(object);
        object->release();
    } else if (isA(entry, igMemoryDirEntry::getClassMeta())) {
        auto* memoryEntry = static_cast<igMemoryDirEntry*>(entry);
        // Blocks are allocated before the section is read: each must fit in
        // what is left of the section, and the section in what is left of
        // the file, so a small file cannot ask for a large allocation.
        if (memoryEntry->_memSize < 0 || !claimSection(static_cast<uint32_t>(memoryEntry->_memSize)))
            return fail("memory block larger than what is left of the file");
        int32_t alignment = igIGBFile::kDefaultAlignment;
        // An explicit alignment index comes first, then the alignment of the block's field type
        // when that table has been read, then the default.
        if (memoryEntry->_alignmentTypeIndex >= 0) {
            if (static_cast<size_t>(memoryEntry->_alignmentTypeIndex) >= _alignments.size())
                return fail("alignment index out of range");
            alignment = _alignments[memoryEntry->_alignmentTypeIndex];
        } else if (_fieldTypesRead && memoryEntry->_memTypeIndex >= 0) {
            if (static_cast<size_t>(memoryEntry->_memTypeIndex) >= _fieldTypes.size())
                return fail("memory type index out of range");
            igMetaField* type = _fieldTypes[memoryEntry->_memTypeIndex];
            static_cast<igObjectRefMetaField*>(memoryEntry->_meta->findField("_memType"))->assign(memoryEntry, type);
            alignment = type->getAlignment();
        }
        auto size = static_cast<size_t>(memoryEntry->_memSize);
        // The cap of 4096 also keeps the value within the 16 bits that the call takes.
        void* block = alignment > 4 ? memoryEntry->mallocAligned(size, static_cast<uint16_t>(std::min(alignment, 4096)))
                                    : memoryEntry->malloc(size);
        // A block of size 0 may come back as null without being a failure.
        if (block == nullptr && size > 0)
            return fail("no memory for a block");
        memoryEntry->setRef(block);
        // The entry frees the block until a field with _destruct claims it in checkReference.
        memoryEntry->_ownsBlock = block != nullptr;
    } else if (isA(entry, igExternalDirEntry::getClassMeta())) {
        kit::resolveExternalEntry(static_cast<igExternalDirEntry*>(entry), _dir);
    }
    return true;
}

bool Reader::claimSection(uint32_t blockBytes)
{
    if (_dir->_memoryRefBufferSize < 0 || _fileSize < _position)
        return false;
    // The entry and object tables are already read, so _position stands at the start of the memory
    // section and both limits count from the same place.
    size_t room = std::min(static_cast<size_t>(_dir->_memoryRefBufferSize), static_cast<size_t>(_fileSize - _position));
    // blockBytes is tested first, so room - blockBytes cannot wrap. With 100 bytes of room and 80
    // claimed, a block of 24 is refused, as 80 is above 76.
    if (blockBytes > room || _sectionClaimed > room - blockBytes)
        return false;
    // Adds the padded size, because blocks in the section are padded to whole record words; a
    // block of 30 bytes claims 32.
    _sectionClaimed += kit::roundUpToRecordWord(blockBytes);
    return true;
}

bool Reader::takeFromSection(uint8_t* destination, size_t length)
{
    while (length > 0) {
        // Blocks are cut out of a chunk that is refilled when empty, so a block may span several
        // chunks and small blocks share one read. A next of 0 means that the section is used up
        // while bytes are still wanted.
        if (_chunkLeft == 0) {
            size_t next = std::min(_chunk.size(), _sectionSize - _sectionRead);
            if (next == 0 || !readExact(_chunk.data(), next))
                return false;
            _sectionRead += next;
            _chunkLeft = next;
            _chunkPlace = 0;
        }
        size_t take = std::min(_chunkLeft, length);
        // A null destination passes over the bytes, which readMemorySection uses for padding.
        if (destination != nullptr) {
            std::memcpy(destination, _chunk.data() + _chunkPlace, take);
            destination += take;
        }
        _chunkPlace += take;
        _chunkLeft -= take;
        length -= take;
    }
    return true;
}

bool Reader::readMemorySection()
{
    if (_dir->_memoryRefBufferSize < 0 || _dir->_memoryRefBufferSize > _fileSize - _position)
        return fail("memory section out of range");
    _sectionSize = static_cast<size_t>(_dir->_memoryRefBufferSize);
    long sectionStart = _position;
    // A forced size of 0 or more wins over the file's own hint. The chunk is then limited to the
    // section, so a small section does not cost a large buffer.
    int32_t chunkSize = _dir->_forceChunkSize >= 0 ? _dir->_forceChunkSize : _file->_optimalReadChunkSize;
    _chunk.resize(std::min(static_cast<size_t>(std::max(chunkSize, 0)), _sectionSize));
    size_t used = 0; // bytes of the section the blocks take, padding included
    for (int32_t i = 0; i < _dir->_count; ++i) {
        igDirEntry* entry = _dir->getEntry(i);
        if (!isA(entry, igMemoryDirEntry::getClassMeta()))
            continue;
        auto* memoryEntry = static_cast<igMemoryDirEntry*>(entry);
        auto size = static_cast<size_t>(memoryEntry->_memSize);
        // Blocks lie in entry order without offsets of their own, so used must follow the writer's
        // layout exactly; one wrong step would shift the content of the blocks behind it.
        if (size > _sectionSize - used)
            return fail("memory section shorter than its blocks");
        if (!takeFromSection(static_cast<uint8_t*>(memoryEntry->_ref), size))
            return fail("short memory section");
        used += size;
        // A block that ends at byte 5 is followed by 3 bytes of padding, and the next begins at 8.
        // If the section ends at 6, padding is 1, so the last block need not be padded in full.
        size_t padding
            = std::min<size_t>(kit::roundUpToRecordWord(static_cast<uint32_t>(used)) - used, _sectionSize - used);
        if (!takeFromSection(nullptr, padding))
            return fail("short memory section");
        used += padding;
    }
    _chunk.clear();
    // Gives the buffer back now, since external files may be loaded while this Reader is still
    // alive.
    _chunk.shrink_to_fit();
    long sectionEnd = sectionStart + static_cast<long>(_sectionSize);
    // The chunks stop once the blocks are filled, which can be short of the section's end; the
    // next table starts behind the whole section.
    if (_position != sectionEnd) {
        if (_file->seek(sectionEnd, SEEK_SET) != 0)
            return fail("cannot pass the memory section");
        _position = sectionEnd;
    }
    return true;
}

bool Reader::readInfo()
{
    Table word;
    if (!readTable(4, word))
        return fail("short info word");
    _dir->_infoListPlace = static_cast<int32_t>(word.word(0));
    int32_t place = _dir->_infoListPlace;
    if (place < 0 || place >= _dir->_count)
        return fail("info list index out of range");
    igDirEntry* entry = _dir->getEntry(place);
    // The list object exists since createRef, so its class can be tested here, ahead of
    // readObjects.
    igObject* list
        = isA(entry, igObjectDirEntry::getClassMeta()) ? static_cast<igObjectDirEntry*>(entry)->getObject() : nullptr;
    if (!isA(list, igInfoList::getClassMeta()))
        return fail("info list index names no info list");
    // Assigned through the reflected field, which does the reference counting that a plain store
    // would miss.
    static_cast<igObjectRefMetaField*>(_dir->_meta->findField("_infoList"))->assign(_dir, list);
    auto* infos = static_cast<igInfoList*>(list);
    for (int32_t i = 0; i < infos->getCount(); ++i) {
        if (auto* info = static_cast<igInfo*>(infos->get(i)); isA(info, igInfo::getClassMeta()))
            info->_directory = _dir;
    }
    return true;
}

bool Reader::readExternals()
{
    Table head;
    if (!readTable(igIGBFile::kTableHeadBytes, head))
        return fail("short external table");
    uint32_t total = head.word(0);
    auto count = static_cast<int32_t>(head.word(8));
    Table body;
    // The body is read even when the count is 0, so the position ends up behind the table.
    if (total < igIGBFile::kTableHeadBytes || total - igIGBFile::kTableHeadBytes > INT32_MAX
        || !readTable(static_cast<int32_t>(total - igIGBFile::kTableHeadBytes), body))
        return fail("short external table");
    if (count <= 0)
        return true;
    if (static_cast<size_t>(count) > body.size() / 4)
        return fail("external count out of range");
    if (_dir->_managingResource == nullptr)
        _dir->_managingResource = igResource::getCore();
    igResource* manager = _dir->_managingResource;
    if (manager == nullptr)
        return fail("no resource manager for the external files");
    auto* pathField = static_cast<igStringMetaField*>(manager->_meta->findField("_relativeFilePath"));
    // Copied into a string, because the assignment below may release the interned text. The path
    // is set to this file's folder for the length of the loop, so that names in the table are
    // taken relative to it, and put back afterwards.
    std::string previous = manager->_relativeFilePath != nullptr ? manager->_relativeFilePath : "";
    bool hadPrevious = manager->_relativeFilePath != nullptr;
    pathField->assign(manager, _dir->_basePath);
    // A flag and no return inside the loop: the manager's former path has to be restored after a
    // failure too.
    bool ok = true;
    size_t place = static_cast<size_t>(count) * 4;
    for (int32_t i = 0; i < count && ok; ++i) {
        uint32_t length = body.word(static_cast<size_t>(i) * 4);
        const char* name = body.name(place, length);
        if (name == nullptr) {
            ok = fail("external name out of range");
            break;
        }
        place += length;
        igDirectory* external = manager->loadDirectory(name);
        if (external == nullptr) {
            ok = fail("external file is being loaded already");
            break;
        }
        // The _directoryIndex of external entries counts positions in this list, so the order must
        // be that of the table.
        _dir->_externalDirectoryList->append(external);
    }
    pathField->assign(manager, hadPrevious ? previous.c_str() : nullptr);
    return ok;
}

// External indexed and info entries take their referent now, from the
// directories the external table loaded. Only objects are taken, so an
// object field may hold what they refer to.
void Reader::linkExternal(igDirEntry* entry)
{
    igDirectoryList* externals = _dir->_externalDirectoryList;
    auto directoryAt = [&](int32_t index) -> igDirectory* {
        // An index out of range gives no directory, and the entry then ends up with a null
        // referent; the load goes on.
        if (externals == nullptr || index < 0 || index >= externals->getCount())
            return nullptr;
        return static_cast<igDirectory*>(externals->get(index));
    };
    if (isA(entry, igExternalIndexedEntry::getClassMeta())) {
        auto* indexed = static_cast<igExternalIndexedEntry*>(entry);
        igDirectory* external = directoryAt(indexed->_directoryIndex);
        igDirEntry* target = external != nullptr && indexed->_entryIndex >= 0 && indexed->_entryIndex < external->_count
            ? external->getEntry(indexed->_entryIndex)
            : nullptr;
        // A memory block is left out because referencedObject later casts the referent to
        // igObject.
        bool holdsObject
            = isA(target, igObjectDirEntry::getClassMeta()) || isA(target, igExternalDirEntry::getClassMeta());
        indexed->setRef(holdsObject ? target->_ref : nullptr);
    } else if (isA(entry, igExternalInfoEntry::getClassMeta())) {
        auto* infoEntry = static_cast<igExternalInfoEntry*>(entry);
        igDirectory* external = directoryAt(infoEntry->_directoryIndex);
        igInfo* info = external != nullptr ? external->findInfo(infoEntry->_infoName) : nullptr;
        igMetaField* field
            = info != nullptr && infoEntry->_key != nullptr ? info->_meta->findField(infoEntry->_key) : nullptr;
        // Fields of other kinds hold no object pointer, so a key that names one gives null.
        bool holdsObject = isA(field, igObjectRefMetaField::getClassMeta());
        infoEntry->setRef(holdsObject ? static_cast<igObjectRefMetaField*>(field)->objectIn(info) : nullptr);
    }
}

// The object a stored reference names: an object entry's referent, or what an
// external entry resolved to (always an object or null).
igObject* Reader::referencedObject(int32_t index) const
{
    // The index must already be within the directory; both callers test it first.
    igDirEntry* target = _dir->getEntry(index);
    if (isA(target, igMemoryDirEntry::getClassMeta()))
        return nullptr;
    return static_cast<igObject*>(target->_ref);
}

bool Reader::convertMemory(igMemoryDirEntry* entry)
{
    // Unlike in createRef, a type is required here, since without it nobody can tell values to
    // swap from references to resolve.
    int32_t typeIndex = entry->_memTypeIndex;
    if (typeIndex < 0 || static_cast<size_t>(typeIndex) >= _fieldTypes.size())
        return fail("memory type index out of range");
    igMetaField* type = _fieldTypes[typeIndex];
    static_cast<igObjectRefMetaField*>(entry->_meta->findField("_memType"))->assign(entry, type);
    auto size = static_cast<size_t>(entry->_memSize);
    if (!type->isOfType(igRefMetaField::getClassMeta())) {
        size_t elementSize = type->getSize();
        // Plain values stay in their block and are swapped in place, as many whole elements as fit
        // into it.
        if (_swap && elementSize > 0 && entry->_ref != nullptr)
            type->swapValues(entry->_ref, static_cast<int>(size / elementSize));
        return true;
    }
    // Stored object references are entry indices of 4 bytes; in memory they
    // become pointers, so the block is made anew at its in-memory size.
    if (!type->isOfType(igObjectRefMetaField::getClassMeta()))
        return fail("memory block of references other than objects");
    if (size % kStoredReferenceBytes != 0)
        return fail("memory block of references with a partial index");
    size_t count = size / kStoredReferenceBytes;
    // With pointers of 8 bytes, a block of 12 bytes holds 3 indices and becomes 24 bytes. calloc
    // leaves the places of kNoReference null, so the loop can pass over them.
    auto** objects = count > 0 ? static_cast<igObject**>(entry->calloc(count, sizeof(igObject*))) : nullptr;
    if (count > 0 && objects == nullptr)
        return fail("no memory for a block");
    for (size_t i = 0; i < count; ++i) {
        auto index = static_cast<int32_t>(kit::loadRecordWord(static_cast<uint8_t*>(entry->_ref) + 4 * i, _swap));
        if (index == kNoReference)
            continue;
        if (index < 0 || index >= _dir->_count || isA(_dir->getEntry(index), igMemoryDirEntry::getClassMeta())) {
            // Just the new array has to go: nothing has been counted yet, and the entry still owns
            // the old block.
            entry->free(objects);
            return fail("memory block names an entry that is no object");
        }
        objects[i] = referencedObject(index);
    }
    // Counting waits until the indices have been accepted, so a refusal halfway leaves no count to
    // take back. A block that is not counted skips the loop.
    for (size_t i = 0; i < count && entry->_refCounted; ++i)
        igAddRef(objects[i]);
    entry->free(entry->_ref);
    entry->setRef(objects);
    entry->_ownsBlock = objects != nullptr;
    // Remembers how the elements were counted; a field may take the block over if it counts in the
    // same way, or releases would not balance.
    entry->_blockCountsObjects = entry->_refCounted;
    return true;
}

bool Reader::checkReference(igMetaField* field, int32_t index)
{
    // In the entry pass indices cannot be judged, because later entries do not exist yet;
    // getReference answers null for them at that time.
    if (!_linking || index == kNoReference)
        return true;
    if (index < 0 || index >= _dir->_count)
        return fail("reference out of range");
    igDirEntry* target = _dir->getEntry(index);
    bool memory = isA(target, igMemoryDirEntry::getClassMeta());
    if (isA(field, igObjectRefMetaField::getClassMeta())) {
        auto* reference = static_cast<igObjectRefMetaField*>(field);
        igObject* object = memory ? nullptr : referencedObject(index);
        // A null object passes, as an external entry may have found nothing. Otherwise the object
        // must be of the class the field declares, because code using the field relies on that
        // type.
        if (memory
            || (object != nullptr && reference->_metaObject != nullptr && !object->isOfType(reference->_metaObject)))
            return fail("object reference to something of another kind");
        return true;
    }
    if (!memory)
        return fail("memory reference to something that is no block");
    auto* block = static_cast<igMemoryDirEntry*>(target);
    if (isA(field, igMemoryRefMetaField::getClassMeta())) {
        auto* reference = static_cast<igMemoryRefMetaField*>(field);
        bool blockHoldsObjects
            = block->_memType != nullptr && block->_memType->isOfType(igObjectRefMetaField::getClassMeta());
        // Reading plain bytes as object pointers, or the reverse, would follow arbitrary
        // addresses, so both sides must agree. The block's type was set by convertMemory.
        if (reference->holdsObjects() != blockHoldsObjects)
            return fail("memory reference to a block of another kind");
        // A field that frees its block takes it over; one owner per block.
        if (reference->_destruct) {
            // A second owner would free the block twice, and a different way of counting would
            // release elements that were not counted. Fields without _destruct merely point at the
            // block and may share it.
            if (_claimed[index] || reference->countsElements() != block->_blockCountsObjects)
                return fail("memory block taken twice or counted otherwise");
            _claimed[index] = true;
            _claims.push_back(block);
        }
        return true;
    }
    // Raw references point at the file's own blocks, never at objects.
    if (field->_meta == igRawRefMetaField::getClassMeta() || field->_meta == igRefMetaField::getClassMeta())
        return true;
    return fail("reference of an unknown kind");
}

bool Reader::checkValue(igMetaField* field, const Table& table, size_t offset, size_t end, uint32_t* size)
{
    if (isA(field, igStringMetaField::getClassMeta())) {
        // The offset may lie past end, because the caller rounds each size up after the last
        // check; testing that first keeps end - offset from wrapping.
        if (offset > end || end - offset < 4)
            return fail("string past the end of its record");
        // A string is a width word followed by that many bytes. Width 6 gives a size of 10, which
        // the caller rounds to 12; a width of 0 or less takes the word alone.
        auto width = static_cast<int32_t>(table.word(offset));
        if (width > 0 && static_cast<size_t>(width) > end - offset - 4)
            return fail("string wider than its record");
        *size = width > 0 ? 4 + static_cast<uint32_t>(width) : 4;
        return true;
    }
    if (isA(field, igRefMetaField::getClassMeta())) {
        // A reference takes 4 bytes in the file whatever the size of a pointer in memory, so
        // field->_size must not be used for it.
        if (offset > end || end - offset < kStoredReferenceBytes)
            return fail("reference past the end of its record");
        *size = kStoredReferenceBytes;
        return checkReference(field, static_cast<int32_t>(table.word(offset)));
    }
    if (offset > end || end - offset < field->_size)
        return fail("value past the end of its record");
    // A bool holds 0 or 1; any other byte is no value the program can read.
    if (isA(field, igBoolMetaField::getClassMeta())) {
        for (size_t i = 0; i < field->_size; ++i) {
            if (table.bytes[offset + i] > 1)
                return fail("bool that is neither true nor false");
        }
    }
    *size = field->_size;
    return true;
}

// Walks a record the way igObject::readBinary (version 4) or
// readBinaryTagged (older) will, so that every value those read lies inside
// the record and every reference names an entry of the right kind.
bool Reader::checkRecord(igObject* object, const Table& table, size_t start, uint32_t length)
{
    _claims.clear();
    igMetaObject* cls = object->_meta;
    // An object of a class that is not persistent has no values to check in its record.
    if (!cls->_persistent)
        return true;
    const size_t end = start + length;
    const int count = cls->getFieldCount();
    if (_version >= 4) {
        int32_t storedCount = 0;
        const int32_t* stored = getStoredFields(static_cast<int32_t>(table.word(start)), &storedCount);
        int next = 0;
        size_t place = start + kRecordHeaderBytes;
        for (int i = kObjectFieldCount; i < count && stored != nullptr; ++i) {
            // The stored list is walked along with the class's fields. With stored positions 4 and
            // 7 in a class of 9 fields, field 3 is passed over, 4 is checked, 5 and 6 are passed
            // over, 7 is checked, and then count stands in as a position that no field reaches.
            int nextIndex = next < storedCount ? stored[next] : count;
            if (i < nextIndex)
                continue;
            ++next;
            igMetaField* field = cls->getField(i);
            // Such a field uses up its stored position but no bytes, so next moves on and place
            // does not.
            if (!field->_persistent)
                continue;
            uint32_t size = 0;
            if (!checkValue(field, table, place, end, &size))
                return false;
            place += kit::roundUpToRecordWord(size);
        }
        return true;
    }
    // Older records name their fields one by one: the third header word is the number of stored
    // fields, and each value follows a 4-byte tag.
    uint32_t storedFields = table.word(start + 8);
    uint32_t consumedFields = 0;
    int runTimeCount = 0;
    size_t place = start + kTaggedRecordHeaderBytes;
    for (int i = kObjectFieldCount; i < count; ++i) {
        igMetaField* field = cls->getField(i);
        if (field->_isRunTime) {
            ++runTimeCount;
            continue;
        }
        if (consumedFields >= storedFields)
            continue;
        if (place > end || end - place < 4)
            return fail("field tag past the end of its record");
        // Tags do not count run-time fields, so those passed so far are added. With one behind us,
        // tag 5 means field 6: at i = 5 the sum 6 is too high and the field is not in the record,
        // at i = 6 it matches.
        if (table.half(place) + runTimeCount > i)
            continue;
        uint32_t size = 0;
        if (!checkValue(field, table, place + 4, end, &size))
            return false;
        place += 4 + kit::roundUpToRecordWord(size);
        ++consumedFields;
    }
    return true;
}

bool Reader::readRecord(igObject* object, Table& table, size_t& place, bool cruft)
{
    const uint32_t header = _version >= 4 ? kRecordHeaderBytes : kTaggedRecordHeaderBytes;
    if (!table.has(place, header))
        return fail("record past the end of its table");
    uint32_t length = table.word(place + 4);
    // A length below the header would let the next record overlap this one, and a length of 0
    // would not move place at all.
    if (length < header || !table.has(place, length))
        return fail("record length out of range");
    if (!checkRecord(object, table, place, length))
        return false;
    // The entries give up these blocks before the object is read: from then on the object frees
    // them, and two owners would free them twice.
    for (igMemoryDirEntry* block : _claims)
        block->_ownsBlock = false;
    _claims.clear();
    const uint8_t* record = table.bytes.data() + place;
    if (_version >= 4) {
        object->readBinary(record, this, nullptr, _swap);
    } else {
        object->readBinaryTagged(record, this, nullptr, _swap);
    }
    // The checks above look at one value at a time; whether an object's fields agree with each
    // other is left to its own class.
    if (!object->validateAfterRead())
        return fail("an object whose fields do not hold together");
    place += length;
    // In that one old format extra bytes follow each entry record without being part of its
    // length. Object records have none, so readObjects passes false.
    if (cruft) {
        if (!table.has(place, igIGBFile::kCruftBytes))
            return fail("record past the end of its table");
        place += igIGBFile::kCruftBytes;
    }
    return true;
}

bool Reader::readObjects()
{
    // From here on indices are checked and resolved. External entries are linked first, because
    // both the blocks and the object records copy the pointers found in them.
    _linking = true;
    for (int32_t i = 0; i < _dir->_count; ++i)
        linkExternal(_dir->getEntry(i));
    // Blocks first: an object that takes a block over must find it in its
    // final form.
    for (int32_t i = 0; i < _dir->_count; ++i) {
        igDirEntry* entry = _dir->getEntry(i);
        if (isA(entry, igMemoryDirEntry::getClassMeta()) && !convertMemory(static_cast<igMemoryDirEntry*>(entry)))
            return false;
    }
    for (int32_t i = 0; i < _dir->_count; ++i) {
        igDirEntry* entry = _dir->getEntry(i);
        if (!isA(entry, igObjectDirEntry::getClassMeta()))
            continue;
        igObject* object = static_cast<igObjectDirEntry*>(entry)->getObject();
        // Object records carry no entry index. They lie in the order of the object entries, so
        // _objectPlace has to pass each one in turn.
        if (!readRecord(object, _objectTable, _objectPlace, false)) {
            // The objects read before the failure may already hold each other in a circle. The
            // call unties them so that the directory's release can free them; its result does not
            // matter here.
            refuseCycles();
            return false;
        }
    }
    return refuseCycles();
}

// The objects an object holds counted references to: its counted object
// fields and the elements of its counted blocks.
template <class Visit> void forEachHeld(igObject* object, Visit&& visit)
{
    igMetaObject* cls = object->_meta;
    for (int i = kObjectFieldCount; i < cls->getFieldCount(); ++i) {
        igMetaField* field = cls->getField(i);
        if (isA(field, igObjectRefMetaField::getClassMeta())) {
            auto* reference = static_cast<igObjectRefMetaField*>(field);
            // Uncounted references keep nothing alive and are left out, so a pointer back to a
            // parent does not count as a cycle if its field does not count.
            if (reference->countsAssignments() && reference->objectIn(object) != nullptr)
                visit(reference->objectIn(object));
        } else if (isA(field, igMemoryRefMetaField::getClassMeta())) {
            auto* block = static_cast<igMemoryRefMetaField*>(field);
            void* elements = block->pointerIn(object);
            if (!block->countsElements() || elements == nullptr)
                continue;
            for (size_t k = 0; k < block->elementCount(elements); ++k) {
                // Null elements stand for kNoReference or for an external object that was not
                // found. An object held twice is visited twice.
                if (igObject* held = static_cast<igObject**>(elements)[k])
                    visit(held);
            }
        }
    }
}

// Counted references that lead back to where they started would keep those
// objects alive for ever (and send every walk over them round in circles),
// and a chain of them deeper than kMaxHeldDepth would overflow the stack of
// the release that frees it, one level per link: such a file is refused,
// and its objects let go of what they hold so the directory's release frees
// them one at a time.
bool Reader::refuseCycles()
{
    // Done objects keep the length of the longest chain they start.
    constexpr int kOnPath = -1;
    // One step of a depth-first walk. The steps lie in a vector and not in nested calls, so a long
    // chain in the file cannot overflow the stack during this very check.
    struct Visit {
        igObject* object;
        std::vector<igObject*> held;
        int deepest; // longest chain below, of the held objects done so far
    };
    // An object that is missing here has not been seen, kOnPath marks one whose step is still on
    // the stack, and a positive number is the chain length of a finished one.
    std::unordered_map<igObject*, int> depths;
    std::vector<Visit> stack;
    bool cycle = false;
    bool tooDeep = false;
    // Copies the held objects into the step, which then works through its own list from the back.
    // Objects of external files are followed too when a counted field leads to them.
    auto enter = [&](igObject* object) {
        depths[object] = kOnPath;
        std::vector<igObject*> held;
        forEachHeld(object, [&held](igObject* next) { held.push_back(next); });
        stack.push_back({ object, std::move(held), 0 });
    };
    for (int32_t i = 0; i < _dir->_count && !cycle && !tooDeep; ++i) {
        igDirEntry* entry = _dir->getEntry(i);
        igObject* root = isA(entry, igObjectDirEntry::getClassMeta())
            ? static_cast<igObjectDirEntry*>(entry)->getObject()
            : nullptr;
        if (root == nullptr || depths.count(root) != 0)
            continue;
        enter(root);
        while (!stack.empty() && !cycle && !tooDeep) {
            Visit& visit = stack.back();
            if (visit.held.empty()) {
                // For A holding B holding C, C finishes with 1, B with 2 and A with 3; the length
                // is compared with kMaxHeldDepth at each step.
                int depth = visit.deepest + 1;
                depths[visit.object] = depth;
                stack.pop_back();
                tooDeep = depth > igIGBFile::kMaxHeldDepth;
                // The finished length goes to the object that holds this one and is now on top of
                // the stack.
                if (!stack.empty())
                    stack.back().deepest = std::max(stack.back().deepest, depth);
                continue;
            }
            igObject* next = visit.held.back();
            visit.held.pop_back();
            auto found = depths.find(next);
            if (found == depths.end()) {
                // Pushing may move the stack's storage, so visit must not be used after this call.
                enter(next);
            } else if (found->second == kOnPath) {
                // The object is still on the path that led here, so the references have come back
                // to it. A finished object is no cycle: two objects may share a third.
                cycle = true;
            } else {
                visit.deepest = std::max(visit.deepest, found->second);
            }
        }
    }
    if (!cycle && !tooDeep)
        return true;
    // Unties the objects of this directory, not just those on the cycle. Their entries still hold
    // them, so letting go here does not free one that the loop has yet to reach.
    for (int32_t i = 0; i < _dir->_count; ++i) {
        igDirEntry* entry = _dir->getEntry(i);
        igObject* object = isA(entry, igObjectDirEntry::getClassMeta())
            ? static_cast<igObjectDirEntry*>(entry)->getObject()
            : nullptr;
        if (object == nullptr)
            continue;
        igMetaObject* cls = object->_meta;
        for (int f = kObjectFieldCount; f < cls->getFieldCount(); ++f) {
            igMetaField* field = cls->getField(f);
            if (isA(field, igObjectRefMetaField::getClassMeta())) {
                static_cast<igObjectRefMetaField*>(field)->assign(object, nullptr);
            } else if (isA(field, igMemoryRefMetaField::getClassMeta())) {
                auto* block = static_cast<igMemoryRefMetaField*>(field);
                void* elements = block->pointerIn(object);
                if (!block->countsElements() || elements == nullptr)
                    continue;
                size_t count = block->elementCount(elements);
                std::vector<igObject*> held(
                    static_cast<igObject**>(elements), static_cast<igObject**>(elements) + count);
                // The block is emptied from a copy before the releases run, so code started by a
                // release finds no pointer that has been given up, and the block's owner does not
                // release the elements again.
                std::fill_n(static_cast<igObject**>(elements), count, nullptr);
                for (igObject* let : held)
                    igRelease(let);
            }
        }
    }
    return fail(cycle ? "counted references form a cycle" : "counted references chained too deep");
}

bool Reader::run(const char* path)
{
    // Tested before NestedLoad counts this level, so a refused load changes neither the depth nor
    // the session.
    if (tNestedLoads >= igIGBFile::kMaxNestedLoads)
        return fail("files nested too deep");
    NestedLoad nested;
    if (!openFile(path))
        return false;
    struct stat status;
    // Asks the open stream and not the path, so the identity is that of the file really being
    // read.
    if (fstat(fileno(_file->_fileHandle), &status) != 0)
        return fail("cannot identify the file");
    FileIdentity identity { status.st_dev, status.st_ino };
    // A file that leads back to itself through its external files ends here instead of loading
    // itself again.
    if (std::find(tSession.reading.begin(), tSession.reading.end(), identity) != tSession.reading.end())
        return fail("the file is being read already");
    if (tSession.filesLeft <= 0 || tSession.bytesLeft < _fileSize)
        return fail("the load has read as many files as it may");
    --tSession.filesLeft;
    // Charged in full before the first table is read, so files loaded further down see what is
    // left after this one.
    tSession.bytesLeft -= _fileSize;
    // Made after the search above, which would otherwise find this very file. Being declared after
    // nested, it is removed from the session before that level ends.
    ReadingFile reading(identity);
    if (!readHeader())
        return false;
    // The calls follow the order of the sections in the file. From version 3 on the field types
    // come ahead of the classes, before that behind the memory section, where the second call
    // picks them up.
    if (_version >= 3 && (!readFieldTypes() || !readAlignments()))
        return false;
    if (!readClasses())
        return false;
    // Both tables are taken in whole before an entry is made: claimSection measures the memory
    // section from _position, which has to stand behind them.
    if (!readTable(_dir->_entryBufferSize, _entryTable))
        return fail("short entry table");
    if (!readTable(_dir->_objectBufferSize, _objectTable))
        return fail("short object table");
    releaseString(_dir->_basePath);
    // Set ahead of readEntries, because createRef resolves external entries with this directory;
    // readExternals uses the folder as well.
    _dir->_basePath = igStringPool::getDefault()->intern(folderOf(_path).c_str());
    if (!readEntries() || !readMemorySection())
        return false;
    if (_version < 3 && !readFieldTypes())
        return false;
    if (_dir->_hasInfo && !readInfo())
        return false;
    if (_dir->_hasExternal && !readExternals())
        return false;
    // Comes last of the reading steps, since records may refer to blocks, objects and external
    // files alike.
    if (!readObjects())
        return false;
    releaseString(_dir->_basePath);
    // Null after the release, so that readFile and userDestruct, which release it too, do not give
    // it back twice.
    _dir->_basePath = nullptr;
    _dir->makeConcrete();
    if (_dir->_autoReadFilePostProcessState && !_dir->_readFilePostProcessedState) {
        // Runs after the last record is read, so an object can follow its references to others
        // that are complete. The state flag keeps a second readFile from doing this again.
        for (int32_t i = 0; i < _dir->_count; ++i) {
            igDirEntry* entry = _dir->getEntry(i);
            if (isA(entry, igObjectDirEntry::getClassMeta())) {
                if (igObject* object = static_cast<igObjectDirEntry*>(entry)->getObject())
                    object->onReferenceFixup();
            }
        }
        if (_dir->_managingResource != nullptr)
            _dir->_managingResource->applySceneInfo(_dir->_name);
        _dir->_readFilePostProcessedState = true;
    }
    return true;
}

} // namespace

IG_DEFINE_CLASS(igIGBFile, igDirectory, false, nullptr, &registerReaderClasses, nullptr)

void igIGBFile::markLoadable(igMetaObject* cls)
{
    if (cls != nullptr)
        cls->_loadableData = true;
}

void igIGBFile::userDestruct()
{
    // Closes a file that the caller handed in as well, if the directory still has it.
    if (_file != nullptr) {
        _file->close();
        _file->release();
        _file = nullptr;
    }
    releaseString(_basePath);
    _basePath = nullptr;
    igDirectory::userDestruct();
}

// Returns the number of entries, which after a failure may be above zero: entries made before it
// stay in the directory. Success has to be read from _validState.
int32_t igIGBFile::readFile(const char* path)
{
    _validState = false;
    _loadPendingState = true;
    _concreteState = false;
    _hasCriticalFailure = false;
    // The Reader is a temporary, so its tables are freed at the end of this statement, before the
    // file is closed.
    bool ok = Reader(this).run(path);
    _validState = ok;
    _loadPendingState = false;
    // Needed for the failures that leave run between setting the base path and clearing it.
    releaseString(_basePath);
    _basePath = nullptr;
    // The file goes on every path, so a failed load leaks no descriptor.
    if (_autoOpened > 0 && _file != nullptr) {
        // A file that the caller supplied has _autoOpened at 0 and stays open, positioned where
        // the read stopped.
        _file->close();
        _file->release();
        _file = nullptr;
        _autoOpened = 0;
    }
    return _count;
}

bool kit::failedEarlierInThisLoad(const char* name)
{
    // Outside a load nothing counts as failed. Names are compared as text, so another spelling of
    // the same file is not recognised.
    return tNestedLoads > 0 && name != nullptr && tSession.failedNames.count(name) != 0;
}

void kit::rememberFailedInThisLoad(const char* name)
{
    // Ignored outside a load, where no level would be there to clear the name again.
    if (tNestedLoads > 0 && name != nullptr)
        tSession.failedNames.insert(name);
}
