/*
 * Turns status codes into "severity|category|message" text and keeps a number-to-category table of
 * the live categories. A constructor enters its category in the table and the destructor takes it
 * out; both, like find, hold the global lock around the table. Formatting takes no lock here:
 * format asks the virtual severityName and message for the parts, builds a numeric text when there
 * is no message, and writes only if everything fits. The two built-in categories are
 * function-local statics, which a static object at the end touches so that they are registered
 * during static initialisation.
 */
#include "common/base/ErrorCategory.h"

#include "common/base/Format.h"
#include "common/base/HashTable.h"
#include "common/base/Lock.h"
#include "common/base/Utf8.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// The category's own number for an error sits in the low 16 bits of a status; category numbers use
// the same mask as table keys.
constexpr uint32_t kCodeMask = 0xFFFF;
constexpr uint32_t kSeverityError = 3;
// Hint for the category table: a handful of categories ever exist.
constexpr uint32_t kCategoryTableHint = 15;
// Characters of the per-thread buffer for system texts.
constexpr size_t kSystemMessageCharacters = 1024;

uint32_t severityOf(Status code)
{
    return code >> kSeverityShift;
}

// Live categories by number; keys are the low 16 bits of the number.
class CategoryTable : public HashTable {
public:
    // Hashing and comparing work on the number alone, so hash(keyFor(n)) must equal hashOf(n):
    // both give 0x2000 for number 0x2000.
    CategoryTable()
        : HashTable(kCategoryTableHint)
    {
    }

    // The number itself is carried in the pointer, which must never be dereferenced. Number 0, the
    // system category, becomes a null key, so null is a valid key here.
    static const void* keyFor(uint16_t number) { return reinterpret_cast<const void*>(uintptr_t(number)); }
    static uint32_t hashOf(uint16_t number) { return number; }

protected:
    uint32_t hash(const void* key) const override { return uint32_t(reinterpret_cast<uintptr_t>(key)) & kCodeMask; }
    const void* keyOf(const void* item) const override { return keyFor(static_cast<const ErrorCategory*>(item)->id()); }
    bool equals(const void* keyA, const void* keyB) const override
    {
        return ((reinterpret_cast<uintptr_t>(keyA) ^ reinterpret_cast<uintptr_t>(keyB)) & kCodeMask) == 0;
    }
};

// Created on the first registration and never destroyed: categories made by
// static initialisers unregister at exit in any order.
CategoryTable* categoryTable(bool create)
{
    // A plain pointer without synchronisation of its own: callers hold the global lock. With
    // create false the result may be null, which means that nothing was registered yet.
    static CategoryTable* table = nullptr;
    if (table == nullptr && create) {
        table = new CategoryTable;
    }
    return table;
}

// Returns a malloc copy, which the destructor releases with free, or null when memory runs out. A
// null or empty name for number 7 gives "Unknown (7)".
char16_t* copyName(uint16_t number, const char16_t* name)
{
    const std::u16string text
        = (name != nullptr && name[0] != 0) ? std::u16string(name) : formatText(u"Unknown (%d)", int(number));
    char16_t* copy = static_cast<char16_t*>(std::malloc((text.size() + 1) * sizeof(char16_t)));
    if (copy != nullptr) {
        std::char_traits<char16_t>::copy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

class SystemCategory : public ErrorCategory {
public:
    SystemCategory()
        : ErrorCategory(kCategorySystem, u"WIN32")
    {
    }

    const char16_t* message(Status code) const override
    {
        // Compares the whole status, so one with severity or category bits set and number 0 still
        // takes the C library's text.
        if (code == 0) {
            return u"Okay";
        }
        // One buffer per thread: the returned text holds until the same thread asks for another
        // system message.
        static thread_local char16_t buffer[kSystemMessageCharacters];
        char narrow[256];
        const char* text = strerror_r(int(code & kCodeMask), narrow, sizeof narrow); // the GNU form returns the text
        size_t written = 0;
        // One character is held back from the conversion so that the terminator below always has
        // room.
        utf8ToWide(text, 0, buffer, kSystemMessageCharacters - 1, &written);
        buffer[written] = 0;
        return buffer;
    }
};

class AppCategory : public ErrorCategory {
public:
    AppCategory()
        : ErrorCategory(kCategoryApp, u"APP")
    {
    }

    const char16_t* message(Status code) const override
    {
        // Indexed by code number; codes 0 and 22 have no text.
        static const char16_t* const kTexts[] = {
            nullptr,
            u"Invalid argument",
            u"Object already active",
            u"Cache node not valid",
            u"No reference held",
            u"Decode failed",
            u"No more memory",
            u"File not found",
            u"File open failed",
            u"I/O failed",
            u"No sockets available",
            u"Hostname not valid",
            u"Connect failed",
            u"Socket not connected",
            u"Socket receive timed out",
            u"Received invalid response",
            u"Texture already defined",
            u"Object already exists",
            u"Entry is defunct",
            u"Not implemented",
            u"Requested URL not found",
            u"Requested URL not valid",
            nullptr,
            u"Attempt to read past end of file",
            u"Action in progress",
            u"Action already queued",
        };
        const uint32_t number = code & kCodeMask;
        // Success, info and warning codes have no text here even when their number is in the
        // table, and the range test must come before the lookup.
        if (severityOf(code) != kSeverityError || number >= std::size(kTexts)) {
            return nullptr;
        }
        return kTexts[number];
    }
};

} // namespace

ErrorCategory::ErrorCategory(uint16_t number, const char16_t* name)
    : id_(number)
    , name_(copyName(number, name))
{
    // id_ and name_ are set before this point, because the table reads the number through id() and
    // other threads can find the category once the lock is released.
    lockGlobal();
    CategoryTable* table = categoryTable(true);
    table->insert(CategoryTable::hashOf(id_), this);
    unlockGlobal();
}

ErrorCategory::~ErrorCategory()
{
    lockGlobal();
    if (CategoryTable* table = categoryTable(false)) {
        table->remove(CategoryTable::hashOf(id_), this);
    }
    unlockGlobal();
    std::free(name_);
}

ErrorCategory* ErrorCategory::find(uint16_t number)
{
    lockGlobal();
    CategoryTable* table = categoryTable(false);
    ErrorCategory* category
        = table != nullptr ? static_cast<ErrorCategory*>(table->find(CategoryTable::keyFor(number))) : nullptr;
    unlockGlobal();
    // The lock is already released, so the caller relies on the category staying alive while it
    // uses the pointer.
    return category;
}

const char16_t* ErrorCategory::severityName(Status code) const
{
    static const char16_t* const kNames[] = { u"No Error", u"Info", u"Warning", u"Error" };
    return kNames[severityOf(code)];
}

const char16_t* ErrorCategory::message(Status) const
{
    return nullptr;
}

char16_t* ErrorCategory::format(Status code, char16_t* buffer, size_t bufferCharacters) const
{
    const char16_t* severity = severityName(code);
    const char16_t* text = message(code);
    std::u16string fallback;
    // Covers codes the category does not know. Number 22 of the application category reads "Error
    // code 00022 (0x0016)".
    if (text == nullptr || text[0] == 0) {
        fallback = formatText(u"Error code %.5u (0x%04.4x)", code & kCodeMask, code & kCodeMask);
        text = fallback.c_str();
    }
    // The name is null when its copy could not be allocated.
    const char16_t* categoryName = name_ != nullptr ? name_ : u"";
    using Traits = std::char_traits<char16_t>;
    // The 3 stands for two bars and the terminator: "Error|APP|File not found" needs 5 + 3 + 14 +
    // 3 = 25 characters.
    const size_t needed = Traits::length(severity) + Traits::length(categoryName) + Traits::length(text) + 3;
    if (buffer == nullptr || bufferCharacters < needed) {
        return nullptr;
    }
    formatInto(buffer, bufferCharacters, u"%s|%s|%s", severity, categoryName, text);
    return buffer;
}

const ErrorCategory& win32ErrorCategory()
{
    static const SystemCategory category;
    return category;
}

const ErrorCategory& appErrorCategory()
{
    static const AppCategory category;
    return category;
}

namespace {

// Both categories exist from static initialisation on, as the system expects.
struct CategoriesAtStartup {
    CategoriesAtStartup()
    {
        win32ErrorCategory();
        appErrorCategory();
    }
} categoriesAtStartup;

} // namespace
