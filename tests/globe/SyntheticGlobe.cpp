/*
 * Makes quadtree, terrain and layer packets in memory from one GlobeShape, without reading packet
 * bytes. The GlobeWorld constructor points gShape at its own shape and installs the three builders
 * before it makes the cache and its fetcher. SyncFetcher hands a node's owner a small block to
 * populate the node with; the builders ignore that block and work from the node's id. Quadtree
 * nodes name further terrain, layer and quadtree nodes, so a traversal and a delivery alternate
 * until nothing is queued. Since gShape and the installed builders are shared, one world should be
 * alive at a time.
 */
#include "SyntheticGlobe.h"

#include "common/base/BoundaryTagHeap.h"
#include "common/base/GlobeMath.h"
#include "common/base/MemoryBlock.h"
#include "common/base/Utf8.h"
#include "common/dbase/DrawablesPacket.h"
#include "common/dbase/QuadTreePacket.h"
#include "data/CacheNodetype.h"
#include "data/NodeTypeTable.h"
#include "globe/QuadTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <new>

namespace globetest {

namespace {

// Set by the GlobeWorld constructor and cleared by its destructor. The builders hold no state and
// reach the shape through this pointer; the quadtree and terrain builders return null while it is
// null.
GlobeShape* gShape = nullptr;

// Halves the box (-1, -1)-(1, 1) once per digit. Digits 0 and 3 keep the lower half in x, 0 and 1
// the lower half in y, so they run round the square from its low corner. Path {2} gives (0, 0)-(1,
// 1) and {2, 0} gives (0, 0)-(0.5, 0.5); an empty path leaves the whole box.
void tileBox(const Path& path, double (&box)[4])
{
    box[0] = -1, box[1] = -1, box[2] = 1, box[3] = 1;
    for (uint8_t digit : path) {
        const double cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
        if (digit == 0 || digit == 3)
            box[2] = cx;
        else
            box[0] = cx;
        if (digit == 0 || digit == 1)
            box[3] = cy;
        else
            box[1] = cy;
    }
}

// The loop stops at kMaxDigits even when the id reports a larger digit count.
Path pathOf(const CacheNodeId& id)
{
    Path path;
    for (uint32_t i = 0; i < id.digitCount() && i < CacheNodeId::kMaxDigits; ++i)
        path.push_back(static_cast<uint8_t>(id.digit(i)));
    return path;
}

// The two constant arguments are the same for all ids made here, so ids differ by type, path and
// channel alone.
CacheNodeId idOf(uint32_t type, const Path& path, uint16_t channel = 0)
{
    return makeCacheNodeId(type, 1, 1, static_cast<uint32_t>(path.size()), path.data(), channel);
}

// Takes the path by value, so callers can try several digits on one parent path without restoring
// it.
Path with(Path path, uint8_t digit)
{
    path.push_back(digit);
    return path;
}

// Each packet is a small tree of nodes placed in the arena the cache keeps for that node. make
// takes a reference with getNode for whatever it names, and release must give back exactly those;
// neither nodes nor layer arrays are freed one by one.
class QuadBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock&) override
    {
        BoundaryTagHeap* arena = cache.getNodeArena(&node);
        if (arena == nullptr || gShape == nullptr)
            return nullptr;
        const Path path = pathOf(node.id);
        // The packet's own depth is passed down unchanged, so make can tell how many levels below
        // the packet's root a tile lies.
        return make(cache, *arena, path, static_cast<int>(path.size()));
    }
    void destroyReferent(NodeCache& cache, CacheNode&, void* referent) override
    {
        release(cache, static_cast<QuadTreeNode*>(referent));
    }

private:
    QuadTreeNode* make(NodeCache& cache, BoundaryTagHeap& arena, const Path& path, int packetLevel)
    {
        const int depth = static_cast<int>(path.size());
        auto* node = new (arena.allocate(sizeof(QuadTreeNode))) QuadTreeNode();
        if (gShape->hasMesh) {
            // Terrain packets are named at even depths only. A tile at odd depth names its
            // parent's packet, whose later groups hold the children's quadrants: {0, 2, 1} asks
            // for {0, 2}.
            Path even = path;
            if (depth % 2 == 1)
                even.pop_back();
            node->terrainNode = cache.getNode(idOf(7, even));
        }
        if (gShape->layers) {
            const std::vector<uint16_t> channels = gShape->layers(path);
            if (!channels.empty()) {
                node->layerCount = static_cast<uint32_t>(channels.size());
                node->layerNodes = static_cast<CacheNode**>(arena.allocate(channels.size() * sizeof(CacheNode*)));
                for (size_t i = 0; i < channels.size(); ++i)
                    node->layerNodes[i] = cache.getNode(idOf(3, path, channels[i]));
            }
        }
        if (gShape->imagery) {
            node->imageryPresent = 1;
            node->imageryVersion = 7;
        }
        // Tested before the packet rule, so a tile at maxDepth has no children even where a new
        // packet would begin.
        if (depth >= gShape->maxDepth)
            return node;
        // With packetLevels 4 and a packet at depth 0, tiles at depths 0 to 3 get children in
        // place and those at depth 4 name a new packet. That packet has the same path and makes
        // the depth 4 tile again as its root. The first condition keeps a root from naming its own
        // packet when packetLevels is 0.
        if (depth > packetLevel && depth - packetLevel >= gShape->packetLevels) {
            node->children[0] = node->children[1] = QuadTreeNode::kPacketFormMark;
            node->children[2] = cache.getNode(idOf(2, path));
            return node;
        }
        for (uint8_t i = 0; i < 4; ++i)
            node->children[i] = make(cache, arena, with(path, i), packetLevel);
        return node;
    }

    // Follows the tree as make built it; a null node is the empty child slot of a leaf and ends
    // the recursion.
    void release(NodeCache& cache, QuadTreeNode* node)
    {
        if (node == nullptr)
            return;
        if (node->terrainNode)
            cache.releaseNode(node->terrainNode);
        for (uint32_t i = 0; i < node->layerCount; ++i)
            cache.releaseNode(node->layerNodes[i]);
        // Must come before the child loop: in this form the child slots hold marks and a cache
        // node, not quadtree nodes to recurse into.
        if (node->continuesInPacket()) {
            cache.releaseNode(node->childPacket());
            return;
        }
        for (int i = 0; i < 4; ++i)
            release(cache, node->child(i));
    }
};

// A terrain referent is an array of 20 owned mesh pointers, four quadrants for each of five tiles:
// the packet's tile, then its four children. Quadrant 1 of child 2 is in group 3, so it lies in
// slot 4 * 3 + 1 = 13.
class TerrainBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache&, CacheNode& node, MemoryBlock&) override
    {
        if (gShape == nullptr || !gShape->hasMesh)
            return nullptr;
        const Path path = pathOf(node.id);
        // The trailing parentheses zero the array, so quadrants without a mesh stay null and
        // destroyReferent can delete all 20 slots alike.
        auto** slots = new mwTerrainMesh*[20]();
        for (int group = 0; group < 5; ++group) {
            const Path tile = group == 0 ? path : with(path, static_cast<uint8_t>(group - 1));
            for (int q = 0; q < 4; ++q) {
                if (!gShape->hasMesh(tile, q))
                    continue;
                double box[4], whole[4];
                // A quadrant covers the same box as the child tile with that digit, so tileBox
                // serves both. The whole tile's low corner goes along because the mesh keeps its
                // positions relative to it.
                tileBox(with(tile, static_cast<uint8_t>(q)), box);
                tileBox(tile, whole);
                slots[4 * group + q] = new RecordingMesh(box[0], box[1], box[2], box[3], gShape->meshHeight,
                    static_cast<int>(tile.size()), pathText(tile) + "/" + std::to_string(q), whole[0], whole[1]);
            }
        }
        return slots;
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        auto** slots = static_cast<mwTerrainMesh**>(referent);
        for (int i = 0; i < 20; ++i)
            delete slots[i];
        delete[] slots;
    }
};

// Each layer packet holds one drawable that answers screen picks at distance 5. Its label tells
// path and channel: path {0, 2} on channel 3 gives "layer r02 c3".
class LayerBuilder final : public ReferentBuilder {
public:
    void* createReferent(NodeCache&, CacheNode& node, MemoryBlock&) override
    {
        auto* list = new DrawableList;
        list->head = list->tail = new RecordingDrawable(
            "layer " + pathText(pathOf(node.id)) + " c" + std::to_string(node.id.channel()), 5.0);
        list->count = 1;
        return list;
    }
    void destroyReferent(NodeCache&, CacheNode&, void* referent) override
    {
        auto* list = static_cast<DrawableList*>(referent);
        for (mwDrawable* d = list->head; d != nullptr;) {
            // The link is read before the delete, since it lives in the element being freed.
            mwDrawable* next = d->nextElement;
            delete d;
            d = next;
        }
        delete list;
    }
};

QuadBuilder gQuadBuilder;
TerrainBuilder gTerrainBuilder;
LayerBuilder gLayerBuilder;

// Writes the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void putU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void putF64(std::vector<uint8_t>& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void putF32(std::vector<uint8_t>& out, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    putU32(out, bits);
}

} // namespace

std::string pathText(const Path& path)
{
    std::string text = "r";
    for (uint8_t digit : path)
        text += static_cast<char>('0' + digit);
    return text;
}

// Path {0, 2} of type 7 gives "7:r02", the form that entries of failing must have and that keys
// priorities. The channel is left out, so layers of one tile on different channels share a text.
std::string idText(const CacheNodeId& id)
{
    return std::to_string(id.type()) + ":" + pathText(pathOf(id));
}

// One list for the whole process, made on first use; GlobeWorld clears it when it is built and
// when it goes.
std::vector<DrawableEvent>& drawableEvents()
{
    static std::vector<DrawableEvent> events;
    return events;
}

// Encodes a mesh and has the base class decode it: 32 bytes of corner and size, 12 of vertex
// count, triangle count and level, four vertices of 6 bytes and six 2-byte indices, 80 in all.
// Fields must be written in this order.
RecordingMesh::RecordingMesh(
    double x0, double y0, double x1, double y1, float height, int level, std::string name, double tileX0, double tileY0)
    : label(std::move(name))
{
    std::vector<uint8_t> bytes;
    putF64(bytes, x0);
    putF64(bytes, y0);
    putF64(bytes, x1 - x0);
    putF64(bytes, y1 - y0);
    putU32(bytes, 4);
    putU32(bytes, 2);
    putU32(bytes, static_cast<uint32_t>(level));
    // Grid steps are whole box widths, as the sizes written above are x1 - x0 and y1 - y0, so the
    // four vertices fall on the box's corners.
    const uint8_t grid[4][2] = { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 } };
    for (const auto& g : grid) {
        bytes.push_back(g[0]);
        bytes.push_back(g[1]);
        putF32(bytes, height);
    }
    // Two triangles share the diagonal from vertex 0 to vertex 3 and wind the same way.
    for (uint16_t index : { 0, 1, 3, 0, 3, 2 }) {
        bytes.push_back(static_cast<uint8_t>(index));
        bytes.push_back(static_cast<uint8_t>(index >> 8));
    }
    uncompress(bytes.data(), bytes.size(), nullptr, TerrainDecodeSettings {});
    // Positions relative to the corner of the tile the quadrant belongs to.
    Vec3d corner { tileX0, tileY0, 0.0 };
    geoToCartesian(corner);
    updateGeometry(corner, -1);
}

SyncFetcher::SyncFetcher(NodeCache& cache)
    : PacketFetcher(6, nullptr)
    , cache_(cache)
{
}

// Marks the node requested, keeping its queued bit, populates it and reports one result. Status
// starts as a failure, so a listed id or a failed allocation reports kErrIoFailed, and permanent
// makes any failure final. The fetcher drops its own hold on the block whatever populateNode
// returned.
void SyncFetcher::deliver(NodeOwner* owner, CacheNode* node)
{
    owner->markRequested(node->flags.load() & kNodeQueuedMask, &node, 1);
    Status status = kErrIoFailed;
    bool permanent = true;
    if (std::find(failing.begin(), failing.end(), idText(node->id)) == failing.end()) {
        MemoryBlock* data = node->type->allocateData(cache_, *node, 64, 8);
        if (data != nullptr) {
            status = owner->populateNode(node, data);
            data->release();
        }
    }
    NodeResult result { node, status, permanent && status != kStatusSuccess };
    owner->completeRequests(&result, 1);
}

// Counts the call even when it is refused or delivers nothing. Success does not mean loaded: with
// holdBlocking set the node is left as it was.
Status SyncFetcher::request(NodeOwner* owner, CacheNode* node)
{
    ++blockingRequests;
    if (node->referenceCount.load() == 0)
        return kErrInvalidArgument;
    if (node->has(kNodeLoaded) || holdBlocking)
        return kStatusSuccess;
    deliver(owner, node);
    return kStatusSuccess;
}

Status SyncFetcher::enqueue(NodeOwner* owner, CacheNode* node, int8_t priority)
{
    // Recorded before the duplicate test, so priorities keeps the latest value asked while the
    // queue entry keeps its first.
    priorities[idText(node->id)] = priority;
    for (const Queued& q : queued)
        if (q.node == node)
            return kStatusSuccess;
    owner->setNodeFlags(1, &node, 1);
    queued.push_back({ owner, node, priority });
    return kStatusSuccess;
}

size_t SyncFetcher::serve()
{
    std::vector<Queued> taken;
    // Emptying the queue first means requests made during delivery wait for the next call and
    // cannot disturb this loop.
    taken.swap(queued);
    for (const Queued& q : taken) {
        // A node may have been loaded by a blocking request, or lost its last reference, while it
        // waited. It loses its queued flag without a delivery but still counts in the result.
        if (q.node->has(kNodeLoaded) || q.node->referenceCount.load() == 0) {
            q.owner->clearNodeFlags(1, &q.node, 1);
            continue;
        }
        deliver(q.owner, q.node);
    }
    return taken.size();
}

GlobeWorld::GlobeWorld(GlobeShape globeShape)
    : shape(std::move(globeShape))
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/globe_world.XXXXXX";
    folder = mkdtemp(pattern.data());
    arena = std::make_unique<mwArena>();
    arena->initTables();
    const std::u16string path = fromUtf8(folder);
    arena->setFolders(path, path);
    block = std::make_unique<mwRoot>();
    buildSettingsSchema(block.get());

    // Points at the member, not the parameter that was moved from, so a test may still change
    // world.shape after construction and the builders will see it.
    gShape = &shape;
    registerNodeTypes();
    setReferentBuilder(0x0102, &gQuadBuilder);
    setReferentBuilder(0x0107, &gTerrainBuilder);
    setReferentBuilder(0x0103, &gLayerBuilder);
    cache = std::make_unique<NodeCache>(NodeCacheSettings {});
    auto made = std::make_unique<SyncFetcher>(*cache);
    fetcher = made.get();
    // The cache now owns the fetcher; the raw pointer kept in fetcher is good until the cache is
    // reset.
    cache->setFetcher(std::move(made));

    GlobeServices& services = globeServices();
    services = GlobeServices {};
    services.cache = cache.get();
    services.settings = GlobeSettings::bind(arena->root);
    drawableEvents().clear();
    changeCounter.store(1000);
}

// The order matters. The cache goes while the builders are still installed, so that referents it
// holds can be destroyed by the code that made them, and the folder is removed once cache and
// arena are gone.
GlobeWorld::~GlobeWorld()
{
    globeServices() = GlobeServices {};
    cache.reset();
    setReferentBuilder(0x0102, nullptr);
    setReferentBuilder(0x0107, nullptr);
    setReferentBuilder(0x0103, nullptr);
    gShape = nullptr;
    block.reset();
    arena.reset();
    std::filesystem::remove_all(folder);
    drawableEvents().clear();
}

void GlobeWorld::nextFrame()
{
    changeCounter.fetch_add(1);
}

void GlobeWorld::placeCamera(double lon, double lat, double altitude, double boxHalfWidth, double fovDegrees)
{
    Vec3d eye { lon, lat, altitude };
    geoToCartesian(eye);
    pointer<Vec3d>(u"view.position") = eye;
    pointer<Vec3d>(u"view.worldOrigin") = eye;
    pointer<Vec3d>(u"view.geolocation") = { lon, lat, altitude };
    at(u"view.altFocusLon")->setDouble(lon);
    at(u"view.altFocusLat")->setDouble(lat);
    at(u"view.altFocusAlt")->setDouble(0.0);
    at(u"view.near")->setDouble(altitude / 100);
    BoxQuery& box = pointer<BoxQuery>(u"view.cullingBox");
    // Latitude stops at the poles, 0.5 either way, while longitude is not wrapped: latitude 0.45
    // with half-width 0.1 spans 0.35 to 0.5.
    box.set(lon - boxHalfWidth, std::max(lat - boxHalfWidth, -0.5), 0.0, lon + boxHalfWidth,
        std::min(lat + boxHalfWidth, 0.5), 0.0);

    // Looking at the centre of the globe, north up (east when at a pole).
    const double r = std::sqrt(eye.x * eye.x + eye.y * eye.y + eye.z * eye.z);
    const Vec3d f { -eye.x / r, -eye.y / r, -eye.z / r };
    Vec3d right { f.y * 0 - f.z * 1, f.z * 0 - f.x * 0, f.x * 1 - f.y * 0 }; // f x (0, 1, 0)
    double length = std::sqrt(right.x * right.x + right.y * right.y + right.z * right.z);
    // Over a pole the view direction runs along the y axis and the cross product vanishes;
    // dividing by its length would give NaN.
    if (length < 1e-9) {
        right = { 1, 0, 0 };
        length = 1;
    }
    right = { right.x / length, right.y / length, right.z / length };
    const Vec3d up { right.y * f.z - right.z * f.y, right.z * f.x - right.x * f.z, right.x * f.y - right.y * f.x };
    Matrix44d& view = pointer<Matrix44d>(u"view.worldMatrixDP");
    // The matrix only turns: its translation row is zero, and the eye's position went into
    // view.worldOrigin above.
    view.set(right.x, up.x, -f.x, 0, right.y, up.y, -f.y, 0, right.z, up.z, -f.z, 0, 0, 0, 0, 1);
    // The far plane lies two radii past the ground below, at the far side of the globe. The factor
    // pi / 360 halves the angle and turns it into radians, so 60 degrees give a focal length of
    // about 1.732.
    const double n = altitude / 100, fr = altitude + 2.0;
    const double focal = 1.0 / std::tan(fovDegrees * 3.141592653589793 / 360.0);
    Matrix44d& projection = pointer<Matrix44d>(u"view.perspMatrix");
    projection.set(focal, 0, 0, 0, 0, focal, 0, 0, 0, 0, (n + fr) / (n - fr), -1, 0, 0, 2 * n * fr / (n - fr), 0);
}

// Returns the number of the first frame after which the queue was empty, so 1 when nothing was
// missing, or -1 when the limit ran out first.
int GlobeWorld::loadAll(mwQuadTree& tree, int limit)
{
    for (int frame = 1; frame <= limit; ++frame) {
        nextFrame();
        tree.needsRedraw();
        if (fetcher->serve() == 0)
            return frame;
    }
    return -1;
}

} // namespace globetest
