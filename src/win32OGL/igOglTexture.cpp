// Textures: records by handle, the images given for each level and what is
// uploaded for them, created and filled in OpenGL lazily at the first bind.
// Images OpenGL takes as they are are uploaded in place; others are sent as
// a converted copy (expanded, reordered, resized, or with their colour
// table kept in the record when the driver has paletted textures).
#include "win32OGL/igOglVisualContext.h"

#include "kit/graphics/igClut.h"
#include "kit/graphics/igImage.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglEnumTable.h"
#include "win32OGL/igOglTextureFormats.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* kTextureModule = "win32OGL/texture";

// Largest texture side on a driver whose vendor string names 3Dfx.
constexpr int kSmallDriverSide = 256;

void releaseLevel(std::vector<igImage*>& images, int level)
{
    igRelease(images[static_cast<size_t>(level)]);
    images[static_cast<size_t>(level)] = nullptr;
}

// Colour tables are sent with a power-of-two entry count.
uint32_t powerOfTwoAtLeast(uint32_t count)
{
    uint32_t entries = 1;
    while (entries < count)
        entries *= 2;
    return entries;
}

// A texture is complete, and samples under a mipmap filter, only when every
// level up to GL_TEXTURE_MAX_LEVEL is there: the last level sent is the last
// one GL may use, so a texture with fewer levels than a full chain (or one
// whose chain broke off) still draws. OpenGL 1.1 has no such limit.
void limitTextureLevels(GlApi& gl, int lastLevel)
{
    if (gl.capabilities.version() >= GlVersion { 1, 2 })
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, lastLevel);
}

int mipLevelsBelow(int width, int height)
{
    int side = std::max(width, height);
    int levels = 0;
    while (side > 1) {
        side /= 2;
        ++levels;
    }
    return levels;
}

} // namespace

int igOglVisualContext::createTexture(int width, int height, int format, int source, int mode)
{
    return createTextureLevels(width, height, format, source, mode, 1);
}

int igOglVisualContext::createTextureLevels(int width, int height, int format, int source, int mode, int levels)
{
    igOglTextureRecord record;
    record.format = format;
    record.imageFormat = format;
    record.source = source;
    record.mode = mode;
    GlApi* gl = api();
    const char* vendor
        = gl != nullptr && gl->GetString != nullptr ? reinterpret_cast<const char*>(gl->GetString(GL_VENDOR)) : nullptr;
    if (vendor != nullptr && std::strstr(vendor, "3Dfx") != nullptr) {
        if (height > 0 && width / height > 1 && width > kSmallDriverSide) {
            int factor = width / kSmallDriverSide;
            width /= factor;
            if (height > 1)
                height /= factor;
        } else if (height > kSmallDriverSide) {
            int factor = height / kSmallDriverSide;
            if (width > 1)
                width /= factor;
            height /= factor;
        }
    }
    record.width = width;
    record.height = height;
    if (mode & IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS)
        record.highestLevel = mipLevelsBelow(width, height);
    else
        record.highestLevel = std::max(levels - 1, 0);
    const size_t levelCount = static_cast<size_t>(record.highestLevel) + 1;
    record.given.assign(levelCount, nullptr);
    record.upload.assign(levelCount, nullptr);
    if (mode & IG_GFX_TEXTURE_MODE_SUB_IMAGE)
        record.subImages.assign(levelCount, igOglSubImage {});
    return _textures.take(record);
}

bool igOglVisualContext::getTextureInfo(int texture, int* width, int* height, int* format, int* source, int* mode)
{
    const igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return false;
    *width = record->width;
    *height = record->height;
    *format = record->format;
    *source = record->source;
    *mode = record->mode;
    return true;
}

bool igOglVisualContext::setTextureImage(int texture, igImage* image)
{
    return setTextureImageLevel(texture, image, 0);
}

igImage* igOglVisualContext::makeUploadImage(igImage* image, int width, int height)
{
    const bool resize = width >= 0 && (static_cast<int>(image->_px) != width || static_cast<int>(image->_py) != height);
    const bool expand = !image->_compressed && ogl::needsExpansion(image->_pfmt, _bPackedTexture);
    const bool reorder = image->_order != IG_GFX_IMAGE_ORDER_OGL;
    const bool expandPalette = igImage::isClutFormat(image->_pfmt) && !_bPalettedTextureSupport;
    if (!(resize || expand || reorder || expandPalette)) {
        igAddRef(image);
        return image;
    }
    igImage* upload = igImage::create();
    upload->copy(image, true);
    bool made = true;
    if (reorder) {
        made = upload->swapOrder();
        upload->setOrder(IG_GFX_IMAGE_ORDER_OGL);
    }
    if (made && expand) {
        // With packed pixels a 565 image is kept at 16 bits a texel as 5551:
        // the packed-pixel extension has no 565 type, and 888 is the way
        // between the two.
        if (upload->_pfmt == IG_GFX_TEXTURE_FORMAT_RGB_565_16 && _bPackedTexture)
            made = upload->convert(IG_GFX_TEXTURE_FORMAT_RGB_888_24)
                && upload->convert(IG_GFX_TEXTURE_FORMAT_RGBA_5551_16);
        else
            made = upload->convert(igImage::expandedFormat(upload->_pfmt));
    }
    if (made && expandPalette && igImage::isClutFormat(upload->_pfmt))
        made = upload->convert(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
    if (made && resize)
        made = upload->resize(width, height);
    if (!made || !upload->hasPixelRows()) {
        upload->release();
        return nullptr;
    }
    return upload;
}

bool igOglVisualContext::storeColorTable(igOglTextureRecord& texture, igImage* upload)
{
    igClut* clut = upload->_pClut;
    if (clut == nullptr || clut->_numEntries == 0 || !clut->hasRgbaEntries())
        return false;
    constexpr size_t kEntryBytes = 4; // RGBA
    const size_t entries = powerOfTwoAtLeast(clut->_numEntries);
    texture.colorTable.assign(entries * kEntryBytes, 0);
    std::memcpy(texture.colorTable.data(), clut->_pData, size_t { clut->_numEntries } * kEntryBytes);
    texture.paletteId = static_cast<int>(_nextUnusedPaletteId++);
    clut->_clutDirty = false;
    return true;
}

bool igOglVisualContext::setTextureImageLevel(int texture, igImage* image, int level)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr || image == nullptr || level < 0 || level > record->highestLevel
        || (record->source != IG_GFX_TEXTURE_SOURCE_IMAGE && record->source != IG_GFX_TEXTURE_SOURCE_IMAGE_REF))
        return false;
    releaseLevel(record->given, level);
    releaseLevel(record->upload, level);
    record->state = 0;
    if (record->width < 0)
        record->width = static_cast<int>(image->_px);
    if (record->height < 0)
        record->height = static_cast<int>(image->_py);
    const int texelBytes = static_cast<int>(image->bytesPerPixel());
    if (record->bytesPerTexel < 0)
        record->bytesPerTexel = texelBytes;

    // An image of another format than the texture's would be uploaded with
    // the texture's format and read past its pixels: the level stays empty.
    if (image->_pfmt != record->imageFormat || texelBytes != record->bytesPerTexel
        || (image->_pfmt == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED && !image->_compressed)
        || (!image->_compressed && !image->hasPixelRows())) {
        setLastError(IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT, kTextureModule, __LINE__);
        return false;
    }

    igImage* upload
        = level == 0 ? makeUploadImage(image, record->width, record->height) : makeUploadImage(image, -1, -1);
    // What GL would read past (RGBA_5553_16 has no conversion and 2 bytes a
    // texel, but is sent as 4 of GL_RGBA) is refused like a failed conversion.
    if (upload != nullptr && !ogl::uploadableImage(*upload)) {
        upload->release();
        upload = nullptr;
    }
    if (upload != nullptr && igImage::isClutFormat(upload->_pfmt) && !storeColorTable(*record, upload)) {
        upload->release();
        upload = nullptr;
    }
    if (upload == nullptr) {
        setLastError(IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED, kTextureModule, __LINE__);
        return false;
    }
    // An expanded colour-index texture is kept at 16 bits a texel, and a
    // packed 565 one is what it became.
    if (igImage::isClutFormat(image->_pfmt) && !igImage::isClutFormat(upload->_pfmt))
        record->format = IG_GFX_TEXTURE_FORMAT_RGBA_5551_16;
    else if (image->_pfmt == IG_GFX_TEXTURE_FORMAT_RGB_565_16 && upload->_pfmt == IG_GFX_TEXTURE_FORMAT_RGBA_5551_16)
        record->format = upload->_pfmt;
    igAddRef(image);
    record->given[static_cast<size_t>(level)] = image;
    record->upload[static_cast<size_t>(level)] = upload;
    return true;
}

igImage* igOglVisualContext::getTextureImage(int texture)
{
    const igOglTextureRecord* record = _textures.find(texture);
    return record != nullptr ? record->given[0] : nullptr;
}

// 0 for a texture whose format OpenGL has no internal format for.
GLint igOglVisualContext::internalFormatOf(const igOglTextureRecord& texture)
{
    if (texture.explicitInternalFormat >= 0)
        return static_cast<GLint>(texture.explicitInternalFormat);
    GLenum upload = 0, internal = 0;
    return ogl::textureFormats(texture.format, &upload, &internal) ? static_cast<GLint>(internal) : 0;
}

void igOglVisualContext::uploadTexture(igOglTextureRecord& texture)
{
    GlApi* gl = api();
    if (gl == nullptr)
        return;
    if (texture.glName < 0) {
        GLuint name = 0;
        gl->GenTextures(1, &name);
        texture.glName = name;
    }
    gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture.glName));
    // A new or refilled object has no palette yet, whichever was sent last.
    if (!texture.colorTable.empty())
        _idOfCurrentPalette = -1;
    // Kit rows are tightly packed.
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (texture.source != IG_GFX_TEXTURE_SOURCE_IMAGE && texture.source != IG_GFX_TEXTURE_SOURCE_IMAGE_REF) {
        bool rgb
            = texture.format == IG_GFX_TEXTURE_FORMAT_RGB_565_16 || texture.format == IG_GFX_TEXTURE_FORMAT_RGB_888_24;
        gl->TexImage2D(GL_TEXTURE_2D, 0, rgb ? 3 : 4, texture.width, texture.height, texture.border,
            rgb ? GL_RGB : GL_RGBA, GL_FLOAT, nullptr);
        limitTextureLevels(*gl, 0);
        sendPendingSubImages(texture);
        return;
    }
    const GLint internal = internalFormatOf(texture);
    const bool generate = (texture.mode & IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS) != 0;
    int lastLevel = -1; // the highest level sent with every level below it
    for (int level = 0; level <= texture.highestLevel; ++level) {
        igImage*& upload = texture.upload[static_cast<size_t>(level)];
        if (generate && level > 0) {
            igImage* above = texture.upload[static_cast<size_t>(level) - 1];
            igRelease(upload);
            upload = nullptr;
            if (above == nullptr)
                break;
            upload = igImage::create();
            if (!upload->halve(above)) {
                upload->release();
                upload = nullptr;
                break;
            }
        }
        if (upload == nullptr)
            continue;
        // Checked when the image was set, and again here: a referenced image
        // may have been changed since.
        GLenum format = 0, imageInternal = 0;
        if (!ogl::textureFormats(upload->_pfmt, &format, &imageInternal) || !ogl::uploadableImage(*upload)) {
            setLastError(IG_GFX_ERROR_CODE_NO_TEXTURE_IMAGE_DATA, kTextureModule, __LINE__);
            continue;
        }
        const GLsizei width = static_cast<GLsizei>(upload->_px), height = static_cast<GLsizei>(upload->_py);
        if (upload->_compressed) {
            // Compressed data is never decoded here: without S3TC the level
            // stays empty. GL is given the size of the level's blocks, which
            // the image holds; any bytes after them are not part of it.
            const auto blockBytes = glCompressedImageBytes(imageInternal, width, height);
            if (_bTexCompressionS3TC && gl->CompressedTexImage2DARB != nullptr) {
                gl->CompressedTexImage2DARB(GL_TEXTURE_2D, level, imageInternal, width, height, texture.border,
                    static_cast<GLsizei>(*blockBytes), upload->_pImage);
            } else {
                setLastError(IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED, kTextureModule, __LINE__);
                continue;
            }
        } else if (internal != 0) {
            gl->TexImage2D(GL_TEXTURE_2D, level, internal, width, height, texture.border, format,
                ogl::textureUploadType(upload->_pfmt), upload->_pImage);
        } else {
            continue;
        }
        if (lastLevel == level - 1)
            lastLevel = level;
    }
    limitTextureLevels(*gl, std::max(lastLevel, 0));
    sendPendingSubImages(texture);
}

void igOglVisualContext::sendColorTable(igOglTextureRecord& texture)
{
    GlApi* gl = api();
    if (gl == nullptr || texture.colorTable.empty() || texture.paletteId == _idOfCurrentPalette
        || gl->ColorTableEXT == nullptr)
        return;
    constexpr GLsizei kEntryBytes = 4; // RGBA
    const GLsizei entries = static_cast<GLsizei>(texture.colorTable.size() / kEntryBytes);
    // One row: only the skips of the unpack state could move it, and they
    // are never set.
    if (!glPixelTransferFits(
            glPixelTransferBytes(GL_RGBA, GL_UNSIGNED_BYTE, entries, 1, kTightPixelRows), texture.colorTable.size()))
        return;
    _idOfCurrentPalette = texture.paletteId;
    gl->ColorTableEXT(GL_TEXTURE_2D, GL_RGBA, entries, GL_RGBA, GL_UNSIGNED_BYTE, texture.colorTable.data());
}

bool igOglVisualContext::bindTexture(int texture, int unit)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr || !checkUnit(unit, kTextureModule, __LINE__))
        return false;
    selectUnit(unit);
    GlApi* gl = api();
    if (record->state == 0)
        uploadTexture(*record);
    else if (gl != nullptr)
        gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(record->glName));
    record->state = 3;
    sendPendingSubImages(*record);
    sendColorTable(*record);
    _currentTex = texture;
    _iCurrentTex[unit] = texture;
    sendTextureParameters(texture, *record, true, true);
    return true;
}

bool igOglVisualContext::loadTexture(int texture)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return false;
    constexpr int kLoadUnit = 0;
    selectUnit(kLoadUnit);
    GlApi* gl = api();
    if (gl != nullptr)
        gl->Enable(GL_TEXTURE_2D);
    if (record->state != 0) {
        if (gl != nullptr)
            gl->BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(record->glName));
    } else {
        uploadTexture(*record);
    }
    // Either way the texture is now bound on unit 0: later filter and wrap
    // changes must go to it, not to the one bound there before.
    _currentTex = texture;
    _iCurrentTex[kLoadUnit] = texture;
    record->state = 2;
    if (gl != nullptr && !_texStageEnable[kLoadUnit])
        gl->Disable(GL_TEXTURE_2D);
    return true;
}

int64_t igOglVisualContext::getTextureObjectName(int texture)
{
    const igOglTextureRecord* record = _textures.find(texture);
    return record != nullptr ? record->glName : -1;
}

void igOglVisualContext::sendTextureParameters(int handle, const igOglTextureRecord& texture, bool wraps, bool filters)
{
    GlApi* gl = api();
    if (gl == nullptr || _activeUnit >= kTrackedUnits || _iCurrentTex[_activeUnit] != handle)
        return;
    uint32_t value = 0;
    if (wraps) {
        if (ogl::translate(ogl::kTextureWraps, texture.wrapS, &value))
            gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(value));
        if (ogl::translate(ogl::kTextureWraps, texture.wrapT, &value))
            gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(value));
    }
    if (filters) {
        if (ogl::translate(ogl::kTextureFilters, texture.magFilter, &value))
            gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(value));
        if (ogl::translate(ogl::kTextureFilters, texture.minFilter, &value))
            gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(value));
    }
}

void igOglVisualContext::deleteTextureObject(int texture)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr || record->glName < 0)
        return;
    if (GlApi* gl = api()) {
        GLuint name = static_cast<GLuint>(record->glName);
        gl->DeleteTextures(1, &name);
    }
    record->glName = -1;
    record->state = 0;
}

void igOglVisualContext::destroyTexture(int texture)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return;
    deleteTextureObject(texture);
    for (int level = 0; level <= record->highestLevel; ++level) {
        releaseLevel(record->given, level);
        releaseLevel(record->upload, level);
    }
    for (igOglSubImage& queued : record->subImages) {
        igRelease(queued.image);
        queued.image = nullptr;
    }
    record->colorTable.clear();
    for (int unit = 0; unit < kTrackedUnits; ++unit)
        if (_iCurrentTex[unit] == texture)
            _iCurrentTex[unit] = -1;
    if (_currentTex == texture)
        _currentTex = -1;
    _textures.release(texture);
}

void igOglVisualContext::releaseTextureState()
{
    std::vector<int> live;
    _textures.forEachLive([&live](int handle, igOglTextureRecord&) { live.push_back(handle); });
    for (int handle : live)
        destroyTexture(handle);
}

void igOglVisualContext::setTextureUserValue(int texture, int value)
{
    if (igOglTextureRecord* record = _textures.find(texture))
        record->userValue = value;
}

void igOglVisualContext::setTextureWrap(int texture, int s, int t)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return;
    record->wrapS = s;
    record->wrapT = t;
    sendTextureParameters(texture, *record, true, false);
}

void igOglVisualContext::getTextureWrap(int texture, int* s, int* t)
{
    const igOglTextureRecord* record = _textures.find(texture);
    *s = record != nullptr ? record->wrapS : -1;
    *t = record != nullptr ? record->wrapT : -1;
}

void igOglVisualContext::setTextureMinFilter(int texture, int filter)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return;
    record->minFilter = filter;
    sendTextureParameters(texture, *record, false, true);
}

int igOglVisualContext::getTextureMinFilter(int texture)
{
    const igOglTextureRecord* record = _textures.find(texture);
    return record != nullptr ? record->minFilter : -1;
}

void igOglVisualContext::setTextureMagFilter(int texture, int filter)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return;
    record->magFilter = filter;
    sendTextureParameters(texture, *record, false, true);
}

int igOglVisualContext::getTextureMagFilter(int texture)
{
    const igOglTextureRecord* record = _textures.find(texture);
    return record != nullptr ? record->magFilter : -1;
}

void igOglVisualContext::setTextureComponentBits(int texture, int red, int green, int blue, int alpha)
{
    igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return;
    record->componentBits[0] = red;
    record->componentBits[1] = green;
    record->componentBits[2] = blue;
    record->componentBits[3] = alpha;
    record->explicitInternalFormat = ogl::internalFormatForBits(red, green, blue, alpha);
}

bool igOglVisualContext::getTextureComponentBits(int texture, int* red, int* green, int* blue, int* alpha, bool* flag)
{
    const igOglTextureRecord* record = _textures.find(texture);
    if (record == nullptr)
        return false;
    *red = record->componentBits[0];
    *green = record->componentBits[1];
    *blue = record->componentBits[2];
    *alpha = record->componentBits[3];
    *flag = false;
    return true;
}

GLenum igOglVisualContext::applyTextureState()
{
    // Each unit is left as it was: a final glEnable(GL_TEXTURE_2D) would
    // land on whichever unit was selected last, enabled or not.
    const int units = std::min(_iNumTexStages, static_cast<int32_t>(kTrackedUnits));
    for (int unit = 0; unit < units; ++unit) {
        setTextureEnabled(unit, _texStageEnable[unit]);
        if (!_texStageEnable[unit])
            continue;
        // Binding sends the texture's filters and wraps as well.
        if (_textures.find(_iCurrentTex[unit]) != nullptr)
            bindTexture(_iCurrentTex[unit], unit);
        setTextureCoordSource(unit, _texStageCoordSource[unit], _texStageCoordIndex[unit]);
        setTextureFunction(unit, _texStageFunc[unit]);
    }
    GlApi* gl = api();
    return gl != nullptr ? gl->GetError() : GL_NO_ERROR;
}
