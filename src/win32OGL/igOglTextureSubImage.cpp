// Sub-image updates of textures made with the SUB_IMAGE mode: a rectangle of
// level 0 queued with an image and sent at the next bind, with
// glTexSubImage2D reading the rectangle straight from the image's rows, or,
// on drivers that cannot update part of a texture, by pasting it into the
// level's upload image and sending the whole level again.
#include "win32OGL/igOglVisualContext.h"

#include "kit/graphics/igImage.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglTextureFormats.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr const char* kSubImageModule = "win32OGL/texture";
constexpr int kQueuedLevel = 0;

// Whether the rectangle lies inside a width x height area.
bool inside(int64_t x, int64_t y, int64_t width, int64_t height, int64_t areaWidth, int64_t areaHeight)
{
    return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= areaWidth && y + height <= areaHeight;
}

} // namespace

bool igOglVisualContext::setTextureSubImage(int texture, int x, int y, int width, int height, igImage* image)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr || record->subImages.empty() || image == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kSubImageModule, __LINE__);
        return false;
    }
    if (width < 0)
        width = static_cast<int>(image->_px);
    if (height < 0)
        height = static_cast<int>(image->_py);
    // The rectangle is read from the image and written into the texture:
    // both must hold it.
    if (!inside(x, y, width, height, record->width, record->height)
        || !inside(0, 0, width, height, image->_px, image->_py)) {
        setLastError(IG_GFX_ERROR_CODE_INVALID_PARAMETER, kSubImageModule, __LINE__);
        return false;
    }
    // The update is sent in what level 0 is uploaded as: an image of the
    // texture's own format goes through the same conversion, any other is
    // refused.
    igImage* queued = image->_compressed || !image->hasPixelRows() ? nullptr : makeUploadImage(image, -1, -1);
    const igImage* level = record->upload[kQueuedLevel];
    const bool fromImages
        = record->source == IG_GFX_TEXTURE_SOURCE_IMAGE || record->source == IG_GFX_TEXTURE_SOURCE_IMAGE_REF;
    GLenum format = 0, internal = 0;
    if (queued != nullptr
        && ((fromImages && (level == nullptr || level->_pfmt != queued->_pfmt))
            || !ogl::textureFormats(queued->_pfmt, &format, &internal))) {
        queued->release();
        queued = nullptr;
    }
    if (queued == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT, kSubImageModule, __LINE__);
        return false;
    }
    igOglSubImage& update = record->subImages[kQueuedLevel];
    igRelease(update.image);
    update = igOglSubImage { x, y, width, height, queued, true };
    return true;
}

bool igOglVisualContext::getTextureSubImageRect(int texture, int* x, int* y, int* width, int* height)
{
    const igOglTextureRecord* record = _textures.find(texture);
    const igOglSubImage* update
        = record != nullptr && !record->subImages.empty() ? &record->subImages[kQueuedLevel] : nullptr;
    *x = update != nullptr ? update->x : 0;
    *y = update != nullptr ? update->y : 0;
    *width = update != nullptr ? update->width : 0;
    *height = update != nullptr ? update->height : 0;
    return update != nullptr && update->image != nullptr;
}

void igOglVisualContext::sendPendingSubImages(igOglTextureRecord& texture)
{
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    for (size_t level = 0; level < texture.subImages.size(); ++level) {
        igOglSubImage& update = texture.subImages[level];
        if (!update.pending || update.image == nullptr)
            continue;
        update.pending = false;
        igImage* image = update.image;
        GLenum format = 0, internal = 0;
        if (!ogl::textureFormats(image->_pfmt, &format, &internal))
            continue;
        const GLenum type = ogl::textureUploadType(image->_pfmt);
        gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);

        if (!_bCantTexSubImage) {
            // Rows of the image wider than the rectangle are stepped over by
            // the row length, so nothing is copied.
            const bool wider = static_cast<int>(image->_px) != update.width;
            GlPixelStore store = kTightPixelRows;
            if (wider)
                store.rowLength = static_cast<GLint>(image->_px);
            // The queued image was checked against the rectangle, but a
            // referenced one may have changed since.
            if (!ogl::imageHoldsTransfer(*image, format, type, update.width, update.height, store)) {
                setLastError(IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA, kSubImageModule, __LINE__);
                continue;
            }
            if (wider)
                gl->PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(image->_px));
            gl->TexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), update.x, update.y, update.width, update.height,
                format, type, image->_pImage);
            if (wider)
                gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            continue;
        }

        // The whole level again, with the update pasted into its upload
        // image. The caller's image is never written: a level uploaded from
        // it in place gets a copy of its own first.
        igImage*& upload = texture.upload[level];
        if (upload == nullptr || upload == texture.given[level]) {
            igImage* own = igImage::create();
            bool made = true;
            if (upload != nullptr) {
                own->copy(upload, true);
            } else {
                // A texture without images (video, buffers): its storage
                // holds nothing sent yet.
                made = own->setImage(nullptr, image->_pfmt, IG_GFX_IMAGE_ORDER_OGL,
                    static_cast<uint32_t>(texture.width), static_cast<uint32_t>(texture.height));
                if (made && own->_pImage != nullptr)
                    std::memset(own->_pImage, 0, static_cast<size_t>(own->_imageSize));
            }
            if (!made || !own->hasPixelRows()) {
                own->release();
                continue;
            }
            igRelease(upload);
            upload = own;
        }
        igImage* piece = image;
        const bool exact
            = static_cast<int>(image->_px) == update.width && static_cast<int>(image->_py) == update.height;
        if (!exact) {
            // What glTexSubImage2D would read: the rectangle's rows from the
            // start of the image's pixels.
            piece = igImage::create();
            if (!piece->extractRegion(image, 0, 0, update.width, update.height)) {
                piece->release();
                continue;
            }
        }
        const bool pasted = upload->insertImage(piece, update.x, update.y);
        if (!exact)
            piece->release();
        if (!pasted)
            continue;
        GLenum levelFormat = 0, levelInternal = 0;
        if (!ogl::textureFormats(upload->_pfmt, &levelFormat, &levelInternal) || !ogl::uploadableImage(*upload)) {
            setLastError(IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA, kSubImageModule, __LINE__);
            continue;
        }
        gl->TexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), internalFormatOf(texture),
            static_cast<GLsizei>(upload->_px), static_cast<GLsizei>(upload->_py), texture.border, levelFormat,
            ogl::textureUploadType(upload->_pfmt), upload->_pImage);
    }
}
