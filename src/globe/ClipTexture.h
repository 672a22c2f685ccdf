// ClipTexture: the imagery of the whole globe as one virtual texture pyramid
// of N levels, level i being V >> i texels square (V = 2^(N - 1)). The fine
// levels are clip levels (a clipSize window around the centre, ClipLevel);
// the level exactly one tile across is the whole level, held with all
// coarser ones in one mip-mapped texture, the whole texture (this object's
// TextureLevel base).
//
// Per frame: setCentre, the quad tree's marks, update() within the upload
// budget (coarser levels first, then finer ones, then the rest), then
// finestLevelFor() and setLevelTextureMatrix() for each terrain tile drawn.
// The settings arrive checked (readClipTextureSettings); the decoder's
// snapshot is published when the texture is built. Main thread only.
#pragma once

#include "globe/ClipLevel.h"
#include "globe/ImageryTile.h"
#include "globe/TextureLevel.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class ImageryTileStore;
class ImageryTileSource;
class igVisualContext;
struct mwRoot;

// The clip texture's settings (root.tex1, root.export.options.tex1 and the
// few others it reads), checked.
struct ClipTextureSettings {
    int32_t numLevels = 31; // N, 1..31
    int32_t tileSize = 256; // a power of two in 16..1024
    int32_t orgX = 0; // texel origin of the root tile source, inside [0, V)
    int32_t orgY = 0;
    int32_t magFilter = 1;
    int32_t minFilter = 1;
    double loadTimeLimit = 0.002; // seconds of uploads a frame, 0.0005..1
    int32_t minNOffset = 3; // level offset of the loading order
    int32_t minTOffset = 9; // the same with terrain streaming
    int32_t borderWidth = 0; // 0 or 1
    int32_t clipSize = 512; // a power of two from the tile size to the largest texture
    int32_t intFormat = kImageryFormatRgb24; // 5 or 8
    bool terrainStreaming = false;
    float anisotropyFraction = 0.0f;
    bool directXLayout = false;
};

// Reads and checks the settings: a value outside its range is replaced by
// its default (the clip size by the largest allowed) and logged on the
// error channel. maxTextureSize is GL_MAX_TEXTURE_SIZE.
ClipTextureSettings readClipTextureSettings(mwRoot& root, int32_t maxTextureSize, bool directXLayout);
// Checks settings taken from elsewhere in the same way; messages go to the
// error channel.
ClipTextureSettings checkClipTextureSettings(ClipTextureSettings settings, int32_t maxTextureSize);

class ClipTexture : public TextureLevel {
public:
    static constexpr uint32_t kLevelSlots = 32;

    // Builds the levels, initialises them and uploads the whole texture;
    // publishes the decoder's settings. The clock defaults to getSeconds.
    static std::unique_ptr<ClipTexture> build(const ClipTextureSettings& settings, igVisualContext* context,
        ImageryTileStore& store, std::function<double()> clock = {});
    ~ClipTexture() override;

    void setCentre(double u, double v);
    // Requests and uploads; returns the budget left (seconds). force loads
    // synchronously and ignores the budget; *stopFlag is set when forced
    // loading met a missing tile.
    double update(bool force, bool* stopFlag);
    // Binds a level's texture and loads its matrix into texture stack 0.
    void setLevelTextureMatrix(uint32_t level);
    // The finest level whose resident texels cover the query box.
    uint32_t finestLevelFor();
    uint32_t finestLevelFor(double minU, double minV, double maxU, double maxV);
    // The finest level worth asking about: the box's distance from the
    // centre (across the date line where shorter) in level-0 texels, less
    // the tile and eight tiles of margin; 0 for a distance of 0 or NaN.
    uint32_t firstCandidateLevel(double minU, double minV, double maxU, double maxV) const;

    // The quad tree's root node: asks for the whole level's tile.
    void requestWholeLevel(uint16_t version);
    void setTerrainStreaming(bool on) { settings_.terrainStreaming = on; }
    // Where a level that covers a query counts its tile's data provider as
    // seen (start-up wires the provider table's markVisible here).
    void setProviderVisible(std::function<void(uint16_t provider)> visible)
    {
        environment_.providerVisible = std::move(visible);
    }
    void setQueryBox(double minU, double minV, double maxU, double maxV) { query_ = { minU, minV, maxU, maxV }; }

    uint32_t levelCount() const { return levelCount_; }
    uint32_t clipLevelCount() const { return clipLevels_; } // C, the whole level's index
    uint32_t levelOffset() const { return levelOffset_; }
    uint32_t virtualSize() const { return virtualSize_; }
    ClipLevel* level(uint32_t index) const { return index < kLevelSlots ? levels_[index].get() : nullptr; }
    int wholeLevelState() const { return wholeState_; }
    double centreU() const { return centreU_; }
    double centreV() const { return centreV_; }
    ImageryTileSource& rootSource() const { return *rootSource_; }
    const ClipTextureSettings& clipSettings() const { return settings_; }

private:
    ClipTexture(const ClipTextureSettings& settings, igVisualContext* context, ImageryTileStore& store,
        std::function<double()> clock);
    void buildLevels();
    void setupWholeTexture();

    ClipTextureSettings settings_;
    ClipLevelEnvironment environment_;
    std::unique_ptr<ImageryTileSource> rootSource_;
    std::unique_ptr<ImageryTileSource> wholeSource_;
    uint32_t virtualSize_;
    uint32_t levelCount_;
    uint32_t tileLog2_;
    int wholeState_ = 0;
    uint32_t clipLevels_ = 0;
    uint32_t levelOffset_ = 0;
    std::array<std::unique_ptr<ClipLevel>, kLevelSlots> levels_;
    double centreU_ = 0.5, centreV_ = 0.5;
    ClipBox query_;
};

// The process's clip texture, read by the terrain manager and the quad tree.
ClipTexture* clipTexture();
// Start-up: builds it from the settings (writing root.tex1.virtualSizeX/Y)
// on the node cache's tiles.
void createClipTexture(mwRoot& root, igVisualContext* context, int32_t maxTextureSize);
void destroyClipTexture();
