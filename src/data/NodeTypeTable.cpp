/*
 * Turns the rows of the node type table into registered type objects that name their requests and
 * pass referent work to an installed builder. Registration has to come first, since builders are
 * attached by searching the registered objects for a key. The root version and the compression
 * flag are process-wide atomics that the setters write and requestName reads each time it formats
 * a name.
 */
#include "data/NodeTypeTable.h"

#include "common/base/Lock.h"
#include "data/CacheNodetype.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace {

constexpr uint8_t kTableDatabaseRootType = 1;
constexpr uint8_t kTableQuadtreeType = 2;
constexpr uint8_t kDrawablesType = 3;
constexpr uint8_t kTableImageryType = 5;
constexpr uint8_t kTerrainType = 7;
constexpr size_t kTableSize = sizeof kNodeTypeTable / sizeof kNodeTypeTable[0];

// Relaxed access is enough for these two, as each is a lone value that guards no other data.
std::atomic<int32_t> gRootVersion { 0 };
std::atomic<bool> gCompressed { true };

class TableNodetype final : public CacheNodetype {
public:
    explicit TableNodetype(const NodeTypeRow& row)
        : CacheNodetype(row.type, row.version, row.useNodeArena)
        , row_(row)
    {
    }

    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) override
    {
        ReferentBuilder* builder = builder_.load(std::memory_order_acquire);
        return builder ? builder->createReferent(cache, node, data) : nullptr;
    }

    // Without a builder nothing is freed, so a builder has to stay installed as long as referents
    // it made are alive.
    void destroyReferent(NodeCache& cache, CacheNode& node, void* referent) override
    {
        if (ReferentBuilder* builder = builder_.load(std::memory_order_acquire))
            builder->destroyReferent(cache, node, referent);
    }

    // Formats into a narrow local buffer first, then widens into the caller's. Returns buffer, or
    // null when the type has no name format, buffer is null or the name with its terminator does
    // not fit.
    char16_t* requestName(const CacheNodeId& id, char16_t* buffer, size_t capacity) const override
    {
        std::string digits;
        const uint32_t count = std::min<uint32_t>(id.digitCount(), CacheNodeId::kMaxDigits);
        for (uint32_t i = 0; i < count; ++i)
            digits += static_cast<char>('0' + id.digit(i));
        const char* prefix = gCompressed.load(std::memory_order_relaxed) ? "c" : "";
        char text[128];
        int length = -1;
        switch (row_.type) {
        case kTableDatabaseRootType:
            length = std::snprintf(text, sizeof text, "dbRoot.v%d", gRootVersion.load(std::memory_order_relaxed));
            break;
        case kTableQuadtreeType:
            length = std::snprintf(text, sizeof text, "flatfile?q2-0%s", digits.c_str());
            break;
        // With digits 0, 1, 2, channel 5, data version 3 and compression on, this gives
        // "flatfile?f1c-0012-d.5.3"; the 0 before the digits is part of the format.
        case kDrawablesType:
            length = std::snprintf(text, sizeof text, "flatfile?f1%s-0%s-d.%u.%u", prefix, digits.c_str(),
                static_cast<unsigned>(id.channel()), static_cast<unsigned>(id.dataVersion()));
            break;
        case kTableImageryType:
            length = std::snprintf(
                text, sizeof text, "flatfile?f1-0%s-i.%u", digits.c_str(), static_cast<unsigned>(id.dataVersion()));
            break;
        case kTerrainType:
            length = std::snprintf(text, sizeof text, "flatfile?f1%s-0%s-t.%u", prefix, digits.c_str(),
                static_cast<unsigned>(id.dataVersion()));
            break;
        default:
            return nullptr;
        }
        // snprintf returns the length the full text needs, so a result of 128 or more means text
        // was cut off. The extra 1 in the capacity test is for the terminator.
        if (!buffer || length < 0 || static_cast<size_t>(length) >= sizeof text
            || static_cast<size_t>(length) + 1 > capacity)
            return nullptr;
        // Runs to length inclusive to copy the terminator too.
        for (int i = 0; i <= length; ++i)
            buffer[i] = static_cast<char16_t>(text[i]);
        return buffer;
    }

    bool preferNetwork() const override { return row_.preferNetwork; }

    std::atomic<ReferentBuilder*> builder_ { nullptr };

private:
    // Refers to a row of kNodeTypeTable, which has static storage and so outlives the type object.
    const NodeTypeRow& row_;
};

TableNodetype* gTypes[kTableSize] = {};

} // namespace

void registerNodeTypes()
{
    lockGlobal();
    // The first slot doubles as the "already registered" mark; testing it under the global lock
    // keeps a second call from registering the types twice.
    if (!gTypes[0]) {
        for (size_t i = 0; i < kTableSize; ++i) {
            gTypes[i] = new TableNodetype(kNodeTypeTable[i]);
            registerCacheNodetype(gTypes[i]);
        }
    }
    unlockGlobal();
}

bool setReferentBuilder(uint16_t key, ReferentBuilder* builder)
{
    for (TableNodetype* type : gTypes) {
        // The slots are null until registerNodeTypes has run, so an earlier call finds no match
        // and returns false.
        if (type && type->key() == key) {
            type->builder_.store(builder, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void setDatabaseRootVersion(int32_t version)
{
    gRootVersion.store(version, std::memory_order_relaxed);
}

void setCompressedPacketRequests(bool compressed)
{
    gCompressed.store(compressed, std::memory_order_relaxed);
}
