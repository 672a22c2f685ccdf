/*
 * Backs the blend-equation, decal, line-width and scissor interfaces with OpenGL calls.
 * Registration asks for the class metas of the interfaces and implementations; the class
 * definitions name the callbacks that declare fields with their defaults and point each
 * interface's abstract proxy at its OpenGL class. Blend equation and scissor send straight to the
 * current dispatch table, while decal and line width also need the visual context handed to attach
 * beforehand. The scissor keeps its settings in its own fields, so apply can send them again
 * later.
 */
#include "win32OGL/igOglContextExtensions.h"

#include "kit/core/KitFields.h"
#include "kit/graphics/igPointSpriteExt.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglVisualContext.h"

#include <bit>

namespace {

// The polygon-offset units per step of the decal flag: far enough to lift a
// decal over its coplanar base at every depth-buffer precision.
constexpr float kDecalUnitsPerStep = -100.0f;

template <class C> igMetaObject* metaOf()
{
    return C::_Meta;
}

void appendInt(igMetaObject* cls, const char* name, int offset, int32_t value)
{
    kit::appendField<igIntMetaField>(cls, name, offset)->setDefault32(static_cast<uint32_t>(value));
}

// The default is handed over as raw bits, so the float's pattern must be kept: 1.0f goes in as
// 0x3F800000. A plain integer cast would give 1, which reads back as a float close to zero.
void appendFloat(igMetaObject* cls, const char* name, int offset, float value)
{
    kit::appendField<igFloatMetaField>(cls, name, offset)->setDefault32(std::bit_cast<uint32_t>(value));
}

void declareDecalFields()
{
    using C = igOglDecalExt;
    // The reference is declared uncounted because the context owns the extension; counting it
    // would tie the two in a cycle.
    kit::appendObjectRef(metaOf<C>(), "_context", IG_OFFSET(C, _context), igOglVisualContext::getClassMeta(),
        { .construct = false, .counted = false, .stored = false });
    appendFloat(metaOf<C>(), "_offsetFactor", IG_OFFSET(C, _offsetFactor), 1.0f);
    appendFloat(metaOf<C>(), "_offsetUnits", IG_OFFSET(C, _offsetUnits), 0.0f);
    kit::appendField<igEnumMetaField>(metaOf<C>(), "_polygonOffsetMode", IG_OFFSET(C, _polygonOffsetMode))
        ->setDefault32(IG_GFX_DECAL_OFFSET_FILL);
}

void declareLineWidthFields()
{
    using C = igOglLineWidthExt;
    kit::appendObjectRef(metaOf<C>(), "_pOglVC", IG_OFFSET(C, _pOglVC), igOglVisualContext::getClassMeta(),
        { .construct = false, .counted = false, .stored = false });
}

void declareScissorFields()
{
    using C = igOglScissorExt;
    kit::appendField<igBoolMetaField>(metaOf<C>(), "_scissorEnable", IG_OFFSET(C, _scissorEnable))->setDefault32(0);
    appendInt(metaOf<C>(), "_scissorOrgX", IG_OFFSET(C, _scissorOrgX), 0);
    appendInt(metaOf<C>(), "_scissorOrgY", IG_OFFSET(C, _scissorOrgY), 0);
    // These defaults repeat the member initializers in the header, so change both together.
    appendInt(metaOf<C>(), "_scissorWidth", IG_OFFSET(C, _scissorWidth), 640);
    appendInt(metaOf<C>(), "_scissorHeight", IG_OFFSET(C, _scissorHeight), 480);
}

void proxyBlendEquation(igMetaObject*)
{
    igBlendEquationExt::getClassMeta()->_abstractProxy = &igOglBlendEquationExt::getClassMeta;
}

void proxyDecal(igMetaObject*)
{
    igDecalExt::getClassMeta()->_abstractProxy = &igOglDecalExt::getClassMeta;
}

void proxyLineWidth(igMetaObject*)
{
    igLineWidthExt::getClassMeta()->_abstractProxy = &igOglLineWidthExt::getClassMeta;
}

void proxyScissor(igMetaObject*)
{
    igScissorExt::getClassMeta()->_abstractProxy = &igOglScissorExt::getClassMeta;
}

// Any mode other than line or point, even one out of range, selects fill, so the result is a valid
// capability for Enable and Disable.
GLenum offsetCapability(int32_t mode)
{
    switch (mode) {
    case IG_GFX_DECAL_OFFSET_LINE:
        return GL_POLYGON_OFFSET_LINE;
    case IG_GFX_DECAL_OFFSET_POINT:
        return GL_POLYGON_OFFSET_POINT;
    default:
        return GL_POLYGON_OFFSET_FILL;
    }
}

void sendCapability(GLenum capability, bool on)
{
    GlApi* gl = currentGlApi();
    if (gl == nullptr)
        return;
    if (on) {
        gl->Enable(capability);
    } else {
        gl->Disable(capability);
    }
}

} // namespace

IG_DEFINE_CLASS(igOglBlendEquationExt, igBlendEquationExt, false, nullptr, nullptr, &proxyBlendEquation)
IG_DEFINE_CLASS(igOglDecalExt, igDecalExt, false, &declareDecalFields, nullptr, &proxyDecal)
IG_DEFINE_CLASS(igOglLineWidthExt, igLineWidthExt, false, &declareLineWidthFields, nullptr, &proxyLineWidth)
IG_DEFINE_CLASS(igOglScissorExt, igScissorExt, false, &declareScissorFields, nullptr, &proxyScissor)

void registerOglContextExtensions()
{
    // The interfaces without an OpenGL class here, such as igDisableExt and igPointSpriteExt, are
    // registered alone.
    igBlendEquationExt::getClassMeta();
    igOglBlendEquationExt::getClassMeta();
    igDecalExt::getClassMeta();
    igOglDecalExt::getClassMeta();
    igDisableExt::getClassMeta();
    igLineWidthExt::getClassMeta();
    igOglLineWidthExt::getClassMeta();
    igMultiTextureExt::getClassMeta();
    igScissorExt::getClassMeta();
    igOglScissorExt::getClassMeta();
    igUserUCodeExt::getClassMeta();
    igPointSpriteExt::getClassMeta();
}

// ---- blend equation

void igOglBlendEquationExt::apply()
{
    GlApi* gl = currentGlApi();
    // The pointer is filled exactly when the driver's strings name the
    // feature, so a null one means the driver has none.
    if (gl == nullptr || gl->BlendEquationEXT == nullptr)
        return;
    // An unknown _equation sends nothing and leaves the driver's present equation in force.
    switch (_equation) {
    case IG_GFX_BLEND_EQUATION_ADD:
        gl->BlendEquationEXT(GL_FUNC_ADD_EXT);
        break;
    case IG_GFX_BLEND_EQUATION_SUBTRACT:
        gl->BlendEquationEXT(GL_FUNC_SUBTRACT_EXT);
        break;
    case IG_GFX_BLEND_EQUATION_REVERSE_SUBTRACT:
        gl->BlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
        break;
    default:
        break;
    }
}

// ---- decal

void igOglDecalExt::attach(igContext* context)
{
    // The type test must come before the cast. A null or foreign context also clears an earlier
    // one, so attach(nullptr) detaches.
    _context = context != nullptr && context->isOfType(igOglVisualContext::getClassMeta())
        ? static_cast<igOglVisualContext*>(context)
        : nullptr;
}

void igOglDecalExt::setEnabled(uint32_t flag)
{
    // The capability is picked from the mode at the time of the call, so keep _polygonOffsetMode
    // the same between enabling and disabling. A flag of 3 enables it with units 3 * -100 = -300;
    // a flag of 0 disables it with units 0.
    sendCapability(offsetCapability(_polygonOffsetMode), flag != 0);
    _offsetFactor = 1.0f;
    // Zero times a negative step is -0, which a driver may keep as a change
    // of state; disabled is plain 0.
    _offsetUnits = flag != 0 ? static_cast<float>(flag) * kDecalUnitsPerStep : 0.0f;
    if (_context != nullptr)
        _context->setPolygonOffset(_offsetFactor, _offsetUnits);
    _decalOffset = flag;
}

// ---- line width

void igOglLineWidthExt::attach(igContext* context)
{
    _pOglVC = context != nullptr && context->isOfType(igOglVisualContext::getClassMeta())
        ? static_cast<igOglVisualContext*>(context)
        : nullptr;
}

void igOglLineWidthExt::setWidth(float width)
{
    // Returning before the store keeps _fWidth at the last width that was passed to a context.
    if (_pOglVC == nullptr)
        return;
    _pOglVC->setLineWidth(width);
    _fWidth = width;
}

// ---- scissor

void igOglScissorExt::setEnabled(bool on)
{
    // Stored before sending, so the wish survives a call made while no dispatch table is current.
    _scissorEnable = on;
    sendCapability(GL_SCISSOR_TEST, on);
}

void igOglScissorExt::setRegion(int x, int y, int width, int height)
{
    // OpenGL refuses a negative size and keeps its old region: so do we.
    if (width < 0 || height < 0)
        return;
    // A zero width or height is accepted and stored; with the test enabled, such a region lets no
    // pixel through.
    _scissorOrgX = x;
    _scissorOrgY = y;
    _scissorWidth = width;
    _scissorHeight = height;
    if (GlApi* gl = currentGlApi())
        gl->Scissor(x, y, width, height);
}

void igOglScissorExt::getRegion(int* x, int* y, int* width, int* height)
{
    // Each output is optional: a null pointer skips that value.
    if (x != nullptr)
        *x = _scissorOrgX;
    if (y != nullptr)
        *y = _scissorOrgY;
    if (width != nullptr)
        *width = _scissorWidth;
    if (height != nullptr)
        *height = _scissorHeight;
}

void igOglScissorExt::apply()
{
    // Replays the stored state through the normal setters, which store the same values again and
    // send them to the table now current.
    setEnabled(_scissorEnable);
    setRegion(_scissorOrgX, _scissorOrgY, _scissorWidth, _scissorHeight);
}
