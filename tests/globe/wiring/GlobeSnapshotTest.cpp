// The real globe on screen: globe-pack packs a small database from xplanet's
// picture, globe_snapshot draws it through the frame passes in synchronised
// mode, and the pictures are checked against the geometry of the view and
// the source picture. A failing case keeps its PNG in the scratch folder.
#include "data/e2e/NginxPeer.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kSourcePicture = "/usr/share/xplanet/images/earth.jpg";
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600; // the view's rows come first in the PNG
constexpr double kFieldOfViewX = 60.0;
constexpr double kPi = 3.14159265358979323846;
constexpr int kBackground[3] = { 255, 0, 255 };

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

bool readJpeg(const std::string& path, Image& image)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    jpeg_decompress_struct info {};
    jpeg_error_mgr errors {};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    image.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &image.rgb[static_cast<size_t>(info.output_scanline) * image.width * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

bool readPng(const std::string& path, Image& image)
{
    png_image png {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr) != 0;
}

// Runs the program; its exit status (-1 when it could not run) and output.
int run(const std::vector<std::string>& arguments, std::string& output)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(got));
    ::close(pipeEnds[0]);
    int status = -1;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool isBackground(const uint8_t* p)
{
    return std::abs(p[0] - kBackground[0]) <= 8 && std::abs(p[1] - kBackground[1]) <= 8
        && std::abs(p[2] - kBackground[2]) <= 8;
}

// The mean colour of the (2r+1)² block around (x, y), columns wrapping.
std::vector<double> meanAround(const Image& image, int x, int y, int r)
{
    std::vector<double> mean(3, 0.0);
    int count = 0;
    for (int dy = -r; dy <= r; ++dy) {
        const int row = std::clamp(y + dy, 0, image.height - 1);
        for (int dx = -r; dx <= r; ++dx) {
            const int column = ((x + dx) % image.width + image.width) % image.width;
            for (int c = 0; c < 3; ++c)
                mean[c] += image.at(column, row)[c];
            ++count;
        }
    }
    for (double& value : mean)
        value /= count;
    return mean;
}

class GlobeSnapshot : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Mesa's software rasteriser without its LLVM back end, as for
        // globe_snapshot's own tests: the same pictures, and LeakSanitizer
        // can walk its threads at exit.
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        char pattern[] = "/tmp/globe-wiring-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        std::string output;
        // Few imagery levels and no terrain or vectors: a pack of seconds.
        ASSERT_EQ(run({ GLOBE_PACK, "--out", folder_ + "/globe", "--image", kSourcePicture, "--image-levels", "4",
                          "--no-terrain", "--no-vectors", "--no-markers", "--quiet" },
                      output),
            0)
            << output;
        // Near the ground the tiles must be small, or their chords would sink
        // far below the sphere: a quad tree eight levels deep (the terrain's)
        // around the low views, a few degrees beyond their horizon.
        ASSERT_EQ(
            run({ GLOBE_PACK, "--out", folder_ + "/deep", "--image", kSourcePicture, "--image-levels", "4",
                    "--terrain-levels", "8", "--window", "11/19/19/27", "--no-vectors", "--no-markers", "--quiet" },
                output),
            0)
            << output;
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Draws the view; the picture's view rows (the GUI strip dropped).
    void snapshot(const std::string& name, const std::string& view, const std::vector<std::string>& extra,
        Image& picture, std::string& output, const std::string& globe = "globe")
    {
        snapshotFrom({ "--globe", folder_ + "/" + globe }, name, view, extra, picture, output);
    }
    // The same, the globe coming from source ("--globe DIR" or "--server HOST:PORT").
    void snapshotFrom(const std::vector<std::string>& source, const std::string& name, const std::string& view,
        const std::vector<std::string>& extra, Image& picture, std::string& output)
    {
        png_ = std::filesystem::absolute(name + ".png").string();
        std::vector<std::string> arguments { GLOBE_SNAPSHOT };
        arguments.insert(arguments.end(), source.begin(), source.end());
        arguments.insert(arguments.end(),
            { "--sync", "--no-atmosphere", "--view", view, "--png", png_, "--cache", folder_ + "/cache-" + name });
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        status_ = run(arguments, output);
        ASSERT_TRUE(readPng(png_, picture)) << output;
        ASSERT_EQ(picture.width, kViewWidth);
        ASSERT_GE(picture.height, kViewHeight);
    }
    // The real globe's probes of the tool; its start-up frame, read from
    // the screen where other tests' windows may lie, is its own tests' part.
    void expectProbes(const std::string& output, const std::vector<std::string>& probes)
    {
        EXPECT_GE(status_, 0) << output;
        for (const std::string& probe : probes)
            EXPECT_NE(output.find("probe " + probe + " ok"), std::string::npos) << output;
    }
    void TearDown() override
    {
        if (!HasFailure() && !png_.empty())
            std::filesystem::remove(png_);
    }

    static std::string folder_;
    std::string png_;
    int status_ = -1;
};

std::string GlobeSnapshot::folder_;

struct Place {
    const char* name;
    double lon, lat;
};

TEST_F(GlobeSnapshot, StraightDownTheDiscHasItsRadiusAndTheCentreShowsThePicture)
{
    Image source;
    ASSERT_TRUE(readJpeg(kSourcePicture, source)) << kSourcePicture << " is missing";
    // From 3 radii above the ground the eye is 4 from the centre: the limb
    // is asin(1/4) off the axis.
    const double focal = (kViewWidth / 2.0) / std::tan(kFieldOfViewX / 2.0 * kPi / 180.0);
    const double radius = focal * std::tan(std::asin(1.0 / 4.0));
    for (const Place& place :
        { Place { "sahara", 15.0, 23.0 }, Place { "pacific", -150.0, 0.0 }, Place { "australia", 134.0, -25.0 } }) {
        SCOPED_TRACE(place.name);
        Image picture;
        std::string output;
        snapshot(
            place.name, std::to_string(place.lon) + "," + std::to_string(place.lat) + ",3,0,0", {}, picture, output);
        expectProbes(output, { "sync", "globe", "ground" });

        // The disc: along rays from the view centre, the first background
        // pixel; inside it nothing is background.
        const double cx = kViewWidth / 2.0, cy = kViewHeight / 2.0;
        for (int ray = 0; ray < 24; ++ray) {
            const double angle = 2.0 * kPi * ray / 24;
            double edge = -1.0;
            for (double r = 0.0; r < kViewHeight / 2.0; r += 0.25) {
                const int x = static_cast<int>(std::floor(cx + r * std::cos(angle)));
                const int y = static_cast<int>(std::floor(cy + r * std::sin(angle)));
                if (isBackground(picture.at(x, y))) {
                    edge = r;
                    break;
                }
            }
            EXPECT_NEAR(edge, radius, 2.0) << "ray at " << angle * 180.0 / kPi << " degrees";
        }

        // The centre shows the source picture's colour there.
        const int sx = static_cast<int>((place.lon + 180.0) / 360.0 * source.width);
        const int sy = static_cast<int>((90.0 - place.lat) / 180.0 * source.height);
        const std::vector<double> expected = meanAround(source, sx, sy, 3);
        const std::vector<double> seen = meanAround(picture, static_cast<int>(cx), static_cast<int>(cy), 2);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(seen[c], expected[c], 24.0) << "channel " << c;
    }
}

TEST_F(GlobeSnapshot, LowTiltedViewHasNoBackgroundBelowTheHorizon)
{
    struct Case {
        const char* name;
        const char* view;
    };
    // 12.7 km up, tilted 80 degrees: the horizon, 3.6 degrees below level,
    // is in the upper part of the view. The tool's ground probe casts each
    // pixel's ray: every pixel whose ray meets the globe 3 km below sea
    // level must show ground.
    // Terrain streaming on draws the terrain meshes, off the flat fans.
    for (const Case& c : { Case { "low-north", "15,23,0.002,80,0" }, Case { "low-east", "15,23,0.002,80,90" },
             Case { "low-south", "15,23,0.002,80,180" }, Case { "low-west", "15,23,0.002,80,270" } })
        for (const bool terrain : { true, false }) {
            const std::string name = std::string(c.name) + (terrain ? "-terrain" : "-flat");
            SCOPED_TRACE(name);
            Image picture;
            std::string output;
            std::vector<std::string> extra { "--ground-radius", "0.9995" };
            if (!terrain)
                extra.push_back("--no-terrain");
            snapshot(name, c.view, extra, picture, output, "deep");
            expectProbes(output, { "sync", "globe", "ground" });
            // The view looks over the horizon, and the ground is below it.
            bool sky = false;
            for (int x = 0; x < kViewWidth && !sky; ++x)
                sky = isBackground(picture.at(x, 0));
            EXPECT_TRUE(sky) << "no sky in the top row";
            EXPECT_FALSE(isBackground(picture.at(kViewWidth / 2, kViewHeight - 1)));
        }
}

// The globe fetched from a data server on loopback is the globe the plug-in
// serves from the same folder: the same picture, pixel for pixel. With the
// server gone and nothing of it in the cache, the tool fails.
TEST_F(GlobeSnapshot, ServedByNginxDrawsThePictureThePluginDraws)
{
    const std::string view = "15,23,3,0,0";
    Image local, served;
    std::string output;
    snapshot("plugin-sahara", view, {}, local, output);
    expectProbes(output, { "sync", "globe", "ground" });

    e2etest::NginxPeer nginx(folder_ + "/globe");
    ASSERT_TRUE(nginx.start());
    const std::string server = "127.0.0.1:" + std::to_string(nginx.port());
    snapshotFrom({ "--server", server }, "server-sahara", view, {}, served, output);
    expectProbes(output, { "sync", "globe", "ground" });
    EXPECT_EQ(status_, 0) << output;
    ASSERT_EQ(served.width, local.width);
    ASSERT_EQ(served.height, local.height);
    size_t differing = 0;
    for (int y = 0; y < kViewHeight; ++y)
        for (int x = 0; x < kViewWidth; ++x)
            differing += std::equal(local.at(x, y), local.at(x, y) + 3, served.at(x, y)) ? 0 : 1;
    EXPECT_EQ(differing, 0u) << "pixels differ between the plug-in's and the server's globe";

    nginx.stop();
    std::vector<std::string> arguments { GLOBE_SNAPSHOT, "--server", server, "--sync", "--view", view, "--cache",
        folder_ + "/cache-server-gone" };
    const int status = run(arguments, output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("database root cannot be loaded"), std::string::npos) << output;

    for (const char* bad : { "127.0.0.1", "127.0.0.1:0", "127.0.0.1:65536", ":80", "host:8x" }) {
        arguments = { GLOBE_SNAPSHOT, "--server", bad };
        EXPECT_EQ(run(arguments, output), 2) << bad << "\n" << output;
    }
}

} // namespace
