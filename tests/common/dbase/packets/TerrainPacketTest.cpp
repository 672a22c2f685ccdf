/*
 * Builds terrain packets byte by byte, decodes them and compares the meshes with values worked out
 * independently from the same description. A MeshSpec is turned into bytes by encodeMesh, and
 * packetOf joins the bytes into a packet with one length-prefixed entry per slot. Decoded then
 * runs the whole packet through createTerrainReferent with counting allocators, while OneMesh and
 * some tests call uncompress on a single mesh. After uncompress a mesh is still in globe
 * coordinates; updateGeometry moves it to a local Cartesian frame, so the two kinds of check need
 * different stages. Tests that read log text open a LogCapture first, let the decode end in an
 * inner scope and then call take.
 */
#include "PacketsTestSupport.h"

#include "common/base/GlobeMath.h"
#include "common/base/Log.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/TerrainPacket.h"
#include "common/dbase/mwMesh.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <string>

namespace {

void terrainPacketPutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
void putU16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// Goes through the bit pattern and shifts, so the eight bytes come out low byte first on any host.
void putF64(Bytes& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(uint8_t(bits >> (8 * i)));
}
void putF32(Bytes& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    terrainPacketPutU32(out, bits);
}

// The two bytes are grid steps, not coordinates: a position is origin + step * byte. Encoded, a
// vertex takes 1 + 1 + 4 = 6 bytes, without the padding the struct has in memory.
struct Vertex {
    uint8_t x, y;
    float z;
};

// The counts n and f are kept apart from the vectors, so that a test can declare counts that the
// data does not back up.
struct MeshSpec {
    double originX = 0, originY = 0, stepX = 0, stepY = 0;
    int32_t n = 0, f = 0, level = 0;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;
};

// The header takes 4 * 8 + 3 * 4 = 44 bytes, then come 6 bytes per vertex and 2 per index. A 3 x 3
// grid has 9 vertices and 8 faces, which gives 44 + 54 + 48 = 146 bytes. Nothing is checked
// against n or f, so inconsistent specs are encoded as they stand.
Bytes encodeMesh(const MeshSpec& m)
{
    Bytes out;
    putF64(out, m.originX);
    putF64(out, m.originY);
    putF64(out, m.stepX);
    putF64(out, m.stepY);
    terrainPacketPutU32(out, uint32_t(m.n));
    terrainPacketPutU32(out, uint32_t(m.f));
    terrainPacketPutU32(out, uint32_t(m.level));
    for (const Vertex& v : m.vertices) {
        out.push_back(v.x);
        out.push_back(v.y);
        putF32(out, v.z);
    }
    for (uint16_t i : m.indices)
        putU16(out, i);
    return out;
}

// A k x k grid covering one tile of the level, z = plane(x byte, y byte),
// row by row from the lower corner; two faces per cell.
MeshSpec grid(int k, int level, float (*plane)(int, int) = nullptr)
{
    // Needs k of at least 2, since the step divides by k - 1, and at most 256, since the vertex
    // coordinates are single bytes.
    MeshSpec m;
    // A tile is 2 / 2^level wide: 1.0 at level 1 and 0.25 at level 3.
    const double tile = 2.0 / std::ldexp(1.0, level);
    m.originX = -1.0;
    m.originY = -0.5;
    m.stepX = m.stepY = tile / (k - 1);
    m.level = level;
    m.n = k * k;
    for (int y = 0; y < k; ++y)
        for (int x = 0; x < k; ++x)
            m.vertices.push_back({ uint8_t(x), uint8_t(y), plane ? plane(x, y) : 0.0f });
    for (int y = 0; y + 1 < k; ++y)
        for (int x = 0; x + 1 < k; ++x) {
            // Corners of the cell: a lower left, b lower right, c upper left, d upper right. Both
            // faces run counter-clockwise and share the diagonal a-d. In a 3 x 3 grid the first
            // cell gives 0 1 4 and 0 4 3.
            const uint16_t a = uint16_t(y * k + x), b = uint16_t(a + 1), c = uint16_t(a + k), d = uint16_t(c + 1);
            m.indices.insert(m.indices.end(), { a, b, d, a, d, c });
        }
    m.f = int32_t(m.indices.size() / 3);
    return m;
}

// Every slot gets a length, zero where the caller gave no mesh, so a packet without meshes is 20 *
// 4 = 80 bytes. Entries beyond the slot count are dropped.
Bytes packetOf(const std::vector<Bytes>& slots)
{
    Bytes out;
    for (size_t i = 0; i < kTerrainMeshSlots; ++i) {
        const Bytes empty;
        const Bytes& mesh = i < slots.size() ? slots[i] : empty;
        terrainPacketPutU32(out, uint32_t(mesh.size()));
        out.insert(out.end(), mesh.begin(), mesh.end());
    }
    return out;
}

CacheNodeId tileId(std::vector<uint8_t> digits)
{
    return makeCacheNodeId(7, 1, 0, uint32_t(digits.size()), digits.empty() ? nullptr : digits.data(), 0);
}

// Both log channels to the standard error stream, captured.
class LogCapture {
public:
    // Standard output is captured only while the channels open, which keeps anything printed then
    // out of the test output. Standard error is captured from here until take, and googletest
    // allows one such capture at a time, so each LogCapture needs its take before the next is
    // made.
    LogCapture()
    {
        testing::internal::CaptureStdout();
        openLogChannels(u"stderr", true, u"stderr", true);
        (void)testing::internal::GetCapturedStdout();
        testing::internal::CaptureStderr();
    }
    // Closes the channels first and then ends the capture, so the text also holds what closing may
    // still write. Call it once.
    std::string take()
    {
        closeLogChannels();
        return testing::internal::GetCapturedStderr();
    }
};

// Owns one decode and checks its memory when it goes out of scope, so every test that uses it is a
// leak test too. Call run once per object: a second call would overwrite the pointer to the first
// meshes.
struct Decoded {
    HostileAllocator arena;
    HostileAllocator scratch;
    mwTerrainMesh** meshes = nullptr;

    mwTerrainMesh** run(
        const Bytes& packet, const CacheNodeId& id = tileId({ 0, 1 }), const TerrainDecodeSettings& settings = {})
    {
        meshes = createTerrainReferent(id, packet.data(), packet.size(), &arena, &scratch, settings);
        return meshes;
    }
    // The body runs before the members are destroyed, so the arena is still alive when the meshes
    // go back to it. Arena and scratch must then both be back to zero.
    ~Decoded()
    {
        destroyTerrainReferent(meshes);
        EXPECT_EQ(arena.outstanding(), 0u);
        EXPECT_EQ(scratch.outstanding(), 0u);
        EXPECT_FALSE(arena.foreignRelease());
    }
};

// One mesh decoded on its own from the C heap.
struct OneMesh {
    mwTerrainMesh* mesh = new mwTerrainMesh();
    bool ok = false;
    OneMesh(const Bytes& bytes, int level = -1, const TerrainDecodeSettings& settings = {}, Vec3d origin = {})
    {
        ok = mesh->uncompress(bytes.data(), bytes.size(), nullptr, settings);
        // Runs even when uncompress failed, so callers look at ok before relying on the geometry.
        // With the default origin of zero, local positions equal absolute ones.
        mesh->updateGeometry(origin, level);
    }
    ~OneMesh() { delete mesh; }
};

// A plane, so interpolating inside any face gives the plane's own height and expected values can
// be computed without knowing which face was hit. On a 5 x 5 grid it runs from 0.01 to 0.01 +
// 0.004 + 0.008 = 0.022.
float slope(int x, int y)
{
    return 0.001f * float(x) + 0.002f * float(y) + 0.01f;
}

} // namespace

TEST(TerrainPacket, AllZeroPacketGivesTwentyEmptySlotsQuietly)
{
    for (const bool wrapped : { false, true }) {
        SCOPED_TRACE(wrapped ? "wrapped" : "flat");
        // Twenty lengths of four bytes, all zero.
        const Bytes zeros(80, 0);
        const Bytes packet = wrapped ? wrapPacket(kPacketWrapperMagic, 80, zeros) : zeros;
        LogCapture log;
        {
            Decoded decode;
            ASSERT_NE(decode.run(packet), nullptr);
            for (int i = 0; i < kTerrainMeshSlots; ++i)
                EXPECT_EQ(decode.meshes[i], nullptr) << i;
        }
        EXPECT_EQ(log.take(), "");
    }
}

TEST(TerrainPacket, EveryTruncationFailsCleanly)
{
    // Meshes in slots 0, 2 and 8 take 146, 80 and 248 bytes; with the 80 bytes of lengths the
    // packet has 554. Cuts therefore fall inside lengths, headers, vertices and indices, and also
    // within the zero lengths after the last mesh, which must be present too.
    const Bytes packet
        = packetOf({ encodeMesh(grid(3, 1)), {}, encodeMesh(grid(2, 1)), {}, {}, {}, {}, {}, encodeMesh(grid(4, 1)) });
    for (size_t length = 0; length < packet.size(); ++length) {
        SCOPED_TRACE(length);
        // An exact-size copy, so that ASan sees any read past the end.
        const Bytes cut(packet.begin(), packet.begin() + long(length));
        Decoded decode;
        EXPECT_EQ(decode.run(cut), nullptr);
    }
    // The control: the same bytes decode when complete, so the failures above come from the cuts
    // alone.
    Decoded whole;
    EXPECT_NE(whole.run(packet), nullptr);
}

TEST(TerrainPacket, TrailingBytesAreNoticedAndTheMeshesKept)
{
    Bytes packet = packetOf({ encodeMesh(grid(3, 1)) });
    // Seven bytes after the last slot belong to no mesh.
    packet.insert(packet.end(), 7, 0xEE);
    LogCapture log;
    {
        Decoded decode;
        ASSERT_NE(decode.run(packet), nullptr);
        ASSERT_NE(decode.meshes[0], nullptr);
        EXPECT_EQ(decode.meshes[0]->numPt, 9);
    }
    const std::string text = log.take();
    EXPECT_NE(text.find("bytes processed out of"), std::string::npos) << text;
}

// A bad mesh does not fail the packet. Its slot still gets a mesh object, but one with no
// vertices, faces or skirt, and the log says why.
TEST(TerrainPacket, HostileMeshesAreRefusedAndLeftEmpty)
{
    // Starts from a good 3 x 3 mesh and applies one change, so a refusal can be traced to that
    // change.
    auto with = [](auto change) {
        MeshSpec m = grid(3, 1);
        change(m);
        return m;
    };
    struct Case {
        const char* name;
        Bytes mesh;
        bool badHeaderMessage;
    };
    const Case cases[] = {
        { "negative vertex count", encodeMesh(with([](MeshSpec& m) { m.n = -1; })), true },
        { "65536 vertices", encodeMesh(with([](MeshSpec& m) { m.n = 65536; })), true },
        { "negative face count", encodeMesh(with([](MeshSpec& m) { m.f = -1; })), true },
        { "21846 faces", encodeMesh(with([](MeshSpec& m) { m.f = 21846; })), true },
        { "largest counts, few bytes", encodeMesh(with([](MeshSpec& m) {
             // These counts would need 44 + 65535 * 6 + 21845 * 6 = 524324 bytes, while the mesh
             // still carries 146. The size has to be checked against the bytes present, not just
             // the counts against their limits.
             m.n = 65535;
             m.f = 21845;
         })),
            true },
        { "face naming vertex n", encodeMesh(with([](MeshSpec& m) { m.indices[4] = 9; })), true },
        { "face naming vertex 65535", encodeMesh(with([](MeshSpec& m) { m.indices.back() = 65535; })), true },
        { "faces without vertices", encodeMesh(with([](MeshSpec& m) {
             // Index 0 would be valid in any mesh that has a vertex; here there is none.
             m.n = 0;
             m.vertices.clear();
             m.f = 1;
             m.indices = { 0, 0, 0 };
         })),
            true },
        { "header cut short", Bytes(43, 0), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        {
            Decoded decode;
            // The packet around the mesh is well formed, with a correct slot length, so only the
            // mesh itself can be at fault.
            ASSERT_NE(decode.run(packetOf({ c.mesh })), nullptr);
            const mwTerrainMesh* mesh = decode.meshes[0];
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(mesh->numPt, 0);
            EXPECT_EQ(mesh->faceCount(), 0);
            EXPECT_TRUE(mesh->indices().empty());
            EXPECT_TRUE(mesh->skirt().empty());
            // The point is the lower corner of the unchanged grid, and the query has to cope with
            // having no faces to search.
            EXPECT_FALSE(mesh->getElevation(Vec3d { -1, -0.5, 0 }, nullptr));
        }
        const std::string text = log.take();
        EXPECT_EQ(text.find("Bad terrain packet") != std::string::npos, c.badHeaderMessage) << text;
    }
}

TEST(TerrainMesh, MeshWithoutVerticesIsEmpty)
{
    // All counts stay zero, so the mesh is its 44-byte header and nothing else. Unlike the refused
    // meshes it decodes successfully.
    MeshSpec m;
    m.level = 3;
    OneMesh one(encodeMesh(m));
    EXPECT_TRUE(one.ok);
    EXPECT_EQ(one.mesh->numPt, 0);
    EXPECT_TRUE(one.mesh->skirt().empty());
    EXPECT_TRUE(one.mesh->boxEmpty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(one.mesh->stripCounts()[i], 0);
    Vec3f nearest, normal, hit;
    float distance = 0;
    // With no face to measure, the result is the fixed value 1e9 and not a distance.
    EXPECT_EQ(one.mesh->closestPoint(Vec3f {}, nearest, normal), 1e9);
    EXPECT_FALSE(one.mesh->intersectRay(Vec3f {}, Vec3f { 0, 0, 1 }, distance, &hit));
    EXPECT_FALSE(one.mesh->intersectBounds(Vec3f {}, Vec3f { 0, 0, 1 }, distance));
}

TEST(TerrainMesh, SkirtsFollowEveryEdgeVertexOfLargeMeshes)
{
    // 17 x 17 = 289 vertices: edge vertices past index 255 and more than 32
    // of them in all.
    struct Case {
        int k;
        int level;
    };
    for (const Case c : { Case { 2, 1 }, Case { 17, 5 }, Case { 40, 9 }, Case { 100, 12 } }) {
        SCOPED_TRACE(c.k);
        const MeshSpec spec = grid(c.k, c.level, slope);
        OneMesh one(encodeMesh(spec));
        ASSERT_TRUE(one.ok);
        const mwTerrainMesh& mesh = *one.mesh;
        ASSERT_EQ(mesh.numPt, c.k * c.k);
        const int k = c.k;
        // Expected order of the skirt: bottom row, right column, top row, left column, each by
        // rising x or y. Every corner belongs to two edges and appears in both, so the skirt holds
        // 4 * 2 * k points, 136 for k = 17.
        std::vector<int> edges[4];
        for (int i = 0; i < k; ++i) {
            edges[0].push_back(i);
            edges[1].push_back(i * k + k - 1);
            edges[2].push_back((k - 1) * k + i);
            edges[3].push_back(i * k);
        }
        // Skirts are local after updateGeometry; decode afresh to see them in globe coordinates.
        mwTerrainMesh raw;
        const Bytes bytes = encodeMesh(spec);
        ASSERT_TRUE(raw.uncompress(bytes.data(), bytes.size(), nullptr, {}));
        const Vec3d first = raw.localPt.points[0], last = raw.localPt.points[k * k - 1];
        // First and last vertex are opposite corners, so their midpoint is the middle of the tile.
        const Vec3d centre { (first.x + last.x) / 2, (first.y + last.y) / 2, (first.z + last.z) / 2 };
        size_t at = 0;
        for (int e = 0; e < 4; ++e) {
            // Two points per edge vertex, one on the mesh and one below it.
            EXPECT_EQ(mesh.stripCounts()[e], 2 * k);
            for (int index : edges[e]) {
                // Stops the test before the two reads below could run past a skirt that is too
                // short.
                ASSERT_LT(at + 1, raw.skirt().size());
                const Vec3d& v = raw.localPt.points[index];
                const Vec3d& top = raw.skirt()[at];
                const Vec3d& low = raw.skirt()[at + 1];
                EXPECT_EQ(top.x, v.x);
                EXPECT_EQ(top.y, v.y);
                EXPECT_EQ(top.z, v.z);
                // The lower point is also pushed 1% away from the centre, so the skirt flares
                // outwards.
                EXPECT_DOUBLE_EQ(low.x, v.x + 0.01 * (v.x - centre.x));
                EXPECT_DOUBLE_EQ(low.y, v.y + 0.01 * (v.y - centre.y));
                // Coarse skirts reach below the chord of a fan twice the mesh's width.
                const double chord = 4.0 * M_PI * std::ldexp(1.0, -c.level);
                const double coarse = -std::clamp(chord * chord / 8.0, 0.0001, 0.05);
                // Up to level 8 the lower end sits at a fixed height whatever the vertex's own
                // height. From level 9 it hangs below the vertex by an amount that halves per
                // level: 0.0018 at level 9, 0.000225 at level 12.
                const double z = c.level <= 8 ? coarse : v.z - 0.00045 * std::ldexp(1.0, 11 - c.level);
                EXPECT_DOUBLE_EQ(low.z, z);
                at += 2;
            }
        }
        // Catches surplus points that the walk over the edges would not reach.
        EXPECT_EQ(at, raw.skirt().size());
    }
}

// Decoding may reorder faces and turn each one so that its leftmost vertex comes first, but it
// must neither lose, repeat nor flip a face. Faces are expected in falling order of that leftmost
// x.
TEST(TerrainMesh, FacesAreRotatedAndSortedByTheirLeftmostVertex)
{
    const MeshSpec spec = grid(9, 2, slope);
    mwTerrainMesh mesh;
    const Bytes bytes = encodeMesh(spec);
    ASSERT_TRUE(mesh.uncompress(bytes.data(), bytes.size(), nullptr, {}));
    ASSERT_EQ(mesh.faceCount(), spec.f);
    const auto& idx = mesh.indices();
    // Compares all three rotations: 0 1 4 matches 1 4 0 but not 0 4 1, which has the opposite
    // winding. The first face is taken by value because it is rotated in place.
    auto cyclic = [](std::vector<uint16_t> a, const uint16_t* b) {
        for (int r = 0; r < 3; ++r) {
            if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
                return true;
            std::rotate(a.begin(), a.begin() + 1, a.end());
        }
        return false;
    };
    std::vector<bool> used(size_t(spec.f), false);
    // Starts at infinity so that the first face passes the order check.
    double previous = INFINITY;
    for (int face = 0; face < spec.f; ++face) {
        const uint16_t* v = &idx[3 * face];
        const double x0 = mesh.localPt.points[v[0]].x;
        // The first vertex is the leftmost of the three; ties are allowed, as the grid has
        // vertical edges.
        EXPECT_LE(x0, mesh.localPt.points[v[1]].x);
        EXPECT_LE(x0, mesh.localPt.points[v[2]].x);
        EXPECT_LE(x0, previous);
        previous = x0;
        // The same face of the packet, winding kept, each used once.
        bool matched = false;
        for (int g = 0; g < spec.f && !matched; ++g) {
            // Marking a packet face as used stops two decoded faces from matching the same one.
            // With equal face counts, a match for each decoded face means none was lost.
            if (!used[g] && cyclic({ spec.indices.begin() + 3 * g, spec.indices.begin() + 3 * g + 3 }, v)) {
                used[g] = true;
                matched = true;
            }
        }
        EXPECT_TRUE(matched) << face;
    }
}

TEST(TerrainMesh, HeightsComeFromTheFaceUnderThePoint)
{
    const int k = 9;
    const MeshSpec spec = grid(k, 2, slope);
    struct Case {
        const char* name;
        TerrainDecodeSettings settings;
    };
    const Case cases[] = {
        { "plain", {} },
        { "bias 6378.137 m on a 6378.137 km planet", { 6378.137, 6378.137, 1.0 } },
        { "scaled twice", { 0.0, 6378.137, 2.0 } },
        { "bias and scale", { 1000.0, 1000.0, 3.0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mwTerrainMesh mesh;
        const Bytes bytes = encodeMesh(spec);
        ASSERT_TRUE(mesh.uncompress(bytes.data(), bytes.size(), nullptr, c.settings));
        // Turns metres into planet radii, the unit of the heights. The second case gives 6378.137
        // * 0.001 / 6378.137 = 0.001.
        const double bias = c.settings.elevationBiasMetres * 0.001 / c.settings.planetRadiusKm;
        // The fractions cover the left edge, points just inside other edges, face interiors and,
        // at 0.5 and 0.5, a vertex shared by several faces.
        for (double fx : { 0.0, 0.13, 0.5, 0.77, 1.0 - 1e-9 }) {
            for (double fy : { 1e-9, 0.31, 0.5, 0.99 }) {
                const double gx = fx * (k - 1), gy = fy * (k - 1);
                // The height of 5.0 is far off the mesh on purpose: only x and y select the face,
                // and the result replaces z.
                const Vec3d p { spec.originX + spec.stepX * gx, spec.originY + spec.stepY * gy, 5.0 };
                Vec3d result;
                ASSERT_TRUE(mesh.getElevation(p, &result)) << fx << " " << fy;
                // The bias is added before scaling. In the last case the middle of the tile gives
                // (0.004 + 0.008 + 0.01 + 0.001) * 3 = 0.069.
                const double expected = (0.001 * gx + 0.002 * gy + 0.01 + bias) * c.settings.elevationScale;
                EXPECT_NEAR(result.z, expected, 1e-6);
                EXPECT_EQ(result.x, p.x);
                EXPECT_EQ(result.y, p.y);
            }
        }
        // The mesh covers x from -1 to -0.5 and y from -0.5 to 0; the points lie left of it, right
        // of it and above it.
        for (const Vec3d outside : { Vec3d { -1.1, -0.4, 0 }, Vec3d { -0.4, -0.4, 0 }, Vec3d { -0.9, 0.9, 0 } })
            EXPECT_FALSE(mesh.getElevation(outside, nullptr));
    }
}

TEST(TerrainMesh, BoxAndSizeNotice)
{
    for (const bool wrongSize : { false, true }) {
        SCOPED_TRACE(wrongSize);
        MeshSpec spec = grid(5, 3, slope);
        // Changes only the level in the header. The mesh stays 0.25 wide where level 4 tiles are
        // 0.125, so a notice is due, yet the decode succeeds and the box is the same.
        if (wrongSize)
            spec.level = 4;
        LogCapture log;
        {
            mwTerrainMesh mesh;
            const Bytes bytes = encodeMesh(spec);
            ASSERT_TRUE(mesh.uncompress(bytes.data(), bytes.size(), nullptr, {}));
            double x0, y0, z0, x1, y1, z1;
            // Read before any updateGeometry, so the box is in globe coordinates.
            mesh.getBounds(x0, y0, z0, x1, y1, z1);
            EXPECT_DOUBLE_EQ(x0, -1.0);
            EXPECT_DOUBLE_EQ(x1, -0.75);
            EXPECT_DOUBLE_EQ(y0, -0.5);
            EXPECT_DOUBLE_EQ(y1, -0.25);
            EXPECT_NEAR(z0, 0.01, 1e-7);
            EXPECT_NEAR(z1, 0.01 + 0.004 + 0.008, 1e-7);
        }
        const std::string text = log.take();
        EXPECT_EQ(text.find("Tile size is not correct.") != std::string::npos, wrongSize) << text;
    }
}

TEST(TerrainPacket, GroupsArePlacedAtTheirQuadrantCorners)
{
    // The same mesh in slots 0, 8, 12 and 16: each group's positions are
    // relative to its own corner, the boxes agree in absolute terms.
    const Bytes mesh = encodeMesh(grid(3, 2, slope));
    std::vector<Bytes> slots(kTerrainMeshSlots);
    for (int s : { 0, 8, 12, 16 })
        slots[s] = mesh;
    const std::vector<uint8_t> digits { 0, 3 };
    Decoded decode;
    ASSERT_NE(decode.run(packetOf(slots), tileId(digits)), nullptr);
    // Lower corner of tile "03": x' = -1, y' = -1 + 0.5; half size 0.25.
    const double x = -1.0, y = -0.5, h = 0.25;
    // The corners go counter-clockwise from the lower left, in the order of the groups.
    const Vec3d corners[4] = { { x, y, 0 }, { x + h, y, 0 }, { x + h, y + h, 0 }, { x, y + h, 0 } };
    const int slotOfGroup[4] = { 0, 8, 12, 16 };
    for (int g = 0; g < 4; ++g) {
        SCOPED_TRACE(g);
        const mwTerrainMesh* m = decode.meshes[slotOfGroup[g]];
        ASSERT_NE(m, nullptr);
        Vec3d origin = corners[g];
        // Converts in place, which is why the corner was copied first.
        geoToCartesian(origin);
        Vec3d p0 = m->localPt.points[0];
        geoToCartesian(p0);
        // For group 0 the first vertex has the corner's own x and y, so only its height of 0.01
        // separates the two. The other groups measure the same vertex from other corners.
        EXPECT_NEAR(m->positions()[0].x, p0.x - origin.x, 1e-6);
        EXPECT_NEAR(m->positions()[0].y, p0.y - origin.y, 1e-6);
        EXPECT_NEAR(m->positions()[0].z, p0.z - origin.z, 1e-6);
        // Boxes do not depend on the group's corner, so all four must match that of slot 0.
        EXPECT_NEAR(m->boxMin().x, decode.meshes[0]->boxMin().x, 1e-6);
        EXPECT_NEAR(m->boxMax().z, decode.meshes[0]->boxMax().z, 1e-6);
    }
}

TEST(TerrainPacket, ArenaFailuresLeakNothing)
{
    const Bytes packet = packetOf({ encodeMesh(grid(3, 1)), encodeMesh(grid(5, 1)), {}, encodeMesh(grid(2, 1)) });
    // Moves the failure step by step through the decode. Which outcome follows is left open; the
    // leak check itself sits in the destructor of Decoded.
    for (size_t failAfter = 1; failAfter < 12; ++failAfter) {
        SCOPED_TRACE(failAfter);
        Decoded decode;
        decode.arena.failAfter = failAfter;
        decode.run(packet); // null, or meshes that may be empty; never a leak
        if (decode.meshes) {
            for (int i = 0; i < kTerrainMeshSlots; ++i) {
                if (decode.meshes[i]) {
                    // A mesh that claims vertices must also have the array for them.
                    EXPECT_TRUE(decode.meshes[i]->numPt == 0 || decode.meshes[i]->localPt.points != nullptr);
                }
            }
        }
    }
}

TEST(TerrainPacket, IdsDeeperThanThirtyTwoDigitsAreRefused)
{
    Decoded decode;
    // The 80 zero bytes are a valid packet, so the refusal can only come from the 33 digits.
    EXPECT_EQ(decode.run(Bytes(80, 0), tileId(std::vector<uint8_t>(33, 1))), nullptr);
}

TEST(TerrainMesh, RayAndNearestPointQueries)
{
    const MeshSpec spec = grid(5, 3); // flat, z = 0
    OneMesh one(encodeMesh(spec));
    ASSERT_TRUE(one.ok);
    const mwTerrainMesh& mesh = *one.mesh;
    // Centre of the tile, in the local frame (origin 0: absolute).
    Vec3d centre { spec.originX + spec.stepX * 2, spec.originY + spec.stepY * 2, 0 };
    geoToCartesian(centre);
    const Vec3f c { float(centre.x), float(centre.y), float(centre.z) };
    struct Case {
        const char* name;
        float scale; // start at c * scale, look at the centre
        bool hits;
    };
    for (const Case ray : { Case { "from above", 1.5f, true }, Case { "from inside, away", 0.5f, false } }) {
        SCOPED_TRACE(ray.name);
        const Vec3f o { c.x * ray.scale, c.y * ray.scale, c.z * ray.scale };
        // Points from the start towards the mesh. The second case uses the reverse, which leads
        // from half way out back through the globe's centre and away from the tile.
        Vec3f d { c.x - o.x, c.y - o.y, c.z - o.z };
        const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        d = Vec3f { d.x / length, d.y / length, d.z / length };
        const Vec3f away { -d.x, -d.y, -d.z };
        float distance = 0;
        Vec3f hit;
        EXPECT_EQ(mesh.intersectRay(o, ray.hits ? d : away, distance, &hit), ray.hits);
        if (ray.hits) {
            // The start is at 1.5 times the centre's radius, so half that radius remains.
            EXPECT_NEAR(distance, 0.5f * std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z), 1e-3f);
            EXPECT_NEAR(hit.x, c.x, 1e-3f);
        }
        float boxDistance = 0;
        EXPECT_EQ(mesh.intersectBounds(o, ray.hits ? d : away, boxDistance), ray.hits);
        if (ray.hits) {
            // The box encloses the mesh, so a ray cannot enter it later than it meets the surface.
            EXPECT_LE(boxDistance, distance + 1e-4f);
        }
    }
    // Inside the box hits at the origin.
    float zero = 1;
    const Vec3f mid { (mesh.boxMin().x + mesh.boxMax().x) / 2, (mesh.boxMin().y + mesh.boxMax().y) / 2,
        (mesh.boxMin().z + mesh.boxMax().z) / 2 };
    EXPECT_TRUE(mesh.intersectBounds(mid, Vec3f { 1, 0, 0 }, zero));
    EXPECT_EQ(zero, 0.0f);

    Vec3f nearest, normal;
    const Vec3f above { c.x * 1.01f, c.y * 1.01f, c.z * 1.01f };
    const double d2 = mesh.closestPoint(above, nearest, normal);
    // The query returns a squared distance. The point is 1% of the unit radius above the surface,
    // so the root is near 0.01.
    EXPECT_NEAR(std::sqrt(d2), 0.01, 1e-3);
    EXPECT_NEAR(nearest.x, c.x, 1e-3f);
    EXPECT_NEAR(std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z), 1.0, 1e-5);
    const float along = (normal.x * c.x + normal.y * c.y + normal.z * c.z);
    // The normal must be parallel to the radius; the absolute value accepts either direction.
    EXPECT_NEAR(std::fabs(along), 1.0f, 1e-2f);
}

TEST(TerrainMesh, MeshTagMakesAMesh)
{
    // The tag can be resolved only once the factories are registered. They are cleared again below
    // because the registry is shared beyond this test.
    ASSERT_TRUE(registerMeshDrawables());
    mwDrawable* made = createDrawable(u"<mwMesh>");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeCode(), 0x1100000u);
    // Wrapped in strings to compare the characters; bare pointers would compare addresses.
    EXPECT_EQ(std::u16string(made->getClassName()), u"mwMesh");
    delete made;
    clearDrawableFactories();
    mwTerrainMesh terrain;
    EXPECT_EQ(terrain.getTypeCode(), 0x1100001u);
    EXPECT_EQ(std::u16string(terrain.getClassName()), u"mwTerrainMesh");
}
