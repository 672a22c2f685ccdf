// igWin32Registry: reads and writes string values of the system registry for
// kit code. A hive, a base key name and a key name select the key (path: base,
// '\', key); a value passes through a fixed 512-byte buffer, so texts of more
// than 510 bytes are not read. Kit texts are UTF-8; the store keeps UTF-16.
#pragma once

#include "common/base/WinRegistry.h"
#include "kit/core/igClass.h"

#include <cstdint>

class igStringObj;

class igWin32Registry : public igObject {
    IG_DECLARE_CLASS(igWin32Registry)

    static constexpr uint32_t kDataCapacity = 512;
    // A query takes one byte less than the buffer, so a NUL always fits after it.
    static constexpr uint32_t kQueryCapacity = kDataCapacity - 1;

    void setBaseKeyName(const char* text);
    void setKeyName(const char* text);
    // A string or the first string of a multi-string; otherwise out gets the
    // default, which is written when storeDefault is set (the answer is then
    // whether that write succeeded).
    bool getString(const char* valueName, igStringObj* out, const char* defaultValue, bool storeDefault);
    // Writes text (cut to kQueryCapacity - 1 bytes) as a string value.
    bool setString(const char* valueName, const char* text);

    // Opens the key for reading / creates it for writing; closes it.
    bool openKey();
    bool createKey();
    bool closeKey();
    // Reads a value of the open key into _data; false when it does not fit.
    bool queryValue(const char* valueName);
    // Writes _dataSize bytes of _data with _dataType into the open key.
    bool setValue(const char* valueName);

    void userConstruct() override;
    void userDestruct() override;

    RegistryHive _hive = kHiveLocalMachine;
    igStringObj* _baseKeyName = nullptr; // created with the object
    igStringObj* _keyName = nullptr; // created with the object
    RegistryKey* _key = nullptr; // the open key, or null
    uint32_t _dataType = 0;
    uint32_t _dataSize = 0;
    // String kinds hold UTF-8 here.
    uint8_t _data[kDataCapacity] = {};
};
