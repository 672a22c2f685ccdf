/*
 * Checks resizing and the blending of positions and normals by weighted matrices. Arrays are
 * configured, filled vertex by vertex through the setters, then resized or blended, and the
 * outcome is read from the components or from the separate blended arrays. Blending takes a stamp
 * and reuses its earlier results while that stamp stays the same, so a change to the source data
 * shows only after a call with a new one. Weights and indices work in pairs: each index picks the
 * matrix that its weight scales.
 */
#include "ArrayFixture.h"

#include "kit/graphics/igVertexArray.h"

#include <cmath>

namespace {

namespace slot = kit::vertexslot;

class VertexBlendTest : public ArrayFixture {
protected:
    igOglVertexArray1_1* configured(uint32_t word, uint32_t count)
    {
        // create() is called on the base class here, and the unchecked cast relies on it giving
        // the Ogl class as well.
        auto* array = keep(static_cast<igOglVertexArray1_1*>(igVertexArray::create()));
        igVertexFormat format { word };
        EXPECT_GT(array->configure(&format, count, IG_GFX_USAGE_WRITE_ONLY, nullptr), 0);
        return array;
    }

    static igMatrix44f translation(float x, float y, float z)
    {
        igMatrix44f m;
        m.makeTranslation({ x, y, z });
        return m;
    }
};

// Fills every component of the old format with values that depend on the vertex number, resizes,
// then checks that what both formats share has survived and that the slot table matches the new
// format.
TEST_F(VertexBlendTest, ResizeKeepsTheFirstVerticesCommonComponents)
{
    struct Case {
        const char* name;
        uint32_t fromWord;
        uint32_t fromCount;
        uint32_t toWord;
        uint32_t toCount;
    };
    // In "drop colour, add a set", the formats 0x10005 and 0x20001 share positions and one texture
    // set, so only those are compared. "fewer weights" also drops the normals and goes from three
    // weights to two while keeping three indices.
    const Case cases[] = {
        { "shrink", 0x10005, 100, 0x10005, 50 },
        { "grow", 0x10005, 50, 0x10005, 100 },
        { "drop colour, add a set", 0x10005, 20, 0x20001, 30 },
        { "fewer weights", 0x333, 10, 0x321, 10 },
        { "add tangent frame", 0x3, 8, 0xC00003, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igOglVertexArray1_1* array = configured(c.fromWord, c.fromCount);
        igVertexFormat from { c.fromWord };
        for (uint32_t i = 0; i < c.fromCount; ++i) {
            float f = static_cast<float>(i);
            array->setPosition(i, { f, f + 1, f + 2 });
            if (from.hasNormal())
                array->setNormal(i, { 0, 0, f });
            if (from.hasColor())
                array->setPackedColor(i, 0xFF000000u | i);
            for (uint32_t set = 0; set < from.getTextureCoordCount(); ++set)
                array->setTextureCoord(set, i, { f, static_cast<float>(set) });
            for (uint32_t k = 0; k < from.getBlendWeightCount(); ++k)
                array->setBlendWeight(k, i, 0.1f * static_cast<float>(k + 1));
            for (uint32_t k = 0; k < from.getBlendIndexCount(); ++k)
                array->setBlendIndex(k, i, static_cast<uint8_t>(i + k));
        }
        // Differs from the flags given to configure() and to resize(), so the check after the
        // resize can tell which of the three was kept.
        array->_usageFlags = IG_GFX_USAGE_FREQUENT_UPDATES;
        igVertexFormat to { c.toWord };
        // A fresh array configured with the target format supplies the expected byte total, since
        // resize() must report the same number as a configure from scratch.
        auto* probe = keep(static_cast<igOglVertexArray1_1*>(igVertexArray::create()));
        int expected = probe->configure(&to, c.toCount, 0, nullptr);
        EXPECT_EQ(array->resize(&to, c.toCount, IG_GFX_USAGE_WRITE_ONLY, nullptr), expected);
        EXPECT_EQ(array->_numVerts, c.toCount);
        EXPECT_EQ(array->_vertexFormat.word, c.toWord);
        EXPECT_EQ(array->_usageFlags, IG_GFX_USAGE_FREQUENT_UPDATES); // keeps its former flags
        igVertexFormat common = igVertexFormat::intersect(from, to);
        // Only vertices present before and after can be compared: going from 100 to 50 or from 50
        // to 100 checks 50. What new vertices hold is not tested.
        uint32_t kept = std::min(c.fromCount, c.toCount);
        for (uint32_t i = 0; i < kept; ++i) {
            float f = static_cast<float>(i);
            igVec3f position;
            array->getPosition(i, position);
            ASSERT_EQ(position.y, f + 1) << i;
            if (common.hasNormal()) {
                igVec3f normal;
                array->getNormal(i, normal);
                ASSERT_EQ(normal.z, f) << i;
            }
            if (common.hasColor()) {
                ASSERT_EQ(array->getPackedColor(i), 0xFF000000u | i);
            }
            for (uint32_t set = 0; set < common.getTextureCoordCount(); ++set) {
                igVec2f coord;
                array->getTextureCoord(set, i, coord);
                ASSERT_EQ(coord.x, f);
            }
            // Weights are checked by their sum, because resizing makes the last one the remainder.
            // Cutting 0.1, 0.2, 0.3 down to two weights keeps 0.1 and turns the second into 0.9.
            uint32_t weights = to.getBlendWeightCount();
            if (weights != 0) {
                float sum = 0;
                for (uint32_t k = 0; k + 1 < weights; ++k)
                    sum += array->getBlendWeight(k, i);
                ASSERT_NEAR(array->getBlendWeight(weights - 1, i), 1 - sum, 1e-6) << i;
            }
            for (uint32_t k = 0; k < common.getBlendIndexCount(); ++k)
                ASSERT_EQ(array->getBlendIndex(k, i), static_cast<uint8_t>(i + k));
        }
        // Slots the new format does not name must be null again, so presence is checked in both
        // directions.
        for (uint32_t set = 0; set < 4; ++set)
            EXPECT_EQ(array->getComponentData(slot::kTextureCoord + static_cast<int>(set)) != nullptr,
                set < to.getTextureCoordCount());
        EXPECT_EQ(array->getComponentData(slot::kColor) != nullptr, to.hasColor());
        EXPECT_EQ(array->getComponentData(slot::kNormal) != nullptr, to.hasNormal());
        EXPECT_EQ(array->getComponentData(slot::kTangent) != nullptr, to.hasTangent());
    }
}

TEST_F(VertexBlendTest, RefusedResizeLeavesTheArrayAsItWas)
{
    igOglVertexArray1_1* array = configured(0x10001, 4);
    array->setPosition(3, { 1, 2, 3 });
    void* positions = array->getComponentData(slot::kPosition);
    igVertexFormat tooManySets { 0x50001 };
    EXPECT_EQ(array->resize(&tooManySets, 8, 0, nullptr), -1);
    EXPECT_EQ(array->_numVerts, 4u);
    EXPECT_EQ(array->_vertexFormat.word, 0x10001u);
    // The same address as before shows that a refusal does not even reallocate the components.
    EXPECT_EQ(array->getComponentData(slot::kPosition), positions);
    EXPECT_EQ(array->getPositionPointer(3)->z, 3);
}

TEST_F(VertexBlendTest, BlendingWeighsTheSelectedMatrices)
{
    igOglVertexArray1_1* array = configured(0x223, 4); // positions, normals, two weights, two indices
    const igMatrix44f matrices[] = { translation(10, 0, 0), translation(0, 20, 0) };
    struct Vertex {
        float weight0, weight1;
        uint8_t index0, index1;
        igVec3f blended;
    };
    // Vertex 0 blends 0.25 * (11, 2, 3) with 0.75 * (1, 22, 3), giving (3.5, 17, 3). In vertex 2
    // the skipped index takes its share with it: the other weight is not scaled up, so the result
    // is half of (11, 2, 3).
    const Vertex vertices[] = {
        { 0.25f, 0.75f, 0, 1, { 1 + 2.5f, 2 + 15, 3 } }, { 1.0f, 0.0f, 1, 0, { 1, 2 + 20, 3 } },
        { 0.5f, 0.5f, 0, 200, { 0.5f * 11, 0.5f * 2, 0.5f * 3 } }, // index past the matrices: skipped
        { 0.00005f, 1.0f, 1, 0, { 11, 2, 3 } }, // weight too small to count
    };
    for (uint32_t i = 0; i < 4; ++i) {
        array->setPosition(i, { 1, 2, 3 });
        array->setNormal(i, { 0, 0, 2 });
        array->setBlendWeight(0, i, vertices[i].weight0);
        array->setBlendWeight(1, i, vertices[i].weight1);
        array->setBlendIndex(0, i, vertices[i].index0);
        array->setBlendIndex(1, i, vertices[i].index1);
    }
    // The normals come out three times too long, 2 * 3 = 6, or 3 where only half the weight
    // counts, so a length of 1 proves they are normalised after blending.
    igMatrix44f scale;
    scale.makeScale({ 3, 3, 3 });
    const igMatrix44f normalMatrices[] = { scale, scale };
    array->blendVertices(7, 2, matrices, normalMatrices);
    ASSERT_NE(array->_blendedPositions, nullptr);
    ASSERT_NE(array->_blendedNormals, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(array->_blendedPositions[i].x, vertices[i].blended.x);
        EXPECT_FLOAT_EQ(array->_blendedPositions[i].y, vertices[i].blended.y);
        EXPECT_FLOAT_EQ(array->_blendedPositions[i].z, vertices[i].blended.z);
        EXPECT_FLOAT_EQ(array->_blendedNormals[i].z, 1.0f); // unit length
    }
}

TEST_F(VertexBlendTest, BlendingRunsOncePerStampAndFollowsResizes)
{
    igOglVertexArray1_1* array = configured(0x111, 2); // positions, one weight, one index
    const igMatrix44f matrices[] = { translation(1, 0, 0) };
    for (uint32_t i = 0; i < 2; ++i) {
        array->setPosition(i, { 0, 0, 0 });
        array->setBlendWeight(0, i, 1);
        array->setBlendIndex(0, i, 0);
    }
    // Normal matrices may be null here because the format has no normals to blend.
    array->blendVertices(1, 1, matrices, nullptr);
    EXPECT_EQ(array->_blendedPositions[1].x, 1);
    EXPECT_EQ(array->_blendedNormals, nullptr); // no normals in the format

    // Changing the source does not by itself cause a new blend. The result stays 0 + 1 = 1 under
    // stamp 1 and becomes 5 + 1 = 6 under stamp 2.
    array->setPosition(1, { 5, 0, 0 });
    array->blendVertices(1, 1, matrices, nullptr);
    EXPECT_EQ(array->_blendedPositions[1].x, 1); // same stamp: current
    array->blendVertices(2, 1, matrices, nullptr);
    EXPECT_EQ(array->_blendedPositions[1].x, 6);

    // A larger array must not blend into the results of the smaller one.
    igVertexFormat format { 0x111 };
    ASSERT_GT(array->resize(&format, 64, 0, nullptr), 0);
    for (uint32_t i = 2; i < 64; ++i) {
        array->setPosition(i, { static_cast<float>(i), 0, 0 });
        array->setBlendIndex(0, i, 0);
    }
    // With one weight per vertex, normalising sets each to 1, which spares the loop above from
    // setting weights for the new vertices.
    array->normalizeBlendWeights();
    array->blendVertices(3, 1, matrices, nullptr);
    // Vertex 63 lies beyond the two results held before the resize, so 63 + 1 = 64 is reached only
    // if the blended array has grown too.
    EXPECT_EQ(array->_blendedPositions[63].x, 64);
}

TEST_F(VertexBlendTest, NormalsThatBlendToNothingStayZero)
{
    igOglVertexArray1_1* array = configured(0x113, 1); // positions, normals, one weight, one index
    array->setPosition(0, { 0, 0, 0 });
    array->setNormal(0, { 0, 1, 0 });
    array->setBlendWeight(0, 0, 1);
    // With a single matrix, index 3 contributes nothing and the summed normal has zero length.
    // Dividing by that length would give NaN, so the normal has to be left at zero.
    array->setBlendIndex(0, 0, 3); // no such matrix
    const igMatrix44f matrices[] = { igMatrix44fIdentity };
    array->blendVertices(1, 1, matrices, matrices);
    EXPECT_EQ(array->_blendedNormals[0].y, 0.0f);
    EXPECT_FALSE(std::isnan(array->_blendedNormals[0].x));
}

} // namespace
