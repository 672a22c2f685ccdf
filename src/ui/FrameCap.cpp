/*
 * Captures the rendered view or a window into a bitmap and saves it as a JPEG. The pixels live in
 * a 32-bit DIB section selected into memoryDc_, so GDI drawing and direct writes through bits_
 * reach the same memory. With a graphics context, a capture reads the frame back as 24-bit rows,
 * bottom row first; resizeTo turns them the right way up into the bitmap, and stampLogos draws
 * over the result. Without a context the window is copied by BitBlt, unscaled and without logos.
 * saveJpeg encodes whatever the bitmap holds and fails while there is none.
 */
#include "ui/FrameCap.h"

#include "common/base/Log.h"
#include "common/base/Utf8.h"
#include "kit/graphics/igImage.h"
#include "kit/graphics/igVisualContext.h"
#include "platform/registry/AtomicFile.h"
#include "platform/win/ResourceBundleBitmap.h"
#include "platform/win/Window.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

using namespace win;

namespace {

constexpr int kRgbBytes = 3;
constexpr uint32_t kOpaque = 0xFF000000u;

// Red 255, green 128, blue 0 gives 0xFFFF8000. The masks keep an out-of-range value from spilling
// into the neighbouring channel. On a little-endian machine the bytes lie as blue, green, red,
// which is what the DIB and the JPEG encoder expect.
inline uint32_t packPixel(int red, int green, int blue)
{
    return kOpaque | uint32_t(red & 0xFF) << 16 | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF);
}

// Repeats the edge pixel for neighbours outside the image. The last index must not be negative,
// which the callers ensure by refusing empty sizes.
inline int clampIndex(int value, int last)
{
    return value < 0 ? 0 : value > last ? last : value;
}

} // namespace

// Expects a source stored bottom row first with three bytes per pixel, and room for width * height
// pixels at the destination. The order array gives the byte positions of red, green and blue
// within a source pixel. Empty sizes leave the destination untouched.
void scaleDownFiltered(const uint8_t* source, int sourceWidth, int sourceHeight, size_t rowBytes, const int order[3],
    uint32_t* destination, int width, int height)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    // A Gaussian-like bell over the 3 x 3 neighbourhood, narrower as the
    // target grows: s = (1.5 / W')^2, w = exp(-((dx/Ws)^2 + (dy/Hs)^2) / s)^2).
    // The normalised weights are held in 16-bit fixed point, the centre one
    // taking the rounding, so that they add up to exactly 1: a flat colour
    // then comes out as itself, not one step darker after truncation.
    const double s = (1.5 / double(width)) * (1.5 / double(width));
    double bell[3][3];
    double sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double ex = double(dx) / double(sourceWidth), ey = double(dy) / double(sourceHeight);
            // Halving 1400 columns to 700 gives a side neighbour t = (700 / (1400 * 1.5))^2, about
            // 0.11, and so a weight of 0.99 against 1 at the centre: almost a plain average. At
            // equal widths t is 0.44 and the weight 0.82, which blurs less.
            const double t = (ex * ex + ey * ey) / s;
            bell[dy + 1][dx + 1] = std::exp(-(t * t));
            sum += bell[dy + 1][dx + 1];
        }
    constexpr int kOne = 1 << 16;
    int32_t weights[3][3];
    int32_t total = 0;
    for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
            total += weights[dy][dx] = int32_t(std::lround(bell[dy][dx] / sum * kOne));
    // Nine equal weights would each round to 7282 and add up to 65538; the centre then gives back
    // 2 and the sum is 65536 again.
    weights[1][1] += kOne - total;
    const float kx = float(sourceWidth) / float(width), ky = float(sourceHeight) / float(height);
    // Byte offsets of the three sampled columns of every destination column.
    std::vector<size_t> columns(size_t(width) * 3);
    // Worked out once because the columns are the same for every row. With a ratio of 2,
    // destination column 5 samples source columns 9, 10 and 11, at byte offsets 27, 30 and 33.
    for (int i = 0; i < width; ++i) {
        const int cx = int(float(i) * kx);
        for (int dx = -1; dx <= 1; ++dx)
            columns[size_t(i) * 3 + size_t(dx + 1)] = size_t(clampIndex(cx + dx, sourceWidth - 1)) * kRgbBytes;
    }
    for (int j = 0; j < height; ++j) {
        // Flips the picture: shrinking 600 rows to 300, destination row 0 is centred on source row
        // 599 and row 299 on source row 1.
        const int cy = sourceHeight - int(float(j) * ky) - 1;
        const uint8_t* rows[3];
        for (int dy = -1; dy <= 1; ++dy)
            rows[dy + 1] = source + size_t(clampIndex(cy + dy, sourceHeight - 1)) * rowBytes;
        uint32_t* out = destination + size_t(j) * size_t(width);
        for (int i = 0; i < width; ++i) {
            const size_t* c = &columns[size_t(i) * 3];
            int32_t v0 = 0, v1 = 0, v2 = 0; // at most 255 << 16
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const uint8_t* p = rows[dy] + c[dx];
                    const int32_t w = weights[dy][dx];
                    v0 += w * p[0];
                    v1 += w * p[1];
                    v2 += w * p[2];
                }
            // The weights add up to 65536, so the shift by 16 divides by their sum.
            const int value[3] = { v0 >> 16, v1 >> 16, v2 >> 16 };
            out[i] = packPixel(value[order[0]], value[order[1]], value[order[2]]);
        }
    }
}

// Takes the same source layout, channel order and destination size as scaleDownFiltered, but
// blends the four source pixels around each sampled position.
void scaleUpBilinear(const uint8_t* source, int sourceWidth, int sourceHeight, size_t rowBytes, const int order[3],
    uint32_t* destination, int width, int height)
{
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return;
    const float kx = float(sourceWidth) / float(width), ky = float(sourceHeight) / float(height);
    for (int j = 0; j < height; ++j) {
        const float sy = float(j) * ky;
        const float fy = std::floor(sy);
        const float ty = sy - fy;
        // The next row down the picture has the lower index in the source. Growing 4 rows to 8,
        // destination row 3 falls at 1.5 and blends source rows 2 and 1 equally; row 7 would need
        // row -1, and the clamp repeats row 0.
        const int r0 = clampIndex(sourceHeight - int(fy) - 1, sourceHeight - 1);
        const int r1 = clampIndex(sourceHeight - int(fy) - 2, sourceHeight - 1);
        const uint8_t* row0 = source + size_t(r0) * rowBytes;
        const uint8_t* row1 = source + size_t(r1) * rowBytes;
        uint32_t* out = destination + size_t(j) * size_t(width);
        for (int i = 0; i < width; ++i) {
            const float sx = float(i) * kx;
            const float fx = std::floor(sx);
            const float tx = sx - fx;
            const size_t x0 = size_t(clampIndex(int(fx), sourceWidth - 1)) * kRgbBytes;
            const size_t x1 = size_t(clampIndex(int(fx) + 1, sourceWidth - 1)) * kRgbBytes;
            int value[3];
            for (int k = 0; k < 3; ++k) {
                const float a = row0[x0 + size_t(k)], b = row0[x1 + size_t(k)];
                const float c = row1[x0 + size_t(k)], d = row1[x1 + size_t(k)];
                // Bilinear blend written as differences from a. With a = 0, b = c = 100, d = 200
                // and both fractions 0.5 it gives 0 + 50 + 50 + 0 = 100. The result is truncated,
                // not rounded.
                value[k] = int(a + tx * (b - a) + ty * (c - a) + tx * ty * (d + a - b - c));
            }
            out[i] = packPixel(value[order[0]], value[order[1]], value[order[2]]);
        }
    }
}

namespace {

// The manager has to stay the first member: the error handler gets only a pointer to it and casts
// that back to the whole structure.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

// Replaces libjpeg's default handler, which ends the process. The library requires that an error
// handler does not return, so this one jumps back into encodeSnapshotJpeg. It must hold no object
// with a destructor, because the jump would skip it.
[[noreturn]] void jpegFailed(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    info->err->format_message(info, text);
    logPrintf(gErrorChannel, u"snapshot not encoded: %S\n", text);
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->escape, 1);
}

} // namespace

// Encodes rows stored top first and packed without gaps, width pixels each. Any failure, including
// one libjpeg reports halfway, yields an empty string.
std::string encodeSnapshotJpeg(const uint32_t* pixels, int width, int height)
{
    if (pixels == nullptr || width <= 0 || height <= 0)
        return {};
    jpeg_compress_struct info {};
    JpegErrors errors;
    // The error manager is installed before jpeg_create_compress because that call can already
    // report an error.
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFailed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Nothing below the setjmp may own anything the jump would leak: the
    // buffer belongs to the compressor until jpeg_destroy_compress.
    if (setjmp(errors.escape) != 0) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    // The bitmap's 32-bit pixels are blue, green, red, unused in memory.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_BGRX;
    // The defaults depend on in_color_space, so that is set first. The call also resets quality
    // and sampling, so both must be set after it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, FrameCap::kJpegQuality, TRUE);
    // Chroma halved in both directions.
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // row. The const_cast only satisfies the library's type; the encoder reads the row without
    // changing it.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(
            reinterpret_cast<const unsigned char*>(pixels + size_t(info.next_scanline) * size_t(width)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied after jpeg_finish_compress, which settles the final buffer and size, and before the
    // buffer is freed.
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

// Holds its own reference to the context until destruction. The result of initialise is not needed
// here, since both capture functions call it again and fail if there is still no memory DC.
FrameCap::FrameCap(igVisualContext* context, HWND window, HINSTANCE resources)
    : context_(context)
    , window_(window)
    , resources_(resources)
{
    if (context_ != nullptr)
        context_->addRef();
    initialise();
}

FrameCap::~FrameCap()
{
    if (memoryDc_ != nullptr) {
        // GDI does not delete a bitmap that is still selected into a DC, so the original one goes
        // back first.
        if (previousBitmap_ != nullptr)
            SelectObject(memoryDc_, previousBitmap_);
        DeleteDC(memoryDc_);
    }
    if (bitmap_ != nullptr)
        DeleteObject(bitmap_);
    if (context_ != nullptr)
        context_->release();
}

bool FrameCap::initialise()
{
    if (initialised_)
        return true;
    memoryDc_ = CreateCompatibleDC(nullptr);
    if (memoryDc_ == nullptr)
        return false;
    initialised_ = true;
    return true;
}

// Replaces the bitmap and drops its pixels. The old one is gone even when the new size is refused
// or creation fails, and pointers taken from bits_ earlier are no longer valid.
bool FrameCap::makeBitmap(int width, int height)
{
    if (bitmap_ != nullptr) {
        SelectObject(memoryDc_, previousBitmap_);
        DeleteObject(bitmap_);
        bitmap_ = nullptr;
        bits_ = nullptr;
        width_ = height_ = 0;
    }
    if (width <= 0 || height <= 0 || width > kMaxBitmapSize || height > kMaxBitmapSize)
        return false;
    BITMAPINFO info;
    info.header.width = width;
    info.header.height = -height; // top row first
    info.header.planes = 1;
    info.header.bitCount = 32;
    info.header.compression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap_ == nullptr || bits == nullptr)
        return false;
    bits_ = static_cast<uint32_t*>(bits);
    previousBitmap_ = SelectObject(memoryDc_, bitmap_);
    width_ = width;
    height_ = height;
    return true;
}

// On success the caller owns the image and must release it. On failure it is released here and the
// caller's pointer is left as it was.
bool FrameCap::readBack(int x, int y, int width, int height, igImage** image, int order[3])
{
    igImage* read = igImage::create();
    if (read == nullptr)
        return false;
    const int destination = context_->getCurrentRenderDestination();
    if (!context_->readPixelsToImage2(destination, read, x, y, width, height)
        || !read->convert(IG_GFX_TEXTURE_FORMAT_RGB_888_24) || !read->hasPixelRows()) {
        read->release();
        return false;
    }
    // Blue-first pixels give the order 2, 1, 0, any other 0, 1, 2, so the scaling code can pick
    // red, green and blue without knowing the format.
    const bool blueFirst = read->_order == IG_GFX_IMAGE_ORDER_DX;
    order[0] = blueFirst ? 2 : 0;
    order[1] = 1;
    order[2] = blueFirst ? 0 : 2;
    *image = read;
    return true;
}

bool FrameCap::capture(int x, int y, int width, int height)
{
    if (!initialise())
        return false;
    // Rounds down to a multiple of four: 1023 becomes 1020. A width below 4 becomes 0, which
    // makeBitmap refuses.
    const int capturedWidth = width & ~3;
    // The bitmap takes the captured size first because resizeTo reads width_ and height_ as the
    // size to scale from. An earlier snapshot may have left it at the scaled size.
    if ((capturedWidth != width_ || height != height_) && !makeBitmap(capturedWidth, height))
        return false;
    if (context_ == nullptr) {
        HDC windowDc = GetDC(window_);
        if (windowDc == nullptr)
            return false;
        const BOOL copied = BitBlt(memoryDc_, 0, 0, width_, height_, windowDc, 0, 0, SRCCOPY);
        ReleaseDC(window_, windowDc);
        return copied != 0;
    }
    igImage* image = nullptr;
    int order[3];
    if (!readBack(x, y, capturedWidth, height, &image, order))
        return false;
    const bool scaled = resizeTo(image, order, kSnapshotWidth);
    // Released before the result is tested, so both outcomes give the image back.
    image->release();
    if (!scaled)
        return false;
    stampLogos();
    return true;
}

bool FrameCap::captureWindow()
{
    if (!initialise())
        return false;
    int width = 0, height = 0;
    if (context_ != nullptr) {
        context_->getRenderDestinationSize(context_->getCurrentRenderDestination(), &width, &height);
    } else {
        RECT rect;
        if (!GetWindowRect(window_, &rect))
            return false;
        width = rect.right - rect.left;
        height = rect.bottom - rect.top;
    }
    if (context_ == nullptr)
        return capture(0, 0, width, height);
    // The high-resolution picture: the frame as it is, not the 700-pixel snapshot.
    const int capturedWidth = width & ~3;
    if ((capturedWidth != width_ || height != height_) && !makeBitmap(capturedWidth, height))
        return false;
    igImage* image = nullptr;
    int order[3];
    if (!readBack(0, 0, capturedWidth, height, &image, order))
        return false;
    // A target width of 0 asks for a copy without scaling.
    const bool copied = resizeTo(image, order, 0);
    image->release();
    if (!copied)
        return false;
    stampLogos();
    return true;
}

// Fills the bitmap from the image, either pixel for pixel or scaled to targetWidth with the
// proportions kept. On entry the bitmap must have the captured size; after scaling it has the new
// one.
bool FrameCap::resizeTo(igImage* image, const int order[3], int targetWidth)
{
    if (image == nullptr || image->_pfmt != IG_GFX_TEXTURE_FORMAT_RGB_888_24 || !image->hasPixelRows()
        || bits_ == nullptr || width_ <= 0 || height_ <= 0)
        return false;
    const int sourceWidth = int(image->_px), sourceHeight = int(image->_py);
    const size_t rowBytes = size_t(image->_bytesPerRow);
    const uint8_t* source = image->_pImage;
    if (targetWidth == 0) {
        // The smaller of both sizes, so that neither the image nor the bitmap is overrun when they
        // differ.
        const int rows = std::min(height_, sourceHeight), columns = std::min(width_, sourceWidth);
        for (int r = 0; r < rows; ++r) {
            const uint8_t* in = source + size_t(sourceHeight - r - 1) * rowBytes;
            uint32_t* out = bits_ + size_t(r) * size_t(width_);
            for (int c = 0; c < columns; ++c, in += kRgbBytes)
                out[c] = packPixel(in[order[0]], in[order[1]], in[order[2]]);
        }
        return true;
    }
    // Kept because makeBitmap overwrites width_, and the choice of filter below needs the old
    // value.
    const int capturedWidth = width_;
    // A 1024 x 768 capture with a target of 700 gives 700 * 768 / 1024 = 525 rows. The product is
    // formed in 64 bits so that it cannot overflow.
    const int newHeight = int(int64_t(targetWidth) * height_ / width_);
    const int newWidth = targetWidth & ~3;
    if ((newWidth != width_ || newHeight != height_) && !makeBitmap(newWidth, newHeight))
        return false;
    // Replacing the bitmap has not harmed the source, whose pixels belong to the image. Equal
    // widths take the filtered path.
    if (capturedWidth < targetWidth)
        scaleUpBilinear(source, sourceWidth, sourceHeight, rowBytes, order, bits_, width_, height_);
    else
        scaleDownFiltered(source, sourceWidth, sourceHeight, rowBytes, order, bits_, width_, height_);
    return true;
}

// Has to run after resizeTo, which would otherwise overwrite the logos; they therefore keep their
// own size whatever the scaling. A logo that cannot be loaded is skipped and the others are still
// drawn.
void FrameCap::stampLogos()
{
    if (resources_ == nullptr)
        return;
    HDC logoDc = CreateCompatibleDC(nullptr);
    if (logoDc == nullptr)
        return;
    const UINT logos[3] = { kLogoTop, kLogoBottomLeft, kLogoBottomRight };
    for (UINT id : logos) {
        HBITMAP logo = LoadBitmapW(resources_, id);
        SIZE size;
        if (logo == nullptr || !GetBitmapSize(logo, &size)) {
            if (logo != nullptr)
                DeleteObject(logo);
            continue;
        }
        // On a 700-pixel picture a top logo 100 pixels wide starts at x = 300, and a bottom right
        // one at x = 600.
        int x = 0, y = 0;
        if (id == kLogoTop)
            x = (width_ - size.cx) / 2;
        else if (id == kLogoBottomLeft)
            y = height_ - size.cy;
        else {
            x = width_ - size.cx;
            y = height_ - size.cy;
        }
        HGDIOBJ previous = SelectObject(logoDc, logo);
        BitBlt(memoryDc_, x, y, size.cx, size.cy, logoDc, 0, 0, SRCCOPY);
        // Deselected first, because GDI would not delete it while the DC holds it; the same DC
        // then serves the next logo.
        SelectObject(logoDc, previous);
        DeleteObject(logo);
    }
    DeleteDC(logoDc);
}

bool FrameCap::saveJpeg(const std::u16string& path)
{
    if (bits_ == nullptr || width_ <= 0 || height_ <= 0 || path.empty())
        return false;
    // An empty result means the encoding failed; jpegFailed has already logged any error from
    // libjpeg, so nothing is added here.
    std::string bytes = encodeSnapshotJpeg(bits_, width_, height_);
    if (bytes.empty())
        return false;
    const std::string file = toUtf8(path);
    // Zero means success; any other value goes into the log as the error number.
    if (const int error = platform::writeFileAtomically(file, bytes); error != 0) {
        logPrintf(gErrorChannel, u"snapshot %S not written: error %d\n", file.c_str(), error);
        return false;
    }
    return true;
}
