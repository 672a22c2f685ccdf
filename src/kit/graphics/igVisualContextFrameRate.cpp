/*
 * Folds each frame into sums and extremes, then formats the text and resets all but line_ when the
 * period fills, so the last text stays readable meanwhile.
 */
#include "kit/graphics/igVisualContextFrameRate.h"

#include <cstdio>

namespace kit {

bool FrameRateStatistics::accumulate(double frameTime, double drawingTime)
{
    totalFrameTime_ += frameTime;
    totalDrawingTime_ += drawingTime;
    ++frameCount_;
    if (frameTime < shortest_)
        shortest_ = frameTime;
    if (frameTime > longest_)
        longest_ = frameTime;
    if (totalFrameTime_ < kReportPeriod)
        return false;

    // With 90 frames totalling 1.5 s and 0.45 s of drawing, this gives 60 fps and 5.0 ms/f.
    double framesPerSecond = frameCount_ / totalFrameTime_;
    double millisecondsPerFrame = totalDrawingTime_ * 1000.0 / frameCount_;
    char text[128];
    std::snprintf(text, sizeof text, "[%2.0f:%2.0f] %3.0f fps        %5.1f ms/f", 1.0 / longest_, 1.0 / shortest_,
        framesPerSecond, millisecondsPerFrame);
    line_ = text;
    totalFrameTime_ = 0;
    totalDrawingTime_ = 0;
    frameCount_ = 0;
    shortest_ = kNoShortest;
    longest_ = kNoLongest;
    return true;
}

} // namespace kit
