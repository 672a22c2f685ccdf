#include "kit/core/igMemoryPool.h"

#include <vector>

namespace {

// A pool code is one byte holding 2 x position + registry bit, so each
// registry has room for 128 positions.
constexpr size_t kMaxRegistryPositions = 128;
// Both registries start with room for 4 pools and grow by 4.
constexpr size_t kRegistryGrowth = 4;

struct PoolRegistry {
  std::vector<igMemoryPool*> primary;
  std::vector<igMemoryPool*> secondary;
  igMemoryPool* current = nullptr;
  igMemoryPool* defaultPool = nullptr;
  bool bootstrapped = false;
};

// Never destroyed, so pools that outlive static destruction can still leave it.
PoolRegistry& registry()
{
  static PoolRegistry* instance = new PoolRegistry;
  return *instance;
}

std::vector<igMemoryPool*>& registryFor(bool secondary)
{
  return secondary ? registry().secondary : registry().primary;
}

}  // namespace

igMemoryPool::~igMemoryPool()
{
  unregisterPool(this);
  if (registry().current == this) registry().current = nullptr;
  if (registry().defaultPool == this) registry().defaultPool = nullptr;
}

igResult igMemoryPool::setThreadSafe(bool)
{
  return kFailure;
}

igResult igMemoryPool::registerPool(igMemoryPool* pool)
{
  if (pool == nullptr) return kFailure;
  if (pool->_registryPosition >= 0) return kSuccess;
  bool secondary = pool->usesSecondaryRegistry();
  std::vector<igMemoryPool*>& entries = registryFor(secondary);
  size_t position = 0;
  while (position < entries.size() && entries[position] != nullptr) ++position;
  if (position >= kMaxRegistryPositions) return kFailure;
  if (position == entries.size()) {
    if (entries.size() == entries.capacity()) entries.reserve(entries.capacity() + kRegistryGrowth);
    entries.push_back(pool);
  } else {
    entries[position] = pool;
  }
  pool->_registryPosition = static_cast<int>(position);
  pool->_inSecondaryRegistry = secondary;
  return kSuccess;
}

void igMemoryPool::unregisterPool(igMemoryPool* pool)
{
  if (pool == nullptr || pool->_registryPosition < 0) return;
  std::vector<igMemoryPool*>& entries = registryFor(pool->_inSecondaryRegistry);
  size_t position = static_cast<size_t>(pool->_registryPosition);
  if (position < entries.size() && entries[position] == pool) entries[position] = nullptr;
  pool->_registryPosition = -1;
}

uint8_t igMemoryPool::getPoolIndex(const igMemoryPool* pool)
{
  if (!registry().bootstrapped || pool == nullptr || pool->_registryPosition < 0) return 0;
  return static_cast<uint8_t>(2 * pool->_registryPosition + (pool->_inSecondaryRegistry ? 1 : 0));
}

igMemoryPool* igMemoryPool::getPoolByIndex(uint32_t code)
{
  const std::vector<igMemoryPool*>& entries = registryFor((code & 1) != 0);
  size_t position = code / 2;
  return position < entries.size() ? entries[position] : nullptr;
}

igMemoryPool* igMemoryPool::findOwningPool(const void* block)
{
  if (block == nullptr) return nullptr;
  const PoolRegistry& pools = registry();
  for (auto it = pools.secondary.rbegin(); it != pools.secondary.rend(); ++it) {
    if (*it != nullptr && (*it)->isActive() && (*it)->owns(block)) return *it;
  }
  for (igMemoryPool* pool : pools.primary) {
    if (pool != nullptr && pool->isActive() && pool->owns(block)) return pool;
  }
  return nullptr;
}

void igMemoryPool::createRegistries()
{
  destroyRegistries();
  registry().primary.reserve(kRegistryGrowth);
  registry().secondary.reserve(kRegistryGrowth);
}

void igMemoryPool::destroyRegistries()
{
  PoolRegistry& pools = registry();
  for (std::vector<igMemoryPool*>* entries : {&pools.primary, &pools.secondary}) {
    for (igMemoryPool* pool : *entries) {
      if (pool != nullptr) pool->_registryPosition = -1;
    }
    std::vector<igMemoryPool*>().swap(*entries);
  }
  pools.current = nullptr;
  pools.defaultPool = nullptr;
  pools.bootstrapped = false;
}

void igMemoryPool::setBootstrapped(bool finished)
{
  registry().bootstrapped = finished;
}

igMemoryPool* igMemoryPool::getCurrentPool()
{
  return registry().current;
}

void igMemoryPool::setCurrentPool(igMemoryPool* pool)
{
  registry().current = pool;
}

igMemoryPool* igMemoryPool::getDefaultPool()
{
  return registry().defaultPool;
}

void igMemoryPool::setDefaultPool(igMemoryPool* pool)
{
  registry().defaultPool = pool;
}
