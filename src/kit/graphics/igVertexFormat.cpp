/*
 * Packs and edits the one-word description of a vertex's components. Flags are single bits and
 * counts are 4-bit fields, so code that merges or replaces a count has to clear its field first,
 * while flags can simply be ORed in.
 */
#include "kit/graphics/igVertexFormat.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t kCountShifts[]
    = { igVertexFormat::kBlendWeightShift, igVertexFormat::kBlendIndexShift, igVertexFormat::kTextureCoordShift };

uint32_t countField(uint32_t word, uint32_t shift)
{
    return (word >> shift) & igVertexFormat::kCountMask;
}

} // namespace

igVertexFormat igVertexFormat::fromFieldMask(uint32_t mask)
{
    uint32_t word = 0;
    if ((mask & IG_GFX_VERTEX_FIELD_MASK_POSITION) != 0)
        word |= kPosition;
    if ((mask & IG_GFX_VERTEX_FIELD_MASK_NORMAL) != 0)
        word |= kNormal;
    if ((mask & IG_GFX_VERTEX_FIELD_MASK_COLOR) != 0)
        word |= kColor;
    // Each mask covers four bits, so a count is at most 4 and cannot spill out of its 4-bit field:
    // 0x300 has two bits set and gives 2.
    word |= static_cast<uint32_t>(std::popcount(mask & IG_GFX_VERTEX_FIELD_MASK_BLEND_WEIGHT)) << kBlendWeightShift;
    word |= static_cast<uint32_t>(std::popcount(mask & IG_GFX_VERTEX_FIELD_MASK_BLEND_MATRIX_INDEX))
        << kBlendIndexShift;
    word |= static_cast<uint32_t>(std::popcount(mask & IG_GFX_VERTEX_FIELD_MASK_TEXTURE_COORD)) << kTextureCoordShift;
    return { word };
}

igVertexFormat igVertexFormat::intersect(igVertexFormat a, igVertexFormat b)
{
    uint32_t word = a.word & b.word;
    // ANDing is wrong for counts: 3 AND 4 is 0, but the smaller is 3.
    for (uint32_t shift : kCountShifts) {
        word &= ~(kCountMask << shift);
        word |= std::min(countField(a.word, shift), countField(b.word, shift)) << shift;
    }
    return { word };
}

void igVertexFormat::setFields(uint32_t fields)
{
    // Clear bits leave flags already set as they are.
    if ((fields & kFieldPosition) != 0)
        word |= kPosition;
    if ((fields & kFieldNormal) != 0)
        word |= kNormal;
    if ((fields & kFieldColor) != 0)
        word |= kColor;
    if ((fields & kFieldTextureCoord) != 0)
        setTextureCoordCount(1);
}

void igVertexFormat::setPosition(bool on)
{
    word = on ? word | kPosition : word & ~kPosition;
}

void igVertexFormat::setTextureCoordCount(uint32_t n)
{
    word = (word & ~(kCountMask << kTextureCoordShift)) | ((n & kCountMask) << kTextureCoordShift);
}
