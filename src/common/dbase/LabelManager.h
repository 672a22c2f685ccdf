// LabelManager: the label renderer. Owners of labels ask it once per frame to
// show each label they want visible, and it decides by fixed rules whether
// the label is visible: inside the screen, large enough, not covered by a
// label already listed, not while the view's altitude changes, not a second
// label of the same text. Listed labels fade in by 2 per second and out by 10
// per second; a label whose size changes by more than 5 % fades out by 4 per
// second and comes back at its new size. Graphics start-up makes the scene's
// manager; the quad-tree layer draw names the origin of the labels shown next,
// the frame passes give it the view and let it draw once per frame after all
// shows. The attribution overlay owns a second one. Main thread only.
//
// Overlap tests go through a coarse grid of the screen, so a frame with
// thousands of labels costs a few box tests per label, not one per pair; in
// a still view a label whose box and surroundings did not change keeps its
// last answer, and a view that only moves does not rebuild billboards.
#pragma once

#include "common/dbase/IntrusiveList.h"
#include "common/dbase/TextLabel.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

class GlyphCache;
class IndexArrayPool;
class VertexArrayPool;
class igVisualContext;

class LabelManager {
public:
    static constexpr float kShowRate = 2.0f; // alpha per second while shown
    static constexpr float kHideRate = 10.0f; // while not visible
    static constexpr float kRescaleRate = 4.0f; // while fading out for a new size
    static constexpr float kRescaleTolerance = 0.05f;
    // Far above any size the elements ask for, far below where float
    // vertices lose their meaning. Sizes that are not above 0 or not finite
    // are refused: a negative one would draw upside down and fade for ever.
    static constexpr float kLargestScale = 1e6f;
    static constexpr float kScreenEdge = 0.95f; // the box must overlap the inner 95 % of the screen
    static constexpr float kMinimumSizeRatio = 0.7225f; // (0.85 of the texel size) squared
    static constexpr float kListedAlpha = 0.1f; // alpha of a newly listed label, and the least that covers others
    static constexpr double kStillAltitude = 1e-9;

    explicit LabelManager(igVisualContext* context = nullptr);
    // Frees listed labels marked deleted and returns the arrays of the others
    // (their owners free them).
    ~LabelManager();
    LabelManager(const LabelManager&) = delete;
    LabelManager& operator=(const LabelManager&) = delete;

    TextLabel* createLabel();
    // Unlinks the label when listed and frees it with its glyph string.
    void freeLabel(TextLabel* label);
    // What an owner giving a label up calls: a listed label is marked deleted
    // and freed after the next draw, any other is freed now.
    void disposeLabel(TextLabel* label);

    // The anchor, in globe Cartesian coordinates, of the labels shown next;
    // draw() resets it to the origin.
    void setPosition(double x, double y, double z);
    // viewProjection: 16 doubles, row vectors; sizeFactor: label size times
    // the view's scaling ratio; up, right: 3 doubles each; altitudeChange:
    // this frame's change of the eye's altitude.
    void setView(
        const double* viewProjection, double sizeFactor, const double* up, const double* right, double altitudeChange);
    // Whether the label is listed for drawing in this frame.
    bool showLabel(TextLabel* label, float size, uint32_t iconGid, uint32_t colour, uint32_t kind);
    // Draws and ages the labels shown this frame.
    void draw(igVisualContext* context);

    // The glyph cache labels draw from (the global one unless set).
    void setGlyphCache(GlyphCache* cache) { cache_ = cache; }
    GlyphCache* glyphCache() const;

    uint32_t listedCount() const { return list_.size(); }
    TextLabel* firstListed() const { return list_.front(); }
    static TextLabel* nextListed(const TextLabel* label) { return List::next(label); }

    double positionX = 0.0;
    double positionY = 0.0;
    double positionZ = 0.0;

private:
    using List = IntrusiveList<TextLabel, &TextLabel::links>;
    static constexpr int kGridSide = 64; // cells across [-1, 1] in x and y

    bool canShow(const TextLabel* label) const;
    // Whether a listed label covers the label's box; `moved`: the box was
    // projected again in this frame.
    bool isOverlapped(TextLabel* label, bool moved) const;
    bool findOverlap(const TextLabel* label) const;
    void gridChanged();
    // Every alpha the manager sets goes through here (see isOverlapped).
    void setAlpha(TextLabel* label, float alpha);
    void insertLabel(TextLabel* label, bool changed);
    void unlinkLabel(TextLabel* label);
    void acquireArrays(TextLabel* label);
    void releaseArrays(TextLabel* label);
    void fillArrays(TextLabel* label);
    void destroyLabel(TextLabel* label);
    void countGroup(TextLabel* label, int delta);

    // The grid of listed labels' boxes.
    TextLabel::CellRange rangeOf(const FloatBoxQuery& box) const;
    void registerBox(TextLabel* label);
    void unregisterBox(TextLabel* label);

    List list_;
    float viewProjection_[16] = {};
    float up_[3] = { 0, 1, 0 };
    float right_[3] = { 1, 0, 0 };
    float sizeFactor_ = 1.0f;
    float altitudeChange_ = 0.0f;
    float viewSizeX_ = 800, viewSizeY_ = 600; // pixels, read with the view
    uint64_t viewStamp_; // changes whenever the view does; unique across managers
    uint64_t orientationStamp_; // changes whenever up or right does (billboards' geometry follows them)
    uint64_t gridVersion_; // changes whenever an overlap answer may; unique across managers
    std::unique_ptr<VertexArrayPool> vertexPool_;
    std::unique_ptr<IndexArrayPool> indexPool_;
    GlyphCache* cache_ = nullptr;
    std::unordered_map<uint32_t, std::vector<TextLabel*>> listedGroups_; // group id -> listed labels not deleted
    // A listed label's box as a cell holds it (kept equal to the label's).
    struct CellEntry {
        float minX, minY, maxX, maxY;
        TextLabel* label;
    };
    // A grid cell: its first few entries inline, so that the grid is one
    // flat array a frame walks through; a crowded cell moves them all to
    // the heap until it empties.
    struct Cell {
        static constexpr uint32_t kInline = 4;
        std::span<CellEntry> entries() { return spilled ? std::span<CellEntry>(more) : std::span(inline_, count); }
        std::span<const CellEntry> entries() const
        {
            return spilled ? std::span<const CellEntry>(more) : std::span<const CellEntry>(inline_, count);
        }
        void add(const CellEntry& entry);
        void remove(const TextLabel* label);

        uint32_t count = 0;
        bool spilled = false;
        CellEntry inline_[kInline];
        std::vector<CellEntry> more;
    };
    std::vector<Cell> cells_;
    std::vector<TextLabel*> unplaced_; // listed labels with an empty box: tested one by one
};
