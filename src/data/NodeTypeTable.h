// The node types the program streams, registered by one explicit call at
// start-up (registerNodeTypes). Each is a CacheNodetype made from a row of
// the table below: its key, whether its data lives in the node's arena,
// whether the server's copy is preferred to the disk copy, and its request
// name. Building and freeing referents is the packet code's business: each
// parser installs its ReferentBuilder for its key at start-up, and until one
// is installed the type builds nothing (createReferent gives null, which the
// cache reports as a failed population).
//
//   type version key     object                    arena  prefer net
//   1    4       0x0401  DbRootCacheNodeType       no     yes
//   2    1       0x0102  mwQuadTreeCacheNodeType   no     no
//   3    1       0x0103  mwDrawableCacheNodeType   no     no
//   5    1       0x0105  ImageryCacheNodeType      no     no
//   7    1       0x0107  mwTerrainCacheNodeType    no     no
//
// Request names, by type:
//   1  "dbRoot.v%d"                 (root version being loaded)
//   2  "flatfile?q2-0%s"            (digits)
//   3  "flatfile?f1%s-0%s-d.%d.%d"  (prefix, digits, channel, data version)
//   5  "flatfile?f1-0%s-i.%d"       (digits, data version)
//   7  "flatfile?f1%s-0%s-t.%d"     (prefix, digits, data version)
// Digits are the id's quadtree digits as "0"-"3", first digit first; the
// prefix is "c" while compressed packets are asked for, else empty.
#pragma once

#include <cstddef>
#include <cstdint>

class MemoryBlock;
class NodeCache;
struct CacheNode;

struct NodeTypeRow {
    uint8_t type;
    uint8_t version;
    const char16_t* name; // the type object's name
    bool useNodeArena;
    bool preferNetwork;
};

inline constexpr NodeTypeRow kNodeTypeTable[] = {
    { 1, 4, u"DbRootCacheNodeType", false, true },
    { 2, 1, u"mwQuadTreeCacheNodeType", false, false },
    { 3, 1, u"mwDrawableCacheNodeType", false, false },
    { 5, 1, u"ImageryCacheNodeType", false, false },
    { 7, 1, u"mwTerrainCacheNodeType", false, false },
};

// What a packet parser supplies for its type.
class ReferentBuilder {
public:
    virtual ~ReferentBuilder() = default;
    virtual void* createReferent(NodeCache& cache, CacheNode& node, MemoryBlock& data) = 0;
    virtual void destroyReferent(NodeCache& cache, CacheNode& node, void* referent) = 0;
};

// Registers every type of the table; later calls do nothing. Start-up, one thread.
void registerNodeTypes();
// Installs (or, with null, removes) the builder of a registered table type;
// false for a key not in the table. Start-up, before any node is loaded.
bool setReferentBuilder(uint16_t key, ReferentBuilder* builder);

// The root version the database-root request names ("dbRoot.v%d"); set by
// the root loader before each attempt.
void setDatabaseRootVersion(int32_t version);
// Whether drawables and terrain are asked for compressed (root.compressPkts),
// published by the main thread when the setting changes.
void setCompressedPacketRequests(bool compressed);
