// Vectors: the map layers the packer draws from. Coastlines, borders and
// rivers come from GMT's coastline tool dumping its multisegment text over
// the GSHHG and DCW data ("> header" lines start a segment, each other line
// is "longitude latitude"); sites from xplanet's marker file ("latitude
// longitude "text" key=value ... # comment").
//
// GMT cuts every line at the edges of its 20-degree bins; the pieces meet
// at identical end points, so they are stitched back into whole lines, and
// a line that comes back to its start is a closed ring (an island, a lake).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace globepack {

struct GeoPoint {
    double longitude = 0; // degrees
    double latitude = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

struct GeoLine {
    std::vector<GeoPoint> points;
    bool closed = false; // last point equals the first
};

struct Marker {
    std::string name; // UTF-8, as written in the file
    GeoPoint where;
};

// The segments of a multisegment text; lines that are not two numbers are skipped.
std::vector<GeoLine> parseMultisegment(std::string_view text);
// Joins segments whose end point equals another's start point.
std::vector<GeoLine> stitchSegments(std::vector<GeoLine> segments);

// Runs gmt (found on PATH, or the path given) with the arguments and returns
// its standard output; nothing when it cannot be started or fails.
std::optional<std::string> runGmt(const std::string& gmt, const std::vector<std::string>& arguments);

// The markers of an xplanet marker text. The name is the quoted text up to a
// time-format code ("%H:%M ..."), which xplanet would fill in when drawing.
std::vector<Marker> parseMarkers(std::string_view text);

// The whole of a text file; nothing when it cannot be read.
std::optional<std::string> readTextFile(const std::string& path);

} // namespace globepack
