// globe-pack-seeds REPO: packs a small folder and copies a few of its
// packets, descrambled, into the seed corpora of the packet fuzz targets, so
// the fuzzers start from what the packer really writes:
//   fuzz/quadtree_packet/corpus/packer_*   10-byte prefix + wrapped quadtree packet
//   fuzz/terrain_packet/corpus/packer_*    10-byte prefix + wrapped terrain packet
//   fuzz/packet_inflate/corpus/packer_*    wrapped packets as served
//   fuzz/image_decode/corpus/packer_*.jpg  imagery tiles
// The prefix is the fuzz targets' own: u8 digit count, u32 id words 2 and 3
// (little-endian), u8 arena requests before failures (0: none fail).
#include "GlobePacker.h"
#include "PackFolder.h"

#include "data/DatabaseRoot.h"
#include "data/NodeDescramble.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace globepack;

namespace {

// Seeds stay small: the fuzzers mutate them byte by byte.
constexpr size_t kLargestSeed = 8192;

Bytes withPrefix(const CacheNodeId& id, const Bytes& packet)
{
    Bytes out;
    putU8(out, id.digitCount());
    putU32(out, id.words[2]);
    putU32(out, id.words[3]);
    putU8(out, 0);
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

bool copySeed(const std::string& folder, const DatabaseRoot& root, const CacheNodeId& id, const std::string& target,
    const std::string& seedName, bool prefixed)
{
    Bytes bytes;
    if (!readPackFile(folder, packetFileName(id), bytes)) {
        std::fprintf(stderr, "globe-pack-seeds: the packed folder has no %s\n", packetFileName(id).c_str());
        return false;
    }
    descrambleWithKey(bytes.data(), bytes.size(), root.key.data(), root.key.size());
    if (prefixed)
        bytes = withPrefix(id, bytes);
    if (bytes.size() > kLargestSeed) {
        std::fprintf(stderr, "globe-pack-seeds: %s would be %zu bytes\n", seedName.c_str(), bytes.size());
        return false;
    }
    if (!writePackFile(target, seedName, bytes)) {
        std::fprintf(stderr, "globe-pack-seeds: cannot write %s/%s\n", target.c_str(), seedName.c_str());
        return false;
    }
    std::printf("%s/%s: %zu bytes\n", target.c_str(), seedName.c_str(), bytes.size());
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: globe-pack-seeds REPOSITORY\n");
        return 2;
    }
    const std::string repo = argv[1];
    char pattern[] = "/tmp/globe-pack-seeds-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string folder = pattern;

    // A corner of the Mediterranean, coarse meshes, flat colour tiles: real
    // structure in a few KB.
    PackOptions options;
    options.outDir = folder;
    options.colourTiles = true;
    options.imageLevels = 2;
    options.terrainLevels = 2;
    options.meshCells = 2;
    options.vectorLevel = 3;
    options.west = 10, options.east = 20, options.south = 35, options.north = 45;
    options.progress = nullptr;
    bool ok = packGlobe(options);
    DatabaseRoot root;
    Bytes rootBytes;
    ok = ok && readPackFile(folder, databaseRootFileName(options.rootVersion), rootBytes)
        && decodeDatabaseRoot(rootBytes.data(), rootBytes.size(), root) == kStatusSuccess;

    const CacheNodeId rootTree = tileNodeId(2, kPackVersion, 0, 0, 0);
    const CacheNodeId terrain = tileNodeId(7, kPackVersion, 2, 2, 2); // 0-90 E, 0-90 N
    const CacheNodeId places = tileNodeId(3, kPackVersion, 3, 4, 4, kChannelPlaces); // 0-45 E, 0-45 N
    const CacheNodeId tile = tileNodeId(5, kPackVersion, 2, 2, 2);
    ok = ok && copySeed(folder, root, rootTree, repo + "/fuzz/quadtree_packet/corpus", "packer_root", true)
        && copySeed(folder, root, terrain, repo + "/fuzz/terrain_packet/corpus", "packer_level2", true)
        && copySeed(folder, root, rootTree, repo + "/fuzz/packet_inflate/corpus", "packer_quadtree", false)
        && copySeed(folder, root, places, repo + "/fuzz/packet_inflate/corpus", "packer_places", false)
        && copySeed(folder, root, tile, repo + "/fuzz/image_decode/corpus", "packer_tile.jpg", false);
    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
