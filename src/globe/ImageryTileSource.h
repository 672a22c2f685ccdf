// ImageryTileSource: one imagery tile (or one level's tiling) of the clip
// texture: where it lies in its level, its size, its imagery version and,
// once first asked for, its cache node. It names the tile (cache node id and
// request), asks for its pixels with a priority and finds a texel in them.
//
// Tiles are reached through an ImageryTileStore, the node cache in the
// program and a fake in tests. Main thread only; the store locks what the
// fetcher shares.
#pragma once

#include "common/shell/CacheNodeId.h"
#include "data/NodeCache.h"

#include <cstdint>

struct CacheNode;
struct ImageryTile;

// The node cache as the clip texture uses it.
class ImageryTileStore {
public:
    virtual ~ImageryTileStore() = default;
    // The node of id with one reference; null when none can be had.
    virtual CacheNode* getNode(const CacheNodeId& id) = 0;
    virtual void releaseNode(CacheNode* node) = 0;
    // The tile when loaded; otherwise the node is queued with priority.
    virtual const ImageryTile* getTile(CacheNode* node, int8_t priority) = 0;
    // Loads the node now; its tile or null.
    virtual const ImageryTile* getTileBlocking(CacheNode* node) = 0;
    virtual bool isLoaded(CacheNode* node) = 0;
    virtual bool hasFailed(CacheNode* node) = 0;
    // Base and scale of imagery request priorities.
    virtual PriorityRule priorityRule() = 0;
};

// The process's node cache as a store.
ImageryTileStore& nodeCacheTileStore();

class ImageryTileSource {
public:
    // A level's own source: origin (0, 0), version 1, one tile across.
    ImageryTileSource(ImageryTileStore& store, uint32_t tileWidth, uint32_t tileHeight, uint32_t bytesPerTexel);
    ~ImageryTileSource(); // releases the node
    ImageryTileSource(const ImageryTileSource&) = delete;
    ImageryTileSource& operator=(const ImageryTileSource&) = delete;

    // A new source at origin (texels of the level) with version, sharing
    // this one's tile size, level size in tiles and texel size.
    ImageryTileSource* derive(int32_t originX, int32_t originY, uint32_t version) const;

    // The tile's pixels, or null (queued for fetching unless blocking).
    const ImageryTile* getPixels(bool blocking, int8_t rank);
    // Whether the pixels are there; in forced mode a tile that is missing
    // and has not failed sets *stopFlag.
    bool isReady(int8_t rank, bool force, bool* stopFlag);
    // The texel (x, y) of the level inside the tile image, or null when the
    // pixels are not there or the texel lies outside the tile.
    const uint8_t* getPixelAddress(int32_t x, int32_t y, uint32_t border);
    void releaseNode();

    // The tile's cache node id (digits from the origin, coarsest first).
    CacheNodeId nodeId() const;
    // The request priority of a rank.
    static int8_t priorityOf(PriorityRule rule, int8_t rank);

    void setTileSize(uint32_t width, uint32_t height);
    void setLevelTiles(uint32_t across, uint32_t down);
    void setVersion(uint32_t version) { version_ = version; }

    int32_t originX() const { return originX_; }
    int32_t originY() const { return originY_; }
    uint32_t tileWidth() const { return tileWidth_; }
    uint32_t tileHeight() const { return tileHeight_; }
    uint32_t levelTilesX() const { return levelTilesX_; }
    uint32_t levelTilesY() const { return levelTilesY_; }
    uint32_t log2TileWidth() const { return log2TileWidth_; }
    uint32_t log2TileHeight() const { return log2TileHeight_; }
    uint32_t log2LevelSize() const { return log2LevelSize_; }
    uint32_t version() const { return version_; }
    uint32_t bytesPerTexel() const { return bytesPerTexel_; }
    uint32_t byteSize() const { return bytesPerTexel_ * tileWidth_ * tileHeight_; }
    CacheNode* node() const { return node_; }
    ImageryTileStore& store() const { return store_; }

private:
    void computeLogs();
    bool buildNode();

    ImageryTileStore& store_;
    CacheNode* node_ = nullptr;
    int32_t originX_ = 0;
    int32_t originY_ = 0;
    uint32_t tileWidth_;
    uint32_t tileHeight_;
    uint32_t levelTilesX_ = 1;
    uint32_t levelTilesY_ = 1;
    uint32_t log2TileWidth_ = 0;
    uint32_t log2TileHeight_ = 0;
    uint32_t version_ = 1;
    uint32_t log2LevelSize_ = 0;
    uint32_t bytesPerTexel_;
};

// Index of the lowest set bit (sizes are powers of two); 32 for 0.
uint32_t lowestSetBit(uint64_t value);
