/*
 * Registers the seven drawing-extension classes with the kit's class system and gives the three
 * that carry state a function declaring their one field and its default.
 */
#include "kit/graphics/igContextExtensions.h"

#include "kit/core/KitFields.h"

namespace {

void declareBlendEquationFields()
{
    using C = igBlendEquationExt;
    // Zero is IG_GFX_BLEND_EQUATION_ADD, matching the member's initialiser.
    kit::appendField<igEnumMetaField>(C::_Meta, "_equation", IG_OFFSET(C, _equation))->setDefault32(0);
}

void declareDecalFields()
{
    using C = igDecalExt;
    kit::appendField<igUnsignedIntMetaField>(C::_Meta, "_decalOffset", IG_OFFSET(C, _decalOffset))->setDefault32(0);
}

void declareLineWidthFields()
{
    using C = igLineWidthExt;
    // The default is handed over as raw 32 bits, so a float needs its bit pattern; an integer 1
    // would read back as a denormal near zero.
    constexpr uint32_t kOnePoint = 0x3F800000u; // 1.0f
    kit::appendField<igFloatMetaField>(C::_Meta, "_fWidth", IG_OFFSET(C, _fWidth))->setDefault32(kOnePoint);
}

} // namespace

IG_DEFINE_CLASS(igBlendEquationExt, igContextExt, true, &declareBlendEquationFields, nullptr, nullptr)
IG_DEFINE_CLASS(igDecalExt, igContextExt, true, &declareDecalFields, nullptr, nullptr)
IG_DEFINE_CLASS(igDisableExt, igContextExt, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igLineWidthExt, igContextExt, true, &declareLineWidthFields, nullptr, nullptr)
IG_DEFINE_CLASS(igMultiTextureExt, igContextExt, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igScissorExt, igContextExt, true, nullptr, nullptr, nullptr)
IG_DEFINE_CLASS(igUserUCodeExt, igContextExt, true, nullptr, nullptr, nullptr)
