// The file-backed typed key store that stands in for the system registry.
//
// A KeyStore is one file in the text form of StoreText.h: values of any kind
// (string 1, binary 3, dword 4, multi-string 7, ...) under (key path, value
// name). It keeps nothing in memory between calls, so every read sees the
// latest file, whoever wrote it.
//
// Writers of a file serialise through flock on "<file>.lock" beside it and
// each write is a read-modify-rewrite of the whole file, replaced atomically
// (AtomicFile.h): readers take no lock, since they always open either the
// old file or the new one. A failed write leaves the previous file intact.
// A read-only store (the machine hive) refuses every write.
//
// Any thread may call any method; the object itself holds no mutable state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What a store operation came to. The system's status codes are mapped from
// this by the registry access layer.
enum class StoreResult {
    ok,
    notFound, // no such key or value
    readOnly, // a write to a read-only store
    invalidArgument, // a key path that cannot be stored
    ioError, // the file could not be read, locked or replaced
};

class KeyStore {
public:
    // The store kept in the file at path (UTF-8 file-system path).
    KeyStore(std::string path, bool readOnly);

    const std::string& path() const { return path_; }
    bool isReadOnly() const { return readOnly_; }

    // ok when the key exists, else notFound (or ioError).
    StoreResult keyExists(std::u16string_view keyPath) const;
    // Reads one value's kind and bytes.
    StoreResult readValue(
        std::u16string_view keyPath, std::u16string_view name, uint32_t& kind, std::vector<uint8_t>& data) const;
    // Creates the key when missing; leaves the file untouched when it exists.
    StoreResult createKey(std::u16string_view keyPath);
    // Sets one value, creating its key (and the store's folder) when missing.
    StoreResult writeValue(
        std::u16string_view keyPath, std::u16string_view name, uint32_t kind, const std::vector<uint8_t>& data);

private:
    StoreResult update(
        std::u16string_view keyPath, const std::u16string* name, uint32_t kind, const std::vector<uint8_t>* data);

    std::string path_;
    bool readOnly_;
};

} // namespace platform
