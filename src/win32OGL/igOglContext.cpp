// The window's GL context, its pixel format and render destinations, and the
// pixel operations on them. The device context handed over by the window
// layer is a GlxDevice: the GL context is made on its child window, whose
// visual is the chosen pixel format's.
#include "win32OGL/igOglVisualContext.h"

#include "kit/graphics/igImage.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglContextExtensions.h"
#include "win32OGL/igOglTextureFormats.h"

#include <cstdint>

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxPixelFormat.h"

namespace {

// Module names passed to setLastError, with the source line, to tell context failures from drawing
// ones.
constexpr const char* kContextModule = "win32OGL/context";
constexpr const char* kDrawingModule = "win32OGL/drawing";

// What a window destination made with zero bit counts asks for.
constexpr int kDefaultColorBits = 16;
constexpr int kDefaultAlphaBits = 16;
constexpr int kDefaultDepthBits = 16;

// Pixel reads are RGBA for destinations of 32 colour bits or more, else RGB.
bool readsRgba(const igOglRenderDestination& destination)
{
    // The colour bits are those of the format really obtained once a context was made: a
    // destination that asked for 16 and got 32 is read as RGBA.
    return destination.colorBits >= 32;
}

// Tells window destinations from the other types; ensureContext makes the context for a visual one
// only.
bool isVisualType(int type)
{
    return type == IG_GFX_RENDERDESTINATION_SINGLE_BUFFERED_VISUAL
        || type == IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL;
}

// Chooses and sets the child window's pixel format for destination and writes
// the bits it really has back into it.
bool setWindowPixelFormat(GlxDevice& device, igOglRenderDestination& destination)
{
    // The request is only a wish: the chosen format may have other bit counts, which is why they
    // are read back below.
    PixelFormatRequest request { destination.colorBits, destination.alphaBits, destination.depthBits,
        destination.stencilBits };
    int format = chooseWindowPixelFormat(device.display, device.screen, request);
    if (format <= 0 || setGlxPixelFormat(device, format) != kStatusSuccess)
        return false;
    // The destination is written only after the description succeeds, so a failure leaves the
    // requested bits in place.
    PixelFormatDescription chosen;
    if (!describePixelFormat(device.display, device.screen, format, chosen))
        return false;
    destination.colorBits = chosen.colorBits;
    destination.alphaBits = chosen.alphaBits;
    destination.depthBits = chosen.depthBits;
    destination.stencilBits = chosen.stencilBits;
    return true;
}

} // namespace

// ---- render destinations

int igOglVisualContext::createRenderDestination(const igRenderDestinationDescription* description)
{
    if (description == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kContextModule, __LINE__);
        return -1;
    }
    // Bit counts are stored as given, zeros included. initializeContext replaces zero depth or
    // colour bits, and only for the current buffer.
    igOglRenderDestination record;
    record.type = description->type;
    record.width = description->width;
    record.height = description->height;
    record.colorBits = description->colorBits;
    record.alphaBits = description->alphaBits;
    record.depthBits = description->depthBits;
    record.stencilBits = description->stencilBits;
    record.parameter = description->parameter;
    int handle = _renderDestinations.take(record);
    // The newest double-buffered destination becomes the current buffer, the one whose defaults
    // and size initializeContext uses. A single-buffered one never does here.
    if (record.type == IG_GFX_RENDERDESTINATION_DOUBLE_BUFFERED_VISUAL)
        _currentBuf = handle;
    return handle;
}

void igOglVisualContext::destroyRenderDestination(int)
{
    // Destinations live as long as the context.
}

int igOglVisualContext::getRenderDestinationType(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    // An unknown handle gives -1, in the bit-count getters too, where 0 is a real answer.
    return record != nullptr ? record->type : -1;
}

bool igOglVisualContext::setRenderDestinationSize(int handle, int width, int height)
{
    igOglRenderDestination* record = _renderDestinations.find(handle);
    if (record == nullptr)
        return false;
    // Only the record changes; neither the window nor the viewport is touched here.
    record->width = width;
    record->height = height;
    return true;
}

void igOglVisualContext::getRenderDestinationSize(int handle, int* width, int* height)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    // Either pointer may be null when the caller wants one side only; an unknown handle gives 0 by
    // 0.
    if (width != nullptr)
        *width = record != nullptr ? record->width : 0;
    if (height != nullptr)
        *height = record != nullptr ? record->height : 0;
}

int igOglVisualContext::getRenderDestinationColorBits(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    return record != nullptr ? record->colorBits : -1;
}

int igOglVisualContext::getRenderDestinationAlphaBits(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    return record != nullptr ? record->alphaBits : -1;
}

int igOglVisualContext::getRenderDestinationDepthBits(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    return record != nullptr ? record->depthBits : -1;
}

int igOglVisualContext::getRenderDestinationStencilBits(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    return record != nullptr ? record->stencilBits : -1;
}

float igOglVisualContext::getRenderDestinationParameter(int handle)
{
    const igOglRenderDestination* record = _renderDestinations.find(handle);
    return record != nullptr ? record->parameter : 0.0f;
}

// ---- the window's GL context

void igOglVisualContext::deleteWindowContext()
{
    GLXContext context = static_cast<GLXContext>(_windowContext);
    // Forgotten before anything else can fail, so it is never deleted twice.
    _windowContext = nullptr;
    // The current API table must not go on pointing at a driver whose context is about to be
    // destroyed. Another context's table is left alone.
    if (_driver != nullptr && currentGlApi() == &_driver->api)
        setCurrentGlApi(nullptr);
    if (context != nullptr && _windowDevice != nullptr)
        destroyGlxContext(static_cast<GlxDevice*>(_windowDevice)->display, context);
}

// Makes the window's context when _contextState is nonzero, replacing the one before. A missing
// device, display or visual destination leaves the state nonzero, so a later call tries again.
// From the pixel format on, the state drops to 0 whatever the outcome, and a failure is not
// retried until something sets it again. Callers judge the result by _windowContext.
void igOglVisualContext::ensureContext()
{
    if (_contextState == 0)
        return;
    if (_windowDevice == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE, kContextModule, __LINE__);
        return;
    }
    GlxDevice& device = *static_cast<GlxDevice*>(_windowDevice);
    deleteWindowContext();

    // The first live visual destination decides the pixel format. It need not be _currentBuf,
    // which is the last double-buffered one.
    igOglRenderDestination* visible = nullptr;
    _renderDestinations.forEachLive([&visible](int, igOglRenderDestination& record) {
        if (visible == nullptr && isVisualType(record.type))
            visible = &record;
    });
    if (visible == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_NO_VISIBLE_BUFFER_DEFINED, kContextModule, __LINE__);
        return;
    }
    if (device.display == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_NO_WINDOW_DEVICE, kContextModule, __LINE__);
        return;
    }
    // The format has to be set before the context is made, as the context is created for the
    // device's window. The real bit counts land in the record here and serve the stencil test
    // below.
    if (!setWindowPixelFormat(device, *visible)) {
        _contextState = 0;
        setLastError(IG_GFX_ERROR_CODE_BAD_PIXEL_FORMAT, kContextModule, __LINE__);
        return;
    }

    GLXContext context = createGlxContext(device);
    _contextState = 0;
    if (context == nullptr || !makeGlxContextCurrent(device, context)) {
        // This context was never stored in _windowContext, so deleteWindowContext would not find
        // it; it is destroyed directly.
        destroyGlxContext(device.display, context);
        setLastError(IG_GFX_ERROR_CODE_NO_GL_SUPPORT, kContextModule, __LINE__);
        return;
    }
    // Stored before the entry points load, so that each failure below can undo it through
    // deleteWindowContext.
    _windowContext = context;

    // The entry points: the core ones once, the extensions of this driver
    // whenever a context is made.
    if (_driver == nullptr) {
        // Held locally until the core functions are loaded: after a failure _driver stays null and
        // the next context starts the loading afresh.
        auto driver = std::make_unique<igOglDriver>();
        if (driver->loader.open() != kStatusSuccess || driver->loader.loadCore(driver->api) != kStatusSuccess) {
            deleteWindowContext();
            setLastError(IG_GFX_ERROR_CODE_NO_GL_SUPPORT, kContextModule, __LINE__);
            return;
        }
        _driver = std::move(driver);
    }
    if (_driver->loader.loadExtensions(_driver->api) != kStatusSuccess) {
        deleteWindowContext();
        setLastError(IG_GFX_ERROR_CODE_NO_GL_SUPPORT, kContextModule, __LINE__);
        return;
    }
    // Swap control is a GLX matter, so it goes by the display's GLX extension string and not by
    // the GL one.
    _driver->loader.loadSwapControl(_driver->api, glXQueryExtensionsString(device.display, device.screen));
    // Published only once the table is filled; deleteWindowContext withdraws it.
    setCurrentGlApi(&_driver->api);

    // Kit images have tightly packed rows.
    _driver->api.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL's default alignment of 4 would pad rows: an RGB row 5 pixels wide is 15 bytes, but GL
    // would step 16.
    _driver->api.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A new stencil buffer has undefined contents, so it starts at 0. The count is that of the
    // chosen format, so this also runs when stencil bits came unasked.
    if (visible->stencilBits > 0) {
        setClearStencil(0);
        clear(IG_GFX_RENDER_BUFFER_BITS_STENCIL);
    }
}

// Completes the current destination, makes the context and then sets what needs one. The order
// matters: the defaults must be in the record before ensureContext chooses a pixel format from it,
// and the viewport and driver setup follow a context that exists.
igResult igOglVisualContext::initializeContext()
{
    igOglRenderDestination* destination = _renderDestinations.find(_currentBuf);
    if (destination != nullptr) {
        // Zero depth bits also drop the stencil request, and zero colour bits replace the alpha
        // request. A record of 0 colour, 8 alpha, 0 depth and 8 stencil asks for 16, 16, 16 and 0.
        if (destination->depthBits == 0) {
            destination->depthBits = kDefaultDepthBits;
            destination->stencilBits = 0;
        }
        if (destination->colorBits == 0) {
            destination->colorBits = kDefaultColorBits;
            destination->alphaBits = kDefaultAlphaBits;
        }
    }
    // A refused full-screen mode is not an error: the start goes on in a window.
    if (_bVideoFullscreen && !setFullScreenMode(_currentBuf))
        _bVideoFullscreen = false;
    if (_windowDevice != nullptr && static_cast<GlxDevice*>(_windowDevice)->display != nullptr) {
        const GlxDevice& device = *static_cast<GlxDevice*>(_windowDevice);
        _iHighestPixelFormatIndex = countPixelFormats(device.display, device.screen);
    }
    ensureContext();
    // ensureContext returns nothing and has already set the last error. A context kept from before
    // counts as success.
    if (_windowContext == nullptr)
        return kFailure;
    // The size is the recorded one, so a setRenderDestinationSize made earlier counts.
    if (destination != nullptr)
        setViewport(0, 0, destination->width, destination->height);
    setupDriver(queryGlxDriver(_windowDevice));
    return kSuccess;
}

// ---- clearing and pixels

void igOglVisualContext::clear(int bufferBits)
{
    // Without an API there is nothing to clear, and the call is silently dropped.
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    // Clear values are sent only for the buffers asked for, just before use, so GL's own clear
    // state need not match the members in between.
    GLbitfield mask = 0;
    if (bufferBits & IG_GFX_RENDER_BUFFER_BITS_COLOR) {
        gl->ClearColor(_clearColor.x, _clearColor.y, _clearColor.z, _clearColor.w);
        mask |= GL_COLOR_BUFFER_BIT;
    }
    if (bufferBits & IG_GFX_RENDER_BUFFER_BITS_DEPTH) {
        gl->ClearDepth(_clearDepth);
        mask |= GL_DEPTH_BUFFER_BIT;
    }
    if (bufferBits & IG_GFX_RENDER_BUFFER_BITS_STENCIL) {
        gl->ClearStencil(static_cast<GLint>(_clearStencil));
        mask |= GL_STENCIL_BUFFER_BIT;
    }
    // A clear touches the viewport only: scissor to it for the clear, then
    // put the extension's own scissor state back.
    igOglScissorExt* scissor = _scissoringExt;
    // glClear ignores the viewport and obeys the scissor box, hence the detour. With a viewport of
    // 800 by 600 and a scissor box of 100 by 100 at the same origin, the box is widened for the
    // clear; when both agree the two Scissor calls are saved.
    bool regionChanged = false;
    if (scissor != nullptr) {
        if (!scissor->_scissorEnable)
            gl->Enable(GL_SCISSOR_TEST);
        regionChanged = scissor->_scissorOrgX != _vpX || scissor->_scissorOrgY != _vpY || scissor->_scissorWidth != _vpW
            || scissor->_scissorHeight != _vpH;
        if (regionChanged)
            gl->Scissor(_vpX, _vpY, _vpW, _vpH);
    }
    gl->Clear(mask);
    if (scissor != nullptr) {
        // The test is switched off only if it was switched on above; an extension that had it
        // enabled keeps it so.
        if (!scissor->_scissorEnable)
            gl->Disable(GL_SCISSOR_TEST);
        if (regionChanged)
            gl->Scissor(scissor->_scissorOrgX, scissor->_scissorOrgY, scissor->_scissorWidth, scissor->_scissorHeight);
    }
}

// Reads a rectangle of the back buffer into a caller's buffer with tight rows, bottom row first as
// GL delivers them. The buffer must hold width * height * 4 bytes for RGBA or * 3 for RGB: 100 by
// 50 pixels take 20,000 or 15,000.
bool igOglVisualContext::readPixels(int destination, void* buffer, int x, int y, int width, int height)
{
    const igOglRenderDestination* record = _renderDestinations.find(destination);
    GlApi* gl = api();
    if (record == nullptr || buffer == nullptr || gl == nullptr)
        return false;
    // The rectangle must lie inside the destination, or the read would write
    // past a buffer sized for it.
    if (!rectangleFits(destination, x, y, width, height))
        return false;
    gl->ReadBuffer(GL_BACK);
    // Set again here because other code may have changed the alignment, and padded rows would
    // overrun a buffer sized for tight ones.
    gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    GLenum format = readsRgba(*record) ? GL_RGBA : GL_RGB;
    gl->ReadPixels(x, y, width, height, format, GL_UNSIGNED_BYTE, buffer);
    return gl->GetError() == GL_NO_ERROR;
}

bool igOglVisualContext::readPixelsToImage(int destination, igImage* image, int x, int y, int width, int height)
{
    // The record is needed here for the pixel layout; readPixels looks the handle up again and
    // checks the rectangle against it.
    const igOglRenderDestination* record = _renderDestinations.find(destination);
    if (record == nullptr || image == nullptr || width <= 0 || height <= 0)
        return false;
    // An image is at most 65,535 pixels a side: a wider rectangle would be
    // cut to 16 bits of width while GL wrote all of it.
    constexpr int kLargestImageSide = 0xFFFF;
    // Cut to 16 bits, a width of 65,537 would become 1.
    if (width > kLargestImageSide || height > kLargestImageSide) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kDrawingModule, __LINE__);
        return false;
    }
    // The image is reshaped before the rectangle is checked against the destination, so a false
    // from readPixels leaves it with the new size and format but no pixels read.
    image->setWidth(static_cast<uint32_t>(width));
    image->setHeight(static_cast<uint32_t>(height));
    image->setOrder(IG_GFX_IMAGE_ORDER_OGL);
    // The same test as in readPixels; the two must agree, or GL would write 4 bytes a pixel into
    // an image laid out for 3.
    const bool rgba = readsRgba(*record);
    image->setFormat(rgba ? IG_GFX_TEXTURE_FORMAT_RGBA_8888_32 : IG_GFX_TEXTURE_FORMAT_RGB_888_24);
    // readPixels reads with a pack alignment of 1 and nothing skipped.
    if (image->allocatePixels() == nullptr
        || !ogl::imageHoldsTransfer(
            *image, rgba ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, width, height, kTightPixelRows)) {
        setLastError(IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA, kDrawingModule, __LINE__);
        return false;
    }
    return readPixels(destination, image->_pImage, x, y, width, height);
}

bool igOglVisualContext::readPixelsToImage2(int destination, igImage* image, int x, int y, int width, int height)
{
    // Behaves exactly as readPixelsToImage, its limits and error codes included.
    return readPixelsToImage(destination, image, x, y, width, height);
}
