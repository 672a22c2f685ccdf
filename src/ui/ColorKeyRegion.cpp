#include "ui/ColorKeyRegion.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

struct ChannelRange {
    int low = 0;
    int high = 0;
    ChannelRange(int key, int tolerance)
        : low(std::clamp(key - tolerance, 0, 255))
        , high(std::clamp(key + tolerance, 0, 255))
    {
    }
    bool contains(int value) const { return value >= low && value <= high; }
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

    bool add(int left, int top, int right)
    {
        if (rects_.size() == rects_.capacity())
            rects_.reserve(rects_.capacity() + kRegionBufferStep);
        rects_.push_back({ left, top, right, top + 1 });
        return rects_.size() < kRegionFlushRects || flush();
    }

    bool flush()
    {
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
    // Pixels are x8r8g8b8; a COLORREF is 0x00bbggrr.
    auto keyed = [&](uint32_t p) {
        return red.contains(int(p >> 16 & 0xFF)) && green.contains(int(p >> 8 & 0xFF)) && blue.contains(int(p & 0xFF));
    };
    RunCollector runs;
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = pixels + ptrdiff_t(y) * stride;
        int x = 0;
        while (x < width) {
            while (x < width && keyed(row[x]))
                ++x;
            if (x == width)
                break;
            const int start = x;
            while (x < width && !keyed(row[x]))
                ++x;
            if (!runs.add(start, y, x))
                return nullptr;
        }
    }
    if (!runs.flush())
        return nullptr;
    return runs.take();
}

} // namespace ui
