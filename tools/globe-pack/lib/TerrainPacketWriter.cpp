/*
 * Builds grid meshes and converts the twenty mesh slots of a terrain packet to and from bytes. On
 * writing, meshIsReadable vets a mesh before encodeMesh appends it, and the entry's length is
 * filled in afterwards. On reading, the length and counts of an entry are checked against each
 * other before any vertex or face is read. The first and last vertex give the mesh its extent, so
 * vertex order matters throughout.
 */
#include "TerrainPacketWriter.h"

#include "common/dbase/PacketInflate.h"
#include "common/dbase/mwMesh.h"

#include <cassert>
#include <cmath>

namespace globepack {

namespace {

// The reader logs a mesh whose extent differs from its level by more.
constexpr double kExtentTolerance = 1e-10;

// Has to pass before encodeMesh runs, which checks nothing itself. A single vertex has extent 0
// and is refused at every accepted level: even at level 32 the expected extent is about 4.7e-10,
// above the tolerance.
bool meshIsReadable(const PackedMesh& mesh)
{
    const size_t n = mesh.vertices.size();
    if (n == 0 || n > size_t(mwTerrainMesh::kMaxVertices) || mesh.faces.size() > size_t(mwTerrainMesh::kMaxFaces))
        return false;
    for (const auto& face : mesh.faces) {
        for (uint16_t index : face) {
            if (index >= n)
                return false;
        }
    }
    if (mesh.level < 0 || mesh.level > 32 || !std::isfinite(mesh.originX) || !std::isfinite(mesh.originY)
        || !std::isfinite(mesh.stepX) || !std::isfinite(mesh.stepY))
        return false;
    // The extent as the reader computes it: from the decoded first and last x.
    const double firstX = mesh.originX + mesh.stepX * mesh.vertices.front().x;
    // For level 3 the extent must be 2 / 8 = 0.25. A grid of 16 cells has step 0.015625 and last x
    // 16, which gives just that; a list that ended at another column would fail.
    const double lastX = mesh.originX + mesh.stepX * mesh.vertices.back().x;
    const double extent = std::fabs(lastX - firstX);
    return std::fabs(extent - std::ldexp(2.0, -mesh.level)) <= kExtentTolerance;
}

// Appends 44 bytes of header and 6 for each vertex and each face. A grid of 16 cells a side has
// 289 vertices and 512 faces, so 44 + 1734 + 3072 = 4850 bytes.
void encodeMesh(Bytes& out, const PackedMesh& mesh)
{
    putF64(out, mesh.originX);
    putF64(out, mesh.originY);
    putF64(out, mesh.stepX);
    putF64(out, mesh.stepY);
    putU32(out, uint32_t(mesh.vertices.size()));
    putU32(out, uint32_t(mesh.faces.size()));
    putU32(out, uint32_t(mesh.level));
    for (const MeshVertex& v : mesh.vertices) {
        putU8(out, v.x);
        putU8(out, v.y);
        putF32(out, v.z);
    }
    for (const auto& face : mesh.faces) {
        for (uint16_t index : face)
            putU16(out, index);
    }
}

} // namespace

PackedMesh gridMesh(double x0, double y0, int32_t level, int cells, const std::vector<float>& heights)
{
    // The upper bound keeps columns and rows within a byte and vertex indices within 16 bits. The
    // face limit of writeTerrainPacket is reached sooner: 104 cells give 21632 faces, 105 give
    // 22050, over the 21845 allowed.
    assert(cells >= 1 && cells <= 255);
    const int side = cells + 1;
    assert(heights.size() == size_t(side) * size_t(side));
    PackedMesh mesh;
    mesh.originX = x0;
    mesh.originY = y0;
    mesh.stepX = mesh.stepY = std::ldexp(2.0, -level) / cells;
    mesh.level = level;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column)
            mesh.vertices.push_back({ uint8_t(column), uint8_t(row), heights[size_t(row) * side + column] });
    }
    for (int row = 0; row < cells; ++row) {
        for (int column = 0; column < cells; ++column) {
            // The corners run a lower left, b lower right, c upper right, d upper left. With two
            // cells a side, the first cell has 0, 1, 4, 3 and yields the faces 0 1 4 and 0 4 3,
            // which share the diagonal.
            const uint16_t a = uint16_t(row * side + column);
            const uint16_t b = uint16_t(a + 1), c = uint16_t(a + side + 1), d = uint16_t(a + side);
            mesh.faces.push_back({ a, b, c });
            mesh.faces.push_back({ a, c, d });
        }
    }
    return mesh;
}

std::optional<Bytes> writeTerrainPacket(const TerrainSlots& slots)
{
    Bytes out;
    for (const std::optional<PackedMesh>& slot : slots) {
        if (!slot) {
            putU32(out, 0);
            continue;
        }
        if (!meshIsReadable(*slot))
            return std::nullopt;
        const size_t lengthAt = out.size();
        // Holds the place of the length, which is known only once the mesh is encoded. The 4
        // subtracted below keeps the length field itself out of the count.
        putU32(out, 0);
        encodeMesh(out, *slot);
        setU32(out, lengthAt, uint32_t(out.size() - lengthAt - 4));
    }
    if (out.size() > kMaxInflatedPacketBytes)
        return std::nullopt;
    return out;
}

std::optional<TerrainSlots> readTerrainPacket(const uint8_t* data, size_t size)
{
    TerrainSlots slots;
    size_t at = 0;
    for (std::optional<PackedMesh>& slot : slots) {
        // at never passes size, so this subtraction cannot wrap. Comparing length with the
        // remainder below, not at + length with size, avoids overflow in the same way.
        if (size - at < 4)
            return std::nullopt;
        const uint32_t length = getU32(data + at);
        at += 4;
        if (length == 0)
            continue;
        if (length > size - at || length < mwTerrainMesh::kHeaderBytes)
            return std::nullopt;
        const uint8_t* m = data + at;
        PackedMesh mesh;
        mesh.originX = getF64(m);
        mesh.originY = getF64(m + 8);
        mesh.stepX = getF64(m + 16);
        mesh.stepY = getF64(m + 24);
        const int32_t n = int32_t(getU32(m + 32)), f = int32_t(getU32(m + 36));
        mesh.level = int32_t(getU32(m + 40));
        // Negative counts must be ruled out before the conversion to size_t, where they would turn
        // huge. Because the length has to match the counts exactly, the loops below need no bounds
        // checks of their own.
        if (n < 0 || n > mwTerrainMesh::kMaxVertices || f < 0 || f > mwTerrainMesh::kMaxFaces
            || mwTerrainMesh::kHeaderBytes + 6 * size_t(n) + 6 * size_t(f) != length)
            return std::nullopt;
        const uint8_t* v = m + mwTerrainMesh::kHeaderBytes;
        for (int32_t i = 0; i < n; ++i, v += 6)
            mesh.vertices.push_back({ v[0], v[1], getF32(v + 2) });
        for (int32_t i = 0; i < f; ++i, v += 6) {
            const std::array<uint16_t, 3> face { getU16(v), getU16(v + 2), getU16(v + 4) };
            for (uint16_t index : face) {
                if (index >= n)
                    return std::nullopt;
            }
            mesh.faces.push_back(face);
        }
        slot = std::move(mesh);
        at += length;
    }
    // Twenty entries must use up the input; an all-empty packet is exactly 80 bytes.
    if (at != size)
        return std::nullopt;
    return slots;
}

} // namespace globepack
