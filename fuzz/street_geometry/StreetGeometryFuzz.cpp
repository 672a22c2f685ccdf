// Feeds arbitrary points and road classes through a street's geometry and
// the layout of its name: the ribbon (repeated points, reversals, altitude
// steps, non-finite coordinates), the street element's own build with its
// label (no GL: vertex arrays are memory), and the name laid along the
// ribbon with glyph advances the input picks, then walks and run checks at
// arbitrary distances. Nothing may crash, read outside an array or hang.
//
// Input: byte 0 road class (signed); byte 1 flags (bit 0 reverse the points,
// bit 1 repeat every point, bit 2 line mode up to the class, bit 3 view up
// reversed); byte 2 glyph count g; then g x 3 signed bytes (advances A, B, C
// in texels); then points, three little-endian doubles each (at most 4096).
#include "common/dbase/LabelManager.h"
#include "common/dbase/MapElem.h"
#include "common/dbase/MapElemServices.h"
#include "common/dbase/StreetRibbon.h"
#include "common/dbase/StreetTextLayout.h"
#include "kit/core/igCore.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxPoints = 4096;
constexpr size_t kPointBytes = 24;

const bool kStarted = [] {
    coreStartup();
    return true;
}();

LabelManager& labels()
{
    static LabelManager manager;
    return manager;
}

double doubleAt(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!kStarted || size < 3)
        return 0;
    const int roadClass = int8_t(data[0]);
    const uint8_t flags = data[1];
    const size_t glyphCount = data[2];
    size_t at = 3;
    std::vector<StreetGlyph> glyphs;
    float textWidth = 0;
    for (size_t g = 0; g < glyphCount && at + 3 <= size; ++g, at += 3) {
        const StreetGlyph glyph { float(int8_t(data[at])), float(int8_t(data[at + 1])), float(int8_t(data[at + 2])) };
        textWidth += glyph.a + glyph.b + glyph.c;
        glyphs.push_back(glyph);
    }
    std::vector<Vec3d> points;
    for (; at + kPointBytes <= size && points.size() < kMaxPoints; at += kPointBytes)
        points.push_back({ doubleAt(data + at), doubleAt(data + at + 8), doubleAt(data + at + 16) });
    if (flags & 1)
        std::reverse(points.begin(), points.end());
    if (flags & 2) {
        std::vector<Vec3d> repeated;
        for (const Vec3d& p : points)
            repeated.insert(repeated.end(), { p, p });
        points.swap(repeated);
    }

    RoadInfo info;
    info.useLines = (flags & 4) != 0;
    info.lineLevel = roadClass;
    publishRoadInfo(info);

    // The ribbon and the name along it.
    const Vec3d origin = points.empty() ? Vec3d { 0, 0, -1 } : points[0];
    std::vector<igVec3f> ribbon;
    buildStreetRibbon(points.data(), uint32_t(points.size()), streetHalfWidth(roadClass, info), origin, ribbon);
    StreetTextRequest request;
    request.strip = ribbon.data();
    request.count = uint32_t(ribbon.size());
    request.textWidth = textWidth;
    request.textHeight = float(glyphCount % 64);
    request.glyphs = glyphs.data();
    request.glyphCount = uint32_t(glyphs.size());
    request.up = { 0, (flags & 8) ? -1.0f : 1.0f, 0 };
    bool flipped = false;
    std::vector<igVec3f> quads;
    layoutStreetText(request, flipped, quads);
    for (const StreetGlyph& glyph : glyphs) {
        StripWalk walk;
        igVec3f p { 0, 0, 0 }, across { 0, 0, 0 };
        walkStrip(glyph.a * 1000, ribbon.data(), uint32_t(ribbon.size()), walk, p, across);
        checkStripRun(glyph.b, 0.78539816f, 0.25f, p, ribbon.data(), uint32_t(ribbon.size()), walk);
    }

    // The element's own build, with its label, as the layers run it.
    MapElementServices services;
    services.labels = &labels();
    setMapElementServices(services);
    {
        mwStreet street;
        street.name = u"Fuzz Road";
        if (!points.empty() && points.size() <= PointArray::kMaxPoints) {
            street.localPt.assign(points.data(), uint32_t(points.size()), nullptr);
            street.numPt = uint16_t(points.size());
        }
        street.updateGeometry(origin, roadClass);
        street.updateGeometry(origin, roadClass); // again over the arrays of the first build
        street.distanceSquared(0, 0);
    }
    setMapElementServices(MapElementServices {});
    return 0;
}
