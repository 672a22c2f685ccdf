#include "ui/ColorKeyRegion.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace ui {

namespace {

// A channel value v is in [low, low + span] when v - low, taken unsigned, is
// at most span: one compare, no branch, so the mask pass vectorises.
struct ChannelRange {
    uint32_t low = 0;
    uint32_t span = 0;
    ChannelRange(int key, int tolerance)
        : low(uint32_t(std::clamp(key - tolerance, 0, 255)))
        , span(uint32_t(std::clamp(key + tolerance, 0, 255)) - low)
    {
    }
};

struct Run {
    int left;
    int right;
    bool operator==(const Run&) const = default;
};

// Rectangles waiting to become a region, united into `result` on flush.
class RunCollector {
public:
    RunCollector() { rects_.reserve(kRegionBufferStep); }
    ~RunCollector()
    {
        if (result_)
            win::DeleteObject(result_);
    }

    // The runs of row y. A row whose runs repeat the row above lengthens that
    // row's rectangles while they are still in the buffer: the frame's long
    // sides are one rectangle each instead of one per row.
    bool addRow(int y, const std::vector<Run>& runs)
    {
        if (runs.empty()) {
            previousCount_ = 0;
            return true;
        }
        if (runs == previous_ && previousCount_ == runs.size() && previousBottom_ == y) {
            for (size_t i = rects_.size() - runs.size(); i < rects_.size(); ++i)
                rects_[i].bottom = y + 1;
            previousBottom_ = y + 1;
            return true;
        }
        if (rects_.size() + runs.size() > kRegionFlushRects && !flush())
            return false;
        bool whole = true; // all of the row's rectangles still in the buffer
        for (const Run& run : runs) {
            if (rects_.size() == rects_.capacity())
                rects_.reserve(rects_.capacity() + kRegionBufferStep);
            rects_.push_back({ run.left, y, run.right, y + 1 });
            if (rects_.size() == kRegionFlushRects) {
                if (!flush())
                    return false;
                whole = false;
            }
        }
        previous_ = runs;
        previousCount_ = whole ? runs.size() : 0;
        previousBottom_ = y + 1;
        return true;
    }

    bool flush()
    {
        previousCount_ = 0;
        if (rects_.empty())
            return true;
        win::HRGN part = win::ExtCreateRegion(rects_.data(), rects_.size());
        rects_.clear();
        if (!part)
            return false;
        if (!result_) {
            result_ = part;
            return true;
        }
        bool united = win::CombineRgn(result_, result_, part, win::RGN_OR) != win::RGN_ERROR;
        win::DeleteObject(part);
        return united;
    }

    win::HRGN take()
    {
        win::HRGN out = result_ ? result_ : win::CreateRectRgn(0, 0, 0, 0);
        result_ = nullptr;
        return out;
    }

private:
    std::vector<win::RECT> rects_;
    win::HRGN result_ = nullptr;
    std::vector<Run> previous_;
    size_t previousCount_ = 0; // how many of the buffer's last rectangles are the previous row's
    int previousBottom_ = -1;
};

} // namespace

win::HRGN regionFromColorKey(
    const uint32_t* pixels, int width, int height, ptrdiff_t stride, win::COLORREF key, int tolerance)
{
    if (!pixels || width <= 0 || height <= 0 || width > win::kMaxRegionCoordinate || height > win::kMaxRegionCoordinate)
        return nullptr;
    tolerance = std::max(tolerance, 0);
    const ChannelRange red(win::GetRValue(key), tolerance), green(win::GetGValue(key), tolerance),
        blue(win::GetBValue(key), tolerance);
    // Pixels are x8r8g8b8; a COLORREF is 0x00bbggrr. Row by row: first a byte
    // mask (1 = keyed), then the runs of zeros found with memchr.
    std::vector<uint8_t> keyed(static_cast<size_t>(width));
    // Every window shape is cut with tolerance 0: one masked compare per pixel.
    const bool exact = tolerance == 0;
    const uint32_t keyPixel
        = uint32_t(win::GetRValue(key)) << 16 | uint32_t(win::GetGValue(key)) << 8 | uint32_t(win::GetBValue(key));
    std::vector<Run> runs;
    RunCollector collector;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + ptrdiff_t(y) * stride;
        uint8_t* mask = keyed.data();
        // Locals, not members: stores through a byte pointer could alias them
        // and keep the loop from vectorising.
        const uint32_t redLow = red.low, redSpan = red.span, greenLow = green.low, greenSpan = green.span,
                       blueLow = blue.low, blueSpan = blue.span;
        if (exact) {
            for (int x = 0; x < width; ++x)
                mask[x] = uint8_t((row[x] & 0xFFFFFF) == keyPixel);
        } else {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                mask[x] = uint8_t(((p >> 16 & 0xFF) - redLow <= redSpan) & ((p >> 8 & 0xFF) - greenLow <= greenSpan)
                    & ((p & 0xFF) - blueLow <= blueSpan));
            }
        }
        runs.clear();
        const uint8_t* end = mask + width;
        const uint8_t* at = mask;
        while (at < end) {
            const auto* start = static_cast<const uint8_t*>(std::memchr(at, 0, size_t(end - at)));
            if (!start)
                break;
            const auto* stop = static_cast<const uint8_t*>(std::memchr(start, 1, size_t(end - start)));
            if (!stop)
                stop = end;
            runs.push_back({ int(start - mask), int(stop - mask) });
            at = stop;
        }
        if (!collector.addRow(y, runs))
            return nullptr;
    }
    if (!collector.flush())
        return nullptr;
    return collector.take();
}

} // namespace ui
