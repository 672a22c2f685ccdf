// The render-state half of the OpenGL visual context: each setter stores its
// shadow field and sends the GL call when the value differs from what was
// last sent; getters answer from the shadow copy.
#include "win32OGL/igOglVisualContext.h"

#include "platform/gl/GlApi.h"
#include "win32OGL/igOglContextExtensions.h"
#include "win32OGL/igOglEnumTable.h"

namespace {

constexpr const char* kRenderStateModule = "win32OGL/context";

// Exact comparison, without tolerance: the smallest change in one component counts as a new
// colour.
bool sameColor(const igVec4f& a, const igVec4f& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

} // namespace

// A macro rather than a function, so that __LINE__ is the line of the setter that used it and an
// error can be traced to that setter.
#define IG_OGL_TRANSLATE(section, value, out)                                                                          \
    translate(ogl::section.first, ogl::section.count, value, out, kRenderStateModule, __LINE__)

// Fills the shadow fields only and calls no OpenGL; applyRenderState sends values later. Several
// differ from OpenGL's own initial state, such as LEQUAL instead of LESS for depth, so a fresh
// context does not match until they are sent.
void igOglVisualContext::initRenderStateDefaults()
{
    _alphaEnable = false;
    // With a reference of 0, GEQUAL lets every fragment through, so switching the alpha test on
    // changes nothing until a reference is set.
    _alphaFunc = IG_GFX_ALPHA_FUNCTION_GEQUAL;
    _alphaVal = 0;
    _clippingEnable = true;
    _colorMaskR = _colorMaskG = _colorMaskB = _colorMaskA = true;
    _shadingMode = IG_GFX_SHADING_MODE_SMOOTH;
    _cullFaceEnable = true;
    _cullFaceMode = IG_GFX_CULL_FACE_MODE_BACK;
    _depthTestEnable = true;
    _depthTestFunc = IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL;
    _depthWriteEnable = true;
    _renderMode = IG_GFX_RENDER_MODE_FILL;
    _renderSides = IG_GFX_RENDER_SIDE_FRONT_AND_BACK;
    _fogDensity = 0.01f;
    _fogMode = IG_GFX_FOG_MODE_LINEAR;
    _fogColor = { 1, 1, 1, 1 };
    _fogNear = 0;
    _fogFar = 10000;
    _specularEnable = false;
    _blendEnable = false;
    // The usual transparency: at a source alpha of 0.25 the result is a quarter source and three
    // quarters of what was there.
    _srcBlend = IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA;
    _dstBlend = IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA;
    _stencilState = false;
    _stencilRefVal = 0;
    _stencilRMask = 0xFFFFFFFFu;
    _stencilWMask = 0xFFFFFFFFu;
    _stencilFunc = IG_GFX_STENCIL_FUNCTION_ALWAYS;
    _stencilOpSF = _stencilOpZP = _stencilOpZF = IG_GFX_STENCIL_OPERATION_KEEP;
    _vtxBlendEnable = false;
    _polyOffsetFactor = _polyOffsetUnits = 0;
    _pointSize = 0;
    _lineWidth = 0;
    _iSwapInterval = 0;
    _bVideoFullscreen = false;
    _bInterlaced = false;
    _fRefreshRate = 0;
}

// Goes through the setters, so unlike initRenderStateDefaults it can reach OpenGL. The scissoring
// part is skipped when the context has no such extension.
void igOglVisualContext::afterDefaultRenderMode()
{
    setRenderSides(IG_GFX_RENDER_SIDE_FRONT_AND_BACK);
    if (_scissoringExt != nullptr) {
        _scissoringExt->setEnabled(false);
        _scissoringExt->setRegion(0, 0, 639, 479);
    }
}

void igOglVisualContext::afterDefaultModes()
{
    // The extension is looked up by name and may be absent; the cast relies on that name belonging
    // to an igDecalExt.
    if (auto* decal = static_cast<igDecalExt*>(getExtension("igDecalExt")))
        decal->setEnabled(0);
}

// Hands each setter its own shadow value. That would normally send nothing, as the value is
// unchanged; clearing the sent marks first is what makes the calls go out. The context to be
// filled must be current.
void igOglVisualContext::applyRenderState()
{
    // Whatever OpenGL holds now is unknown: send every state again.
    _sent.reset();
    setAlphaTestEnabled(_alphaEnable);
    setAlphaFunction(_alphaFunc);
    setAlphaReference(_alphaVal);
    setClippingEnabled(_clippingEnable);
    if (_scissoringExt != nullptr)
        _scissoringExt->apply();
    setColorMask(_colorMaskR, _colorMaskG, _colorMaskB, _colorMaskA);
    setShadingMode(_shadingMode);
    setCullFaceEnabled(_cullFaceEnable);
    setCullFaceMode(_cullFaceMode);
    setDepthTestEnabled(_depthTestEnable);
    setDepthFunction(_depthTestFunc);
    setDepthWriteEnabled(_depthWriteEnable);
    setRenderMode(_renderMode);
    setRenderSides(_renderSides);
    setFogDensity(_fogDensity);
    setFogMode(_fogMode);
    setFogColor(_fogColor);
    setFogStart(_fogNear);
    setFogEnd(_fogFar);
    setBlendingEnabled(_blendEnable);
    setBlendSourceFunction(getBlendSourceFunction());
    setBlendDestinationFunction(getBlendDestinationFunction());
    setStencilEnabled(_stencilState);
    // The order is stencil fail, depth fail, depth pass, as in glStencilOp, so ZF comes before ZP.
    setStencilOperations(_stencilOpSF, _stencilOpZF, _stencilOpZP);
    setStencilFunction(_stencilFunc);
    setStencilReference(_stencilRefVal);
    setStencilReadMask(_stencilRMask);
    setStencilWriteMask(_stencilWMask);
}

// ---- alpha test

void igOglVisualContext::setAlphaTestEnabled(bool on)
{
    // update stores the value and tells whether OpenGL has to hear of it: when it changed, or when
    // its mark is not set since the last reset. The other single-value setters work the same way.
    if (update(_alphaEnable, on, kSentAlphaTest))
        sendCapability(GL_ALPHA_TEST, on);
}

// glAlphaFunc takes function and reference together, so both setters share one sent mark and end
// here. The shadow holds the kit's constant, which is translated again for the call.
void igOglVisualContext::sendAlphaFunction()
{
    GLenum function = 0;
    if (IG_OGL_TRANSLATE(kAlphaFunctions, _alphaFunc, &function))
        api()->AlphaFunc(function, _alphaVal);
}

void igOglVisualContext::setAlphaFunction(int function)
{
    // The translation serves only as a check. An unknown function returns before update, so the
    // shadow field never holds a value that sendAlphaFunction could not translate.
    GLenum unused = 0;
    if (!IG_OGL_TRANSLATE(kAlphaFunctions, function, &unused))
        return;
    if (update(_alphaFunc, function, kSentAlphaFunction))
        sendAlphaFunction();
}

void igOglVisualContext::setAlphaReference(float reference)
{
    // The reference is stored as given, while OpenGL clamps it to 0 to 1: after setting 1.5 the
    // shadow says 1.5 and the test uses 1.
    if (update(_alphaVal, reference, kSentAlphaFunction))
        sendAlphaFunction();
}

// ---- colour mask, normals, shading, culling, depth

void igOglVisualContext::setColorMask(bool red, bool green, bool blue, bool alpha)
{
    // Compared before the fields are overwritten; afterwards the difference would be lost. One
    // mark covers the four channels because glColorMask sets them together.
    bool changed = _colorMaskR != red || _colorMaskG != green || _colorMaskB != blue || _colorMaskA != alpha;
    _colorMaskR = red;
    _colorMaskG = green;
    _colorMaskB = blue;
    _colorMaskA = alpha;
    if (mustSend(kSentColorMask, changed))
        api()->ColorMask(red, green, blue, alpha);
}

// The four pointers are written without a check, so none may be null.
void igOglVisualContext::getColorMask(bool* red, bool* green, bool* blue, bool* alpha)
{
    *red = _colorMaskR;
    *green = _colorMaskG;
    *blue = _colorMaskB;
    *alpha = _colorMaskA;
}

// OpenGL then rescales normals to unit length after the modelview transform, which lighting needs
// when that matrix scales.
void igOglVisualContext::setNormalizeNormalsEnabled(bool on)
{
    if (update(_bNormalizeNormalsState, on, kSentNormalize))
        sendCapability(GL_NORMALIZE, on);
}

void igOglVisualContext::setShadingMode(int mode)
{
    GLenum model = 0;
    if (!IG_OGL_TRANSLATE(kShadingModes, mode, &model))
        return;
    if (update(_shadingMode, mode, kSentShading))
        api()->ShadeModel(model);
}

void igOglVisualContext::setCullFaceEnabled(bool on)
{
    if (update(_cullFaceEnable, on, kSentCullFace))
        sendCapability(GL_CULL_FACE, on);
}

void igOglVisualContext::setCullFaceMode(int mode)
{
    GLenum face = 0;
    if (!IG_OGL_TRANSLATE(kCullFaceModes, mode, &face))
        return;
    if (update(_cullFaceMode, mode, kSentCullMode))
        api()->CullFace(face);
}

// With the test off OpenGL writes no depth either, whatever the write mask says. To write depth
// without testing, keep the test on with an always-passing function.
void igOglVisualContext::setDepthTestEnabled(bool on)
{
    if (update(_depthTestEnable, on, kSentDepthTest))
        sendCapability(GL_DEPTH_TEST, on);
}

void igOglVisualContext::setDepthFunction(int function)
{
    GLenum glFunction = 0;
    if (!IG_OGL_TRANSLATE(kDepthFunctions, function, &glFunction))
        return;
    if (update(_depthTestFunc, function, kSentDepthFunction))
        api()->DepthFunc(glFunction);
}

void igOglVisualContext::setDepthWriteEnabled(bool on)
{
    // The mask also governs glClear: while it is off, clearing the depth buffer has no effect.
    if (update(_depthWriteEnable, on, kSentDepthMask))
        api()->DepthMask(on);
}

// ---- polygon mode

void igOglVisualContext::sendPolygonMode()
{
    // glPolygonMode needs face and mode at once, so setRenderMode and setRenderSides share this
    // call and one sent mark. If either fails to translate, nothing is sent.
    GLenum face = 0;
    GLenum mode = 0;
    if (IG_OGL_TRANSLATE(kRenderSides, _renderSides, &face) && IG_OGL_TRANSLATE(kRenderModes, _renderMode, &mode))
        api()->PolygonMode(face, mode);
}

void igOglVisualContext::setRenderMode(int mode)
{
    GLenum unused = 0;
    if (!IG_OGL_TRANSLATE(kRenderModes, mode, &unused))
        return;
    if (update(_renderMode, mode, kSentPolygonMode))
        sendPolygonMode();
}

// glPolygonMode changes only the faces named. After FRONT_AND_BACK with fill, choosing the front
// side and then lines leaves back faces filled.
void igOglVisualContext::setRenderSides(int sides)
{
    GLenum unused = 0;
    if (!IG_OGL_TRANSLATE(kRenderSides, sides, &unused))
        return;
    if (update(_renderSides, sides, kSentPolygonMode))
        sendPolygonMode();
}

// ---- fog

void igOglVisualContext::setFogEnabled(bool on)
{
    if (update(_fogEnable, on, kSentFog))
        sendCapability(GL_FOG, on);
}

// Density counts only in the exponential fog modes; start and end count only in the linear one.
// Each is kept and sent whatever the mode, so they can be set in any order.
void igOglVisualContext::setFogDensity(float density)
{
    if (update(_fogDensity, density, kSentFogDensity))
        api()->Fogf(GL_FOG_DENSITY, density);
}

void igOglVisualContext::setFogMode(int mode)
{
    GLenum glMode = 0;
    if (!IG_OGL_TRANSLATE(kFogModes, mode, &glMode))
        return;
    if (update(_fogMode, mode, kSentFogMode))
        api()->Fogi(GL_FOG_MODE, static_cast<GLint>(glMode));
}

void igOglVisualContext::setFogColor(const igVec4f& color)
{
    // Must be worked out before the assignment below, which would make both colours equal. The
    // send then passes the address of x and OpenGL reads four floats from there, so igVec4f must
    // keep x, y, z and w next to each other in that order.
    bool changed = !sameColor(_fogColor, color);
    _fogColor = color;
    if (mustSend(kSentFogColor, changed))
        api()->Fogfv(GL_FOG_COLOR, &_fogColor.x);
}

void igOglVisualContext::setFogStart(float start)
{
    if (update(_fogNear, start, kSentFogStart))
        api()->Fogf(GL_FOG_START, start);
}

void igOglVisualContext::setFogEnd(float end)
{
    // Linear fog keeps (end - distance) / (end - start) of the fragment's colour. With the
    // defaults 0 and 10000, a fragment at 2500 keeps 0.75 and takes 0.25 of the fog colour.
    if (update(_fogFar, end, kSentFogEnd))
        api()->Fogf(GL_FOG_END, end);
}

// ---- blending

void igOglVisualContext::setBlendingEnabled(bool on)
{
    if (update(_blendEnable, on, kSentBlend))
        sendCapability(GL_BLEND, on);
}

// Sends the stored pair, since glBlendFunc has no way to set one half alone.
void igOglVisualContext::sendBlendFunction()
{
    GLenum source = 0;
    GLenum destination = 0;
    if (IG_OGL_TRANSLATE(kBlendFunctions, _srcBlend, &source)
        && IG_OGL_TRANSLATE(kBlendFunctions, _dstBlend, &destination))
        api()->BlendFunc(source, destination);
}

void igOglVisualContext::setBlendSourceFunction(int function)
{
    // The other half is passed along from the shadow, so both single setters share the check and
    // the sent mark of setBlendFunctions.
    setBlendFunctions(function, _dstBlend);
}

void igOglVisualContext::setBlendDestinationFunction(int function)
{
    setBlendFunctions(_srcBlend, function);
}

void igOglVisualContext::setBlendFunctions(int source, int destination)
{
    GLenum unused = 0;
    // Both halves are checked before either is stored: one bad value rejects the pair and the
    // earlier one stays in force.
    if (!IG_OGL_TRANSLATE(kBlendFunctions, source, &unused) || !IG_OGL_TRANSLATE(kBlendFunctions, destination, &unused))
        return;
    bool changed = _srcBlend != source || _dstBlend != destination;
    _srcBlend = source;
    _dstBlend = destination;
    // Storing both first means a change of both goes out as one call, never as a mix of old and
    // new.
    if (mustSend(kSentBlendFunction, changed))
        sendBlendFunction();
}

// ---- stencil

void igOglVisualContext::setStencilEnabled(bool on)
{
    if (update(_stencilState, on, kSentStencilTest))
        sendCapability(GL_STENCIL_TEST, on);
}

// Function, reference and read mask travel in one glStencilFunc call, so their three setters share
// a sent mark and each sends all three current values.
void igOglVisualContext::sendStencilFunction()
{
    GLenum function = 0;
    if (IG_OGL_TRANSLATE(kStencilFunctions, _stencilFunc, &function))
        api()->StencilFunc(function, _stencilRefVal, _stencilRMask);
}

void igOglVisualContext::setStencilFunction(int function)
{
    GLenum unused = 0;
    if (!IG_OGL_TRANSLATE(kStencilFunctions, function, &unused))
        return;
    if (update(_stencilFunc, function, kSentStencilFunction))
        sendStencilFunction();
}

void igOglVisualContext::setStencilReference(int reference)
{
    // The read mask is applied to both sides of the comparison: reference 0x12 under mask 0x0F is
    // compared as 2.
    if (update(_stencilRefVal, reference, kSentStencilFunction))
        sendStencilFunction();
}

void igOglVisualContext::setStencilReadMask(uint32_t mask)
{
    if (update(_stencilRMask, mask, kSentStencilFunction))
        sendStencilFunction();
}

void igOglVisualContext::setStencilWriteMask(uint32_t mask)
{
    // Separate from the read mask, with its own mark and OpenGL call. It limits glClear as well:
    // stencil bits masked out here survive a clear.
    if (update(_stencilWMask, mask, kSentStencilMask))
        api()->StencilMask(mask);
}

// Takes the operations in glStencilOp's order: stencil test failed, depth test failed, both
// passed. All three must translate before one is stored, so a bad value leaves the old set whole.
void igOglVisualContext::setStencilOperations(int fail, int depthFail, int depthPass)
{
    GLenum glFail = 0;
    GLenum glDepthFail = 0;
    GLenum glDepthPass = 0;
    if (!IG_OGL_TRANSLATE(kStencilOperations, fail, &glFail)
        || !IG_OGL_TRANSLATE(kStencilOperations, depthFail, &glDepthFail)
        || !IG_OGL_TRANSLATE(kStencilOperations, depthPass, &glDepthPass))
        return;
    bool changed = _stencilOpSF != fail || _stencilOpZF != depthFail || _stencilOpZP != depthPass;
    _stencilOpSF = fail;
    _stencilOpZF = depthFail;
    _stencilOpZP = depthPass;
    if (mustSend(kSentStencilOperation, changed))
        api()->StencilOp(glFail, glDepthFail, glDepthPass);
}

// Answers in the order setStencilOperations takes them; the three pointers must not be null.
void igOglVisualContext::getStencilOperations(int* fail, int* depthFail, int* depthPass)
{
    *fail = _stencilOpSF;
    *depthFail = _stencilOpZF;
    *depthPass = _stencilOpZP;
}

// ---- polygon offset, points, lines

void igOglVisualContext::setPolygonOffset(float factor, float units)
{
    // Factor and units go out together. Factor scales with the polygon's depth slope and units
    // adds a constant step, so a polygon facing the viewer squarely is moved by units alone.
    bool changed = _polyOffsetFactor != factor || _polyOffsetUnits != units;
    _polyOffsetFactor = factor;
    _polyOffsetUnits = units;
    if (mustSend(kSentPolygonOffset, changed))
        api()->PolygonOffset(factor, units);
}

void igOglVisualContext::getPolygonOffset(float* factor, float* units)
{
    *factor = _polyOffsetFactor;
    *units = _polyOffsetUnits;
}

void igOglVisualContext::setPointSize(float size)
{
    if (update(_pointSize, size, kSentPointSize))
        api()->PointSize(size);
}

void igOglVisualContext::setLineWidth(float width)
{
    if (update(_lineWidth, width, kSentLineWidth))
        api()->LineWidth(width);
}

// ---- lighting switch and material

void igOglVisualContext::setLightingEnabled(bool on)
{
    // sendStateToNewContext reads the same field to restore the switch after a change of context.
    if (update(_bLightingEnabled, on, kSentLighting))
        sendCapability(GL_LIGHTING, on);
}

// Material values are sent on each call without comparing them to the shadow. While colour
// material is on, glColor changes OpenGL's material without touching the shadow, so an equal
// shadow value would not prove that OpenGL still holds it. Without an API only the shadow is kept.
void igOglVisualContext::sendMaterialColor(GLenum parameter, const igVec4f& color)
{
    if (GlApi* gl = api())
        gl->Materialfv(_currentMaterial.face, parameter, &color.x);
}

void igOglVisualContext::setMaterialDiffuse(const igVec4f& color)
{
    _currentMaterial.diffuse = color;
    sendMaterialColor(GL_DIFFUSE, color);
}

void igOglVisualContext::setMaterialAmbient(const igVec4f& color)
{
    _currentMaterial.ambient = color;
    sendMaterialColor(GL_AMBIENT, color);
}

void igOglVisualContext::setMaterialEmissive(const igVec4f& color)
{
    _currentMaterial.emissive = color;
    sendMaterialColor(GL_EMISSION, color);
}

void igOglVisualContext::setMaterialSpecular(const igVec4f& color)
{
    _currentMaterial.specular = color;
    // While specular is off the colour is only remembered; setSpecularEnabled sends it when
    // switched on.
    if (_specularEnable)
        sendMaterialColor(GL_SPECULAR, color);
}

void igOglVisualContext::setMaterialShininess(float shininess)
{
    _currentMaterial.shininess = shininess;
    if (GlApi* gl = api())
        gl->Materialf(_currentMaterial.face, GL_SHININESS, shininess);
}

// Same rules as the single setters, including the held-back specular colour. The values go to the
// face chosen by setMaterialSide, so choose the side first.
void igOglVisualContext::setMaterial(
    const igVec4f& ambient, const igVec4f& diffuse, const igVec4f& specular, const igVec4f& emissive, float shininess)
{
    _currentMaterial.ambient = ambient;
    _currentMaterial.diffuse = diffuse;
    _currentMaterial.specular = specular;
    _currentMaterial.emissive = emissive;
    _currentMaterial.shininess = shininess;
    sendMaterialColor(GL_AMBIENT, ambient);
    if (_specularEnable)
        sendMaterialColor(GL_SPECULAR, specular);
    sendMaterialColor(GL_EMISSION, emissive);
    sendMaterialColor(GL_DIFFUSE, diffuse);
    if (GlApi* gl = api())
        gl->Materialf(_currentMaterial.face, GL_SHININESS, shininess);
}

// Specular has no OpenGL switch here: off means sending black, which removes the highlight, while
// the stored colour is kept for switching on again.
void igOglVisualContext::setSpecularEnabled(bool on)
{
    static constexpr igVec4f kBlack = { 0, 0, 0, 1 };
    _specularEnable = on;
    sendMaterialColor(GL_SPECULAR, on ? _currentMaterial.specular : kBlack);
}

void igOglVisualContext::setColorMaterialMode(int component)
{
    _currentMaterial.colorMaterialMode = component;
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    // Indexed by distance from the AMBIENT constant, so the order must follow the kit's constants
    // from AMBIENT to EMISSIVE. A component outside that range, other than NONE, is stored but
    // changes nothing in OpenGL.
    static constexpr GLenum kComponents[]
        = { GL_AMBIENT, GL_DIFFUSE, GL_AMBIENT_AND_DIFFUSE, GL_SPECULAR, GL_EMISSION };
    if (component == IG_GFX_MATERIAL_COMPONENT_NONE) {
        gl->Disable(GL_COLOR_MATERIAL);
    } else if (component >= IG_GFX_MATERIAL_COMPONENT_AMBIENT && component <= IG_GFX_MATERIAL_COMPONENT_EMISSIVE) {
        gl->Enable(GL_COLOR_MATERIAL);
        gl->ColorMaterial(_currentMaterial.face, kComponents[component - IG_GFX_MATERIAL_COMPONENT_AMBIENT]);
    }
}

// Sends nothing itself: it only decides which face later material calls address, and values
// already sent stay on the face they went to.
void igOglVisualContext::setMaterialSide(int side)
{
    static constexpr GLenum kFaces[] = { GL_FRONT, GL_BACK, GL_FRONT_AND_BACK };
    // The side is used directly as index, so the kit's constants must run 0, 1, 2 in the table's
    // order. Any other side keeps the previous face.
    if (side >= IG_GFX_MATERIAL_SIDE_FRONT && side <= IG_GFX_MATERIAL_SIDE_FRONT_AND_BACK)
        _currentMaterial.face = kFaces[side];
}
