// The clip map's tile placement on screen, over databases whose imagery
// tiles are flat colours naming their tile (globe-pack --colour-tiles: red
// 16 x level + 8, green 16 x (column mod 16) + 8, blue 16 x (row mod 16) +
// 8). globe_snapshot draws straight-down views of them; each probed pixel
// must name the tile that covers its ground point, at the level expected
// there: the finest the database has near the ground, the two columns on
// either side of the antimeridian, the top row at a pole. The same pictures
// come with 16-bit texels, and streamed from nginx on a loopback port in
// unsynchronised frames. A failing case keeps its PNG in the scratch folder.
#include "data/e2e/NginxPeer.h"
#include "globe/imagery/SnapshotTool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace snapshottool;

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600; // the view's rows come first in the PNG
// The tile colours step by 16: 16 n + 8. A 5-bit texel keeps its top five
// bits, 2 n + 1, which the driver widens again to (2 n + 1) x 255 / 31, up to
// 7 more; either way the value is known within a JPEG coder's rounding.
constexpr int kStep = 16;
constexpr int kTolerance = 3;

// The two databases: the whole globe down to level 4, and a small window
// packed down to level 9 (tiles of 0.7 degrees).
constexpr int kWholeLevels = 4;
constexpr int kDeepLevels = 9;
constexpr const char* kDeepWindow = "10/13/34/36";

// The tile of a level under a ground point: columns from 180 degrees west,
// rows from 180 degrees south (the quad tree's square spans 360 degrees of
// latitude, of which the globe uses the middle half).
struct Tile {
    int level, column, row;
};
Tile tileAt(int level, double lon, double lat)
{
    const double tiles = std::ldexp(1.0, level);
    return { level, static_cast<int>(std::floor((lon + 180.0) / 360.0 * tiles)),
        static_cast<int>(std::floor((lat + 180.0) / 360.0 * tiles)) };
}

// The value of step n on screen.
int shownValue(int n, bool texel16)
{
    const int value = kStep * n + 8;
    return texel16 ? static_cast<int>(std::lround((value >> 3) * 255.0 / 31.0)) : value;
}

// A colour channel's number n, or -1 when the value is no step's.
int stepOf(int value, bool texel16)
{
    const int n = static_cast<int>(std::lround((value - 8) / double(kStep)));
    return n >= 0 && n < 16 && std::abs(value - shownValue(n, texel16)) <= kTolerance ? n : -1;
}

// A probed pixel of a view and the ground point under it.
struct Probe {
    int x, y;
    double lon, lat;
};

struct View {
    const char* name;
    bool deep; // which database
    double lon, lat, range; // straight down, north up
    int level; // the level the probes must show; -1: any level of the database
    std::vector<Probe> probes;
};

// At 0.01 radii straight down, 100 pixels are 0.083 degrees of arc.
const View kViews[] = {
    // Near the ground inside the deep window: its finest level.
    { "deep-ground", true, 11.6015625, 34.8046875, 0.0005, kDeepLevels,
        { { 400, 300, 11.6015625, 34.8046875 }, { 200, 300, 11.598, 34.8046875 } } },
    // From three radii: whichever level the clip map chose, the tile under
    // the centre (the middle of a level-4 tile, clear of every coarser
    // tile's edge).
    { "whole-far", false, 11.25, 33.75, 3.0, -1, { { 400, 300, 11.25, 33.75 } } },
    // Straight down on the antimeridian: the last column west of it, the
    // first east of it.
    { "antimeridian", false, 180.0, 11.25, 0.01, kWholeLevels,
        { { 300, 300, 179.92, 11.25 }, { 500, 300, -179.92, 11.25 } } },
    { "antimeridian-west", false, 179.5, 11.25, 0.01, kWholeLevels, { { 400, 300, 179.5, 11.25 } } },
    { "antimeridian-east", false, -179.5, 11.25, 0.01, kWholeLevels, { { 400, 300, -179.5, 11.25 } } },
    // Near the poles: the top row of the globe's half of the square and the
    // bottom one.
    { "north-pole", false, 11.25, 89.5, 0.01, kWholeLevels, { { 400, 300, 11.25, 89.5 } } },
    { "south-pole", false, 11.25, -89.5, 0.01, kWholeLevels, { { 400, 300, 11.25, -89.5 } } },
};

class ColourTiles : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa's software rasteriser without its LLVM back end, as for
        // globe_snapshot's own tests: LeakSanitizer can walk its threads.
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        char pattern[] = "/tmp/colour-tiles-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string output;
        ASSERT_EQ(run({ GLOBE_PACK, "--out", folder_ + "/whole", "--colour-tiles", "--image-levels",
                          std::to_string(kWholeLevels), "--no-terrain", "--no-vectors", "--no-markers", "--quiet" },
                      output),
            0)
            << output;
        ASSERT_EQ(run({ GLOBE_PACK, "--out", folder_ + "/deep", "--colour-tiles", "--image-levels",
                          std::to_string(kDeepLevels), "--window", kDeepWindow, "--no-terrain", "--no-vectors",
                          "--no-markers", "--quiet" },
                      output),
            0)
            << output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    void TearDown() override
    {
        if (HasFailure())
            return;
        for (const std::string& png : pictures_)
            std::filesystem::remove(png);
    }

    static std::string database(bool deep) { return folder_ + (deep ? "/deep" : "/whole"); }

    // Draws the view through source (--globe DIR or --server HOST:PORT and
    // how frames run) and checks every probe.
    void check(const View& view, const std::string& tag, const std::vector<std::string>& source)
    {
        const std::string name = std::string(view.name) + "-" + tag;
        SCOPED_TRACE(name);
        const std::string png = std::filesystem::absolute(name + ".png").string();
        pictures_.push_back(png);
        char where[96];
        std::snprintf(where, sizeof where, "%.7f,%.7f,%g,0,0", view.lon, view.lat, view.range);
        std::vector<std::string> arguments { GLOBE_SNAPSHOT, "--no-atmosphere", "--no-terrain", "--view", where,
            "--png", png, "--cache", folder_ + "/cache-" + name };
        arguments.insert(arguments.end(), source.begin(), source.end());
        std::string output;
        const int status = run(arguments, output);
        Image picture;
        ASSERT_TRUE(readPng(png, picture)) << output;
        ASSERT_EQ(picture.width, kViewWidth);
        ASSERT_GE(picture.height, kViewHeight);
        EXPECT_NE(status, -1) << output;
        // The tool's own probes: something drawn at the centre, and the
        // frames ran until nothing was pending. (Its ground probe is left
        // out: the flat level-4 tiles' chords sink well below the sphere.)
        const bool synchronised = std::find(source.begin(), source.end(), "--sync") != source.end();
        const bool texel16 = std::find(source.begin(), source.end(), "--texel16") != source.end();
        for (const char* probe : { "globe", synchronised ? "sync" : "settle" })
            EXPECT_NE(output.find(std::string("probe ") + probe + " ok"), std::string::npos) << output;
        const int deepest = view.deep ? kDeepLevels : kWholeLevels;
        for (const Probe& probe : view.probes) {
            const uint8_t* p = picture.at(probe.x, probe.y);
            const int level = stepOf(p[0], texel16), column = stepOf(p[1], texel16), row = stepOf(p[2], texel16);
            const std::string seen = "pixel (" + std::to_string(probe.x) + "," + std::to_string(probe.y) + ") is "
                + std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
            ASSERT_TRUE(level >= 0 && column >= 0 && row >= 0) << seen << ": no tile colour\n" << output;
            if (view.level >= 0) {
                EXPECT_EQ(level, view.level) << seen;
            }
            ASSERT_LE(level, deepest) << seen;
            const Tile expected = tileAt(level, probe.lon, probe.lat);
            EXPECT_EQ(column, expected.column % 16) << seen << ": level " << level << " column " << expected.column;
            EXPECT_EQ(row, expected.row % 16) << seen << ": level " << level << " row " << expected.row;
        }
    }

    static std::string folder_;
    std::vector<std::string> pictures_;
};

std::string ColourTiles::folder_;

TEST_F(ColourTiles, LocalPlugInShowsTheTileUnderEachProbe)
{
    for (const View& view : kViews)
        check(view, "local", { "--globe", database(view.deep), "--sync" });
}

// The 16-bit path end to end: decoded tiles converted to RGBA5551 words,
// uploaded as packed pixels, and every channel still names the tile, with
// the values five bits give (so the pictures show the mode took effect).
TEST_F(ColourTiles, SixteenBitTexelsKeepEveryChannel)
{
    for (const View& view : kViews)
        check(view, "texel16", { "--globe", database(view.deep), "--sync", "--texel16" });
}

// The data road through HTTP: nginx serves the folders, the frames are not
// synchronised and run until nothing is pending and the picture is still.
TEST_F(ColourTiles, NginxServesTheSamePicturesUnsynchronised)
{
    e2etest::NginxPeer whole(database(false)), deep(database(true));
    ASSERT_TRUE(whole.start());
    ASSERT_TRUE(deep.start());
    for (const View& view : kViews) {
        const uint16_t port = view.deep ? deep.port() : whole.port();
        check(view, "nginx", { "--server", "127.0.0.1:" + std::to_string(port), "--settle" });
    }
}

} // namespace
