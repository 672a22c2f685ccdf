// igVertexFormat: the 32-bit word naming the components of a vertex array,
// and the kit's field-mask vocabulary in which older scene files and callers
// describe the same components. Plain values: any thread may use them.
//
// Format word:
//   bit  0      position, 3 floats
//   bit  1      normal, 3 floats
//   bit  2      colour, one packed 32-bit word (0xAABBGGRR)
//   bits 4-7    blend weights per vertex (0-15), floats
//   bits 8-11   blend indices per vertex (0-15), bytes
//   bits 16-19  texture-coordinate sets (only 0-4 have storage), 2 floats each
//   bits 20-21  point-sprite size mode: 0 none, 1 one size, 2 width and height
//   bit  22     binormal, 3 floats
//   bit  23     tangent, 3 floats
// Bits 3, 12-15 and 24-31 are zero.
#pragma once

#include <cstdint>

// Two floats: one texture coordinate pair.
struct igVec2f {
    float x, y;
};

// The field-mask form of a format (stored _vtype, configureFromFieldMask).
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_POSITION = 0x1;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_NORMAL = 0x4;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_COLOR = 0x10;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_WEIGHT_0 = 0x100;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_WEIGHT_1 = 0x200;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_WEIGHT_2 = 0x400;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_WEIGHT_3 = 0x800;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_0 = 0x1000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_1 = 0x2000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_2 = 0x4000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_BLEND_MATRIX_INDEX_3 = 0x8000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_TEXTURE_COORD_0 = 0x10000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_TEXTURE_COORD_1 = 0x20000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_TEXTURE_COORD_2 = 0x40000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_TEXTURE_COORD_3 = 0x80000;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_POSITION = 0;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_NORMAL = 2;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_COLOR = 4;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_BLEND_WEIGHT = 8;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_BLEND_MATRIX_INDEX = 12;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_SHIFT_TEXTURE_COORD = 16;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_POSITION = 3;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_NORMAL = 12;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_COLOR = 240;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_BLEND_WEIGHT = 3840;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_BLEND_MATRIX_INDEX = 61440;
inline constexpr uint32_t IG_GFX_VERTEX_FIELD_MASK_TEXTURE_COORD = 983040;

// Usage flags of vertex and index arrays: stored, never acted on.
inline constexpr uint32_t IG_GFX_USAGE_WRITE_ONLY = 1;
inline constexpr uint32_t IG_GFX_USAGE_FREQUENT_UPDATES = 2;
inline constexpr uint32_t IG_GFX_USAGE_UPDATE_AFTER_DRAW = 4;
inline constexpr uint32_t IG_GFX_USAGE_EDIT_ONCE = 8;
inline constexpr uint32_t IG_GFX_USAGE_POINT_SPRITES = 16;

struct igVertexFormat {
    // Bits of the word.
    static constexpr uint32_t kPosition = 1u << 0;
    static constexpr uint32_t kNormal = 1u << 1;
    static constexpr uint32_t kColor = 1u << 2;
    static constexpr uint32_t kBlendWeightShift = 4;
    static constexpr uint32_t kBlendIndexShift = 8;
    static constexpr uint32_t kTextureCoordShift = 16;
    static constexpr uint32_t kCountMask = 0xF; // each count field is 4 bits
    static constexpr uint32_t kPointSpriteShift = 20;
    static constexpr uint32_t kPointSpriteMask = 0x3;
    static constexpr uint32_t kBinormal = 1u << 22;
    static constexpr uint32_t kTangent = 1u << 23;
    // Texture-coordinate sets an array has room for.
    static constexpr uint32_t kMaxTextureCoordSets = 4;

    // Bits of setFields' small mask.
    static constexpr uint32_t kFieldPosition = 1;
    static constexpr uint32_t kFieldNormal = 2;
    static constexpr uint32_t kFieldColor = 4;
    static constexpr uint32_t kFieldTextureCoord = 8;

    uint32_t word = 0;

    // The format of a field mask: presence from any bit of a component's
    // field, counts from the number of set bits, so TEXTURE_COORD_1 alone
    // names one set (set 0).
    static igVertexFormat fromFieldMask(uint32_t mask);
    // The components both formats have: flags ANDed, each count the smaller.
    static igVertexFormat intersect(igVertexFormat a, igVertexFormat b);

    // Sets position, normal and colour from the small mask; its bit 8 makes
    // the texture-coordinate count exactly 1.
    void setFields(uint32_t fields);
    void setPosition(bool on);
    // n (0-15) into bits 16-19.
    void setTextureCoordCount(uint32_t n);

    bool hasPosition() const { return (word & kPosition) != 0; }
    bool hasNormal() const { return (word & kNormal) != 0; }
    bool hasColor() const { return (word & kColor) != 0; }
    bool hasBinormal() const { return (word & kBinormal) != 0; }
    bool hasTangent() const { return (word & kTangent) != 0; }
    uint32_t getBlendWeightCount() const { return (word >> kBlendWeightShift) & kCountMask; }
    uint32_t getBlendIndexCount() const { return (word >> kBlendIndexShift) & kCountMask; }
    uint32_t getTextureCoordCount() const { return (word >> kTextureCoordShift) & kCountMask; }
    uint32_t getPointSpriteMode() const { return (word >> kPointSpriteShift) & kPointSpriteMask; }
    // Whether an array can hold this format: no more texture-coordinate sets
    // than it has slots for.
    bool fitsStorage() const { return getTextureCoordCount() <= kMaxTextureCoordSets; }

    bool operator==(const igVertexFormat&) const = default;
};
