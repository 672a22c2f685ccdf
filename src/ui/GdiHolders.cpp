/*
 * Wraps GDI handles in holders that know whether they must delete them, and finds installed fonts
 * for the font holder. The typed holders create a handle and hand it to attach, which releases the
 * previous one through clear; the destructor ends in clear too. The typed clone methods build a
 * separate object that the copy owns, except for the null brush, which is a shared stock object.
 * FontObject::create settles on a face name with findInstalledFace before it creates the font.
 */
#include "ui/GdiHolders.h"

#include "platform/font/FontLibrary.h"
#include "ui/SkinImage.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ui {

namespace {

constexpr size_t kMaxFaceNameLength = 32; // a face name and its terminator fit LOGFONT's 32 units
constexpr size_t kMaxFaceListLength = 511; // units of a face list read from the bundle

std::string toUtf8(std::u16string_view text)
{
    // Face names are ASCII in practice; anything else cannot name an installed face here.
    std::string out;
    for (char16_t c : text) {
        // A single character outside ASCII discards the whole name; findInstalledFace passes over
        // the resulting empty string.
        if (c >= 0x80)
            return {};
        out.push_back(char(c));
    }
    return out;
}

bool sameFamily(std::string_view a, std::string_view b)
{
    // Passing both end iterators makes names of different length unequal, so "arial" matches
    // "Arial" but not "Arial Black". The casts matter because tolower is undefined for negative
    // char values.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

GdiObject::GdiObject(win::HGDIOBJ handle, bool owned)
    : handle_(handle)
    , owned_(owned)
{
}

GdiObject::~GdiObject()
{
    clear();
}

std::unique_ptr<GdiObject> GdiObject::clone() const
{
    return nullptr;
}

bool GdiObject::attach(win::HGDIOBJ handle, bool owned)
{
    // Attaching the handle already held must not delete it; then only the ownership flag changes.
    // Attaching null releases the old handle and returns false.
    if (handle_ != handle)
        clear();
    handle_ = handle;
    owned_ = owned;
    return handle_ != nullptr;
}

void GdiObject::clear()
{
    // Handles attached as not owned, such as stock objects, are only forgotten. Setting the handle
    // to null afterwards makes a second clear do nothing.
    if (handle_ && owned_)
        win::DeleteObject(handle_);
    handle_ = nullptr;
}

std::unique_ptr<GdiObject> BrushObject::clone() const
{
    auto copy = std::make_unique<BrushObject>();
    if (win::HBRUSH brush = get()) {
        // A null brush paints nothing, so it is copied as the stock brush; a solid brush made from
        // its color field would paint.
        if (brush->null)
            copy->attach(win::GetStockObject(win::NULL_BRUSH), false);
        else
            copy->attach(win::CreateSolidBrush(brush->color), true);
    }
    return copy;
}

bool BrushObject::setColor(win::COLORREF color)
{
    // This value means no fill. Stock objects belong to the system, hence owned is false here and
    // true for the solid brush.
    if (color == 0xFFFFFFFFu)
        return attach(win::GetStockObject(win::NULL_BRUSH), false);
    return attach(win::CreateSolidBrush(color), true);
}

std::unique_ptr<GdiObject> FontObject::clone() const
{
    auto copy = std::make_unique<FontObject>();
    if (win::HFONT font = get())
        copy->attach(win::CreateFontIndirect(font->logical), true);
    return copy;
}

bool FontObject::create(int height, int weight, win::UINT listStringId, std::u16string_view list,
    const win::LOGFONT* logFont, char16_t separator)
{
    // The passed LOGFONT is the base, and a nonzero height or weight overrides its field. The face
    // lists are consulted only if it names no face.
    win::LOGFONT logical = logFont ? *logFont : win::LOGFONT {};
    if (height)
        logical.height = height;
    if (weight)
        logical.weight = weight;
    if (logical.faceName.empty()) {
        std::u16string names(list);
        if (listStringId) {
            // A string found in the bundle replaces the caller's list; if the id is not found, the
            // list stays in use.
            if (const std::u16string* text = win::findResourceString(skinResourceModule(), listStringId))
                names = text->substr(0, kMaxFaceListLength);
        }
        std::u16string face;
        if (findInstalledFace(face, names, separator)) {
            logical.faceName = face;
        } else {
            clear();
            logical.faceName.clear(); // the system default face
        }
    }
    return attach(win::CreateFontIndirect(logical), true);
}

std::unique_ptr<GdiObject> BitmapObject::clone() const
{
    auto copy = std::make_unique<BitmapObject>();
    if (win::HBITMAP bitmap = get())
        copy->attach(win::CreateCompatibleBitmap(nullptr, bitmap->width, bitmap->height), true);
    return copy;
}

std::unique_ptr<GdiObject> RegionObject::clone() const
{
    auto copy = std::make_unique<RegionObject>();
    if (win::HRGN region = get()) {
        win::HRGN fresh = win::CreateRectRgn(0, 0, 0, 0);
        // RGN_COPY needs an existing destination region, hence the empty one above. On failure it
        // is deleted and the clone is returned holding null.
        if (fresh && win::CombineRgn(fresh, region, nullptr, win::RGN_COPY) == win::RGN_ERROR) {
            win::DeleteObject(fresh);
            fresh = nullptr;
        }
        copy->attach(fresh, true);
    }
    return copy;
}

std::unique_ptr<GdiObject> PaletteObject::clone() const
{
    auto copy = std::make_unique<PaletteObject>();
    if (win::HPALETTE palette = get()) {
        auto* fresh = new win::PaletteObject; // palettes may be empty, which CreatePalette refuses
        fresh->entries = palette->entries;
        copy->attach(fresh, true);
    }
    return copy;
}

bool PaletteObject::realizePalette(win::HWND window, bool repaint)
{
    win::HDC dc = win::GetDC(window);
    if (!dc)
        return false;
    win::HPALETTE previous = win::SelectPalette(dc, get(), false);
    // Without a palette nothing is realised, so changed stays 0 and no repaint follows.
    win::UINT changed = get() ? win::RealizePalette(dc) : 0;
    // The device context gets its former palette back before it is released.
    if (previous)
        win::SelectPalette(dc, previous, false);
    win::ReleaseDC(window, dc);
    // Palettes are plain data here: a realisation never changes the screen,
    // so UpdateColors has nothing to do and repainting is the only effect.
    if (repaint && changed) {
        win::InvalidateRect(window, nullptr, true);
        win::UpdateWindow(window);
    }
    return false;
}

bool findInstalledFace(std::u16string& face, std::u16string_view list, char16_t separator)
{
    size_t start = 0;
    // Using <= lets an empty list or a trailing separator yield one empty name, which is skipped.
    // For "Foo; Arial" with ';', start goes 0, 4, 11, and 11 exceeds the length of 10, which ends
    // the loop.
    while (start <= list.size()) {
        size_t end = list.find(separator, start);
        if (end == std::u16string_view::npos)
            end = list.size();
        std::u16string_view name = list.substr(start, end - start);
        while (!name.empty() && name.front() == u' ')
            name.remove_prefix(1);
        while (!name.empty() && name.back() == u' ')
            name.remove_suffix(1);
        std::string family = toUtf8(name);
        // The length must stay below 32 so that the terminator still fits, which allows names of
        // up to 31 units.
        if (!name.empty() && name.size() < kMaxFaceNameLength && !family.empty()) {
            // fontconfig substitutes a family it does not know: only an exact family is installed.
            auto font = font::openFont(family, 12, false, false);
            if (font && sameFamily(font->familyOf(0), family)) {
                // The first installed name in list order wins and keeps the list's spelling. When
                // none matches, face is left unchanged.
                face.assign(name);
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

} // namespace ui
