// footprint: the view footprint of a camera over the unit sphere.
//   footprint --eye LON,LAT,ALT --fov DEG [--streaming]
// The camera looks straight down from (LON, LAT) degrees at ALT earth radii
// with a square field of view of DEG degrees. Prints the 65 samples (index,
// hit flag, longitude and latitude in degrees) and the box.
#include "common/registry/Arena.h"
#include "common/registry/Type.h"
#include "common/registry/Value.h"
#include "features/SphereEarthPicker.h"
#include "features/ViewFootprint.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: footprint --eye LON,LAT,ALT --fov DEG [--streaming]\n");
    return 2;
}

// Three finite numbers separated by commas, in the C locale.
bool parseEye(const char* text, double out[3])
{
    char* end = nullptr;
    for (int i = 0; i < 3; ++i) {
        out[i] = std::strtod(text, &end);
        if (end == text || !std::isfinite(out[i]))
            return false;
        if (i < 2) {
            if (*end != ',')
                return false;
            text = end + 1;
        }
    }
    return *end == '\0';
}

} // namespace

int main(int argc, char** argv)
{
    double eye[3] = {};
    double fov = 0.0;
    bool haveEye = false;
    bool haveFov = false;
    bool streaming = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--eye") == 0 && i + 1 < argc) {
            haveEye = parseEye(argv[++i], eye);
        } else if (std::strcmp(argv[i], "--fov") == 0 && i + 1 < argc) {
            char* end = nullptr;
            fov = std::strtod(argv[++i], &end);
            haveFov = *end == '\0' && std::isfinite(fov) && fov > 0.0 && fov < 180.0;
        } else if (std::strcmp(argv[i], "--streaming") == 0) {
            streaming = true;
        } else {
            return usage();
        }
    }
    if (!haveEye || !haveFov || eye[2] <= 0.0 || std::fabs(eye[1]) > 90.0)
        return usage();

    mwArena arena;
    arena.initTables();
    mwValue* root = arena.makeBareRoot();
    SphereEarthPicker picker = SphereEarthPicker::lookingDown(eye[0], eye[1], eye[2], fov);
    BoxQuery cullingBox;
    mwValue* view = mwValue::create(gStructType, u"view", root, nullptr);
    mwValue::create(gPtrType, u"position", view, nullptr)->initPtr(u"position", nullptr, &picker.eye);
    mwValue::create(gPtrType, u"cullingBox", view, nullptr)->initPtr(u"cullingBox", nullptr, &cullingBox);
    mwValue* exportStruct = mwValue::create(gStructType, u"export", root, nullptr);
    mwValue* legend = mwValue::create(gStructType, u"legend", exportStruct, nullptr);
    mwValue::create(gBoolType, u"terrainStreaming", legend, nullptr)->setBool(streaming);

    ViewFootprint footprint(FootprintSettings::bind(root));
    footprint.update(picker);
    for (int i = 0; i < footprint.sampleCount; ++i)
        std::printf(
            "%2d %d %.6f %.6f\n", i, footprint.hits[i], footprint.samples[i].x * 180.0, footprint.samples[i].y * 180.0);
    std::printf("anyMiss %d\n", footprint.anyMiss);
    std::printf("box %.6f %.6f .. %.6f %.6f\n", cullingBox.min.x * 180.0, cullingBox.min.y * 180.0,
        cullingBox.max.x * 180.0, cullingBox.max.y * 180.0);
    return 0;
}
