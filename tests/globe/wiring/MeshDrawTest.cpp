// A terrain mesh's draw over the recording GL: its faces as one indexed
// triangle list, then one strip per skirt side the edge mask asks for.
#include "../frame/FrameFixture.h"

#include "common/dbase/mwMesh.h"
#include "kit/graphics/KitGraphicsStartup.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the object's bytes as they lie in memory. Nothing is added between calls, so the order
// and sizes of the calls alone fix the layout of the packed mesh.
void put(Bytes& out, const void* value, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(value);
    out.insert(out.end(), bytes, bytes + size); // little-endian host
}

// A k x k grid over one tile of the level, two faces per cell.
Bytes gridMesh(int k, int level)
{
    Bytes out;
    const double tile = 2.0 / double(1 << level);
    // The grid's origin, then its step along each axis. k points leave k - 1 gaps, so k must be at
    // least 2. At level 3 a tile is 2 / 8 = 0.25 wide, and with k = 3 the step is 0.125.
    const double header[4] = { -1.0, -0.5, tile / (k - 1), tile / (k - 1) };
    put(out, header, sizeof header);
    // Vertex count, face count and level; a 3 x 3 grid at level 3 gives 9, 8 and 3.
    const int32_t counts[3] = { k * k, 2 * (k - 1) * (k - 1), level };
    put(out, counts, sizeof counts);
    for (int y = 0; y < k; ++y) {
        for (int x = 0; x < k; ++x) {
            // A position is stored as grid indices of one byte each, so k may not exceed 256. The
            // bytes and the height are put separately, which keeps struct padding out of the
            // six-byte vertex.
            const uint8_t xy[2] = { uint8_t(x), uint8_t(y) };
            const float z = 0.0f;
            put(out, xy, 2);
            put(out, &z, 4);
        }
    }
    for (int y = 0; y + 1 < k; ++y) {
        for (int x = 0; x + 1 < k; ++x) {
            // The corners of one cell, split along the diagonal a-d with both halves wound the
            // same way. The first cell of a 3 x 3 grid has a = 0, b = 1, c = 3, d = 4 and gives
            // the triangles 0, 1, 4 and 0, 4, 3.
            const uint16_t a = uint16_t(y * k + x), b = uint16_t(a + 1), c = uint16_t(a + k), d = uint16_t(c + 1);
            const uint16_t faces[6] = { a, b, d, a, d, c };
            put(out, faces, sizeof faces);
        }
    }
    return out;
}

// The primitives among the recorded calls: mode and vertex count.
struct Primitive {
    std::string mode;
    int vertices = 0;
};
std::vector<Primitive> primitives(const std::vector<std::string>& calls)
{
    std::vector<Primitive> out;
    bool open = false;
    for (const std::string& call : calls) {
        if (call.rfind("glBegin(", 0) == 0) {
            // Drops the eight characters of "glBegin(" and the closing bracket, so
            // "glBegin(GL_TRIANGLES)" leaves "GL_TRIANGLES".
            out.push_back({ call.substr(8, call.size() - 9), 0 });
            open = true;
        } else if (call == "glEnd()") {
            // Vertices count only between begin and end, since the prefix below would also match a
            // call such as glVertexPointer.
            open = false;
        } else if (open && call.rfind("glVertex", 0) == 0) {
            ++out.back().vertices;
        }
    }
    return out;
}

class MeshDraw : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        kitGraphicsStartup();
    }
};

TEST_F(MeshDraw, FacesThenTheSkirtsOfTheMaskedSides)
{
    constexpr int k = 3;
    const Bytes bytes = gridMesh(k, 3);
    mwTerrainMesh mesh;
    ASSERT_TRUE(mesh.uncompress(bytes.data(), bytes.size(), nullptr, {}));
    mesh.updateGeometry(Vec3d {}, -1);
    ASSERT_EQ(mesh.faceCount(), 2 * (k - 1) * (k - 1));
    struct Case {
        const char* name;
        int edgeMask;
        int strips;
    };
    // The low four bits of the mask each ask for one side: 0x5 sets bits 0 and 2 and gives two
    // strips, while 0xF0 sets none of the four and leaves just the faces.
    for (const Case& c : { Case { "no sides", 0, 0 }, Case { "south and north", 0x5, 2 }, Case { "all sides", 0xF, 4 },
             Case { "bits past the sides", 0xF0, 0 } }) {
        SCOPED_TRACE(c.name);
        gl->clearCalls();
        mesh.draw(context, 0.0f, c.edgeMask);
        const std::vector<Primitive> drawn = primitives(gl->callTexts());
        ASSERT_EQ(int(drawn.size()), 1 + c.strips);
        EXPECT_EQ(drawn[0].mode, "GL_TRIANGLES");
        EXPECT_EQ(drawn[0].vertices, 3 * mesh.faceCount());
        for (size_t i = 1; i < drawn.size(); ++i) {
            EXPECT_EQ(drawn[i].mode, "GL_TRIANGLE_STRIP");
            // The grid is square, so the first side's vertex count holds for the other sides too.
            EXPECT_EQ(drawn[i].vertices, mesh.stripCounts()[0]);
        }
        // The draw must not leave its arrays set on the context, where a later draw would find
        // them.
        EXPECT_EQ(context->getVertexArray(), nullptr);
        EXPECT_EQ(context->getIndexArray(), nullptr);
    }
}

TEST_F(MeshDraw, AnEmptyMeshDrawsNothing)
{
    mwTerrainMesh mesh;
    // Ten bytes are fewer than the 32 that the four header doubles take, so the mesh is refused.
    // Updating and drawing it afterwards must still be harmless, with or without a context.
    const Bytes bad(10, 0);
    EXPECT_FALSE(mesh.uncompress(bad.data(), bad.size(), nullptr, {}));
    mesh.updateGeometry(Vec3d {}, -1);
    gl->clearCalls();
    mesh.draw(context, 0.0f, 0xF);
    mesh.draw(nullptr, 0.0f, 0xF);
    EXPECT_TRUE(primitives(gl->callTexts()).empty());
}

} // namespace
