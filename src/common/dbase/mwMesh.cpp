/*
 * Decodes terrain packets into small triangle meshes, then answers height, nearest-point and ray
 * queries on them and draws them. uncompress fills the points, the skirts and the sorted faces in
 * globe coordinates, which is enough for getElevation and getBounds. updateGeometry must run after
 * it and before closestPoint, the ray tests or draw, because it derives the float positions and
 * the box they use. Points keep their globe coordinates, while skirts are converted in place once
 * per decode. Draws share one set of file-level graphics arrays, refilled for each mesh.
 */
#include "common/dbase/mwMesh.h"

#include "common/base/GlobeMath.h"
#include "common/base/LittleEndian.h"
#include "common/base/Log.h"
#include "common/base/RayTests.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVisualContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Builds the bits from the last byte down, so the result does not depend on the host's byte order,
// and p needs no alignment.
double readF64(const uint8_t* p)
{
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | p[i];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

float readF32(const uint8_t* p)
{
    const uint32_t bits = readU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// 2^e for any level a packet may carry, without overflowing the exponent.
double powerOfTwo(int64_t e)
{
    // Past about 2^1023 ldexp gives infinity and below about 2^-1074 zero, so the clamp changes no
    // result; it only makes the narrowing to int safe for extreme exponents.
    return std::ldexp(1.0, int(std::clamp<int64_t>(e, -4000, 4000)));
}

Vec3f toFloat(const Vec3d& v)
{
    return Vec3f { float(v.x), float(v.y), float(v.z) };
}
Vec3f sub(const Vec3f& a, const Vec3f& b)
{
    return Vec3f { a.x - b.x, a.y - b.y, a.z - b.z };
}
Vec3f addScaled(const Vec3f& a, const Vec3f& b, float s)
{
    return Vec3f { a.x + s * b.x, a.y + s * b.y, a.z + s * b.z };
}
float dot(const Vec3f& a, const Vec3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3f cross(const Vec3f& a, const Vec3f& b)
{
    return Vec3f { a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x };
}

// Nearest point of triangle abc to p, by the region of p.
Vec3f closestOnTriangle(const Vec3f& p, const Vec3f& a, const Vec3f& b, const Vec3f& c)
{
    // Corners and edges are tried before the interior, and each test relies on the earlier ones
    // having failed. d1 to d6 are the projections of p on ab and ac, measured from a, b and c in
    // turn.
    const Vec3f ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0)
        return a;
    const Vec3f bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3)
        return b;
    // vc is the unscaled weight of c: zero or less puts p on the outer side of ab. The signs of d1
    // and d3 then confirm that p projects between a and b. With d1 = 3 and d3 = -1 the answer lies
    // 3/4 of the way from a to b.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0)
        return addScaled(a, ab, d1 / (d1 - d3));
    const Vec3f cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6)
        return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0)
        return addScaled(a, ac, d2 / (d2 - d6));
    // The same edge test for bc, with the position along the edge measured from b.
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return addScaled(b, sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float sum = va + vb + vc;
    if (!(sum != 0)) // degenerate face: its first corner
        return a;
    // Inside the face the three weights sum to 1, so those of b and c are enough; a has the rest.
    const float v = vb / sum, w = vc / sum;
    return addScaled(addScaled(a, ab, v), ac, w);
}

} // namespace

// The tag creates the plain base mesh; terrain meshes are filled by uncompress instead.
bool registerMeshDrawables()
{
    return registerDrawableFactory(u"<mwMesh>", []() -> mwDrawable* { return new mwMesh(); });
}

// Back to the empty state that the queries and draw test for. level_, pos and size keep their old
// values.
void mwTerrainMesh::clearMesh()
{
    localPt.release();
    localPt.count = 0;
    numPt = 0;
    skirt_.clear();
    indices_.clear();
    positions_.clear();
    texCoords_.clear();
    skirtTexCoords_.clear();
    faceCount_ = 0;
    std::fill(std::begin(stripCounts_), std::end(stripCounts_), 0);
    // Minimum above maximum is how boxEmpty recognises a box without points.
    boxMin_ = Vec3f { 1.0f, 1.0f, 1.0f };
    boxMax_ = Vec3f { -1.0f, -1.0f, -1.0f };
    skirtLocal_ = false;
}

// Must follow clearMesh: the vectors are replaced while empty, so no element has to move from one
// allocator to another.
void mwTerrainMesh::useAllocator(Allocator* arena)
{
    skirt_ = AllocatorVector<Vec3d>(AllocatorAdapter<Vec3d>(arena));
    indices_ = AllocatorVector<uint16_t>(AllocatorAdapter<uint16_t>(arena));
    positions_ = AllocatorVector<Vec3f>(AllocatorAdapter<Vec3f>(arena));
    texCoords_ = AllocatorVector<float>(AllocatorAdapter<float>(arena));
    skirtTexCoords_ = AllocatorVector<float>(AllocatorAdapter<float>(arena));
}

// Checks the whole packet before building anything, so a rejected one leaves the mesh as clearMesh
// left it. The points, level and face count must be in place before the skirt and sorting steps
// that read them.
bool mwTerrainMesh::uncompress(
    const uint8_t* data, size_t length, Allocator* arena, const TerrainDecodeSettings& settings)
{
    clearMesh();
    useAllocator(arena);
    if (data == nullptr || length < kHeaderBytes) {
        logPrintf(gErrorChannel, u"Bad terrain packet: %d bytes\n", int(std::min<size_t>(length, 1u << 30)));
        return false;
    }
    const double originX = readF64(data), originY = readF64(data + 8);
    const double stepX = readF64(data + 16), stepY = readF64(data + 24);
    const int32_t n = int32_t(readU32(data + 32));
    const int32_t f = int32_t(readU32(data + 36));
    const int32_t level = int32_t(readU32(data + 40));
    level_ = level;
    // Negative counts are refused here, before the casts to size_t below could turn them into huge
    // sizes.
    const bool inRange = n >= 0 && n <= kMaxVertices && f >= 0 && f <= kMaxFaces;
    // Four vertices and two faces need 44 + 24 + 12 = 80 bytes. Bytes beyond the needed length are
    // ignored.
    if (!inRange || kHeaderBytes + 6 * size_t(n) + 6 * size_t(f) > length) {
        logPrintf(gErrorChannel, u"Bad terrain packet %lf %lf %lf %lf %d %d %d\n", originX, originY, stepX, stepY, n, f,
            level);
        return false;
    }
    const uint8_t* faceBytes = data + kHeaderBytes + 6 * size_t(n);
    // Later code indexes the points without checks, so one bad index rejects the packet. With no
    // vertices any face fails here, so the empty mesh accepted below has no faces either.
    for (size_t i = 0; i < 3 * size_t(f); ++i) {
        if (readU16(faceBytes + 2 * i) >= n) {
            logPrintf(gErrorChannel, u"Bad terrain packet %lf %lf %lf %lf %d %d %d\n", originX, originY, stepX, stepY,
                n, f, level);
            return false;
        }
    }
    if (n == 0)
        return true; // an empty mesh: no points, no box, no skirts

    if (localPt.resize(uint32_t(n), arena) != 0) {
        clearMesh();
        return false;
    }
    // Fits, since n was limited to 65535 above.
    numPt = uint16_t(n);
    // Heights are in planet radii: a bias of 100 metres on a radius of 6378.137 km becomes 0.1 /
    // 6378.137, about 0.0000157. A radius of zero or less means no bias.
    const double bias
        = settings.planetRadiusKm > 0 ? settings.elevationBiasMetres * 0.001 / settings.planetRadiusKm : 0;
    double minZ = 1e9, maxZ = -1e9;
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* v = data + kHeaderBytes + 6 * size_t(i);
        Vec3d& p = localPt.points[i];
        // x and y are byte counts of grid steps. Vertices with the same byte get exactly the same
        // coordinate, which buildSkirts relies on.
        p.x = originX + stepX * v[0];
        p.y = originY + stepY * v[1];
        // The bias is added before scaling, so exaggerated relief exaggerates it too.
        p.z = (double(readF32(v + 2)) + bias) * settings.elevationScale;
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    // The box relies on the first and last vertices being opposite corners, the first at the low
    // end. For x from -0.5 to -0.25, size.x is 0.125 and pos.x is -0.375. Heights instead come
    // from the full scan above.
    const Vec3d& first = localPt.points[0];
    const Vec3d& last = localPt.points[n - 1];
    size.set(std::fabs(last.x - first.x) / 2, std::fabs(last.y - first.y) / 2, (maxZ - minZ) / 2);
    pos.set(first.x + size.x, first.y + size.y, (minZ + maxZ) / 2);

    // The globe is 2 units wide, so a level 3 tile should measure 0.25. A mismatch is logged but
    // the mesh is still used. Widening the level first keeps the negation from overflowing.
    const double levelSize = 2.0 * powerOfTwo(-int64_t(level));
    if (std::fabs(levelSize - 2 * size.x) > 1e-10) {
        logPrintf(gNoticeChannel, u"mwTerrainMesh::uncompress(): %s\n", u"Tile size is not correct.");
        logPrintf(gNoticeChannel, u"--> minLevel        = %d\n", level);
        logPrintf(gNoticeChannel, u"--> level size      = %.12lf\n", levelSize);
        logPrintf(gNoticeChannel, u"--> tile based size = %.12lf\n", 2 * size.x);
    }
    buildSkirts();
    indices_.resize(3 * size_t(f));
    for (size_t i = 0; i < indices_.size(); ++i)
        indices_[i] = readU16(faceBytes + 2 * i);
    faceCount_ = f;
    sortFaces();
    return true;
}

// Collects the vertices on each side of the tile and hangs a strip from them: each edge vertex is
// followed by its lowered copy. That top, bottom order is what updateGeometry and draw expect.
void mwTerrainMesh::buildSkirts()
{
    const uint32_t n = numPt;
    const Vec3d* pts = localPt.points;
    const Vec3d& first = pts[0];
    const Vec3d& last = pts[n - 1];
    const double lowY = std::min(first.y, last.y), highY = std::max(first.y, last.y);
    // Edges 0 (low y), 1 (last x), 2 (high y), 3 (first x); 16-bit indices,
    // as many as the mesh has vertices.
    std::vector<uint16_t> edges[4];
    for (uint32_t i = 0; i < n; ++i) {
        // Exact comparison works because equal grid bytes decoded to equal doubles. A corner
        // belongs to two edges and is stored in both.
        if (pts[i].y == lowY)
            edges[0].push_back(uint16_t(i));
        if (pts[i].x == last.x)
            edges[1].push_back(uint16_t(i));
        if (pts[i].y == highY)
            edges[2].push_back(uint16_t(i));
        if (pts[i].x == first.x)
            edges[3].push_back(uint16_t(i));
    }
    const Vec3d centre { (first.x + last.x) / 2, (first.y + last.y) / 2, (first.z + last.z) / 2 };
    // The drop halves with each level: 0.0018 at level 9, 0.00045 at level 11, 0.000225 at level
    // 12. Levels up to 8 use the fixed bottom below instead.
    const double drop = level_ <= 8 ? 0.0 : 0.00045 * powerOfTwo(11 - int64_t(level_));
    // A coarse mesh may border a tile drawn as a fan, whose edge is a straight
    // chord below the sphere: by angle^2 / 8 for a chord of that angle, at
    // most twice the mesh's width (a neighbour one level coarser). The skirt
    // reaches below that chord, else the background shows between the two;
    // the deepest skirt (levels 0 to 3, never drawn near) stops at 0.05 radii.
    constexpr double kShallowestBottom = 0.0001, kDeepestBottom = 0.05;
    // Coordinates are fractions of 180 degrees, so multiplying by pi gives radians. Level 8 gives
    // an angle of about 0.049 and a bottom near -0.0003; level 5 gives about -0.019, while level 4
    // works out at 0.077 and is held at 0.05.
    const double chordAngle = 2.0 * (2.0 * powerOfTwo(-std::max<int64_t>(level_, 0))) * M_PI;
    const double coarseBottom = -std::clamp(chordAngle * chordAngle / 8.0, kShallowestBottom, kDeepestBottom);
    skirt_.reserve(2 * (edges[0].size() + edges[1].size() + edges[2].size() + edges[3].size()));
    for (int e = 0; e < 4; ++e) {
        for (uint16_t index : edges[e]) {
            const Vec3d& v = pts[index];
            skirt_.push_back(v);
            // Coarse levels end at one absolute height whatever the relief; finer ones hang a
            // fixed distance below their own vertex.
            const double z = level_ <= 8 ? coarseBottom : v.z - drop;
            // The bottom also flares outwards by 1% of the distance from the centre, so it reaches
            // a little under the neighbouring tile.
            skirt_.push_back(Vec3d { v.x + 0.01 * (v.x - centre.x), v.y + 0.01 * (v.y - centre.y), z });
        }
        // Counts vertices, two per edge vertex. Summed in side order, these counts locate each
        // strip inside skirt_.
        stripCounts_[e] = int32_t(2 * edges[e].size());
    }
}

// Puts the corner with the lowest x first in each face, then orders the faces by that x, highest
// first. getElevation depends on both to skip faces.
void mwTerrainMesh::sortFaces()
{
    struct Face {
        uint16_t v[3];
        double x;
    };
    std::vector<Face> faces(static_cast<size_t>(faceCount_));
    for (size_t i = 0; i < faces.size(); ++i) {
        const uint16_t* in = &indices_[3 * i];
        int smallest = 0;
        for (int k = 1; k < 3; ++k) {
            if (localPt.points[in[k]].x < localPt.points[in[smallest]].x)
                smallest = k;
        }
        // Rotating rather than swapping keeps the winding, and so the side the normal points to:
        // with the third corner lowest, 7 2 5 becomes 5 7 2.
        for (int k = 0; k < 3; ++k)
            faces[i].v[k] = in[(smallest + k) % 3];
        faces[i].x = localPt.points[faces[i].v[0]].x;
    }
    // NaN x values compare as neither; give them a place of their own so
    // the order stays strict.
    std::stable_sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) {
        // A number sorts before NaN and two NaNs count as equal, so faces with a NaN x end up
        // last.
        const bool aNan = std::isnan(a.x), bNan = std::isnan(b.x);
        if (aNan || bNan)
            return !aNan && bNan;
        return a.x > b.x;
    });
    for (size_t i = 0; i < faces.size(); ++i)
        std::copy(faces[i].v, faces[i].v + 3, &indices_[3 * i]);
}

// Positions are rebuilt from the untouched globe points, so repeated calls do not accumulate
// error. The box is gathered relative to origin and shifted at the end.
void mwTerrainMesh::updateGeometry(const Vec3d& origin, int)
{
    const uint32_t n = localPt.points != nullptr ? numPt : 0;
    positions_.assign(n, Vec3f {});
    texCoords_.assign(2 * size_t(n), 0.0f);
    boxMin_ = Vec3f { 1.0f, 1.0f, 1.0f };
    boxMax_ = Vec3f { -1.0f, -1.0f, -1.0f };
    bool empty = true;
    auto grow = [&](const Vec3f& p) {
        // The first point replaces the inverted box instead of merging with its placeholder
        // corners.
        if (empty) {
            boxMin_ = boxMax_ = p;
            empty = false;
            return;
        }
        boxMin_ = Vec3f { std::min(boxMin_.x, p.x), std::min(boxMin_.y, p.y), std::min(boxMin_.z, p.z) };
        boxMax_ = Vec3f { std::max(boxMax_.x, p.x), std::max(boxMax_.y, p.y), std::max(boxMax_.z, p.z) };
    };
    for (uint32_t i = 0; i < n; ++i) {
        Vec3d p = localPt.points[i];
        // Maps -1..1 to 0..1, so x = -0.5 gives 0.25. Must be read before geoToCartesian
        // overwrites p.
        texCoords_[2 * i] = float((p.x + 1) / 2);
        texCoords_[2 * i + 1] = float((p.y + 1) / 2);
        geoToCartesian(p);
        // Subtracting in double before narrowing to float keeps the fine detail that large
        // absolute coordinates would lose.
        p.subtract(origin);
        positions_[i] = toFloat(p);
        grow(positions_[i]);
    }
    // skirt_ is overwritten with its converted form, and converting it twice would ruin it. The
    // skirts therefore stay relative to the origin of the first call after a decode, and later
    // calls need that same origin for faces and skirts to meet.
    if (!skirtLocal_) {
        skirtTexCoords_.assign(2 * skirt_.size(), 0.0f);
        for (size_t i = 0; i < skirt_.size(); ++i) {
            Vec3d& p = skirt_[i];
            // Index of the top vertex of the pair: 4 for both 4 and 5. The bottom copies its
            // texture coordinates, so the skirt repeats the colour of the edge.
            const size_t even = i & ~size_t(1);
            skirtTexCoords_[2 * i] = i == even ? float((p.x + 1) / 2) : skirtTexCoords_[2 * even];
            skirtTexCoords_[2 * i + 1] = i == even ? float((p.y + 1) / 2) : skirtTexCoords_[2 * even + 1];
            geoToCartesian(p);
            p.subtract(origin);
        }
        skirtLocal_ = true;
    }
    size_t start = 0;
    for (int e = 0; e < 4; ++e) {
        // Adds one lowered vertex per side, the partner of that side's first edge vertex, to the
        // box.
        if (stripCounts_[e] > 0 && start + 1 < skirt_.size())
            grow(toFloat(skirt_[start + 1]));
        start += size_t(stripCounts_[e]);
    }
    if (!empty) {
        const Vec3f o = toFloat(origin);
        boxMin_ = addScaled(boxMin_, o, 1.0f);
        boxMax_ = addScaled(boxMax_, o, 1.0f);
    }
}

// Rests on pos and size from uncompress alone, so it does not need updateGeometry and does not
// include the skirts.
void mwTerrainMesh::getBounds(double& minX, double& minY, double& minZ, double& maxX, double& maxY, double& maxZ) const
{
    minX = pos.x - size.x;
    minY = pos.y - size.y;
    minZ = pos.z - size.z;
    maxX = pos.x + size.x;
    maxY = pos.y + size.y;
    maxZ = pos.z + size.z;
}

bool mwTerrainMesh::getElevation(const Vec3d& point, Vec3d* result) const
{
    if (localPt.points == nullptr)
        return false;
    size_t face = 0;
    const size_t faces = size_t(faceCount_);
    // A face whose lowest x exceeds point.x cannot cover the point. With lowest x values 0.4, 0.3
    // and 0.1 and a point at 0.2, the search starts at the third face; from there on each face has
    // to be tested.
    while (face < faces && localPt.points[indices_[3 * face]].x > point.x)
        ++face;
    for (; face < faces; ++face) {
        const uint16_t* v = &indices_[3 * face];
        double z = 0;
        if (triangleHeightAt(point, localPt.points[v[0]], localPt.points[v[1]], localPt.points[v[2]], 0.0, z)) {
            // A null result turns the call into a plain test for coverage.
            if (result)
                result->set(point.x, point.y, z);
            return true;
        }
    }
    return false;
}

double mwTerrainMesh::closestPoint(const Vec3f& point, Vec3f& nearest, Vec3f& normal) const
{
    double best = 1e9;
    // Without positions, nearest and normal are left untouched.
    if (positions_.empty())
        return best;
    bool found = false;
    for (int32_t face = 0; face < faceCount_; ++face) {
        const Vec3f& a = positions_[indices_[3 * face]];
        const Vec3f& b = positions_[indices_[3 * face + 1]];
        const Vec3f& c = positions_[indices_[3 * face + 2]];
        const Vec3f q = closestOnTriangle(point, a, b, c);
        const Vec3f d = sub(point, q);
        const double distance = dot(d, d);
        // found makes the first face count whatever its distance; on a tie the earlier face stays.
        if (!found || distance < best) {
            found = true;
            best = distance;
            nearest = q;
            // The direction follows the face's winding. A face without area leaves a zero normal
            // instead of dividing by zero.
            Vec3f nrm = cross(sub(b, a), sub(c, a));
            const float len = std::sqrt(dot(nrm, nrm));
            if (len > 0)
                nrm = Vec3f { nrm.x / len, nrm.y / len, nrm.z / len };
            normal = nrm;
        }
    }
    return best;
}

// For each axis on which the origin lies outside the box, the nearer box plane is a candidate. The
// ray can enter only through the candidate it reaches last, so that one hit point decides.
bool mwTerrainMesh::intersectBounds(const Vec3f& origin, const Vec3f& direction, float& distance) const
{
    if (boxEmpty())
        return false;
    const float o[3] = { origin.x, origin.y, origin.z };
    const float d[3] = { direction.x, direction.y, direction.z };
    const float lo[3] = { boxMin_.x, boxMin_.y, boxMin_.z };
    const float hi[3] = { boxMax_.x, boxMax_.y, boxMax_.z };
    bool inside = true;
    float candidate[3] = {};
    bool middle[3] = {};
    for (int i = 0; i < 3; ++i) {
        middle[i] = false;
        if (o[i] < lo[i]) {
            candidate[i] = lo[i];
            inside = false;
        } else if (o[i] > hi[i]) {
            candidate[i] = hi[i];
            inside = false;
        } else {
            middle[i] = true;
        }
    }
    if (inside) {
        distance = 0.0f;
        return true;
    }
    float t[3];
    // -1 marks an axis that offers no entry: the origin is already between its planes, or the ray
    // runs parallel to them.
    for (int i = 0; i < 3; ++i)
        t[i] = !middle[i] && d[i] != 0.0f ? (candidate[i] - o[i]) / d[i] : -1.0f;
    int plane = 0;
    for (int i = 1; i < 3; ++i) {
        if (t[i] > t[plane])
            plane = i;
    }
    // No candidate lies ahead, so the box is missed. Written as a negation so that NaN also counts
    // as a miss.
    if (!(t[plane] >= 0.0f))
        return false;
    float hit[3];
    for (int i = 0; i < 3; ++i) {
        if (i == plane) {
            // Taken from the plane itself, so rounding cannot put the hit just outside the box.
            hit[i] = candidate[i];
            continue;
        }
        hit[i] = o[i] + t[plane] * d[i];
        if (!(hit[i] >= lo[i] && hit[i] <= hi[i]))
            return false;
    }
    const Vec3f offset { hit[0] - o[0], hit[1] - o[1], hit[2] - o[2] };
    // A true length, not the ray parameter: with direction (2, 0, 0) and a plane 2 units away, t
    // is 1 but distance is 2.
    distance = std::sqrt(dot(offset, offset));
    return true;
}

bool mwTerrainMesh::intersectRay(const Vec3f& origin, const Vec3f& direction, float& distance, Vec3f* hit) const
{
    if (positions_.empty() || faceCount_ == 0)
        return false;
    // The ray test takes loose triangles, three corners each, so the shared vertices are written
    // out per face.
    std::vector<Vec3f> corners(indices_.size());
    for (size_t i = 0; i < indices_.size(); ++i)
        corners[i] = positions_[indices_[i]];
    Vec3f at;
    float t = 0;
    // A negative result means no hit, and then distance and hit keep their old values.
    if (nearestRayTriangle(origin, direction, corners.data(), faceCount_, 0.0f, at, t) < 0)
        return false;
    distance = t;
    if (hit)
        *hit = at;
    return true;
}

namespace {

// The arrays every terrain mesh is drawn from: filled on the main thread
// from the mesh's own geometry right before its draw, grown when a mesh needs
// more, kept for the life of the process.
igVertexArray* gMeshVertices = nullptr;
uint32_t gMeshVertexRoom = 0;
igVertexArray* gSkirtVertices = nullptr;
uint32_t gSkirtVertexRoom = 0;
igIndexArray* gMeshIndices = nullptr;
uint32_t gMeshIndexRoom = 0;

igVertexArray* meshVertexArray(igVertexArray*& array, uint32_t& room, uint32_t count)
{
    if (array != nullptr && room >= count)
        return array;
    if (array != nullptr)
        array->release();
    // Cleared before the new array exists, so after a failure the next call tries again instead of
    // trusting the old size.
    room = 0;
    array = igVertexArray::create();
    if (array == nullptr)
        return nullptr;
    igVertexFormat format;
    format.word = igVertexFormat::kPosition | (1u << igVertexFormat::kTextureCoordShift);
    if (array->configure(&format, count, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
        array->release();
        array = nullptr;
        return nullptr;
    }
    room = count;
    return array;
}

// The array may be longer than count and then still holds vertices of an earlier mesh past that
// point, so draws must stay within the current mesh's own counts.
igVertexArray* fillVertices(
    igVertexArray*& array, uint32_t& room, const Vec3f* positions, const float* coordinates, uint32_t count)
{
    igVertexArray* vertices = meshVertexArray(array, room, count);
    if (vertices == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        vertices->setPosition(i, igVec3f { positions[i].x, positions[i].y, positions[i].z });
        vertices->setTextureCoord(0, i, igVec2f { coordinates[2 * i], coordinates[2 * i + 1] });
    }
    return vertices;
}

igIndexArray* fillIndices(const AllocatorVector<uint16_t>& indices)
{
    const uint32_t count = uint32_t(indices.size());
    // Replaced only when too small; smaller meshes reuse the larger buffer.
    if (gMeshIndices == nullptr || gMeshIndexRoom < count) {
        if (gMeshIndices != nullptr)
            gMeshIndices->release();
        gMeshIndexRoom = 0;
        gMeshIndices = igIndexArray::create();
        if (gMeshIndices == nullptr)
            return nullptr;
        if (gMeshIndices->configure(count, IG_GFX_USAGE_WRITE_ONLY, IG_GFX_INDEX_SIZE_16_BIT, nullptr) <= 0) {
            gMeshIndices->release();
            gMeshIndices = nullptr;
            return nullptr;
        }
        gMeshIndexRoom = count;
    }
    // Copies in one go when the array gives direct access, else index by index.
    if (uint16_t* out = gMeshIndices->editIndices16(0, 0, count)) {
        std::copy_n(indices.data(), count, out);
        gMeshIndices->commitIndices16(0, 0, count, 0);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            gMeshIndices->setIndex16(i, indices[i]);
    }
    return gMeshIndices;
}

} // namespace

// Draws the faces, then the skirt strips picked by edgeMask. Nothing is drawn until updateGeometry
// has filled the positions.
void mwTerrainMesh::draw(igVisualContext* context, float, int edgeMask)
{
    const uint32_t count = uint32_t(positions_.size());
    if (context == nullptr || faceCount_ <= 0 || count == 0 || texCoords_.size() < 2 * size_t(count)
        || indices_.size() < 3 * size_t(faceCount_))
        return;
    igVertexArray* vertices = fillVertices(gMeshVertices, gMeshVertexRoom, positions_.data(), texCoords_.data(), count);
    igIndexArray* indices = fillIndices(indices_);
    // Checked before the context is touched, so a failed allocation leaves its bindings as they
    // were.
    if (vertices == nullptr || indices == nullptr)
        return;
    context->setVertexArray(vertices);
    context->setIndexArray(indices);
    context->drawPrimitives(IG_GFX_DRAW_TRIANGLES, faceCount_, 0);
    // The skirts are drawn straight from vertex order, so the index array must be detached first.
    context->setIndexArray(nullptr);

    const uint32_t skirtCount = uint32_t(skirt_.size());
    if (skirtLocal_ && skirtCount > 0 && skirtTexCoords_.size() >= 2 * size_t(skirtCount)) {
        std::vector<Vec3f> skirtPositions(skirtCount);
        for (uint32_t i = 0; i < skirtCount; ++i)
            skirtPositions[i] = toFloat(skirt_[i]);
        igVertexArray* skirts
            = fillVertices(gSkirtVertices, gSkirtVertexRoom, skirtPositions.data(), skirtTexCoords_.data(), skirtCount);
        if (skirts != nullptr) {
            context->setVertexArray(skirts);
            uint32_t first = 0;
            for (int side = 0; side < 4; ++side) {
                const int32_t strip = stripCounts_[side];
                // A strip of v vertices holds v - 2 triangles: five edge vertices make 10 strip
                // vertices and 8 triangles. A single pair makes none and is skipped.
                if ((edgeMask & (1 << side)) != 0 && strip > 2 && first + uint32_t(strip) <= skirtCount)
                    context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, strip - 2, int(first));
                // Advances for skipped sides too, otherwise the following strips would start at
                // the wrong vertex.
                first += uint32_t(std::max(strip, 0));
            }
        }
    }
    // Detaches the shared array, which a later mesh may refill or release.
    context->setVertexArray(nullptr);
}
