// Matrix stacks of the OpenGL visual context. The context keeps its own
// stacks and, after every change of one OpenGL uses, loads the new top with
// glLoadMatrixf, so OpenGL holds exactly the tops and its own stacks are never
// pushed. Kit matrices are row-major with row vectors, which is OpenGL's
// column-major layout: they are handed over unchanged.
//
// Texture stacks 0-3 are sent only while their unit's texture matrix is
// enabled; the vertex-blend stacks are never sent and act only while vertex
// blending is on. A stack never loses its last matrix.
#include "win32OGL/igOglVisualContext.h"

#include "platform/gl/GlApi.h"

namespace {

constexpr const char* kModule = "win32OGL/matrix";

int textureUnitOf(int stack)
{
    return stack - IG_GFX_MATRIX_STACK_TEXTURE_0;
}

} // namespace

igMatrixStack* igOglVisualContext::stackOf(int stack)
{
    switch (stack) {
    case IG_GFX_MATRIX_STACK_PROJECTION:
        return _projMat;
    case IG_GFX_MATRIX_STACK_MODELVIEW:
        return _mvMat;
    case IG_GFX_MATRIX_STACK_TEXTURE_0:
    case IG_GFX_MATRIX_STACK_TEXTURE_1:
    case IG_GFX_MATRIX_STACK_TEXTURE_2:
    case IG_GFX_MATRIX_STACK_TEXTURE_3:
        return _texMat[textureUnitOf(stack)];
    case IG_GFX_MATRIX_STACK_VERTEX_BLEND_0:
    case IG_GFX_MATRIX_STACK_VERTEX_BLEND_1:
    case IG_GFX_MATRIX_STACK_VERTEX_BLEND_2:
    case IG_GFX_MATRIX_STACK_VERTEX_BLEND_3:
        return _blendMat[stack - IG_GFX_MATRIX_STACK_VERTEX_BLEND_0];
    default:
        return nullptr;
    }
}

bool igOglVisualContext::isBlendStack(int stack) const
{
    return stack >= IG_GFX_MATRIX_STACK_VERTEX_BLEND_0 && stack <= IG_GFX_MATRIX_STACK_VERTEX_BLEND_3;
}

igMatrixStack* igOglVisualContext::changeableStack(int stack)
{
    return isBlendStack(stack) && !_vtxBlendEnable ? nullptr : stackOf(stack);
}

igMatrixStack* igOglVisualContext::replaceableStack(int stack)
{
    // Pops and loads are not meant for the vertex-blend stacks: they say so
    // and still act while blending is on.
    if (isBlendStack(stack))
        setLastError(IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED, kModule, __LINE__);
    return changeableStack(stack);
}

void igOglVisualContext::sendStack(int stack)
{
    GlApi* gl = api();
    igMatrixStack* matrices = stackOf(stack);
    if (gl == nullptr || matrices == nullptr || matrices->top() == nullptr)
        return;
    const float* top = matrices->top()->m;
    switch (stack) {
    case IG_GFX_MATRIX_STACK_PROJECTION:
        gl->MatrixMode(GL_PROJECTION);
        gl->LoadMatrixf(top);
        break;
    case IG_GFX_MATRIX_STACK_MODELVIEW:
        gl->MatrixMode(GL_MODELVIEW);
        gl->LoadMatrixf(top);
        break;
    case IG_GFX_MATRIX_STACK_TEXTURE_0:
    case IG_GFX_MATRIX_STACK_TEXTURE_1:
    case IG_GFX_MATRIX_STACK_TEXTURE_2:
    case IG_GFX_MATRIX_STACK_TEXTURE_3:
        if (_texMatrixEnable[textureUnitOf(stack)]) {
            selectUnit(textureUnitOf(stack));
            gl->MatrixMode(GL_TEXTURE);
            gl->LoadMatrixf(top);
        }
        break;
    default:
        break; // vertex-blend stacks stay on this side
    }
}

void igOglVisualContext::setMatrixStackCapacity(int stack, int depth)
{
    igMatrixStack* matrices = stackOf(stack);
    if (matrices == nullptr || depth <= matrices->getCount())
        return;
    // The stack grows by its own rule; pushing up to the depth and popping
    // back leaves room for at least depth matrices and the stack as it was.
    int count = matrices->getCount();
    while (matrices->getCount() < depth)
        matrices->push();
    while (matrices->getCount() > count)
        matrices->pop();
}

int igOglVisualContext::getMatrixStackCapacity(int stack)
{
    igMatrixStack* matrices = changeableStack(stack);
    return matrices != nullptr ? matrices->getCapacity() : 0;
}

void igOglVisualContext::pushMatrix(int stack)
{
    if (igMatrixStack* matrices = changeableStack(stack))
        matrices->push();
}

void igOglVisualContext::popMatrix(int stack)
{
    igMatrixStack* matrices = replaceableStack(stack);
    if (matrices == nullptr)
        return;
    // The last matrix stays: there must always be a top to load.
    if (!matrices->pop()) {
        setLastError(IG_GFX_ERROR_CODE_MATRIX_STACK_UNDERFLOW, kModule, __LINE__);
        return;
    }
    sendStack(stack);
}

void igOglVisualContext::loadMatrix(int stack, const igMatrix44f& matrix)
{
    igMatrixStack* matrices = replaceableStack(stack);
    if (matrices == nullptr)
        return;
    if (igMatrix44f* top = matrices->top())
        *top = matrix;
    else
        matrices->pushPreMultiply(matrix);
    sendStack(stack);
}

void igOglVisualContext::pushMultMatrix(int stack, const igMatrix44f& matrix)
{
    if (igMatrixStack* matrices = changeableStack(stack)) {
        matrices->pushPreMultiply(matrix);
        sendStack(stack);
    }
}

void igOglVisualContext::pushPostMultMatrix(int stack, const igMatrix44f& matrix)
{
    if (igMatrixStack* matrices = changeableStack(stack)) {
        matrices->pushPostMultiply(matrix);
        sendStack(stack);
    }
}

void igOglVisualContext::multMatrix(int stack, const igMatrix44f& matrix)
{
    if (igMatrixStack* matrices = changeableStack(stack)) {
        matrices->preMultiply(matrix);
        sendStack(stack);
    }
}

void igOglVisualContext::postMultMatrix(int stack, const igMatrix44f& matrix)
{
    if (igMatrixStack* matrices = changeableStack(stack)) {
        matrices->postMultiply(matrix);
        sendStack(stack);
    }
}

void igOglVisualContext::getMatrix(int stack, igMatrix44f* matrix)
{
    igMatrixStack* matrices = stackOf(stack);
    if (matrices != nullptr && matrices->top() != nullptr && matrix != nullptr)
        *matrix = *matrices->top();
}

void igOglVisualContext::setTextureMatrixEnabled(int unit, bool on)
{
    if (unit < 0 || unit >= kMatrixUnits)
        return;
    GlApi* gl = api();
    bool canSelect = gl != nullptr && gl->ActiveTextureARB != nullptr;
    if (!canSelect && unit != 0)
        return;
    selectUnit(unit);
    _texMatrixEnable[unit] = on;
    if (gl == nullptr)
        return;
    gl->MatrixMode(GL_TEXTURE);
    if (!on)
        gl->LoadIdentity();
    else if (const igMatrix44f* top = _texMat[unit]->top())
        gl->LoadMatrixf(top->m);
}

bool igOglVisualContext::getTextureMatrixEnabled(int unit)
{
    return unit >= 0 && unit < kMatrixUnits && _texMatrixEnable[unit];
}

GLenum igOglVisualContext::applyMatrices()
{
    GlApi* gl = api();
    if (gl == nullptr)
        return GL_NO_ERROR;
    gl->MatrixMode(GL_PROJECTION);
    gl->LoadMatrixf(_projMat->top()->m);
    gl->MatrixMode(GL_MODELVIEW);
    gl->LoadMatrixf(_mvMat->top()->m);
    if (gl->ActiveTextureARB == nullptr) {
        gl->MatrixMode(GL_TEXTURE);
        gl->LoadMatrixf(_texMat[0]->top()->m);
    } else {
        for (int unit = 0; unit < kMatrixUnits; ++unit) {
            gl->ActiveTextureARB(GL_TEXTURE0_ARB + unit);
            gl->MatrixMode(GL_TEXTURE);
            gl->LoadMatrixf(_texMat[unit]->top()->m);
        }
        // The unit the context has selected is the one later calls (binds,
        // texture environment) rely on without selecting it again.
        gl->ActiveTextureARB(GL_TEXTURE0_ARB + _activeUnit);
    }
    return gl->GetError();
}
