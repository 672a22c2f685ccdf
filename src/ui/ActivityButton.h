// The main frame's logo button: a bitmap button that also plays the
// animated picture "GIF" 1201 while data packets are queued (the message
// pump calls NextFrame and StopAnimation on window timer messages) and
// mirrors its visual state into root.gui.logoBtnState. Without the picture
// it is a plain button. Main thread only.
#pragma once

#include "ui/BitmapButton.h"

#include <memory>

namespace ui {

class GifPicture;

class CActivityButton : public CBitmapButton {
public:
    static constexpr int kAnimationResourceId = 1201;
    static constexpr int kFrameRightInset = 65; // the frame is drawn at x = width - 65
    static constexpr int kFrameTop = 14;

    CActivityButton(int id0, int id1, int id2, int id3);
    // With an animation of the caller's (owned; may be null).
    CActivityButton(int id0, int id1, int id2, int id3, std::unique_ptr<GifPicture> picture);
    ~CActivityButton() override;

    bool PaintImage(HDC dc, const RECT& rect) override;
    void SetState(int state, bool redraw) override;

    // Draws the current frame, then steps to the next; nothing without frames.
    void NextFrame();
    // Rests on frame 0; nothing when already stopped.
    void StopAnimation();
    // Draws the current frame into `dc`, or into the window's own DC when null.
    void DrawFrame(HDC dc);

    GifPicture* picture() const { return picture_.get(); }
    bool stopped() const { return stopped_; }

private:
    std::unique_ptr<GifPicture> picture_;
    bool stopped_ = true;
};

} // namespace ui
