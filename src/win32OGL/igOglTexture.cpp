// Textures: records by handle, the images given for each level and what is
// uploaded for them, created and filled in OpenGL lazily at the first bind.
#include "win32OGL/igOglVisualContext.h"

#include "kit/graphics/igImage.h"
#include "platform/gl/GlApi.h"
#include "win32OGL/igOglEnumTable.h"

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

// Formats OpenGL takes only after they were expanded.
bool needsExpansion(int format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_LA_44_8:
    case IG_GFX_TEXTURE_FORMAT_RGB_332_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_2222_8:
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
    case IG_GFX_TEXTURE_FORMAT_RGB_565_16:
    case IG_GFX_TEXTURE_FORMAT_RGBA_3328_16:
    case IG_GFX_TEXTURE_FORMAT_X_4:
    case IG_GFX_TEXTURE_FORMAT_RGB_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT1:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT3:
    case IG_GFX_TEXTURE_FORMAT_RGBA_DXT5:
        return true;
    default:
        return false;
    }
}

GLenum uploadType(int format)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        return GL_UNSIGNED_SHORT_5_5_5_1;
    case IG_GFX_TEXTURE_FORMAT_RGBA_4444_16:
        return GL_UNSIGNED_SHORT_4_4_4_4;
    default:
        return GL_UNSIGNED_BYTE;
    }
}

// The OpenGL upload and internal formats of a kit format.
bool glFormats(int format, GLenum* upload, GLenum* internal)
{
    uint32_t uploadValue = 0, internalValue = 0;
    bool index = format >= IG_GFX_TEXTURE_FORMAT_X_8;
    int value = index ? format - IG_GFX_TEXTURE_FORMAT_X_8 : format;
    if (!ogl::translate(index ? ogl::kIndexUploadFormats : ogl::kUploadFormats, value, &uploadValue)
        || !ogl::translate(index ? ogl::kIndexInternalFormats : ogl::kInternalFormats, value, &internalValue))
        return false;
    *upload = uploadValue;
    *internal = internalValue;
    return true;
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
    record.source = source;
    record.mode = mode;
    GlApi* gl = api();
    const char* vendor = gl != nullptr && gl->GetString != nullptr
        ? reinterpret_cast<const char*>(gl->GetString(GL_VENDOR))
        : nullptr;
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
    record.given.assign(static_cast<size_t>(record.highestLevel) + 1, nullptr);
    record.upload.assign(static_cast<size_t>(record.highestLevel) + 1, nullptr);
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
    if (image->_pfmt != record->format || texelBytes != record->bytesPerTexel
        || (image->_pfmt == IG_GFX_TEXTURE_FORMAT_UNINTERPRETED && !image->_compressed)
        || (!image->_compressed && !image->hasPixelRows())) {
        setLastError(IG_GFX_ERROR_CODE_BAD_IMAGE_PIXEL_FORMAT, kTextureModule, __LINE__);
        return false;
    }

    const bool resize = level == 0
        && (static_cast<int>(image->_px) != record->width || static_cast<int>(image->_py) != record->height);
    const bool expand = !image->_compressed && needsExpansion(image->_pfmt);
    const bool reorder = image->_order != IG_GFX_IMAGE_ORDER_OGL;
    const bool expandPalette = igImage::isClutFormat(image->_pfmt);

    igImage* upload = image;
    if (!(resize || expand || reorder || expandPalette)) {
        igAddRef(upload);
    } else {
        upload = igImage::create();
        upload->copy(image, true);
        bool made = true;
        if (reorder) {
            made = upload->swapOrder();
            upload->setOrder(IG_GFX_IMAGE_ORDER_OGL);
        }
        if (made && expand)
            made = upload->convert(igImage::expandedFormat(upload->_pfmt));
        if (made && expandPalette)
            made = upload->convert(IG_GFX_TEXTURE_FORMAT_RGBA_8888_32);
        if (made && resize)
            made = upload->resize(record->width, record->height);
        if (!made || !upload->hasPixelRows()) {
            upload->release();
            setLastError(IG_GFX_ERROR_CODE_PIXEL_FORMAT_NOT_IMPLEMENTED, kTextureModule, __LINE__);
            return false;
        }
    }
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
    // Kit rows are tightly packed.
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (texture.source != IG_GFX_TEXTURE_SOURCE_IMAGE && texture.source != IG_GFX_TEXTURE_SOURCE_IMAGE_REF) {
        bool rgb = texture.format == IG_GFX_TEXTURE_FORMAT_RGB_565_16
            || texture.format == IG_GFX_TEXTURE_FORMAT_RGB_888_24;
        gl->TexImage2D(GL_TEXTURE_2D, 0, rgb ? 3 : 4, texture.width, texture.height, texture.border,
            rgb ? GL_RGB : GL_RGBA, GL_FLOAT, nullptr);
        return;
    }
    // Colour-index textures are sent expanded and kept at 16 bits a texel.
    const int stored = igImage::isClutFormat(texture.format) ? IG_GFX_TEXTURE_FORMAT_RGBA_5551_16 : texture.format;
    GLenum unused = 0, internal = 0;
    if (!glFormats(stored, &unused, &internal))
        return;
    const bool generate = (texture.mode & IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS) != 0;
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
        GLenum format = 0, unusedInternal = 0;
        if (!glFormats(upload->_pfmt, &format, &unusedInternal))
            continue;
        const GLsizei width = static_cast<GLsizei>(upload->_px), height = static_cast<GLsizei>(upload->_py);
        if (upload->_compressed) {
            if (gl->CompressedTexImage2DARB != nullptr)
                gl->CompressedTexImage2DARB(GL_TEXTURE_2D, level, internal, width, height, texture.border,
                    upload->_imageSize, upload->_pImage);
        } else {
            gl->TexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(internal), width, height, texture.border, format,
                uploadType(upload->_pfmt), upload->_pImage);
        }
    }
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
    _currentTex = texture;
    _iCurrentTex[unit] = texture;
    sendTextureParameters(texture, *record, true, true);
    return true;
}

void igOglVisualContext::sendTextureParameters(int handle, const igOglTextureRecord& texture, bool wraps,
    bool filters)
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
