/*
 * Serializes access to one DiskCacheStore and converts between the caller's types and the store's.
 * An operation takes the lock, in most cases calls recoverIfFailed, then forwards its arguments
 * and hands back the store's result. The destructor, closeEntry, forEachEntry, verify and
 * rebuiltAtOpen leave out the recoverIfFailed step. Item ids cross over as 16 bytes and come back
 * as four words in a listing.
 */
#include "common/dbase/DiskCache.h"

#include "common/base/Utf8.h"
#include "common/dbase/DiskCacheStore.h"

namespace {

// Fills the caller's array and returns it, so the conversion fits inside an argument list; the
// result is valid only as long as that array.
const uint8_t* idBytes(const DiskCacheId& id, uint8_t (&bytes)[16])
{
    for (int i = 0; i < 4; ++i)
        dcformat::store32(bytes + 4 * i, id.words[i]);
    return bytes;
}

} // namespace

DiskCache::DiskCache(const std::u16string& directory, uint64_t sizeLimit, const DiskCacheOptions& options)
{
    CacheFileSystem& fileSystem = options.fileSystem ? *options.fileSystem : posixCacheFileSystem();
    store_ = std::make_unique<DiskCacheStore>(
        fileSystem, toUtf8(directory), sizeLimit, options.unbuffered, options.pageFrames);
    // The constructor passes no status on; a caller asks isOpen() whether there is a file to work
    // with.
    store_->open(options.clearRequested);
}

DiskCache::~DiskCache()
{
    // The guard ends with this body, before the members are destroyed, so lock_ is never destroyed
    // while held.
    ScopedLock guard(lock_);
    store_->close();
}

uint16_t DiskCache::registerSource(const std::u16string& name, uint16_t key)
{
    std::string narrow;
    for (char16_t c : name) {
        // One character becomes one byte, unlike the directory, which is converted to UTF-8:
        // U+00E9 is stored as the single byte 0xE9, while U+0142 ends the call with 0, before the
        // lock is taken.
        if (c > 0xFF)
            return 0;
        narrow += char(c);
    }
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->registerSource(narrow, key);
}

void DiskCache::resize(uint64_t sizeLimit)
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    store_->resize(sizeLimit);
}

Status DiskCache::openEntry(uint16_t source, const DiskCacheId& id, EntryHandle** handle)
{
    uint8_t bytes[16];
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->openEntry(source, idBytes(id, bytes), handle);
}

Status DiskCache::storeEntry(uint16_t source, const DiskCacheId& id, uint32_t size, EntryHandle** handle)
{
    uint8_t bytes[16];
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->storeEntry(source, idBytes(id, bytes), size, handle);
}

Status DiskCache::deleteEntry(uint16_t source, const DiskCacheId& id)
{
    uint8_t bytes[16];
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->deleteEntry(source, idBytes(id, bytes));
}

uint32_t DiskCache::validateHandle(EntryHandle* handle)
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->validateHandle(handle);
}

Status DiskCache::readEntry(EntryHandle* handle, DiskCacheBuffer& buffer)
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->readEntry(handle, buffer);
}

Status DiskCache::writeEntry(EntryHandle* handle, const DiskCacheBuffer& buffer)
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->writeEntry(handle, buffer);
}

void DiskCache::closeEntry(EntryHandle* handle)
{
    ScopedLock guard(lock_);
    store_->closeEntry(handle);
}

Status DiskCache::checkpoint()
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->checkpoint();
}

Status DiskCache::clear()
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->clear();
}

uint32_t DiskCache::bufferAlignment() const
{
    // A compile-time constant, as in sectorSize(), so neither needs the lock. The value is the
    // same with or without unbuffered I/O.
    return uint32_t(kDirectIoAlignment);
}

uint32_t DiskCache::sectorSize() const
{
    return dcformat::kBlockSize;
}

bool DiskCache::isOpen()
{
    ScopedLock guard(lock_);
    store_->recoverIfFailed();
    return store_->isOpen();
}

Status DiskCache::forEachEntry(const std::function<void(const DiskCacheListing&)>& visit)
{
    // The lock stays held through the whole listing, visit included, so a slow visit delays other
    // threads' calls on this cache.
    ScopedLock guard(lock_);
    return store_->forEachEntry([&](const DiskCacheEntryInfo& info) {
        DiskCacheListing listing;
        // Undoes idBytes, giving the words in the order a DiskCacheId holds them.
        for (int i = 0; i < 4; ++i)
            listing.words[i] = dcformat::load32(info.entry.id + 4 * i);
        listing.source = info.entry.source;
        listing.sideFile = info.entry.sideFile;
        listing.location = info.entry.block;
        listing.blocks = info.entry.blocks;
        listing.valid = info.valid;
        listing.page = info.page;
        // listing is a local of this one call, so visit must copy what it wants to keep.
        visit(listing);
    });
}

bool DiskCache::verify(std::vector<std::string>* problems)
{
    ScopedLock guard(lock_);
    return store_->verify(problems);
}

bool DiskCache::rebuiltAtOpen()
{
    ScopedLock guard(lock_);
    return store_->rebuiltAtOpen();
}
