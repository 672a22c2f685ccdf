/*
 * Supplies the base behaviour of a rendering context: its reflected fields, its place in the
 * context list, error codes, frame-rate output, blend matrices and the default render state.
 * userConstruct joins the list, starts a timer and reads two settings, and userDestruct undoes the
 * first two and frees the matrix block. Settings come through the core's registry, and a fallback
 * value serves when there is none. setDefaultState pushes its values through the context's own
 * setters, while many other methods here are plain stubs that do nothing or return a fixed answer.
 */
#include "kit/graphics/igVisualContext.h"

#include "kit/core/igCore.h"
#include "kit/core/igRefMetaField.h"
#include "kit/core/igRegistry.h"
#include "kit/core/igReport.h"
#include "kit/core/igTimer.h"
#include "kit/graphics/igVisualContextList.h"

#include <cstring>
#include <iterator>

namespace {

// Alignment of the inverse-transpose block: the blending kernels load rows
// with aligned SSE loads.
constexpr uint16_t kMatrixAlignment = 16;

// Defaults of the GFX settings setDefaultState reads.
constexpr int kDefaultShadingMode = IG_GFX_SHADING_MODE_SMOOTH;

struct ErrorName {
    int code;
    const char* name;
};

// Codes 17 and 18 have no name: those platforms never existed for this kit.
constexpr ErrorName kErrorNames[] = {
    { IG_GFX_ERROR_CODE_OK, "IG_GFX_ERROR_CODE_OK" },
    { IG_GFX_ERROR_CODE_CONTEXT_NOT_INITIALIZED, "IG_GFX_ERROR_CODE_CONTEXT_NOT_INITIALIZED" },
    { IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED, "IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED" },
    { IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED, "IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED" },
    { IG_GFX_ERROR_CODE_BAD_HANDLE, "IG_GFX_ERROR_CODE_BAD_HANDLE" },
    { IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE, "IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE" },
    { IG_GFX_ERROR_CODE_NO_VISIBLE_BUFFER_DEFINED, "IG_GFX_ERROR_CODE_NO_VISIBLE_BUFFER_DEFINED" },
    { IG_GFX_ERROR_CODE_BAD_PIXEL_FORMAT, "IG_GFX_ERROR_CODE_BAD_PIXEL_FORMAT" },
    { IG_GFX_ERROR_CODE_NO_CURRENT_TEXTURE, "IG_GFX_ERROR_CODE_NO_CURRENT_TEXTURE" },
    { IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA, "IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA" },
    { IG_GFX_ERROR_CODE_MATRIX_STACK_OVERFLOW, "IG_GFX_ERROR_CODE_MATRIX_STACK_OVERFLOW" },
    { IG_GFX_ERROR_CODE_MATRIX_STACK_UNDERFLOW, "IG_GFX_ERROR_CODE_MATRIX_STACK_UNDERFLOW" },
    { IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT, "IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT" },
    { IG_GFX_ERROR_CODE_NO_VERTEX_ARRAY, "IG_GFX_ERROR_CODE_NO_VERTEX_ARRAY" },
    { IG_GFX_ERROR_CODE_WINDOW_DEVICE_CREATED_BEFORE_CONTEXT,
        "IG_GFX_ERROR_CODE_WINDOW_DEVICE_CREATED_BEFORE_CONTEXT" },
    { IG_GFX_ERROR_CODE_NO_GL_SUPPORT, "IG_GFX_ERROR_CODE_NO_GL_SUPPORT" },
    { IG_GFX_ERROR_CODE_NO_DX8_SUPPORT, "IG_GFX_ERROR_CODE_NO_DX8_SUPPORT" },
    { IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED, "IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED" },
    { IG_GFX_ERROR_CODE_INVALID_PARAMETER, "IG_GFX_ERROR_CODE_INVALID_PARAMETER" },
    { IG_GFX_ERROR_CODE_INTERNAL_ERROR, "IG_GFX_ERROR_CODE_INTERNAL_ERROR" },
    { IG_GFX_ERROR_CODE_LAST_ERROR_CODE, "IG_GFX_ERROR_CODE_LAST_ERROR_CODE" },
    { IG_OGL_ERR_CODE_BAD_OGL_CONTEXT, "IG_OGL_ERR_CODE_BAD_OGL_CONTEXT" },
    { IG_OGL_ERR_CODE_BAD_WINDOW_HANDLE, "IG_OGL_ERR_CODE_BAD_WINDOW_HANDLE" },
    { IG_OGL_ERR_CODE_BAD_WINDOW_DEVICE, "IG_OGL_ERR_CODE_BAD_WINDOW_DEVICE" },
};

// getErrorName copies this text out for a code that is not in the table, and returns false with
// it.
constexpr const char* kUnknownError = "<UNKNOWN ERROR>";

// Copies text into buffer, cut to size bytes with the terminator.
void copyName(const char* text, char* buffer, int size)
{
    // The size test comes before the casts below: a negative size turned into size_t would be huge
    // and defeat the cut.
    if (buffer == nullptr || size <= 0)
        return;
    size_t length = std::strlen(text);
    // One byte is kept for the terminator. With size 7, "IG_GFX_ERROR_CODE_OK" is cut to "IG_GFX",
    // six characters and the zero.
    if (length >= static_cast<size_t>(size))
        length = static_cast<size_t>(size) - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

// The value passed in doubles as the default, so without a registry the caller gets back what it
// gave.
bool readBool(const char* name, bool current)
{
    bool value = current;
    if (igRegistry* settings = kit::visualContextSettings())
        settings->getBool(igRegistry::GFX, name, &value, current, true);
    return value;
}

int readInt(const char* name, int defaultValue)
{
    int value = defaultValue;
    if (igRegistry* settings = kit::visualContextSettings())
        settings->getInt(igRegistry::GFX, name, &value, defaultValue, true);
    return value;
}

// Declares a field at the given byte offset and appends it to the class. The field is handed back
// so that the caller can still set its default or its target class.
template <class FieldType> FieldType* appendContextField(igMetaObject* cls, const char* name, int offset)
{
    auto* field = igDeclareField<FieldType>(cls, name, offset);
    cls->appendField(field);
    return field;
}

// Describes the members to the reflection system. Each entry ties a name to an offset and a field
// type, so a member whose type changes in the class needs its entry changed here too.
void declareVisualContextFields()
{
    using C = igVisualContext;
    igMetaObject* cls = C::_Meta;
    // The default of -1 marks a context that has no place in the list yet; userConstruct
    // overwrites it with the index that join returns.
    appendContextField<igIntMetaField>(cls, "_lastError", IG_OFFSET(C, _lastError));
    appendContextField<igIntMetaField>(cls, "_contextIndex", IG_OFFSET(C, _contextIndex))
        ->setDefault32(static_cast<uint32_t>(-1));
    auto* timer = appendContextField<igObjectRefMetaField>(cls, "_timer", IG_OFFSET(C, _timer));
    timer->_metaObject = igTimer::getClassMeta();
    appendContextField<igBoolMetaField>(cls, "_showFrameRate", IG_OFFSET(C, _showFrameRate));
    appendContextField<igBoolMetaField>(cls, "_commandLineFrameRate", IG_OFFSET(C, _commandLineFrameRate));
    appendContextField<igIntMetaField>(cls, "_primitiveCount", IG_OFFSET(C, _primitiveCount));
    appendContextField<igFloatMetaField>(cls, "_frameStartTime", IG_OFFSET(C, _frameStartTime));
    appendContextField<igIntMetaField>(cls, "_blendMatricesCount", IG_OFFSET(C, _blendMatricesCount));
    appendContextField<igUnsignedIntMetaField>(cls, "_blendIndex", IG_OFFSET(C, _blendIndex));
    // Both matrix pointers are declared as raw references, unlike the timer, which is an object
    // reference with a class of its own.
    appendContextField<igRawRefMetaField>(cls, "_inverseTranspose", IG_OFFSET(C, _inverseTranspose));
    appendContextField<igRawRefMetaField>(cls, "_blendMatrices", IG_OFFSET(C, _blendMatrices));
    appendContextField<igUnsignedIntMetaField>(cls, "_inverseTransposeCount", IG_OFFSET(C, _inverseTransposeCount));
    appendContextField<igLongMetaField>(cls, "_renderingTime", IG_OFFSET(C, _renderingTime));
}

} // namespace

IG_DEFINE_CLASS(igVisualContext, igContext, true, &declareVisualContextFields, nullptr, nullptr)

namespace kit {

// Null when there is no core, so callers must test the result before reading a setting.
igRegistry* visualContextSettings()
{
    igCore* core = coreGet();
    return core != nullptr ? core->registry : nullptr;
}

// Turns the reported number of texture stages into a loop bound from 1 to 16: 8 stays 8, 32 and
// 512 become 16, while 0, -1 and 513 become 1.
int defaultStateTextureUnits(int reported)
{
    // Beyond 512 the driver's answer is nonsense; 16 is the most any fixed-
    // function pipeline of this kit's era offers.
    constexpr int kMostUnits = 16;
    constexpr int kNonsenseUnits = 512;
    if (reported < 1 || reported > kNonsenseUnits)
        return 1;
    return reported > kMostUnits ? kMostUnits : reported;
}

} // namespace kit

// Returns null when the class has no metaobject or that metaobject has no _abstractProxy, so the
// caller must check the result before using it.
igVisualContext* igVisualContext::create(igMemoryPool* pool)
{
    igMetaObject* meta = getClassMeta();
    if (meta == nullptr || meta->_abstractProxy == nullptr)
        return nullptr;
    return static_cast<igVisualContext*>(meta->createInstanceInPool(pool));
}

void igVisualContext::userConstruct()
{
    _lastError = IG_GFX_ERROR_CODE_OK;
    _contextIndex = igVisualContextList::join(this);
    _timer = igTimer::createInPool(getMemoryPool());
    if (_timer != nullptr)
        _timer->start();
    // The members' present values go in as defaults, so a missing registry leaves them unchanged.
    _showFrameRate = readBool("showFrameRate", _showFrameRate);
    _commandLineFrameRate = readBool("commandLineFrameRate", _commandLineFrameRate);
}

void igVisualContext::userDestruct()
{
    if (_inverseTranspose != nullptr) {
        // Pointer and count are cleared together: setBlendMatrices trusts the count as the
        // capacity of the block, and a stale one would make it write through null. _blendMatrices
        // is not freed, since it points at the caller's array.
        free(_inverseTranspose);
        _inverseTranspose = nullptr;
        _inverseTransposeCount = 0;
    }
    igRelease(_timer);
    _timer = nullptr;
    // Pairs with the join in userConstruct; without it the list would still hold a context that is
    // being destroyed.
    igVisualContextList::leave(this);
}

void igVisualContext::notImplemented(const char* sourceFile, int line)
{
    setLastError(IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED, sourceFile, line);
}

// ---- frame statistics and errors

void igVisualContext::accumulateFrameTime(float frameTime, float drawingTime)
{
    // The times are accumulated on each call, but the two outputs differ in pace. On-screen text
    // is redrawn on each call, whereas the console gets a line just when accumulate returns true,
    // which keeps it from being flooded. _showFrameRate is not consulted here.
    bool formatted = _frameStatistics.accumulate(frameTime, drawingTime);
    if (!_commandLineFrameRate) {
        drawText(0, 0, _frameStatistics.line().c_str());
    } else if (formatted) {
        igPrintf("FRAME RATE:       %s\n", _frameStatistics.line().c_str());
        igFlushOutput();
    }
}

void igVisualContext::reservedHook(float) { }

// The base draws nothing, so on-screen frame statistics appear only in a context that supplies its
// own text drawing.
int igVisualContext::drawText(int, int, const char*)
{
    return 0;
}

// Keeps the latest code alone: a second error overwrites the first, and the source file and line
// are dropped. Reading the error does not reset it.
void igVisualContext::setLastError(int code, const char*, int)
{
    _lastError = code;
}

int igVisualContext::getLastError()
{
    return _lastError;
}

bool igVisualContext::getErrorName(int code, char* buffer, int size)
{
    // The result tells whether the code is known, even when the buffer is null or has no room and
    // nothing is copied.
    for (const ErrorName& entry : kErrorNames) {
        if (entry.code == code) {
            copyName(entry.name, buffer, size);
            return true;
        }
    }
    copyName(kUnknownError, buffer, size);
    return false;
}

// ---- window

void igVisualContext::reservedSetter(int) { }

int igVisualContext::reservedGetter()
{
    return 0;
}

// ---- matrices

unsigned igVisualContext::setBlendMatrices(int count, const igMatrix44f* matrices)
{
    // A negative count, or a positive one without an array, is treated as no matrices, so the loop
    // below never reads through null.
    if (count < 0 || (count > 0 && matrices == nullptr))
        count = 0;
    // Only the pointer is kept, so the array must outlive its use by this context. The inverse
    // transposes are computed now, and later edits to the caller's matrices do not reach them
    // until this is called again.
    _blendMatrices = matrices;
    _blendMatricesCount = count;
    // The block only grows. Counts of 20, 10 and 30 allocate 20, reuse that block, then replace it
    // with one of 30. The old contents need no copying because all entries in use are recomputed
    // below.
    if (_inverseTransposeCount < static_cast<uint32_t>(count)) {
        if (_inverseTranspose != nullptr)
            free(_inverseTranspose);
        _inverseTranspose = static_cast<igMatrix44f*>(mallocAligned(sizeof(igMatrix44f) * count, kMatrixAlignment));
        // A failed allocation records a capacity of 0, so nothing is written below and the next
        // call with a positive count tries again.
        _inverseTransposeCount = _inverseTranspose != nullptr ? static_cast<uint32_t>(count) : 0;
    }
    // The smaller of capacity and count: a larger block left from an earlier call is filled just
    // as far as this call needs.
    int usable = static_cast<int>(_inverseTransposeCount) < count ? static_cast<int>(_inverseTransposeCount) : count;
    for (int i = 0; i < usable; ++i) {
        igMatrix44f& out = _inverseTranspose[i];
        // A singular matrix leaves invert's output alone: start from the
        // identity so no stale or uninitialised matrix is used.
        out = igMatrix44fIdentity;
        out.invert(matrices[i]);
        // Drops the translation of the inverse, since normals are directions and must not be
        // moved. It has to happen before the transpose, which would carry these three elements to
        // 3, 7 and 11.
        out[12] = out[13] = out[14] = 0;
        out.transpose();
    }
    // Goes up on each call, even for the same array or an empty one, so a new number means the
    // matrices were set again, not that they differ.
    return ++_blendIndex;
}

// ---- defaults

void igVisualContext::setDefaultState(int mask)
{
    const igVec4f black = { 0, 0, 0, 1 };
    if (mask & IG_GFX_DEFAULT_STATE_LIGHTING) {
        setLightingEnabled(false);
        setNormalizeNormalsEnabled(false);
    }
    if (mask & IG_GFX_DEFAULT_STATE_MATERIAL) {
        setColorf(1, 1, 1, 1);
        setMaterialShininess(0);
        setMaterialDiffuse(black);
        setMaterialEmissive(black);
        setMaterialAmbient(black);
        setMaterialSpecular(black);
        setSpecularEnabled(true);
        // Called after the group's setters, so what it changes is not overwritten by them; the two
        // similar calls further down are placed the same way.
        afterDefaultMaterial();
    }
    if (mask & IG_GFX_DEFAULT_STATE_TEXTURE) {
        // The limit matters because the loop makes four calls per unit, and a wild capability
        // value would otherwise drive it.
        int units = kit::defaultStateTextureUnits(getCapability(IG_GFX_CAPABILITY_MAX_TEXTURE_STAGES));
        for (int unit = 0; unit < units; ++unit) {
            setTextureEnabled(unit, false);
            setTextureFunction(unit, IG_GFX_TEXTURE_FUNCTION_MODULATE);
            // All units read coordinate set 0, not the set with their own number.
            setTextureCoordSource(unit, IG_GFX_TEXTURE_COORD_SOURCE_VERTEX, 0);
            setTextureMatrixEnabled(unit, false);
        }
    }
    if (mask & IG_GFX_DEFAULT_STATE_BLEND_MODE) {
        setBlendingEnabled(false);
        // The functions are set although blending is off, so that enabling it later gives ordinary
        // alpha blending.
        setBlendSourceFunction(IG_GFX_BLENDING_FUNCTION_SOURCE_ALPHA);
        setBlendDestinationFunction(IG_GFX_BLENDING_FUNCTION_ONE_MINUS_SOURCE_ALPHA);
    }
    if (mask & IG_GFX_DEFAULT_STATE_STENCIL) {
        setStencilEnabled(false);
        setStencilReference(0);
        // With a test that passes and operations that keep, merely enabling the stencil leaves
        // both the picture and the stencil buffer unchanged.
        setStencilFunction(IG_GFX_STENCIL_FUNCTION_ALWAYS);
        setStencilReadMask(0xFFFFFFFFu);
        setStencilWriteMask(0xFFFFFFFFu);
        setStencilOperations(
            IG_GFX_STENCIL_OPERATION_KEEP, IG_GFX_STENCIL_OPERATION_KEEP, IG_GFX_STENCIL_OPERATION_KEEP);
    }
    if (mask & IG_GFX_DEFAULT_STATE_FOG) {
        setFogEnabled(false);
        setFogDensity(0);
        setFogMode(IG_GFX_FOG_MODE_EXP2);
        setFogColor(black);
        setFogStart(1.0f);
        setFogEnd(1000.0f);
    }
    if (mask & IG_GFX_DEFAULT_STATE_RENDER_MODE) {
        // The shading mode can be overridden by a setting, while the other values in this group
        // are fixed.
        int shadingMode = readInt("shadingMode", kDefaultShadingMode);
        setVertexFieldMask(0xFFFFFFFFu);
        setClearColorf(0, 0, 0, 1);
        setClearDepth(1.0);
        setClearStencil(0);
        setVertexBlendingEnabled(false);
        setClippingEnabled(true);
        setColorMask(true, true, true, true);
        setShadingMode(shadingMode);
        afterDefaultRenderMode();
    }
    if (mask & IG_GFX_DEFAULT_STATE_MODES) {
        bool cullEnable = readBool("cullEnable", false);
        int cullMode = readInt("cullMode", IG_GFX_CULL_FACE_MODE_BACK);
        int fillMode = readInt("fillMode", IG_GFX_RENDER_MODE_FILL);
        setAlphaTestEnabled(false);
        // Alpha is never below 0, so this comparison passes for all fragments until a caller
        // raises the reference.
        setAlphaFunction(IG_GFX_ALPHA_FUNCTION_GEQUAL);
        setAlphaReference(0);
        setCullFaceEnabled(cullEnable);
        setCullFaceMode(cullMode);
        setDepthTestEnabled(true);
        // Less-or-equal lets a second pass over the same geometry draw at equal depth, and lets
        // fragments at the far plane pass against a buffer cleared to 1.
        setDepthFunction(IG_GFX_DEPTH_TEST_FUNCTION_LEQUAL);
        setDepthWriteEnabled(true);
        setRenderMode(fillMode);
        afterDefaultModes();
    }
}

// ---- reserved

bool igVisualContext::reservedQuery2(int, int)
{
    return false;
}

void igVisualContext::reservedOperation() { }

bool igVisualContext::reservedQuery1(int)
{
    return false;
}

// The base answers -1 here, where the neighbouring queries answer false or 0, so a caller cannot
// test this result against zero to detect the base version.
float igVisualContext::reservedFloatQuery(int)
{
    return -1.0f;
}

bool igVisualContext::reservedTextureQuery(int, int, int, int, int)
{
    return false;
}

void igVisualContext::reservedTextureSetter(int, int, int, int) { }

int igVisualContext::reservedTextureOperation(int)
{
    return 0;
}
