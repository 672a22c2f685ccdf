// igVisualContext: the kit's one drawing interface. Every draw call, render
// state change, matrix operation, texture upload and frame boundary goes
// through one object of this class; the OpenGL back end (igOglVisualContext)
// is the implementation that creating an igVisualContext makes.
//
// Operations never throw. A failure records an error code as the last error
// (getLastError) and returns quietly: a void result, false, or a handle of -1.
// An operation the back end does not provide records
// IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED and answers like a failure.
//
// The operations are declared in the interface's fixed order, group by group.
// Main thread only: a context belongs to the thread that made its GL context;
// the list of live contexts and the frame statistics are process-wide and
// unguarded.
#pragma once

#include "kit/core/igContext.h"
#include "kit/core/igMath.h"
#include "kit/core/igResult.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "kit/graphics/igVisualContextFrameRate.h"

#include <cstdint>

class igImage;
class igIndexArray;
class igPrimLengthArray;
class igRegistry;
class igTimer;
class igVertexArray;

class igVisualContext : public igContext {
    IG_DECLARE_CLASS(igVisualContext)

    // A new context of the platform class, in pool (null: the current pool);
    // null when no platform class is registered. It has no GL context yet.
    static igVisualContext* create(igMemoryPool* pool);

    // ---- igObject
    void userConstruct() override;
    void userDestruct() override;

    // ---- frame statistics and errors
    // Adds one frame (seconds) to the process-wide statistics and shows the
    // frame-rate line.
    virtual void accumulateFrameTime(float frameTime, float drawingTime);
    virtual void reservedHook(float value);
    // Text on the window in yellow; 0 when there is no window device.
    virtual int drawText(int x, int y, const char* text);
    // Stores code as the last error; the source position is not kept.
    virtual void setLastError(int code, const char* sourceFile, int line);
    virtual igResult initializeContext();
    virtual int getLastError();
    // The code's full name into buffer (at most size bytes, terminated);
    // "<UNKNOWN ERROR>" and false for a code without a name.
    virtual bool getErrorName(int code, char* buffer, int size);
    // An IG_GFX_CAPABILITY_* value of this back end; -1 for an unknown one.
    virtual int getCapability(int capability);

    // ---- window (handles of the platform's window system, stored only)
    virtual void setWindowHandle(void* window);
    virtual void* getWindowHandle();
    virtual void setDeviceContext(void* device);
    virtual void* getDeviceContext();
    virtual void setGLContext(void* context);
    virtual void* getGLContext();
    virtual void reservedSetter(int value);
    virtual int reservedGetter();

    // ---- render destinations
    virtual int createRenderDestination(const igRenderDestinationDescription* description);
    virtual void destroyRenderDestination(int handle);
    virtual bool setRenderDestination(int handle, int* textureHandle);
    virtual bool setVisibleRenderDestination(int handle);
    virtual int getCurrentRenderDestination();
    virtual int getRenderDestinationType(int handle);
    virtual bool setRenderDestinationSize(int handle, int width, int height);
    virtual void getRenderDestinationSize(int handle, int* width, int* height);
    virtual int getRenderDestinationColorBits(int handle);
    virtual int getRenderDestinationAlphaBits(int handle);
    virtual int getRenderDestinationDepthBits(int handle);
    virtual int getRenderDestinationStencilBits(int handle);
    virtual float getRenderDestinationParameter(int handle);

    // ---- arrays and colour
    virtual void setVertexArray(igVertexArray* array);
    virtual void setIndexArray(igIndexArray* array);
    virtual igVertexArray* getVertexArray();
    virtual igIndexArray* getIndexArray();
    virtual void setPrimLengthArray(igPrimLengthArray* array);
    // Packed RGBA, red in the low byte.
    virtual void setColor(uint32_t color);
    virtual void setColorf(float red, float green, float blue, float alpha);
    virtual uint32_t getColor();
    virtual void getColorf(float* red, float* green, float* blue, float* alpha);
    virtual void setVertexFieldMask(uint32_t mask);
    virtual uint32_t getVertexFieldMask();

    // ---- drawing
    virtual void drawPrimitives(int type, int primitiveCount, int first);
    virtual void drawIndexedRange(int type, int primitiveCount, int first, int lowestVertex, int highestVertex);
    virtual void drawPrimitivesUnindexed(int type, int primitiveCount, int first);
    virtual void drawStrips(int type, int stripCount, int firstVertex, int firstLengthIndex);

    // ---- lights (handles come from createLight)
    virtual void setLightingEnabled(bool on);
    virtual bool getLightingEnabled();
    virtual int createLight(int type);
    virtual void destroyLight(int light);
    // False when every GL light is taken; the light stays off.
    virtual bool setLightEnabled(int light, bool on);
    virtual bool getLightEnabled(int light);
    virtual int getLightType(int light);
    virtual void setLightDiffuse(int light, const igVec4f& color);
    virtual void getLightDiffuse(int light, igVec4f* color);
    virtual void setLightAmbient(int light, const igVec4f& color);
    virtual void getLightAmbient(int light, igVec4f* color);
    virtual void setLightSpecular(int light, const igVec4f& color);
    virtual void getLightSpecular(int light, igVec4f* color);
    virtual void setLightPosition(int light, const igVec3f& position);
    virtual void getLightPosition(int light, igVec3f* position);
    virtual void setLightDirection(int light, const igVec3f& direction);
    virtual void getLightDirection(int light, igVec3f* direction);
    virtual void setLightSpotCutoff(int light, float degrees);
    virtual float getLightSpotCutoff(int light);
    virtual void setLightSpotFalloff(int light, float falloff);
    virtual float getLightSpotFalloff(int light);
    virtual void setLightAttenuation(int light, float constant, float linear, float quadratic);
    virtual void getLightAttenuation(int light, float* constant, float* linear, float* quadratic);

    // ---- material
    virtual void setMaterialShininess(float shininess);
    virtual float getMaterialShininess();
    virtual void setColorMaterialMode(int component);
    virtual int getColorMaterialMode();
    virtual void setMaterialDiffuse(const igVec4f& color);
    virtual void getMaterialDiffuse(igVec4f* color);
    virtual void setMaterialEmissive(const igVec4f& color);
    virtual void getMaterialEmissive(igVec4f* color);
    virtual void setMaterialAmbient(const igVec4f& color);
    virtual void getMaterialAmbient(igVec4f* color);
    virtual void setMaterialSpecular(const igVec4f& color);
    virtual void getMaterialSpecular(igVec4f* color);
    virtual void setSpecularEnabled(bool on);
    virtual bool getSpecularEnabled();
    virtual void setMaterial(const igVec4f& ambient, const igVec4f& diffuse, const igVec4f& specular,
        const igVec4f& emissive, float shininess);
    virtual void setNormalizeNormalsEnabled(bool on);
    virtual bool getNormalizeNormalsEnabled();

    // ---- textures
    virtual void setTextureEnabled(int unit, bool on);
    virtual bool getTextureEnabled(int unit);
    virtual int createTexture(int width, int height, int format, int source, int mode);
    virtual int createTextureLevels(int width, int height, int format, int source, int mode, int levels);
    virtual bool getTextureInfo(int texture, int* width, int* height, int* format, int* source, int* mode);
    virtual bool setTextureSubImage(int texture, int x, int y, int width, int height, igImage* image);
    virtual bool getTextureSubImageRect(int texture, int* x, int* y, int* width, int* height);
    virtual bool reservedTextureQuery(int a, int b, int c, int d, int e);
    virtual void setTextureComponentBits(int texture, int red, int green, int blue, int alpha);
    virtual void reservedTextureSetter(int a, int b, int c, int d);
    virtual bool getTextureComponentBits(int texture, int* red, int* green, int* blue, int* alpha, bool* flag);
    virtual bool bindTexture(int texture, int unit);
    virtual bool loadTexture(int texture);
    virtual int getBoundTexture(int unit);
    virtual void deleteTextureObject(int texture);
    virtual void destroyTexture(int texture);
    virtual void setTextureUserValue(int texture, int value);
    virtual bool setTextureImageLevel(int texture, igImage* image, int level);
    virtual bool setTextureImage(int texture, igImage* image);
    virtual igImage* getTextureImage(int texture);
    virtual void setTextureWrap(int texture, int s, int t);
    virtual void getTextureWrap(int texture, int* s, int* t);
    virtual void setTextureMinFilter(int texture, int filter);
    virtual int getTextureMinFilter(int texture);
    virtual void setTextureMagFilter(int texture, int filter);
    virtual int getTextureMagFilter(int texture);
    virtual int reservedTextureOperation(int value);
    virtual void setTextureFunction(int unit, int function);
    virtual int getTextureFunction(int unit);
    virtual void setTextureCoordSource(int unit, int source, int coordinateSet);
    virtual void getTextureCoordSource(int unit, int* source, int* coordinateSet);

    // ---- blending and stencil
    virtual void setBlendingEnabled(bool on);
    virtual bool getBlendingEnabled();
    virtual void setBlendSourceFunction(int function);
    virtual int getBlendSourceFunction();
    virtual void setBlendDestinationFunction(int function);
    virtual int getBlendDestinationFunction();
    virtual void setBlendFunctions(int source, int destination);
    virtual void setStencilEnabled(bool on);
    virtual bool getStencilEnabled();
    virtual void setStencilReference(int reference);
    virtual int getStencilReference();
    virtual void setStencilFunction(int function);
    virtual int getStencilFunction();
    virtual void setStencilOperations(int fail, int depthFail, int depthPass);
    virtual void getStencilOperations(int* fail, int* depthFail, int* depthPass);
    virtual void setStencilReadMask(uint32_t mask);
    virtual uint32_t getStencilReadMask();
    virtual void setStencilWriteMask(uint32_t mask);
    virtual uint32_t getStencilWriteMask();

    // ---- pixels and frames
    virtual bool copyToTexture(int destination, int texture, int x, int y, int width, int height);
    virtual bool readPixelsToImage(int destination, igImage* image, int x, int y, int width, int height);
    virtual bool readPixels(int destination, void* buffer, int x, int y, int width, int height);
    virtual bool readPixelsToImage2(int destination, igImage* image, int x, int y, int width, int height);
    virtual bool copyPixels(int source, int x, int y, int width, int height, int target, int targetX, int targetY);
    virtual bool beginFrame();
    virtual void endFrame();
    virtual void finish();

    // ---- clearing and viewport
    virtual void clear(int bufferBits);
    virtual void setClearColor(uint32_t color);
    virtual void setClearColorf(float red, float green, float blue, float alpha);
    virtual uint32_t getClearColor();
    virtual void getClearColorf(float* red, float* green, float* blue, float* alpha);
    virtual void setClearDepth(double depth);
    virtual double getClearDepth();
    virtual void setClearStencil(int value);
    virtual int getClearStencil();
    virtual void setViewport(int x, int y, int width, int height);
    virtual void getViewport(int* x, int* y, int* width, int* height);

    // ---- display lists
    virtual int createDisplayList();
    virtual void destroyDisplayList(int list);
    virtual void beginDisplayList(int list);
    virtual bool endDisplayList();
    virtual void callDisplayList(int list);

    // ---- matrices
    // Keeps the caller's array (not copied) and the inverse-transpose of each
    // matrix; answers the new change counter.
    virtual unsigned setBlendMatrices(int count, const igMatrix44f* matrices);
    virtual void setMatrixStackCapacity(int stack, int depth);
    virtual int getMatrixStackCapacity(int stack);
    virtual void pushMatrix(int stack);
    virtual void popMatrix(int stack);
    virtual void loadMatrix(int stack, const igMatrix44f& matrix);
    // Pushes matrix * top: matrix applies to a vertex before the current
    // transform (a child transform).
    virtual void pushMultMatrix(int stack, const igMatrix44f& matrix);
    // Pushes top * matrix: matrix applies after the current transform.
    virtual void pushPostMultMatrix(int stack, const igMatrix44f& matrix);
    virtual void multMatrix(int stack, const igMatrix44f& matrix);
    virtual void postMultMatrix(int stack, const igMatrix44f& matrix);
    virtual void getMatrix(int stack, igMatrix44f* matrix);
    virtual void setTextureMatrixEnabled(int unit, bool on);
    virtual bool getTextureMatrixEnabled(int unit);
    virtual void setVertexBlendingEnabled(bool on);
    virtual bool getVertexBlendingEnabled();

    // ---- defaults: each IG_GFX_DEFAULT_STATE_* bit resets one group
    virtual void setDefaultState(int mask);

    // ---- render state
    virtual void setAlphaTestEnabled(bool on);
    virtual bool getAlphaTestEnabled();
    virtual void setAlphaFunction(int function);
    virtual int getAlphaFunction();
    virtual void setAlphaReference(float reference);
    virtual float getAlphaReference();
    virtual void setClippingEnabled(bool on);
    virtual bool getClippingEnabled();
    virtual void setColorMask(bool red, bool green, bool blue, bool alpha);
    virtual void getColorMask(bool* red, bool* green, bool* blue, bool* alpha);
    virtual void setShadingMode(int mode);
    virtual int getShadingMode();
    virtual void setCullFaceEnabled(bool on);
    virtual bool getCullFaceEnabled();
    virtual void setCullFaceMode(int mode);
    virtual int getCullFaceMode();
    virtual void setDepthTestEnabled(bool on);
    virtual bool getDepthTestEnabled();
    virtual void setDepthFunction(int function);
    virtual int getDepthFunction();
    virtual void setDepthWriteEnabled(bool on);
    virtual bool getDepthWriteEnabled();
    virtual void setRenderMode(int mode);
    virtual int getRenderMode();
    virtual void setFogEnabled(bool on);
    virtual bool getFogEnabled();
    virtual void setFogDensity(float density);
    virtual float getFogDensity();
    virtual void setFogMode(int mode);
    virtual int getFogMode();
    virtual void setFogColor(const igVec4f& color);
    virtual void getFogColor(igVec4f* color);
    virtual void setFogStart(float start);
    virtual float getFogStart();
    virtual void setFogEnd(float end);
    virtual float getFogEnd();

    // ---- display
    virtual igResult setDisplayProperties(const igDisplayProperties* properties);
    virtual void getDisplayProperties(igDisplayProperties* properties);

    // ---- reserved
    virtual bool reservedQuery2(int a, int b);
    virtual void reservedOperation();
    virtual bool reservedQuery1(int a);
    virtual float reservedFloatQuery(int a);

    // A new array of the given one's vertices blended in software (owned by
    // the caller), or null.
    virtual igVertexArray* createBlendedVertexArray(igVertexArray* array);

    // Fields.
    int32_t _lastError = 0;
    int32_t _contextIndex = -1;
    igTimer* _timer = nullptr; // counted; started at construction
    bool _showFrameRate = false;
    bool _commandLineFrameRate = false;
    int32_t _primitiveCount = 0;
    float _frameStartTime = 0;
    int32_t _blendMatricesCount = 0;
    uint32_t _blendIndex = 0;
    igMatrix44f* _inverseTranspose = nullptr; // owned, _inverseTransposeCount matrices
    const igMatrix44f* _blendMatrices = nullptr; // the caller's, not owned
    uint32_t _inverseTransposeCount = 0;
    int64_t _renderingTime = 0;

    // Frame and drawing times behind the frame-rate line (not a field).
    kit::FrameRateStatistics _frameStatistics;

protected:
    // Records IG_GFX_ERROR_CODE_FUNCTION_NOT_IMPLEMENTED for an operation this
    // back end does not provide.
    void notImplemented(const char* sourceFile, int line);

    // Hooks of setDefaultState: after the named group was reset through the
    // public setters, a back end resets what only it has.
    virtual void afterDefaultMaterial() { }
    virtual void afterDefaultRenderMode() { }
    virtual void afterDefaultModes() { }
};

namespace kit {

// The kit configuration the visual contexts read their GFX settings from;
// null while the kit has none, and the settings keep their defaults.
igRegistry* visualContextSettings();

// How many texture units setDefaultState resets for a driver that reports
// reported units: nonsense counts (below 1, above 512) give 1, large ones 16.
int defaultStateTextureUnits(int reported);

} // namespace kit
