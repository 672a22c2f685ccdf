// igOglVisualContext: the visual context on OpenGL 1.x. Every GL call goes
// through the current GlApi dispatch table (a recording fake in tests); while
// no table is current nothing is sent and only the shadow state changes.
//
// The context keeps a shadow copy of all state it sends and answers getters
// from it. A render-state setter sends only when the value differs from what
// was last sent, so redundant changes cost no GL call; applyRenderState
// forgets what was sent and sends everything again (a new or re-made GL
// context). The context keeps its own matrix stacks and loads only their tops
// into OpenGL.
//
// Per-unit arrays track kTrackedUnits texture units whatever the driver
// reports; unit indices at or above the units in use are refused.
// Main thread only.
#pragma once

#include "kit/core/igMatrixStack.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextHandleTable.h"
#include "platform/gl/GlLoader.h"

#include <GL/gl.h>

#include <bitset>
#include <memory>
#include <vector>

struct GlxPbuffer;

// The entry points of the driver behind the window's GL context.
struct igOglDriver {
    GlLoader loader;
    GlApi api;
};

// One render destination (a handle of the render-destination table). The bit
// counts start as requested and become what the chosen pixel format has.
struct igOglRenderDestination {
    int width = 0;
    int height = 0;
    int colorBits = 0;
    int depthBits = 0;
    int alphaBits = 0;
    int stencilBits = 0;
    float parameter = 0;
    int type = IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
    int textureHandle = -1; // texture it renders into; -1 until bound
    GlxPbuffer* pbuffer = nullptr; // a TEXTURE destination's surface, owned by the context
};

// A sub-image update queued on one level of a texture made with the
// SUB_IMAGE mode: the rectangle it covers and the image (counted) whose
// lower-left width x height texels it sends at the next bind.
struct igOglSubImage {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    igImage* image = nullptr;
    bool pending = false;
};

// One texture (a handle of the texture table). Level images are counted
// references: given are the caller's, upload what is sent to OpenGL (the
// given image itself or a converted copy); an empty level has neither.
struct igOglTextureRecord {
    // What the texture is stored as; a conversion may change it (16-bit
    // RGBA for an expanded colour-index or a packed 565 image).
    int format = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    // The format the texture was made with: the one given images must have.
    int imageFormat = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    int minFilter = IG_GFX_TEXTURE_FILTER_NEAREST;
    int magFilter = IG_GFX_TEXTURE_FILTER_NEAREST;
    int wrapS = IG_GFX_TEXTURE_WRAP_REPEAT;
    int wrapT = IG_GFX_TEXTURE_WRAP_REPEAT;
    int source = IG_GFX_TEXTURE_SOURCE_IMAGE;
    int mode = 0;
    int bytesPerTexel = -1;
    int border = 0;
    int width = 0;
    int height = 0;
    std::vector<igImage*> given;
    std::vector<igImage*> upload;
    int highestLevel = 0;
    int64_t glName = -1; // OpenGL texture object, -1 none
    // Queued updates, one entry per level (SUB_IMAGE mode only; else empty).
    std::vector<igOglSubImage> subImages;
    // Chosen by setTextureComponentBits; -1 uses the format's own.
    int64_t explicitInternalFormat = -1;
    int componentBits[4] = {}; // red, green, blue, alpha
    // The colour-index palette sent with glColorTableEXT: RGBA bytes of a
    // power-of-two entry count, and its id (-1 none).
    std::vector<uint8_t> colorTable;
    int paletteId = -1;
    int userValue = 0;
    int state = 0; // 0 must be uploaded; 2 loaded; 3 bound at least once
};

// One light (a handle of the light table).
struct igOglLightRecord {
    int glLight = 0; // OpenGL light number while enabled
    igMatrix44f captureMatrix = igMatrix44fIdentity; // model-view when placed while off
    igVec4f diffuse = { 1, 1, 1, 1 };
    igVec4f ambient = { 0.6f, 0.6f, 0.6f, 1 };
    igVec4f specular = { 0, 0, 0, 1 };
    igVec4f position = { 0, 0, 0, 1 };
    igVec4f direction = { 0, 0, 1, 0 };
    float spotCutoff = 180;
    float spotFalloff = 0;
    float attenuation[3] = { 1, 0, 0 }; // constant, linear, quadratic
    bool enabled = false;
    int type = IG_GFX_LIGHT_TYPE_DIRECTIONAL;
};

struct igOglMaterialRecord {
    igVec4f diffuse = { 0, 0, 0, 1 };
    igVec4f ambient = { 0, 0, 0, 1 };
    igVec4f specular = { 0, 0, 0, 1 };
    igVec4f emissive = { 0, 0, 0, 1 };
    float shininess = 0;
    int colorMaterialMode = IG_GFX_MATERIAL_COMPONENT_NONE;
    GLenum face = GL_FRONT_AND_BACK;
};

class igOglScissorExt;

class igOglVisualContext : public igVisualContext {
    IG_DECLARE_CLASS(igOglVisualContext)

    // Texture units the per-unit arrays hold; the driver may report more.
    static constexpr int kTrackedUnits = 6;
    // Texture units that have a matrix stack.
    static constexpr int kMatrixUnits = 4;
    static constexpr int kLightTableSize = 32;
    static constexpr int kVertexBlendStacks = 4;

    void userConstruct() override;
    void userDestruct() override;
    bool isVisualContext() override { return true; }

    // The window's GL context (igOglContext.cpp). initializeContext makes it
    // on the device's child window for the current render destination, then
    // sets the driver up; kFailure when no context could be made (the error
    // code says why). ensureContext makes it while it is pending.
    igResult initializeContext() override;
    void ensureContext() override;

    // Render destinations (igOglContext.cpp, igOglRenderDestinations.cpp).
    // A TEXTURE destination draws into a pbuffer whose picture is copied into
    // its texture, rows reversed, whenever another destination becomes
    // current. Setting one that cannot be made records the reason
    // (FUNCTION_NOT_SUPPORTED without pbuffers, INTERNAL_ERROR when the
    // driver refuses) and keeps the current destination.
    int createRenderDestination(const igRenderDestinationDescription* description) override;
    bool setRenderDestination(int handle, int* textureHandle) override;
    bool setVisibleRenderDestination(int handle) override;
    // Switches the display to the mode closest to the destination's size and
    // colour bits at _fRefreshRate (0: the current rate); false when the
    // display offers no such change or refuses it.
    bool setFullScreenMode(int handle);
    // Destroys the pbuffers of the texture destinations (at destruction).
    void releaseRenderDestinations();
    void destroyRenderDestination(int handle) override;
    int getCurrentRenderDestination() override { return _currentBuf; }
    int getRenderDestinationType(int handle) override;
    bool setRenderDestinationSize(int handle, int width, int height) override;
    void getRenderDestinationSize(int handle, int* width, int* height) override;
    int getRenderDestinationColorBits(int handle) override;
    int getRenderDestinationAlphaBits(int handle) override;
    int getRenderDestinationDepthBits(int handle) override;
    int getRenderDestinationStencilBits(int handle) override;
    float getRenderDestinationParameter(int handle) override;

    // Clearing and pixel reads. Reads are of tightly packed rows, bottom row
    // first; false for a rectangle outside the destination.
    void clear(int bufferBits) override;
    bool readPixels(int destination, void* buffer, int x, int y, int width, int height) override;
    bool readPixelsToImage(int destination, igImage* image, int x, int y, int width, int height) override;
    bool readPixelsToImage2(int destination, igImage* image, int x, int y, int width, int height) override;

    int drawText(int x, int y, const char* text) override;
    int getCapability(int capability) override;

    void setWindowHandle(void* window) override { _windowHandle = window; }
    void* getWindowHandle() override { return _windowHandle; }
    // Another device (or none) ends the GL context made on the old one while
    // that still exists: its owner may destroy it before this context goes.
    void setDeviceContext(void* device) override
    {
        if (device != _windowDevice)
            deleteWindowContext();
        _windowDevice = device;
    }
    void* getDeviceContext() override { return _windowDevice; }
    void setGLContext(void* context) override { _windowContext = context; }
    void* getGLContext() override { return _windowContext; }

    // Arrays: each setter holds the new array before letting the old one go,
    // so setting the array already set is safe.
    void setVertexArray(igVertexArray* array) override;
    void setIndexArray(igIndexArray* array) override;
    igVertexArray* getVertexArray() override { return _pVertexArray; }
    igIndexArray* getIndexArray() override { return _pIndexArray; }
    void setPrimLengthArray(igPrimLengthArray* array) override;

    void setColor(uint32_t color) override;
    void setColorf(float red, float green, float blue, float alpha) override;
    uint32_t getColor() override { return _currentColor; }
    void getColorf(float* red, float* green, float* blue, float* alpha) override;
    void setVertexFieldMask(uint32_t mask) override { _vMask = mask; }
    uint32_t getVertexFieldMask() override { return _vMask; }

    // Lights.
    void setLightingEnabled(bool on) override;
    bool getLightingEnabled() override { return _bLightingEnabled; }
    int createLight(int type) override;
    void destroyLight(int light) override;
    bool setLightEnabled(int light, bool on) override;
    bool getLightEnabled(int light) override;
    int getLightType(int light) override;
    void setLightDiffuse(int light, const igVec4f& color) override;
    void getLightDiffuse(int light, igVec4f* color) override;
    void setLightAmbient(int light, const igVec4f& color) override;
    void getLightAmbient(int light, igVec4f* color) override;
    void setLightSpecular(int light, const igVec4f& color) override;
    void getLightSpecular(int light, igVec4f* color) override;
    void setLightPosition(int light, const igVec3f& position) override;
    void getLightPosition(int light, igVec3f* position) override;
    void setLightDirection(int light, const igVec3f& direction) override;
    void getLightDirection(int light, igVec3f* direction) override;
    void setLightSpotCutoff(int light, float degrees) override;
    float getLightSpotCutoff(int light) override;
    void setLightSpotFalloff(int light, float falloff) override;
    float getLightSpotFalloff(int light) override;
    void setLightAttenuation(int light, float constant, float linear, float quadratic) override;
    void getLightAttenuation(int light, float* constant, float* linear, float* quadratic) override;

    // Material.
    void setMaterialShininess(float shininess) override;
    float getMaterialShininess() override { return _currentMaterial.shininess; }
    void setColorMaterialMode(int component) override;
    int getColorMaterialMode() override { return _currentMaterial.colorMaterialMode; }
    void setMaterialDiffuse(const igVec4f& color) override;
    void getMaterialDiffuse(igVec4f* color) override { *color = _currentMaterial.diffuse; }
    void setMaterialEmissive(const igVec4f& color) override;
    void getMaterialEmissive(igVec4f* color) override { *color = _currentMaterial.emissive; }
    void setMaterialAmbient(const igVec4f& color) override;
    void getMaterialAmbient(igVec4f* color) override { *color = _currentMaterial.ambient; }
    void setMaterialSpecular(const igVec4f& color) override;
    void getMaterialSpecular(igVec4f* color) override { *color = _currentMaterial.specular; }
    void setSpecularEnabled(bool on) override;
    bool getSpecularEnabled() override { return _specularEnable; }
    void setMaterial(const igVec4f& ambient, const igVec4f& diffuse, const igVec4f& specular, const igVec4f& emissive,
        float shininess) override;
    void setNormalizeNormalsEnabled(bool on) override;
    bool getNormalizeNormalsEnabled() override { return _bNormalizeNormalsState; }

    // Texture units.
    void setTextureEnabled(int unit, bool on) override;
    bool getTextureEnabled(int unit) override;
    int getBoundTexture(int unit) override;
    void setTextureFunction(int unit, int function) override;
    int getTextureFunction(int unit) override;
    void setTextureCoordSource(int unit, int source, int coordinateSet) override;
    void getTextureCoordSource(int unit, int* source, int* coordinateSet) override;

    // Textures (igOglTexture.cpp). Handles are never 0.
    int createTexture(int width, int height, int format, int source, int mode) override;
    int createTextureLevels(int width, int height, int format, int source, int mode, int levels) override;
    bool getTextureInfo(int texture, int* width, int* height, int* format, int* source, int* mode) override;
    bool bindTexture(int texture, int unit) override;
    void deleteTextureObject(int texture) override;
    void destroyTexture(int texture) override;
    void setTextureUserValue(int texture, int value) override;
    // False, with the level left empty, for an image that cannot be made
    // into what the texture uploads.
    bool setTextureImageLevel(int texture, igImage* image, int level) override;
    bool setTextureImage(int texture, igImage* image) override;
    igImage* getTextureImage(int texture) override;
    // Filters and wraps are stored, and sent only when the texture is bound
    // on the active unit (any other texture would take them otherwise).
    void setTextureWrap(int texture, int s, int t) override;
    void getTextureWrap(int texture, int* s, int* t) override;
    void setTextureMinFilter(int texture, int filter) override;
    int getTextureMinFilter(int texture) override;
    void setTextureMagFilter(int texture, int filter) override;
    int getTextureMagFilter(int texture) override;

    // ---- textures, continued (igOglTexture.cpp)
    // Queues a level-0 update sent at the next bind (SUB_IMAGE textures
    // only); a negative width or height means the image's. A later update
    // before the bind replaces it. False, nothing queued, for a rectangle
    // outside the texture or larger than the image, and for an image that
    // cannot be sent as the texture's level 0 is.
    bool setTextureSubImage(int texture, int x, int y, int width, int height, igImage* image) override;
    // The last queued rectangle; true while an update image is held.
    bool getTextureSubImageRect(int texture, int* x, int* y, int* width, int* height) override;
    // Chooses the internal format later uploads ask for from bit counts.
    void setTextureComponentBits(int texture, int red, int green, int blue, int alpha) override;
    bool getTextureComponentBits(int texture, int* red, int* green, int* blue, int* alpha, bool* flag) override;
    // Creates and fills the texture object now, on unit 0, without waiting
    // for a bind.
    bool loadTexture(int texture) override;
    // The OpenGL texture object of a texture; -1 while it has none.
    int64_t getTextureObjectName(int texture);
    // Sends the texture-unit state again (a new or re-made GL context):
    // enables, bound textures, coordinate sources and functions. The GL
    // error flag afterwards.
    GLenum applyTextureState();

private:
    // What OpenGL is sent for image: the image itself (one more reference)
    // when OpenGL takes it as it is, else a converted copy, resized to
    // width x height when width is not negative; null when it cannot be made.
    igImage* makeUploadImage(igImage* image, int width, int height);
    // Keeps the palette of a colour-index upload image in the record under a
    // new id; false when the image has no readable palette.
    bool storeColorTable(igOglTextureRecord& texture, igImage* upload);
    // Sends the queued updates of every pending level and clears the flags.
    void sendPendingSubImages(igOglTextureRecord& texture);
    // Sends the texture's palette when another one was loaded last.
    void sendColorTable(igOglTextureRecord& texture);
    // The internal format an upload of the texture asks for.
    GLint internalFormatOf(const igOglTextureRecord& texture);

public:
    // Blending and stencil.
    void setBlendingEnabled(bool on) override;
    bool getBlendingEnabled() override { return _blendEnable; }
    void setBlendSourceFunction(int function) override;
    int getBlendSourceFunction() override { return _srcBlend; }
    void setBlendDestinationFunction(int function) override;
    int getBlendDestinationFunction() override { return _dstBlend; }
    void setBlendFunctions(int source, int destination) override;
    void setStencilEnabled(bool on) override;
    bool getStencilEnabled() override { return _stencilState; }
    void setStencilReference(int reference) override;
    int getStencilReference() override { return _stencilRefVal; }
    void setStencilFunction(int function) override;
    int getStencilFunction() override { return _stencilFunc; }
    void setStencilOperations(int fail, int depthFail, int depthPass) override;
    void getStencilOperations(int* fail, int* depthFail, int* depthPass) override;
    void setStencilReadMask(uint32_t mask) override;
    uint32_t getStencilReadMask() override { return _stencilRMask; }
    void setStencilWriteMask(uint32_t mask) override;
    uint32_t getStencilWriteMask() override { return _stencilWMask; }

    // Frames: the timer measures each frame for the frame-rate line.
    bool beginFrame() override;
    void endFrame() override;

    // ---- drawing (igOglDrawing.cpp)
    // Draws from the current arrays. A range past the end of the vertex,
    // index or strip-length array (or an index past the vertex count) draws
    // nothing and records INVALID_PARAMETER: OpenGL would read past the
    // buffers otherwise. While a display list is recorded every draw is also
    // compiled into it.
    void drawPrimitives(int type, int primitiveCount, int first) override;
    // The vertex range is only a hint: every index is checked anyway.
    void drawIndexedRange(int type, int primitiveCount, int first, int lowestVertex, int highestVertex) override;
    void drawPrimitivesUnindexed(int type, int primitiveCount, int first) override;
    void drawStrips(int type, int stripCount, int firstVertex, int firstLengthIndex) override;
    void finish() override;
    // Display lists; free or out-of-range handles are ignored.
    int createDisplayList() override;
    void destroyDisplayList(int list) override;
    void beginDisplayList(int list) override;
    bool endDisplayList() override;
    void callDisplayList(int list) override;
    // Pixel copies: false for a rectangle outside the source destination or
    // an OpenGL error.
    bool copyToTexture(int destination, int texture, int x, int y, int width, int height) override;
    bool copyPixels(int source, int x, int y, int width, int height, int target, int targetX, int targetY) override;
    igVertexArray* createBlendedVertexArray(igVertexArray* array) override;

    static constexpr int kDisplayListTableSize = 10;
    // Texture units whose coordinates a draw feeds.
    static constexpr int kDrawnUnits = 4;
    // OpenGL list names of each display list, in recording order (counted).
    kit::HandleTable<igIntList*> _displayLists { kDisplayListTableSize };

    // Deletes every display list (context destruction).
    void releaseDisplayLists();

private:
    // One draw call with the current arrays: count vertices (or indices)
    // from first. Checks the range first.
    void drawRange(GLenum mode, int64_t count, int64_t first, bool blended);
    bool drawRangeFits(int64_t count, int64_t first);
    void drawWithArrays(GLenum mode, int count, int first, bool blended);
    void drawImmediate(GLenum mode, int count, int first, bool blended);
    // Client array switches of the vertex, normal and colour arrays,
    // skipped when redundant unless a display list is compiling.
    void setClientArray(GLenum array, bool on, bool& sent, bool always);
    // While recording, starts a new OpenGL list of the current display list.
    void openSegment();
    void closeSegment();
    // Blends the vertex array in software when blending is on and it has
    // weights, with MODELVIEW pushed as the identity; true when it did.
    bool beginSoftwareBlend();
    void endSoftwareBlend(bool blended);
    // True for a rectangle inside the destination's size.
    bool rectangleFits(int destination, int x, int y, int width, int height);
    // Copies the read buffer into the texture bound on unit 0.
    bool copyIntoBoundTexture(int texture, GLint internalFormat, int x, int y, int width, int height);

public:
    // Clear values and viewport (the clear itself comes with drawing).
    void setClearColor(uint32_t color) override;
    void setClearColorf(float red, float green, float blue, float alpha) override;
    uint32_t getClearColor() override;
    void getClearColorf(float* red, float* green, float* blue, float* alpha) override;
    void setClearDepth(double depth) override { _clearDepth = depth; }
    double getClearDepth() override { return _clearDepth; }
    void setClearStencil(int value) override { _clearStencil = static_cast<uint32_t>(value); }
    int getClearStencil() override { return static_cast<int>(_clearStencil); }
    void setViewport(int x, int y, int width, int height) override;
    void getViewport(int* x, int* y, int* width, int* height) override;

    // Matrices.
    void setMatrixStackCapacity(int stack, int depth) override;
    int getMatrixStackCapacity(int stack) override;
    void pushMatrix(int stack) override;
    void popMatrix(int stack) override;
    void loadMatrix(int stack, const igMatrix44f& matrix) override;
    void pushMultMatrix(int stack, const igMatrix44f& matrix) override;
    void pushPostMultMatrix(int stack, const igMatrix44f& matrix) override;
    void multMatrix(int stack, const igMatrix44f& matrix) override;
    void postMultMatrix(int stack, const igMatrix44f& matrix) override;
    void getMatrix(int stack, igMatrix44f* matrix) override;
    void setTextureMatrixEnabled(int unit, bool on) override;
    bool getTextureMatrixEnabled(int unit) override;
    void setVertexBlendingEnabled(bool on) override { _vtxBlendEnable = on; }
    bool getVertexBlendingEnabled() override { return _vtxBlendEnable; }

    // Render state.
    void setAlphaTestEnabled(bool on) override;
    bool getAlphaTestEnabled() override { return _alphaEnable; }
    void setAlphaFunction(int function) override;
    int getAlphaFunction() override { return _alphaFunc; }
    void setAlphaReference(float reference) override;
    float getAlphaReference() override { return _alphaVal; }
    void setClippingEnabled(bool on) override { _clippingEnable = on; }
    bool getClippingEnabled() override { return _clippingEnable; }
    void setColorMask(bool red, bool green, bool blue, bool alpha) override;
    void getColorMask(bool* red, bool* green, bool* blue, bool* alpha) override;
    void setShadingMode(int mode) override;
    int getShadingMode() override { return _shadingMode; }
    void setCullFaceEnabled(bool on) override;
    bool getCullFaceEnabled() override { return _cullFaceEnable; }
    void setCullFaceMode(int mode) override;
    int getCullFaceMode() override { return _cullFaceMode; }
    void setDepthTestEnabled(bool on) override;
    bool getDepthTestEnabled() override { return _depthTestEnable; }
    void setDepthFunction(int function) override;
    int getDepthFunction() override { return _depthTestFunc; }
    void setDepthWriteEnabled(bool on) override;
    bool getDepthWriteEnabled() override { return _depthWriteEnable; }
    void setRenderMode(int mode) override;
    int getRenderMode() override { return _renderMode; }
    void setFogEnabled(bool on) override;
    bool getFogEnabled() override { return _fogEnable; }
    void setFogDensity(float density) override;
    float getFogDensity() override { return _fogDensity; }
    void setFogMode(int mode) override;
    int getFogMode() override { return _fogMode; }
    void setFogColor(const igVec4f& color) override;
    void getFogColor(igVec4f* color) override { *color = _fogColor; }
    void setFogStart(float start) override;
    float getFogStart() override { return _fogNear; }
    void setFogEnd(float end) override;
    float getFogEnd() override { return _fogFar; }

    igResult setDisplayProperties(const igDisplayProperties* properties) override;
    void getDisplayProperties(igDisplayProperties* properties) override;

    // ---- operations of the OpenGL class
    void initRenderStateDefaults();
    // Sends the whole shadow render state again, redundant or not.
    void applyRenderState();
    // Loads the tops of the projection, model-view and texture stacks; the
    // GL error flag afterwards.
    GLenum applyMatrices();
    void initLightState();
    void releaseLightState();
    // Calls f on the slot of every matrix stack the context owns.
    template <typename F> void forEachMatrixStack(F f)
    {
        f(_projMat);
        f(_mvMat);
        for (igMatrixStack*& stack : _texMat)
            f(stack);
        for (igMatrixStack*& stack : _blendMat)
            f(stack);
    }
    void setPolygonOffset(float factor, float units);
    void getPolygonOffset(float* factor, float* units);
    void setPointSize(float size);
    float getPointSize() { return _pointSize; }
    void setLineWidth(float width);
    float getLineWidth() { return _lineWidth; }
    // The polygon mode's faces (IG_GFX_RENDER_SIDE_*).
    void setRenderSides(int sides);
    // The face material calls address (IG_GFX_MATERIAL_SIDE_*).
    void setMaterialSide(int side);

    // Driver set-up steps: the texture units in use from the driver's count
    // (limited by the "maxTexStages" setting and the tracked units), and the
    // OpenGL light slots from its light count (at most 64).
    void setupTextureUnits();
    void setupLightSlots();
    // Identifies the machine and the driver (OS, processor, GL version,
    // vendor and renderer) and lets the driver database write its per-driver
    // settings into the GFX section: the built-in rules, then "drivers.ini".
    void applyDriverDatabaseSettings();
    // ---- driver set-up (igOglDriverSetup.cpp)
    // What the GLX side of the driver offers: its extension string (null
    // when there is none) and its version.
    struct GlxDriverInfo {
        const char* extensions = nullptr;
        int major = 0;
        int minor = 0;
    };
    // What the display of a device (a GlxDevice, or null) offers; nothing
    // for a device without a display.
    static GlxDriverInfo queryGlxDriver(void* device);
    // Everything that follows the making of the GL context: the driver
    // database, the default state, the driver's abilities and entry points,
    // and the work-around settings of the GFX section.
    void setupDriver(const GlxDriverInfo& glx);
    // The features hasExtension answers for.
    enum DriverExtension { kExtensionVertexArray = 0, kExtensionMultitexture = 1, kExtensionPalettedTexture = 2 };
    // Whether the driver offers a DriverExtension: named in its extension
    // string or core in its GL version. False for any other value and while
    // the driver gives no extension string.
    bool hasExtension(int which);
    // True for the Windows software renderer (vendor "Microsoft", renderer
    // "GDI Generic") unless flag is set. Mesa's software renderers are not
    // it: they have every OpenGL 1.1 ability, vertex arrays included.
    bool isSoftwareRenderer(bool flag);
    // True when flag is clear and the renderer is not the software one.
    bool isHardwareAccelerated(bool flag);

private:
    // Steps of setupDriver: the texture environments and the swap interval,
    // the texture abilities with their entry points, the GLX abilities.
    void setupTextureEnvironments();
    void setupTextureAbilities();
    void setupGlxAbilities(const GlxDriverInfo& glx);
    // The driver's feature, only while it gives an extension string.
    bool driverHas(GlFeature feature);

public:
    // Fields (a shadow copy of everything sent).
    void* _windowDevice = nullptr; // GlxDevice*
    void* _windowContext = nullptr;
    void* _windowHandle = nullptr;
    int32_t _contextState = 1;
    kit::HandleTable<igOglRenderDestination> _renderDestinations { 4 };
    int32_t _currentBuf = -1;
    int32_t _iHighestPixelFormatIndex = 0;
    // The driver's entry points while the window's GL context lives.
    std::unique_ptr<igOglDriver> _driver;
    igVertexArray* _pVertexArray = nullptr; // counted
    igIndexArray* _pIndexArray = nullptr; // counted
    igPrimLengthArray* _pStripLengthArray = nullptr; // counted
    uint32_t _vMask = 0xFFFFFFFFu;
    uint32_t _currentColor = 0xFFFFFFFFu;
    igVec4f _clearColor = { 1, 1, 1, 1 };
    double _clearDepth = 1.0;
    uint32_t _clearStencil = 0;
    int32_t _vpX = 0, _vpY = 0, _vpW = 639, _vpH = 479;
    // The scissor extension clear keeps to the viewport with; not counted,
    // the extension list holds it.
    igOglScissorExt* _scissoringExt = nullptr;

    bool _alphaEnable = false;
    int32_t _alphaFunc = IG_GFX_ALPHA_FUNCTION_GEQUAL;
    float _alphaVal = 0;
    bool _clippingEnable = true;
    bool _colorMaskR = true, _colorMaskG = true, _colorMaskB = true, _colorMaskA = true;
    bool _bNormalizeNormalsState = false;
    int32_t _shadingMode = 0;
    bool _cullFaceEnable = false;
    int32_t _cullFaceMode = IG_GFX_CULL_FACE_MODE_BACK;
    bool _depthTestEnable = true;
    int32_t _depthTestFunc = 0;
    bool _depthWriteEnable = true;
    int32_t _renderMode = IG_GFX_RENDER_MODE_FILL;
    int32_t _renderSides = IG_GFX_RENDER_SIDE_FRONT_AND_BACK;
    bool _fogEnable = false;
    float _fogDensity = 1.0f;
    int32_t _fogMode = IG_GFX_FOG_MODE_LINEAR;
    igVec4f _fogColor = { 1, 1, 1, 1 };
    float _fogNear = 0, _fogFar = 1.0f;
    bool _bLightingEnabled = false;
    bool _specularEnable = true;
    bool _blendEnable = false;
    int32_t _srcBlend = 0, _dstBlend = 0;
    bool _stencilState = false;
    int32_t _stencilRefVal = 0;
    uint32_t _stencilRMask = 0xFFFFFFFFu, _stencilWMask = 0xFFFFFFFFu;
    int32_t _stencilFunc = 0, _stencilOpSF = 0, _stencilOpZP = 0, _stencilOpZF = 0;
    bool _vtxBlendEnable = false;
    bool _texMatrixEnable[kMatrixUnits] = {};
    float _polyOffsetFactor = 0, _polyOffsetUnits = 0;
    float _pointSize = 1.0f, _lineWidth = 1.0f;

    // Client arrays last enabled: vertex, colour, normal.
    bool _iVAEnabled = false;
    bool _iCAEnabled = false;
    bool _iNAEnabled = false;
    // Display list being recorded (-1 none); a segment is open while compiling.
    int32_t _currentDListHandle = -1;
    bool _bCompilingDL = false;

    // Driver abilities (set up with the GL context).
    bool _bVertexArraySupport = false;
    bool _bMultiTextureSupport = false;
    bool _bArbTextureEnvCombineSupport = false;
    bool _bArbTextureEnvDot3Support = false;
    bool _bPbufferSupport = false;
    bool _bPixelFormatSupport = false;
    bool _bPalettedTextureSupport = false;
    bool _bPackedTexture = false;
    bool _bTexComponentABGR = false;
    bool _bTexComponentBGRA = false;
    bool _bTexCompressionS3TC = false;
    int32_t _setMaxTexStages = 0;
    int32_t _iNumTexStages = 1;
    bool _bCombinerMode = false;
    // Driver work-arounds from the GFX settings.
    bool _disable_TX_ADD = false;
    bool _dis_TXADD_stage1plus = false;
    bool _no_VA_color = false;
    bool _bCantTexSubImage = false;
    bool _prefer16BitTextures = false;
    // Colour tables: the one last loaded, and the next id to hand out.
    int32_t _idOfCurrentPalette = -1;
    uint32_t _nextUnusedPaletteId = 1;

    // Display properties.
    float _fRefreshRate = 0;
    int32_t _iSwapInterval = 0;
    bool _bInterlaced = false;
    bool _bVideoFullscreen = false;

    // Texture units.
    bool _texStageEnable[kTrackedUnits] = {};
    int32_t _texStageFunc[kTrackedUnits] = {};
    int32_t _texStageCoordSource[kTrackedUnits] = {};
    int32_t _texStageCoordIndex[kTrackedUnits] = {};
    int32_t _iCurrentTex[kTrackedUnits] = { -1, -1, -1, -1, -1, -1 };
    int32_t _currentTex = -1;
    int32_t _activeUnit = 0; // the unit glActiveTextureARB last selected
    static constexpr int kTextureTableSize = 64;
    kit::HandleTable<igOglTextureRecord> _textures { kTextureTableSize, 1 };

    // Lights and material.
    kit::HandleTable<igOglLightRecord> _lights { kLightTableSize };
    // One entry per OpenGL light in use: the light record holding it, or -1.
    std::vector<int> _lightSlots;
    igOglMaterialRecord _currentMaterial;

    // Matrix stacks, each holding at least one matrix.
    // Kit objects of their own, made by userConstruct and released by
    // userDestruct.
    igMatrixStack* _projMat = nullptr;
    igMatrixStack* _mvMat = nullptr;
    igMatrixStack* _texMat[kMatrixUnits] = {};
    igMatrixStack* _blendMat[kVertexBlendStacks] = {};

protected:
    void afterDefaultMaterial() override { setMaterialSide(IG_GFX_MATERIAL_SIDE_FRONT); }
    // Both sides filled; scissoring off over a 640 x 480 region.
    void afterDefaultRenderMode() override;
    // Decals off.
    void afterDefaultModes() override;

private:
    // GL states whose last sent value the shadow copy knows.
    enum SentState {
        kSentAlphaTest,
        kSentAlphaFunction,
        kSentColorMask,
        kSentNormalize,
        kSentShading,
        kSentCullFace,
        kSentCullMode,
        kSentDepthTest,
        kSentDepthFunction,
        kSentDepthMask,
        kSentPolygonMode,
        kSentFog,
        kSentFogDensity,
        kSentFogMode,
        kSentFogColor,
        kSentFogStart,
        kSentFogEnd,
        kSentLighting,
        kSentBlend,
        kSentBlendFunction,
        kSentStencilTest,
        kSentStencilFunction,
        kSentStencilOperation,
        kSentStencilMask,
        kSentPolygonOffset,
        kSentPointSize,
        kSentLineWidth,
        kSentStateCount
    };

    // The current table, or null when there is none (nothing is sent then).
    static GlApi* api();
    // True when state must be sent: it differs from what was sent, or nothing
    // was sent yet. Marks the state as sent when a table is current.
    bool mustSend(SentState state, bool changed);
    // Stores value in field; true when it must be sent (see mustSend).
    template <class T> bool update(T& field, T value, SentState state)
    {
        bool changed = field != value;
        field = value;
        return mustSend(state, changed);
    }
    // Translates a kit value through a section of the enumeration table;
    // records INVALID_PARAMETER and answers false for a value outside it.
    bool translate(int section, int count, int kitValue, GLenum* out, const char* module, int line);
    void sendCapability(GLenum capability, bool on);
    void sendAlphaFunction();
    void sendBlendFunction();
    void sendStencilFunction();
    void sendPolygonMode();
    // True for a unit the per-unit arrays hold and the driver has; records
    // INVALID_PARAMETER otherwise.
    bool checkUnit(int unit, const char* module, int line);
    // glActiveTextureARB for the unit when the driver has it.
    void selectUnit(int unit);
    void sendMaterialColor(GLenum parameter, const igVec4f& color);
    void sendLightPlacement(igOglLightRecord& light);
    // The stack of an identifier, null for the ones this back end lacks.
    igMatrixStack* stackOf(int stack);
    // The stack a push or multiply may change: null also for a vertex-blend
    // stack while vertex blending is off.
    igMatrixStack* changeableStack(int stack);
    // The stack a pop or load may change; records FUNCTION_NOT_SUPPORTED for
    // a vertex-blend stack.
    igMatrixStack* replaceableStack(int stack);
    bool isBlendStack(int stack) const;
    // Sets the swap interval on the window (0 while that fails); kSuccess
    // when it was set. Before the GL context exists it is only stored.
    igResult setSwapInterval(int interval);
    // Copies the picture of the current TEXTURE destination into its
    // texture, bottom framebuffer row into the top texture row.
    void copyDestinationToTexture(igOglRenderDestination& destination);
    // Makes a TEXTURE destination's pbuffer; false, with the error recorded,
    // when it cannot be made.
    bool makePbuffer(igOglRenderDestination& destination);
    // The state a newly current GL context needs: render state, matrices,
    // texture units, no client arrays, lighting, then the viewport.
    void sendStateToNewContext(int x, int y, int width, int height);
    // Deletes the window's GL context, if any, and forgets it at once.
    void deleteWindowContext();
    // Sends a texture's levels (its first bind after images were set).
    void uploadTexture(igOglTextureRecord& texture);
    // Sends the texture's wraps and filters when it is bound on the active
    // unit.
    void sendTextureParameters(int handle, const igOglTextureRecord& texture, bool wraps, bool filters);
    void releaseTextureState();
    // Loads the top of a stack into OpenGL (see igOglMatrix.cpp).
    void sendStack(int stack);

    std::bitset<kSentStateCount> _sent;
};
