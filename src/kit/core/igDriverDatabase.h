// igDriverDatabase: adjusts graphics switches to the machine. A small rule
// language matches properties of the system (operating system, graphics
// platform and version, vendor, chipset, driver version, processor vendor
// and type) and writes named settings into one section of a kit registry.
// The built-in rules run first, then those of an optional "drivers.ini", so a
// value the file sets overrides the built-in one.
//
// Rule language (';' starts a comment anywhere on a line):
//   statement = "SETTINGS" "{" (name operator value)* "}"
//             | key operator value "{" statement* "}"
//   key       = OS | PLATFORM | PLATFORM_VERSION | VENDOR | CHIPSET | DRIVER
//             | CPU_VENDOR | CPU_TYPE                    (exact, upper case)
//   operator  = "=" (equal, any letter case) | ">=" (begins with, any case)
// A value runs to the end of its line, a brace or a ';', trailing blanks
// removed. Nested conditions all have to hold. Parsing stops at the first
// statement that does not parse; the ones before it still apply.
//
// The rule text and "drivers.ini" are outside input: every token and line is
// bounded, and nesting is limited so that no text can exhaust the stack.
// Used on the thread that owns the kit (the OpenGL back end's start-up).
#pragma once

#include "kit/core/igClass.h"

#include <cstddef>
#include <cstdint>

class igFile;
class igRegistry;
class igStringObj;
class igStringObjectList;

class igDriverDatabase : public igObject {
    IG_DECLARE_CLASS(igDriverDatabase)

    // Property numbers; they are also the rule language's keys.
    enum Property : int32_t {
        OS,
        PLATFORM,
        PLATFORM_VERSION,
        VENDOR,
        CHIPSET,
        DRIVER,
        CPU_VENDOR,
        CPU_TYPE,
        kPropertyCount
    };
    enum Operator : int32_t { kEqual, kAtLeast };

    // A rule line keeps at most this many characters before its line feed.
    static constexpr uint32_t kMaxLine = 2046;
    // Identifiers, operators and values keep at most this many characters.
    static constexpr uint32_t kMaxToken = 1023;
    // Conditions nest at most this deep; a deeper text is a syntax error.
    static constexpr int32_t kMaxNesting = 64;
    // A rule file larger than this is refused rather than held in memory.
    static constexpr uint32_t kMaxText = 16u << 20;

    // Sets property number (0 .. 7) to text (null empties it); others ignored.
    void setProperty(int32_t number, const char* text);
    // The text of a property, "" when unset or out of range.
    const char* getProperty(int32_t number) const;

    // Loads fileName (default "drivers.ini") as given (through the kit's file
    // search path), then under rootDir (or $IG_ROOT). False when neither opens or the file is too large; the rule
    // text then keeps what it held.
    bool load(const char* fileName, const char* rootDir);
    // Loads the built-in rules and applies them.
    bool applyInternal(igRegistry* registry, int32_t section);
    // Parses the loaded rule text and applies every statement that parsed;
    // true when the whole text parsed.
    bool apply(igRegistry* registry, int32_t section);

    // Replaces the rule text by text, comments removed (the loading step of
    // load and applyInternal, for a text already in memory); false, keeping
    // the previous rules, when it is too large.
    bool loadText(const char* text, size_t length);
    const char* getRawDatabase() const;
    const char* getDatabaseFileName() const;

    void userConstruct() override;
    void userDestruct() override;

    igStringObjectList* _currentProperties = nullptr;
    igFile* _databaseFile = nullptr; // reads "drivers.ini"; closed between loads
    igStringObj* _databaseFileName = nullptr;
    igStringObj* _rawDatabase = nullptr;
    int32_t _currentLine = 0;
    const char* _dbIndex = nullptr; // parse position in _rawDatabase
};

// The built-in rule text, or null when this build has none.
const char* igDriverDatabaseGetInternalText();

// Property texts of this machine; false (and the property left unset) when
// unknown. The processor texts come from identifyCpu.
bool getOsProperty(igStringObj* out);
bool getCpuVendorProperty(igStringObj* out);
bool getCpuTypeProperty(igStringObj* out);

namespace kit {

class CpuIdentity;

// The processor texts of one identified processor: "unknown" and false when
// the vendor or the family and model have no name in the rules.
bool cpuVendorProperty(CpuIdentity& cpu, igStringObj* out);
bool cpuTypeProperty(CpuIdentity& cpu, igStringObj* out);

} // namespace kit
