// TextLabel: one short text (a place name, an area's name, a copyright line),
// optionally with an icon, drawn as textured quads from glyph pages. Its
// owner makes it with LabelManager::createLabel, sets it, and asks the manager
// to show it each frame; the manager decides whether it is visible and fades
// it in and out. Main thread only.
//
// Geometry: four vertices per glyph {x, y, z, u, v} relative to the anchor,
// and per glyph page one index run that draws every quad of that page as a
// single triangle strip, the quads joined by degenerate triangles.
#pragma once

#include "common/base/FloatBoxQuery.h"
#include "common/dbase/IntrusiveList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class GlyphCache;
class igIndexArray;
class igVertexArray;
class igVisualContext;
struct GeometryPoolBlock;
struct GlyphString;

class TextLabel {
public:
    // Flags.
    static constexpr uint32_t kStreetLabel = 0x1;
    static constexpr uint32_t kGeometryDirty = 0x4;
    static constexpr uint32_t kDeleted = 0x8; // the manager frees it after drawing
    static constexpr uint32_t kShown = 0x10; // shown in this frame
    static constexpr uint32_t kTexCoordsDirty = 0x100;
    static constexpr uint32_t kFlipped = 0x200; // street text reversed and turned 180 degrees
    static constexpr uint32_t kNoRoom = 0x400; // a street label whose strip has no length

    // Kinds, chosen per show.
    static constexpr uint32_t kLeft = 0x1; // text left of the reference point
    static constexpr uint32_t kRight = 0x2;
    static constexpr uint32_t kAbove = 0x4;
    static constexpr uint32_t kBelow = 0x8;
    static constexpr uint32_t kCentred = 0x10; // no effect: none of the four is centred
    static constexpr uint32_t kAlongStreet = 0x20;
    static constexpr uint32_t kSmall = 0x40; // text and icon at 80 %
    static constexpr uint32_t kDrawIcon = 0x100;
    static constexpr uint32_t kHidden = 0x200;
    static constexpr uint32_t kImmediate = 0x400; // size changes restart at alpha 0; altitude changes do not hide it
    static constexpr uint32_t kScreenLabel = 0x800; // no visibility tests
    static constexpr uint32_t kScreenUnits = 0x1000; // sizes are not converted from texels to globe units

    // Texts longer than this are cut: four 16-bit indices per glyph.
    static constexpr uint32_t kMaxGlyphs = 16383;

    struct Vertex {
        float x, y, z, u, v;
    };

    ~TextLabel();
    TextLabel(const TextLabel&) = delete;
    TextLabel& operator=(const TextLabel&) = delete;

    // Stores offset, street strip (not owned), text, anchor and kind; the
    // geometry becomes dirty and the group id is computed from the text.
    void set(const double offset[3], igVertexArray* streetStrip, std::u16string_view text, const double anchor[3],
        uint32_t kind);

    // Fields the owner and the manager use directly.
    ListLinks<TextLabel> links;
    bool listed = false;
    uint32_t iconGid = 0;
    uint32_t kind = 0;
    float scale = 1.0f;
    float alpha = 0.0f;
    float priority = 0.0f;
    uint32_t flags = 0;
    uint32_t colour = 0xffffffff; // alpha in the top byte
    std::u16string text;
    uint32_t groupId = 0;
    uint32_t listedGroupId = 0; // the group id the manager filed it under
    GlyphString* string = nullptr;
    GlyphCache* stringCache = nullptr; // the cache that made the string
    double anchor[3] = { 0, 0, 0 };
    float offset[3] = { 0, 0, 0 };
    std::vector<Vertex> vertices;
    // A billboard's first two and last two vertex positions, as buildGeometry
    // made them: project() reads them here, next to the other fields it
    // touches, and not from the vertex array.
    float ends[4][3] = {};
    std::vector<uint16_t> indices; // page runs, page 0 first
    std::vector<int32_t> pageIndexCounts; // one per glyph page
    igVertexArray* iconQuad = nullptr; // owned
    igVertexArray* streetStrip = nullptr; // the owner's
    FloatBoxQuery box; // normalised device coordinates
    float textWidth = 0, textHeight = 0; // texels
    float sizeRatio = 0;
    // The view the geometry and the screen box were made for (LabelManager
    // stamps), and what else the box depends on: while all of them hold, a
    // label of a still view is neither rebuilt nor projected again.
    uint64_t builtStamp = 0;
    uint64_t projectedStamp = 0;
    uint32_t projectedKind = 0;
    double projectedAnchor[3] = { 0, 0, 0 };
    Vec3d projectedOrigin;
    uint32_t texturedAt = UINT32_MAX; // the string's placement frame the texture coordinates follow
    bool texturedFlipped = false;

    // The kit arrays drawn from: borrowed from the manager's pools while
    // listed, or the label's own when it has more entries than a pool lends.
    GeometryPoolBlock* vertexBlock = nullptr;
    GeometryPoolBlock* indexBlock = nullptr;
    igVertexArray* ownVertices = nullptr;
    igIndexArray* ownIndices = nullptr;
    igVertexArray* drawVertices = nullptr;
    igIndexArray* drawIndices = nullptr;

    // Where the manager's overlap grid holds the box (cells, inclusive).
    struct CellRange {
        int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
        bool registered = false;
        bool empty = false; // in the list of empty boxes instead
        float box[4] = {}; // minX, minY, maxX, maxY as filed
    };
    CellRange cells;
    // The manager's last overlap answer and what it held for (the grid's
    // version and the count of text changes then).
    uint64_t overlapVersion = 0;
    uint64_t overlapTexts = 0;
    bool overlapped = false;

    // Counts changes of any label's text (main thread): another label's text
    // decides whether it covers this one.
    static uint64_t textChanges();

    // Geometry (the manager calls these while showing). buildGeometry answers
    // whether the positions changed; texture coordinates are kept while the
    // glyph count stays.
    bool buildGeometry(GlyphCache& cache, const float up[3], const float right[3]);
    void buildTexCoords(GlyphCache& cache);
    // Whether the glyphs moved in their pages since the coordinates were made.
    bool texturesMoved() const;
    bool buildIcon(const float up[3], const float right[3]);
    // sizeX, sizeY: the view's size in pixels; origin: the scene origin.
    void project(const float viewProjection[16], float sizeX, float sizeY, const Vec3d& origin);
    void draw(igVisualContext* context, GlyphCache* cache);

    // Sets bit in the flag word when on, clears it otherwise.
    void setFlag(uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

private:
    friend class LabelManager;
    TextLabel() = default;
    // The kind-0x20 branch of buildGeometry: the text laid along the street
    // strip (StreetTextLayout.h). A strip without length flags the label no
    // room; a text that does not fit gets no vertices.
    bool buildStreetGeometry(GlyphCache& cache, const float up[3]);
};

// h = 5h + unit over the text, wrapping.
uint32_t labelGroupId(std::u16string_view text);
// A colour whose alpha byte is scaled by a fade of `alpha` (0..255); the
// colour channels are kept.
uint32_t fadeColour(uint32_t colour, uint32_t alpha);
