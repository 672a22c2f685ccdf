/*
 * Builds, measures and draws a text label with an optional icon, as a billboard at a point or as
 * text along a street. set() stores the content and marks the geometry dirty; buildGeometry() then
 * makes four vertices per glyph, and buildTexCoords() fills in their page coordinates and groups
 * the indices by glyph page. Geometry has to come first, since the texture step covers only quads
 * that exist. project() derives the screen box and size ratio from those vertices, and draw()
 * issues one indexed strip per page after the icon.
 */
#include "common/dbase/TextLabel.h"

#include "common/dbase/GeometryPools.h"
#include "common/dbase/GlyphCache.h"
#include "common/dbase/LabelServices.h"
#include "common/dbase/StreetTextLayout.h"
#include "kit/core/igMath.h"
#include "kit/graphics/igIndexArray.h"
#include "kit/graphics/igVertexArray.h"
#include "kit/graphics/igVertexFormat.h"
#include "kit/graphics/igVisualContext.h"
#include "kit/graphics/igVisualContextEnums.h"

#include <algorithm>
#include <cmath>

namespace {

// One texel of a square page spans scale x kTexelSpan globe units.
constexpr float kTexelSpan = 1.5625e-7f;
// The gap kept between a reference point and text beside it, in half heights.
constexpr float kSideGap = 0.0707f;
constexpr float kSmallFactor = 0.8f;
constexpr float kIconHalfSize = 4e-6f;

Vec3d sceneOrigin()
{
    auto origin = labelServices().sceneOrigin;
    return origin ? origin() : Vec3d { 0, 0, 0 };
}

} // namespace

uint32_t labelGroupId(std::u16string_view text)
{
    // Equal texts give equal ids, but the reverse does not hold: "ab" (5 * 97 + 98) and "b]" (5 *
    // 98 + 93) both give 583. The sum wraps at 32 bits, and an empty text gives 0.
    uint32_t h = 0;
    for (char16_t unit : text)
        h = 5 * h + unit;
    return h;
}

uint32_t fadeColour(uint32_t colour, uint32_t alpha)
{
    const uint32_t own = colour >> 24;
    // Multiplies the two alphas and rounds to the nearest step: 128 faded by 128 gives 16511 / 255
    // = 64. A full own alpha returns the given alpha unchanged.
    const uint32_t faded = (own * std::min(alpha, 255u) + 127) / 255;
    return (colour & 0x00ffffffu) | (faded << 24);
}

TextLabel::~TextLabel()
{
    if (iconQuad)
        iconQuad->release();
    if (ownVertices)
        ownVertices->release();
    if (ownIndices)
        ownIndices->release();
}

namespace {
uint64_t textChangeCount = 0; // main thread only, as labels are
} // namespace

uint64_t TextLabel::textChanges()
{
    // Two equal readings tell a caller that no label's text changed in between; moving a label or
    // changing its kind does not count.
    return textChangeCount;
}

void TextLabel::set(const double offsetIn[3], igVertexArray* strip, std::u16string_view textIn,
    const double anchorIn[3], uint32_t kindIn)
{
    for (int i = 0; i < 3; ++i) {
        offset[i] = float(offsetIn[i]);
        anchor[i] = anchorIn[i];
    }
    streetStrip = strip;
    if (textIn != text) {
        text.assign(textIn);
        ++textChangeCount;
        // The glyph string follows the text; the manager makes it again.
        if (string && stringCache)
            stringCache->freeString(string);
        string = nullptr;
        flags |= kTexCoordsDirty; // other glyphs, whatever the positions
    }
    kind = kindIn;
    // Set even when nothing differs, because position, strip or kind may have changed;
    // buildGeometry() finds out whether a billboard's vertices really move.
    flags |= kGeometryDirty;
    groupId = labelGroupId(text);
}

bool TextLabel::buildIcon(const float up[3], const float right[3])
{
    // The flag is only read here and buildGeometry() clears it, so the icon has to be built before
    // the text or it is skipped.
    if (!(flags & kGeometryDirty) || !(kind & kDrawIcon))
        return false;
    float cu = 0, cv = 0, cw = 0, cs = 0;
    if (auto cell = labelServices().iconCell)
        cell(iconGid, &cu, &cv, &cw, &cs);
    if (!iconQuad) {
        iconQuad = igVertexArray::create();
        igVertexFormat format;
        format.word = VertexArrayPool::kVertexFormat;
        if (!iconQuad || iconQuad->configure(&format, 4, IG_GFX_USAGE_FREQUENT_UPDATES, nullptr) < 0) {
            if (iconQuad)
                iconQuad->release();
            iconQuad = nullptr;
            // True reports that a build was due, even where no vertex array could be had; iconQuad
            // is null then, and project() and draw() leave the icon out.
            return true;
        }
    }
    float f = scale * kIconHalfSize;
    if (kind & kSmall)
        f *= kSmallFactor;
    // This order forms a two-triangle strip and puts opposite corners at 0 and 3, which project()
    // relies on.
    const float corners[4][2] = { { -1, -1 }, { -1, 1 }, { 1, -1 }, { 1, 1 } }; // (right, up) signs
    const igVec2f uv[4] = { { cu, cv }, { cu, cv + cs }, { cu + cw, cv }, { cu + cw, cv + cs } };
    for (uint32_t i = 0; i < 4; ++i) {
        igVec3f p;
        p.x = offset[0] + f * (corners[i][0] * right[0] + corners[i][1] * up[0]);
        p.y = offset[1] + f * (corners[i][0] * right[1] + corners[i][1] * up[1]);
        p.z = offset[2] + f * (corners[i][0] * right[2] + corners[i][1] * up[2]);
        iconQuad->setPosition(i, p);
        iconQuad->setTextureCoord(0, i, uv[i]);
    }
    return true;
}

bool TextLabel::buildGeometry(GlyphCache& cache, const float up[3], const float right[3])
{
    if (!(flags & kGeometryDirty) || !string)
        return false;
    if (kind & kAlongStreet)
        return buildStreetGeometry(cache, up);
    flags &= ~kGeometryDirty;
    // A billboard is rebuilt every frame it is shown, but its arrays are
    // refilled only when it moved: positions are compared as they are made.
    const size_t count = size_t(string->count) * 4;
    bool moved = false;
    if (vertices.size() != count) {
        vertices.assign(count, Vertex { 0, 0, 0, 0, 0 });
        // The new vertices have zeroed texture coordinates, and the index lists depend on the
        // glyph count, so both must be made again.
        flags |= kTexCoordsDirty;
        moved = true;
    }
    const float pageWidth = float(cache.pageWidth()), pageHeight = float(cache.pageHeight());
    textWidth = pageWidth * string->width;
    textHeight = pageHeight * string->height;
    const float width = string->width, height = string->height;
    float h = scale * 0.5f;
    if (!(kind & kScreenUnits))
        h *= pageHeight * kTexelSpan;
    float u[3], r[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = up[i] * h * height;
        r[i] = right[i] * h;
        if (kind & kSmall) {
            u[i] *= kSmallFactor;
            r[i] *= kSmallFactor;
        }
    }
    // p is on the text's horizontal middle line; shifting it by one half height u sets the text's
    // lower or upper edge on the reference point.
    float p[3] = { offset[0], offset[1], offset[2] };
    if (kind & kAbove)
        for (int i = 0; i < 3; ++i)
            p[i] += u[i];
    else if (kind & kBelow)
        for (int i = 0; i < 3; ++i)
            p[i] -= u[i];
    // Steps back from the reference point to the text's left edge, in units of r, where the text
    // spans 2 * width. With width 0.25, centred text starts 0.25 to the left; kLeft starts 0.5707
    // to the left and so ends 0.0707 short of the point; kRight starts 0.0707 to the right.
    const float x = (kind & kLeft) ? 2 * width + kSideGap : (kind & kRight) ? -kSideGap : width;
    float bottom[3], top[3];
    for (int i = 0; i < 3; ++i) {
        p[i] -= r[i] * x;
        bottom[i] = p[i] - u[i];
        top[i] = p[i] + u[i];
    }
    auto put = [&](Vertex& v, const float at[3]) {
        if (v.x != at[0] || v.y != at[1] || v.z != at[2]) {
            v.x = at[0], v.y = at[1], v.z = at[2];
            moved = true;
        }
    };
    float carried = 0;
    Vertex* q = vertices.data();
    for (uint32_t g = 0; g < string->count; ++g, q += 4) {
        const Glyph* glyph = string->entries[g].glyph;
        // An entry without a glyph still gets a quad, of no width, so that quad g always belongs
        // to entry g when buildTexCoords() pairs them.
        const float a = glyph ? glyph->a : 0, b = glyph ? glyph->b : 0, c = glyph ? glyph->c : 0;
        for (int i = 0; i < 3; ++i) {
            bottom[i] += r[i] * 2 * (a + carried);
            top[i] += r[i] * 2 * (a + carried);
        }
        put(q[0], bottom);
        put(q[1], top);
        for (int i = 0; i < 3; ++i) {
            bottom[i] += r[i] * 2 * b;
            top[i] += r[i] * 2 * b;
        }
        put(q[2], bottom);
        put(q[3], top);
        // The space after a glyph is added together with the space before the next one, so the
        // quad itself covers only the body b.
        carried = c;
    }
    // project() measures a billboard by these four outer corners instead of by its vertices.
    if (count > 1) {
        const size_t picks[4] = { 0, 1, count - 2, count - 1 };
        for (int i = 0; i < 4; ++i) {
            const Vertex& v = vertices[picks[i]];
            ends[i][0] = v.x, ends[i][1] = v.y, ends[i][2] = v.z;
        }
    }
    return moved;
}

bool TextLabel::texturesMoved() const
{
    // Glyphs may have been placed elsewhere on their pages, or the reading direction may have
    // turned, since the coordinates were made. This only reports it: buildTexCoords() does nothing
    // until kTexCoordsDirty is set.
    return string && (string->lastPlacementFrame != texturedAt || bool(flags & kFlipped) != texturedFlipped);
}

void TextLabel::buildTexCoords(GlyphCache& cache)
{
    if (!(flags & kTexCoordsDirty) || !string)
        return;
    const uint32_t pages = std::max(cache.pageCount(), 1u);
    // Scratch lists shared by every label: they keep their capacity.
    static std::vector<std::vector<uint16_t>> pageLists;
    if (pageLists.size() < pages)
        pageLists.resize(pages);
    for (uint32_t i = 0; i < pages; ++i)
        pageLists[i].clear();
    // A street text that did not fit has a string but no vertices; the smaller count then gives
    // empty index lists.
    const uint32_t n = std::min<uint32_t>(string->count, uint32_t(vertices.size() / 4));
    const bool flipped = flags & kFlipped;
    for (uint32_t quad = 0; quad < n; ++quad) {
        // Flipped quads were laid from the last glyph to the first, so the glyphs must be read in
        // that same order.
        const Glyph* glyph = string->entries[flipped ? n - 1 - quad : quad].glyph;
        const float u = glyph ? glyph->u : 0, v = glyph ? glyph->v : 0;
        const float b = glyph ? glyph->b : 0, h = glyph ? glyph->h : 0;
        Vertex* q = &vertices[size_t(quad) * 4];
        if (!flipped) {
            q[0].u = u, q[0].v = v;
            q[1].u = u, q[1].v = v + h;
            q[2].u = u + b, q[2].v = v;
            q[3].u = u + b, q[3].v = v + h;
        } else {
            // The glyph is turned by half a circle within its quad: on flipped text the quad's
            // first vertex is the glyph's top right corner, so it takes u + b and v + h.
            q[0].u = u + b, q[0].v = v + h;
            q[1].u = u + b, q[1].v = v;
            q[2].u = u, q[2].v = v + h;
            q[3].u = u, q[3].v = v;
        }
        // A glyph without a page goes to list 0, and an index past the known pages to the last
        // list, so the access below stays in range.
        const uint32_t page = glyph && glyph->page ? std::min(uint32_t(glyph->page->index), pages - 1) : 0;
        const uint16_t first = uint16_t(quad * 4);
        auto& list = pageLists[page];
        // Doubling the first and last index joins the quads of a page into one strip through
        // triangles of no area: quads 0 and 1 give 0 0 1 2 3 3 4 4 5 6 7 7.
        list.insert(list.end(),
            { first, first, uint16_t(first + 1), uint16_t(first + 2), uint16_t(first + 3), uint16_t(first + 3) });
    }
    indices.clear();
    pageIndexCounts.assign(pages, 0);
    // The lists are laid end to end in page order, and draw() finds each page's part by summing
    // these counts.
    for (uint32_t i = 0; i < pages; ++i) {
        indices.insert(indices.end(), pageLists[i].begin(), pageLists[i].end());
        pageIndexCounts[i] = int32_t(pageLists[i].size());
    }
    flags &= ~kTexCoordsDirty;
    texturedAt = string->lastPlacementFrame;
    texturedFlipped = flags & kFlipped;
}

void TextLabel::project(const float m[16], float sizeX, float sizeY, const Vec3d& origin)
{
    // Subtracted in double and only then narrowed, so that a small distance between two large
    // coordinates keeps its precision.
    const float rel[3] = { float(anchor[0] - origin.x), float(anchor[1] - origin.y), float(anchor[2] - origin.z) };
    box.reset();
    sizeRatio = 0;
    const size_t n = vertices.size();
    // A point on or behind the eye's plane divides into a mirror image of
    // itself on the screen: such a label is refused as a whole (an empty box
    // and no size), so it neither shows nor keeps a visible one out.
    bool behind = false;
    auto screen = [&](float x, float y, float z, float out[3]) {
        x += rel[0], y += rel[1], z += rel[2];
        float w = x * m[3] + y * m[7] + z * m[11] + m[15];
        if (!(w > 0)) {
            behind = true;
            // Any positive value would do, as it just keeps the division valid; the result is
            // thrown away at the end because behind is set.
            w = 1;
        }
        // One division a point: this runs for every label each frame the view moves.
        const float inverse = 1.0f / w;
        out[0] = (x * m[0] + y * m[4] + z * m[8] + m[12]) * inverse;
        out[1] = (x * m[1] + y * m[5] + z * m[9] + m[13]) * inverse;
        out[2] = (x * m[2] + y * m[6] + z * m[10] + m[14]) * inverse;
    };
    if (n > 1) {
        float p[4][3];
        const size_t picks[4] = { 0, 1, n - 2, n - 1 };
        for (int i = 0; i < 4; ++i) {
            if (kind & kAlongStreet) {
                const Vertex& v = vertices[picks[i]];
                screen(v.x, v.y, v.z, p[i]);
            } else {
                screen(ends[i][0], ends[i][1], ends[i][2], p[i]);
            }
            box.extend(p[i][0], p[i][1], p[i][2]);
        }
        float wr = 0, hr = 0;
        if (!(kind & kAlongStreet)) {
            const float w = (box.maxX - box.minX) * sizeX, h = (box.maxY - box.minY) * sizeY;
            // Both ratios are squares, which saves a root: a label shown at twice its texel size
            // in both directions gets a sizeRatio of 4.
            wr = w * w / (textWidth * textWidth);
            hr = h * h / (textHeight * textHeight);
        } else {
            // The odd step makes the samples alternate between the text's two edges, so a curved
            // name's box takes in both. With 40 vertices the step is 5 and seven vertices are
            // added.
            const size_t k = (n / 7) | 1;
            for (size_t i = k; i < n - 1; i += k) {
                float q[3];
                screen(vertices[i].x, vertices[i].y, vertices[i].z, q);
                box.extend(q[0], q[1], q[2]);
            }
            const float dx = (p[2][0] - p[0][0]) * sizeX, dy = (p[2][1] - p[0][1]) * sizeY;
            const float ex = (p[1][0] - p[0][0]) * sizeX, ey = (p[1][1] - p[0][1]) * sizeY;
            wr = (dx * dx + dy * dy) / (textWidth * textWidth);
            hr = (ex * ex + ey * ey) / (textHeight * textHeight);
        }
        sizeRatio = std::min(wr, hr);
        // A text without width or height divides by zero above; it counts as having no size.
        if (!std::isfinite(sizeRatio))
            sizeRatio = 0;
    }
    if ((kind & kDrawIcon) && iconQuad) {
        // The icon faces the screen, so two opposite corners span its box.
        for (uint32_t i : { 0u, 3u }) {
            igVec3f v;
            iconQuad->getPosition(i, v);
            float q[3];
            screen(v.x, v.y, v.z, q);
            box.extend(q[0], q[1], q[2]);
        }
    }
    if (behind) {
        box.reset();
        sizeRatio = 0;
    }
}

void TextLabel::draw(igVisualContext* context, GlyphCache* cache)
{
    const Vec3d origin = sceneOrigin();
    igMatrix44f translation;
    // Vertices are relative to the anchor, so a shift of the scene origin changes only this matrix
    // and not the arrays.
    translation.makeTranslation(
        igVec3f { float(anchor[0] - origin.x), float(anchor[1] - origin.y), float(anchor[2] - origin.z) });
    context->pushMultMatrix(IG_GFX_MATRIX_STACK_MODELVIEW, translation);
    const uint32_t a = uint32_t(std::clamp(alpha, 0.0f, 1.0f) * 255);
    const uint32_t base = (a << 24) | 0xffffff;
    auto bindIcon = labelServices().bindIcon;
    if (iconGid && iconQuad && bindIcon && bindIcon(context, iconGid)) {
        context->setColor(base);
        context->setVertexArray(iconQuad);
        context->drawPrimitives(IG_GFX_DRAW_TRIANGLE_STRIP, 2, 0);
    }
    if (drawVertices && drawIndices && vertices.size() > 2 && cache) {
        // The label's own alpha is faded, not masked: a half-transparent
        // colour must not vanish half-way through the fade.
        context->setColor(fadeColour(colour, a));
        context->setVertexArray(drawVertices);
        context->setIndexArray(drawIndices);
        int32_t first = 0;
        for (size_t page = 0; page < pageIndexCounts.size(); ++page) {
            const int32_t count = pageIndexCounts[page];
            // A strip of count indices makes count - 2 triangles. Indices rise within a page, so
            // its first and last entries are also the lowest and highest vertex the call uses.
            if (count > 2 && cache->bindPage(uint32_t(page)) == 0)
                context->drawIndexedRange(IG_GFX_DRAW_TRIANGLE_STRIP, count - 2, first, indices[size_t(first)],
                    indices[size_t(first + count - 1)]);
            // Advanced for a page that was not drawn as well; otherwise the pages after it would
            // start at the wrong index.
            first += count;
        }
        context->setIndexArray(nullptr);
    }
    context->popMatrix(IG_GFX_MATRIX_STACK_MODELVIEW);
}

// ---- text along a street (kind 0x20)

bool TextLabel::buildStreetGeometry(GlyphCache& cache, const float up[3])
{
    if (!streetStrip)
        return false; // stays dirty until the owner sets a strip
    flags &= ~kGeometryDirty;
    // If the name fitted before and does not now, the return must still be true, since the
    // vertices have gone.
    const bool hadVertices = !vertices.empty();
    vertices.clear();
    const float pageWidth = float(cache.pageWidth()), pageHeight = float(cache.pageHeight());
    textWidth = pageWidth * string->width;
    textHeight = pageHeight * string->height;

    const uint32_t count = streetStrip->_numVerts;
    std::vector<igVec3f> strip(count);
    for (uint32_t i = 0; i < count; ++i)
        streetStrip->getPosition(i, strip[i]);
    // Advances are turned from shares of the page width into texels, the unit of textWidth; an
    // entry without a glyph keeps zero advances.
    std::vector<StreetGlyph> glyphs(string->count);
    for (uint32_t g = 0; g < string->count; ++g) {
        if (const Glyph* glyph = string->entries[g].glyph)
            glyphs[g] = { pageWidth * glyph->a, pageWidth * glyph->b, pageWidth * glyph->c };
    }
    StreetTextRequest request;
    request.strip = strip.data();
    request.count = count;
    request.scale = scale;
    request.textWidth = textWidth;
    request.textHeight = textHeight;
    request.glyphs = glyphs.data();
    request.glyphCount = string->count;
    request.up = { up[0], up[1], up[2] };
    bool flipped = false;
    std::vector<igVec3f> quads;
    const StreetTextResult result = layoutStreetText(request, flipped, quads);
    if (result == StreetTextResult::kNoRoom)
        flags |= kNoRoom;
    if (result != StreetTextResult::kBuilt)
        return hadVertices;
    // Kept as a flag because buildTexCoords() needs the direction later, and texturesMoved()
    // compares it with the one last used.
    if (flipped)
        flags |= kFlipped;
    else
        flags &= ~kFlipped;
    vertices.reserve(quads.size());
    for (const igVec3f& q : quads)
        vertices.push_back(Vertex { q.x, q.y, q.z, 0, 0 });
    // The vertices were made anew with zeroed texture coordinates, so these must be filled again
    // even if no glyph changed.
    flags |= kTexCoordsDirty;
    return true;
}
