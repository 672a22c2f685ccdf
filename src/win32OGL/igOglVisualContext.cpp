#include "win32OGL/igOglVisualContext.h"

#include "win32OGL/igOglContextExtensions.h"

#include "kit/core/igRegistry.h"
#include "kit/core/igTimer.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igPrimLengthArray.h"
#include "kit/graphics/igVertexArray.h"
#include "platform/gl/GlApi.h"
#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxText.h"
#include "win32OGL/igOglEnumTable.h"

#include <algorithm>

namespace {

constexpr const char* kVisualContextModule = "win32OGL/context";
constexpr const char* kVisualTextureModule = "win32OGL/texture";

// Fixed answers of getCapability: what any window of this back end offers.
constexpr int kMaxSizeX = 1600;
constexpr int kMaxSizeY = 1200;
constexpr int kMaxColorBits = 24;
constexpr int kMaxAlphaBits = 8;
constexpr int kMaxDepthBits = 32;

// Red in the low byte (igVec4f::packColor order 1).
constexpr int kColorOrder = IG_COLOR_ORDER_ABGR;

int queryInteger(GlApi* api, GLenum name, int fallback)
{
    if (api == nullptr || api->GetIntegerv == nullptr)
        return fallback;
    GLint value = fallback;
    api->GetIntegerv(name, &value);
    return value;
}

} // namespace

void igOglVisualContext::userConstruct()
{
    igVisualContext::userConstruct();
    _lastError = IG_GFX_ERROR_CODE_OK;
    initRenderStateDefaults();
    initLightState();
    _vMask = 0xFFFFFFFFu;
    _currentColor = 0xFFFFFFFFu;
    _contextState = 1;
    _windowDevice = nullptr;
    _windowContext = nullptr;
    _windowHandle = nullptr;
    _currentTex = -1;
    for (int unit = 0; unit < kTrackedUnits; ++unit) {
        _texStageEnable[unit] = false;
        _texStageFunc[unit] = IG_GFX_TEXTURE_FUNCTION_REPLACE;
        _texStageCoordSource[unit] = IG_GFX_TEXTURE_COORD_SOURCE_VERTEX;
        _texStageCoordIndex[unit] = 0;
        _iCurrentTex[unit] = -1;
    }
    forEachMatrixStack([](igMatrixStack*& stack) {
        stack = igMatrixStack::create();
        stack->pushPreMultiply(igMatrix44fIdentity);
    });
    // The extension list is taken at the first query: the extensions must be
    // registered before it.
    registerOglContextExtensions();
    _scissoringExt = static_cast<igOglScissorExt*>(getExtension("igOglScissorExt"));
}

void igOglVisualContext::userDestruct()
{
    setVertexArray(nullptr);
    setIndexArray(nullptr);
    setPrimLengthArray(nullptr);
    releaseLightState();
    releaseTextureState();
    releaseDisplayLists();
    releaseRenderDestinations();
    deleteWindowContext();
    forEachMatrixStack([](igMatrixStack*& stack) {
        if (stack)
            stack->release();
        stack = nullptr;
    });
    // The members (stacks, tables) go with the object itself; the destructor
    // of a kit object runs after its field passes.
    igVisualContext::userDestruct();
}

GlApi* igOglVisualContext::api()
{
    return currentGlApi();
}

bool igOglVisualContext::mustSend(SentState state, bool changed)
{
    if (api() == nullptr)
        return false;
    if (_sent.test(state) && !changed)
        return false;
    _sent.set(state);
    return true;
}

bool igOglVisualContext::translate(int section, int count, int kitValue, GLenum* out, const char* module, int line)
{
    uint32_t value = 0;
    if (!ogl::translate({ section, count }, kitValue, &value)) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, module, line);
        return false;
    }
    *out = value;
    return true;
}

void igOglVisualContext::sendCapability(GLenum capability, bool on)
{
    if (GlApi* gl = api())
        on ? gl->Enable(capability) : gl->Disable(capability);
}

bool igOglVisualContext::checkUnit(int unit, const char* module, int line)
{
    int units = std::min(_iNumTexStages, static_cast<int32_t>(kTrackedUnits));
    if (unit >= 0 && unit < units)
        return true;
    setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, module, line);
    return false;
}

void igOglVisualContext::selectUnit(int unit)
{
    GlApi* gl = api();
    if (gl != nullptr && gl->ActiveTextureARB != nullptr) {
        gl->ActiveTextureARB(GL_TEXTURE0_ARB + unit);
        _activeUnit = unit;
    }
}

// ---- frame statistics, capabilities

int igOglVisualContext::drawText(int x, int y, const char* text)
{
    if (_windowDevice == nullptr || text == nullptr)
        return 0;
    return drawGlxText(*static_cast<GlxDevice*>(_windowDevice), x, y, text) ? 1 : 0;
}

int igOglVisualContext::getCapability(int capability)
{
    switch (capability) {
    case IG_GFX_CAPABILITY_MAX_SIZE_X:
        return kMaxSizeX;
    case IG_GFX_CAPABILITY_MAX_SIZE_Y:
        return kMaxSizeY;
    case IG_GFX_CAPABILITY_MAX_COLOR_BITS:
        return kMaxColorBits;
    case IG_GFX_CAPABILITY_MAX_ALPHA_BITS:
        return kMaxAlphaBits;
    case IG_GFX_CAPABILITY_MAX_DEPTH_BITS:
        return kMaxDepthBits;
    case IG_GFX_CAPABILITY_MAX_STENCIL_BITS:
    case IG_GFX_CAPABILITY_MAX_OFFSCREEN_RENDER_BUFFERS:
    case IG_GFX_CAPABILITY_MAX_OFFSCREEN_BUFFERS:
    case IG_GFX_CAPABILITY_MAX_VERTEX_BLEND_MATRICES:
    case IG_GFX_CAPABILITY_MAX_NUM_VERTEX_SHADER_CONSTANTS:
    case IG_GFX_CAPABILITY_HARDWARE_VERTEX_SHADER_SUPPORT:
    case IG_GFX_CAPABILITY_HARDWARE_PIXEL_SHADER_SUPPORT:
        return 0;
    case IG_GFX_CAPABILITY_MAX_TEXTURE_SIZE:
        return queryInteger(api(), GL_MAX_TEXTURE_SIZE, 0);
    case IG_GFX_CAPABILITY_MAX_TEXTURE_STAGES:
        return _iNumTexStages;
    case IG_GFX_CAPABILITY_MAX_LIGHTS:
        return queryInteger(api(), GL_MAX_LIGHTS, 0);
    case IG_GFX_CAPABILITY_MAX_VISIBLE_BUFFERS:
    case IG_GFX_CAPABILITY_CURRENT_TEXTURE_SETUP_SUPPORTED:
        return 1;
    case IG_GFX_CAPABILITY_DOT_PRODUCT_3_TEXTURE_FUNCTION_SUPPORTED:
        return _bArbTextureEnvDot3Support ? 1 : 0;
    case IG_GFX_CAPABILITY_HARDWARE_S3TC_DXT1_SUPPORT:
    case IG_GFX_CAPABILITY_HARDWARE_S3TC_DXT3_SUPPORT:
    case IG_GFX_CAPABILITY_HARDWARE_S3TC_DXT5_SUPPORT:
        return _bTexCompressionS3TC ? 1 : 0;
    default:
        return -1;
    }
}

// ---- arrays

namespace {

template <class Array> void holdArray(Array*& slot, Array* array)
{
    igAddRef(array);
    igRelease(slot);
    slot = array;
}

} // namespace

void igOglVisualContext::setVertexArray(igVertexArray* array)
{
    holdArray(_pVertexArray, array);
}

void igOglVisualContext::setIndexArray(igIndexArray* array)
{
    holdArray(_pIndexArray, array);
}

void igOglVisualContext::setPrimLengthArray(igPrimLengthArray* array)
{
    holdArray(_pStripLengthArray, array);
}

// ---- frames

bool igOglVisualContext::beginFrame()
{
    ensureContext();
    _frameStartTime = _timer != nullptr ? static_cast<float>(_timer->getElapsedSeconds()) : 0.0f;
    return true;
}

void igOglVisualContext::endFrame()
{
    float frameTime = 0;
    if (_showFrameRate && _timer != nullptr) {
        frameTime = static_cast<float>(_timer->getElapsedSeconds());
        _timer->restart();
    }
    if (_windowDevice != nullptr)
        swapGlxBuffers(*static_cast<GlxDevice*>(_windowDevice));
    if (_showFrameRate) {
        accumulateFrameTime(frameTime, frameTime - _frameStartTime);
        reservedHook(frameTime);
        _primitiveCount = 0;
    }
}

// ---- colour

void igOglVisualContext::setColor(uint32_t color)
{
    _currentColor = color;
    if (GlApi* gl = api()) {
        // The packed word's bytes in memory are red, green, blue, alpha.
        GLubyte bytes[4] = { static_cast<GLubyte>(color), static_cast<GLubyte>(color >> 8),
            static_cast<GLubyte>(color >> 16), static_cast<GLubyte>(color >> 24) };
        gl->Color4ubv(bytes);
    }
}

void igOglVisualContext::setColorf(float red, float green, float blue, float alpha)
{
    igVec4f color = { red, green, blue, alpha };
    _currentColor = color.packColor(kColorOrder);
    if (GlApi* gl = api())
        gl->Color4fv(&color.x);
}

void igOglVisualContext::getColorf(float* red, float* green, float* blue, float* alpha)
{
    *red = (_currentColor & 0xFF) / 255.0f;
    *green = ((_currentColor >> 8) & 0xFF) / 255.0f;
    *blue = ((_currentColor >> 16) & 0xFF) / 255.0f;
    *alpha = ((_currentColor >> 24) & 0xFF) / 255.0f;
}

// ---- texture units

void igOglVisualContext::setTextureEnabled(int unit, bool on)
{
    if (!checkUnit(unit, kVisualTextureModule, __LINE__))
        return;
    selectUnit(unit);
    _texStageEnable[unit] = on;
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    if (on)
        gl->Enable(GL_TEXTURE_2D);
    if (gl->ClientActiveTextureARB != nullptr) {
        gl->ClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
        if (_bVertexArraySupport)
            on ? gl->EnableClientState(GL_TEXTURE_COORD_ARRAY) : gl->DisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    if (!on)
        gl->Disable(GL_TEXTURE_2D);
}

bool igOglVisualContext::getTextureEnabled(int unit)
{
    return checkUnit(unit, kVisualTextureModule, __LINE__) && _texStageEnable[unit];
}

int igOglVisualContext::getBoundTexture(int unit)
{
    return checkUnit(unit, kVisualTextureModule, __LINE__) ? _iCurrentTex[unit] : -1;
}

void igOglVisualContext::setTextureFunction(int unit, int function)
{
    GLenum mode = 0;
    if (!checkUnit(unit, kVisualTextureModule, __LINE__)
        || !translate(ogl::kTextureFunctions.first, ogl::kTextureFunctions.count, function, &mode, kVisualTextureModule,
            __LINE__))
        return;
    selectUnit(unit);
    _texStageFunc[unit] = function;
    _bCombinerMode = false;
    if (GlApi* gl = api())
        gl->TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, static_cast<GLint>(mode));
}

int igOglVisualContext::getTextureFunction(int unit)
{
    return checkUnit(unit, kVisualTextureModule, __LINE__) ? _texStageFunc[unit] : -1;
}

void igOglVisualContext::setTextureCoordSource(int unit, int source, int coordinateSet)
{
    if (!checkUnit(unit, kVisualTextureModule, __LINE__))
        return;
    selectUnit(unit);
    if (source == IG_GFX_TEXTURE_COORD_SOURCE_VERTEX && coordinateSet < 0)
        coordinateSet = 0;
    _texStageCoordSource[unit] = source;
    _texStageCoordIndex[unit] = coordinateSet;
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    switch (source) {
    case IG_GFX_TEXTURE_COORD_SOURCE_VERTEX:
        for (GLenum generation : { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_Q, GL_TEXTURE_GEN_R })
            gl->Disable(generation);
        break;
    case IG_GFX_TEXTURE_COORD_SOURCE_CAMERA_SPACE_POSITION: {
        // Eye planes are taken through the model-view matrix in force: with
        // the identity the coordinates are the eye-space position itself.
        static constexpr GLfloat kPlanes[4][4] = { { 1, 0, 0, 0 }, { 0, 1, 0, 0 }, { 0, 0, 1, 0 }, { 0, 0, 0, 1 } };
        static constexpr GLenum kCoordinates[4] = { GL_S, GL_T, GL_R, GL_Q };
        static constexpr GLenum kGenerations[4]
            = { GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q };
        pushMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
        loadMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, igMatrix44fIdentity);
        for (int i = 0; i < 4; ++i) {
            gl->TexGeni(kCoordinates[i], GL_TEXTURE_GEN_MODE, GL_EYE_LINEAR);
            gl->TexGenfv(kCoordinates[i], GL_EYE_PLANE, kPlanes[i]);
            gl->Enable(kGenerations[i]);
        }
        popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
        break;
    }
    case IG_GFX_TEXTURE_COORD_SOURCE_SPHERE_MAP:
        gl->TexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gl->TexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
        gl->Enable(GL_TEXTURE_GEN_S);
        gl->Enable(GL_TEXTURE_GEN_T);
        gl->Disable(GL_TEXTURE_GEN_Q);
        gl->Disable(GL_TEXTURE_GEN_R);
        break;
    default:
        break;
    }
}

void igOglVisualContext::getTextureCoordSource(int unit, int* source, int* coordinateSet)
{
    if (!checkUnit(unit, kVisualTextureModule, __LINE__))
        return;
    *source = _texStageCoordSource[unit];
    *coordinateSet = _texStageCoordIndex[unit];
}

// ---- clear values and viewport

void igOglVisualContext::setClearColor(uint32_t color)
{
    _clearColor.unpackColor(kColorOrder, color);
}

void igOglVisualContext::setClearColorf(float red, float green, float blue, float alpha)
{
    _clearColor = { red, green, blue, alpha };
}

uint32_t igOglVisualContext::getClearColor()
{
    return _clearColor.packColor(kColorOrder);
}

void igOglVisualContext::getClearColorf(float* red, float* green, float* blue, float* alpha)
{
    *red = _clearColor.x;
    *green = _clearColor.y;
    *blue = _clearColor.z;
    *alpha = _clearColor.w;
}

void igOglVisualContext::setViewport(int x, int y, int width, int height)
{
    _vpX = x;
    _vpY = y;
    _vpW = width;
    _vpH = height;
    if (GlApi* gl = api())
        gl->Viewport(x, y, width, height);
}

void igOglVisualContext::getViewport(int* x, int* y, int* width, int* height)
{
    *x = _vpX;
    *y = _vpY;
    *width = _vpW;
    *height = _vpH;
}

// ---- display properties

igResult igOglVisualContext::setDisplayProperties(const igDisplayProperties* properties)
{
    if (properties == nullptr)
        return kFailure;
    _bVideoFullscreen = properties->fullScreen != 0;
    setSwapInterval(properties->swapInterval);
    _bInterlaced = properties->interlaced != 0;
    _fRefreshRate = properties->refreshRate;
    return kSuccess;
}

igResult igOglVisualContext::setSwapInterval(int interval)
{
    if (_contextState == 1) {
        // No GL context yet: the interval is applied when it is made.
        _iSwapInterval = interval;
        return kSuccess;
    }
    _iSwapInterval = 0;
    GlApi* gl = api();
    if (gl == nullptr || _windowDevice == nullptr
        || !setGlxSwapInterval(*gl, *static_cast<GlxDevice*>(_windowDevice), interval))
        return kFailure;
    _iSwapInterval = interval;
    return kSuccess;
}

void igOglVisualContext::getDisplayProperties(igDisplayProperties* properties)
{
    if (properties == nullptr)
        return;
    properties->fullScreen = _bVideoFullscreen ? 1 : 0;
    properties->interlaced = _bInterlaced ? 1 : 0;
    properties->refreshRate = _fRefreshRate;
    properties->swapInterval = _iSwapInterval;
}
