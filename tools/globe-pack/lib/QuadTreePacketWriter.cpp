/*
 * Converts between a preorder list of quadtree nodes and the bytes of one unwrapped packet.
 * Fixed-size records hold the node fields, and the layer lists of varying length go into a second
 * area that the records point into by offset. Writer and reader both run consumeSubtree over the
 * whole list, so a packet is written or accepted only when the child bits account for exactly the
 * records present.
 */
#include "QuadTreePacketWriter.h"

#include "FlatPacketWriter.h"

#include "common/dbase/FlatPacket.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"

namespace globepack {

namespace {

// True when the records from index on form one subtree; index moves past it.
bool consumeSubtree(const std::vector<PackedQuadNode>& nodes, size_t& index, int depth)
{
    if (index >= nodes.size() || depth >= QuadTreePacketVisitor::kMaxDepth)
        return false;
    const PackedQuadNode& node = nodes[index++];
    if (node.flags & kQuadChildPacket)
        return true; // its children live in the child packet
    for (int i = 0; i < 4; ++i) {
        if ((node.flags & (1 << i)) && !consumeSubtree(nodes, index, depth + 1))
            return false;
    }
    return true;
}

} // namespace

std::optional<Bytes> writeQuadTreePacket(const std::vector<PackedQuadNode>& preorder)
{
    size_t index = 0;
    if (preorder.empty() || !consumeSubtree(preorder, index, 0) || index != preorder.size())
        return std::nullopt;
    FlatPacketParts parts;
    parts.kind = kFlatPacketKindQuadTree;
    parts.recordSize = kQuadTreeRecordSize;
    for (const PackedQuadNode& node : preorder) {
        // The record stores the layer count in 16 bits, so a longer list would be cut short by the
        // cast below.
        if (node.layers.size() > 0xFFFF)
            return std::nullopt;
        const size_t start = parts.records.size();
        // The layer bit is derived from the list and the caller's own bit is ignored, so flag and
        // list cannot disagree in the packet.
        uint8_t flags = uint8_t(node.flags & ~kQuadLayers);
        if (!node.layers.empty())
            flags |= kQuadLayers;
        putU8(parts.records, flags);
        putU8(parts.records, 0);
        putU16(parts.records, node.childPacketVersion);
        putU16(parts.records, node.imageryVersion);
        putU16(parts.records, node.terrainVersion);
        putU16(parts.records, uint16_t(node.layers.size()));
        putU16(parts.records, 0);
        // Offsets are taken before the values are appended, and count from the start of the second
        // area. If the first node has two layers, its channels are at 0 and its versions at 4, and
        // the next node's list begins at 8.
        const uint32_t channels = uint32_t(parts.secondArea.size());
        for (const QuadLayer& layer : node.layers)
            putU16(parts.secondArea, layer.channel);
        const uint32_t versions = uint32_t(parts.secondArea.size());
        for (const QuadLayer& layer : node.layers)
            putU16(parts.secondArea, layer.version);
        padTo(parts.secondArea, 4);
        putU32(parts.records, node.layers.empty() ? 0 : channels);
        putU32(parts.records, node.layers.empty() ? 0 : versions);
        parts.records.insert(parts.records.end(), node.imageryNeighbours.begin(), node.imageryNeighbours.end());
        putU8(parts.records, node.imageryProvider);
        while (parts.records.size() - start < kQuadTreeRecordSize)
            putU8(parts.records, 0);
    }
    Bytes packet = writeFlatPacket(parts);
    // Checked on the finished packet, because the layer lists add to the size as well as the
    // records.
    if (packet.size() > kMaxInflatedPacketBytes)
        return std::nullopt;
    return packet;
}

std::optional<std::vector<PackedQuadNode>> readQuadTreePacket(const uint8_t* data, size_t size)
{
    FlatPacket packet;
    if (packet.open(data, size) != 0 || packet.kind() != kFlatPacketKindQuadTree || packet.recordCount() == 0)
        return std::nullopt;
    std::vector<PackedQuadNode> nodes;
    for (uint32_t i = 0; i < packet.recordCount(); ++i) {
        const std::span<const uint8_t> record = packet.record(i);
        if (record.size() < kQuadTreeRecordBytesRead)
            return std::nullopt;
        PackedQuadNode node;
        node.flags = record[0];
        node.childPacketVersion = getU16(&record[2]);
        node.imageryVersion = getU16(&record[4]);
        node.terrainVersion = getU16(&record[6]);
        // Without the layer bit, the count and both offsets are ignored and the list stays empty.
        if (node.flags & kQuadLayers) {
            const uint16_t count = getU16(&record[8]);
            // The count is widened to 64 bits before doubling; the length is in bytes, two for
            // each value.
            const auto channels = packet.secondAreaBytes(getU32(&record[12]), uint64_t(count) * 2);
            const auto versions = packet.secondAreaBytes(getU32(&record[16]), uint64_t(count) * 2);
            if (!channels || !versions)
                return std::nullopt;
            for (uint16_t k = 0; k < count; ++k)
                node.layers.push_back({ getU16(channels->data() + 2 * k), getU16(versions->data() + 2 * k) });
        }
        // The neighbours are bytes 20 to 27. Taking the address of byte 28 as the end is valid
        // because the length check above guarantees that byte.
        std::copy(&record[20], &record[28], node.imageryNeighbours.begin());
        node.imageryProvider = record[28];
        nodes.push_back(std::move(node));
    }
    size_t index = 0;
    if (!consumeSubtree(nodes, index, 0) || index != nodes.size())
        return std::nullopt;
    return nodes;
}

} // namespace globepack
