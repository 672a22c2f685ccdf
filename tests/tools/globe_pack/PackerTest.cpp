// The packer over a small window of the real sources: every node a quadtree
// packet names must be in the folder and readable by the program's readers,
// under the name the fetcher asks for. Also the colour-tile mode, the
// source parsers and the height mapping.
#include "DrawablesPacket.h"
#include "Elevation.h"
#include "GlobePacker.h"
#include "ImageIo.h"
#include "PackFolder.h"
#include "PacketDump.h"
#include "Vectors.h"

#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"
#include "common/dbase/TerrainPacket.h"
#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

using namespace globepack;

namespace {

// Node source for the program's quadtree reader. The reader asks it for a node per reference; the
// test later looks the handle up in ids to learn which packet was meant and opens that file.
class FolderNodes : public PacketNodeSource {
public:
    ~FolderNodes() override
    {
        // Nodes are freed here and not in releaseNode, so a handle can be looked up for as long as
        // this object lives. The cast back matters: the memory came from new char[] and has to be
        // deleted as that.
        for (auto& [node, id] : ids)
            delete[] reinterpret_cast<char*>(node);
    }
    CacheNode* getNode(const CacheNodeId& id) override
    {
        // The handle is one raw byte, enough for a distinct address. No CacheNode is constructed
        // in it, so it may be compared and looked up but not dereferenced.
        auto* node = reinterpret_cast<CacheNode*>(new char[1]);
        ids[node] = id;
        return node;
    }
    void releaseNode(CacheNode*) override { }
    std::map<CacheNode*, CacheNodeId> ids;
};

// Gives each test its own temporary folder. Tests pack into it, call readRoot() and only then
// packet(), because the key that descrambles the packets comes out of the root.
class PackedFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/globe-pack-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Runs after a test stopped by a failed ASSERT as well, so the folder does not outlive it.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The descrambled (and inflated, where wrapped) bytes of a packed file.
    Bytes packet(const std::string& name, bool inflate)
    {
        Bytes bytes;
        // A function with a result cannot use the ASSERT macros, which return void. After a failed
        // read the function goes on with whatever bytes it has.
        EXPECT_TRUE(readPackFile(dir_, name, bytes)) << name;
        descrambleWithKey(bytes.data(), bytes.size(), root_.key.data(), root_.key.size());
        // Imagery tiles take this way out, being bare JPEG data with no wrapper to inflate.
        if (!inflate)
            return bytes;
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(inflatePacket(bytes.data(), bytes.size(), nullptr, &data, &length), kStatusSuccess) << name;
        // Copied because the buffer belongs to the decoder and goes back to it on the next line.
        Bytes out(data, data + length);
        releaseDecodedBuffer(data, nullptr);
        return out;
    }

    // Fills root_ from the folder. A failed ASSERT leaves this helper but not the calling test,
    // which carries on.
    void readRoot()
    {
        Bytes bytes;
        ASSERT_TRUE(readPackFile(dir_, "dbRoot.v4", bytes));
        ASSERT_EQ(decodeDatabaseRoot(bytes.data(), bytes.size(), root_), kStatusSuccess);
    }

    std::string dir_;
    DatabaseRoot root_;
};

// Walks the packed tree as the program would, collecting the name of each file a node refers to,
// and then compares that set with the folder. A reference without a file fails during the walk, a
// file without a reference in the comparison.
TEST_F(PackedFolder, EveryNodeTheQuadTreeNamesIsPackedAndReadable)
{
    PackOptions options;
    options.outDir = dir_;
    options.imageLevels = 3;
    options.terrainLevels = 4; // nodes down to level 5: the root packet hands over to packets at level 4
    options.vectorLevel = 3;
    options.west = 0, options.east = 40, options.south = 5, options.north = 40; // North Africa and the Mediterranean
    options.progress = nullptr;
    PackSummary summary;
    ASSERT_TRUE(packGlobe(options, &summary));
    EXPECT_EQ(summary.droppedElements, 0);
    readRoot();
    EXPECT_EQ(root_.body, kDefaultRootBody);
    const CacheNodeId rootId = rootQuadtreeId(root_);
    EXPECT_EQ(rootId, (CacheNodeId { { 0x01020001, 0, 0, 0 } }));

    // Walk every quadtree packet from the root through the program's reader.
    std::set<std::string> expected { "dbRoot.v4" };
    // Packets still to be read. They are taken from the back, but the order does not matter, since
    // results go into a set and counters.
    std::vector<CacheNodeId> pending { rootId };
    int imagery = 0, terrain = 0, layers = 0, places = 0;
    bool sawLand = false;
    while (!pending.empty()) {
        const CacheNodeId id = pending.back();
        pending.pop_back();
        const std::string name = packetFileName(id);
        expected.insert(name);
        Bytes stored;
        ASSERT_TRUE(readPackFile(dir_, name, stored)) << name;
        descrambleWithKey(stored.data(), stored.size(), root_.key.data(), root_.key.size());
        // One source per packet, because its handles mean something just while that packet's tree
        // is walked. Ids of child packets are copied into pending before it goes away.
        FolderNodes nodes;
        QuadTreeNode* top = createQuadTreeReferent(nodes, id, stored.data(), stored.size(), nullptr, nullptr);
        ASSERT_NE(top, nullptr) << name;
        // The lambda receives itself as self, since it cannot name itself. Here `at` is the
        // position of the node. An ASSERT inside ends just the current call, not the whole walk.
        const auto visit = [&](const auto& self, const QuadTreeNode* node, const CacheNodeId& at) -> void {
            if (node->imageryPresent) {
                int level = 0;
                uint32_t column = 0, row = 0;
                tileOfId(at, level, column, row);
                // The reader asks for no cache node for imagery; a node has just a flag and a
                // version. The tile's id is therefore built from the node's position.
                const std::string tile
                    = packetFileName(tileNodeId(5, uint16_t(node->imageryVersion), level, column, row));
                // True for a new name only, so a tile is decoded and counted once.
                if (expected.insert(tile).second) {
                    const Bytes jpeg = packet(tile, false);
                    uint8_t* pixels = nullptr;
                    int width = 0, height = 0;
                    ASSERT_EQ(
                        decodeJpegImage(jpeg.data(), jpeg.size(), nullptr, &pixels, &width, &height, 1, true, false),
                        kStatusSuccess)
                        << tile;
                    // The stored tile has 256 pixels a side; the decoder adds a border pixel at
                    // either end.
                    EXPECT_EQ(width, 258);
                    EXPECT_EQ(height, 258);
                    releaseDecodedBuffer(pixels, nullptr);
                    ++imagery;
                }
            }
            if (node->terrainNode) {
                const CacheNodeId t = nodes.ids.at(node->terrainNode);
                const std::string file = packetFileName(t);
                // Nodes of two neighbouring levels can refer to the same terrain packet, so the
                // name is checked before it is decoded again. Without this, terrain would count
                // references instead of files.
                if (expected.insert(file).second) {
                    Bytes bytes;
                    // Read by hand instead of through packet(), because createTerrainReferent
                    // inflates the wrapper itself and needs the bytes still wrapped.
                    ASSERT_TRUE(readPackFile(dir_, file, bytes)) << file;
                    descrambleWithKey(bytes.data(), bytes.size(), root_.key.data(), root_.key.size());
                    mwTerrainMesh** meshes = createTerrainReferent(t, bytes.data(), bytes.size(), nullptr, nullptr, {});
                    ASSERT_NE(meshes, nullptr) << file;
                    for (int slot = 0; slot < kTerrainMeshSlots; ++slot) {
                        // A slot may hold no mesh, so the pointer is tested before the box is
                        // read.
                        if (meshes[slot] && meshes[slot]->boxMax().x > -2) {
                            double minX, minY, minZ, maxX, maxY, maxZ;
                            meshes[slot]->getBounds(minX, minY, minZ, maxX, maxY, maxZ);
                            EXPECT_GE(minZ, 0.0) << file << " the sea surface is the floor";
                            // Heights are in units of the earth's radius, 6378137 m: 9000 m is
                            // about 0.00141, and the 1000 m used below about 0.000157.
                            EXPECT_LT(maxZ, 9000.0 / 6378137.0) << file;
                            sawLand = sawLand || maxZ > 1000.0 / 6378137.0; // the Alps, the Atlas
                        }
                    }
                    destroyTerrainReferent(meshes);
                    ++terrain;
                }
            }
            for (uint32_t k = 0; k < node->layerCount; ++k) {
                const CacheNodeId layer = nodes.ids.at(node->layerNodes[k]);
                const std::string file = packetFileName(layer);
                expected.insert(file);
                // Drawables are inflated first, since readDrawablesPacket parses the flat bytes.
                const Bytes flat = packet(file, true);
                const auto groups = readDrawablesPacket(flat.data(), flat.size());
                ASSERT_TRUE(groups) << file;
                ASSERT_EQ(groups->size(), 1u) << file;
                EXPECT_FALSE(groups->front().elements.empty()) << file;
                if (layer.channel() == kChannelPlaces) {
                    // Each comparison adds 0 or 1 to the count. The total must come to exactly 2
                    // later, so a place packed twice fails just as a missing one does.
                    for (const DrawableElement& e : groups->front().elements)
                        places += e.name == "Tunis" || e.name == "Cairo";
                }
                ++layers;
            }
            // A node that continues in another packet has its children there. The packet is queued
            // and the walk stops here; going on would look for children this packet does not hold.
            if (CacheNode* child = node->childPacket()) {
                pending.push_back(nodes.ids.at(child));
                return;
            }
            for (int d = 0; d < 4; ++d) {
                if (const QuadTreeNode* child = node->child(d)) {
                    // Builds the child's path: the parent's digits with the quadrant number d put
                    // in the place just after them. For a parent with digits 1, 3 and d = 2 this
                    // gives 1, 3, 2.
                    uint8_t digits[CacheNodeId::kMaxDigits];
                    for (uint32_t i = 0; i < CacheNodeId::kMaxDigits; ++i)
                        digits[i] = uint8_t(at.digit(i));
                    digits[at.digitCount()] = uint8_t(d);
                    // Type 2 and the versions are mere filling, as the walk uses just the digits
                    // of this id to find the tile's level, column and row.
                    self(self, child, makeCacheNodeId(2, 1, 1, at.digitCount() + 1u, digits, 0));
                }
            }
        };
        visit(visit, top, id);
        // Has to happen before nodes is destroyed, as the release is handed the source.
        releaseQuadTree(nodes, top);
    }
    EXPECT_GT(imagery, 0);
    EXPECT_GT(terrain, 0);
    EXPECT_GT(layers, 0);
    EXPECT_EQ(places, 2) << "Tunis and Cairo lie in the window";
    EXPECT_TRUE(sawLand);
    EXPECT_GT(summary.quadtreePackets, 1);

    // Nothing in the folder that no node names.
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        present.insert(entry.path().filename().string());
    // Compared as sets, so a failure in either direction shows: a stray file or a name without
    // one.
    EXPECT_EQ(present, expected);
    // The 1 is dbRoot.v4, which the summary does not count among its packets.
    EXPECT_EQ(int(present.size()),
        1 + summary.quadtreePackets + summary.terrainPackets + summary.imageryTiles + summary.drawablesPackets);

    // The dump tool reads every kind.
    for (const std::string& name : present) {
        std::string text;
        EXPECT_TRUE(dumpPacket(dir_, name, text)) << name << ": " << text;
    }
}

// In this mode a tile's colour follows from its level, column and row, so a tile stored under the
// wrong name shows up as a wrong colour. The other sources are switched off.
TEST_F(PackedFolder, ColourTilesNameTheirLevelColumnAndRow)
{
    PackOptions options;
    options.outDir = dir_;
    options.colourTiles = true;
    options.imageLevels = 2;
    options.elevationDir.clear();
    options.gmt.clear();
    options.markersPath.clear();
    options.progress = nullptr;
    ASSERT_TRUE(packGlobe(options));
    readRoot();
    const struct {
        int level;
        uint32_t column, row;
    } tiles[] = { { 0, 0, 0 }, { 1, 0, 0 }, { 1, 1, 1 }, { 2, 3, 1 }, { 2, 0, 2 } };
    for (const auto& t : tiles) {
        const auto image = decodeJpegBytes(packet(packetFileName(tileNodeId(5, 1, t.level, t.column, t.row)), false));
        ASSERT_TRUE(image);
        uint8_t rgb[3];
        tileColour(t.level, t.column, t.row, rgb);
        for (int c = 0; c < 3; ++c) {
            // JPEG is lossy, hence the tolerance of 3. Two opposite corners are sampled to see
            // that the one colour reaches across the tile.
            EXPECT_NEAR(image->at(0, 0)[c], rgb[c], 3) << t.level << " " << t.column << " " << t.row;
            EXPECT_NEAR(image->at(255, 255)[c], rgb[c], 3);
        }
    }
    // Rows at level 2 beyond the poles hold no tile.
    Bytes none;
    // A quadtree halves the side at each level, so level 2 has rows 0 to 3 and row 3 is the
    // outermost.
    EXPECT_FALSE(readPackFile(dir_, packetFileName(tileNodeId(5, 1, 2, 0, 3)), none));
}

TEST_F(PackedFolder, ASourceOrAFolderThatFailsFailsThePack)
{
    // Starts from a small pack, level 0 throughout and no GMT, and then applies one change. Change
    // runs last so that it can override these settings, and a failure can be put down to that
    // change.
    const auto with = [&](auto change) {
        PackOptions options;
        options.outDir = dir_;
        options.imageLevels = 0;
        options.terrainLevels = 0;
        options.vectorLevel = 0;
        options.gmt.clear();
        options.progress = nullptr;
        change(options);
        return options;
    };
    // The default marker file doubles as a bad input: it can be read but is no JPEG, and as a
    // plain file it cannot have an output folder below it.
    const struct {
        const char* name;
        PackOptions options;
    } cases[] = {
        { "a missing picture", with([](PackOptions& o) { o.imagePath = "/nonexistent/earth.jpg"; }) },
        { "a picture that is no JPEG", with([](PackOptions& o) { o.imagePath = o.markersPath; }) },
        { "a missing height folder", with([](PackOptions& o) { o.elevationDir = "/nonexistent"; }) },
        { "a GMT that is not there", with([](PackOptions& o) { o.gmt = "/nonexistent/gmt"; }) },
        { "a missing marker file", with([](PackOptions& o) { o.markersPath = "/nonexistent/earth"; }) },
        { "an output folder below a file", with([&](PackOptions& o) { o.outDir = o.markersPath + "/out"; }) },
        { "too dense meshes", with([](PackOptions& o) { o.meshCells = kMaxMeshCells + 1; }) },
        { "a picture level too deep to sample whole",
            with([](PackOptions& o) { o.imageLevels = kMaxPictureLevels + 1; }) },
        { "an empty window", with([](PackOptions& o) { o.west = 10, o.east = 5; }) },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(packGlobe(c.options)) << c.name;
        // Nothing half done passes for a database: without a root the folder serves nothing.
        Bytes root;
        EXPECT_FALSE(readPackFile(dir_, "dbRoot.v4", root)) << c.name;
    }
}

// A name the packet format cannot carry must cost that one element, not its group or the whole
// pack.
TEST_F(PackedFolder, APlaceNoPacketCanHoldLeavesItsNeighboursPacked)
{
    // The marker file and the output folder both lie under dir_, so TearDown removes them
    // together. The pack goes to its own subfolder, apart from its input.
    const std::string markers = dir_ + "/markers";
    {
        std::FILE* file = std::fopen(markers.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // One tile at level 0 holds them all; the middle name has a four-byte
        // character, which the readers would turn into an empty text.
        std::fputs("10 10 \"First\"\n20 20 \"Globe \xF0\x9F\x8C\x8D\"\n30 30 \"Last\"\n", file);
        // Closing writes out what stdio still buffers; the packer opens the file by its path and
        // would otherwise find it short.
        std::fclose(file);
    }
    PackOptions options;
    options.outDir = dir_ + "/out";
    options.imagePath.clear();
    options.elevationDir.clear();
    options.gmt.clear();
    options.markersPath = markers;
    options.vectorLevel = 0;
    options.progress = nullptr;
    PackSummary summary;
    ASSERT_TRUE(packGlobe(options, &summary));
    // A dropped element is counted but does not make packGlobe fail.
    EXPECT_EQ(summary.droppedElements, 1);
    Bytes root;
    ASSERT_TRUE(readPackFile(options.outDir, "dbRoot.v4", root));
    // The fixture's readRoot() and packet() look in dir_ itself, while this pack lies in a
    // subfolder, so their steps are repeated here with a local root.
    DatabaseRoot decoded;
    ASSERT_EQ(decodeDatabaseRoot(root.data(), root.size(), decoded), kStatusSuccess);
    Bytes stored;
    ASSERT_TRUE(readPackFile(options.outDir, packetFileName(tileNodeId(3, 1, 0, 0, 0, kChannelPlaces)), stored));
    descrambleWithKey(stored.data(), stored.size(), decoded.key.data(), decoded.key.size());
    uint8_t* flat = nullptr;
    size_t length = 0;
    ASSERT_EQ(inflatePacket(stored.data(), stored.size(), nullptr, &flat, &length), kStatusSuccess);
    // The groups are used after the flat buffer is released, so the parsed result has to own its
    // strings and points.
    const auto groups = readDrawablesPacket(flat, length);
    releaseDecodedBuffer(flat, nullptr);
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 1u);
    ASSERT_EQ(groups->front().elements.size(), 2u);
    // First and Last keep their order from the marker file, with the gap closed between them.
    EXPECT_EQ(groups->front().elements[0].name, "First");
    EXPECT_EQ(groups->front().elements[1].name, "Last");
}

TEST(GlobePackSources, GreyMapsToTheLegendsHeights)
{
    // The ends clamp: 300 gives the value of 255 and -4 that of 0. The last row tests
    // interpolation: 0.345 * 255 lies midway between the greys for 0.31 and 0.38, and since 0.38
    // is 0 m, -25 fits a straight line from -50 m.
    const struct {
        double grey, metres;
    } cases[] = {
        { 0, -9000 },
        { 0.38 * 255, 0 },
        { 0.45 * 255, 50 },
        { 0.95 * 255, 7000 },
        { 255, 8850 },
        { 300, 8850 },
        { -4, -9000 },
        { (0.31 + 0.38) / 2 * 255, -25 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR(greyToMetres(c.grey), c.metres, 1e-6) << c.grey;
    // Monotonic, so a brighter pixel is never lower ground.
    for (int g = 1; g < 256; ++g)
        EXPECT_GT(greyToMetres(g), greyToMetres(g - 1)) << g;
}

TEST(GlobePackSources, SegmentsStitchIntoLinesAndRings)
{
    // A ring repeats its first point at the end, and that point counts. The first case joins 1 1,
    // 2 1, 3 2 and again 1 1, which makes 4. Two open pieces share the point where they meet, so 2
    // + 2 points give 3.
    const struct {
        const char* name;
        const char* text;
        std::vector<size_t> pointCounts; // of the stitched lines
        std::vector<bool> closed;
    } cases[] = {
        { "pieces of one ring out of order", "> a\n1 1\n2 1\n> b\n3 2\n1 1\n> c\n2 1\n3 2\n", { 4 }, { true } },
        { "two open pieces in a row", "> a\n0 0\n1 0\n> b\n1 0\n2 0\n", { 3 }, { false } },
        { "a ring on its own and a junk line", "> r\n0 0\n1 0\n1 1\n0 0\n> x\n5 five\n", { 4 }, { true } },
        { "a segment of one point is dropped", "> a\n0 0\n> b\n4 4\n5 5\n", { 2 }, { false } },
        { "latitudes past the pole are skipped", "> a\n0 91\n0 0\n1 0\n", { 2 }, { false } },
        { "CR LF lines", "> a\r\n0 0\r\n1 0\r\n", { 2 }, { false } },
    };
    for (const auto& c : cases) {
        const std::vector<GeoLine> lines = stitchSegments(parseMultisegment(c.text));
        // Has to stop the test on a mismatch, because the loop below indexes the expected values
        // by line.
        ASSERT_EQ(lines.size(), c.pointCounts.size()) << c.name;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].points.size(), c.pointCounts[i]) << c.name;
            EXPECT_EQ(lines[i].closed, c.closed[i]) << c.name;
        }
    }
}

TEST(GlobePackSources, MarkersGiveNamesAsWritten)
{
    // Three of these lines yield markers. The comment, the latitude of 91, the single number, the
    // unclosed quote and the blank line give none, and neither does "%c", whose name is nothing
    // but a time code. The last line ends without a newline and still counts.
    const char* text = "# comment \"Nowhere\"\n"
                       "  4.63  -74.08 \"Bogot\xC3\xA1\"   timezone=America/Bogota # Colombia\n"
                       "-36.92  174.78 \"Auckland %H:%M %Z (%a)\"  timezone=Pacific/Auckland\n"
                       "91 0 \"Past the pole\"\n"
                       "12 \"One number\"\n"
                       "10 20 \"Unclosed\n"
                       "10 20 \"%c\"\n"
                       "\n"
                       "1.5 2.5 \"Plain\"";
    // Under a decimal-comma locale "4.63" is still four and a bit.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/install-deps generates de_DE.UTF-8";
    const std::vector<Marker> markers = parseMarkers(text);
    // The locale belongs to the whole process, so it is put back before the checks, where a failed
    // ASSERT would leave it set for later tests. It is restored from a copy because setlocale may
    // reuse the string it returned.
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(markers[0].name, "Bogot\xC3\xA1");
    EXPECT_DOUBLE_EQ(markers[0].where.latitude, 4.63);
    EXPECT_DOUBLE_EQ(markers[0].where.longitude, -74.08);
    // The time codes go, and so do the brackets around the last one and the space after the city's
    // name.
    EXPECT_EQ(markers[1].name, "Auckland");
    EXPECT_EQ(markers[2].name, "Plain");
}

TEST(GlobePackSources, TheInstalledSourcesAreThere)
{
    // The packer's defaults; the install script brings them (globe-data.txt).
    const PackOptions defaults;
    const auto picture = loadJpegFile(defaults.imagePath);
    ASSERT_TRUE(picture) << defaults.imagePath;
    EXPECT_EQ(picture->width, 2700);
    // Level 3 has 8 tiles across, 8 * 256 = 2048 pixels. A picture of just that width needs no
    // more, while 2700 goes on to level 4.
    EXPECT_EQ(imageLevelsFor(picture->width), 4);
    EXPECT_EQ(imageLevelsFor(2048), 3);
    const auto heights = ElevationGrid::load(defaults.elevationDir, 0);
    ASSERT_TRUE(heights);
    EXPECT_EQ(heights->width(), 1350);
    // Longitude comes first here, unlike in the marker file, where latitude does.
    EXPECT_GT(heights->metresAt(86.9, 27.9), 3000) << "the Himalaya";
    EXPECT_LT(heights->metresAt(-30, 0), 0) << "the Atlantic";
    EXPECT_TRUE(readTextFile(defaults.markersPath));
    // Starts the program, so a file that merely exists at that path does not pass.
    EXPECT_TRUE(runGmt(defaults.gmt, { "--version" }));
}

} // namespace
