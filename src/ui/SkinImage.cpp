// Packed DIBs as this module reads them (little-endian):
//   info at 0: BITMAPINFOHEADER, biSize bytes (40, or 52..124 for later revisions)
//   [three DWORD masks when BI_BITFIELDS and biSize is 40: they are no colours]
//   colour table: dibColorCount(header) RGBQUADs (blue, green, red, 0)
//   rows: ((biWidth x biBitCount + 31) / 32) x 4 bytes each, bottom row first
//   when biHeight > 0
#include "ui/SkinImage.h"

#include "ui/ColorKeyRegion.h"
#include "ui/GifPicture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace ui {

namespace {

// Loads bitmaps and first GIF frames from a resource module and draws them as packed DIBs, placed,
// stretched or tiled inside a rectangle. Drawing keeps one order: Layout works out the source and
// destination rectangles, prepare shifts the viewport and selects the palette, Blit copies the
// pixels, and restore undoes what prepare did. setUp checks the bytes once and leaves pointers
// into them, which drawing then relies on. Images share two things: the resource module, which
// must be set before loading by id alone, and one palette, filled by the first image with a colour
// table that finds it empty.
constexpr size_t kSkinInfoHeaderSize = 40;
constexpr size_t kLargestInfoHeaderSize = 124;
constexpr size_t kMaskBytes = 12; // red, green and blue masks of BI_BITFIELDS
constexpr size_t kFileHeaderSize = 14; // "BM", file size, reserved, offset of the rows
constexpr size_t kMaxResourceFileBytes = size_t(64) << 20;

// Holds shared ownership, so the raw pointer from skinResourceModule stays good until another
// module is set, unless someone else keeps the old one alive.
std::shared_ptr<const win::ResourceModule>& moduleSlot()
{
    static std::shared_ptr<const win::ResourceModule> module;
    return module;
}

PaletteObject& programPaletteHolder()
{
    static PaletteObject holder(new win::PaletteObject, true);
    return holder;
}

// Builds the value byte by byte, so it works at an unaligned address and on either byte order: 36
// 04 00 00 gives 0x436, or 1078.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Fails on a file that cannot be opened, is larger than the 64 MiB limit or reads short. After a
// short read `out` already has its full size, so callers must go by the result and not by the
// contents.
bool readFile(const std::filesystem::path& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    std::streamoff size = in.tellg();
    if (size < 0 || uint64_t(size) > kMaxResourceFileBytes)
        return false;
    in.seekg(0);
    out.resize(size_t(size));
    return bool(in.read(reinterpret_cast<char*>(out.data()), size));
}

// Where the colour table of a header starts, relative to the info.
size_t colorTableOffset(const win::BITMAPINFOHEADER& header)
{
    bool masksAfterHeader = header.compression == win::BI_BITFIELDS && header.size == kSkinInfoHeaderSize;
    return header.size + (masksAfterHeader ? kMaskBytes : 0);
}

} // namespace

SkinImage::SkinImage()
    : palette_(nullptr, false)
{
}

SkinImage::~SkinImage() = default;

win::POINT SkinImage::GetOffset() const
{
    return offset_;
}

void SkinImage::SetOffset(int x, int y)
{
    offset_ = { x, y };
}

win::HPALETTE SkinImage::palette() const
{
    return palette_.get();
}

// Draws the image into a temporary 32-bit section and has regionFromColorKey scan the pixels.
// Returns null for an empty or oversized area, or when the section or DC cannot be made.
win::HRGN SkinImage::CreateRegion(win::SIZE size, win::COLORREF key, int tolerance)
{
    if (size.cx <= 0 || size.cy <= 0 || size.cx > win::kMaxBitmapSize || size.cy > win::kMaxBitmapSize)
        return nullptr;
    win::BITMAPINFO info;
    info.header.width = size.cx;
    info.header.height = size.cy; // bottom-up, as the region scan was always written for
    info.header.bitCount = 32;
    void* bits = nullptr;
    win::HBITMAP section = win::CreateDIBSection(nullptr, &info, win::DIB_RGB_COLORS, &bits, nullptr, 0);
    win::HDC dc = section ? win::CreateCompatibleDC(nullptr) : nullptr;
    if (!dc) {
        if (section)
            win::DeleteObject(section);
        return nullptr;
    }
    win::HGDIOBJ previous = win::SelectObject(dc, section);
    Draw(dc, win::RECT { 0, 0, size.cx, size.cy }, true);
    // The section has to leave the DC before the DC is deleted, but it must outlive the scan
    // below, which reads its pixels directly.
    win::SelectObject(dc, previous);
    win::DeleteDC(dc);
    // The section's image addresses its top row; the stride runs downwards whatever the row order in memory.
    const uint32_t* top = pixman_image_get_data(section->image);
    // pixman gives the stride in bytes and the scan wants pixels. The cast to ptrdiff_t keeps the
    // division signed; dividing by a plain size_t would turn a negative stride into a huge
    // positive one.
    ptrdiff_t stride = pixman_image_get_stride(section->image) / ptrdiff_t(sizeof(uint32_t));
    win::HRGN region = regionFromColorKey(top, size.cx, size.cy, stride, key, tolerance);
    win::DeleteObject(section);
    return region;
}

// Fills only the geometry fields of the context, so DrawTiled can call it again between prepare
// and restore without losing the saved DC state.
void SkinImage::Layout(const win::RECT& rect, DrawContext& context) const
{
    const win::SIZE size = GetSize();
    context.imageWidth = size.cx;
    context.imageHeight = size.cy;
    context.destination = rect;
    context.source = { 0, 0, size.cx, size.cy };
    // A stretched image keeps the whole image as source and the whole rectangle as destination;
    // Blit does the scaling.
    if (flags_ & kImageStretch)
        return;
    // One axis: `start` is the destination's near edge, `area` its extent.
    auto fit = [](uint32_t flags, uint32_t far, uint32_t centre, int image, int area, int& start, int& sourceStart) {
        int fitted = std::min(image, area);
        if (flags & far) {
            if (area < image)
                sourceStart = image - area;
            else
                start += area - image;
        } else if (flags & centre) {
            if (area < image)
                sourceStart = (image - area) / 2;
            else
                start += (area - image) / 2;
        }
        return fitted;
    };
    int left = rect.left, top = rect.top, sourceLeft = 0, sourceTop = 0;
    int width
        = fit(flags_, kImageAlignRight, kImageCenterHorizontally, size.cx, rect.right - rect.left, left, sourceLeft);
    int height
        = fit(flags_, kImageAlignBottom, kImageCenterVertically, size.cy, rect.bottom - rect.top, top, sourceTop);
    // A rectangle with its edges reversed gives a negative extent; it becomes an empty one here,
    // which Blit refuses.
    width = std::max(width, 0);
    height = std::max(height, 0);
    context.destination = { left, top, left + width, top + height };
    context.source = { sourceLeft, sourceTop, sourceLeft + width, sourceTop + height };
}

// Saves in the context what restore needs, so each call must be paired with one to restore on the
// same context.
void SkinImage::prepare(win::HDC dc, bool usePalette, DrawContext& context)
{
    context.dc = dc;
    // The offset is an inset from the edge the image is aligned to: an x of 5 moves a left-aligned
    // image 5 pixels right and a right-aligned one 5 pixels left.
    context.offsetX = (flags_ & kImageAlignRight) ? -offset_.x : offset_.x;
    context.offsetY = (flags_ & kImageAlignBottom) ? -offset_.y : offset_.y;
    win::OffsetViewportOrgEx(dc, context.offsetX, context.offsetY, &context.previousViewport);
    context.palette = nullptr;
    context.previousPalette = nullptr;
    if (usePalette && palette_.get()) {
        context.palette = palette_.get();
        context.previousPalette = win::SelectPalette(dc, context.palette, false);
        win::RealizePalette(dc);
    }
    // Stretching is always colour-on-colour (nearest pixel) in this GDI: no mode to set.
    context.previousStretchMode = 0;
}

void SkinImage::restore(DrawContext& context)
{
    win::SetViewportOrgEx(context.dc, context.previousViewport.x, context.previousViewport.y, nullptr);
    if (context.palette) {
        // The DC's original palette may be none: deselect ours either way.
        if (context.previousPalette)
            win::SelectPalette(context.dc, context.previousPalette, false);
        else
            win::SelectPalette(
                context.dc, static_cast<win::HPALETTE>(win::GetStockObject(win::DEFAULT_PALETTE)), false);
    }
}

// Returns whether Blit drew anything. restore runs even when Blit fails, so the caller's DC comes
// back with its own viewport origin and palette.
bool SkinImage::Draw(win::HDC dc, const win::RECT& rect, bool usePalette)
{
    if (!dc)
        return false;
    DrawContext context;
    Layout(rect, context);
    prepare(dc, usePalette, context);
    bool drawn = Blit(context);
    restore(context);
    return drawn;
}

// The base class has no pixels, so it draws nothing and reports failure; DibImage supplies the
// real copy.
bool SkinImage::Blit(DrawContext&)
{
    return false;
}

// Repeats the image along one axis only; across the other axis it is placed once, by its alignment
// flags.
void SkinImage::DrawTiled(bool horizontal, win::HDC dc, const win::RECT& rect, bool usePalette)
{
    if (!dc)
        return;
    DrawContext context;
    Layout(rect, context);
    const int step = horizontal ? context.imageWidth : context.imageHeight;
    // An image without a size would never advance the loop below.
    if (step <= 0)
        return;
    prepare(dc, usePalette, context);
    win::RECT part = rect;
    int& edge = horizontal ? part.left : part.top;
    const int end = horizontal ? rect.right : rect.bottom;
    // Each pass moves the near edge of what is left, and Layout crops the last tile to it. An
    // unstretched, left-aligned image 30 wide over 0 to 100 lands at 0, 30, 60 and 90, the last
    // one 10 wide.
    for (; edge < end; edge += step) {
        Layout(part, context);
        Blit(context);
    }
    restore(context);
}

// At 8 bits, a clrUsed of 0 or 300 gives 256 and one of 16 gives 16. At depths outside 1, 4 and 8
// a table is optional, so clrUsed is taken as it stands and setUp limits it.
uint32_t dibColorCount(const win::BITMAPINFOHEADER& header)
{
    const uint16_t bits = header.bitCount;
    if (bits == 1 || bits == 4 || bits == 8) {
        const uint32_t most = 1u << bits;
        return header.clrUsed != 0 && header.clrUsed < most ? header.clrUsed : most;
    }
    return header.clrUsed;
}

DibImage::DibImage() = default;

DibImage::DibImage(const uint8_t* packedDib, size_t size)
{
    if (!packedDib || size < kSkinInfoHeaderSize)
        return;
    // The image keeps its own copy: setUp may rewrite the header and leaves info_ and bits_
    // pointing into this buffer, which therefore must not be resized afterwards.
    memory_.assign(packedDib, packedDib + size);
    if (!setUp(memory_.data(), memory_.size()))
        memory_.clear();
}

DibImage::~DibImage() = default;

// Checks a packed DIB and points the image into it without copying, so the buffer must be writable
// and outlive the image's use of it. A rowsOffset of 0 means that the rows directly follow the
// colour table. The pointers are cleared first, so every refusal leaves IsValid false.
bool DibImage::setUp(uint8_t* packedDib, size_t size, size_t rowsOffset)
{
    info_ = nullptr;
    bits_ = nullptr;
    infoSize_ = bitsSize_ = 0;
    if (!packedDib || size < kSkinInfoHeaderSize)
        return false;
    win::BITMAPINFOHEADER header;
    std::memcpy(&header, packedDib, sizeof header);
    if (header.size < kSkinInfoHeaderSize || header.size > kLargestInfoHeaderSize || header.size > size)
        return false;
    // The height is widened before abs because the lowest 32-bit value has no positive
    // counterpart. Once this check has passed, the plain int abs in GetSize and Blit cannot
    // overflow.
    if (header.width <= 0 || header.width > win::kMaxBitmapSize || header.height == 0
        || std::abs(int64_t(header.height)) > win::kMaxBitmapSize || header.planes != 1)
        return false;
    const uint16_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (header.compression != win::BI_RGB && !(header.compression == win::BI_BITFIELDS && (bits == 16 || bits == 32)))
        return false;
    const uint32_t colors = dibColorCount(header);
    if (colors > 256)
        return false;
    if (bits <= 8 && header.clrUsed > colors) {
        // More entries claimed than the depth can index: the table holds 2^bits, say so.
        header.clrUsed = 0;
        std::memcpy(packedDib, &header, sizeof header);
    }
    const size_t tableOffset = colorTableOffset(header);
    const size_t tableEnd = tableOffset + size_t(colors) * sizeof(win::RGBQUAD);
    if (rowsOffset == 0)
        rowsOffset = tableEnd;
    // Rows are padded to four bytes: 10 pixels at 24 bits are 240 bits, which round up to 8
    // DWORDs, or 32 bytes.
    const size_t stride = (size_t(header.width) * bits + 31) / 32 * 4;
    const size_t rowBytes = stride * size_t(std::abs(int64_t(header.height)));
    // Comparing rowsOffset with size first keeps the unsigned subtraction from wrapping round to a
    // huge remainder.
    if (rowsOffset < tableEnd || rowsOffset > size || size - rowsOffset < rowBytes)
        return false;
    info_ = reinterpret_cast<const win::BITMAPINFO*>(packedDib);
    infoSize_ = tableEnd;
    bits_ = packedDib + rowsOffset;
    bitsSize_ = size - rowsOffset;
    if (colors == 0)
        return true;
    const uint8_t* table = packedDib + tableOffset;
    std::vector<win::PALETTEENTRY> entries(colors);
    // The table stores blue first and a palette entry red first, so the bytes 10, 20, 30 become
    // the entry 30, 20, 10.
    for (uint32_t i = 0; i < colors; ++i)
        entries[i] = { table[4 * i + 2], table[4 * i + 1], table[4 * i], 0 };
    win::HPALETTE shared = programPalette();
    // Only the first table to arrive while the shared palette is empty fills it. Later images
    // select the same palette, whatever their own colours are.
    if (shared->entries.empty())
        shared->entries = std::move(entries);
    palette_.attach(shared, false);
    return true;
}

bool DibImage::IsValid() const
{
    return info_ && bits_;
}

win::SIZE DibImage::GetSize() const
{
    if (!info_)
        return {};
    // A negative height marks rows stored top first; the size is the same.
    return { info_->header.width, std::abs(info_->header.height) };
}

bool DibImage::Blit(DrawContext& context)
{
    if (!info_ || !bits_)
        return false;
    const win::RECT& d = context.destination;
    const win::RECT& s = context.source;
    const int imageHeight = std::abs(info_->header.height);
    // Source rows of a bottom-up DIB count from its bottom edge.
    const int sourceY = info_->header.height > 0 ? imageHeight - s.bottom : s.top;
    int lines = 0;
    if (flags_ & kImageStretch) {
        lines = win::StretchDIBits(context.dc, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, sourceY,
            s.right - s.left, s.bottom - s.top, bits_, bitsSize_, info_, infoSize_, win::DIB_RGB_COLORS, win::SRCCOPY);
    } else {
        if (s.right <= s.left || s.bottom <= s.top)
            return false;
        // Hands over all the rows, from scan 0 to the full height, so sourceY counts within the
        // whole image.
        lines = win::SetDIBitsToDevice(context.dc, d.left, d.top, win::DWORD(s.right - s.left),
            win::DWORD(s.bottom - s.top), s.left, sourceY, 0, win::UINT(imageHeight), bits_, bitsSize_, info_,
            infoSize_, win::DIB_RGB_COLORS);
    }
    return lines > 0;
}

// Reads a whole .bmp file and uses it in place. When the file is absent, too short, lacks the "BM"
// mark or is refused by setUp, the image stays invalid; callers find out through IsValid.
ResourceDibImage::ResourceDibImage(const win::ResourceModule* module, win::UINT id)
{
    auto path = win::findFileResource(module, win::FileResourceKind::bitmap, id);
    if (!path || !readFile(*path, resource_) || resource_.size() < kFileHeaderSize + kSkinInfoHeaderSize
        || resource_[0] != 'B' || resource_[1] != 'M')
        return;
    // The rows start where the file says, which may leave a gap after the
    // colour table. The file header goes, so that the info is aligned.
    const size_t rowsOffset = readU32(resource_.data() + 10);
    resource_.erase(resource_.begin(), resource_.begin() + kFileHeaderSize);
    // An offset of 14 or less would become 0, which setUp takes as "right after the table", or
    // would wrap below zero, so it is refused first.
    if (rowsOffset <= kFileHeaderSize || !setUp(resource_.data(), resource_.size(), rowsOffset - kFileHeaderSize))
        resource_.clear();
}

void setSkinResourceModule(std::shared_ptr<const win::ResourceModule> module)
{
    moduleSlot() = std::move(module);
}

const win::ResourceModule* skinResourceModule()
{
    return moduleSlot().get();
}

win::HPALETTE programPalette()
{
    return programPaletteHolder().get();
}

// Empties the entries but keeps the palette object, so images already holding it stay attached.
// The next image set up with a colour table fills it again.
void resetProgramPalette()
{
    programPaletteHolder().get()->entries.clear();
}

std::unique_ptr<SkinImage> loadResourceImage(win::UINT id)
{
    return loadResourceImage(skinResourceModule(), id);
}

// Prefers a GIF with this id and falls back to the bitmap when the GIF is absent, unreadable,
// without a complete first frame or refused by DibImage. Null means that neither gave a valid
// image.
std::unique_ptr<SkinImage> loadResourceImage(const win::ResourceModule* module, win::UINT id)
{
    if (!module)
        return nullptr;
    std::vector<uint8_t> bytes;
    auto gif = win::findFileResource(module, win::FileResourceKind::gif, id);
    if (gif && readFile(*gif, bytes)) {
        GifPicture picture;
        picture.load(bytes.data(), bytes.size());
        picture.step();
        const GifFrame* first = picture.frameCount() > 0 ? picture.frame(0) : nullptr;
        if (first && first->complete()) {
            win::BITMAPINFOHEADER header;
            std::memcpy(&header, first->header.data(), sizeof header);
            // The header, the entries actually in use and the rows are joined without a gap,
            // because this DibImage constructor expects the rows right behind the table. It copies
            // them, so the picture and its frame can go when this block ends.
            const size_t tableBytes = size_t(dibColorCount(header)) * sizeof(win::RGBQUAD);
            std::vector<uint8_t> packed(
                first->header.begin(), first->header.begin() + kSkinInfoHeaderSize + tableBytes);
            packed.insert(packed.end(), first->pixels.begin(), first->pixels.begin() + header.sizeImage);
            auto image = std::make_unique<DibImage>(packed.data(), packed.size());
            if (image->IsValid())
                return image;
        }
    }
    auto image = std::make_unique<ResourceDibImage>(module, id);
    if (!image->IsValid())
        return nullptr;
    return image;
}

} // namespace ui
