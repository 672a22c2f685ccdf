// The line overlays the user controls through settings, drawn on the globe
// after the scene: a ring of an angular radius around a point, a measurement
// arc between two points, a polyline through placed control points with its
// running length, and the marks of the image overlay's latitude/longitude
// box. Each builds its vertex array once and again only when its inputs
// change. Vertices are floats relative to a double anchor, drawn with
// root.view.worldMatrixDP translated by (anchor - root.view.worldOrigin).
// Points are Cartesian on the unit globe. Main thread only.
#pragma once

#include "common/base/Vec3d.h"

#include <array>
#include <cstdint>
#include <functional>

class igVertexArray;
class igVisualContext;

class GlobeOverlays {
public:
    static constexpr int kRingVertices = 82; // a 10-vertex radius line, then 72 ring points
    static constexpr int kRadiusLineVertices = 10;
    static constexpr int kRingPoints = 72;
    static constexpr int kArcVertices = 180;
    static constexpr int kMaxControls = 65;
    static constexpr int kSegmentVertices = 20;
    static constexpr int kBoxVertices = 44; // 22 separate lines

    // Ground height above the unit sphere at a globe point (longitude/180,
    // latitude/180); the box's marks stand on it.
    using Elevation = std::function<double(double x, double y)>;

    explicit GlobeOverlays(igVisualContext* context, Elevation elevation = {});
    ~GlobeOverlays();
    GlobeOverlays(const GlobeOverlays&) = delete;
    GlobeOverlays& operator=(const GlobeOverlays&) = delete;

    // Appends the great-circle arc from p to q, relative to p, with the
    // radius going linearly from |p| to |q|: n = 2 + trunc(angle x 178 / pi)
    // vertices, at most max and at most what the array has left. Returns the
    // next free index. Zero vectors append nothing; equal or opposite ends
    // take any axis that is perpendicular.
    static int appendArc(igVertexArray* array, int first, const Vec3d& p, const Vec3d& q, int max);

    // centre: unit vector; radius in radians (0 draws nothing).
    void drawRing(const Vec3d& centre, double radius);
    void drawMeasurementArc(const Vec3d& begin, const Vec3d& end);
    // The newest control point and the control count.
    void drawPolyline(const Vec3d& point, int controls, bool edit);
    // Degrees.
    void drawLatLonBox(double north, double south, double east, double west);

    // What was built, for tests and tools.
    igVertexArray* ring() const { return ring_; }
    int ringVertices() const { return ringCount_; }
    igVertexArray* arc() const { return arc_; }
    int arcVertices() const { return arcCount_; }
    int polylinePoints() const { return pointCount_; }
    igVertexArray* segment(int i) const { return segments_[static_cast<size_t>(i)]; }
    int segmentVertices(int i) const { return segmentCounts_[static_cast<size_t>(i)]; }
    igVertexArray* box() const { return box_; }
    const Vec3d& boxCentre() const { return boxCentre_; }
    int boxBuilds() const { return boxBuilds_; }
    int ringBuilds() const { return ringBuilds_; }
    int arcBuilds() const { return arcBuilds_; }

private:
    void drawAnchored(igVertexArray* array, int type, int primitives, const Vec3d& anchor, uint32_t color);

    igVisualContext* context_;
    Elevation elevation_;

    igVertexArray* ring_ = nullptr;
    Vec3d ringCentre_;
    double ringRadius_ = 0.0;
    int ringCount_ = 0;
    int ringBuilds_ = 0;

    igVertexArray* arc_ = nullptr;
    Vec3d arcBegin_;
    Vec3d arcEnd_;
    int arcCount_ = 0;
    int arcBuilds_ = 0;

    std::array<Vec3d, kMaxControls> points_ {};
    int pointCount_ = 0;
    std::array<igVertexArray*, kMaxControls> segments_ {}; // segment i runs from point i to i + 1
    std::array<int, kMaxControls> segmentCounts_ {};
    std::array<double, kMaxControls> lengths_ {}; // cumulative, earth radii

    igVertexArray* box_ = nullptr;
    bool boxStreaming_ = false;
    Vec3d boxCentre_;
    int boxCount_ = 0;
    int boxBuilds_ = 0;
};
