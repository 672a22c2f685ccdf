/*
 * Builds a folder of scrambled packets for a quadtree of globe tiles from a picture, height tiles,
 * map lines and markers. run checks the options, makes the key, loads the sources and settles
 * maxLevel_, which exists() needs before collect can list the tiles. Imagery, terrain and vector
 * stages then write their packets, and packQuadTree describes what each node has. It reads
 * written_, filled by packVectors, so the vector stage has to come first. A stage reports failure
 * with false, which ends the run.
 */
#include "GlobePacker.h"

#include "DatabaseRootWriter.h"
#include "DrawablesPacket.h"
#include "Elevation.h"
#include "ImageIo.h"
#include "PackFolder.h"
#include "QuadTreePacketWriter.h"
#include "TerrainPacketWriter.h"
#include "Vectors.h"

#include "common/dbase/QuadTreePacket.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace globepack {

// One layer definition per channel the packer writes. The program reads the
// values by position: 0 the title, 1 the layer's own weight, 2 its channel,
// 3 whether the layers pane lists it, 4 the legend setting that shows or
// hides it (empty: its own weight alone). Borders follow the legend's
// "borders" switch; coastlines, rivers, island areas and places are shown
// at their own weight.
const char* const kDefaultRootBody = "[export] {\n"
                                     " [layers] {\n"
                                     "  [coastlines] { <mwString> [title] \"Coastlines\" <mwFloat> [weight] 1"
                                     " <mwInt> [channel] 1 <mwBool> [listed] 1 <mwString> [legend] \"\" }\n"
                                     "  [borders] { <mwString> [title] \"Borders\" <mwFloat> [weight] 1"
                                     " <mwInt> [channel] 2 <mwBool> [listed] 1 <mwString> [legend] \"borders\" }\n"
                                     "  [rivers] { <mwString> [title] \"Rivers\" <mwFloat> [weight] 1"
                                     " <mwInt> [channel] 3 <mwBool> [listed] 1 <mwString> [legend] \"\" }\n"
                                     "  [islands] { <mwString> [title] \"Islands\" <mwFloat> [weight] 1"
                                     " <mwInt> [channel] 4 <mwBool> [listed] 1 <mwString> [legend] \"\" }\n"
                                     "  [places] { <mwString> [title] \"Places\" <mwFloat> [weight] 1"
                                     " <mwInt> [channel] 5 <mwBool> [listed] 1 <mwString> [legend] \"\" }\n"
                                     " }\n"
                                     " [style] { }\n"
                                     "}\n";

namespace {

constexpr double kEarthRadiusMetres = 6378137.0; // the program's default planet radius
constexpr uint8_t kProviderNone = 0;

// A quadtree cell in units of 180 degrees: level 0 is the square from -1 to 1, columns count from
// the west and rows from the south. Latitudes only reach from -0.5 to 0.5, so the top and bottom
// quarters lie off the globe. The default ordering lets tiles serve as map keys.
struct Tile {
    int level = 0;
    uint32_t column = 0;
    uint32_t row = 0;
    friend auto operator<=>(const Tile&, const Tile&) = default;

    double size() const { return std::ldexp(2.0, -level); }
    double x0() const { return column * size() - 1; }
    double y0() const { return row * size() - 1; }
    // Digits run counter-clockwise from the south-west. Column 1, row 0 with digit 2 gives column
    // 3, row 1.
    Tile child(int digit) const
    {
        const uint32_t dx = (digit == 1 || digit == 2) ? 1 : 0, dy = (digit == 2 || digit == 3) ? 1 : 0;
        return { level + 1, 2 * column + dx, 2 * row + dy };
    }
};

// Prints "what: done/total" lines, at most every tenth of the way.
class Progress {
public:
    Progress(std::FILE* out, const char* what, size_t total)
        : out_(out)
        , what_(what)
        , total_(total)
    {
    }
    void step()
    {
        ++done_;
        if (!out_ || total_ == 0)
            return;
        // With 25 steps the first line appears at step 3, where 30 / 25 reaches 1; with ten or
        // fewer, every step prints. The last step prints in any case.
        const size_t tenth = done_ * 10 / total_;
        if (tenth != shown_ || done_ == total_) {
            shown_ = tenth;
            std::fprintf(out_, "globe-pack: %s %zu/%zu\n", what_, done_, total_);
            std::fflush(out_);
        }
    }

private:
    std::FILE* out_;
    const char* what_;
    size_t total_;
    size_t done_ = 0;
    size_t shown_ = 0;
};

// Holds the state of one run: tiles_, layers_ and written_ are filled and not cleared, so
// packGlobe makes a new Packer for each call. The options are kept by reference and must outlive
// it.
class Packer {
public:
    explicit Packer(const PackOptions& options)
        : o_(options)
    {
    }

    bool run(PackSummary& summary);

private:
    // Strict comparisons leave out a tile that only shares an edge with a pole: at level 2, rows 1
    // and 2 qualify and rows 0 and 3 do not.
    bool touchesGlobe(const Tile& t) const { return t.y0() < 0.5 && t.y0() + t.size() > -0.5; }
    // Fails for the tiles of levels 0 and 1, which reach past the poles; from level 2 on, tile
    // edges fall on the poles and it agrees with touchesGlobe.
    bool insideGlobe(const Tile& t) const { return t.y0() >= -0.5 && t.y0() + t.size() <= 0.5; }
    bool touchesWindow(const Tile& t) const
    {
        const double west = t.x0() * 180, east = (t.x0() + t.size()) * 180;
        const double south = t.y0() * 180, north = (t.y0() + t.size()) * 180;
        return west <= o_.east && east >= o_.west && south <= o_.north && north >= o_.south;
    }
    // The root is kept whatever the window, so the tree has a start. Below it, a tile that fails
    // these tests has no child that passes them, which lets collect stop there.
    bool exists(const Tile& t) const
    {
        return t.level == 0 || (t.level <= maxLevel_ && touchesGlobe(t) && touchesWindow(t));
    }
    bool hasChildren(const Tile& t) const
    {
        for (int d = 0; d < 4; ++d) {
            if (exists(t.child(d)))
                return true;
        }
        return false;
    }
    bool hasTerrain(const Tile& t) const { return terrain_ && t.level % 2 == 0 && t.level <= o_.terrainLevels; }
    void collect(const Tile& t, std::vector<Tile>& out) const
    {
        if (!exists(t))
            return;
        out.push_back(t);
        for (int d = 0; d < 4; ++d)
            collect(t.child(d), out);
    }

    bool write(const std::string& name, const Bytes& bytes)
    {
        if (name.empty() || !writePackFile(o_.outDir, name, bytes)) {
            std::fprintf(
                stderr, "globe-pack: cannot write %s/%s: %s\n", o_.outDir.c_str(), name.c_str(), std::strerror(errno));
            return false;
        }
        return true;
    }
    // Wraps (when asked), scrambles and writes a packet.
    bool writePacket(const CacheNodeId& id, Bytes packet, bool wrap)
    {
        if (wrap) {
            std::optional<Bytes> wrapped = wrapPacket(packet);
            if (!wrapped) {
                std::fprintf(stderr, "globe-pack: a packet does not fit the wrapper\n");
                return false;
            }
            packet = std::move(*wrapped);
        }
        // Scrambling comes after wrapping, and a reader must undo them in the opposite order. key_
        // has to be set by now; run does so before any stage.
        scramble(packet, key_);
        return write(packetFileName(id), packet);
    }

    bool packImagery(PackSummary& summary);
    bool packTerrain(PackSummary& summary);
    bool packVectors(PackSummary& summary);
    bool packQuadTree(PackSummary& summary);
    bool packRoot();

    std::optional<PackedMesh> mesh(const Tile& t) const;
    Tile tileOf(double longitude, double latitude, int level) const;
    void addLine(const GeoLine& line, uint16_t channel);

    const PackOptions& o_;
    Bytes key_;
    int imageLevels_ = -1; // -1: no imagery
    bool terrain_ = false;
    bool vectors_ = false;
    int maxLevel_ = 0;
    std::optional<RgbImage> source_;
    std::optional<ElevationGrid> elevation_;
    std::vector<Tile> tiles_; // every node, preorder
    std::map<std::pair<Tile, uint16_t>, std::vector<DrawableElement>> layers_; // by tile and channel
    std::map<Tile, std::vector<QuadLayer>> written_; // layers that made it into packets
};

// Finds the tile that contains a position. At level 3, 10 east and 50 north give 4.22 and 5.11,
// hence column 4, row 5. The clamp puts longitude 180, which would be index 8, into the last
// column.
Tile Packer::tileOf(double longitude, double latitude, int level) const
{
    const double n = std::ldexp(1.0, level);
    const auto index = [&](double unit) { return uint32_t(std::clamp(std::floor((unit + 1) / 2 * n), 0.0, n - 1)); };
    return { level, index(longitude / 180), index(latitude / 180) };
}

// Samples the corners of a meshCells by meshCells grid, rows from the south. Tiles off the globe
// give no mesh; the window is not looked at here.
std::optional<PackedMesh> Packer::mesh(const Tile& t) const
{
    if (!insideGlobe(t))
        return std::nullopt;
    const int side = o_.meshCells + 1;
    std::vector<float> heights(size_t(side) * side);
    const double step = t.size() / o_.meshCells;
    for (int row = 0; row < side; ++row) {
        for (int column = 0; column < side; ++column) {
            double metres = elevation_->metresAt((t.x0() + column * step) * 180, (t.y0() + row * step) * 180);
            if (!o_.seaFloor)
                metres = std::max(metres, 0.0);
            heights[size_t(row) * side + column] = float(metres / kEarthRadiusMetres);
        }
    }
    return gridMesh(t.x0(), t.y0(), t.level, o_.meshCells, heights);
}

bool Packer::packImagery(PackSummary& summary)
{
    std::vector<Tile> tiles;
    std::copy_if(tiles_.begin(), tiles_.end(), std::back_inserter(tiles),
        [&](const Tile& t) { return t.level <= imageLevels_; });
    Progress progress(o_.progress, "imagery tiles", tiles.size());
    // The deepest level is sampled from the source; each coarser level
    // averages the one below, so no level aliases.
    std::vector<RgbImage> levels(size_t(imageLevels_) + 1);
    if (!o_.colourTiles) {
        const int n = kImageryTilePixels << imageLevels_;
        RgbImage& deepest = levels[size_t(imageLevels_)];
        deepest = RgbImage(n, n);
        const RgbImage& s = *source_;
        // The raster is a square covering latitudes 180 to -180, so the globe fills only its
        // middle half; the rows outside it are not sampled.
        for (int py = n / 4; py < 3 * n / 4; ++py) {
            const double latitude = 180.0 - (py + 0.5) * 360.0 / n;
            const double v = std::clamp((90.0 - latitude) / 180.0 * s.height - 0.5, 0.0, double(s.height - 1));
            const int y0 = int(v), y1 = std::min(y0 + 1, s.height - 1);
            const double tv = v - y0;
            for (int px = 0; px < n; ++px) {
                const double u = ((px + 0.5) / n) * s.width - 0.5;
                const double fu = std::floor(u);
                const double tu = u - fu;
                // Wraps round the 180-degree meridian: when the raster is finer than the source,
                // the first pixel has a negative u, and column -1 becomes the last one.
                const int x0 = (int(fu) % s.width + s.width) % s.width, x1 = (x0 + 1) % s.width;
                uint8_t* out = deepest.at(px, py);
                for (int c = 0; c < 3; ++c) {
                    const double top = s.at(x0, y0)[c] * (1 - tu) + s.at(x1, y0)[c] * tu;
                    const double bottom = s.at(x0, y1)[c] * (1 - tu) + s.at(x1, y1)[c] * tu;
                    out[c] = uint8_t(std::lround(top * (1 - tv) + bottom * tv));
                }
            }
        }
        for (int level = imageLevels_ - 1; level >= 0; --level) {
            const RgbImage& fine = levels[size_t(level) + 1];
            RgbImage& coarse = levels[size_t(level)];
            coarse = RgbImage(fine.width / 2, fine.height / 2);
            for (int y = 0; y < coarse.height; ++y) {
                for (int x = 0; x < coarse.width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const int sum = fine.at(2 * x, 2 * y)[c] + fine.at(2 * x + 1, 2 * y)[c]
                            + fine.at(2 * x, 2 * y + 1)[c] + fine.at(2 * x + 1, 2 * y + 1)[c];
                        // Adding 2 rounds to nearest: a sum of 10 gives 3, where plain division
                        // would give 2.
                        coarse.at(x, y)[c] = uint8_t((sum + 2) / 4);
                    }
                }
            }
        }
    }
    for (const Tile& t : tiles) {
        RgbImage tile(kImageryTilePixels, kImageryTilePixels);
        if (o_.colourTiles) {
            uint8_t rgb[3];
            tileColour(t.level, t.column, t.row, rgb);
            for (size_t i = 0; i < tile.pixels.size(); ++i)
                tile.pixels[i] = rgb[i % 3];
        } else {
            const RgbImage& level = levels[size_t(t.level)];
            // Raster rows run from the north; tile rows count from the south.
            const int top = int(((1u << t.level) - 1 - t.row) * kImageryTilePixels);
            const int left = int(t.column * kImageryTilePixels);
            for (int y = 0; y < kImageryTilePixels; ++y)
                std::memcpy(tile.at(0, y), level.at(left, top + y), size_t(kImageryTilePixels) * 3);
        }
        if (!writePacket(
                tileNodeId(5, kPackVersion, t.level, t.column, t.row), encodeJpeg(tile, o_.jpegQuality), false))
            return false;
        ++summary.imageryTiles;
        progress.step();
    }
    return true;
}

// Each packet serves two levels: slots 0 to 3 take the tile's children, slots 4 to 19 its
// grandchildren. Writing them at even levels alone therefore covers the levels below without
// overlap.
bool Packer::packTerrain(PackSummary& summary)
{
    std::vector<Tile> tiles;
    std::copy_if(tiles_.begin(), tiles_.end(), std::back_inserter(tiles), [&](const Tile& t) { return hasTerrain(t); });
    Progress progress(o_.progress, "terrain packets", tiles.size());
    for (const Tile& t : tiles) {
        TerrainSlots slots;
        for (int q = 0; q < 4; ++q) {
            slots[size_t(q)] = mesh(t.child(q));
            // Grandchild q of child j: j = 2 and q = 3 give slot 15. At level 0 the children reach
            // past the poles and stay empty, while the eight grandchildren between the poles get
            // meshes.
            for (int j = 0; j < 4; ++j)
                slots[size_t(4 + 4 * j + q)] = mesh(t.child(j).child(q));
        }
        std::optional<Bytes> packet = writeTerrainPacket(slots);
        if (!packet) {
            std::fprintf(stderr, "globe-pack: the terrain of level %d tile %u,%u does not fit a packet\n", t.level,
                t.column, t.row);
            return false;
        }
        if (!writePacket(tileNodeId(7, kPackVersion, t.level, t.column, t.row), std::move(*packet), true))
            return false;
        ++summary.terrainPackets;
        progress.step();
    }
    return true;
}

// Cuts a line into pieces that each start in one tile of the map layers'
// level; a piece ends with the first point outside its tile, so the pieces
// of neighbouring tiles still meet.
void Packer::addLine(const GeoLine& line, uint16_t channel)
{
    const auto point = [](const GeoPoint& p) { return GlobePoint { p.longitude / 180, p.latitude / 180, 0 }; };
    std::vector<GlobePoint> piece { point(line.points[0]) };
    Tile current = tileOf(line.points[0].longitude, line.points[0].latitude, o_.vectorLevel);
    const auto flush = [&]() {
        // Drops a lone point, which makes no line, and pieces in tiles outside the window.
        if (piece.size() >= 2 && exists(current)) {
            DrawableElement e;
            e.points = piece;
            layers_[{ current, channel }].push_back(std::move(e));
        }
    };
    for (size_t i = 1; i < line.points.size(); ++i) {
        piece.push_back(point(line.points[i]));
        const Tile next = tileOf(line.points[i].longitude, line.points[i].latitude, o_.vectorLevel);
        if (next != current) {
            flush();
            // Starting with the previous point stores the crossing segment in both tiles. With A
            // and B in one tile and C and D in the next, the pieces are A B C and B C D. A tile
            // that a long segment merely passes over gets no piece.
            piece = { point(line.points[i - 1]), point(line.points[i]) };
            current = next;
        }
    }
    flush();
}

// Works in two steps: lines, island rings and markers are sorted into layers_ by tile and channel,
// then each entry becomes one packet. Only packets that were written are noted in written_, from
// which the quadtree takes its layer list.
bool Packer::packVectors(PackSummary& summary)
{
    if (!o_.gmt.empty()) {
        struct Layer {
            uint16_t channel;
            const char* option;
        };
        // GMT's pscoast selects shorelines with -W, national borders with -N1 and permanent major
        // rivers with -I1; -M makes it dump the points as text instead of a plot, and -Dc selects
        // the crude resolution.
        const Layer kLayers[] = { { kChannelCoastlines, "-W" }, { kChannelBorders, "-N1" }, { kChannelRivers, "-I1" } };
        for (const Layer& layer : kLayers) {
            const std::optional<std::string> text
                = runGmt(o_.gmt, { "pscoast", "-R-180/180/-90/90", "-Dc", layer.option, "-M" });
            if (!text) {
                std::fprintf(stderr, "globe-pack: %s pscoast %s failed\n", o_.gmt.c_str(), layer.option);
                return false;
            }
            for (const GeoLine& line : stitchSegments(parseMultisegment(*text))) {
                addLine(line, layer.channel);
                // A closed coastline is also stored as an island area. The ring stays whole and
                // belongs to the tile of its first point, so it is left out when that tile is
                // outside the window, even if some of its coast was kept above.
                if (layer.channel == kChannelCoastlines && line.closed) {
                    const GeoPoint& first = line.points.front();
                    const Tile tile = tileOf(first.longitude, first.latitude, o_.vectorLevel);
                    if (!exists(tile))
                        continue;
                    DrawableElement area;
                    for (const GeoPoint& p : line.points)
                        area.points.push_back({ p.longitude / 180, p.latitude / 180, 0 });
                    area.points.pop_back(); // a ring closes by itself
                    layers_[{ tile, kChannelIslands }].push_back(std::move(area));
                }
            }
        }
    }
    if (!o_.markersPath.empty()) {
        const std::optional<std::string> text = readTextFile(o_.markersPath);
        if (!text) {
            std::fprintf(stderr, "globe-pack: cannot read %s\n", o_.markersPath.c_str());
            return false;
        }
        for (const Marker& m : parseMarkers(*text)) {
            const Tile tile = tileOf(m.where.longitude, m.where.latitude, o_.vectorLevel);
            if (!exists(tile))
                continue;
            DrawableElement site;
            site.name = m.name;
            site.points.push_back({ m.where.longitude / 180, m.where.latitude / 180, 0 });
            layers_[{ tile, kChannelPlaces }].push_back(std::move(site));
        }
    }
    Progress progress(o_.progress, "drawables packets", layers_.size());
    for (auto& [where, elements] : layers_) {
        const uint16_t channel = where.second;
        const uint32_t type = channel == kChannelIslands ? kDrawableAreas
            : channel == kChannelPlaces                  ? kDrawableSitesUtf8
                                                         : kDrawablePolyLines;
        // Elements no packet can hold (a name that is not short UTF-8, too
        // many points) are left out, and so are the last ones of a tile
        // whose packet would grow too large; the rest is still packed.
        summary.droppedElements
            += int(std::erase_if(elements, [&](const DrawableElement& e) { return !drawableElementFits(e, type); }));
        std::optional<Bytes> packet;
        // Unfit elements are gone by now, so only size can make the packet fail. Each round drops
        // the last element and builds the packet anew; the loop ends with a packet or with no
        // elements.
        while (!elements.empty() && !(packet = writeDrawablesPacket({ { type, 0, elements } }))) {
            elements.pop_back();
            ++summary.droppedElements;
        }
        if (packet) {
            if (!writePacket(
                    tileNodeId(3, kPackVersion, where.first.level, where.first.column, where.first.row, channel),
                    std::move(*packet), true))
                return false;
            // layers_ is ordered by tile and then channel, so a node's layers end up in ascending
            // channel order.
            written_[where.first].push_back({ channel, kPackVersion });
            ++summary.drawablesPackets;
        }
        progress.step();
    }
    return true;
}

bool Packer::packQuadTree(PackSummary& summary)
{
    // Tiles that start a quadtree packet. visit adds to the list while the loop runs, hence the
    // index and the copy of the tile: a growing vector would invalidate iterators and references.
    std::vector<Tile> roots { Tile {} };
    for (size_t next = 0; next < roots.size(); ++next) {
        const Tile root = roots[next];
        std::vector<PackedQuadNode> nodes;
        // The lambda receives itself as an argument in order to recurse. Nodes are stored before
        // their children, in digit order, which gives preorder.
        const auto visit = [&](const auto& self, const Tile& t) -> void {
            PackedQuadNode node;
            // Last level of this packet. A tile here that has children also becomes the root of a
            // further packet, so it appears in both.
            const bool edge = t.level == root.level + kQuadTreePacketLevels;
            for (int d = 0; d < 4; ++d) {
                if (exists(t.child(d)))
                    node.flags |= uint8_t(1 << d);
            }
            if (edge && (node.flags & kQuadChildMask)) {
                node.flags |= kQuadChildPacket;
                node.childPacketVersion = kPackVersion;
                roots.push_back(t);
            }
            if (t.level <= imageLevels_) {
                node.flags |= kQuadImagery;
                node.imageryVersion = kPackVersion;
                node.imageryProvider = kProviderNone;
                // Neighbours counter-clockwise from the south-west.
                static const int kAround[8][2]
                    = { { -1, -1 }, { 0, -1 }, { 1, -1 }, { 1, 0 }, { 1, 1 }, { 0, 1 }, { -1, 1 }, { -1, 0 } };
                const int64_t n = int64_t(1) << t.level;
                for (int k = 0; k < 8; ++k) {
                    // Columns wrap round the globe: at level 2, column 0 minus 1 gives 3. Rows do
                    // not, so beyond the top or bottom the version is 0, and the row test comes
                    // before exists because a row of -1 was cast to a huge value.
                    const int64_t column = ((int64_t(t.column) + kAround[k][0]) % n + n) % n;
                    const int64_t row = int64_t(t.row) + kAround[k][1];
                    const Tile neighbour { t.level, uint32_t(column), uint32_t(row) };
                    node.imageryNeighbours[size_t(k)] = row >= 0 && row < n && exists(neighbour) ? kPackVersion : 0;
                }
            }
            // Only even levels name a terrain packet; an odd level takes its
            // parent's, and a zero version there keeps its children from
            // claiming one.
            if (hasTerrain(t)) {
                node.flags |= kQuadTerrain;
                node.terrainVersion = kPackVersion;
            }
            if (auto found = written_.find(t); found != written_.end())
                node.layers = found->second;
            nodes.push_back(node);
            if (!(node.flags & kQuadChildPacket)) {
                for (int d = 0; d < 4; ++d) {
                    if (node.flags & (1 << d))
                        self(self, t.child(d));
                }
            }
        };
        visit(visit, root);
        std::optional<Bytes> packet = writeQuadTreePacket(nodes);
        if (!packet) {
            std::fprintf(stderr, "globe-pack: the quadtree of level %d tile %u,%u does not fit a packet\n", root.level,
                root.column, root.row);
            return false;
        }
        if (!writePacket(tileNodeId(2, kPackVersion, root.level, root.column, root.row), std::move(*packet), true))
            return false;
        ++summary.quadtreePackets;
    }
    if (o_.progress)
        std::fprintf(o_.progress, "globe-pack: quadtree packets %d\n", summary.quadtreePackets);
    return true;
}

bool Packer::packRoot()
{
    PackedDatabaseRoot root;
    root.quadtreeVersion = 1; // the quadtree node type's version
    root.databaseVersion = kPackVersion;
    root.key = key_;
    root.body = o_.rootBody.empty() ? kDefaultRootBody : o_.rootBody;
    root.wrapBody = o_.wrapRootBody;
    std::optional<Bytes> packet = writeDatabaseRoot(root);
    if (!packet) {
        std::fprintf(stderr, "globe-pack: the database root body cannot be packed\n");
        return false;
    }
    // Written without writePacket, because writeDatabaseRoot has scrambled the bytes already and
    // the key inside must stay readable.
    return write(databaseRootFileName(o_.rootVersion), *packet);
}

bool Packer::run(PackSummary& summary)
{
    if (o_.outDir.empty() || (mkdir(o_.outDir.c_str(), 0755) != 0 && errno != EEXIST)) {
        std::fprintf(stderr, "globe-pack: cannot make the folder %s: %s\n", o_.outDir.c_str(), std::strerror(errno));
        return false;
    }
    // West must not exceed east, so a window cannot cross the 180-degree meridian. Vector and
    // terrain levels end at 24; a negative image or terrain level passes, as it means automatic
    // choice or no terrain.
    if (!(o_.west <= o_.east && o_.south <= o_.north) || o_.vectorLevel < 0 || o_.vectorLevel > 24
        || o_.terrainLevels > 24 || o_.imageLevels > (o_.colourTiles ? kMaxColourTileLevels : kMaxPictureLevels)
        || o_.meshCells < 1 || o_.meshCells > kMaxMeshCells) {
        std::fprintf(stderr, "globe-pack: the window or the levels are out of range\n");
        return false;
    }
    key_ = makeScrambleKey(o_.seed);
    // Colour tiles take precedence, and the picture is then not read. Without either, imageLevels_
    // stays -1 and the imagery stage is skipped.
    if (o_.colourTiles) {
        imageLevels_ = o_.imageLevels < 0 ? 4 : o_.imageLevels;
    } else if (!o_.imagePath.empty()) {
        source_ = loadJpegFile(o_.imagePath);
        if (!source_) {
            std::fprintf(stderr, "globe-pack: cannot read the picture %s\n", o_.imagePath.c_str());
            return false;
        }
        imageLevels_
            = o_.imageLevels < 0 ? std::min(imageLevelsFor(source_->width), kMaxPictureLevels) : o_.imageLevels;
    }
    terrain_ = !o_.elevationDir.empty() && o_.terrainLevels >= 0;
    const int terrainLevels = o_.terrainLevels - o_.terrainLevels % 2; // packets sit at even levels
    vectors_ = !o_.gmt.empty() || !o_.markersPath.empty();
    // Tree depth is that of the deepest source. With imagery to 3, terrain levels of 5 and vectors
    // at 4, terrain packets go down to level 4 and the tree to level 5.
    maxLevel_ = std::max({ imageLevels_, terrain_ ? terrainLevels + 1 : 0, vectors_ ? o_.vectorLevel : 0 });
    if (terrain_) {
        // Meshes reach two levels below the last packet, where 2^(terrainLevels + 2) tiles span
        // 360 degrees. With 16 cells and level 4 that is 16 * 64 / 360, about 2.8 samples per
        // degree, so grid level 0 suffices.
        const double samplesPerDegree = o_.meshCells * std::ldexp(1.0, terrainLevels + 2) / 360.0;
        elevation_ = ElevationGrid::load(o_.elevationDir, elevationLevelFor(samplesPerDegree));
        if (!elevation_)
            return false;
    }
    collect(Tile {}, tiles_);
    if (imageLevels_ >= 0 && !packImagery(summary))
        return false;
    if (terrain_ && !packTerrain(summary))
        return false;
    if (vectors_ && !packVectors(summary))
        return false;
    // The root goes last: a folder whose packing failed has none, so no
    // reader takes a half-written tree for a database.
    return packQuadTree(summary) && packRoot();
}

} // namespace

// Counts are added to the caller's summary without resetting it, and after a failure it holds
// those reached so far.
bool packGlobe(const PackOptions& options, PackSummary* summary)
{
    PackSummary local;
    Packer packer(options);
    return packer.run(summary ? *summary : local);
}

// Colours repeat every 16 levels, columns or rows. Each value is the middle of a step of 16, so a
// small JPEG error still divides back to the same index: level 3, column 17, row 2 give 56, 24,
// 40.
void tileColour(int level, uint32_t column, uint32_t row, uint8_t rgb[3])
{
    rgb[0] = uint8_t(16 * (level % 16) + 8);
    rgb[1] = uint8_t(16 * (column % 16) + 8);
    rgb[2] = uint8_t(16 * (row % 16) + 8);
}

// Smallest level whose raster is at least as wide as the source: four times a tile's width gives
// level 2. Sources no wider than a tile give 0, and the limit of 12 bounds the shift.
int imageLevelsFor(int sourceWidth)
{
    int level = 0;
    while ((kImageryTilePixels << level) < sourceWidth && level < 12)
        ++level;
    return level;
}

} // namespace globepack
