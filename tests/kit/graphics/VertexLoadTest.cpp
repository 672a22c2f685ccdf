// Arrays as a scene-file reader leaves them: fields and blocks set directly,
// then onLoaded with the class the file stored.
#include "ArrayFixture.h"

#include "kit/graphics/igVertexArray.h"

#include <functional>

namespace {

namespace slot = kit::vertexslot;

// Each test fills an array by hand and then calls onLoaded(), whose class argument tells which
// layout the data is in: igVertexArray for the older one, igVertexArray1_1 for the current one.
class VertexLoadTest : public ArrayFixture {
protected:
    // The table is zeroed, so any slot a test does not fill reads as a missing component. A
    // smaller tableSlots imitates a file whose table ends early.
    igOglVertexArray1_1* loaded(uint32_t count, size_t tableSlots = slot::kCount)
    {
        auto* array = keep(static_cast<igOglVertexArray1_1*>(igVertexArray::create()));
        array->_numVerts = count;
        array->_vdata = static_cast<void**>(igCalloc(tableSlots, sizeof(void*)));
        return array;
    }
};

TEST_F(VertexLoadTest, OlderFormGetsTheFormatWordAndInterleavedBlendData)
{
    // The older layout keeps one column per weight or index, each with an entry for every vertex.
    // Loading has to merge the columns into one block ordered by vertex.
    igOglVertexArray1_1* array = loaded(3);
    array->_vtype = 0x1301; // position, two weights, one index
    array->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 1, 1, 1, 2, 2, 2 });
    array->_vdata[slot::kOldBlendWeight] = block<float>({ 0.1f, 0.2f, 0.3f });
    array->_vdata[slot::kOldBlendWeight + 1] = block<float>({ 0.9f, 0.8f, 0.7f });
    array->_vdata[slot::kOldBlendIndex] = block<uint8_t>({ 4, 5, 6 });
    array->onLoaded(igVertexArray::getClassMeta());

    EXPECT_EQ(array->_vertexFormat.word, 0x121u);
    EXPECT_EQ(array->_vtype, 0u);
    EXPECT_EQ(array->_numVerts, 3u);
    // The old columns must leave the table once their values are merged.
    for (int s : { slot::kOldBlendWeight, slot::kOldBlendWeight + 1, slot::kOldBlendIndex })
        EXPECT_EQ(array->_vdata[s], nullptr) << s;
    // Vertex by vertex, the first column's value is followed by the second's: 0.1 and 0.9 for
    // vertex 0, then 0.2 and 0.8 for vertex 1.
    const float weights[] = { 0.1f, 0.9f, 0.2f, 0.8f, 0.3f, 0.7f };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(array->_blendWeights[i], weights[i]) << i;
    EXPECT_EQ(array->getBlendIndex(0, 2), 6);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array->_blendWeights) % 16, 0u);
    // Positions have the same layout in both forms and come through unchanged.
    EXPECT_EQ(array->getPositionPointer(2)->y, 2);
    EXPECT_NE(array->_memPool, nullptr);
    EXPECT_TRUE(reports().empty());
}

TEST_F(VertexLoadTest, ShortTableGrowsToEverySlot)
{
    // Eleven slots end just before the first texture slot, number 11.
    igOglVertexArray1_1* array = loaded(2, 11); // a table from before the texture slots
    array->_vertexFormat = { 0x1 };
    array->_vdata[slot::kPosition] = block<float>({ 1, 2, 3, 4, 5, 6 });
    array->onLoaded(igVertexArray1_1::getClassMeta());
    // Has to be fatal: with a table still too short, the loop below would read past its end.
    ASSERT_GE(igGetMemorySize(array->_vdata), slot::kTableBytes);
    for (int s = 1; s < slot::kCount; ++s)
        EXPECT_EQ(array->_vdata[s], nullptr) << s;
    EXPECT_EQ(array->getPositionPointer(1)->z, 6);
}

// A file that claims more than its blocks hold gives an empty array, never
// one the drawing code would read past.
TEST_F(VertexLoadTest, BlocksShorterThanCountAndFormatEmptyTheArray)
{
    struct Case {
        const char* name;
        bool olderForm;
        std::function<void(igOglVertexArray1_1*)> fill;
        bool refused;
    };
    // All cases use two vertices. The complete one needs 2 * 3 position floats, 2 * 2 texture
    // floats and 2 weights, and has exactly that; the short ones mostly lack a single element,
    // such as 5 position floats out of 6.
    const Case cases[] = {
        { "complete", false,
            [](igOglVertexArray1_1* a) {
                a->_vertexFormat = { 0x10011 };
                a->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 0, 0, 0 });
                a->_vdata[slot::kTextureCoord] = block<float>({ 0, 0, 0, 0 });
                a->_blendWeights = block<float>({ 1, 1 });
            },
            false },
        { "short positions", false,
            [](igOglVertexArray1_1* a) {
                a->_vertexFormat = { 0x1 };
                a->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 0, 0 });
            },
            true },
        { "missing texture set", false,
            [](igOglVertexArray1_1* a) {
                a->_vertexFormat = { 0x20001 };
                a->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 0, 0, 0 });
                a->_vdata[slot::kTextureCoord] = block<float>({ 0, 0, 0, 0 });
            },
            true },
        { "short blend weights", false,
            [](igOglVertexArray1_1* a) {
                // Two weights for two vertices need 4 floats, and the block holds 3.
                a->_vertexFormat = { 0x21 };
                a->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 0, 0, 0 });
                a->_blendWeights = block<float>({ 1, 1, 1 });
            },
            true },
        { "short blend indices", false,
            [](igOglVertexArray1_1* a) {
                a->_vertexFormat = { 0x200 };
                a->_blendIndices = block<uint8_t>({ 1, 1, 1 });
            },
            true },
        { "more texture sets than slots", false,
            [](igOglVertexArray1_1* a) {
                // Every block here is long enough, so the refusal has to come from the count of 5
                // sets against four slots.
                a->_vertexFormat = { 0x50000 };
                for (int s = slot::kTextureCoord; s < slot::kTextureCoord + 4; ++s)
                    a->_vdata[s] = block<float>({ 0, 0, 0, 0 });
            },
            true },
        { "older form, short weight column", true,
            [](igOglVertexArray1_1* a) {
                // In the older form each column is measured by itself: one float cannot serve two
                // vertices.
                a->_vtype = IG_GFX_VERTEX_FIELD_POSITION | IG_GFX_VERTEX_FIELD_BLEND_WEIGHT_0;
                a->_vdata[slot::kPosition] = block<float>({ 0, 0, 0, 0, 0, 0 });
                a->_vdata[slot::kOldBlendWeight] = block<float>({ 1 });
            },
            true },
        { "older form, missing index column", true,
            [](igOglVertexArray1_1* a) {
                // Two index fields call for two columns, and only the first is supplied.
                a->_vtype = IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_0 | IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_1;
                a->_vdata[slot::kOldBlendIndex] = block<uint8_t>({ 1, 2 });
            },
            true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports gather across cases, so they are cleared to make the count below belong to this
        // case alone.
        reports().clear();
        igOglVertexArray1_1* array = loaded(2);
        c.fill(array);
        array->onLoaded(c.olderForm ? igVertexArray::getClassMeta() : igVertexArray1_1::getClassMeta());
        // A refused load reports once, however much is missing, and a good load reports nothing.
        EXPECT_EQ(reports().size(), c.refused ? 1u : 0u);
        if (c.refused) {
            // Refusal clears the count, the format word and every pointer together. A count or
            // format left behind would still describe data that is gone.
            EXPECT_EQ(array->_numVerts, 0u);
            EXPECT_EQ(array->_vertexFormat.word, 0u);
            EXPECT_EQ(array->_vdata, nullptr);
            EXPECT_EQ(array->_blendWeights, nullptr);
            EXPECT_EQ(array->_blendIndices, nullptr);
        } else {
            // The complete case guards against a check so strict that it empties sound arrays as
            // well.
            EXPECT_EQ(array->_numVerts, 2u);
            EXPECT_NE(array->getComponentData(slot::kPosition), nullptr);
        }
    }
}

} // namespace
