/*
 * Builds a small folder of scrambled packets that can be served as plain files. File names are
 * derived from the same id functions that callers use to ask for nodes, so requests and files
 * agree. The order returned by fileNames is a contract with write, which picks names by position:
 * 0 is the database root, 1 the root quadtree packet, 2 to 5 its children, and plain packets start
 * at 6. Everything is scrambled with the one key that the database root carries.
 */
#include "data/e2e/GlobeFolder.h"

#include "../dbroot/RootPackets.h"
#include "common/dbase/FlatPacket.h"
#include "common/dbase/QuadTreePacket.h"
#include "data/fetcher/FetcherHarness.h"

#include <gtest/gtest.h>

#include <fstream>

namespace e2etest {

namespace {

using Bytes = std::vector<uint8_t>;

// Overwrites bytes in place, low byte first; the buffer must already reach past the field.
void putU16(Bytes& out, size_t at, uint32_t value)
{
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}

void putU32(Bytes& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(value >> (8 * i));
}

struct QuadNode {
    uint8_t flags;
    uint16_t childPacketVersion;
};

// A quadtree flat packet of wide records (32 bytes, no layers) in preorder.
Bytes quadtreePacket(const std::vector<QuadNode>& nodes)
{
    // The packet is a header, then the records, then a second block of 8 zero bytes. Bytes not set
    // here stay zero.
    constexpr uint32_t kRecordSize = 32;
    Bytes records(kRecordSize * nodes.size(), 0);
    for (size_t i = 0; i < nodes.size(); ++i) {
        records[i * kRecordSize] = nodes[i].flags;
        putU16(records, i * kRecordSize + 2, nodes[i].childPacketVersion);
    }
    const Bytes second(8, 0);
    Bytes packet(kFlatPacketHeaderSize, 0);
    putU32(packet, 0, kFlatPacketMagic);
    putU32(packet, 4, kFlatPacketKindQuadTree);
    putU32(packet, 12, uint32_t(nodes.size()));
    putU32(packet, 16, kRecordSize);
    // Where the second block starts, counted from the packet's start: for five nodes, the header
    // size plus 160.
    putU32(packet, 20, uint32_t(kFlatPacketHeaderSize + records.size()));
    putU32(packet, 24, uint32_t(second.size()));
    packet.insert(packet.end(), records.begin(), records.end());
    packet.insert(packet.end(), second.begin(), second.end());
    return packet;
}

Bytes scrambled(Bytes bytes)
{
    const Bytes key = GlobeFolder::key();
    descrambleWithKey(bytes.data(), bytes.size(), key.data(), key.size()); // the walk is its own inverse
    return bytes;
}

Bytes wrappedBytes(const Bytes& payload)
{
    // Wrapping must come before scrambling, since a reader descrambles first and inflates
    // afterwards.
    return dbroottest::wrapped(std::string(payload.begin(), payload.end()));
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Records a test failure but does not stop, so the remaining files are still written.
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// The root has no digits and stays \"q2-0\"; child 3 adds one and becomes \"q2-03\".
std::string quadtreeName(const CacheNodeId& id)
{
    std::string name = "q2-0";
    for (uint32_t i = 0; i < id.digitCount(); ++i)
        name += char('0' + id.digit(i));
    return name;
}

} // namespace

std::vector<uint8_t> GlobeFolder::key()
{
    return dbroottest::testKey(29);
}

CacheNodeId GlobeFolder::rootQuadtreeId()
{
    return makeCacheNodeId(kQuadTreeNodeType, kFlatfileTypeVersion, 1, 0, nullptr, 0);
}

CacheNodeId GlobeFolder::childQuadtreeId(int child)
{
    const uint8_t digit = uint8_t(child);
    return makeCacheNodeId(kQuadTreeNodeType, kFlatfileTypeVersion, 1, 1, &digit, 0);
}

CacheNodeId GlobeFolder::plainId(int index)
{
    return fetchtest::nodeId(fetchtest::kPlainType, uint32_t(index));
}

std::string GlobeFolder::plainText(int index)
{
    // Long enough to span several descrambling passes, and an odd length.
    std::string text = "plain packet " + std::to_string(index) + " ";
    // Each letter depends on the length so far, and the index in the prefix makes one packet's
    // text differ from another's.
    while (text.size() < 3000)
        text += char('a' + text.size() % 26);
    return text;
}

std::vector<std::string> GlobeFolder::fileNames(int plainPackets)
{
    std::vector<std::string> names { "dbRoot.v" + std::to_string(kRootVersion), quadtreeName(rootQuadtreeId()) };
    for (int child = 0; child < 4; ++child)
        names.push_back(quadtreeName(childQuadtreeId(child)));
    // Drops the first character of the harness's path, as write adds its own slash between folder
    // and name.
    for (int i = 0; i < plainPackets; ++i)
        names.push_back(fetchtest::pathOf(plainId(i)).substr(1));
    return names;
}

void GlobeFolder::write(const std::string& path, int plainPackets)
{
    const std::vector<std::string> names = fileNames(plainPackets);
    const std::string body = "[export] { [provider] { [info] " + std::to_string(kProviderSetting) + " } }";
    writeFile(path + "/" + names[0], dbroottest::makePacket(key(), 1, 1, dbroottest::wrapped(body)));
    // The root node has its four children, each continuing in a packet.
    std::vector<QuadNode> top { { kQuadChildMask, 0 } };
    // Children follow the root directly, as preorder demands. Each one points to a packet of its
    // own instead of having child records here.
    for (int child = 0; child < 4; ++child)
        top.push_back({ kQuadChildPacket, 1 });
    // This packet is scrambled without a zlib wrapper while the four below are wrapped first, so a
    // reader of the folder meets both forms.
    writeFile(path + "/" + names[1], scrambled(quadtreePacket(top)));
    for (int child = 0; child < 4; ++child)
        writeFile(path + "/" + names[2 + child], scrambled(wrappedBytes(quadtreePacket({ { 0, 0 } }))));
    for (int i = 0; i < plainPackets; ++i) {
        const std::string text = plainText(i);
        // Six names come before the plain ones: one root and five quadtree packets. Adding a file
        // to fileNames ahead of them means changing this offset.
        writeFile(path + "/" + names[6 + i], scrambled(Bytes(text.begin(), text.end())));
    }
}

} // namespace e2etest
