/*
 * Measures text and blends it into a device context's 32-bit pixels. A logical font is matched to
 * a loaded one once, when it is created; the measuring and drawing calls fetch that through
 * fontOf, which falls back to the default GUI font. Text is shaped into placed glyphs whose
 * advances add up to its width, so measuring and drawing agree. TextOut draws one run as it
 * stands, while DrawText first strips prefixes, splits the text into lines and aligns them, or
 * stops after measuring. Both add the DC's offset last, fill an opaque background and leave the
 * glyphs to drawGlyphs.
 */
#include "platform/win/Text.h"

#include "platform/win/GdiState.h"

#include <algorithm>

namespace win {

namespace {

// 8 * 96 / 72 is 10.67, rounded to 11; the minus sign marks it as an em height, not a cell height.
constexpr int kDefaultGuiHeight = -11; // 8 points at 96 dots per inch

std::string toUtf8(std::u16string_view text)
{
    // Face names are ASCII in practice; anything else is replaced, which only affects matching.
    std::string out;
    // Works per UTF-16 unit, so a surrogate pair becomes two question marks.
    for (char16_t c : text)
        out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Accepts a null DC, so callers may call it first and test `dc` afterwards. The pointer is
// borrowed from the font object, and is null when that object has no loaded font.
font::Font* fontOf(HDC dc)
{
    HFONT f = dc && dc->state.font ? dc->state.font : defaultGuiFont();
    return f && f->resolved ? f->resolved.get() : nullptr;
}

// Shapes the text on each call and treats it as a single run; line breaks and "&" get no special
// handling.
int widthOf(font::Font& f, std::u16string_view text)
{
    int width = 0;
    for (const font::PlacedGlyph& g : f.shape(text))
        width += g.advance;
    return width;
}

// Blends glyphs of `text` with the text colour; (x, baseline) in target coordinates.
// Returns the x of each UTF-16 unit (for underlines) in `unitX` when given.
void drawGlyphs(HDC dc, font::Font& f, const std::vector<font::PlacedGlyph>& glyphs, std::u16string_view text, int x,
    int baseline, std::vector<int>* unitX)
{
    uint32_t color = pixelOf(dc, dc->state.text);
    int r = int((color >> 16) & 0xFF), g = int((color >> 8) & 0xFF), b = int(color & 0xFF);
    pixman_region32_t clip;
    pixman_region32_init(&clip);
    effectiveClip(dc, &clip);
    uint32_t* bits = pixman_image_get_data(dc->target);
    // pixman gives the stride in bytes; the pixels are indexed as 32-bit units.
    ptrdiff_t stride = pixman_image_get_stride(dc->target) / 4;
    if (unitX) {
        // The extra last entry holds the x where the text ends, so the end of unit u can be read
        // as unitX[u + 1] even for the last one.
        unitX->assign(text.size() + 1, x);
        int width = 0;
        for (const font::PlacedGlyph& glyph : glyphs) {
            if (glyph.cluster < text.size())
                (*unitX)[glyph.cluster] = x + glyph.x;
            width += glyph.advance;
        }
        (*unitX)[text.size()] = x + width;
    }
    for (const font::PlacedGlyph& glyph : glyphs) {
        const font::GlyphImage* image = f.render(glyph.face, glyph.glyph);
        // Glyphs without coverage draw nothing. Skipping them moves no other glyph, because each
        // glyph's x already counts the advances before it.
        if (!image || image->coverage.empty())
            continue;
        // `top` of the image counts upwards from the baseline while y grows downwards: with the
        // baseline at 20 and a top of 9, the first row is 11.
        int left = x + glyph.x + image->left, top = baseline + glyph.y - image->top;
        pixman_region32_t area;
        pixman_region32_init(&area);
        // Cutting the clip to the glyph's box keeps py - top and px - left within the coverage
        // array.
        pixman_region32_intersect_rect(&area, &clip, left, top, unsigned(image->width), unsigned(image->height));
        int count = 0;
        const pixman_box32_t* boxes = pixman_region32_rectangles(&area, &count);
        for (int i = 0; i < count; ++i)
            for (int py = boxes[i].y1; py < boxes[i].y2; ++py)
                for (int px = boxes[i].x1; px < boxes[i].x2; ++px) {
                    int a = image->coverage[size_t(py - top) * size_t(image->width) + size_t(px - left)];
                    if (!a)
                        continue;
                    uint32_t& d = bits[py * stride + px];
                    int dr = int((d >> 16) & 0xFF), dg = int((d >> 8) & 0xFF), db = int(d & 0xFF);
                    // Moves each channel a / 255 of the way to the text colour, so 255 gives
                    // exactly that colour. From 200 towards 0 at a = 128 the step is -25600 / 255
                    // = -100, leaving 100. The differences can be negative, hence signed ints.
                    dr += (r - dr) * a / 255, dg += (g - dg) * a / 255, db += (b - db) * a / 255;
                    d = 0xFF000000u | uint32_t(dr) << 16 | uint32_t(dg) << 8 | uint32_t(db);
                }
        pixman_region32_fini(&area);
    }
    pixman_region32_fini(&clip);
}

// Text is placed only inside the GDI coordinate space, where positions plus
// offsets and text extents cannot overflow.
bool inCoordinateSpace(int v)
{
    return v >= -kMaxRegionCoordinate && v <= kMaxRegionCoordinate;
}

// The distance from the DC's logical coordinates to the target's pixels. Regions from
// effectiveClip and the glyph positions need it added; IntersectClipRect takes logical coordinates
// and does not.
POINT textDeviceOffset(HDC dc)
{
    return { dc->origin.x + dc->state.viewport.x, dc->origin.y + dc->state.viewport.y };
}

// One line of laid-out text. The underlined indexes refer to `text` after its prefixes were
// removed, so whoever cuts a piece out must rebase them; DrawText fills in the glyphs and width
// once the lines are final.
struct Line {
    std::u16string text;
    std::vector<size_t> underlined; // units drawn with an underline ("&x")
    std::vector<font::PlacedGlyph> glyphs;
    int width = 0;
};

// Removes "&" prefixes: "&&" shows one "&", "&x" underlines x.
Line stripPrefixes(std::u16string_view text, bool keep)
{
    // "&Save && &Exit" gives "Save & Exit" with units 0 and 7 underlined. A single "&" at the very
    // end disappears.
    Line line;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!keep && text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&') {
                line.text.push_back(u'&');
                ++i;
            } else if (i + 1 < text.size()) {
                // The letter itself is added by the next turn of the loop, so the present length
                // is the index it will get.
                line.underlined.push_back(line.text.size());
            }
            continue;
        }
        line.text.push_back(text[i]);
    }
    return line;
}

// Splits `line` into lines no wider than `width`, breaking at spaces; a word
// wider than the line keeps a line of its own.
void breakWords(font::Font& f, const Line& line, int width, std::vector<Line>& out)
{
    size_t start = 0;
    while (start < line.text.size()) {
        size_t end = start, lastFit = std::u16string::npos;
        while (end < line.text.size()) {
            size_t next = line.text.find(u' ', end);
            if (next == std::u16string::npos)
                next = line.text.size();
            // The candidate is measured from the start of the line, inner spaces included. With
            // room for "one two" only, "one two three" is accepted up to 3, then 7, and refused at
            // 13. The first word is accepted at any width, so the loop moves on.
            if (widthOf(f, std::u16string_view(line.text).substr(start, next - start)) > width
                && lastFit != std::u16string::npos)
                break;
            lastFit = next;
            end = next + 1;
            if (next == line.text.size())
                break;
        }
        size_t stop = lastFit == std::u16string::npos ? line.text.size() : lastFit;
        Line part;
        part.text = line.text.substr(start, stop - start);
        // Rebases the underlines to the new line; one that fell on a space dropped at the break is
        // lost.
        for (size_t u : line.underlined)
            if (u >= start && u < stop)
                part.underlined.push_back(u - start);
        out.push_back(part);
        start = stop;
        // The spaces at a break belong to neither line.
        while (start < line.text.size() && line.text[start] == u' ')
            ++start;
    }
    // An empty paragraph never enters the loop but still has to take up a line's height.
    if (line.text.empty())
        out.push_back(line);
}

} // namespace

HFONT defaultGuiFont()
{
    // Created on first use and then shared by all DCs without a font of their own.
    static HFONT font = [] {
        LOGFONT logical;
        logical.height = kDefaultGuiHeight;
        logical.faceName = u"MS Shell Dlg";
        HFONT f = CreateFontIndirect(logical);
        f->stock = true;
        return f;
    }();
    return font;
}

// Returns null only for a height out of range. When no font can be loaded the object is still
// created, with `resolved` left null, and the text functions then return failure.
HFONT CreateFontIndirect(const LOGFONT& logical)
{
    // Also turns away the lowest int, which could not be negated below.
    if (logical.height < -kMaxFontHeight || logical.height > kMaxFontHeight)
        return nullptr;
    auto* object = new FontObject;
    object->logical = logical;
    // Weights from 600 up ask for the bold face.
    bool bold = logical.weight >= 600;
    std::string family = toUtf8(logical.faceName);
    int height = logical.height == 0 ? -kDefaultGuiHeight : logical.height;
    if (height < 0) {
        object->resolved = font::openFont(family, -height, bold, logical.italic);
    } else {
        // A cell height: find the em size whose ascent plus descent gives it.
        auto probe = font::openFont(family, height, bold, logical.italic);
        int cell = probe ? probe->metrics().ascent + probe->metrics().descent : height;
        // Scales the em size by wanted over measured cell height. For a height of 16 whose probe
        // has a cell of 19, 256 / 19 gives an em of 13. The two max calls prevent a division by
        // zero and an em size of zero.
        int em = std::max(1, height * height / std::max(cell, 1));
        object->resolved = font::openFont(family, em, bold, logical.italic);
    }
    return object;
}

HFONT CreateFont(int height, int width, int weight, bool italic, std::u16string_view faceName)
{
    LOGFONT logical;
    logical.height = height;
    logical.width = width;
    logical.weight = weight;
    logical.italic = italic;
    logical.faceName = std::u16string(faceName);
    return CreateFontIndirect(logical);
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* metrics)
{
    font::Font* f = fontOf(dc);
    if (!dc || !metrics || !f)
        return false;
    const font::Metrics& m = f->metrics();
    metrics->ascent = m.ascent;
    metrics->descent = m.descent;
    // The external leading is reported apart and is not part of the height.
    metrics->height = m.ascent + m.descent;
    metrics->externalLeading = m.externalLeading;
    metrics->averageCharWidth = m.averageWidth;
    return true;
}

// Measures the text as one line with any "&" counted as a character; DrawText with DT_CALCRECT is
// the call that handles prefixes and line breaks.
BOOL GetTextExtentPoint32(HDC dc, std::u16string_view text, SIZE* size)
{
    font::Font* f = fontOf(dc);
    if (!dc || !size || !f)
        return false;
    *size = { widthOf(*f, text), f->metrics().ascent + f->metrics().descent };
    return true;
}

BOOL TextOut(HDC dc, int x, int y, std::u16string_view text)
{
    font::Font* f = fontOf(dc);
    // Checked before the offset is added, so that the sums below stay within int.
    if (!dc || !f || !inCoordinateSpace(x) || !inCoordinateSpace(y))
        return false;
    POINT o = textDeviceOffset(dc);
    std::vector<font::PlacedGlyph> glyphs = f->shape(text);
    int width = 0;
    for (const font::PlacedGlyph& g : glyphs)
        width += g.advance;
    int height = f->metrics().ascent + f->metrics().descent;
    // The background goes in first, as the glyphs are blended over whatever the target holds.
    if (dc->state.backgroundMode == OPAQUE) {
        pixman_region32_t area;
        pixman_region32_init(&area);
        effectiveClip(dc, &area);
        pixman_region32_intersect_rect(&area, &area, x + o.x, y + o.y, unsigned(width), unsigned(height));
        fillArea(dc, area, pixelOf(dc, dc->state.background));
        pixman_region32_fini(&area);
    }
    // y is the top of the text, so the ascent is added to reach the baseline.
    drawGlyphs(dc, *f, glyphs, text, x + o.x, y + o.y + f->metrics().ascent, nullptr);
    return true;
}

int DrawText(HDC dc, std::u16string_view text, RECT* rect, UINT format)
{
    font::Font* f = fontOf(dc);
    // A return of 0 means failure and leaves the rectangle untouched. Checking all four sides also
    // keeps the box width from overflowing.
    if (!dc || !rect || !f || !inCoordinateSpace(rect->left) || !inCoordinateSpace(rect->top)
        || !inCoordinateSpace(rect->right) || !inCoordinateSpace(rect->bottom))
        return 0;
    text = text.substr(0, font::kMaxTextLength);
    const font::Metrics& m = f->metrics();
    int lineHeight = m.ascent + m.descent + ((format & DT_EXTERNALLEADING) ? m.externalLeading : 0);
    // Prefixes go before the text is split, so the underline indexes count through the whole
    // stripped text until each paragraph rebases them.
    Line all = stripPrefixes(text, format & DT_NOPREFIX);
    std::vector<Line> paragraphs;
    if (format & DT_SINGLELINE) {
        // "\r" and "\n" are replaced one for one, so a "\r\n" pair shows as two spaces and the
        // underline indexes stay right.
        for (char16_t& c : all.text)
            if (c == u'\r' || c == u'\n')
                c = u' ';
        paragraphs.push_back(all);
    } else {
        size_t start = 0;
        // Runs one step past the end so that the last paragraph is stored as well. Empty text
        // gives one empty line, and a trailing newline adds one.
        for (size_t i = 0; i <= all.text.size(); ++i) {
            if (i < all.text.size() && all.text[i] != u'\n')
                continue;
            Line p;
            size_t end = i;
            if (end > start && all.text[end - 1] == u'\r')
                --end;
            p.text = all.text.substr(start, end - start);
            for (size_t u : all.underlined)
                if (u >= start && u < end)
                    p.underlined.push_back(u - start);
            paragraphs.push_back(p);
            start = i + 1;
        }
    }
    std::vector<Line> lines;
    int boxWidth = rect->right - rect->left;
    for (const Line& p : paragraphs) {
        if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            breakWords(*f, p, boxWidth, lines);
        else
            lines.push_back(p);
    }
    int widest = 0;
    for (Line& line : lines) {
        // Shaped once here; the drawing loop reuses these glyphs.
        line.glyphs = f->shape(line.text);
        line.width = 0;
        for (const font::PlacedGlyph& g : line.glyphs)
            line.width += g.advance;
        widest = std::max(widest, line.width);
    }
    int height = lineHeight * int(lines.size());
    // Only right and bottom change. With DT_WORDBREAK the incoming width has already decided where
    // the lines break.
    if (format & DT_CALCRECT) {
        rect->right = rect->left + widest;
        rect->bottom = rect->top + height;
        return height;
    }
    int y = rect->top;
    // Vertical alignment applies to a single line only; other text starts at the top. In a box
    // from 2 to 21, a 13 pixel line is centred at 2 + 6 / 2 = 5.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    // Saved before the clip is narrowed, so the RestoreDC at the end gives the caller its own clip
    // back. A return added in between would have to restore too.
    int saved = SaveDC(dc);
    if (!(format & DT_NOCLIP))
        IntersectClipRect(dc, rect->left, rect->top, rect->right, rect->bottom);
    POINT o = textDeviceOffset(dc);
    for (const Line& line : lines) {
        int x = rect->left;
        // A line wider than the box gets an x left of it, so it sticks out on both sides and is
        // clipped unless DT_NOCLIP is set.
        if (format & DT_CENTER)
            x = rect->left + (boxWidth - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - line.width;
        if (dc->state.backgroundMode == OPAQUE) {
            pixman_region32_t area;
            pixman_region32_init(&area);
            effectiveClip(dc, &area);
            pixman_region32_intersect_rect(&area, &area, x + o.x, y + o.y, unsigned(line.width), unsigned(lineHeight));
            fillArea(dc, area, pixelOf(dc, dc->state.background));
            pixman_region32_fini(&area);
        }
        std::vector<int> unitX;
        drawGlyphs(dc, *f, line.glyphs, line.text, x + o.x, y + o.y + m.ascent, &unitX);
        for (size_t u : line.underlined) {
            if (u >= line.text.size())
                continue;
            pixman_region32_t area;
            pixman_region32_init(&area);
            effectiveClip(dc, &area);
            // The underline is at least one pixel wide, even where the next unit's x does not lie
            // further right.
            int from = unitX[u], to = std::max(unitX[u + 1], from + 1);
            pixman_region32_intersect_rect(&area, &area, from, y + o.y + m.ascent + 1, unsigned(to - from), 1);
            fillArea(dc, area, pixelOf(dc, dc->state.text));
            pixman_region32_fini(&area);
        }
        y += lineHeight;
    }
    RestoreDC(dc, saved);
    return height;
}

} // namespace win
