/*
 * Tests the globe's clip texture against a recording GL table and a fake tile store, from the
 * layout of the level pyramid to the settings it is built with. The rendering tests share one
 * path: build() makes a store and a texture, setCentre() places the levels' windows, markAll()
 * asks for tiles, and update() requests and uploads them. Results are read from the store's
 * request list, the recorded GL calls or the level queries. Time is a counter in the fixture, so
 * upload budgets do not depend on the machine. The last tests go through the ini files and the
 * process-wide start-up instead.
 */
#include "globe/ClipTexture.h"
#include "globe/ClipTextureHook.h"
#include "globe/GlobeServices.h"

#include "GlobeGlFixture.h"
#include "ImageryFakes.h"
#include "LogCapture.h"
#include "common/settings/SettingsFixture.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <cmath>

namespace {

// Adds a tile store and a hand-driven clock to the GL fixture. The store is a member while the
// tests keep their textures as locals, so a texture is destroyed before the store it requests
// tiles from.
class ClipTextureTest : public GlobeGlFixture {
protected:
    // Replaces the store on each call, so a texture from an earlier call must not be updated
    // afterwards. The texture also keeps the clock lambda, which captures this fixture.
    std::unique_ptr<ClipTexture> build(ClipTextureSettings settings)
    {
        // The tile edge counts the border on both sides: 256 texels with a border of 1 make 258.
        // Format 8 takes two bytes a texel, the other formats used here three.
        store = std::make_unique<FakeTileStore>(
            uint32_t(settings.tileSize + 2 * settings.borderWidth), settings.intFormat == 8 ? 2 : 3);
        store->rule = PriorityRule { 0, 1 }; // priority = rank
        // Each reading moves the clock on by tick. With the default tick of 0 time stands still
        // and no upload uses up any budget.
        return ClipTexture::build(settings, context, *store, [this] { return now += tick; });
    }

    // Marks every tile of every clip level's range.
    static void markAll(ClipTexture& texture, uint32_t fromLevel = 0)
    {
        // Starting at a level above 0 leaves the finer levels without marks, which is how a test
        // chooses the finest marked level.
        for (uint32_t i = fromLevel; i < texture.clipLevelCount(); ++i) {
            ClipLevel& level = *texture.level(i);
            const double size = texture.virtualSize() >> i;
            // Width of one 256-texel tile in texture coordinates: 256 / 2048 = 0.125 on level 0 of
            // a 12-level pyramid. It holds only for the default tile size.
            const double t = 256 / size;
            int32_t c0, r0, c1, r1;
            // The upper bounds are exclusive, and a range may start below zero where a window
            // crosses the edge of the map.
            level.tileRange(&c0, &r0, &c1, &r1);
            for (int32_t row = r0; row < r1; ++row)
                for (int32_t column = c0; column < c1; ++column) {
                    // Adding 1 before the remainder wraps negative tiles, because fmod keeps the
                    // sign of its first argument: column -1 with t = 0.125 gives 0.875 and not
                    // -0.125.
                    const double u = std::fmod(column * t + 1.0, 1.0), v = std::fmod(row * t + 1.0, 1.0);
                    level.mark(u, v, u + t, v + t, 1, nullptr, 0);
                }
        }
    }

    // Changes the level count alone, so tile size 256, clip size 512 and the time limit of 0.002
    // stay at their defaults, which the numbers in the tests rely on.
    static ClipTextureSettings small(int32_t levels)
    {
        ClipTextureSettings settings;
        settings.numLevels = levels;
        return settings;
    }

    std::unique_ptr<FakeTileStore> store;
    // Seconds, as the clock lambda last returned them.
    double now = 0;
    // Seconds added per clock reading; a test sets it after build() to make uploads look slow.
    double tick = 0;
};

TEST_F(ClipTextureTest, LevelsOfThePyramid)
{
    struct Case {
        int32_t numLevels;
        uint32_t clipLevels; // C, the whole level
        uint32_t offset;
        uint32_t wholeSide;
    };
    // C counts the levels larger than one tile. Twelve levels give 2^11 = 2048 texels, so 2048,
    // 1024 and 512 are clip levels and 256 is the whole level, with offset log2(256) = 8.
    // Thirty-one levels give 2^30 and 30 - 8 = 22 clip levels.
    const Case cases[] = {
        { 31, 22, 8, 256 },
        { 12, 3, 8, 256 },
        { 9, 0, 8, 256 }, // V is one tile: the whole level is level 0
        { 8, 0, 7, 128 }, // V below one tile: no clip level, no whole level
        { 1, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        // Drops the calls of the previous case, so that the TexImage2D count below belongs to this
        // texture alone.
        gl->clearCalls();
        auto texture = build(small(c.numLevels));
        EXPECT_EQ(texture->virtualSize(), 1u << (c.numLevels - 1));
        EXPECT_EQ(texture->clipLevelCount(), c.clipLevels) << c.numLevels;
        EXPECT_EQ(texture->levelOffset(), c.offset) << c.numLevels;
        // Slots past the clip levels must answer null, the whole level's index included, since the
        // whole level is no ClipLevel.
        for (uint32_t i = 0; i < ClipTexture::kLevelSlots; ++i)
            EXPECT_EQ(texture->level(i) != nullptr, i < c.clipLevels) << c.numLevels << " level " << i;
        EXPECT_EQ(texture->width(), c.wholeSide);
        // Every clip level's texture and the whole texture exist from the start.
        EXPECT_EQ(recorded(GlEntry::TexImage2D).size() >= c.clipLevels + 1, true);
        if (c.clipLevels > 0) {
            // The texture of a clip level has the clip size, 512, and not the size of the level it
            // slides over. Cases without a clip level have no level(0) to ask.
            EXPECT_EQ(texture->level(0)->texture().width(), 512u);
        }
        // With nothing resident every query answers the whole level.
        EXPECT_EQ(texture->finestLevelFor(0.4, 0.4, 0.41, 0.41), c.clipLevels);
    }
}

TEST_F(ClipTextureTest, CentreIsClampedIntoTheUnitSquare)
{
    auto texture = build(small(12));
    struct Case {
        double u, v, storedU, storedV;
    };
    // Out-of-range values go to the nearer edge, and NaN becomes 0. A NaN that got through would
    // fail the comparison, as it equals nothing, itself included.
    for (const Case& c : { Case { 1.3, -0.2, 1, 0 }, Case { 0.25, 0.75, 0.25, 0.75 }, Case { std::nan(""), 1, 0, 1 },
             Case { -0.0, 0.0, 0, 0 } }) {
        texture->setCentre(c.u, c.v);
        EXPECT_EQ(texture->centreU(), c.storedU);
        EXPECT_EQ(texture->centreV(), c.storedV);
    }
}

TEST_F(ClipTextureTest, FinestLevelStartsFromTheWrappedDistance)
{
    auto texture = build(small(31));
    struct Case {
        double centreU;
        ClipBox box;
        uint32_t start;
    };
    // A start below level 0 is raised to 0. In the last row d is 1e-9, 1e-9 x 2^32 is about 4.3
    // and its log2 rounds down to 2, so 2 - 8 - 3 = -9 becomes 0.
    const Case cases[] = {
        { 0.5, { 0.6, 0.5, 0.6, 0.5 }, 17 }, // d = 0.1: floor(log2(0.1 x 2^32)) - 8 - 3
        { 0.95, { 0.05, 0.5, 0.05, 0.5 }, 17 }, // 0.9 across the date line is 0.1
        { 0.5, { 0.5, 0.5, 0.5, 0.5 }, 0 }, // d = 0: log2 would be -infinity
        { 0.5, { std::nan(""), 0.5, 0.5, 0.5 }, 0 },
        { 0.5, { 0.5 + 1e-9, 0.5, 0.5, 0.5 }, 0 },
    };
    for (const Case& c : cases) {
        texture->setCentre(c.centreU, 0.5);
        EXPECT_EQ(texture->firstCandidateLevel(c.box.minU, c.box.minV, c.box.maxU, c.box.maxV), c.start)
            << c.centreU << " " << c.box.minU;
        // The overload without arguments answers for the box stored here. Wherever the search
        // starts, it runs on to the whole level, index 22, because no clip level holds a tile yet.
        texture->setQueryBox(c.box.minU, c.box.minV, c.box.maxU, c.box.maxV);
        EXPECT_EQ(texture->finestLevelFor(), texture->clipLevelCount()) << "nothing is resident";
    }
}

TEST_F(ClipTextureTest, FinestLevelIsTheFirstThatCovers)
{
    auto texture = build(small(12)); // levels of 2048, 1024 and 512 texels; whole 256
    // The centre lies at texel 1124 of level 0, 562 of level 1 and 281 of level 2. None of these
    // is a multiple of 256, so the centre is off the tile borders on every level.
    texture->setCentre(0.5 + 100.0 / 2048, 0.5 + 100.0 / 2048);
    markAll(*texture);
    texture->update(false, nullptr);
    const double texel = 1.0 / 2048;
    // Near the centre level 0 has it; far away only the 512 level, whose
    // window is the whole level.
    EXPECT_EQ(texture->finestLevelFor(0.5 + 10 * texel, 0.5 + 10 * texel, 0.5 + 40 * texel, 0.5 + 40 * texel), 0u);
    // 0.9 is texel 1843 of level 0 and 921 of level 1. A 512-texel window around 562 ends near
    // 818, so level 1 misses the box as well and level 2 answers.
    EXPECT_EQ(texture->finestLevelFor(0.9, 0.9, 0.9 + 8 * texel, 0.9 + 8 * texel), 2u);

    // Level matrices go to the texture stack of unit 0; the whole level's
    // is the identity.
    igMatrix44f loaded;
    texture->setLevelTextureMatrix(0);
    context->getMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, &loaded);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(loaded.m[i], static_cast<float>(texture->level(0)->textureMatrix()[i]));
    // Index 3 is one past the clip levels 0 to 2 and stands for the whole level.
    texture->setLevelTextureMatrix(3);
    context->getMatrix(IG_GFX_MATRIX_STACK_TEXTURE_0, &loaded);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(loaded.m[i], igMatrix44fIdentity.m[i]);
}

TEST_F(ClipTextureTest, UpdateServesCoarserLevelsFirstWithRisingRanks)
{
    struct Case {
        const char* name;
        bool terrainStreaming;
        int32_t minNOffset, minTOffset;
        uint32_t firstMarked;
        std::vector<std::pair<uint32_t, int8_t>> order; // (level, priority) as requests go out
    };
    // Serving starts at the finest marked level plus the offset, capped at the last clip level,
    // runs down to the finest marked one and then takes the coarser rest. The first rank is 3
    // minus the starting level, and each further level adds 1: offset 1 starts at level 1 with
    // rank 2, then level 0 has 3 and level 2 has 4. The unused offset is 9 in two rows, so picking
    // the wrong one shows in the order.
    const Case cases[] = {
        { "OffsetOne", false, 1, 9, 0, { { 1, 2 }, { 0, 3 }, { 2, 4 } } },
        { "OffsetBeyondTheLevels", false, 9, 0, 0, { { 2, 1 }, { 1, 2 }, { 0, 3 } } },
        { "TerrainStreamingOffset", true, 9, 0, 0, { { 0, 3 }, { 1, 4 }, { 2, 5 } } },
        { "FinestMarkedIsOne", false, 0, 0, 1, { { 1, 2 }, { 2, 3 } } },
    };
    for (const Case& c : cases) {
        ClipTextureSettings settings = small(12);
        settings.terrainStreaming = c.terrainStreaming;
        settings.minNOffset = c.minNOffset;
        settings.minTOffset = c.minTOffset;
        auto texture = build(settings);
        texture->setCentre(0.5 + 100.0 / 2048, 0.5 + 100.0 / 2048);
        markAll(*texture, c.firstMarked);
        texture->update(false, nullptr);
        std::vector<std::pair<uint32_t, int8_t>> order;
        for (const auto& request : store->requests()) {
            const uint32_t level = 3 - request.id.digitCount(); // level i has 3 - i digits
            // Folds a run of requests for one level into a single entry with the priority of its
            // first request. A level that came up again later would add a second entry and fail
            // the comparison.
            if (order.empty() || order.back().first != level)
                order.emplace_back(level, request.priority);
        }
        EXPECT_EQ(order, c.order) << c.name;
    }
}

TEST_F(ClipTextureTest, NoMarksNoRequestsAndAStopFlagSkipsTheLevels)
{
    auto texture = build(small(12));
    texture->setCentre(0.5, 0.5);
    // The result equals the default time limit: the clock stands still and there is nothing to
    // upload, so none of the budget is used.
    EXPECT_EQ(texture->update(false, nullptr), 0.002);
    EXPECT_TRUE(store->requests().empty());

    // Stopped on entry: the levels are skipped, the whole level still loads.
    markAll(*texture);
    // The argument is the data version that the tile ids must carry, checked below. The state is 1
    // while the request is open and 2 once the tile has arrived.
    texture->requestWholeLevel(4);
    EXPECT_EQ(texture->wholeLevelState(), 1);
    // Building the texture already sent TexImage2D calls; without this the check for a second send
    // would pass on those.
    gl->clearCalls();
    bool stop = true;
    texture->update(true, &stop);
    ASSERT_FALSE(store->requests().empty());
    for (const auto& request : store->requests()) {
        // An id without digits is the root tile, which is the whole level; a clip level's id would
        // have one to three digits.
        EXPECT_EQ(request.id.digitCount(), 0);
        EXPECT_EQ(request.id.dataVersion(), 4);
    }
    EXPECT_EQ(texture->wholeLevelState(), 2);
    EXPECT_FALSE(recorded(GlEntry::TexImage2D).empty()) << "the whole texture is sent again with its tile";
    // Clip levels upload through TexSubImage2D, so an empty list shows that none of their marked
    // tiles was sent.
    EXPECT_TRUE(recorded(GlEntry::TexSubImage2D).empty());
}

TEST_F(ClipTextureTest, ForcedLoadingStopsAtTheFirstMissingTile)
{
    auto texture = build(small(12));
    // The store answers null for two-digit ids, so the forced load finds a gap in level 1 while
    // levels 0 and 2 could be served.
    store->available = [](const CacheNodeId& id) { return id.digitCount() != 2; }; // level 1 is missing
    texture->setCentre(0.5 + 100.0 / 2048, 0.5 + 100.0 / 2048);
    markAll(*texture);
    // Starts out false, so only update() can have set it by the time it is checked.
    bool stop = false;
    texture->update(true, &stop);
    EXPECT_TRUE(stop);
    // Level 1 runs first (offset 3 reaches past it to the last clip level:
    // 2, then 1); nothing of level 0 is asked for once it stopped.
    size_t missing = 0;
    for (const auto& request : store->requests()) {
        EXPECT_NE(request.id.digitCount(), 3);
        missing += request.id.digitCount() == 2;
    }
    // The first missing tile ends the work at once; the other tiles of level 1 are not asked for
    // either.
    EXPECT_EQ(missing, 1u);
}

TEST_F(ClipTextureTest, ASpentBudgetStillUploadsOneRegionPerPendingLevel)
{
    ClipTextureSettings settings = small(12);
    settings.loadTimeLimit = 0.0005;
    auto texture = build(settings);
    // Set after build(), so the clock still stands at 0 when the texture is made. From here a
    // single reading exceeds the limit of 0.0005 many times over.
    tick = 1.0; // every upload takes a second
    texture->setCentre(0.5 + 100.0 / 2048, 0.5 + 100.0 / 2048);
    markAll(*texture);
    gl->clearCalls();
    texture->update(false, nullptr);
    // One upload for each of the three clip levels. Without this minimum a slow machine could
    // leave a level waiting forever.
    EXPECT_EQ(recorded(GlEntry::TexSubImage2D).size(), 3u);
    // More than one region still pending on each level shows that the budget, and not a lack of
    // work, ended the uploads.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_GT(texture->level(i)->uploadRegions().size(), 1u);
}

// ---- Settings ----

struct SettingsCase {
    const char* name;
    // Applied to default settings, so a case states only what differs from them.
    void (*change)(ClipTextureSettings&);
    // Receives the checked settings and asserts on the field the case is about.
    void (*check)(const ClipTextureSettings&);
    // Whether the check has to write to the error log; accepted values must leave it empty.
    bool logged;
};

// The lambdas capture nothing, which lets them convert to the plain function pointers of the
// struct. TileLarge raises the clip size too, because a clip size below the tile size is itself
// refused. OriginOutside uses 2048 with 12 levels: the map is 2048 texels wide, so 2047 is the
// last valid origin.
const SettingsCase kSettings[] = {
    { "Defaults", [](ClipTextureSettings&) {}, [](const ClipTextureSettings& s) { EXPECT_EQ(s.clipSize, 512); },
        false },
    { "LevelsZero", [](ClipTextureSettings& s) { s.numLevels = 0; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.numLevels, 31); }, true },
    { "LevelsAbove31", [](ClipTextureSettings& s) { s.numLevels = 40; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.numLevels, 31); }, true },
    { "TileNotAPowerOfTwo", [](ClipTextureSettings& s) { s.tileSize = 300; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.tileSize, 256); }, true },
    { "TileTooSmall", [](ClipTextureSettings& s) { s.tileSize = 8; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.tileSize, 256); }, true },
    { "TileLarge", [](ClipTextureSettings& s) { s.tileSize = 1024, s.clipSize = 1024; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.tileSize, 1024); }, false },
    { "ClipBelowTile", [](ClipTextureSettings& s) { s.clipSize = 128; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.clipSize, 512); }, true },
    { "ClipAboveTheLargestTexture", [](ClipTextureSettings& s) { s.clipSize = 8192; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.clipSize, 512); }, true },
    { "ClipNotAPowerOfTwo", [](ClipTextureSettings& s) { s.clipSize = 600; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.clipSize, 512); }, true },
    { "FormatRgb8", [](ClipTextureSettings& s) { s.intFormat = 4; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.intFormat, 5); }, true },
    { "FormatRgba8", [](ClipTextureSettings& s) { s.intFormat = 6; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.intFormat, 5); }, true },
    { "FormatRgba32", [](ClipTextureSettings& s) { s.intFormat = 7; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.intFormat, 5); }, true },
    { "FormatRgba5551", [](ClipTextureSettings& s) { s.intFormat = 8; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.intFormat, 8); }, false },
    { "OriginOutside", [](ClipTextureSettings& s) { s.numLevels = 12, s.orgX = 2048; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.orgX, 0); }, true },
    { "OriginNegative", [](ClipTextureSettings& s) { s.orgY = -1; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.orgY, 0); }, true },
    { "BorderTwo", [](ClipTextureSettings& s) { s.borderWidth = 2; },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.borderWidth, 0); }, true },
    { "BudgetNotANumber", [](ClipTextureSettings& s) { s.loadTimeLimit = std::nan(""); },
        [](const ClipTextureSettings& s) { EXPECT_EQ(s.loadTimeLimit, 0.002); }, true },
};

class ClipSettingsCheck : public ::testing::TestWithParam<SettingsCase> { };

TEST_P(ClipSettingsCheck, OutOfRangeBecomesTheDefaultAndIsLogged)
{
    const SettingsCase& c = GetParam();
    ClipTextureSettings settings;
    c.change(settings);
    std::string errors;
    {
        const char* base = std::getenv("TMPDIR");
        std::string path = std::string(base && *base ? base : "/tmp") + "/clip_errors.XXXXXX";
        // mkstemp replaces the X characters in place and creates the file, so parallel test
        // processes do not share a log.
        const int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        // The log opens the file by its path, so the descriptor is not needed.
        close(fd);
        openLogChannels(fromUtf8(path).c_str(), true, nullptr, true);
        // 4096 is the largest texture size the check may assume, which is why a clip size of 8192
        // falls back to 512.
        c.check(checkClipTextureSettings(settings, 4096));
        // Closing comes before reading, so that everything the channels wrote is in the file.
        closeLogChannels();
        std::ifstream in(path);
        errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        unlink(path.c_str());
    }
    EXPECT_EQ(!errors.empty(), c.logged) << errors;
}

// The case names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Settings, ClipSettingsCheck, ::testing::ValuesIn(kSettings),
    [](const ::testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

class ClipSettingsFile : public SettingsTest { };

TEST_F(ClipSettingsFile, ReadsTheRegistryAndRefusesOriginsThatAreNotFinite)
{
    struct Case {
        bool local; // local.ini (root) or myoptions.ini (root.export)
        const char* text;
        int32_t orgX, numLevels, intFormat;
    };
    // 1e30 and -3e9 do not fit into an int32_t, so the origin falls back to 0 before any
    // conversion could overflow, while 300.7 loses its fraction. Values that parse but are out of
    // range, such as 99 levels or format 7, end at the same defaults as in the table above.
    const Case cases[] = {
        { true, "<mwFloat> [tex1.orgX] 1e30\n", 0, 31, 5 },
        { true, "<mwFloat> [tex1.orgX] -3e9\n", 0, 31, 5 },
        { true, "<mwFloat> [tex1.orgX] 300.7\n", 300, 31, 5 },
        { true, "<mwInt> [tex1.numLevels] 99\n", 0, 31, 5 },
        { false, "<mwInt> [options.tex1.intFormatRequested] 7\n", 0, 31, 5 },
        { false, "<mwInt> [options.tex1.intFormatRequested] 8\n", 0, 31, 8 },
    };
    for (const Case& c : cases) {
        // Both files go, because the cases switch between them and a leftover one would add its
        // setting to the next case.
        std::filesystem::remove(install / "local.ini");
        std::filesystem::remove(user / "myoptions.ini");
        write(c.local ? install / "local.ini" : user / "myoptions.ini", c.text);
        block.reset();
        arena.reset();
        mwRoot& root = build();
        const ClipTextureSettings settings = readClipTextureSettings(root, 2048, false);
        EXPECT_EQ(settings.orgX, c.orgX) << c.text;
        EXPECT_EQ(settings.numLevels, c.numLevels) << c.text;
        EXPECT_EQ(settings.intFormat, c.intFormat) << c.text;
    }
}

TEST_F(ClipSettingsFile, StartUpBuildsTheProcesssClipTextureAndPublishesItsVirtualSize)
{
    write(install / "local.ini", "<mwInt> [tex1.numLevels] 12\n<mwInt> [tex1.tileSize] 128\n");
    mwRoot& root = build();
    // This fixture comes from the settings tests, so the start-up that GlobeGlFixture does in
    // SetUp is repeated here in the same order.
    coreStartup();
    igOglVisualContext::getClassMeta();
    {
        // The inner block ends the fake GL table's life before coreShutdown().
        RecordingGlApi gl;
        kitGraphicsStartup();
        auto* context = static_cast<igOglVisualContext*>(igVisualContext::create(nullptr));
        ASSERT_NE(context, nullptr);
        context->setupTextureUnits();
        createClipTexture(root, context, 1024);
        ASSERT_NE(clipTexture(), nullptr);
        EXPECT_EQ(root.tex1.virtualSizeX.getInt(), 2048);
        EXPECT_EQ(root.tex1.virtualSizeY.getInt(), 2048);
        EXPECT_EQ(clipTexture()->clipLevelCount(), 4u); // 2048, 1024, 512, 256; the whole level of 128
        EXPECT_EQ(clipTexture()->levelOffset(), 7u);
        // createClipTexture() also passes the tile size on to the process-wide decode settings.
        EXPECT_EQ(imageryDecodeSettings().tileSize, 128);
        // The quad tree and the terrain manager see the same texture.
        ClipTextureHook* hook = globeServices().clipTexture;
        ASSERT_NE(hook, nullptr);
        EXPECT_EQ(hook->clipLevelCount(), 4);
        EXPECT_EQ(hook->levelOffset(), 7);
        EXPECT_EQ(hook->levelCount(), int(clipTexture()->levelCount()));
        hook->setCentre(0.25, 0.75);
        EXPECT_EQ(clipTexture()->centreU(), 0.25);
        EXPECT_EQ(clipTexture()->centreV(), 0.75);
        const uint8_t neighbours[8] = {};
        // Valid level indices here are 0 to 3; both calls must return without touching a level.
        hook->markTile(-1, 0, 0, 1, 1, 1, neighbours, 0); // outside the levels: nothing
        hook->markTile(99, 0, 0, 1, 1, 1, neighbours, 0);
        // Goes before the context is released, since the texture was created on that context. The
        // published hook has to vanish with it.
        destroyClipTexture();
        EXPECT_EQ(clipTexture(), nullptr);
        EXPECT_EQ(globeServices().clipTexture, nullptr);
        context->release();
    }
    coreShutdown();
    // Puts back the default decode settings, as the tile size of 128 would otherwise reach later
    // tests in this process.
    setImageryDecodeSettings(ImageryDecodeSettings {});
}

} // namespace
