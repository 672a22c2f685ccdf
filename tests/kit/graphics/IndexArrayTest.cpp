/*
 * Checks how the index and strip-length arrays size their data, carry it over when they are
 * reconfigured and refuse what does not fit. An index array is configured once and changed
 * afterwards through resize, while a strip array takes repeated configure calls; for both the
 * return value is the size in bytes, with 0 for a refusal or an empty result. The load tests write
 * the fields directly and call onLoaded, which compares the stored count with the real block
 * length.
 */
#include "ArrayFixture.h"

#include "kit/core/igMallocMemoryPool.h"
#include "kit/core/igMetaObject.h"
#include "kit/graphics/ArrayFields.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"

#include <vector>

namespace {

class IndexArrayTest : public ArrayFixture {
protected:
    igOglIndexArray* make() { return keep(static_cast<igOglIndexArray*>(igIndexArray::create())); }

    // The list of values must not be empty, because the check wants a byte count above 0 from
    // configure.
    igOglIndexArray* filled(uint32_t width, const std::vector<uint32_t>& values)
    {
        igOglIndexArray* array = make();
        EXPECT_GT(array->configure(static_cast<uint32_t>(values.size()), 0, width, nullptr), 0);
        for (uint32_t i = 0; i < values.size(); ++i) {
            if (width == IG_GFX_INDEX_SIZE_16_BIT)
                array->setIndex16(i, values[i]);
            else
                array->setIndex32(i, values[i]);
        }
        return array;
    }

    // Picks the getter by the array's current width and not the width it was filled with, so it
    // also reads an array that resize has converted. The caller keeps count within the indices
    // held.
    static std::vector<uint32_t> read(igIndexArray* array, uint32_t count)
    {
        std::vector<uint32_t> values;
        for (uint32_t i = 0; i < count; ++i)
            values.push_back(array->hasSixteenBitIndices() ? array->getIndex16(i) : array->getIndex32(i));
        return values;
    }

    // Instantiating the base class yields the concrete igPrimLengthArray1_1, which the unchecked
    // cast relies on.
    igPrimLengthArray1_1* makeStrips()
    {
        return keep(static_cast<igPrimLengthArray1_1*>(igPrimLengthArray::getClassMeta()->createInstance()));
    }
};

// The data size is count times 2 for width 0 and times 4 otherwise. 0x40000000 x 4 is 2^32, which
// wraps to 0 in 32 bits, so the limit has to be checked without a 32-bit product; a refused array
// stays empty.
TEST_F(IndexArrayTest, ConfigureSizesTheDataByIndexWidth)
{
    struct Case {
        uint32_t count;
        uint32_t width;
        int bytes;
        bool sixteenBit;
    };
    const Case cases[] = {
        { 10, IG_GFX_INDEX_SIZE_16_BIT, 20, true }, { 10, IG_GFX_INDEX_SIZE_32_BIT, 40, false },
        { 7, 5, 28, false }, // any width but 0 is 32-bit
        { 0x40000000, IG_GFX_INDEX_SIZE_32_BIT, 0, false }, // past the int result: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of width " << c.width);
        igOglIndexArray* array = make();
        EXPECT_EQ(array->configure(c.count, IG_GFX_USAGE_WRITE_ONLY, c.width, nullptr), c.bytes);
        if (c.bytes == 0) {
            EXPECT_EQ(array->_indexData, nullptr);
            EXPECT_EQ(array->_numIndices, 0u);
            continue;
        }
        EXPECT_EQ(array->_numIndices, c.count);
        EXPECT_EQ(array->hasSixteenBitIndices(), c.sixteenBit);
        EXPECT_EQ(array->_usageFlags, IG_GFX_USAGE_WRITE_ONLY);
        EXPECT_EQ(igGetMemorySize(array->_indexData), static_cast<size_t>(c.bytes));
    }
}

// configure does not replace existing data: the second call returns 0, and the count, width and
// block stay. The pointer for index 1 is one 16-bit step into that same block.
TEST_F(IndexArrayTest, SecondConfigureKeepsTheFirstData)
{
    igOglIndexArray* array = filled(IG_GFX_INDEX_SIZE_16_BIT, { 1, 2, 3 });
    uint8_t* data = array->_indexData;
    EXPECT_EQ(array->configure(50, 0, IG_GFX_INDEX_SIZE_32_BIT, nullptr), 0);
    EXPECT_EQ(array->_indexData, data);
    EXPECT_EQ(array->_numIndices, 3u);
    EXPECT_EQ(read(array, 3), (std::vector<uint32_t> { 1, 2, 3 }));
    EXPECT_EQ(array->editIndices16(0, 1, 2), reinterpret_cast<uint16_t*>(data) + 1);
}

// Indices widen without sign, so 0xFFF0 stays 0xFFF0 in 32 bits, and narrow by keeping the low
// half: 70000 becomes 4464 and 131073 becomes 1. When growing, just the old indices are compared,
// and the values of the added ones are left open.
TEST_F(IndexArrayTest, ResizeConvertsTheKeptIndicesToTheNewWidth)
{
    struct Case {
        const char* name;
        uint32_t fromWidth;
        std::vector<uint32_t> values;
        uint32_t toCount;
        uint32_t toWidth;
        std::vector<uint32_t> kept;
    };
    const Case cases[] = {
        { "16 to 32, shrink", 0, { 0xFFF0, 0xFFF1, 0xFFF2, 0xFFF3, 0xFFF4, 5, 6, 7, 8, 9 }, 5, 1,
            { 0xFFF0, 0xFFF1, 0xFFF2, 0xFFF3, 0xFFF4 } },
        { "16 to 16, grow", 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 20, 0, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } },
        { "32 to 16 keeps the low bits", 1, { 70000, 65535, 131073 }, 3, 0, { 4464, 65535, 1 } },
        { "32 to 32", 1, { 70000, 0xFFFFFFFF }, 2, 1, { 70000, 0xFFFFFFFF } },
        { "to nothing", 1, { 1, 2 }, 0, 0, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        igOglIndexArray* array = filled(c.fromWidth, c.values);
        int bytes = static_cast<int>(c.toCount * (c.toWidth == 0 ? 2 : 4));
        // For the empty case the result is 0, the same as for a refusal, so the count and width
        // below are what show that the resize took place.
        EXPECT_EQ(array->resize(c.toCount, IG_GFX_USAGE_FREQUENT_UPDATES, c.toWidth, nullptr), bytes);
        EXPECT_EQ(array->_numIndices, c.toCount);
        EXPECT_EQ(array->_dataSize, c.toWidth);
        EXPECT_EQ(igGetMemorySize(array->_indexData), static_cast<size_t>(bytes));
        EXPECT_EQ(read(array, static_cast<uint32_t>(c.kept.size())), c.kept);
    }
}

TEST_F(IndexArrayTest, RefusedResizeKeepsTheOldData)
{
    igOglIndexArray* array = filled(IG_GFX_INDEX_SIZE_16_BIT, { 7, 8, 9 });
    auto* tight = keep(static_cast<igMemoryPool*>(igMemoryPool::getClassMeta()->createInstance()));
    ASSERT_NE(tight, nullptr);
    tight->activate();
    tight->setMaxSize(16);
    // The pool is swapped after filling, so the old block is not subject to its limit. The resize
    // needs 100 x 4 = 400 bytes, which a pool limited to 16 cannot give, and the array must not
    // drop its data before the new block is in hand.
    kit::arrays::assignPool(array->_memPool, tight);
    EXPECT_EQ(array->resize(100, 0, IG_GFX_INDEX_SIZE_32_BIT, nullptr), 0);
    EXPECT_EQ(array->_numIndices, 3u);
    EXPECT_TRUE(array->hasSixteenBitIndices());
    EXPECT_EQ(read(array, 3), (std::vector<uint32_t> { 7, 8, 9 }));
}

// Ten indices need 20 bytes at 16 bits and 40 at 32, so the third case has half of what its width
// asks for and the last is one byte short. A short block costs the array both data and count, with
// one report.
TEST_F(IndexArrayTest, LoadedDataShorterThanItsCountEmptiesTheArray)
{
    struct Case {
        uint32_t count;
        uint32_t width;
        size_t bytes;
        bool refused;
    };
    const Case cases[] = {
        { 10, 0, 20, false },
        { 10, 1, 40, false },
        { 10, 1, 20, true }, // 16-bit sized data under a 32-bit width
        { 10, 0, 19, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " of width " << c.width << " in " << c.bytes);
        reports().clear();
        igOglIndexArray* array = make();
        array->_numIndices = c.count;
        array->_dataSize = c.width;
        array->_indexData = static_cast<uint8_t*>(igMalloc(c.bytes));
        array->onLoaded(igIndexArray::getClassMeta());
        EXPECT_EQ(reports().size(), c.refused ? 1u : 0u);
        EXPECT_EQ(array->_numIndices, c.refused ? 0u : c.count);
        EXPECT_EQ(array->_indexData == nullptr, c.refused);
    }
}

// Lengths take 4 bytes whatever width is passed: configuring 3 with 16 stores 16 in _dataSize but
// still returns 12. A repeated call keeps the lengths that fit the new count, and a count of 0
// drops the data.
TEST_F(IndexArrayTest, StripLengthsSurviveReconfiguration)
{
    igPrimLengthArray1_1* strips = makeStrips();
    ASSERT_NE(strips, nullptr);
    EXPECT_EQ(strips->_dataSize, 32u);
    EXPECT_EQ(strips->configure(5, 32, nullptr), 20);
    for (uint32_t i = 0; i < 5; ++i)
        strips->setLength(i, 100 + i);
    EXPECT_EQ(strips->configure(3, 16, nullptr), 12);
    EXPECT_EQ(strips->_numStrips, 3u);
    EXPECT_EQ(strips->_dataSize, 16u);
    EXPECT_EQ(strips->getLength(2), 102u);
    EXPECT_EQ(strips->editLengths(0, 1, 1), strips->_lengthData + 1);
    EXPECT_EQ(strips->configure(6, 32, nullptr), 24);
    EXPECT_EQ(strips->getLength(0), 100u);
    EXPECT_EQ(strips->configure(0, 32, nullptr), 0);
    EXPECT_EQ(strips->_lengthData, nullptr);
    EXPECT_EQ(strips->_numStrips, 0u);
}

// The concrete class redefines _lengthData with a wider element type at the same field position,
// so a lookup by position finds the same field in both.
TEST_F(IndexArrayTest, StripLengthsAreUnsignedIntsOnlyInTheConcreteClass)
{
    auto lengthType
        = [](igMetaObject* cls) { return static_cast<igMemoryRefMetaField*>(cls->findField("_lengthData"))->_memType; };
    igMetaObject* base = igPrimLengthArray::getClassMeta();
    igMetaObject* concrete = igPrimLengthArray1_1::getClassMeta();
    EXPECT_EQ(lengthType(base), igUnsignedCharMetaField::getClassMeta()->_typePrototype);
    EXPECT_EQ(lengthType(concrete), igUnsignedIntMetaField::getClassMeta()->_typePrototype);
    EXPECT_EQ(concrete->findFieldPosition(concrete->findField("_lengthData")),
        base->findFieldPosition(base->findField("_lengthData")));
}

// Four lengths need 16 bytes and three are 12, so the whole array is emptied instead of cut to
// three. Two lengths in 8 bytes load as they are.
TEST_F(IndexArrayTest, LoadedStripLengthsShorterThanTheirCountEmptyTheArray)
{
    igPrimLengthArray1_1* strips = makeStrips();
    strips->_numStrips = 4;
    strips->_lengthData = block<uint32_t>({ 3, 3, 3 });
    strips->onLoaded(igPrimLengthArray::getClassMeta());
    EXPECT_EQ(reports().size(), 1u);
    EXPECT_EQ(strips->_numStrips, 0u);
    EXPECT_EQ(strips->_lengthData, nullptr);

    igPrimLengthArray1_1* whole = makeStrips();
    whole->_numStrips = 2;
    whole->_lengthData = block<uint32_t>({ 4, 5 });
    whole->onLoaded(igPrimLengthArray::getClassMeta());
    EXPECT_EQ(whole->getLength(1), 5u);
}

} // namespace
