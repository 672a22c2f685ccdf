/*
 * Reads and writes single registry values through cached, opened keys, each with its own key store
 * object. The public routines check and encode their arguments; readValue and writeValue then go
 * through withKey, which takes the registry lock, finds or adds the RegistryKey, opens or creates
 * it, and runs the store call with the lock still held. Data read comes back as raw bytes, which
 * readInto terminates and fits into the caller's buffer. A key that fails to open stays cached but
 * closed, so the next access tries again.
 */
#include "common/base/WinRegistry.h"

#include "common/base/HashTable.h"
#include "common/base/Lock.h"
#include "common/base/ProductIdentity.h"
#include "common/base/Utf8.h"
#include "platform/registry/KeyStore.h"
#include "platform/registry/StorePaths.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The key cache: RegistryKey records by (root, path). Its own key is the
// record itself, so a look-up passes a stack record as the probe.
class RegistryKeyCache : public HashTable {
public:
    RegistryKeyCache()
        : HashTable(0)
    {
    }
    ~RegistryKeyCache() override { closeAll(); }

    // Same as the system's: h = h * 5 + unit over the path; the root does not
    // take part.
    static uint32_t hashPath(std::u16string_view path)
    {
        // Wraps modulo 2^32 on long paths. For "ab" the result is 97 * 5 + 98 = 583.
        uint32_t h = 0;
        for (char16_t unit : path)
            h = h * 5 + unit;
        return h;
    }

    // The returned record belongs to the cache and lives until closeAll. Anything but 1 from
    // insert counts as failure, and the new record is freed here because the table did not take
    // it.
    RegistryKey* findOrAdd(RegistryHive root, std::u16string_view path)
    {
        RegistryKey probe(root, std::u16string(path));
        if (void* found = find(&probe))
            return static_cast<RegistryKey*>(found);
        auto* key = new RegistryKey(root, std::u16string(path));
        if (insert(hashPath(path), key) != 1) {
            delete key;
            return nullptr;
        }
        return key;
    }

    void closeAll()
    {
        // The pointers are collected first because hashing and comparing read the records
        // themselves: the table must be empty before any record is deleted. Deleting a record also
        // releases its store.
        std::vector<RegistryKey*> keys;
        Cursor cursor;
        for (void* item = first(cursor); item; item = next(cursor))
            keys.push_back(static_cast<RegistryKey*>(item));
        clear();
        for (RegistryKey* key : keys)
            delete key;
    }

protected:
    uint32_t hash(const void* key) const override { return hashPath(static_cast<const RegistryKey*>(key)->path); }
    const void* keyOf(const void* item) const override { return item; }
    bool equals(const void* keyA, const void* keyB) const override
    {
        auto* a = static_cast<const RegistryKey*>(keyA);
        auto* b = static_cast<const RegistryKey*>(keyB);
        // The same path in both hives has one hash value, so this comparison of the roots is what
        // keeps the two records apart.
        return a->root == b->root && a->path == b->path;
    }
};

struct Registry {
    Lock lock;
    RegistryKeyCache keys;
};

// Made on first use (any thread), closed at exit.
Registry& registry()
{
    static Registry instance;
    return instance;
}

// Every store failure, whatever its cause, becomes the same error code for the caller.
Status toStatus(platform::StoreResult result)
{
    return result == platform::StoreResult::ok ? kStatusSuccess : kErrInvalidArgument;
}

// Treats any root but the machine hive as the user's, relying on the isHive check in withKey. The
// result is null when no user path can be formed, and open and create turn that into an error.
std::unique_ptr<platform::KeyStore> openStore(RegistryHive root)
{
    if (root == kHiveLocalMachine)
        return std::make_unique<platform::KeyStore>(platform::machineRegistryPath(), true);
    std::string path = platform::userRegistryPath(toUtf8(getProductName()));
    if (path.empty())
        return nullptr;
    return std::make_unique<platform::KeyStore>(std::move(path), false);
}

bool isHive(RegistryHive root)
{
    return root == kHiveCurrentUser || root == kHiveLocalMachine;
}

std::u16string_view nameOf(const char16_t* valueName)
{
    return valueName ? std::u16string_view(valueName) : std::u16string_view();
}

// Runs body(key) on the cached, opened key under the registry lock. Readers
// open the key for reading, writers create it.
template <typename Body> Status withKey(RegistryHive root, const char16_t* keyPath, bool forWriting, Body body)
{
    if (!keyPath || !isHive(root))
        return kErrInvalidArgument;
    Registry& state = registry();
    // Held until body returns, so regCloseKeys on another thread cannot delete the record while it
    // is in use.
    ScopedLock guard(state.lock);
    RegistryKey* key = state.keys.findOrAdd(root, keyPath);
    if (!key)
        return kErrInvalidArgument;
    Status opened = forWriting ? key->create() : key->open(kRegistryAccessRead);
    if (opened != kStatusSuccess)
        return opened;
    return body(*key);
}

Status readValue(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, std::vector<uint8_t>& data)
{
    return withKey(root, keyPath, false, [&](RegistryKey& key) {
        uint32_t kind = 0; // readers do not check the kind
        return toStatus(key.handle->readValue(key.path, nameOf(valueName), kind, data));
    });
}

Status writeValue(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t kind,
    const std::vector<uint8_t>& data)
{
    return withKey(root, keyPath, true,
        [&](RegistryKey& key) { return toStatus(key.handle->writeValue(key.path, nameOf(valueName), kind, data)); });
}

std::vector<uint8_t> bytesOf(const void* data, size_t size)
{
    if (size == 0)
        return {};
    auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

Status writeBlock(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t kind,
    const void* data, uint32_t sizeBytes)
{
    // Null data is accepted with size 0 and writes an empty value; bytesOf returns early for that
    // case without touching the pointer.
    if (!data && sizeBytes > 0)
        return kErrInvalidArgument;
    return writeValue(root, keyPath, valueName, kind, bytesOf(data, sizeBytes));
}

// Text data ends in `zeros` zero units, added where the stored data lacks
// them (an odd last byte is no part of any unit and is dropped).
void terminate(std::vector<uint8_t>& data, size_t zeros)
{
    if (zeros == 0)
        return;
    data.resize(data.size() & ~size_t { 1 });
    size_t trailing = 0;
    // Counts the zero units already at the end, and the size test stops it on short data. With
    // zeros = 2, the bytes 41 00 00 00 have one, so two bytes are added for six in all; empty data
    // gets four.
    while (trailing < zeros && data.size() >= 2 * (trailing + 1) && data[data.size() - 2 * trailing - 1] == 0
        && data[data.size() - 2 * trailing - 2] == 0)
        ++trailing;
    data.insert(data.end(), 2 * (zeros - trailing), 0);
}

// Reads a value into the caller's buffer, terminated with `zeros` zero units
// (0 for binary data). Refuses what does not fit; *sizeBytes (when given)
// receives the size needed, and a null buffer only asks for it.
Status readInto(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, size_t zeros, void* buffer,
    uint32_t bufferBytes, uint32_t* sizeBytes)
{
    std::vector<uint8_t> data;
    Status status = readValue(root, keyPath, valueName, data);
    if (status != kStatusSuccess)
        return status;
    terminate(data, zeros);
    if (data.size() > UINT32_MAX)
        return kErrInvalidArgument;
    // Set after termination and before the fit test, so the reported size includes the added zero
    // units and is also delivered when the buffer turns out too small.
    if (sizeBytes)
        *sizeBytes = static_cast<uint32_t>(data.size());
    if (!buffer)
        return sizeBytes ? kStatusSuccess : kErrInvalidArgument;
    if (data.size() > bufferBytes)
        return kErrInvalidArgument;
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    return kStatusSuccess;
}

} // namespace

RegistryKey::RegistryKey(RegistryHive root, std::u16string path)
    : root(root)
    , path(std::move(path))
{
}

// Defined here and not in the header, where KeyStore is only declared: destroying the unique_ptr
// needs the complete type.
RegistryKey::~RegistryKey() = default;

Status RegistryKey::open(uint32_t wantedAccess)
{
    // Write access also serves later reads, so only the step from read to write closes the key. If
    // reopening then fails, the key stays closed.
    if (isOpen && access == kRegistryAccessRead && wantedAccess == kRegistryAccessWrite)
        close();
    if (isOpen)
        return kStatusSuccess;
    std::unique_ptr<platform::KeyStore> store = openStore(root);
    if (!store)
        return kErrInvalidArgument;
    if (wantedAccess == kRegistryAccessWrite && store->isReadOnly())
        return kErrInvalidArgument;
    if (store->keyExists(path) != platform::StoreResult::ok)
        return kErrInvalidArgument;
    // The members change only after all checks have passed, so isOpen implies a handle that is
    // set; readValue and writeValue use it without a test.
    handle = std::move(store);
    access = wantedAccess;
    isOpen = true;
    return kStatusSuccess;
}

Status RegistryKey::create()
{
    // A key already open for writing returns at once; one open for reading is reopened through
    // open, which requires that the key still exists.
    if (isOpen)
        return open(kRegistryAccessWrite);
    std::unique_ptr<platform::KeyStore> store = openStore(root);
    if (!store || store->createKey(path) != platform::StoreResult::ok)
        return kErrInvalidArgument;
    handle = std::move(store);
    access = kRegistryAccessWrite;
    isOpen = true;
    return kStatusSuccess;
}

void RegistryKey::close()
{
    // root and path stay, so the cached record can be opened again. access keeps its old value and
    // means nothing while isOpen is false.
    handle.reset();
    isOpen = false;
}

Status regSetString(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const char16_t* text)
{
    if (!text)
        return kErrInvalidArgument;
    std::u16string_view units(text);
    // Keeps the byte count below within 32 bits: the longest accepted text has 2147483646 units
    // and takes 4294967294 bytes with its terminator.
    if (units.size() >= UINT32_MAX / 2)
        return kErrInvalidArgument;
    return writeValue(root, keyPath, valueName, kRegistryString, bytesOf(text, (units.size() + 1) * 2));
}

Status regGetString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, char16_t* buffer, uint32_t bufferBytes)
{
    if (!buffer || bufferBytes < 2)
        return kErrInvalidArgument;
    return readInto(root, keyPath, valueName, 1, buffer, bufferBytes, nullptr);
}

Status regSetMultiString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const char16_t* data, uint32_t sizeBytes)
{
    return writeBlock(root, keyPath, valueName, kRegistryMultiString, data, sizeBytes);
}

Status regGetMultiString(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, char16_t* buffer, uint32_t* sizeBytes)
{
    if (!sizeBytes)
        return kErrInvalidArgument;
    // The buffer size is passed by value before readInto overwrites *sizeBytes with the needed
    // size. When the read itself fails, *sizeBytes keeps the caller's number.
    return readInto(root, keyPath, valueName, 2, buffer, *sizeBytes, sizeBytes);
}

Status regSetDword(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t value)
{
    // Stored lowest byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
    // regGetDword puts the bytes together in the same order.
    const uint8_t bytes[4] = { static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24) };
    return writeValue(root, keyPath, valueName, kRegistryDword, bytesOf(bytes, sizeof bytes));
}

Status regGetDword(RegistryHive root, const char16_t* keyPath, const char16_t* valueName, uint32_t* value)
{
    if (!value)
        return kErrInvalidArgument;
    std::vector<uint8_t> data;
    Status status = readValue(root, keyPath, valueName, data);
    if (status != kStatusSuccess)
        return status;
    if (data.size() != 4)
        return kErrInvalidArgument;
    *value = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    return kStatusSuccess;
}

Status regSetBinary(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, const void* data, uint32_t sizeBytes)
{
    return writeBlock(root, keyPath, valueName, kRegistryBinary, data, sizeBytes);
}

Status regGetBinary(
    RegistryHive root, const char16_t* keyPath, const char16_t* valueName, void* buffer, uint32_t* sizeBytes)
{
    if (!sizeBytes)
        return kErrInvalidArgument;
    return readInto(root, keyPath, valueName, 0, buffer, *sizeBytes, sizeBytes);
}

void regCloseKeys()
{
    Registry& state = registry();
    ScopedLock guard(state.lock);
    state.keys.closeAll();
}
