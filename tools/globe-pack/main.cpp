// globe-pack: writes a globe database folder (database root, quadtree,
// terrain, imagery and drawables packets) from public sources.
#include "GlobePacker.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void usage()
{
    std::fprintf(stderr,
        "usage: globe-pack --out DIR [options]\n"
        "  --image FILE          equirectangular picture of the whole globe (JPEG)\n"
        "  --elevation DIR       height tiles (DIR/<level>/<row>/<row>_<column>.jpg)\n"
        "  --markers FILE        xplanet marker file of the places\n"
        "  --gmt PROGRAM         GMT, for coastlines, borders and rivers\n"
        "  --no-image, --no-terrain, --no-vectors, --no-markers\n"
        "  --image-levels N      deepest imagery level (default: the picture's resolution; at most 5,\n"
        "                        12 with --colour-tiles)\n"
        "  --terrain-levels N    deepest terrain packet level (default 6)\n"
        "  --vector-level N      level of the map layers (default 3)\n"
        "  --mesh-cells N        cells along a terrain mesh's side (default 16, at most 18)\n"
        "  --window W/E/S/N      pack only tiles touching this box (degrees)\n"
        "  --colour-tiles        flat imagery tiles whose colour names level, column and row\n"
        "  --sea-floor           keep heights below sea level\n"
        "  --seed N              seed of the scrambling key\n"
        "  --root-version N      version of the database root (default 4)\n"
        "  --root-body FILE      settings text of the database root\n"
        "  --plain-root-body     store the root's body without zlib\n"
        "  --quiet               no progress lines\n");
}

// Accepts the text only if strtol consumes it whole and the value lies within low and high, both
// included. With bounds 0 and 24, "6" passes, "6x" stops at the x and fails, "" leaves end at text
// and fails, and "25" is out of range. On failure out keeps its old value.
bool integer(const char* text, long low, long high, long& out)
{
    char* end = nullptr;
    // strtol sets errno on overflow but doesn't clear it on success, so a value left by an earlier
    // call would reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || value < low || value > high)
        return false;
    out = value;
    return true;
}

} // namespace

// Options take effect from left to right, so the last one to touch a field wins. The exit status
// is 2 for bad arguments, 1 when the root body can't be opened or packing fails, and 0 otherwise.
int main(int argc, char** argv)
{
    globepack::PackOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Only a look ahead: flags ignore it, and options that take a value consume it through
        // need(). It is null on the last argument.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        long number = 0;
        // Either ends the program or steps over the value, so code after a need(value) may use the
        // pointer without a null test. For "--seed 7 --quiet" i is 1 at --seed, need() makes it 2,
        // and the loop's own increment lands on --quiet at 3.
        auto need = [&](bool ok) {
            if (!ok) {
                std::fprintf(stderr, "globe-pack: bad or missing value for %s\n", arg.c_str());
                std::exit(2);
            }
            ++i;
        };
        if (arg == "--out") {
            need(value);
            options.outDir = value;
        } else if (arg == "--image") {
            need(value);
            options.imagePath = value;
        } else if (arg == "--elevation") {
            need(value);
            options.elevationDir = value;
        } else if (arg == "--markers") {
            need(value);
            options.markersPath = value;
        } else if (arg == "--gmt") {
            need(value);
            options.gmt = value;
        } else if (arg == "--no-image") {
            // Undoes an --image given earlier on the line; one given later sets the path again.
            // The other --no- options clear their own field in the same way.
            options.imagePath.clear();
        } else if (arg == "--no-terrain") {
            options.elevationDir.clear();
        } else if (arg == "--no-vectors") {
            options.gmt.clear();
        } else if (arg == "--no-markers") {
            options.markersPath.clear();
        } else if (arg == "--image-levels") {
            // The && keeps a null value away from strtol. The colour-tile maximum is the bound
            // whether or not --colour-tiles has been seen, since that flag may still follow.
            need(value && integer(value, 0, globepack::kMaxColourTileLevels, number));
            options.imageLevels = int(number);
        } else if (arg == "--terrain-levels") {
            need(value && integer(value, 0, 24, number));
            options.terrainLevels = int(number);
        } else if (arg == "--mesh-cells") {
            need(value && integer(value, 1, globepack::kMaxMeshCells, number));
            options.meshCells = int(number);
        } else if (arg == "--vector-level") {
            need(value && integer(value, 0, 24, number));
            options.vectorLevel = int(number);
        } else if (arg == "--window") {
            // sscanf fills the four edges directly in the order west, east, south, north. If it
            // converts fewer than four, need() exits, so a half-written window is never packed.
            need(value
                && std::sscanf(value, "%lf/%lf/%lf/%lf", &options.west, &options.east, &options.south, &options.north)
                    == 4);
        } else if (arg == "--colour-tiles") {
            options.colourTiles = true;
        } else if (arg == "--sea-floor") {
            options.seaFloor = true;
        } else if (arg == "--seed") {
            need(value && integer(value, 0, 0x7FFFFFFF, number));
            options.seed = uint64_t(number);
        } else if (arg == "--root-version") {
            // The upper bound is the largest int32_t, so the narrowing below can't change the
            // number.
            need(value && integer(value, 0, 0x7FFFFFFF, number));
            options.rootVersion = int32_t(number);
        } else if (arg == "--root-body") {
            need(value);
            // Read while the arguments are still being parsed, so a file that can't be opened
            // stops the run before packing starts.
            std::FILE* file = std::fopen(value, "rb");
            if (!file) {
                std::fprintf(stderr, "globe-pack: cannot read %s\n", value);
                return 1;
            }
            char buffer[4096];
            size_t n;
            // Appending by count keeps zero bytes, and a second --root-body adds its text after
            // the first.
            while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
                options.rootBody.append(buffer, n);
            std::fclose(file);
        } else if (arg == "--plain-root-body") {
            options.wrapRootBody = false;
        } else if (arg == "--quiet") {
            // Silences progress only; the closing summary line is still printed.
            options.progress = nullptr;
        } else {
            usage();
            return 2;
        }
    }
    if (options.outDir.empty()) {
        usage();
        return 2;
    }
    // A steady clock keeps the reported duration right even if the system time is changed during a
    // long pack.
    const auto start = std::chrono::steady_clock::now();
    globepack::PackSummary summary;
    if (!globepack::packGlobe(options, &summary))
        return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Dropped map elements add a note to the summary but leave the exit status at 0.
    std::fprintf(stderr, "globe-pack: %d quadtree, %d terrain, %d imagery, %d drawables packets in %s (%.1f s)%s\n",
        summary.quadtreePackets, summary.terrainPackets, summary.imageryTiles, summary.drawablesPackets,
        options.outDir.c_str(), seconds, summary.droppedElements ? "; some map elements fitted no packet" : "");
    return 0;
}
