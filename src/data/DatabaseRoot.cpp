/*
 * Loads the database root, the packet that carries the descrambling key and the server's settings
 * text. loadDatabaseRoot pins the root's cache node, trying the highest version first; the builder
 * that registerDatabaseRootBuilder hands over decodes the packet and puts its key in force. The
 * settings text is then read into a few registry subtrees only. The builder has to be registered
 * before the load, and the loading and settings steps belong on the registry thread.
 */
#include "data/DatabaseRoot.h"

#include "common/base/Log.h"
#include "common/base/MemoryBlock.h"
#include "common/base/Utf8.h"
#include "common/dbase/PacketInflate.h"
#include "common/registry/ReadPolicy.h"
#include "common/registry/Value.h"
#include "data/NodeCache.h"
#include "data/NodeDescramble.h"
#include "data/NodeTypeTable.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>

namespace {

// Assembling the value byte by byte works at any alignment and in any host byte order.
uint32_t readLittle32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8
        | static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void writeLittle32(uint8_t* bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Every key ever installed, oldest first; never freed, so a descrambling that
// still holds an older key's address reads live bytes.
std::mutex keyLock;
// A list, because appending leaves the earlier keys where they are, and their addresses have been
// handed out.
std::list<std::array<uint8_t, kDatabaseRootKeyBytes>> installedKeys;

class DatabaseRootBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache&, CacheNode&, MemoryBlock& data) override
    {
        auto root = std::make_unique<DatabaseRoot>();
        if (!data.data
            || decodeDatabaseRoot(static_cast<const uint8_t*>(data.data), data.size, *root) != kStatusSuccess)
            return nullptr;
        // Runs only after the whole packet has decoded, so a refused packet leaves the earlier key
        // in force.
        installDatabaseRootKey(*root);
        // Ownership passes to the caller; the object comes back through destroyReferent to be
        // deleted.
        return root.release();
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        delete static_cast<DatabaseRoot*>(referent);
    }
};

DatabaseRootBuilder builder;

} // namespace

// Everything is built in a local object and moved to root at the end, so a failure leaves root as
// it was. The key travels in the packet itself, between header and body, and descrambles both in
// separate calls.
Status decodeDatabaseRoot(const uint8_t* data, size_t length, DatabaseRoot& root)
{
    if (!data || length < kDatabaseRootBodyOffset) {
        logPrintf(gErrorChannel, u"cannot decode root block, packet of %d bytes is too short\n",
            static_cast<int>(std::min<size_t>(length, 0x7fffffff)));
        return kErrInvalidArgument;
    }
    const uint32_t magic = readLittle32(data);
    if (magic != kDatabaseRootMagic && magic != kDatabaseRootMagicSwapped) {
        logPrintf(gErrorChannel, u"cannot decode root block, supplied version does not match expected!\n");
        return kErrInvalidArgument;
    }
    DatabaseRoot decoded;
    std::memcpy(decoded.header.data(), data, kDatabaseRootHeaderBytes);
    std::memcpy(decoded.key.data(), data + kDatabaseRootHeaderBytes, kDatabaseRootKeyBytes);
    descrambleWithKey(decoded.header.data(), decoded.header.size(), decoded.key.data(), decoded.key.size());
    // The magic arrives in the clear, but the descrambling above ran over it too, so it is written
    // back. A swapped packet also gets the normal magic, since its bytes are put in order next.
    writeLittle32(decoded.header.data(), kDatabaseRootMagic);
    // In the swapped form the two bytes at offset 6 stand the other way round: 12 34 becomes 34
    // 12.
    if (magic == kDatabaseRootMagicSwapped)
        std::swap(decoded.header[6], decoded.header[7]);

    const size_t bodyLength = length - kDatabaseRootBodyOffset;
    // A packet that ends exactly at the body offset is valid and leaves the settings text empty.
    if (bodyLength > 0) {
        std::vector<uint8_t> body(data + kDatabaseRootBodyOffset, data + length);
        descrambleWithKey(body.data(), body.size(), decoded.key.data(), decoded.key.size());
        uint8_t* inflated = nullptr;
        size_t inflatedLength = 0;
        const Status status = inflatePacket(body.data(), body.size(), nullptr, &inflated, &inflatedLength);
        if (status == kStatusSuccess) {
            decoded.body.assign(reinterpret_cast<const char*>(inflated), inflatedLength);
            // The inflated buffer belongs to this function once inflating succeeds, and its bytes
            // have been copied by now.
            std::free(inflated);
        } else if (status == kErrNoMemory) {
            logPrintf(gErrorChannel, u"root: could not allocate storage for database root\n");
            return kErrNoMemory;
        } else {
            // A body that does not inflate is taken as plain text up to its first zero byte, or
            // whole if it has none: "ab", 0, "cd" gives "ab".
            const auto end = std::find(body.begin(), body.end(), uint8_t { 0 });
            decoded.body.assign(body.begin(), end);
        }
    }
    root = std::move(decoded);
    return kStatusSuccess;
}

void installDatabaseRootKey(const DatabaseRoot& root)
{
    std::lock_guard<std::mutex> hold(keyLock);
    // Only the newest key is compared, so the last entry is the one in force: installing A, A, B,
    // A stores A, B, A.
    if (installedKeys.empty() || installedKeys.back() != root.key)
        installedKeys.push_back(root.key);
    // Called with the lock still held, so two installing threads cannot leave an older entry in
    // force.
    setDescrambleKey(installedKeys.back().data(), installedKeys.back().size());
}

void registerDatabaseRootBuilder()
{
    setReferentBuilder(kDatabaseRootTypeKey, &builder);
}

CacheNodeId databaseRootNodeId(int32_t version)
{
    CacheNodeId id;
    // The type key fills the upper half of word 0, where a lookup finds it by shifting right by
    // 16.
    id.words[0] = static_cast<uint32_t>(kDatabaseRootTypeKey) << 16;
    id.words[1] = static_cast<uint32_t>(version);
    return id;
}

CacheNodeId rootQuadtreeId(const DatabaseRoot& root)
{
    CacheNodeId id;
    // Quadtree version 5 and database version 7 give 0x05020007, whose upper half is the key of
    // type 2, version 5.
    id.words[0] = static_cast<uint32_t>(root.quadtreeVersion()) << 24 | 0x02u << 16 | root.databaseVersion();
    return id;
}

std::vector<const mwValue*> databaseRootWritableSubtrees(mwValue* registryRoot)
{
    static const char16_t* const kServerSubtrees[] = {
        u"export.provider",
        u"export.style",
        u"export.channelLODs",
        u"export.layers",
    };
    std::vector<const mwValue*> writable;
    if (!registryRoot)
        return writable;
    // Subtrees the registry does not have are left out, so the result may be shorter than the list
    // or empty.
    for (const char16_t* path : kServerSubtrees) {
        if (const mwValue* value = registryRoot->find(path))
            writable.push_back(value);
    }
    return writable;
}

Status applyDatabaseRootSettings(const DatabaseRoot& root, mwValue* registryRoot)
{
    assert(onRegistryThread());
    if (!registryRoot)
        return kErrInvalidArgument;
    // A root without settings text is a valid one, so there is nothing to read and no error.
    if (root.body.empty())
        return kStatusSuccess;
    // Refuse text that does not survive a round trip through UTF-16: invalid
    // bytes would otherwise be dropped silently and the rest read.
    const std::u16string wide = fromUtf8(root.body);
    if (toUtf8(wide) != root.body) {
        logPrintf(gErrorChannel, u"could not read dbroot ini section\n");
        return kErrInvalidArgument;
    }
    std::vector<const mwValue*> writable = databaseRootWritableSubtrees(registryRoot);
    if (writable.empty())
        return kStatusSuccess; // an empty list would let the read write the whole root
    registryRoot->readText(root.body, mwReadPolicy::untrusted(std::move(writable)));
    return kStatusSuccess;
}

const DatabaseRoot* loadDatabaseRoot(NodeCache& cache, mwValue* registryRoot, const DatabaseRootLoadSettings& settings,
    Status* status, DatabaseRootFailure* failure)
{
    assert(onRegistryThread());
    if (failure)
        *failure = DatabaseRootFailure::None;
    // Goes down from the highest version and stops at the first that loads. With a maximum of 6
    // and a minimum of 5, version 5 is tried only after 6 has failed.
    for (int32_t version = settings.maxRootVersion; version >= settings.minRootVersion; --version) {
        logPrintf(gNoticeChannel, u"Attempting to load the dbroot.v%d\n", version);
        setDatabaseRootVersion(version);
        CacheNode* node = cache.getNode(databaseRootNodeId(version));
        if (!node) {
            logPrintf(gErrorChannel, u"could not load database root, internal error\n");
            if (failure)
                *failure = DatabaseRootFailure::Internal;
            if (status)
                *status = kErrInvalidArgument;
            return nullptr;
        }
        // Forgets a failure recorded earlier on this node, which would otherwise end the attempts
        // below after the first.
        cache.clearFailed(node);
        void* referent = nullptr;
        // The first attempt is not counted as a retry: retries of 2 allows up to three pins.
        for (uint32_t attempt = 0; attempt <= settings.retries && !referent; ++attempt) {
            referent = cache.pinNode(node);
            if (node->has(kNodeFailed))
                break;
        }
        if (referent) {
            const auto* root = static_cast<const DatabaseRoot*>(referent);
            // The result is not passed on: a root whose settings text is refused still counts as
            // loaded, with its key in force.
            applyDatabaseRootSettings(*root, registryRoot);
            if (status)
                *status = kStatusSuccess;
            return root; // the node stays referenced and pinned for the run
        }
        // Gives back the reference from getNode before the next lower version is tried.
        cache.releaseNode(node);
    }
    // Also reached when the minimum exceeds the maximum and nothing was tried. The status equals
    // that of the internal error above, so only failure tells the two apart.
    logPrintf(gErrorChannel, u"could not load database root, network error\n");
    if (failure)
        *failure = DatabaseRootFailure::Network;
    if (status)
        *status = kErrInvalidArgument;
    return nullptr;
}
