/*
 * Keeps two fixed tables of pool pointers in static storage and translates between a pool, its
 * table position and its one-byte code. Registration picks the table and position, and refreshCode
 * derives the code from them, so a change of position or of the bootstrap mark has to be followed
 * by a refresh. Lookups by code index a table directly, while findOwningPool asks the active pools
 * in turn. The tables hold plain pointers and do not own the pools, which is why a pool's
 * destructor removes it.
 */
#include "kit/core/igMemoryPool.h"

#include <algorithm>

namespace {

// A pool code is one byte holding 2 x position + registry bit, so each
// registry has room for 128 positions.
constexpr size_t kMaxRegistryPositions = 128;

struct Registry {
    igMemoryPool* entries[kMaxRegistryPositions];
    size_t count; // entries in use or emptied; positions at and above are unused
};

// Constant-initialised and trivially destructible, so pools may register
// from static initialisers and leave it during static destruction.
struct PoolRegistry {
    Registry primary;
    Registry secondary;
    igMemoryPool* current;
    igMemoryPool* defaultPool;
    bool bootstrapped;
};

constinit PoolRegistry gRegistry = {};

Registry& registryFor(bool secondary)
{
    return secondary ? gRegistry.secondary : gRegistry.primary;
}

} // namespace

// Stands outside the unnamed namespace because the friend declaration in igMemoryPool names a
// struct of the enclosing scope.
struct PoolRegistryAccess {
    static void refreshCode(igMemoryPool* pool)
    {
        // Position 3 in the secondary registry gives 2 * 3 + 1 = 7; the highest position, 127,
        // gives 255 and still fits the byte.
        pool->_poolCode = gRegistry.bootstrapped && pool->_registryPosition >= 0
            ? static_cast<uint8_t>(2 * pool->_registryPosition + (pool->_inSecondaryRegistry ? 1 : 0))
            : 0;
    }
    static void refreshAllCodes()
    {
        for (Registry* registry : { &gRegistry.primary, &gRegistry.secondary }) {
            for (size_t i = 0; i < registry->count; ++i) {
                if (registry->entries[i] != nullptr)
                    refreshCode(registry->entries[i]);
            }
        }
    }
};

igMemoryPool::~igMemoryPool()
{
    // Does nothing if userDestruct already unregistered the pool, since its position is then -1.
    unregisterPool(this);
    if (gRegistry.current == this)
        gRegistry.current = nullptr;
    if (gRegistry.defaultPool == this)
        gRegistry.defaultPool = nullptr;
}

igResult igMemoryPool::setThreadSafe(bool)
{
    return kFailure;
}

igResult igMemoryPool::registerPool(igMemoryPool* pool)
{
    if (pool == nullptr)
        return kFailure;
    if (pool->_registryPosition >= 0)
        return kSuccess;
    // A virtual call, pure in the base, so registration has to wait until the derived pool is
    // constructed; userConstruct serves that purpose.
    bool secondary = pool->usesSecondaryRegistry();
    Registry& registry = registryFor(secondary);
    size_t position = 0;
    // Stops at the first emptied entry, or at count when there is none: with entries A, null, C
    // the new pool takes position 1 and count stays 3.
    while (position < registry.count && registry.entries[position] != nullptr)
        ++position;
    if (position >= kMaxRegistryPositions)
        return kFailure;
    registry.entries[position] = pool;
    registry.count = std::max(registry.count, position + 1);
    pool->_registryPosition = static_cast<int>(position);
    pool->_inSecondaryRegistry = secondary;
    PoolRegistryAccess::refreshCode(pool);
    return kSuccess;
}

void igMemoryPool::unregisterPool(igMemoryPool* pool)
{
    if (pool == nullptr || pool->_registryPosition < 0)
        return;
    Registry& registry = registryFor(pool->_inSecondaryRegistry);
    size_t position = static_cast<size_t>(pool->_registryPosition);
    // The entry is emptied but count is not lowered and nothing moves up, so the codes of the
    // other pools keep their meaning.
    if (position < registry.count && registry.entries[position] == pool)
        registry.entries[position] = nullptr;
    pool->_registryPosition = -1;
    PoolRegistryAccess::refreshCode(pool);
}

igMemoryPool* igMemoryPool::getPoolByIndex(uint32_t code)
{
    const Registry& registry = registryFor((code & 1) != 0);
    // Code 7 is odd, so it reads secondary position 3. Code 0 reads primary position 0, which is
    // therefore also where codes from before the end of the bootstrap lead.
    size_t position = code / 2;
    return position < registry.count ? registry.entries[position] : nullptr;
}

igMemoryPool* igMemoryPool::findOwningPool(const void* block)
{
    if (block == nullptr)
        return nullptr;
    const Registry& secondary = gRegistry.secondary;
    for (size_t i = secondary.count; i-- > 0;) {
        igMemoryPool* pool = secondary.entries[i];
        if (pool != nullptr && pool->isActive() && pool->owns(block))
            return pool;
    }
    const Registry& primary = gRegistry.primary;
    for (size_t i = 0; i < primary.count; ++i) {
        igMemoryPool* pool = primary.entries[i];
        if (pool != nullptr && pool->isActive() && pool->owns(block))
            return pool;
    }
    return nullptr;
}

void igMemoryPool::createRegistries()
{
    // The tables are static, so creating them amounts to clearing them.
    destroyRegistries();
}

void igMemoryPool::destroyRegistries()
{
    for (Registry* registry : { &gRegistry.primary, &gRegistry.secondary }) {
        for (size_t i = 0; i < registry->count; ++i) {
            if (igMemoryPool* pool = registry->entries[i]) {
                // The pools themselves live on; position -1 makes their later unregistering a
                // no-op and lets them register again.
                pool->_registryPosition = -1;
                pool->_poolCode = 0;
            }
            registry->entries[i] = nullptr;
        }
        registry->count = 0;
    }
    gRegistry.current = nullptr;
    gRegistry.defaultPool = nullptr;
    gRegistry.bootstrapped = false;
}

void igMemoryPool::setBootstrapped(bool finished)
{
    gRegistry.bootstrapped = finished;
    PoolRegistryAccess::refreshAllCodes();
}

igMemoryPool* igMemoryPool::getCurrentPool()
{
    return gRegistry.current;
}

void igMemoryPool::setCurrentPool(igMemoryPool* pool)
{
    gRegistry.current = pool;
}

igMemoryPool* igMemoryPool::getDefaultPool()
{
    return gRegistry.defaultPool;
}

void igMemoryPool::setDefaultPool(igMemoryPool* pool)
{
    gRegistry.defaultPool = pool;
}
