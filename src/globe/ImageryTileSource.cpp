/*
 * Names one imagery tile by its place in a level, requests its pixels through a store and finds
 * single texels in them. Tile size and tiling feed computeLogs, the logs and the origin feed
 * nodeId, and buildNode uses that id to take one node reference that later requests reuse. isReady
 * and getPixelAddress both go through getPixels, and releaseNode, also run by the destructor,
 * gives the reference back.
 */
#include "globe/ImageryTileSource.h"

#include "globe/ImageryTile.h"

#include <algorithm>

namespace {

constexpr uint32_t kImageryNodeType = 5;
constexpr uint32_t kImageryTypeVersion = 1;

class NodeCacheTileStore final : public ImageryTileStore {
public:
    CacheNode* getNode(const CacheNodeId& id) override
    {
        NodeCache* cache = getNodeCache();
        return cache != nullptr ? cache->getNode(id) : nullptr;
    }
    void releaseNode(CacheNode* node) override
    {
        if (NodeCache* cache = getNodeCache())
            cache->releaseNode(node);
    }
    const ImageryTile* getTile(CacheNode* node, int8_t priority) override
    {
        NodeCache* cache = getNodeCache();
        return cache != nullptr ? static_cast<const ImageryTile*>(cache->getReferent(node, priority)) : nullptr;
    }
    const ImageryTile* getTileBlocking(CacheNode* node) override
    {
        NodeCache* cache = getNodeCache();
        return cache != nullptr ? static_cast<const ImageryTile*>(cache->getReferentBlocking(node, 0)) : nullptr;
    }
    // Reads the node directly, so it must not be null; getPixels makes sure of that by calling
    // buildNode first.
    bool isLoaded(CacheNode* node) override { return node->has(kNodeLoaded); }
    bool hasFailed(CacheNode* node) override { return node->has(kNodeFailed); }
    PriorityRule priorityRule() override
    {
        NodeCache* cache = getNodeCache();
        return cache != nullptr ? cache->imageryPriority() : PriorityRule { 0, 0 };
    }
};

} // namespace

ImageryTileStore& nodeCacheTileStore()
{
    static NodeCacheTileStore store;
    return store;
}

uint32_t lowestSetBit(uint64_t value)
{
    // The count-trailing-zeros builtin is undefined for 0. 256 gives 8, while a size that is no
    // power of two gives only its lowest bit: 384 gives 7.
    if (value == 0)
        return 32;
    return std::min<uint32_t>(32, static_cast<uint32_t>(__builtin_ctzll(value)));
}

ImageryTileSource::ImageryTileSource(
    ImageryTileStore& store, uint32_t tileWidth, uint32_t tileHeight, uint32_t bytesPerTexel)
    : store_(store)
    , tileWidth_(tileWidth)
    , tileHeight_(tileHeight)
    , bytesPerTexel_(bytesPerTexel)
{
    computeLogs();
}

ImageryTileSource::~ImageryTileSource()
{
    releaseNode();
}

void ImageryTileSource::computeLogs()
{
    log2TileWidth_ = lowestSetBit(tileWidth_);
    log2TileHeight_ = lowestSetBit(tileHeight_);
    log2LevelSize_
        = lowestSetBit(std::max(uint64_t { levelTilesX_ } * tileWidth_, uint64_t { levelTilesY_ } * tileHeight_));
}

void ImageryTileSource::setTileSize(uint32_t width, uint32_t height)
{
    tileWidth_ = width;
    tileHeight_ = height;
    computeLogs();
}

void ImageryTileSource::setLevelTiles(uint32_t across, uint32_t down)
{
    levelTilesX_ = across;
    levelTilesY_ = down;
    computeLogs();
}

ImageryTileSource* ImageryTileSource::derive(int32_t originX, int32_t originY, uint32_t version) const
{
    // The caller owns the new source. It starts without a node and takes its own reference on
    // first use.
    auto* source = new ImageryTileSource(store_, tileWidth_, tileHeight_, bytesPerTexel_);
    source->originX_ = originX;
    source->originY_ = originY;
    source->version_ = version;
    source->setLevelTiles(levelTilesX_, levelTilesY_);
    return source;
}

CacheNodeId ImageryTileSource::nodeId() const
{
    // One digit per quadtree step from the level's top bit down to the
    // tile's own size: the quadrant of the origin, counted counter-clockwise
    // from the lower left with v growing upwards.
    static constexpr uint8_t kQuadrant[2][2] = { { 0, 3 }, { 1, 2 } }; // [x bit][y bit]
    const uint32_t finest = std::max(log2TileWidth_, log2TileHeight_);
    uint8_t digits[CacheNodeId::kMaxDigits] = {};
    uint32_t count = 0;
    // With 256-texel tiles in a 4x4 level the logs are 8 and 10, so bits 9 and 8 are read. Origin
    // (256, 512) has x bits 0, 1 and y bits 1, 0, which gives digits 3, 1. A level of one tile
    // gives no digits.
    for (int32_t bit = static_cast<int32_t>(log2LevelSize_) - 1;
         bit >= static_cast<int32_t>(finest) && count < CacheNodeId::kMaxDigits; --bit) {
        const uint32_t x = (static_cast<uint32_t>(originX_) >> bit) & 1;
        const uint32_t y = (static_cast<uint32_t>(originY_) >> bit) & 1;
        digits[count++] = kQuadrant[x][y];
    }
    return makeCacheNodeId(kImageryNodeType, kImageryTypeVersion, static_cast<uint16_t>(version_), count, digits, 0);
}

bool ImageryTileSource::buildNode()
{
    // The node is kept once found, so a later change of version, tile size or tiling does not
    // reach requests until releaseNode is called. A null answer is not remembered, and the next
    // call asks again.
    if (node_ == nullptr)
        node_ = store_.getNode(nodeId());
    return node_ != nullptr;
}

int8_t ImageryTileSource::priorityOf(PriorityRule rule, int8_t rank)
{
    if (rule.scale > 127)
        return 127;
    // Formed in 64 bits and clamped before narrowing: offset 10, scale 2 and rank -80 give -150,
    // returned as -128.
    const int64_t priority = int64_t { rule.offset } + int64_t { rule.scale } * rank;
    return static_cast<int8_t>(std::clamp<int64_t>(priority, -128, 127));
}

const ImageryTile* ImageryTileSource::getPixels(bool blocking, int8_t rank)
{
    if (!buildNode())
        return nullptr;
    // A failed tile is never asked for again, not even by a forced load.
    if (store_.hasFailed(node_))
        return nullptr;
    if (blocking && !store_.isLoaded(node_))
        return store_.getTileBlocking(node_);
    return store_.getTile(node_, priorityOf(store_.priorityRule(), rank));
}

bool ImageryTileSource::isReady(int8_t rank, bool force, bool* stopFlag)
{
    const ImageryTile* pixels = getPixels(force, rank);
    // The flag is raised here but not cleared, so one flag can gather the result of several tiles;
    // it must be reset by the caller.
    if (pixels == nullptr && force && stopFlag != nullptr && node_ != nullptr && !store_.hasFailed(node_))
        *stopFlag = true;
    return pixels != nullptr;
}

const uint8_t* ImageryTileSource::getPixelAddress(int32_t x, int32_t y, uint32_t border)
{
    const ImageryTile* tile = getPixels(false, 0);
    if (tile == nullptr)
        return nullptr;
    // With origin 512 and border 1, x 512 falls in column 1 and x 511 in the border column 0. A
    // tile whose texel size differs from this source's gives null, as does a position outside the
    // image.
    const int64_t column = int64_t { x } - originX_ + border;
    const int64_t row = int64_t { y } - originY_ + border;
    if (column < 0 || row < 0 || column >= tile->width || row >= tile->height || tile->bytesPerTexel != bytesPerTexel_)
        return nullptr;
    return tile->pixels + (row * tile->width + column) * tile->bytesPerTexel;
}

void ImageryTileSource::releaseNode()
{
    if (node_ != nullptr)
        store_.releaseNode(node_);
    node_ = nullptr;
}
