/*
 * Keeps a movable window of one imagery level resident in a fixed-size texture. Tiles and texels
 * are placed by the low bits of their level coordinates, so what stays inside the window keeps its
 * place and only newly exposed strips are uploaded. After init(), each frame runs setCentre(),
 * which places the window and clears the marks, then mark() for the wanted tiles, then update().
 * That assigns cells, queues missing regions outwards from the centre, uploads them within a time
 * budget and derives edge masks and the texture matrix. covers() then answers from the cells
 * whether a box can be drawn.
 */
#include "globe/ClipLevel.h"

#include "common/base/Clock.h"
#include "globe/ImageryTile.h"
#include "globe/ImageryTileSource.h"
#include "globe/TextureLevel.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The snapped centre moves in steps of this many texels of the level, so a
// small motion uploads nothing.
constexpr double kSnapTexels = 8;
// An edge counts as complete when the loaded span ends within this many
// texels (16 snap steps) of where the needed part ends.
constexpr double kEdgeToleranceTexels = 128;

// Smallest n with 2^n >= size (0 for sizes up to 1).
uint32_t ceilLog2(uint64_t size)
{
    // 256 gives 8 and 257 gives 9. The n < 63 test ends the loop before the shift could reach 64,
    // which would be undefined.
    uint32_t n = 0;
    while ((uint64_t { 1 } << n) < size && n < 63)
        ++n;
    return n;
}

// Neighbour steps in the order of the quad tree's neighbour bytes.
constexpr int kNeighbourSteps[8][2]
    = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 } };

// The bit a tile reports to its neighbour at (dc, dr) when everything is
// complete (an unmarked tile reports all of them).
uint16_t edgeBitTowards(int dc, int dr)
{
    // The bit names the sender as seen by the receiver: a step of (1, 0) gives 0x80, which the
    // tile on the right stores for its left-hand neighbour. These have to agree with the literal
    // bits that computeEdgeMasks() reports for marked tiles.
    static constexpr uint16_t kBits[3][3] = {
        // dr = -1, 0, 1 for dc = -1
        { 0x10, 0x08, 0x04 },
        // dc = 0
        { 0x20, 0x00, 0x02 },
        // dc = 1
        { 0x40, 0x80, 0x01 },
    };
    return kBits[dc + 1][dr + 1];
}

} // namespace

ClipBox ClipBox::intersect(const ClipBox& other) const
{
    // Boxes that do not overlap give a minimum above the maximum; callers catch that with empty().
    // The result only copies coordinates and computes no new ones, which the exact edge
    // comparisons in computeEdgeMasks() depend on.
    return { std::max(minU, other.minU), std::max(minV, other.minV), std::min(maxU, other.maxU),
        std::min(maxV, other.maxV) };
}

ClipLevel::ClipLevel(std::unique_ptr<TextureLevel> texture, std::unique_ptr<ImageryTileSource> source,
    uint32_t levelSizeX, uint32_t levelSizeY, uint32_t clipSizeX, uint32_t clipSizeY,
    const ClipLevelEnvironment* environment)
    : texture_(std::move(texture))
    , source_(std::move(source))
    , environment_(environment)
    , levelSizeX_(levelSizeX)
    , levelSizeY_(levelSizeY)
    , clipSizeX_(clipSizeX)
    , clipSizeY_(clipSizeY)
{
    std::fill(std::begin(matrix_), std::end(matrix_), 0.0);
    // Elements 0, 5, 10 and 15 are the diagonal, so the matrix is the identity until the first
    // update() with marks.
    for (int i = 0; i < 4; ++i)
        matrix_[i * 5] = 1.0;
}

ClipLevel::~ClipLevel()
{
    for (ClipCell& cell : cells_)
        releaseCell(cell);
}

double ClipLevel::now() const
{
    return environment_ != nullptr && environment_->clock ? environment_->clock() : getSeconds();
}

// Has to run before any other step, since it sizes cells_ and marks_ and sets the factors that
// turn u and v (0 to 1 across the level) into tiles and texels. Tile sizes are expected to be
// powers of two: the tile counts come from shifts, while the factors below divide by the real
// size.
void ClipLevel::init()
{
    texture_->setSize(clipSizeX_, clipSizeY_);
    texture_->bind();
    tileWidth_ = source_->tileWidth();
    tileHeight_ = source_->tileHeight();
    log2TileWidth_ = ceilLog2(tileWidth_);
    log2TileHeight_ = ceilLog2(tileHeight_);
    levelTilesX_ = levelSizeX_ >> log2TileWidth_;
    levelTilesY_ = levelSizeY_ >> log2TileHeight_;
    source_->setLevelTiles(levelTilesX_, levelTilesY_);

    // Enough cells for every tile the window can touch: the window plus one.
    log2GridX_ = ceilLog2(((uint64_t { tileWidth_ } + clipSizeX_ - 1) >> log2TileWidth_) + 1);
    log2GridY_ = ceilLog2(((uint64_t { tileHeight_ } + clipSizeY_ - 1) >> log2TileHeight_) + 1);
    // A power of two lets cellAt() wrap with a mask. For 256-texel tiles and a clip size of 1024,
    // (1279 >> 8) + 1 is 5 tiles, which rounds up to 8 cells.
    gridX_ = 1u << log2GridX_;
    gridY_ = 1u << log2GridY_;

    texelU_ = 1.0 / levelSizeX_;
    texelV_ = 1.0 / levelSizeY_;
    halfClipU_ = clipSizeX_ / 2.0 / levelSizeX_;
    halfClipV_ = clipSizeY_ / 2.0 / levelSizeY_;
    tilesPerUnitU_ = static_cast<double>(levelSizeX_) / tileWidth_;
    tilesPerUnitV_ = static_cast<double>(levelSizeY_) / tileHeight_;
    tileU_ = static_cast<double>(tileWidth_) / levelSizeX_;
    tileV_ = static_cast<double>(tileHeight_) / levelSizeY_;
    cells_.assign(size_t { gridX_ } * gridY_, ClipCell {});
    marks_.assign(size_t { gridX_ } * gridY_, ClipMark {});
}

void ClipLevel::tileRange(int32_t* firstColumn, int32_t* firstRow, int32_t* endColumn, int32_t* endRow) const
{
    *firstColumn = firstColumn_;
    *firstRow = firstRow_;
    *endColumn = endColumn_;
    *endRow = endRow_;
}

// Corrects by a single turn, which is enough for a window that crosses one end of the level: with
// 16 tiles, -1 becomes 15 and 16 becomes 0.
int32_t ClipLevel::wrapColumn(int32_t column) const
{
    const int32_t across = static_cast<int32_t>(levelTilesX_);
    if (column < 0)
        return column + across;
    if (column >= across)
        return column - across;
    return column;
}

int32_t ClipLevel::wrapRow(int32_t row) const
{
    const int32_t down = static_cast<int32_t>(levelTilesY_);
    if (row < 0)
        return row + down;
    if (row >= down)
        return row - down;
    return row;
}

// Expects wrapped indices. With 8 columns, tiles 5 and 13 share a cell, so a caller that has not
// just assigned the cell has to compare its column and row before trusting the contents, as
// covers() does.
ClipCell& ClipLevel::cellAt(int32_t column, int32_t row)
{
    const uint32_t index
        = ((static_cast<uint32_t>(row) & (gridY_ - 1)) << log2GridX_) + (static_cast<uint32_t>(column) & (gridX_ - 1));
    return cells_[index];
}

const ClipCell& ClipLevel::cellOf(int32_t column, int32_t row) const
{
    // The cast only lets the const accessor share the index calculation; nothing is written.
    return const_cast<ClipLevel*>(this)->cellAt(wrapColumn(column), wrapRow(row));
}

// Marks are indexed by offset from the window's first tile, not by wrapped index as cells are.
// They therefore mean something only for the current window. Null is returned for a tile outside
// the window or beyond the grid.
ClipMark* ClipLevel::markAt(int32_t column, int32_t row)
{
    const int64_t dc = int64_t { column } - firstColumn_;
    const int64_t dr = int64_t { row } - firstRow_;
    if (column < firstColumn_ || column >= endColumn_ || row < firstRow_ || row >= endRow_ || dc >= gridX_
        || dr >= gridY_)
        return nullptr;
    return &marks_[static_cast<size_t>((dr << log2GridX_) + dc)];
}

ClipMark ClipLevel::getMark(int32_t column, int32_t row) const
{
    const ClipMark* mark = const_cast<ClipLevel*>(this)->markAt(column, row);
    return mark != nullptr ? *mark : ClipMark {};
}

ClipBox ClipLevel::tileBox(int32_t column, int32_t row) const
{
    return { column * tileU_, row * tileV_, (column + 1) * tileU_, (row + 1) * tileV_ };
}

// A cell owns its source through a raw pointer, so this has to run before a cell is reset or given
// another tile. The null left behind is what makes processTile() derive a new source.
void ClipLevel::releaseCell(ClipCell& cell)
{
    delete cell.source;
    cell.source = nullptr;
}

void ClipLevel::setCentre(double u, double v)
{
    if (u != centreU_ || v != centreV_) {
        // A negative centre counts as not set yet, so the first call produces no motion. A
        // repeated identical centre leaves the last motion in place, and ringWalk() keeps
        // favouring that direction after the view stops.
        if (centreU_ >= 0) {
            motionU_ = u - centreU_;
            motionV_ = v - centreV_;
        }
    }
    centreU_ = u;
    centreV_ = v;
    const double snapU = kSnapTexels * texelU_;
    const double snapV = kSnapTexels * texelV_;
    // In a level 4096 texels wide, u = 0.3 is texel 1228.8, which snaps down to 1224.
    snappedU_ = std::floor(u * levelSizeX_ / kSnapTexels) * snapU;
    snappedV_ = std::floor(v * levelSizeY_ / kSnapTexels) * snapV;
    // A centre on a tile boundary would make the window one tile wider than
    // the grid allows for: step off it.
    if (std::floor(snappedU_ * tilesPerUnitU_) * tileU_ == snappedU_)
        snappedU_ += u > snappedU_ ? -snapU : snapU;
    // Same step for v. With 256-texel tiles, a centre at texel 1283 snaps to 1280, the start of
    // tile 5, and moves on to 1272; a centre at exactly 1280 moves to 1288.
    if (std::floor(snappedV_ * tilesPerUnitV_) * tileV_ == snappedV_)
        snappedV_ += v > snappedV_ ? -snapV : snapV;
    valid_ = { snappedU_ - halfClipU_, snappedV_ - halfClipV_, snappedU_ + halfClipU_, snappedV_ + halfClipV_ };
    // floor() rather than a plain cast, because the window may begin below 0: -0.5 has to give
    // tile -1, not 0.
    firstColumn_ = static_cast<int32_t>(std::floor(valid_.minU * tilesPerUnitU_));
    firstRow_ = static_cast<int32_t>(std::floor(valid_.minV * tilesPerUnitV_));
    // The ends are exclusive: a window from tile position 5.5 to 9.5 gives first 5 and end 10.
    endColumn_ = static_cast<int32_t>(std::floor(valid_.maxU * tilesPerUnitU_ + 1));
    endRow_ = static_cast<int32_t>(std::floor(valid_.maxV * tilesPerUnitV_ + 1));
    marksPresent_ = false;
    // Old marks would now stand for other tiles, since their index counts from the first column
    // and row just changed.
    for (ClipMark& mark : marks_) {
        mark.marked = false;
        mark.version = 0;
    }
}

// Only the minimum corner selects the tile; the maximum corner is ignored. The window has to be
// placed by setCentre() first.
void ClipLevel::mark(
    double minU, double minV, double, double, uint16_t version, const uint8_t neighbours[8], uint16_t provider)
{
    // Converting NaN or infinity to an integer is undefined, so such corners are refused before
    // the casts.
    if (!(std::isfinite(minU) && std::isfinite(minV)))
        return;
    int64_t column = static_cast<int64_t>(minU * tilesPerUnitU_);
    int64_t row = static_cast<int64_t>(minV * tilesPerUnitV_);
    // Moves an index by one turn when the window crosses an end of the level. With 16 tiles and a
    // window of -2 to 3, tile 15 becomes -1; with a window of 13 to 18, tile 1 becomes 17. The
    // value is changed in place, and false means it still lies outside.
    auto bringIntoRange = [](int64_t& value, int32_t first, int32_t end, int64_t levelTiles) {
        if (value >= first && value < end)
            return true;
        if (first < 0)
            value -= levelTiles;
        else if (end >= levelTiles)
            value += levelTiles;
        else
            return false;
        return value >= first && value < end;
    };
    if (!bringIntoRange(row, firstRow_, endRow_, levelTilesY_)
        || !bringIntoRange(column, firstColumn_, endColumn_, levelTilesX_))
        return;
    ClipMark* mark = markAt(static_cast<int32_t>(column), static_cast<int32_t>(row));
    if (mark == nullptr)
        return;
    marksPresent_ = true;
    mark->marked = true;
    mark->version = version;
    mark->provider = provider;
    for (int i = 0; i < 8; ++i) {
        if (neighbours == nullptr || neighbours[i] == 0)
            continue;
        ClipMark* neighbour = markAt(
            static_cast<int32_t>(column + kNeighbourSteps[i][0]), static_cast<int32_t>(row + kNeighbourSteps[i][1]));
        // A neighbour hint never replaces an existing mark, whereas a direct mark above overwrites
        // an earlier hint. The order of mark() calls therefore cannot let a hint displace a tile's
        // own version.
        if (neighbour != nullptr && !neighbour->marked) {
            neighbour->marked = true;
            neighbour->version = neighbours[i];
        }
    }
}

// Returns the window, shifted by a turn where needed, in the position that overlaps the box, or an
// empty box when none does.
ClipBox ClipLevel::validAround(const ClipBox& box) const
{
    // The window may cross u = 0 or 1 (and v likewise): the part beyond is
    // the other side of the globe, one turn away.
    const double du = valid_.minU < 0 ? 1.0 : -1.0;
    const double dv = valid_.minV < 0 ? 1.0 : -1.0;
    const bool beyondU = valid_.minU < 0 || valid_.maxU > 1;
    const bool beyondV = valid_.minV < 0 || valid_.maxV > 1;
    // The unshifted window is tried first. A window from u -0.1 to 0.15 misses a tile at 0.9375 to
    // 1, but moved by one turn it spans 0.9 to 1.15 and overlaps it.
    const ClipBox tries[4] = { valid_, valid_.moved(du, 0), valid_.moved(0, dv), valid_.moved(du, dv) };
    const bool allowed[4] = { true, beyondU, beyondV, beyondU && beyondV };
    for (int i = 0; i < 4; ++i)
        if (allowed[i] && !tries[i].intersect(box).empty())
            return tries[i];
    return {};
}

// Stricter than validAround(): the whole box has to fit inside one position of the window, not
// merely touch it.
bool ClipLevel::insideValid(const ClipBox& box) const
{
    const double du = valid_.minU < 0 ? 1.0 : -1.0;
    const double dv = valid_.minV < 0 ? 1.0 : -1.0;
    const bool beyondU = valid_.minU < 0 || valid_.maxU > 1;
    const bool beyondV = valid_.minV < 0 || valid_.maxV > 1;
    return valid_.contains(box) || (beyondU && valid_.moved(du, 0).contains(box))
        || (beyondV && valid_.moved(0, dv).contains(box)) || (beyondU && beyondV && valid_.moved(du, dv).contains(box));
}

void ClipLevel::assignCells()
{
    // Here visited means "not in the window". The loop clears it on the cells in use, the last
    // loop discards those still set, and the cleared flags are then ready for processTile(), where
    // visited means "already handled".
    for (ClipCell& cell : cells_)
        cell.visited = true;
    for (int32_t row = firstRow_; row < endRow_; ++row) {
        for (int32_t column = firstColumn_; column < endColumn_; ++column) {
            const int32_t wrappedColumn = wrapColumn(column);
            const int32_t wrappedRow = wrapRow(row);
            ClipCell& cell = cellAt(wrappedColumn, wrappedRow);
            // The cell last held another tile at the same masked position, so its source and both
            // boxes go before it takes the new identity.
            if (cell.column != wrappedColumn || cell.row != wrappedRow) {
                releaseCell(cell);
                cell.loaded = {};
                cell.needed = {};
                cell.column = wrappedColumn;
                cell.row = wrappedRow;
            }
            cell.visited = false;
            cell.version = getMark(column, row).version;
            const ClipBox box = tileBox(wrappedColumn, wrappedRow);
            const ClipBox valid = validAround(box);
            if (valid.empty()) {
                cell.loaded = {};
                cell.needed = {};
                continue;
            }
            cell.needed = valid.intersect(box);
            // Texels that left the window share their place in the texture with those entering on
            // the opposite side and may be overwritten, so they no longer count as loaded. If the
            // window moves back, they are uploaded again.
            if (!cell.loaded.empty())
                cell.loaded = cell.loaded.intersect(cell.needed);
        }
    }
    for (ClipCell& cell : cells_) {
        if (cell.visited) {
            releaseCell(cell);
            cell = ClipCell {};
        }
    }
}

void ClipLevel::processTile(int32_t column, int32_t row, int8_t rank, bool force, bool* stopFlag)
{
    // Once the flag is set, the remaining calls of the ring walk return at once; regions queued
    // before that still go to uploadRegions().
    if (stopFlag != nullptr && *stopFlag)
        return;
    const ClipMark mark = getMark(column, row);
    if (!mark.marked || mark.version == 0)
        return;
    const int32_t wrappedColumn = wrapColumn(column);
    const int32_t wrappedRow = wrapRow(row);
    ClipCell& cell = cellAt(wrappedColumn, wrappedRow);
    // Tiles come by more than once, because rings clamped to the window repeat their outer sides
    // and two window positions can wrap to one tile. Only the first visit queues uploads.
    if (cell.visited)
        return;
    cell.visited = true;
    cell.version = mark.version;
    cell.provider = mark.provider;
    processed_.emplace_back(column, row);
    if (cell.source != nullptr && cell.source->version() != mark.version) {
        // Newer imagery for the same tile: what is resident is stale.
        releaseCell(cell);
        cell.loaded = {};
    }
    // The origin is passed in level texels, and the cell takes ownership of the result.
    if (cell.source == nullptr)
        cell.source = source_->derive(static_cast<int32_t>(wrappedColumn * tileWidth_),
            static_cast<int32_t>(wrappedRow * tileHeight_), mark.version);
    // The source stays in the cell when it is not ready, so the next update() asks the same one
    // again unless the tile leaves the window or its version changes.
    if (!cell.source->isReady(rank, force, stopFlag))
        return;
    const ClipBox region = tileBox(wrappedColumn, wrappedRow).intersect(cell.needed);
    if (region.empty())
        return;
    const ClipBox loaded = cell.loaded.intersect(region);
    if (loaded.empty()) {
        uploads_.push_back({ region, &cell, region });
        return;
    }
    // The part not yet resident, as up to four strips around what is.
    ClipBox after = loaded;
    // Left and right strips have the height of the loaded part, bottom and top the full width of
    // the region, so the loaded area is a rectangle after each one, even if the budget ends in
    // between. With region 0 to 256 on both axes and loaded 64 to 256 by 0 to 192, the left strip
    // is 0 to 64 by 0 to 192, then the top one 0 to 256 by 192 to 256.
    const ClipBox left { region.minU, loaded.minV, loaded.minU, loaded.maxV };
    const ClipBox right { loaded.maxU, loaded.minV, region.maxU, loaded.maxV };
    const ClipBox bottom { region.minU, region.minV, region.maxU, loaded.minV };
    const ClipBox top { region.minU, loaded.maxV, region.maxU, region.maxV };
    if (!left.empty()) {
        after.minU = region.minU;
        uploads_.push_back({ left, &cell, after });
    }
    if (!right.empty()) {
        after.maxU = region.maxU;
        uploads_.push_back({ right, &cell, after });
    }
    if (!bottom.empty()) {
        after.minV = region.minV;
        uploads_.push_back({ bottom, &cell, after });
    }
    if (!top.empty()) {
        after.maxV = region.maxV;
        uploads_.push_back({ top, &cell, after });
    }
}

// The order of visits is the order of uploads_, and so decides what is loaded when the budget runs
// short: tiles near the centre first, and within a ring those lying in the direction of motion.
void ClipLevel::ringWalk(int8_t rank, bool force, bool* stopFlag)
{
    const int32_t centreColumn = static_cast<int32_t>(std::floor(snappedU_ * tilesPerUnitU_));
    const int32_t centreRow = static_cast<int32_t>(std::floor(snappedV_ * tilesPerUnitV_));
    const double length = std::sqrt(motionU_ * motionU_ + motionV_ * motionV_);
    const double du = length > 0 ? motionU_ / length : 0.0;
    const double dv = length > 0 ? motionV_ / length : 0.0;

    // A half-open rectangle, starting as the centre tile alone and growing by one tile on each
    // side per round, clamped to the window.
    int32_t x0 = centreColumn, y0 = centreRow, x1 = centreColumn + 1, y1 = centreRow + 1;
    std::vector<std::pair<int32_t, int32_t>> border;
    for (;;) {
        const int32_t width = x1 - x0, height = y1 - y0;
        // A single row or column has no separate opposite sides, so the border lists below would
        // name its tiles twice.
        if (width <= 1 || height <= 1) {
            for (int32_t row = y0; row < y1; ++row)
                for (int32_t column = x0; column < x1; ++column)
                    processTile(column, row, rank, force, stopFlag);
        } else {
            // The ring's border counter-clockwise (rows grow upwards): bottom
            // row, right column, top row, left column.
            border.clear();
            for (int32_t column = x0; column < x1; ++column)
                border.emplace_back(column, y0);
            for (int32_t row = y0 + 1; row < y1; ++row)
                border.emplace_back(x1 - 1, row);
            for (int32_t column = x1 - 2; column >= x0; --column)
                border.emplace_back(column, y1 - 1);
            for (int32_t row = y1 - 2; row > y0; --row)
                border.emplace_back(x0, row);
            int32_t startColumn = x0, startRow = y0;
            if (length > 0) {
                if (std::fabs(dv) <= std::fabs(du)) {
                    // Finds where the motion leaves the ring. For a 5 by 5 ring around tile (10,
                    // 10) and direction (0.8, 0.6), the row is 5 x 0.6 x 0.5 + 10 = 11.5, cut to
                    // 11, and the column is the right-hand one, 12.
                    startRow = std::clamp(static_cast<int32_t>(height * dv * 0.5 + centreRow), y0, y1 - 1);
                    startColumn = du > 0 ? x1 - 1 : x0;
                } else {
                    startColumn = std::clamp(static_cast<int32_t>(width * du * 0.5 + centreColumn), x0, x1 - 1);
                    startRow = dv > 0 ? y1 - 1 : y0;
                }
            }
            const size_t count = border.size();
            size_t start = 0;
            for (size_t i = 0; i < count; ++i)
                if (border[i] == std::make_pair(startColumn, startRow))
                    start = i;
            processTile(border[start].first, border[start].second, rank, force, stopFlag);
            // Two walkers leave the start in opposite directions until they meet.
            for (size_t step = 1; 2 * step - 1 < count; ++step) {
                const auto& forward = border[(start + step) % count];
                processTile(forward.first, forward.second, rank, force, stopFlag);
                // With 8 border tiles, step 4 brings both walkers to the same tile; this test
                // leaves it to the forward one alone.
                if (2 * step < count) {
                    const auto& backward = border[(start + count - step) % count];
                    processTile(backward.first, backward.second, rank, force, stopFlag);
                }
            }
        }
        if (x0 <= firstColumn_ && y0 <= firstRow_ && x1 >= endColumn_ && y1 >= endRow_)
            break;
        // Clamping each side separately lets the rectangle go on growing towards the far side when
        // the centre is nearer to one edge of the window.
        x0 = std::max(x0 - 1, firstColumn_);
        y0 = std::max(y0 - 1, firstRow_);
        x1 = std::min(x1 + 1, endColumn_);
        y1 = std::min(y1 + 1, endRow_);
    }
}

// Returns what is left of the budget, which can be negative because an upload is timed only after
// it has run. With force, all regions are attempted whatever the time.
double ClipLevel::uploadRegions(double budget, bool force)
{
    if (uploads_.empty())
        return budget;
    texture_->bind();
    // Being static, the job is shared by all levels, so uploads have to stay on one thread. It
    // also keeps the previous region's values, so each field has to be set before run().
    static TileUploadJob job; // the one shared job
    const uint32_t border = environment_ != nullptr ? environment_->borderWidth : 0;
    const ClipCell* failedCell = nullptr;
    for (const UploadRegion& region : uploads_) {
        const double sizeU = levelSizeX_, sizeV = levelSizeY_;
        double fx = sizeU * region.region.minU, fy = sizeV * region.region.minV;
        double shiftU = 0, shiftV = 0;
        if (fx < 0)
            shiftU = sizeU;
        if (fy < 0)
            shiftV = sizeV;
        const int64_t x0 = static_cast<int64_t>(fx + shiftU);
        const int64_t y0 = static_cast<int64_t>(fy + shiftV);
        // Both ends are cut to whole texels in the same way, so strips that share an edge meet
        // without a gap or an overlap.
        const int64_t width = static_cast<int64_t>(sizeU * region.region.maxU + shiftU) - x0;
        const int64_t height = static_cast<int64_t>(sizeV * region.region.maxV + shiftV) - y0;
        job.target = texture_.get();
        job.source = region.cell->source;
        job.width = static_cast<int32_t>(width);
        job.height = static_cast<int32_t>(height);
        // The place in the texture is the level coordinate modulo the clip size, which has to be a
        // power of two for the mask: texel 5000 with a clip size of 1024 lands at 904. This is the
        // same mapping that computeTextureMatrix() expresses for drawing.
        job.destinationX = static_cast<int32_t>(x0 & (clipSizeX_ - 1));
        job.destinationY = static_cast<int32_t>(y0 & (clipSizeY_ - 1));
        job.sourceX = static_cast<int32_t>(x0);
        job.sourceY = static_cast<int32_t>(y0);
        // A cell's strips build on each other: after one failed (its tile
        // went meanwhile), the next one's loaded box would claim it too.
        if (region.cell == failedCell)
            continue;
        const double started = now();
        const bool uploaded = job.source != nullptr && job.run(force, border);
        budget -= now() - started;
        // The loaded box grows only after a successful upload, so whatever failed is queued again
        // by a later update(). Remembering one failed cell is enough because processTile() queues
        // a cell's strips one after another.
        if (uploaded)
            region.cell->loaded = region.loadedAfter;
        else
            failedCell = region.cell;
        // Tested after the upload, so at least one region is attempted even when the budget
        // arrives used up, and loading cannot stall altogether.
        if (!force && !(budget > 0))
            break;
    }
    return budget;
}

// Each tile reports to its eight neighbours which of its edges and corners are resident; the
// collected bits become the neighbours' masks, which covers() checks. It has to follow the
// uploads, as it reads the loaded boxes they extend.
void ClipLevel::computeEdgeMasks()
{
    // One extra slot on each side takes the reports that outer tiles send beyond the grid, so a
    // tile's own slot lies at its window offset plus 1.
    const int32_t slotsX = static_cast<int32_t>(gridX_) + 2;
    const int32_t slotsY = static_cast<int32_t>(gridY_) + 2;
    std::vector<uint16_t> slots(static_cast<size_t>(slotsX) * slotsY, 0);
    auto report = [&](int32_t column, int32_t row, int dc, int dr, uint16_t bit) {
        const int32_t x = column - firstColumn_ + 1 + dc;
        const int32_t y = row - firstRow_ + 1 + dr;
        if (x >= 0 && y >= 0 && x < slotsX && y < slotsY)
            slots[static_cast<size_t>(y) * slotsX + x] |= bit;
    };
    const double toleranceU = kEdgeToleranceTexels * texelU_;
    const double toleranceV = kEdgeToleranceTexels * texelV_;
    for (int32_t row = firstRow_; row < endRow_; ++row) {
        for (int32_t column = firstColumn_; column < endColumn_; ++column) {
            if (column - firstColumn_ >= static_cast<int32_t>(gridX_)
                || row - firstRow_ >= static_cast<int32_t>(gridY_))
                continue;
            // No upload is queued for an unmarked tile, so it reports every edge as complete;
            // otherwise covers() would go on refusing the marked tiles beside it.
            if (!getMark(column, row).marked) {
                for (const auto& step : kNeighbourSteps)
                    report(column, row, step[0], step[1], edgeBitTowards(step[0], step[1]));
                continue;
            }
            const ClipCell& cell = cellAt(wrapColumn(column), wrapRow(row));
            const ClipBox& l = cell.loaded;
            // Nothing resident reaches any edge.
            if (l.empty())
                continue;
            const ClipBox b = tileBox(wrapColumn(column), wrapRow(row));
            const ClipBox& n = cell.needed;
            // The loaded span is compared with the part of the tile inside the window, so a tile
            // cut by the window's edge can still count as complete along its side.
            const bool uSpan = std::fabs(l.minU - std::max(b.minU, n.minU)) <= toleranceU
                && std::fabs(l.maxU - std::min(b.maxU, n.maxU)) <= toleranceU;
            const bool vSpan = std::fabs(l.minV - std::max(b.minV, n.minV)) <= toleranceV
                && std::fabs(l.maxV - std::min(b.maxV, n.maxV)) <= toleranceV;
            // Exact comparison works because loaded boxes are built from tileBox() values by
            // taking minima and maxima, without further arithmetic. A corner is reported only when
            // the loaded part reaches both of the tile's edges there.
            if (l.minV == b.minV) {
                if (l.minU == b.minU)
                    report(column, row, -1, -1, 0x10);
                if (uSpan)
                    report(column, row, 0, -1, 0x20);
                if (l.maxU == b.maxU)
                    report(column, row, 1, -1, 0x40);
            }
            if (l.maxV == b.maxV) {
                if (l.minU == b.minU)
                    report(column, row, -1, 1, 0x04);
                if (uSpan)
                    report(column, row, 0, 1, 0x02);
                if (l.maxU == b.maxU)
                    report(column, row, 1, 1, 0x01);
            }
            if (vSpan && l.maxU - l.minU > texelU_) {
                if (l.minU == b.minU)
                    report(column, row, -1, 0, 0x08);
                if (l.maxU == b.maxU)
                    report(column, row, 1, 0, 0x80);
            }
        }
    }
    // Copied in a second pass, since a tile's mask is complete only after all its neighbours have
    // reported.
    for (int32_t row = firstRow_; row < endRow_; ++row)
        for (int32_t column = firstColumn_; column < endColumn_; ++column) {
            const int32_t x = column - firstColumn_ + 1, y = row - firstRow_ + 1;
            if (x < slotsX && y < slotsY)
                cellAt(wrapColumn(column), wrapRow(row)).edgeMask = slots[static_cast<size_t>(y) * slotsX + x];
        }
}

void ClipLevel::computeTextureMatrix()
{
    // u' = (u - valid min) x size / clip + frac(size / clip x valid min):
    // u x size / clip modulo 1, formed relative to the window for precision.
    const double scaleU = static_cast<double>(levelSizeX_) / clipSizeX_;
    const double scaleV = static_cast<double>(levelSizeY_) / clipSizeY_;
    const double a = scaleU * valid_.minU, b = scaleV * valid_.minV;
    std::fill(std::begin(matrix_), std::end(matrix_), 0.0);
    matrix_[0] = scaleU;
    matrix_[5] = scaleV;
    matrix_[10] = 1.0;
    matrix_[15] = 1.0;
    // Elements 12 and 13 hold the translation. With a level of 4096, a clip size of 1024 and a
    // window starting at u = 0.3, the scale is 4 and the fraction of 1.2 is 0.2, so u = 0.3 maps
    // to 0.2 and u = 0.5 to 1.0. Results pass 1 inside the window, so the texture has to repeat.
    matrix_[12] = -valid_.minU * scaleU + (a - std::floor(a));
    matrix_[13] = -valid_.minV * scaleV + (b - std::floor(b));
}

double ClipLevel::update(int8_t rank, double budget, bool force, bool* stopFlag)
{
    // Without a mark since the last setCentre() nothing is touched: cells, masks and matrix stay
    // as the previous update left them.
    if (!marksPresent_)
        return budget;
    // The order matters: the ring walk needs the needed boxes and cleared visited flags set here,
    // and uploads_ holds pointers into cells_, which must not be resized until the uploads are
    // done.
    assignCells();
    uploads_.clear();
    processed_.clear();
    ringWalk(rank, force, stopFlag);
    budget = uploadRegions(budget, force);
    computeEdgeMasks();
    computeTextureMatrix();
    return budget;
}

bool ClipLevel::covers(double minU, double minV, double maxU, double maxV)
{
    // The far sides are drawn in by one texel for the containment tests, while the edge tests
    // below use the maxU and maxV passed in. For tile 3 of 256 texels, 768 to 1024, the resident
    // part has to reach 1023.
    const ClipBox box { minU, minV, maxU - texelU_, maxV - texelV_ };
    if (!(std::isfinite(minU) && std::isfinite(minV) && std::isfinite(maxU) && std::isfinite(maxV)))
        return false;
    if (!insideValid(box))
        return false;
    // The tile is chosen by the minimum corner. A box reaching into the next tile fails below,
    // because a loaded box never extends past its own tile.
    int64_t column = static_cast<int64_t>(std::floor(box.minU * tilesPerUnitU_));
    int64_t row = static_cast<int64_t>(std::floor(box.minV * tilesPerUnitV_));
    if (column < 0)
        column += levelTilesX_;
    else if (column >= levelTilesX_)
        column -= levelTilesX_;
    if (row < 0)
        row += levelTilesY_;
    else if (row >= levelTilesY_)
        row -= levelTilesY_;
    if (column < 0 || row < 0 || column >= levelTilesX_ || row >= levelTilesY_)
        return false;
    // The cell may belong to another tile with the same masked position, hence the check of its
    // column and row before its loaded box is used.
    const ClipCell& cell = cellAt(static_cast<int32_t>(column), static_cast<int32_t>(row));
    if (cell.column != column || cell.row != row || !cell.loaded.contains(box))
        return false;
    const ClipBox tile = tileBox(static_cast<int32_t>(column), static_cast<int32_t>(row));
    // Neighbours matter only on the sides where the box reaches the tile's edge; a box strictly
    // inside needs no edge bits.
    uint16_t required = 0;
    if (box.minU == tile.minU)
        required |= kEdgeFromLeft;
    if (maxU == tile.maxU)
        required |= kEdgeFromRight;
    if (box.minV == tile.minV)
        required |= kEdgeFromBelow;
    if (maxV == tile.maxV)
        required |= kEdgeFromAbove;
    if ((cell.edgeMask & required) != required)
        return false;
    // Reached only on success, so a provider is announced just for imagery that can be drawn.
    // Calling covers() therefore has an effect beyond its answer; provider 0 is not announced.
    if (cell.provider != 0 && environment_ != nullptr && environment_->providerVisible)
        environment_->providerVisible(cell.provider);
    return true;
}

// Also binds the texture, so calling it changes render state. The pointer refers to this object's
// own array, which the next update() with marks rewrites.
const double* ClipLevel::getTextureMatrix()
{
    texture_->bind();
    return matrix_;
}

// Copies one region from a tile's image into the texture. False leaves the cell's loaded box as it
// was, so the region is tried again later.
bool TileUploadJob::run(bool force, uint32_t borderWidth)
{
    if (target == nullptr || source == nullptr)
        return false;
    const ImageryTile* tile = source->getPixels(force, 0);
    if (tile == nullptr)
        return false;
    // The region's first texel inside the tile image; the border once.
    const int64_t column = int64_t { sourceX } - source->originX() + borderWidth;
    // With a tile origin of 768, a source texel of 832 and a border of 1, the offset into the
    // image is 65.
    const int64_t row = int64_t { sourceY } - source->originY() + borderWidth;
    // A region starting before the tile image is refused here, as the casts to unsigned below
    // would turn a negative offset into a huge one.
    if (column < 0 || row < 0)
        return false;
    return target->setSubImage(
        destinationX, destinationY, width, height, tile, static_cast<uint32_t>(column), static_cast<uint32_t>(row));
}
