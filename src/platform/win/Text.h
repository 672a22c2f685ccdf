// Text in the GDI: logical fonts resolved through the shared font library,
// metrics and extents, TextOut and DrawText with the layouts the dialogs and
// panes use (single line, alignments, word breaks, "&" prefixes, CALCRECT).
// Heights follow GDI: a negative height is the character (em) height in
// pixels; a positive one is the cell height (ascent plus descent).
#pragma once

#include "platform/font/FontLibrary.h"
#include "platform/win/Gdi.h"

#include <memory>
#include <string>
#include <string_view>

namespace win {

struct LOGFONT {
    int height = 0;
    int width = 0;
    int weight = 400; // 700 and above is bold
    bool italic = false;
    bool underline = false;
    std::u16string faceName;
};

struct FontObject final : GdiObject {
    FontObject()
        : GdiObject(GdiKind::font)
    {
    }
    LOGFONT logical;
    std::shared_ptr<font::Font> resolved; // null when no font could be loaded: text then draws nothing
};

struct TEXTMETRIC {
    int height = 0;
    int ascent = 0;
    int descent = 0;
    int externalLeading = 0;
    int averageCharWidth = 0;
};

// DrawText formats.
enum : UINT {
    DT_LEFT = 0x0000,
    DT_CENTER = 0x0001,
    DT_RIGHT = 0x0002,
    DT_VCENTER = 0x0004,
    DT_BOTTOM = 0x0008,
    DT_WORDBREAK = 0x0010,
    DT_SINGLELINE = 0x0020,
    DT_NOCLIP = 0x0100,
    DT_EXTERNALLEADING = 0x0200,
    DT_CALCRECT = 0x0400,
    DT_NOPREFIX = 0x0800,
};

constexpr int kMaxFontHeight = font::kMaxPixelSize;

HFONT CreateFontIndirect(const LOGFONT& logical);
HFONT CreateFont(int height, int width, int weight, bool italic, std::u16string_view faceName);
BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics);
BOOL GetTextExtentPoint32(HDC dc, std::u16string_view text, SIZE* size);
// Draws with its top-left corner at (x, y); an opaque background fills the text's box.
BOOL TextOut(HDC dc, int x, int y, std::u16string_view text);
// Lays out and draws (or with DT_CALCRECT measures into `rect`); returns the text's height.
int DrawText(HDC dc, std::u16string_view text, RECT* rect, UINT format);

// The font a DC draws with when none is selected: "MS Shell Dlg" at 8 points (11 pixels).
HFONT defaultGuiFont();

} // namespace win
