// TextureLevel: one texture of the clip texture, a clip level's toroidal
// window or the whole texture. It owns a visual-context texture and the kit
// image that hands texels to it, creates and uploads the texture when dirty
// (tile pixels, or zeros until a tile is there), sets filters, wrapping and,
// where the driver and the user allow, anisotropic filtering, and takes
// sub-rectangle uploads straight from decoded tiles.
//
// A sub-rectangle is read from the whole tile with the rectangle's origin
// given to GL as GL_UNPACK_SKIP_PIXELS/ROWS beside the tile's row length, so
// GL is never handed a pointer inside the tile nor a size beyond it. Borrowed
// texels (the zero buffer, a node's pixels) are uploaded before upload()
// returns: they may be gone by the next bind.
//
// Main thread only.
#pragma once

#include <cstdint>

class igImage;
class igVisualContext;
class ImageryTileSource;
struct ImageryTile;

// What a texture level reads of the settings, copied on the main thread.
struct TextureLevelSettings {
    int32_t intFormat = 5; // root.export.options.tex1.intFormat (5 or 8)
    int32_t minFilter = 1; // root.tex1.minFilter
    int32_t magFilter = 1; // root.tex1.magFilter
    float anisotropyFraction = 0.0f; // root.export.options.anisotropyFrac
};

class TextureLevel {
public:
    static constexpr uint32_t kImageSlots = 48;

    TextureLevel(igVisualContext* context, const TextureLevelSettings& settings);
    virtual ~TextureLevel(); // releases the kit image; the context keeps the texture
    TextureLevel(const TextureLevel&) = delete;
    TextureLevel& operator=(const TextureLevel&) = delete;

    // Creates (once) and fills the texture; nothing unless dirty.
    void upload();
    // Uploads when dirty, then binds the texture on unit 0.
    void bind();
    // Uploads the width x height rectangle of tile whose first texel is
    // (sourceX, sourceY) of the tile image to (x, y) of the texture. False,
    // changing nothing, without a texture or when the rectangle does not
    // lie inside both.
    bool setSubImage(int32_t x, int32_t y, int32_t width, int32_t height, const ImageryTile* tile, uint32_t sourceX,
        uint32_t sourceY);
    // Stores source (not owned) in slot; raises the image count to slot + 1.
    void setImage(uint32_t slot, ImageryTileSource* source);
    ImageryTileSource* image(uint32_t slot) const { return slot < kImageSlots ? images_[slot] : nullptr; }

    void setSize(uint32_t width, uint32_t height);
    void setImageRange(uint32_t first, uint32_t count);
    void markDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    uint32_t imageCount() const { return imageCount_; }
    uint32_t firstImage() const { return firstImage_; }
    int32_t format() const { return format_; }
    int32_t handle() const { return handle_; }
    int64_t textureId() const { return textureId_; }
    igVisualContext* context() const { return context_; }
    const TextureLevelSettings& settings() const { return settings_; }

private:
    int32_t wrapS_ = 1; // IG_GFX_TEXTURE_WRAP_REPEAT
    int32_t wrapT_ = 1;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int32_t format_;
    bool dirty_ = true;
    uint32_t imageCount_ = 0;
    uint32_t firstImage_ = 0;
    ImageryTileSource* images_[kImageSlots] = {};
    int64_t textureId_;
    igImage* kitImage_ = nullptr;
    int32_t handle_ = -1;
    igVisualContext* context_;
    TextureLevelSettings settings_;
};
