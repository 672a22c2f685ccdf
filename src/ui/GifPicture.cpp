// The stream is read record by record through giflib; what this file adds is
// the frame contract the windows draw from:
//   - a graphic control extension opens a frame (count + 1, current = count - 1);
//     an image without one decodes into the current slot, replacing what it held;
//   - each frame's colour table holds the colours it uses, renumbered in order
//     of first use; the transparent colour is black in the frame's own table
//     and its index is the output index;
//   - frames are bottom-up DIBs of 1, 4 or 8 bits, rows padded to 4 bytes,
//     interlaced rows placed where they belong, a row counter per frame;
//   - a frame whose rows did not all arrive is kept but never drawn.
#include "ui/GifPicture.h"

#include "common/base/Log.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace ui {

namespace {

constexpr size_t kInfoHeaderSize = 40;
constexpr size_t kMaxPictureBytes = size_t(64) << 20; // pixel memory of all frames of one picture
// drawFrame() refuses a position beyond this in either direction, after the centring offsets have
// been added.
constexpr int kLargestDrawCoordinate = 32767;

// The read cursor behind giflib's callback. position starts at 0 and never exceeds size, which
// lets readMemory() subtract the two unsigned values without wrapping.
struct MemoryInput {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
};

// giflib pulls its input through this function. Near the end of the data it returns fewer bytes
// than wanted, down to 0, and giflib treats the short count as a read error: with 10 bytes left, a
// request for 255 copies 10 and returns 10.
int readMemory(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* input = static_cast<MemoryInput*>(gif->UserData);
    if (wanted <= 0)
        return 0;
    size_t count = std::min(size_t(wanted), input->size - input->position);
    std::memcpy(out, input->data + input->position, count);
    input->position += count;
    return int(count);
}

// There is no 2-bit step, so 3 to 16 colours all take 4 bits: a 4-colour table gives 4, a
// 32-colour table 8.
uint16_t bitsForColors(int colors)
{
    return colors <= 2 ? 1 : colors <= 16 ? 4 : 8;
}

// Rounds a row's bits up to whole 32-bit words: 10 pixels at 4 bits are 40 bits, (40 + 31) / 32 =
// 2 words, so 8 bytes.
size_t strideOf(int width, int bits)
{
    return (size_t(width) * size_t(bits) + 31) / 32 * 4;
}

// The colour table starts right behind the info header, so the buffer must already be sized for
// both. The pointer is good only until the vector reallocates.
win::RGBQUAD* colorTable(std::vector<uint8_t>& header)
{
    return reinterpret_cast<win::RGBQUAD*>(header.data() + kInfoHeaderSize);
}

// The row an interlaced image's n-th line belongs to: passes start at rows 0,
// 4, 2, 1 and step by 8, 8, 4, 2.
int interlacedRow(int line, int height)
{
    static constexpr int kStart[] = { 0, 4, 2, 1 };
    static constexpr int kStep[] = { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass) {
        int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (line < rows)
            return kStart[pass] + line * kStep[pass];
        line -= rows;
    }
    // Reached only for a line at or past height, since the four passes together cover each row
    // once.
    return -1;
}

} // namespace

// Runs over one stream and fills the picture; lives for one load.
class GifDecoder {
public:
    explicit GifDecoder(GifPicture& picture)
        : picture_(picture)
    {
    }

    // giflib keeps a pointer to the local input, so the stream is closed before returning, whether
    // or not the records could be read. DGifOpen() has already read the logical screen descriptor,
    // which readRecords() starts from.
    bool run(const uint8_t* data, size_t size)
    {
        MemoryInput input { data, size, 0 };
        int error = 0;
        GifFileType* gif = DGifOpen(&input, readMemory, &error);
        if (!gif)
            return fail("not a GIF stream", error);
        bool ok = readRecords(gif);
        DGifCloseFile(gif, &error);
        return ok;
    }

private:
    // Logs the reason and returns false, so a check can refuse the stream in one return statement.
    // An error of 0 adds no giflib text.
    bool fail(const char* what, int error = 0)
    {
        logPrintf(gErrorChannel, u"GIF picture refused: %S (%S)\n", what, error ? GifErrorString(error) : "");
        return false;
    }

    // Loops until the trailer, the only way to succeed. Stream order matters: a graphic control
    // extension sets up the slot and the transparency that the next image uses. A false from
    // either reader ends the load.
    bool readRecords(GifFileType* gif)
    {
        if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxGifSide || gif->SHeight > kMaxGifSide)
            return fail("logical screen size out of range");
        picture_.screenWidth_ = gif->SWidth;
        picture_.screenHeight_ = gif->SHeight;
        picture_.backgroundIndex_ = uint16_t(gif->SBackGroundColor);
        // A stream without a global table, or an index past its end, leaves the colour at the 0
        // set by clear().
        if (gif->SColorMap && gif->SBackGroundColor >= 0 && gif->SBackGroundColor < gif->SColorMap->ColorCount) {
            const GifColorType& c = gif->SColorMap->Colors[gif->SBackGroundColor];
            picture_.backgroundColor_ = win::RGB(c.Red, c.Green, c.Blue);
        }
        for (;;) {
            GifRecordType type = UNDEFINED_RECORD_TYPE;
            if (DGifGetRecordType(gif, &type) == GIF_ERROR)
                return fail("stream ends before its trailer", gif->Error);
            switch (type) {
            case EXTENSION_RECORD_TYPE:
                if (!readExtension(gif))
                    return false;
                break;
            case IMAGE_DESC_RECORD_TYPE:
                if (!readImage(gif))
                    return false;
                break;
            case TERMINATE_RECORD_TYPE:
                return true;
            default:
                return fail("unexpected block");
            }
        }
    }

    bool readExtension(GifFileType* gif)
    {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
            return fail("broken extension", gif->Error);
        // block[0] is the length of the sub-block and its data starts at block[1]. A graphic
        // control block has 4 data bytes; one of another length is skipped like the other
        // extensions.
        if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] == 4) {
            GraphicsControlBlock control;
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_ERROR)
                return fail("broken graphic control extension");
            if (!openFrame(control, block[1]))
                return false;
        }
        // The remaining sub-blocks must be read up to the terminator, where giflib sets block to
        // null; otherwise the next record type would be read from the middle of this extension.
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return fail("broken extension", gif->Error);
        }
        return true;
    }

    // Makes the next slot current and stores what the extension says about it; the image that
    // follows is decoded into the same slot.
    bool openFrame(const GraphicsControlBlock& control, uint8_t packed)
    {
        size_t count = size_t(picture_.frameCount_) + 1;
        if (count > kMaxGifFrames)
            return fail("too many frames");
        // The list has to grow before slot() indexes it. After clear() the capacity is 0, so the
        // first frame takes it to 5 and the sixth to 10.
        if (count > picture_.capacity_)
            picture_.growTo(count);
        picture_.frameCount_ = int(count);
        picture_.currentFrame_ = int(count) - 1;
        GifFrame& frame = picture_.slot(count - 1);
        if (!frame.header.empty()) {
            // The slot holds an image decoded without an extension: the frame
            // this extension opens replaces it, and is not there until decoded.
            picture_.pixelBytes_ -= frame.pixels.size();
            frame.header = {};
            frame.pixels = {};
            frame.palette.clear();
            frame.left = frame.top = frame.width = frame.height = 0;
            frame.rowsDecoded = frame.colorsUsed = 0;
            frame.interlaced = false;
        }
        // Disposal is bits 2 to 4 of the packed byte and user input is bit 1: 0x09 gives disposal
        // 2 and no user input.
        frame.disposal = (packed >> 2) & 7;
        frame.userInput = (packed >> 1) & 1;
        frame.delay = uint16_t(control.DelayTime);
        // Kept in the decoder as well as in the frame: a later image without its own extension
        // uses these values again, and by then completePalette() may have replaced the frame's
        // copy with an output index.
        transparent_ = control.TransparentColor != NO_TRANSPARENT_COLOR;
        transparentIndex_ = transparent_ ? uint8_t(control.TransparentColor) : 0;
        frame.transparent = transparent_;
        frame.transparentIndex = transparentIndex_;
        return true;
    }

    // Decodes one image into the current slot. Size, position, colour table and memory total are
    // checked before the slot's content is touched, so an image refused there leaves the earlier
    // content as it was; a failure while reading rows leaves an incomplete frame instead.
    bool readImage(GifFileType* gif)
    {
        // giflib keeps a record per image until the end: images without a frame of their own are bounded too.
        if (++images_ > kMaxGifImages)
            return fail("too many images");
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return fail("broken image descriptor", gif->Error);
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0 || d.Width > kMaxGifSide || d.Height > kMaxGifSide
            || size_t(d.Width) * size_t(d.Height) > kMaxGifFramePixels)
            return fail("frame size out of range");
        // The whole frame must lie on the logical screen: on a screen 100 wide, Left 70 with Width
        // 40 reaches 110 and is refused.
        if (d.Left < 0 || d.Top < 0 || d.Left + d.Width > picture_.screenWidth_
            || d.Top + d.Height > picture_.screenHeight_)
            return fail("frame outside the logical screen");
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!map || map->ColorCount <= 0 || map->ColorCount > 256)
            return fail("no colour table");
        // clear() empties the list, so an image that comes before any graphic control extension
        // needs its slots made here. It goes into slot 0 while frameCount_ stays 0.
        if (picture_.capacity_ == 0)
            picture_.growTo(1);
        GifFrame& frame = picture_.slot(size_t(picture_.currentFrame_));
        // The depth follows the size of the source table, because the number of colours in use is
        // known only after the last row. That number cannot be larger, so the output indexes fit
        // the depth.
        const uint16_t bits = bitsForColors(map->ColorCount);
        const size_t stride = strideOf(d.Width, bits);
        const size_t imageBytes = stride * size_t(d.Height);
        const size_t oldBytes = frame.pixels.size();
        // oldBytes comes off first because this image replaces the slot's pixels; the + 1 is the
        // extra byte the pixel buffer gets below.
        if (picture_.pixelBytes_ - oldBytes + imageBytes + 1 > kMaxPictureBytes)
            return fail("picture too large");
        // A slot decoded again (an image without its own graphic control
        // extension) gives up its old memory and palette here.
        frame.header.assign(kInfoHeaderSize + sizeof(win::RGBQUAD) * (size_t(1) << bits), 0);
        // The zero fill is needed: the 1 and 4 bit cases below OR their indexes into the bytes.
        frame.pixels.assign(imageBytes + 1, 0);
        picture_.pixelBytes_ = picture_.pixelBytes_ - oldBytes + frame.pixels.size();
        frame.palette.clear();
        frame.left = d.Left;
        frame.top = d.Top;
        frame.width = d.Width;
        frame.height = d.Height;
        frame.interlaced = d.Interlace;
        frame.rowsDecoded = 0;
        frame.bitsPerPixel = bits;
        frame.colorsUsed = 0;
        frame.transparent = transparent_; // the last extension's, mapped to an output index below
        frame.transparentIndex = transparentIndex_;
        win::BITMAPINFOHEADER header;
        header.width = d.Width;
        header.height = d.Height; // bottom-up
        header.bitCount = bits;
        header.sizeImage = uint32_t(imageBytes);
        std::memcpy(frame.header.data(), &header, sizeof header);

        std::array<uint8_t, 256> outputOf {};
        std::array<bool, 256> assigned {}; // kept apart: 255 is a colour of its own
        int nextOutput = 0;
        std::vector<GifPixelType> line(size_t(d.Width));
        for (int n = 0; n < d.Height; ++n) {
            if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
                return fail("image data ends early", gif->Error);
            int row = d.Interlace ? interlacedRow(n, d.Height) : n;
            // Image row 0 goes to the last stride of the buffer: with height 10, row 0 starts at 9
            // * stride and row 9 at 0.
            uint8_t* out = frame.pixels.data() + size_t(d.Height - row - 1) * stride;
            for (int x = 0; x < d.Width; ++x) {
                const uint8_t source = line[size_t(x)];
                if (source >= map->ColorCount)
                    return fail("pixel outside the colour table");
                // The first pixel of a source colour fixes its output index: source pixels 7, 3,
                // 7, 9 become 0, 1, 0, 2.
                if (!assigned[source]) {
                    assigned[source] = true;
                    outputOf[source] = uint8_t(nextOutput++);
                }
                const uint8_t index = outputOf[source];
                // The leftmost pixel takes the highest bits. At 1 bit, x = 10 goes into byte 1,
                // shifted left by 5; at 4 bits, an even x takes the high half of its byte.
                switch (bits) {
                case 1:
                    out[x >> 3] |= uint8_t(index << (7 - (x & 7)));
                    break;
                case 4:
                    out[x >> 1] |= uint8_t(index << ((x & 1) ? 0 : 4));
                    break;
                default:
                    out[x] = index;
                }
            }
            // Counted only once the row is whole, so a failure anywhere in it leaves rowsDecoded
            // below height and complete() false.
            ++frame.rowsDecoded;
        }
        completePalette(frame, *map, d.ColorMap != nullptr, outputOf, assigned, nextOutput);
        return true;
    }

    // The frame's colour table and palette from the colours it used.
    void completePalette(GifFrame& frame, const ColorMapObject& map, bool local,
        const std::array<uint8_t, 256>& outputOf, const std::array<bool, 256>& assigned, int used)
    {
        // used is the number of assigned source colours and their output indexes run from 0 to
        // used - 1, so each entry is written once, whatever the order in the source table. The
        // rest of the DIB's table stays zero.
        std::vector<win::PALETTEENTRY> entries(static_cast<size_t>(used));
        win::RGBQUAD* table = colorTable(frame.header);
        for (int source = 0; source < map.ColorCount; ++source) {
            if (!assigned[size_t(source)])
                continue;
            const GifColorType& c = map.Colors[source];
            const uint8_t out = outputOf[size_t(source)];
            // The two tables order their bytes differently: PALETTEENTRY is red, green, blue and
            // RGBQUAD is blue, green, red.
            entries[out] = { c.Red, c.Green, c.Blue, 0 };
            table[out] = { c.Blue, c.Green, c.Red, 0 };
        }
        // Until here transparentIndex is a number in the source table. If source colours 7, 3, 9
        // became 0, 1, 2 and 3 is the transparent one, it turns into 1.
        if (frame.transparent) {
            if (frame.transparentIndex < map.ColorCount && assigned[frame.transparentIndex]) {
                const uint8_t out = outputOf[frame.transparentIndex];
                entries[out] = {};
                table[out] = {};
                frame.transparentIndex = out;
            } else {
                frame.transparent = false; // no pixel has the transparent colour
            }
        }
        // Frames that use the global table share the picture's palette, so each of them replaces
        // its entries; the colour table in a frame's own header is not affected by that.
        PaletteObject& target = local ? frame.palette : picture_.palette_;
        if (!target.get())
            target.attach(new win::PaletteObject, true);
        target.get()->entries = std::move(entries);
        win::BITMAPINFOHEADER header;
        std::memcpy(&header, frame.header.data(), sizeof header);
        header.clrUsed = uint32_t(used);
        std::memcpy(frame.header.data(), &header, sizeof header);
        frame.colorsUsed = used;
    }

    GifPicture& picture_;
    size_t images_ = 0;
    bool transparent_ = false;
    uint8_t transparentIndex_ = 0;
};

// Null for a slot that an extension opened but no image has filled, since only readImage() sizes
// the header.
const win::BITMAPINFO* GifFrame::info() const
{
    return header.empty() ? nullptr : reinterpret_cast<const win::BITMAPINFO*>(header.data());
}

GifPicture::GifPicture()
{
    growTo(kGifFrameListStep);
}

GifPicture::~GifPicture() = default;

// Clears before looking at the arguments, so a null or empty input still drops the old picture.
bool GifPicture::load(const uint8_t* data, size_t size)
{
    clear();
    if (!data || size == 0)
        return false;
    GifDecoder decoder(*this);
    return decoder.run(data, size);
}

// capacity_ and pixelBytes_ must go back to 0 together with the list, because growTo() and the
// memory limit count on from them.
void GifPicture::clear()
{
    frames_.clear();
    capacity_ = 0;
    pixelBytes_ = 0;
    palette_.clear();
    frameCount_ = 0;
    currentFrame_ = 0;
    screenWidth_ = screenHeight_ = 0;
    backgroundIndex_ = 0;
    backgroundColor_ = 0;
}

// Keeps capacity_ a multiple of the step: from 5, a count of 7 raises it to 10. New entries are
// null pointers until slot() makes a frame for them.
void GifPicture::growTo(size_t count)
{
    while (capacity_ < count)
        capacity_ += kGifFrameListStep;
    frames_.resize(capacity_);
}

// The index is not checked here, so callers grow the list first. frame() is the checked, read-only
// way in and makes no frame.
GifFrame& GifPicture::slot(size_t index)
{
    if (!frames_[index])
        frames_[index] = std::make_unique<GifFrame>();
    return *frames_[index];
}

const GifFrame* GifPicture::frame(size_t index) const
{
    return index < frames_.size() ? frames_[index].get() : nullptr;
}

// A load leaves the last opened frame current, so the first step after it wraps to frame 0: with 3
// frames, (2 + 1) % 3 = 0.
void GifPicture::step()
{
    if (frameCount_ > 0)
        currentFrame_ = (currentFrame_ + 1) % frameCount_;
}

void GifPicture::setCurrentFrame(int index)
{
    if (index >= 0 && index < frameCount_)
        currentFrame_ = index;
}

// The current frame's local palette goes before the shared one. It is selected only for this call:
// the DC then gets back its previous palette, or the stock default if there was none. Both flags
// are ignored.
win::UINT GifPicture::realizePalette(win::HDC dc, bool, bool)
{
    const GifFrame* current = frameCount_ > 0 ? frame(size_t(currentFrame_ % frameCount_)) : nullptr;
    win::HPALETTE chosen = current && current->palette.get() ? current->palette.get() : palette_.get();
    if (!dc || !chosen)
        return 0;
    win::HPALETTE previous = win::SelectPalette(dc, chosen, true);
    win::UINT changed = win::RealizePalette(dc);
    // Palettes are data here: nothing on screen changes, so UpdateColors has nothing to do.
    win::SelectPalette(
        dc, previous ? previous : static_cast<win::HPALETTE>(win::GetStockObject(win::DEFAULT_PALETTE)), true);
    return changed;
}

bool GifPicture::drawFrame(win::HDC dc, int x, int y, int width, int height)
{
    if (!dc || frameCount_ <= 0)
        return false;
    const GifFrame* f = frame(size_t(currentFrame_ % frameCount_));
    if (!f || !f->complete() || !f->bits())
        return false;
    win::HPALETTE chosen = f->palette.get() ? f->palette.get() : palette_.get();
    if (!chosen && f->bitsPerPixel != 24)
        return false;
    // A frame narrower than the destination keeps its width and is placed as if the logical screen
    // were centred there: for a screen of 100 in a width of 200, a frame at left 10 moves x by 10
    // + 50. The offset must be computed before width is overwritten. Otherwise x stays and the
    // frame is fitted to width. Height is treated the same way, independently.
    if (f->width < width) {
        x += f->left + (width - screenWidth_) / 2;
        width = f->width;
    }
    if (f->height < height) {
        y += f->top + (height - screenHeight_) / 2;
        height = f->height;
    }
    if (width <= 0 || height <= 0 || std::abs(x) > kLargestDrawCoordinate || std::abs(y) > kLargestDrawCoordinate)
        return false;
    win::HPALETTE previous = win::SelectPalette(dc, chosen, true);
    win::RealizePalette(dc);
    const size_t infoSize = f->header.size();
    const auto* info = reinterpret_cast<const win::BITMAPINFO*>(f->header.data());
    int lines = 0;
    // The range test keeps the writes to the transparent entry inside the 2^bits colours of the
    // copied tables.
    if (f->transparent && f->transparentIndex < (1u << f->bitsPerPixel)) {
        // Two passes: the mask (white where transparent) keeps the background,
        // then the frame with its transparent colour black is ORed in.
        std::vector<uint8_t> mask = f->header;
        win::RGBQUAD* maskTable = colorTable(mask);
        // The mask needs no pixels of its own: the frame's indexes are drawn through a table that
        // is black except for the transparent entry. ANDing with black clears a pixel, so the OR
        // pass below lands on zeros.
        std::fill_n(maskTable, size_t(1) << f->bitsPerPixel, win::RGBQUAD {});
        maskTable[f->transparentIndex] = { 255, 255, 255, 0 };
        lines = win::StretchDIBits(dc, x, y, width, height, 0, 0, f->width, f->height, f->bits(), f->pixels.size(),
            reinterpret_cast<const win::BITMAPINFO*>(mask.data()), mask.size(), win::DIB_RGB_COLORS, win::SRCAND);
        if (lines > 0) {
            std::vector<uint8_t> colors = f->header;
            colorTable(colors)[f->transparentIndex] = {};
            lines = win::StretchDIBits(dc, x, y, width, height, 0, 0, f->width, f->height, f->bits(), f->pixels.size(),
                reinterpret_cast<const win::BITMAPINFO*>(colors.data()), colors.size(), win::DIB_RGB_COLORS,
                win::SRCPAINT);
        }
    } else {
        lines = win::StretchDIBits(dc, x, y, width, height, 0, 0, f->width, f->height, f->bits(), f->pixels.size(),
            info, infoSize, win::DIB_RGB_COLORS, win::SRCCOPY);
    }
    win::SelectPalette(
        dc, previous ? previous : static_cast<win::HPALETTE>(win::GetStockObject(win::DEFAULT_PALETTE)), true);
    return lines > 0;
}

GifImage::GifImage() = default;

win::SIZE GifImage::GetSize() const
{
    return { picture.screenWidth(), picture.screenHeight() };
}

// Moves the picture on and prepares a fresh bitmap holding only the background; Blit() draws the
// frame into it later. As the bitmap is new at each step, nothing of the previous frame shows
// through transparent pixels.
void GifImage::step()
{
    if (picture.frameCount() <= 0)
        return; // no frames, no picture
    picture.step();
    // Attached as not owned, because the picture keeps ownership of this handle and deletes it
    // itself.
    palette_.attach(picture.palette(), false);
    composed_.attach(win::CreateCompatibleBitmap(nullptr, picture.screenWidth(), picture.screenHeight()), true);
    if (!composed_.get())
        return;
    win::HDC memory = win::CreateCompatibleDC(nullptr);
    win::HGDIOBJ previousBitmap = win::SelectObject(memory, composed_.get());
    win::HBRUSH brush = win::CreateSolidBrush(picture.backgroundColor());
    win::FillRect(memory, win::RECT { 0, 0, picture.screenWidth(), picture.screenHeight() }, brush);
    win::DeleteObject(brush);
    // The bitmap has to leave this DC before Blit() can select it into another, as GDI allows a
    // bitmap in only one DC at a time.
    win::SelectObject(memory, previousBitmap);
    win::DeleteDC(memory);
}

// Needs an earlier step() that found frames, since composed_ is empty until then. The answer of
// drawFrame() is not used: when a frame cannot be drawn, the background is still copied.
bool GifImage::Blit(DrawContext& context)
{
    if (!composed_.get() || !context.dc)
        return false;
    const win::RECT& d = context.destination;
    const int width = d.right - d.left, height = d.bottom - d.top;
    win::HDC memory = win::CreateCompatibleDC(context.dc);
    win::HGDIOBJ previousBitmap = win::SelectObject(memory, composed_.get());
    win::HPALETTE previousPalette = palette_.get() ? win::SelectPalette(memory, palette_.get(), false) : nullptr;
    picture.drawFrame(memory, 0, 0, width, height);
    bool drawn = win::BitBlt(context.dc, d.left, d.top, width, height, memory, 0, 0, win::SRCCOPY);
    if (previousPalette)
        win::SelectPalette(memory, previousPalette, false);
    win::SelectObject(memory, previousBitmap);
    win::DeleteDC(memory);
    return drawn;
}

} // namespace ui
