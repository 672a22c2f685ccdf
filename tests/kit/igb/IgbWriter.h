// A scene-file writer for tests only: it lays out the parts of an IGB file
// byte by byte, in either byte order and any version, from the registered
// classes of the running kit. Records are built field by field from the
// class's stored fields; a value not given is written as zero (a null
// string, reference -1). Tests corrupt the bytes it returns.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

class igMetaObject;

namespace igbtest {

// A reference to the entry of that index (-1 for none).
struct Ref {
    int32_t index;
};
using Value = std::variant<int64_t, double, std::string, Ref>;
using Fields = std::map<std::string, Value>;

class IgbWriter {
public:
    IgbWriter(int version = 4, bool bigEndian = false);

    // Index of cls in the class table (its ancestors are entered first).
    int classIndex(igMetaObject* cls);
    // Entries, in directory order; their indices.
    int addObject(igMetaObject* cls, const Fields& fields, const std::string& entryName = "");
    // An object whose record body (after class index and length) is given.
    // A stated length other than 0 replaces the record's true length.
    int addObjectRecord(igMetaObject* cls, const std::vector<uint8_t>& body, const std::string& entryName = "",
        uint32_t statedLength = 0);
    int addMemory(const std::vector<uint8_t>& bytes, const std::string& fieldType, int alignmentIndex = -1,
        bool refCounted = true);
    int addEntry(igMetaObject* entryClass, const Fields& fields);
    int fieldTypeIndex(const std::string& name);
    int alignmentIndex(const std::string& name);
    void setInfo(int32_t entryIndex) { _info = entryIndex; }
    void addExternal(const std::string& name) { _externals.push_back(name); }
    // Header word 11 as written, replacing version and flags.
    void setVersionWord(uint32_t word) { _versionWord = word; }
    // A class record's stored field indices (version 4), for remapping tests.
    void setStoredFields(int classIndex, std::vector<uint16_t> fields, int writtenFieldCount);
    void setParent(int classIndex, int32_t parent) { _classes[classIndex].parent = parent; }

    // The whole file.
    std::vector<uint8_t> build() const;
    // An encoded record of cls with the given fields.
    std::vector<uint8_t> record(igMetaObject* cls, const Fields& fields);

    bool bigEndian() const { return _big; }
    // Bytes of a value in the file's byte order.
    std::vector<uint8_t> words(std::initializer_list<uint32_t> values) const;

private:
    struct ClassRecord {
        std::string name;
        int32_t major = 0, minor = 0;
        int32_t parent = -1;
        int32_t written = 0;
        std::vector<uint16_t> stored;
    };
    void word(std::vector<uint8_t>& out, uint32_t value) const;
    void bytesOf(std::vector<uint8_t>& out, uint64_t value, size_t size) const;
    void table(std::vector<uint8_t>& out, const std::vector<std::string>& names, bool withHead) const;

    int _version;
    bool _big;
    std::optional<uint32_t> _versionWord;
    std::vector<ClassRecord> _classes;
    std::vector<igMetaObject*> _classMetas;
    std::vector<std::string> _fieldTypes;
    std::vector<std::string> _alignments;
    std::vector<std::vector<uint8_t>> _entries;
    std::vector<std::vector<uint8_t>> _objects;
    std::vector<std::vector<uint8_t>> _memory;
    std::optional<int32_t> _info;
    std::vector<std::string> _externals;
};

// A private scratch folder (0700), removed with its files at the end.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    // Writes bytes to name inside the folder; the full path.
    std::string write(const std::string& name, const std::vector<uint8_t>& bytes) const;
    const std::string& path() const { return _path; }

private:
    std::string _path;
};

} // namespace igbtest
