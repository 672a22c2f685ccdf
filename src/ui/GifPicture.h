// An animated picture: the frames of a GIF resource, each a bottom-up DIB of
// 1, 4 or 8 bits whose colour table holds only the colours the frame uses
// (renumbered in order of first use), with its place on the logical screen,
// transparency, disposal and delay. The stream is parsed by giflib; frames
// are counted by graphic control extensions only, and a picture without one
// has no frames and draws nothing. Main thread only.
#pragma once

#include "platform/win/Gdi.h"
#include "ui/GdiHolders.h"
#include "ui/SkinImage.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ui {

constexpr int kMaxGifSide = 4096; // either side of the logical screen or a frame
constexpr size_t kMaxGifFramePixels = size_t(1) << 22; // width x height of one frame (16 MiB at 4 bytes)
constexpr size_t kMaxGifFrames = 1024; // frame slots of one picture
constexpr size_t kMaxGifImages = 4096; // images of one stream, with or without their own frame
constexpr size_t kGifFrameListStep = 5; // the frame list starts with and grows by this many slots

// One decoded frame.
struct GifFrame {
    std::vector<uint8_t> header; // BITMAPINFOHEADER and 2^bits colour-table entries
    std::vector<uint8_t> pixels; // biSizeImage + 1 bytes, rows bottom-up
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool transparent = false;
    uint8_t transparentIndex = 0; // an output index of this frame
    PaletteObject palette; // frames with a local colour table
    bool interlaced = false;
    int disposal = 0; // 0..7
    bool userInput = false;
    uint16_t delay = 0; // hundredths of a second
    int rowsDecoded = 0; // the frame is complete when it reaches height
    uint16_t bitsPerPixel = 0;
    int colorsUsed = 0;

    const win::BITMAPINFO* info() const;
    const uint8_t* bits() const { return pixels.empty() ? nullptr : pixels.data(); }
    bool complete() const { return !header.empty() && rowsDecoded == height; }
};

class GifPicture {
public:
    GifPicture();
    ~GifPicture();
    GifPicture(const GifPicture&) = delete;
    GifPicture& operator=(const GifPicture&) = delete;

    // Frees the current frames and decodes `size` bytes. True when the whole
    // stream was read; false for malformed, truncated or refused data, in
    // which case the frames completed before the fault stay usable.
    bool load(const uint8_t* data, size_t size);
    // Frees every frame and palette; the frame list is then empty.
    void clear();
    // Draws the current frame into (x, y, width, height); false when nothing is drawn.
    bool drawFrame(win::HDC dc, int x, int y, int width, int height);
    // Selects and realises the current frame's (else the picture's) palette; the entries changed.
    win::UINT realizePalette(win::HDC dc, bool updateColors, bool forceBackground);
    // Moves to the next frame; nothing without frames.
    void step();

    int frameCount() const { return frameCount_; }
    int currentFrame() const { return currentFrame_; }
    void setCurrentFrame(int index);
    size_t frameCapacity() const { return capacity_; }
    // Slot `index` (may hold an image decoded without a graphic control extension), or null.
    const GifFrame* frame(size_t index) const;
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    uint16_t backgroundIndex() const { return backgroundIndex_; }
    // The background index's colour in the global table (black without one).
    win::COLORREF backgroundColor() const { return backgroundColor_; }
    win::HPALETTE palette() const { return palette_.get(); }

private:
    friend class GifDecoder;
    GifFrame& slot(size_t index);
    void growTo(size_t count); // in steps of kGifFrameListStep

    std::vector<std::unique_ptr<GifFrame>> frames_; // size() == capacity_
    PaletteObject palette_; // frames without a local colour table
    int screenHeight_ = 0;
    int screenWidth_ = 0;
    uint16_t backgroundIndex_ = 0;
    win::COLORREF backgroundColor_ = 0;
    int frameCount_ = 0;
    int currentFrame_ = 0;
    size_t capacity_ = 0;
    size_t pixelBytes_ = 0; // pixel memory of every slot, bounded per picture
};

// A SkinImage over a picture, composing its current frame on the logical
// screen filled with the background colour. The colour is taken from the
// global table: the picture's palette holds a frame's renumbered colours, in
// which the background index means nothing.
class GifImage : public SkinImage {
public:
    GifImage();
    bool IsValid() const override { return true; }
    win::SIZE GetSize() const override;
    bool Blit(DrawContext& context) override;
    // Next frame; a new composed bitmap of the screen size filled with the background index.
    void step();

    GifPicture picture;

private:
    BitmapObject composed_;
};

} // namespace ui
