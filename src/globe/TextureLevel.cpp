#include "globe/TextureLevel.h"

#include "globe/GlDriverReport.h"
#include "globe/ImageryTile.h"
#include "globe/ImageryTileSource.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igImageFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"
#include "platform/gl/GlApi.h"
#include "platform/gl/GlPixelTransfer.h"

#include <atomic>
#include <vector>

namespace {

std::atomic<int64_t> gTextureSerial { 0 };

// Texels of textures that have no tile yet: zeros, as many as the last such
// texture needed. Main thread only.
std::vector<uint8_t>& zeroBuffer()
{
    static std::vector<uint8_t> zeros;
    return zeros;
}

// The GL transfer format of a texel format the clip textures use.
bool transferFormat(int32_t format, GLenum* glFormat, GLenum* glType)
{
    switch (format) {
    case IG_GFX_TEXTURE_FORMAT_RGB_888_24:
        *glFormat = GL_RGB;
        *glType = GL_UNSIGNED_BYTE;
        return true;
    case IG_GFX_TEXTURE_FORMAT_RGBA_5551_16:
        *glFormat = GL_RGBA;
        *glType = GL_UNSIGNED_SHORT_5_5_5_1;
        return true;
    default:
        return false;
    }
}

} // namespace

TextureLevel::TextureLevel(igVisualContext* context, const TextureLevelSettings& settings)
    : format_(settings.intFormat)
    , textureId_(gTextureSerial.fetch_add(1) + 1)
    , context_(context)
    , settings_(settings)
{
}

TextureLevel::~TextureLevel()
{
    igRelease(kitImage_);
}

void TextureLevel::setSize(uint32_t width, uint32_t height)
{
    width_ = width;
    height_ = height;
    dirty_ = true;
}

void TextureLevel::setImageRange(uint32_t first, uint32_t count)
{
    firstImage_ = first;
    imageCount_ = count;
    dirty_ = true;
}

void TextureLevel::setImage(uint32_t slot, ImageryTileSource* source)
{
    if (slot >= kImageSlots)
        return;
    images_[slot] = source;
    if (imageCount_ < slot + 1)
        imageCount_ = slot + 1;
}

void TextureLevel::upload()
{
    if (!dirty_ || context_ == nullptr)
        return;
    int32_t mode = IG_GFX_TEXTURE_MODE_SUB_IMAGE;
    int32_t format = settings_.intFormat;
    if (imageCount_ > 1) {
        // The whole texture: one image, the rest generated, always RGB.
        imageCount_ = 1;
        mode = IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS;
        format = IG_GFX_TEXTURE_FORMAT_RGB_888_24;
    }
    format_ = format;
    if (kitImage_ == nullptr || handle_ < 0) {
        if (kitImage_ == nullptr)
            kitImage_ = igImage::create();
        handle_ = context_->createTexture(
            static_cast<int>(width_), static_cast<int>(height_), format, IG_GFX_TEXTURE_SOURCE_IMAGE, mode);
    }
    if (kitImage_ == nullptr || handle_ < 0)
        return;
    const uint32_t bytesPerTexel = bytesPerTexelOfFormat(format);
    const size_t bytes = size_t { width_ } * height_ * bytesPerTexel;
    std::vector<uint8_t>& zeros = zeroBuffer();
    if (zeros.size() < bytes)
        zeros.assign(bytes, 0);

    kitImage_->setWidth(width_);
    kitImage_->setHeight(height_);
    kitImage_->setFormat(format);
    kitImage_->setOrder(IG_GFX_IMAGE_ORDER_OGL);
    ImageryTileSource* source = firstImage_ < kImageSlots ? images_[firstImage_] : nullptr;
    const ImageryTile* tile = source != nullptr && source->version() > 0 ? source->getPixels(false, 0) : nullptr;
    bool filled = false;
    if (tile != nullptr && tile->bytesPerTexel == bytesPerTexel && tile->width >= width_ && tile->height >= height_) {
        if (tile->width == width_ && tile->height == height_) {
            filled = kitImage_->adoptPixels(tile->pixels, tile->byteSize);
        } else {
            // A tile with a border: its inner texels, copied.
            igImage* whole = igImage::create();
            whole->setWidth(tile->width);
            whole->setHeight(tile->height);
            whole->setFormat(format);
            const uint32_t border = (tile->width - width_) / 2;
            filled = whole->adoptPixels(tile->pixels, tile->byteSize)
                && kitImage_->extractRegion(whole, static_cast<int32_t>(border), static_cast<int32_t>(border),
                    static_cast<int32_t>(width_), static_cast<int32_t>(height_));
            whole->release();
        }
    }
    if (!filled)
        kitImage_->adoptPixels(zeros.data(), bytes);

    context_->setTextureMinFilter(handle_, settings_.minFilter);
    context_->setTextureMagFilter(handle_, settings_.magFilter);
    context_->setTextureWrap(handle_, wrapS_, wrapT_);
    context_->setTextureImage(handle_, kitImage_);
    if (mode == IG_GFX_TEXTURE_MODE_SUB_IMAGE)
        context_->setTextureSubImage(handle_, 0, 0, static_cast<int>(width_), static_cast<int>(height_), kitImage_);
    // The texels are borrowed: send them now, while they are certainly there.
    context_->bindTexture(handle_, 0);

    // Only the whole texture, which has its mipmaps, filters anisotropically.
    // A clip level has one level: it is often drawn minified (the finest
    // level that covers a tile, not the one that matches the screen), and an
    // anisotropic footprint that no coarser level can take is sampled texel
    // by texel at level 0, which costs a software rasteriser seconds a frame.
    GlApi* gl = currentGlApi();
    if (gl != nullptr && mode == IG_GFX_TEXTURE_MODE_AUTO_GENERATE_MIPMAPS
        && hasGlFeature(kGlFeatureAnisotropic, settings_.anisotropyFraction)) {
        GLint name = 0;
        gl->GetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        textureId_ = name;
        gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        gl->TexParameterf(
            GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, textureAnisotropy(settings_.anisotropyFraction));
    }
    dirty_ = false;
}

void TextureLevel::bind()
{
    upload();
    if (context_ != nullptr && handle_ >= 0)
        context_->bindTexture(handle_, 0);
}

bool TextureLevel::setSubImage(
    int32_t x, int32_t y, int32_t width, int32_t height, const ImageryTile* tile, uint32_t sourceX, uint32_t sourceY)
{
    if (tile == nullptr || tile->pixels == nullptr || context_ == nullptr || kitImage_ == nullptr || handle_ < 0)
        return false;
    if (dirty_)
        upload();
    GLenum glFormat = 0, glType = 0;
    if (!transferFormat(format_, &glFormat, &glType) || tile->bytesPerTexel != bytesPerTexelOfFormat(format_))
        return false;
    // Inside the texture, and inside the tile's rows.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || int64_t { x } + width > int64_t { width_ }
        || int64_t { y } + height > int64_t { height_ } || uint64_t { sourceX } + uint32_t(width) > tile->width
        || uint64_t { sourceY } + uint32_t(height) > tile->height)
        return false;
    GlPixelStore store;
    store.rowLength = static_cast<GLint>(tile->width);
    store.skipPixels = static_cast<GLint>(sourceX);
    store.skipRows = static_cast<GLint>(sourceY);
    store.alignment = 1;
    if (!glPixelTransferFits(glPixelTransferBytes(glFormat, glType, width, height, store), tile->byteSize))
        return false;
    GlApi* gl = currentGlApi();
    // 16-bit texels need the packed-pixel types (GL 1.2 or the extension).
    if (gl == nullptr || (glType != GL_UNSIGNED_BYTE && !gl->capabilities.has(GlFeature::PackedPixels)))
        return false;
    context_->bindTexture(handle_, 0);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->PixelStorei(GL_UNPACK_ROW_LENGTH, store.rowLength);
    gl->PixelStorei(GL_UNPACK_SKIP_PIXELS, store.skipPixels);
    gl->PixelStorei(GL_UNPACK_SKIP_ROWS, store.skipRows);
    gl->TexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, glFormat, glType, tile->pixels);
    gl->PixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    gl->PixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    gl->PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}
