/*
 * Checks the packed vertex format word: building it from a field mask, intersecting two words,
 * changing parts of one, and testing whether its texture sets fit. Each test runs a table of plain
 * words, with single-bit flags for components and four-bit counts for weights, indices and texture
 * sets.
 */
#include "kit/graphics/igVertexFormat.h"

#include <gtest/gtest.h>

namespace {

TEST(VertexFormatTest, FromFieldMaskCountsBitsPerComponent)
{
    struct Case {
        uint32_t mask;
        uint32_t word;
    };
    // Bits are counted within each group, whichever they are: 0x3300 has two weight bits and two
    // index bits, so both counts are 2. Positions and normals become one flag however many of
    // their bits are set.
    const Case cases[] = {
        { 0, 0 },
        { IG_GFX_VERTEX_FIELD_POSITION | IG_GFX_VERTEX_FIELD_COLOR | IG_GFX_VERTEX_FIELD_TEXTURE_COORD_0, 0x10005 },
        { 0x3300, 0x220 }, // two weights, two indices
        { IG_GFX_VERTEX_FIELD_TEXTURE_COORD_1, 0x10000 }, // one set, numbered 0
        { 0x2, 0x1 }, // any position bit
        { 0x8, 0x2 }, // any normal bit
        { IG_GFX_VERTEX_FIELD_MASK_COLOR, 0x4 }, { 0xFFFFF, 0x40447 }, // every field: four of each count
        { 0xFFF00000, 0 }, // bits past the texture sets name nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "mask 0x" << c.mask);
        EXPECT_EQ(igVertexFormat::fromFieldMask(c.mask).word, c.word);
    }
}

TEST(VertexFormatTest, IntersectAndsFlagsAndTakesSmallerCounts)
{
    struct Case {
        uint32_t a;
        uint32_t b;
        uint32_t common;
    };
    // Counts take the minimum, not a bitwise AND: 0x10005 and 0x20003 have 1 and 2 texture sets,
    // which share 1, although 1 & 2 is 0.
    const Case cases[] = {
        { 0x10005, 0x20003, 0x10001 },
        { 0x432, 0x213, 0x212 }, // weights min(3, 1), indices min(4, 2)
        { 0xF0F01, 0x10101, 0x10101 },
        { 0x200000, 0x100000, 0 }, // sprite modes are ANDed like flags
        { 0x300000, 0x200001, 0x200000 },
        { 0xC00001, 0x400001, 0x400001 },
        { 0x40447, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.a << " and 0x" << c.b);
        EXPECT_EQ(igVertexFormat::intersect({ c.a }, { c.b }).word, c.common);
        // The swapped call checks that the order of the operands does not matter.
        EXPECT_EQ(igVertexFormat::intersect({ c.b }, { c.a }).word, c.common);
    }
}

TEST(VertexFormatTest, SettersChangeOnlyTheirBits)
{
    struct Case {
        const char* name;
        uint32_t before;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(igVertexFormat&);
        uint32_t after;
    };
    // setFields() replaces the set count, so 3 sets become 1, but leaves weight and index counts
    // alone. A set count of 17 keeps its low four bits, 17 & 15 = 1, and does not spill into the
    // sprite bits.
    const Case cases[] = {
        { "fields", 0, [](igVertexFormat& f) { f.setFields(7); }, 0x7 },
        { "texture field makes one set", 0x30000, [](igVertexFormat& f) { f.setFields(8); }, 0x10000 },
        { "fields keep counts", 0x220, [](igVertexFormat& f) { f.setFields(1); }, 0x221 },
        { "position off", 0x10007, [](igVertexFormat& f) { f.setPosition(false); }, 0x10006 },
        { "position on", 0x4, [](igVertexFormat& f) { f.setPosition(true); }, 0x5 },
        { "set count", 0x10001, [](igVertexFormat& f) { f.setTextureCoordCount(3); }, 0x30001 },
        { "set count is 4 bits", 0x1, [](igVertexFormat& f) { f.setTextureCoordCount(17); }, 0x10001 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igVertexFormat format { c.before };
        c.change(format);
        EXPECT_EQ(format.word, c.after);
    }
}

TEST(VertexFormatTest, OnlyFourTextureSetsFitTheStorage)
{
    // Covers every value the four-bit count can hold.
    for (uint32_t sets = 0; sets <= 15; ++sets) {
        igVertexFormat format {};
        format.setTextureCoordCount(sets);
        EXPECT_EQ(format.fitsStorage(), sets <= 4) << sets;
    }
}

} // namespace
