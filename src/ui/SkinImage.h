// The images windows keep in their image slots: an abstract SkinImage with
// its placement rules (align, centre, stretch, offset), DIB images over
// packed DIBs in memory or in the resource bundle, and loadResourceImage,
// which turns a bundle id into an image (a GIF's first frame before a bitmap
// of the same id). The first paletted image loaded fixes the one palette of
// the whole user interface. Images belong to the main thread.
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/ResourceBundle.h"
#include "ui/GdiHolders.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

// Placement flags of a SkinImage; none of them draws top-left, unscaled.
enum SkinImageFlags : uint32_t {
    kImageCenterHorizontally = 0x1,
    kImageAlignRight = 0x2,
    kImageCenterVertically = 0x4,
    kImageAlignBottom = 0x8,
    kImageStretch = 0x10, // scaled to the rectangle, colour-on-colour
};

// What one draw computes: where the pixels come from and where they land.
struct DrawContext {
    win::HDC dc = nullptr;
    int imageWidth = 0;
    int imageHeight = 0;
    int offsetX = 0; // after the sign rule of right and bottom alignment
    int offsetY = 0;
    win::POINT previousViewport;
    win::RECT destination;
    win::RECT source; // image coordinates, rows counted from the top
    int previousStretchMode = 0; // 0: not changed
    win::HPALETTE palette = nullptr; // selected for the draw
    win::HPALETTE previousPalette = nullptr;
};

class SkinImage {
public:
    SkinImage();
    virtual ~SkinImage();
    SkinImage(const SkinImage&) = delete;
    SkinImage& operator=(const SkinImage&) = delete;

    virtual bool IsValid() const = 0;
    virtual win::SIZE GetSize() const = 0;
    virtual win::POINT GetOffset() const;
    virtual void SetOffset(int x, int y);
    // The pixels that are not within `tolerance` of `key` on every channel,
    // with the image drawn at (0, 0, size); the caller owns the region. Null
    // when the image cannot be drawn off screen.
    virtual win::HRGN CreateRegion(win::SIZE size, win::COLORREF key, int tolerance);
    virtual bool Draw(win::HDC dc, const win::RECT& rect, bool usePalette);
    virtual void Layout(const win::RECT& rect, DrawContext& context) const;
    virtual bool Blit(DrawContext& context);
    // Repeats the image along the rectangle from its left (top) edge; the last copy is cropped.
    virtual void DrawTiled(bool horizontal, win::HDC dc, const win::RECT& rect, bool usePalette);

    uint32_t flags() const { return flags_; }
    void setFlags(uint32_t flags) { flags_ = flags; }
    // The image's palette (the program-wide one for paletted DIBs, not owned), or null.
    win::HPALETTE palette() const;

protected:
    // Offset with the sign rule, viewport moved, palette and stretch mode set.
    void prepare(win::HDC dc, bool usePalette, DrawContext& context);
    void restore(DrawContext& context);

    PaletteObject palette_;
    uint32_t flags_ = 0;
    win::POINT offset_;
};

// Colours in the table of a DIB with this header: for 1, 4 and 8 bits,
// clrUsed when non-zero and below 2^bits, else 2^bits; for other depths clrUsed.
uint32_t dibColorCount(const win::BITMAPINFOHEADER& header);

// A SkinImage over a packed DIB: header, [BI_BITFIELDS masks,] colour table, rows.
class DibImage : public SkinImage {
public:
    DibImage();
    // Takes a copy of `size` bytes of packed DIB; invalid when the header and
    // table do not fit them or the rows do not follow in full.
    DibImage(const uint8_t* packedDib, size_t size);
    ~DibImage() override;

    bool IsValid() const override;
    win::SIZE GetSize() const override;
    bool Blit(DrawContext& context) override;

    const win::BITMAPINFO* info() const { return info_; }
    const uint8_t* bits() const { return bits_; }
    size_t infoSize() const { return infoSize_; }
    size_t bitsSize() const { return bitsSize_; }

protected:
    // Points the image at a packed DIB of `size` bytes that outlives it, its
    // rows at `rowsOffset` (0: right after the colour table); checks it,
    // mends a colour count past the depth, and joins its colour table to the
    // program-wide palette.
    bool setUp(uint8_t* packedDib, size_t size, size_t rowsOffset = 0);

private:
    std::vector<uint8_t> memory_; // the packed DIB when owned
    const win::BITMAPINFO* info_ = nullptr;
    const uint8_t* bits_ = nullptr;
    size_t infoSize_ = 0;
    size_t bitsSize_ = 0;
};

// A DibImage over a bitmap file of the resource bundle, kept in memory as
// long as the image.
class ResourceDibImage : public DibImage {
public:
    ResourceDibImage(const win::ResourceModule* module, win::UINT id);

private:
    std::vector<uint8_t> resource_; // the file's bytes; the DIB points into them
};

// The bundle the images and fonts are loaded from (set once at start-up; tests set their own).
void setSkinResourceModule(std::shared_ptr<const win::ResourceModule> module);
const win::ResourceModule* skinResourceModule();

// A new image for bundle id `id` (GIF frame 0, else the bitmap), or null.
std::unique_ptr<SkinImage> loadResourceImage(win::UINT id);
std::unique_ptr<SkinImage> loadResourceImage(const win::ResourceModule* module, win::UINT id);

// The program-wide palette: empty until the first paletted image is set up,
// never replaced afterwards.
win::HPALETTE programPalette();
// Empties it again (start-up of each test).
void resetProgramPalette();

} // namespace ui
