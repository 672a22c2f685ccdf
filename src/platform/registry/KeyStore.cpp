/*
 * Reads and changes typed values in one text file, parsing the whole file again for each
 * operation. Reads load the document and search it without a lock. Both kinds of write go through
 * update, which checks its arguments, makes the folder, takes the writers' lock, and only then
 * loads, edits and replaces the file. That order matters: a document loaded before the lock was
 * held could overwrite another writer's change.
 */
#include "platform/registry/KeyStore.h"

#include "platform/registry/AtomicFile.h"
#include "platform/registry/StoreText.h"

#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

// A store is a small settings file; anything larger is not ours and is
// refused rather than read into memory.
constexpr size_t kMaxStoreBytes = 16u << 20;

// The comment a new store file starts with, for whoever opens it by hand.
const char* const kNewStoreHeader[] = {
    "# Key store: a \"[key path]\" line opens a key, then one line per value:",
    "#   \"name\" = string:\"text\" | multi:\"a\", \"b\" | dword:0x0000002a | binary:01 ff | hex(<kind>):01 ff",
    "# Quoted texts escape \\\\ \\\" \\n \\r \\t and \\uXXXX.",
};

// Keeps a missing file apart from an unreadable one: update starts a new store on notFound, but
// must stop on ioError or it would replace contents it never read.
StoreResult loadDocument(const std::string& path, StoreDocument& document)
{
    std::string text;
    int error = readWholeFile(path, text, kMaxStoreBytes);
    if (error == ENOENT)
        return StoreResult::notFound;
    if (error != 0)
        return StoreResult::ioError;
    document = parseStoreText(text);
    return StoreResult::ok;
}

// Holds the writers' lock of one store file for its lifetime.
class WriterLock {
public:
    explicit WriterLock(const std::string& storePath)
    {
        // The lock sits on a file of its own because the store is replaced by rename. A lock on
        // the store itself would stay with the old file, and a later writer could lock the new one
        // at the same time.
        fd_ = ::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ < 0)
            return;
        // Waits until other writers are done. A signal only restarts the wait; another error
        // leaves the lock unheld, which update reports as ioError.
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriterLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // closing releases the flock
    }
    WriterLock(const WriterLock&) = delete;
    WriterLock& operator=(const WriterLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace

KeyStore::KeyStore(std::string path, bool readOnly)
    : path_(std::move(path))
    , readOnly_(readOnly)
{
}

StoreResult KeyStore::keyExists(std::u16string_view keyPath) const
{
    // A store file that does not exist yet answers notFound, just like a missing key.
    StoreDocument document;
    StoreResult result = loadDocument(path_, document);
    if (result != StoreResult::ok)
        return result;
    return document.findKey(keyPath) ? StoreResult::ok : StoreResult::notFound;
}

StoreResult KeyStore::readValue(
    std::u16string_view keyPath, std::u16string_view name, uint32_t& kind, std::vector<uint8_t>& data) const
{
    StoreDocument document;
    StoreResult result = loadDocument(path_, document);
    if (result != StoreResult::ok)
        return result;
    const StoreValue* value = document.findValue(keyPath, name);
    if (!value)
        return StoreResult::notFound;
    // The outputs are written only on success; on the other results the caller's kind and data
    // stay as they were.
    kind = value->kind;
    data = value->data;
    return StoreResult::ok;
}

StoreResult KeyStore::createKey(std::u16string_view keyPath)
{
    return update(keyPath, nullptr, 0, nullptr);
}

StoreResult KeyStore::writeValue(
    std::u16string_view keyPath, std::u16string_view name, uint32_t kind, const std::vector<uint8_t>& data)
{
    // update tells "no value" from "a value" by the pointer, so an empty name still writes a
    // value, one whose name is empty.
    std::u16string valueName(name);
    return update(keyPath, &valueName, kind, &data);
}

// The shared write path. A null name only creates the key, and kind and data are then ignored;
// with a name, data must not be null.
StoreResult KeyStore::update(
    std::u16string_view keyPath, const std::u16string* name, uint32_t kind, const std::vector<uint8_t>* data)
{
    if (readOnly_)
        return StoreResult::readOnly;
    if (path_.empty() || !isWritableKeyPath(keyPath))
        return StoreResult::invalidArgument;
    // Must come before the lock, whose file lies in the same folder.
    if (makeDirectories(parentFolder(path_)) != 0)
        return StoreResult::ioError;
    WriterLock lock(path_);
    if (!lock.held())
        return StoreResult::ioError;

    StoreDocument document;
    StoreResult loaded = loadDocument(path_, document);
    if (loaded == StoreResult::notFound)
        document.preamble.assign(std::begin(kNewStoreHeader), std::end(kNewStoreHeader));
    else if (loaded != StoreResult::ok)
        return loaded;

    // Asked before ensureKey, which would add the key and make the answer true every time.
    bool existed = document.findKey(keyPath) != nullptr;
    StoreKey& key = document.ensureKey(keyPath);
    if (name)
        document.setValue(key, *name, kind, *data);
    else if (existed)
        return StoreResult::ok;
    return writeFileAtomically(path_, formatStoreText(document)) == 0 ? StoreResult::ok : StoreResult::ioError;
}

} // namespace platform
