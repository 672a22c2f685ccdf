// The GDI objects callers hold handles to: complete types, so that handles
// convert to HGDIOBJ as GDI handles do. Their fields belong to the layer.
#pragma once

#include "platform/win/GdiObject.h"
#include "platform/win/WinTypes.h"

#include <pixman.h>

#include <cstdint>
#include <vector>

namespace win {

struct PALETTEENTRY {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
};

struct BrushObject final : GdiObject {
    BrushObject()
        : GdiObject(GdiKind::brush)
    {
    }
    bool null = false; // draws nothing
    COLORREF color = 0; // may be palette-relative: resolved against the DC's palette when used
};

struct PenObject final : GdiObject {
    PenObject()
        : GdiObject(GdiKind::pen)
    {
    }
    int style = 0;
    int width = 1;
    COLORREF color = 0;
};

struct BitmapObject final : GdiObject {
    BitmapObject()
        : GdiObject(GdiKind::bitmap)
    {
    }
    ~BitmapObject() override;
    int width = 0;
    int height = 0;
    std::vector<uint32_t> storage; // x8r8g8b8 rows; a DIB section's rows in its own order
    pixman_image_t* image = nullptr;
};

struct PaletteObject final : GdiObject {
    PaletteObject()
        : GdiObject(GdiKind::palette)
    {
    }
    std::vector<PALETTEENTRY> entries;
};

} // namespace win
