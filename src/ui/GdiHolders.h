// Small owning holders for GDI handles, one per kind, as every window part
// keeps them: a holder deletes its handle when it owns it, and clones make a
// new handle of the same kind (a bitmap's clone has its size and format, not
// its pixels). Fonts are made from lists of face names, the first installed
// one winning. Main thread only, like the handles they hold.
#pragma once

#include "platform/win/Gdi.h"
#include "platform/win/Region.h"
#include "platform/win/ResourceBundle.h"
#include "platform/win/Text.h"

#include <memory>
#include <string>
#include <string_view>

namespace ui {

// The holder of one GDI handle: {null, owned} by default.
class GdiObject {
public:
    GdiObject() = default;
    GdiObject(win::HGDIOBJ handle, bool owned);
    virtual ~GdiObject();
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    // A new holder with a new handle of the same kind; null for a plain holder or an empty one.
    virtual std::unique_ptr<GdiObject> clone() const;

    // Deletes the old handle when owned, keeps the new one; true when it is not null.
    bool attach(win::HGDIOBJ handle, bool owned);
    // Deletes the handle when owned and forgets it.
    void clear();
    win::HGDIOBJ handle() const { return handle_; }
    bool owned() const { return owned_; }

protected:
    win::HGDIOBJ handle_ = nullptr;
    bool owned_ = true;
};

class BrushObject : public GdiObject {
public:
    using GdiObject::GdiObject;
    std::unique_ptr<GdiObject> clone() const override;
    win::HBRUSH get() const { return static_cast<win::HBRUSH>(handle_); }
    // 0xFFFFFFFF gives the stock null brush (not owned), any other colour a solid brush.
    bool setColor(win::COLORREF color);
};

class FontObject : public GdiObject {
public:
    using GdiObject::GdiObject;
    std::unique_ptr<GdiObject> clone() const override;
    win::HFONT get() const { return static_cast<win::HFONT>(handle_); }
    // Starts from `logFont` (or an all-default one); a non-zero height and
    // weight replace its own. Without a face name, the first installed face of
    // `list` (or of the bundle string `listStringId` when non-zero) is taken,
    // else the system default face. The new font replaces the held one, owned.
    bool create(int height, int weight, win::UINT listStringId, std::u16string_view list,
        const win::LOGFONT* logFont = nullptr, char16_t separator = u',');
};

class BitmapObject : public GdiObject {
public:
    using GdiObject::GdiObject;
    std::unique_ptr<GdiObject> clone() const override;
    win::HBITMAP get() const { return static_cast<win::HBITMAP>(handle_); }
};

class RegionObject : public GdiObject {
public:
    using GdiObject::GdiObject;
    std::unique_ptr<GdiObject> clone() const override;
    win::HRGN get() const { return static_cast<win::HRGN>(handle_); }
};

class PaletteObject : public GdiObject {
public:
    using GdiObject::GdiObject;
    std::unique_ptr<GdiObject> clone() const override;
    win::HPALETTE get() const { return static_cast<win::HPALETTE>(handle_); }
    // Selects the palette into the window's DC and realises it; with `repaint`,
    // a realisation that changed entries repaints the window. Answers false.
    bool realizePalette(win::HWND window, bool repaint);
};

// The first face of the `separator`-delimited list that is installed (names of
// 32 characters or more are skipped); false when none is.
bool findInstalledFace(std::u16string& face, std::u16string_view list, char16_t separator = u',');

} // namespace ui
