// Access to the system registry: eight routines that read or write one value
// of one key, over the file-backed key store of platform/registry. The machine
// hive is read-only; the user hive is the user's own store file.
//
// Every key used stays in a cache of RegistryKey records for the run, so a
// repeated access costs one hash look-up. The cache is shared by the main
// thread and the usage-statistics writer and is guarded by a lock: any thread
// may call any routine. Every routine returns 0, or kErrInvalidArgument
// (0xE0000001) for any failure.
//
// Strings handed out are always terminated, and a value that does not fit the
// caller's buffer is refused rather than cut (the required size is reported
// where the routine has a size argument).
#pragma once

#include "common/base/Status.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class KeyStore;
}

enum RegistryHive : uint32_t {
    kHiveCurrentUser = 1, // the user's store, written freely
    kHiveLocalMachine = 2, // the machine's store, read-only
};

// Access a key is open for.
constexpr uint32_t kRegistryAccessRead = 0x20019;
constexpr uint32_t kRegistryAccessWrite = 0x20006;

// Value kinds as the store keeps them.
constexpr uint32_t kRegistryString = 1;
constexpr uint32_t kRegistryBinary = 3;
constexpr uint32_t kRegistryDword = 4;
constexpr uint32_t kRegistryMultiString = 7;

// One cached key. Its handle is the store that holds the key; it is set while
// the key is open.
struct RegistryKey {
    RegistryHive root;
    std::u16string path;
    uint32_t access = 0;
    bool isOpen = false;
    std::unique_ptr<platform::KeyStore> handle;

    RegistryKey(RegistryHive root, std::u16string path);
    ~RegistryKey();

    // Opens an existing key for reading or writing. A key open for reading is
    // reopened when write access is asked.
    Status open(uint32_t wantedAccess);
    // Opens the key for writing, creating it when missing.
    Status create();
    void close();
};

// A null value name is the key's default value; a null key path fails.
Status regSetString(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const char16_t* text);
// Reads a string into buffer (bufferBytes bytes), always terminated.
Status regGetString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, char16_t* buffer, uint32_t bufferBytes);
Status regSetMultiString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const char16_t* data, uint32_t sizeBytes);
// Reads a multi-string, ending in two zero units. *sizeBytes: the buffer's
// size in, the data's size out (also on a too-small buffer); a null buffer
// only asks for the size.
Status regGetMultiString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, char16_t* buffer, uint32_t* sizeBytes);
Status regSetDword(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t value);
// Fails unless the value is exactly four bytes.
Status regGetDword(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t* value);
Status regSetBinary(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const void* data, uint32_t sizeBytes);
// Like regGetMultiString, without termination.
Status regGetBinary(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, void* buffer, uint32_t* sizeBytes);

// Closes and forgets every cached key; the next access opens its key anew
// and finds the store files where the environment names them then.
void regCloseKeys();
