// The database root: the first item loaded from the data server. It carries
// the version fields of the root quadtree packet, the key buffer that every
// later packet is descrambled with, and server-side settings in registry text.
//
// Packet (multi-byte fields little-endian):
//   offset 0     u32   magic 0x4E876494; read as 0x9464874E the database
//                      version at offset 6 is stored in the other byte order
//   offset 4     u8    quadtree packet version (scrambled)
//   offset 5     u8    unused
//   offset 6     u16   database version (scrambled)
//   offset 8     1016  key buffer
//   offset 1024  ...   settings text, scrambled; zlib-wrapped or plain
//
// Decoding runs on the fetcher's worker and only fills process-owned bytes;
// the key is installed after a whole decode succeeded, and the settings are
// applied to the registry by the loader on the main thread.
#pragma once

#include "common/base/Status.h"
#include "common/shell/CacheNodeId.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class NodeCache;
class mwValue;

constexpr uint32_t kDatabaseRootMagic = 0x4E876494;
constexpr uint32_t kDatabaseRootMagicSwapped = 0x9464874E;
constexpr size_t kDatabaseRootHeaderBytes = 8;
constexpr size_t kDatabaseRootKeyBytes = 1016;
constexpr size_t kDatabaseRootBodyOffset = kDatabaseRootHeaderBytes + kDatabaseRootKeyBytes; // 1024
constexpr uint16_t kDatabaseRootTypeKey = 0x0401;

struct DatabaseRoot {
    std::array<uint8_t, kDatabaseRootHeaderBytes> header {}; // descrambled, magic restored
    std::array<uint8_t, kDatabaseRootKeyBytes> key {};
    std::string body; // settings text (UTF-8), cut at the first zero byte when plain

    uint8_t quadtreeVersion() const { return header[4]; }
    uint16_t databaseVersion() const { return static_cast<uint16_t>(header[6] | header[7] << 8); }
};

// Decodes a root packet into root; data is not changed. 0xE0000001 for a packet shorter than
// kDatabaseRootBodyOffset or with a wrong magic; 0xE0000006 when the body
// cannot be inflated for lack of memory. root is left untouched on failure,
// and the process key is never touched.
Status decodeDatabaseRoot(const uint8_t* data, size_t length, DatabaseRoot& root);

// Makes a copy of root's key the process-wide descrambling key. The copies are
// kept for the rest of the run, so a worker descrambling with an earlier key
// never reads freed bytes; installing the key in force again keeps it.
void installDatabaseRootKey(const DatabaseRoot& root);

// Installs the builder for node type 0x0401 (decode, then install the key).
// Start-up, after registerNodeTypes.
void registerDatabaseRootBuilder();

// The node of a root version. Word 1 holds the version, so the disk copy a
// failed request falls back to is the copy of that same version.
CacheNodeId databaseRootNodeId(int32_t version);
// The root quadtree packet's id: type 2, the header's quadtree version and
// database version.
CacheNodeId rootQuadtreeId(const DatabaseRoot& root);

// The subtrees the server may set under the registry root: data providers,
// drawable styles, channel levels and the map layers' definitions. Missing
// ones are left out.
std::vector<const mwValue*> databaseRootWritableSubtrees(mwValue* registryRoot);
// Reads the settings text into the registry root with the untrusted policy
// limited to those subtrees. Main thread. 0xE0000001 when the text is not
// valid UTF-8 ("could not read dbroot ini section\n").
Status applyDatabaseRootSettings(const DatabaseRoot& root, mwValue* registryRoot);

struct DatabaseRootLoadSettings {
    int32_t maxRootVersion = 4;
    int32_t minRootVersion = 2;
    uint32_t retries = 0;
};

// Loads the root blocking, trying versions from the highest down, applies its
// settings to the registry root and pins it; the loaded root, or null (the
// status in *status: 0xE0000001). Main thread.
// failure (optional) tells which of the two failures it was.
enum class DatabaseRootFailure { None, Internal, Network };
const DatabaseRoot* loadDatabaseRoot(NodeCache& cache, mwValue* registryRoot, const DatabaseRootLoadSettings& settings,
    Status* status, DatabaseRootFailure* failure = nullptr);
