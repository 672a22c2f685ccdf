/*
 * Turns rule text into registry settings chosen by the properties of the machine. Loading filters
 * the text line by line into _rawDatabase; apply then parses it into a tree of Rule objects and
 * walks the tree, comparing conditions with the current properties and writing the settings blocks
 * it reaches. Properties are read during apply, so they have to be set before it. The database
 * holds one rule text at a time, so each text must be applied before the next is loaded. Parsing
 * finishes before the first setting is written.
 */
#include "kit/core/igDriverDatabase.h"

#include "kit/core/igFile.h"
#include "kit/core/igFilePath.h"
#include "kit/core/igObjectList.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igStringObj.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const char* const kDefaultFileName = "drivers.ini";
const char* const kInternalName = "<internal driver database>";

// Key names, indexed by property number; matched exactly.
const char* const kKeyNames[igDriverDatabase::kPropertyCount]
    = { "OS", "PLATFORM", "PLATFORM_VERSION", "VENDOR", "CHIPSET", "DRIVER", "CPU_VENDOR", "CPU_TYPE" };

// Gives callers a string that is never null, so they can compare it or build a view from it
// without a test.
const char* textOf(const igStringObj* text)
{
    return text != nullptr && text->getBuffer() != nullptr ? text->getBuffer() : "";
}

// ASCII letter case only: rule texts and property strings are plain ASCII,
// and the user's locale must not change which rules match.
char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // Comparing the lengths first also keeps the index within b in the loop below.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool beginsIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// Loading: each line (ended by a line feed, a carriage return, a NUL or the
// end) keeps at most kMaxLine characters, loses everything from its first
// ';' on, and is stored with a line feed. nextChar answers a character as an
// unsigned char, or EOF. False when the text grows past kMaxText.
template <class NextChar> bool loadLines(NextChar nextChar, std::string& out)
{
    out.clear();
    for (;;) {
        // Tells an empty line from the end of the input. "a" and "a" with a line feed both store
        // one line, since the pass that meets EOF at once adds nothing.
        bool readAny = false;
        bool inComment = false;
        uint32_t kept = 0;
        int c;
        while ((c = nextChar()) != EOF) {
            readAny = true;
            // A carriage return followed by a line feed ends two lines, so the stored text gains
            // an empty line and line numbers count it. A NUL also becomes a line feed, because the
            // parser would take it for the end of the text.
            if (c == '\n' || c == '\r' || c == '\0')
                break;
            // The excess is still read, only not kept, so the next line starts in the right place.
            // Comment characters count towards the limit too.
            if (kept >= igDriverDatabase::kMaxLine)
                continue;
            ++kept;
            inComment = inComment || c == ';';
            if (!inComment)
                out.push_back(static_cast<char>(c));
        }
        if (!readAny)
            return true;
        out.push_back('\n');
        // Tested once per line, so out can pass the limit by at most one line, 2046 characters and
        // the line feed, before loading gives up.
        if (out.size() > igDriverDatabase::kMaxText)
            return false;
    }
}

// One parsed statement: a condition with its children, or (key < 0) a
// settings block with its pairs.
struct Rule {
    // parseStatement leaves this at -1 for a settings block, and evaluate tells the two kinds
    // apart by it.
    int32_t key = -1;
    int32_t op = igDriverDatabase::kEqual;
    std::string value;
    std::vector<Rule> children;
    std::vector<std::pair<std::string, std::string>> settings;
};

// Recursive descent over the NUL-terminated rule text. Every read is bounded
// by kMaxToken; on failure the position is left where the fault was found.
class RuleParser {
public:
    RuleParser(const char* text, int32_t line)
        : _position(text)
        , _line(line)
    {
    }

    const char* position() const { return _position; }
    int32_t line() const { return _line; }
    bool atEnd()
    {
        // Skipping first means that blank lines after the last statement are not taken for the
        // start of another.
        skipSpace();
        return *_position == '\0';
    }

    bool parseStatement(Rule& rule, int32_t depth)
    {
        // apply starts at depth 0, so depths 0 to 63 parse. A settings block uses up a level as
        // well: inside 64 nested conditions it would be at depth 64 and fail. The limit also
        // bounds the recursion of evaluate.
        if (depth >= igDriverDatabase::kMaxNesting)
            return false;
        std::string name;
        if (!readIdentifier(name))
            return false;
        if (name == "SETTINGS")
            return parseSettings(rule);
        rule.key = keyNumber(name);
        // The tests run in text order, each consuming its part. "VENDOR = abc {" gives key 3,
        // kEqual and "abc", with the brace left by readValue for expect. White space before each
        // part may include line feeds, so the brace may stand on a later line.
        if (rule.key < 0 || !readOperator(rule.op) || !readValue(rule.value) || !expect('{'))
            return false;
        for (BlockStep step; (step = nextInBlock()) != BlockStep::kClosed;) {
            // The reference stays valid during the recursion, which adds to child.children and not
            // to this vector. A child that fails stays half filled, but the failure reaches apply,
            // which drops the whole outermost statement.
            Rule& child = rule.children.emplace_back();
            if (step == BlockStep::kUnclosed || !parseStatement(child, depth + 1))
                return false;
        }
        return true;
    }

private:
    static int32_t keyNumber(const std::string& name)
    {
        for (int32_t key = 0; key < igDriverDatabase::kPropertyCount; ++key) {
            if (name == kKeyNames[key])
                return key;
        }
        return -1;
    }

    // White space as the C library's isspace has it; line feeds are counted.
    void skipSpace()
    {
        // The cast matters: isspace is undefined for negative values, which a plain char above 127
        // can have.
        while (*_position != '\0' && std::isspace(static_cast<unsigned char>(*_position))) {
            if (*_position == '\n')
                ++_line;
            ++_position;
        }
    }

    // A run of up to kMaxToken characters accepted by inSet; false when empty.
    template <class InSet> bool readRun(std::string& out, InSet inSet)
    {
        skipSpace();
        out.clear();
        // The NUL test comes before inSet because strchr, used by two of the sets, also finds the
        // terminator of its own string. At the length limit the rest of the run stays in the text
        // for the next read.
        while (out.size() < igDriverDatabase::kMaxToken && *_position != '\0' && inSet(*_position))
            out.push_back(*_position++);
        return !out.empty();
    }

    // Letters, digits, '_' and '`' (the identifier set has always held the
    // back quote too); a hyphen ends an identifier.
    bool readIdentifier(std::string& out)
    {
        return readRun(out, [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '`';
        });
    }

    bool readOperator(int32_t& op)
    {
        std::string text;
        // The whole run of operator characters is taken before it is compared, so "==" or "<="
        // fails instead of being read as a valid operator with something left over.
        if (!readRun(text, [](char c) { return std::strchr("=<>!", c) != nullptr; }))
            return false;
        if (text == "=") {
            op = igDriverDatabase::kEqual;
        } else if (text == ">=") {
            op = igDriverDatabase::kAtLeast;
        } else {
            return false;
        }
        return true;
    }

    // The rest of the line up to a brace or ';', without trailing white space.
    bool readValue(std::string& out)
    {
        if (!readRun(out, [](char c) { return std::strchr("\r\n{};", c) == nullptr; }))
            return false;
        // Blanks between a value and its brace are part of the run, so "abc {" first yields "abc"
        // with a trailing blank, which would never equal a property.
        while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back())))
            out.pop_back();
        return !out.empty();
    }

    bool expect(char wanted)
    {
        skipSpace();
        if (*_position != wanted)
            return false;
        ++_position;
        return true;
    }

    // "{" (name operator value)* "}"; the pair's operator is checked only.
    bool parseSettings(Rule& rule)
    {
        if (!expect('{'))
            return false;
        for (BlockStep step; (step = nextInBlock()) != BlockStep::kClosed;) {
            // The references point into the vector's newest element and are used up before the
            // next emplace_back can move it.
            auto& [name, value] = rule.settings.emplace_back();
            int32_t op = 0;
            if (step == BlockStep::kUnclosed || !readIdentifier(name) || !readOperator(op) || !readValue(value))
                return false;
        }
        return true;
    }

    enum class BlockStep { kMore, kClosed, kUnclosed };

    // Inside a braced block: consumes its closing brace (kClosed), or tells
    // whether another item follows (kMore) or the text ended first.
    BlockStep nextInBlock()
    {
        if (atEnd())
            return BlockStep::kUnclosed;
        if (*_position != '}')
            return BlockStep::kMore;
        ++_position;
        return BlockStep::kClosed;
    }

    const char* _position;
    int32_t _line;
};

void evaluate(const Rule& rule, const igDriverDatabase& database, igRegistry* registry, int32_t section)
{
    if (rule.key < 0) {
        // Settings are written in text order, and sibling rules are visited in that order too.
        for (const auto& [name, value] : rule.settings)
            registry->setString(section, name.c_str(), value.c_str());
        return;
    }
    // An unset property reads as "". Since readValue refuses empty values, neither operator can
    // hold for it, and the rules nested below are skipped.
    std::string_view property = database.getProperty(rule.key);
    // kAtLeast compares text, not numbers: for the value "6.1" the property "6.1.7601" holds,
    // while "10.0" does not.
    bool holds = rule.op == igDriverDatabase::kEqual ? equalIgnoringCase(property, rule.value)
                                                     : beginsIgnoringCase(property, rule.value);
    if (!holds)
        return;
    for (const Rule& child : rule.children)
        evaluate(child, database, registry, section);
}

// The parse position points into the old text: it is cleared with it.
bool storeRules(igDriverDatabase& database, const std::string& rules)
{
    if (database._rawDatabase == nullptr)
        return false;
    database._dbIndex = nullptr;
    // The narrowing cast loses nothing, because loadLines has already refused texts beyond
    // kMaxText.
    database._rawDatabase->setText(rules.data(), static_cast<uint32_t>(rules.size()));
    return true;
}

void declareDriverDatabaseFields()
{
    igMetaObject* cls = igDriverDatabase::_Meta;
    const std::pair<const char*, int> references[] = {
        { "_currentProperties", IG_OFFSET(igDriverDatabase, _currentProperties) },
        { "_databaseFile", IG_OFFSET(igDriverDatabase, _databaseFile) },
        { "_databaseFileName", IG_OFFSET(igDriverDatabase, _databaseFileName) },
        { "_rawDatabase", IG_OFFSET(igDriverDatabase, _rawDatabase) },
    };
    // Runs parallel to the references above: entry i is the class of the object held by field i,
    // so both lists must change together.
    igMetaObject* const referenceClasses[] = { igStringObjectList::getClassMeta(), igFile::getClassMeta(),
        igStringObj::getClassMeta(), igStringObj::getClassMeta() };
    for (size_t i = 0; i < std::size(references); ++i) {
        auto* field = igDeclareField<igObjectRefMetaField>(cls, references[i].first, references[i].second);
        field->_metaObject = referenceClasses[i];
        cls->appendField(field);
    }
    cls->appendField(igDeclareField<igIntMetaField>(cls, "_currentLine", IG_OFFSET(igDriverDatabase, _currentLine)));
    auto* index = igDeclareField<igRawRefMetaField>(cls, "_dbIndex", IG_OFFSET(igDriverDatabase, _dbIndex));
    // The member is a bare address into the text of _rawDatabase and has no meaning apart from it.
    index->_persistent = false;
    cls->appendField(index);
}

} // namespace

IG_DEFINE_CLASS(igDriverDatabase, igObject, false, &declareDriverDatabaseFields, nullptr, nullptr)

void igDriverDatabase::userConstruct()
{
    igMemoryPool* pool = getMemoryPool();
    _currentProperties = igStringObjectList::createInPool(pool);
    if (_currentProperties != nullptr) {
        // One string per property number, so that the number serves directly as the list index.
        // setProperty only changes existing strings and never adds one.
        for (int32_t i = 0; i < kPropertyCount; ++i) {
            igStringObj* empty = igStringObj::createInPool(pool);
            _currentProperties->append(empty);
            // Gives up the creating reference, which leaves the string to the list.
            igRelease(empty);
        }
    }
    _databaseFile = igFile::createInPool(pool);
    _databaseFileName = igStringObj::createInPool(pool);
    _rawDatabase = igStringObj::createInPool(pool);
}

void igDriverDatabase::userDestruct()
{
    if (_databaseFile != nullptr)
        _databaseFile->close();
    igRelease(_currentProperties);
    igRelease(_databaseFile);
    igRelease(_databaseFileName);
    igRelease(_rawDatabase);
    _currentProperties = nullptr;
    _databaseFile = nullptr;
    _databaseFileName = nullptr;
    _rawDatabase = nullptr;
    // The text it pointed into went with _rawDatabase.
    _dbIndex = nullptr;
}

void igDriverDatabase::setProperty(int32_t number, const char* text)
{
    // The list's own count is tested as well as the fixed range, because the list may be absent or
    // shorter than kPropertyCount.
    if (number < 0 || number >= kPropertyCount || _currentProperties == nullptr
        || number >= _currentProperties->getCount())
        return;
    if (auto* property = static_cast<igStringObj*>(_currentProperties->get(number)))
        property->set(text);
}

const char* igDriverDatabase::getProperty(int32_t number) const
{
    if (number < 0 || number >= kPropertyCount || _currentProperties == nullptr
        || number >= _currentProperties->getCount())
        return "";
    return textOf(static_cast<igStringObj*>(_currentProperties->get(number)));
}

const char* igDriverDatabase::getRawDatabase() const
{
    return textOf(_rawDatabase);
}

const char* igDriverDatabase::getDatabaseFileName() const
{
    return textOf(_databaseFileName);
}

bool igDriverDatabase::loadText(const char* text, size_t length)
{
    std::string rules;
    size_t next = 0;
    // The cast keeps a byte of 0xFF apart from EOF: it arrives as 255, not as a negative value.
    // The lines gather in a local string, so a refused text leaves the stored rules alone.
    if (!loadLines([&]() { return next < length ? static_cast<unsigned char>(text[next++]) : EOF; }, rules))
        return false;
    return storeRules(*this, rules);
}

bool igDriverDatabase::load(const char* fileName, const char* rootDir)
{
    std::string name = fileName != nullptr && fileName[0] != '\0' ? fileName : kDefaultFileName;
    std::string root = kit::rootFolder(rootDir);

    igFile* file = _databaseFile;
    if (file == nullptr)
        return false;
    bool opened = file->openNamed(name.c_str(), "r") != nullptr;
    // The two parts are joined with nothing between them, so a non-empty root must already end in
    // a separator.
    if (!opened && !root.empty())
        opened = file->openNamed((root + name).c_str(), "r") != nullptr;
    if (!opened)
        return false;
    std::string rules;
    bool fits = loadLines([file]() { return file->getChar(); }, rules);
    // Closed before the result is looked at, so that a text that is too large does not leave the
    // file open.
    file->close();
    // storeRules comes last because it is the step that replaces the old text; the earlier
    // failures leave it untouched. The file name is recorded only afterwards, as asked for and
    // without the root folder.
    if (!fits || _databaseFileName == nullptr || !storeRules(*this, rules))
        return false;
    _databaseFileName->set(name.c_str());
    return true;
}

bool igDriverDatabase::applyInternal(igRegistry* registry, int32_t section)
{
    const char* text = igDriverDatabaseGetInternalText();
    if (text == nullptr || _databaseFileName == nullptr)
        return false;
    // Marks the rules as built in, where load records a file name. loadText itself does not touch
    // the name.
    _databaseFileName->set(kInternalName);
    loadText(text, std::strlen(text));
    return apply(registry, section);
}

bool igDriverDatabase::apply(igRegistry* registry, int32_t section)
{
    if (registry == nullptr)
        return false;
    RuleParser parser(getRawDatabase(), 1);
    std::vector<Rule> rules;
    bool parsed = true;
    while (!parser.atEnd()) {
        // A fresh rule for each statement lets a failing one be discarded whole, including nested
        // parts that did parse. With three statements and a fault in the second, only the first is
        // applied and the result is false.
        Rule rule;
        if (!parser.parseStatement(rule, 0)) {
            parsed = false;
            break;
        }
        rules.push_back(std::move(rule));
    }
    // Both record where parsing stopped: at the fault, or at the end of the text. Lines count from
    // 1 in the stored text, whose last line also ends in a line feed, so two fully parsed lines
    // give 3.
    _currentLine = parser.line();
    _dbIndex = parser.position();
    for (const Rule& rule : rules)
        evaluate(rule, *this, registry, section);
    return parsed;
}
