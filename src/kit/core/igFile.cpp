// igFile and igStandardFile. The search path is one interned string shared by
// the process; it lives in the kit's string pool, so the core clears it
// before the pool goes away at shutdown.
#include "kit/core/igFile.h"

#include "kit/core/igCore.h"
#include "kit/core/igFilePath.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igStringPool.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Indexed by igFile::OpenMode, so the order must follow that enum: kAppendRead is 2 and takes
// "a+", kReadBinary is 4 and takes "rb".
const char* const kModeTexts[] = { "r", "w", "a+", "w+", "rb", "wb", "a+b", "w+b" };
constexpr int32_t kModeCount = static_cast<int32_t>(sizeof kModeTexts / sizeof kModeTexts[0]);

// The conversion characters that end a scan conversion.
const char* const kConversionEnds = "CS]cdefginopsux";

const char* gSearchFilePath = nullptr; // interned; null means "."

// Interns text into slot (null clears), releasing what the slot held.
void assignInterned(const char** slot, const char* text)
{
    igStringPool* pool = igStringPool::getDefault();
    // Interning comes before the slot lets go of its old text, because text may be that very
    // string: open passes _fileName to openNamed, which sets _fileName from it. Without a pool the
    // slot becomes null.
    const char* interned = text != nullptr && pool != nullptr ? pool->intern(text) : nullptr;
    igAssignString(slot, interned);
    // Gives back the reference that intern returned; the slot keeps its own.
    if (interned != nullptr)
        igStringPool::release(interned);
}

void declareFileFields()
{
    using F = igFile;
    igMetaObject* cls = F::_Meta;
    // Stores the getter and does not call it, so the derived class is not looked up while igFile
    // is still being declared.
    cls->_abstractProxy = &igStandardFile::getClassMeta;
    auto* fileName = igDeclareField<igStringMetaField>(cls, "_fileName", IG_OFFSET(F, _fileName));
    fileName->setDefaultString("DefaultFileName");
    cls->appendField(fileName);
    cls->appendField(igDeclareField<igEnumMetaField>(cls, "_readMode", IG_OFFSET(F, _readMode)));
    cls->appendField(igDeclareField<igEnumMetaField>(cls, "_openMode", IG_OFFSET(F, _openMode)));
    auto* handle = igDeclareField<igRawRefMetaField>(cls, "_fileHandle", IG_OFFSET(F, _fileHandle));
    // A stream pointer means nothing outside this process, so the field stays out of stored
    // records.
    handle->_persistent = false;
    cls->appendField(handle);
    struct SizeField {
        const char* name;
        int offset;
        int32_t value;
    };
    const SizeField sizes[] = { { "_optimalReadChunkSize", IG_OFFSET(F, _optimalReadChunkSize), F::kDefaultChunkSize },
        { "_optimalWriteChunkSize", IG_OFFSET(F, _optimalWriteChunkSize), F::kDefaultChunkSize },
        { "_pageSize", IG_OFFSET(F, _pageSize), F::kDefaultPageSize } };
    for (const SizeField& field : sizes) {
        auto* size = igDeclareField<igIntMetaField>(cls, field.name, field.offset);
        size->setDefault32(static_cast<uint32_t>(field.value));
        cls->appendField(size);
    }
    auto* complete = igDeclareField<igStringMetaField>(cls, "_completeFilename", IG_OFFSET(F, _completeFilename));
    complete->_persistent = false;
    cls->appendField(complete);
}

void declareStandardFileFields()
{
    igStandardFile::_Meta->_writeProxy = &igFile::getClassMeta;
}

// The length of the scan piece that starts with the conversion at format
// (a '%' not followed by '%'): up to and including its conversion character,
// or up to white space. A scan set "[...]" runs to its closing ']', which may
// follow '[' or "[^" as a member of the set.
size_t conversionLength(const char* format)
{
    // Starts behind the '%'. "%5ld," gives 4: '5' and 'l' are no ending characters, 'd' is, and
    // the comma is left to the caller as plain text.
    size_t i = 1;
    while (format[i] != '\0' && !std::isspace(static_cast<unsigned char>(format[i]))) {
        char c = format[i++];
        if (c == '[') {
            if (format[i] == '^')
                ++i;
            // A ']' in first place is a member of the set, so it must be passed before the search
            // for the closing one. In "%[^]abc]" the search starts at 'a' and the length is 8.
            if (format[i] == ']')
                ++i;
            while (format[i] != '\0' && format[i] != ']')
                ++i;
            return format[i] == ']' ? i + 1 : i;
        }
        if (std::strchr(kConversionEnds, c) != nullptr)
            return i;
    }
    return i;
}

} // namespace

IG_DEFINE_CLASS(igFile, igNamedObject, true, &declareFileFields, nullptr, nullptr)
IG_DEFINE_CLASS(igStandardFile, igFile, false, &declareStandardFileFields, nullptr, nullptr)

const char* igFile::getModeText(int32_t mode) const
{
    if (mode == kModeFromField)
        mode = _openMode;
    // An unknown number falls back to "r", a mode that neither creates nor empties a file.
    // kModeFromField is 8, the same as kModeCount, so an _openMode that itself holds 8 ends here
    // too.
    return mode >= 0 && mode < kModeCount ? kModeTexts[mode] : kModeTexts[kRead];
}

igResult igFile::open(int32_t mode)
{
    return openNamed(_fileName, getModeText(mode)) != nullptr ? kSuccess : kFailure;
}

int igFile::scan(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = scanList(format, arguments);
    va_end(arguments);
    return count;
}

int igFile::print(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    int count = printList(format, arguments);
    va_end(arguments);
    return count;
}

int igFile::skipTo(int character)
{
    // getChar gives 0 to 255, while a plain char argument above 127 may arrive negative; masking
    // both sides makes them comparable. It also turns the -1 of the end into 0xFF, so one test
    // stops the loop for both.
    const int wanted = character & 0xFF;
    int c;
    do {
        c = getChar();
    } while ((c & 0xFF) != wanted && (c & 0xFF) != 0xFF);
    return c;
}

// open and close must differ: the test for open comes first, so with equal characters the depth
// would grow and the read would run to the end of the file.
bool igFile::readEvenCharPair(char* out, size_t capacity, char open, char close)
{
    if (out == nullptr || capacity == 0)
        return false;
    out[0] = '\0';
    const int openByte = static_cast<unsigned char>(open);
    const int closeByte = static_cast<unsigned char>(close);
    int c;
    do {
        c = getChar();
        if (c < 0)
            return false;
    } while (c != openByte);

    size_t length = 0;
    bool fits = true;
    auto store = [&](int character) {
        // One byte stays reserved for the NUL. With capacity 5 and the input "x(a(b)c)", out
        // becomes "(a(b" and the result is false, yet the stream stands behind the last ')' and
        // the next call starts on fresh text.
        if (length + 1 < capacity) {
            out[length++] = static_cast<char>(character);
        } else {
            fits = false;
        }
    };
    store(c);
    // The opening character already read counts as depth 1. Nested pairs raise and lower the
    // depth, so the loop ends at the partner of the first one and not at the first close
    // character.
    for (int depth = 1; depth > 0;) {
        c = getChar();
        if (c < 0) {
            igPrintError("igFile::readEvenCharPair - EOF Unmatched Pair (%c,%c)\n", open, close);
            out[length] = '\0';
            return false;
        }
        store(c);
        if (c == openByte) {
            ++depth;
        } else if (c == closeByte) {
            --depth;
        }
    }
    out[length] = '\0';
    return fits;
}

void igFile::setFileName(const char* text)
{
    assignInterned(&_fileName, text);
}

const char* igFile::setCompleteFilename(const char* text)
{
    assignInterned(&_completeFilename, text);
    return _completeFilename;
}

void igFile::setSearchFilePath(const char* text)
{
    assignInterned(&gSearchFilePath, text);
}

const char* igFile::getSearchFilePath()
{
    if (gSearchFilePath == nullptr)
        assignInterned(&gSearchFilePath, ".");
    // Without a string pool nothing can be interned and the slot stays null; the literal keeps the
    // result usable.
    return gSearchFilePath != nullptr ? gSearchFilePath : ".";
}

void igFile::loadSearchFilePath()
{
    igCore* core = coreGet();
    // Without a registry the current search path stays as it is.
    if (core == nullptr || core->registry == nullptr)
        return;
    igStringObj* value = igStringObj::create();
    core->registry->getString(igRegistry::CORE, "searchFilePath", value, ".", false);
    // A missing buffer is passed as "", because null would remove the path instead of setting one.
    setSearchFilePath(value->getBuffer() != nullptr ? value->getBuffer() : "");
    value->release();
}

// ---- igStandardFile ----

igFile* igStandardFile::openNamed(const char* name, const char* mode)
{
    // Tested before closeFile, so a call without a name or mode leaves the stream that is open now
    // untouched.
    if (name == nullptr || mode == nullptr)
        return nullptr;
    // A second open must not strand the stream of the first.
    closeFile();
    setFileName(name);
    // Uses _fileName and no longer name, which may have pointed at the text just replaced. For
    // "a.igb" and the search path "data,." the loop tries "data/a.igb", then "a.igb". With a
    // writing mode the first folder in which the file can be created wins, even if a later folder
    // already holds that name.
    for (const std::string& candidate :
        kit::fileCandidates(_fileName, getSearchFilePath(), kPathCapacity, kElementLimit, kMaxCandidates)) {
        // Set before the attempt, so after a failure _completeFilename still tells which path was
        // tried last.
        setCompleteFilename(candidate.c_str());
        _fileHandle = std::fopen(kit::fileSystemPath(candidate.c_str()).c_str(), mode);
        if (_fileHandle != nullptr)
            return this;
    }
    return nullptr;
}

void igStandardFile::closeFile()
{
    if (_fileHandle != nullptr)
        std::fclose(_fileHandle);
    // Forgetting the stream makes a second close harmless, as when close is followed by
    // userDestruct.
    _fileHandle = nullptr;
}

// A closed file answers as the C library does at the end of a stream rather
// than handing it a null stream.

size_t igStandardFile::read(void* buffer, size_t elementSize, size_t count)
{
    return _fileHandle != nullptr ? std::fread(buffer, elementSize, count, _fileHandle) : 0;
}

size_t igStandardFile::write(const void* buffer, size_t elementSize, size_t count)
{
    return _fileHandle != nullptr ? std::fwrite(buffer, elementSize, count, _fileHandle) : 0;
}

// Each piece of the format holds at most one conversion and goes to fscanf
// with the next pointer argument, so the pointers line up with the
// conversions one by one. A suppressed conversion ("%*d") takes no argument.
int igStandardFile::scanList(const char* format, va_list arguments)
{
    if (_fileHandle == nullptr || format == nullptr)
        return EOF;
    // "%d %s" is cut into "%d " and "%s": text behind a conversion stays with it until the next
    // '%' that starts a conversion, and text before the first conversion leads the first piece.
    int total = 0;
    const char* position = format;
    std::string piece;
    while (*position != '\0') {
        piece.clear();
        bool conversion = false;
        bool suppressed = false;
        while (*position != '\0') {
            if (position[0] == '%' && position[1] == '%') {
                piece.append(position, 2);
                position += 2;
            } else if (position[0] == '%') {
                // A second conversion ends the piece and is left for the next round, because
                // fscanf gets one pointer per call.
                if (conversion)
                    break;
                size_t length = conversionLength(position);
                conversion = true;
                suppressed = position[1] == '*';
                piece.append(position, length);
                position += length;
            } else {
                piece += *position++;
            }
        }
        // va_arg may run just for a conversion that stores something; taking an argument for plain
        // text or "%*d" would shift the later pointers by one.
        void* target = conversion && !suppressed ? va_arg(arguments, void*) : nullptr;
        int made = std::fscanf(_fileHandle, piece.c_str(), target);
        // Plain text at the end of the file also gives EOF but does not end the scan; a piece with
        // a conversion does.
        if (conversion && made == EOF)
            break;
        if (made > 0)
            total += made;
    }
    return total;
}

int igStandardFile::printList(const char* format, va_list arguments)
{
    return _fileHandle != nullptr ? std::vfprintf(_fileHandle, format, arguments) : -1;
}

int igStandardFile::flush()
{
    return _fileHandle != nullptr ? std::fflush(_fileHandle) : EOF;
}

int igStandardFile::getChar()
{
    return _fileHandle != nullptr ? std::fgetc(_fileHandle) : EOF;
}

int igStandardFile::ungetChar(int character)
{
    return _fileHandle != nullptr ? std::ungetc(character, _fileHandle) : EOF;
}

int igStandardFile::putChar(int character)
{
    return _fileHandle != nullptr ? std::fputc(character, _fileHandle) : EOF;
}

char* igStandardFile::getLine(char* buffer, int size)
{
    return _fileHandle != nullptr ? std::fgets(buffer, size, _fileHandle) : nullptr;
}

int igStandardFile::putString(const char* text)
{
    return _fileHandle != nullptr ? std::fputs(text, _fileHandle) : EOF;
}

int igStandardFile::seek(long offset, int origin)
{
    return _fileHandle != nullptr ? std::fseek(_fileHandle, offset, origin) : -1;
}

long igStandardFile::tell()
{
    return _fileHandle != nullptr ? std::ftell(_fileHandle) : -1L;
}
