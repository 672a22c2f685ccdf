#include "platform/font/GlyphFont.h"
#include "platform/font/FreeTypeLibrary.h"
#include "platform/font/Halo.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace font {

namespace {

constexpr const char* kGlyphFallbackFamily = "DejaVu Sans";
constexpr int kMaxFallbackFaces = 16; // faces opened for characters the primary one lacks
constexpr FT_Pos kBodyGrowth = 64; // 1 pixel in 26.6: the body's 1-pixel pen
constexpr double kHalfPen = kPenWidth / 2.0;

// One FreeType face sized so that its Windows cell is kCellPixels high.
struct SizedFace {
    ~SizedFace()
    {
        if (face)
            FT_Done_Face(face);
    }
    std::string file;
    int index = 0;
    FT_Face face = nullptr;
    double ascent = 0; // cell pixels above the baseline
    double underlinePosition = 0, underlineThickness = 0; // pixels, position above the baseline
    double strikePosition = 0, strikeThickness = 0;
};

std::unique_ptr<SizedFace> openSizedFace(const std::string& file, int index)
{
    auto sized = std::make_unique<SizedFace>();
    sized->file = file;
    sized->index = index;
    if (FT_New_Face(freeTypeLibrary(), file.c_str(), index, &sized->face) || !FT_IS_SCALABLE(sized->face))
        return nullptr;
    FT_Face face = sized->face;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    double ascentUnits = face->ascender, descentUnits = -face->descender;
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        ascentUnits = os2->usWinAscent;
        descentUnits = os2->usWinDescent;
    }
    if (ascentUnits + descentUnits <= 0)
        return nullptr;
    const double scale = kCellPixels / (ascentUnits + descentUnits); // pixels per font unit
    const double em = face->units_per_EM * scale;
    if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em * 64)), 72, 72))
        return nullptr;
    sized->ascent = ascentUnits * scale;
    sized->underlinePosition = face->underline_position * scale;
    sized->underlineThickness = std::max(1.0, face->underline_thickness * scale);
    if (os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
        sized->strikePosition = os2->yStrikeoutPosition * scale;
        sized->strikeThickness = std::max(1.0, os2->yStrikeoutSize * scale);
    } else {
        sized->strikePosition = sized->ascent / 3;
        sized->strikeThickness = sized->underlineThickness;
    }
    return sized;
}

// The settings text is a family name and nothing else: it is added as a
// value, so ":" or "=" in it never turn into pattern syntax.
FcPattern* makePattern(const std::string& family, uint32_t attributes, int weight, const std::string& language)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    if (weight >= 1 && weight <= 9)
        FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight * 100));
    FcPatternAddInteger(pattern, FC_SLANT, (attributes & kGlyphItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (!language.empty())
        FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    return pattern;
}

bool fileOf(FcPattern* match, std::string& file, int& index, std::string& family)
{
    FcChar8* text = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &text) != FcResultMatch)
        return false;
    file = reinterpret_cast<const char*>(text);
    index = 0;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    family.clear();
    if (FcPatternGetString(match, FC_FAMILY, 0, &text) == FcResultMatch)
        family = reinterpret_cast<const char*>(text);
    return true;
}

// Draws coverage 255 into rows [bottom, top) of a plane (pixels, y up from
// the cell's bottom), over columns [0, width).
void fillRows(uint8_t* plane, int width, double bottom, double top)
{
    const int first = std::max(0, int(std::floor(bottom)));
    const int last = std::min(kCellHeight, int(std::ceil(top)));
    for (int row = first; row < last; ++row)
        std::memset(plane + size_t(row) * kCellWidth, 255, size_t(width));
}

class FreeTypeGlyphFont final : public GlyphFont {
public:
    FreeTypeGlyphFont(uint32_t attributes, int weight, std::string language)
        : attributes(attributes)
        , weight(weight)
        , language(std::move(language))
    {
    }

    ~FreeTypeGlyphFont() override
    {
        std::lock_guard guard(freeTypeLock());
        if (sorted)
            FcFontSetDestroy(sorted);
        faces.clear();
    }

    bool open(const std::string& family)
    {
        std::lock_guard guard(freeTypeLock());
        if (!freeTypeLibrary())
            return false;
        std::string wanted = family.empty() ? kGlyphFallbackFamily : family;
        std::string file, matched;
        int index = 0;
        if (!matchFamily(wanted, file, index, matched))
            return false;
        // fontconfig answers with its nearest face for a family it does not
        // know: take DejaVu Sans then, as the window layer does.
        if (strcasecmpAscii(matched, wanted) && !matchFamily(kGlyphFallbackFamily, file, index, matched))
            return false;
        auto face = openSizedFace(file, index);
        // An installed family FreeType cannot scale (a colour bitmap emoji
        // font) is no better than an unknown one.
        if (!face && strcasecmpAscii(matched, kGlyphFallbackFamily)
            && matchFamily(kGlyphFallbackFamily, file, index, matched))
            face = openSizedFace(file, index);
        if (!face)
            return false;
        primaryFamily = matched;
        faces.push_back(std::move(face));
        return true;
    }

    int measure(char32_t character, GlyphWidths& out) override
    {
        std::lock_guard guard(freeTypeLock());
        SizedFace* face = faceFor(character);
        if (!face || FT_Load_Char(face->face, character, kLoadFlags))
            return 1;
        widthsOf(face->face->glyph, out);
        return 0;
    }

    int render(char32_t character, GlyphCell& cell) override
    {
        std::lock_guard guard(freeTypeLock());
        SizedFace* face = faceFor(character);
        if (!face || FT_Load_Char(face->face, character, kLoadFlags))
            return 1;
        FT_GlyphSlot slot = face->face->glyph;
        GlyphWidths widths;
        const int inkLeft = widthsOf(slot, widths);
        cell.width = std::min(kCellWidth, (widths.b + 9) & ~7);
        clearCell(cell);
        if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
            return 1;
        // The pen starts one pixel plus half a pen left of the ink; the cell's
        // top lies half a pen above the font cell.
        const double penX = 1 - inkLeft + kHalfPen;
        const double baseline = kCellHeight - kHalfPen - face->ascent;
        FT_Outline_Translate(&slot->outline, FT_Pos(std::lround(penX * 64)), FT_Pos(std::lround(baseline * 64)));
        if (slot->outline.n_contours > 0) {
            // The body is the fill grown by the 1-pixel pen; the halo grows
            // it the rest of the way to half the halo pen.
            if (FT_Outline_Embolden(&slot->outline, kBodyGrowth))
                return 1;
            FT_Outline_Translate(&slot->outline, -kBodyGrowth / 2, -kBodyGrowth / 2);
            if (rasterise(&slot->outline, cell.body, cell.width))
                return 1;
        }
        growHalo(cell.body, cell.coverage, cell.width);
        // Underline and strike-out run over the whole cell with their halo.
        auto line = [&](double position, double thickness) {
            const double top = baseline + position, bottom = top - thickness;
            fillRows(cell.body, cell.width, bottom, top);
            fillRows(cell.coverage, cell.width, bottom - kHalfPen, top + kHalfPen);
        };
        if (attributes & kGlyphUnderline)
            line(face->underlinePosition, face->underlineThickness);
        if (attributes & kGlyphStrikeOut)
            line(face->strikePosition + face->strikeThickness, face->strikeThickness);
        return 0;
    }

    std::string faceFile(char32_t character) override
    {
        std::lock_guard guard(freeTypeLock());
        SizedFace* face = faceFor(character);
        return face ? face->file : std::string();
    }

private:
    // Outlines unhinted: the metrics stay those of the design, and the cell
    // is filtered down 2:1 anyway.
    static constexpr FT_Int32 kLoadFlags = FT_LOAD_NO_BITMAP | FT_LOAD_NO_HINTING;

    static bool strcasecmpAscii(const std::string& a, const std::string& b)
    {
        return a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
            return std::tolower(x) == std::tolower(y);
        });
    }

    // The face fontconfig picks for a family; matched is the family as asked
    // when the face has that name among its names (a face is named in several
    // languages: "IPAGothic" is also "IPAゴシック"), else its first name.
    bool matchFamily(const std::string& family, std::string& file, int& index, std::string& matched)
    {
        FcPattern* pattern = makePattern(family, attributes, weight, {});
        FcResult result;
        FcPattern* match = FcFontMatch(nullptr, pattern, &result);
        FcPatternDestroy(pattern);
        if (!match)
            return false;
        bool ok = fileOf(match, file, index, matched);
        FcChar8* name = nullptr;
        for (int n = 0; ok && FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n)
            if (!strcasecmpAscii(reinterpret_cast<const char*>(name), family)) {
                matched = family;
                break;
            }
        FcPatternDestroy(match);
        return ok;
    }

    // Fills widths from the loaded glyph; answers the ink's left edge in pixels.
    static int widthsOf(FT_GlyphSlot slot, GlyphWidths& out)
    {
        const FT_Glyph_Metrics& m = slot->metrics;
        int left = 0, right = 0;
        if (m.width > 0) {
            left = int(std::floor(m.horiBearingX / 64.0));
            right = int(std::ceil((m.horiBearingX + m.width) / 64.0));
        }
        const int advance = int(std::lround(m.horiAdvance / 64.0));
        const int a = left, b = right - left, c = advance - a - b;
        out.a = int(a - kHalfPen); // towards zero
        out.c = int(c - kHalfPen);
        out.b = b + kPenWidth;
        out.b += out.b & 1;
        return left;
    }

    // Zeroes the columns the last render may have drawn and those this one
    // will: a narrow glyph after a narrow one clears a strip, not 28 KiB.
    static void clearCell(GlyphCell& cell)
    {
        const size_t columns = size_t(std::clamp(std::max(cell.drawnWidth, cell.width), 0, kCellWidth));
        if (columns == size_t(kCellWidth)) {
            std::memset(cell.body, 0, sizeof cell.body);
            std::memset(cell.coverage, 0, sizeof cell.coverage);
        } else {
            for (size_t row = 0; row < size_t(kCellHeight); ++row) {
                std::memset(cell.body + row * kCellWidth, 0, columns);
                std::memset(cell.coverage + row * kCellWidth, 0, columns);
            }
        }
        cell.drawnWidth = cell.width;
    }

    static int rasterise(FT_Outline* outline, uint8_t* plane, int width)
    {
        // A negative pitch makes FreeType write the bottom row first, the
        // order of the cell. The bitmap's width clips what lies beyond the
        // cell (very wide characters such as U+FDFD).
        FT_Bitmap bitmap;
        FT_Bitmap_Init(&bitmap);
        bitmap.rows = kCellHeight;
        bitmap.width = unsigned(width);
        bitmap.pitch = -kCellWidth;
        bitmap.buffer = plane;
        bitmap.num_grays = 256;
        bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
        return FT_Outline_Get_Bitmap(freeTypeLibrary(), outline, &bitmap) ? 1 : 0;
    }

    SizedFace* faceFor(char32_t character)
    {
        for (auto& face : faces)
            if (FT_Get_Char_Index(face->face, character))
                return face.get();
        if (character < 0x20 || faces.size() >= size_t(kMaxFallbackFaces) || unmatched.count(character))
            return faces.front().get();
        if (!sorted) {
            FcPattern* pattern = makePattern(primaryFamily, attributes, weight, language == "jp" ? "ja" : "");
            FcResult result;
            sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
            FcPatternDestroy(pattern);
        }
        for (int i = 0; sorted && i < sorted->nfont; ++i) {
            FcCharSet* set = nullptr;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &set) != FcResultMatch
                || !FcCharSetHasChar(set, character))
                continue;
            std::string file, family;
            int index = 0;
            if (!fileOf(sorted->fonts[i], file, index, family))
                continue;
            auto known = std::find_if(
                faces.begin(), faces.end(), [&](const auto& f) { return f->file == file && f->index == index; });
            if (known != faces.end() || unscalable.count({ file, index }))
                continue;
            auto face = openSizedFace(file, index);
            if (!face) {
                unscalable.insert({ file, index });
                continue;
            }
            if (FT_Get_Char_Index(face->face, character)) {
                faces.push_back(std::move(face));
                return faces.back().get();
            }
        }
        unmatched.insert(character);
        return faces.front().get(); // its missing-character box
    }

    uint32_t attributes;
    int weight;
    std::string language;
    std::string primaryFamily;
    std::vector<std::unique_ptr<SizedFace>> faces; // the primary face first
    std::unordered_set<char32_t> unmatched; // characters no sorted face has
    std::set<std::pair<std::string, int>> unscalable; // sorted faces that cannot be opened for outlines
    FcFontSet* sorted = nullptr;
};

} // namespace

std::unique_ptr<GlyphFont> openGlyphFont(
    std::string_view face, uint32_t attributes, int weight, std::string_view language)
{
    auto font = std::make_unique<FreeTypeGlyphFont>(attributes, weight, std::string(language));
    if (!font->open(std::string(face)))
        return nullptr;
    return font;
}

} // namespace font
