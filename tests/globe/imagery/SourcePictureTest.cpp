// A database packed from xplanet's picture of the Earth, drawn straight down
// from three radii: the view centre over the Sahara, the Pacific, the Amazon
// and Australia shows the picture's colour there, whether the tiles come
// from the local plug-in in synchronised frames or from nginx on a loopback
// port in unsynchronised ones. A failing case keeps its PNG in the scratch
// folder.
#include "data/e2e/NginxPeer.h"
#include "globe/imagery/SnapshotTool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace snapshottool;

constexpr const char* kSourcePicture = "/usr/share/xplanet/images/earth.jpg";
constexpr int kSourcePictureViewWidth = 800;
constexpr int kSourcePictureViewHeight = 600; // the view's rows come first in the PNG
// The mean of a few source pixels against the mean of a few screen pixels:
// the tiles are the picture resampled and JPEG-coded again.
constexpr double kSourcePictureTolerance = 24.0;

struct Place {
    const char* name;
    double lon, lat;
};
constexpr Place kPlaces[] = { { "sahara", 15.0, 23.0 }, { "pacific", -150.0, 0.0 }, { "amazon", -62.0, -4.0 },
    { "australia", 134.0, -25.0 } };

class SourcePicture : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa's software rasteriser without its LLVM back end, as for
        // globe_snapshot's own tests: LeakSanitizer can walk its threads.
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        char pattern[] = "/tmp/source-picture-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string output;
        ASSERT_EQ(run({ GLOBE_PACK, "--out", folder_ + "/globe", "--image", kSourcePicture, "--image-levels", "4",
                          "--no-terrain", "--no-vectors", "--no-markers", "--quiet" },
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

    void checkPlaces(const std::string& tag, const std::vector<std::string>& source, const char* framesProbe)
    {
        Image picture;
        ASSERT_TRUE(readJpeg(kSourcePicture, sourcePicture_)) << kSourcePicture << " is missing";
        for (const Place& place : kPlaces) {
            const std::string name = std::string(place.name) + "-" + tag;
            SCOPED_TRACE(name);
            const std::string png = std::filesystem::absolute(name + ".png").string();
            pictures_.push_back(png);
            char where[64];
            std::snprintf(where, sizeof where, "%.3f,%.3f,3,0,0", place.lon, place.lat);
            std::vector<std::string> arguments { GLOBE_SNAPSHOT, "--no-atmosphere", "--no-terrain", "--view", where,
                "--png", png, "--cache", folder_ + "/cache-" + name };
            arguments.insert(arguments.end(), source.begin(), source.end());
            std::string output;
            EXPECT_NE(run(arguments, output), -1) << output;
            for (const std::string probe : { "globe", framesProbe })
                EXPECT_NE(output.find("probe " + probe + " ok"), std::string::npos) << output;
            ASSERT_TRUE(readPng(png, picture)) << output;
            ASSERT_EQ(picture.width, kSourcePictureViewWidth);
            ASSERT_GE(picture.height, kSourcePictureViewHeight);
            const int sx = static_cast<int>((place.lon + 180.0) / 360.0 * sourcePicture_.width);
            const int sy = static_cast<int>((90.0 - place.lat) / 180.0 * sourcePicture_.height);
            const std::vector<double> expected = meanAround(sourcePicture_, sx, sy, 3);
            const std::vector<double> seen
                = meanAround(picture, kSourcePictureViewWidth / 2, kSourcePictureViewHeight / 2, 2);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(seen[c], expected[c], kSourcePictureTolerance) << "channel " << c;
        }
    }

    static std::string folder_;
    Image sourcePicture_;
    std::vector<std::string> pictures_;
};

std::string SourcePicture::folder_;

TEST_F(SourcePicture, LocalPlugInShowsThePictureAtEachPlace)
{
    checkPlaces("local", { "--globe", folder_ + "/globe", "--sync" }, "sync");
}

TEST_F(SourcePicture, NginxShowsThePictureAtEachPlaceUnsynchronised)
{
    e2etest::NginxPeer server(folder_ + "/globe");
    ASSERT_TRUE(server.start());
    checkPlaces("nginx", { "--server", "127.0.0.1:" + std::to_string(server.port()), "--settle" }, "settle");
}

} // namespace
