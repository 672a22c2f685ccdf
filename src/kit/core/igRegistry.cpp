/*
 * Loads an ini-style text file into a flat table of values and answers typed lookups on it.
 * loadFile picks the first candidate path that opens, empties the table and hands the stream to
 * parse, which turns section lines into numbers through getSectionIndex and stores value lines
 * through setString. Getters and setters share findValue, a linear search by section number and
 * name. Values are kept as text, so conversion happens at each typed read and a getter falls back
 * to the caller's default. The table owns one reference to each value it holds.
 */
#include "kit/core/igRegistry.h"

#include "kit/core/igFile.h"
#include "kit/core/igFilePath.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igRegistryValueList.h"
#include "kit/core/igStringObj.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

// The position of a name is its section number, so the order must match the Section enum. Names
// stand in upper case because getSectionIndex compares them with an upper-cased copy.
const char* const kBuiltInSectionNames[igRegistry::kBuiltInSections]
    = { "APPS", "AUDIO", "CORE", "DISPLAY", "GFX", "MATH", "MODULES", "SG", "TESTS", "UTILS" };

const char* const kDefaultRegistryFileName = "zoredoz.ini";

// The scan sets as the file format has always used them: "_-a" is a range, so
// names hold letters, digits, '_' and '`', and a hyphen ends a name. Widths
// bound every target to kMaxLine characters.
const char* const kSectionPattern = " [ %1023[_-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789] ]";
const char* const kValuePattern
    = " %1023[_-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789./\\] %c %1023[^\r\n]";

// The cast to unsigned char matters: toupper is undefined for negative values, which a plain char
// above 127 may be.
std::string upperCase(const char* text)
{
    std::string upper(text);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

// Turns a null buffer into "", so callers can scan, compare or index the first character without a
// check of their own.
const char* registryTextOf(const igStringObj* text)
{
    return text->getBuffer() != nullptr ? text->getBuffer() : "";
}

// Reads one line (to a line feed, a NUL or the end) and keeps at most
// igRegistry::kMaxLine characters of it; false at the end with nothing read.
bool readLine(FILE* file, char (&line)[igRegistry::kMaxLine + 1])
{
    // Characters past the limit are still consumed, so the next call starts on the next line and
    // not in the middle of this one. An empty line returns true with an empty text and does not
    // end the caller's loop.
    size_t length = 0;
    bool readAny = false;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        readAny = true;
        if (c == '\n' || c == '\0')
            break;
        if (length < igRegistry::kMaxLine)
            line[length++] = static_cast<char>(c);
    }
    line[length] = '\0';
    return readAny;
}

// The folder of the running program, from the kernel rather than argv[0],
// which may be relative to a working directory that has since changed.
std::string programFolder()
{
    char path[4096];
    // readlink writes no terminating NUL, so the returned length alone delimits the path.
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    std::string folder(path, static_cast<size_t>(length));
    size_t slash = folder.find_last_of("/\\");
    // "/opt/kit/bin/app" gives "/opt/kit/bin". A program directly under "/" gives an empty string,
    // which loadFile takes as no candidate.
    if (slash == std::string::npos || slash == 0)
        return {};
    return folder.substr(0, slash);
}

// An empty folder stays empty; adding a separator would turn it into the file system root.
std::string withSeparator(std::string folder)
{
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

void declareValueFields()
{
    igMetaObject* cls = igRegistryValue::_Meta;
    auto* section = igDeclareField<igIntMetaField>(cls, "_section", IG_OFFSET(igRegistryValue, _section));
    section->setDefault32(-1);
    cls->appendField(section);
    for (auto [name, offset] : { std::pair { "_value", IG_OFFSET(igRegistryValue, _value) },
             std::pair { "_valueName", IG_OFFSET(igRegistryValue, _valueName) } }) {
        auto* text = igDeclareField<igObjectRefMetaField>(cls, name, offset);
        text->_metaObject = igStringObj::getClassMeta();
        // Has both text objects made along with the value; findValue relies on this and rejects a
        // value that lacks either one.
        text->_construct = true;
        cls->appendField(text);
    }
}

void declareRegistryFields()
{
    igMetaObject* cls = igRegistry::_Meta;
    igRegistryValue::getClassMeta();
    igRegistryValueList::getClassMeta();
    igStringObjectList::getClassMeta();
    igFile::getClassMeta();
    cls->appendField(igDeclareField<igBoolMetaField>(cls, "_showQueries", IG_OFFSET(igRegistry, _showQueries)));
    cls->appendField(igDeclareField<igBoolMetaField>(
        cls, "_valueNameCaseSensitive", IG_OFFSET(igRegistry, _valueNameCaseSensitive)));
}

} // namespace

IG_DEFINE_CLASS(igRegistryValue, igObject, false, &declareValueFields, nullptr, nullptr)
IG_DEFINE_CLASS(igRegistry, igObject, false, &declareRegistryFields, nullptr, nullptr)

void igRegistry::userConstruct()
{
    _valueNameCaseSensitive = true;
    _valueTable.assign(kInitialSlots, nullptr);
}

// Drops the table's references to the values and then the references to the section names, which
// clear leaves alone.
void igRegistry::userDestruct()
{
    clear();
    for (igStringObj* name : _additionalSectionNames)
        name->release();
    _additionalSectionNames.clear();
}

// Section names stay, so a number handed out earlier still means the same section after a reload:
// the first added name keeps 10.
void igRegistry::clear()
{
    for (igRegistryValue*& value : _valueTable) {
        if (value != nullptr)
            value->release();
        value = nullptr;
    }
}

bool igRegistry::loadFile(const char* fileName, const char* rootDir)
{
    std::string name = fileName != nullptr && fileName[0] != '\0' ? fileName : kDefaultRegistryFileName;
    std::string root = kit::rootFolder(rootDir);
    // The install root and the program's folder come before the working
    // directory: the program starts wherever it was launched from and only
    // later changes to its root, so a stray file there must not win.
    std::vector<std::string> candidates;
    if (!root.empty())
        candidates.push_back(root + name);
    if (std::string folder = programFolder(); !folder.empty())
        candidates.push_back(withSeparator(folder) + name);
    candidates.push_back(name);

    for (const std::string& path : candidates) {
        FILE* file = std::fopen(path.c_str(), "r");
        if (file == nullptr)
            continue;
        // The old content goes only once a file is open, so a failed load leaves the table as it
        // was. The first file that opens wins alone; candidates are not merged, and an empty file
        // still counts as success with an empty table.
        clear();
        parse(file);
        std::fclose(file);
        return true;
    }
    return false;
}

void igRegistry::parse(FILE* file)
{
    char line[kMaxLine + 1];
    char name[kMaxLine + 1];
    char value[kMaxLine + 1];
    int32_t section = -1;
    while (readLine(file, line)) {
        char first = '\0';
        // A blank line yields no character and is skipped like a comment line. Only a ';' that
        // comes first on the line starts a comment; a later one stays part of the value.
        if (std::sscanf(line, " %c ", &first) != 1 || first == ';')
            continue;
        if (std::sscanf(line, kSectionPattern, name) == 1) {
            // A section that appears twice gets the same number again, so its values continue the
            // earlier block.
            section = getSectionIndex(name, true);
            continue;
        }
        char separator = '\0';
        // For "name =" the scan makes two conversions and leaves this buffer untouched. Without
        // the reset the value would take over the text of an earlier line.
        value[0] = '\0';
        // "width = 640" gives the name "width", the separator '=' and the value "640". The value
        // runs to the end of the line, inner and trailing spaces included.
        if (std::sscanf(line, kValuePattern, name, &separator, value) < 2 || separator != '=')
            continue;
        // A repeated name in the same section overwrites the earlier text, so the last line wins.
        setString(section, name, value);
    }
    bool show = _showQueries;
    // The current setting doubles as the default, so a file without this value leaves it
    // unchanged.
    getBool(CORE, "showRegistryQueries", &show, _showQueries, false);
    _showQueries = show;
}

// Compares in upper case, so "core" and "Core" both give 2. Added names are numbered after the
// built-in ones in order of arrival: the first gets 10, the next 11. With add set, -1 means a null
// name or a failed creation.
int32_t igRegistry::getSectionIndex(const char* name, bool add)
{
    if (name == nullptr)
        return -1;
    std::string upper = upperCase(name);
    for (int32_t i = 0; i < kBuiltInSections; ++i) {
        if (upper == kBuiltInSectionNames[i])
            return i;
    }
    for (size_t j = 0; j < _additionalSectionNames.size(); ++j) {
        if (upper == registryTextOf(_additionalSectionNames[j]))
            return kBuiltInSections + static_cast<int32_t>(j);
    }
    if (!add)
        return -1;
    igStringObj* added = igStringObj::createInPool(getMemoryPool());
    if (added == nullptr)
        return -1;
    added->set(upper.c_str());
    _additionalSectionNames.push_back(added);
    return kBuiltInSections + static_cast<int32_t>(_additionalSectionNames.size() - 1);
}

// Walks the whole table, since null slots are skipped and do not end the search, and remembers the
// first free slot on the way. The result still belongs to the table, so callers must not release
// it.
igRegistryValue* igRegistry::findValue(int32_t section, const char* name, bool create)
{
    if (name == nullptr)
        return nullptr;
    const std::string wanted = _valueNameCaseSensitive ? std::string(name) : upperCase(name);
    size_t freeSlot = _valueTable.size();
    for (size_t i = 0; i < _valueTable.size(); ++i) {
        igRegistryValue* value = _valueTable[i];
        if (value == nullptr) {
            if (freeSlot == _valueTable.size())
                freeSlot = i;
            continue;
        }
        if (value->_section != section)
            continue;
        const char* valueName = registryTextOf(value->_valueName);
        // Names are stored as first spelled, so the case-insensitive mode must upper-case the
        // stored name as well as the wanted one.
        if (_valueNameCaseSensitive ? wanted == valueName : wanted == upperCase(valueName))
            return value;
    }
    if (!create)
        return nullptr;
    igRegistryValue* value = igRegistryValue::createInPool(getMemoryPool());
    if (value == nullptr || value->_value == nullptr || value->_valueName == nullptr) {
        if (value != nullptr)
            value->release();
        return nullptr;
    }
    value->_section = section;
    value->_valueName->set(name);
    // No free slot was found, so freeSlot equals the old length, which becomes the first new slot
    // after growth: a full table of 256 grows to 512 and the value goes to slot 256. The minimum
    // of 1 lets an empty table grow too.
    if (freeSlot == _valueTable.size())
        _valueTable.resize(std::max<size_t>(_valueTable.size() * 2, 1), nullptr);
    _valueTable[freeSlot] = value;
    return value;
}

// The %i conversion takes its base from the prefix: "0x10" reads as 16, "010" as 8 and "10" as 10.
// A value whose text is no number counts as missing, so storeDefault then replaces that text.
bool igRegistry::getInt(int32_t section, const char* name, int* out, int defaultValue, bool storeDefault)
{
    igRegistryValue* value = findValue(section, name, false);
    if (value != nullptr && std::sscanf(registryTextOf(value->_value), " %i ", out) == 1)
        return true;
    *out = defaultValue;
    if (storeDefault)
        setInt(section, name, defaultValue);
    return false;
}

bool igRegistry::getString(
    int32_t section, const char* name, igStringObj* out, const char* defaultValue, bool storeDefault)
{
    // Presence alone decides here: a value stored with an empty text is found and the default is
    // not used.
    if (igRegistryValue* value = findValue(section, name, false)) {
        out->set(value->_value->getBuffer());
        return true;
    }
    out->set(defaultValue);
    if (storeDefault)
        setString(section, name, defaultValue);
    return false;
}

bool igRegistry::getBool(int32_t section, const char* name, bool* out, bool defaultValue, bool storeDefault)
{
    if (igRegistryValue* value = findValue(section, name, false)) {
        // Only the first letter counts, so "true" and "T" are both true. Other texts, such as "1",
        // "yes" or an empty one, take the default, and storeDefault then overwrites them.
        switch (registryTextOf(value->_value)[0]) {
        case 't':
        case 'T':
            *out = true;
            return true;
        case 'f':
        case 'F':
            *out = false;
            return true;
        default:
            break;
        }
    }
    *out = defaultValue;
    if (storeDefault)
        setBool(section, name, defaultValue);
    return false;
}

bool igRegistry::setInt(int32_t section, const char* name, int value)
{
    igRegistryValue* stored = findValue(section, name, true);
    if (stored == nullptr)
        return false;
    // Plain decimal has no leading zeros, so getInt reads the same number back.
    stored->_value->setFormattedInt(value, "%d");
    return true;
}

bool igRegistry::setString(int32_t section, const char* name, const char* value)
{
    igRegistryValue* stored = findValue(section, name, true);
    if (stored == nullptr)
        return false;
    stored->_value->set(value);
    return true;
}

bool igRegistry::setBool(int32_t section, const char* name, bool value)
{
    igRegistryValue* stored = findValue(section, name, true);
    if (stored == nullptr)
        return false;
    stored->_value->setBool(value, false);
    return true;
}
