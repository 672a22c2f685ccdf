/*
 * Binds the globe's settings to registry values, holds the one shared services object and turns
 * cache nodes into data requests. The three packet functions differ only in the priority rule they
 * take from the cache; requestReferent does the work for them all. In normal mode it asks the
 * cache with a priority; in synchronised mode it makes a blocking try, and a miss sets a frame
 * flag that turns away later requests until begin() clears it.
 */
#include "globe/GlobeServices.h"

#include "common/registry/SettingNumber.h"
#include "common/registry/Value.h"
#include "data/NodeCache.h"

#include <algorithm>

GlobeSettings GlobeSettings::bind(mwValue* root)
{
    GlobeSettings s;
    // With no tree every member stays null, so number() and flag() give their fallbacks.
    if (root == nullptr)
        return s;
    s.cullingBox = root->find(u"view.cullingBox");
    s.geolocation = root->find(u"view.geolocation");
    s.position = root->find(u"view.position");
    s.worldOrigin = root->find(u"view.worldOrigin");
    s.worldMatrixDP = root->find(u"view.worldMatrixDP");
    s.perspMatrix = root->find(u"view.perspMatrix");
    s.nearDistance = root->find(u"view.near");
    s.altFocusLon = root->find(u"view.altFocusLon");
    s.altFocusLat = root->find(u"view.altFocusLat");
    s.altFocusAlt = root->find(u"view.altFocusAlt");
    s.focusLevel = root->find(u"view.focusLevel");
    s.terrainStreaming = root->find(u"export.legend.terrainStreaming");
    s.legendTerrain = root->find(u"export.legend.terrain");
    s.terrainAdditionalLevels = root->find(u"terrain.additionalLevels");
    s.blendSubLevels = root->find(u"terrain.blendSubLevels");
    s.vectorAdditionalLevels = root->find(u"vectors.additionalLevels");
    s.synchronization = root->find(u"synchronization.enable");
    s.texturing = root->find(u"state.texturing");
    return s;
}

double GlobeSettings::number(mwValue* value, double fallback) const
{
    return settingNumber(value, fallback);
}

bool GlobeSettings::flag(mwValue* value, bool fallback) const
{
    if (value == nullptr)
        return fallback;
    return number(value, fallback ? 1.0 : 0.0) != 0.0;
}

bool GlobeSettings::terrainStreamingNow() const
{
    // The kind is tested before data.b is read, because that byte holds a flag only in a Bool
    // value.
    return terrainStreaming != nullptr && terrainStreaming->kind() == mwKind::Bool && terrainStreaming->data.b != 0;
}

void* GlobeSettings::pointer(mwValue* value) const
{
    if (value == nullptr || value->kind() != mwKind::Ptr)
        return nullptr;
    return value->getPtr();
}

GlobeServices& globeServices()
{
    static GlobeServices services;
    return services;
}

int32_t globeFrame()
{
    return static_cast<int32_t>(changeCounter.load(std::memory_order_relaxed));
}

int8_t requestPriority(const PriorityRule& rule, const CacheNode* node)
{
    if (rule.scale > 127)
        return 127;
    // The level is the low byte of words[1], taken as signed: 0x0C is 12, 0xFF is -1.
    const int32_t level = static_cast<int8_t>(node->id.words[1] & 0xFF);
    // Worked in 64 bits so that the product cannot overflow before the clamp. Offset 10, scale 5,
    // level 12 gives 70; offset 100, scale 10, level 20 gives 300, clamped to 127.
    const int64_t priority = int64_t(rule.offset) + int64_t(rule.scale) * level;
    return static_cast<int8_t>(std::clamp<int64_t>(priority, -128, 127));
}

void* requestReferent(CacheNode* node, const PriorityRule& rule)
{
    GlobeServices& services = globeServices();
    if (node == nullptr || services.cache == nullptr)
        return nullptr;
    if (!services.synchronisedMode())
        return services.cache->getReferent(node, requestPriority(rule, node));
    // After one miss each later request in the frame returns null, even for a node that is already
    // loaded.
    if (services.synchronised.incomplete)
        return nullptr;
    void* referent = services.cache->getReferentBlocking(node, 0);
    // A node marked failed leaves the flag alone, so the other nodes of the frame still get their
    // blocking try.
    if (referent == nullptr && !node->has(kNodeFailed))
        services.synchronised.markIncomplete(static_cast<uint32_t>(globeFrame()));
    return referent;
}

void* requestQuadtreePacket(CacheNode* node)
{
    NodeCache* cache = globeServices().cache;
    return cache ? requestReferent(node, cache->quadtreePriority()) : nullptr;
}

void* requestTerrainPacket(CacheNode* node)
{
    NodeCache* cache = globeServices().cache;
    return cache ? requestReferent(node, cache->terrainPriority()) : nullptr;
}

void* requestDrawablesPacket(CacheNode* node)
{
    NodeCache* cache = globeServices().cache;
    return cache ? requestReferent(node, cache->drawablesPriority()) : nullptr;
}
