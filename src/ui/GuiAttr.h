// The process-wide GUI attributes: the shared window font ("MS Shell Dlg",
// 11 pixels, normal weight) and four colours — frame text, frame background,
// pane text, pane background. Panels, data windows and panes borrow the font
// (they never delete it); the main frame takes its colours from the first
// two. Made on first use, deleted at process exit. Main thread only.
#pragma once

#include "platform/win/Text.h"
#include "platform/win/WinTypes.h"

namespace ui {

class GUIAttr {
public:
    static GUIAttr& instance();

    win::HFONT font() const { return font_; }
    win::COLORREF color(int index) const { return index >= 0 && index < kColorCount ? colors_[index] : 0xFF000000u; }

    static constexpr int kColorCount = 4;
    static constexpr int kFontHeight = -11; // character height in pixels
    static constexpr int kFontWeight = 400;

    GUIAttr();
    ~GUIAttr();
    GUIAttr(const GUIAttr&) = delete;
    GUIAttr& operator=(const GUIAttr&) = delete;

private:
    win::HFONT font_ = nullptr; // owned
    win::COLORREF colors_[kColorCount] = { 0xCCCCCC, 0x333333, 0x000000, 0x66CCCB };
};

} // namespace ui
