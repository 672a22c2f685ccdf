/*
 * Checks a clip level, a toroidal texture window onto a much larger image, against a fake tile
 * store and recorded GL calls. A frame runs in a fixed order: setCentre snaps the centre, sets the
 * tile range and clears the marks; mark names the wanted tiles and their versions; update requests
 * those tiles and uploads the regions still lacking. The tests then look at the cells, the upload
 * regions, the store's requests and the GL calls. Positions run from 0 to 1 across the level, and
 * level sizes are powers of two, so scaling by them adds no rounding.
 */
#include "globe/ClipLevel.h"

#include "GlobeGlFixture.h"
#include "ImageryFakes.h"
#include "globe/TextureLevel.h"

#include <cmath>
#include <set>

namespace {

constexpr uint32_t kTile = 256;
// At 256 texels a tile this makes 4096 tiles a side, hence the 12 digits expected of the tile
// paths below.
constexpr double kLevel10 = 1 << 20; // texels across level 10 with the default 31 levels

// Holds what a level borrows, so the store and the environment must outlive it. makeLevel replaces
// the store, which means a test has to let go of one level before it makes the next.
class ClipLevelTest : public GlobeGlFixture {
protected:
    // A level of size texels (tiles of 256, 3 bytes) over the fake store.
    std::unique_ptr<ClipLevel> makeLevel(uint32_t size, uint32_t clip = 512, uint32_t border = 0)
    {
        environment.borderWidth = border;
        // Each reading moves the time on by tick. With tick at 0 time stands still, so a positive
        // budget is never used up.
        environment.clock = [this] { return now += tick; };
        environment.providerVisible = [this](uint16_t provider) { providers.push_back(provider); };
        // Stored tiles carry the border on both sides: 258 texels a side for a border of 1.
        store = std::make_unique<FakeTileStore>(kTile + 2 * border, 3);
        auto level = std::make_unique<ClipLevel>(std::make_unique<TextureLevel>(context, TextureLevelSettings {}),
            std::make_unique<ImageryTileSource>(*store, kTile, kTile, 3), size, size, clip, clip, &environment);
        level->init();
        return level;
    }

    // Marks every tile of the range with version.
    static void markRange(ClipLevel& level, uint16_t version, double size)
    {
        int32_t c0, r0, c1, r1;
        level.tileRange(&c0, &r0, &c1, &r1);
        for (int32_t row = r0; row < r1; ++row)
            for (int32_t column = c0; column < c1; ++column) {
                // The fraction brings columns beyond either edge back into the level. kTile is
                // unsigned, so column -1 gives 2^32 - 256; divided by 2^20 that is 4095.99976,
                // whose fraction is the left edge of column 4095. This holds because size divides
                // 2^32. Column 4096 gives exactly 1 and so wraps to column 0.
                const double u = std::fmod(column * kTile / size + 1.0, 1.0);
                const double v = std::fmod(row * kTile / size + 1.0, 1.0);
                level.mark(u, v, u + kTile / size, v + kTile / size, version, nullptr, 0);
            }
    }

    // The (column, row) of every tile requested since the last clear.
    std::set<std::pair<uint32_t, uint32_t>> requestedTiles(uint32_t log2LevelTiles) const
    {
        // A set, so repeated requests for one tile count once.
        std::set<std::pair<uint32_t, uint32_t>> tiles;
        for (const auto& request : store->requests()) {
            uint32_t column = 0, row = 0;
            for (uint32_t i = 0; i < request.id.digitCount(); ++i) {
                // Each digit picks a quarter, coarsest first, counter-clockwise from the lower
                // left: 0 is (0, 0), 1 is (1, 0), 2 is (1, 1), 3 is (0, 1). The digits 1, 2 lead
                // to column 1, row 0 and then to column 3, row 1.
                const uint32_t digit = request.id.digit(i);
                column = column * 2 + (digit == 1 || digit == 2);
                row = row * 2 + (digit == 2 || digit == 3);
            }
            EXPECT_EQ(request.id.digitCount(), log2LevelTiles);
            tiles.insert({ column, row });
        }
        return tiles;
    }

    ClipLevelEnvironment environment;
    std::unique_ptr<FakeTileStore> store;
    // Provider numbers reported through providerVisible, in the order of the calls.
    std::vector<uint16_t> providers;
    double now = 0;
    // Time added by each clock reading; only the budget test raises it above 0.
    double tick = 0;
};

TEST_F(ClipLevelTest, GridAndRangeAroundTheSnappedCentre)
{
    struct Case {
        double u;
        double snappedU; // texels of level 10
        int32_t firstColumn, endColumn;
    };
    // The range follows from the snapped centre and half the clip width. For the first case the
    // window runs from 524296 - 256 = 524040 to 524552, which touches tiles 2047 to 2049. Eight
    // texels below the boundary it begins at 524024 instead, in tile 2046.
    const Case cases[] = {
        // On a tile boundary: stepped off it by one snap, upwards.
        { 0.5, 524288 + 8, 2047, 2050 },
        // Just above a boundary: snapped down onto it, then stepped down.
        { 0.5 + 3 / kLevel10, 524288 - 8, 2046, 2049 },
        { 0.5 + 100 / kLevel10, 524288 + 96, 2047, 2050 },
    };
    auto level = makeLevel(1 << 20);
    // The window of 512 texels touches three tiles a side once its centre is off a boundary, one
    // less than the grid has cells.
    EXPECT_EQ(level->gridX(), 4u);
    EXPECT_EQ(level->gridY(), 4u);
    for (const Case& c : cases) {
        level->setCentre(c.u, 0.25);
        EXPECT_EQ(level->snappedU() * kLevel10, c.snappedU) << c.u;
        EXPECT_DOUBLE_EQ((level->validBox().maxU - level->validBox().minU) * kLevel10, 512.0);
        int32_t c0, r0, c1, r1;
        level->tileRange(&c0, &r0, &c1, &r1);
        EXPECT_EQ(c0, c.firstColumn) << c.u;
        EXPECT_EQ(c1, c.endColumn) << c.u;
        EXPECT_LE(c1 - c0, 3);
    }
}

TEST_F(ClipLevelTest, MarksTheirNeighboursOnlyInsideTheRangeAndOnlyOnce)
{
    auto level = makeLevel(1 << 20);
    level->setCentre(0.5, 0.5); // columns and rows 2047..2049
    const double t = kTile / kLevel10;
    // The lower left tile, with every neighbour byte set.
    const uint8_t all[8] = { 11, 12, 13, 14, 15, 16, 17, 18 };
    level->mark(2047 * t, 2047 * t, 2048 * t, 2048 * t, 7, all, 3);
    // The centre, whose neighbour bytes must not overwrite the marks above.
    const uint8_t others[8] = { 21, 22, 23, 24, 25, 26, 27, 28 };
    level->mark(2048 * t, 2048 * t, 2049 * t, 2049 * t, 9, others, 4);
    struct Expect {
        int32_t column, row;
        bool marked;
        uint16_t version;
    };
    const Expect expected[] = {
        { 2047, 2047, true, 7 }, { 2048, 2047, true, 14 }, // (1, 0) of the first mark
        { 2048, 2048, true, 9 }, // marked itself later: its own version
        { 2047, 2048, true, 16 }, // (0, 1)
        { 2049, 2049, true, 25 }, // (1, 1) of the centre
        { 2049, 2047, true, 23 }, // (1, -1) of the centre
        { 2046, 2046, false, 0 }, // outside the range
    };
    for (const Expect& e : expected) {
        const ClipMark mark = level->getMark(e.column, e.row);
        EXPECT_EQ(mark.marked, e.marked) << e.column << "," << e.row;
        EXPECT_EQ(mark.version, e.version) << e.column << "," << e.row;
    }
    EXPECT_EQ(level->getMark(2047, 2047).provider, 3);
    // A tile far away is dropped; the next centre clears every mark.
    level->mark(0.1, 0.1, 0.1 + t, 0.1 + t, 5, nullptr, 0);
    // 0.1 of 4096 tiles is 409.6, so the mark was aimed at tile 409.
    EXPECT_FALSE(level->getMark(409, 409).marked);
    // Even an unchanged centre clears the marks, so every frame has to mark its tiles again.
    level->setCentre(0.5, 0.5);
    EXPECT_FALSE(level->marksPresent());
    EXPECT_FALSE(level->getMark(2047, 2047).marked);
}

TEST_F(ClipLevelTest, NoMarksNoRequestsAndVersionZeroIsNeverRequested)
{
    auto level = makeLevel(1 << 20);
    level->setCentre(0.5, 0.5);
    // With nothing to do and the clock standing still, the whole budget comes back.
    EXPECT_EQ(level->update(1, 1.0, false, nullptr), 1.0);
    EXPECT_TRUE(store->requests().empty());
    const double t = kTile / kLevel10;
    // The tile itself is marked with version 0 and only its right neighbour has a version, so that
    // neighbour is the only tile that may be requested.
    const uint8_t right[8] = { 0, 0, 0, 6, 0, 0, 0, 0 };
    level->mark(2048 * t, 2048 * t, 2049 * t, 2049 * t, 0, right, 0);
    level->update(1, 1.0, false, nullptr);
    EXPECT_EQ(requestedTiles(12), (std::set<std::pair<uint32_t, uint32_t>> { { 2049, 2048 } }));
    for (const auto& request : store->requests())
        EXPECT_EQ(request.id.dataVersion(), 6);
}

TEST_F(ClipLevelTest, WrapsAcrossTheDateLine)
{
    struct Case {
        double u;
        int32_t firstColumn, endColumn;
        std::set<uint32_t> columns; // requested, wrapped into the level
    };
    // Ranges are not wrapped, but requests are. At 0.0001 the centre snaps to texel 104 and the
    // window runs from -152 to 360, so columns -1 to 1 ask for tiles 4095, 0 and 1.
    const Case cases[] = {
        { 0.0001, -1, 2, { 4095, 0, 1 } },
        { 0.9999, 4094, 4097, { 4094, 4095, 0 } },
    };
    for (const Case& c : cases) {
        auto level = makeLevel(1 << 20);
        level->setCentre(c.u, 0.5);
        int32_t c0, r0, c1, r1;
        level->tileRange(&c0, &r0, &c1, &r1);
        EXPECT_EQ(c0, c.firstColumn);
        EXPECT_EQ(c1, c.endColumn);
        markRange(*level, 1, kLevel10);
        level->update(1, 1.0, false, nullptr);
        std::set<uint32_t> columns;
        for (const auto& tile : requestedTiles(12))
            columns.insert(tile.first);
        EXPECT_EQ(columns, c.columns) << c.u;
        // Every needed box lies inside its tile and in [0, 1]; together they
        // span the clip width.
        double width = 0;
        for (int32_t column = c0; column < c1; ++column) {
            // Cells are looked up by the unwrapped column, while their boxes are in wrapped
            // positions. Row 2048 is the centre row, so it is in the range.
            const ClipCell& cell = level->cellOf(column, 2048);
            EXPECT_GE(cell.needed.minU, 0.0);
            EXPECT_LE(cell.needed.maxU, 1.0);
            EXPECT_EQ(cell.loaded, cell.needed) << column;
            // For the first case the three parts are 152, 256 and 104 texels, together the 512 of
            // the clip.
            width += cell.needed.maxU - cell.needed.minU;
        }
        EXPECT_NEAR(width * kLevel10, 512, 1e-6);
        // Uploads land inside the toroidal texture.
        for (const GlCall& call : recorded(GlEntry::TexSubImage2D)) {
            // Arguments 2 and 4 of glTexSubImage2D are the x offset and the width. A region
            // crossing the texture's right edge would bring the sum above 512.
            EXPECT_GE(std::stoi(call.args[2]) + std::stoi(call.args[4]), 1);
            EXPECT_LE(std::stoi(call.args[2]) + std::stoi(call.args[4]), 512);
        }
    }
}

TEST_F(ClipLevelTest, RingWalkVisitsEachTileOnceStartingOnTheMotionSide)
{
    struct Case {
        const char* name;
        double du, dv; // motion before the update
        int firstRingColumn, firstRingRow; // of the first tile of ring 2, relative to the centre tile
    };
    const Case cases[] = {
        { "Still", 0, 0, -1, -1 },
        { "East", 1, 0, 1, 0 },
        { "West", -1, 0, -1, 0 },
        { "North", 0, 1, 0, 1 },
        { "South", 0, -1, 0, -1 },
    };
    for (const Case& c : cases) {
        // Clip 1024 over tiles of 256: a range of 5 x 5 tiles.
        auto level = makeLevel(1 << 14, 1024);
        const double base = 0.5 + 100.0 / (1 << 14);
        // The first centre lies 64 texels behind the second, so the difference between them gives
        // the motion. For East it goes from texel 8228 to 8292, both in tile 32, which means the
        // direction has to come from the centres and not from a change of tile.
        level->setCentre(base - c.du * 64.0 / (1 << 14), base - c.dv * 64.0 / (1 << 14));
        level->setCentre(base, base);
        // Marking waits until the second setCentre, which would have cleared earlier marks.
        markRange(*level, 1, 1 << 14);
        level->update(1, 1.0, false, nullptr);
        const auto& order = level->processedTiles();
        int32_t c0, r0, c1, r1;
        level->tileRange(&c0, &r0, &c1, &r1);
        // The right number of entries here and no repeats below together mean that each tile was
        // visited exactly once.
        EXPECT_EQ(order.size(), size_t((c1 - c0) * (r1 - r0))) << c.name;
        const std::set<std::pair<int32_t, int32_t>> distinct(order.begin(), order.end());
        EXPECT_EQ(distinct.size(), order.size()) << c.name;
        // The centre tile comes from the snapped centre, since that is what the range is built
        // around.
        const int32_t centreColumn = int32_t(std::floor(level->snappedU() * (1 << 14) / kTile));
        const int32_t centreRow = int32_t(std::floor(level->snappedV() * (1 << 14) / kTile));
        ASSERT_GE(order.size(), 2u);
        const std::pair<int32_t, int32_t> first(centreColumn, centreRow);
        EXPECT_EQ(order[0], first) << c.name;
        const std::pair<int32_t, int32_t> second(centreColumn + c.firstRingColumn, centreRow + c.firstRingRow);
        EXPECT_EQ(order[1], second) << c.name;
        // Requests go out in the same order, with the rank's priority.
        ASSERT_FALSE(store->requests().empty());
        EXPECT_EQ(store->requests()[0].priority, 1 + 4 * 1);
    }
}

TEST_F(ClipLevelTest, MovingTheCentreUploadsOnlyTheNewStrips)
{
    auto level = makeLevel(1 << 20);
    // The centres snap to multiples of 8 texels: 100 becomes 96, and the later 116 and 108 become
    // 112 and 104. That is what makes the strips exactly 16 wide and 8 high.
    level->setCentre(0.5 + 100 / kLevel10, 0.5 + 100 / kLevel10);
    markRange(*level, 1, kLevel10);
    level->update(1, 1.0, false, nullptr);
    // One region per tile at first, each the whole needed part.
    for (const UploadRegion& region : level->uploadRegions())
        EXPECT_EQ(region.region, region.loadedAfter);

    // 16 texels east and 8 north: a right strip and a top strip.
    level->setCentre(0.5 + 116 / kLevel10, 0.5 + 108 / kLevel10);
    markRange(*level, 1, kLevel10);
    // Drops the uploads of the first frame, so the count of calls below belongs to the strips
    // alone.
    gl->clearCalls();
    level->update(1, 1.0, false, nullptr);
    const double texel = 1 / kLevel10;
    bool sawRight = false, sawTop = false;
    for (const UploadRegion& region : level->uploadRegions()) {
        const double width = (region.region.maxU - region.region.minU) / texel;
        const double height = (region.region.maxV - region.region.minV) / texel;
        // A strip is cut at tile borders, so only its thin side is known: 16 texels of width or 8
        // of height. A tile uploaded again in full would fail on both.
        EXPECT_TRUE(std::fabs(width - 16) < 1e-6 || std::fabs(height - 8) < 1e-6) << width << " x " << height;
        sawRight |= std::fabs(width - 16) < 1e-6;
        sawTop |= std::fabs(height - 8) < 1e-6;
        // Each region's loaded box after it is the box before grown by it.
        EXPECT_TRUE(region.loadedAfter.contains(region.region));
    }
    EXPECT_TRUE(sawRight);
    EXPECT_TRUE(sawTop);
    EXPECT_EQ(recorded(GlEntry::TexSubImage2D).size(), level->uploadRegions().size());
    int32_t c0, r0, c1, r1;
    level->tileRange(&c0, &r0, &c1, &r1);
    // Old texels and new strips together must fill each cell's needed box, with no gap left for
    // another frame.
    for (int32_t row = r0; row < r1; ++row)
        for (int32_t column = c0; column < c1; ++column)
            EXPECT_EQ(level->cellOf(column, row).loaded, level->cellOf(column, row).needed);
}

TEST_F(ClipLevelTest, AStripWhoseTileWentLeavesTheLaterStripsOfItsCellForLater)
{
    // Moving north-east gives the corner tile a right and a top strip. Its
    // tile goes just before the first strip's upload and is back for the
    // second: the second must not claim the first strip's texels.
    const double start = 0.5 + 100 / kLevel10;
    // One whole frame with time standing still, so no upload is put off for lack of budget.
    auto frame = [&](ClipLevel& level, double u, double v) {
        level.setCentre(u, v);
        markRange(level, 1, kLevel10);
        level.update(1, 1.0, false, nullptr);
    };
    // A dry run finds the order of the uploads' tile requests.
    int firstCall = 0, purgeCall = -1;
    {
        auto level = makeLevel(1 << 20);
        frame(*level, start, start);
        // Set after the first frame, so firstCall becomes the number of the second frame's first
        // tile request. It keeps the first number it sees, with 0 standing for none yet.
        store->beforeAnswer = [&](const CacheNodeId&, int call) { firstCall = firstCall ? firstCall : call; };
        frame(*level, start + 16 / kLevel10, start + 8 / kLevel10);
        const auto& regions = level->uploadRegions();
        // Two neighbouring regions of one cell are its two strips. The frame asks once for each
        // processed tile and then once for each region in order, so region i is call firstCall +
        // tiles + i.
        for (size_t i = 0; i + 1 < regions.size() && purgeCall < 0; ++i)
            if (regions[i].cell == regions[i + 1].cell)
                purgeCall = firstCall + int(level->processedTiles().size() + i);
    }
    // Without a cell that has two strips, the rest of the test would prove nothing.
    ASSERT_GE(purgeCall, 0);
    // The same frames again (the store counts calls alike), with the tile
    // gone for exactly that request.
    auto level = makeLevel(1 << 20);
    frame(*level, start, start);
    CacheNodeId gone {};
    store->beforeAnswer = [&](const CacheNodeId& id, int call) {
        // Every request first makes all tiles available again, so the loss lasts for purgeCall
        // alone and the second strip finds its tile back.
        store->available = [](const CacheNodeId&) { return true; };
        if (call == purgeCall) {
            gone = id;
            store->purge(id);
            store->available = [&](const CacheNodeId& asked) { return !(asked == gone); };
        }
    };
    frame(*level, start + 16 / kLevel10, start + 8 / kLevel10);
    // Both hooks refer to locals of this test; from here on each tile answers normally.
    store->beforeAnswer = nullptr;
    store->available = [](const CacheNodeId&) { return true; };
    const ClipCell* cell = nullptr;
    // The region list still holds the strip whose upload failed, so the cell can be found by the
    // lost node.
    for (const UploadRegion& region : level->uploadRegions())
        if (region.cell->source->nodeId() == gone)
            cell = region.cell;
    ASSERT_NE(cell, nullptr);
    // The second strip's loadedAfter includes the first strip. Taking it over after the failure
    // would make the two boxes equal, and the hole would never be queued again.
    EXPECT_NE(cell->loaded, cell->needed) << "texels claimed that never arrived";
    // The next frame queues and uploads what is missing.
    frame(*level, start + 16 / kLevel10, start + 8 / kLevel10);
    // The centre has not moved, so the pointer still stands for the same tile's cell.
    EXPECT_EQ(cell->loaded, cell->needed);
}

TEST_F(ClipLevelTest, UploadsReadTheRegionsTexelsWithTheBorderAddedOnce)
{
    for (uint32_t border : { 0u, 1u }) {
        auto level = makeLevel(1 << 12, 512, border); // 16 tiles across
        level->setCentre(0.5 + 100.0 / 4096, 0.5 + 100.0 / 4096);
        markRange(*level, 1, 4096);
        gl->clearCalls();
        level->update(1, 1.0, false, nullptr);
        const auto regions = level->uploadRegions();
        const auto calls = recorded(GlEntry::TexSubImage2D);
        ASSERT_EQ(calls.size(), regions.size());
        // Within this loop the name store means the recorded glPixelStorei calls and hides the
        // fixture's tile store.
        const auto store = callsOf(GlEntry::PixelStorei);
        for (size_t i = 0; i < regions.size(); ++i) {
            const UploadRegion& region = regions[i];
            const int x0 = int(region.region.minU * 4096);
            const int y0 = int(region.region.minV * 4096);
            // The cast keeps the product signed, as kTile is unsigned.
            const int column = region.cell->column * int(kTile);
            const int row = region.cell->row * int(kTile);
            // The texture offset is the level texel modulo 512. The window here begins at texel
            // 2144 - 256 = 1888, which lands at 352.
            EXPECT_EQ(calls[i].args[2], std::to_string(x0 & 511));
            EXPECT_EQ(calls[i].args[3], std::to_string(y0 & 511));
            // Rows and pixels to skip are counted inside the stored tile, border included. Texel
            // 1888 lies in column 7, which begins at 1792, so 96 pixels are skipped, or 97 with a
            // border of 1. Adding the border twice would give 98.
            const std::string skipPixels
                = "glPixelStorei(GL_UNPACK_SKIP_PIXELS, " + std::to_string(x0 - column + int(border)) + ")";
            const std::string skipRows
                = "glPixelStorei(GL_UNPACK_SKIP_ROWS, " + std::to_string(y0 - row + int(border)) + ")";
            // Looks for the setting anywhere among the recorded calls; its place relative to
            // upload i is not compared.
            EXPECT_NE(std::find(store.begin(), store.end(), skipPixels), store.end()) << skipPixels;
            EXPECT_NE(std::find(store.begin(), store.end(), skipRows), store.end()) << skipRows;
        }
    }
}

TEST_F(ClipLevelTest, ASpentBudgetStillUploadsOneRegionAndForceUploadsAll)
{
    struct Case {
        double budget;
        bool force;
        bool all;
    };
    // A budget of zero or less still lets one region through, so a level makes progress in every
    // frame. Force ignores the budget, and a budget of 1.0 is ample for all regions at 0.001 a
    // reading.
    for (const Case& c : { Case { 0.0, false, false }, Case { -1.0, false, false }, Case { 0.0, true, true },
             Case { 1.0, false, true } }) {
        auto level = makeLevel(1 << 20);
        // Time has to pass here, or a spent budget could not be told from an ample one by what is
        // left.
        tick = 0.001;
        level->setCentre(0.5 + 100 / kLevel10, 0.5 + 100 / kLevel10);
        markRange(*level, 1, kLevel10);
        gl->clearCalls();
        bool stop = false;
        const double left = level->update(1, c.budget, c.force, &stop);
        const size_t uploads = recorded(GlEntry::TexSubImage2D).size();
        // With a single region, one upload and all uploads would look the same.
        ASSERT_GT(level->uploadRegions().size(), 1u);
        EXPECT_EQ(uploads, c.all ? level->uploadRegions().size() : 1u) << c.budget << " " << c.force;
        EXPECT_LT(left, c.budget);
        tick = 0;
    }
}

TEST_F(ClipLevelTest, CoverageNeedsLoadedTexelsAndCompleteNeighbourEdges)
{
    const double t = kTile / kLevel10, texel = 1 / kLevel10;
    struct Case {
        const char* name;
        bool markRight; // the right neighbour (2049, 2048) is marked
        bool rightLoads; // and its tile loads
        ClipBox box;
        bool covered;
    };
    // Only the right side of the box changes. When it lies exactly on the tile border, the marked
    // neighbour has to be loaded too; an unmarked neighbour is not waited for. The other sides
    // stay one texel inside the tile and ask for no neighbour.
    const Case cases[] = {
        { "Interior", true, true, { 2048 * t + texel, 2048 * t + texel, 2049 * t - texel, 2049 * t - texel }, true },
        { "RightEdgeNeighbourLoaded", true, true, { 2048 * t + texel, 2048 * t + texel, 2049 * t, 2049 * t - texel },
            true },
        { "RightEdgeNeighbourMissing", true, false, { 2048 * t + texel, 2048 * t + texel, 2049 * t, 2049 * t - texel },
            false },
        { "RightEdgeNeighbourUnmarked", false, false,
            { 2048 * t + texel, 2048 * t + texel, 2049 * t, 2049 * t - texel }, true },
        { "OutsideTheWindow", true, true, { 0.1, 0.1, 0.1 + t, 0.1 + t }, false },
        { "NotANumber", true, true, { std::nan(""), 0.5, 0.5, 0.5 }, false },
    };
    for (const Case& c : cases) {
        auto level = makeLevel(1 << 20);
        // The last digit 1 means an odd column and an even row, so it also matches tile (2047,
        // 2048) on the left. That does not disturb the cases, as the box starts one texel inside
        // the centre tile.
        store->available = [&](const CacheNodeId& id) {
            // Tile (2049, 2048): last digits x = 1, y = 0 below 2048.
            return c.rightLoads || id.digit(11) != 1;
        };
        level->setCentre(0.5 + 100 / kLevel10, 0.5 + 100 / kLevel10);
        for (int32_t row = 2047; row <= 2049; ++row)
            for (int32_t column = 2047; column <= 2049; ++column)
                if (c.markRight || column != 2049 || row != 2048)
                    level->mark(column * t, row * t, (column + 1) * t, (row + 1) * t, 1, nullptr, 9);
        level->update(1, 1.0, false, nullptr);
        // Drops anything reported during update, so only what covers reports is counted.
        providers.clear();
        EXPECT_EQ(level->covers(c.box.minU, c.box.minV, c.box.maxU, c.box.maxV), c.covered) << c.name;
        // The provider is reported once on success and not at all when coverage fails.
        EXPECT_EQ(providers.size(), c.covered ? 1u : 0u) << c.name;
    }
}

TEST_F(ClipLevelTest, TilesLeavingTheRangeGiveBackTheirNodes)
{
    auto level = makeLevel(1 << 20);
    level->setCentre(0.5 + 100 / kLevel10, 0.5 + 100 / kLevel10);
    markRange(*level, 1, kLevel10);
    level->update(1, 1.0, false, nullptr);
    // One reference for each of the 3 x 3 tiles in the range.
    EXPECT_EQ(store->references(), 9);
    // Far away: every old tile goes, the new ones come.
    level->setCentre(0.1 + 100 / kLevel10, 0.2 + 100 / kLevel10);
    markRange(*level, 1, kLevel10);
    level->update(1, 1.0, false, nullptr);
    // Still 9 and not 18: the old tiles' nodes were given back as the new ones came in.
    EXPECT_EQ(store->references(), 9);
    // A new imagery version of a resident tile replaces it.
    level->setCentre(0.1 + 100 / kLevel10, 0.2 + 100 / kLevel10);
    // The setCentre before this cleared the marks of version 1, so the same nine tiles are now
    // wanted in version 2.
    markRange(*level, 2, kLevel10);
    // Leaves only the requests of the next update, which must all carry the new version.
    store->clearRequests();
    level->update(1, 1.0, false, nullptr);
    EXPECT_EQ(store->references(), 9);
    ASSERT_FALSE(store->requests().empty());
    for (const auto& request : store->requests())
        EXPECT_EQ(request.id.dataVersion(), 2);
    // Destroying the level returns its remaining nodes; the fixture still owns the store, so the
    // count can be read afterwards.
    level.reset();
    EXPECT_EQ(store->references(), 0);
}

TEST_F(ClipLevelTest, TextureMatrixAddressesTheToroidalWindow)
{
    auto level = makeLevel(1 << 20);
    level->setCentre(0.3 + 100 / kLevel10, 0.6);
    markRange(*level, 1, kLevel10);
    level->update(1, 1.0, false, nullptr);
    const double* m = level->getTextureMatrix();
    const ClipBox valid = level->validBox();
    for (double f : { 0.0, 0.25, 0.5, 0.99 }) {
        const double u = valid.minU + f * (valid.maxU - valid.minU);
        const double v = valid.minV + f * (valid.maxV - valid.minV);
        // The matrix is column-major: elements 0 and 5 scale, 12 and 13 shift.
        const double su = u * m[0] + m[12], sv = v * m[5] + m[13];
        const double wantU = u * kLevel10 / 512, wantV = v * kLevel10 / 512;
        // Only the fractions count, since the texture repeats and whole windows make no
        // difference. The window's left edge is texel 314672 - 256 = 314416, which is 614 windows
        // and 48 texels, so both sides should give 48 / 512 = 0.09375.
        EXPECT_NEAR(su - std::floor(su), wantU - std::floor(wantU), 1e-6);
        EXPECT_NEAR(sv - std::floor(sv), wantV - std::floor(wantV), 1e-6);
    }
}

} // namespace
