// The registered fields of igOglVisualContext, in their fixed order, with the
// defaults a new object starts from. The matrix stacks, light table and
// material are the context's own records and are not fields.
#include "win32OGL/igOglVisualContext.h"

#include "kit/core/igMathMetaFields.h"
#include "kit/core/igRefMetaField.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"

#include <bit>

namespace {

using C = igOglVisualContext;

// Builds the reflection data for igOglVisualContext: one meta field per registered member, plus
// the links that tie the class to the igVisualContext interface. The typed helpers all go through
// this template, which gets a field from igDeclareField for a name and byte offset, appends it to
// the class's field list and returns it so that the caller can set a default, an element count or
// an object type. The shared state is C::_Meta, which must already point at the class's meta
// object when the declarations run. Append order follows call order, so moving a call in the
// declaration function moves the field. The class definition at the end passes the declaration and
// proxy functions on by address.
template <class FieldType> FieldType* add(const char* name, int offset)
{
    igMetaObject* cls = C::_Meta;
    auto* field = igDeclareField<FieldType>(cls, name, offset);
    cls->appendField(field);
    return field;
}

void addBool(const char* name, int offset, bool value = false)
{
    add<igBoolMetaField>(name, offset)->setDefault32(value ? 1 : 0);
}

void addInt(const char* name, int offset, int32_t value = 0)
{
    // Defaults travel as raw 32-bit patterns, so a negative value keeps its two's complement bits:
    // -1 is passed as 0xFFFFFFFF and reads back as -1 through a signed field.
    add<igIntMetaField>(name, offset)->setDefault32(static_cast<uint32_t>(value));
}

void addEnum(const char* name, int offset, int32_t value = 0)
{
    add<igEnumMetaField>(name, offset)->setDefault32(static_cast<uint32_t>(value));
}

void addUnsigned(const char* name, int offset, uint32_t value = 0)
{
    add<igUnsignedIntMetaField>(name, offset)->setDefault32(value);
}

void addFloat(const char* name, int offset, float value = 0)
{
    // The float's bits are passed, not its numeric value: 1.0f becomes 0x3F800000. A static_cast
    // here would pass the integer 1, which read as a float is a tiny number close to zero.
    add<igFloatMetaField>(name, offset)->setDefault32(std::bit_cast<uint32_t>(value));
}

void addColor(const char* name, int offset, const igVec4f& value)
{
    // Four floats do not fit the 32-bit setter, so this default is handed over by address.
    add<igVec4fMetaField>(name, offset)->setDefault(&value);
}

void addObject(const char* name, int offset, igMetaObject* type)
{
    // Records which class the reference is declared to hold. No default is set here, unlike in the
    // scalar helpers.
    add<igObjectRefMetaField>(name, offset)->_metaObject = type;
}

template <class ArrayField> void addArray(const char* name, int offset, int count)
{
    // The element count comes from the caller and has to match the length of the member array,
    // since only the start offset is passed along with it. No per-element default is set here.
    add<ArrayField>(name, offset)->_num = count;
}

void declareOglVisualContextFields()
{
    // Kept unsigned so that it goes through addUnsigned without a sign conversion. It sets all 32
    // bits in the masks and in the packed current color.
    constexpr uint32_t kAllBits = 0xFFFFFFFFu;
    addBool("_iVAEnabled", IG_OFFSET(C, _iVAEnabled));
    addBool("_iCAEnabled", IG_OFFSET(C, _iCAEnabled));
    addBool("_iNAEnabled", IG_OFFSET(C, _iNAEnabled));
    add<igRawRefMetaField>("_windowDevice", IG_OFFSET(C, _windowDevice));
    add<igRawRefMetaField>("_windowContext", IG_OFFSET(C, _windowContext));
    add<igRawRefMetaField>("_windowHandle", IG_OFFSET(C, _windowHandle));
    addInt("_contextState", IG_OFFSET(C, _contextState));
    // Starts at -1 instead of the helper's usual 0, so index 0 does not look current in a new
    // object.
    addInt("_currentTex", IG_OFFSET(C, _currentTex), -1);
    addArray<igBoolArrayMetaField>("_texStageEnable", IG_OFFSET(C, _texStageEnable), C::kTrackedUnits);
    addArray<igEnumArrayMetaField>("_texStageFunc", IG_OFFSET(C, _texStageFunc), C::kTrackedUnits);
    addArray<igEnumArrayMetaField>("_texStageCoordSource", IG_OFFSET(C, _texStageCoordSource), C::kTrackedUnits);
    addColor("_clearColor", IG_OFFSET(C, _clearColor), igVec4fOne);
    // This member is a double, so its default needs the 64-bit setter and the matching bit
    // pattern: 1.0 is passed as 0x3FF0000000000000. The 32-bit float pattern would not give 1.0
    // here.
    add<igDoubleMetaField>("_clearDepth", IG_OFFSET(C, _clearDepth))->setDefault64(std::bit_cast<uint64_t>(1.0));
    addUnsigned("_clearStencil", IG_OFFSET(C, _clearStencil));
    addObject("_pVertexArray", IG_OFFSET(C, _pVertexArray), igVertexArray::getClassMeta());
    addObject("_pIndexArray", IG_OFFSET(C, _pIndexArray), igIndexArray::getClassMeta());
    addObject("_pStripLengthArray", IG_OFFSET(C, _pStripLengthArray), igPrimLengthArray::getClassMeta());
    addUnsigned("_vMask", IG_OFFSET(C, _vMask), kAllBits);
    addUnsigned("_currentColor", IG_OFFSET(C, _currentColor), kAllBits);
    addBool("_alphaEnable", IG_OFFSET(C, _alphaEnable));
    // With greater-or-equal as the function and the reference value below left at 0, switching on
    // the alpha test alone rejects no fragment whose alpha is zero or more.
    addEnum("_alphaFunc", IG_OFFSET(C, _alphaFunc), IG_GFX_ALPHA_FUNCTION_GEQUAL);
    addFloat("_alphaVal", IG_OFFSET(C, _alphaVal));
    addBool("_clippingEnable", IG_OFFSET(C, _clippingEnable), true);
    addBool("_colorMaskR", IG_OFFSET(C, _colorMaskR), true);
    addBool("_colorMaskG", IG_OFFSET(C, _colorMaskG), true);
    addBool("_colorMaskB", IG_OFFSET(C, _colorMaskB), true);
    addBool("_colorMaskA", IG_OFFSET(C, _colorMaskA), true);
    addInt("_vpX", IG_OFFSET(C, _vpX));
    addInt("_vpY", IG_OFFSET(C, _vpY));
    addInt("_vpW", IG_OFFSET(C, _vpW), 639);
    addInt("_vpH", IG_OFFSET(C, _vpH), 479);
    addBool("_bNormalizeNormalsState", IG_OFFSET(C, _bNormalizeNormalsState));
    addEnum("_shadingMode", IG_OFFSET(C, _shadingMode));
    addBool("_cullFaceEnable", IG_OFFSET(C, _cullFaceEnable));
    addEnum("_cullFaceMode", IG_OFFSET(C, _cullFaceMode));
    addBool("_depthTestEnable", IG_OFFSET(C, _depthTestEnable), true);
    addEnum("_depthTestFunc", IG_OFFSET(C, _depthTestFunc));
    addBool("_depthWriteEnable", IG_OFFSET(C, _depthWriteEnable), true);
    addEnum("_renderMode", IG_OFFSET(C, _renderMode));
    addEnum("_renderSides", IG_OFFSET(C, _renderSides), IG_GFX_RENDER_SIDE_FRONT_AND_BACK);
    addBool("_fogEnable", IG_OFFSET(C, _fogEnable));
    addFloat("_fogDensity", IG_OFFSET(C, _fogDensity), 1.0f);
    addEnum("_fogMode", IG_OFFSET(C, _fogMode));
    addColor("_fogColor", IG_OFFSET(C, _fogColor), igVec4fOne);
    addFloat("_fogNear", IG_OFFSET(C, _fogNear));
    addFloat("_fogFar", IG_OFFSET(C, _fogFar), 1.0f);
    addBool("_bLightingEnabled", IG_OFFSET(C, _bLightingEnabled));
    addBool("_specularEnable", IG_OFFSET(C, _specularEnable), true);
    addBool("_blendEnable", IG_OFFSET(C, _blendEnable));
    addUnsigned("_srcBlend", IG_OFFSET(C, _srcBlend));
    addUnsigned("_dstBlend", IG_OFFSET(C, _dstBlend));
    addBool("_stencilState", IG_OFFSET(C, _stencilState));
    addUnsigned("_stencilRefVal", IG_OFFSET(C, _stencilRefVal));
    addUnsigned("_stencilRMask", IG_OFFSET(C, _stencilRMask), kAllBits);
    addUnsigned("_stencilWMask", IG_OFFSET(C, _stencilWMask), kAllBits);
    addUnsigned("_stencilFunc", IG_OFFSET(C, _stencilFunc));
    addUnsigned("_stencilOpSF", IG_OFFSET(C, _stencilOpSF));
    addUnsigned("_stencilOpZP", IG_OFFSET(C, _stencilOpZP));
    addUnsigned("_stencilOpZF", IG_OFFSET(C, _stencilOpZF));
    addBool("_vtxBlendEnable", IG_OFFSET(C, _vtxBlendEnable));
    // One name per matrix unit, four in all. If kMatrixUnits grew beyond four, the extra entries
    // would be null pointers passed on as field names; if it shrank, the initializer would no
    // longer compile.
    static constexpr const char* kTexMatrixEnable[C::kMatrixUnits]
        = { "_texMatrixEnable0", "_texMatrixEnable1", "_texMatrixEnable2", "_texMatrixEnable3" };
    // Each element becomes a bool field of its own, unlike the _texStage arrays, which are
    // registered as single array fields. The offset advances one byte per unit, so unit 2 is
    // registered as _texMatrixEnable2 at the array's start plus 2. This relies on the elements
    // being one byte wide.
    for (int unit = 0; unit < C::kMatrixUnits; ++unit)
        addBool(kTexMatrixEnable[unit], IG_OFFSET(C, _texMatrixEnable) + unit);
    addInt("_currentDListHandle", IG_OFFSET(C, _currentDListHandle), -1);
    addBool("_bVertexArraySupport", IG_OFFSET(C, _bVertexArraySupport));
    addBool("_bMultiTextureSupport", IG_OFFSET(C, _bMultiTextureSupport));
    addBool("_bArbTextureEnvCombineSupport", IG_OFFSET(C, _bArbTextureEnvCombineSupport));
    addBool("_bArbTextureEnvDot3Support", IG_OFFSET(C, _bArbTextureEnvDot3Support));
    addBool("_bPbufferSupport", IG_OFFSET(C, _bPbufferSupport));
    addBool("_bPixelFormatSupport", IG_OFFSET(C, _bPixelFormatSupport));
    addBool("_bCombinerMode", IG_OFFSET(C, _bCombinerMode));
    addArray<igIntArrayMetaField>("_iCurrentTex", IG_OFFSET(C, _iCurrentTex), C::kTrackedUnits);
    addFloat("_polyOffsetFactor", IG_OFFSET(C, _polyOffsetFactor));
    addFloat("_polyOffsetUnits", IG_OFFSET(C, _polyOffsetUnits));
    addFloat("_pointSize", IG_OFFSET(C, _pointSize), 1.0f);
    addFloat("_lineWidth", IG_OFFSET(C, _lineWidth), 1.0f);
    addArray<igIntArrayMetaField>("_texStageCoordIndex", IG_OFFSET(C, _texStageCoordIndex), C::kTrackedUnits);
    addBool("_bCompilingDL", IG_OFFSET(C, _bCompilingDL));
    addFloat("_fRefreshRate", IG_OFFSET(C, _fRefreshRate));
    addInt("_iSwapInterval", IG_OFFSET(C, _iSwapInterval));
    addBool("_bInterlaced", IG_OFFSET(C, _bInterlaced));
    addBool("_bVideoFullscreen", IG_OFFSET(C, _bVideoFullscreen));
    addBool("_disable_TX_ADD", IG_OFFSET(C, _disable_TX_ADD));
    addBool("_dis_TXADD_stage1plus", IG_OFFSET(C, _dis_TXADD_stage1plus));
    addBool("_no_VA_color", IG_OFFSET(C, _no_VA_color));
    addBool("_bCantTexSubImage", IG_OFFSET(C, _bCantTexSubImage));
    addInt("_setMaxTexStages", IG_OFFSET(C, _setMaxTexStages));
    addInt("_iNumTexStages", IG_OFFSET(C, _iNumTexStages), 1);
    addBool("_bPalettedTextureSupport", IG_OFFSET(C, _bPalettedTextureSupport));
    addBool("_bPackedTexture", IG_OFFSET(C, _bPackedTexture));
    addBool("_bTexComponentABGR", IG_OFFSET(C, _bTexComponentABGR));
    addBool("_bTexComponentBGRA", IG_OFFSET(C, _bTexComponentBGRA));
    addBool("_bTexCompressionS3TC", IG_OFFSET(C, _bTexCompressionS3TC));
    // The current id starts at -1 while the counter below starts at 1, so the first id the counter
    // holds does not match the current one in a new object.
    addInt("_idOfCurrentPalette", IG_OFFSET(C, _idOfCurrentPalette), -1);
    addUnsigned("_nextUnusedPaletteId", IG_OFFSET(C, _nextUnusedPaletteId), 1);
    addBool("_prefer16BitTextures", IG_OFFSET(C, _prefer16BitTextures));
}

// Creating an igVisualContext creates this class, and a stored context is
// written under the interface's name.
void registerAsVisualContext(igMetaObject* meta)
{
    // Both proxies store the address of a getClassMeta function, not its result, so the target
    // meta object is looked up when the proxy is called.
    meta->_writeProxy = &igVisualContext::getClassMeta;
    // This writes to the interface's meta object, not to the one passed in. The slot holds one
    // function, so another class assigning it later would replace this one.
    igVisualContext::getClassMeta()->_abstractProxy = &igOglVisualContext::getClassMeta;
}

} // namespace

IG_DEFINE_CLASS(
    igOglVisualContext, igVisualContext, false, &declareOglVisualContextFields, nullptr, &registerAsVisualContext)
