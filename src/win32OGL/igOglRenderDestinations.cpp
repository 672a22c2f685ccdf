// Texture render destinations and full-screen mode. A TEXTURE destination is
// drawn through a GLX pbuffer of its own size whose GL context shares
// textures with the window's; whenever another destination becomes current
// its picture is copied into its texture. Pbuffers live as long as the
// context and are destroyed with it.
#include "win32OGL/igOglVisualContext.h"

#include "platform/gl/GlApi.h"

// X headers last: Xlib's Status and None macros would rename other names.
#include "platform/glx/GlxContext.h"
#include "platform/glx/GlxDevice.h"
#include "platform/glx/GlxDisplayMode.h"
#include "platform/glx/GlxPbuffer.h"

#include <algorithm>
#include <memory>

namespace {

constexpr const char* kDestinationModule = "win32OGL/destination";

// Colour bits from which a texture destination's texture keeps 8 bits per
// channel; below, it is a 16-bit texture.
constexpr int kTrueColorBits = 24;
constexpr int kRgbaBits = 32;

// Picks by bit depth: 16 colour bits without alpha give 565 when packed textures are available and
// 5551 otherwise; 24 without alpha give 888, while 24 with 8 alpha bits, or 32 with none, give
// 8888.
int textureFormatFor(const igOglRenderDestination& destination, bool packedTexture)
{
    if (destination.colorBits < kTrueColorBits) {
        if (packedTexture && destination.alphaBits == 0)
            return IG_GFX_TEXTURE_FORMAT_RGB_565_16;
        // One alpha bit fits 5551 and leaves five bits per colour; two or more need 4444, which
        // gives up a colour bit per channel.
        return destination.alphaBits > 1 ? IG_GFX_TEXTURE_FORMAT_RGBA_4444_16 : IG_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    }
    if (destination.colorBits < kRgbaBits && destination.alphaBits == 0)
        return IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    return IG_GFX_TEXTURE_FORMAT_RGBA_8888_32;
}

} // namespace

// On success the destination owns the pbuffer through a raw pointer until
// releaseRenderDestinations deletes it. On failure the destination is left as it was and the
// unique_ptr frees the object.
bool igOglVisualContext::makePbuffer(igOglRenderDestination& destination)
{
    auto* device = static_cast<GlxDevice*>(_windowDevice);
    if (device == nullptr || _windowContext == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_CONTEXT_NOT_INITIALIZED, kDestinationModule, __LINE__);
        return false;
    }
    auto pbuffer = std::make_unique<GlxPbuffer>();
    const PixelFormatRequest wanted { destination.colorBits, destination.alphaBits, destination.depthBits,
        destination.stencilBits };
    const PbufferResult result = createGlxPbuffer(
        *device, static_cast<GLXContext>(_windowContext), wanted, destination.width, destination.height, *pbuffer);
    switch (result) {
    case PbufferResult::Made:
        break;
    case PbufferResult::NotSupported:
        setLastError(IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED, kDestinationModule, __LINE__);
        return false;
    default:
        setLastError(IG_GFX_ERROR_CODE_INTERNAL_ERROR, kDestinationModule, __LINE__);
        return false;
    }
    // The bits asked for are replaced by those recorded in the pbuffer. setRenderDestination picks
    // the texture format before this call, so that choice still rests on the requested bits.
    destination.colorBits = pbuffer->bits.colorBits;
    destination.alphaBits = pbuffer->bits.alphaBits;
    destination.depthBits = pbuffer->bits.depthBits;
    destination.stencilBits = pbuffer->bits.stencilBits;
    destination.pbuffer = pbuffer.release();
    return true;
}

// Call this only once the new context is current. Contexts that share textures still keep their
// own matrices, switches and client arrays, so these have to be sent again from the shadow copy
// after a switch.
void igOglVisualContext::sendStateToNewContext(int x, int y, int width, int height)
{
    GlApi* gl = api();
    if (gl != nullptr) {
        // Kit images have tightly packed rows, in every context.
        gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    }
    applyRenderState();
    applyMatrices();
    applyTextureState();
    if (gl != nullptr) {
        // The arrays are switched off in OpenGL and their flags cleared below, so that both sides
        // agree whatever the context had enabled before.
        gl->DisableClientState(GL_VERTEX_ARRAY);
        gl->DisableClientState(GL_NORMAL_ARRAY);
        gl->DisableClientState(GL_COLOR_ARRAY);
        // applyRenderState does not send the lighting switch, so it goes out here from its shadow
        // field.
        sendCapability(GL_LIGHTING, _bLightingEnabled);
        gl->Viewport(x, y, width, height);
    }
    _iVAEnabled = false;
    _iNAEnabled = false;
    _iCAEnabled = false;
}

// The destination's own context must still be current, because glCopyTexSubImage2D reads from the
// current framebuffer. Callers therefore copy first and switch afterwards.
void igOglVisualContext::copyDestinationToTexture(igOglRenderDestination& destination)
{
    GlApi* gl = api();
    const igOglTextureRecord* texture = _textures.find(destination.textureHandle);
    if (gl == nullptr || texture == nullptr || texture->glName < 0)
        return;
    // A texture handed in by the caller may be smaller than the pbuffer:
    // copy no more than it holds.
    const int width = std::min(texture->width, destination.width);
    // A shorter texture keeps the top of the picture: with 256 framebuffer rows and a texture of
    // 128, rows 255 down to 128 are copied to texture rows 0 to 127.
    const int height = std::min(texture->height, destination.height);
    // The caller's binding is put back at the end, so the context's record of bound textures stays
    // true.
    GLint saved = 0;
    gl->GetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
    gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture->glName));
    // Row by row, so the texture holds the picture upside down relative to
    // the framebuffer: the top framebuffer row becomes texture row 0.
    for (int row = 0; row < height; ++row)
        gl->CopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, row, 0, destination.height - 1 - row, width, 1);
    gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
}

// The texture handle goes in and out: -1 asks for a texture to be made and returns its handle.
// Once a destination has a texture, only that same handle is accepted. The current destination
// changes only after the pbuffer has become current.
bool igOglVisualContext::setRenderDestination(int handle, int* textureHandle)
{
    igOglRenderDestination* destination = _renderDestinations.find(handle);
    if (destination == nullptr || textureHandle == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_BAD_HANDLE, kDestinationModule, __LINE__);
        return false;
    }
    if (destination->type != IG_GFX_RENDERDESTINATION_TEXTURE)
        return false;
    if (!_bPbufferSupport) {
        setLastError(IG_GFX_ERROR_CODE_FUNCTION_NOT_SUPPORTED, kDestinationModule, __LINE__);
        return false;
    }
    if (destination->width <= 0 || destination->height <= 0) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kDestinationModule, __LINE__);
        return false;
    }
    // The picture being left is saved now, while its context is current. Selecting the same
    // destination again skips the copy.
    if (handle != _currentBuf) {
        igOglRenderDestination* current = _renderDestinations.find(_currentBuf);
        if (current != nullptr && current->type == IG_GFX_RENDERDESTINATION_TEXTURE)
            copyDestinationToTexture(*current);
    }
    if (destination->textureHandle != -1) {
        // A different texture is refused without setting an error.
        if (*textureHandle != destination->textureHandle)
            return false;
    } else {
        if (*textureHandle == -1) {
            // The caller gets the new handle even if a later step fails; passing it in again then
            // reuses that texture instead of making another.
            const int made = createTexture(destination->width, destination->height,
                textureFormatFor(*destination, _bPackedTexture), IG_GFX_TEXTURE_SOURCE_BUFFER,
                IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS);
            *textureHandle = made;
            if (made > 0)
                bindTexture(made, 0);
        }
        if (_textures.find(*textureHandle) == nullptr) {
            setLastError(IG_GFX_ERROR_CODE_BAD_HANDLE, kDestinationModule, __LINE__);
            return false;
        }
        // A pbuffer left from an earlier attempt that could not be made current is used again.
        if (destination->pbuffer == nullptr && !makePbuffer(*destination))
            return false;
    }
    if (!makeGlxPbufferCurrent(*destination->pbuffer)) {
        // Whatever GLX left current, the caller must keep drawing into the
        // destination it had.
        if (_windowDevice != nullptr && _windowContext != nullptr)
            makeGlxContextCurrent(*static_cast<GlxDevice*>(_windowDevice), static_cast<GLXContext>(_windowContext));
        setLastError(IG_GFX_ERROR_CODE_INTERNAL_ERROR, kDestinationModule, __LINE__);
        return false;
    }
    // Attached only now, so a failed first attempt leaves the destination without a texture and a
    // retry takes the same path.
    destination->textureHandle = *textureHandle;
    _currentBuf = handle;
    sendStateToNewContext(0, 0, destination->width, destination->height);
    return true;
}

// Returns drawing to the window's context. Texture destinations are refused here; they go through
// setRenderDestination.
bool igOglVisualContext::setVisibleRenderDestination(int handle)
{
    // This must come before the window's context is made current, or the copy would read the
    // window's framebuffer.
    igOglRenderDestination* current = _renderDestinations.find(_currentBuf);
    if (current != nullptr && current->type == IG_GFX_RENDERDESTINATION_TEXTURE)
        copyDestinationToTexture(*current);
    igOglRenderDestination* destination = _renderDestinations.find(handle);
    if (destination == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_BAD_HANDLE, kDestinationModule, __LINE__);
        return false;
    }
    if (destination->type == IG_GFX_RENDERDESTINATION_TEXTURE)
        return false;
    if (_windowDevice == nullptr || _windowContext == nullptr
        || !makeGlxContextCurrent(*static_cast<GlxDevice*>(_windowDevice), static_cast<GLXContext>(_windowContext))) {
        setLastError(IG_GFX_ERROR_CODE_CONTEXT_NOT_INITIALIZED, kDestinationModule, __LINE__);
        return false;
    }
    _currentBuf = handle;
    // The window gets back its stored viewport, whereas a pbuffer is given its full size.
    sendStateToNewContext(_vpX, _vpY, _vpW, _vpH);
    return true;
}

// Only the pbuffers go: the destinations stay in their table and their textures are not deleted.
// With the texture handle back at -1, the next setRenderDestination attaches a texture and builds
// a pbuffer afresh.
void igOglVisualContext::releaseRenderDestinations()
{
    bool pbufferWasCurrent = false;
    _renderDestinations.forEachLive([&pbufferWasCurrent](int, igOglRenderDestination& destination) {
        if (destination.pbuffer == nullptr)
            return;
        // Checked before the pbuffer is destroyed, since its context cannot be compared
        // afterwards. Once true, the flag stays true for the remaining destinations.
        pbufferWasCurrent = pbufferWasCurrent || glXGetCurrentContext() == destination.pbuffer->context;
        destroyGlxPbuffer(*destination.pbuffer);
        delete destination.pbuffer;
        destination.pbuffer = nullptr;
        destination.textureHandle = -1;
    });
    // The window's context is still there to draw with.
    if (pbufferWasCurrent && _windowDevice != nullptr && _windowContext != nullptr)
        makeGlxContextCurrent(*static_cast<GlxDevice*>(_windowDevice), static_cast<GLXContext>(_windowContext));
}

bool igOglVisualContext::setFullScreenMode(int handle)
{
    const igOglRenderDestination* destination = _renderDestinations.find(handle);
    auto* device = static_cast<GlxDevice*>(_windowDevice);
    if (destination == nullptr || device == nullptr || device->display == nullptr)
        return false;
    DisplayMode wanted;
    wanted.width = destination->width;
    wanted.height = destination->height;
    // Colour and alpha bits are added: 24 and 8 ask for a 32-bit mode.
    wanted.bitsPerPixel = destination->colorBits + destination->alphaBits;
    // A rate outside 0 to 1000, both ends excluded, is passed as 0; otherwise the fraction is
    // dropped, so 59.9 becomes 59.
    wanted.frequency = _fRefreshRate > 0 && _fRefreshRate < 1000 ? static_cast<int>(_fRefreshRate) : 0;
    return setClosestDisplayMode(device->display, device->screen, wanted);
}
