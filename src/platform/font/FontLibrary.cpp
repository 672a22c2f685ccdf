/*
 * Turns a family name and style into a font that shapes UTF-16 text and renders single glyphs.
 * openFont() has fontconfig match a face, opens it as face 0 and computes the metrics from it.
 * shape() then splits text into runs by face, adding fallback faces as characters need them, and
 * answers face and glyph numbers that the caller passes to render(). Faces are only ever appended,
 * so those numbers stay valid for the life of the font. The public calls take one shared mutex,
 * and the helpers below them expect it to be held.
 */
#include "platform/font/FontLibrary.h"
#include "platform/font/FreeTypeLibrary.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <strings.h>
#include <unordered_map>

namespace font {

namespace {

constexpr const char* kFallbackFamily = "DejaVu Sans";
constexpr int kMaxFaces = 16; // primary plus fallbacks per font: bounds the fontconfig work for odd text
// 2048 pixels at the present limit; render() leaves the image of a larger bitmap empty.
constexpr int kMaxGlyphSide = 4 * kMaxPixelSize;

std::mutex libraryLock;

FT_Library library()
{
    // The initialiser runs once, so a failed start is remembered and later calls answer null
    // without trying again.
    static FT_Library instance = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l))
            return FT_Library(nullptr);
        FcInit();
        return l;
    }();
    return instance;
}

struct FaceEntry {
    // Either pointer may still be null when addFace() gave up halfway. The shaper holds its own
    // reference to the face, so FreeType frees the face only after both are released.
    ~FaceEntry()
    {
        if (shaper)
            hb_font_destroy(shaper);
        if (face)
            FT_Done_Face(face);
    }
    std::string file;
    int index = 0;
    std::string family;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    // Keyed by glyph index, not by character. Entries are never removed and a rehash does not move
    // them, so the pointers render() hands out last as long as this face.
    std::unordered_map<uint32_t, GlyphImage> glyphs;
};

struct Match {
    std::string file;
    int index = 0;
    std::string family;
    bool named = false; // the face has the asked family among its names
};

// Family names compared as fontconfig does, ignoring ASCII case only: the
// names may hold UTF-8, which the C library's case rules must not touch.
bool sameFamily(const char* a, const std::string& b)
{
    size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    // Both names must end together: "Arial" does not match "Arial Black".
    return !a[i] && i == b.size();
}

// Asks fontconfig for a face; with `character` set, one that has that character.
bool matchFace(const std::string& family, bool bold, bool italic, char32_t character, Match& out)
{
    FcPattern* pattern = FcPatternCreate();
    // An empty family is left out, so the style and the character steer the choice.
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    if (character) {
        FcCharSet* set = FcCharSetCreate();
        FcCharSetAddChar(set, FcChar32(character));
        FcPatternAddCharSet(pattern, FC_CHARSET, set);
        FcCharSetDestroy(set);
    }
    // FcFontMatch expects a pattern that has been through both substitutions: the configured rules
    // first, then defaults for what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return false;
    FcChar8* file = nullptr;
    FcChar8* name = nullptr;
    int index = 0;
    // Only the file is required; a missing index counts as 0. The strings belong to the match, so
    // they are copied before it is destroyed.
    bool ok = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
    if (ok) {
        out.file = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        out.index = index;
        if (FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
            out.family = reinterpret_cast<const char*>(name);
        // A face is named in several languages ("IPAGothic" is also "IPAゴシック").
        out.named = false;
        for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &name) == FcResultMatch; ++n)
            if (sameFamily(reinterpret_cast<const char*>(name), family)) {
                out.named = true;
                break;
            }
    }
    FcPatternDestroy(match);
    return ok;
}

class FontImpl final : public Font {
public:
    FontImpl(int pixelSize, bool bold, bool italic)
        : pixelSize(pixelSize)
        , bold(bold)
        , italic(italic)
    {
    }

    bool addFace(const Match& match)
    {
        auto entry = std::make_unique<FaceEntry>();
        entry->file = match.file;
        entry->index = match.index;
        entry->family = match.family;
        // Outlines only: a face of fixed bitmap strikes sizes only to its
        // strikes, and colour ones have no coverage to draw text with.
        if (FT_New_Face(library(), match.file.c_str(), match.index, &entry->face) || !FT_IS_SCALABLE(entry->face))
            return false;
        // Width 0 means the same as the height, which makes pixelSize the em size in both
        // directions.
        if (FT_Set_Pixel_Sizes(entry->face, 0, FT_UInt(pixelSize)))
            return false;
        // HarfBuzz takes its scale from the size the face has at this moment, so the size must be
        // set first. The positions it reports are then in 1/64 pixel.
        entry->shaper = hb_ft_font_create_referenced(entry->face);
        faces.push_back(std::move(entry));
        return true;
    }

    void computeMetrics()
    {
        FT_Face face = faces[0]->face;
        // Ascent and descent as the font tells Windows (the OS/2 "win" values), so
        // that line heights match what the layouts were made for.
        double scale = double(pixelSize) / face->units_per_EM;
        auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        // Version 0xFFFF is FreeType's mark for a missing OS/2 table. Example at 16 pixels with
        // 2048 units per em, a scale of 1/128: a win ascent of 1900 gives 14.8, rounded up to 15,
        // and a descent of 500 gives 3.9, rounded up to 4. An hhea line span of 2600 exceeds the
        // win span of 2400 by 200 units, or 1.6 pixels, so the external leading is 2.
        if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
            metrics_.ascent = int(std::ceil(os2->usWinAscent * scale));
            metrics_.descent = int(std::ceil(os2->usWinDescent * scale));
            if (hhea) {
                int lineSpan = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
                int winSpan = os2->usWinAscent + os2->usWinDescent;
                metrics_.externalLeading = std::max(0, int(std::lround((lineSpan - winSpan) * scale)));
            }
            metrics_.averageWidth = int(std::lround(os2->xAvgCharWidth * scale));
        } else {
            // These are 26.6 fixed-point values, so the shift leaves whole pixels. The descender
            // is negative below the baseline, hence the sign change. External leading stays 0 on
            // this path.
            metrics_.ascent = int(face->size->metrics.ascender >> 6);
            metrics_.descent = int(-(face->size->metrics.descender >> 6));
            metrics_.averageWidth = pixelSize / 2;
        }
    }

    const Metrics& metrics() const override { return metrics_; }

    std::string familyOf(int face) const override
    {
        // Locked because shape() on another thread may append a face and move the vector's
        // storage.
        std::lock_guard guard(libraryLock);
        return face >= 0 && size_t(face) < faces.size() ? faces[size_t(face)]->family : std::string();
    }

    int faceFor(char32_t character)
    {
        // Faces are tried in the order they were opened, so the primary one wins whenever it has
        // the character. Answer 0 also covers characters found nowhere, which the primary face
        // then shows as its missing glyph.
        for (size_t i = 0; i < faces.size(); ++i)
            if (FT_Get_Char_Index(faces[i]->face, character))
                return int(i);
        if (character < 0x20 || faces.size() >= size_t(kMaxFaces))
            return 0;
        // Saves asking fontconfig again for a character that had no usable face. One that did get
        // a face is already found by the loop above.
        auto known = missing.find(character);
        if (known != missing.end())
            return known->second;
        Match match;
        int chosen = 0;
        if (matchFace({}, bold, italic, character, match)) {
            auto same = std::find_if(faces.begin(), faces.end(),
                [&](const auto& f) { return f->file == match.file && f->index == match.index; });
            // A face already open was just searched in vain, so opening it again would not help.
            // fontconfig answers with its nearest face even when that lacks the character, hence
            // the final lookup.
            if (same == faces.end() && addFace(match) && FT_Get_Char_Index(faces.back()->face, character))
                chosen = int(faces.size() - 1);
        }
        missing[character] = chosen;
        return chosen;
    }

    std::vector<PlacedGlyph> shape(std::u16string_view text) override
    {
        std::lock_guard guard(libraryLock);
        text = text.substr(0, kMaxTextLength);
        std::vector<PlacedGlyph> out;
        // Split into runs of one face, by code point.
        struct Run {
            int face;
            size_t start, length;
        };
        std::vector<Run> runs;
        for (size_t i = 0; i < text.size();) {
            char32_t c = text[i];
            size_t units = 1;
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An
            // unpaired surrogate, such as one left by the cut at kMaxTextLength, passes as a
            // character of one unit.
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                units = 2;
            }
            int face = faceFor(c);
            // Spaces and marks stay with the run they are in.
            if (!runs.empty() && (c == u' ' || runs.back().face == face))
                runs.back().length += units;
            else
                runs.push_back({ face, i, units });
            i += units;
        }
        int pen = 0;
        for (const Run& run : runs) {
            hb_buffer_t* buffer = hb_buffer_create();
            // The whole text is passed with the run as a range, so HarfBuzz sees the neighbouring
            // characters and its cluster values are offsets into the text, not into the run.
            hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()),
                unsigned(run.start), int(run.length));
            hb_buffer_guess_segment_properties(buffer);
            hb_shape(faces[size_t(run.face)]->shaper, buffer, nullptr, 0);
            unsigned count = 0;
            hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
            hb_glyph_position_t* position = hb_buffer_get_glyph_positions(buffer, &count);
            for (unsigned g = 0; g < count; ++g) {
                PlacedGlyph placed;
                placed.face = run.face;
                placed.glyph = info[g].codepoint;
                placed.cluster = info[g].cluster;
                // Offsets move only this glyph; the pen moves by the rounded advance. Three glyphs
                // of 7.4 pixels therefore end at 21, not 22, and the positions agree with the sum
                // of the advances callers see.
                placed.x = pen + int(std::lround(position[g].x_offset / 64.0));
                // HarfBuzz counts y upwards, so the sign is turned for a y that grows downwards.
                placed.y = -int(std::lround(position[g].y_offset / 64.0));
                placed.advance = int(std::lround(position[g].x_advance / 64.0));
                pen += placed.advance;
                out.push_back(placed);
            }
            hb_buffer_destroy(buffer);
        }
        return out;
    }

    const GlyphImage* render(int faceIndex, uint32_t glyph) override
    {
        std::lock_guard guard(libraryLock);
        if (faceIndex < 0 || size_t(faceIndex) >= faces.size())
            return nullptr;
        FaceEntry& entry = *faces[size_t(faceIndex)];
        auto cached = entry.glyphs.find(glyph);
        if (cached != entry.glyphs.end())
            return &cached->second;
        // Stays empty when loading or rendering fails or the bitmap is too large. The empty image
        // is cached too, so the glyph is not tried again.
        GlyphImage image;
        if (!FT_Load_Glyph(entry.face, glyph, FT_LOAD_DEFAULT)
            && !FT_Render_Glyph(entry.face->glyph, FT_RENDER_MODE_NORMAL)) {
            const FT_Bitmap& bitmap = entry.face->glyph->bitmap;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && int(bitmap.width) <= kMaxGlyphSide
                && int(bitmap.rows) <= kMaxGlyphSide) {
                image.left = entry.face->glyph->bitmap_left;
                image.top = entry.face->glyph->bitmap_top;
                image.width = int(bitmap.width);
                image.height = int(bitmap.rows);
                image.coverage.resize(size_t(image.width) * size_t(image.height));
                // The bitmap's rows may be padded, with a pitch larger than the width; the copy
                // packs them to exactly width bytes each.
                for (int y = 0; y < image.height; ++y)
                    std::copy_n(bitmap.buffer + ptrdiff_t(y) * bitmap.pitch, image.width,
                        image.coverage.begin() + ptrdiff_t(y) * image.width);
            }
        }
        return &entry.glyphs.emplace(glyph, std::move(image)).first->second;
    }

    std::vector<std::unique_ptr<FaceEntry>> faces;
    std::unordered_map<char32_t, int> missing;
    int pixelSize;
    bool bold, italic;
    Metrics metrics_;
};

} // namespace

std::mutex& freeTypeLock()
{
    // This mutex is not recursive: a thread holding it must not call openFont(), shape(), render()
    // or familyOf(), which lock it themselves.
    return libraryLock;
}

FT_LibraryRec_* freeTypeLibrary()
{
    return library();
}

std::shared_ptr<Font> openFont(std::string_view family, int pixelSize, bool bold, bool italic)
{
    std::lock_guard guard(libraryLock);
    if (!library())
        return nullptr;
    // Zero and negative sizes become 1.
    pixelSize = std::clamp(pixelSize, 1, kMaxPixelSize);
    std::string wanted(family);
    if (wanted.empty() || !strcasecmp(wanted.c_str(), "MS Shell Dlg") || !strcasecmp(wanted.c_str(), "MS Shell Dlg 2"))
        wanted = kFallbackFamily;
    Match match;
    bool found = matchFace(wanted, bold, italic, 0, match);
    // The second match is taken whatever its name, so without DejaVu Sans installed the nearest
    // face still serves.
    if (found && !match.named) // fontconfig substituted: unknown family
        found = matchFace(kFallbackFamily, bold, italic, 0, match);
    if (!found)
        return nullptr;
    auto font = std::make_shared<FontImpl>(pixelSize, bold, italic);
    // An installed family FreeType cannot scale (colour bitmap emoji faces)
    // is no better than an unknown one.
    if (!font->addFace(match)
        && (strcasecmp(wanted.c_str(), kFallbackFamily) == 0 || !matchFace(kFallbackFamily, bold, italic, 0, match)
            || !font->addFace(match)))
        return nullptr;
    // Needs face 0, so it follows a successful addFace(). The metrics do not change once the font
    // is handed out, which is why metrics() takes no lock.
    font->computeMetrics();
    return font;
}

} // namespace font
