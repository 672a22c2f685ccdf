// Doubles for the clip-map tests: a tile store that hands out tiles as the
// test says (loaded at once, missing, failed) and records every request, an
// allocator of exact-size heap blocks (so a read past a tile shows under
// AddressSanitizer), and a JPEG encoder for decoder inputs.
#pragma once

#include "common/base/TaggedMemory.h"
#include "data/CacheNode.h"
#include "globe/ImageryTile.h"
#include "globe/ImageryTileSource.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

class ExactHeap final : public Allocator {
public:
    ~ExactHeap() override;
    void* allocate(size_t size) override;
    void free(void* block) override;
    size_t outstanding() const { return live_.size(); }

private:
    std::set<void*> live_;
};

// RGB rows (top first) as a baseline JPEG of quality 100.
Bytes encodeJpeg(int width, int height, const Bytes& rgb);
// A file of the source tree.
Bytes readSourceFile(const std::string& relativePath);

class FakeTileStore final : public ImageryTileStore {
public:
    struct Request {
        CacheNodeId id;
        int8_t priority;
        bool blocking;
    };

    // texels: tile plus border per side; bytesPerTexel 3 or 2.
    FakeTileStore(uint32_t texels, uint32_t bytesPerTexel);
    ~FakeTileStore() override;

    // Which tiles load when asked for (default: all), and which fail.
    std::function<bool(const CacheNodeId&)> available = [](const CacheNodeId&) { return true; };
    std::function<bool(const CacheNodeId&)> failing = [](const CacheNodeId&) { return false; };
    PriorityRule rule { 1, 4 };
    // Called before every answer to getTile, with the running count of calls.
    std::function<void(const CacheNodeId&, int call)> beforeAnswer;

    CacheNode* getNode(const CacheNodeId& id) override;
    void releaseNode(CacheNode* node) override;
    const ImageryTile* getTile(CacheNode* node, int8_t priority) override;
    const ImageryTile* getTileBlocking(CacheNode* node) override;
    bool isLoaded(CacheNode* node) override;
    bool hasFailed(CacheNode* node) override;
    PriorityRule priorityRule() override { return rule; }

    const std::vector<Request>& requests() const { return requests_; }
    void clearRequests() { requests_.clear(); }
    // References held on nodes, summed over all nodes.
    int references() const;
    // Forgets a loaded tile's pixels (as a purge would): the next request
    // loads it again into a new block.
    void purge(const CacheNodeId& id);
    // The tile of a loaded node, or null.
    const ImageryTile* tileOf(const CacheNodeId& id) const;

private:
    struct Entry {
        CacheNode node;
        Bytes pixels;
        ImageryTile tile {};
        bool loaded = false;
        int references = 0;
    };
    using Key = std::array<uint32_t, 4>;
    const ImageryTile* load(Entry& entry);
    Entry* entryOf(CacheNode* node);

    uint32_t texels_;
    uint32_t bytesPerTexel_;
    std::map<Key, std::unique_ptr<Entry>> entries_;
    std::vector<Request> requests_;
    int calls_ = 0;
};

// Text of a node id's path digits ("031").
std::string digitsOf(const CacheNodeId& id);
