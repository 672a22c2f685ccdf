// ClipLevel: the resident window of one fine level of the clip texture. A
// clipSize-square texture addressed toroidally holds the texels around the
// centre; a grid of cells over it says which tile each part holds and how
// much of it is loaded. Each frame the quad tree marks the tiles the view
// needs; update() then reassigns cells around the centre, asks for missing
// tiles from the centre outwards (starting on the side the view moves to),
// uploads what is loaded but not yet resident in strips while the frame's
// budget lasts, and works out which tile edges have complete texels on both
// sides, so that covers() only answers true where the level draws right.
//
// Coordinates are u and v in [0, 1] over the globe; a level of S texels has
// S / t tiles across, tile (column, row) covering [column t / S, (column + 1)
// t / S). Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ImageryTileSource;
class TextureLevel;

// A box in normalized coordinates; empty unless min < max on both axes.
struct ClipBox {
    double minU = 0, minV = 0, maxU = 0, maxV = 0;

    bool empty() const { return !(minU < maxU && minV < maxV); }
    ClipBox intersect(const ClipBox& other) const;
    ClipBox moved(double du, double dv) const { return { minU + du, minV + dv, maxU + du, maxV + dv }; }
    bool contains(const ClipBox& other) const
    {
        return other.minU >= minU && other.minV >= minV && other.maxU <= maxU && other.maxV <= maxV;
    }
    friend bool operator==(const ClipBox&, const ClipBox&) = default;
};

struct ClipCell {
    ImageryTileSource* source = nullptr; // owned; holds the tile's cache node
    int32_t column = 0; // the tile held, wrapped into the level
    int32_t row = 0;
    ClipBox loaded; // part of the tile in the texture
    ClipBox needed; // part of the tile inside the valid box
    bool visited = false;
    uint16_t version = 0;
    uint16_t edgeMask = 0;
    uint16_t provider = 0;
};

struct ClipMark {
    bool marked = false;
    uint16_t version = 0;
    uint16_t provider = 0;
};

struct UploadRegion {
    ClipBox region;
    ClipCell* cell;
    ClipBox loadedAfter; // the cell's loaded box once this region is in
};

// What a level needs from around it.
struct ClipLevelEnvironment {
    uint32_t borderWidth = 0; // texels around each decoded tile
    std::function<double()> clock; // seconds; getSeconds when empty
    // Counts a data provider as seen this frame (the provider table).
    std::function<void(uint16_t provider)> providerVisible;
};

// Edge bits a tile receives from its neighbours.
constexpr uint16_t kEdgeFromLeft = 0x80; // the left neighbour's texels reach the shared edge
constexpr uint16_t kEdgeFromRight = 0x08;
constexpr uint16_t kEdgeFromBelow = 0x02;
constexpr uint16_t kEdgeFromAbove = 0x20;

class ClipLevel {
public:
    // Takes texture and source; sizes in texels.
    ClipLevel(std::unique_ptr<TextureLevel> texture, std::unique_ptr<ImageryTileSource> source, uint32_t levelSizeX,
        uint32_t levelSizeY, uint32_t clipSizeX, uint32_t clipSizeY, const ClipLevelEnvironment* environment);
    ~ClipLevel();
    ClipLevel(const ClipLevel&) = delete;
    ClipLevel& operator=(const ClipLevel&) = delete;

    // Creates the texture (zeros), the grid, the cells and the marks.
    void init();
    void setCentre(double u, double v);
    // From the quad tree: the tile whose box starts at (minU, minV) is
    // needed with version; each non-zero neighbour byte marks that
    // neighbour (order: (-1,-1), (0,-1), (1,-1), (1,0), (1,1), (0,1), (-1,1),
    // (-1,0)) when it is in range and not yet marked.
    void mark(double minU, double minV, double maxU, double maxV, uint16_t version, const uint8_t neighbours[8],
        uint16_t provider);
    // The mark of a tile of the range; an unmarked one outside it.
    ClipMark getMark(int32_t column, int32_t row) const;
    // Cells, requests, uploads, edges and matrix; returns the budget left.
    double update(int8_t rank, double budget, bool force, bool* stopFlag);
    // Whether the level's texels cover the box completely.
    bool covers(double minU, double minV, double maxU, double maxV);
    // Binds the texture and returns the texture matrix.
    const double* getTextureMatrix();
    const double* textureMatrix() const { return matrix_; }

    bool marksPresent() const { return marksPresent_; }
    TextureLevel& texture() const { return *texture_; }
    ImageryTileSource& tileSource() const { return *source_; }
    const ClipBox& validBox() const { return valid_; }
    void tileRange(int32_t* firstColumn, int32_t* firstRow, int32_t* endColumn, int32_t* endRow) const;
    uint32_t gridX() const { return gridX_; }
    uint32_t gridY() const { return gridY_; }
    // The cell that holds (or would hold) a tile, wrapped.
    const ClipCell& cellOf(int32_t column, int32_t row) const;
    double snappedU() const { return snappedU_; }
    double snappedV() const { return snappedV_; }
    // The regions queued by the last update, in upload order.
    const std::vector<UploadRegion>& uploadRegions() const { return uploads_; }
    // Tiles processed by the last update, in ring-walk order (range columns
    // and rows, not wrapped).
    const std::vector<std::pair<int32_t, int32_t>>& processedTiles() const { return processed_; }

private:
    ClipCell& cellAt(int32_t column, int32_t row);
    int32_t wrapColumn(int32_t column) const;
    int32_t wrapRow(int32_t row) const;
    ClipMark* markAt(int32_t column, int32_t row);
    void releaseCell(ClipCell& cell);
    void assignCells();
    void ringWalk(int8_t rank, bool force, bool* stopFlag);
    void processTile(int32_t column, int32_t row, int8_t rank, bool force, bool* stopFlag);
    double uploadRegions(double budget, bool force);
    void computeEdgeMasks();
    void computeTextureMatrix();
    ClipBox tileBox(int32_t column, int32_t row) const;
    // The valid box, moved by whole turns so it overlaps box, or empty.
    ClipBox validAround(const ClipBox& box) const;
    // Whether box lies inside the valid box, or inside it moved by a turn.
    bool insideValid(const ClipBox& box) const;
    double now() const;

    std::unique_ptr<TextureLevel> texture_;
    std::unique_ptr<ImageryTileSource> source_;
    const ClipLevelEnvironment* environment_;
    uint32_t levelSizeX_, levelSizeY_;
    uint32_t clipSizeX_, clipSizeY_;
    uint32_t gridX_ = 0, gridY_ = 0, log2GridX_ = 0, log2GridY_ = 0;
    uint32_t tileWidth_ = 0, tileHeight_ = 0, log2TileWidth_ = 0, log2TileHeight_ = 0;
    uint32_t levelTilesX_ = 0, levelTilesY_ = 0;
    double texelU_ = 0, texelV_ = 0; // 1 / level size
    double halfClipU_ = 0, halfClipV_ = 0;
    double tilesPerUnitU_ = 0, tilesPerUnitV_ = 0;
    double tileU_ = 0, tileV_ = 0; // tile size in normalized units
    double matrix_[16];
    double centreU_ = -1, centreV_ = -1;
    double snappedU_ = 0, snappedV_ = 0;
    double motionU_ = 0, motionV_ = 0;
    ClipBox valid_;
    int32_t firstColumn_ = 0, firstRow_ = 0, endColumn_ = 0, endRow_ = 0;
    std::vector<ClipCell> cells_;
    std::vector<ClipMark> marks_;
    std::vector<UploadRegion> uploads_;
    std::vector<std::pair<int32_t, int32_t>> processed_;
    bool marksPresent_ = false;
};

// One rectangle of one tile into a level's texture: the shared upload job.
struct TileUploadJob {
    TextureLevel* target = nullptr;
    ImageryTileSource* source = nullptr;
    int32_t sourceX = 0, sourceY = 0; // first texel, in texels of the level
    int32_t width = 0, height = 0;
    int32_t destinationX = 0, destinationY = 0;

    // Uploads when the tile's pixels are there (loaded now when force);
    // whether it did.
    bool run(bool force, uint32_t borderWidth);
};
