// The frame grabber: while root.frameGrabber.capture is set, every frame's
// back buffer (the view and the control band below it) is written as a
// binary PPM "frameNNNNN.ppm" into root.frameGrabber.recordPath (the current
// folder when empty). A frame that cannot be written whole is reported in
// the error log and the next frame tries again. Main thread, with the
// frame's GL context current, after the frame is drawn and before the swap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class mwValue;

class FrameGrabber {
public:
    explicit FrameGrabber(mwValue* root);

    // Records the frame when capture is on.
    void endFrame();

    unsigned framesRecorded() const { return frames_; }

private:
    mwValue* root_;
    mwValue* capture_;
    mwValue* recordPath_;
    unsigned frames_ = 0;
};

// Writes rgb (rows bottom-up, as GL reads them, 3 bytes a pixel) as a binary
// PPM with its rows top-down. False, with the reason logged, when the file
// cannot be created or a write or the close fails (a full disk).
bool writeFramePpm(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb);
