// The frame-rate line a visual context shows: frame and drawing times are
// summed until 1.5 seconds of frames have passed, then one line with the
// slowest and fastest rate, the mean rate and the drawing time per frame is
// formatted and the sums start again. Plain value; one per context.
#pragma once

#include <string>

namespace kit {

class FrameRateStatistics {
public:
    // Sums are turned into a line once they reach this many seconds: long
    // enough for a steady figure, short enough to follow a change of scene.
    static constexpr double kReportPeriod = 1.5;

    // Adds one frame (seconds); true when a new line was just formatted.
    bool accumulate(double frameTime, double drawingTime);
    // The last formatted line; empty until the first period is complete.
    const std::string& line() const { return line_; }

private:
    // Start values of the extremes: any real frame replaces them.
    static constexpr double kNoShortest = 1000000.0;
    static constexpr double kNoLongest = 0.0;

    double totalFrameTime_ = 0;
    double totalDrawingTime_ = 0;
    int frameCount_ = 0;
    double shortest_ = kNoShortest;
    double longest_ = kNoLongest;
    std::string line_;
};

} // namespace kit
