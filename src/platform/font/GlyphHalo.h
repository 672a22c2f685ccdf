// GlyphHalo: the outline of a glyph's halo, the region within a pen radius of
// the glyph's ink. Each contour of the glyph is offset on its outer side
// (away from the ink) by the radius, lines as lines and quadratic curves as
// curves, with round joins where the offset opens a gap and a join through
// the contour's own corner where the offsets overlap; filled with the
// non-zero rule, the offsets of all contours cover the ink grown by the
// radius (a hole narrower than the pen fills in).
//
// This is the region a round-join stroke of the same radius covers together
// with the ink, which is all the cell's coverage plane needs, built without
// the stroker's per-segment trigonometry. The outer side is taken from the
// orientation of the whole outline, as fonts draw every contour of a glyph
// in one sense and holes, inside them, in the other. Where a contour runs
// against that sense outside every other (a broken face), both sides of
// every contour are offset, the outer forwards and the inner backwards: a
// ring of the pen's width around each edge, the ink left to the caller's
// body plane. One builder serves one thread; it keeps its arrays between
// glyphs.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdint>
#include <vector>

namespace font {

class GlyphHalo {
public:
    // Flatness of the round joins and of cubic curves, in pixels: the most
    // a chord lies off the curve it stands for. Quadratic curves stay
    // curves, split where they turn more than kMaxConicTurn.
    static constexpr double kTolerance = 1.0 / 16;
    static constexpr double kMaxConicTurn = 3.14159265358979323846 / 6;

    // Builds the halo of `glyph` (26.6 pixels, non-zero fill) at `radius`
    // pixels. False when the outline cannot be read; an empty outline gives
    // an empty halo.
    bool build(const FT_Outline& glyph, double radius);
    // The halo built last; valid until the next build.
    FT_Outline* outline() { return &outline_; }

private:
    struct Point {
        double x, y;
    };
    // A line or a quadratic curve from `from` to the next piece's `from`.
    struct Piece {
        Point from;
        Point control;
        bool curved;
    };
    static int moveTo(const FT_Vector* to, void* user);
    static int lineTo(const FT_Vector* to, void* user);
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user);
    static int cubicTo(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user);
    void addLine(Point to);
    void addConic(Point control, Point to);
    void offsetContour();
    void offsetSide(double side);
    void emit(double x, double y, char tag = FT_CURVE_TAG_ON);
    void endContour();

    double radius_ = 0;
    double side_ = 1; // +1 when the ink lies left of the contours' direction
    bool bothSides_ = false; // a contour runs against the glyph's sense outside any other
    double tolerance_ = kTolerance; // of this attempt
    double arcStep_ = 0; // the largest turn one chord of a round join takes
    double cosArcStep_ = 1;
    double sinArcStep_ = 0;
    std::vector<Piece> contour_; // the contour being read
    Point last_ {}; // its pen position
    std::vector<FT_Vector> points_;
    std::vector<char> tags_;
    std::vector<short> ends_;
    FT_Outline outline_ {};
};

} // namespace font
