// FrameCap: the picture of the render window for printing, e-mailing and
// saving. capture reads a rectangle of the rendered frame back from the
// visual context, scales it to the snapshot width of 700 pixels (a 3 x 3
// filter going down, bilinear going up), and stamps the three logos of the
// resource module on it; captureWindow does the same at the frame's full
// size. Without a visual context the window's own pixels are copied, without
// logos. saveJpeg writes the picture as a baseline JPEG (quality 75, Y 2 x 2,
// Cb and Cr 1 x 1) and replaces the file only once the whole picture is on
// disk.
//
// The capture bitmap is a 32-bit top-down DIB section of the window layer,
// kept until the next capture: printing and e-mail take it from here. Main
// thread only (it reads the GL frame buffer).
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/ResourceBundle.h"

#include <cstdint>
#include <string>
#include <vector>

class igImage;
class igVisualContext;

class FrameCap {
public:
    static constexpr int kSnapshotWidth = 700;
    // Logos of the resource module: top centre, bottom left, bottom right.
    static constexpr win::UINT kLogoTop = 153;
    static constexpr win::UINT kLogoBottomLeft = 152;
    static constexpr win::UINT kLogoBottomRight = 151;
    static constexpr int kJpegQuality = 75;

    // `context` may be null: captures then copy `window`'s client area.
    // `resources` holds the logos (none: no logos).
    FrameCap(igVisualContext* context, win::HWND window, win::HINSTANCE resources);
    ~FrameCap();
    FrameCap(const FrameCap&) = delete;
    FrameCap& operator=(const FrameCap&) = delete;

    // Captures the rectangle (x, y, width, height) of the current render
    // destination (y from the bottom) and scales it to the snapshot width.
    bool capture(int x, int y, int width, int height);
    // Captures the whole render destination at its own size, with the logos.
    bool captureWindow();
    // Writes the capture bitmap to `path` (UTF-16, stored as UTF-8); false,
    // and an existing file left as it was, when anything fails.
    bool saveJpeg(const std::u16string& path);

    // The capture bitmap (null before the first capture) and its size.
    win::HBITMAP bitmap() const { return bitmap_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Its pixels, top row first, 0x00RRGGBB in the low 24 bits.
    const uint32_t* pixels() const { return bits_; }

    // The scaling step of capture: `image` (RGB 888, rows bottom first) into
    // the bitmap at `targetWidth` wide (0: unscaled). `order` gives the byte
    // index of red, green and blue within a pixel.
    bool resizeTo(igImage* image, const int order[3], int targetWidth);

private:
    bool initialise();
    bool makeBitmap(int width, int height);
    void stampLogos();
    bool readBack(int x, int y, int width, int height, igImage** image, int order[3]);

    igVisualContext* context_; // counted
    win::HWND window_;
    win::HINSTANCE resources_;
    win::HDC memoryDc_ = nullptr;
    win::HBITMAP bitmap_ = nullptr;
    win::HGDIOBJ previousBitmap_ = nullptr;
    uint32_t* bits_ = nullptr;
    int width_ = 0; // a multiple of 4
    int height_ = 0;
    bool initialised_ = false;
};

// The scaling filters on plain buffers (the capture's, and the benchmark's):
// `source` is RGB 888 with rows bottom first, `sourceWidth` x `sourceHeight`,
// `rowBytes` apart; `destination` receives width x height pixels 0xFFRRGGBB,
// top row first.
void scaleDownFiltered(const uint8_t* source, int sourceWidth, int sourceHeight, size_t rowBytes, const int order[3],
    uint32_t* destination, int width, int height);
void scaleUpBilinear(const uint8_t* source, int sourceWidth, int sourceHeight, size_t rowBytes, const int order[3],
    uint32_t* destination, int width, int height);
// The JPEG of `pixels` (width x height, top row first, 0x..RRGGBB) as
// saveJpeg writes it; empty when the encoder fails.
std::string encodeSnapshotJpeg(const uint32_t* pixels, int width, int height);
