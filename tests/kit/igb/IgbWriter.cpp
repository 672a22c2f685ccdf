/*
 * Lays out a small IGB scene file in memory for tests, and provides a temporary folder to write it
 * to. Adding an object or memory block encodes its directory entry at once through record(), which
 * enters the class in the class table on first use, and queues the object record or raw bytes
 * separately. build() changes no state: it turns the collected lists into tables, puts a
 * twelve-word header of sizes and counts in front and joins the parts in the order the version
 * calls for. Whatever should appear in the file must therefore be added before build() is called.
 */
#include "kit/igb/IgbWriter.h"

#include "kit/core/igDirectoryEntries.h"
#include "kit/core/igMetaObject.h"
#include "kit/core/igRefMetaField.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace igbtest {

namespace {

constexpr int kObjectFieldCount = 3;
constexpr uint32_t kMagic = 0xFADA;

uint32_t roundUp4(size_t bytes)
{
    return static_cast<uint32_t>((bytes + 3) & ~size_t { 3 });
}

// Positions from 3 up of the fields that are persistent and not run-time. record() walks the class
// with the same filter, so this list matches the order of the values in a record body.
std::vector<int> storedPositions(igMetaObject* cls)
{
    std::vector<int> positions;
    for (int i = kObjectFieldCount; i < cls->getFieldCount(); ++i) {
        igMetaField* field = cls->getField(i);
        if (field->_persistent && !field->_isRunTime)
            positions.push_back(i);
    }
    return positions;
}

} // namespace

IgbWriter::IgbWriter(int version, bool bigEndian)
    : _version(version)
    , _big(bigEndian)
{
}

// Only the shift depends on the byte order: 0x0102 in two bytes gives 01 02 big-endian and 02 01
// little-endian. Higher bytes are dropped, so -1 widened to 64 bits comes out as FF FF FF FF at
// size 4. Size must not exceed 8, as a shift of 64 or more is undefined.
void IgbWriter::bytesOf(std::vector<uint8_t>& out, uint64_t value, size_t size) const
{
    for (size_t i = 0; i < size; ++i) {
        size_t shift = _big ? (size - 1 - i) * 8 : i * 8;
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

void IgbWriter::word(std::vector<uint8_t>& out, uint32_t value) const
{
    bytesOf(out, value, 4);
}

int IgbWriter::classIndex(igMetaObject* cls)
{
    // Classes are matched by pointer, not by name. _classMetas runs parallel to _classes, so both
    // must grow together.
    for (size_t i = 0; i < _classMetas.size(); ++i) {
        if (_classMetas[i] == cls)
            return static_cast<int>(i);
    }
    // The recursion comes before this class is pushed, so a parent gets a lower index than its
    // child: a new chain of three is numbered 0, 1, 2 from the root down, and the root's parent is
    // -1.
    int parent = cls->_parent != nullptr ? classIndex(cls->_parent) : -1;
    ClassRecord record;
    record.name = cls->_name;
    record.major = cls->_majorVersion;
    record.minor = cls->_minorVersion;
    record.parent = parent;
    record.written = cls->getFieldCount();
    for (int position : storedPositions(cls))
        record.stored.push_back(static_cast<uint16_t>(position));
    _classes.push_back(record);
    _classMetas.push_back(cls);
    return static_cast<int>(_classes.size() - 1);
}

// Changes only what build() writes in the class table, and only from version 4 on. record() still
// follows the live class, so the table can be made to disagree with the bodies. The index must
// come from classIndex().
void IgbWriter::setStoredFields(int index, std::vector<uint16_t> fields, int writtenFieldCount)
{
    _classes[index].stored = std::move(fields);
    _classes[index].written = writtenFieldCount;
}

int IgbWriter::fieldTypeIndex(const std::string& name)
{
    for (size_t i = 0; i < _fieldTypes.size(); ++i) {
        if (_fieldTypes[i] == name)
            return static_cast<int>(i);
    }
    _fieldTypes.push_back(name);
    return static_cast<int>(_fieldTypes.size() - 1);
}

// Unlike fieldTypeIndex(), adds a new row on each call, even for a name already present.
int IgbWriter::alignmentIndex(const std::string& name)
{
    _alignments.push_back(name);
    return static_cast<int>(_alignments.size() - 1);
}

// Names in fields that match no stored field of cls are ignored. A value of the wrong kind, such
// as a number for a string field, makes std::get throw std::bad_variant_access.
std::vector<uint8_t> IgbWriter::record(igMetaObject* cls, const Fields& fields)
{
    // Below version 4 the values carry their own field positions; from version 4 on the class
    // table lists them instead.
    const bool tagged = _version < 4;
    std::vector<uint8_t> body;
    uint32_t present = 0;
    int runTimeBefore = 0;
    for (int i = kObjectFieldCount; i < cls->getFieldCount(); ++i) {
        igMetaField* field = cls->getField(i);
        if (field->_isRunTime) {
            ++runTimeBefore;
            continue;
        }
        if (!field->_persistent)
            continue;
        ++present;
        if (tagged) {
            // The tag counts positions without the run-time fields passed so far: if field 3 is
            // run-time, field 4 is tagged 4 - 1 = 3.
            bytesOf(body, static_cast<uint16_t>(i - runTimeBefore), 2);
            bytesOf(body, 0, 2);
        }
        auto given = fields.find(field->_fieldName);
        size_t start = body.size();
        if (field->isOfType(igStringMetaField::getClassMeta())) {
            if (given == fields.end()) {
                word(body, 0);
            } else {
                const std::string& text = std::get<std::string>(given->second);
                // Room for the text and at least one null, rounded up to 4: "abc" takes 4 bytes,
                // "abcd" takes 8. An empty text that was given still takes 4, while one not given
                // is a bare width of 0.
                uint32_t width = static_cast<uint32_t>((text.size() + 4) & ~size_t { 3 });
                word(body, width);
                body.insert(body.end(), text.begin(), text.end());
                body.resize(body.size() + (width - text.size()), 0);
            }
        } else if (field->isOfType(igRefMetaField::getClassMeta())) {
            int32_t index = given == fields.end()            ? -1
                : std::holds_alternative<Ref>(given->second) ? std::get<Ref>(given->second).index
                                                             : static_cast<int32_t>(std::get<int64_t>(given->second));
            word(body, static_cast<uint32_t>(index));
        } else {
            uint64_t bits = 0;
            if (given != fields.end()) {
                // A floating-point field needs a double here: an integer is stored as its plain
                // bits, so int64_t 1 would not come out as 1.0.
                if (std::holds_alternative<double>(given->second)) {
                    double value = std::get<double>(given->second);
                    // A 4-byte field needs the bit pattern of a float; the low half of the
                    // double's pattern would be a different number.
                    if (field->_size == 4) {
                        float single = static_cast<float>(value);
                        uint32_t raw;
                        std::memcpy(&raw, &single, 4);
                        bits = raw;
                    } else {
                        std::memcpy(&bits, &value, 8);
                    }
                } else {
                    bits = static_cast<uint64_t>(std::get<int64_t>(given->second));
                }
            }
            bytesOf(body, bits, field->_size);
        }
        // Pads this value alone, so a 1-byte field takes 4 bytes. The tag is 4 bytes too, which
        // keeps the whole body a multiple of 4.
        body.resize(start + roundUp4(body.size() - start), 0);
    }
    std::vector<uint8_t> out;
    word(out, static_cast<uint32_t>(classIndex(cls)));
    // The length includes the head: class index and length make 8 bytes, and the field count below
    // version 4 makes 12.
    word(out, static_cast<uint32_t>(body.size() + (tagged ? 12 : 8)));
    if (tagged)
        word(out, present);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

int IgbWriter::addEntry(igMetaObject* entryClass, const Fields& fields)
{
    _entries.push_back(record(entryClass, fields));
    return static_cast<int>(_entries.size() - 1);
}

int IgbWriter::addObject(igMetaObject* cls, const Fields& fields, const std::string& entryName)
{
    // classIndex() runs before addEntry(), so on first use the object's class and its ancestors
    // enter the class table ahead of the directory entry's class.
    Fields entry { { "_typeMetaIndex", int64_t { classIndex(cls) } } };
    if (!entryName.empty())
        entry["_name"] = entryName;
    int index = addEntry(igObjectDirEntry::getClassMeta(), entry);
    _objects.push_back(record(cls, fields));
    return index;
}

int IgbWriter::addObjectRecord(
    igMetaObject* cls, const std::vector<uint8_t>& body, const std::string& entryName, uint32_t statedLength)
{
    Fields entry { { "_typeMetaIndex", int64_t { classIndex(cls) } } };
    if (!entryName.empty())
        entry["_name"] = entryName;
    int index = addEntry(igObjectDirEntry::getClassMeta(), entry);
    std::vector<uint8_t> out;
    // Below version 4 record() also writes a field count after the length; here that word has to
    // come from body.
    word(out, static_cast<uint32_t>(classIndex(cls)));
    // Only the stated number changes; the bytes that follow stay as given, so the two can
    // disagree.
    word(out, statedLength != 0 ? statedLength : static_cast<uint32_t>(body.size() + 8));
    out.insert(out.end(), body.begin(), body.end());
    _objects.push_back(out);
    return index;
}

std::vector<uint8_t> IgbWriter::words(std::initializer_list<uint32_t> values) const
{
    std::vector<uint8_t> out;
    for (uint32_t value : values)
        word(out, value);
    return out;
}

int IgbWriter::addMemory(
    const std::vector<uint8_t>& bytes, const std::string& fieldType, int alignment, bool refCounted)
{
    // _memSize is the unpadded size: a 5-byte block states 5, though build() gives it 8 bytes in
    // the file.
    int index = addEntry(igMemoryDirEntry::getClassMeta(),
        { { "_memSize", int64_t(bytes.size()) }, { "_memTypeIndex", int64_t { fieldTypeIndex(fieldType) } },
            { "_alignmentTypeIndex", int64_t { alignment } }, { "_refCounted", int64_t { refCounted ? 1 : 0 } } });
    _memory.push_back(bytes);
    return index;
}

void IgbWriter::table(std::vector<uint8_t>& out, const std::vector<std::string>& names, bool withHead) const
{
    // The total covers the 12-byte head, a length word per name and the names with their nulls:
    // "ab" and "c" give 12 + 8 + 3 + 2 = 25.
    size_t total = 12 + 4 * names.size();
    for (const std::string& name : names)
        total += name.size() + 1;
    if (withHead) {
        word(out, static_cast<uint32_t>(total));
        word(out, 0);
        word(out, static_cast<uint32_t>(names.size()));
    }
    for (const std::string& name : names)
        word(out, static_cast<uint32_t>(name.size() + 1));
    for (const std::string& name : names) {
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
}

std::vector<uint8_t> IgbWriter::build() const
{
    // A word set by setVersionWord() replaces the flags too, and the optional parts at the end
    // follow the flags in the word, not what was added. Record and class table layouts still
    // follow _version.
    uint32_t versionWord = _versionWord.value_or(
        static_cast<uint32_t>(_version) | (_info ? 1u << 31 : 0) | (_externals.empty() ? 0 : 1u << 30));
    // Holds only for version 1 with no flag set. Each entry is then followed by 4 zero bytes that
    // its own length leaves out but the header's table size includes.
    const bool cruft = versionWord == 1;
    const bool hasInfo = (versionWord & (1u << 31)) != 0;
    const bool hasExternal = (versionWord & (1u << 30)) != 0;

    std::vector<uint8_t> fieldTable;
    for (const std::string& name : _fieldTypes) {
        word(fieldTable, static_cast<uint32_t>(name.size() + 1));
        word(fieldTable, 0);
        word(fieldTable, 0);
    }
    for (const std::string& name : _fieldTypes) {
        fieldTable.insert(fieldTable.end(), name.begin(), name.end());
        fieldTable.push_back(0);
    }

    // The header has no size or count for this table, so it carries its own head, unlike the field
    // type table.
    std::vector<uint8_t> alignmentTable;
    table(alignmentTable, _alignments, true);

    std::vector<uint8_t> classTable;
    for (const ClassRecord& cls : _classes) {
        word(classTable, static_cast<uint32_t>(cls.name.size() + 1));
        word(classTable, static_cast<uint32_t>(cls.major));
        word(classTable, static_cast<uint32_t>(cls.minor));
        if (_version >= 4) {
            word(classTable, static_cast<uint32_t>(cls.stored.size()));
            word(classTable, static_cast<uint32_t>(cls.parent));
            word(classTable, static_cast<uint32_t>(cls.written));
        }
    }
    for (const ClassRecord& cls : _classes) {
        classTable.insert(classTable.end(), cls.name.begin(), cls.name.end());
        classTable.push_back(0);
        if (_version >= 4) {
            for (uint16_t stored : cls.stored) {
                // Each stored field takes six bytes, with its position in the middle two.
                bytesOf(classTable, 0, 2);
                bytesOf(classTable, stored, 2);
                bytesOf(classTable, 0, 2);
            }
        }
    }

    std::vector<uint8_t> entryTable;
    for (const auto& entry : _entries) {
        entryTable.insert(entryTable.end(), entry.begin(), entry.end());
        if (cruft)
            entryTable.resize(entryTable.size() + 4, 0);
    }
    std::vector<uint8_t> objectTable;
    for (const auto& object : _objects)
        objectTable.insert(objectTable.end(), object.begin(), object.end());
    std::vector<uint8_t> memory;
    for (const auto& block : _memory) {
        memory.insert(memory.end(), block.begin(), block.end());
        // Earlier blocks already end on a multiple of 4, so rounding the whole buffer pads just
        // this block and starts the next one aligned.
        memory.resize(roundUp4(memory.size()), 0);
    }

    std::vector<uint8_t> out;
    word(out, static_cast<uint32_t>(entryTable.size()));
    word(out, static_cast<uint32_t>(_entries.size()));
    word(out, static_cast<uint32_t>(classTable.size()));
    word(out, static_cast<uint32_t>(_classes.size()));
    word(out, static_cast<uint32_t>(objectTable.size()));
    word(out, static_cast<uint32_t>(_objects.size()));
    word(out, static_cast<uint32_t>(memory.size()));
    word(out, static_cast<uint32_t>(_memory.size()));
    word(out, static_cast<uint32_t>(fieldTable.size()));
    word(out, static_cast<uint32_t>(_fieldTypes.size()));
    word(out, kMagic);
    word(out, versionWord);
    auto append = [&out](const std::vector<uint8_t>& part) { out.insert(out.end(), part.begin(), part.end()); };
    const int version = static_cast<int>(versionWord & 0xFFFF);
    // Before version 3 the field type table moves behind the memory and the alignment table is
    // left out. The version comes from the low 16 bits of the word actually written.
    if (version >= 3) {
        append(fieldTable);
        append(alignmentTable);
    }
    append(classTable);
    append(entryTable);
    append(objectTable);
    append(memory);
    if (version < 3)
        append(fieldTable);
    // With the flag forced on but no info set, the word is 0.
    if (hasInfo)
        word(out, static_cast<uint32_t>(_info.value_or(0)));
    if (hasExternal) {
        std::vector<uint8_t> externals;
        table(externals, _externals, true);
        append(externals);
    }
    return out;
}

ScratchFolder::ScratchFolder()
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/igb-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer; the
    // folder's real name is read back from it.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    _path = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    // With an error code, remove_all reports a failed removal there instead of throwing, which
    // would end the program from a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::string ScratchFolder::write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::string path = _path + "/" + name;
    // A file of the same name is replaced, so a test can reuse one name for several cases.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}

} // namespace igbtest
