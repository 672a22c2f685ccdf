/*
 * Turns one stored packet of a pack folder into readable text, or into its plain bytes. dumpPacket
 * reads the file and, unless it is a database root, uses folderRoot to find the key that
 * descrambles it; parts of the file name then choose the dump function, and every kind but imagery
 * goes through unwrap first. packetBytes takes the same path but stops before parsing. The dump
 * functions append to the caller's string, while a failure to read the file or the root overwrites
 * it with the reason.
 */
#include "PacketDump.h"

#include "DrawablesPacket.h"
#include "ImageIo.h"
#include "PackFolder.h"
#include "QuadTreePacketWriter.h"
#include "TerrainPacketWriter.h"

#include "common/dbase/ImageDecoding.h"
#include "common/dbase/PacketInflate.h"
#include "common/dbase/QuadTreePacket.h"
#include "data/DatabaseRoot.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <dirent.h>

namespace globepack {

namespace {

// Lets the compiler check the arguments against the format: counting from one, the format is
// parameter 2 and the values start at 3.
void add(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& text, const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // One call adds at most 1023 characters, because vsnprintf cuts off what does not fit. The
    // body of a database root is therefore appended to the string directly in dumpPacket.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    text += buffer;
}

// The folder's database root: the highest version present.
bool folderRoot(const std::string& dir, DatabaseRoot& root, std::string& text)
{
    DIR* folder = opendir(dir.c_str());
    if (!folder) {
        text = "cannot open the folder " + dir + "\n";
        return false;
    }
    std::string best;
    long bestVersion = -1;
    while (const dirent* entry = readdir(folder)) {
        long version = -1;
        char tail = 0;
        // The trailing %c must find nothing: dbRoot.v12 converts one field and counts,
        // dbRoot.v12.bak converts two and is passed over. Versions compare as numbers, so v10
        // beats v9.
        if (std::sscanf(entry->d_name, "dbRoot.v%ld%c", &version, &tail) == 1 && version > bestVersion) {
            bestVersion = version;
            best = entry->d_name;
        }
    }
    closedir(folder);
    Bytes bytes;
    if (best.empty() || !readPackFile(dir, best, bytes)) {
        text = "no database root in " + dir + "\n";
        return false;
    }
    if (decodeDatabaseRoot(bytes.data(), bytes.size(), root) != kStatusSuccess) {
        text = best + ": not a database root\n";
        return false;
    }
    return true;
}

// The inflated bytes of a wrapped packet, or the packet itself.
Bytes unwrap(const Bytes& packet)
{
    uint8_t* data = nullptr;
    size_t length = 0;
    // Failure to inflate is not reported: the packet comes back unchanged, and a damaged one is
    // noticed only when its reader parses it.
    if (inflatePacket(packet.data(), packet.size(), nullptr, &data, &length) != kStatusSuccess)
        return packet;
    // Copied so that the decoder's buffer can be released here and the caller owns the result.
    Bytes out(data, data + length);
    releaseDecodedBuffer(data, nullptr);
    return out;
}

// Collects the digits 0 to 3 from position at up to the first other character: with at = 4, a name
// beginning q2-0213- gives 213. A position at or past the end gives an empty string.
std::string digitsOf(const std::string& name, size_t at)
{
    std::string digits;
    while (at < name.size() && name[at] >= '0' && name[at] <= '3')
        digits += name[at++];
    return digits;
}

// Rebuilds the path of each node, which the records do not store, from their order and child bits.
// Say rootDigits is 2 and the first node has flags 0x09: the stack holds (2, [0, 3]). The second
// record takes 0 and becomes 20; if it is a leaf, its entry is popped and the third record takes 3
// and becomes 23.
void dumpQuadTree(const Bytes& data, const std::string& rootDigits, std::string& text)
{
    const auto nodes = readQuadTreePacket(data.data(), data.size());
    if (!nodes) {
        text += "not a well-formed quadtree packet\n";
        return;
    }
    add(text, "quadtree packet: %zu nodes\n", nodes->size());
    // Preorder: a stack of (path, children still to come).
    std::vector<std::pair<std::string, std::vector<int>>> stack;
    for (const PackedQuadNode& node : *nodes) {
        std::string path = rootDigits;
        // Entries with no children left to name are finished, and the one then on top is this
        // record's parent. readQuadTreePacket has checked that the records form one subtree, so
        // only the first record finds the stack empty.
        while (!stack.empty() && stack.back().second.empty())
            stack.pop_back();
        if (!stack.empty()) {
            path = stack.back().first + char('0' + stack.back().second.front());
            stack.back().second.erase(stack.back().second.begin());
        }
        add(text, "  node 0%s level %zu flags %02X", path.c_str(), path.size(), node.flags);
        if (node.flags & kQuadChildPacket)
            add(text, " child-packet v%u", node.childPacketVersion);
        if (node.flags & kQuadImagery) {
            add(text, " imagery v%u provider %u neighbours", node.imageryVersion, node.imageryProvider);
            for (uint8_t v : node.imageryNeighbours)
                add(text, " %u", v);
        }
        // A nonzero version is printed even when the terrain bit is clear, so a disagreement
        // between the two shows in the dump.
        if ((node.flags & kQuadTerrain) || node.terrainVersion)
            add(text, " terrain v%u", node.terrainVersion);
        for (const QuadLayer& layer : node.layers)
            add(text, " layer %u.%u", layer.channel, layer.version);
        text += "\n";
        std::vector<int> children;
        // With the child-packet bit set, the child bits stand for records in another packet.
        // Pushing them here would give the records that follow to the wrong parent.
        if (!(node.flags & kQuadChildPacket)) {
            for (int d = 0; d < 4; ++d) {
                if (node.flags & (1 << d))
                    children.push_back(d);
            }
        }
        stack.push_back({ path, children });
    }
}

void dumpTerrain(const Bytes& data, std::string& text)
{
    const auto slots = readTerrainPacket(data.data(), data.size());
    if (!slots) {
        text += "not a well-formed terrain packet\n";
        return;
    }
    text += "terrain packet\n";
    for (size_t i = 0; i < slots->size(); ++i) {
        const std::optional<PackedMesh>& mesh = (*slots)[i];
        if (!mesh) {
            add(text, "  slot %2zu: empty\n", i);
            continue;
        }
        // readTerrainPacket accepts a mesh without vertices; both heights then stay 0.
        float low = 0, high = 0;
        if (!mesh->vertices.empty()) {
            low = high = mesh->vertices[0].z;
            for (const MeshVertex& v : mesh->vertices) {
                low = std::min(low, v.z);
                high = std::max(high, v.z);
            }
        }
        // Heights are kept in earth radii and the factor turns them into metres: 0.001 prints as
        // 6378.
        add(text,
            "  slot %2zu: level %d origin %.9f %.9f step %.9g %.9g, %zu vertices, %zu faces, heights %.0f to %.0f m\n",
            i, mesh->level, mesh->originX, mesh->originY, mesh->stepX, mesh->stepY, mesh->vertices.size(),
            mesh->faces.size(), low * 6378137.0, high * 6378137.0);
    }
}

void dumpDrawables(const Bytes& data, std::string& text)
{
    const auto groups = readDrawablesPacket(data.data(), data.size());
    if (!groups) {
        text += "not a well-formed drawables packet\n";
        return;
    }
    add(text, "drawables packet: %zu groups\n", groups->size());
    for (const DrawableGroup& group : *groups) {
        add(text, "  group type %u, record size %u, %zu elements\n", group.type, group.recordSize,
            group.elements.size());
        for (const DrawableElement& e : group.elements) {
            add(text, "    \"%s\" texture %u style %u, %zu points", e.name.c_str(), e.textureId, e.style,
                e.points.size());
            // Multiplying by 180 gives degrees: a stored 0.25 prints as 45.0000.
            if (!e.points.empty())
                add(text, " from %.4f %.4f", e.points[0][0] * 180, e.points[0][1] * 180);
            if (!e.link.empty() || !e.address.empty() || !e.phone.empty())
                add(text, " link \"%s\" address \"%s\" phone \"%s\"", e.link.c_str(), e.address.c_str(),
                    e.phone.c_str());
            if (group.type == kDrawableLandmarks)
                add(text, " icon \"%s\" text \"%s\" value %u, %zu data bytes", e.icon.c_str(), e.text.c_str(), e.value,
                    e.data.size());
            text += "\n";
        }
    }
}

void dumpImagery(const Bytes& data, std::string& text)
{
    const auto image = decodeJpegBytes(data);
    if (!image) {
        text += "not a decodable JPEG tile\n";
        return;
    }
    double sum[3] = {};
    // Three channels are interleaved, so i % 3 selects the channel. Two pixels 10 20 30 and 50 60
    // 70 sum to 60 80 100, which gives the means 30 40 50.
    for (size_t i = 0; i < image->pixels.size(); ++i)
        sum[i % 3] += image->pixels[i];
    // Widened before multiplying, so a large image cannot overflow int.
    const double count = double(image->width) * image->height;
    add(text, "imagery tile: JPEG %d x %d, %zu bytes, mean colour %.0f %.0f %.0f\n", image->width, image->height,
        data.size(), sum[0] / count, sum[1] / count, sum[2] / count);
}

} // namespace

bool dumpPacket(const std::string& dir, const std::string& name, std::string& text)
{
    text.clear();
    Bytes bytes;
    if (!readPackFile(dir, name, bytes)) {
        text = "cannot read " + dir + "/" + name + "\n";
        return false;
    }
    DatabaseRoot root;
    // A root is decoded from its bytes as stored and is itself the source of the key, so it has to
    // be handled before the descrambling below.
    if (name.starts_with("dbRoot.v")) {
        if (decodeDatabaseRoot(bytes.data(), bytes.size(), root) != kStatusSuccess) {
            text = name + ": not a database root\n";
            return false;
        }
        add(text, "database root: %zu bytes, quadtree version %u, database version %u\n", bytes.size(),
            root.quadtreeVersion(), root.databaseVersion());
        add(text, "key: %02X %02X %02X %02X ... (%zu bytes)\n", root.key[0], root.key[1], root.key[2], root.key[3],
            root.key.size());
        add(text, "body (%zu bytes):\n", root.body.size());
        text += root.body + "\n";
        return true;
    }
    if (!folderRoot(dir, root, text))
        return false;
    // Changes bytes in place and has to come before unwrap, since the compressed data can be
    // recognised only once it is descrambled.
    scramble(bytes, Bytes(root.key.begin(), root.key.end()));
    add(text, "%s: %zu bytes as stored\n", name.c_str(), bytes.size());
    if (name.starts_with("q2-0")) {
        dumpQuadTree(unwrap(bytes), digitsOf(name, 4), text);
    } else if (name.starts_with("f1") && name.find("-i.") != std::string::npos) {
        // The JPEG decoder gets the descrambled bytes directly; imagery is the one kind that skips
        // unwrap here.
        dumpImagery(bytes, text);
    } else if (name.starts_with("f1") && name.find("-t.") != std::string::npos) {
        dumpTerrain(unwrap(bytes), text);
    } else if (name.starts_with("f1") && name.find("-d.") != std::string::npos) {
        dumpDrawables(unwrap(bytes), text);
    } else {
        text += "unknown packet kind\n";
        return false;
    }
    return true;
}

// Sets bytes only on success and error only on failure. Unlike dumpPacket it runs unwrap on every
// packet but the root and relies on its fallback: a tile that does not inflate comes out
// descrambled and otherwise unchanged.
bool packetBytes(const std::string& dir, const std::string& name, std::string& bytes, std::string& error)
{
    Bytes data;
    if (!readPackFile(dir, name, data)) {
        error = "cannot read " + dir + "/" + name + "\n";
        return false;
    }
    if (!name.starts_with("dbRoot.v")) {
        DatabaseRoot root;
        if (!folderRoot(dir, root, error))
            return false;
        scramble(data, Bytes(root.key.begin(), root.key.end()));
        data = unwrap(data);
    }
    bytes.assign(data.begin(), data.end());
    return true;
}

} // namespace globepack
