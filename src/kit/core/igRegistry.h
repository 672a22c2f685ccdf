// igRegistry: the kit's own configuration, a table of text values addressed by
// a section number and a value name, filled from "zoredoz.ini" and read through
// typed getters. Values never leave memory: nothing writes the table back.
// No lock: it is filled and read on the thread that starts the kit.
#pragma once

#include "kit/core/igClass.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class igStringObj;

// One value: its section, its name and its text.
class igRegistryValue : public igObject {
    IG_DECLARE_CLASS(igRegistryValue)

    int32_t _section = -1;
    igStringObj* _value = nullptr; // created with the value
    igStringObj* _valueName = nullptr; // created with the value
};

class igRegistry : public igObject {
    IG_DECLARE_CLASS(igRegistry)

    // Sections 0 .. 9 carry these names; further names get 10 + their position
    // among the added ones. Values before any section line belong to -1.
    enum Section : int32_t { APPS, AUDIO, CORE, DISPLAY, GFX, MATH, MODULES, SG, TESTS, UTILS, kBuiltInSections };
    static constexpr size_t kInitialSlots = 256;
    // A line keeps at most this many characters; the scan targets hold one more.
    static constexpr size_t kMaxLine = 1023;

    // Looks for fileName (default "zoredoz.ini") under rootDir (or $IG_ROOT),
    // beside the program, then as given; replaces the whole content on success.
    bool loadFile(const char* fileName, const char* rootDir);
    // Reads an open file line by line into the table.
    void parse(FILE* file);
    // Section number of name (any case), or -1; add appends an unknown name.
    int32_t getSectionIndex(const char* name, bool add);
    // First value of section named name; create makes one when missing.
    igRegistryValue* findValue(int32_t section, const char* name, bool create);

    // True when the value exists and parses; otherwise out gets the default,
    // which is stored when storeDefault is set.
    bool getInt(int32_t section, const char* name, int* out, int defaultValue, bool storeDefault);
    bool getString(int32_t section, const char* name, igStringObj* out, const char* defaultValue, bool storeDefault);
    bool getBool(int32_t section, const char* name, bool* out, bool defaultValue, bool storeDefault);
    // Create the value when missing; false only when none could be made.
    bool setInt(int32_t section, const char* name, int value);
    bool setString(int32_t section, const char* name, const char* value);
    bool setBool(int32_t section, const char* name, bool value);

    // Releases every value and empties every slot, keeping the table's length.
    void clear();
    size_t getSlotCount() const { return _valueTable.size(); }
    size_t getAdditionalSectionCount() const { return _additionalSectionNames.size(); }

    void userConstruct() override;
    void userDestruct() override;

    // Null slots are free; the table never shrinks and doubles when full.
    // (Plain vectors until the kit's own lists are in.)
    std::vector<igRegistryValue*> _valueTable;
    std::vector<igStringObj*> _additionalSectionNames; // upper case
    bool _showQueries = false;
    bool _valueNameCaseSensitive = true;
};
