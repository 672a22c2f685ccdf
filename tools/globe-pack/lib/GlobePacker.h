// GlobePacker: turns the public sources into a globe database folder: the
// database root, quadtree packets, terrain packets, imagery tiles and
// drawables packets, each scrambled with the root's key, flat and terrain
// packets zlib-wrapped, and named by their requests (PackFolder.h).
//
// The tree: a node exists for every tile that touches the globe
// (|latitude| < 90) and the window, down to the deepest level anything is
// packed at. Quadtree packets span four levels: a packet rooted at level 4k
// holds its subtree down to level 4k + 4, whose nodes with children continue
// in packets of their own. Imagery covers levels 0 to imageLevels; terrain
// packets sit at the even levels up to terrainLevels, each with the meshes
// of its tile's quadrants and of its children's quadrants; map layers sit
// at vectorLevel, one channel a kind of layer.
//
// Single-threaded; progress lines go to the progress stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace globepack {

// Drawables channels of the packed layers.
enum PackChannel : uint16_t {
    kChannelCoastlines = 1,
    kChannelBorders = 2,
    kChannelRivers = 3,
    kChannelIslands = 4, // closed shore rings as areas
    kChannelPlaces = 5,
};

constexpr int kImageryTilePixels = 256;
// Cells along a mesh's side. Twenty meshes of 16 x 16 cells (17 x 17
// vertices and 512 faces, 4,850 bytes each) fill 97,000 of the 131,072 bytes
// a packet may inflate to; 18 is the most that fits.
constexpr int kDefaultMeshCells = 16;
constexpr int kMaxMeshCells = 18;
constexpr int kQuadTreePacketLevels = 4;
// The deepest imagery level cut from a picture: the level is sampled whole
// (8192 x 8192 pixels at level 5, 200 MB), and the packaged pictures are
// sharp to level 4 at most. Colour tiles need no picture and go deeper.
constexpr int kMaxPictureLevels = 5;
constexpr int kMaxColourTileLevels = 12;
constexpr uint16_t kPackVersion = 1; // data version of every packed item

struct PackOptions {
    std::string outDir;
    // Sources; empty paths leave that part out.
    std::string imagePath = "/usr/share/marble/data/maps/earth/bluemarble/bluemarble.jpg";
    std::string elevationDir = "/usr/share/marble/data/maps/earth/srtm";
    std::string markersPath = "/usr/share/xplanet/markers/earth";
    std::string gmt = "gmt"; // empty: no coastlines, borders or rivers
    int imageLevels = -1; // deepest imagery level; -1: the source's resolution
    int terrainLevels = 6; // deepest terrain packet level (even)
    int vectorLevel = 3;
    int meshCells = kDefaultMeshCells;
    bool seaFloor = false; // keep heights below 0 m
    bool colourTiles = false; // flat tiles whose colour names level, column, row
    int jpegQuality = 85;
    // Degrees: only tiles touching this box are packed.
    double west = -180, south = -90, east = 180, north = 90;
    uint64_t seed = 0x676c6f6265; // of the scrambling key
    int32_t rootVersion = 4; // the database root's request version
    std::string rootBody; // settings text; empty: kDefaultRootBody
    bool wrapRootBody = true;
    std::FILE* progress = stderr; // null: quiet
};

// The settings text of a root when none is given, in the registry's text
// form: the layer definitions of the channels the packer writes.
extern const char* const kDefaultRootBody;

struct PackSummary {
    int quadtreePackets = 0;
    int terrainPackets = 0;
    int imageryTiles = 0;
    int drawablesPackets = 0;
    int droppedElements = 0; // map elements that fitted no packet
};

// Packs the folder (created when missing). False, with a message on stderr,
// when a source cannot be read or a file cannot be written.
bool packGlobe(const PackOptions& options, PackSummary* summary = nullptr);

// The flat colour of a tile in colour-tile mode: red 16 x level + 8, green
// 16 x (column mod 16) + 8, blue 16 x (row mod 16) + 8, row 0 at the bottom;
// 16 steps apart, so JPEG's error never blurs one into the next.
void tileColour(int level, uint32_t column, uint32_t row, uint8_t rgb[3]);
// The deepest imagery level a source picture of the given width (the whole
// globe's longitude) supports: tiles at least as sharp as the picture.
int imageLevelsFor(int sourceWidth);

} // namespace globepack
