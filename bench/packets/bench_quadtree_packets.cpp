// Quadtree packets decoded per second, as the fetcher's worker decodes them:
// a full subtree of four levels below the packet's node (341 records), every
// node with imagery, even levels with terrain and a third of them with two
// map layers; flat and zlib-wrapped. The node source hands out one fixed
// node, so the figure is the decoder's own cost, not the node cache's.
#include "common/base/TaggedMemory.h"
#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Gives 1 + 4 + 16 + 64 + 256 = 341 records.
constexpr int kSubtreeLevels = 5; // the packet's node and four levels below
constexpr uint32_t kRecordSize = 32;

// The returned pointer is the address of a single char, good only as a non-null handle: nothing
// may read a CacheNode through it. Nothing is counted, so releasing does nothing.
class OneNode : public PacketNodeSource {
public:
    CacheNode* getNode(const CacheNodeId&) override { return reinterpret_cast<CacheNode*>(&node_); }
    void releaseNode(CacheNode*) override { }

private:
    char node_ = 0;
};

class HeapArena : public Allocator {
public:
    void* allocate(size_t size) override { return std::malloc(size); }
    void free(void* block) override { std::free(block); }
};

// Writes the low width bytes of value, lowest first: 356 in two bytes becomes 64 01 in hex. It
// does not grow out, so the caller must size the buffer first.
void put(Bytes& out, size_t at, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

// Appends a node and then its four subtrees, depth first, parents before children. index numbers
// the records across the whole recursion and ends as their count.
void addRecords(Bytes& records, Bytes& second, int level, int& index)
{
    const size_t at = records.size();
    records.resize(at + kRecordSize, 0);
    const bool leaf = level + 1 == kSubtreeLevels;
    // A leaf sets kQuadChildPacket in place of the child mask, since the recursion writes no
    // records below it.
    uint8_t flags = kQuadImagery | (leaf ? kQuadChildPacket : kQuadChildMask);
    if (level % 2 == 0)
        flags |= kQuadTerrain;
    if (index % 3 == 0) {
        flags |= kQuadLayers;
        // The offsets count from the start of the second block and are taken before its bytes are
        // added. Each such record adds 8 bytes, two pairs of 16-bit values: index 0 stores 0 and
        // 4, index 3 stores 8 and 12.
        put(records, at + 8, 2, 2);
        put(records, at + 12, uint32_t(second.size()), 4);
        put(records, at + 16, uint32_t(second.size() + 4), 4);
        // Each value is below 256, so a zero after it completes a little-endian 16-bit number.
        for (uint32_t value : { 12u, 40u, 3u, 9u })
            second.push_back(uint8_t(value)), second.push_back(0);
    }
    records[at] = flags;
    put(records, at + 2, 5, 2);
    put(records, at + 4, uint32_t(100 + index), 2);
    put(records, at + 6, 7, 2);
    ++index;
    if (!leaf) {
        for (int child = 0; child < 4; ++child)
            addRecords(records, second, level + 1, index);
    }
}

Bytes makePacket()
{
    Bytes records;
    Bytes second;
    int index = 0;
    addRecords(records, second, 0, index);
    // Starts zeroed, so header bytes not written below, such as 8 to 11, stay zero.
    Bytes packet(kFlatPacketHeaderSize + records.size() + second.size(), 0);
    put(packet, 0, kFlatPacketMagic, 4);
    put(packet, 4, kFlatPacketKindQuadTree, 4);
    put(packet, 12, uint32_t(index), 4);
    put(packet, 16, kRecordSize, 4);
    // This offset counts from the start of the packet, unlike the offsets inside the records.
    put(packet, 20, uint32_t(kFlatPacketHeaderSize + records.size()), 4);
    put(packet, 24, uint32_t(second.size()), 4);
    std::copy(records.begin(), records.end(), packet.begin() + kFlatPacketHeaderSize);
    std::copy(second.begin(), second.end(), packet.begin() + long(kFlatPacketHeaderSize + records.size()));
    return packet;
}

Bytes wrap(const Bytes& flat)
{
    // length goes in as the room available, zlib's worst case, and comes back as the bytes
    // written, hence the resize at the end. The header keeps the flat size, not the compressed
    // one.
    uLongf length = compressBound(uLong(flat.size()));
    Bytes out(kPacketWrapperHeaderSize + length);
    put(out, 0, kPacketWrapperMagic, 4);
    put(out, 4, uint32_t(flat.size()), 4);
    if (compress2(out.data() + kPacketWrapperHeaderSize, &length, flat.data(), uLong(flat.size()), 6) != Z_OK)
        std::abort();
    out.resize(kPacketWrapperHeaderSize + length);
    return out;
}

void decode(benchmark::State& state, const Bytes& packet)
{
    OneNode nodes;
    HeapArena arena;
    const uint8_t digits[] = { 1, 2, 3, 0, 1, 2 };
    const CacheNodeId id = makeCacheNodeId(kQuadTreeNodeType, kFlatfileTypeVersion, 1, sizeof digits, digits, 0);
    for (auto _ : state) {
        QuadTreeNode* root = createQuadTreeReferent(nodes, id, packet.data(), packet.size(), &arena, nullptr);
        if (!root)
            state.SkipWithError("the packet did not decode");
        benchmark::DoNotOptimize(root);
        // Released inside the loop, so teardown is timed too.
        releaseQuadTree(nodes, root);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Counts the bytes handed in, compressed ones for the wrapped run, so compare the two
    // benchmarks by items per second rather than by bytes.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(packet.size()));
}

void BM_DecodeQuadTreePacketFlat(benchmark::State& state)
{
    decode(state, makePacket());
}
BENCHMARK(BM_DecodeQuadTreePacketFlat);

void BM_DecodeQuadTreePacketWrapped(benchmark::State& state)
{
    decode(state, wrap(makePacket()));
}
BENCHMARK(BM_DecodeQuadTreePacketWrapped);

} // namespace
