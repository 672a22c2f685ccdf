/*
 * Checks how a vertex array allocates, stores, edits and copies its components, with each layout
 * given as a packed format word. Tests take an array from make() or configured() and compare its
 * slot table, its blend blocks and the returned byte total with figures worked out by hand from
 * the vertex count. Most components are reached through numbered slots of the table, while blend
 * weights and blend indices have blocks of their own outside it. An array takes one configure
 * call; a second is refused and changes nothing.
 */
#include "ArrayFixture.h"

#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igMetaObject.h"
#include "kit/graphics/ArrayFields.h"
#include "kit/graphics/igVertexArray.h"

#include <cstdint>
#include <vector>

namespace {

namespace slot = kit::vertexslot;

class VertexArrayTest : public ArrayFixture {
protected:
    // The static_cast is unchecked, so every test here relies on create() yielding the Ogl class.
    igOglVertexArray1_1* make() { return keep(static_cast<igOglVertexArray1_1*>(igVertexArray1_1::create())); }

    // Uses EXPECT rather than ASSERT because a fatal gtest assertion returns without a value and
    // cannot compile in a function that returns a pointer. A refused format therefore still hands
    // back the array, and the test goes on with it.
    igOglVertexArray1_1* configured(uint32_t word, uint32_t count)
    {
        igOglVertexArray1_1* array = make();
        igVertexFormat format { word };
        EXPECT_GT(array->configure(&format, count, 0, nullptr), 0);
        return array;
    }

    // The slots that hold an array.
    static std::vector<int> presentSlots(const igVertexArray* array)
    {
        std::vector<int> present;
        // Walks the slots upwards, so the result is sorted and can be compared directly with a
        // literal list. Blend weights and indices never show up here; they have to be checked
        // through their own pointers.
        for (int i = 0; i < slot::kCount; ++i) {
            if (array->getComponentData(i) != nullptr)
                present.push_back(i);
        }
        return present;
    }
};

// configure() returns the component bytes plus the slot table, as an int, so the table size is
// cast once here and added to each expected total.
constexpr int kTable = static_cast<int>(slot::kTableBytes);

TEST_F(VertexArrayTest, ConfigureAllocatesEachComponentOfTheFormat)
{
    struct Case {
        uint32_t word;
        uint32_t count;
        int bytes; // table excluded
        std::vector<int> slots;
        size_t weightBytes;
        size_t indexBytes;
    };
    // Sizes per vertex are 12 bytes for a position, normal, binormal or tangent, 4 for a colour, 8
    // for a texture set, 4 for a weight, 1 for an index, and 4 times the mode for a sprite size.
    // So 0x221 with 8 vertices takes 8 * 12 = 96 for positions, 8 * 2 * 4 = 64 for weights and 8 *
    // 2 = 16 for indices.
    const Case cases[] = {
        { 0x10001, 10, 120 + 80, { 0, 11 }, 0, 0 },
        { 0x7, 4, 48 + 48 + 16, { 0, 1, 2 }, 0, 0 },
        { 0x221, 8, 96 + 64 + 16, { 0 }, 64, 16 },
        { 0xF01, 3, 36 + 45, { 0 }, 0, 45 }, // fifteen indices
        { 0xC00003, 2, 4 * 24, { 0, 1, 17, 18 }, 0, 0 },
        { 0x100001, 5, 60 + 20, { 0, 15 }, 0, 0 },
        { 0x200001, 5, 60 + 40, { 0, 15 }, 0, 0 },
        { 0x300001, 5, 60, { 0 }, 0, 0 }, // mode 3 has no storage
        { 0x40000, 3, 4 * 24, { 11, 12, 13, 14 }, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "format 0x" << c.word);
        igOglVertexArray1_1* array = make();
        igVertexFormat format { c.word };
        EXPECT_EQ(array->configure(&format, c.count, IG_GFX_USAGE_EDIT_ONCE, nullptr), c.bytes + kTable);
        EXPECT_EQ(array->_numVerts, c.count);
        EXPECT_EQ(array->getVertexFormat()->word, c.word);
        EXPECT_EQ(array->_usageFlags, IG_GFX_USAGE_EDIT_ONCE);
        EXPECT_EQ(presentSlots(array), c.slots);
        for (int s : c.slots) {
            // Slots 11 to 14 are the four texture sets, two floats per vertex; the remaining slots
            // default to three floats unless one of the cases below overrides it.
            size_t expected = s == 11 || s == 12 || s == 13 || s == 14 ? 8u : 12u;
            if (s == slot::kColor)
                expected = 4;
            // Mode 1 stores one float per vertex and mode 2 stores two, so 5 vertices take 20 or
            // 40 bytes.
            if (s == slot::kPointSpriteSize)
                expected = 4 * array->_vertexFormat.getPointSpriteMode();
            EXPECT_EQ(igGetMemorySize(array->getComponentData(s)), expected * c.count) << "slot " << s;
        }
        EXPECT_EQ(igGetMemorySize(array->_blendWeights), c.weightBytes);
        EXPECT_EQ(igGetMemorySize(array->_blendIndices), c.indexBytes);
        // Both blend blocks must start on a 16-byte boundary. A null pointer meets this as well,
        // so formats without blend data need no special case.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array->_blendWeights) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(array->_blendIndices) % 16, 0u);
    }
}

TEST_F(VertexArrayTest, ConfigureFromFieldMaskUsesTheConvertedFormat)
{
    igOglVertexArray1_1* array = make();
    uint32_t mask = IG_GFX_VERTEX_FIELD_POSITION | IG_GFX_VERTEX_FIELD_COLOR | IG_GFX_VERTEX_FIELD_TEXTURE_COORD_2;
    // Six vertices need 6 * 12 = 72 bytes of positions, 6 * 4 = 24 of colours and 6 * 8 = 48 for
    // one texture set. The mask names texture field 2, but the format holds only a count, so the
    // set lands in the first texture slot, 11.
    EXPECT_EQ(array->configureFromFieldMask(mask, 6, 0, nullptr), 72 + 24 + 48 + kTable);
    EXPECT_EQ(array->_vertexFormat.word, 0x10005u);
    EXPECT_EQ(presentSlots(array), (std::vector<int> { 0, 2, 11 }));
}

TEST_F(VertexArrayTest, RefusedConfigurationLeavesTheArrayAsItWas)
{
    igMemoryPool* tight = keep(static_cast<igMemoryPool*>(igMemoryPool::getClassMeta()->createInstance()));
    ASSERT_NE(tight, nullptr);
    tight->activate();
    // 64 bytes cannot hold the 100 * 12 = 1200 bytes of positions that the last case asks for,
    // which forces an allocation failure inside configure().
    tight->setMaxSize(64);

    struct Case {
        const char* name;
        uint32_t firstWord; // 0: not configured before
        uint32_t word;
        uint32_t count;
        bool tightPool;
    };
    // Each case is refused for a different reason: an array that already has a format, a set count
    // above the four texture slots, a size that does not fit the int result (0xFFFFFFFF * 12 is
    // about 51 billion bytes), and a pool that runs out.
    const Case cases[] = {
        { "second configure", 0x5, 0x10001, 20, false },
        { "five texture sets", 0, 0x50001, 4, false },
        { "fifteen texture sets", 0, 0xF0000, 4, false },
        { "bytes past the int result", 0, 0x1, 0xFFFFFFFF, false },
        { "pool refuses", 0, 0x10007, 100, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igOglVertexArray1_1* array = make();
        if (c.tightPool)
            kit::arrays::assignPool(array->_memPool, tight);
        if (c.firstWord != 0) {
            igVertexFormat first { c.firstWord };
            ASSERT_GT(array->configure(&first, 3, 0, nullptr), 0);
        }
        igVertexFormat format { c.word };
        EXPECT_EQ(array->configure(&format, c.count, 0, nullptr), -1);
        // After a refusal the array must show either its first configuration, with 3 vertices, or
        // the empty state with a zero word, no vertices and no table. Nothing of the refused
        // format may remain.
        EXPECT_EQ(array->_vertexFormat.word, c.firstWord);
        EXPECT_EQ(array->_numVerts, c.firstWord != 0 ? 3u : 0u);
        EXPECT_EQ(array->_vdata != nullptr, c.firstWord != 0);
        EXPECT_EQ(array->_blendWeights, nullptr);
    }
    // Whatever configure() obtained before the pool ran out has to be given back, or the pool
    // would still count it here.
    EXPECT_EQ(tight->getAllocedBytes(), 0u);
}

TEST_F(VertexArrayTest, AccessorsStoreWhereTheDrawingCodeReads)
{
    igOglVertexArray1_1* array = configured(0x130327, 4); // pos, normal, colour, 2 weights, 3 indices, 3 sets, sprite 1
    // Each value is written through a setter and read back from the raw slot, so a setter and
    // getter that agreed on a wrong place would still fail.
    array->setPosition(2, { 1, 2, 3 });
    EXPECT_EQ(static_cast<igVec3f*>(array->getComponentData(slot::kPosition))[2].z, 3);
    array->setNormal(1, { 0, 1, 0 });
    EXPECT_EQ(static_cast<igVec3f*>(array->getComponentData(slot::kNormal))[1].y, 1);
    array->setTextureCoord(2, 3, { 0.25f, 0.75f });
    EXPECT_EQ(static_cast<igVec2f*>(array->getComponentData(slot::kTextureCoord + 2))[3].y, 0.75f);
    // Texture set 2 lives in slot 11 + 2 = 13.
    EXPECT_EQ(array->getTextureCoordPointer(2, 3), static_cast<igVec2f*>(array->getComponentData(13)) + 3);

    // Weight k of vertex i at i * 2 + k, index k at i * 3 + k.
    array->setBlendWeight(1, 2, 0.5f);
    // Weight 1 of vertex 2 is element 2 * 2 + 1 = 5, and index 2 of vertex 3 is element 3 * 3 + 2
    // = 11. The component number comes first in the setter's arguments, the vertex second.
    EXPECT_EQ(array->_blendWeights[5], 0.5f);
    array->setBlendIndex(2, 3, 200);
    EXPECT_EQ(array->_blendIndices[11], 200);
    EXPECT_EQ(array->getBlendIndex(2, 3), 200);

    // 0.5 x 255 truncates to 127; red sits in the low byte.
    array->setColor(0, { 1.0f, 0.5f, 0.0f, 1.0f });
    EXPECT_EQ(array->getPackedColor(0), 0xFF007FFFu);
    EXPECT_EQ(static_cast<uint8_t*>(array->getComponentData(slot::kColor))[0], 0xFF); // red first in memory
    igVec4f color;
    array->getColor(0, color);
    // Unpacking multiplies each byte by about 1/255, so the 0.5 stored as 127 comes back as
    // roughly 0.498. A colour does not survive the round trip exactly.
    EXPECT_FLOAT_EQ(color.x, 255 * 0.003921568f);
    EXPECT_FLOAT_EQ(color.y, 127 * 0.003921568f);
    EXPECT_EQ(color.z, 0.0f);

    // Sprite sizes are kept halved.
    array->setPointSpriteSize(1, 8);
    EXPECT_EQ(static_cast<float*>(array->getComponentData(slot::kPointSpriteSize))[1], 4.0f);
    EXPECT_EQ(array->getPointSpriteSize(1), 8.0f);
}

TEST_F(VertexArrayTest, SpritePairsAndTangentFramesNeedTheirFormatBits)
{
    igOglVertexArray1_1* array = configured(0x600001, 3); // sprite pairs and binormals, no tangents
    // In mode 2 the pair for vertex 2 starts at float 2 * 2 = 4, and both halves are stored
    // halved: 6 becomes 3 and 10 becomes 5.
    array->setPointSpriteSizeXY(2, 6, 10);
    const float* stored = static_cast<float*>(array->getComponentData(slot::kPointSpriteSize));
    EXPECT_EQ(stored[4], 3.0f);
    EXPECT_EQ(stored[5], 5.0f);
    float size[2];
    array->getPointSpriteSizeXY(2, size);
    EXPECT_EQ(size[0], 6.0f);
    EXPECT_EQ(size[1], 10.0f);

    array->setBinormal(1, { 1, 0, 0 });
    EXPECT_EQ(array->getBinormalPointer(1)->x, 1);
    // Binormals and tangents have separate format bits, so one can be there without the other. For
    // the absent one the pointer is null, the setter does nothing and the getter leaves the
    // caller's value alone.
    EXPECT_EQ(array->getTangentPointer(1), nullptr);
    array->setTangent(1, { 5, 5, 5 }); // nothing to write
    igVec3f untouched = { 7, 7, 7 };
    array->getTangent(1, untouched);
    EXPECT_EQ(untouched.x, 7);
}

TEST_F(VertexArrayTest, EditComponentPointsAtTheFirstVertex)
{
    igOglVertexArray1_1* array = configured(0xD20327, 10); // everything, 2 weights, 3 indices, 2 sets
    // Builds the expected address from a slot's start and a byte offset, for example 3 * 12 = 36
    // for position 3.
    auto at = [&](int s, size_t bytes) { return static_cast<char*>(array->getComponentData(s)) + bytes; };
    char* weights = reinterpret_cast<char*>(array->_blendWeights);
    char* indices = reinterpret_cast<char*>(array->_blendIndices);
    struct Case {
        int32_t component;
        int32_t set;
        int32_t first;
        int32_t count;
        void* data;
        int32_t stride;
        int32_t countAfter;
    };
    // A count of 0 asks for all vertices from the first one to the end, so first 3 of 10 gives 7,
    // while a count that is given stays as it is. Blend data strides span one vertex's whole
    // group: 2 weights are 8 bytes and 3 indices are 3 bytes. Texture set 4 would compute to slot
    // 11 + 4 = 15, which holds sprite sizes in this format, so it must give null and not that
    // array.
    const Case cases[] = {
        { IG_GFX_POSITION, 0, 3, 0, at(0, 36), 12, 7 }, { IG_GFX_NORMAL, 0, 2, 5, at(1, 24), 12, 5 },
        { IG_GFX_COLOR, 0, 4, 0, at(2, 16), 4, 6 }, { IG_GFX_TEXTURE_COORD, 1, 2, 0, at(12, 16), 8, 8 },
        { IG_GFX_BLEND_WEIGHT, 1, 3, 1, weights + 4 * (1 + 3 * 2), 8, 1 },
        { IG_GFX_BLEND_INDEX, 2, 4, 1, indices + 4 * 3 + 2, 3, 1 },
        { IG_GFX_POINT_SPRITE_SIZE, 3, 5, 0, at(15, 12), 4, 5 }, // the set picks the start
        { IG_GFX_BINORMAL, 0, 1, 0, at(17, 12), 12, 9 }, { IG_GFX_TANGENT, 0, 9, 0, at(18, 108), 12, 1 },
        { IG_GFX_TEXTURE_COORD, 4, 0, 0, nullptr, 8, 10 }, // past the slots
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "component " << c.component << " set " << c.set);
        igVertexEditRecord record;
        record.component = c.component;
        record.setIndex = c.set;
        record.firstVertex = c.first;
        record.vertexCount = c.count;
        // Starts nonzero so that the check below proves editComponent() clears it.
        record.reserved = 99;
        array->editComponent(&record, IG_GFX_EDIT_DISCARD_CONTENTS);
        EXPECT_EQ(record.data, c.data);
        EXPECT_EQ(record.stride, c.stride);
        EXPECT_EQ(record.vertexCount, c.countAfter);
        EXPECT_EQ(record.reserved, 0);
    }
    // An unknown component gets a null data pointer, and its stride stays at what the caller had
    // set.
    igVertexEditRecord unknown;
    unknown.component = 42;
    unknown.stride = 5;
    array->editComponent(&unknown, 0);
    EXPECT_EQ(unknown.data, nullptr);
    EXPECT_EQ(unknown.stride, 5);
}

TEST_F(VertexArrayTest, NormalizeMakesTheLastWeightTheRemainder)
{
    struct Case {
        uint32_t weights;
        std::vector<float> given; // the first weights - 1 of one vertex
        float last;
    };
    // The last weight becomes 1 minus the sum of the others and never drops below zero: 0.2 and
    // 0.3 leave 0.5, while 1.2 leaves 0 instead of -0.2. With a single weight there is nothing to
    // subtract, so it becomes 1.
    const Case cases[] = {
        { 2, { 0.7f }, 0.3f },
        { 2, { 1.2f }, 0.0f },
        { 3, { 0.2f, 0.3f }, 0.5f },
        { 1, {}, 1.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.weights);
        // The weight count sits in bits 4 to 7, so two weights give the word 0x21.
        igOglVertexArray1_1* array = configured(0x1 | c.weights << 4, 2);
        for (uint32_t vertex = 0; vertex < 2; ++vertex) {
            for (size_t k = 0; k < c.given.size(); ++k)
                array->setBlendWeight(static_cast<uint32_t>(k), vertex, c.given[k]);
            // A value that normalising cannot produce, so a last weight left unwritten shows up.
            array->setBlendWeight(c.weights - 1, vertex, 9.0f);
        }
        array->normalizeBlendWeights();
        EXPECT_FLOAT_EQ(array->getBlendWeight(c.weights - 1, 0), c.last);
        EXPECT_FLOAT_EQ(array->getBlendWeight(c.weights - 1, 1), c.last);
    }
}

// A copy that shared component arrays with its source would free them twice.
TEST_F(VertexArrayTest, CopiesOwnTheirComponents)
{
    // Both clone modes have to produce separate component arrays.
    for (int mode : { 0, 1 }) {
        SCOPED_TRACE(mode);
        igOglVertexArray1_1* array = configured(0x10025, 3); // positions, colours, two weights, one set
        array->setPosition(2, { 4, 5, 6 });
        array->setBlendWeight(1, 2, 0.5f);
        auto* copy = keep(static_cast<igOglVertexArray1_1*>(array->clone(mode)));
        ASSERT_NE(copy, nullptr);
        for (int s : { slot::kPosition, slot::kColor, slot::kTextureCoord }) {
            ASSERT_NE(copy->getComponentData(s), nullptr) << s;
            EXPECT_NE(copy->getComponentData(s), array->getComponentData(s)) << s;
        }
        EXPECT_NE(copy->_blendWeights, array->_blendWeights);
        // Separate pointers alone would also pass for empty arrays, so the contents are compared
        // too. The pool is the one thing the copy shares with its source.
        EXPECT_EQ(copy->getPositionPointer(2)->y, 5);
        EXPECT_EQ(copy->getBlendWeight(1, 2), 0.5f);
        EXPECT_EQ(copy->_memPool, array->_memPool);
    }
}

} // namespace
