// Two ways outside bytes reach the clip map. The first byte chooses:
//   bit 0 clear: the rest is a tile as it arrives from the server or the
//     disk cache, decoded as the imagery node type does it; bit 1 picks the
//     texel format (RGB24 or RGBA5551), bit 2 the border, bits 3-5 the tile
//     size (16 << n, capped at 256) and bit 6 whether it is the whole level's
//     tile. A tile either fails or comes out exactly tile plus border square,
//     every byte of it readable.
//   bit 0 set: the rest is settings text read into the registry, from which
//     the clip texture is built and driven for a few frames over a store in
//     which every tile exists. Whatever the text says, the settings are
//     checked first and nothing reads outside the levels' tables.
#include "RegistryUnderTest.h"

#include "common/base/TaggedMemory.h"
#include "common/registry/ReadPolicy.h"
#include "globe/ClipTexture.h"
#include "globe/ImageryTile.h"
#include "globe/ImageryTileSource.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace {

class HeapArena final : public Allocator {
public:
    ~HeapArena() override
    {
        for (void* block : live_)
            std::free(block);
    }
    void* allocate(size_t size) override
    {
        void* block = std::malloc(size ? size : 1);
        if (block)
            live_.insert(block);
        return block;
    }
    void free(void* block) override
    {
        if (live_.erase(block))
            std::free(block);
    }

private:
    std::set<void*> live_;
};

// Every tile exists at once: grey texels of the size the settings give.
class EveryTileStore final : public ImageryTileStore {
public:
    EveryTileStore(uint32_t texels, uint32_t bytesPerTexel)
        : pixels_(size_t { texels } * texels * bytesPerTexel, 0x80)
        , tile_ { pixels_.data(), texels, texels, bytesPerTexel, pixels_.size() }
    {
    }
    ~EveryTileStore() override
    {
        // Every node handed out was given back.
        if (references_ != 0)
            std::abort();
    }
    CacheNode* getNode(const CacheNodeId& id) override
    {
        ++references_;
        nodes_.push_back(std::make_unique<CacheNode>());
        nodes_.back()->id = id;
        return nodes_.back().get();
    }
    void releaseNode(CacheNode*) override { --references_; }
    const ImageryTile* getTile(CacheNode*, int8_t) override { return &tile_; }
    const ImageryTile* getTileBlocking(CacheNode*) override { return &tile_; }
    bool isLoaded(CacheNode*) override { return true; }
    bool hasFailed(CacheNode*) override { return false; }
    PriorityRule priorityRule() override { return { 1, 4 }; }

private:
    std::vector<uint8_t> pixels_;
    ImageryTile tile_;
    std::vector<std::unique_ptr<CacheNode>> nodes_;
    int references_ = 0;
};

void decodeTile(uint8_t choice, const uint8_t* data, size_t size)
{
    ImageryDecodeSettings settings;
    settings.intFormat = (choice & 2) ? kImageryFormatRgba5551 : kImageryFormatRgb24;
    settings.borderWidth = (choice & 4) ? 1 : 0;
    settings.tileSize = 16 << std::min((choice >> 3) & 7, 4);
    const bool whole = (choice & 0x40) != 0;
    HeapArena arena;
    const ImageryTile* tile = decodeImageryTile(data, size, settings, whole, &arena);
    if (tile == nullptr)
        return;
    const uint32_t side = uint32_t(settings.tileSize + 2 * settings.borderWidth);
    const uint32_t bytesPerTexel = settings.intFormat == kImageryFormatRgba5551 && !whole ? 2 : 3;
    if (tile->width != side || tile->height != side || tile->bytesPerTexel != bytesPerTexel
        || tile->byteSize != size_t { side } * side * bytesPerTexel)
        std::abort();
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < tile->byteSize; ++i)
        sink = sink ^ tile->pixels[i];
}

void buildFromText(const uint8_t* data, size_t size)
{
    RegistryUnderTest registry;
    registry.root()->readText(std::string_view(reinterpret_cast<const char*>(data), size), mwReadPolicy::trustedFile());
    mwRoot* root = registry.arena.rootBlock;
    if (root == nullptr)
        return;
    const ClipTextureSettings settings = readClipTextureSettings(*root, 2048, false);
    EveryTileStore store(
        uint32_t(settings.tileSize + 2 * settings.borderWidth), bytesPerTexelOfFormat(settings.intFormat));
    auto texture = ClipTexture::build(settings, nullptr, store, [] { return 0.0; });
    const double centres[][2] = { { 0.5, 0.5 }, { 0.001, 0.999 }, { 0.9999, 0.25 } };
    for (const auto& centre : centres) {
        texture->setCentre(centre[0], centre[1]);
        for (uint32_t i = 0; i < texture->clipLevelCount(); ++i) {
            ClipLevel& level = *texture->level(i);
            const double t = double(settings.tileSize) / (texture->virtualSize() >> i);
            const uint8_t neighbours[8] = { 1, 1, 1, 1, 1, 1, 1, 1 };
            level.mark(centre[0], centre[1], centre[0] + t, centre[1] + t, 1, neighbours, 0);
        }
        texture->requestWholeLevel(1);
        bool stop = false;
        texture->update(true, &stop);
        texture->finestLevelFor(centre[0] - 0.01, centre[1] - 0.01, centre[0] + 0.01, centre[1] + 0.01);
        texture->finestLevelFor(centre[0], centre[1], centre[0], centre[1]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        buildFromText(data + 1, size - 1);
    else
        decodeTile(data[0], data + 1, size - 1);
    return 0;
}
